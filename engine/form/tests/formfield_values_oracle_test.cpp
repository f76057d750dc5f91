// Outside oracles: values written through the field operations, saved in
// full, read back by pdf-lib (node) and checked by qpdf.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "engine/form/tests/formfield_values_support.h"
#include "engine/pdf/tests/writer_test_support.h"
#include "tests/support/vl_engine_fixture.h"
#include "tests/support/vl_oracle_tool.h"

using namespace fieldtest;

namespace {

class formfield_values_oracle_test : public vl_engine_test {};

using formtest::pdflib_node_path;

using readings = std::map<std::string, std::string>;

// name -> value as pdf-lib reads it; lists joined with "|".
readings pdflib_values(const std::string& node_path, const std::string& bytes) {
  const std::string pdf = pdftest::temp_path("f2_values.pdf");
  pdftest::write_file(pdf, bytes);
  const std::vector<std::string> lines = formtest::pdflib_lines(
      node_path, "PDFDocument, PDFTextField, PDFCheckBox, PDFRadioGroup, PDFDropdown, PDFOptionList",
      "  for (const f of doc.getForm().getFields()) {\n"
      "    let v = '?';\n"
      "    if (f instanceof PDFTextField) v = f.getText() ?? '';\n"
      "    else if (f instanceof PDFCheckBox) v = f.isChecked() ? 'checked' : 'unchecked';\n"
      "    else if (f instanceof PDFRadioGroup) v = f.getSelected() ?? '';\n"
      "    else if (f instanceof PDFDropdown || f instanceof PDFOptionList) v = f.getSelected().join('|');\n"
      "    console.log(f.getName() + '\\t' + v);\n"
      "  }\n",
      pdf, "f2_values.js");
  std::remove(pdf.c_str());
  readings out;
  for (const std::string& line : lines) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) out[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return out;
}

// The same readings through our own operations on the reopened file.
readings our_values(pdf_document* doc) {
  pdf_interform form(doc);
  readings out;
  for (int32_t i = 0; i < form.count_fields(); ++i) {
    pdf_formfield* f = form.get_field(i);
    vl_widestring value;
    f->get_value(value, false);
    std::string text = u8(value);
    if (f->get_kind() == pdf_formfield::kind_check_box) text = text.empty() ? "unchecked" : "checked";
    if (f->get_kind() == pdf_formfield::kind_list_box) {
      pdf_text_list selected;
      f->get_selected_values(selected);
      text.clear();
      for (const std::string& s : texts(selected)) text += (text.empty() ? "" : "|") + s;
    }
    out[u8(f->get_full_name())] = text;
  }
  return out;
}

TEST_F(formfield_values_oracle_test, pdf_lib_reads_our_values_after_a_full_save) {
  mem_form m;
  pdf_object_dictionary* page = m.doc.create_new_page(0);
  ASSERT_NE(page, nullptr);
  pdf_object_array* annots = pdf_new_array();
  (void)pdf_object_dictionary::set_at(page, "Annots", annots);
  auto on_page = [&](pdf_object_dictionary* widget) {
    (void)pdf_object_dictionary::set_at_reference(widget, "P", &m.doc, page->objnum);
    (void)pdf_object_array::add_reference(annots, &m.doc, widget->objnum);
  };
  on_page(field(m, "name", "<< /FT /Tx /DA (/Helv 0 Tf 0 g) >>"));
  on_page(field(m, "note", "<< /FT /Tx /V (keep) /DV (reset) >>"));
  pdf_object_dictionary* consent = field(m, "consent", "<< /FT /Btn >>", nullptr, false);
  on_page(button_widget(m, consent, "Yes", "Off"));
  pdf_object_dictionary* arm = field(m, "arm", "<< /FT /Btn /Ff 49152 >>", nullptr, false);
  for (const char* s : {"A", "B", "C"}) on_page(button_widget(m, arm, s, "Off"));
  pdf_object_dictionary* site = field(m, "site", "<< /FT /Btn /Ff 49152 >>", nullptr, false);
  for (const char* s : {"x", "y"}) on_page(button_widget(m, site, s, "Off"));
  on_page(field(m, "visit", "<< /FT /Ch /Ff 131072 /Opt [(V1) [(V2) (Visit 2)] (V3)] >>"));
  on_page(field(m, "symptoms", "<< /FT /Ch /Ff 2097152 /Opt [(fever) (cough) (rash)] >>"));

  {
    pdf_interform form(&m.doc);
    auto get = [&](const char* n) { return form.get_field(0, w8(n)); };
    ASSERT_TRUE(get("name")->set_value(formtest::w(u"Ann \u00c5berg"), false, true, true));
    get("note")->set_rich_text_value(w8("rich"));
    ASSERT_TRUE(get("note")->reset_field());
    ASSERT_TRUE(get("consent")->check_control(0, true, true));
    ASSERT_TRUE(get("arm")->set_value(w8("B"), false, true, true));
    // An export value outside PDFDocEncoding turns the group into "Opt" form.
    get("site")->get_control(0)->set_export_value(formtest::w(u"\u0416"));
    ASSERT_TRUE(get("site")->check_control(0, true, true));
    ASSERT_TRUE(get("visit")->set_value(w8("V2"), false, true, true));
    ASSERT_TRUE(get("symptoms")->set_item_selection(2, true, true));
    ASSERT_TRUE(get("symptoms")->set_item_selection(0, true, true));
  }
  auto saved = writertest::save(&m.doc, 0);
  ASSERT_TRUE(saved);
  const readings expected = {{"name", "Ann \xC3\x85" "berg"}, {"note", "reset"}, {"consent", "checked"},
                             {"arm", "B"},    {"site", "\xD0\x96"},         {"visit", "V2"},
                             {"symptoms", "fever|rash"}};
  auto reopened = pdftest::open_bytes(*saved);
  ASSERT_EQ(reopened.code, 0);
  EXPECT_EQ(our_values(reopened.doc()), expected);

  const writertest::check_result check = writertest::qpdf_check(*saved);
  if (pdftest::have_tool("qpdf")) {
    EXPECT_TRUE(check.ok) << check.output;
  }
  const std::string node_path = pdflib_node_path();
  VL_REQUIRE_ORACLE(!node_path.empty(), "node with the npm package pdf-lib");
  EXPECT_EQ(pdflib_values(node_path, *saved), expected);
}

}  // namespace
