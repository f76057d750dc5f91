/*
 * Finds the signature entry behind a widget and clears signatures, together with the modify
 * records, the upload and the host event that belong to a clearing. A clearing starts either from
 * a dialog or from a form reset, and both end in ClearWithRecords. That method copies all it will
 * report, then empties or deletes the entry, and only afterwards stores records and tells the
 * host. An entry may therefore be gone once it returns, and callers must not use it again. The
 * signature list they work on belongs to the module's event handler and is built when first
 * needed.
 */
#include "reader/modules/Signature/sg_annot_handler.h"

#include <json/json.h>

#include <cstdio>
#include <string>

#include "engine/base/pdf_datetime.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_private_dict.h"
#include "engine/form/pdf_sigfield.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/network/crf_network.h"
#include "reader/framework/records/crf_modify_record.h"
#include "reader/framework/records/crf_modify_record_list.h"
#include "reader/framework/records/rf_record_context_json.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/modules/Signature/sg_apply.h"
#include "reader/modules/Signature/sg_module.h"
#include "reader/modules/Signature/sg_signature_dict.h"
#include "reader/modules/Signature/sg_verify_result.h"

#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_handlers.h"
#include "reader/framework/rf_signature_status.h"
#include "reader/modules/Signature/sg_event_handler.h"
#include "reader/modules/Signature/sg_signature.h"

CSG_Signature* CSG_AnnotHandler::FindSignature(CRF_Annot* annot, IRF_Module* module) {
  CRF_Document* document = annot ? annot->GetDocument() : nullptr;
  // dynamic_cast of a null module gives null, so a missing module ends in the same null result as
  // one of another type.
  auto* status = dynamic_cast<IRF_SignatureStatus*>(module);
  auto* handler = status ? dynamic_cast<CSG_EventHandler*>(status->GetSignatureEventHandler()) : nullptr;
  if (!document || !handler) return nullptr;
  CSG_SignatureList* list = handler->GetSignatureList(document);
  if (!list) {
    // No list is built for a signed revision's copy, nor for a document on its way out, which
    // would get a new list in the middle of its closing.
    if (document->signature || document == handler->closingDocument) return nullptr;
    handler->OnDocOpened(document);
    // Asked for again, since the build may have produced nothing.
    list = handler->GetSignatureList(document);
  }
  return list ? list->Find(annot->GetAnnotDict()) : nullptr;
}

namespace {

// The length is passed along, so a NUL inside the text does not cut it short.
std::string Utf8(const vl_widestring& text) {
  const vl_bytestring bytes = text.to_utf8();
  return std::string(bytes.c_str(), static_cast<size_t>(bytes.get_length()));
}

std::string Bytes(const vl_bytestring& bytes) { return std::string(bytes.c_str(), static_cast<size_t>(bytes.get_length())); }

// No length is passed here: the text ends at its first NUL.
vl_widestring Wide(const QString& text) { return vl_widestring::from_utf8(text.toUtf8().constData()); }

}  // namespace

// Does nothing at all when the entry, its list, its dictionary or the reader is missing; the test
// comes before the first change.
void CSG_AnnotHandler::ClearWithRecords(CSG_Signature* entry, const QString& clearingReason, bool newlySigned) {
  CRF_Document* document = entry ? entry->GetDocument() : nullptr;
  CSG_SignatureList* list = entry ? entry->list : nullptr;
  CSG_SignatureDict* dict = entry ? entry->GetSignatureDict() : nullptr;
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  if (!document || !list || !dict || !reader) return;
  // What the records and the host hear, read before anything changes.
  const vl_widestring fieldName = entry->fullName;
  vl_widestring signer, signatureReason;
  dict->GetName(signer);
  dict->GetReason(signatureReason);
  pdf_datetime signingTime;
  dict->GetSigningTime(signingTime);
  const vl_bytestring signDate = SG_FormatDateText(signingTime);
  // Has to be read before UnlockFields or Clear, which undo the locks.
  const vl_widestring lockedNames = entry->GetLockedFieldNames();
  auto* widget = dynamic_cast<CRF_Widget*>(entry->GetWidget());
  const bool review = widget && widget->IsReviewSignature();
  // Stays null when the widget is no single-field review or its field cannot be found; the record
  // is then chosen by the later branches.
  pdf_formfield* reviewed = widget && widget->IsSingleFieldReview() ? widget->GetReviewedField() : nullptr;
  const vl_widestring reviewedName = reviewed ? reviewed->get_full_name() : vl_widestring();
  const vl_widestring reviewNames = widget ? widget->GetReviewFieldNames() : vl_widestring();
  // Points into the widget's own data, not at a copy, so it is used up before the entry is
  // removed.
  pdf_object_array* reviewList = widget && widget->IsMultiFieldReview() ? widget->GetReviewList() : nullptr;
  const bool fake = pdf_sigfield(entry->widgetDict).is_fake_field();
  const vl_bytestring serial = dict->GetSerialNumber();
  vl_bytestring hex;
  dict->GetContentsHex(hex);

  CRF_ModifyRecordContext context;
  RF_ParseRecordContextJson(reader, nullptr, context);
  // Two reasons are kept apart: why the signature was cleared goes into the records, while the
  // reason given at signing goes into the host event.
  context.reason = Wide(clearingReason);
  pdf_datetime now;
  now.set_from_seconds_utc(vl_get_utc_seconds());
  const vl_bytestring modifyDate = SG_FormatDateText(now);
  CRF_ModifyRecordList records;
  // Makes one record per field, each with a serial number of its own. The 0 after the field name
  // is a 1 in the records written when signing.
  auto add = [&](const vl_widestring& name, const vl_widestring& oldValue, int oldNA, int oldVoid, int oldHW,
                 const vl_widestring& newValue, int newNA, int newVoid, int newHW, int reviewFlag) {
    CRF_ModifyRecord record;
    const vl_widestring number = reader->NewSerialNumber();
    record.Assign(context, modifyDate.view(), number.view(), 0, name.view(), 0, reviewFlag, oldValue.view(), oldNA,
                  oldVoid, oldHW, newValue.view(), newNA, newVoid, newHW, fieldName.view(), signer.view(),
                  signDate.view(), lockedNames.view(), vl_widestring_view(), serial.view(), hex.view());
    records.AddCopy(record);
  };
  if (reviewed) {
    // Back from the reviewed value to the one before the review.
    vl_widestring reviewValue, oldValue;
    // The reverse of the signing record: if signing stored "5" to "7", clearing stores "7" to "5".
    // The not-applicable and void flags are the same on both sides.
    dict->GetReviewValue(reviewValue);
    dict->GetOldValue(oldValue);
    add(reviewedName, reviewValue, reviewed->is_na(), reviewed->is_void(), 0, oldValue, reviewed->is_na(),
        reviewed->is_void(), dict->GetOldHW() ? 1 : 0, 1);
  } else if (reviewList) {
    for (int32_t i = 0; i < pdf_object_array::get_count(reviewList); ++i) {
      pdf_object_dictionary* item = pdf_object_array::get_dict(reviewList, i);
      if (!item) continue;
      pdf_object* hw = pdf_object::get_direct(pdf_object_dictionary::get_element(item, "OldHW"));
      // Only a real boolean is read as the flag; a missing entry or one of another type counts as
      // 0.
      const int newHW = hw && hw->type == pdf_type_boolean ? pdf_private_dict::get_flag(item, "OldHW") : 0;
      add(pdf_private_dict::get_text(item, "Name"), pdf_private_dict::get_text(item, "ReviewVal"), 0, 0, 0,
          pdf_private_dict::get_text(item, "OldVal"), 0, 0, newHW, 1);
    }
  } else {
    CRF_InterForm* interForm = document->GetInterForm();
    pdf_interform* form = interForm ? interForm->GetPDFInterForm() : nullptr;
    pdf_formcontrol* control = form ? form->get_control(entry->widgetDict) : nullptr;
    pdf_formfield* own = control ? control->get_field() : nullptr;
    const int na = own && own->is_na(), isVoid = own && own->is_void(), hw = own && own->has_handwriting_value();
    // A signature without a review has the signer as its old value and nothing as its new one.
    add(fieldName, signer, na, isVoid, hw, vl_widestring(), na, isVoid, hw, 0);
  }

  // A placeholder, or a field signed since opening, goes with its entry.
  const bool newField = newlySigned && document->IsNewlySignedField(fieldName);
  // With `newlySigned` false, as after a form reset, a field signed since opening is only emptied
  // and stays in the document, unless it is a placeholder.
  if (fake || newField) {
    entry->UnlockFields();
    // RemoveSignature takes the entry out of the list and hands it over for deletion. From here on
    // only the copies made above may be used.
    delete list->RemoveSignature(entry);
    if (newField) document->RemoveNewlySignedField(fieldName);
  } else {
    entry->Clear();
  }
  document->MarkModified();
  if (CRF_DocView* view = document->GetDocView()) view->Invalidate(nullptr);
  // A placeholder that was no review leaves no record.
  if (review || !fake) document->AddModifyRecords(&context, now, records);
  // Comes after the document was marked modified, because SG_SaveToURL writes a modified document
  // to its file before sending that file.
  if (reader->autoSaveWhenSign && !document->uploadURL.is_empty()) {
    const QString url = CRF_Network::UploadUrlWithSerialNumber(QString::fromStdString(Utf8(document->uploadURL)),
                                                               QString::fromStdString(Bytes(serial)));
    SG_UploadCurrentDocument(reader, url);
  }
  // The same member names as in "signatureFinished", so the host can read both events alike.
  const SG_EventMembers members = {{"user_id", Utf8(reader->userId)},
                                   {"user_name", Utf8(reader->userName)},
                                   {"name", Utf8(fieldName)},
                                   {"reason", Utf8(signatureReason)},
                                   {"review", review ? 1 : 0},
                                   {"signer", Utf8(signer)},
                                   {"review_field", Utf8(reviewedName)},
                                   {"review_fields", Utf8(reviewNames)},
                                   {"sign_date", Bytes(signDate)},
                                   {"lock_fields", Utf8(lockedNames)},
                                   {"serial_number", Bytes(serial)},
                                   {"signature", Bytes(hex)}};
  const std::string json = SG_WriteEventJson(members);
  reader->RaiseHostEvent(QStringLiteral("signatureCleared"), {QString::fromStdString(json)});
}

int CSG_AnnotHandler::ClearSignature(CSG_Signature* entry, IRF_Module* module) {
  CRF_Document* document = entry ? entry->GetDocument() : nullptr;
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  auto* signatureModule = dynamic_cast<CSG_Module*>(module);
  const SG_DialogHooks& hooks = SG_GetDialogHooks();
  // Without an installed dialog nothing is cleared: there is no silent clearing by this way.
  if (!reader || !hooks.run) return 0;
  CSG_SignOptions options;
  options.document = document;
  // The dialog writes the reason into `options`; a result other than 1 leaves the signature alone.
  if (hooks.run(SG_DIALOG_CLEAR, options, signatureModule, reader->mainWidget) != 1) return 0;
  // Raised only around the clearing itself, not while the dialog is open.
  reader->clearingSignature = 1;
  ClearWithRecords(entry, QString::fromStdString(Utf8(options.reason)), true);
  reader->clearingSignature = 0;
  // The entry may be gone: views over the list reload.
  SG_NotifyListsChanged(document, false);
  return 1;
}

int CSG_AnnotHandler::OnAfterFormReset(CRF_InterForm* form, IRF_Module* module) {
  CRF_Document* document = form ? form->GetDocument() : nullptr;
  auto* status = dynamic_cast<IRF_SignatureStatus*>(module);
  auto* handler = status ? dynamic_cast<CSG_EventHandler*>(status->GetSignatureEventHandler()) : nullptr;
  if (!document) return 0;
  CSG_SignatureList* list = handler ? handler->GetSignatureList(document) : nullptr;
  // The same two exceptions as in FindSignature.
  if (!list && handler && !document->signature && document != handler->closingDocument) {
    handler->OnDocOpened(document);
    list = handler->GetSignatureList(document);
  }
  int cleared = 0;
  // Only the newest signature can be cleared; each clearing leaves the signed
  // array, so the walk starts again until none is clearable.
  for (bool progress = list != nullptr; progress;) {
    progress = false;
    // Runs from the end of the array, where the newest signature is, and stops at the first one
    // cleared.
    for (int i = list->signedEntries.size() - 1; i >= 0 && !progress; --i) {
      CSG_Signature* entry = list->signedEntries.at(i);
      CSG_SignatureDict* dict = entry->GetSignatureDict();
      if (!dict || !dict->CanClear()) continue;
      ClearWithRecords(entry, QString(), false);
      ++cleared;
      // Ends the inner loop at once: the array has changed, and both the index and `entry` are
      // stale. With three clearable signatures the outer loop clears on three passes and stops
      // after a fourth.
      progress = true;
    }
  }
  // Done even when no signature was cleared, since the reset itself changed the form.
  document->MarkModified();
  if (CRF_DocView* view = document->GetDocView()) view->Invalidate(nullptr);
  // Once for the whole walk rather than once per signature.
  if (cleared) SG_NotifyListsChanged(document, false);
  return cleared;
}
