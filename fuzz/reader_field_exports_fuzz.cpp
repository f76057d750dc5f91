// The field texts on a hostile document: every field's and extra field's
// description in both writers (the value tree and the direct text, the
// pairs of "CodeList" and "Opt" included), the styled and compact texts,
// the reading order of the widgets and the form-data XML. Private
// dictionaries ("Tabula") and "FieldStates" entries come from the file.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/form/pdf_field_state.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "fuzz/reader_fuzz_support.h"
#include "reader/framework/form/export/rf_field_json.h"
#include "reader/framework/form/export/rf_form_data_xml.h"

namespace {

// Bounds the work per input; a hostile form may claim many fields.
constexpr int32_t max_fields = 512;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  reader_fuzz::opened_pdf pdf(data, size);
  pdf_document* document = pdf.document();
  if (!document) return 0;
  pdf_interform form(document);
  const uint64_t all = ~0ull;
  Json::Value tree(Json::arrayValue);
  std::vector<RF_JsonMembers> direct;
  std::map<std::string, RF_JsonMembers> keyed;
  const int32_t fields = form.count_fields() < max_fields ? form.count_fields() : max_fields;
  for (int32_t i = 0; i < fields; ++i) {
    pdf_formfield* field = form.get_field(i);
    if (!field) continue;
    RF_FieldValue value;
    field->get_value(value.value, false);
    value.kind = vl_bytestring(vl_bytestring_view("text"));
    Json::Value item(Json::objectValue);
    RF_DescribeField(field, value, nullptr, all, item);
    tree.append(item);
    direct.emplace_back();
    RF_DescribeField(field, value, nullptr, all, direct.back());
    const vl_bytestring name = field->get_full_name().to_utf8();
    keyed[std::string(name.c_str(), size_t(name.get_length()))] = direct.back();
  }
  const int32_t extras = form.count_extra_fields() < max_fields ? form.count_extra_fields() : max_fields;
  for (int32_t i = 0; i < extras; ++i) {
    pdf_object_dictionary* entry = form.get_extra_field(i);
    if (!entry) continue;
    RF_FieldValue value;
    Json::Value item(Json::objectValue);
    RF_DescribeExtraField(entry, value, all, item);
    tree.append(item);
    direct.emplace_back();
    RF_DescribeExtraField(entry, value, all, direct.back());
  }
  (void)RF_StyledJson(tree);
  (void)RF_FastJson(tree);
  (void)RF_StyledJson(direct);
  (void)RF_StyledJson(keyed);
  std::vector<WidgetOrderEntry> order;
  CollectWidgetOrder(document, &form, order);
  (void)BuildFormDataXml(document, vl_widestring(u"fuzz.pdf"));
  return 0;
}
