// Start-up of the stand-alone programs: the template designer "Gridwright"
// (and the form reader once its window is in). Each program's main only
// calls its Run function; the steps are functions of their own so the tests
// can take them one at a time.
#pragma once

#include <QString>

class QApplication;
class QTranslator;

// The toolkit's translation of the designer: program folder +
// "/langs/zh_cn/qt_zh_CN.qm" (the folder written in lower case, as the
// install layout provides it beside "zh_CN") and program folder +
// "/langs/zh_CN/corvid_zh_CN.qm". Both translators are installed whether or
// not their files were found; a missing file leaves its texts untranslated.
void GW_InstallTranslators(QTranslator& toolkit, QTranslator& program, const QString& programFolder);

// The style sheet resource ":/qss/Resources/qss/vellum.qss" as the
// application's style sheet; empty when the resource is missing.
void VL_ApplyStyleSheet(QApplication& application);

// The designer program: translators, style sheet, the application object
// ("MORROW"/"Config", the program folder) with the build's version, then the
// designer window until it closes. Returns the event loop's result.
int RunGridwright(int argc, char** argv);
