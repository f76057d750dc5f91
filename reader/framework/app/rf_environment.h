// Where the client keeps its local files, and the small file, server-list
// and machine-description services around them. Folder texts use "/" and
// carry no trailing separator.
#pragma once

#include <QString>

// The parent of the per-user app-data location plus "/Corvid", so every
// program of the suite shares one data folder; empty while no application
// object exists.
QString RF_GetAppDataDir();
// RF_GetAppDataDir() + "/auto_save" (not created here).
QString RF_GetAutoSaveDir();
