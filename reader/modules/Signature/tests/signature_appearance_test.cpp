// The normal appearance of a signed widget: a fresh form XObject with its
// box and resources, drawn through the widget's rotation, the review marks
// under the drawing inside the inner box, the "DA" font in the default
// resources, a failing preview leaving the old appearance, and the saved
// file checked by qpdf and drawn by pdftoppm as our renderer draws it.
// The writer's helpers come before any Qt header (Qt's "slots" keyword).
#include "engine/pdf/tests/writer_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "engine/base/vl_memory.h"
#include "engine/form/pdf_annot_list.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/pdf/pdf_default_appearance.h"
#include "engine/pdf/pdf_page.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/edit/tests/widgets_test_support.h"
#include "reader/framework/widgets/wnd/tests/wnd_test_support.h"
#include "reader/modules/Signature/sg_signature_appearance.h"

namespace {

using widgettest::b;

// Fake entry that hands the appearance builder whatever the test has set. Its pointers are
// borrowed: the annotation from the fixture's holder, the document and form from the fixture.
// MarkModified only counts, so a test can tell one change from none or several.
class test_entry : public ISG_AppearanceEntry {
 public:
  CRF_Annot* GetAnnot() override { return annot; }
  pdf_document* GetPDFDocument() override { return document; }
  pdf_interform* GetPDFInterForm() override { return form; }
  CRF_PageView* GetPageView() override { return nullptr; }
  CRF_SignatureSettings& GetAppearanceSettings() override { return settings; }
  bool IsSingleFieldReview() override { return review; }
  int GetAppearanceMode(IRF_Module*) override { return mode; }
  void MarkModified() override { ++modified; }

  CRF_Annot* annot = nullptr;
  pdf_document* document = nullptr;
  pdf_interform* form = nullptr;
  CRF_SignatureSettings settings;
  bool review = false;
  int mode = 0;
  int modified = 0;
};

// In points. pdftoppm runs at 72 dpi, so a point is one pixel and the picture's size can be
// compared with these numbers directly.
constexpr float page_w = 240, page_h = 160;

// Fixture with one page in a fresh form document. The usual order is widget(), then seal() and the
// settings, then BuildAppearance, then normal() and content() to read back what was written.
// widget() points the entry at the newest widget, so it has to come before a test's own changes to
// the font name.
class appearance_test : public widgettest::engine_fonts_test {
 protected:
  void SetUp() override {
    wndtest::EnsureApplication();
    engine_fonts_test::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // asked for here before the form is made.
    if (IsSkipped() || HasFatalFailure()) return;
    make_form();
    entry = std::make_unique<test_entry>();
    page = m->doc.create_new_page(0);
    ASSERT_NE(page, nullptr);
    (void)pdf_object_dictionary::set_at_rect(page, "MediaBox", vl_float_rect(0, page_w, 0, page_h));
  }
  void TearDown() override {
    // The entry points into the holder and its strings use the engine memory, so both go before
    // the base class tears down.
    entry.reset();
    holder.reset();
    engine_fonts_test::TearDown();
  }
  // A signature widget on the page; the entry over it.
  pdf_object_dictionary* widget(vl_float_rect rect, int rotation = 0) {
    pdf_object_dictionary* w = m->node(nullptr, "Sig", true);
    widgettest::mem_form::set_name(w, "FT", "Sig");
    (void)pdf_object_dictionary::set_at_rect(w, "Rect", rect);
    (void)pdf_object_dictionary::set_at_string(w, "DA", b("/Helv 12 Tf 0 0 1 rg"));
    (void)pdf_object_dictionary::set_at_integer(w, "F", 4);
    (void)pdf_object_dictionary::set_at_reference(w, "P", &m->doc, page->objnum);
    // A rotation of 0 writes no "MK" at all, which is not the same as an explicit "R" of 0: the
    // page rotation test below depends on the difference.
    if (rotation) {
      pdf_object_dictionary* mk = pdf_new_dictionary();
      (void)pdf_object_dictionary::set_at_integer(mk, "R", rotation);
      (void)pdf_object_dictionary::set_at(w, "MK", mk);
    }
    // An existing array is kept, so tests that call widget() in a loop gather several widgets on
    // the one page.
    pdf_object_array* annots = pdf_object_dictionary::get_array(page, "Annots");
    if (!annots) {
      annots = pdf_new_array();
      (void)pdf_object_dictionary::set_at(page, "Annots", annots);
    }
    (void)pdf_object_array::add_reference(annots, &m->doc, w->objnum);
    // The form is loaded once the widget's dictionary is filled in, and the entry takes the form
    // pointer only after that. Replacing the holder destroys the previous annotation, so the entry
    // is pointed at the new one straight away.
    load_form();
    holder = std::make_unique<annot_holder>(w);
    entry->annot = &holder->annot;
    entry->document = &m->doc;
    entry->form = form.get();
    entry->settings.fontName = vl_widestring(vl_widestring_view(u"Helvetica"));
    return w;
  }
  // A seal of size x size pixels at 72 dpi: a green square.
  void seal(int size) {
    // Opaque green in ARGB order. At 72 dpi a pixel is a point, so seal(40) asks for a drawing 40
    // pt wide and high.
    vl_dib* d = vl_new<vl_dib>();
    ASSERT_TRUE(d->create(size, size, VL_DIB_ARGB));
    d->clear(0xFF00C000);
    entry->settings.sealImage = RF_ShareDib(d);
    entry->settings.sealResolutionX = entry->settings.sealResolutionY = 72;
  }
  // get_element_value follows the reference in "N" to the stream; a test that wants to see the
  // reference itself uses get_element.
  pdf_object_stream* normal(pdf_object_dictionary* w) {
    pdf_object_dictionary* ap = pdf_object_dictionary::get_dict(w, "AP");
    return pdf_as_stream(pdf_object_dictionary::get_element_value(ap, "N"));
  }
  // A stream without data gives an empty string, in which the searches for operators find nothing.
  static std::string content(pdf_object_stream* s) {
    pdf_stream_acc acc;
    acc.load_all_data(s, false);
    if (!acc.get_data()) return {};
    return std::string(reinterpret_cast<const char*>(acc.get_data()), acc.get_size());
  }
  // The corners of the unit square under the first image's "cm".
  static bool image_bounds(const std::string& c, vl_float_rect& out, float m6[6]) {
    // Takes the last "cm" before the first "Do" and walks back over its six numbers. For "q 40 0 0
    // 40 5 5 cm" the sixth space met is the one after "q", so the parse starts at the first 40.
    // One whitespace between numbers is expected. Only this matrix is applied, so the bounds are
    // in form space when no earlier "cm" is in force.
    const size_t at = c.find(" Do");
    if (at == std::string::npos) return false;
    const size_t cm = c.rfind(" cm", at);
    if (cm == std::string::npos) return false;
    size_t start = cm;
    for (int spaces = 0; start > 0 && spaces < 6; --start)
      if (std::isspace(static_cast<unsigned char>(c[start - 1])) && ++spaces == 6) break;
    std::istringstream in(c.substr(start, cm - start));
    for (int i = 0; i < 6; ++i)
      if (!(in >> m6[i])) return false;
    // With a turn the unit square's origin need not stay the lower left corner, hence the minimum
    // and maximum over four corners. The matrix 0 40 -40 0 80 5 maps them to (80,5), (80,45),
    // (40,5) and (40,45), which gives 40 to 80 across and 5 to 45 up.
    float xs[4], ys[4];
    const float ux[4] = {0, 1, 0, 1}, uy[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
      xs[i] = m6[0] * ux[i] + m6[2] * uy[i] + m6[4];
      ys[i] = m6[1] * ux[i] + m6[3] * uy[i] + m6[5];
    }
    out = vl_float_rect(*std::min_element(xs, xs + 4), *std::max_element(xs, xs + 4), *std::min_element(ys, ys + 4),
                        *std::max_element(ys, ys + 4));
    return true;
  }
  // Builds the appearance of the widget [40 50 160 100] with a 40 pt seal
  // and checks that the seal is turned a quarter (or not) and stays inside
  // the box [0 0 120 50].
  void expect_seal_turn(pdf_object_dictionary* w, bool quarter, int tag) {
    seal(40);
    entry->settings.showDate = 0;
    ASSERT_EQ(CSG_SignatureAppearance::BuildAppearance(*entry, nullptr, nullptr, nullptr), 1) << tag;
    const std::string text = content(normal(w));
    vl_float_rect bounds;
    float cm[6];
    ASSERT_TRUE(image_bounds(text, bounds, cm)) << text;
    // A quarter turn moves the whole scale to the two off-diagonal terms. With the diagonal at
    // zero the determinant is -cm[1] * cm[2], positive for a turn and negative for a mirror: 0 40
    // -40 0 gives a product of -1600 and passes, 0 40 40 0 gives 1600 and fails.
    if (quarter) {
      EXPECT_NEAR(cm[0], 0, 1e-3) << tag;
      EXPECT_NEAR(cm[3], 0, 1e-3) << tag;
      EXPECT_NEAR(std::fabs(cm[1]), 40, 1e-2) << tag;
      EXPECT_NEAR(std::fabs(cm[2]), 40, 1e-2) << tag;
      EXPECT_LT(cm[1] * cm[2], 0) << tag;  // a turn, not a mirror
    } else {
      // Both 0 and 180 degrees come here: a half turn negates the diagonal terms and leaves these
      // two at zero.
      EXPECT_NEAR(cm[1], 0, 1e-3) << tag;
      EXPECT_NEAR(cm[2], 0, 1e-3) << tag;
    }
    // The box is the widget's rectangle moved to the origin, 160 - 40 wide and 100 - 50 high. The
    // hundredth of a point allows for the rounding of numbers written as text.
    EXPECT_GE(bounds.left, -0.01f) << tag;
    EXPECT_GE(bounds.bottom, -0.01f) << tag;
    EXPECT_LE(bounds.right, 120.01f) << tag;
    EXPECT_LE(bounds.top, 50.01f) << tag;
  }
  // The order of the members matters: annot is built from the address of engine, and members are
  // constructed in declaration order and destroyed in reverse.
  struct annot_holder {
    explicit annot_holder(pdf_object_dictionary* d) : engine(d, nullptr), annot(&engine, nullptr) {}
    pdf_annot engine;
    CRF_Annot annot;
  };
  pdf_object_dictionary* page = nullptr;
  std::unique_ptr<annot_holder> holder;
  // Made once the engine runs (its strings use the engine memory).
  std::unique_ptr<test_entry> entry;
};

TEST_F(appearance_test, fresh_stream_replaces_the_old_normal_appearance) {
  // The widget starts without "AP", with a stream held directly in it, or with a reference to a
  // numbered stream. All three must end with "N" as a reference to a new stream.
  enum old_kind { none, direct, indirect };
  for (old_kind kind : {none, direct, indirect}) {
    pdf_object_dictionary* w = widget({40, 160, 50, 100});
    // Stays 0 in the first two cases. Object number 0 is never a usable object in a PDF, so the
    // comparison below still says something there.
    uint32_t old_number = 0;
    if (kind != none) {
      pdf_object_dictionary* ap = pdf_new_dictionary();
      pdf_object_dictionary* sd = pdf_new_dictionary();
      (void)pdf_object_dictionary::set_at_rect(sd, "BBox", vl_float_rect(0, 1, 0, 1));
      pdf_object_stream* old = pdf_new_stream(nullptr, 0, sd);
      sd->parent = old;
      if (kind == indirect) {
        old_number = m->doc.add_indirect_object(old);
        (void)pdf_object_dictionary::set_at_reference(ap, "N", &m->doc, old_number);
      } else {
        (void)pdf_object_dictionary::set_at(ap, "N", old);
      }
      (void)pdf_object_dictionary::set_at(w, "AP", ap);
    }
    seal(30);
    entry->settings.nameText = vl_widestring(vl_widestring_view(u"Dr. Ada Byron"));
    pdf_object_stream* seal_out = nullptr;
    pdf_object_stream* hand_out = nullptr;
    // The entry is shared by the three passes and its counter goes on rising, so each pass
    // compares with the value before its own call.
    const int modified = entry->modified;
    ASSERT_EQ(CSG_SignatureAppearance::BuildAppearance(*entry, nullptr, &seal_out, &hand_out), 1) << kind;
    EXPECT_NE(seal_out, nullptr);
    // Only a seal image was set, so the second out pointer stays null.
    EXPECT_EQ(hand_out, nullptr);
    EXPECT_EQ(entry->modified, modified + 1);

    // Fetched again from the widget, because in the first case there was no "AP" before the build.
    pdf_object_dictionary* ap = pdf_object_dictionary::get_dict(w, "AP");
    auto* ref = pdf_as_reference(pdf_object_dictionary::get_element(ap, "N"));
    ASSERT_NE(ref, nullptr) << kind;
    EXPECT_NE(ref->ref_objnum, old_number);
    pdf_object_stream* n = normal(w);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(formtest::bytes(pdf_object_dictionary::get_string(n->dict, "Type")), "XObject");
    EXPECT_EQ(formtest::bytes(pdf_object_dictionary::get_string(n->dict, "Subtype")), "Form");
    EXPECT_EQ(pdf_object_dictionary::get_rect(n->dict, "BBox"), vl_float_rect(0, 120, 0, 50));
    pdf_object_dictionary* res = pdf_object_dictionary::get_dict(n->dict, "Resources");
    ASSERT_NE(res, nullptr);
    EXPECT_NE(pdf_object_dictionary::get_dict(res, "XObject"), nullptr);
    EXPECT_NE(content(n).find(" Do"), std::string::npos) << content(n);
    // The DA names a Helvetica of the default resources at automatic size,
    // in the text colour.
    const std::string da = formtest::bytes(pdf_object_dictionary::get_string(w, "DA"));
    // Starts at -1 so that the 0 below must come from get_font. widget() wrote size 12, so a 0
    // also shows that the "DA" was rewritten.
    float size = -1;
    const vl_bytestring name = pdf_default_appearance(pdf_object_dictionary::get_string(w, "DA")).get_font(size);
    EXPECT_EQ(size, 0) << da;
    pdf_object_dictionary* fonts =
        pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(m->acroform, "DR"), "Font");
    EXPECT_EQ(formtest::bytes(pdf_object_dictionary::get_string(pdf_object_dictionary::get_dict(fonts, name.view()), "BaseFont")),
              "Helvetica")
        << da;
    EXPECT_NE(da.find("0 0 1 rg"), std::string::npos) << da;
  }
}

TEST_F(appearance_test, da_font_is_added_to_the_default_resources_when_missing) {
  pdf_object_dictionary* w = widget({40, 160, 50, 100});
  // Set after widget(), which puts Helvetica there.
  entry->settings.fontName = vl_widestring(vl_widestring_view(u"Times-Roman"));
  ASSERT_NE(w, nullptr);
  entry->settings.text = vl_widestring(vl_widestring_view(u"Approved"));
  ASSERT_EQ(CSG_SignatureAppearance::BuildAppearance(*entry, nullptr, nullptr, nullptr), 1);
  pdf_default_appearance da(pdf_object_dictionary::get_string(w, "DA"));
  float size = -1;
  const vl_bytestring name = da.get_font(size);
  EXPECT_EQ(size, 0);
  // The font is looked up under the very name the "DA" uses, so this fails if the string and the
  // resources disagree, even when the font was added under another name.
  pdf_object_dictionary* fonts = pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(m->acroform, "DR"), "Font");
  pdf_object_dictionary* font = pdf_object_dictionary::get_dict(fonts, name.view());
  ASSERT_NE(font, nullptr) << formtest::bytes(name);
  EXPECT_EQ(formtest::bytes(pdf_object_dictionary::get_string(font, "BaseFont")), "Times-Roman");
}

TEST_F(appearance_test, rotated_widget_is_drawn_through_the_rotation_inside_its_box) {
  // 450 is a full turn plus 90 and must be drawn like 90. Each case gets a widget of its own on
  // the same page, and its degrees mark the failure messages.
  struct rotation_case {
    int degrees;
    bool quarter;
  } cases[] = {{0, false}, {90, true}, {450, true}, {180, false}, {270, true}};
  for (const rotation_case& c : cases) expect_seal_turn(widget({40, 160, 50, 100}, c.degrees), c.quarter, c.degrees);
}

// On a page turned a quarter, a widget without a rotation of its own is
// drawn through the page's (it reads upright as the page is shown); one
// that names its rotation, 0 included, keeps it.
TEST_F(appearance_test, widget_without_its_own_rotation_turns_with_its_page) {
  (void)pdf_object_dictionary::set_at_integer(page, "Rotate", 90);
  // The widget's own rotation replaces the page's and is not added to it: 90 on this page stays a
  // quarter turn, while a sum of 180 would fail the check.
  struct page_case {
    int own;  // -1: no "MK" "R"
    bool quarter;
  } cases[] = {{-1, true}, {0, false}, {90, true}, {180, false}};
  for (const page_case& c : cases) {
    pdf_object_dictionary* w = widget({40, 160, 50, 100}, c.own > 0 ? c.own : 0);
    // For both -1 and 0 widget() writes no "MK". The 0 case then gets its explicit "R" here, and
    // the form is loaded again with the entry's pointer renewed.
    if (c.own == 0) {
      pdf_object_dictionary* mk = pdf_new_dictionary();
      (void)pdf_object_dictionary::set_at_integer(mk, "R", 0);
      (void)pdf_object_dictionary::set_at(w, "MK", mk);
      load_form();
      entry->form = form.get();
    }
    expect_seal_turn(w, c.quarter, c.own);
  }
}

TEST_F(appearance_test, review_keeps_its_marks_under_the_drawing_inside_the_inner_box) {
  pdf_object_dictionary* w = widget({40, 200, 40, 120});
  // A border of 2 and "RD" margins of 10 take 12 from each side of the widget, so 40 to 200
  // becomes 52 to 188 and 40 to 120 becomes 52 to 108.
  pdf_object_array* border = pdf_new_array();
  for (float v : {0.f, 0.f, 2.f}) (void)pdf_object_array::add_number(border, v);
  (void)pdf_object_dictionary::set_at(w, "Border", border);
  (void)pdf_object_dictionary::set_at_string(w, "DA", b("1 0 0 RG /Helv 0 Tf 0 g"));
  pdf_object_array* rd = pdf_new_array();
  for (float v : {10.f, 10.f, 10.f, 10.f}) (void)pdf_object_array::add_number(rd, v);
  (void)pdf_object_dictionary::set_at(w, "RD", rd);
  // Three points in page space. The last, (40, 80), is the middle of the widget's left edge.
  pdf_object_array* cl = pdf_new_array();
  for (float v : {10.f, 10.f, 20.f, 80.f, 40.f, 80.f}) (void)pdf_object_array::add_number(cl, v);
  (void)pdf_object_dictionary::set_at(w, "CL", cl);
  entry->review = true;
  seal(40);
  entry->settings.showDate = 0;
  ASSERT_EQ(CSG_SignatureAppearance::BuildAppearance(*entry, nullptr, nullptr, nullptr), 1);
  const std::string text = content(normal(w));
  // The box frame (inner box [52 188] x [52 108], grown by 1, in form
  // space) is stroked before the image is drawn.
  const size_t frame = text.find(" re");
  const size_t image = text.find(" Do");
  ASSERT_NE(frame, std::string::npos) << text;
  ASSERT_NE(image, std::string::npos) << text;
  // Later operators paint over earlier ones, so the lower position in the stream is the one
  // underneath.
  EXPECT_LT(frame, image) << text;
  vl_float_rect bounds;
  float cm[6];
  ASSERT_TRUE(image_bounds(text, bounds, cm));
  // The inner box less the widget's corner at (40, 40): 52 becomes 12, 188 becomes 148 and 108
  // becomes 68. The 136 by 56 that remain have room for the 40 pt seal.
  EXPECT_GE(bounds.left, 12 - 0.01f);
  EXPECT_GE(bounds.bottom, 12 - 0.01f);
  EXPECT_LE(bounds.right, 148.01f);
  EXPECT_LE(bounds.top, 68.01f);
}

TEST_F(appearance_test, failing_preview_leaves_the_old_appearance) {
  pdf_object_dictionary* w = widget({40, 40, 50, 50});  // an empty box: no window
  pdf_object_dictionary* ap = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at_integer(ap, "Marker", 7);
  (void)pdf_object_dictionary::set_at(w, "AP", ap);
  const std::string da = formtest::bytes(pdf_object_dictionary::get_string(w, "DA"));
  // A non-null value that is never followed, so the null found afterwards shows that the failing
  // call cleared the out pointer itself.
  pdf_object_stream* seal_out = reinterpret_cast<pdf_object_stream*>(1);
  EXPECT_EQ(CSG_SignatureAppearance::BuildAppearance(*entry, nullptr, &seal_out, nullptr), 0);
  EXPECT_EQ(seal_out, nullptr);
  // Compares addresses: the widget must keep the same dictionary, not get an equal one. The marker
  // and the absent "N" show that its content was left alone too.
  EXPECT_EQ(pdf_object_dictionary::get_dict(w, "AP"), ap);
  EXPECT_EQ(pdf_object_dictionary::get_integer(ap, "Marker"), 7);
  EXPECT_EQ(pdf_object_dictionary::get_element(ap, "N"), nullptr);
  EXPECT_EQ(formtest::bytes(pdf_object_dictionary::get_string(w, "DA")), da);
  EXPECT_EQ(entry->modified, 0);
  EXPECT_EQ(CSG_SignatureAppearance::CreatePreview(*entry, nullptr, &m->doc, nullptr), nullptr);
}

// A binary PPM's pixels as RGB words.
bool read_ppm(const std::string& bytes, int& w, int& h, std::vector<uint32_t>& px) {
  std::istringstream in(bytes);
  std::string magic;
  int max = 0;
  in >> magic >> w >> h >> max;
  // Exactly one whitespace byte separates the header from the pixels. From here on only
  // unformatted reads will do, since ">>" would skip pixel bytes that happen to look like
  // whitespace.
  in.get();
  // A maximum of 255 means one byte for each sample, which the loop below relies on. Empty input,
  // as from a failed pdftoppm run, leaves the magic empty and ends here.
  if (magic != "P6" || w <= 0 || h <= 0 || max != 255) return false;
  px.resize(size_t(w) * size_t(h));
  for (auto& p : px) {
    unsigned char rgb[3];
    if (!in.read(reinterpret_cast<char*>(rgb), 3)) return false;
    // Red ends up in the high byte and there is no alpha: the bytes 0, 192, 0 give 0x00C000.
    p = uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
  }
  return true;
}

// Saves the document, checks it with qpdf and compares pdftoppm's picture
// with our renderer's over the widget rectangle; the count of pixels of
// the colour in the peer's picture.
int compare_with_peer(pdf_document* doc, pdf_object_dictionary* page, const vl_float_rect& widget, uint32_t color) {
  // gtest's ASSERT macros need a function that returns void, so this one uses EXPECT with early
  // returns. The 0 returned then also fails the caller's check on the count.
  auto bytes = writertest::save(doc, 0);
  EXPECT_TRUE(bytes);
  if (!bytes) return 0;
  EXPECT_QPDF_CLEAN(*bytes);

  // Our renderer: the page's annotations onto a white bitmap, page space
  // flipped to device rows.
  pdf_page loaded;
  loaded.load(doc, page);
  pdf_annotlist list(&loaded);
  vl_render_device device;
  EXPECT_TRUE(device.create(int(page_w), int(page_h), VL_DIB_ARGB, 0, nullptr));
  device.target->clear(0xFFFFFFFF);
  // Maps y to page_h - y, because page space grows upwards and bitmap rows grow downwards: y = 120
  // lands on row 40.
  const vl_matrix flip(1, 0, 0, -1, 0, page_h);
  list.display_on_device(&loaded, &device, &flip);

  const std::string path = writertest::temp("signature_widget.pdf");
  pdftest::write_file(path, *bytes);
  // A failed run becomes an empty string, which read_ppm refuses. The file is removed before any
  // check can return.
  const std::string ppm = pdftest::run("pdftoppm -r 72 '" + path + "' 2>/dev/null").value_or("");
  std::remove(path.c_str());
  int pw = 0, ph = 0;
  std::vector<uint32_t> px;
  EXPECT_TRUE(read_ppm(ppm, pw, ph, px)) << "pdftoppm gave no picture";
  EXPECT_EQ(pw, int(page_w));
  EXPECT_EQ(ph, int(page_h));
  // EXPECT does not stop the function, and the loop below indexes the picture by page coordinates,
  // so a picture of another size must not get there.
  if (pw != int(page_w) || ph != int(page_h)) return 0;
  double sum[3] = {0, 0, 0};
  int n = 0, found = 0;
  // The top edge gives the first row. For a widget from 40 to 120 on the page of height 160 these
  // are rows 40 to 119.
  for (int y = int(page_h - widget.top); y < int(page_h - widget.bottom); ++y) {
    for (int x = int(widget.left); x < int(widget.right); ++x) {
      // The alpha byte is masked off because the words from read_ppm have none.
      const uint32_t ours = device.target->get_pixel(x, y) & 0xFFFFFF;
      const uint32_t theirs = px[size_t(y) * size_t(pw) + size_t(x)];
      for (int ch = 0; ch < 3; ++ch) sum[ch] += std::abs(int(ours >> (ch * 8) & 0xFF) - int(theirs >> (ch * 8) & 0xFF));
      found += theirs == color;
      ++n;
    }
  }
  // Mean difference for each channel over the widget, out of 255. The two renderers may differ at
  // smoothed edges, but a drawing that is missing or in the wrong place raises the mean.
  for (int ch = 0; ch < 3; ++ch) EXPECT_LE(sum[ch] / n, 3.0) << "channel " << ch;
  return found;
}

TEST_F(appearance_test, saved_file_is_clean_and_peer_renders_the_widget_as_we_do) {
  VL_REQUIRE_ORACLE(writertest::have_tool("pdftoppm"), "pdftoppm");
  VL_REQUIRE_ORACLE(writertest::have_tool("qpdf"), "qpdf");
  const vl_float_rect rect(40, 200, 40, 120);
  widget(rect, 90);
  seal(36);
  entry->settings.showDate = 0;
  entry->settings.textColor = 0x000000C0;
  ASSERT_EQ(CSG_SignatureAppearance::BuildAppearance(*entry, nullptr, nullptr, nullptr), 1);
  // A seal of 36 by 36 points covers 1296 pixels at 72 dpi. Asking for more than 1080 exact
  // matches leaves room for edge pixels blended with the background.
  EXPECT_GT(compare_with_peer(&m->doc, page, rect, 0x00C000), 36 * 30);  // the seal is there, whole
}

}  // namespace

namespace {

// pdftoppm's picture of the saved page: the count of inked pixels inside the
// widget rectangle and outside it.
bool PeerDarkPixels(pdf_document* doc, const vl_float_rect& widget, int& inside, int& outside) {
  // Cleared first, so a false return before the counting loop leaves zeros and not the caller's
  // old numbers.
  inside = outside = 0;
  auto bytes = writertest::save(doc, 0);
  if (!bytes) return false;
  const std::string path = writertest::temp("signature_reason.pdf");
  pdftest::write_file(path, *bytes);
  const std::string ppm = pdftest::run("pdftoppm -r 72 '" + path + "' 2>/dev/null").value_or("");
  std::remove(path.c_str());
  int pw = 0, ph = 0;
  std::vector<uint32_t> px;
  if (!read_ppm(ppm, pw, ph, px) || pw != int(page_w) || ph != int(page_h)) return false;
  for (int y = 0; y < ph; ++y) {
    for (int x = 0; x < pw; ++x) {
      const uint32_t p = px[size_t(y) * size_t(pw) + size_t(x)];
      // One channel below 160 is enough, so coloured ink counts as well as black, while white and
      // the palest smoothed edges do not.
      const bool dark = (p >> 16 & 0xFF) < 160 || (p >> 8 & 0xFF) < 160 || (p & 0xFF) < 160;
      if (!dark) continue;
      // Left and top row are included, right and bottom row are not. For the rectangle 20 to 220
      // by 30 to 90 that is columns 20 to 219 and rows 70 to 129.
      const bool in = x >= int(widget.left) && x < int(widget.right) && y >= int(page_h - widget.top) &&
                      y < int(page_h - widget.bottom);
      ++(in ? inside : outside);
    }
  }
  return true;
}

}  // namespace

// The reason is drawn inside the widget's box, below the signer's lines, as
// the preview shows it: pdftoppm finds more inked pixels inside the box with
// a reason than without one, and none outside it.
TEST_F(appearance_test, the_reason_line_is_drawn_inside_the_widget_box) {
  VL_REQUIRE_ORACLE(writertest::have_tool("pdftoppm"), "pdftoppm");
  const vl_float_rect rect(20, 220, 30, 90);
  int inside[2] = {0, 0}, outside[2] = {0, 0};
  for (int withReason = 0; withReason < 2; ++withReason) {
    SCOPED_TRACE(withReason);
    if (withReason) {
      // A fresh document for the second drawing.
      TearDown();
      // Called by hand, so the pair stays balanced with gtest's own SetUp before and TearDown
      // after the test. The entry is new as well, which is why the settings are made again in each
      // pass.
      SetUp();
      if (IsSkipped() || HasFatalFailure()) return;
    }
    widget(rect);
    // The date and name are drawn in both passes, so the reason is the only setting that differs
    // between the two counts.
    entry->settings.showDate = 1;
    entry->settings.textColor = 0;
    entry->settings.nameText = vl_widestring(vl_widestring_view(u"Dr. Ada Byron"));
    if (withReason) entry->settings.text = vl_widestring(vl_widestring_view(u"Approved for release"));
    ASSERT_EQ(CSG_SignatureAppearance::BuildAppearance(*entry, nullptr, nullptr, nullptr), 1);
    ASSERT_TRUE(PeerDarkPixels(&m->doc, rect, inside[withReason], outside[withReason]));
    EXPECT_EQ(outside[withReason], 0);
  }
  EXPECT_GT(inside[0], 20);                // the signer's name
  EXPECT_GT(inside[1], inside[0] + 40);    // and the reason below it
}
