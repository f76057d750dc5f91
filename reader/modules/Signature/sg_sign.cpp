// Signing and certifying: the three entry operations that run a signing
// dialog, the unfilled-field prompt before a field is signed, and the common
// step that checks the seal and the output file, announces the signature,
// makes or fills the field and its value and applies it.
#include <fcntl.h>
#include <cstring>
#include <json/json.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QHostInfo>
#include <QMessageBox>
#include <QUuid>

#include "engine/form/pdf_field_state.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_private_dict.h"
#include "engine/form/pdf_sigfield.h"
#include "engine/graphics/vl_dib.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_metadata.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/security/rf_certificate.h"
#include "reader/framework/security/rf_security_host.h"
#include "reader/framework/security/rf_seal.h"
#include "reader/framework/signature/rf_signature_settings.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/widgets/system/rf_dialogs.h"
#include "reader/modules/Signature/sg_apply.h"
#include "reader/modules/Signature/sg_module.h"
#include "reader/modules/Signature/sg_signature.h"
#include "reader/modules/Signature/sg_signature_dict.h"
#include "reader/modules/Signature/sg_signing.h"
#include "reader/modules/Signature/sg_verify_result.h"

namespace {

// The context is the class name, so the free helpers here and the class's methods share one set of
// translations.
QString Tr(const char* text) { return QCoreApplication::translate("CSG_Module", text); }
QString ToQt(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }
vl_widestring ToWide(const QString& text) {
  return vl_widestring(vl_widestring_view(reinterpret_cast<const char16_t*>(text.utf16()), text.size()));
}
std::string Utf8(const vl_widestring& text) { return ToQt(text).toUtf8().toStdString(); }

// An installed hook replaces the message box entirely, here and in Ask, so no window opens while
// it is set.
void Warn(CRF_Reader* reader, const QString& text) {
  if (SG_GetDialogHooks().warning) SG_GetDialogHooks().warning(reader, Tr("Prompt"), text);
  else RF_MessageBoxWarning(reader, Tr("Prompt"), text);
}

// Only an explicit Yes returns true. No is the default button, so pressing Enter at once does not
// continue the signing.
bool Ask(CRF_Reader* reader, const QString& text) {
  if (SG_GetDialogHooks().question) return SG_GetDialogHooks().question(reader, Tr("Prompt"), text);
  return RF_MessageBoxWarning(reader, Tr("Prompt"), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}

// Callers go on only when the answer is 1. Without an installed dialog the result is 0, which they
// treat like a cancelled dialog.
int RunDialog(SG_DialogKind kind, CSG_SignOptions& options, CSG_Module* module) {
  if (!SG_GetDialogHooks().run) return 0;
  const int answer = SG_GetDialogHooks().run(kind, options, module, RF_GetReaderWidget(module->reader));
  // A token the dialog unlocked stays logged in only for the signing.
  if (answer != 1 && options.seal) options.seal->ReleaseTokenLogin();
  return answer;
}

// The seal store with its seals loaded; null when it holds none.
CRF_SealStore* LoadedSeals(CRF_Reader* reader) {
  CRF_SealStore* store = reader ? reader->GetCertificateStore() : nullptr;
  if (!store) return nullptr;
  // The load hook runs on each call and before the names are counted, because a store that has not
  // been loaded yet could look empty.
  if (RF_GetSealStoreHooks().load) RF_GetSealStoreHooks().load(store);
  return store->GetNames().empty() ? nullptr : store;
}

// Tests whether the output can be written by taking a write lock on it for a moment. The file's
// content is not touched.
bool IsLockedByOther(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_RDWR | O_CLOEXEC);
  // A missing file is no obstacle, as the output may be new. Any other failure to open it, such as
  // denied access, is reported as locked.
  if (fd < 0) return errno != ENOENT;
  // Zeroed because an open-file-description lock requires a process id of 0, and because start 0
  // with length 0 covers the whole file.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // This kind of lock belongs to the open file, not the process, so it also conflicts with a lock
  // held through another descriptor of this program. The call does not wait, and closing the
  // descriptor drops the lock again.
  const bool locked = ::fcntl(fd, F_OFD_SETLK, &lock) != 0;
  ::close(fd);
  return locked;
}

// While set, this hook chooses the output path. Each removal of an output file below first checks
// that no hook is set, so a path chosen by the hook is left in place on failure.
QString (*g_outputPath)(CRF_Document*) = nullptr;

// A signature field with its widget on the view's page.
CSG_Signature* NewSignatureField(CSG_SignatureList* list, CRF_PageView* view, const vl_float_rect& rect) {
  // Returns null on failure and takes back what it has already added, so the caller has nothing to
  // undo. A missing view gives null too, since the widget needs a page.
  CRF_Document* document = list ? list->document : nullptr;
  pdf_interform* form = list ? list->GetInterForm() : nullptr;
  CRF_PageAnnotList* page = view ? document->GetPageAnnotList(view->GetPageIndex()) : nullptr;
  if (!form || !page) return nullptr;
  page->LoadAnnots();
  pdf_document* pdf = document->GetPDFDocument();
  pdf_object_dictionary* pageDict = pdf->get_page(view->GetPageIndex());
  // The widget's "P" entry refers to the page by object number, so a page dictionary without a
  // number cannot be used.
  if (!pageDict || !pageDict->objnum) return nullptr;
  // The field first: the widget handler wraps only widgets of form fields.
  pdf_object_dictionary* dict = pdf_new_dictionary();
  if (!dict) return nullptr;
  // One dictionary serves as both form field and widget annotation: it gets "FT" and "T" for the
  // field, and "Subtype", "Rect" and "P" for the widget. That is why load_field is given the same
  // dictionary twice.
  const vl_widestring name = list->MakeUniqueName(vl_widestring(vl_widestring_view(u"Signature")));
  (void)pdf_object_dictionary::set_at_name(dict, "Type", vl_bytestring("Annot"));
  (void)pdf_object_dictionary::set_at_name(dict, "Subtype", vl_bytestring("Widget"));
  (void)pdf_object_dictionary::set_at_name(dict, "FT", vl_bytestring("Sig"));
  (void)pdf_object_dictionary::set_at_string(dict, "T", pdf_encode_text(name.c_str(), name.get_length()));
  (void)pdf_object_dictionary::set_at(dict, "MK", pdf_new_dictionary());
  (void)pdf_object_dictionary::set_at_integer(dict, "F", 4);
  (void)pdf_object_dictionary::set_at_rect(dict, "Rect", rect);
  (void)pdf_object_dictionary::set_at_reference(dict, "P", pdf, pageDict->objnum);
  {
    // The document's lock is held only while the object is added. If that fails the dictionary
    // still belongs to this function and is destroyed here; after it succeeds, the later failure
    // path no longer destroys it directly.
    vl_lock_guard guard(pdf->get_lock());
    if (!pdf->add_indirect_object(dict)) {
      pdf_object::destroy(dict);
      return nullptr;
    }
  }
  // Loading the field also lists it in "Fields".
  pdf_formcontrol* control = form->load_field(dict, dict);
  // Each step runs only if the one before it succeeded, so the single test of entry covers the
  // control, the annotation and the list entry.
  CRF_Annot* annot = control ? page->AddAnnotFromDict(dict) : nullptr;
  CSG_Signature* entry = annot ? list->AddField(control) : nullptr;
  if (!entry) {
    if (annot) page->RemoveAnnot(annot);
    if (pdf_object_array* fields = pdf_object_dictionary::get_array(form->get_acroform(), "Fields")) {
      // Walks from the end so that removing an element does not shift those still to be visited.
      // Comparing the resolved object finds the field whether it is listed by reference or
      // directly.
      for (int32_t i = pdf_object_array::get_count(fields) - 1; i >= 0; --i)
        if (pdf_object::get_direct(pdf_object_array::get_element(fields, i)) == dict)
          pdf_object_array::remove_at(fields, i);
    }
    if (control) {
      pdf_formfield* field = control->get_field();
      form->delete_field(field);
    }
    return nullptr;
  }
  pdf_object::set_modified(dict);
  return entry;
}

// Takes a new field out again: the list, the form, "Fields", the page and
// its objects.
void RemoveSignatureField(CSG_SignatureList* list, CSG_Signature* entry) {
  // RemoveSignature hands the entry back and it is deleted here, so the caller's pointer is dead
  // after this call.
  if (list && entry) delete list->RemoveSignature(entry);
}

}  // namespace

// Passing null goes back to the temporary output file.
void SG_SetOutputPathHook(QString (*hook)(CRF_Document*)) { g_outputPath = hook; }


// ---- entry operations

int CSG_Module::Sign(CRF_PageView* view, const vl_float_rect& rect) {
  // In the entry operations 0 means that nothing was signed, whether for lack of seals, a
  // cancelled dialog or a failure, and 1 that the signature was applied.
  if (!LoadedSeals(reader)) return 0;
  CSG_SignOptions options;
  options.document = view && view->pageList ? view->pageList->GetDocument() : reader->GetCurrentDocument();
  options.rect = rect;
  if (view) options.pageMatrix = view->GetPageMatrix();
  if (RunDialog(SG_DIALOG_SIGN, options, this) != 1) return 0;
  // The null entry tells the common step to make a new field, and to take it out again if signing
  // fails. An appearance is built only when the dialog supplied settings for one.
  return SignWithOptions(view, nullptr, options, options.appearance != nullptr);
}

int CSG_Module::Certify(CRF_PageView* view, const vl_float_rect& rect) {
  if (!LoadedSeals(reader)) return 0;
  CSG_SignOptions options;
  options.document = view && view->pageList ? view->pageList->GetDocument() : reader->GetCurrentDocument();
  options.rect = rect;
  if (view) options.pageMatrix = view->GetPageMatrix();
  // A certification must be the document's first signature: verifiers
  // refuse a DocMDP signature that follows another one.
  if (CSG_SignatureList* list = FindSignatureList(options.document); list && !list->signedEntries.isEmpty()) {
    Warn(reader, Tr("The document is signed already and can no longer be certified."));
    return 0;
  }
  if (RunDialog(SG_DIALOG_CERTIFY, options, this) != 1) return 0;
  // Set after the dialog has returned. The common step reads it to store the permission and the
  // certification number.
  options.certify = true;
  return SignWithOptions(view, nullptr, options, options.appearance != nullptr);
}

int CSG_Module::SignField(CRF_PageView* view, CSG_Signature* entry) {
  // The dialogs below can process events, so a second request may arrive while the first is still
  // open; it returns 0 at once. The flag is cleared by the guard on each way out.
  if (signingField || !entry) return 0;
  signingField = true;
  struct guard {
    bool& flag;
    ~guard() { flag = false; }
  } clear{signingField};
  if (!LoadedSeals(reader)) return 0;
  // Asked before the unfilled-field prompt, so a user who may not sign this field is not
  // questioned about other fields first.
  if (!reader->HasFieldPermission(entry->fullName)) {
    Warn(reader, Tr("Permission denied!"));
    return 0;
  }
  if (reader->promptUnfilled) {
    // The two lists run in parallel: names identifies the fields and is used to move the focus,
    // display is what the user reads.
    QStringList names, display;
    CollectUnfilledLockedFields(entry, names, display);
    if (!names.isEmpty()) {
      QStringList lines;
      // At most five fields are shown: with seven unfilled, five names and a line of dots appear.
      // Names are escaped because the message is HTML and a field name may contain "<" or "&".
      for (int i = 0; i < display.size() && i < 5; ++i)
        lines << "<font color=#ff0000>" + display[i].toHtmlEscaped() + "</font>";
      if (display.size() > 5) lines << "<font color=#ff0000>" + Tr("......") + "</font>";
      QString head = promptUnfilledMessage;
      if (head.isEmpty()) head = Tr("The data items locked by this signature is not filled in completely:");
      const QString text = head + "<br>" + lines.join("<br>") + "<br>" + Tr("Continue to sign?");
      if (!Ask(reader, text)) {
        // The view posts its own jump-and-focus event, so the focus moves
        // once this signing request has returned.
        CRF_Document* document = entry->GetDocument();
        if (document && document->docView) document->docView->FocusFieldWidget(RF_QStringToWideString(names.first()), 0);
        return 0;
      }
    }
  }
  CSG_SignOptions options;
  options.document = entry->GetDocument();
  // The existing widget gives the rectangle, and keepPosition below tells the dialog that this
  // place is already fixed.
  if (CRF_Annot* widget = entry->GetWidget()) widget->GetRect(options.rect);
  if (view) options.pageMatrix = view->GetPageMatrix();
  options.keepPosition = true;
  options.fieldFlags = pdf_object_dictionary::get_integer(entry->widgetDict, "Ff");
  if (RunDialog(SG_DIALOG_SIGN, options, this) != 1) return 0;
  // The appearance is built even when the dialog gave no settings, unlike in Sign, because the
  // field's widget already exists and has to show the signature.
  return SignWithOptions(view, entry, options, true);
}

int CSG_Module::SignFieldWithData(CRF_PageView* view, const vl_float_point& point, const vl_float_rect& rect,
                                  pdf_formfield* field, const QByteArray& items) {
  if (!field || !LoadedSeals(reader)) return 0;
  CSG_SignOptions options;
  options.document = view && view->pageList ? view->pageList->GetDocument() : reader->GetCurrentDocument();
  options.rect = rect;
  options.pickPoint = point;
  if (view) options.pageMatrix = view->GetPageMatrix();
  // The requester's items are quadrilaterals of eight floats each.
  static_assert(sizeof(SG_Quad) == 32, "an item is 32 bytes");
  // Only whole items are read: 70 bytes give two quadrilaterals and the last 6 bytes are ignored.
  // The copy avoids reading floats from a byte array that may not be aligned for them.
  for (int offset = 0; offset + static_cast<int>(sizeof(SG_Quad)) <= items.size(); offset += sizeof(SG_Quad)) {
    SG_Quad quad;
    std::memcpy(quad.v, items.constData() + offset, sizeof(SG_Quad));
    options.quadPoints.push_back(quad);
  }
  // The field's signature entry, when one of its widgets has one.
  CSG_Signature* entry = nullptr;
  if (CSG_SignatureList* list = FindSignatureList(options.document)) {
    // Stops at the first control whose widget is in the signature list. If none is, entry stays
    // null and the common step makes a new field in options.rect.
    for (int i = 0; i < field->count_controls() && !entry; ++i)
      if (pdf_formcontrol* control = field->get_control(i)) entry = list->Find(control->get_widget());
  }
  if (entry) options.keepPosition = true;
  if (RunDialog(SG_DIALOG_SIGN, options, this) != 1) return 0;
  return SignWithOptions(view, entry, options, options.appearance != nullptr || entry != nullptr);
}

// Decides whether a field still waits for input. A null field counts as filled, so callers need
// not test for it.
bool CSG_Module::IsFieldUnfilled(pdf_formfield* field) {
  if (!field) return false;
  // Bit 1 of the field flags is PDF's read-only flag. Such a field cannot be filled by the user,
  // and the other three states allow it to stay empty.
  if ((field->get_field_flags() & 1) || field->is_na() || field->is_void() || field->is_allow_empty()) return false;
  switch (field->get_kind()) {
    case pdf_formfield::kind_file_select:
      return field->get_value_object() == nullptr;
    case pdf_formfield::kind_signature: {
      // A signature field whose "REVIEW" entry resolves to a dictionary or stream counts as filled
      // even without a value of its own.
      pdf_object* review = pdf_object::get_direct(pdf_object_dictionary::get_element(field->get_private_dict(), "REVIEW"));
      if (review && (review->type == pdf_type_dictionary || review->type == pdf_type_stream)) return false;
      return field->get_value_object() == nullptr;
    }
    default: {
      // Tested before the text, since a handwritten value may leave the text empty.
      if (field->has_handwriting_value()) return false;
      vl_widestring value;
      field->get_current_value(value);
      return value.is_empty();
    }
  }
}

// Reads the "Lock" dictionary of the signature field and appends the unfilled fields it covers.
// Without a form or a lock the lists stay as they were.
void CSG_Module::CollectUnfilledLockedFields(CSG_Signature* entry, QStringList& names, QStringList& displayNames) {
  pdf_interform* form = entry ? entry->GetPDFInterForm() : nullptr;
  pdf_object_dictionary* lock = entry ? pdf_object_dictionary::get_dict(entry->widgetDict, "Lock") : nullptr;
  if (!form || !lock) return;
  const vl_bytestring action = pdf_object_dictionary::get_string(lock, "Action");
  pdf_object_array* listed = pdf_object_dictionary::get_array(lock, "Fields");
  // Names must match in full: listing "a" does not cover "a.b".
  auto inList = [&](const vl_widestring& name) {
    for (int32_t i = 0; i < pdf_object_array::get_count(listed); ++i)
      if (pdf_object::get_unicode_text(pdf_object_array::get_element_value(listed, i)) == name) return true;
    return false;
  };
  const bool all = action == "All", include = action == "Include", exclude = action == "Exclude";
  // An unknown or missing action locks nothing, so no prompt appears.
  if (!all && !include && !exclude) return;
  for (int32_t i = 0; i < form->count_fields(); ++i) {
    pdf_formfield* field = form->get_field(i);
    // The field about to be signed is still empty and would otherwise report itself under "All".
    if (!field || field->get_field_dict() == entry->widgetDict) continue;
    const vl_widestring name = field->get_full_name();
    // With "Exclude" and "Fields" holding A, a form of A, B and C leaves B and C to be tested;
    // "Include" with the same list leaves A.
    if ((include && !inList(name)) || (exclude && inList(name))) continue;
    if (!IsFieldUnfilled(field)) continue;
    names << ToQt(name);
    const vl_widestring tip = field->get_alternate_name();
    // The alternate name is the text meant for users; the full name stands in when there is none.
    displayNames << ToQt(tip.is_empty() ? name : tip);
  }
}

// ---- the common step

int CSG_Module::SignWithOptions(CRF_PageView* view, CSG_Signature* entry, CSG_SignOptions& options,
                                bool buildAppearance) {
  // Marks the whole step, dialogs of the unlocking included, as signing in progress. The guard
  // resets the flag on each return.
  signing = true;
  struct guard {
    bool& flag;
    ~guard() { flag = false; }
  } clear{signing};
  CRF_Seal* seal = options.seal;
  // A token login the unlocking held and no signing used ends here.
  struct heldLogin {
    // Held by a local object so that success and each early return release the login alike. It is
    // declared after the flag's guard and therefore runs first, while signing is still set.
    CRF_Seal* seal;
    ~heldLogin() {
      if (seal) seal->ReleaseTokenLogin();
    }
  } releaseHeld{seal};
  CRF_Document* document = options.document ? options.document : (entry ? entry->GetDocument() : nullptr);
  if (!seal || !document) return 0;
  // A seal the dialog has already unlocked is not unlocked twice, which could ask the user for the
  // password again.
  if (!options.sealUnlocked) {
    CRF_SealStore* store = reader->GetCertificateStore();
    if (!seal->Unlock(store ? store->reader : nullptr, RF_GetReaderWidget(reader))) return 0;
  }

  // The chain, only in the browser client and when asked for.
  if (RF_SecurityIsClientMode() && reader->verifyCertWhenSign && seal->certificate) {
    X509_STORE* store = reader->GetX509Store();
    bool known = false;
    if (store) {
      // The get0 calls lend their objects: neither the list nor the certificates in it are freed
      // here.
      STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
      for (int i = 0; i < sk_X509_OBJECT_num(objects) && !known; ++i) {
        X509* held = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
        known = held && X509_cmp(held, seal->certificate) == 0;
      }
    }
    // A certificate held in the store itself needs no chain check. Without a store, known stays
    // false and the chain is checked.
    if (!known) {
      const int32_t status = RF_VerifyCertificateChain(store, seal->certificate, seal->ca_certificates, nullptr, true);
      // An untrusted issuer or an unknown revocation state does not stop the signing; each status
      // outside these three does, with its text shown.
      if (status != RF_CHAIN_VALID && status != RF_CHAIN_NOT_TRUSTED && status != RF_CHAIN_REVOCATION_UNKNOWN) {
        Warn(reader, CRF_Certificate::GetChainStatusText(status));
        return 0;
      }
    }
  }

  // The output: a new file in the private temporary folder.
  const QString output = g_outputPath ? g_outputPath(document) : RF_Md5OfDataViaTempFile(QString());
  // Tested before a field is made or a value written, so this return has no document change to
  // undo.
  if (output.isEmpty() || IsLockedByOther(output)) {
    if (!g_outputPath && !output.isEmpty()) QFile::remove(output);
    Warn(reader, Tr("The file is used by other process and can't be written!"));
    return 0;
  }

  // Taken once, so the same moment is passed on to Apply at the end.
  options.signingTime.set_now();
  vl_widestring userId = seal->owner, userName = seal->label;
  // Identifier and name are replaced together, so a seal without an owner never pairs its own
  // label with the reader's user.
  if (userId.is_empty()) {
    userId = reader->GetUserID();
    userName = reader->GetUserName();
  }
  CRF_Certificate certificate(seal->certificate, false);
  const vl_widestring signer = certificate.GetCommonName();
  const vl_bytestring serial = certificate.GetSerialNumber();
  CRF_Widget* reviewed = options.reviewedWidget;
  pdf_formfield* reviewedField = nullptr;
  if (reviewed && reviewed->GetFormControl()) reviewedField = reviewed->GetFormControl()->get_field();
  QStringList reviewNames;
  for (const QVariantMap& item : options.reviewFields) reviewNames << item.value("name").toString();

  // For a new signature "name" is empty, because the field is made only after this event. Both
  // review forms are reported: the single reviewed field and the names joined with ";".
  const SG_EventMembers started = {
      {"user_id", Utf8(userId)},
      {"user_name", Utf8(userName)},
      {"name", entry ? Utf8(entry->fullName) : std::string()},
      {"reason", Utf8(options.reason)},
      {"review", reviewed != nullptr || !options.reviewFields.isEmpty()},
      {"signer", Utf8(signer)},
      {"review_field", reviewedField ? Utf8(reviewedField->get_full_name()) : std::string()},
      {"review_fields", reviewNames.join(";").toUtf8().toStdString()},
      {"serial_number", std::string(serial.c_str(), static_cast<size_t>(serial.get_length()))}};
  reader->RaiseHostEvent(QStringLiteral("signatureStarted"), {QString::fromStdString(SG_WriteEventJson(started))});

  CSG_SignatureList* list = FindSignatureList(document);
  if (!list) {
    if (!g_outputPath) QFile::remove(output);
    return 0;
  }
  // Remembered now because entry is filled in just below; the cleanup and the final call both need
  // to know whether the field is new.
  const bool created = entry == nullptr;
  if (created) {
    entry = NewSignatureField(list, view, options.rect);
    if (!entry) return 0;
    if (reviewed) SetUpReviewWidget(entry, options);
    else (void)pdf_object_dictionary::set_at_rect(entry->widgetDict, "Rect", options.rect);
  }
  // Undoes a failed signing and yields 0, so callers can return it directly. Only a field made
  // here is removed; an existing one stays in the document.
  auto fail = [&]() {
    if (created) RemoveSignatureField(list, entry);
    if (!g_outputPath) QFile::remove(output);
    return 0;
  };
  // Copied before the appearance is built further down, which works on the entry and is not given
  // the options.
  if (options.appearance) entry->GetAppearanceSettings().CopyFrom(*options.appearance);

  CSG_SignatureDict* dict = entry->GetSignatureDict();
  if (!dict) return fail();
  if (!dict->params) dict->params = std::make_unique<CSG_SigningParams>();
  dict->params->seal = seal;
  dict->SetString("Name", &signer);
  // With a handwriting image the reason is a picture, so the text entry is left alone.
  if (!options.handwritingImage) dict->SetString("Reason", &options.reason);
  dict->SetFileAction(options.fileAction);
  // One reviewed field takes precedence over a list of fields. Its present value and whether it is
  // handwritten are stored before the signature is applied, as the old side of the review.
  if (reviewedField) {
    int handwriting = 0;
    CRF_InterForm* readerForm = document->GetInterForm();
    const vl_widestring old = readerForm ? readerForm->GetFormattedValue(reviewedField, handwriting) : vl_widestring();
    dict->SetOldValue(&old);
    dict->SetOldHW(handwriting != 0);
    if (options.appearance) {
      dict->SetReviewValue(&options.reviewValue);
      dict->SetReviewText(&options.appearance->reviewText);
    }
  } else if (!options.reviewFields.isEmpty()) {
    if (auto* widget = dynamic_cast<CRF_Widget*>(entry->GetWidget())) widget->SetReviewList(options.reviewFields);
  }
  dict->SetSerialNumber(&serial);
  const vl_widestring email = certificate.GetEmail();
  dict->SetString("ContactInfo", &email);
  dict->SetUserID(&userId);
  dict->SetUserName(&userName);
  const vl_widestring server = reader->GetServer();
  dict->SetServer(&server);
  const vl_widestring host = ToWide(QHostInfo::localHostName());
  dict->SetHost(&host);
  dict->SetString("Location", &host);
  const vl_widestring os = reader->GetSystemVersion();
  dict->SetOS(&os);
  const vl_widestring app = reader->GetAppName(), version = reader->GetAppVersion();
  dict->SetApp(&app);
  dict->SetAppVersion(&version);
  dict->CopyRecordReferences();

  // Certifying always takes the chosen permission; otherwise lockAll wins over a positive
  // permission. With neither, the value in params is left as it was.
  if (options.certify) {
    dict->params->certify = 1;
    dict->params->permission = options.permission;
    // "RZBH": the document needs an information dictionary first.
    pdf_document* pdf = document->GetPDFDocument();
    (void)pdf_field_states::get_info(pdf, true);
    {
      // The packet reaches the document when the metadata object goes.
      pdf_metadata metadata;
      metadata.load_from_document(pdf);
      metadata.set_string(vl_bytestring_view("RZBH"), options.certifyNumber, options.certifyNumber);
    }
  } else if (options.lockAll) {
    dict->params->permission = 4;
  } else if (options.permission > 0) {
    dict->params->permission = options.permission;
  }

  // Runs after the dictionary's texts are set and before Apply. The seal mask and handwriting
  // streams are passed on only if the build produced them.
  if (buildAppearance) {
    pdf_object_stream* sealMask = nullptr;
    pdf_object_stream* hwReason = nullptr;
    // Without the preview nothing is signed (the widget keeps what it had).
    if (!entry->BuildAppearance(this, &sealMask, &hwReason)) return fail();
    if (sealMask) dict->SetSealMask(sealMask);
    if (hwReason) dict->SetHWReason(hwReason);
  }
  // Kept in a local because Apply receives its address; for an existing field it gets null
  // instead.
  const vl_widestring newName = created ? entry->fullName : vl_widestring();
  const int applied = dict->Apply(ToWide(output), created ? &newName : nullptr, options.signingTime);
  // The last point of failure: a zero result takes a new field out again and removes the temporary
  // output.
  if (!applied) return fail();
  return 1;
}
