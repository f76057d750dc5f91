// What may still change and how a form starts over: clearing to the
// configured starting values, signature and handwriting locks, lock lists
// kept through renames, the latest review signature of a field and the
// handwriting value as Base64.
#include <QMutexLocker>

#include <climits>

#include "engine/base/pdf_datetime.h"
#include "engine/base/vl_base64.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_private_dict.h"
#include "engine/form/pdf_sigfield.h"
#include "engine/form/pdf_widget_appearance.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_parser.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/form/export/rf_form_config.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/rf_signature_status.h"

namespace {

vl_widestring FromBytes(const vl_bytestring& text) { return vl_widestring::from_utf8(text.c_str(), text.get_length()); }

// The document's signature list, asking the module to build it when the
// document is not the one it works on; null when there is none. The module
// is asked once per form: value reads over every field must not rebuild it.
const QList<IRF_SignatureEntry*>* SignatureList(CRF_Document* document) {
  IRF_SignatureStatus* status = document ? RF_GetSignatureStatus(document->GetReader()) : nullptr;
  if (!status) return nullptr;
  if (const QList<IRF_SignatureEntry*>* list = status->GetSignatureList(document)) return list;
  CRF_InterForm* form = document->GetInterForm(0);
  // The flag is set before the build, so a build that yields no list is not repeated by later
  // calls for this form. When the module already works on this document, a missing list is taken
  // as final.
  if (status->GetCurrentDocument() == document || (form && form->signatureListRequested)) return nullptr;
  if (form) form->signatureListRequested = 1;
  status->BuildSignatureList(document);
  return status->GetSignatureList(document);
}

// The starting value an "autoFill" text names.
vl_widestring AutoFillValue(CRF_Reader* reader, const vl_widestring& rule) {
  // Text without a leading "@" is itself the starting value. "@user" gives the reader's user name,
  // "@currentDate" and "@currentTime" the present moment, and any other "@x" the global value
  // named x, or empty text when there is none. The empty test comes first because at(0) needs a
  // character.
  if (rule.is_empty() || rule.at(0) != u'@') return rule;
  const vl_widestring source = rule.mid(1, rule.get_length() - 1);
  if (source.equals_ascii("user")) return reader->GetUserName();
  if (source.equals_ascii("currentDate")) return FromBytes(RF_CurrentDateText());
  if (source.equals_ascii("currentTime")) return FromBytes(RF_CurrentTimeText());
  vl_widestring value;
  if (!reader->GetGlobalValue(source, value)) return {};
  return value;
}

}  // namespace

// Does nothing unless the reader allows form editing, the document is loaded with file status 0,
// and at least one of the annotate and fill-form permissions is present. Read-only, push-button,
// signature and locked fields keep their values; the others are set to their starting value and
// each difference is recorded.
void CRF_InterForm::ClearForm() {
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  pdf_document* pdfDocument = document ? document->GetPDFDocument() : nullptr;
  if (!reader || !reader->editFormPermission || !pdfDocument || pdfDocument->get_file_status() != 0) return;
  if (!document->IsLoaded() || !(document->GetPermissions() & (RF_PERM_ANNOTATE | RF_PERM_FILL_FORM))) return;
  pdf_interform* engineForm = GetPDFInterForm();
  if (!engineForm) return;
  CRF_FormConfig* config = GetFormConfig();
  pdf_field_list fields;
  if (!engineForm->collect_fields(fields)) return;
  for (int32_t i = 0; i < fields.get_size(); ++i) {
    pdf_formfield* field = fields[i];
    const int32_t type = field ? field->get_field_type() : 0;
    if (!field || field->is_read_only() || type == pdf_formfield::type_push_button ||
        type == pdf_formfield::type_signature)
      continue;
    const vl_widestring name = field->get_full_name();
    if (IsFieldSignatureLocked(name)) continue;
    // Three cases: a field unknown to the configuration starts empty, a configured field with an
    // "autoFill" rule gets what the rule yields, and a configured field without a rule is asked
    // for its own starting value.
    vl_widestring start;
    if (config && config->FindField(name)) {
      const vl_widestring rule = config->GetFieldAttribute(name, "autoFill");
      if (rule.is_empty())
        field->get_value(start, true);
      else
        start = AutoFillValue(reader, rule);
    }
    // The old text and handwriting flag must be read before set_value, since the modification
    // record below needs the state before clearing.
    int oldHandwriting = 0;
    const vl_widestring oldText = GetFormattedValue(field, oldHandwriting);
    // The start value is stored as it is; its formatted text is only shown.
    const vl_widestring& value = start;
    if (value != oldText) {
      field->set_value(value, false, false, false);
      const vl_widestring shown = OnFieldFormat(field, value);
      // Null when formatting changes nothing, so widgets get a separate display text only where it
      // differs from the stored value.
      const vl_widestring* text = shown == value ? nullptr : &shown;
      for (int32_t c = 0; c < field->count_controls(); ++c) {
        pdf_formcontrol* control = field->get_control(c);
        if (!control) continue;
        if (CRF_Widget* widget = widgets.value(control, nullptr))
          widget->RefreshValueAppearance(text, true);
        else
          (void)pdf_generate_widget_appearance(control->get_widget(), pdfDocument, form);
      }
    }
    const int na = field->is_na(), isVoid = field->is_void();
    // Read after the write, so it can be compared with the flag saved above. A field gets a record
    // when its text or its handwriting flag differs: "12" cleared to empty is recorded, while a
    // field already at its starting value is not. Fields without a name are left out, as the
    // record identifies a field by name.
    const int newHandwriting = field->has_handwriting_value() ? 1 : 0;
    if (name.is_empty() || (value == oldText && newHandwriting == oldHandwriting)) continue;
    pdf_datetime now;
    now.set_now();
    // The na and void marks are passed for both the old and the new side, because clearing doesn't
    // touch them.
    document->AddModifyRecord(nullptr, now, 1, 0, &name, &oldText, na, isVoid, oldHandwriting, &value, na, isVoid,
                              newHandwriting, vl_widestring());
  }
  // Runs once after the loop, so calculations and checks see every field already cleared rather
  // than a mix of old and new values.
  ClearFieldQueries();
  OnInitialize();
  OnLogicalControl(nullptr);
  OnCalculate(nullptr);
  OnLogicalVerify(nullptr);
}

// A document without a signature list locks nothing, not even through handwriting values. With a
// list, the signature module is asked first, and the names locked by handwriting are gathered only
// if it reports no lock.
int CRF_InterForm::IsFieldSignatureLocked(const vl_widestring& fullName) {
  QMutexLocker locker(&formLock);
  if (!SignatureList(document)) return 0;
  if (RF_GetSignatureStatus(document->GetReader())->IsFieldSignatureLocked(document, fullName)) return 1;
  const std::u16string key(fullName.view().to_std());
  // Within a LockPass the names are collected at the first question and reused, so handwriting
  // added or removed during the pass doesn't alter the answers. Outside a pass every question
  // walks all fields again and reflects their current values.
  if (lockPasses > 0) {
    if (!passLocks) passLocks = HandwritingLockedNames();
    return passLocks->count(key) ? 1 : 0;
  }
  return HandwritingLockedNames().count(key) ? 1 : 0;
}

// Keep one of these alive around a loop that asks about many fields. Passes can nest because they
// are counted, and a null owner makes the object do nothing.
CRF_InterForm::LockPass::LockPass(CRF_InterForm* owner) : form(owner) {
  if (!form) return;
  QMutexLocker locker(&form->formLock);
  ++form->lockPasses;
}

CRF_InterForm::LockPass::~LockPass() {
  if (!form) return;
  QMutexLocker locker(&form->formLock);
  // Only the end of the outermost pass drops the cached names. With two nested passes the count
  // goes from 2 to 1 and the cache stays; at 0 it is released, so the next pass collects anew.
  if (--form->lockPasses == 0) form->passLocks.reset();
}

// For callers that collected the handwriting locks themselves, as the state and export texts do.
// It neither looks for a signature list nor asks for one to be built, so the caller must have
// settled that first.
int CRF_InterForm::IsFieldSignatureLocked(const vl_widestring& fullName,
                                          const std::unordered_set<std::u16string>& handwritingLocks) {
  QMutexLocker locker(&formLock);
  IRF_SignatureStatus* status = document ? RF_GetSignatureStatus(document->GetReader()) : nullptr;
  if (!status) return 0;
  if (status->IsFieldSignatureLocked(document, fullName)) return 1;
  return handwritingLocks.count(std::u16string(fullName.view().to_std())) ? 1 : 0;
}

std::unordered_set<std::u16string> CRF_InterForm::HandwritingLockedNames() {
  // IsFieldSignatureLocked calls this while holding the same lock, so formLock has to be a mutex
  // that its owning thread can lock again.
  QMutexLocker locker(&formLock);
  std::unordered_set<std::u16string> out;
  pdf_interform* engineForm = GetPDFInterForm();
  const int32_t count = engineForm ? engineForm->count_fields() : 0;
  for (int32_t i = 0; i < count; ++i) {
    pdf_formfield* field = engineForm->get_field(i);
    if (!field || !field->has_handwriting_value()) continue;
    pdf_text_list names;
    // The lock list is read from the dictionary of any field with a handwriting value, whatever
    // its kind. Names locked by several fields end up in the set once.
    pdf_sigfield(field->get_field_dict()).get_lock_fields(engineForm, names);
    for (int32_t n = 0; n < names.get_size(); ++n) out.insert(std::u16string(names.get_at(n).view().to_std()));
  }
  return out;
}

// Keeps signature lock lists pointing at a field after its rename. Only entries equal to the whole
// old name change: renaming "a.b" leaves an entry "a.b.c" alone, so each affected full name needs
// its own call.
void CRF_InterForm::RenameLockedFieldName(const vl_widestring& oldName, const vl_widestring& newName) {
  pdf_interform* engineForm = GetPDFInterForm();
  const int32_t count = engineForm ? engineForm->count_fields() : 0;
  for (int32_t i = 0; i < count; ++i) {
    pdf_formfield* field = engineForm->get_field(i);
    if (!field || field->get_kind() != pdf_formfield::kind_signature) continue;
    pdf_object_dictionary* lock = pdf_object::get_dict(pdf_object_dictionary::get_element_value(field->get_field_dict(), "Lock"));
    pdf_object_array* names = pdf_object::get_array(pdf_object_dictionary::get_element_value(lock, "Fields"));
    for (int32_t n = 0; n < pdf_object_array::get_count(names); ++n) {
      pdf_object* element = pdf_object_array::get_element_value(names, n);
      if (!element || element->type != pdf_type_string || pdf_object::get_unicode_text(element) != oldName) continue;
      // The temporary string exists to encode the new name. Its bytes are put into the existing
      // element, which keeps its place in the array, and the temporary is released afterwards.
      pdf_object_string* renamed = pdf_object_string::create_from_unicode(newName.view());
      if (!renamed) return;
      auto* text = static_cast<pdf_object_string*>(element);
      text->bytes = renamed->bytes;
      text->hex = 0;
      pdf_object::release(renamed);
      pdf_object::set_modified(names);
    }
  }
}

// The form configuration wins over the reader's data specification. On 1 exactly one of the two
// outputs is set and the other is left untouched, so callers should start both at null to tell
// them apart; on 0 neither is set. Both are borrowed pointers that the caller must not free.
int CRF_InterForm::FindOptionList(const char16_t* name, vl_xml2_node*& configList,
                                  const std::vector<std::u16string>*& readerList) {
  const vl_widestring key = vl_widestring::construct(name);
  if (CRF_FormConfig* config = GetFormConfig()) {
    if (vl_xml2_node* list = config->FindDict(key)) {
      configList = list;
      return 1;
    }
  }
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  if (!reader || !reader->dataSpec) return 0;
  std::lock_guard<std::recursive_mutex> specLock(reader->dataSpec->mutex);
  const auto it = reader->dataSpec->optionLists.find(CRF_DataSpec::KeyOf(key));
  if (it == reader->dataSpec->optionLists.end()) return 0;
  readerList = &it->second;
  return 1;
}

// Appends names with the same precedence as FindOptionList. If the configuration has A and B and
// the reader has B and C, the result is A, B, C: the reader's B is left out because a lookup would
// find the configuration's list.
void CRF_InterForm::GetOptionListNames(std::vector<vl_widestring>& names) {
  CRF_FormConfig* config = GetFormConfig();
  if (config)
    for (const vl_widestring& name : config->GetDictNames()) names.push_back(name);
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  if (!reader || !reader->dataSpec) return;
  std::lock_guard<std::recursive_mutex> specLock(reader->dataSpec->mutex);
  for (const auto& entry : reader->dataSpec->optionLists) {
    const vl_widestring name = vl_widestring::construct(entry.first.data(), int32_t(entry.first.size()));
    if (!config || !config->FindDict(name)) names.push_back(name);
  }
}

// Finds the signature that most recently reviewed this field. Signature fields name the field they
// review under "Tabula" / "REVIEW", and the match is by object number, so a field whose dictionary
// has no number can't have a result.
pdf_object_dictionary* RF_GetLatestReviewSignature(CRF_Document* document, pdf_formfield* field) {
  const uint32_t fieldNumber = field && field->get_field_dict() ? field->get_field_dict()->objnum : 0;
  if (!fieldNumber) return nullptr;
  const QList<IRF_SignatureEntry*>* list = SignatureList(document);
  pdf_parser* parser = document ? document->GetParser() : nullptr;
  if (!list || list->isEmpty() || !parser) return nullptr;
  pdf_object_dictionary* latest = nullptr;
  int32_t latestOffset = INT_MIN;
  for (IRF_SignatureEntry* entry : *list) {
    pdf_object_dictionary* fieldDict = entry ? entry->GetFieldDict() : nullptr;
    pdf_object_dictionary* tabula = pdf_object_dictionary::get_dict(fieldDict, "Tabula");
    const pdf_object_dictionary* reviewed =
        pdf_object::get_dict(pdf_object_dictionary::get_element_value(tabula, "REVIEW"));
    if (!reviewed || reviewed->objnum != fieldNumber) continue;
    pdf_object_dictionary* value = pdf_as_dictionary(pdf_object_dictionary::get_element_value(fieldDict, "V"));
    // A signature field without a value has not been signed. The value must also be a numbered
    // object, because its file offset is looked up by that number.
    if (!value || !value->objnum) continue;
    // File position stands for time here: an incremental save appends to the file, so a later
    // signature lies at a higher offset. With offsets 1200, 5400 and 3000 the second wins, and on
    // a tie the first one found stays.
    const int32_t offset = parser->get_object_offset(value->objnum);
    if (!latest || offset > latestOffset) {
      latest = value;
      latestOffset = offset;
    }
  }
  return latest;
}

// Returns empty text when there is no field, no value stream or no data in it. A caller can't tell
// these cases apart.
vl_bytestring RF_GetHandwritingBase64(pdf_formfield* field) {
  pdf_object_stream* stream = field ? field->get_value_stream() : nullptr;
  if (!stream) return {};
  pdf_stream_acc data;
  data.load_all_data(stream);
  if (!data.get_data() || !data.get_size()) return {};
  const vl_bytestring_view bytes(reinterpret_cast<const char*>(data.get_data()), int32_t(data.get_size()));
  // Data already marked as Base64 is returned unchanged, since encoding it again would wrap it
  // twice. Other data is encoded here and grows by about a third, 3 bytes becoming 4 characters.
  if (field->get_handwriting_format().view() == vl_bytestring_view("Base64")) return vl_bytestring(bytes);
  vl_bytestring out;
  vl_base64_encode(vl_base64_encoder(), bytes, out);
  return out;
}
