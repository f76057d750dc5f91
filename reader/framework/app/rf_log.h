// The client's logger. Every line is stamped with the local time to the
// millisecond, echoed to the debug output and appended to its file with one
// write under a process-wide mutex, so a line is on disk when the call
// returns and lines of several threads never interleave. The file stays open
// between lines; a file moved or removed meanwhile (by this or another
// program) is made anew by the next line, its folder too.
//
// Outside text (URLs, names, server messages) goes in as an argument of
// "%s", never as the format. "%s" arguments are UTF-8.
#pragma once

#include <QString>

class QUrl;

// Log kinds: the file and category tag of each.
enum : int {
  RF_LOG_MAIN = 0,    // main log, no tag
  RF_LOG_READER = 1,  // main log, "reader"
  RF_LOG_CONFIG = 2,  // main log, "config"
  RF_LOG_SCRIPT = 3,  // main log, "script"
  RF_LOG_BACKUP = 4,  // backup folder + "/backup.txt", no tag
  RF_LOG_OFFICE = 5,  // main log, "office"
};

// Formats as QString::vasprintf and writes one line; any other kind writes
// nothing. Does nothing while no application object exists.
void RF_WriteLog(int kind, const char* format, ...) __attribute__((format(printf, 2, 3)));

// "[category] stamp: message" (or "stamp: message" without a category),
// echoed, then appended with CR LF to the file at path.
void RF_WriteLogLine(const char* category, const QString& path, const QString& message);

// "%s: Start..., url=%s" and "%s: End, status_code=%d, url=%s" (kind 0). The
// URL loses its user information and query; with the application's
// encryptLog on it is replaced by RF_ScrambleForLog of that text.
void RF_LogRequestStart(const char* name, const QString& url);
void RF_LogRequestEnd(const char* name, const QString& url, int statusCode);

// The URL as every log line shows it: without user information and query,
// scrambled with RF_ScrambleForLog when the application's encryptLog is on.
QString RF_LoggableUrl(const QUrl& url);

// RF_GetAppDataDir() + "/log".
QString RF_GetLogDir();

// Start-up rotation: a main log of 33554432 bytes or more is renamed to the
// first free "log<N>.txt" (N = 1, 2, ...) of the log folder.
void RF_RotateLogFile();

// Creates the folder and its missing parents, each new one with mode 0700.
// True when the folder exists afterwards.
bool RF_MakePrivatePath(const QString& folder);
