// Where the client keeps its local files, and the small file, server-list
// and machine-description services around them. Folder texts use "/" and
// carry no trailing separator. None of these functions reports errors to the
// user: failures give empty texts, empty lists or false.
//
// Threads: the folder functions, RF_ReadFile and RF_ReadJsonFileInfo may run
// on any thread; "servers.txt" is written from the GUI thread only.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>

#include "engine/base/vl_file_replace.h"

// The parent of the per-user app-data location plus "/Corvid", so every
// program of the suite shares one data folder; empty while no application
// object exists.
QString RF_GetAppDataDir();
// The data folder followed by "/" as a NUL-terminated UTF-16 text in the
// caller's buffer; an empty text when it does not fit (never an overrun).
inline constexpr size_t RF_APP_DATA_DIR_BUFFER = 1040;
void RF_GetAppDataDirW(char16_t* buffer, size_t capacity = RF_APP_DATA_DIR_BUFFER);
// RF_GetAppDataDir() + "/browser" and + "/auto_save" (not created here).
QString RF_GetBrowserDataDir();
QString RF_GetAutoSaveDir();

// Settings of organisation "MORROW", application "Corvid" (whichever
// program runs). "backup_path", else data folder + "/backup".
QString RF_GetBackupPath();
// "backup_days": 30 when unset, empty or negative; 0 for text that is not a
// number.
int RF_GetBackupDays();

// The distribution's name (or the kernel's) with " (64-bit)" or " (32-bit)";
// computed once per process.
QString RF_GetSystemVersion();
// CPUID leaf 1: EDX then EAX as 8 upper-case hex digits each; 16 zeros where
// the processor has no such instruction.
QString RF_GetCpuId();
// The project version compiled in, as "%d.%d.%d.%d" (the top-level CMake
// project version, missing parts 0).
QString RF_GetFileVersion();
// For a program or benchmark, before its QApplication: with no display
// (DISPLAY and WAYLAND_DISPLAY unset or empty) and no platform chosen
// (QT_QPA_PLATFORM), chooses the offscreen platform, so it runs headless
// instead of aborting for want of a display. True when it chose it.
bool RF_UseOffscreenPlatformWithoutDisplay();
// The system-information record: fast-writer JSON (members sorted, final
// line feed) of machine, user, network interfaces, system, CPU, volume and
// application; also written once to the main log.
QString RF_GetSystemInfo();

// The whole file; empty when it cannot be opened.
QByteArray RF_ReadFile(const QString& path);
// Copies the tree; false when the source is missing or any copy failed. An
// existing target file is kept (not a failure).
bool RF_CopyDirectory(const QString& source, const QString& target);
// Removes the folder with all its content, hidden entries included; symbolic links are
// removed, never followed; parents are left alone. True for a folder that
// does not exist, false for an empty path or when the folder stays.
bool RF_RemoveDirectory(const QString& folder);

// "servers.txt" of the data folder: UTF-8 entries separated by CR LF, empty
// entries kept. Adding writes the new list atomically (a failed write leaves
// the earlier file as it was).
QStringList RF_LoadServerList();
void RF_AddServerToList(const QString& server);

// Scheme, host and port of a URL; "" without scheme and host.
QString RF_NormalizeServerUrl(const QString& url);
// The server address as typed in the settings dialog, made into an https
// URL (see the algorithm in the source).
QString RF_EnsureHttpsUrl(const QString& typed);

// The file-parameter JSON of a document: false for an empty text or one that
// is not a JSON object (outputs unchanged); otherwise the four members as
// text (numbers and booleans as their text, others empty) and true.
bool RF_ReadJsonFileInfo(const QString& json, QString& projectId, QString& title, QString& userId,
                         QString& fileId);
// The "title" member; the fallback for an empty text; the text itself when it
// is not a JSON object.
QString RF_GetJsonTitle(const QString& json, const QString& fallback);

// Replaces the file at path by data atomically: a temporary file in the same
// folder, written, synced and renamed over it. False (the earlier file left
// as it was) when any step fails. A plain file of this user at the name
// lends its permission bits (no set-id bit); otherwise, a link planted there
// included, the file gets newFileMode (0600 for personal files), or 0666
// less the umask when that is negative (vl_replace_file).
bool RF_WriteFileAtomically(const QString& path, const QByteArray& data, int newFileMode = -1);
// The same under every rule of vl_replace_file's options.
bool RF_WriteFileAtomically(const QString& path, const QByteArray& data, const vl_replace_options& options);
// The rules for a file the user named (a document, an export): a link there
// is the user's and is followed, a read-only file is kept.
vl_replace_options RF_UserFileReplaceOptions();
