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

// The preview of an existing field 200 pt wide shows the reason whole, as
// the signed appearance writes it: at 20, 40 and 60 pt, and on a page
// turned a quarter (where the field is upright 40 pt wide and 200 pt tall
// in the page's own space). The reason's ink is what appears when only the
// reason is added; its rows span a whole line of text (a line cut at the
// field's edge leaves a strip of a few points) and stay inside the box.
TEST_F(SignPreviewTest, ShowsTheReasonWholeInsideTheFieldAtEveryHeight) {
  struct Case {
    float height;
    bool rotated;
  };
  constexpr double scale = 3;   // pixels per point
  constexpr int margin = 30;    // grey around the box
  // The advanced appearance: name, e-mail and date above the reason.
  reader->signatureAppearanceMode = 1;
  for (const Case& c : {Case{20, false}, Case{40, false}, Case{60, false}, Case{40, true}}) {
    SCOPED_TRACE(testing::Message() << c.height << (c.rotated ? " rotated" : ""));
    CSG_SignOptions options;
    Prepare(options);
    options.keepPosition = true;
    if (c.rotated) {
      options.rect = vl_float_rect(300, 300 + c.height, 500, 700);
      options.pageMatrix = vl_matrix(0, -1, 1, 0, 0, 612);
    } else {
      options.rect = vl_float_rect(300, 500, 600, 600 + c.height);
    }
    SG_SignatureCtrl control(module.get(), &options, nullptr);
    CRF_SignaturePreview* preview = control.GetPreview();
    ASSERT_FLOAT_EQ(preview->GetRect().right, 200);
    ASSERT_FLOAT_EQ(preview->GetRect().top, c.height);
    const int boxW = int(std::lround(200 * scale)), boxH = int(std::lround(c.height * scale));
    const int ww = boxW + 2 * margin, wh = boxH + 2 * margin;
    auto render = [&](const char* reason) {
      CRF_SignatureSettings& s = preview->GetSettings();
      s.fontName = RF_QStringToWideString("Helvetica");
      s.nameText = RF_QStringToWideString("Dr. Ada Byron");
      s.secondNameText = RF_QStringToWideString("ada@example.org");
      s.showDate = 1;
      s.text = RF_QStringToWideString(reason);
      preview->ApplySettings(&s);
      control.RefreshPreview();
      return control.GetPreviewWidget()->Render(ww, wh, scale, scale, 1);
    };
    const QImage without = render("");
    const QImage with = render("Approved visit 3");
    ASSERT_EQ(with.size(), QSize(ww, wh));
    int top = wh, bottom = -1, outside = 0;
    for (int y = 0; y < wh; ++y)
      for (int x = 0; x < ww; ++x) {
        if (qGray(with.pixel(x, y)) >= 160 || qGray(without.pixel(x, y)) < 160) continue;
        if (x < margin || x >= margin + boxW || y < margin || y >= margin + boxH) ++outside;
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
    EXPECT_EQ(outside, 0);
    ASSERT_GE(bottom, top);
    EXPECT_GE(bottom - top + 1, 15) << top << ".." << bottom;
  }
}

}  // namespace
