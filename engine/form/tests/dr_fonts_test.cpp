// Default-resource fonts: a new AcroForm with its default font, fonts put
// into "DR" under fresh names, and lookups by dictionary, name and base name.
#include <gtest/gtest.h>

#include "engine/font/pdf_font.h"
#include "engine/form/pdf_dr_fonts.h"
#include "engine/form/pdf_form_resources.h"
#include "engine/form/vl_engine.h"
#include "engine/form/tests/interform_test_support.h"
#include "engine/pdf/tests/writer_test_support.h"

using namespace formtest;

namespace {

// The font classes are wired by the whole-engine start.
class dr_fonts_test : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs on a half-started engine.
  void SetUp() override { ASSERT_TRUE(vl_engine_startup()); }
  void TearDown() override { vl_engine_shutdown(); }
};

vl_bytestring b(const char* text) { return vl_bytestring(vl_bytestring_view(text)); }

// Builds a minimal Type1 font dictionary and makes it indirect, which gives it the object number
// that set_at_reference() needs. The document holds the object and the returned pointer is used
// for identity checks. Passing false for `typed` leaves out "Type", for the lookups that must
// refuse such an entry.
pdf_object_dictionary* type1(pdf_document& doc, const char* base, bool typed = true) {
  pdf_object_dictionary* d = pdf_new_dictionary();
  if (typed) mem_form::set_name(d, "Type", "Font");
  mem_form::set_name(d, "Subtype", "Type1");
  mem_form::set_name(d, "BaseFont", base);
  (void)doc.add_indirect_object(d);
  return d;
}

TEST_F(dr_fonts_test, new_acroform_gets_helvetica_and_its_default_appearance) {
  pdf_document doc;
  ASSERT_TRUE(doc.create_new_doc());
  pdf_object_dictionary* acroform = nullptr;
  // The pointer goes in null and comes back set to the new dictionary, so it is passed by
  // reference.
  pdf_init_form_dict(acroform, &doc, 0);
  ASSERT_NE(acroform, nullptr);
  EXPECT_NE(acroform->objnum, 0u);
  // get_element() hands back the entry itself, so the test can see that the catalog holds a
  // reference and not a direct dictionary.
  pdf_object_reference* ref = pdf_as_reference(pdf_object_dictionary::get_element(doc.get_root(), "AcroForm"));
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->ref_objnum, acroform->objnum);
  pdf_object_dictionary* fonts = pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(acroform, "DR"), "Font");
  ASSERT_NE(fonts, nullptr);
  pdf_object_dictionary* helv = pdf_object_dictionary::get_dict(fonts, "Helv");
  ASSERT_NE(helv, nullptr);
  EXPECT_EQ(bytes(pdf_object_dictionary::get_string(helv, "BaseFont")), "Helvetica");
  // The font name here must be the key used in "DR", or a reader could not resolve it. In PDF,
  // size 0 asks for automatic sizing and "0 g" is black.
  EXPECT_EQ(bytes(pdf_object_dictionary::get_string(acroform, "DA")), "/Helv 0 Tf 0 g");
  pdf_font* f = pdf_get_form_font_by_name(b("Helv"), acroform, &doc);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->get_font_dict(), helv);

  // A second call writes nothing new.
  pdf_init_form_dict(acroform, &doc, 0);
  EXPECT_EQ(pdf_object_dictionary::get_count(fonts), 1);
}

// An AcroForm that already has "DR" gets no font added, so the default appearance can name none
// and holds just the colour. "Font" must still be absent afterwards.
TEST_F(dr_fonts_test, existing_dr_without_da_gets_plain_colour) {
  mem_form m;
  pdf_object_dictionary* acroform = m.acroform;
  (void)pdf_object_dictionary::set_at(acroform, "DR", pdf_new_dictionary());
  pdf_init_form_dict(acroform, &m.doc, 0);
  EXPECT_EQ(acroform, m.acroform);
  EXPECT_EQ(bytes(pdf_object_dictionary::get_string(acroform, "DA")), "0 g");
  EXPECT_EQ(pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(acroform, "DR"), "Font"), nullptr);
}

// The steps share one "DR" and build on each other: the entries added, replaced and removed early
// on decide what the later searches can find.
TEST_F(dr_fonts_test, fonts_go_into_dr_once_and_are_found_by_base_name) {
  mem_form m;
  pdf_object_dictionary* acroform = m.acroform;
  pdf_font* sans = m.doc.load_font(type1(m.doc, "Microsoft Sans Serif"));
  ASSERT_NE(sans, nullptr);
  vl_bytestring name;
  ASSERT_TRUE(pdf_add_font_to_dr(&m.doc, acroform, sans, name, 0));
  // With an empty name passed in, the key comes from the base font: the first four characters of
  // "Microsoft Sans Serif".
  EXPECT_EQ(bytes(name), "Micr");
  pdf_object_dictionary* fonts = pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(acroform, "DR"), "Font");
  ASSERT_NE(fonts, nullptr);
  // The name is both input and output. This font is already listed, so the proposed "Other" is
  // overwritten with its existing key and the count stays 1.
  vl_bytestring again = b("Other");
  ASSERT_TRUE(pdf_add_font_to_dr(&m.doc, acroform, sans, again, 0));
  EXPECT_EQ(bytes(again), "Micr");
  EXPECT_EQ(pdf_object_dictionary::get_count(fonts), 1);

  // A spaced base name as the prefix: the spaces go.
  pdf_font* spaced = m.doc.load_font(type1(m.doc, "Foo Bar"));
  ASSERT_NE(spaced, nullptr);
  vl_bytestring prefix = b("A B");
  ASSERT_TRUE(pdf_add_font_to_dr(&m.doc, acroform, spaced, prefix, 0));
  // The given prefix wins over the base font "Foo Bar". "A B" loses its space to become "AB", and
  // the digits 23 bring the key to four characters, the length of "Micr".
  EXPECT_EQ(bytes(prefix), "AB23");

  // Base-name search ignores spaces on both sides.
  pdf_object_dictionary* compact = type1(m.doc, "MicrosoftSansSerif");
  (void)pdf_object_dictionary::set_at_reference(fonts, "MS", &m.doc, compact->objnum);
  (void)pdf_object_dictionary::remove_at(fonts, "Micr");
  pdf_font* found = nullptr;
  vl_bytestring key;
  // With "Micr" removed, the entry under "MS" is the one that can match: the searched name without
  // its spaces is "MicrosoftSansSerif", the base name stored there.
  ASSERT_TRUE(pdf_find_form_font_by_base_name(acroform, &m.doc, b("Microsoft Sans Serif"), found, key));
  EXPECT_EQ(bytes(key), "MS");
  EXPECT_EQ(found->get_font_dict(), compact);

  // Entries that are not of "Type" "Font" are never found.
  pdf_object_dictionary* untyped = type1(m.doc, "Untyped", false);
  (void)pdf_object_dictionary::set_at_reference(fonts, "U", &m.doc, untyped->objnum);
  // The entry exists under "U" with a matching base name, so the missing "Type" alone makes both
  // lookups refuse it. "MS" must still resolve beside it, and an empty name finds nothing.
  EXPECT_EQ(pdf_get_form_font_by_name(b("U"), acroform, &m.doc), nullptr);
  EXPECT_FALSE(pdf_find_form_font_by_base_name(acroform, &m.doc, b("Untyped"), found, key));
  EXPECT_NE(pdf_get_form_font_by_name(b("MS"), acroform, &m.doc), nullptr);
  EXPECT_EQ(pdf_get_form_font_by_name(b(""), acroform, &m.doc), nullptr);
}

TEST_F(dr_fonts_test, names_in_name_syntax) {
  EXPECT_EQ(bytes(pdf_encode_name_syntax("Helv")), "Helv");
  // Space, #, both parentheses and the byte E4 each become # and two hex digits, while A and B
  // pass through. In the literal, the closing parenthesis is no hex digit, so it ends the \xE4
  // escape.
  EXPECT_EQ(bytes(pdf_encode_name_syntax("A B#(\xE4)")), "A#20B#23#28#E4#29");
}

// Outside oracles: qpdf checks the saved file, pdf-lib reads the AcroForm's
// default appearance and finds the DR font under the generated name.
TEST_F(dr_fonts_test, saved_new_acroform_passes_outside_readers) {
  pdf_document doc;
  ASSERT_TRUE(doc.create_new_doc());
  ASSERT_NE(doc.create_new_page(0), nullptr);
  pdf_object_dictionary* acroform = nullptr;
  pdf_init_form_dict(acroform, &doc, 0);
  ASSERT_NE(acroform, nullptr);
  auto saved = writertest::save(&doc, 0);
  ASSERT_TRUE(saved);
  const std::string pdf = pdftest::temp_path("h32_dr_fonts.pdf");
  pdftest::write_file(pdf, *saved);
  // A missing tool leaves out its own check and does not fail the test.
  if (pdftest::have_tool("qpdf")) {
    EXPECT_TRUE(pdftest::run("qpdf --check '" + pdf + "' >/dev/null 2>&1"));
  }
  std::string node_path;
  if (pdftest::have_tool("node")) {
    // Tried in order: the dedicated variable, the general one, then the folder beside the sources.
    // An unset variable becomes an empty string, because building a std::string from null is
    // undefined.
    const std::string candidates[] = {std::getenv("VL_PDFLIB_NODE_PATH") ? std::getenv("VL_PDFLIB_NODE_PATH") : "",
                                      std::getenv("NODE_PATH") ? std::getenv("NODE_PATH") : "",
                                      std::string(VL_TEST_SOURCE_DIR) + "/../../../.deps/npm/node_modules"};
    // A path counts only if node can really load pdf-lib from it, and the first that works is
    // kept. If none does, the read-back below is left out.
    for (const std::string& c : candidates)
      if (!c.empty() && pdftest::run("NODE_PATH='" + c + "' node -e \"require('pdf-lib')\" >/dev/null 2>&1")) {
        node_path = c;
        break;
      }
  }
  if (!node_path.empty()) {
    const std::string script = pdftest::temp_path("h32_dr_fonts.js");
    pdftest::write_file(script,
                        "const { PDFDocument, PDFName, PDFDict } = require('pdf-lib');\n"
                        "const fs = require('fs');\n"
                        "(async () => {\n"
                        "  const doc = await PDFDocument.load(fs.readFileSync(process.argv[2]));\n"
                        "  const af = doc.getForm().acroForm;\n"
                        "  const da = af.dict.lookup(PDFName.of('DA')).decodeText();\n"
                        "  const name = da.split(' ')[0].slice(1);\n"
                        "  const fonts = af.dict.lookup(PDFName.of('DR'), PDFDict).lookup(PDFName.of('Font'), PDFDict);\n"
                        "  const f = fonts.lookup(PDFName.of(name), PDFDict);\n"
                        "  console.log(da + '|' + f.lookup(PDFName.of('BaseFont')).asString());\n"
                        "})().catch(e => { console.log('ERROR ' + e); });\n");
    // The script takes the first word of "/Helv 0 Tf 0 g", drops the slash and looks up "Helv" in
    // the "DR" fonts, so the output proves that both agree. Error output is merged in, so a node
    // failure shows up in the comparison.
    auto out = pdftest::run("NODE_PATH='" + node_path + "' node '" + script + "' '" + pdf + "' 2>&1");
    // Deleted before the assertion, which would otherwise return early and leave the script
    // behind.
    std::remove(script.c_str());
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, "/Helv 0 Tf 0 g|/Helvetica\n");
  }
  std::remove(pdf.c_str());
}

}  // namespace

#include "engine/form/pdf_interform.h"

namespace {

// The form's own members reach the same DR fonts as the free functions,
// and adding a font marks the form changed.
TEST_F(dr_fonts_test, form_members_use_the_forms_acroform_and_set_changed) {
  pdf_document doc;
  ASSERT_TRUE(doc.create_new_doc());
  pdf_object_dictionary* acroform = nullptr;
  // The dictionary must be in the document before the form is built: the constructor gets the
  // document alone and has to find the same AcroForm there.
  pdf_interform::init_form_dict(acroform, &doc);
  ASSERT_NE(acroform, nullptr);
  pdf_interform form(&doc);
  ASSERT_EQ(form.get_acroform(), acroform);
  EXPECT_EQ(bytes(form.get_default_appearance()), "/Helv 0 Tf 0 g");
  pdf_font* font = nullptr;
  vl_bytestring name;
  ASSERT_TRUE(form.get_form_font(b("Helvetica"), font, name));
  EXPECT_EQ(bytes(name), "Helv");
  // Looking a font up must not mark the form changed; this is checked before the add below sets
  // the flag.
  EXPECT_FALSE(form.is_changed());
  vl_bytestring same = name;
  ASSERT_TRUE(form.add_form_font(font, same));
  EXPECT_EQ(bytes(same), "Helv");
  // The font was already in "DR" and kept its name "Helv", yet a successful add still marks the
  // form changed.
  EXPECT_TRUE(form.is_changed());
}

}  // namespace
