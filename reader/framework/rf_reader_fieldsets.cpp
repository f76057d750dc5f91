// The host's study data for the current document's scripts and the host's
// field sets: masked, frozen, externally locked and selected fields, role
// permissions and marks.
#include <json/json.h>

#include <QFileInfo>
#include <QMutexLocker>
#include <memory>
#include <sstream>

#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_private_dict.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_js_runtime.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/app/rf_utils.h"

namespace {

// Keeps what the host sends for the current document: study data as raw JSON text, plus the sets
// and lists that decide how fields are treated. The study data setters store the text and pass it
// at once to the document's script library through RunHostCall; ApplyGlobalData passes the stored
// texts again. GetGlobalValue reads back from a flattened copy of the global data and falls back
// to asking the script context. Field sets are parsed from JSON into Qt containers, queried by
// field name and returned as styled JSON arrays. Where both locks are needed, scriptDataLock is
// taken before the document's lock, and that order must be kept.
QString FromWide(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }

// The length is passed explicitly and counts UTF-16 units, so a character outside the basic plane
// counts as two and its surrogate pair is copied unchanged.
vl_widestring ToWide(const QString& text) {
  return vl_widestring::construct(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
}

// The whole text as one JSON value: trailing text after the value fails.
bool ParseJson(const QString& text, Json::Value& out) {
  const QByteArray bytes = text.toUtf8();
  Json::CharReaderBuilder builder;
  builder["failIfExtra"] = true;
  // A repeated key is accepted and its last value wins, so {"a":1,"a":2} reads as a = 2.
  builder["rejectDupKeys"] = false;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(bytes.constData(), bytes.constData() + bytes.size(), &out, &errors);
}

// The styled array the host reads back; empty for no names.
QString StyledArray(const QStringList& names) {
  if (names.isEmpty()) return QString();
  Json::Value array(Json::arrayValue);
  for (const QString& name : names) array.append(Json::Value(name.toUtf8().toStdString()));
  std::ostringstream out;
  Json::StyledStreamWriter("   ").write(out, array);
  return QString::fromStdString(out.str());
}

// Unreadable text, a non-array and an empty text all give an empty set, so the caller cannot tell
// them apart. Non-strings, empty names and repeats drop out: ["A","",3,"A"] gives just A.
QSet<QString> NameSet(const QString& json) {
  QSet<QString> names;
  Json::Value root;
  if (json.isEmpty() || !ParseJson(json, root) || !root.isArray()) return names;
  for (const Json::Value& element : root)
    if (element.isString() && !element.asString().empty()) names.insert(QString::fromStdString(element.asString()));
  return names;
}

// The argument of a host call: the JSON library's own text of the parsed
// value, so nothing but data reaches the script; an empty text gives empty
// parentheses. False when the text is not JSON (nothing is run).
bool HostArgument(const char* function, const QString& json, QString& argument) {
  argument.clear();
  if (json.isEmpty()) return true;
  Json::Value value;
  if (!ParseJson(json, value)) {
    RF_WriteLog(RF_LOG_SCRIPT, "%s: the host data is not JSON, the call is not run", function);
    return false;
  }
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  writer["emitUTF8"] = true;
  argument = QString::fromStdString(Json::writeString(writer, value));
  return true;
}

}  // namespace

// ---- script data ----------------------------------------------------------------

void CRF_Reader::SetGlobalData(const QString& json) {
  // Held until the script call returns, so the stored text, the flattened values and what the
  // script was given change as one step for other users of the lock.
  QMutexLocker locker(&scriptDataLock);
  globalData = json;
  // Cleared before parsing: after unreadable text no value of the previous data can still be
  // looked up.
  globalValues.clear();
  Json::Value root;
  if (ParseJson(json, root) && root.isObject()) {
    for (auto it = root.begin(); it != root.end(); ++it) {
      const QString name = QString::fromStdString(it.name());
      const Json::Value& value = *it;
      // Only scalars can be answered as plain text. Nested values still reach the script, because
      // the call at the end passes the whole JSON rather than this map.
      if (name.isEmpty() || value.isArray() || value.isObject()) continue;
      QString text;
      // Every digit the host sent: a value cut to six digits would auto-fill
      // a field with another number.
      if (value.isInt64())
        text = QString::number(value.asInt64());
      else if (value.isUInt64())
        text = QString::number(value.asUInt64());
      else if (value.isNumeric())
        text = RF_ShortestNumberText(value.asDouble());
      else if (value.isBool())
        text = value.asBool() ? QStringLiteral("true") : QStringLiteral("false");
      else if (value.isString())
        text = QString::fromStdString(value.asString());
      // A JSON null matches none of the branches and is stored as empty text, so the name counts
      // as known. A whole number written as 3.0 passes the isInt64 test and is stored as "3".
      globalValues.insert(name, text);
    }
  }
  RunHostCall("__setGlobalData", json);
}

void CRF_Reader::SetSubjectList(const QString& json) {
  QMutexLocker locker(&scriptDataLock);
  subjectList = json;
  RunHostCall("__setSubjectList", json);
}

void CRF_Reader::SetSASData(const QString& json) {
  QMutexLocker locker(&scriptDataLock);
  sasData = json;
  RunHostCall("__setSASData", json);
}

// Replays the three stored texts into the current document's script context, which is needed when
// they were set while no document could take them. A text that was never set still makes its call,
// without an argument.
void CRF_Reader::ApplyGlobalData() {
  QMutexLocker locker(&scriptDataLock);
  RunHostCall("__setGlobalData", globalData);
  RunHostCall("__setSubjectList", subjectList);
  RunHostCall("__setSASData", sasData);
}

// Checks the argument before looking for a document, so bad host data is logged even when nothing
// is open. Without a current document or a runtime the call is silently dropped; the setters have
// already stored the text, so ApplyGlobalData can repeat it later.
void CRF_Reader::RunHostCall(const char* function, const QString& json) {
  QString argument;
  if (!HostArgument(function, json, argument)) return;
  CRF_Document* document = GetCurrentDocument();
  IRF_JSRuntime* runtime = document ? document->GetScriptRuntime() : nullptr;
  if (!runtime) return;
  QMutexLocker locker(&document->lock);
  IRF_JSContext* context = runtime->NewEventContext();
  if (!context) return;
  context->SetExternalExecEvent();
  if (!context->HasHostLibrary()) {
    // The file's name only: a record's file is named by its record id.
    const QString name = QFileInfo(FromWide(document->path)).fileName();
    RF_WriteLog(RF_LOG_SCRIPT, "no VIDODI library in %s", name.toUtf8().constData());
  } else {
    vl_widestring error;
    // A failure reports its error line through the engine (log, host event).
    context->RunHostCall(ToWide(QString::fromLatin1(function)), ToWide(argument), error);
  }
  // Reached with or without the host library, so a context that was obtained is handed back on
  // both paths. An early return added above would have to release it too.
  runtime->ReleaseEventContext(context);
}

// The stored global values come first; the script is asked only for names containing a slash that
// are not among them. On false, the caller's value is left as it was.
bool CRF_Reader::GetGlobalValue(const vl_widestring& name, vl_widestring& value) {
  QMutexLocker locker(&scriptDataLock);
  const QString key = FromWide(name);
  if (auto it = globalValues.constFind(key); it != globalValues.constEnd()) {
    value = ToWide(it.value());
    return true;
  }
  CRF_Document* document = GetCurrentDocument();
  IRF_JSRuntime* runtime = key.contains(QLatin1Char('/')) && document ? document->GetScriptRuntime() : nullptr;
  if (!runtime) return false;
  QMutexLocker documentLocker(&document->lock);
  IRF_JSContext* context = runtime->NewEventContext();
  if (!context) return false;
  vl_widestring answer;
  const bool asked = context->GetSASValue(name, answer);
  // Released before the answer is examined, so none of the failure returns below can leave the
  // context held.
  runtime->ReleaseEventContext(context);
  // The context answers {"status": ..., "value": ...}.
  Json::Value root;
  if (!asked || !ParseJson(FromWide(answer), root) || !root.isObject()) return false;
  if (root["status"].asString() != "NORMAL") return false;
  // A missing "value" reads as null and so succeeds with empty text. Other non-strings are
  // returned as JSON text: {"status":"NORMAL","value":12} gives "12".
  const Json::Value& found = root["value"];
  if (found.isString())
    value = ToWide(QString::fromStdString(found.asString()));
  else if (found.isNull())
    value = vl_widestring();
  else
    value = ToWide(QString::fromStdString(Json::writeString(Json::StreamWriterBuilder(), found)));
  return true;
}

// ---- field sets ---------------------------------------------------------------------

namespace {

// Tests run from the data set name through the full, partial and ancestor names to the reviewed
// field, and the first hit decides. The depth limit ends the recursion when signatures review each
// other in a circle.
bool IsMaskedFieldAt(const QSet<QString>& masked, pdf_formfield* field, int depth) {
  if (!field || masked.isEmpty() || depth > pdf_interform::max_depth) return false;
  pdf_object_dictionary* tabula = field->get_private_dict();
  const vl_widestring dataSetName = pdf_private_dict::get_ds_name(tabula);
  if (!dataSetName.is_empty() && masked.contains(FromWide(dataSetName))) return true;
  const QString fullName = FromWide(field->get_full_name());
  if (masked.contains(fullName)) return true;
  // The partial name, and every ancestor's full name: a child of a masked
  // field is masked.
  const QStringList parts = fullName.split(QLatin1Char('.'));
  // A single-part name was already tested as the full name. Masking "Date" therefore masks
  // "Visit.Lab.Date" and any other field whose last part is "Date".
  if (parts.size() > 1 && masked.contains(parts.last())) return true;
  QString ancestor;
  // Stops before the last part, since the full name is already tested. For "Visit.Lab.Date" the
  // prefixes tried are "Visit" and then "Visit.Lab".
  for (int i = 0; i + 1 < parts.size(); ++i) {
    ancestor += (i ? QStringLiteral(".") : QString()) + parts.at(i);
    if (masked.contains(ancestor)) return true;
  }
  if (field->get_field_type() != pdf_formfield::type_signature) return false;
  // A review signature is masked with the field it reviews.
  const vl_widestring reviewed = pdf_private_dict::get_text(tabula, "REVIEW");
  pdf_interform* form = field->get_interform();
  // The count is checked first so that index 0 exists; if several fields match the reviewed name,
  // the first one decides.
  if (reviewed.is_empty() || !form || form->count_fields(reviewed) == 0) return false;
  pdf_formfield* target = form->get_field(0, reviewed);
  // A signature naming itself as its reviewed field ends here as not masked.
  return target != field && IsMaskedFieldAt(masked, target, depth + 1);
}

}  // namespace

bool CRF_Reader::IsMaskedField(pdf_formfield* field) const { return IsMaskedFieldAt(maskedFields, field, 0); }

// The set has no defined order, so the names may come back in a different order from the one the
// host sent.
QString CRF_Reader::GetMaskFields() const { return StyledArray(maskedFields.values()); }

// Matches the given name exactly; unlike masking, it does not look at partial names or ancestors.
bool CRF_Reader::IsFrozenField(const vl_widestring& name) const {
  return !name.is_empty() && frozenFields.contains(FromWide(name));
}

QString CRF_Reader::GetFrozenFields() const { return StyledArray(frozenFields.values()); }

// Replaces the whole set rather than adding to it, so an empty text unfreezes everything.
void CRF_Reader::SetFrozenFields(const QString& json) { frozenFields = NameSet(json); }

bool CRF_Reader::IsExternalLockedField(const vl_widestring& name) const {
  return !name.is_empty() && externalLockedFields.contains(FromWide(name));
}

QString CRF_Reader::GetExternalLockedFields() const { return StyledArray(externalLockedFields.values()); }

void CRF_Reader::SetExternalLockedFields(const QString& json) { externalLockedFields = NameSet(json); }

// Expects an object of field names with role arrays, such as {"Sign1":["PI","CRA"]}. An empty text
// means no restrictions, which is different from unreadable text, where HasFieldPermission refuses
// every field.
void CRF_Reader::SetFieldPermissions(const QString& json) {
  permissionText = json;
  fieldPermissions.clear();
  // Reset on each call, so a readable or empty text lifts an earlier refusal.
  permissionsRefused = false;
  if (json.isEmpty()) return;
  Json::Value root;
  if (!ParseJson(json, root) || !root.isObject()) {
    // An access list that cannot be read must not let everyone sign.
    permissionsRefused = true;
    RF_WriteLog(RF_LOG_READER, "SetFieldPermissions: the permissions are not a JSON object, signing is refused");
    return;
  }
  for (auto it = root.begin(); it != root.end(); ++it) {
    if (it.name().empty() || !it->isArray()) continue;
    QStringList roleNames;
    for (const Json::Value& role : *it)
      if (role.isString() && !role.asString().empty()) roleNames << QString::fromStdString(role.asString());
    fieldPermissions.insert(QString::fromStdString(it.name()), roleNames);
  }
}

void CRF_Reader::ClearFieldPermissions() {
  permissionText.clear();
  fieldPermissions.clear();
  permissionsRefused = false;
}

// One matching role is enough, compared with case: with {"Sign1":["PI"]}, the role "pi" is refused
// for Sign1. A field without an entry, or with an empty list, is open to everyone unless the whole
// permission text was refused.
bool CRF_Reader::HasFieldPermission(const vl_widestring& fieldName) const {
  if (permissionsRefused) return false;
  const auto it = fieldPermissions.constFind(FromWide(fieldName));
  if (it == fieldPermissions.constEnd() || it->isEmpty()) return true;
  for (const QString& role : roles)
    if (it->contains(role, Qt::CaseSensitive)) return true;
  return false;
}

bool CRF_Reader::IsSelectedField(const vl_widestring& name) const {
  for (const vl_widestring& entry : selectedFields)
    if (entry.equal(name)) return true;
  return false;
}

void CRF_Reader::UnselectField(const vl_widestring& name) {
  for (int i = 0; i < selectedFields.size(); ++i)
    if (selectedFields.at(i).equal(name)) {
      selectedFields.removeAt(i);
      // Leaves the loop at once, because the removal has shifted the indexes of the entries behind
      // it.
      break;
    }
  // The views are updated even when the name was not selected.
  if (CRF_Document* document = GetCurrentDocument()) document->UpdateAllPageViews();
}

void CRF_Reader::ClearSelectedFields() {
  selectedFields.clear();
  if (CRF_Document* document = GetCurrentDocument()) document->UpdateAllPageViews();
}

QString CRF_Reader::GetSelectedFields() const {
  QStringList names;
  for (const vl_widestring& entry : selectedFields) names << FromWide(entry);
  return StyledArray(names);
}

// Replaces the selection. It is a list, not a set, so the host's order is kept and
// GetSelectedFields returns it. Unreadable text leaves nothing selected, and the views are updated
// in that case too.
void CRF_Reader::SetSelectedFields(const QString& json) {
  selectedFields.clear();
  Json::Value root;
  if (!json.isEmpty() && ParseJson(json, root) && root.isArray())
    for (const Json::Value& element : root)
      if (element.isString() && !element.asString().empty())
        selectedFields.append(ToWide(QString::fromStdString(element.asString())));
  if (CRF_Document* document = GetCurrentDocument()) document->UpdateAllPageViews();
}

// Returns only the keys of the marks; what is stored under them is not reported.
QString CRF_Reader::GetMarks() const { return StyledArray(marks.keys()); }

void CRF_Reader::ClearMarks() {
  marks.clear();
  if (CRF_Document* document = GetCurrentDocument()) document->UpdateAllPageViews();
}

// Also drops a refusal left by unreadable permissions. Marks and the script data stay, and the
// page views are not updated here, unlike in ClearSelectedFields.
void CRF_Reader::ClearFieldSets() {
  maskedFields.clear();
  frozenFields.clear();
  externalLockedFields.clear();
  ClearFieldPermissions();
  selectedFields.clear();
}
