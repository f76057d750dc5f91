// Secrets kept at rest by the client (the time-stamp server password): one
// protect/unprotect pair, shared by the settings dialog and the signer, so
// stored files only ever hold the protected text.
//
// AES-256-GCM under a per-user key of 32 random bytes in the data folder
// (RF_GetSecretKeyPath, mode 0600, made on first protect). The stored text is
// Base64 of nonce (12 bytes), ciphertext and tag (16 bytes).
#pragma once

#include <QString>

QString RF_GetSecretKeyPath();

// "" for "", and when no key can be made or read.
QString RF_ProtectText(const QString& plain);
// "" for "", for a text that does not decode or authenticate, and when the
// key file is missing, not the user's own or readable by others: never
// garbage.
QString RF_UnprotectText(const QString& stored);
// The text has the form RF_ProtectText gives (strict Base64 of a nonce, at
// least one byte and a tag); says nothing of whether it authenticates. A
// value stored in clear by an earlier version has not.
bool RF_IsProtectedForm(const QString& stored);
