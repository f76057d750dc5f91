// Date texts of the form functions and util: writing a local time value
// under a date format, and the lenient reading of a text (the format, then
// the script engine's reader, then the bare numbers of the text), plus the
// reader of texts that carry "GMT".
#pragma once

#include "engine/base/vl_widestring.h"

class CJS_Runtime;

// Format letters: y year, m month, d day, H hour 0-23, h hour on the 12-hour
// clock, M minute, s second, t am/pm; the meaning follows the run length.
vl_widestring CJS_DateToText(double value, const vl_widestring& format);

// Two or three numbers read as month/day, day/month or with a year; wrong is
// set (and the current local time given) when the numbers fit no pattern.
double CJS_DateFromBareNumbers(CJS_Runtime* runtime, const vl_widestring& text, bool& wrong);

// Eight words "weekday month day hh mm ss zone year" (blank or colon
// separated); 0 for any other shape.
double CJS_DateFromGmtText(CJS_Runtime* runtime, const vl_widestring& text);

// Strict reading against the format, then the engine's reader for fields out
// of range, then the bare numbers; wrong (when given) is set only by the bare
// numbers. NaN only from the engine's reader.
double CJS_DateFromText(CJS_Runtime* runtime, const vl_widestring& text, const vl_widestring& format,
                        bool* wrong = nullptr);
