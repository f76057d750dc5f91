#include "reader/framework/form/export/rf_field_json.h"

#include "engine/form/pdf_field_state.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_private_dict.h"
#include "engine/form/pdf_sigfield.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/form/export/rf_export_text.h"

namespace {

using rf_export::Bytes;
using rf_export::Utf8;
using Key = Json::StaticString;

// A text member; an empty text refers to a static string (no allocation for
// the many members that are empty).
Json::Value Str(const std::string& text) { return text.empty() ? Json::Value(Key("")) : Json::Value(text); }
Json::Value Str(const vl_widestring& text) {
  return text.is_empty() ? Json::Value(Key("")) : Json::Value(Utf8(text));
}

// One {"code", "title"} object per index of the two parallel lists.
Json::Value CodeArray(const pdf_text_list& codes, const pdf_text_list& titles) {
  Json::Value list(Json::arrayValue);
  for (int32_t i = 0; i < codes.get_size(); ++i) {
    Json::Value item(Json::objectValue);
    item[Key("code")] = Str(codes.get_at(i));
    item[Key("title")] = Str(i < titles.get_size() ? titles.get_at(i) : vl_widestring());
    list.append(std::move(item));
  }
  return list;
}

bool HasCalculation(pdf_formfield* field) {
  pdf_object_dictionary* actions =
      pdf_object::get_dict(pdf_formfield::get_inheritable_attr(field->get_field_dict(), "AA", 0));
  const pdf_object* calculate = actions ? pdf_object_dictionary::get_element_value(actions, "C") : nullptr;
  return calculate && (calculate->type == pdf_type_dictionary || calculate->type == pdf_type_stream);
}

// Sets out[key] when the member is wanted; the value is made only then.
template <typename Make>
void Put(Json::Value& out, uint64_t members, uint64_t member, const char* key, Make&& make) {
  if (members & member) out[Key(key)] = make();
}

Json::Value Text(pdf_formfield* field, void (pdf_formfield::*get)(vl_widestring&) const) {
  vl_widestring text;
  (field->*get)(text);
  return Str(text);
}

}  // namespace

void RF_DescribeField(pdf_formfield* field, const RF_FieldValue& value,
                      vl_widestring (*displayValue)(pdf_formfield*, const vl_widestring&), uint64_t members,
                      Json::Value& out) {
  if (!field) return;
  Put(out, members, rf_ext, "ext", [] { return false; });
  Put(out, members, rf_name, "name", [&] { return Str(field->get_full_name()); });
  if (members & (rf_cn_name | rf_alt_name)) {
    const Json::Value alternate(Str(field->get_alternate_name()));
    Put(out, members, rf_cn_name, "cn_name", [&] { return alternate; });
    Put(out, members, rf_alt_name, "alt_name", [&] { return alternate; });
  }
  Put(out, members, rf_ds_name, "ds_name", [&] { return Text(field, &pdf_formfield::get_ds_name); });
  Put(out, members, rf_controls, "controls", [&] { return field->count_controls(); });
  Put(out, members, rf_type, "type", [&] { return Str(Bytes(value.kind)); });
  Put(out, members, rf_control_type, "control_type", [&] { return field->get_field_type(); });
  Put(out, members, rf_rtf, "rtf", [&] { return field->get_kind() == pdf_formfield::kind_rich_text; });
  Put(out, members, rf_hw, "hw", [&] { return value.handwriting != 0; });
  Put(out, members, rf_HW, "HW", [&] { return field->is_handwriting_field(); });
  // The signature value ("V" as a dictionary): signing time and signer.
  const pdf_sigfield signature(field->get_field_dict());
  Put(out, members, rf_sign_date, "sign_date", [&] { return Str(signature.get_signing_time()); });
  Put(out, members, rf_sign_user, "sign_user", [&] { return Str(signature.get_signer_name()); });
  Put(out, members, rf_value_params, "value_params", [&] { return Text(field, &pdf_formfield::get_value_params); });
  Put(out, members, rf_value, "value", [&] { return Str(value.value); });
  Put(out, members, rf_display_value, "display_value", [&] {
    return Str(displayValue ? displayValue(field, value.value) : value.value);
  });
  Put(out, members, rf_visible, "visible", [&] { return field->has_visible_control(); });
  Put(out, members, rf_code_name, "code_name", [&] { return Text(field, &pdf_formfield::get_code_name); });
  Put(out, members, rf_codes, "codes", [&] {
    pdf_text_list codes, titles;
    field->get_code_list(codes, titles);
    return CodeArray(codes, titles);
  });
  Put(out, members, rf_terms, "terms", [&] { return Text(field, &pdf_formfield::get_terms); });
  Put(out, members, rf_term_category, "term_category", [&] { return Text(field, &pdf_formfield::get_term_category); });
  Put(out, members, rf_embeded_codes, "embeded_codes", [&] {
    pdf_text_list exports, labels;
    field->get_options(exports, labels);
    return CodeArray(exports, labels);
  });
  Put(out, members, rf_ds_data, "ds_data", [&] { return Text(field, &pdf_formfield::get_ds_data); });
  Put(out, members, rf_calculate, "calculate", [&] { return HasCalculation(field); });
}

void RF_DescribeExtraField(pdf_object_dictionary* entry, const RF_FieldValue& value, uint64_t members,
                           Json::Value& out) {
  const pdf_extra_field extra(entry);
  const Json::Value empty(Key(""));
  Put(out, members, rf_ext, "ext", [] { return true; });
  Put(out, members, rf_name, "name", [&] { return Str(extra.get_name()); });
  if (members & (rf_cn_name | rf_alt_name)) {
    const Json::Value alternate(Str(extra.get_alt_name()));
    Put(out, members, rf_cn_name, "cn_name", [&] { return alternate; });
    Put(out, members, rf_alt_name, "alt_name", [&] { return alternate; });
  }
  Put(out, members, rf_ds_name, "ds_name", [&] { return Str(extra.get_ds_name()); });
  Put(out, members, rf_controls, "controls", [] { return 0; });
  Put(out, members, rf_type, "type", [&] { return Str(Bytes(value.kind)); });
  Put(out, members, rf_control_type, "control_type", [] { return 0; });
  Put(out, members, rf_rtf, "rtf", [] { return false; });
  Put(out, members, rf_hw, "hw", [&] { return value.handwriting != 0; });
  Put(out, members, rf_HW, "HW", [] { return false; });
  Put(out, members, rf_sign_date, "sign_date", [&] { return empty; });
  Put(out, members, rf_sign_user, "sign_user", [&] { return empty; });
  Put(out, members, rf_value_params, "value_params", [&] { return empty; });
  Put(out, members, rf_value, "value", [&] { return Str(value.value); });
  Put(out, members, rf_display_value, "display_value", [&] { return Str(value.value); });
  Put(out, members, rf_visible, "visible", [] { return false; });
  Put(out, members, rf_code_name, "code_name", [&] { return Str(extra.get_code_name()); });
  Put(out, members, rf_codes, "codes", [&] {
    pdf_text_list codes, titles;
    extra.get_code_list(codes, titles);
    return CodeArray(codes, titles);
  });
  Put(out, members, rf_terms, "terms", [&] { return empty; });
  Put(out, members, rf_term_category, "term_category", [&] { return empty; });
  Put(out, members, rf_embeded_codes, "embeded_codes", [] { return Json::Value(Json::arrayValue); });
  Put(out, members, rf_ds_data, "ds_data", [&] { return Str(extra.get_ds()); });
  Put(out, members, rf_calculate, "calculate", [] { return false; });
}

std::string RF_StyledJson(const Json::Value& value) {
  Json::StyledWriter writer;
  return writer.write(value);
}

std::string RF_FastJson(const Json::Value& value) {
  Json::FastWriter writer;
  return writer.write(value);
}
