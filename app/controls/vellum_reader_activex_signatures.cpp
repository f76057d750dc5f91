// The reader control's signature data and field-lock slots.
#include <json/json.h>

#include "app/controls/vellum_reader_activex.h"
#include "app/controls/vellum_reader_activex_p.h"
#include "app/viewer/vellum_reader.h"
#include "engine/base/pdf_datetime.h"
#include "engine/form/pdf_formfield.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/rf_handlers.h"
#include "reader/modules/Signature/sg_module.h"
#include "reader/modules/Signature/sg_signature.h"
#include "reader/modules/Signature/sg_signature_dict.h"
#include "reader/modules/Signature/sg_verify_result.h"

using namespace vrax;

namespace {

// Through QString, so the JSON text is UTF-8 whatever the wide string holds.
std::string U(const vl_widestring& text) { return Q(text).toStdString(); }
// The bytes go over as they are, with no change of encoding. The explicit length keeps a zero byte
// inside from cutting the text short.
std::string U(const vl_bytestring& text) { return std::string(text.c_str(), text.get_length()); }

// The document's signature list from the signature module (built on first
// use); null without module or list.
const QList<IRF_SignatureEntry*>* SignatureList(VellumReader* window, CRF_Document* document) {
  // dynamic_cast yields null both for a missing entry and for a module of another class, so the
  // one test below covers these and a null window.
  auto* module =
      window ? dynamic_cast<CSG_Module*>(window->modules.value("module_signature", nullptr)) : nullptr;
  if (!module || !document) return nullptr;
  // The module builds a document's list when the document opens; one it
  // has not seen yet gets that step now.
  if (!module->GetSignatureList(document) && !module->IsBuildingSignatureList(document))
    if (IRF_DocEventHandler* handler = module->GetSignatureEventHandler()) handler->OnDocOpened(document);
  // Asked again because OnDocOpened may just have built the list. It can still be null, for one
  // while the module is building it, so callers test the result.
  return module->GetSignatureList(document);
}

// Example: 5 March 2024, 14:07:09, eight hours ahead gives "2024-03-05 14:07:09+08:00". The sign
// comes from tz_negative alone; std::abs keeps a negative tz_hour from printing a second one.
std::string SignDate(CSG_SignatureDict* dict) {
  pdf_datetime time;
  dict->GetSigningTime(time);
  return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d%c%02d:%02d", time.year, time.month, time.day,
                           time.hour, time.minute, time.second, time.tz_negative ? '-' : '+',
                           std::abs(time.tz_hour), time.tz_minute)
      .toStdString();
}

// The members every signature object and lock object share.
void Common(Json::Value& out, CSG_Signature* signature, CSG_SignatureDict* dict) {
  out["user_id"] = U(dict->GetUserID());
  out["user_name"] = U(dict->GetUserName());
  vl_widestring signer;
  dict->GetName(signer);
  out["signer"] = U(signer);
  out["sign_date"] = SignDate(dict);
  out["lock_fields"] = U(signature->GetLockedFieldNames());
  out["serial_number"] = U(dict->GetSerialNumber());
}

// Writes the same set of keys on each call, with empty text or 0 where there is no single reviewed
// field. GetSignatureData relies on this: filling one object twice leaves no member of the earlier
// signature behind.
void SignatureData(Json::Value& out, CRF_Document* document, CSG_Signature* signature,
                   CSG_SignatureDict* dict) {
  Common(out, signature, dict);
  out["name"] = U(signature->fullName);
  vl_widestring reason;
  dict->GetReason(reason);
  out["reason"] = U(reason);
  auto* widget = static_cast<CRF_Widget*>(signature->GetWidget());
  const bool single = widget && widget->IsSingleFieldReview();
  // Stays null unless the widget reviews exactly one field. Then "review" is 0 and the old and new
  // members keep their defaults, while "review_fields" still carries the widget's names.
  pdf_formfield* reviewed = single ? widget->GetReviewedField() : nullptr;
  std::string oldValue, newValue, reviewField;
  int na = 0, isVoid = 0, hw = 0;
  if (reviewed) {
    reviewField = U(reviewed->get_full_name());
    if (CRF_InterForm* form = document->GetInterForm(1)) {
      vl_bytestring kind;
      int handwriting = 0;
      // The old value is what the form holds at the time of this call; the new one further down is
      // what the signature dictionary recorded. kind and handwriting only satisfy the call:
      // "old_hw" is taken from the field itself.
      oldValue = U(form->FormatFieldValue(reviewed, kind, handwriting));
    }
    na = reviewed->is_na() ? 1 : 0;
    isVoid = reviewed->is_void() ? 1 : 0;
    hw = reviewed->has_handwriting_value() ? 1 : 0;
    vl_widestring recorded;
    dict->GetReviewValue(recorded);
    newValue = U(recorded);
  }
  out["review"] = reviewed ? 1 : 0;
  out["review_field"] = reviewField;
  out["review_fields"] = widget ? U(widget->GetReviewFieldNames()) : std::string();
  out["old_val"] = oldValue;
  out["old_na"] = na;
  out["old_void"] = isVoid;
  out["old_hw"] = hw;
  out["new_val"] = newValue;
  // The new flags repeat the field's present ones: a field marked as not applicable gives 1 for
  // both "old_na" and "new_na".
  out["new_na"] = na;
  out["new_void"] = isVoid;
  out["new_hw"] = 0;
  vl_bytestring contents;
  dict->GetContentsHex(contents);
  out["signature"] = QString::fromLatin1(contents.c_str(), contents.get_length()).toUpper().toStdString();
}

// FastWriter puts everything on one line and ends it with a line feed. A value that was never
// filled comes out as the word null, not as empty text.
QString Compact(const Json::Value& value) {
  Json::FastWriter writer;
  return QString::fromStdString(writer.write(value));
}

}  // namespace

// Later signatures of the same name overwrite the members of earlier ones.
QString VellumReaderActiveX::GetSignatureData(const QString& name) {
  if (!window) return QString();
  RF_WriteLog(RF_LOG_READER, "GetSignatureData(%s)", name.toUtf8().constData());
  CRF_Document* document = CurrentDocument(window);
  const QList<IRF_SignatureEntry*>* list = SignatureList(window, document);
  if (!list) return QString();
  Json::Value value;
  for (IRF_SignatureEntry* entry : *list) {
    // An unchecked cast: it relies on the module's list holding nothing but CSG_Signature entries.
    auto* signature = static_cast<CSG_Signature*>(entry);
    CSG_SignatureDict* dict = signature->GetSignatureDict();
    vl_widestring signer;
    // An entry needs a dictionary, a readable signer name equal to the one asked for, and a
    // widget. If none qualifies, the caller gets the JSON null from Compact, whereas a missing
    // window or list gives an empty string.
    if (!dict || !dict->GetName(signer) || Q(signer) != name || !signature->GetWidget()) continue;
    SignatureData(value, document, signature, dict);
  }
  return Compact(value);
}

QString VellumReaderActiveX::GetSignatureDataByField(const QString& fieldName) {
  if (!window) return QString();
  RF_WriteLog(RF_LOG_READER, "GetSignatureDataByField(%s)", fieldName.toUtf8().constData());
  CRF_Document* document = CurrentDocument(window);
  const QList<IRF_SignatureEntry*>* list = SignatureList(window, document);
  if (!list) return QString();
  for (IRF_SignatureEntry* entry : *list) {
    auto* signature = static_cast<CSG_Signature*>(entry);
    if (Q(signature->fullName) != fieldName) continue;
    CSG_SignatureDict* dict = signature->GetSignatureDict();
    // The first entry with this field name decides. When it has no dictionary or widget the search
    // ends here, without trying later entries.
    if (!dict || !signature->GetWidget()) return QString();
    Json::Value value;
    SignatureData(value, document, signature, dict);
    return Compact(value);
  }
  return QString();
}

QString VellumReaderActiveX::GetFieldLockInfo(const QString& name) {
  if (!window) return QString();
  RF_WriteLog(RF_LOG_READER, "GetFieldLockInfo(%s)", name.toUtf8().constData());
  if (name.isEmpty()) return QString();
  CRF_Document* document = CurrentDocument(window);
  const QList<IRF_SignatureEntry*>* list = SignatureList(window, document);
  if (!list) return QString();
  for (IRF_SignatureEntry* entry : *list) {
    auto* signature = static_cast<CSG_Signature*>(entry);
    // List order matters: the first signature that locks the field is reported, and further ones
    // locking it too are not mentioned.
    if (!signature->IsFieldLocked(W(name))) continue;
    CSG_SignatureDict* dict = signature->GetSignatureDict();
    if (!dict) return QString();
    Json::Value value;
    Common(value, signature, dict);
    value["sign_field"] = U(signature->fullName);
    // Indented text over several lines, unlike the single line from Compact, so callers should
    // parse the result and not compare it as text.
    Json::StyledWriter writer;
    return QString::fromStdString(writer.write(value));
  }
  return QString();
}
