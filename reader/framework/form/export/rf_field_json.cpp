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

// One {"code", "title"} object per index of the two parallel lists.
Json::Value CodeArray(const pdf_text_list& codes, const pdf_text_list& titles) {
  Json::Value list(Json::arrayValue);
  for (int32_t i = 0; i < codes.get_size(); ++i) {
    Json::Value item(Json::objectValue);
    item["code"] = Utf8(codes.get_at(i));
    item["title"] = Utf8(i < titles.get_size() ? titles.get_at(i) : vl_widestring());
    list.append(item);
  }
  return list;
}

bool HasCalculation(pdf_formfield* field) {
  pdf_object_dictionary* actions =
      pdf_object::get_dict(pdf_formfield::get_inheritable_attr(field->get_field_dict(), "AA", 0));
  const pdf_object* calculate = actions ? pdf_object_dictionary::get_element_value(actions, "C") : nullptr;
  return calculate && (calculate->type == pdf_type_dictionary || calculate->type == pdf_type_stream);
}

}  // namespace

Json::Value RF_DescribeField(pdf_formfield* field, const RF_FieldValue& value, const vl_widestring& displayValue) {
  Json::Value out(Json::objectValue);
  if (!field) return out;
  vl_widestring text;
  out["ext"] = false;
  out["name"] = Utf8(field->get_full_name());
  const std::string alternate = Utf8(field->get_alternate_name());
  out["cn_name"] = alternate;
  out["alt_name"] = alternate;
  field->get_ds_name(text);
  out["ds_name"] = Utf8(text);
  out["controls"] = field->count_controls();
  out["type"] = Bytes(value.kind);
  out["control_type"] = field->get_field_type();
  out["rtf"] = field->get_kind() == pdf_formfield::kind_rich_text;
  out["hw"] = value.handwriting != 0;
  out["HW"] = field->is_handwriting_field();
  const pdf_sigfield signature(field->get_field_dict());
  const bool signedValue = pdf_object_dictionary::get_dict(field->get_field_dict(), "V") != nullptr;
  out["sign_date"] = signedValue ? Utf8(signature.get_signing_time()) : std::string();
  out["sign_user"] = signedValue ? Utf8(signature.get_signer_name()) : std::string();
  field->get_value_params(text);
  out["value_params"] = Utf8(text);
  out["value"] = Utf8(value.value);
  out["display_value"] = Utf8(displayValue);
  out["visible"] = field->has_visible_control();
  field->get_code_name(text);
  out["code_name"] = Utf8(text);
  {
    pdf_text_list codes, titles;
    field->get_code_list(codes, titles);
    out["codes"] = CodeArray(codes, titles);
  }
  field->get_terms(text);
  out["terms"] = Utf8(text);
  field->get_term_category(text);
  out["term_category"] = Utf8(text);
  {
    pdf_text_list exports, labels;
    field->get_options(exports, labels);
    out["embeded_codes"] = CodeArray(exports, labels);
  }
  field->get_ds_data(text);
  out["ds_data"] = Utf8(text);
  out["calculate"] = HasCalculation(field);
  return out;
}

Json::Value RF_DescribeExtraField(pdf_object_dictionary* entry, const RF_FieldValue& value) {
  Json::Value out(Json::objectValue);
  const pdf_extra_field extra(entry);
  out["ext"] = true;
  out["name"] = Utf8(extra.get_name());
  const std::string alternate = Utf8(extra.get_alt_name());
  out["cn_name"] = alternate;
  out["alt_name"] = alternate;
  out["ds_name"] = Utf8(extra.get_ds_name());
  out["controls"] = 0;
  out["type"] = Bytes(value.kind);
  out["control_type"] = 0;
  out["rtf"] = false;
  out["hw"] = value.handwriting != 0;
  out["HW"] = false;
  out["sign_date"] = std::string();
  out["sign_user"] = std::string();
  out["value_params"] = std::string();
  out["value"] = Utf8(value.value);
  out["display_value"] = Utf8(value.value);
  out["visible"] = false;
  out["code_name"] = Utf8(extra.get_code_name());
  {
    pdf_text_list codes, titles;
    extra.get_code_list(codes, titles);
    out["codes"] = CodeArray(codes, titles);
  }
  out["terms"] = std::string();
  out["term_category"] = std::string();
  out["embeded_codes"] = Json::Value(Json::arrayValue);
  out["ds_data"] = Utf8(extra.get_ds());
  out["calculate"] = false;
  return out;
}

Json::Value RF_SelectMembers(const Json::Value& all, std::initializer_list<const char*> keys) {
  Json::Value out(Json::objectValue);
  for (const char* key : keys)
    if (all.isMember(key)) out[key] = all[key];
  return out;
}

std::string RF_StyledJson(const Json::Value& value) {
  Json::StyledWriter writer;
  return writer.write(value);
}

std::string RF_FastJson(const Json::Value& value) {
  Json::FastWriter writer;
  return writer.write(value);
}
