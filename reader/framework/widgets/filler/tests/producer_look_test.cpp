// Forms as other producers write them keep their own look when they are
// filled: buttons with their own on and off streams switch between them,
// and only widgets without a stream for their state are built from "MK".
// The saved file is drawn by pdftoppm and compared, inside each widget,
// with the producer's own streams drawn from a file in that state.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <cmath>
#include <string>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/widgets/filler/tests/filler_test_support.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// A closed circle of four Bezier arcs.
std::string Circle(double cx, double cy, double r) {
  const double k = 0.5523 * r;
  char text[512];
  std::snprintf(text, sizeof(text),
                "%.3f %.3f m %.3f %.3f %.3f %.3f %.3f %.3f c %.3f %.3f %.3f %.3f %.3f %.3f c "
                "%.3f %.3f %.3f %.3f %.3f %.3f c %.3f %.3f %.3f %.3f %.3f %.3f c h",
                cx + r, cy, cx + r, cy + k, cx + k, cy + r, cx, cy + r, cx - k, cy + r, cx - r, cy + k, cx - r, cy,
                cx - r, cy - k, cx - k, cy - r, cx, cy - r, cx + k, cy - r, cx + r, cy - k, cx + r, cy);
  return text;
}

struct Widgets {
  static constexpr const char* radio[3] = {"[100 600 120 620]", "[140 600 160 620]", "[180 600 200 620]"};
  static constexpr const char* check = "[100 500 120 520]";
  static constexpr const char* onlyOn = "[140 500 160 520]";
  static constexpr const char* push = "[100 400 160 420]";
};

// The states the fixture is written in: the chosen radio option (-1 none)
// and whether the check box is on.
struct States {
  int radio = -1;
  bool check = false;
  bool onlyOn = true;
};

// Radio buttons as a LaTeX forms package writes them: a picture (a green
// tile with a white disc) in each of the option's own streams, the on
// stream with a small blue dot in the disc, no "MK". A pdf-lib-like check
// box: "MK" with its colours, a red check mark drawn as a path in its own
// on stream. A check box with only an on stream. A push button with a
// producer's face.
FillerForm ProducerForm(const States& states) {
  FillerForm form;
  const std::string box = "/Type /XObject /Subtype /Form /BBox [0 0 20 20]";
  const std::string picture = "q 0.2 0.6 0.2 rg 0 0 20 20 re f 1 1 1 rg " + Circle(10, 10, 7) + " f Q";
  std::vector<std::string> kids;
  const char* names[3] = {"alpha", "beta", "gamma"};
  for (int i = 0; i < 3; ++i) {
    const int on = form.Stream(box, picture + "\nq 0 0 0.8 rg " + Circle(10, 10, 3.5) + " f Q");
    const int off = form.Stream(box, picture);
    kids.push_back(std::string("/Rect ") + Widgets::radio[i] + " /F 4 /AS /" + (states.radio == i ? names[i] : "Off") +
                   " /AP << /N << /" + names[i] + " " + std::to_string(on) + " 0 R /Off " + std::to_string(off) +
                   " 0 R >> >>");
  }
  form.Group(std::string("/FT /Btn /T (latex) /Ff 49152 /V /") + (states.radio >= 0 ? names[states.radio] : "Off"),
             kids);
  const std::string frame = "1 1 1 rg\n0 0 20 20 re\nf\n0 0 0 RG\n1 w\n0.5 0.5 19 19 re\nS\n";
  const int checkOn =
      form.Stream(box, frame + "q\n0.8 0 0 rg\n4 10 m\n8 4 l\n16 16 l\n14 17 l\n8 8 l\n6 11 l\nh\nf\nQ\n");
  const int checkOff = form.Stream(box, frame);
  const char* checkState = states.check ? "Yes" : "Off";
  form.Field(std::string("/FT /Btn /T (pdflib) /F 4 /Rect ") + Widgets::check + " /V /" + checkState + " /AS /" +
             checkState + " /DA (0 g /ZaDb 0 Tf) /MK << /BG [1 1 1] /BC [0 0 0] >> /AP << /N << /Yes " +
             std::to_string(checkOn) + " 0 R /Off " + std::to_string(checkOff) + " 0 R >> >>");
  const int lonely = form.Stream(box, "0 0.6 0.6 rg 0 0 20 20 re f");
  const char* lonelyState = states.onlyOn ? "On" : "Off";
  form.Field(std::string("/FT /Btn /T (onlyon) /F 4 /Rect ") + Widgets::onlyOn + " /V /" + lonelyState + " /AS /" +
             lonelyState + " /DA (0 g /ZaDb 0 Tf) /MK << /BG [1 1 0] /BC [0 0 1] >> /AP << /N << /On " +
             std::to_string(lonely) + " 0 R >> >>");
  const int face = form.Stream("/Type /XObject /Subtype /Form /BBox [0 0 60 20]", "0.5 0 0.5 rg 0 0 60 20 re f");
  form.Field(std::string("/FT /Btn /T (push) /Ff 65536 /F 4 /Rect ") + Widgets::push +
             " /DA (0 g /Helv 0 Tf) /MK << /BG [0.9 0.9 0.9] /CA (Go) >> /AP << /N " + std::to_string(face) +
             " 0 R >>");
  return form;
}

QRect DeviceRect(const char* rect) {
  double l = 0, b = 0, r = 0, t = 0;
  std::sscanf(rect, "[%lf %lf %lf %lf]", &l, &b, &r, &t);
  // 72 dpi on a 792-point page; one pixel in from every edge keeps
  // anti-aliased borders out of the comparison.
  return QRect(QPoint(int(l) + 1, 792 - int(t) + 1), QPoint(int(r) - 2, 792 - int(b) - 2));
}

double MeanDifference(const QImage& a, const QImage& b, const QRect& rect) {
  double sum = 0;
  long count = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
      count += 3;
    }
  return count ? sum / double(count) : 0;
}

QByteArray NormalStreamData(CRF_Widget* widget, const char* state) {
  pdf_object_dictionary* ap = pdf_object_dictionary::get_dict(widget->GetAnnotDict(), "AP");
  pdf_object* normal = pdf_object_dictionary::get_element_value(ap, "N");
  pdf_object_stream* stream =
      state ? pdf_as_stream(pdf_object_dictionary::get_element_value(pdf_object::get_dict(normal), state))
            : pdf_as_stream(normal);
  if (!stream) return {};
  pdf_stream_acc data;
  data.load_all_data(stream);
  return QByteArray(reinterpret_cast<const char*>(data.get_data()), int(data.get_size()));
}

class ProducerLookTest : public FillerTest {
 protected:
  // Page 1 of a file as pdftoppm draws it at 72 dpi.
  QImage Draw(const QString& pdf, const QString& stem) {
    int code = 0;
    RunTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                         QStringLiteral("-singlefile"), pdf, Path(stem)},
            code);
    EXPECT_EQ(code, 0) << stem.toStdString();
    return QImage(Path(stem + QStringLiteral(".png"))).convertToFormat(QImage::Format_RGB32);
  }
  // The producer's look in the given states.
  QImage Expected(const States& states, const QString& stem) {
    FillerForm form = ProducerForm(states);
    const QString path = WriteForm(form, (stem + QStringLiteral(".pdf")).toUtf8().constData());
    return Draw(path, stem);
  }
  QImage Saved(const QString& stem) {
    const QString path = Path(stem + QStringLiteral(".pdf"));
    EXPECT_EQ(document->SaveCopyAs(W(path.toUtf8().constData())), 1);
    return Draw(path, stem);
  }
  void ExpectLook(const QImage& saved, const QImage& expected, const char* rect, const char* what) {
    ASSERT_EQ(saved.size(), expected.size()) << what;
    EXPECT_LT(MeanDifference(saved, expected, DeviceRect(rect)), 1.5) << what;
  }
};

TEST_F(ProducerLookTest, ClickedButtonsSwitchBetweenTheProducersOwnStreams) {
  VL_REQUIRE_TOOL("pdftoppm");
  FillerForm form = ProducerForm({});
  Open(form);
  reader->autoSave = 0;
  const QByteArray offBefore = NormalStreamData(Widget("latex", 0), "Off");

  Click(Widget("latex", 1));
  Click(Widget("pdflib"));
  EXPECT_EQ(Value("latex"), QStringLiteral("beta"));
  EXPECT_EQ(AppearanceState(Widget("latex", 1)), "beta");
  EXPECT_EQ(AppearanceState(Widget("pdflib")), "Yes");
  EXPECT_EQ(NormalStreamData(Widget("latex", 0), "Off"), offBefore);
  QImage saved = Saved(QStringLiteral("clicked"));
  QImage expected = Expected({1, true}, QStringLiteral("expected_clicked"));
  for (int i = 0; i < 3; ++i) ExpectLook(saved, expected, Widgets::radio[i], "radio after the first click");
  ExpectLook(saved, expected, Widgets::check, "check box on");
  ExpectLook(saved, expected, Widgets::push, "push button");

  // Another option, and the check box off again.
  Click(Widget("latex", 2));
  Click(Widget("pdflib"));
  saved = Saved(QStringLiteral("clicked2"));
  expected = Expected({2, false}, QStringLiteral("expected_clicked2"));
  for (int i = 0; i < 3; ++i) ExpectLook(saved, expected, Widgets::radio[i], "radio after the second click");
  ExpectLook(saved, expected, Widgets::check, "check box off");
}

TEST_F(ProducerLookTest, StatesSetThroughTheFormAndAClearedFormKeepTheStreams) {
  VL_REQUIRE_TOOL("pdftoppm");
  FillerForm form = ProducerForm({});
  Open(form);
  reader->autoSave = 0;
  const QImage unfilled = Expected({}, QStringLiteral("unfilled"));

  ASSERT_TRUE(Widget("latex", 0)->CommitCheckState(true));
  ASSERT_TRUE(Widget("pdflib")->CommitCheckState(true));
  QImage saved = Saved(QStringLiteral("committed"));
  const QImage expected = Expected({0, true}, QStringLiteral("expected_committed"));
  for (int i = 0; i < 3; ++i) ExpectLook(saved, expected, Widgets::radio[i], "radio committed");
  ExpectLook(saved, expected, Widgets::check, "check box committed");

  document->GetInterForm()->ClearForm();
  EXPECT_EQ(AppearanceState(Widget("latex", 0)), "Off");
  EXPECT_EQ(AppearanceState(Widget("pdflib")), "Off");
  saved = Saved(QStringLiteral("cleared"));
  for (int i = 0; i < 3; ++i) ExpectLook(saved, unfilled, Widgets::radio[i], "radio cleared");
  ExpectLook(saved, unfilled, Widgets::check, "check box cleared");
}

TEST_F(ProducerLookTest, OnlyAWidgetWithoutAStreamForItsStateIsBuilt) {
  FillerForm form = ProducerForm({});
  Open(form);
  reader->autoSave = 0;
  CRF_Widget* lonely = Widget("onlyon");
  ASSERT_TRUE(NormalStreamData(lonely, "Off").isEmpty());
  CRF_Widget* push = Widget("push");
  const QByteArray face = NormalStreamData(push, nullptr);
  ASSERT_FALSE(face.isEmpty());

  // Off has no stream of its own: built from "MK" (its yellow background).
  ASSERT_TRUE(lonely->CommitCheckState(false));
  EXPECT_EQ(AppearanceState(lonely), "Off");
  EXPECT_TRUE(NormalStreamData(lonely, "Off").contains(" rg")) << NormalStreamData(lonely, "Off").constData();
  // A push button's own face stays through a refresh of its field.
  document->GetInterForm()->ResetFieldAppearances(push->GetFormField());
  EXPECT_EQ(NormalStreamData(push, nullptr), face);
  // A look change still rebuilds it.
  push->ResetFieldAppearance(nullptr, false);
  EXPECT_NE(NormalStreamData(push, nullptr), face);
}

TEST_F(ProducerLookTest, AReviewersCheckPutsItsColourUnderTheProducersPictures) {
  VL_REQUIRE_TOOL("pdftoppm");
  FillerForm form = ProducerForm({1, true});
  Open(form);
  reader->autoSave = 0;
  const QImage unfilled = Expected({1, true}, QStringLiteral("unfilled"));
  ASSERT_TRUE(Widget("latex", 0)->SetUserChecked(true));
  ASSERT_TRUE(Widget("pdflib")->SetUserChecked(true));
  // No rebuild from "MK": the option names and the check mark's own path stay.
  EXPECT_EQ(AppearanceState(Widget("latex", 1)), "beta");
  EXPECT_TRUE(NormalStreamData(Widget("pdflib"), "Yes").contains("8 4 l"));
  const QImage checked = Saved(QStringLiteral("checked"));
  ASSERT_EQ(checked.size(), unfilled.size());
  const auto isYellow = [](QColor c) {
    return std::abs(c.red() - 255) <= 2 && std::abs(c.green() - 243) <= 2 && std::abs(c.blue() - 123) <= 2;
  };
  const char* rects[] = {Widgets::radio[0], Widgets::radio[1], Widgets::radio[2], Widgets::check};
  for (const char* rect : rects) {
    const QRect inside = DeviceRect(rect);
    // The producer's tile or white face turns yellow at the corners; the
    // disc, the dot and the check mark in the middle stay as they were.
    EXPECT_TRUE(isYellow(checked.pixelColor(inside.topLeft() + QPoint(1, 1)))) << rect;
    EXPECT_TRUE(isYellow(checked.pixelColor(inside.bottomRight() - QPoint(1, 1)))) << rect;
    // The dot in the middle of a radio picture; a point on the check mark.
    const QPoint mark = rect == Widgets::check ? QPoint(108, 792 - 506) : inside.center();
    EXPECT_EQ(checked.pixelColor(mark), unfilled.pixelColor(mark)) << rect;
    EXPECT_FALSE(isYellow(checked.pixelColor(mark))) << rect;
  }
  ASSERT_TRUE(Widget("latex", 0)->SetUserChecked(false));
  ASSERT_TRUE(Widget("pdflib")->SetUserChecked(false));
  const QImage unchecked = Saved(QStringLiteral("unchecked"));
  for (const char* rect : rects) ExpectLook(unchecked, unfilled, rect, rect);
}

}  // namespace
