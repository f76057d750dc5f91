// The appearance preview: the sliders size the signature rectangle relative
// to where it started, and the widget paints the appearance centred on grey,
// scaled down only when it does not fit.
#include <QGuiApplication>
#include <QScreen>
#include <QSlider>
#include <cmath>

#include "app/signature/sg_signature_ctrl.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/signature/rf_signature_preview.h"
#include "sign_dialog_test_support.h"

using namespace sgdlg_test;

namespace {

class SignPreviewTest : public DialogTest {};

TEST_F(SignPreviewTest, SlidersActRelativeToTheStartingRectangle) {
  CSG_SignOptions options;
  Prepare(options);  // 100 200 700 740
  SG_SignatureCtrl control(module.get(), &options, nullptr);
  QSlider* h = control.HorizontalSlider();
  QSlider* v = control.VerticalSlider();
  EXPECT_EQ(h->minimum(), -306);
  EXPECT_EQ(h->maximum(), 306);
  EXPECT_EQ(v->minimum(), -396);
  EXPECT_EQ(v->maximum(), 396);
  EXPECT_EQ(h->value(), 0);
  EXPECT_EQ(v->value(), 0);
  struct Step {
    QSlider* slider;
    int value;
    float left, right, bottom, top;
  };
  const Step steps[] = {
      {h, 50, 100, 250, 700, 740},   {v, -30, 100, 250, 670, 740},
      {h, 20, 100, 220, 670, 740},    // relative to the start, not to the last step
      {h, 0, 100, 200, 670, 740},     // back to the starting edge
      {h, -150, 100, 100, 670, 740},  // stops at the left edge
      {v, 100, 100, 100, 740, 740},   // stops at the top edge
      {v, 0, 100, 100, 700, 740},
  };
  for (const Step& s : steps) {
    s.slider->setValue(s.value);
    EXPECT_FLOAT_EQ(options.rect.left, s.left) << s.value;
    EXPECT_FLOAT_EQ(options.rect.right, s.right) << s.value;
    EXPECT_FLOAT_EQ(options.rect.bottom, s.bottom) << s.value;
    EXPECT_FLOAT_EQ(options.rect.top, s.top) << s.value;
  }
}

TEST_F(SignPreviewTest, RefreshFitsThePreviewExceptForAnExistingField) {
  for (bool keep : {false, true}) {
    CSG_SignOptions options;
    Prepare(options);
    options.rect = vl_float_rect(100, 110, 700, 705);  // far too small for a date line
    options.keepPosition = keep;
    SG_SignatureCtrl control(module.get(), &options, nullptr);
    CRF_SignaturePreview* preview = control.GetPreview();
    CRF_SignatureSettings& settings = preview->GetSettings();
    settings.text = RF_QStringToWideString("A reason long enough to need room");
    preview->ApplySettings(&settings);
    const vl_float_rect before = preview->GetRect();
    control.RefreshPreview();
    const vl_float_rect after = preview->GetRect();
    if (keep) {
      EXPECT_FLOAT_EQ(after.right, before.right);
      EXPECT_FLOAT_EQ(after.top, before.top);
    } else {
      const vl_float_rect fitted = preview->FitRect(options.rect);
      EXPECT_FLOAT_EQ(after.left, 0);
      EXPECT_FLOAT_EQ(after.bottom, 0);
      EXPECT_FLOAT_EQ(after.right, fitted.right - fitted.left);
      EXPECT_FLOAT_EQ(after.top, fitted.top - fitted.bottom);
      EXPECT_GT(after.top, 5);  // the text wraps at the width and needs height
    }
    // The options' rectangle is refitted only on signing.
    EXPECT_FLOAT_EQ(options.rect.right, 110);
  }
}

// The grab of an empty appearance: grey, and the white box of the preview
// rectangle at screen size, centred; scaled down (aspect kept) when larger.
TEST_F(SignPreviewTest, PaintsTheBoxCentredAndScaledToFit) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const double sx = screen->logicalDotsPerInchX() / 72, sy = screen->logicalDotsPerInchY() / 72;
  const double d = screen->devicePixelRatio();
  struct Case {
    float w, h;
    int boxW, boxH;  // by hand below
  };
  const int ww = 400, wh = 300;
  std::vector<Case> cases;
  // Fits: natural size.
  cases.push_back({100, 50, int(std::lround(100 * sx * d)), int(std::lround(50 * sy * d))});
  // Too wide and too high: k = min(400 / (600 sx d), 300 / (400 sy d)).
  const double k = std::min(ww / (600 * sx * d), wh / (400 * sy * d));
  cases.push_back({600, 400, int(std::lround(600 * k * sx * d)), int(std::lround(400 * k * sy * d))});
  for (const Case& c : cases) {
    SG_SignaturePreviewWidget widget(module.get(), nullptr);
    widget.resize(ww, wh);
    ASSERT_TRUE(
        widget.GetPreview()->Create(0, RF_QStringToWideString("Helvetica"), vl_float_rect(0, c.w, 0, c.h)));
    const QImage grabbed = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(grabbed.size(), QSize(ww, wh));
    QImage expected(ww, wh, QImage::Format_RGB32);
    expected.fill(0xFFF0F0F0);
    const int left = (ww - c.boxW) / 2, top = (wh - c.boxH) / 2;
    for (int y = std::max(0, top); y < std::min(wh, top + c.boxH); ++y)
      for (int x = std::max(0, left); x < std::min(ww, left + c.boxW); ++x)
        expected.setPixel(x, y, 0xFFFFFFFF);
    EXPECT_EQ(grabbed, expected) << c.w << "x" << c.h;
    if (c.w == 600) {
      EXPECT_LE(c.boxW, ww);
    }
  }
}

}  // namespace
