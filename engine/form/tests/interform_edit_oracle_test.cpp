// Outside oracles for structure edits and FDF export: after renames and
// deletions and a full save, pdf-lib (node) lists the names and widget
// counts we expect and qpdf finds nothing wrong; our FDF, filled into the
// blank form by pdftk, gives values that pdf-lib reads back equal to ours.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "engine/base/vl_binary_buf.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/tests/interform_test_support.h"
#include "engine/pdf/tests/writer_test_support.h"
#include "engine/render/pdf_fdf_document.h"
#include "tests/support/vl_engine_fixture.h"
#include "tests/support/vl_oracle_tool.h"

using namespace formtest;

namespace {

class interform_edit_oracle_test : public vl_engine_test {};

// One line per field: name, widget count and value as pdf-lib sees them.
std::map<std::string, std::pair<int, std::string>> pdf_lib_fields(const std::string& node_path,
                                                                  const std::string& pdf) {
  const std::vector<std::string> lines =
      pdflib_lines(node_path, "PDFDocument, PDFTextField, PDFCheckBox, PDFRadioGroup",
                   "  for (const f of doc.getForm().getFields()) {\n"
                   "    let v = '';\n"
                   "    if (f instanceof PDFTextField) v = f.getText() ?? '';\n"
                   "    else if (f instanceof PDFCheckBox) v = f.isChecked() ? 'checked' : 'unchecked';\n"
                   "    else if (f instanceof PDFRadioGroup) v = f.getSelected() ?? '';\n"
                   "    console.log(f.getName() + '\\t' + f.acroField.getWidgets().length + '\\t' +\n"
                   "                Buffer.from(v, 'utf8').toString('hex'));\n"
                   "  }\n",
                   pdf, "f3_edit_oracle.js");
  std::map<std::string, std::pair<int, std::string>> out;
  for (const std::string& line : lines) {
    const size_t t1 = line.find('\t');
    const size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
    if (t2 == std::string::npos) {
      ADD_FAILURE() << line;
      continue;
    }
    std::string hex = line.substr(t2 + 1), value;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) value += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    out[line.substr(0, t1)] = {std::atoi(line.c_str() + t1 + 1), value};
  }
  return out;
}

vl_bytestring b(const char* text) { return vl_bytestring(vl_bytestring_view(text)); }

// A widget on the page: listed in "Annots", pointing back with "P".
pdf_object_dictionary* on_page(mem_form& m, pdf_object_dictionary* page, pdf_object_dictionary* widget, float y) {
  (void)pdf_object_dictionary::set_at_reference(widget, "P", &m.doc, page->objnum);
  (void)pdf_object_dictionary::set_at_rect(widget, "Rect", vl_float_rect(20, y, 200, y + 20));
  pdf_object_array* annots = pdf_object_dictionary::get_array(page, "Annots");
  if (!annots) {
    annots = pdf_new_array();
    (void)pdf_object_dictionary::set_at(page, "Annots", annots);
  }
  (void)pdf_object_array::add_reference(annots, &m.doc, widget->objnum);
  return widget;
}

void give_state(pdf_object_dictionary* w, const char* on) {
  pdf_object_dictionary* ap = pdf_new_dictionary();
  pdf_object_dictionary* n = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at(n, on, pdf_new_dictionary());
  (void)pdf_object_dictionary::set_at(n, "Off", pdf_new_dictionary());
  (void)pdf_object_dictionary::set_at(ap, "N", n);
  (void)pdf_object_dictionary::set_at(w, "AP", ap);
  (void)pdf_object_dictionary::set_at_name(w, "AS", b("Off"));
}

struct edited_form {
  mem_form m;
  pdf_object_dictionary* page = nullptr;
  pdf_object_dictionary* name = nullptr;
  pdf_object_dictionary* age = nullptr;
  pdf_object_dictionary* smoker = nullptr;
  pdf_object_dictionary* sex_m = nullptr;
  pdf_object_dictionary* sex_f = nullptr;
};

// The hierarchy before the edits: patient.{name,age,note}, a two-widget
// text field "site", a check box and a two-widget radio group.
void build(edited_form& f) {
  mem_form& m = f.m;
  f.page = m.doc.create_new_page(0);
  ASSERT_NE(f.page, nullptr);
  (void)pdf_object_dictionary::set_at_string(m.acroform, "DA", b("/Helv 0 Tf 0 g"));
  pdf_object_dictionary* patient = m.node(nullptr, "patient");
  f.name = on_page(m, f.page, m.text_field(patient, "name"), 700);
  f.age = on_page(m, f.page, m.text_field(patient, "age"), 660);
  on_page(m, f.page, m.text_field(patient, "note"), 620);
  pdf_object_dictionary* site = m.node(nullptr, "site");
  mem_form::set_name(site, "FT", "Tx");
  on_page(m, f.page, m.node(site, nullptr, true), 580);
  on_page(m, f.page, m.node(site, nullptr, true), 540);
  f.smoker = on_page(m, f.page, m.node(nullptr, "smoker", true), 500);
  mem_form::set_name(f.smoker, "FT", "Btn");
  give_state(f.smoker, "Yes");
  pdf_object_dictionary* sex = m.node(nullptr, "sex");
  mem_form::set_name(sex, "FT", "Btn");
  (void)pdf_object_dictionary::set_at_integer(sex, "Ff", 0x8000 | 0x4000);
  f.sex_m = on_page(m, f.page, m.node(sex, nullptr, true), 460);
  give_state(f.sex_m, "M");
  f.sex_f = on_page(m, f.page, m.node(sex, nullptr, true), 420);
  give_state(f.sex_f, "F");
}

// Renames (split out of "site", merge, move, UTF-16) and deletions.
void edit(edited_form& f, pdf_interform& form) {
  struct step {
    const char* from;  // field name
    int widget;
    const char16_t* to;  // null: delete the control
  };
  const step steps[] = {
      {"patient.age", 0, u"vitals.age"},
      {"site", 1, u"centre"},
      {"patient.note", 0, u"centre"},
      {"patient.name", 0, u"patient.姓名"},
      {"centre", 0, nullptr},
  };
  for (const step& s : steps) {
    SCOPED_TRACE(s.from);
    pdf_formfield* field = form.get_field(0, w8(s.from));
    ASSERT_NE(field, nullptr);
    pdf_formcontrol* control = field->get_control(s.widget);
    ASSERT_NE(control, nullptr);
    if (s.to) {
      vl_widestring to = w(s.to);
      ASSERT_TRUE(form.rename_control(control, to));
    } else {
      form.delete_control(control);
    }
  }
}

TEST_F(interform_edit_oracle_test, pdf_lib_and_qpdf_accept_the_edited_hierarchy) {
  const std::string node_path = pdflib_node_path();
  VL_REQUIRE_ORACLE(!node_path.empty(), "node with the npm package pdf-lib");
  edited_form f;
  ASSERT_TRUE(f.m.ok);
  build(f);
  pdf_interform form(&f.m.doc);
  edit(f, form);
  auto saved = writertest::save(&f.m.doc, 0);
  ASSERT_TRUE(saved);
  EXPECT_QPDF_CLEAN(*saved);
  const std::string pdf = pdftest::temp_path("f3_edited.pdf");
  pdftest::write_file(pdf, *saved);
  std::map<std::string, int> theirs;
  for (const auto& [name, entry] : pdf_lib_fields(node_path, pdf)) theirs[name] = entry.first;
  std::remove(pdf.c_str());
  const std::map<std::string, int> expected = {{"patient.姓名", 1}, {"vitals.age", 1}, {"site", 1},
                                               {"centre", 1},     {"smoker", 1},     {"sex", 2}};
  EXPECT_EQ(theirs, expected);
  auto reopened = pdftest::open_bytes(*saved);
  ASSERT_EQ(reopened.code, 0);
  pdf_interform again(reopened.doc());
  std::map<std::string, int> ours;
  for (int32_t i = 0; i < again.count_fields(); ++i)
    ours[u8(again.get_field(i)->get_full_name())] = again.get_field(i)->count_controls();
  EXPECT_EQ(ours, expected);
}

TEST_F(interform_edit_oracle_test, pdftk_fills_our_fdf_and_pdf_lib_reads_our_values) {
  const std::string node_path = pdflib_node_path();
  VL_REQUIRE_ORACLE(!node_path.empty(), "node with the npm package pdf-lib");
  VL_REQUIRE_TOOL("pdftk");
  edited_form f;
  ASSERT_TRUE(f.m.ok);
  build(f);
  pdf_interform form(&f.m.doc);
  edit(f, form);
  auto blank = writertest::save(&f.m.doc, 0);
  ASSERT_TRUE(blank);

  // Values of several encodings and kinds, then the export.
  struct text_value {
    const char* field;
    const char16_t* value;
  };
  for (const text_value& t : {text_value{"patient.姓名", u"Zoë Müller"}, text_value{"vitals.age", u"42"},
                              text_value{"site", u"体重 72 kg"}, text_value{"centre", u"Ward (3)"}}) {
    pdf_formfield* field = form.get_field(0, w8(t.field));
    ASSERT_NE(field, nullptr) << t.field;
    ASSERT_TRUE(field->set_value(w(t.value), false, false, true)) << t.field;
  }
  pdf_formfield* smoker = form.get_field(0, w(u"smoker"));
  ASSERT_TRUE(smoker && smoker->check_control(0, true, false));
  pdf_formfield* sex = form.get_field(0, w(u"sex"));
  ASSERT_TRUE(sex && sex->check_control(1, true, false));
  pdf_fdf_document* fdf = form.export_to_fdf(w(u"blank.pdf"));
  ASSERT_NE(fdf, nullptr);
  vl_binary_buf text;
  ASSERT_TRUE(fdf->write_buf(text));
  pdf_fdf_document::destroy(fdf);

  char dir_template[] = "/tmp/f3_fill_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  pdftest::write_file(dir + "/blank.pdf", *blank);
  pdftest::write_file(dir + "/values.fdf", std::string(reinterpret_cast<const char*>(text.data), text.size));
  const std::string log = pdftest::run("pdftk '" + dir + "/blank.pdf' fill_form '" + dir + "/values.fdf' output '" +
                                       dir + "/filled.pdf' 2>&1")
                              .value_or("");
  auto theirs = pdf_lib_fields(node_path, dir + "/filled.pdf");
  (void)std::system(("rm -rf '" + dir + "'").c_str());
  ASSERT_FALSE(theirs.empty()) << log;

  for (int32_t i = 0; i < form.count_fields(); ++i) {
    pdf_formfield* field = form.get_field(i);
    const std::string name = u8(field->get_full_name());
    SCOPED_TRACE(name);
    ASSERT_TRUE(theirs.count(name));
    vl_widestring value;
    field->get_value(value, false);
    std::string expected = u8(value);
    if (field->get_kind() == pdf_formfield::kind_check_box) expected = value.is_empty() ? "unchecked" : "checked";
    EXPECT_EQ(theirs[name].second, expected);
  }
  EXPECT_EQ(theirs["sex"].second, "F");
  EXPECT_EQ(theirs["site"].second, "体重 72 kg");
}

}  // namespace
