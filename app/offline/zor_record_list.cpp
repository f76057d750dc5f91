#include "app/offline/zor_record_list.h"

#include <QHash>
#include <string>

#include "app/offline/zor_project_data.h"
#include "app/offline/zor_records.h"
#include "app/offline/zor_store.h"
#include "app/offline/zor_store_p.h"
#include "reader/framework/app/rf_environment.h"

namespace {

QString Text(const QVariantMap& map, const char* key) { return map.value(QLatin1String(key)).toString(); }
int Number(const QVariantMap& map, const char* key) { return map.value(QLatin1String(key)).toInt(); }

QByteArray ReadProjectFile(const ZORRecordListState& state, const char* name) {
  const QString folder = ZOR_GetProjectDataDir(state.server, state.user, state.projectId, false);
  return folder.isEmpty() ? QByteArray() : RF_ReadFile(folder + QLatin1Char('/') + QLatin1String(name));
}

// The keys a visit row takes from its local trial record.
const char* const kRecordKeys[] = {"taid",         "record_action", "record_name",  "fill_flag",
                                   "is_completed", "complete_date", "complete_uid", "is_modified"};

// The members a visit row takes from its local trial record (absent ones
// as empty variants).
void CopyRecordKeys(QVariantMap& row, const Json::Value* record) {
  for (const char* key : kRecordKeys)
    row.insert(QLatin1String(key), record ? ZOR_JsonMember(*record, key) : QVariant());
}

ZORRecordRow EntryRow(QVariantMap entry, int type, const QString& trialItem) {
  ZORRecordRow row;
  entry.insert(QStringLiteral("trial_item"), entry.value(QStringLiteral("record_name")));
  entry.insert(QStringLiteral("item_type"), type);
  row.label = Text(entry, "record_name");
  row.notSynchronized = Number(entry, "is_modified") != 0;
  row.isCompleted = Number(entry, "is_completed");
  row.fillFlag = Number(entry, "fill_flag");
  row.marked = row.label == trialItem;
  row.data = std::move(entry);
  return row;
}

void FormRows(const ZORRecordListState& state, ZORRecordRows& out) {
  const QList<QVariantMap> entries = ZOR_ParseRecordList(ReadProjectFile(state, "local_records.json"), false);
  for (const QVariantMap& entry : entries) {
    const int kind = Number(entry, "gcp_form_type");
    const bool sameCentre = Text(entry, "tc_id") == state.centerId;
    const bool sameSubject = Text(entry, "dm_id") == state.subjectId;
    bool taken = false;
    if (state.visit == QLatin1String("form_se"))
      taken = (kind == 5 || kind == 6 || kind == 10 || kind == 13) && sameCentre && sameSubject;
    else if (state.visit == QLatin1String("form_flup"))
      taken = kind == 9 && sameCentre && sameSubject;
    else
      taken = kind == 8 && sameCentre && (Number(entry, "form_flags") != 2 || sameSubject);
    if (taken) out.rows.append(EntryRow(entry, 3, state.trialItem));
  }
}

void ImageRows(const ZORRecordListState& state, ZORRecordRows& out) {
  out.imageVisit = true;
  out.images = filterIndexEntries(ReadProjectFile(state, "local_images.json"), state.subject, QVariantMap(), false);
  for (const QVariantMap& entry : out.images)
    if (Text(entry, "tc_id") == state.centerId && Text(entry, "dm_id") == state.subjectId)
      out.rows.append(EntryRow(entry, 4, state.trialItem));
}

void VisitRows(const ZORRecordListState& state, const QVariantMap& selectRecord, ZORRecordRows& out) {
  const QList<QVariantMap> contents = ZOR_ParseMapList(ReadProjectFile(state, "trial_contents.json"));
  Json::Value serverRecords;
  if (!ZOR_ParseJson(ReadProjectFile(state, "trial_records.json"), serverRecords)) serverRecords = Json::Value();
  const ZORServerFillFlags serverFilled(serverRecords);
  // The subject's local records by item name, in index order, left in
  // JSON: a visit looks at its own few instead of walking the whole index
  // per item, and only the members a row takes are converted.
  struct Local {
    const Json::Value* entry;
    int action;
    QString period;
    QString visit;
    int sequence;
  };
  QHash<QString, QList<Local>> byName;
  Json::Value locals;
  if (ZOR_ParseJson(ReadProjectFile(state, "local_trial_records.json"), locals) && locals.isArray()) {
    for (const Json::Value& element : locals) {
      if (!element.isObject() || ZOR_JsonMember(element, "dm_id").toString() != state.subjectId) continue;
      byName[ZOR_JsonMember(element, "name").toString()].append(
          Local{&element, ZOR_JsonMember(element, "record_action").toInt(), ZOR_JsonMember(element, "period").toString(),
                ZOR_JsonMember(element, "VISITNUM").toString(), ZOR_JsonMember(element, "sequence").toInt()});
    }
  }
  const QString selectName = Text(selectRecord, "record_name");

  for (const QVariantMap& content : contents) {
    const QString itemGroup = Text(content, "trial_group");
    if (!itemGroup.isEmpty() && itemGroup != state.trialGroup) continue;
    const QString visit = Text(content, "VISITNUM");
    if (visit != state.visit) continue;
    if (Number(content, "is_centralized_sampling") != 0) continue;

    const QList<Local> candidates = byName.value(Text(content, "name"));
    const Json::Value* local = nullptr;
    for (const Local& candidate : candidates) {
      if (ZOR_TrialRecordKeyMatches(*candidate.entry, content, state.subjectId)) {
        local = candidate.entry;
        break;
      }
    }
    ZORRecordRow main;
    main.data = content;
    main.data.insert(QStringLiteral("trial_item"), content.value(QStringLiteral("wc_id")));
    main.data.insert(QStringLiteral("item_type"), 1);
    CopyRecordKeys(main.data, local);
    main.label = Text(content, "name");
    main.serverFilled = serverFilled.Get(state.subjectId, content);
    if (local) {
      main.notSynchronized = Number(main.data, "is_modified") != 0;
      main.isCompleted = Number(main.data, "is_completed");
      main.fillFlag = Number(main.data, "fill_flag");
    }
    main.marked = selectRecord.isEmpty() && Text(content, "wc_id") == state.trialItem;
    out.rows.append(main);

    // Redo copies (action 2) first, then appended ones (action 1).
    const QString period = Text(content, "period");
    const int sequence = Number(content, "sequence");
    for (int action : {2, 1}) {
      for (const Local& candidate : candidates) {
        if (candidate.action != action || candidate.period != period || candidate.visit != visit ||
            candidate.sequence != sequence)
          continue;
        ZORRecordRow copy;
        copy.data = main.data;
        CopyRecordKeys(copy.data, candidate.entry);
        const QString name = Text(copy.data, "record_name");
        copy.label = action == 2 ? QStringLiteral("  ") + name : name;
        copy.redo = action == 2;
        copy.notSynchronized = Number(copy.data, "is_modified") != 0;
        copy.isCompleted = Number(copy.data, "is_completed");
        copy.fillFlag = Number(copy.data, "fill_flag");
        copy.marked = !selectName.isEmpty() && name == selectName;
        out.rows.append(copy);
      }
    }
  }
}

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
