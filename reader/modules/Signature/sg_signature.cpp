#include "reader/modules/Signature/sg_signature.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMutexLocker>
#include <QProgressBar>
#include <algorithm>
#include <map>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_form_resources.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_private_dict.h"
#include "engine/form/pdf_sigfield.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/app/rf_js_runtime.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/signature/rf_signature_settings.h"
#include "reader/modules/Signature/sg_signature_dict.h"
#include "reader/modules/Signature/sg_verify_result.h"

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("CSG_SignatureList", text); }

pdf_object_dictionary* DictOf(pdf_object* object) { return pdf_object::get_dict(pdf_object::get_direct(object)); }

vl_bytestring TextOf(const pdf_object* object) { return pdf_object::get_string(pdf_object::get_direct(object)); }

bool IsName(const pdf_object* object, const char* name) {
  const pdf_object* direct = pdf_object::get_direct(object);
  return direct && direct->type == pdf_type_name && pdf_object::get_string(direct) == name;
}

std::vector<pdf_formfield*> AllFields(pdf_interform* form) {
  std::vector<pdf_formfield*> fields;
  for (int32_t i = 0; form && i < form->count_fields(); ++i)
    if (pdf_formfield* field = form->get_field(i)) fields.push_back(field);
  return fields;
}

bool ArrayHasName(const pdf_object_array* names, const vl_widestring& name) {
  for (int32_t i = 0; i < pdf_object_array::get_count(names); ++i)
    if (pdf_object::get_unicode_text(pdf_object_array::get_element_value(names, i)) == name) return true;
  return false;
}

}  // namespace

// ---- entries

CSG_Signature::CSG_Signature(pdf_object_dictionary* widget, CSG_SignatureList* owner)
    : CSG_Signature(widget, owner, pdf_formfield::get_full_name(widget)) {}

CSG_Signature::CSG_Signature(pdf_object_dictionary* widget, CSG_SignatureList* owner, vl_widestring name)
    : widgetDict(widget), list(owner), fullName(static_cast<vl_widestring&&>(name)) {}

CSG_Signature::~CSG_Signature() {
  // The widget dictionary belongs to the document.
  signatureDict.reset();
}

CSG_SignatureDict* CSG_Signature::GetSignatureDict() {
  if (!signatureDict) signatureDict.reset(CSG_SignatureDict::GetOrCreate(this));
  return signatureDict.get();
}

bool CSG_Signature::HasSignature() {
  CSG_SignatureDict* dict = GetSignatureDict();
  return dict && dict->HasSignature();
}

bool CSG_Signature::IsVerified() { return signatureDict && signatureDict->verified; }

int CSG_Signature::GetVerifyStatus() {
  return signatureDict && signatureDict->result ? signatureDict->result->status : 3;
}

CRF_Document* CSG_Signature::GetDocument() const { return list ? list->document : nullptr; }

pdf_interform* CSG_Signature::GetPDFInterForm() const { return list ? list->GetInterForm() : nullptr; }

QPixmap CSG_Signature::GetStatusPixmap() {
  if (!HasSignature()) return GetStatusIcon(0);
  if (!signatureDict->verified || !signatureDict->result) return GetStatusIcon(2);
  return signatureDict->result->GetListIcon(signatureDict->IsCertification());
}

// ---- locks

void CSG_Signature::LockFieldList(const std::vector<pdf_formfield*>& fields,
                                  std::vector<vl_widestring>& alreadyReadOnly) {
  std::vector<vl_widestring> locked;
  for (pdf_formfield* field : fields) {
    const vl_widestring name = field->get_full_name();
    if (field->is_read_only())
      alreadyReadOnly.push_back(name);
    else
      field->set_read_only(true);
    // Asked as the form layer asks: through the reader's signature slot.
    CRF_Document* document = GetDocument();
    IRF_SignatureStatus* signatures = document ? RF_GetSignatureStatus(document->GetReader()) : nullptr;
    if (!signatures || !signatures->IsFieldSignatureLocked(document, name)) locked.push_back(name);
  }
  CSG_SignatureDict* dict = GetSignatureDict();
  pdf_object_array* names = dict ? dict->AddFieldMDPReference() : nullptr;
  if (!names) return;
  for (const vl_widestring& name : locked) {
    pdf_object_string* text = pdf_object_string::create_from_unicode(name.view());
    if (text) pdf_object_array::add_object(names, text);
  }
  pdf_object::set_modified(names);
}

int CSG_Signature::ApplyLock(std::vector<vl_widestring>& alreadyReadOnly) {
  if (!widgetDict) return 0;
  if (pdf_object_dictionary::key_exist(widgetDict, "Lock")) {
    ApplyLockDictionary(DictOf(pdf_object_dictionary::get_element(widgetDict, "Lock")), alreadyReadOnly);
    return 1;
  }
  pdf_object_dictionary* actions = DictOf(pdf_object_dictionary::get_element(widgetDict, "AA"));
  pdf_object_dictionary* format = DictOf(pdf_object_dictionary::get_element(actions, "F"));
  if (!format) return 0;
  RunLockScript(pdf_object_dictionary::get_unicode_text(format, "JS"));
  return 1;
}

void CSG_Signature::ApplyLockDictionary(pdf_object_dictionary* lock, std::vector<vl_widestring>& alreadyReadOnly) {
  if (!lock) return;
  pdf_interform* form = GetPDFInterForm();
  const vl_bytestring action = TextOf(pdf_object_dictionary::get_element(lock, "Action"));
  if (action == "All") {
    LockFieldList(AllFields(form), alreadyReadOnly);
    return;
  }
  const pdf_object_array* names = pdf_object_dictionary::get_array(lock, "Fields");
  if (!names) return;
  std::vector<pdf_formfield*> chosen;
  if (action == "Include") {
    for (pdf_formfield* field : AllFields(form))
      if (ArrayHasName(names, field->get_full_name())) chosen.push_back(field);
  } else if (action == "Exclude") {
    std::map<std::u16string, pdf_formfield*> byName;
    for (pdf_formfield* field : AllFields(form)) {
      const vl_widestring name = field->get_full_name();
      byName.emplace(std::u16string(name.c_str(), static_cast<size_t>(name.get_length())), field);
    }
    for (auto it = byName.begin(); it != byName.end();) {
      const vl_widestring name(vl_widestring_view(it->first.data(), static_cast<int32_t>(it->first.size())));
      it = ArrayHasName(names, name) ? byName.erase(it) : std::next(it);
    }
    for (const auto& [name, field] : byName) chosen.push_back(field);
  }
  LockFieldList(chosen, alreadyReadOnly);
}

int CSG_Signature::LockAllFields(std::vector<vl_widestring>& alreadyReadOnly) {
  LockFieldList(AllFields(GetPDFInterForm()), alreadyReadOnly);
  return 1;
}

void CSG_Signature::RunLockScript(const vl_widestring& script) {
  CRF_Document* document = GetDocument();
  IRF_JSRuntime* runtime = document && !script.is_empty() ? document->GetScriptRuntime() : nullptr;
  if (!runtime) return;
  QMutexLocker locker(&document->lock);
  IRF_JSContext* context = runtime->NewEventContext();
  if (!context) return;
  context->SetExternalExecEvent();
  vl_widestring error;
  context->RunEventScript(script, error);
  runtime->ReleaseEventContext(context);
}

int CSG_Signature::IsFieldLocked(const vl_widestring& name) {
  pdf_object_dictionary* value = DictOf(pdf_object_dictionary::get_element(widgetDict, "V"));
  const pdf_object_array* references = pdf_object_dictionary::get_array(value, "Reference");
  for (int32_t i = 0; i < pdf_object_array::get_count(references); ++i) {
    const pdf_object_dictionary* reference = DictOf(pdf_object_array::get_element(references, i));
    if (!reference) continue;
    const vl_bytestring method = TextOf(pdf_object_dictionary::get_element(reference, "TransformMethod"));
    const pdf_object_dictionary* params = DictOf(pdf_object_dictionary::get_element(reference, "TransformParams"));
    if (method.is_empty() || !params) continue;
    const bool noChanges = pdf_object_dictionary::get_integer(params, "P") == 1;
    if (method == "DocMDP") {
      if (noChanges) return 1;
      continue;
    }
    if (noChanges) return 1;
    const vl_bytestring action = TextOf(pdf_object_dictionary::get_element(params, "Action"));
    const pdf_object_array* names = pdf_object_dictionary::get_array(params, "Fields");
    if (action == "All") return 1;
    if (action == "Include") {
      if (names && ArrayHasName(names, name)) return 1;
    } else if (action == "Exclude") {
      if (!names || !ArrayHasName(names, name)) return 1;
    }
  }
  return 0;
}

vl_widestring CSG_Signature::GetLockedFieldNames() {
  pdf_interform* form = GetPDFInterForm();
  if (!GetDocument() || !form) return vl_widestring();
  pdf_text_list names;
  pdf_sigfield(widgetDict).get_lock_fields(form, names);
  std::u16string joined;
  for (int32_t i = 0; i < names.get_size(); ++i) {
    if (i) joined += u',';
    const vl_widestring name = names.get_at(i);
    joined.append(name.c_str(), static_cast<size_t>(name.get_length()));
  }
  return vl_widestring(vl_widestring_view(joined.data(), static_cast<int32_t>(joined.size())));
}

int CSG_Signature::UnlockFields() {
  pdf_object_dictionary* value = DictOf(pdf_object_dictionary::get_element(widgetDict, "V"));
  const pdf_object_array* references = pdf_object_dictionary::get_array(value, "Reference");
  if (pdf_object_array::get_count(references) == 0) return 0;
  const pdf_object_dictionary* first = DictOf(pdf_object_array::get_element(references, 0));
  const pdf_object_dictionary* params = DictOf(pdf_object_dictionary::get_element(first, "TransformParams"));
  if (!params) return 0;
  pdf_interform* form = GetPDFInterForm();
  const vl_bytestring action = TextOf(pdf_object_dictionary::get_element(params, "Action"));
  const pdf_object_array* names = pdf_object_dictionary::get_array(params, "Fields");
  std::vector<pdf_formfield*> fields;
  if (action == "All") {
    fields = AllFields(form);
  } else if (action == "Include") {
    for (int32_t i = 0; form && i < pdf_object_array::get_count(names); ++i) {
      const vl_widestring name = pdf_object::get_unicode_text(pdf_object_array::get_element_value(names, i));
      if (pdf_formfield* field = form->get_field(0, name)) fields.push_back(field);
    }
  } else if (action == "Exclude") {
    for (pdf_formfield* field : AllFields(form))
      if (!names || !ArrayHasName(names, field->get_full_name())) fields.push_back(field);
  }
  pdf_text_list keep;
  pdf_sigfield(widgetDict).get_prev_readonly(keep);
  for (pdf_formfield* field : fields) {
    const vl_widestring name = field->get_full_name();
    bool kept = false;
    for (int32_t i = 0; i < keep.get_size() && !kept; ++i) kept = keep.get_at(i) == name;
    if (!kept) field->set_read_only(false);
  }
  return 1;
}

// ---- the list

CSG_SignatureList::CSG_SignatureList(CRF_Document* doc) : document(doc) {}

CSG_SignatureList::~CSG_SignatureList() {
  for (CSG_Signature* entry : entries) delete entry;
}

pdf_interform* CSG_SignatureList::GetInterForm() {
  CRF_InterForm* form = document ? document->GetInterForm() : nullptr;
  pdf_interform* engineForm = form ? form->GetEngineForm() : nullptr;
  if (!engineForm || engineForm->get_acroform()) return engineForm;
  // The engine form makes its AcroForm (indirect, "Helv" in "DR", a "DA")
  // when it first takes a font: no temporary field is needed.
  vl_bytestring name;
  pdf_font* helvetica = pdf_add_standard_form_font("Helvetica", document->GetPDFDocument());
  if (helvetica) engineForm->add_form_font(helvetica, name);
  pdf_object_dictionary* acroform = engineForm->get_acroform();
  if (acroform && !pdf_object_dictionary::get_array(acroform, "Fields")) {
    if (pdf_object_array* fields = pdf_new_array()) pdf_object_dictionary::set_at(acroform, "Fields", fields);
  }
  return engineForm;
}

CSG_Signature* CSG_SignatureList::AddField(pdf_formcontrol* control) {
  pdf_object_dictionary* widget = control ? control->get_widget() : nullptr;
  if (!widget) return nullptr;
  if (CSG_Signature* known = entries.value(widget, nullptr)) return known;
  pdf_formfield* field = control->get_field();
  // The name is decoded once; the value wrapper waits until it is asked for.
  auto* entry = field ? new CSG_Signature(widget, this, field->get_full_name()) : new CSG_Signature(widget, this);
  File(entry);
  return entry;
}

void CSG_SignatureList::File(CSG_Signature* entry) {
  pdf_object_dictionary* widget = entry->widgetDict;
  // Signed as the wrapper would say: the value on the widget, or on the
  // field of this one widget ("FT" may sit on either), carries contents and
  // a byte range.
  pdf_object_dictionary* value = DictOf(pdf_object_dictionary::get_element(SG_SignatureValueHolder(widget), "V"));
  const bool isSigned = CSG_SignatureDict::IsSignedValue(value);
  entries.insert(widget, entry);
  order.append(widget);
  (isSigned ? signedEntries : unsignedEntries).append(entry);
}

void CSG_SignatureList::AddPageWidgets() {
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  if (!pdf) return;
  // Looking up the last page first notes every page it passes on its way
  // (all of them in a flat page tree), so the walk below stays linear
  // instead of searching the tree again from its start for each page.
  if (pdf->get_page_count() > 1) (void)pdf->get_page(pdf->get_page_count() - 1);
  for (int32_t i = 0; i < pdf->get_page_count(); ++i) {
    const pdf_object_dictionary* page = pdf->get_page(i);
    const pdf_object_array* annots = page ? pdf_as_array(pdf_object_dictionary::get_element_value(page, "Annots")) : nullptr;
    for (int32_t k = 0; k < pdf_object_array::get_count(annots); ++k) {
      pdf_object_dictionary* widget = pdf_as_dictionary(pdf_object_array::get_element_value(annots, k));
      if (!widget || entries.contains(widget) || !IsName(pdf_object_dictionary::get_element(widget, "Subtype"), "Widget"))
        continue;
      if (!IsName(pdf_formfield::get_inheritable_attr(widget, "FT", 0), "Sig")) continue;
      File(new CSG_Signature(widget, this, pdf_formfield::get_full_name(widget)));
    }
  }
}

void CSG_SignatureList::AddFormFields(pdf_interform* form) {
  pdf_field_list fields;
  if (!form || !form->collect_fields(fields)) return;
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  const int count = static_cast<int>(fields.get_size());
  entries.reserve(entries.size() + count);
  order.reserve(order.size() + count);
  unsignedEntries.reserve(unsignedEntries.size() + count);
  for (pdf_formfield* field : fields) {
    if (!field || field->get_kind() != pdf_formfield::kind_signature) continue;
    for (int32_t k = 0; k < field->count_controls(); ++k) {
      pdf_formcontrol* control = field->get_control(k);
      if (IsSignatureControlOnPage(control, pdf)) AddField(control);
    }
  }
  // Signature widgets that only a page's "Annots" reaches: readers verify them too.
  AddPageWidgets();
}

bool CSG_SignatureList::IsSignatureControlOnPage(pdf_formcontrol* control, pdf_document* pdf) {
  if (!control || !pdf || !control->get_field() || control->get_field()->get_kind() != pdf_formfield::kind_signature)
    return false;
  const pdf_object* page = pdf_object_dictionary::get_element(control->get_widget(), "P");
  if (!page || page->type != pdf_type_reference) return false;
  return pdf->get_page_index(static_cast<const pdf_object_reference*>(page)->ref_objnum) >= 0;
}

CSG_Signature* CSG_SignatureList::RemoveEntry(CSG_Signature* entry) {
  if (!entry || !entries.contains(entry->widgetDict)) return nullptr;
  entries.remove(entry->widgetDict);
  order.removeOne(entry->widgetDict);
  signedEntries.removeOne(entry);
  unsignedEntries.removeOne(entry);
  if (signedEntries.isEmpty() && unsignedEntries.isEmpty()) {
    pdf_interform* form = GetInterForm();
    if (pdf_object_dictionary* acroform = form ? form->get_acroform() : nullptr) {
      pdf_object_dictionary::remove_at(acroform, "SigFlags");
      pdf_object::set_modified(acroform);
    }
  }
  entry->list = nullptr;
  if (document) document->MarkModified();
  return entry;
}

void CSG_SignatureList::UpdateSignedState(CSG_Signature* entry) {
  if (!entry) return;
  const bool isSigned = entry->HasSignature();
  QList<CSG_Signature*>& to = isSigned ? signedEntries : unsignedEntries;
  QList<CSG_Signature*>& from = isSigned ? unsignedEntries : signedEntries;
  from.removeOne(entry);
  if (!to.contains(entry)) to.append(entry);
}

void CSG_SignatureList::UpdateSigFlags(CSG_Signature* entry) {
  if (!active || !document) return;
  if (entry) UpdateSignedState(entry);
  if (!signedEntries.isEmpty()) {
    if (!document->isSigned) document->isSigned = 1;
    return;
  }
  if (document->isSigned) {
    document->isSigned = 0;
    pdf_interform* form = GetInterForm();
    if (pdf_object_dictionary* acroform = form ? form->get_acroform() : nullptr)
      pdf_object_dictionary::set_at_integer(acroform, "SigFlags", 1);
  }
}

void CSG_SignatureList::DropVerifiedState() {
  for (pdf_object_dictionary* widget : order) {
    CSG_Signature* entry = entries.value(widget, nullptr);
    if (!entry || !entry->signatureDict || !entry->signatureDict->verified || !entry->HasSignature()) continue;
    entry->signatureDict->verified = 0;
    if (active) UpdateSigFlags(entry);
  }
}

uint32_t CSG_SignatureList::GetPermissions() {
  uint32_t flags = document ? document->GetPermissions() : 0xFFFFFFFFu;
  if (signedEntries.isEmpty()) return flags;
  int level = 3;
  for (CSG_Signature* entry : signedEntries) {
    // A signed entry without its wrapper yet reads the widget's value as the
    // wrapper would.
    pdf_object_dictionary* value = entry->signatureDict
                                       ? entry->signatureDict->value
                                       : DictOf(pdf_object_dictionary::get_element(entry->widgetDict, "V"));
    if (value) level = std::min(level, static_cast<int>(GetDocMDPPermissions(value)));
  }
  if (level == 2) return flags & ~0x428u;
  if (level == 3) return flags & ~0x408u;
  return flags & ~0x528u;
}

int CSG_SignatureList::VerifyAll(IRF_Module* module) {
  // Events run between signatures: a second call, or a close, must not
  // touch the entries while this loop walks them.
  if (verifying || entries.isEmpty()) return 1;
  verifying = true;
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  QPointer<QProgressBar> bar = reader ? reader->CreateProgressBar() : nullptr;
  if (bar) {
    bar->setFormat(Tr("Verifying all signatures...") + QStringLiteral("%p%"));
    bar->setRange(0, static_cast<int>(order.size()));
    bar->setValue(0);
    bar->show();
  }
  const QList<pdf_object_dictionary*> walk = order;
  int visited = 0;
  for (pdf_object_dictionary* widget : walk) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (closePending) break;
    CSG_Signature* entry = entries.value(widget, nullptr);
    if (entry && entry->HasSignature()) entry->GetSignatureDict()->Verify(module, 1);
    ++visited;
    if (bar) bar->setValue(visited);
  }
  if (bar) {
    bar->hide();
    bar->reset();
  }
  verifying = false;
  if (closePending) delete this;  // the document closed meanwhile: its handler left the list to the loop
  return 1;
}

CSG_Signature* CSG_SignatureList::FindByObjNum(uint32_t objnum) const {
  if (objnum == 0) return nullptr;
  for (CSG_Signature* entry : signedEntries)
    if (entry->widgetDict && entry->widgetDict->objnum == objnum) return entry;
  return nullptr;
}

vl_widestring CSG_SignatureList::MakeUniqueName(const vl_widestring& base) {
  const std::u16string stem = base.is_empty() ? std::u16string(u"Signature")
                                              : std::u16string(base.c_str(), static_cast<size_t>(base.get_length()));
  pdf_interform* form = GetInterForm();
  for (int n = 0;; ++n) {
    const std::string digits = std::to_string(n);
    std::u16string name = stem;
    name.append(digits.begin(), digits.end());
    const vl_widestring candidate(vl_widestring_view(name.data(), static_cast<int32_t>(name.size())));
    if (!form || form->count_fields() == 0 || form->count_fields(candidate) == 0) return candidate;
  }
}

int CSG_SignatureList::GetReferenceLock(const vl_widestring& fullName) {
  for (pdf_object_dictionary* widget : order)
    if (CSG_Signature* entry = entries.value(widget, nullptr))
      if (entry->IsFieldLocked(fullName)) return 1;
  return 0;
}
