// Small services shared by the reader framework, its modules and windows:
// date texts, string conversions, UUID and MD5 names, private temporary
// files, the window stream reader, atomic file replacement, Qt event names
// and rotation matrices. (URL scrambling for logs: rf_log_scramble.h; the
// host-aware dialogs: reader/framework/widgets/rf_dialogs.h.)
//
// Stateless and safe on any thread unless noted.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QLocale>
#include <QPair>
#include <QSet>
#include <QString>
#include <QTime>

#include "engine/base/pdf_datetime.h"
#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_file_replace.h"
#include "engine/base/vl_geometry.h"
#include "engine/base/vl_matrix.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/base/vl_widestring.h"

class pdf_object_dictionary;

// ---- dates and times (local time) ---------------------------------------

vl_bytestring RF_CurrentDateText();  // "%4d-%02d-%02d"
vl_bytestring RF_CurrentTimeText();  // "%02d:%02d:%02d"
// "%4d/%02d/%02d %02d:%02d:%02d %c%02d'%02d'" for most languages, day and
// month first ("%02d/%02d/%04d ...") under French, German and Spanish; the
// date is first taken to local time (the offset in force at that instant).
vl_bytestring RF_FormatDisplayDate(const pdf_datetime& date);
vl_bytestring RF_FormatDisplayDateFor(const pdf_datetime& date, QLocale::Language language);
vl_bytestring RF_FormatCurrentDisplayDate();
QDate RF_CurrentQDate();
QTime RF_CurrentQTime();  // milliseconds 0

// ---- string conversions --------------------------------------------------

QString RF_QStringFromName(const char* localText);
QString RF_WideCharsToQString(const char16_t* text);
// None (a null string) for an empty text and one of 2^30 units or more.
vl_widestring RF_QStringToWideString(const QString& text);

// The shortest text that reads back as the same double: plain digits in
// the ordinary range (1e-6 to 1e21), the exponent form beyond it; empty for
// a value that is not finite. Numbers a host hands over keep every digit.
QString RF_ShortestNumberText(double value);

// ---- names and digests (lower-case hexadecimal MD5) -----------------------

QString RF_CreateUuidString();
// The last component of a name that may carry folders (either separator),
// without control characters or outer blanks; empty for ".", ".." and a
// name of nothing else.
QString RF_PlainFileName(const QString& name);
vl_widestring RF_CreateUuidWideString();
// "" when the file cannot be opened.
QString RF_GetFileMd5(const QString& path);
// The 16 raw bytes of the MD5 of the file's whole content, as the
// attachments panel and the file-select fields compare files before and
// after an outside program had them; empty when the file cannot be opened
// or read, or is empty.
QByteArray CFS_GetFileDigest(const QString& path);
// The per-user private temporary folder (made with mode 0700 and checked to
// be the user's own): $XDG_RUNTIME_DIR, else the system temporary folder,
// plus a folder of ours. Empty when it cannot be made safe.
QString RF_GetPrivateTempDir();
// Where that folder is, whether or not it could be made safe: the place a
// message names when the folder was refused.
QString RF_PrivateTempDirPath();
// A new file, created exclusively with mode 0600 in the private temporary
// folder: name + "." + six random characters, or (without a name) the MD5 of
// a new UUID. Callers overwrite it. Empty when no file could be made.
QString RF_Md5OfDataViaTempFile(const QString& name);

// ---- leftovers of killed writes ---------------------------------------------

// The files live processes hold open (their /proc fd links), as device and
// inode, taken once for a sweep.
class CRF_OpenFileSet {
 public:
  static CRF_OpenFileSet Collect();
  bool Holds(quint64 device, quint64 inode) const;

 private:
  QSet<QPair<quint64, quint64>> files;
};

// When this program was loaded, in milliseconds since 1970.
qint64 RF_ProcessStartMs();
// True for a regular file (no link) owned by this user, last written before
// this process started, that no live process holds open: what a killed
// write leaves. Checked on the file itself, so a file another program is
// still writing is never taken.
bool RF_IsStaleLeftover(const QString& path, const CRF_OpenFileSet& open);
// Start-up: removes such leftovers from the private temporary folder (the
// save writes through it). Only the names the suite's own temporary writes
// make are taken: the MD5 name of RF_Md5OfDataViaTempFile, its PDF writer's
// "<md5>.saveXXXXXX" and the atomic replace's ".<md5>.XXXXXX"; anything else
// (a downloaded document with its type's suffix, an office program's
// working copy) stays. Before the sweep, each recorded office working copy
// (RF_RecordWorkingCopy) that its host left behind is dealt with as the
// host's close does: changed since its recorded digest, it moves into the
// backup folder; unchanged, it goes; its record goes with it. Call once
// when a program starts; the number of files removed by the sweep, each
// logged. Nothing is touched while another process uses the folder (each
// user of RF_GetPrivateTempDir holds a shared lock on "corvid-<uid>.lock"
// beside it until it exits).
int RF_RemoveStaleTempFiles();
// The record beside an office working copy in the private temporary folder:
// "<copy>.download", mode 0600, holding the digest of the bytes known to be
// safe (as downloaded, or as last kept in the backup folder) and the
// document's name, one a line. A later start compares the copy against it
// (an office program does not hold its document open, so nothing else
// tells a user's edit from a leftover). False when it cannot be written.
//
// An office program started on the copy (its process ID and start time, as
// RF_ProcessStartTime reads them) goes on a third line: while that process
// runs, or while the office program's lock file ".~lock.<name>#" lies
// beside the copy, no start takes the copy from it.
struct RF_OfficeProcess {
  qint64 pid = 0;
  quint64 startTime = 0;
};
bool RF_RecordWorkingCopy(const QString& copy, const QString& safeMd5, const QString& documentName,
                          const RF_OfficeProcess& office = {});
// The start time of a running process (clock ticks after boot, from
// /proc/<pid>/stat); 0 when there is no such process or it has ended (a
// zombie not yet reaped).
quint64 RF_ProcessStartTime(qint64 pid);
// The longest backup name for the stamp and the document name that the
// folder's file system takes (its name limit in bytes, encoded as file
// names are): the name is cut first, then the stamp, each on a character
// boundary, the name's extension kept.
QString RF_FitBackupName(const QString& stamp, const QString& name, int nameLimit);
// Removes the record of the copy (the host deleted or moved the copy).
void RF_ForgetWorkingCopy(const QString& copy);
// Puts a copy of the file at path (moved when move is set and the folder
// is on the same file system, else copied) into the backup folder as
// "<yyyyMMddhhmmsszzz>_<name>", a number added when that exists; the name
// is the document name without any folder part or control characters, or
// the file's own name, cut to the folder's name limit (RF_FitBackupName).
// Mode 0600. The path written, empty on failure; each
// logged.
QString RF_KeepInBackupFolder(const QString& path, const QString& documentName, bool move);
// Removes the ".<name>.XXXXXX" siblings a killed atomic replace left beside
// the document at path, and the "<name>.saveXXXXXX" of a killed PDF write
// (only names of those forms, only leftovers as above); the number removed,
// each logged.
int RF_RemoveStaleSiblings(const QString& path);

// ---- the window stream reader ----------------------------------------------

// A reader over [offset, offset + length) of a base reader (not owned, must
// outlive it). Reads outside the window fail without reading; a position
// equal to the length is refused.
class CRF_SubStreamReader final : public vli_stream_reader {
 public:
  CRF_SubStreamReader(vli_stream_reader* base, int32_t offset, int32_t length) : window(base, offset, length) {}
  ~CRF_SubStreamReader() = default;

  void destroy(uint32_t flags) override;
  int32_t get_size() override { return window.get_size(); }
  int32_t get_position() override { return window.get_position(); }
  bool set_position(int32_t position) override { return SetPosition(position); }
  bool read(void* buffer, int32_t count) override { return Read(buffer, count); }
  bool read_block(int32_t offset, void* buffer, int32_t count) override { return ReadBlock(offset, buffer, count); }

  bool SetPosition(int32_t position);
  bool Read(void* buffer, int32_t count);
  bool ReadBlock(int32_t offset, void* buffer, int32_t count);

 private:
  vl_sub_stream_reader window;
};

// Window offset 0, length the smaller of length and the base's size. Made
// with vl_new: release with destroy(vl_destroy_free).
[[nodiscard]] CRF_SubStreamReader* RF_CreateSubStreamReader(vli_stream_reader* base, int32_t length);

// ---- files ---------------------------------------------------------------------

// Makes the target a copy of the source atomically (a temporary copy in the
// target's folder, synced, renamed over it). False, with the target byte for
// byte as it was, when the source cannot be read or the copy cannot be made.
// A new target gets newFileMode, or 0666 less the umask when that is
// negative; a replaced one keeps its mode.
bool RF_CopyFileReplacing(const char16_t* source, const char16_t* target, int newFileMode = -1);
// The same under every rule of vl_replace_file's options.
bool RF_CopyFileReplacing(const char16_t* source, const char16_t* target, const vl_replace_options& options);

// ---- logging aids ----------------------------------------------------------------

// "QEvent::MouseButtonPress" for 2, "QEvent::User" for 1000, "" for a type
// without a name.
QString RF_EventTypeName(int type);

// ---- matrices ------------------------------------------------------------------

// The rectangle mapped by the inverse of the matrix (the identity when the
// matrix is singular).
vl_float_rect RF_TransformRect(const vl_matrix& matrix, const vl_float_rect& rect);
// Quarter turns of the angle (truncated toward zero) about the rectangle.
vl_matrix RF_MakeRotationMatrix(int angle, const vl_float_rect& rect);
// Maps the source rectangle onto the target's by the difference of the
// pages' inheritable "Rotate".
vl_matrix RF_MakePageRotationMatrix(const pdf_object_dictionary* sourcePage, const pdf_object_dictionary* targetPage,
                                    const vl_float_rect& source, const vl_float_rect& target);
