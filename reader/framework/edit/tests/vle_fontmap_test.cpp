// Edit and widget font maps: standard and installed fonts, fallback fonts
// for characters the text font lacks, the provider over the map, and the
// fonts a widget's map enters into its appearance resources.
#include <gtest/gtest.h>

#include <string>

#include "engine/font/pdf_font.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/edit/pdw_fontmap.h"
#include "reader/framework/edit/tests/widgets_test_support.h"
#include "reader/framework/edit/vle_edit.h"
#include "reader/framework/edit/vle_fontmap.h"

using namespace widgettest;

namespace {

// Adds helpers that read a widget's appearance entries back from the document. The inherited
// set-up starts the engine over a folder with two faces only, and the fallback results expected
// below depend on that choice of faces.
class vle_fontmap_test : public engine_fonts_test {
 protected:
  // Null can mean that the state has no stream, for example because its entry is a dictionary of
  // states, or that the stream has no "Resources" or "Font". Tests that expect fonts therefore
  // check for null first or compare through referenced().
  static pdf_object_dictionary* fonts_of(pdf_object_dictionary* widget, const char* state) {
    pdf_object_stream* stream = pdf_as_stream(
        pdf_object_dictionary::get_element_value(pdf_object_dictionary::get_dict(widget, "AP"), state));
    if (!stream) return nullptr;
    return pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(stream->dict, "Resources"), "Font");
  }
  // Reads the entry without following it, so a value stored directly gives 0 and not an object
  // number. A match with some objnum thus proves that the entry refers to that very object and
  // does not hold a copy of it.
  static uint32_t referenced(pdf_object_dictionary* dict, const char* key) {
    pdf_object* value = pdf_object_dictionary::get_element(dict, key);
    return value && value->type == pdf_type_reference ? pdf_object::get_direct(value)->objnum : 0;
  }
  // An indirect stream holding text.
  pdf_object_stream* stream_of(const std::string& text) {
    pdf_object_dictionary* dict = pdf_new_dictionary();
    pdf_object_stream* stream = pdf_new_stream(nullptr, 0, dict);
    // The dictionary exists before its stream does, so the link back to the stream is set by hand.
    dict->parent = stream;
    (void)pdf_object_stream::set_data(stream, reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()),
                                      false);
    (void)m->doc.add_indirect_object(stream);
    // Callers point appearance entries at the stream by its objnum, so it has to be added to the
    // document before it is returned.
    return stream;
  }
};

TEST_F(vle_fontmap_test, standard_and_installed_fonts) {
  for (const char* name : {"Courier", "Courier-Bold", "Courier-BoldOblique", "Courier-Oblique", "Helvetica",
                           "Helvetica-Bold", "Helvetica-BoldOblique", "Helvetica-Oblique", "Times-Roman",
                           "Times-Bold", "Times-Italic", "Times-BoldItalic", "Symbol", "ZapfDingbats"})
    EXPECT_TRUE(CVLE_FontMap::IsStandardFont(name)) << name;
  // The match is exact: "helvetica" differs from a standard name only in case, and "Times" and
  // "Helvetica-Narrow" merely share a beginning with one.
  for (const char* name : {"Arial", "helvetica", "Times", "", "Helvetica-Narrow"})
    EXPECT_FALSE(CVLE_FontMap::IsStandardFont(name)) << name;

  make_form();
  pdf_font* dingbats = CVLE_FontMap::AddStandardFont(&m->doc, "ZapfDingbats");
  ASSERT_NE(dingbats, nullptr);
  // ZapfDingbats has a built-in encoding of its own, so its dictionary must not name another; the
  // text face below does get an "Encoding".
  EXPECT_FALSE(pdf_object_dictionary::key_exist(dingbats->get_font_dict(), "Encoding"));
  pdf_font* times = CVLE_FontMap::AddStandardFont(&m->doc, "Times-Roman");
  ASSERT_NE(times, nullptr);
  EXPECT_TRUE(pdf_object_dictionary::key_exist(times->get_font_dict(), "Encoding"));
  EXPECT_EQ(bytes(times->get_base_font()), "Times-Roman");
  // A name outside the standard set gives null; no similar standard font is put in its place.
  EXPECT_EQ(CVLE_FontMap::AddStandardFont(&m->doc, "Arial"), nullptr);

  pdf_font* dejavu = CVLE_FontMap::AddSystemFont(&m->doc, "DejaVu Sans", 0);
  ASSERT_NE(dejavu, nullptr);
  // -1 is the answer for a character the font cannot encode, so this shows that the face found
  // really covers the letter.
  EXPECT_NE(dejavu->char_code_from_unicode(u'A'), -1);
  // No name: the default face of the character set (the CJK stand-in).
  pdf_font* chinese = CVLE_FontMap::AddSystemFont(&m->doc, "", 134);
  ASSERT_NE(chinese, nullptr);
  EXPECT_NE(chinese->char_code_from_unicode(u'\u4E2D'), -1);
  // Character set 1 is the system's own (Western here: Helvetica).
  pdf_font* native = CVLE_FontMap::AddSystemFont(&m->doc, "", 1);
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(bytes(native->get_base_font()), "Helvetica");
  EXPECT_EQ(CVLE_FontMap::AddSystemFont(nullptr, "DejaVu Sans", 0), nullptr);

  CVLE_FontMap map(&m->doc);
  // An empty name asked of an empty map adds the default font, Helvetica, at index 0. Asking for
  // "Helvetica" by name then finds that same entry.
  const int32_t helvetica = map.FindFontIndex(vl_bytestring());
  ASSERT_EQ(helvetica, 0);
  EXPECT_EQ(bytes(map.get_font(0)->get_base_font()), "Helvetica");
  EXPECT_EQ(map.FindFontIndex(b("Helvetica")), 0);
  const int32_t courier = map.AddFont(b("Courier"), 0, 0);
  EXPECT_EQ(courier, 1);
  EXPECT_EQ(map.AddFont(b("Courier"), 0, 0), 1);  // found, not added again
  // The AcroForm's DR holds each font under its resource name.
  vl_bytestring alias;
  map.get_font_alias(alias, courier);
  pdf_object_dictionary* dr_fonts =
      pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(m->acroform, "DR"), "Font");
  // Compares dictionary pointers: the form's resources and the map must share one font dictionary,
  // not two equal ones.
  EXPECT_EQ(pdf_object_dictionary::get_dict(dr_fonts, alias.view()), map.get_font(courier)->get_font_dict());
  EXPECT_EQ(map.GetFontCount(), 2);
  map.Clear();
  EXPECT_EQ(map.GetFontCount(), 0);
  // After Clear() index 0 is out of range and gives null, not a pointer to the font that was
  // there.
  EXPECT_EQ(map.get_font(0), nullptr);
}

TEST_F(vle_fontmap_test, provider_answers_from_the_map_and_adds_fallbacks) {
  make_form();
  CVLE_FontMap map(&m->doc);
  // Puts Helvetica at index 0 first; the provider has no fonts of its own and answers every index
  // below from this map.
  ASSERT_EQ(map.FindFontIndex(vl_bytestring()), 0);
  CVLE_Provider provider(&map);
  pdf_font* helvetica = map.get_font(0);
  // The provider takes a Unicode character while the font takes a character code, so the expected
  // width is found by way of char_code_from_unicode().
  EXPECT_EQ(provider.get_char_width(0, u'A', 0),
            helvetica->get_char_width(uint32_t(helvetica->char_code_from_unicode(u'A')), 0));
  EXPECT_EQ(provider.get_type_ascent(0), helvetica->get_ascent());
  EXPECT_EQ(provider.get_type_descent(0), helvetica->get_descent());
  // Only index 0 exists here, so index 5 must give 0 and not read past the list.
  EXPECT_EQ(provider.get_type_ascent(5), 0);
  EXPECT_EQ(provider.get_word_font_index(u'A', 0, 0), 0);
  // Thai: no installed face has its character set; -1, searched for once.
  EXPECT_EQ(provider.get_word_font_index(u'\u0E01', 1, 0), -1);
  EXPECT_EQ(map.GetFontCount(), 1);
  // A second Thai character fails the same way, and the count stays at 1: a failed search leaves
  // no entry behind in the map.
  EXPECT_EQ(provider.get_word_font_index(u'\u0E02', 1, 0), -1);
  EXPECT_EQ(map.GetFontCount(), 1);
  // A CJK character: a font of its character set joins the map.
  EXPECT_EQ(provider.get_word_font_index(u'\u4E2D', 1, 0), 1);
  EXPECT_EQ(map.GetCharset(1), 134);
  // Another Chinese character reuses the face at index 1, so the count stays at 2 and the map does
  // not grow with each character.
  EXPECT_EQ(provider.get_word_font_index(u'\u6587', 1, 0), 1);
  EXPECT_EQ(map.GetFontCount(), 2);
  // Greek with tonos after the CJK face joined: GBK lacks it, so a face of
  // the Greek character set takes it, one that encodes it.
  const int32_t greek = provider.get_word_font_index(u'\u03CC', 1, 1);
  ASSERT_GE(greek, 0);
  // Index 1, the CJK face, was passed as the preferred font. It must be passed over because it
  // cannot encode the character.
  EXPECT_NE(greek, 1);
  EXPECT_EQ(map.GetCharset(greek), 161);
  EXPECT_GT(map.get_font(greek)->char_code_from_unicode(u'\u03CC'), 0);
  // The hyphen and the apostrophe count as part of a word, while the digit, the space and the
  // accented letter do not.
  struct row {
    char16_t ch;
    bool latin;
  } rows[] = {{u'a', true},  {u'z', true},  {u'A', true},  {u'Z', true},       {u'-', true},
              {u'\'', true}, {u'1', false}, {u' ', false}, {u'\u4E2D', false}, {u'\u00E9', false}};
  for (const row& r : rows) EXPECT_EQ(provider.is_latin_word_char(r.ch), r.latin) << int(r.ch);
  EXPECT_EQ(provider.get_default_font_index(), 0);
}

TEST_F(vle_fontmap_test, widget_map_enters_its_fonts_into_the_state_stream) {
  make_form();
  pdf_object_dictionary* w = text_widget("t", vl_float_rect(0, 100, 0, 20));
  // load_form() comes after text_widget() because a form object sees the widgets present when it
  // is created.
  CRF_FontMap map(load_form(), w, "N");
  // The text decides which fonts are loaded: "a" is covered by the DA font at index 0, and U+4E2D
  // needs a fallback at index 1, hence two fonts.
  map.Initialize(u"a\u4E2D");
  ASSERT_EQ(map.GetFontCount(), 2);
  vl_bytestring alias;
  map.get_font_alias(alias, 0);
  EXPECT_EQ(bytes(alias), "Helv");
  EXPECT_EQ(map.GetCharset(0), 0);
  pdf_object_dictionary* fonts = fonts_of(w, "N");
  ASSERT_NE(fonts, nullptr);
  EXPECT_EQ(referenced(fonts, "Helv"), helv->objnum);
  // The CJK fallback is entered the same way.
  map.get_font_alias(alias, 1);
  ASSERT_FALSE(alias.is_empty());
  EXPECT_EQ(referenced(fonts, alias.c_str()), map.get_font(1)->get_font_dict()->objnum);
  // The appearance stream is an indirect object of the document.
  EXPECT_EQ(pdf_object_dictionary::get_element(pdf_object_dictionary::get_dict(w, "AP"), "N")->type,
            pdf_type_reference);

  // A second widget with the same DA font gets the same font object.
  pdf_object_dictionary* other = text_widget("u", vl_float_rect(0, 100, 20, 40));
  // Uses the form already loaded; calling load_form() again would destroy the one that the first
  // map was built on.
  CRF_FontMap other_map(form.get(), other, "N");
  other_map.Initialize();
  EXPECT_EQ(other_map.get_font(0), map.get_font(0));

  // Another state: the lists are loaded again into that state's stream.
  map.SetAPType("D");
  EXPECT_EQ(bytes(map.GetAPType()), "D");
  // Back to one font: the fallback that the earlier text called for is not carried over to the new
  // state.
  EXPECT_EQ(map.GetFontCount(), 1);
  EXPECT_EQ(referenced(fonts_of(w, "D"), "Helv"), helv->objnum);
}

TEST_F(vle_fontmap_test, shared_streams_and_state_dictionaries) {
  make_form();
  pdf_object_dictionary* first = text_widget("a", vl_float_rect(0, 100, 0, 20));
  pdf_object_dictionary* second = text_widget("b", vl_float_rect(0, 100, 20, 40));
  pdf_object_stream* shared = stream_of("0 g");
  // Both widgets refer to one stream, so entering fonts into it for the first widget would change
  // the second one too.
  for (pdf_object_dictionary* w : {first, second}) {
    pdf_object_dictionary* ap = pdf_new_dictionary();
    (void)pdf_object_dictionary::set_at_reference(ap, "N", &m->doc, shared->objnum);
    (void)pdf_object_dictionary::set_at(w, "AP", ap);
  }
  // A check box whose "N" holds its states.
  pdf_object_dictionary* box = text_widget("c", vl_float_rect(0, 20, 40, 60));
  pdf_object_stream* on = stream_of("1 g");
  pdf_object_dictionary* states = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at_reference(states, "Yes", &m->doc, on->objnum);
  pdf_object_dictionary* box_ap = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at(box_ap, "N", states);
  (void)pdf_object_dictionary::set_at(box, "AP", box_ap);

  pdf_interform* f = load_form();
  CRF_FontMap map(f, first, "N");
  map.Initialize();
  pdf_object_stream* own =
      pdf_as_stream(pdf_object_dictionary::get_element_value(pdf_object_dictionary::get_dict(first, "AP"), "N"));
  ASSERT_NE(own, nullptr);
  // A different object number shows that the first widget was given a stream of its own to hold
  // the fonts.
  EXPECT_NE(own->objnum, shared->objnum);
  EXPECT_EQ(referenced(fonts_of(first, "N"), "Helv"), helv->objnum);
  // The shared stream keeps its content and gets no resources; the other
  // widget still shows it.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(shared->data_buffer), size_t(shared->data_length)), "0 g");
  EXPECT_FALSE(pdf_object_dictionary::key_exist(shared->dict, "Resources"));
  EXPECT_EQ(fonts_of(second, "N"), nullptr);
  EXPECT_EQ(referenced(pdf_object_dictionary::get_dict(second, "AP"), "N"), shared->objnum);

  // Here "N" is a dictionary of states and not a stream. The map still loads the DA font, but must
  // neither replace that dictionary nor write resources into the "Yes" stream.
  CRF_FontMap box_map(f, box, "N");
  box_map.Initialize();
  EXPECT_EQ(box_map.GetFontCount(), 1);
  EXPECT_EQ(pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(box, "AP"), "N"), states);
  EXPECT_FALSE(pdf_object_dictionary::key_exist(on->dict, "Resources"));
}

TEST_F(vle_fontmap_test, a_da_font_missing_from_the_resources_is_helvetica_under_its_name) {
  make_form();
  pdf_object_dictionary* w = text_widget("t", vl_float_rect(0, 100, 0, 20));
  (void)pdf_object_dictionary::set_at_string(w, "DA", b("/Cour 10 Tf 0 g"));
  // The DA now asks for "Cour", while the resources built by make_form() hold only "Helv".
  CRF_FontMap map(load_form(), w, "N");
  map.Initialize();
  ASSERT_EQ(map.GetFontCount(), 1);
  vl_bytestring alias;
  map.get_font_alias(alias, 0);
  // The alias stays the name written in the DA, so "/Cour 10 Tf" still finds a font, although the
  // face behind it is Helvetica.
  EXPECT_EQ(bytes(alias), "Cour");
  EXPECT_EQ(bytes(map.get_font(0)->get_base_font()), "Helvetica");
  pdf_object_dictionary* dr_fonts =
      pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(m->acroform, "DR"), "Font");
  // The substitute is entered under that name in both the form's resources and the widget's
  // stream, and both lead to the same font dictionary.
  EXPECT_EQ(pdf_object_dictionary::get_dict(dr_fonts, "Cour"), map.get_font(0)->get_font_dict());
  EXPECT_EQ(referenced(fonts_of(w, "N"), "Cour"), map.get_font(0)->get_font_dict()->objnum);
}

TEST_F(vle_fontmap_test, symbol_faces_get_the_symbol_charset) {
  // "Arial" is the counter-example: its dictionary is built just like the others, so the face name
  // alone accounts for the different character set.
  for (const char* face : {"Wingdings", "Wingdings2", "Wingdings3", "Webdings", "Arial"}) {
    // Starts each pass with a new document, so the "Sym" entry and the widget "t" of the previous
    // face are gone.
    make_form();
    pdf_object_dictionary* dict = pdf_new_dictionary();
    mem_form::set_name(dict, "Type", "Font");
    mem_form::set_name(dict, "Subtype", "TrueType");
    mem_form::set_name(dict, "BaseFont", face);
    (void)m->doc.add_indirect_object(dict);
    pdf_object_dictionary* dr_fonts =
        pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(m->acroform, "DR"), "Font");
    (void)pdf_object_dictionary::set_at_reference(dr_fonts, "Sym", &m->doc, dict->objnum);
    pdf_object_dictionary* w = text_widget("t", vl_float_rect(0, 100, 0, 20));
    (void)pdf_object_dictionary::set_at_string(w, "DA", b("/Sym 10 Tf 0 g"));
    CRF_FontMap map(load_form(), w, "N");
    map.Initialize();
    ASSERT_EQ(map.GetFontCount(), 1) << face;
    EXPECT_EQ(map.GetCharset(0), std::string(face) == "Arial" ? 0 : 2) << face;
    // The form points into the document, so it has to go before the next make_form() replaces that
    // document. TearDown() keeps the same order.
    form.reset();
  }
}

}  // namespace
