// The protected-file form ("mw.enc") of auto-saved documents, shared by every
// program of the suite: the marker "mw.enc", two zero bytes, the header words
// 1 and 0 (big-endian), then DES-CBC of the bytes zero-padded to a multiple
// of 8. The format has no integrity check: decoded bytes are untrusted input
// for the PDF parser. Whole buffers in memory; no state beyond the settings.
#pragma once

#include <QByteArray>

// The deployment's cipher settings, set once at start-up: the 12-character
// Base64 key text and the 8-byte initialisation vector (which is also the
// process's DES chaining vector). False, and nothing changed, for a key text
// that does not decode or an IV that is not 8 bytes. Never logged.
bool RF_SetEncFileCipher(const QByteArray& keyText, const QByteArray& iv);
// Forgets the settings (both functions then give empty arrays).
void RF_ClearEncFileCipher();

// The protected file of the bytes; empty for empty input, without settings
// (one log line) or when the cipher fails.
QByteArray RF_EncryptEncFile(const QByteArray& plain);
// The decoded content (padding zeros included); empty for a short or foreign
// header, without settings (one log line) or when the cipher fails.
QByteArray RF_DecryptEncFile(const QByteArray& file);
