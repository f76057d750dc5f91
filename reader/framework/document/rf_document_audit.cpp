// Change capture, metadata parameters, record export and auto-save of an
// open document.
#include "reader/framework/document/rf_document_audit.h"

// Before any Qt header: the writer has a member named like a Qt macro.
#include "engine/pdf/pdf_creator.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <json/json.h>

#include "engine/base/vl_file_replace.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/form/pdf_field_state.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_sigfield.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_metadata.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_parser.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_enc_file.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_environment_p.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/form/export/rf_export_text.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/records/autosave/rf_auto_save_store.h"
#include "reader/framework/records/rf_record_context_json.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"

namespace {

// Turns field changes of an open document into audit records, prepares the document for writing
// and keeps encrypted auto-save copies. A single change adds a record to modifyRecords, passes the
// field's new state to the engine form, may write a copy through AddAutoSaveRecord and ends in
// FirstChangeStep. A write goes through RF_SavePreparation: Prepare takes a snapshot and then
// edits the info dictionary and the XMP packet, and Restore puts them back. The auto-save methods
// share the file parameters in the app's map, whose file id names the folder, and a time stamp
// that ties a copy to its records.
RF_DataCheckHooks g_dataCheckHooks;
// Null means the system clock; AddAutoSaveRecord takes the stamp of its file names from here.
QDateTime (*g_autoSaveClock)() = nullptr;

QString ToQString(const vl_widestring& text) {
  return QString::fromUtf16(text.c_str(), text.get_length());
}

vl_widestring ToWide(vl_bytestring_view text) { return vl_widestring::from_utf8(text.data(), text.get_length()); }

// Borrows the characters of the string, so the view must not outlive it.
vl_bytestring_view View(const std::string& text) {
  return vl_bytestring_view(text.data(), static_cast<int32_t>(text.size()));
}

using rf_export::Bytes;
using rf_export::Utf8;

// Offset sign, hours and minutes as every date text of a save shows them.
void OffsetParts(const pdf_datetime& time, char& sign, int& hours, int& minutes) {
  // The sign is split off before the division, so an offset of less than an hour keeps it: -30
  // gives '-', 0 and 30, and -330 gives '-', 5 and 30.
  const int32_t offset = time.offset_minutes();
  sign = offset < 0 ? '-' : '+';
  const int32_t magnitude = offset < 0 ? -offset : offset;
  hours = magnitude / 60;
  minutes = magnitude % 60;
}

// The date fields in the format: year, month, day, hour, minute, second,
// offset sign, offset hours and minutes.
vl_bytestring FormatDate(const pdf_datetime& time, const char* format) {
  char sign;
  int hours, minutes;
  OffsetParts(time, sign, hours, minutes);
  char text[64];
  std::snprintf(text, sizeof text, format, time.year, time.month, time.day, time.hour, time.minute, time.second, sign,
                hours, minutes);
  return vl_bytestring(vl_bytestring_view(text, static_cast<int32_t>(std::strlen(text))));
}

vl_bytestring IsoDateText(const pdf_datetime& time) {
  return FormatDate(time, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d");
}

// Writes bytes to folder/name through a private temporary file
// (".<name>.XXXXXX", 0600) that is synced and renamed over the name, so a
// crash never leaves a partial file under the final name. False with errno
// set; nothing stays under either name then.
bool WriteFileAtomically(const QString& folder, const QString& name, const QByteArray& bytes) {
  // RF_WriteAll's result is what tells vl_replace_file whether the bytes went out, so the rename
  // depends on a complete write. The name is encoded for the file system, not as UTF-8.
  return vl_replace_file(
      QFile::encodeName(folder + QLatin1Char('/') + name).constData(),
      [&bytes](int fd) { return RF_WriteAll(fd, bytes.constData(), bytes.size()); }, 0600, vl_file_mode_rule::asked);
}

// Logs why an auto-save wrote nothing, with the path and the system's reason.
void LogAutoSaveFailure(const char* what, const QString& path, int error) {
  RF_WriteLog(0, "AddAutoSaveRecord: %s \"%s\" failed (%s); no row written", what, path.toUtf8().constData(),
              error ? std::strerror(error) : "no detail");
}

bool MakePrivateFolder(const QString& folder) {
  // mkpath also succeeds for a folder that exists, so the owner-only rights (0700) are set again
  // on each call. Parents that mkpath creates on the way do not get them.
  if (!QDir().mkpath(folder)) return false;
  return QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A bare "<17-digit stamp>.pdf.enc".
bool IsSafeCopyName(const QString& name) {
  // 17 digits plus the 8 characters of ".pdf.enc" make exactly 25. With the length, the suffix and
  // the digits fixed there is no room for a slash or "..", so the name cannot lead out of its
  // folder.
  if (name.size() != 17 + 8 || !name.endsWith(QLatin1String(".pdf.enc"))) return false;
  for (int i = 0; i < 17; ++i)
    if (!name.at(i).isDigit() || name.at(i).unicode() > 127) return false;
  return true;
}

struct FileParams {
  QString projectId, title, userId, fileId;
};

// Callers need no error result: they pass fileId to CheckFileId and stop when it is empty or
// refused.
FileParams ReadFileParams(const QString& json) {
  FileParams p;
  RF_ReadJsonFileInfo(json, p.projectId, p.title, p.userId, p.fileId);
  return p;
}

// The file id when the store's validator takes it; a refused one is logged.
bool CheckFileId(const QString& fileId) {
  // An empty id is the ordinary case of a document without auto-save parameters, so it is turned
  // down without a log line.
  if (fileId.isEmpty()) return false;
  if (RF_IsSafeAutoSaveFileId(fileId)) return true;
  RF_WriteLog(0, "Auto-save refused: the file id is not a single folder name");
  return false;
}

// Hands the latest value of one field to the engine form, as a whole state with its date, reason
// and user. Without a form nothing is stored and the caller is not told; the record it has already
// added stays.
void SetFieldState(CRF_Document* document, const vl_widestring& name, const vl_widestring& value, int handwriting,
                   const vl_bytestring& pdfDate, const vl_widestring& reason, const vl_widestring& userId,
                   const vl_widestring& userName, const vl_widestring& valueParams) {
  CRF_InterForm* form = document->GetInterForm(1);
  pdf_interform* engineForm = form ? form->GetEngineForm() : nullptr;
  if (!engineForm) return;
  pdf_field_state state;
  state.full_name = name;
  state.value = value;
  state.handwriting = handwriting;
  state.last_modified = pdfDate;
  state.reason = reason;
  state.user_id = userId;
  state.user_name = userName;
  state.value_params = valueParams;
  engineForm->set_field_state(state);
}

}  // namespace

// The hooks are copied, so the caller's structure may go away; either member may be null, as
// FirstChangeStep tests each one.
void RF_SetDataCheckHooks(const RF_DataCheckHooks& hooks) { g_dataCheckHooks = hooks; }

void RF_SetAutoSaveClock(QDateTime (*now)()) { g_autoSaveClock = now; }

// The PDF date form, with apostrophes in the offset: 5 March 2024, 14:07:09 at +480 minutes gives
// "D:20240305140709+08'00'".
vl_bytestring RF_PdfDateText(const pdf_datetime& time) {
  return FormatDate(time, "D:%4d%02d%02d%02d%02d%02d%c%02d'%02d'");
}

// The form shown in records: the moment 5 March 2024, 14:07:09 at +480 minutes gives "2024-03-05
// 14:07:09+08:00".
vl_bytestring RF_RecordDateText(const pdf_datetime& time) {
  return FormatDate(time, "%04d-%02d-%02d %02d:%02d:%02d%c%02d:%02d");
}

// Derives the writer's flags from the state of the document; the two are independent and may be
// combined. A document without a parser does not get the object stream flag.
uint32_t RF_DocumentWriteMode(CRF_Document* document) {
  uint32_t mode = 0;
  // Objects packed in object streams can be found only through a cross-reference stream, so
  // packing is kept to files that already use one.
  if (document->GetParser() && document->GetParser()->is_xref_stream()) mode |= pdf_creator_object_streams;
  // A signature covers byte ranges of the file. An incremental write appends to those bytes,
  // whereas a full rewrite would move them and break the signature.
  if (document->isSigned) mode |= pdf_creator_incremental;
  return mode;
}

// ---------------------------------------------------------------- change capture

void CRF_Document::FirstChangeStep() {
  CRF_Reader* reader = GetReader();
  if (!reader || reader->queryDisplay || !ready) return;
  // Set before the hooks run: a hook that changes a field comes back here through AddModifyRecord
  // and must find the flag set, or the checks would start again inside themselves.
  reader->queryDisplay = 1;
  // A running script holds the lock: its checks must not start under it.
  if (!lock.try_lock()) return;
  // The lock was taken only to learn whether it was free. It is released before the hooks, which
  // therefore run without it.
  lock.unlock();
  // Answers kept from earlier checks are dropped, so the hooks below start from empty lists.
  fieldQueries.clear();
  fieldQueryStates.clear();
  CRF_InterForm* form = GetInterForm(1);
  if (!form) return;
  if (g_dataCheckHooks.logicalControl) g_dataCheckHooks.logicalControl(form, nullptr);
  if (g_dataCheckHooks.logicalVerify) g_dataCheckHooks.logicalVerify(form, nullptr);
}

// Records one change of a field and lets the rest of the program follow it. The order matters: the
// record must be in modifyRecords before the auto-save, which exports that list, and the checks
// come last because they may cause further changes.
void CRF_Document::AddModifyRecord(const CRF_ModifyRecordContext* context, const pdf_datetime& time,
                                   int writeFieldState, int autoFill, const vl_widestring* fieldName,
                                   const vl_widestring* oldValue, int oldNA, int oldVoid, int oldHW,
                                   const vl_widestring* newValue, int newNA, int newVoid, int newHW,
                                   const vl_widestring& reason) {
  if (!fieldName || fieldName->is_empty()) return;
  const vl_widestring oldText = oldValue ? *oldValue : vl_widestring();
  const vl_widestring newText = newValue ? *newValue : vl_widestring();
  // A change of a flag alone still counts: the same text with newNA going from 0 to 1 is recorded.
  // A null value counts as empty text, so null to "" with equal flags is no change.
  if (oldText == newText && oldNA == newNA && oldVoid == newVoid && oldHW == newHW) return;
  CRF_Reader* reader = GetReader();
  CRF_ModifyRecordContext filled;
  RF_InitRecordContext(reader, context, filled);
  // An empty reason does not erase the one that came with the context.
  if (!reason.is_empty()) filled.reason = reason;
  // Both texts come from the same time, so the field state and the record show the same moment in
  // their two formats.
  const vl_bytestring pdfDate = RF_PdfDateText(time);
  const vl_bytestring recordDate = RF_RecordDateText(time);
  const vl_widestring serial = reader ? reader->NewSerialNumber() : vl_widestring();
  CRF_ModifyRecord* record = modifyRecords.AddRecord(filled, recordDate.view(), serial, autoFill, *fieldName, oldText,
                                                     oldNA, oldVoid, oldHW, newText, newNA, newVoid, newHW);
  GetInterForm(1);
  if (writeFieldState) {
    vl_widestring params;
    // The parameters are built from the new record as well as the context, so this has to follow
    // AddRecord.
    RF_RecordContextToJson(params, filled, record);
    SetFieldState(this, *fieldName, newText, newHW, pdfDate, reason, filled.user_id, filled.user_name, params);
  }
  if (reader && reader->autoSave && ready) AddAutoSaveRecord();
  FirstChangeStep();
}

// Counterpart of AddModifyRecord for handwriting. The user and reason come from the arguments and
// override the default context, the N/A, void and auto-fill marks are recorded as 0, and there is
// no test for an unchanged value: each call with a field name leaves a record.
void CRF_Document::AddHandwritingRecord(const pdf_datetime& time, const vl_widestring& userId,
                                        const vl_widestring& userName, const vl_widestring& fieldName,
                                        const vl_widestring& oldValue, int oldHW, const vl_widestring& newValue,
                                        int newHW, const vl_widestring& reason) {
  if (fieldName.is_empty()) return;
  CRF_Reader* reader = GetReader();
  CRF_ModifyRecordContext context;
  RF_ParseRecordContextJson(reader, nullptr, context);
  context.reason = reason;
  context.user_id = userId;
  context.user_name = userName;
  const vl_bytestring pdfDate = RF_PdfDateText(time);
  const vl_bytestring recordDate = RF_RecordDateText(time);
  const vl_widestring serial = reader ? reader->NewSerialNumber() : vl_widestring();
  // Goes in through InsertRecord, where AddModifyRecord uses AddRecord.
  modifyRecords.InsertRecord(context, recordDate.view(), serial, 0, fieldName, oldValue, 0, 0, oldHW, newValue, 0, 0,
                             newHW);
  // The field state carries no value parameters here, only the value, the date, the reason and the
  // user.
  SetFieldState(this, fieldName, newValue, newHW, pdfDate, reason, userId, userName, vl_widestring());
  if (reader && reader->autoSave && ready) AddAutoSaveRecord();
  FirstChangeStep();
}

// Takes over a finished list of records, for instance several fields at once. Each copy comes from
// its source record, and the user and reason in the field state are the source's, not the
// context's; the context only feeds the value parameters. No auto-save is made here, and the
// checks are tried once after the whole batch.
void CRF_Document::AddModifyRecords(const CRF_ModifyRecordContext* context, const pdf_datetime& time,
                                    const CRF_ModifyRecordList& records) {
  if (records.GetCount() == 0) return;
  CRF_ModifyRecordContext filled;
  RF_InitRecordContext(GetReader(), context, filled);
  // One date serves the whole batch as the last-modified time of its fields.
  const vl_bytestring pdfDate = RF_PdfDateText(time);
  for (int32_t i = 0; i < records.GetCount(); ++i) {
    const CRF_ModifyRecord* source = records.GetAt(i);
    if (!source) continue;
    CRF_ModifyRecord* copy = modifyRecords.AddCopy(*source);
    vl_widestring params;
    RF_RecordContextToJson(params, filled, copy);
    SetFieldState(this, source->name, source->new_value, source->new_hw, pdfDate, source->reason, source->user_id,
                  source->user_name, params);
  }
  FirstChangeStep();
}

// ---------------------------------------------------------------- metadata and values

QString CRF_Document::GetFileParams() const {
  // The parameters are a JSON text that the app keeps under the document's server key. Without an
  // app, a key or an entry the result is empty, which callers take as "no parameters".
  CRF_App* app = RF_GetApp();
  if (!app || serverKey.is_empty()) return QString();
  return app->autoSaveFileMap.value(ToQString(serverKey)).toString();
}

// Copies the members of the "metadata" object in the file parameters into the info entries of the
// same names. Text that does not parse, or has no such object, changes nothing. Prepare calls this
// after setting ModDate, so a member of that name wins.
void CRF_Document::ApplyMetadataParams(pdf_metadata& metadata) {
  if (!GetReader()) return;
  const QByteArray text = GetFileParams().toUtf8();
  if (text.isEmpty()) return;
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["stackLimit"] = 64;
  std::unique_ptr<Json::CharReader> parser(builder.newCharReader());
  Json::Value root;
  std::string errors;
  if (!parser->parse(text.constData(), text.constData() + text.size(), &root, &errors)) return;
  if (!root.isObject() || !root.isMember("metadata") || !root["metadata"].isObject()) return;
  const Json::Value& members = root["metadata"];
  for (const std::string& name : members.getMemberNames()) {
    if (name.empty()) continue;
    const Json::Value& value = members[name];
    std::string entry;
    // The order of the tests decides the text. isInt64 also accepts a real number with a whole
    // value, so 2.0 becomes "2"; only fractions and numbers beyond the integer ranges reach the
    // float branch. Null writes an empty text, while arrays and nested objects are skipped.
    if (value.isBool()) entry = value.asBool() ? "true" : "false";
    else if (value.isInt64()) entry = std::to_string(value.asInt64());
    else if (value.isUInt64()) entry = std::to_string(value.asUInt64());
    else if (value.isDouble()) entry = Bytes(vl_bytestring::format_float(value.asFloat()));
    else if (value.isString()) entry = value.asString();
    else if (value.isNull()) entry.clear();
    else continue;
    // An entry that is not a text is replaced by one.
    if (metadata.info) {
      pdf_object* old = pdf_object_dictionary::get_element_value(metadata.info, View(name));
      if (old && pdf_object::get_type(old) != pdf_type_string) pdf_object_dictionary::remove_at(metadata.info, View(name));
    }
    metadata.set_info_text(View(name), vl_widestring::from_utf8(entry.data(), static_cast<int32_t>(entry.size())));
  }
}

vl_widestring CRF_Document::GetRZBH() {
  if (!GetPDFDocument()) return vl_widestring();
  // Declared outside the block because the metadata object has to be gone before the return, while
  // the value must survive it.
  vl_widestring value;
  {
    pdf_metadata metadata;
    metadata.load_from_document(GetPDFDocument());
    metadata.get_string("RZBH", value);
    // Discarded the way every save discards it: the packet is written back.
    metadata.set_xmp_value("xmp:MetadataDate", ToWide(IsoDateText([] {
                                                   pdf_datetime now;
                                                   now.set_now();
                                                   return now;
                                                 }()).view()));
  }
  return value;
}

// Gives the raw "Contents" string of a signature dictionary as upper-case hex, two digits per
// byte: the bytes 3C A1 become "3CA1". The whole string is converted, so zero padding after the
// signature shows up as trailing zeros. An unknown object, one that is not a dictionary and an
// empty string all give an empty result.
vl_bytestring CRF_Document::GetSignatureContentsHex(uint32_t objnum) {
  pdf_document* doc = GetPDFDocument();
  if (!doc || objnum == 0) return {};
  pdf_object_dictionary* dict = pdf_object::get_dict(doc->get_indirect_object(objnum));
  if (!dict) return {};
  // Object number 0 was turned down above because PDF reserves it for the head of the free list.
  const vl_bytestring contents = pdf_object_dictionary::get_string(dict, "Contents");
  if (contents.is_empty()) return {};
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(static_cast<size_t>(contents.get_length()) * 2);
  for (int32_t i = 0; i < contents.get_length(); ++i) {
    const uint8_t byte = contents.bytes()[i];
    hex.push_back(digits[byte >> 4]);
    hex.push_back(digits[byte & 15]);
  }
  return vl_bytestring(vl_bytestring_view(hex.data(), static_cast<int32_t>(hex.size())));
}

// ---------------------------------------------------------------- record export

vl_bytestring CRF_Document::GetModifyRecordsJson() {
  CRF_InterForm* form = GetInterForm(0);
  if (!form || !form->GetPDFInterForm()) return {};
  Json::Value array(Json::arrayValue);
  const int32_t count = modifyRecords.GetCount();
  for (int32_t i = 0; i < count; ++i) {
    const CRF_ModifyRecord* r = modifyRecords.GetAt(i);
    if (!r) continue;
    // jsoncpp keeps the members of an object sorted by name, so the order of these assignments
    // does not show in the output.
    Json::Value o(Json::objectValue);
    o["id"] = Utf8(r->id);
    o["user_id"] = Utf8(r->user_id);
    o["user_name"] = Utf8(r->user_name);
    o["auto_fill"] = r->auto_fill;
    o["name"] = Utf8(r->name);
    o["modify_type"] = Bytes(r->GetModifyType());
    o["old_val"] = Utf8(r->old_value);
    o["old_na"] = r->old_na;
    o["old_hw"] = r->old_hw;
    o["new_val"] = Utf8(r->new_value);
    o["new_na"] = r->new_na;
    o["new_hw"] = r->new_hw;
    o["reason"] = Utf8(r->reason);
    o["signed"] = r->signed_flag;
    o["review"] = r->review;
    o["signer"] = Utf8(r->signer);
    o["sign_field"] = Utf8(r->sign_field);
    o["sign_date"] = Bytes(r->sign_date);
    o["lock_fields"] = Utf8(r->lock_fields);
    o["serial_number"] = Bytes(r->serial_number);
    o["signature"] = Bytes(r->signature);
    o["create_date"] = Bytes(r->create_date);
    o["modify_date"] = Bytes(r->modify_date);
    o["app_name"] = Utf8(r->app_name);
    o["app_version"] = Utf8(r->app_version);
    o["machine_name"] = Utf8(r->machine_name);
    o["system_version"] = Utf8(r->system_version);
    array.append(o);
  }
  Json::FastWriter writer;
  const std::string text = writer.write(array);
  return vl_bytestring(vl_bytestring_view(text.data(), static_cast<int32_t>(text.size())));
}

// Exports the stored trail as XML, with a callback that marks the masked fields. "ModRecords" has
// to be an array; a single stream is accepted only when the caller sets loneStream.
vl_bytestring RF_ExportMaskedModRecords(CRF_Reader* reader, CRF_Document* document, pdf_object_dictionary* dict,
                                        bool loneStream) {
  if (!reader || !dict) return {};
  pdf_object* value = pdf_object_dictionary::get_element_value(dict, "ModRecords");
  if (!value || (value->type != pdf_type_array && !(loneStream && value->type == pdf_type_stream))) return {};
  // Each stream is read once, within the records limits; past them nothing
  // is exported rather than a shortened trail. The text is written as the
  // streams are parsed: a tree of a long trail, and its copy, would take
  // many times the text.
  if (RF_CollectModRecordsStreams(value).empty()) return {};
  CRF_InterForm* form = nullptr;
  pdf_interform* engineForm = nullptr;
  bool formTaken = false;
  // Fetches the form at the first need and not again. formTaken is kept apart from the pointer so
  // that a document without a form is not asked once per field name.
  auto takeForm = [&] {
    if (formTaken) return;
    formTaken = true;
    form = document ? document->GetInterForm(1) : nullptr;
    engineForm = form ? form->GetEngineForm() : nullptr;
  };
  const vl_bytestring xml = RF_ExportCanonicalModRecords(value, [&](vl_bytestring_view name) {
    takeForm();
    pdf_formfield* field = engineForm ? engineForm->get_field(0, ToWide(name)) : nullptr;
    return field && reader->IsMaskedField(field);
  });
  // The form is made for a trail that was read, with records or not.
  if (!xml.is_empty()) takeForm();
  return xml;
}

// ---------------------------------------------------------------- the preparation of a write

namespace {

// Looks the stream up afresh on each call, so Restore works on what the catalog refers to at that
// moment and not on a pointer kept from Prepare.
pdf_object_stream* MetadataStream(pdf_document* doc) {
  pdf_object* value = doc && doc->get_root() ? pdf_object_dictionary::get_element_value(doc->get_root(), "Metadata")
                                             : nullptr;
  return value && value->type == pdf_type_stream ? static_cast<pdf_object_stream*>(value) : nullptr;
}

vl_bytestring DecodedData(const pdf_object_stream* stream) {
  pdf_stream_acc acc;
  acc.load_all_data(stream);
  // The bytes are copied because the accessor's buffer ends with this function.
  return vl_bytestring(vl_bytestring_view(acc.get_data(), static_cast<int32_t>(acc.get_size())));
}

}  // namespace

RF_SavePreparation::RF_SavePreparation(CRF_Document* doc) : document(doc) {}

// Only the snapshot is freed here. Nothing is put back, so a caller that wants the document as it
// was must call Restore itself; one that keeps the changes simply lets the object go.
RF_SavePreparation::~RF_SavePreparation() { pdf_object::destroy(infoCopy); }

// Makes the in-memory document ready to be written: it takes the snapshot for Restore, updates the
// metadata, then writes or drops the audit trail. A second call without a Restore in between
// returns false, since it would take the already changed state for the original.
bool RF_SavePreparation::Prepare(int autoSave, const CRF_ModifyRecord* version, bool signing) {
  pdf_document* doc = document->GetPDFDocument();
  if (!doc || prepared) return false;
  // What is written shows every value: appearances left for a paint are built.
  if (CRF_InterForm* form = document->GetInterForm(0)) form->BuildDeferredAppearances();
  info = doc->get_info();
  if (info) {
    // A copy with references left as references: Restore needs the entries themselves, not
    // duplicates of the objects they point to.
    infoCopy = pdf_object::clone(info, false);
    if (!infoCopy) return false;
    infoModified = info->modified;
  }
  if (pdf_object_stream* stream = MetadataStream(doc)) {
    hadMetadata = true;
    // The decoded content is kept, not the stream object, which the metadata code below may
    // rewrite.
    metadataBytes = DecodedData(stream);
    metadataModified = stream->modified;
  }
  // Set once the snapshot is complete. If cloning fails above, no metadata has been touched and
  // Restore has nothing to do.
  prepared = true;

  now.set_now();
  const vl_bytestring pdfDate = RF_PdfDateText(now);
  {
    // The block ends the metadata object, and with it the writing back of the XMP packet, before
    // the audit trail goes into the document.
    pdf_metadata metadata;
    metadata.load_from_document(doc);
    metadata.set_string("ModDate", ToWide(pdfDate.view()), ToWide(IsoDateText(now).view()));
    CRF_InterForm* form = document->GetInterForm(0);
    if (form && form->GetPDFInterForm())
      metadata.update_complete_status(form->GetPDFInterForm(), ToWide(pdfDate.view()));
    document->ApplyMetadataParams(metadata);
  }
  CRF_Reader* reader = document->GetReader();
  // A document that has had a signature keeps its audit trail: once
  // "ModRecords" exists, every save appends to it (a document whose last
  // signature was cleared included), and nothing drops it.
  const bool hasTrail = info && pdf_object_dictionary::key_exist(info, "ModRecords");
  if (document->isSigned || signing || hasTrail) {
    // Declared outside the inner condition because version may point to it until
    // RF_WriteModRecords has returned.
    CRF_ModifyRecord made;
    if (!version) {
      CRF_ModifyRecordContext context;
      RF_ParseRecordContextJson(reader, nullptr, context);
      context.reason = vl_widestring();
      RF_MakeVersionRecord(made, context, RF_RecordDateText(now).view(),
                           reader ? reader->NewSerialNumber() : vl_widestring());
      version = &made;
    }
    CRF_App* app = RF_GetApp();
    // Zero is success. Restore uses recordsUndo only if this flag was set.
    recordsWritten = RF_WriteModRecords(reader, doc, autoSave, version, &document->modifyRecords,
                                        app ? app->enableFileAuditLogExceptSign : 1, &recordsUndo) == 0;
  } else if (pdf_object_dictionary* current = doc->get_info()) {
    // "FieldStates" stays: it holds the N/A, void, checked and allow-empty
    // marks and the recorded values, which a rewrite must not lose.
    bool changedInfo = false;
    for (const char* key : {"ModRecords", "landed"}) {
      if (pdf_object_dictionary::key_exist(current, key)) {
        pdf_object_dictionary::remove_at(current, key);
        changedInfo = true;
      }
    }
    // Marked only when an entry was really removed, so a document without these keys is not
    // flagged as changed here.
    if (changedInfo) pdf_object::set_modified(current);
  }
  return true;
}

// Undoes Prepare in reverse order: first the trail, then the info entries, then the XMP packet. It
// works once per Prepare, and it must run before the document is edited further, because later
// info entries would be replaced by the snapshot.
void RF_SavePreparation::Restore() {
  if (!prepared) return;
  prepared = false;
  pdf_document* doc = document->GetPDFDocument();
  if (!doc) return;
  if (recordsWritten) RF_RevertModRecords(doc, recordsUndo);
  recordsWritten = false;
  // The entries go back only into the very dictionary they were taken from.
  if (info && infoCopy && doc->get_info() == info) {
    // Every entry back as it was, references to the same objects.
    std::vector<std::string> keys;
    int32_t position = pdf_object_dictionary::get_start_position(info);
    while (position) {
      vl_bytestring_view key;
      pdf_object* value = nullptr;
      pdf_object_dictionary::get_next(info, position, key, value);
      keys.emplace_back(key.data(), static_cast<size_t>(key.get_length()));
    }
    for (const std::string& key : keys) pdf_object_dictionary::remove_at(info, View(key));
    const pdf_object_dictionary* saved = static_cast<const pdf_object_dictionary*>(infoCopy);
    position = pdf_object_dictionary::get_start_position(saved);
    while (position) {
      vl_bytestring_view key;
      pdf_object* value = nullptr;
      pdf_object_dictionary::get_next(saved, position, key, value);
      // Cloned again so that infoCopy keeps its own objects, which the destructor frees; handing
      // them over would give them two owners.
      pdf_object* copy = pdf_object::clone(value, false);
      if (copy) pdf_object_dictionary::set_at(info, key, copy);
    }
    // Set last, so that no mark left by the rewriting above remains.
    info->modified = infoModified;
  }
  if (hadMetadata) {
    if (pdf_object_stream* stream = MetadataStream(doc)) {
      // An unchanged packet is left alone and keeps its stored encoding; only different content is
      // written back.
      if (DecodedData(stream) != metadataBytes) {
        pdf_object_stream::set_data(stream, metadataBytes.bytes(), metadataBytes.get_length(), false);
      }
      stream->modified = metadataModified;
    }
  }
}

// ---------------------------------------------------------------- auto-save

void CRF_Document::AddAutoSaveRecord() {
  CRF_Reader* reader = GetReader();
  if (!reader || !reader->autoSave || !GetPDFDocument()) return;
  const QString digest = serverDigest;
  if (digest.isEmpty()) return;
  const FileParams params = ReadFileParams(GetFileParams());
  if (!CheckFileId(params.fileId)) return;
  const QString saveUrl = ToQString(uploadURL);
  const QDateTime now = g_autoSaveClock ? g_autoSaveClock() : QDateTime::currentDateTime();
  // Gives 4+2+2+2+2+2+3 = 17 digits, as IsSafeCopyName expects: 5 March 2024, 14:07:09.042 becomes
  // "20240305140709042". The fixed width makes the order of names the order of time.
  const QString stamp = now.toString(QStringLiteral("yyyyMMddhhmmsszzz"));
  const QString copyName = stamp + QLatin1String(".pdf.enc");
  const QString recordName = stamp + QLatin1String(".json");
  RF_WriteLog(0, "AddAutoSaveRecord(%s, %s, %s)", params.fileId.toUtf8().constData(),
              params.userId.toUtf8().constData(), copyName.toUtf8().constData());

  QVariantMap row;
  row[QStringLiteral("file_id")] = params.fileId;
  row[QStringLiteral("file_md5")] = digest;
  row[QStringLiteral("project_id")] = params.projectId;
  row[QStringLiteral("user_id")] = params.userId;
  row[QStringLiteral("title")] = params.title;
  row[QStringLiteral("file_url")] = ToQString(serverKey);
  row[QStringLiteral("save_url")] = saveUrl;
  row[QStringLiteral("file_name")] = copyName;
  row[QStringLiteral("mod_file_name")] = recordName;
  row[QStringLiteral("status")] = 0;

  // The copy is written in full first and its row inserted after: a row
  // always names a complete copy (a crash in between leaves a copy without
  // a row, which the store removes at its next start).
  const QString baseDir = RF_GetAutoSaveDir();
  if (baseDir.isEmpty() || !MakePrivateFolder(baseDir)) {
    LogAutoSaveFailure("making the folder", baseDir, errno);
    return;
  }
  const QString folder = baseDir + QLatin1Char('/') + params.fileId;
  const QString paramPath = folder + QLatin1String("/file_params.json");
  bool sameUser = false;
  const bool matched = RF_ReadFileParamsJson(paramPath, digest, params.userId, sameUser);
  // The digest tells whether the folder belongs to this state of the document. A match for another
  // user keeps the copies and only rewrites the parameter file; no match empties the folder first.
  if (!matched) {
    // Copies of an older state of the document are discarded, with their rows.
    if (!RF_DiscardAutoSaveFiles(params.fileId)) {
      LogAutoSaveFailure("discarding the copies of an older state in", folder, 0);
      return;
    }
    if (!MakePrivateFolder(QFileInfo(folder).absoluteFilePath())) {
      LogAutoSaveFailure("making the folder", folder, errno);
      return;
    }
  }
  // The file is left alone while digest and user stay the same, so its file_name and mod_file_name
  // name the copy that was being made when it was last written, not the newest one.
  if (!matched || !sameUser) {
    // Members in the file's order: the styled writer keeps insertion order
    // only for this hand-built text, so the members are written one by one.
    const std::pair<const char*, QString> members[] = {
        {"file_id", params.fileId},       {"file_md5", digest},         {"project_id", params.projectId},
        {"user_id", params.userId},       {"title", params.title},      {"file_url", ToQString(serverKey)},
        {"save_url", saveUrl},            {"file_name", copyName},      {"mod_file_name", recordName}};
    std::string text = "{\n";
    for (const auto& [name, value] : members) {
      // The quoting function adds the quotation marks and escapes the text, so a title with a
      // quote or a backslash cannot break the file.
      text += "   \"" + std::string(name) + "\" : " + Json::valueToQuotedString(value.toUtf8().constData()) + ",\n";
    }
    text += "   \"status\" : 0\n}\n";
    if (!WriteFileAtomically(folder, QStringLiteral("file_params.json"), QByteArray::fromStdString(text))) {
      LogAutoSaveFailure("writing", paramPath, errno);
      return;
    }
  }

  // The copy is written from a prepared document that is then put back as
  // it was: the open document keeps its records pending and its entries.
  QByteArray written;
  {
    RF_SavePreparation preparation(this);
    // A null version lets Prepare make its own version record when the document needs a trail.
    if (!preparation.Prepare(1, nullptr)) return;
    vl_memory_streamwriter sink;
    pdf_creator creator(GetPDFDocument());
    creator.set_sink(&sink);
    const int32_t ok = creator.create(RF_DocumentWriteMode(this));
    // The bytes are copied because the sink and its buffer end with this block, while written is
    // used after it.
    if (ok) written = QByteArray(reinterpret_cast<const char*>(sink.get_buffer()), sink.get_size());
    // Comes before the test of ok, so a failed write leaves the open document restored as well.
    preparation.Restore();
    if (!ok) {
      LogAutoSaveFailure("writing the document for", folder + QLatin1Char('/') + copyName, 0);
      return;
    }
  }
  const QString copyPath = folder + QLatin1Char('/') + copyName;
  const QString recordPath = folder + QLatin1Char('/') + recordName;
  const QByteArray encrypted = RF_EncryptEncFile(written);
  // Releases the plain copy before the files are written; the encrypted bytes are all that is
  // needed from here on.
  written.clear();
  if (encrypted.isEmpty()) {
    LogAutoSaveFailure("encrypting", copyPath, 0);
    return;
  }
  if (!WriteFileAtomically(folder, copyName, encrypted)) {
    LogAutoSaveFailure("writing", copyPath, errno);
    return;
  }
  const vl_bytestring json = GetModifyRecordsJson();
  if (json.is_empty()) {
    // No records means no record file: one left under the same stamp would otherwise be paired
    // with this copy.
    QFile::remove(recordPath);
  } else if (!WriteFileAtomically(folder, recordName, QByteArray(json.c_str(), json.get_length()))) {
    // Without its records a copy is not what a restore expects. The copy
    // stays: an earlier row of the same millisecond may name it; one that
    // no row names goes at the store's next start.
    LogAutoSaveFailure("writing", recordPath, errno);
    return;
  }
  if (!RF_InsertAutoSaveRecord(row))
    RF_WriteLog(0, "AddAutoSaveRecord: the row for \"%s\" cannot be inserted", copyPath.toUtf8().constData());
}

// Lists the stored copies as a JSON array, newest first. The result is empty text, not an empty
// array, when there is no digest or file id, or when the folder holds copies of another state of
// the document. Whether they belong to the same user is not considered.
QString CRF_Document::GetAutoSaveList() {
  if (serverDigest.isEmpty()) return QString();
  const FileParams params = ReadFileParams(GetFileParams());
  if (!CheckFileId(params.fileId)) return QString();
  const QString folder = RF_GetAutoSaveDir() + QLatin1Char('/') + params.fileId;
  bool sameUser = false;
  if (!RF_ReadFileParamsJson(folder + QLatin1String("/file_params.json"), serverDigest, params.userId, sameUser))
    return QString();
  // Descending names are descending times, as the stamps have a fixed width:
  // "20240305140709042.pdf.enc" comes before "20240305140650118.pdf.enc". Temporary files end in a
  // random part after the suffix and do not match the filter.
  const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.enc")}, QDir::Files, QDir::Name | QDir::Reversed);
  Json::Value array(Json::arrayValue);
  for (const QFileInfo& file : files) {
    Json::Value o(Json::objectValue);
    o["file_name"] = file.fileName().toStdString();
    o["file_size"] = static_cast<Json::Int64>(file.size());
    array.append(o);
  }
  Json::FastWriter writer;
  return QString::fromStdString(writer.write(array));
}

// Turns a name from the list into the path of the copy and of its record file. Both the file id
// and the name are checked before a path is built from them. recordPath is set only on success,
// and its file need not exist, since a copy may have been written without records.
QString CRF_Document::GetAutoSaveCopyPath(const QString& copyName, QString& recordPath) {
  const FileParams params = ReadFileParams(GetFileParams());
  if (!CheckFileId(params.fileId)) return QString();
  if (!IsSafeCopyName(copyName)) {
    RF_WriteLog(0, "Auto-save copy refused: not a bare copy name");
    return QString();
  }
  const QString folder = RF_GetAutoSaveDir() + QLatin1Char('/') + params.fileId;
  const QString copyPath = folder + QLatin1Char('/') + copyName;
  if (!QFileInfo(copyPath).isFile()) {
    // A restore never opens a copy that is not there.
    RF_WriteLog(0, "Auto-save copy \"%s\" is missing", copyPath.toUtf8().constData());
    return QString();
  }
  // The text before the first dot is the stamp that both files share: "20240305140709042.pdf.enc"
  // leads to "20240305140709042.json".
  recordPath = folder + QLatin1Char('/') + copyName.section(QLatin1Char('.'), 0, 0) + QLatin1String(".json");
  return copyPath;
}

// Works from a URL instead of this document's serverKey. The file id comes from the app's map, so
// the entry must still be there when this is called; without it nothing is cleared.
void CRF_Document::ClearAutoSave(const vl_widestring& url) {
  CRF_App* app = RF_GetApp();
  if (!app) return;
  const FileParams params = ReadFileParams(app->autoSaveFileMap.value(ToQString(url)).toString());
  if (!CheckFileId(params.fileId)) return;
  RF_ClearAutoSaveFiles(params.fileId);
}
