// Signature appearance settings, the preview over the appearance windows,
// its font map over the installed faces and the handwriting preparation.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/graphics/vl_dib.h"
#include "reader/framework/signature/rf_signature_preview.h"
#include "reader/framework/edit/tests/widgets_test_support.h"
#include "reader/framework/widgets/wnd/pdw_signature.h"
#include "reader/framework/widgets/wnd/tests/wnd_test_support.h"

namespace {

vl_widestring w16(const char16_t* t) { return vl_widestring(vl_widestring_view(t)); }

// Counts repaint requests and its own destruction. The destruction counter belongs to the test,
// because it is read after the owner is gone.
struct counting_owner : IRF_SignaturePreviewOwner {
  explicit counting_owner(int* deleted_flag = nullptr) : deleted(deleted_flag) {}
  ~counting_owner() override {
    if (deleted) ++*deleted;
  }
  // Null means that the appearance windows are created without a parent widget.
  QWidget* GetWidget() override { return nullptr; }
  void RepaintPreview(const vl_float_rect&) override { ++repaints; }
  int repaints = 0;
  int* deleted = nullptr;
};

RF_SharedDib make_dib(int w, int h, uint32_t argb) {
  vl_dib* d = vl_new<vl_dib>();
  if (!d->create(w, h, VL_DIB_ARGB)) {
    // No shared pointer holds the bitmap yet, so a failed create has to free it here.
    vl_delete(d);
    return nullptr;
  }
  d->clear(argb);
  return RF_ShareDib(d);
}

class preview_test : public widgettest::engine_fonts_test {
 protected:
  void SetUp() override {
    wndtest::EnsureApplication();
    engine_fonts_test::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    make_form();
  }
};

TEST_F(preview_test, defaults_and_copy_sharing) {
  CRF_SignatureSettings s;
  const char16_t simsun[] = {0x5B8B, 0x4F53, 0};
  EXPECT_EQ(s.fontName, w16(simsun));
  EXPECT_FLOAT_EQ(s.scale, 1);
  EXPECT_FLOAT_EQ(s.textFontSize, 10.5f);
  EXPECT_FLOAT_EQ(s.dateFontSize, 10.5f);
  EXPECT_EQ(s.textColor, 0u);
  EXPECT_EQ(s.showDate, 1);
  EXPECT_EQ(s.sideBySide, 0);
  EXPECT_EQ(s.showReviewText, 0);
  for (float r : {s.sealResolutionX, s.sealResolutionY, s.handwritingResolutionX, s.handwritingResolutionY})
    EXPECT_FLOAT_EQ(r, 300);
  EXPECT_TRUE(s.nameText.is_empty());
  EXPECT_FALSE(s.sealImage);
  EXPECT_GT(s.date.year, 2000);  // now

  s.nameText = w16(u"Dr. Ada Byron");
  s.sealImage = make_dib(4, 4, 0xFFFF0000);
  s.handwritingImage = make_dib(2, 2, 0xFF000000);
  s.textColor = 0x00FF0000;
  s.sideBySide = 1;
  CRF_SignatureSettings copy;
  copy.CopyFrom(s);
  EXPECT_EQ(copy.nameText, s.nameText);
  EXPECT_EQ(copy.sealImage.get(), s.sealImage.get());  // shared, not duplicated
  EXPECT_EQ(copy.handwritingImage.get(), s.handwritingImage.get());
  // The record and its copy are the two holders; get() above adds none.
  EXPECT_EQ(s.sealImage.use_count(), 2);
  EXPECT_EQ(copy.textColor, 0x00FF0000u);
  EXPECT_EQ(copy.sideBySide, 1);
  // Copying a record onto itself must neither drop the image nor add a holder.
  copy.CopyFrom(copy);
  EXPECT_EQ(s.sealImage.use_count(), 2);
}

TEST_F(preview_test, handwriting_turns_clockwise_and_thresholds_at_128) {
  vl_dib* d = vl_new<vl_dib>();
  // The holder takes the bitmap before the first assertion, so a failing ASSERT that leaves the
  // test still frees it.
  RF_SharedDib holder = RF_ShareDib(d);
  ASSERT_TRUE(d->create(3, 2, VL_DIB_ARGB));
  // Row 0: gray 128, gray 129, red; row 1: white, black, gray 200.
  const uint32_t px[2][3] = {{0xFF808080, 0xFF818181, 0xFFFF0000}, {0xFFFFFFFF, 0xFF000000, 0xFFC8C8C8}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) std::memcpy(d->get_scanline(y) + x * 4, &px[y][x], 4);
  ASSERT_TRUE(RF_PrepareHandwritingImage(d));
  // The bitmap was 3 x 2. It is changed in place, so d and its holder go on pointing at the same
  // object.
  ASSERT_EQ(d->width, 2);
  ASSERT_EQ(d->height, 3);
  auto at = [&](int x, int y) {
    uint32_t v;
    std::memcpy(&v, d->get_scanline(y) + x * 4, 4);
    return v;
  };
  // Clockwise: the old bottom-left corner is the new top-left one.
  EXPECT_EQ(at(0, 0), 0x00FFFFFFu);  // white, transparent
  // Source (0, 0) lands at (2 - 1 - 0, 0) = (1, 0). The weights add up to 100, so gray 128 has
  // luminance 128, which is not above the limit.
  EXPECT_EQ(at(1, 0), 0xFF000000u);  // 128: opaque black
  EXPECT_EQ(at(0, 1), 0xFF000000u);  // black stays opaque black
  EXPECT_EQ(at(1, 1), 0x00818181u);  // 129: colour kept, transparent
  EXPECT_EQ(at(0, 2), 0x00C8C8C8u);
  // Source (2, 0) lands at (1, 2); red alone gives 30 * 255 / 100 = 76.
  EXPECT_EQ(at(1, 2), 0xFF000000u);  // red: luminance 76

  // A bitmap that was never created has no buffer and is refused before a pixel is read.
  vl_dib empty;
  EXPECT_FALSE(RF_PrepareHandwritingImage(&empty));
  EXPECT_FALSE(RF_PrepareHandwritingImage(nullptr));
}

TEST_F(preview_test, font_map_charsets_of_standard_installed_and_unknown_faces) {
  struct face_case {
    const char* name;
    int32_t charset;
  } cases[] = {{"Helvetica", 0}, {"Times-Bold", 0}, {"ZapfDingbats", 0}, {"WenQuanYi Zen Hei", 134},
               {"No Such Face Anywhere", -1}};
  for (const face_case& c : cases) {
    // Each case gets a new map, because GetLastCharset reports the last lookup and would otherwise
    // carry over from the face before.
    CRF_SignatureFontMap map(&m->doc);
    const int32_t index = map.FindFontIndex(widgettest::b(c.name));
    EXPECT_EQ(map.GetLastCharset(), c.charset) << c.name;
    // A negative index names no entry, so only a found font is asked for its character set.
    if (index >= 0) {
      EXPECT_EQ(map.GetCharset(index), c.charset) << c.name;
    }
    // Asking again must find the same entry and not add a second one.
    EXPECT_EQ(map.FindFontIndex(widgettest::b(c.name)), index) << c.name;
  }
  // Without a document the map makes its own, once.
  CRF_SignatureFontMap loose(nullptr);
  // The map owns this document, so the pointer is good only while the map lives.
  pdf_document* own = loose.GetDocument();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(loose.GetDocument(), own);
  EXPECT_EQ(loose.FindFontIndex(widgettest::b("Helvetica")), 0);
  vl_bytestring alias;
  EXPECT_FALSE(loose.FindFontInDR(loose.get_font(0), alias));  // no AcroForm there
}

TEST_F(preview_test, create_picks_the_window_of_the_mode) {
  // Only mode 1 selects the advanced window; 2 and -1 show that other values fall back to the
  // default one and are not refused.
  struct mode_case {
    int mode;
    const char* window;
  } cases[] = {{1, "CPDW_SignatureAppearanceAdvanced"}, {0, "CPDW_SignatureAppearanceDefault"},
               {2, "CPDW_SignatureAppearanceDefault"}, {-1, "CPDW_SignatureAppearanceDefault"}};
  for (const mode_case& c : cases) {
    CRF_SignaturePreview preview(nullptr, 0, &m->doc);
    ASSERT_TRUE(preview.Create(c.mode, w16(u"Helvetica"), {0, 200, 0, 80}));
    ASSERT_NE(preview.GetWindow(), nullptr);
    EXPECT_EQ(preview.GetWindow()->GetClassName(), widgettest::b(c.window));
    // The map starts with one entry, the font named in Create.
    EXPECT_EQ(preview.GetFontMap()->GetFontCount(), 1);
  }
  CRF_SignaturePreview empty(nullptr, 0, &m->doc);
  // Left equals right and bottom equals top here, so the window has no area and Create passes on
  // its failure.
  EXPECT_FALSE(empty.Create(0, w16(u"Helvetica"), {10, 10, 0, 0}));
}

TEST_F(preview_test, same_font_name_keeps_the_map_and_owner_is_deleted_when_owned) {
  int deleted = 0;
  {
    // The preview deletes this owner, so the test must not, and may read its repaint count only
    // inside this block.
    auto* owner = new counting_owner(&deleted);
    CRF_SignaturePreview preview(owner, 1, &m->doc);
    ASSERT_TRUE(preview.Create(0, w16(u"Helvetica"), {0, 200, 0, 80}));
    CRF_SignatureFontMap* first = preview.GetFontMap();
    const int builds = preview.GetFontMapBuilds();
    preview.SetFontName(w16(u"Helvetica"), true);
    EXPECT_EQ(preview.GetFontMap(), first);
    // The equal pointer alone would prove little, as a new map could get the old address; the
    // build count settles it.
    EXPECT_EQ(preview.GetFontMapBuilds(), builds);
    // No repaint is asked for even though the call passes true, because the name did not change.
    EXPECT_EQ(owner->repaints, 0);
    preview.SetFontName(w16(u"Times-Roman"), true);
    EXPECT_EQ(preview.GetFontMapBuilds(), builds + 1);
    EXPECT_EQ(preview.GetFontMap()->GetFontName(0), widgettest::b("Times-Roman"));
    EXPECT_EQ(owner->repaints, 1);
  }
  EXPECT_EQ(deleted, 1);
  // This owner lives on the stack, so a preview that deleted it would free memory that was never
  // allocated.
  counting_owner kept(&deleted);
  { CRF_SignaturePreview preview(&kept, 0, &m->doc); }
  // The count is still 1 because kept is alive; its own destructor raises it only when the test
  // ends.
  EXPECT_EQ(deleted, 1);
}

TEST_F(preview_test, apply_settings_shows_the_whole_record) {
  // Declared before the preview, so it outlives the pointer the preview keeps.
  counting_owner owner;
  CRF_SignaturePreview preview(&owner, 0, &m->doc);
  ASSERT_TRUE(preview.Create(0, w16(u"Helvetica"), {0, 200, 0, 80}));
  CRF_SignatureSettings s;
  s.fontName = w16(u"Courier");
  s.textFontSize = 14;
  s.textColor = 0x000000FF;
  s.nameText = w16(u"Dr. Ada Byron");
  s.text = w16(u"Approved");
  s.sealImage = make_dib(300, 150, 0xFFFF0000);  // 72 x 36 points at 300 dpi
  preview.ApplySettings(&s);
  CPDW_SignatureAppearance* w = preview.GetWindow();
  EXPECT_EQ(preview.GetFontName(), w16(u"Courier"));
  // The new font name replaced the map made for Helvetica, and entry 0 is now Courier.
  EXPECT_EQ(preview.GetFontMap()->GetFontName(0), widgettest::b("Courier"));
  EXPECT_FLOAT_EQ(w->GetFontSize(), 14);
  // The stored colour keeps red in its low byte.
  EXPECT_EQ(w->GetTextColor(), CPDW_Color(CPDW_Color::kind_rgb, 1, 0, 0));
  EXPECT_EQ(w->GetText(), w16(u"Approved"));
  EXPECT_FLOAT_EQ(w->GetSealImageSize().x, 72);
  EXPECT_FLOAT_EQ(w->GetSealImageSize().y, 36);
  // The count is exact, so the font change and the text must not ask for repaints of their own.
  EXPECT_EQ(owner.repaints, 2);  // after the colour and after the seal

  // With a handwriting image the main text is not handed over.
  CRF_SignaturePreview hand(nullptr, 0, &m->doc);
  ASSERT_TRUE(hand.Create(0, w16(u"Helvetica"), {0, 200, 0, 80}));
  // 150 pixels at the default 300 dpi are 150 / 300 * 72 = 36 points wide.
  s.handwritingImage = make_dib(150, 30, 0xFF000000);
  hand.ApplySettings(&s);
  // The record still holds "Approved" from above, so an empty text comes from the handwriting
  // image and not from a missing value.
  EXPECT_TRUE(hand.GetWindow()->GetText().is_empty());
  EXPECT_FLOAT_EQ(hand.GetWindow()->GetHandwritingImageSize().x, 36);
  hand.ApplySettings(nullptr);  // ignored
  // The size from the record before is still there, so a null record resets nothing.
  EXPECT_FLOAT_EQ(hand.GetWindow()->GetFontSize(), 14);
}

TEST_F(preview_test, fit_rect_keeps_a_large_box_and_grows_a_small_one_from_left_and_top) {
  CRF_SignaturePreview preview(nullptr, 0, &m->doc);
  ASSERT_TRUE(preview.Create(0, w16(u"Helvetica"), {0, 200, 0, 80}));
  CRF_SignatureSettings s;
  s.fontName = w16(u"Helvetica");
  s.nameText = w16(u"Dr. Ada Byron");
  s.text = w16(u"Approved for the trial");
  s.sealImage = make_dib(300, 300, 0xFFFF0000);  // 72 points square
  preview.ApplySettings(&s);
  // Far larger than the seal and the text need, so it must come back unchanged.
  const vl_float_rect big(0, 1000, 0, 1000);
  EXPECT_EQ(preview.FitRect(big), big);
  // Ten points each way, too small for the 72 point seal. Left 50 and top 510 must hold while the
  // right and bottom edges move out.
  const vl_float_rect small(50, 60, 500, 510);
  const vl_float_rect grown = preview.FitRect(small);
  EXPECT_FLOAT_EQ(grown.left, 50);
  EXPECT_FLOAT_EQ(grown.top, 510);
  // Only a lower bound is checked, from the seal; the text may need more, and how much depends on
  // the font.
  EXPECT_GE(grown.right - grown.left, 72);
  EXPECT_GE(grown.top - grown.bottom, 72);
}

}  // namespace
