// Shared by the benchmarks on the device's trial records: the entries of
// its local record indexes, with the members the offline program writes.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace offline_bench {

// An empty file's MD5: the digest an entry keeps when its file never went up.
inline constexpr char kEmptyMd5[] = "d41d8cd98f00b204e9800998ecf8427e";

// How far a record is filled, whether it is completed and whether it
// changed since its last upload.
struct record_state {
  int filled = 0;
  int completed = 0;
  int modified = 0;
};

// The members every local trial-record entry carries besides what it is
// for: its state, when it was completed (never here), its times and the
// digest of its file as last uploaded.
inline void SetRecordState(QVariantMap& entry, const record_state& state) {
  entry["fill_flag"] = state.filled;
  entry["is_completed"] = state.completed;
  entry["complete_date"] = "";
  entry["complete_uid"] = "";
  entry["is_modified"] = state.modified;
  entry["create_date"] = "2026-12-19 10:15:00.123";
  entry["modify_date"] = "2026-12-19 10:16:00.456";
  entry["att_file_md5"] = kEmptyMd5;
}

// Who a record form is for: the centre, the subject and the subject's
// numbers and name.
struct record_subject {
  QString centre, subject, ps, patientNo, hxid, ad, name;
};

// What a record form is: its form (id, version, code, kind and flags) and
// its visit, empty for a form of the centre's record kind, which has none.
struct record_form {
  QString afid, version, code;
  int kind = 0;
  int flags = 0;
  QVariant visitNum = QString(), visitName = QString(), period = QString(), periodName = QString();
};

// An entry of the index of added record forms ("local_records.json"), with
// every member an added form carries; `newMd5` is its file's digest now.
inline QVariantMap LocalRecordForm(const QString& taid, const QString& recordName, const record_form& form,
                                   const record_subject& who, const QString& newMd5,
                                   const record_state& state) {
  QVariantMap entry;
  entry["taid"] = taid;
  entry["record_name"] = recordName;
  entry["afid"] = form.afid;
  entry["form_version"] = form.version;
  entry["RZBH"] = form.code;
  entry["gcp_form_type"] = form.kind;
  entry["form_flags"] = form.flags;
  entry["tc_id"] = who.centre;
  entry["dm_id"] = who.subject;
  entry["ps_id"] = who.ps;
  entry["PATIENTNO"] = who.patientNo;
  entry["HXID"] = who.hxid;
  entry["AD"] = who.ad;
  entry["NAME"] = who.name;
  entry["VISITNUM"] = form.visitNum;
  entry["VISITNAME"] = form.visitName;
  entry["period"] = form.period;
  entry["period_name"] = form.periodName;
  entry["new_md5"] = newMd5;
  SetRecordState(entry, state);
  return entry;
}

}  // namespace offline_bench
