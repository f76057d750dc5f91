/*
 * Keeps a project's local forms, trial-record forms and pictures in step with three JSON index
 * files that describe them. Each change takes the project store lock, reads one index with
 * ReadForChange, alters, appends or removes a single entry, and writes the list with its MD5 side
 * file through WriteIndex. The public operations are mostly thin calls into shared helpers that
 * take a Kind, which picks the index file, the id member and the path of the entry's own file.
 * Functions that give back an entry return an empty map when nothing was found or the write
 * failed. The finders read the indexes without taking the lock, and ZORServerFillFlags turns the
 * server's records into a hash for repeated lookups.
 */
#include "app/offline/zor_records.h"

#include <json/json.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstdint>

#include "app/offline/zor_api.h"
#include "app/offline/zor_project_data.h"
#include "app/offline/zor_store.h"
#include "app/offline/zor_store_p.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_utils.h"

namespace {

const char kRecordIndex[] = "local_records.json";
const char kTrialIndex[] = "local_trial_records.json";
const char kImageIndex[] = "local_images.json";

// The three formats are not interchangeable: kMs and kSeconds are stored in date members, while
// kStamp is 17 digits with no separators, so it can be part of a record name or a backup file
// name.
const char kMs[] = "yyyy-MM-dd hh:mm:ss.zzz";
const char kSeconds[] = "yyyy-MM-dd hh:mm:ss";
const char kStamp[] = "yyyyMMddhhmmsszzz";

QString Key(const char* name) { return QString::fromLatin1(name); }
QString Text(const QVariantMap& map, const char* key) { return map.value(Key(key)).toString(); }
int Int(const QVariantMap& map, const char* key) { return map.value(Key(key)).toInt(); }

// A JSON member read as an integer: numbers by value (reals truncated),
// strings by their leading decimal number, booleans as 0 or 1, else 0.
int64_t JsonInt(const Json::Value& object, const char* name) {
  // find gives a null pointer for an absent member and inserts nothing, but it accepts only an
  // object or null. Callers therefore test isObject on an element first.
  const Json::Value* v = object.find(name, name + std::char_traits<char>::length(name));
  if (!v) return 0;
  switch (v->type()) {
    case Json::intValue:
      return v->asInt64();
    case Json::uintValue:
      return static_cast<int64_t>(v->asUInt64());
    case Json::realValue: {
      const double d = std::trunc(v->asDouble());
      // Written as a negated range test so that NaN, for which both comparisons are false, also
      // gives 0. Converting a double outside the int64_t range is undefined, so the limits lie
      // just inside it.
      if (!(d > -9.2e18 && d < 9.2e18)) return 0;
      return static_cast<int64_t>(d);
    }
    case Json::booleanValue:
      return v->asBool() ? 1 : 0;
    case Json::stringValue: {
      const char* p = nullptr;
      const char* end = nullptr;
      if (!v->getString(&p, &end)) return 0;
      while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
      bool negative = false;
      // The sign is consumed in the same expression that tests it, so the digit loop starts behind
      // it: "-12abc" gives -12, and "-" alone gives 0.
      if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
      int64_t n = 0;
      for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        // The largest n let through is 922337203685477579, which becomes at most
        // 9223372036854775799 in the next step and still fits. A longer number keeps the digits
        // read so far; it does not become 0 or the maximum.
        if (n > (INT64_MAX - 9) / 10) break;  // far beyond any member compared here
        n = n * 10 + (*p - '0');
      }
      return negative ? -n : n;
    }
    default:
      return 0;
  }
}

// An absent member gives a null string. Qt compares null and empty strings as equal, so in the
// comparisons below an absent member and an empty text are the same.
QString JsonText(const Json::Value& object, const char* name) {
  const Json::Value* v = object.find(name, name + std::char_traits<char>::length(name));
  return v ? ZOR_JsonText(*v) : QString();
}

// An empty result means there is no project folder to work in. Callers test for it before reading,
// so that a bare "/name" is never built or opened.
QString IndexPath(const QString& server, const QString& user, const QString& project, const char* file) {
  const QString dir = ZOR_GetProjectDataDir(server, user, project, false);
  return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + QLatin1String(file);
}

// One index read for a change. The entries stay JSON objects: only the
// changed entry is converted, and members of the others keep their JSON
// type byte for byte.
struct Index {
  QString path;
  QByteArray original;  // the file as read, put back when only its side file failed
  Json::Value entries{Json::arrayValue};  // the object elements, in file order
  bool usable = false;  // false: no path, or a damaged file (kept and backed up)
};

// Reads the index for a change. A missing or empty file is an empty index;
// a file that is not a JSON array is copied into the backup folder and
// refuses the change, so its content is never written away.
Index ReadForChange(const QString& server, const QString& user, const QString& project, const char* file) {
  Index index;
  index.path = IndexPath(server, user, project, file);
  if (index.path.isEmpty()) return index;
  const QByteArray bytes = RF_ReadFile(index.path);
  // Kept exactly as read, because WriteIndex puts these bytes back when it has to undo a write,
  // and MakeTrialEntry searches them without reading the file a second time.
  index.original = bytes;
  if (bytes.isEmpty()) {
    // An empty index has to be usable, otherwise the first record of a project could never be
    // added. The entries member is already an empty array here.
    index.usable = true;
    return index;
  }
  Json::Value root;
  if (!ZOR_ParseJson(bytes, root) || !root.isArray()) {
    const QString backup = ZOR_GetBackupDir();
    if (!backup.isEmpty()) {
      // The stamp gives each damaged state its own backup name, down to the millisecond. The
      // change is refused whether or not the copy succeeds, since usable stays false on this path.
      const QString name = QLatin1String(file) + QLatin1Char('.') +
                           QDateTime::currentDateTime().toString(QLatin1String(kStamp));
      // The utf16 pointer of the joined target path points into a temporary string that lives only
      // until the end of this statement, so the path must not be taken out of the call as a bare
      // pointer.
      RF_CopyFileReplacing(reinterpret_cast<const char16_t*>(index.path.utf16()),
                           reinterpret_cast<const char16_t*>((backup + QLatin1Char('/') + name).utf16()),
                           kZorPrivateFileMode);
    }
    return index;
  }
  bool allObjects = true;
  for (const Json::Value& element : root) allObjects = allObjects && element.isObject();
  if (allObjects) {
    // Swapping takes over the parsed tree without copying it. Only an array with stray elements
    // pays for the copying loop, and those elements are gone from the file after the next write.
    index.entries.swap(root);
  } else {
    for (const Json::Value& element : root)
      if (element.isObject()) index.entries.append(element);
  }
  index.usable = true;
  return index;
}

// The list and its side file; false when either write failed. When the list
// was written but its side file failed, the earlier list is put back, so a
// change reported as failed is not in the index either.
bool WriteIndex(const Index& index) {
  // The same bytes serve for the MD5, for the write and for the comparison after a failure, so the
  // side file always describes exactly the text handed to the write.
  const QByteArray bytes = ZOR_WriteJson(index.entries);
  const QString md5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
  if (ZOR_WriteFileWithMd5(index.path, bytes, md5)) return true;
  // Reading the file back tells the two failures apart: if it holds the new bytes, the list was
  // written and only the side file failed, so the list must be undone. If it holds anything else,
  // the new list never arrived and the file is left alone.
  if (RF_ReadFile(index.path) == bytes) {
    // No original bytes means the index was missing or empty before, so undoing the change means
    // removing the file.
    if (index.original.isEmpty())
      QFile::remove(index.path);
    else
      RF_WriteFileAtomically(index.path, index.original, kZorPrivateFileMode);
  }
  return false;
}

// A linear search in which the first match wins. The result is an index into entries and holds
// only until an element is removed; -1 means not found, and callers must test for it before
// casting to ArrayIndex.
int FindById(const Json::Value& entries, const char* member, const QString& id) {
  for (Json::ArrayIndex i = 0; i < entries.size(); ++i)
    if (JsonText(entries[i], member) == id) return static_cast<int>(i);
  return -1;
}

// Sets the members on the entry of the index.
void Set(Json::Value& entry, const QVariantMap& members) {
  for (auto it = members.cbegin(); it != members.cend(); ++it) {
    const QByteArray key = it.key().toUtf8();
    // The non-const operator[] creates a member that is not there yet and replaces one that is.
    // Members not named in the map keep their value and their JSON type.
    entry[std::string(key.constData(), static_cast<size_t>(key.size()))] = ZOR_VariantToJson(it.value());
  }
}

// Copies source to a target that must not exist yet (mode 0600).
bool CopyNew(const QString& source, const QString& target) {
  // QFileInfo::exists follows links and reports a dangling link as missing, so links are tested
  // separately. An empty target, from a path lookup that gave nothing, is refused here too, which
  // lets callers pass the looked-up path straight in.
  if (target.isEmpty() || QFileInfo::exists(target) || QFileInfo(target).isSymLink()) return false;
  return RF_CopyFileReplacing(reinterpret_cast<const char16_t*>(source.utf16()),
                              reinterpret_cast<const char16_t*>(target.utf16()), kZorPrivateFileMode);
}

// The certified PDF of a form; empty without a name or a plain file name.
QString CertifiedPdf(const QString& server, const QString& user, const QString& project, const QVariantMap& form) {
  const QString certified = Text(form, "certified_name");
  // The certified name comes from the form's data and is joined to a folder path below, so it has
  // to be a plain name that cannot lead out of that folder.
  if (Text(form, "name").isEmpty() || !ZOR_IsPlainName(certified)) return QString();
  const QString forms = ZOR_GetFormsDir(server, user, project, false);
  if (forms.isEmpty()) return QString();
  const QString path = forms + QLatin1Char('/') + certified;
  // The file must be on disk now: a form that is listed but whose PDF is absent gives an empty
  // path, and the callers then add no entry.
  return QFileInfo(path).isFile() ? path : QString();
}

void SetSubject(QVariantMap& entry, const QVariantMap& subject) {
  // Each value is stored as text even when the subject holds a number, and a missing one becomes
  // an empty string. In a trial entry, which starts as a copy of the list's record, this
  // overwrites subject members of the same names.
  for (const char* key : {"dm_id", "ps_id", "PATIENTNO", "HXID", "AD", "NAME"}) entry[Key(key)] = Text(subject, key);
}

// A value copied from another record; a missing member is written as null.
void CopyMember(QVariantMap& entry, const char* to, const QVariantMap& from, const char* key) {
  entry[Key(to)] = from.contains(Key(key)) ? from.value(Key(key)) : QVariant();
}

// The members of after that differ from before (the ones a save sets).
QVariantMap ChangedMembers(const QVariantMap& before, const QVariantMap& after) {
  // For example, before {a: 1, b: 2} and after {a: 1, b: 3, c: 4} give {b: 3, c: 4}. A member that
  // after lacks is not reported, so this cannot express a deletion.
  QVariantMap changed;
  for (auto it = after.cbegin(); it != after.cend(); ++it)
    if (!before.contains(it.key()) || before.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
  return changed;
}

// Appends the entry and writes; on failure the new file is removed.
QVariantMap AppendAndWrite(Index& index, const QVariantMap& entry, const QString& newFile) {
  // The caller must hold the project lock from before ReadForChange until this returns, since the
  // whole list is written and a change made in between would be lost.
  Json::Value object(Json::objectValue);
  ZOR_VariantMapToJson(entry, object);
  index.entries.append(object);
  if (WriteIndex(index)) return entry;
  // Without its entry nothing would lead to the copied file again, so it goes as well and a failed
  // add leaves neither of the two behind.
  QFile::remove(newFile);
  return QVariantMap();
}

// The trial-record key of an entry, read through `value` (a member as the
// map conversion gives it, invalid when absent).
template <typename Value>
bool KeyMatchesBy(const Value& value, const QVariantMap& trialRecord, const QString& subjectId) {
  // The subject comes from the argument, not from trialRecord. Absent numbers read as 0 and absent
  // texts as empty, so a list item without record_action and record_name matches the local entry
  // that also has neither, but not a redo copy of the same item, which has action 2 and a name of
  // its own.
  return value("period").toInt() == Int(trialRecord, "period") &&
         value("VISITNUM").toInt() == Int(trialRecord, "VISITNUM") &&
         value("name").toString() == Text(trialRecord, "name") &&
         value("sequence").toInt() == Int(trialRecord, "sequence") && value("dm_id").toString() == subjectId &&
         value("record_action").toInt() == Int(trialRecord, "record_action") &&
         value("record_name").toString() == Text(trialRecord, "record_name");
}

bool KeyMatches(const QVariantMap& entry, const QVariantMap& trialRecord, const QString& subjectId) {
  return KeyMatchesBy([&entry](const char* key) { return entry.value(Key(key)); }, trialRecord, subjectId);
}

enum class Kind { Record, Trial, Image };

const char* IndexFile(Kind kind) {
  return kind == Kind::Record ? kRecordIndex : kind == Kind::Trial ? kTrialIndex : kImageIndex;
}
// Image entries have a "taid" as well, but it is that of the trial record the picture belongs to,
// and several pictures can share it. Only "ea_id" identifies one picture.
const char* IdMember(Kind kind) { return kind == Kind::Image ? "ea_id" : "taid"; }

// Forms are located by their id, pictures by "save_name", because that also holds the suffix of
// the original photo. The entry passed in must therefore be the stored one when the caller's map
// may be incomplete.
QString EntryFile(const QString& server, const QString& user, const QString& project, Kind kind,
                  const QVariantMap& entry, bool create) {
  switch (kind) {
    case Kind::Record:
      return ZOR_GetRecordFilePath(server, user, project, Text(entry, "taid"), create);
    case Kind::Trial:
      return ZOR_GetTrialRecordFilePath(server, user, project, Text(entry, "taid"), create);
    case Kind::Image:
      return ZOR_GetImageFilePath(server, user, project, Text(entry, "save_name"), create);
  }
  return QString();
}

// Only the id and the optional "uploaded_md5" are taken from the uploaded map; everything else
// comes from the index as it is now, so changes saved during the upload are not overwritten by the
// older map.
QVariantMap MarkUploaded(Kind kind, const QString& server, const QString& user, const QString& project,
                         const QVariantMap& uploaded) {
  if (uploaded.isEmpty()) return QVariantMap();
  const QString id = Text(uploaded, IdMember(kind));
  const auto lock = ZOR_LockProjectStore(server, user, project);
  Index index = ReadForChange(server, user, project, IndexFile(kind));
  if (!index.usable) return QVariantMap();
  const int at = FindById(index.entries, IdMember(kind), id);
  if (at < 0) return QVariantMap();
  // A reference into index.entries: what Set changes here is what WriteIndex writes. It must not
  // be used after an element is appended or removed.
  Json::Value& entry = index.entries[static_cast<Json::ArrayIndex>(at)];
  const QString now = RF_GetFileMd5(EntryFile(server, user, project, kind, ZOR_JsonToVariantMap(entry), kind == Kind::Image));
  // The bytes sent, not the file as it is now: an edit made during the
  // upload must stay marked for the next one.
  const QString sent = uploaded.contains(QStringLiteral("uploaded_md5")) ? Text(uploaded, "uploaded_md5") : now;
  // Without an MD5 for the current file there is nothing to compare with, so both sums are emptied
  // and the entry no longer counts as modified.
  if (now.isEmpty()) {
    Set(entry, {{QStringLiteral("att_file_md5"), QString()}, {QStringLiteral("new_md5"), QString()},
                {QStringLiteral("is_modified"), 0}});
  } else {
    // If the bytes sent had sum A and the file has sum B by now, att_file_md5 becomes A, new_md5
    // becomes B and is_modified stays as it was, so the newer content is still due for upload.
    // With A on both sides the flag is cleared below.
    Set(entry, {{QStringLiteral("att_file_md5"), sent}, {QStringLiteral("new_md5"), now}});
    if (now == sent) Set(entry, {{QStringLiteral("is_modified"), 0}});
  }
  const QVariantMap result = ZOR_JsonToVariantMap(entry);
  return WriteIndex(index) ? result : QVariantMap();
}

// Takes only the entry out of the index; the form or picture file itself is not deleted here.
bool Remove(Kind kind, const QString& server, const QString& user, const QString& project, const QVariantMap& entry) {
  const QString id = Text(entry, IdMember(kind));
  const auto lock = ZOR_LockProjectStore(server, user, project);
  Index index = ReadForChange(server, user, project, IndexFile(kind));
  if (!index.usable) return false;
  const int at = FindById(index.entries, IdMember(kind), id);
  // An entry that is already gone counts as removed, so repeating a removal succeeds. False is
  // left for an index that could not be used or written.
  if (at < 0) return true;
  Json::Value removed;
  index.entries.removeIndex(static_cast<Json::ArrayIndex>(at), &removed);
  return WriteIndex(index);
}

// From the given map only "taid" is used. The saved entry is built on the stored one, so other
// edits in the caller's map do not reach the index.
QVariantMap SaveForm(Kind kind, const QString& server, const QString& user, const QString& project,
                     const QVariantMap& given, bool completed) {
  if (given.isEmpty()) return QVariantMap();
  const auto lock = ZOR_LockProjectStore(server, user, project);
  Index index = ReadForChange(server, user, project, IndexFile(kind));
  if (!index.usable) return QVariantMap();
  const int at = FindById(index.entries, "taid", Text(given, "taid"));
  if (at < 0) return QVariantMap();
  Json::Value& stored = index.entries[static_cast<Json::ArrayIndex>(at)];
  QVariantMap entry = ZOR_JsonToVariantMap(stored);
  const QDateTime now = QDateTime::currentDateTime();
  entry[QStringLiteral("is_modified")] = 1;
  entry[QStringLiteral("modify_date")] = now.toString(QLatin1String(kind == Kind::Record ? kMs : kSeconds));
  // The sum is taken from the file on disk, so the form must have been written before this is
  // called; otherwise new_md5 describes the earlier content.
  entry[QStringLiteral("new_md5")] = RF_GetFileMd5(EntryFile(server, user, project, kind, entry, false));
  // The flag is only raised from 0 to 1; a value other than 0 is kept.
  if (Int(entry, "fill_flag") == 0) entry[QStringLiteral("fill_flag")] = 1;
  const int isCompleted = Int(entry, "is_completed");
  // Date and user change only when the state does. Saving a completed form as completed again
  // keeps who finished it and when; saving it as not completed clears both, and a later completion
  // sets them anew.
  if (isCompleted == 0 && completed) {
    entry[QStringLiteral("is_completed")] = 1;
    entry[QStringLiteral("complete_date")] = now.toString(QLatin1String(kSeconds));
    entry[QStringLiteral("complete_uid")] = user;
  } else if (isCompleted != 0 && !completed) {
    entry[QStringLiteral("is_completed")] = 0;
    entry[QStringLiteral("complete_date")] = QString();
    entry[QStringLiteral("complete_uid")] = QString();
  }
  // Compares with the stored entry once more and sets just the differences, so members this save
  // did not touch keep their JSON type instead of going through QVariant and back.
  Set(stored, ChangedMembers(ZOR_JsonToVariantMap(stored), entry));
  const QVariantMap result = ZOR_JsonToVariantMap(stored);
  return WriteIndex(index) ? result : QVariantMap();
}

// A new trial-record entry from the list's record: ensure (no action), append
// (1) or redo (2).
QVariantMap MakeTrialEntry(const QString& server, const QString& user, const QString& project, const QString& centre,
                           const QVariantMap& trialRecord, const QVariantMap& subject, int action) {
  if (user.isEmpty() || project.isEmpty() || trialRecord.isEmpty() || subject.isEmpty()) return QVariantMap();
  const auto lock = ZOR_LockProjectStore(server, user, project);
  Index index = ReadForChange(server, user, project, kTrialIndex);
  if (!index.usable) return QVariantMap();
  if (action == 0) {
    // Searched under the lock that also covers the append, so that another holder of the lock
    // cannot add the same record between the search and the write. Append and redo skip this, as
    // they are meant to give a further entry.
    const QVariantMap found =
        findTrialRecordInList(ZOR_ParseRecordList(index.original, false), trialRecord, Text(subject, "dm_id"));
    if (!found.isEmpty()) return found;
  }
  const QDateTime now = QDateTime::currentDateTime();
  const QString taid = RF_CreateUuidString();
  const QString target = ZOR_GetTrialRecordFilePath(server, user, project, taid, true);
  const QVariantMap form =
      ZOR_FindForm(server, user, project, Text(trialRecord, "RZBH"), Text(trialRecord, "form_version"));
  if (form.isEmpty()) return QVariantMap();
  const QString certified = CertifiedPdf(server, user, project, form);
  // The entry is built only once its PDF copy exists. The target name holds a fresh UUID, so
  // CopyNew finding a file there is a failure and not a reason to replace it.
  if (certified.isEmpty() || !CopyNew(certified, target)) return QVariantMap();
  // Starts from all members of the list's record, including the key members that KeyMatches
  // compares later. The assignments below must come after this copy, or the list's values would
  // win.
  QVariantMap entry = trialRecord;
  SetSubject(entry, subject);
  const QString md5 = RF_GetFileMd5(target);
  const QString created = now.toString(QLatin1String(kMs));
  entry[QStringLiteral("taid")] = taid;
  // Both sums start equal because the copy has not been filled in yet. is_modified is set to 1 all
  // the same, so a new entry counts as due for upload until MarkUploaded clears it.
  entry[QStringLiteral("att_file_md5")] = md5;
  entry[QStringLiteral("new_md5")] = md5;
  entry[QStringLiteral("tc_id")] = centre;
  entry[QStringLiteral("is_modified")] = 1;
  entry[QStringLiteral("create_date")] = created;
  entry[QStringLiteral("modify_date")] = created;
  entry[QStringLiteral("fill_flag")] = 0;
  entry[QStringLiteral("is_completed")] = 0;
  entry[QStringLiteral("complete_date")] = QString();
  entry[QStringLiteral("complete_uid")] = QString();
  // The stamp in record_name tells several copies of one item apart, since that name is part of
  // the match key. With action 0 both members stay as the list's record has them, which is how a
  // later ensure finds this entry again.
  if (action != 0) {
    entry[QStringLiteral("record_action")] = action;
    entry[QStringLiteral("record_name")] =
        Text(trialRecord, "name") + QLatin1Char('_') + now.toString(QLatin1String(kStamp));
  }
  return AppendAndWrite(index, entry, target);
}

// The suffix of the file name (not of a folder on the path), kept only when
// it is ASCII letters and digits.
QString PhotoSuffix(const QString& photoPath) {
  const QString name = QFileInfo(photoPath).fileName();
  // Only the part behind the last dot counts: "scan.old.JPG" gives "jpg", and a name without a dot
  // gives an empty suffix.
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return QString();
  const QString suffix = name.mid(dot + 1).toLower();
  for (const QChar c : suffix)
    if (!((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))))
      return QString();
  return suffix;
}

}  // namespace

// ---- finders

QVariantMap findTrialRecordInList(const QList<QVariantMap>& list, const QVariantMap& trialRecord,
                                  const QString& subjectId) {
  // An empty subject id would equal the id of entries that have no "dm_id", so it is refused
  // before the search.
  if (list.isEmpty() || trialRecord.isEmpty() || subjectId.isEmpty()) return QVariantMap();
  for (const QVariantMap& entry : list)
    if (KeyMatches(entry, trialRecord, subjectId)) return entry;
  return QVariantMap();
}

QVariant ZOR_JsonMember(const Json::Value& object, const char* name) {
  // Tests for an object itself, so unlike JsonText it can be called on any JSON value; a value
  // that is no object gives an invalid QVariant.
  const Json::Value* v = object.isObject() ? object.find(name, name + std::char_traits<char>::length(name)) : nullptr;
  return v ? ZOR_JsonToVariant(*v) : QVariant();
}

bool ZOR_TrialRecordKeyMatches(const Json::Value& entry, const QVariantMap& trialRecord, const QString& subjectId) {
  if (!entry.isObject()) return false;
  // Reads the members straight from the JSON, stopping at the first difference, so an entry that
  // does not match is never converted to a map.
  return KeyMatchesBy([&entry](const char* key) { return ZOR_JsonMember(entry, key); }, trialRecord, subjectId);
}

QVariantMap findLocalTrialRecord(const QString& server, const QString& user, const QString& project,
                                 const QVariantMap& trialRecord, const QVariantMap& subject) {
  if (user.isEmpty() || project.isEmpty() || trialRecord.isEmpty() || subject.isEmpty()) return QVariantMap();
  const QString path = IndexPath(server, user, project, kTrialIndex);
  if (path.isEmpty()) return QVariantMap();
  const QString subjectId = Text(subject, "dm_id");
  // The parsed list is a temporary that lives as long as the loop, so the match is returned as a
  // copy and not by reference.
  for (const QVariantMap& entry : ZOR_ParseRecordList(RF_ReadFile(path), false))
    if (KeyMatches(entry, trialRecord, subjectId)) return entry;
  return QVariantMap();
}

bool getServerFillFlag(const QString& server, const QString& user, const QString& project, const QString& subjectId,
                       const QVariantMap& trialRecord) {
  if (server.isEmpty() || user.isEmpty() || project.isEmpty() || subjectId.isEmpty() || trialRecord.isEmpty())
    return false;
  const QString path = IndexPath(server, user, project, "trial_records.json");
  if (path.isEmpty()) return false;
  Json::Value root;
  if (!ZOR_ParseJson(RF_ReadFile(path), root)) return false;
  // Reads and parses the whole file for one answer. A caller with many rows should build one
  // ZORServerFillFlags and call Get on it for each row.
  return ZORServerFillFlags(root).Get(subjectId, trialRecord);
}

namespace {

// The match key of a server record: name, subject, period, visit, sequence.
QString ServerRecordKey(const QString& name, const QString& subjectId, int64_t period, int64_t visit,
                        int64_t sequence) {
  // The control character 0x1f keeps the parts apart. Without a separator, period 1 with visit 12
  // and period 11 with visit 2 would both end up as "112".
  return name + QChar(0x1f) + subjectId + QChar(0x1f) + QString::number(period) + QChar(0x1f) +
         QString::number(visit) + QChar(0x1f) + QString::number(sequence);
}

}  // namespace

ZORServerFillFlags::ZORServerFillFlags(const Json::Value& root) {
  // Anything but an array leaves the hash empty, and Get then answers false for every record.
  if (!root.isArray()) return;
  for (const Json::Value& element : root) {
    if (!element.isObject()) continue;
    const QString key = ServerRecordKey(JsonText(element, "name"), JsonText(element, "dm_id"),
                                        JsonInt(element, "period"), JsonInt(element, "VISITNUM"),
                                        JsonInt(element, "sequence"));
    // When several server records share a key, the first in file order decides, even if its flag
    // is 0 and a later one has it set.
    if (!flags_.contains(key)) flags_.insert(key, JsonInt(element, "fill_flag") != 0);
  }
}

bool ZORServerFillFlags::Get(const QString& subjectId, const QVariantMap& trialRecord) const {
  if (subjectId.isEmpty() || trialRecord.isEmpty()) return false;
  // False means either a known record that is not filled or one the server list does not have; the
  // two cannot be told apart here. The key must be put together exactly as in the constructor.
  return flags_.value(ServerRecordKey(Text(trialRecord, "name"), subjectId, Int(trialRecord, "period"),
                                      Int(trialRecord, "VISITNUM"), Int(trialRecord, "sequence")),
                      false);
}

QList<QVariantMap> filterIndexEntries(const QByteArray& index, const QVariantMap& subject,
                                      const QVariantMap& reference, bool onlyModified) {
  QList<QVariantMap> result;
  Json::Value root;
  // A damaged index simply gives an empty list here; backing it up is left to ReadForChange, which
  // runs when a change is made.
  if (!ZOR_ParseJson(index, root) || !root.isArray()) return result;
  const QString subjectId = Text(subject, "dm_id");
  const QString refName = Text(reference, "name");
  const QString refRecordName = Text(reference, "record_name");
  const int refAction = Int(reference, "record_action");
  const int refVisit = Int(reference, "VISITNUM");
  for (const Json::Value& element : root) {
    if (!element.isObject()) continue;
    if (onlyModified && JsonInt(element, "is_modified") == 0) continue;
    // An empty subject or reference switches its filter off instead of matching nothing. The tests
    // run on the JSON values, so only entries that pass all of them are converted to maps.
    if (!subject.isEmpty() && JsonText(element, "dm_id") != subjectId) continue;
    if (!reference.isEmpty() &&
        (JsonText(element, "ref_name") != refName || JsonText(element, "ref_record_name") != refRecordName ||
         JsonInt(element, "ref_record_action") != refAction || JsonInt(element, "VISITNUM") != refVisit))
      continue;
    result.append(ZOR_JsonToVariantMap(element));
  }
  return result;
}

QVariantMap findMapByRZBH(const QVariantMap& map, const QList<QVariantMap>& list) {
  const QString code = Text(map, "RZBH");
  // An empty code would match the first item that has no code, so it finds nothing.
  if (code.isEmpty()) return QVariantMap();
  for (const QVariantMap& item : list)
    if (Text(item, "RZBH") == code) return item;
  return QVariantMap();
}

// ---- upload successes

QVariantMap markLocalRecordUploaded(const QString& server, const QString& user, const QString& project,
                                    const QVariantMap& uploaded) {
  return MarkUploaded(Kind::Record, server, user, project, uploaded);
}

QVariantMap markLocalTrialRecordUploaded(const QString& server, const QString& user, const QString& project,
                                         const QVariantMap& uploaded) {
  return MarkUploaded(Kind::Trial, server, user, project, uploaded);
}

QVariantMap markLocalImageRecordUploaded(const QString& server, const QString& user, const QString& project,
                                         const QVariantMap& uploaded) {
  return MarkUploaded(Kind::Image, server, user, project, uploaded);
}

// ---- record operations

QVariantMap addLocalRecord(const QString& server, const QString& user, const QString& project, const QString& centre,
                           const QVariantMap& form, const QVariantMap& visit, const QVariantMap& subject) {
  // Subject and visit may be empty, unlike for a trial record: the subject members are then empty
  // texts and the visit members null.
  if (user.isEmpty() || project.isEmpty() || form.isEmpty()) return QVariantMap();
  const auto lock = ZOR_LockProjectStore(server, user, project);
  // Checked before any folder is made: a form not yet downloaded leaves no trace.
  const QString certified = CertifiedPdf(server, user, project, form);
  if (certified.isEmpty()) return QVariantMap();
  Index index = ReadForChange(server, user, project, kRecordIndex);
  if (!index.usable) return QVariantMap();
  const QDateTime now = QDateTime::currentDateTime();
  const QString taid = RF_CreateUuidString();
  const QString target = ZOR_GetRecordFilePath(server, user, project, taid, true);
  if (!CopyNew(certified, target)) return QVariantMap();
  QVariantMap entry;
  const QString md5 = RF_GetFileMd5(target);
  const QString created = now.toString(QLatin1String(kMs));
  entry[QStringLiteral("taid")] = taid;
  entry[QStringLiteral("att_file_md5")] = md5;
  entry[QStringLiteral("new_md5")] = md5;
  entry[QStringLiteral("record_name")] = Text(form, "name") + QLatin1Char('_') + now.toString(QLatin1String(kStamp));
  entry[QStringLiteral("afid")] = Text(form, "afid");
  entry[QStringLiteral("tc_id")] = centre;
  SetSubject(entry, subject);
  entry[QStringLiteral("gcp_form_type")] = Int(form, "gcp_form_type");
  entry[QStringLiteral("RZBH")] = Text(form, "RZBH");
  entry[QStringLiteral("form_version")] = Text(form, "version");
  entry[QStringLiteral("form_flags")] = Int(form, "form_flags");
  // Copied with their own type, and null when the visit lacks them, whereas Text would turn a
  // number into a string and an absent member into an empty one.
  for (const char* key : {"VISITNUM", "VISITNAME", "period", "period_name"}) CopyMember(entry, key, visit, key);
  entry[QStringLiteral("fill_flag")] = 0;
  entry[QStringLiteral("is_completed")] = 0;
  entry[QStringLiteral("complete_date")] = QString();
  entry[QStringLiteral("complete_uid")] = QString();
  entry[QStringLiteral("is_modified")] = 1;
  entry[QStringLiteral("create_date")] = created;
  entry[QStringLiteral("modify_date")] = created;
  return AppendAndWrite(index, entry, target);
}

QVariantMap saveLocalRecord(const QString& server, const QString& user, const QString& project,
                            const QVariantMap& entry, bool completed) {
  return SaveForm(Kind::Record, server, user, project, entry, completed);
}

bool removeLocalRecord(const QString& server, const QString& user, const QString& project, const QVariantMap& entry) {
  return Remove(Kind::Record, server, user, project, entry);
}

// Gives the existing entry when the subject already has one for this record and creates it
// otherwise, so it can be called repeatedly. The append and redo functions below create a new
// entry on each successful call.
QVariantMap ensureLocalTrialRecord(const QString& server, const QString& user, const QString& project,
                                   const QString& centre, const QVariantMap& trialRecord, const QVariantMap& subject) {
  return MakeTrialEntry(server, user, project, centre, trialRecord, subject, 0);
}

QVariantMap appendLocalTrialRecord(const QString& server, const QString& user, const QString& project,
                                   const QString& centre, const QVariantMap& trialRecord, const QVariantMap& subject) {
  return MakeTrialEntry(server, user, project, centre, trialRecord, subject, 1);
}

QVariantMap redoLocalTrialRecord(const QString& server, const QString& user, const QString& project,
                                 const QString& centre, const QVariantMap& trialRecord, const QVariantMap& subject) {
  return MakeTrialEntry(server, user, project, centre, trialRecord, subject, 2);
}

QVariantMap saveLocalTrialRecord(const QString& server, const QString& user, const QString& project,
                                 const QVariantMap& entry, bool completed) {
  return SaveForm(Kind::Trial, server, user, project, entry, completed);
}

bool removeLocalTrialRecord(const QString& server, const QString& user, const QString& project,
                            const QVariantMap& entry) {
  return Remove(Kind::Trial, server, user, project, entry);
}

QVariantMap addLocalImageRecord(const QString& server, const QString& user, const QString& project,
                                const QString& centre, const QVariantMap& subject, const QVariantMap& trialRecord,
                                const QString& photoPath) {
  if (user.isEmpty() || project.isEmpty() || subject.isEmpty() || photoPath.isEmpty() ||
      !QFileInfo(photoPath).isFile())
    return QVariantMap();
  const auto lock = ZOR_LockProjectStore(server, user, project);
  Index index = ReadForChange(server, user, project, kImageIndex);
  if (!index.usable) return QVariantMap();
  const QDateTime now = QDateTime::currentDateTime();
  const QString eaId = RF_CreateUuidString();
  const QString saveName = eaId + QLatin1Char('.') + PhotoSuffix(photoPath);
  const QString target = ZOR_GetImageFilePath(server, user, project, saveName, true);
  // Copied and not moved: until the index is written, the photo at photoPath is the one that must
  // survive a failure.
  if (!CopyNew(photoPath, target)) return QVariantMap();
  QVariantMap entry;
  const QString md5 = RF_GetFileMd5(target);
  const QString created = now.toString(QLatin1String(kMs));
  entry[QStringLiteral("ea_id")] = eaId;
  entry[QStringLiteral("att_file_md5")] = md5;
  entry[QStringLiteral("new_md5")] = md5;
  entry[QStringLiteral("record_name")] = now.toString(QLatin1String(kStamp));
  entry[QStringLiteral("save_name")] = saveName;
  entry[QStringLiteral("tc_id")] = centre;
  SetSubject(entry, subject);
  for (const char* key : {"VISITNUM", "VISITNAME", "period", "period_name"}) CopyMember(entry, key, trialRecord, key);
  entry[QStringLiteral("is_modified")] = 1;
  entry[QStringLiteral("create_date")] = created;
  entry[QStringLiteral("modify_date")] = created;
  // The ref_ members and VISITNUM tie the picture to its trial record; filterIndexEntries compares
  // them with the reference's name, record_name, record_action and VISITNUM, so both places must
  // change together.
  entry[QStringLiteral("ref_name")] = Text(trialRecord, "name");
  CopyMember(entry, "ref_record_name", trialRecord, "record_name");
  CopyMember(entry, "ref_record_action", trialRecord, "record_action");
  CopyMember(entry, "taid", trialRecord, "taid");
  CopyMember(entry, "RZBH", trialRecord, "RZBH");
  entry[QStringLiteral("gcp_form_type")] = Int(trialRecord, "gcp_form_type");
  // On failure this has already removed the copy and returns an empty map, so the original photo
  // stays where it was and the call can be repeated.
  const QVariantMap written = AppendAndWrite(index, entry, target);
  // Only now is the picture safe under its entry.
  if (!written.isEmpty()) QFile::remove(photoPath);
  return written;
}

QVariantMap markLocalImageRecordModified(const QString& server, const QString& user, const QString& project,
                                         const QVariantMap& given) {
  if (given.isEmpty()) return QVariantMap();
  const auto lock = ZOR_LockProjectStore(server, user, project);
  Index index = ReadForChange(server, user, project, kImageIndex);
  if (!index.usable) return QVariantMap();
  const int at = FindById(index.entries, "ea_id", Text(given, "ea_id"));
  if (at < 0) return QVariantMap();
  Json::Value& entry = index.entries[static_cast<Json::ArrayIndex>(at)];
  // To be called after the picture file was changed, since the sum is taken from the file as it is
  // now. att_file_md5 is left alone and goes on describing the content it was last set for.
  const QString md5 = RF_GetFileMd5(EntryFile(server, user, project, Kind::Image, ZOR_JsonToVariantMap(entry), true));
  Set(entry, {{QStringLiteral("is_modified"), 1},
              {QStringLiteral("modify_date"), QDateTime::currentDateTime().toString(QLatin1String(kMs))},
              {QStringLiteral("new_md5"), md5}});
  const QVariantMap result = ZOR_JsonToVariantMap(entry);
  return WriteIndex(index) ? result : QVariantMap();
}

bool removeLocalImageRecord(const QString& server, const QString& user, const QString& project,
                            const QVariantMap& entry) {
  return Remove(Kind::Image, server, user, project, entry);
}

int addAuditLog(const QString& server, const QString& token, const QString& uid, const QString& project,
                int userType, const QString& actionKey, const QString& action, const QString& desc) {
  // User type 1 goes to the subject log, and every other value to the user log. The result of the
  // chosen call is passed on unchanged.
  if (userType == 1) return ZOR_AddSubjectAuditLog(server, token, uid, project, actionKey, action, desc);
  return ZOR_AddUserAuditLog(server, token, uid, project, actionKey, action, desc);
}
