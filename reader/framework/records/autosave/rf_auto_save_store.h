// The auto-save store: one row per auto-saved copy in the table
// "auto_save_record" of the application's auto-save database, the copy
// folders RF_GetAutoSaveDir() + "/" + file id, their "file_params.json", and
// backups of the newest copy when a folder is cleared.
//
// Threads: the connection belongs to the GUI thread that opened it; every
// function here runs there (checked in debug builds). Worker threads reach
// the store through queued signals.
//
// Rows exist only for complete copies: the auto-save writes the copy first
// and inserts its row after. The first use of the store in a process removes
// what killed writes left: temporary files and copies without rows, rows
// without copies, and folders of interrupted clears (only files older than
// the process that no live process holds open).
//
// File ids come from host JSON and name folders that are removed
// recursively: every function refuses (and logs) a file id that
// RF_IsSafeAutoSaveFileId rejects, and reads, moves or removes nothing.
#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

// Values of the "status" column.
enum : int {
  RF_AUTO_SAVE_STATUS_PENDING = 0,       // written by the auto-save, not yet uploaded
  RF_AUTO_SAVE_STATUS_INVALID_MD5 = 2,   // the server refused the copy's digest (2019)
  RF_AUTO_SAVE_STATUS_INVALID_LOCK = 3,  // the server refused the copy's lock (20003)
};

// False for an empty id, ".", "..", or one holding "/", "\" or a NUL.
bool RF_IsSafeAutoSaveFileId(const QString& fileId);

// Inserts one row from "file_id", "file_md5", "project_id", "user_id",
// "title", "file_url", "save_url", "file_name", "mod_file_name" and
// "status" (a missing name stores NULL), creating the table and its index
// when missing, in one transaction. False (nothing written) without an
// application object or when the database cannot be opened.
bool RF_InsertAutoSaveRecord(const QVariantMap& values);

// The rows of one file id, newest "file_name" (the 17-digit stamp) first.
// Each row maps the column names to their values.
QList<QVariantMap> RF_SelectAutoSaveRecords(const QString& fileId);

// For one project: the newest row of every file id whose "file_url" host
// equals host (case-insensitive), leaving out the invalid-digest and
// invalid-lock statuses. A row whose copy is not in its folder is skipped
// (logged) and the next newer row of that file id stands in.
QList<QVariantMap> RF_SelectLatestAutoSaveRecords(const QString& host, const QString& projectId);

// Sets the status of the row record["id"]; false when no row has that id.
bool RF_UpdateAutoSaveRecordStatus(const QVariantMap& record, int status);

// True when the parameter file is a JSON object whose "file_md5" equals
// md5; sameUser then tells whether its "user_id" equals userId. False
// (sameUser untouched) for a missing, empty or unparsable file, a non-object
// or another digest.
bool RF_ReadFileParamsJson(const QString& path, const QString& md5, const QString& userId, bool& sameUser);

// Sets a file id's copies aside: with its folder present, the folder and its
// rows move to "<file id>_<seconds since 1970>" (a "-2", "-3", ... suffix
// when that is taken); rows and folder never disagree (a failed row update
// renames the folder back). Without the folder, the id's rows are deleted.
bool RF_RenameAutoSaveFileId(const QString& fileId);

// Removes a file id's copy folder (with everything in it, hidden temporary
// files included) and rows. When backups are kept ("backup_days" above 0),
// the newest copy, its record file and "file_params.json" are first copied
// into RF_GetBackupPath() + "/" + file id (each written to a temporary file
// there, synced and renamed) and backups older than "backup_days" days are
// removed; a backup that cannot be written leaves the folder and rows in
// place and gives false. True only when rows and folder are both gone; rows
// and folder never disagree afterwards (the folder is moved aside in one
// step before the rows go, and back when they cannot).
bool RF_ClearAutoSaveFiles(const QString& fileId);

// The same without a backup: what the auto-save does when the server has a
// newer file and the copies of the older state are discarded.
bool RF_DiscardAutoSaveFiles(const QString& fileId);

// Removes what killed writes left (see the top of this file). The first use
// of the store in a process does it; programs may call it again.
void RF_RemoveAutoSaveLeftovers();
