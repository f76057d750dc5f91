// Opening the local auto-save database (the application's connection
// "zor_sqlite_connect", see CRF_App::GetAutoSaveDatabase).
#pragma once

class QSqlDatabase;

// Opens the SQLite connection at the database's path, logging
// "CACHE_DB_PATH:\t" and the path, and "Open database failed!" when it does
// not open. The file holds unsaved clinical data: it is created 0600 and its
// folder is made 0700 (an existing file or folder is narrowed to that).
void RF_OpenCacheDatabase(QSqlDatabase& database);
