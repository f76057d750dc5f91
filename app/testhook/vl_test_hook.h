// The one line of a program's start-up that starts the end-to-end tests'
// script (vl_test_script.h): VL_StartTestScript(<lower-case name>, <the
// application>), once the application object exists. A library links the
// hook with vl_link_test_hook (app/testhook/CMakeLists.txt), which defines
// VL_TEST_HOOKS in test builds only; elsewhere the call is a no-op and
// nothing of the hook is built or linked.
#pragma once

#include <QString>

class QObject;
class VL_TestScript;

#ifdef VL_TEST_HOOKS
// The script of VL_TEST_SCRIPT, owned by the owner; null when unset.
VL_TestScript* VL_StartTestScript(const QString& program, QObject* owner);
#else
// Internal linkage: a release translation unit's no-op is not the test
// build's function of the same name.
static inline VL_TestScript* VL_StartTestScript(const QString&, QObject*) { return nullptr; }
#endif
