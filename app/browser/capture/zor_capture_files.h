// Where captured photos, clips and recordings live until their caller read
// them: a folder of the per-user private temporary folder (0700), files 0600.
// Pictures of clinical documents and voice recordings must not stay in the
// user's pictures, videos or home folders.
#pragma once

#include <QByteArray>
#include <QString>

class QImage;

// The capture folder (made 0700 on first use); empty when the private
// temporary folder cannot be made safe.
QString ZOR_CaptureDir();
// A new, empty file of mode 0600 in the capture folder with the suffix
// (without the dot), for the camera or recorder to write; empty on failure.
QString ZOR_NewCaptureFile(const QString& suffix);
// Whether path names a file inside the capture folder (after resolving
// "..", not following a link out of it).
bool ZOR_IsCaptureFile(const QString& path);
// Sets mode 0600 on a capture file the camera or recorder wrote.
void ZOR_ProtectCaptureFile(const QString& path);
// Deletes a capture file; paths outside the capture folder are left alone.
void ZOR_RemoveCaptureFile(const QString& path);
// Writes the picture over path in the format of its suffix: a new file put
// in place by a rename, so a failed write leaves the old picture and a link
// planted at the name is replaced, not followed (its target stays as it was).
bool ZOR_WriteImageFile(const QImage& image, const QString& path);
// Reads the capture file whole and deletes it; empty (and deleted all the
// same) when it cannot be read.
QByteArray ZOR_TakeCaptureFile(const QString& path);
