// The date and time form functions: format actions that rewrite a field's
// text as a date or time, keystroke actions that check it on commit, and the
// date reader for scripts. Bound with the other global form functions.
#pragma once

#include "reader/modules/JavaScript/js_object.h"

CJS_CallResult CJS_AFDate_Format(CJS_Runtime* runtime, const CJS_Args& args);
CJS_CallResult CJS_AFDate_FormatEx(CJS_Runtime* runtime, const CJS_Args& args);
CJS_CallResult CJS_AFDate_Keystroke(CJS_Runtime* runtime, const CJS_Args& args);
CJS_CallResult CJS_AFDate_KeystrokeEx(CJS_Runtime* runtime, const CJS_Args& args);
CJS_CallResult CJS_AFParseDateEx(CJS_Runtime* runtime, const CJS_Args& args);
CJS_CallResult CJS_AFTime_Format(CJS_Runtime* runtime, const CJS_Args& args);
CJS_CallResult CJS_AFTime_Keystroke(CJS_Runtime* runtime, const CJS_Args& args);
