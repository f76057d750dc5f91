/*
 * Reads and writes the value dictionary of one signature field, the object under "V". GetOrCreate
 * borrows the value the document holds or makes an unattached one; the getters and setters then
 * work on it or on a private dictionary inside it. ownsValue marks a value made here and is
 * dropped once the document numbers it or Clear lets it go. The DocMDP and FieldMDP methods append
 * to the same "Reference" array, and the DocMDP one may replace value by a numbered copy, so a
 * pointer to the old dictionary must not be kept across that call. Clear does not consult
 * CanClear; that check is the caller's.
 */
#include "reader/modules/Signature/sg_signature_dict.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/base/vl_memory.h"
#include "engine/form/pdf_interform.h"
#include "engine/graphics/vl_dib.h"
#include "engine/pdf/pdf_image_source.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/modules/Signature/sg_signature.h"
#include "reader/modules/Signature/sg_signature_handler.h"
#include "reader/modules/Signature/sg_signed_revision.h"
#include "reader/modules/Signature/sg_verify_result.h"

namespace {

// One pointer for the whole process; while it is null, Verify uses the built-in handlers.
SG_VerifyHook g_verifyHook = nullptr;

// Resolves a reference first, so a dictionary stored inline and one stored as an indirect object
// look the same to the callers.
pdf_object_dictionary* DictOf(pdf_object* object) { return pdf_object::get_dict(pdf_object::get_direct(object)); }

// Accepts a string as well as a name, so a "TransformMethod" written as (DocMDP) matches just like
// /DocMDP.
bool NameIs(const pdf_object* object, const char* name) {
  const pdf_object* direct = pdf_object::get_direct(object);
  return direct && (direct->type == pdf_type_name || direct->type == pdf_type_string) &&
         pdf_object::get_string(direct) == name;
}

bool SetText(pdf_object_dictionary* dict, const char* key, const vl_widestring& text) {
  pdf_object_string* string = pdf_object_string::create_from_unicode(text.view());
  return string && pdf_object_dictionary::set_at(dict, key, string);
}

}  // namespace

// Passing null brings the built-in verification back.
void SG_SetVerifyHook(SG_VerifyHook hook) { g_verifyHook = hook; }

// Finds the dictionary whose "V" belongs to the widget, climbing while each step is an only child.
// A widget without "V" whose parent has "Kids" [widget] and a "V" yields the parent; with "Kids"
// [widget, other] it yields the widget, since the value would be shared with another kid.
pdf_object_dictionary* SG_SignatureValueHolder(pdf_object_dictionary* widget) {
  if (!widget || DictOf(pdf_object_dictionary::get_element(widget, "V"))) return widget;
  const pdf_object_dictionary* child = widget;
  pdf_object_dictionary* parent = DictOf(pdf_object_dictionary::get_element(widget, "Parent"));
  // Broken files can link "Parent" in a circle: the loop ends when it meets the widget again or
  // after 32 levels.
  for (int depth = 0; parent && parent != widget && depth < 32; ++depth) {
    const pdf_object_array* kids = pdf_as_array(pdf_object_dictionary::get_element_value(parent, "Kids"));
    // Compares the resolved kid by address with the dictionary just climbed from, so a parent that
    // does not list this child back ends the search.
    if (pdf_object_array::get_count(kids) != 1 || pdf_object::get_dict(pdf_object_array::get_element_value(kids, 0)) != child)
      return widget;
    if (DictOf(pdf_object_dictionary::get_element(parent, "V"))) return parent;
    child = parent;
    parent = DictOf(pdf_object_dictionary::get_element(parent, "Parent"));
  }
  // No ancestor has a value: the widget itself is the answer, so a non-null widget gives a
  // non-null result.
  return widget;
}

// Makes a new wrapper on each call, which the caller owns. Despite the name, reuse happens for the
// value dictionary and not for the wrapper.
CSG_SignatureDict* CSG_SignatureDict::GetOrCreate(CSG_Signature* signature) {
  auto* dict = new CSG_SignatureDict(signature);
  if (signature) signature->GetPDFInterForm();  // makes the AcroForm when missing
  pdf_object_dictionary* field = signature ? signature->widgetDict : nullptr;
  // A kid widget's value may sit on its field when the field has no other widget.
  dict->value = DictOf(pdf_object_dictionary::get_element(SG_SignatureValueHolder(field), "V"));
  // The fresh value is not put into the field here. Its "Contents" and "ByteRange" are null
  // objects, so IsSignedValue reports it as unsigned until signing fills both.
  if (!dict->value) {
    pdf_object_dictionary* created = pdf_new_dictionary();
    if (created) {
      pdf_object_dictionary::set_at(created, "Contents", pdf_new_null());
      pdf_object_dictionary::set_at(created, "ByteRange", pdf_new_null());
      pdf_object_dictionary::set_at_name(created, "Filter", vl_bytestring("Adobe.PPKLite"));
      pdf_object_dictionary::set_at_name(created, "SubFilter", vl_bytestring("adbe.pkcs7.detached"));
      pdf_object_dictionary::set_at_name(created, "Type", vl_bytestring("Sig"));
    }
    dict->value = created;
    dict->ownsValue = created != nullptr;
  }
  return dict;
}

CSG_SignatureDict::~CSG_SignatureDict() {
  // Only a dictionary made here and never attached is ours; anything else
  // belongs to the document (which may be gone already).
  if (ownsValue && value && value->objnum == 0 && !value->parent) pdf_object::destroy(value);
}

CRF_Document* CSG_SignatureDict::GetDocument() const { return owner ? owner->GetDocument() : nullptr; }

// Both halves are required: a non-empty "Contents" string and a "ByteRange" array. A prepared
// value with only one of them filled still counts as unsigned.
bool CSG_SignatureDict::IsSignedValue(const pdf_object_dictionary* value) {
  if (!value) return false;
  pdf_object* contents = pdf_object_dictionary::get_element_value(value, "Contents");
  pdf_object* range = pdf_object_dictionary::get_element_value(value, "ByteRange");
  return contents && contents->type == pdf_type_string &&
         !static_cast<pdf_object_string*>(contents)->bytes.is_empty() && range && range->type == pdf_type_array;
}

bool CSG_SignatureDict::IsCertification() const {
  // Signing parameters, when present, decide alone: permissions 1 to 3 mean certification, and 0
  // gives false even if "Reference" already holds a DocMDP entry.
  if (params) return params->permission >= 1 && params->permission <= 3;
  const pdf_object_array* references = pdf_object_dictionary::get_array(value, "Reference");
  for (int32_t i = 0; i < pdf_object_array::get_count(references); ++i) {
    const pdf_object_dictionary* reference = DictOf(pdf_object_array::get_element(references, i));
    if (reference && NameIs(pdf_object_dictionary::get_element(reference, "TransformMethod"), "DocMDP")) return true;
  }
  return false;
}

// The return value tells a missing key (0) from one that holds empty text (1); out is empty in
// both cases.
int CSG_SignatureDict::GetString(const char* key, vl_widestring& out) const {
  out = vl_widestring();
  if (!value || !pdf_object_dictionary::key_exist(value, key)) return 0;
  out = pdf_object_dictionary::get_unicode_text(value, key);
  return 1;
}

// A null pointer removes the key, while a pointer to an empty string stores an empty entry.
// Removing a key that is not there leaves the value unmarked as modified.
void CSG_SignatureDict::SetString(const char* key, const vl_widestring* text) {
  if (!value) return;
  if (text) {
    SetText(value, key, *text);
  } else if (pdf_object_dictionary::key_exist(value, key)) {
    pdf_object_dictionary::remove_at(value, key);
    pdf_object::set_modified(value);
  }
}

void CSG_SignatureDict::GetSigningTime(pdf_datetime& out) const {
  // The current time is the starting value, so a signature without "M" reports now and not a zero
  // date.
  out.set_now();
  const vl_bytestring m = pdf_object_dictionary::get_string(value, "M");
  if (!m.is_empty()) out.parse(m.view());
}

// Writes a PDF date with its zone. The sign is split off first because dividing a negative offset
// would put a minus into both parts: -330 minutes becomes magnitude 330, then 330 / 60 = 5 and 330
// % 60 = 30, written as -05'30'. An offset of 0 is written as +00'00'.
vl_bytestring CSG_SignatureDict::FormatSigningTime(const pdf_datetime& time) {
  const int32_t offset = time.offset_minutes();
  const bool negative = offset < 0;
  const int32_t magnitude = negative ? -offset : offset;
  char text[64];
  std::snprintf(text, sizeof text, "D:%04d%02d%02d%02d%02d%02d%c%02d'%02d'", time.year, time.month, time.day,
                time.hour, time.minute, time.second, negative ? '-' : '+', magnitude / 60, magnitude % 60);
  return vl_bytestring(text);
}

void CSG_SignatureDict::SetSigningTime(const pdf_datetime& time) {
  if (value) pdf_object_dictionary::set_at_string(value, "M", FormatSigningTime(time));
}

// Gives two uppercase digits for each stored byte, so zero bytes that pad the string appear in the
// result as well.
void CSG_SignatureDict::GetContentsHex(vl_bytestring& out) const {
  out = vl_bytestring();
  const vl_bytestring bytes = pdf_object_dictionary::get_string(value, "Contents");
  std::string hex;
  hex.reserve(static_cast<size_t>(bytes.get_length()) * 2);
  static const char digits[] = "0123456789ABCDEF";
  for (int32_t i = 0; i < bytes.get_length(); ++i) {
    // The cast comes before the shift because plain char may be signed: 0xA5 must give the indexes
    // 10 and 5, not a negative one.
    const auto byte = static_cast<uint8_t>(bytes.c_str()[i]);
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  out = vl_bytestring::construct(hex.data(), static_cast<int32_t>(hex.size()));
}

// Returns the private dictionary inside the value, which stays its owner. Null means there is no
// value, or no such dictionary when create is false, or that making it failed.
pdf_object_dictionary* CSG_SignatureDict::PrivateDict(bool create) {
  if (!value) return nullptr;
  if (pdf_object_dictionary* found = DictOf(pdf_object_dictionary::get_element(value, "Tabula"))) return found;
  if (!create) return nullptr;
  pdf_object_dictionary* created = pdf_new_dictionary();
  if (!created || !pdf_object_dictionary::set_at(value, "Tabula", created)) return nullptr;
  return created;
}

const pdf_object_dictionary* CSG_SignatureDict::PrivateDict() const {
  return value ? DictOf(pdf_object_dictionary::get_element(value, "Tabula")) : nullptr;
}

// Text is stored and the dictionary made on demand; null removes the key. SetPrivateTextKept
// differs in the null case.
void CSG_SignatureDict::SetPrivateText(const char* key, const vl_widestring* text) {
  if (text) {
    if (pdf_object_dictionary* tabula = PrivateDict(true)) SetText(tabula, key, *text);
    return;
  }
  // Looked up without creating, so removing a key cannot leave a new empty dictionary behind.
  pdf_object_dictionary* tabula = PrivateDict(false);
  if (!tabula) return;
  pdf_object_dictionary::remove_at(tabula, key);
  // The last key takes the private dictionary with it; tabula must not be used after this.
  if (pdf_object_dictionary::get_count(tabula) == 0) pdf_object_dictionary::remove_at(value, "Tabula");
  pdf_object::set_modified(value);
}

// Null is stored as empty text, so the key remains and GetPrivateTextIfPresent returns 1 for it,
// where SetPrivateText would have dropped it.
void CSG_SignatureDict::SetPrivateTextKept(const char* key, const vl_widestring* text) {
  if (pdf_object_dictionary* tabula = PrivateDict(true)) SetText(tabula, key, text ? *text : vl_widestring());
}

vl_widestring CSG_SignatureDict::GetPrivateText(const char* key) const {
  return pdf_object_dictionary::get_unicode_text(PrivateDict(), key);
}

int CSG_SignatureDict::GetPrivateTextIfPresent(const char* key, vl_widestring& out) const {
  const pdf_object_dictionary* tabula = PrivateDict();
  out = pdf_object_dictionary::get_unicode_text(tabula, key);
  return pdf_object_dictionary::key_exist(tabula, key) ? 1 : 0;
}

// The serial number is raw bytes and goes in as a byte string, without the Unicode conversion of
// SetText. Removal takes the shared path, which also drops an emptied private dictionary.
void CSG_SignatureDict::SetSerialNumber(const vl_bytestring* bytes) {
  if (bytes) {
    if (pdf_object_dictionary* tabula = PrivateDict(true))
      pdf_object_dictionary::set_at_string(tabula, "SerialNumber", *bytes);
    return;
  }
  SetPrivateText("SerialNumber", nullptr);
}

vl_bytestring CSG_SignatureDict::GetSerialNumber() const {
  return pdf_object_dictionary::get_string(PrivateDict(), "SerialNumber");
}

void CSG_SignatureDict::SetFileAction(int action) {
  if (pdf_object_dictionary* tabula = PrivateDict(true))
    pdf_object_dictionary::set_at_integer(tabula, "FileAction", action);
}

int CSG_SignatureDict::GetFileAction() const { return pdf_object_dictionary::get_integer(PrivateDict(), "FileAction"); }

void CSG_SignatureDict::SetOldHW(bool handwriting) {
  if (pdf_object_dictionary* tabula = PrivateDict(true))
    pdf_object_dictionary::set_at_boolean(tabula, "OldHW", handwriting);
}

// Requires a real boolean object: a missing key or a number 1 reads as false.
bool CSG_SignatureDict::GetOldHW() const {
  const pdf_object* flag = pdf_object_dictionary::get_element_value(PrivateDict(), "OldHW");
  return flag && flag->type == pdf_type_boolean && static_cast<const pdf_object_boolean*>(flag)->value != 0;
}

void CSG_SignatureDict::SetHWReason(pdf_object* image) {
  CRF_Document* document = GetDocument();
  if (!image || !document) return;
  // The picture is stored by reference and so needs an object number; one that already has a
  // number is reused and not registered twice.
  const uint32_t number = image->objnum ? image->objnum : MakeIndirect(image);
  if (pdf_object_dictionary* tabula = PrivateDict(true))
    pdf_object_dictionary::set_at_reference(tabula, "HWReason", document->GetPDFDocument(), number);
}

// Lets only a stream through, so GetHWReasonImage does not try to decode some other object found
// under the key.
pdf_object* CSG_SignatureDict::GetHWReason() const {
  pdf_object* image = pdf_object_dictionary::get_element_value(PrivateDict(), "HWReason");
  return image && image->type == pdf_type_stream ? image : nullptr;
}

// Decodes the handwriting picture and merges its soft mask into the alpha channel. A missing
// stream or a failed load or conversion gives a null QImage; without a mask the picture keeps the
// alpha of its own conversion.
QImage CSG_SignatureDict::GetHWReasonImage() const {
  const pdf_object_stream* stream = pdf_as_stream(GetHWReason());
  if (!stream) return QImage();
  CRF_Document* document = GetDocument();
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  auto* source = vl_new<pdf_image_source>();
  pdf_image_source* softMask = nullptr;
  uint32_t matte = 0;
  vl_dib* pixels = nullptr;
  vl_dib* alpha = nullptr;
  if (source && source->load(pdf ? pdf->get_page_data() : nullptr, stream, &softMask, &matte, nullptr, false)) {
    pixels = source->clone_convert(VL_DIB_ARGB);
    if (pixels && softMask) {
      vl_dib* mask = softMask->clone_convert(VL_DIB_8BPP_MASK);
      // A mask of another size is scaled to the picture.
      alpha = mask && (mask->width != pixels->width || mask->height != pixels->height)
                  ? mask->stretch_to(pixels->width, pixels->height)
                  : mask;
      // Frees the original when a scaled result took its place. Unscaled, alpha and mask are the
      // same object, which is released once at the end.
      if (alpha != mask) vl_delete(mask);
    }
  }
  QImage image;
  if (pixels && pixels->width > 0 && pixels->height > 0) {
    image = QImage(pixels->width, pixels->height, QImage::Format_ARGB32);
    // The null test covers a QImage that could not allocate its pixels; scanLine must not be
    // written to then.
    for (int32_t y = 0; y < pixels->height && !image.isNull(); ++y) {
      auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
      // Copies row by row, four bytes a pixel, since the two images may pad their rows
      // differently.
      std::memcpy(row, pixels->get_scanline(y), static_cast<size_t>(pixels->width) * 4);
      const uint8_t* mask = alpha ? alpha->get_scanline(y) : nullptr;
      if (mask)
        for (int32_t x = 0; x < pixels->width; ++x) row[x] = (row[x] & 0x00FFFFFFu) | static_cast<uint32_t>(mask[x]) << 24;
    }
  }
  // The QImage holds its own copy of the pixels by now, so the decoded bitmaps can go.
  vl_delete(alpha);
  vl_delete(pixels);
  vl_delete(softMask);
  vl_delete(source);
  return image;
}

void CSG_SignatureDict::SetSealMask(pdf_object* image) {
  CRF_Document* document = GetDocument();
  if (!image || !document) return;
  const uint32_t number = image->objnum ? image->objnum : MakeIndirect(image);
  if (pdf_object_dictionary* tabula = PrivateDict(true))
    pdf_object_dictionary::set_at_reference(tabula, "SealMask", document->GetPDFDocument(), number);
}

// Copies the two record entries of the document's information dictionary into the private
// dictionary, replacing earlier copies. Keys the document lacks are skipped, and with neither
// present no private dictionary is made.
void CSG_SignatureDict::CopyRecordReferences() {
  CRF_Document* document = GetDocument();
  pdf_object_dictionary* info = document && document->GetPDFDocument() ? document->GetPDFDocument()->get_info() : nullptr;
  if (!info) return;
  for (const char* key : {"DataRecords", "ModRecords"}) {
    // The entry is read unresolved, so a reference is cloned as a reference and not as the records
    // it points to.
    pdf_object* entry = pdf_object_dictionary::get_element(info, key);
    if (!entry) continue;
    pdf_object_dictionary* tabula = PrivateDict(true);
    pdf_object* copy = pdf_object::clone(entry, false);
    if (tabula && copy) pdf_object_dictionary::set_at(tabula, key, copy);
  }
}

// Registers an object with the document, which owns it from then on, and returns its number. The
// document's lock is held while the number is given out. 0 means that nothing was registered, and
// the object is still the caller's.
uint32_t CSG_SignatureDict::MakeIndirect(pdf_object* object) {
  CRF_Document* document = GetDocument();
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  if (!pdf || !object) return 0;
  std::lock_guard<vl_critical_section> lock(pdf->get_lock());
  const uint32_t number = pdf->add_indirect_object(object);
  pdf_object::set_modified(object);
  return number;
}

// Reuses an existing array so that a DocMDP and a FieldMDP entry can stand side by side in one
// signature.
pdf_object_array* CSG_SignatureDict::ReferenceArray() {
  pdf_object_array* references = pdf_as_array(pdf_object_dictionary::get_element(value, "Reference"));
  if (references) return references;
  references = pdf_new_array();
  if (!references || !pdf_object_dictionary::set_at(value, "Reference", references)) return nullptr;
  return references;
}

// Turns the signature into a certification: adds a DocMDP entry with the permission as "P" and
// points the catalog's "Perms" at this value. "Perms" refers to the value by object number, so a
// direct value has to become indirect on the way.
void CSG_SignatureDict::AddDocMDPReference(int permission) {
  CRF_Document* document = GetDocument();
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  pdf_object_dictionary* catalog = pdf ? pdf->get_root() : nullptr;
  if (!value || !catalog) return;
  pdf_object_dictionary* reference = pdf_new_dictionary();
  pdf_object_dictionary* transform = pdf_new_dictionary();
  if (!reference || !transform) {
    pdf_object::destroy(reference);
    pdf_object::destroy(transform);
    return;
  }
  pdf_object_dictionary::set_at_name(reference, "Type", vl_bytestring("SigRef"));
  pdf_object_dictionary::set_at_name(reference, "TransformMethod", vl_bytestring("DocMDP"));
  pdf_object_dictionary::set_at_integer(transform, "P", permission);
  pdf_object_dictionary::set_at_name(transform, "Type", vl_bytestring("TransformParams"));
  pdf_object_dictionary::set_at_name(transform, "V", vl_bytestring("1.2"));
  pdf_object_dictionary::set_at(reference, "TransformParams", transform);
  pdf_object_array* references = ReferenceArray();
  if (!references || !pdf_object_array::add_object(references, reference)) {
    if (!references) pdf_object::destroy(reference);
    return;
  }
  pdf_object_dictionary* perms = DictOf(pdf_object_dictionary::get_element(catalog, "Perms"));
  if (!perms) {
    perms = pdf_new_dictionary();
    if (!perms || !pdf_object_dictionary::set_at(catalog, "Perms", perms)) return;
  }
  uint32_t number = value->objnum;
  if (number == 0) {
    // The value moves from the field's direct entry to an indirect object.
    pdf_object_dictionary* field = owner ? owner->widgetDict : nullptr;
    // The same address under "V" means the field holds the value directly and owns it.
    const bool attached = field && pdf_object_dictionary::get_element(field, "V") == value;
    if (attached) {
      // The field's own dictionary cannot be registered, because writing the reference into "V"
      // below replaces it. A copy is registered instead, and value has to follow the copy.
      pdf_object* detached = pdf_object::clone(value, false);
      if (!detached) return;
      value = static_cast<pdf_object_dictionary*>(detached);
    }
    number = MakeIndirect(value);
    ownsValue = false;
    // A value that was never attached gets its number here, but its "V" is left for the caller to
    // write.
    if (attached) pdf_object_dictionary::set_at_reference(field, "V", pdf, number);
  }
  pdf_object_dictionary::set_at_reference(perms, "DocMDP", pdf, number);
  pdf_object::set_modified(catalog);
}

// Adds a FieldMDP entry with the action "Include" and returns its "Fields" array, still empty, for
// the caller to fill with the names of the locked fields. The array belongs to the transform
// dictionary; the caller must not free it.
pdf_object_array* CSG_SignatureDict::AddFieldMDPReference() {
  if (!value) return nullptr;
  pdf_object_dictionary* reference = pdf_new_dictionary();
  pdf_object_dictionary* transform = pdf_new_dictionary();
  pdf_object_array* fields = pdf_new_array();
  if (!reference || !transform || !fields) {
    pdf_object::destroy(reference);
    pdf_object::destroy(transform);
    pdf_object::destroy(fields);
    return nullptr;
  }
  pdf_object_dictionary::set_at_name(reference, "Type", vl_bytestring("SigRef"));
  pdf_object_dictionary::set_at_name(reference, "TransformMethod", vl_bytestring("FieldMDP"));
  pdf_object_dictionary::set_at_name(transform, "Action", vl_bytestring("Include"));
  pdf_object_dictionary::set_at(transform, "Fields", fields);
  pdf_object_dictionary::set_at_name(transform, "Type", vl_bytestring("TransformParams"));
  pdf_object_dictionary::set_at_name(transform, "V", vl_bytestring("1.2"));
  const uint32_t number = MakeIndirect(transform);
  CRF_Document* document = GetDocument();
  if (number == 0 || !document) {
    pdf_object::destroy(reference);
    // Once numbered, the transform belongs to the document, so it is destroyed here only if
    // registering failed. The fields array is already part of it and needs no separate release.
    if (number == 0) pdf_object::destroy(transform);
    return nullptr;
  }
  pdf_object_dictionary::set_at_reference(reference, "TransformParams", document->GetPDFDocument(), number);
  pdf_object_array* references = ReferenceArray();
  if (!references || !pdf_object_array::add_object(references, reference)) {
    if (!references) pdf_object::destroy(reference);
    return nullptr;
  }
  return fields;
}

void CSG_SignatureDict::Clear() {
  CRF_Document* document = GetDocument();
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  pdf_object_dictionary* field = owner ? owner->widgetDict : nullptr;
  if (!value) return;
  // The number and the kind of attachment are read before "V" is removed, because removing a
  // direct entry ends the life of the value itself.
  const uint32_t number = value->objnum;
  const bool attachedDirect = field && pdf_object_dictionary::get_element(field, "V") == value;
  if (field && pdf_object_dictionary::key_exist(field, "V")) pdf_object_dictionary::remove_at(field, "V");
  if (pdf_object_dictionary* catalog = pdf ? pdf->get_root() : nullptr) {
    pdf_object_dictionary* perms = DictOf(pdf_object_dictionary::get_element(catalog, "Perms"));
    // Only a DocMDP entry that names this value is dropped; another signature's certification
    // stays. The reference must be resolved before the indirect object is deleted below.
    if (perms && DictOf(pdf_object_dictionary::get_element(perms, "DocMDP")) == value) {
      pdf_object_dictionary::remove_at(perms, "DocMDP");
      // "Perms" goes only when nothing else is left in it.
      if (pdf_object_dictionary::get_count(perms) == 0) pdf_object_dictionary::remove_at(catalog, "Perms");
      pdf_object::set_modified(catalog);
    }
  }
  if (number != 0) {
    if (pdf) pdf->delete_indirect_object(number);  // the writer frees the number
  } else if (!attachedDirect && ownsValue) {
    pdf_object::destroy(value);  // a direct value still in the field went with "V"
  }
  // The wrapper outlives its value: later setters find null and do nothing, and a second Clear
  // returns early.
  value = nullptr;
  ownsValue = false;
}

// Every condition has to hold: changes allowed, the form-filling permission, clearing not disabled
// in the reader, the right on this field, the signer's own seal, and being the newest signature. A
// signature without a verify result fails.
bool CSG_SignatureDict::CanClear() const {
  CRF_Document* document = GetDocument();
  if (!document || !document->IsChangeAllowed()) return false;
  if (!(document->GetPermissions() & RF_PERM_FILL_FORM)) return false;
  CRF_Reader* reader = document->GetReader();
  if (!reader || reader->disableClearSignature) return false;
  // The user's own right on the signature field.
  if (!owner || !reader->HasFieldPermission(owner->fullName)) return false;
  if (!result || !result->IsSignerOwnSeal(reader)) return false;
  // Only the newest signature of the list can be cleared; revisions that
  // cannot be read allow nothing.
  CSG_SignedRevisionList* revisions = CSG_SignedRevisionList::Get(document);
  CSG_SignatureList* list = owner->list;
  if (!revisions || !list) return false;
  // Walks from the newest revision back and lets the first one with an entry in the list decide.
  // With revision fields 12, 15 and 20, where 20 is no longer listed, the signature of 15 may be
  // cleared and that of 12 may not.
  for (int i = revisions->GetCount() - 1; i >= 0; --i) {
    CSG_SignedRevision* revision = revisions->GetAt(i);
    CSG_Signature* found = list->FindByObjNum(revision->fieldObjNum);
    if (found) return found == owner;
  }
  // Reached when no revision matches a listed signature, which includes an empty revision list;
  // nothing newer stands in the way then.
  return true;
}

// An installed hook takes over completely and its result is returned unchanged; module is used
// only on that path.
int CSG_SignatureDict::Verify(IRF_Module* module, int showProgress) {
  if (g_verifyHook) return g_verifyHook(this, module, showProgress);
  // The handlers every reader has; the module's own registry comes in
  // through the hook.
  static const CSG_SignatureHandlerRegistry registry = [] {
    CSG_SignatureHandlerRegistry handlers;
    handlers.RegisterHandlers();
    return handlers;
  }();
  return SG_VerifySignature(this, registry, showProgress != 0);
}
