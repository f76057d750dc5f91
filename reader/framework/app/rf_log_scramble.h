// Scrambling of URLs in log lines: Base64 of RC4 over the UTF-8 bytes under
// the deployment's 32-character key. Obfuscation only (the log readers
// depend on it); no secret is ever logged, scrambled or not.
#pragma once

#include <QByteArray>
#include <QString>

// The process-wide key, set once at start-up from the deployment settings:
// exactly 32 hexadecimal digits, used as 32 key bytes (their character
// codes). False, and the key unchanged, for any other text. An empty text
// clears the key.
bool RF_SetLogScrambleKey(const QByteArray& key);

// "" for "" and while no key is set (never the clear text).
QString RF_ScrambleForLog(const QString& text);
// The reverse for stores written with RF_ScrambleForLog: the text's Base64
// (as RF_Base64Decode reads it) under RC4 with the key, as bytes. Empty for
// "" and while no key is set. A different key gives other bytes, not an
// error: callers check what they parse.
QByteArray RF_UnscrambleFromLog(const QString& scrambled);
