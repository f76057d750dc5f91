/*
 * Gives scripts access to one annotation's visibility, name and subtype. The three getters and the
 * two working setters look the weakly held annotation up anew at each call, and one that is gone
 * gives an empty success instead of an error. Changes go straight into the annotation's
 * dictionary, under F for the flags and NM for the name.
 */
#include "reader/modules/JavaScript/js_annot.h"

#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_object.h"
#include "reader/modules/JavaScript/js_glue.h"

namespace {

// Bits of the dictionary's F entry as PDF numbers them: positions 1, 2, 3 and 6.
constexpr int kInvisible = 1, kHidden = 2, kPrint = 4, kNoView = 32;

}  // namespace

CJS_CallResult CJS_Annot::get_hidden(CJS_Runtime* runtime) {
  CRF_Annot* annot = annot_.Get();
  if (!annot) return CJS_CallResult::Ok();
  // One of the three bits is enough: flags 36 (print and no-view) read as hidden, since 36 & 35 is
  // 32.
  const int flags = annot->GetFlags();
  return CJS_CallResult::Ok(v8::Boolean::New(runtime->GetIsolate(), (flags & (kInvisible | kHidden | kNoView)) != 0));
}

CJS_CallResult CJS_Annot::set_hidden(CJS_Runtime* runtime, v8::Local<v8::Value> value) {
  const bool hide = !value.IsEmpty() && value->BooleanValue(runtime->GetIsolate());
  CRF_Annot* annot = annot_.Get();
  if (!annot) return CJS_CallResult::Ok();
  int flags = annot->GetFlags();
  // A negative number has its high bits set, and these would be carried into F, so the flags start
  // from 0 instead.
  if (flags < 0) flags = 0;
  // Hiding and showing are not exact opposites. Flags 0 become 35 when hidden and 4 when shown
  // again, so the annotation gains the print bit. Other bits stay as they were.
  if (hide)
    flags = (flags & ~kPrint) | kInvisible | kHidden | kNoView;
  else
    flags = (flags & ~(kInvisible | kHidden | kNoView)) | kPrint;
  if (pdf_object_dictionary* dict = annot->GetAnnotDict()) pdf_object_dictionary::set_at_integer(dict, "F", flags);
  return CJS_CallResult::Ok();
}

CJS_CallResult CJS_Annot::get_name(CJS_Runtime* runtime) {
  CRF_Annot* annot = annot_.Get();
  if (!annot) return CJS_CallResult::Ok();
  pdf_object_dictionary* dict = annot->GetAnnotDict();
  return CJS_CallResult::Ok(
      runtime->NewString(dict ? pdf_object_dictionary::get_unicode_text(dict, "NM") : vl_widestring()));
}

CJS_CallResult CJS_Annot::set_name(CJS_Runtime* runtime, v8::Local<v8::Value> value) {
  // Converted before the weak pointer is read, so that script code run by a conversion to string
  // cannot leave a stale annotation in hand.
  const vl_widestring text = runtime->ToWideString(value);
  CRF_Annot* annot = annot_.Get();
  pdf_object_dictionary* dict = annot ? annot->GetAnnotDict() : nullptr;
  if (!dict) return CJS_CallResult::Ok();
  // An empty text removes the entry. When there is none, the dictionary is not marked modified.
  if (!text.is_empty()) {
    pdf_object_dictionary::set_at_string(dict, "NM", pdf_encode_text(text.c_str(), text.get_length()));
  } else if (pdf_object_dictionary::key_exist(dict, "NM")) {
    // Removed through the dictionary so that the old string is released
    // too (the bare map removal would leave it behind).
    pdf_object_dictionary::remove_at(dict, "NM");
    pdf_object::set_modified(dict);
  }
  return CJS_CallResult::Ok();
}

CJS_CallResult CJS_Annot::get_type(CJS_Runtime* runtime) {
  CRF_Annot* annot = annot_.Get();
  if (!annot) return CJS_CallResult::Ok();
  vl_bytestring subtype;
  annot->GetSubtype(subtype);
  return CJS_CallResult::Ok(runtime->NewString(vl_widestring::from_local_bytestring(subtype)));
}

CJS_CallResult CJS_Annot::set_type(CJS_Runtime*, v8::Local<v8::Value>) { return RefuseReadOnly(); }

namespace {

const CJS_PropertyRow kAnnotProperties[] = {
    CJS_PROPERTY(CJS_Annot, hidden),
    CJS_PROPERTY(CJS_Annot, name),
    CJS_PROPERTY(CJS_Annot, type),
};

}  // namespace

void CJS_Annot::DefineClass(CJS_Runtime* runtime) {
  CJS_ClassTables tables;
  tables.properties = kAnnotProperties;
  tables.propertyCount = std::size(kAnnotProperties);
  CJS_DefineNativeClass<CJS_Annot>(runtime, VLJS_DYNAMIC, tables);
}
