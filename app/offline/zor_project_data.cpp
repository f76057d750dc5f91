/*
 * Turns downloaded JSON arrays into Qt maps, writes such maps back as JSON, and flattens the
 * project, centre, subject and item maps into the texts a form or a saved record receives. Lookups
 * such as FindProjectObject and the filters of ObjectMaps work on the parsed Json::Value elements,
 * where the JSON kinds are still known, and convert only what was chosen. The two builders walk
 * constant tables instead, so a new plain member is a new row there, not new code. Only
 * ZOR_FindForm and ZOR_FindSubject read files; the other functions work on what the caller passes
 * and parse it again on each call.
 */
#include "app/offline/zor_project_data.h"

#include <json/json.h>

#include <cstdio>

#include "app/offline/zor_store.h"
#include "app/offline/zor_store_p.h"
#include "reader/framework/app/rf_environment.h"

namespace {

// The elements of a JSON array; false when the bytes are not one.
bool ParseArray(const QByteArray& bytes, Json::Value& root) { return ZOR_ParseJson(bytes, root) && root.isArray(); }

// Works on a range without needing a terminating zero, hence the end check before each read. "
// -07" gives true at the 7; "000", "abc" and "0.5" give false, the last because the scan stops at
// the point, which matches a real truncated to 0.
bool StartsWithNonZeroNumber(const char* text, const char* end) {
  // As the C library reads a number: blanks, a sign, then the digits.
  while (text < end && (*text == ' ' || (*text >= '\t' && *text <= '\r'))) ++text;
  // At most one sign is skipped, so "+-5" stops at the second sign and counts as zero.
  if (text < end && (*text == '+' || *text == '-')) ++text;
  for (; text < end && *text >= '0' && *text <= '9'; ++text)
    if (*text != '0') return true;
  return false;
}

// The mark may arrive in different JSON kinds, so each kind is read with its own accessor and no
// conversion between kinds can fail. A missing mark counts as not set.
bool IsModifiedSet(const Json::Value& object) {
  // find takes the name as a begin and end pointer; the -1 leaves out the literal's terminating
  // zero. Unlike operator[], it adds no member when the name is absent.
  const Json::Value* mark = object.find("is_modified", "is_modified" + sizeof("is_modified") - 1);
  if (!mark) return false;
  switch (mark->type()) {
    case Json::intValue:
      return mark->asInt64() != 0;
    case Json::uintValue:
      return mark->asUInt64() != 0;
    case Json::realValue: {
      const double number = mark->asDouble();
      // Comparing the double itself avoids a cast to an integer, which is undefined for values out
      // of range. 0.9 counts as unset, -1.5 as set.
      return number >= 1.0 || number <= -1.0;  // non-zero once truncated toward zero
    }
    case Json::booleanValue:
      return mark->asBool();
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      return mark->getString(&begin, &end) && StartsWithNonZeroNumber(begin, end);
    }
    case Json::nullValue:
    case Json::arrayValue:
    case Json::objectValue:
      return false;
  }
  return false;
}

// An absent member gives a null QString, which Qt compares equal to an empty one. Callers that
// compare the result therefore match an object without the member when the wanted text is empty.
QString MemberText(const Json::Value& object, const char* name) {
  const Json::Value* member = object.find(name, name + std::char_traits<char>::length(name));
  return member ? ZOR_JsonText(*member) : QString();
}

// Lists of the object elements, filtered.
template <typename Keep>
QList<QVariantMap> ObjectMaps(const QByteArray& bytes, Keep keep) {
  // The predicate runs after the isObject check, so it may call find on the element freely. Order
  // and duplicates of the array are kept.
  QList<QVariantMap> list;
  Json::Value root;
  if (!ParseArray(bytes, root)) return list;
  for (const Json::Value& element : root)
    if (element.isObject() && keep(element)) list.append(ZOR_JsonToVariantMap(element));
  return list;
}

// The result points into projects, so it is valid only while the caller keeps that root alive and
// unchanged. With duplicate ids the first one wins.
const Json::Value* FindProjectObject(const Json::Value& projects, const QString& projectId) {
  for (const Json::Value& element : projects)
    if (element.isObject() && MemberText(element, "project_id") == projectId) return &element;
  return nullptr;
}

// Expects the form to hold an object such as {"script": "..."} under name. A missing holder, a
// holder of another kind or a script that is not a string gives an empty text.
QString ScriptText(const Json::Value& form, const char* name) {
  const Json::Value* holder = form.find(name, name + std::char_traits<char>::length(name));
  if (!holder || !holder->isObject()) return QString();
  const Json::Value* script = holder->find("script", "script" + sizeof("script") - 1);
  if (!script || !script->isString()) return QString();
  return ZOR_JsonText(*script);
}

// The whole object is converted first and the three script members are overwritten afterwards; the
// reverse order would let the raw members replace the texts. The three keys exist even when the
// form has none of them.
QVariantMap FormMap(const Json::Value& form) {
  QVariantMap map = ZOR_JsonToVariantMap(form);
  map.insert(QStringLiteral("init_script"), ScriptText(form, "init_script"));
  map.insert(QStringLiteral("control_script"), ScriptText(form, "control_script"));
  map.insert(QStringLiteral("verify_scripts"), ZOR_GetVerifyScriptsText(form));
  return map;
}

// A null pointer stands for an absent member and gives an empty text.
QString DvpNoText(const Json::Value* value) {
  if (!value) return QString();
  switch (value->type()) {
    case Json::intValue:
    case Json::uintValue:
    case Json::stringValue:
      return ZOR_JsonText(*value);
    case Json::realValue:
      // "%g" keeps six significant digits and drops trailing zeros: 1.50 becomes "1.5" and
      // 1.2345678 becomes "1.23457".
      return QString::asprintf("%g", value->asDouble());
    case Json::nullValue:
    case Json::booleanValue:
    case Json::arrayValue:
    case Json::objectValue:
      return QString();
  }
  return QString();
}

// The counterpart of MemberText for maps already converted: an integer 3 gives "3", while an
// absent key, a list or a nested map gives an empty text.
QString Text(const QVariantMap& map, const char* key) { return map.value(QLatin1String(key)).toString(); }

// Tells which argument of a builder a table row reads. The last three need their own handling in
// ZOR_BuildFieldMapping and must not be used in kRecordHeader.
enum class Source { Project, Centre, Subject, Item, TrialGroup, SequenceTime, TimeWindow };

// One output member and where its text comes from. The key is null only for the TrialGroup row,
// whose value is an argument of its own and not a map entry.
struct MappingRow {
  const char* member;
  Source source;
  const char* key;
};

// The members in the order the form reader's documentation lists them (the
// written object sorts them anyway).
constexpr MappingRow kFieldMapping[] = {
    {"prj_STUDYID", Source::Project, "STUDYID"},
    {"prj_STUDNAME", Source::Project, "STUDNAME"},
    {"prj_CENTID", Source::Centre, "CENTID"},
    {"prj_CENTNAME", Source::Centre, "CENTNAME"},
    {"prj_SPONSOR", Source::Project, "SPONSOR"},
    {"prj_PLANID", Source::Project, "PLANID"},
    {"prj_PLANVER", Source::Project, "PLANVER"},
    {"prj_PLANVERDAT", Source::Project, "PLANVERDAT"},
    {"prj_SITEID", Source::Project, "SITEID"},
    {"prj_INVID", Source::Project, "INVID"},
    {"prj_AgreementVer", Source::Project, "agreement_version"},
    {"dm_SUBJIN", Source::Subject, "SUBJIN"},
    {"dm_SUBSCID", Source::Subject, "FILTERID"},
    {"dm_SUBINI", Source::Subject, "SUBJID"},
    {"dm_ID", Source::Subject, "id_card"},
    {"dm_NAME", Source::Subject, "NAME"},
    {"dm_BRTHDAT", Source::Subject, "BRTHDAT"},
    {"dm_AGE", Source::Subject, "AGE"},
    {"dm_SEX", Source::Subject, "SEX"},
    {"dm_ETHNIC", Source::Subject, "ETHNIC"},
    {"dm_PHONE", Source::Subject, "phone"},
    {"dm_ADDRESS", Source::Subject, "address"},
    {"dm_ETHNICOTH", Source::Subject, "ETHNICOTH"},
    {"dm_VOCATION", Source::Subject, "VOCATION"},
    {"dm_MARRIAGE", Source::Subject, "MARRIAGE"},
    {"dm_BMI", Source::Subject, "BMI"},
    {"dm_DosingPeriod", Source::Item, "period_name"},
    {"dm_PeriodIndex", Source::Item, "period"},
    {"dm_DosingGroup", Source::Subject, "gcp_dosing_group_name"},
    {"dm_DosingType", Source::Subject, "gcp_dosing_type"},
    {"dm_DosingTime", Source::Subject, "gcp_dosing_time"},
    {"dm_AgreementDate", Source::Subject, "agreement_date"},
    {"dm_AgreementTime", Source::Subject, "agreement_time"},
    {"dm_PATIENTNO", Source::Subject, "PATIENTNO"},
    {"dm_HXID", Source::Subject, "HXID"},
    {"dm_AD", Source::Subject, "AD"},
    {"dm_COMPSTUS", Source::Subject, "COMPSTUS"},
    {"dm_COMPDAT", Source::Subject, "complete_date"},
    {"dm_FILTERSTUS", Source::Subject, "filter_abnormal"},
    {"dm_VISITNUM", Source::Item, "VISITNUM"},
    {"dm_VISITNAME", Source::Item, "VISITNAME"},
    {"dm_TrialGroup", Source::TrialGroup, nullptr},
    {"file_RecordType", Source::Item, "gcp_record_type"},
    // The same source as "file_RecordType": what the forms have always read.
    {"file_RecordIndex", Source::Item, "gcp_record_type"},
    {"file_BatchIndex", Source::Item, "batch_index"},
    {"file_VISITNUM", Source::Item, "VISITNUM"},
    {"file_VISITNAME", Source::Item, "VISITNAME"},
    {"file_DosingPeriod", Source::Item, "period_name"},
    {"file_PeriodIndex", Source::Item, "period"},
    {"file_DosingSequence", Source::Item, "sequence_name"},
    {"file_SequenceIndex", Source::Item, "sequence"},
    {"file_SequenceTime", Source::SequenceTime, "time_spot"},
    {"file_TimeWindow", Source::TimeWindow, "time_window"},
};

// Like MappingRow, but limited to the four map sources, because ZOR_BuildRecordHeader reads the
// item for whatever is not Project, Centre or Subject.
struct HeaderRow {
  const char* key;
  Source source;
  const char* sourceKey;
};

// Output and source keys can differ: "form_type" is filled from the item's "gcp_form_type".
constexpr HeaderRow kRecordHeader[] = {
    {"project_id", Source::Project, "project_id"},
    {"dm_id", Source::Item, "dm_id"},
    {"ps_id", Source::Item, "ps_id"},
    {"taid", Source::Item, "taid"},
    {"STUDNAME", Source::Project, "STUDNAME"},
    {"STUDYID", Source::Project, "STUDYID"},
    {"PLANID", Source::Project, "PLANID"},
    {"CENTID", Source::Centre, "CENTID"},
    {"CENTNAME", Source::Centre, "CENTNAME"},
    {"SITEID", Source::Project, "SITEID"},
    {"FILTERID", Source::Subject, "FILTERID"},
    {"random_number", Source::Subject, "random_number"},
    {"SUBJID", Source::Subject, "SUBJID"},
    {"VISITNUM", Source::Item, "VISITNUM"},
    {"VISITNAME", Source::Item, "VISITNAME"},
    {"form_type", Source::Item, "gcp_form_type"},
    {"record_type", Source::Item, "gcp_record_type"},
    {"record_ext", Source::Item, "gcp_record_ext"},
    {"period", Source::Item, "period"},
    {"period_name", Source::Item, "period_name"},
    {"sequence", Source::Item, "sequence"},
    {"sequence_name", Source::Item, "sequence_name"},
    {"centralized_sampling", Source::Item, "centralized_sampling"},
};

}  // namespace

QList<QVariantMap> ZOR_ParseMapList(const QByteArray& bytes) {
  return ObjectMaps(bytes, [](const Json::Value&) { return true; });
}

QList<QVariantMap> ZOR_ParseRecordList(const QByteArray& bytes, bool onlyModified) {
  // The filter tests the raw element, so IsModifiedSet sees the JSON kind of the mark and not a
  // converted QVariant.
  return ObjectMaps(bytes, [onlyModified](const Json::Value& element) {
    return !onlyModified || IsModifiedSet(element);
  });
}

// Both filters must pass when both are asked for. Without byCentreAndGroup the two texts are
// ignored.
QList<QVariantMap> ZOR_ParseSubjectList(const QByteArray& bytes, bool onlyModified, bool byCentreAndGroup,
                                        const QString& centreId, const QString& trialGroup) {
  // Capturing by reference is enough, since ObjectMaps calls the filter only before it returns.
  return ObjectMaps(bytes, [&](const Json::Value& element) {
    if (onlyModified && !IsModifiedSet(element)) return false;
    if (!byCentreAndGroup) return true;
    // The comparison is exact and case-sensitive. An empty centreId or trialGroup selects subjects
    // whose member is empty or absent.
    return MemberText(element, "tc_id") == centreId && MemberText(element, "trial_group") == trialGroup;
  });
}

QVariantMap ZOR_FindProject(const QByteArray& projects, const QString& projectId) {
  Json::Value root;
  if (!ParseArray(projects, root)) return QVariantMap();
  const Json::Value* project = FindProjectObject(root, projectId);
  // The conversion happens while root is still alive; the pointer itself must not leave this
  // function.
  return project ? ZOR_JsonToVariantMap(*project) : QVariantMap();
}

QList<QVariantMap> ZOR_GetProjectCenters(const QByteArray& projects, const QString& projectId) {
  QList<QVariantMap> list;
  Json::Value root;
  if (!ParseArray(projects, root)) return list;
  const Json::Value* project = FindProjectObject(root, projectId);
  if (!project) return list;
  const Json::Value* centers = project->find("centers", "centers" + sizeof("centers") - 1);
  // An unknown project, one without "centers" and one with an empty array all give the same empty
  // list, so a caller cannot tell them apart.
  if (!centers || !centers->isArray()) return list;
  for (const Json::Value& centre : *centers)
    if (centre.isObject()) list.append(ZOR_JsonToVariantMap(centre));
  return list;
}

QStringList ZOR_GetProjectTrialGroups(const QByteArray& projects, const QString& projectId) {
  Json::Value root;
  if (!ParseArray(projects, root)) return QStringList();
  const Json::Value* project = FindProjectObject(root, projectId);
  if (!project) return QStringList();
  const QString text = MemberText(*project, "trial_group");
  // Splitting an empty text with KeepEmptyParts would give a list with one empty group, not an
  // empty list.
  if (text.isEmpty()) return QStringList();
  // Empty parts keep their place: "A;;B" gives "A", "" and "B".
  return text.split(QLatin1Char(';'), Qt::KeepEmptyParts);
}

QList<QVariantMap> ZOR_ParseFormList(const QByteArray& bytes) {
  QList<QVariantMap> list;
  Json::Value root;
  if (!ParseArray(bytes, root)) return list;
  for (const Json::Value& form : root)
    if (form.isObject()) list.append(FormMap(form));
  return list;
}

QString ZOR_GetVerifyScriptsText(const Json::Value& form) {
  // find may be called only on an object or null, and this function can be called with a value of
  // any kind.
  if (!form.isObject()) return QString();
  const Json::Value* scripts = form.find("verify_scripts", "verify_scripts" + sizeof("verify_scripts") - 1);
  if (!scripts || !scripts->isArray()) return QString();
  return QString::fromUtf8(ZOR_WriteJson(*scripts));
}

// Takes the kind of array text that ZOR_GetVerifyScriptsText writes.
QList<QVariantMap> ZOR_ParseVerifyScripts(const QByteArray& bytes) {
  QList<QVariantMap> list;
  Json::Value root;
  if (!ParseArray(bytes, root)) return list;
  for (const Json::Value& element : root) {
    if (!element.isObject()) continue;
    const Json::Value* script = element.find("script", "script" + sizeof("script") - 1);
    // Skipped elements leave no gap, so an index in the result need not be the index in the JSON
    // array.
    if (!script || !script->isString()) continue;
    QVariantMap entry;
    entry.insert(QStringLiteral("script"), ZOR_JsonText(*script));
    entry.insert(QStringLiteral("dvp_no"), DvpNoText(element.find("dvp_no", "dvp_no" + sizeof("dvp_no") - 1)));
    list.append(entry);
  }
  return list;
}

QVariantMap ZOR_FindForm(const QString& server, const QString& user, const QString& projectId, const QString& code,
                         const QString& version) {
  const QString folder = ZOR_GetProjectDataDir(server, user, projectId, false);
  if (folder.isEmpty()) return QVariantMap();
  // Each call reads the file and converts forms with their scripts before comparing, so a caller
  // that needs several forms does better to parse the list once. The comparison uses converted
  // texts: a version stored as the number 2 matches "2".
  for (const QVariantMap& form : ZOR_ParseFormList(RF_ReadFile(folder + QStringLiteral("/forms.json"))))
    if (Text(form, "RZBH") == code && Text(form, "version") == version) return form;
  return QVariantMap();
}

QVariantMap ZOR_FindSubject(const QString& server, const QString& user, const QString& projectId,
                            const QString& subjectId) {
  // Without this check an empty id would match the first subject that has no "dm_id".
  if (subjectId.isEmpty()) return QVariantMap();
  const QString folder = ZOR_GetProjectDataDir(server, user, projectId, false);
  if (folder.isEmpty()) return QVariantMap();
  Json::Value root;
  if (!ParseArray(RF_ReadFile(folder + QStringLiteral("/subjects.json")), root)) return QVariantMap();
  // Searches the parsed JSON and converts only the match, which spares the maps of the other
  // subjects.
  for (const Json::Value& subject : root)
    if (subject.isObject() && MemberText(subject, "dm_id") == subjectId) return ZOR_JsonToVariantMap(subject);
  return QVariantMap();
}

// The visit belongs to the item, not to a subject, so every subject object gets the same four
// texts. Values already there are replaced, and a key missing from the item writes an empty
// string.
QByteArray ZOR_SetSubjectsVisit(const QByteArray& subjects, const QVariantMap& item) {
  Json::Value root;
  if (!ParseArray(subjects, root)) return QByteArray();
  const QByteArray visitNumber = Text(item, "VISITNUM").toUtf8();
  const QByteArray visitName = Text(item, "VISITNAME").toUtf8();
  const QByteArray periodName = Text(item, "period_name").toUtf8();
  const QByteArray period = Text(item, "period").toUtf8();
  // The begin and end pointers pass the length along, so the text is not cut at an embedded zero
  // byte.
  auto text = [](const QByteArray& bytes) { return Json::Value(bytes.constData(), bytes.constData() + bytes.size()); };
  for (Json::Value& subject : root) {
    // Other elements stay in the output as they are. operator[] would turn a null element into an
    // object and fails on the remaining kinds.
    if (!subject.isObject()) continue;
    subject["dm_VISITNUM"] = text(visitNumber);
    subject["dm_VISITNAME"] = text(visitName);
    subject["dm_DosingPeriod"] = text(periodName);
    subject["dm_PeriodIndex"] = text(period);
  }
  return ZOR_WriteJson(root);
}

// Changes only the list in memory; the caller still has to serialise and store it.
void ZOR_ClearSubjectModified(QList<QVariantMap>& subjects, const QVariantMap& subject) {
  const QString id = Text(subject, "dm_id");
  for (QVariantMap& entry : subjects) {
    if (Text(entry, "dm_id") != id) continue;
    // IsModifiedSet reads the integer 0 as not set. The mark is added when it was absent, whereas
    // "is_local" is only changed where it exists.
    entry.insert(QStringLiteral("is_modified"), 0);
    // The server knows the subject now: it is no longer only this device's.
    if (entry.contains(QStringLiteral("is_local"))) entry.insert(QStringLiteral("is_local"), 0);
    return;
  }
}

QByteArray ZOR_SerializeMapList(const QList<QVariantMap>& list) {
  if (list.isEmpty()) return QByteArrayLiteral("[]\n");
  Json::Value array(Json::arrayValue);
  for (const QVariantMap& map : list) {
    // Declared inside the loop so that no member of one map carries over into the next element.
    Json::Value object;  // stays null for an empty map
    ZOR_VariantMapToJson(map, object);
    array.append(object);
  }
  return ZOR_WriteJson(array);
}

QByteArray ZOR_SerializeMap(const QVariantMap& map) {
  Json::Value object;
  ZOR_VariantMapToJson(map, object);
  return ZOR_WriteJson(object);
}

// The four maps have the same type, so the compiler does not notice swapped arguments, and
// ZOR_BuildFieldMapping takes them in a different order.
QMap<QString, QString> ZOR_BuildRecordHeader(const QVariantMap& centre, const QVariantMap& subject,
                                             const QVariantMap& item, const QVariantMap& project) {
  QMap<QString, QString> header;
  for (const HeaderRow& row : kRecordHeader) {
    const QVariantMap* source = row.source == Source::Project  ? &project
                                : row.source == Source::Centre ? &centre
                                : row.source == Source::Subject ? &subject
                                                                : &item;
    // Each row is inserted even when its source lacks the key, so the header has the full set of
    // keys, with empty texts for what is unknown.
    header.insert(QLatin1String(row.key), Text(*source, row.sourceKey));
  }
  return header;
}

// Each table row becomes a string member, numbers included, so a form finds every name and an
// empty string where the source has no value.
QByteArray ZOR_BuildFieldMapping(const QVariantMap& project, const QVariantMap& centre, const QString& trialGroup,
                                 const QVariantMap& subject, const QVariantMap& item) {
  Json::Value mapping(Json::objectValue);
  for (const MappingRow& row : kFieldMapping) {
    QString value;
    switch (row.source) {
      case Source::Project:
        value = Text(project, row.key);
        break;
      case Source::Centre:
        value = Text(centre, row.key);
        break;
      case Source::Subject:
        value = Text(subject, row.key);
        break;
      case Source::Item:
        value = Text(item, row.key);
        break;
      case Source::TrialGroup:
        value = trialGroup;
        break;
      case Source::SequenceTime: {
        // toInt gives 0 for an absent or non-numeric value, which is then written as "00:00".
        const int seconds = item.value(QLatin1String(row.key)).toInt();
        // The first part is not carried into hours: 125 becomes "02:05" and 5400 becomes "90:00".
        value = QString::asprintf("%02d:%02d", seconds / 60, seconds % 60);
        break;
      }
      case Source::TimeWindow:
        // Integer division drops the remainder: 90 gives "1", while 59 or an absent value gives
        // "0".
        value = QString::number(item.value(QLatin1String(row.key)).toInt() / 60);
        break;
    }
    // The named QByteArray must outlive the next line, which takes two pointers into it.
    const QByteArray utf8 = value.toUtf8();
    mapping[row.member] = Json::Value(utf8.constData(), utf8.constData() + utf8.size());
  }
  return ZOR_WriteJson(mapping);
}
