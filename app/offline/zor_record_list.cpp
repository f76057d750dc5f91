#include "app/offline/zor_record_list.h"

#include <QHash>
#include <memory>
#include <string>

#include "app/offline/zor_project_data.h"
#include "app/offline/zor_records.h"
#include "app/offline/zor_store.h"
#include "app/offline/zor_store_p.h"
#include "reader/framework/app/rf_environment.h"

namespace {

// Lookups take static keys: a key made from a Latin-1 name was a new text,
// allocated and freed, on every lookup of every row.
QString Text(const QVariantMap& map, const QString& key) { return map.value(key).toString(); }
int Number(const QVariantMap& map, const QString& key) { return map.value(key).toInt(); }

#define KEY(name) QStringLiteral(name)

QByteArray ReadProjectFile(const ZORRecordListState& state, const char* name) {
  const QString folder = ZOR_GetProjectDataDir(state.server, state.user, state.projectId, false);
  return folder.isEmpty() ? QByteArray() : RF_ReadFile(folder + QLatin1Char('/') + QLatin1String(name));
}

// The keys a visit row takes from its local trial record.
constexpr int kRecordKeyCount = 8;
const char* const kRecordKeys[kRecordKeyCount] = {"taid",         "record_action", "record_name",  "fill_flag",
                                                  "is_completed", "complete_date", "complete_uid", "is_modified"};

const QString* RecordKeys() {
  static const QString keys[kRecordKeyCount] = {KEY("taid"),         KEY("record_action"), KEY("record_name"),
                                                KEY("fill_flag"),    KEY("is_completed"),  KEY("complete_date"),
                                                KEY("complete_uid"), KEY("is_modified")};
  return keys;
}

// One of the subject's local trial records, as far as the rows use it: the
// members a row takes (invalid when absent, as the map conversion gives
// them) and the members it is matched by, read while the index is still in
// JSON so that the index can go before the rows are built.
struct Local {
  QVariant members[kRecordKeyCount];
  QString recordName;
  QString periodText;
  QString visitText;
  int period = 0;
  int visit = 0;
  int sequence = 0;
  int action = 0;
};

Local ReadLocal(const Json::Value& element) {
  Local local;
  for (int i = 0; i < kRecordKeyCount; ++i) local.members[i] = ZOR_JsonMember(element, kRecordKeys[i]);
  local.recordName = local.members[2].toString();
  const QVariant period = ZOR_JsonMember(element, "period");
  const QVariant visit = ZOR_JsonMember(element, "VISITNUM");
  local.periodText = period.toString();
  local.visitText = visit.toString();
  local.period = period.toInt();
  local.visit = visit.toInt();
  local.sequence = ZOR_JsonMember(element, "sequence").toInt();
  local.action = local.members[1].toInt();
  return local;
}

// The trial-record key of a local record of the subject (its "dm_id"
// already compared) and of its name (the bucket's) against a visit item,
// as ZOR_TrialRecordKeyMatches compares them.
bool KeyMatches(const Local& local, const QVariantMap& item) {
  return local.period == Number(item, KEY("period")) && local.visit == Number(item, KEY("VISITNUM")) &&
         local.sequence == Number(item, KEY("sequence")) && local.action == Number(item, KEY("record_action")) &&
         local.recordName == Text(item, KEY("record_name"));
}

// The members a visit row takes from its local trial record (absent ones
// as empty variants).
void CopyRecordKeys(QVariantMap& row, const Local* record) {
  const QString* keys = RecordKeys();
  for (int i = 0; i < kRecordKeyCount; ++i) row.insert(keys[i], record ? record->members[i] : QVariant());
}

ZORRecordRow EntryRow(QVariantMap entry, int type, const QString& trialItem) {
  ZORRecordRow row;
  entry.insert(KEY("trial_item"), entry.value(KEY("record_name")));
  entry.insert(KEY("item_type"), type);
  row.label = Text(entry, KEY("record_name"));
  row.notSynchronized = Number(entry, KEY("is_modified")) != 0;
  row.isCompleted = Number(entry, KEY("is_completed"));
  row.fillFlag = Number(entry, KEY("fill_flag"));
  row.marked = row.label == trialItem;
  row.data = std::move(entry);
  return row;
}

void FormRows(const ZORRecordListState& state, ZORRecordRows& out) {
  QList<QVariantMap> entries = ZOR_ParseRecordList(ReadProjectFile(state, "local_records.json"), false);
  out.rows.reserve(entries.size());
  for (QVariantMap& entry : entries) {
    const int kind = Number(entry, KEY("gcp_form_type"));
    const bool sameCentre = Text(entry, KEY("tc_id")) == state.centerId;
    const bool sameSubject = Text(entry, KEY("dm_id")) == state.subjectId;
    bool taken = false;
    if (state.visit == QLatin1String("form_se"))
      taken = (kind == 5 || kind == 6 || kind == 10 || kind == 13) && sameCentre && sameSubject;
    else if (state.visit == QLatin1String("form_flup"))
      taken = kind == 9 && sameCentre && sameSubject;
    else
      taken = kind == 8 && sameCentre && (Number(entry, KEY("form_flags")) != 2 || sameSubject);
    // The entry moves into its row: the list is not read again.
    if (taken) out.rows.append(EntryRow(std::move(entry), 3, state.trialItem));
  }
}

void ImageRows(const ZORRecordListState& state, ZORRecordRows& out) {
  out.imageVisit = true;
  out.images = filterIndexEntries(ReadProjectFile(state, "local_images.json"), state.subject, QVariantMap(), false);
  for (const QVariantMap& entry : out.images)
    if (Text(entry, KEY("tc_id")) == state.centerId && Text(entry, KEY("dm_id")) == state.subjectId)
      out.rows.append(EntryRow(entry, 4, state.trialItem));
}

void VisitRows(const ZORRecordListState& state, const QVariantMap& selectRecord, ZORRecordRows& out) {
  // The subject's local records by item name, in index order: a visit
  // looks at its own few instead of walking the whole index per item. Only
  // what the rows use is kept, and the parsed index goes before the rows
  // are built, so they reuse its memory instead of adding to it.
  QHash<QString, QList<Local>> byName;
  {
    Json::Value locals;
    if (ZOR_ParseJson(ReadProjectFile(state, "local_trial_records.json"), locals) && locals.isArray()) {
      for (const Json::Value& element : locals) {
        if (!element.isObject() || ZOR_JsonMember(element, "dm_id").toString() != state.subjectId) continue;
        byName[ZOR_JsonMember(element, "name").toString()].append(ReadLocal(element));
      }
    }
  }
  std::unique_ptr<ZORServerFillFlags> serverFilled;
  {
    Json::Value serverRecords;
    if (!ZOR_ParseJson(ReadProjectFile(state, "trial_records.json"), serverRecords)) serverRecords = Json::Value();
    serverFilled = std::make_unique<ZORServerFillFlags>(serverRecords);
  }
  QList<QVariantMap> contents = ZOR_ParseMapList(ReadProjectFile(state, "trial_contents.json"));
  const QString selectName = Text(selectRecord, KEY("record_name"));

  for (QVariantMap& content : contents) {
    const QString itemGroup = Text(content, KEY("trial_group"));
    if (!itemGroup.isEmpty() && itemGroup != state.trialGroup) continue;
    const QString visit = Text(content, KEY("VISITNUM"));
    if (visit != state.visit) continue;
    if (Number(content, KEY("is_centralized_sampling")) != 0) continue;

    const QString name = Text(content, KEY("name"));
    const QList<Local> candidates = byName.value(name);
    const Local* local = nullptr;
    for (const Local& candidate : candidates) {
      if (KeyMatches(candidate, content)) {
        local = &candidate;
        break;
      }
    }
    const QString period = Text(content, KEY("period"));
    const int sequence = Number(content, KEY("sequence"));
    const QVariant wcId = content.value(KEY("wc_id"));
    ZORRecordRow main;
    main.serverFilled = serverFilled->Get(state.subjectId, content);
    // The item moves into its row: the list is not read again.
    main.data = std::move(content);
    main.data.insert(KEY("trial_item"), wcId);
    main.data.insert(KEY("item_type"), 1);
    CopyRecordKeys(main.data, local);
    main.label = name;
    if (local) {
      main.notSynchronized = Number(main.data, KEY("is_modified")) != 0;
      main.isCompleted = Number(main.data, KEY("is_completed"));
      main.fillFlag = Number(main.data, KEY("fill_flag"));
    }
    main.marked = selectRecord.isEmpty() && wcId.toString() == state.trialItem;
    out.rows.append(main);

    // Redo copies (action 2) first, then appended ones (action 1).
    for (int action : {2, 1}) {
      for (const Local& candidate : candidates) {
        if (candidate.action != action || candidate.periodText != period || candidate.visitText != visit ||
            candidate.sequence != sequence)
          continue;
        ZORRecordRow copy;
        copy.data = main.data;
        CopyRecordKeys(copy.data, &candidate);
        const QString& recordName = candidate.recordName;
        copy.label = action == 2 ? QStringLiteral("  ") + recordName : recordName;
        copy.redo = action == 2;
        copy.notSynchronized = Number(copy.data, KEY("is_modified")) != 0;
        copy.isCompleted = Number(copy.data, KEY("is_completed"));
        copy.fillFlag = Number(copy.data, KEY("fill_flag"));
        copy.marked = !selectName.isEmpty() && recordName == selectName;
        out.rows.append(copy);
      }
    }
  }
}

#undef KEY

}  // namespace

ZORRecordRows ZOR_BuildRecordRows(const ZORRecordListState& state, const QVariantMap& selectRecord) {
  ZORRecordRows out;
  if (state.user.isEmpty() || state.projectId.isEmpty() || state.centerId.isEmpty()) return out;
  if (state.visit == QLatin1String("form_se") || state.visit == QLatin1String("form_flup") ||
      state.visit == QLatin1String("form_record"))
    FormRows(state, out);
  else if (state.visit == QLatin1String("image_record"))
    ImageRows(state, out);
  else
    VisitRows(state, selectRecord, out);
  return out;
}
