// Window streams keep every byte of the text operators: a glyph code with a
// zero byte (two-byte CID codes, or a simple font whose encoding puts a glyph
// at code 0) must not end the stream inside an open string.
#include <string>

#include "engine/font/pdf_font.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/edit/pdw_utils.h"
#include "reader/framework/edit/vle_fontmap.h"
#include "reader/framework/widgets/wnd/pdw_controls.h"
#include "reader/framework/widgets/wnd/pdw_edit.h"
#include "reader/framework/widgets/wnd/pdw_listbox.h"
#include "reader/framework/widgets/wnd/pdw_signature.h"
#include "reader/framework/widgets/wnd/tests/wnd_test_support.h"

using namespace wndtest;

namespace {

// A map over one Helvetica whose "Differences" put "Aacute" at code 0: the
// standard encoding has no Aacute, so "Á" can only be written as byte 0x00.
class zero_code_map : public CVLE_FontMap {
 public:
  // The map gets its single entry while it is being built, so a zero_code_map is ready for use as
  // soon as it exists. The result of AddFontEntry is dropped because no test looks the entry up by
  // it.
  zero_code_map(pdf_document* doc, pdf_font* font) : CVLE_FontMap(doc) {
    (void)AddFontEntry(font, vl_bytestring(vl_bytestring_view("FZ")), 0,
                       vl_bytestring(vl_bytestring_view("Helvetica")));
  }
};

// Builds the font by hand in the base fixture's in-memory document, then wraps it in zmap, which
// every window under test draws its text with.
class stream_bytes_test : public font_map_test {
 protected:
  void SetUp() override {
    font_map_test::SetUp();
    // A skip or fatal failure inside the base SetUp only returns from that function, so it has to
    // be tested here before m is touched.
    if (IsSkipped() || HasFatalFailure()) return;
    pdf_object_dictionary* enc = pdf_new_dictionary();
    formtest::mem_form::set_name(enc, "Type", "Encoding");
    // In a "Differences" array a number sets the code of the name that follows it, so [0 /Aacute]
    // puts the glyph at code 0 and leaves the other codes as they were.
    pdf_object_array* diff = pdf_new_array();
    (void)pdf_object_array::add_integer(diff, 0);
    (void)pdf_object_array::add_name(diff, widgettest::b("Aacute"));
    (void)pdf_object_dictionary::set_at(enc, "Differences", diff);
    pdf_object_dictionary* font = pdf_new_dictionary();
    formtest::mem_form::set_name(font, "Type", "Font");
    formtest::mem_form::set_name(font, "Subtype", "Type1");
    // Helvetica is one of the standard 14 fonts, so the dictionary can do without widths and a
    // font descriptor.
    formtest::mem_form::set_name(font, "BaseFont", "Helvetica");
    (void)pdf_object_dictionary::set_at(font, "Encoding", enc);
    (void)m->doc.add_indirect_object(font);
    pdf_font* f = m->doc.load_font(font);
    ASSERT_NE(f, nullptr);
    // Everything else rests on this: with another code for U+00C1 the streams would hold no zero
    // byte and the tests would check nothing. A fatal failure in SetUp also keeps the test body
    // from running with an empty zmap.
    ASSERT_EQ(f->char_code_from_unicode(u'\u00c1'), 0);
    zmap = std::make_unique<zero_code_map>(&m->doc, f);
  }
  void TearDown() override {
    // The map was built on the document and a font loaded from it, so it goes before the base
    // fixture is torn down.
    zmap.reset();
    font_map_test::TearDown();
  }
  // The handler, provider and window data are passed as pointers into the fixture. Windows made
  // from the result must not outlive it, which holds for locals of a test body.
  PDW_CreateParam param(vl_float_rect rect) {
    PDW_CreateParam p;
    p.rect = rect;
    p.flags = pdw_flag::visible;
    p.font_map = zmap.get();
    p.system_handler = &sh;
    p.provider = &provider;
    p.font_size = 12;
    p.text_color = CPDW_Color(CPDW_Color::kind_gray, 0);
    p.window_data = &window_data;
    return p;
  }
  // The stream holds the zero byte and, after it, the rest of the text and
  // the closing of the text object.
  static void expect_whole(const std::string& stream) {
    // For the text x, 0x00, y, z the search stops at the second character and the remainder starts
    // with "yz". Both std::string calls work by length, so the zero byte is an ordinary character
    // to them.
    const size_t zero = stream.find('\0');
    ASSERT_NE(zero, std::string::npos) << stream;
    const std::string after = stream.substr(zero + 1);
    // Only code 0 was remapped, so y and z keep their usual codes. The two must also stand next to
    // each other in the stream.
    EXPECT_NE(after.find("yz"), std::string::npos) << "text after the zero byte is lost";
    EXPECT_NE(after.find("ET\n"), std::string::npos) << "the text object is not closed";
  }

  std::unique_ptr<zero_code_map> zmap;
  fake_system_handler sh;
  fake_provider provider;
  int window_data = 0;
};

// One character stands before the zero code and two after it, so a stream cut at the zero byte
// still has its "x" but fails the search for "yz".
vl_widestring text() { return PDW_FromU16(u"x\u00c1yz"); }

// Each window lives in a block of its own. The trace names it in a failure, which is needed
// because the checks all fail on the same lines of expect_whole.
TEST_F(stream_bytes_test, every_window_keeps_the_bytes_after_a_zero_code) {
  const vl_float_rect rect(0, 200, 0, 40);
  {
    SCOPED_TRACE("edit");
    CPDW_Edit e;
    e.Create(param(rect));
    e.SetText(text());
    std::string out;
    e.GetAppearanceStream(out);
    expect_whole(out);
  }
  {
    SCOPED_TRACE("push button");
    CPDW_PushButton b;
    b.Create(param(rect));
    b.SetText(text());
    std::string out;
    b.GetAppearanceStream(out);
    expect_whole(out);
  }
  {
    SCOPED_TRACE("push button face");
    const vl_bytestring face =
        CPDW_Utils::GetPushButtonStream(rect, zmap.get(), nullptr, nullptr, text(),
                                        CPDW_Color(CPDW_Color::kind_gray, 0), 12, CPDW_Utils::layout_caption);
    // The length has to be given: a std::string made from the bare pointer would end at the zero
    // byte and lose "yz" in the test itself.
    expect_whole(std::string(face.c_str(), size_t(face.get_length())));
  }
  {
    SCOPED_TRACE("label");
    CPDW_Label l;
    l.Create(param(rect));
    l.SetText(text());
    std::string out;
    l.GetAppearanceStream(out);
    expect_whole(out);
  }
  {
    SCOPED_TRACE("list box");
    CPDW_ListBox l;
    l.Create(param(rect));
    l.AddString(text());
    std::string out;
    l.GetAppearanceStream(out);
    expect_whole(out);
  }
  {
    SCOPED_TRACE("combo box");
    CPDW_ComboBox c;
    c.Create(param(vl_float_rect(0, 200, 0, 20)));
    c.AddString(text());
    // Index 0 is the string added just above, so the selection has to come after AddString.
    c.SetSelect(0);
    std::string out;
    c.GetAppearanceStream(out);
    expect_whole(out);
  }
  {
    SCOPED_TRACE("signature appearance");
    CPDW_SignatureAppearanceDefault s;
    // This class takes its map and color directly instead of through param() and reports failure
    // by its result, so the test stops here if it could not be created.
    ASSERT_TRUE(s.Create(rect, zmap.get(), CPDW_Color(CPDW_Color::kind_gray, 0), nullptr));
    s.SetNameTexts(text(), vl_widestring());
    std::string out;
    s.GetAppearanceStream(out);
    expect_whole(out);
  }
}

}  // namespace
