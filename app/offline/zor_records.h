// The offline program's local record indexes ("local_records.json",
// "local_trial_records.json", "local_images.json" in the project folder) and
// the record operations behind the main window's record actions.
//
// Free functions without state of their own. Every change reads, changes and
// writes a whole index under the project's store lock (ZOR_LockProjectStore),
// so the GUI thread and the synchronisation thread may both call them. A
// function that returns a map returns an empty map when it found or wrote
// nothing; a removal returns false when the index refused the change or could
// not be written (an entry not in it counts as removed); none reports a
// message.
//
// Safety of the stored data:
// - a write that fails (index, side file or copy) gives an empty result and
//   removes the file copied for the new entry, so no file is left without
//   an entry and no entry is reported that was not stored;
// - an index that exists but is not a JSON array refuses every change: it is
//   copied into the backup folder under a time-stamped name and left as it
//   is, so pending records are never written away;
// - a photo is deleted only after its entry was written.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

namespace Json {
class Value;
}

// ---- finders (read only)

// The first trial-record index entry whose trial-record key ("period",
// "VISITNUM", "sequence", "record_action" as integers; "name",
// "record_name" as texts; "dm_id" against the subject's) equals the trial
// record's.
QVariantMap findLocalTrialRecord(const QString& server, const QString& user, const QString& project,
                                 const QVariantMap& trialRecord, const QVariantMap& subject);
// The same match on one entry of an index still in JSON (an object).
bool ZOR_TrialRecordKeyMatches(const Json::Value& entry, const QVariantMap& trialRecord, const QString& subjectId);
// A member as the map conversion gives it (ZOR_JsonToVariant); invalid when
// absent or when the value is no object.
QVariant ZOR_JsonMember(const Json::Value& object, const char* name);
// The same match on a list already read.
QVariantMap findTrialRecordInList(const QList<QVariantMap>& list, const QVariantMap& trialRecord,
                                  const QString& subjectId);
// Whether the first element of the server's "trial_records.json" with the
// record's "name", "period", "VISITNUM", "sequence" and the subject's
// "dm_id" has a non-zero "fill_flag".
bool getServerFillFlag(const QString& server, const QString& user, const QString& project, const QString& subjectId,
                       const QVariantMap& trialRecord);
// The same answers on the server's records read once (a JSON array;
// anything else answers false), for callers that ask for many items.
class ZORServerFillFlags {
 public:
  explicit ZORServerFillFlags(const Json::Value& serverRecords);
  bool Get(const QString& subjectId, const QVariantMap& trialRecord) const;

 private:
  // The fill flag of the first record of each key.
  QHash<QString, bool> flags_;
};
// The object entries of an index text, filtered by the subject's "dm_id",
// by the reference record ("ref_name", "ref_record_name",
// "ref_record_action", "VISITNUM") and by "is_modified"; an empty map
// switches its filter off.
QList<QVariantMap> filterIndexEntries(const QByteArray& index, const QVariantMap& subject,
                                      const QVariantMap& reference, bool onlyModified);
// The first map of the list whose "RZBH" text equals the map's (not empty).
QVariantMap findMapByRZBH(const QVariantMap& map, const QList<QVariantMap>& list);

// ---- upload successes
//
// "is_modified" 0 and both MD5 members the MD5 of the entry's file. When the
// uploaded map carries "uploaded_md5" (the MD5 of the bytes sent),
// "att_file_md5" takes that value; if the file no longer has those bytes
// (changed during the upload) "new_md5" is its MD5 now and the entry stays
// modified. A file that cannot be read gives "" for both and no mark.
QVariantMap markLocalRecordUploaded(const QString& server, const QString& user, const QString& project,
                                    const QVariantMap& uploaded);
QVariantMap markLocalTrialRecordUploaded(const QString& server, const QString& user, const QString& project,
                                         const QVariantMap& uploaded);
QVariantMap markLocalImageRecordUploaded(const QString& server, const QString& user, const QString& project,
                                         const QVariantMap& uploaded);

// ---- record operations

QVariantMap addLocalRecord(const QString& server, const QString& user, const QString& project, const QString& centre,
                           const QVariantMap& form, const QVariantMap& visit, const QVariantMap& subject);
QVariantMap saveLocalRecord(const QString& server, const QString& user, const QString& project,
                            const QVariantMap& entry, bool completed);
bool removeLocalRecord(const QString& server, const QString& user, const QString& project, const QVariantMap& entry);

QVariantMap ensureLocalTrialRecord(const QString& server, const QString& user, const QString& project,
                                   const QString& centre, const QVariantMap& trialRecord, const QVariantMap& subject);
QVariantMap appendLocalTrialRecord(const QString& server, const QString& user, const QString& project,
                                   const QString& centre, const QVariantMap& trialRecord, const QVariantMap& subject);
QVariantMap redoLocalTrialRecord(const QString& server, const QString& user, const QString& project,
                                 const QString& centre, const QVariantMap& trialRecord, const QVariantMap& subject);
QVariantMap saveLocalTrialRecord(const QString& server, const QString& user, const QString& project,
                                 const QVariantMap& entry, bool completed);
bool removeLocalTrialRecord(const QString& server, const QString& user, const QString& project,
                            const QVariantMap& entry);

// The photo is copied to "images" as ea_id + "." + its file name's suffix in
// lower case (kept only when it is letters and digits), and deleted once the
// entry is written.
QVariantMap addLocalImageRecord(const QString& server, const QString& user, const QString& project,
                                const QString& centre, const QVariantMap& subject, const QVariantMap& trialRecord,
                                const QString& photoPath);
QVariantMap markLocalImageRecordModified(const QString& server, const QString& user, const QString& project,
                                         const QVariantMap& entry);
bool removeLocalImageRecord(const QString& server, const QString& user, const QString& project,
                            const QVariantMap& entry);

// ZOR_AddSubjectAuditLog for user type 1, else ZOR_AddUserAuditLog; their
// result unchanged.
int addAuditLog(const QString& server, const QString& token, const QString& uid, const QString& project,
                int userType, const QString& actionKey, const QString& action, const QString& desc);
