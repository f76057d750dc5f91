// Where the record and auto-save code writes its log lines.
//
// This folder is Qt-free and sits below the application object, so it
// cannot call the reader's logger directly; the application installs its
// logger here at start-up. Until then lines go to standard error.
#pragma once

#include <string_view>

// Receives one line (no trailing line feed). Called from any thread the
// record code runs on; the sink serialises itself if it needs to.
using RF_RecordsLogSink = void (*)(void* user, std::string_view line);

// Installs the sink (null restores standard error). Returns nothing; the
// previous sink is simply replaced.
void RF_SetRecordsLogSink(RF_RecordsLogSink sink, void* user);

// Writes one line through the installed sink.
void RF_RecordsLog(std::string_view line);
