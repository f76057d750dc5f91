// The copy step of the reader control's restore from an auto-saved copy,
// replaceable so tests can make it fail (they run as root, where file modes
// cannot).
#pragma once

#include <QString>

// Takes the auto-saved copy at `from` (decrypted when it is an encrypted
// copy) into the existing file at `to`; false when it could not.
using VellumAutoSaveCopy = bool (*)(const QString& from, const QString& to);
// Null puts the real copy back; answers the one replaced.
VellumAutoSaveCopy VellumSetAutoSaveCopy(VellumAutoSaveCopy copy);
