// Hostile rich values as a document from an unknown sender carries them,
// through every way a value reaches a rich-text field (the host's value, a
// script, the server's form data, the editor overlay) and through a
// script's alert: no file is opened, memory stays small, no step stalls,
// and the alert shows its text as it stands. A producer's rich value keeps
// its look on the page and in the saved file.
#include <gtest/gtest.h>

// Before Qt: the writer's tables use the word "slots".
#include "engine/pdf/pdf_creator.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <cmath>
#include <QGraphicsView>
#include <QWheelEvent>
#include <QTextDocument>
#include <QToolTip>
#include <QScrollBar>
#include <QAbstractButton>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <functional>
#include <memory>
#include <vector>

#include "app/viewer/vellum_pdf_view.h"
#include "app/viewer/vellum_pdf_viewer.h"
#include "app/viewer/vellum_reader.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/tests/doc_test_support.h"
#include "tests/support/vl_fifo_watch.h"
#include "tests/support/vl_rich_text_values.h"
#include "tests/support/vl_oracle_tool.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/widgets/system/rf_dialogs.h"
#include "reader/framework/form/appearance/rf_widget_appearance.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kStepBoundMs = 15000;  // the sanitizer's own cost; still far from a stall
constexpr bool kMeasureMemory = false;
#else
// A wall-clock bound in this plain build on a machine running the whole
// suite; the unbounded steps took minutes, and the release bench holds the
// second.
constexpr qint64 kStepBoundMs = 5000;
constexpr bool kMeasureMemory = true;
#endif
constexpr long kPeakBoundKiB = 300L * 1024;

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

QString Nested(const char* open, const char* inner, const char* close, int times) {
  return QString::fromLatin1(open).repeated(times) + QString::fromLatin1(inner) + QString::fromLatin1(close).repeated(times);
}

QString StyleRules(int rules) {
  return QStringLiteral("<style>") + QStringLiteral("qI span { color: red }").repeated(rules) + QStringLiteral("</style>") +
         Nested("<span>", "x", "</span>", 250);
}

using vl_rich_text_values::allowed_mib;
using vl_rich_text_values::distinct_fonts;

QString JsString(const QString& text) {
  const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString LogText() {
  QFile file(RF_GetLogDir() + QLatin1Char('/') + RF_GetApp()->logFileName);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class WindowRichTextProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.IsValid());
    RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("VellumReader"), home.Root() + QStringLiteral("/program"));
    fifo = home.Path(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    TestForm form;
    form.AddField(0, "rt", "/FT /Tx /Ff 33554432 /F 4 /DA (/Helv 12 Tf 0 g) /Rect [100 600 400 640]");
    const QString path = home.Path(QStringLiteral("probe.pdf"));
    ASSERT_TRUE(WriteFile(path, form.Build()));
    window = std::make_unique<VellumReader>();
    window->autoSave = 0;
    window->resize(1000, 800);
    window->show();
    ASSERT_TRUE(window->OpenFile(path, 0));
    document = window->CurrentFrameDocument();
    ASSERT_NE(document, nullptr);
    frame = window->CurrentViewer();
    ASSERT_NE(frame, nullptr);
  }
  void TearDown() override {
    window.reset();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    while (RF_GetApp()) RF_ReleaseApp();
  }
  // Runs the script and hands the first message box it shows to `look`
  // (which closes it); how long the box took to show, or -1.
  qint64 AnswerBox(const QString& script, const std::function<void(QMessageBox*)>& look) {
    qint64 shownAfter = -1;
    QElapsedTimer timer;
    timer.start();
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible() || shownAfter >= 0) return;
      shownAfter = timer.elapsed();
      look(box);
      box->done(QMessageBox::Ok);
    });
    poll.start();
    (void)window->RunScript(Wide(script));
    while (shownAfter < 0 && timer.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return shownAfter;
  }
  // Writes the form, opens it in the window at 100 % and draws the page.
  CRF_Document* OpenForm(TestForm& form, const QString& name, const std::string& catalogExtra = std::string()) {
    const QString path = home.Path(name);
    if (!WriteFile(path, form.Build(catalogExtra)) || !window->OpenFile(path, 0)) return nullptr;
    window->CurrentViewer()->GetView()->SetZoom(1.0f);
    QCoreApplication::processEvents();
    (void)window->CurrentViewer()->GetView()->grab();
    return window->CurrentFrameDocument();
  }
  pdf_formfield* Field() const {
    return document->GetInterForm(1)->GetPDFInterForm()->get_field(0, vl_widestring(u"rt"));
  }
  // The page drawn with whatever the step changed.
  void Paint() {
    QCoreApplication::processEvents();
    (void)frame->GetView()->grab();
  }

  RF_TestHome home;
  QString fifo;
  std::unique_ptr<VellumReader> window;
  CRF_Document* document = nullptr;
  VellumPDFViewer* frame = nullptr;
};

TEST_F(WindowRichTextProbeTest, HostileValuesOpenNoFileAndStallNoStep) {
  struct Probe {
    const char* name;
    QString value;
    bool drops;  // something the format does not allow is in it
  };
  const Probe probes[] = {
      {"FIFO image", QStringLiteral("<p>x<img src=\"%1\"/></p>").arg(fifo), true},
      {"/dev/zero image", QStringLiteral("<p>x<img src=\"/dev/zero\"/></p>"), true},
      {"20 nested tables", Nested("<table><tr><td>", "x", "</td></tr></table>", 20), true},
      {"80 nested tables", Nested("<table><tr><td>", "x", "</td></tr></table>", 80), true},
      {"100,000 processing instructions",
       QStringLiteral("<p>") + QStringLiteral("<?a?>").repeated(100000) + QStringLiteral("x</p>"), true},
      {"100 style rules", StyleRules(100), true},
      {"40,000 style rules", StyleRules(40000), true},
      {"1 MiB of allowed elements", allowed_mib(), false},
      {"5,000 distinct families", distinct_fonts(5000, "font-family:f%1"), true},
      {"20,000 distinct families", distinct_fonts(20000, "font-family:f%1"), true},
      {"20,000 distinct sizes", distinct_fonts(20000, "font-size:%1pt", 8.0, 0.001), true},
  };
  const VL_FifoWatch watch(QFile::encodeName(fifo));
  CRF_InterForm* form = document->GetInterForm(1);
  ASSERT_NE(form, nullptr);
  CRF_PageAnnotList* list = document->GetPageAnnotList(0);
  ASSERT_NE(list, nullptr);
  list->LoadAnnots();
  ASSERT_EQ(list->CountAnnots(), 1);
  for (const Probe& probe : probes) {
    SCOPED_TRACE(probe.name);
    ASSERT_LE(probe.value.size(), 1 << 20);
    const vl_widestring value = Wide(probe.value);
    // Each step starts from another value, so that each one changes it.
    const auto reset = [&] { (void)form->SetFieldValue(vl_widestring(u"rt"), vl_widestring(u"<p>before</p>")); };
    struct Step {
      const char* name;
      std::function<void()> prepare;
      std::function<void()> run;
    };
    const Step steps[] = {
        {"SetFieldValue", reset, [&] { EXPECT_NE(form->SetFieldValue(vl_widestring(u"rt"), value), 0); }},
        {"script", reset, [&] {
           (void)window->RunScript(Wide(QStringLiteral("this.getField('rt').value = %1;").arg(JsString(probe.value))));
         }},
        {"form data", reset, [&] {
           window->SetFormData(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("rt"), probe.value}})
                                                     .toJson(QJsonDocument::Compact)));
         }},
        {"overlay", [&] { Field()->set_rich_text_value(value); }, [&] {
           // The page's paint below draws the overlay, a child of the page view.
           frame->ShowRichTextEditor(frame->GetView()->GetPageView(0), list->GetAnnot(0));
           EXPECT_TRUE(frame->GetRichTextView()->isVisible());
         }},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      step.prepare();
      Paint();
      const QString logBefore = LogText();
      QElapsedTimer timer;
      timer.start();
      step.run();
      Paint();
      EXPECT_LT(timer.elapsed(), kStepBoundMs);
      const QString logged = LogText().mid(logBefore.size());
      // The reader says what it dropped, naming the field, never the value.
      if (std::string(step.name) != "script") {
        EXPECT_EQ(logged.contains(QStringLiteral("Rich text of field rt: dropped what rich text does not allow")),
                  probe.drops)
            << logged.left(400).toStdString();
      }
      EXPECT_FALSE(logged.contains(QStringLiteral("qI span"))) << logged.left(400).toStdString();
    }
    frame->HideRichTextEditor();
    // The value is kept as given.
    vl_widestring rich;
    Field()->get_value(rich, false);
    EXPECT_TRUE(rich == value);
  }
  EXPECT_FALSE(watch.Opened());
  if (kMeasureMemory) {
    EXPECT_LT(PeakKiB(), kPeakBoundKiB);
  }
}

// The script's alert: its text, markup and all, in a plain-text box, shown
// without a stall; a file it names is never opened.
TEST_F(WindowRichTextProbeTest, AlertShowsItsTextAsItStands) {
  const VL_FifoWatch watch(QFile::encodeName(fifo));
  const struct {
    QString script;
    QString shown;
  } rows[] = {
      {QStringLiteral("app.alert('<p>' + '<?a?>'.repeat(100000) + 'x</p>')"),
       QStringLiteral("<p>") + QStringLiteral("<?a?>").repeated(100000) + QStringLiteral("x</p>")},
      {QStringLiteral("app.alert('<b>Dose</b> <img src=\"%1\">')").arg(fifo),
       QStringLiteral("<b>Dose</b> <img src=\"%1\">").arg(fifo)},
      {QStringLiteral("app.alert('plain words')"), QStringLiteral("plain words")},
      {QStringLiteral("app.alert('<i>' + 'y'.repeat(1993) + '</i>')"),
       QStringLiteral("<i>") + QStringLiteral("y").repeated(1993) + QStringLiteral("</i>")},  // 2000: whole
      {QStringLiteral("app.alert('<i>' + 'y'.repeat(1994) + '</i>')"),
       QStringLiteral("<i>") + QStringLiteral("y").repeated(1994) + QStringLiteral("</i>")},  // 2001: cut
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shown.left(40).toStdString());
    QString text, label, details;
    Qt::TextFormat format = Qt::AutoText, labelFormat = Qt::AutoText;
    const qint64 shownAfter = AnswerBox(row.script, [&](QMessageBox* box) {
      text = box->text();
      format = box->textFormat();
      details = box->detailedText();
      if (auto* inner = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        label = inner->text();
        labelFormat = inner->textFormat();
      }
    });
    ASSERT_GE(shownAfter, 0);
    EXPECT_LT(shownAfter, kStepBoundMs);
    // A text longer than a box shows is cut there; the details hold its
    // first 64 KiB in lines of at most 200 characters, and a last line
    // saying how much is left out.
    const bool cut = row.shown.size() > RF_kMessageBoxTextShown;
    const QString inBox = cut ? row.shown.left(RF_kMessageBoxTextShown) + QChar(0x2026) : row.shown;
    EXPECT_EQ(text, inBox);
    QStringList lines = details.split(QLatin1Char('\n'));
    if (row.shown.size() > 65536) {
      EXPECT_EQ(lines.takeLast(), QStringLiteral("(%1 more characters not shown)").arg(row.shown.size() - 65536));
    }
    EXPECT_EQ(lines.join(QString()), cut ? row.shown.left(65536) : QString());
    for (const QString& line : lines) EXPECT_LE(line.size(), 200);
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(label, inBox);
    EXPECT_EQ(labelFormat, Qt::PlainText);
  }
  EXPECT_FALSE(watch.Opened());
}

// A script's alert of 20,000,000 characters: the box shows at once, and
// "Show Details..." clicked opens a pane of the first 64 KiB, in lines,
// with a last line saying how much was left out, also at once and small.
TEST_F(WindowRichTextProbeTest, AlertDetailsOfAHugeTextOpenAtOnce) {
  const int length = 20000000;
  qint64 detailsAfter = -1;
  QString details;
  bool detailsShown = false;
  const qint64 shownAfter = AnswerBox(QStringLiteral("app.alert('y'.repeat(%1))").arg(length), [&](QMessageBox* box) {
    QAbstractButton* show = nullptr;
    for (QAbstractButton* button : box->buttons())
      if (button->text().startsWith(QStringLiteral("Show Details"))) show = button;
    if (show) {
      QElapsedTimer opening;
      opening.start();
      QTest::mouseClick(show, Qt::LeftButton);
      auto* pane = box->findChild<QTextEdit*>();
      if (pane) {
        (void)box->grab();  // lays the pane out and paints it
        detailsShown = pane->isVisible();
        details = pane->toPlainText();
      }
      detailsAfter = opening.elapsed();
    }
  });
  ASSERT_GE(shownAfter, 0);
  EXPECT_LT(shownAfter, kStepBoundMs);
  ASSERT_GE(detailsAfter, 0);
  EXPECT_LT(detailsAfter, kStepBoundMs);
  EXPECT_TRUE(detailsShown);
  // 65,536 shown; 20,000,000 - 65,536 = 19,934,464 left out.
  const QStringList lines = details.split(QLatin1Char('\n'));
  ASSERT_GE(lines.size(), 2);
  EXPECT_EQ(lines.last(), QStringLiteral("(19934464 more characters not shown)"));
  EXPECT_EQ(lines.mid(0, lines.size() - 1).join(QString()), QStringLiteral("y").repeated(65536));
  for (int i = 0; i + 1 < lines.size(); ++i) EXPECT_LE(lines[i].size(), 200);
  if (kMeasureMemory) {
    EXPECT_LT(PeakKiB(), kPeakBoundKiB);
  }
}

// The ink of a box (device pixels): its bands of rows (runs of inked rows
// split by blank ones, a paragraph each), each band's left and right, the
// count of inked and of red pixels.
struct InkBand {
  int top = 0, bottom = 0, left = 1 << 30, right = -1;
};
struct InkScan {
  std::vector<InkBand> bands;
  int inked = 0, red = 0;
};
InkScan ScanInk(const QImage& image, const QRect& box) {
  InkScan scan;
  bool inBand = false;
  for (int y = box.top(); y <= box.bottom(); ++y) {
    bool rowInked = false;
    for (int x = box.left(); x <= box.right(); ++x) {
      const QRgb c = image.pixel(x, y);
      if (qGray(c) >= 200) continue;
      ++scan.inked;
      if (qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90) ++scan.red;
      if (!rowInked && !inBand) scan.bands.push_back({y, y});
      rowInked = true;
      InkBand& band = scan.bands.back();
      band.bottom = y;
      band.left = std::min(band.left, x);
      band.right = std::max(band.right, x);
    }
    inBand = rowInked;
  }
  return scan;
}

// A rich value as form producers write it (an XML prolog, an XHTML body
// with the producer's own attributes and a full style, paragraphs with
// alignment, sizes, bold, italic and colour) keeps its look: the reader's
// page and pdftoppm's rendering of the saved file show the same ink, and
// pdftoppm's shows the styles: a large centred title, red words, a small
// right-aligned note.
TEST_F(WindowRichTextProbeTest, ProducersRichValueKeepsItsLookInTheSavedFile) {
  VL_REQUIRE_TOOL("pdftoppm");
  TestForm producer;
  producer.AddField(0, "notes", "/FT /Tx /Ff 33554432 /F 4 /DA (/Helv 10 Tf 0 g) /Rect [72 500 372 620]");
  const QString source = home.Path(QStringLiteral("producer.pdf"));
  ASSERT_TRUE(WriteFile(source, producer.Build()));
  ASSERT_TRUE(window->OpenFile(source, 0));
  CRF_Document* opened = window->CurrentFrameDocument();
  ASSERT_NE(opened, nullptr);
  VellumPDFView* view = window->CurrentViewer()->GetView();
  const QString rich = QStringLiteral(
      "<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\" "
      "xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\" xfa:APIVersion=\"Acrobat:19.10.0\" xfa:spec=\"2.0.2\" "
      "style=\"font-size:10.0pt;text-align:left;color:#000000;font-weight:normal;font-style:normal;"
      "font-family:Helvetica,sans-serif;font-stretch:normal\">"
      "<p dir=\"ltr\" style=\"text-align:center;font-size:18pt\"><b>Adverse event</b></p>"
      "<p dir=\"ltr\"><span style=\"color:#FF0000\">Severe</span> <i>headache</i> since day 3</p>"
      "<p dir=\"ltr\" style=\"text-align:right\"><span style=\"font-size:8pt\">reported by site</span></p></body>");
  ASSERT_NE(opened->GetInterForm(1)->SetFieldValue(vl_widestring(u"notes"), Wide(rich)), 0);
  const QString saved = home.Path(QStringLiteral("producer-saved.pdf"));
  ASSERT_NE(opened->SaveCopyAs(Wide(saved)), 0);
  const int dpi = static_cast<int>(QGuiApplication::primaryScreen()->logicalDotsPerInchX());
  QProcess tool;
  tool.start(QStringLiteral("pdftoppm"),
             {"-r", QString::number(dpi), "-png", "-singlefile", saved, home.Path(QStringLiteral("producer"))});
  ASSERT_TRUE(tool.waitForFinished(30000));
  ASSERT_EQ(tool.exitCode(), 0);
  const QImage oracle = QImage(home.Path(QStringLiteral("producer.png"))).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(oracle.isNull());
  view->SetZoom(1.0f);
  QCoreApplication::processEvents();
  const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  vl_rect page;
  view->GetPageDeviceRect(page, 0);
  const double scale = dpi / 72.0;
  const QRect field(static_cast<int>(72 * scale) + 1, static_cast<int>((792 - 620) * scale) + 1,
                    static_cast<int>(300 * scale) - 2, static_cast<int>(120 * scale) - 2);
  const InkScan theirs = ScanInk(oracle, field);
  const InkScan ours = ScanInk(shot, field.translated(page.left, page.top));
  // One band a paragraph, where pdftoppm draws them.
  ASSERT_EQ(theirs.bands.size(), 3u);
  ASSERT_EQ(ours.bands.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(ours.bands[i].top - page.top, theirs.bands[i].top, 2);
    EXPECT_NEAR(ours.bands[i].bottom - page.top, theirs.bands[i].bottom, 2);
    EXPECT_NEAR(ours.bands[i].left - page.left, theirs.bands[i].left, 2);
    EXPECT_NEAR(ours.bands[i].right - page.left, theirs.bands[i].right, 2);
  }
  EXPECT_NEAR(ours.inked, theirs.inked, theirs.inked * 0.2);
  EXPECT_NEAR(ours.red, theirs.red, theirs.red * 0.3 + 5);
  // The look: the title centred and tall, red words, the note at the right
  // edge (past the document's 4-point margin) and small.
  const InkBand& title = theirs.bands[0];
  const InkBand& note = theirs.bands[2];
  EXPECT_NEAR((title.left + title.right) / 2.0, field.center().x(), 3 * scale);
  EXPECT_NEAR(note.right, field.right() - 4 * scale, 3 * scale);
  EXPECT_GT(theirs.bands[1].left, field.left());
  EXPECT_LT(theirs.bands[1].left, field.left() + 8 * scale);
  EXPECT_GT(theirs.red, 20);
  EXPECT_GT(title.bottom - title.top, 1.4 * (note.bottom - note.top));
}

// pdftoppm's rendering of a file's first page at a resolution, as RGB.
QImage Rendered(const QString& path, double dpi, const QString& base) {
  QProcess tool;
  tool.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi, 'f', 3), QStringLiteral("-png"),
                                          QStringLiteral("-singlefile"), path, base});
  if (!tool.waitForFinished(30000) || tool.exitCode() != 0) return QImage();
  return QImage(base + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

QString PdfText(const QString& path) {
  QProcess tool;
  tool.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
  if (!tool.waitForFinished(30000)) return QString();
  return QString::fromUtf8(tool.readAllStandardOutput());
}

// The ink of two renderings of one field agrees: as many bands, each
// within a few pixels (and a few percent of the field) of the other's.
void ExpectSameInk(const InkScan& ours, const InkScan& theirs, const QSize& field) {
  ASSERT_GT(theirs.inked, 0);
  ASSERT_EQ(ours.bands.size(), theirs.bands.size());
  const double dx = 3 + field.width() * 0.04, dy = 3 + field.height() * 0.04;
  for (size_t i = 0; i < ours.bands.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(ours.bands[i].top, theirs.bands[i].top, dy);
    EXPECT_NEAR(ours.bands[i].bottom, theirs.bands[i].bottom, dy);
    EXPECT_NEAR(ours.bands[i].left, theirs.bands[i].left, dx);
    EXPECT_NEAR(ours.bands[i].right, theirs.bands[i].right, dx);
  }
  EXPECT_NEAR(ours.inked, theirs.inked, theirs.inked * 0.35);
}

// Bands and extents of a scan relative to its box's top left.
InkScan Relative(InkScan scan, const QPoint& origin) {
  for (InkBand& band : scan.bands) {
    band.top -= origin.y();
    band.bottom -= origin.y();
    band.left -= origin.x();
    band.right -= origin.x();
  }
  return scan;
}

double PageScaleOf(CRF_PageView* pageView) {
  const vl_matrix m = pageView->GetPageMatrix();
  return std::hypot(m.a, m.b);
}

// The overlay of a rich-text field lies over it: at 100 %, at the
// window's fit-width zoom and on a page turned a quarter, the overlay shows
// the value as the field's saved appearance draws it (pdftoppm), without a
// scroll bar; the wheel over it scrolls the page, and it follows.
TEST_F(WindowRichTextProbeTest, OverlayShowsTheValueAsTheAppearanceDrawsIt) {
  VL_REQUIRE_TOOL("pdftoppm");
  const QString rich = QStringLiteral("<p>Hello <b>bold</b> <i>italic</i> world</p><p>second line</p>");
  const struct {
    const char* name;
    const char* page;
    float zoom;
  } rows[] = {{"100 %", "", 1.0f}, {"fit width", "", 1.794f}, {"turned page", "/Rotate 90", 1.0f}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TestForm form;
    form.pageExtra = row.page;
    form.AddField(0, "ov", "/FT /Tx /Ff 33554432 /F 4 /DA (/Helv 12 Tf 0 g) /Rect [100 660 380 740] /V (plain)");
    CRF_Document* opened = OpenForm(form, QStringLiteral("overlay-%1.pdf").arg(row.page[0] ? 90 : 0));
    ASSERT_NE(opened, nullptr);
    VellumPDFViewer* viewer = window->CurrentViewer();
    ASSERT_NE(opened->GetInterForm(1)->SetFieldValue(vl_widestring(u"ov"), Wide(rich)), 0);
    const QString saved = home.Path(QStringLiteral("overlay-saved.pdf"));
    ASSERT_NE(opened->SaveCopyAs(Wide(saved)), 0);
    VellumPDFView* view = viewer->GetView();
    view->SetZoom(row.zoom);
    view->SetVerticalScrollPosition(0);
    QCoreApplication::processEvents();
    (void)view->grab();
    CRF_PageView* pageView = view->GetPageView(0);
    CRF_PageAnnotList* list = opened->GetPageAnnotList(0);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->CountAnnots(), 1);
    vl_float_rect r;
    list->GetAnnot(0)->GetRect(r);
    const vl_rect device = pageView->PageToDeviceRect(r);
    const QRect box(QPoint(device.left, device.top), QPoint(device.right - 1, device.bottom - 1));
    ASSERT_TRUE(view->rect().contains(box.center())) << box.x() << "," << box.y() << " " << box.width() << "x"
                                                      << box.height() << " in " << view->width() << "x" << view->height();
    // As the rich-text module asks for it when the field takes the focus
    // (the click itself: the reader's end-to-end test).
    viewer->ShowRichTextEditor(pageView, list->GetAnnot(0));
    QCoreApplication::processEvents();
    QGraphicsView* overlay = viewer->GetRichTextView();
    ASSERT_TRUE(overlay->isVisible());
    // The field takes typing; its caret is the user's, not the value's ink.
    EXPECT_TRUE(viewer->IsRichTextEditable());
    overlay->clearFocus();
    EXPECT_EQ(overlay->geometry(), box);
    EXPECT_FALSE(overlay->verticalScrollBar()->isVisible());
    EXPECT_FALSE(overlay->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(viewer->GetRichTextEdit()->verticalScrollBar()->isVisible());
    EXPECT_EQ(viewer->GetRichTextEdit()->toPlainText(), QStringLiteral("Hello bold italic world\nsecond line"));

    vl_rect page;
    view->GetPageDeviceRect(page, 0);
    const QImage oracle = Rendered(saved, PageScaleOf(pageView) * 72, home.Path(QStringLiteral("overlay")));
    ASSERT_FALSE(oracle.isNull());
    const QRect inOracle = box.translated(-page.left, -page.top).adjusted(1, 1, -1, -1);
    // Text on the turned page runs down: both turned back, lines are bands.
    const QTransform back = QTransform().rotate(row.page[0] ? -90 : 0);
    const QImage field = oracle.copy(inOracle).transformed(back);
    const InkScan theirs = ScanInk(field, field.rect());
    const QImage shot = overlay->grab().toImage().convertToFormat(QImage::Format_RGB32).transformed(back);
    const InkScan ours = ScanInk(shot, shot.rect().adjusted(1, 1, -1, -1));
    ExpectSameInk(ours, theirs, shot.size());

    // Eight notches down over the overlay scroll the page; it stays on the field.
    for (int i = 0; i < 8; ++i) {
      const QPoint at = overlay->viewport()->rect().center();
      QWheelEvent wheel(at, overlay->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(overlay->viewport(), &wheel);
    }
    QCoreApplication::processEvents();
    (void)view->grab();
    QCoreApplication::processEvents();
    const vl_rect moved = pageView->PageToDeviceRect(r);
    EXPECT_NE(moved.top, device.top);
    EXPECT_EQ(overlay->geometry(), QRect(QPoint(moved.left, moved.top), QPoint(moved.right - 1, moved.bottom - 1)));
    viewer->HideRichTextEditor();
  }
}

// A script sets the plain value of a field whose rich value is bold italic
// "xyz", from a button the user clicks and from the document's open
// action: the rich value follows, the page and the overlay show "typed",
// and the saved file holds it and draws it (pdftotext).
TEST_F(WindowRichTextProbeTest, ScriptsValueChangeIsWhatTheFieldShowsAndSaves) {
  VL_REQUIRE_TOOL("pdftotext");
  const std::string script = "/S /JavaScript /JS (this.getField\\('rt'\\).value = 'typed';)";
  const struct {
    const char* name;
    bool openAction;
  } rows[] = {{"button click", false}, {"open action", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TestForm form;
    form.AddField(0, "rt", "/FT /Tx /Ff 33554432 /F 4 /DA (/Helv 12 Tf 0 g) /Rect [100 600 400 640] /V (xyz) "
                           "/RV (<p><b><i>xyz</i></b></p>)");
    form.AddField(0, "go", "/FT /Btn /Ff 65536 /F 4 /DA (/Helv 12 Tf 0 g) /Rect [100 500 200 530] /MK << /CA (Go) >> "
                           "/A << " + script + " >>");
    CRF_Document* opened = OpenForm(form, QStringLiteral("script-%1.pdf").arg(row.openAction ? 1 : 0),
                                    row.openAction ? "/OpenAction << " + script + " >>" : std::string());
    ASSERT_NE(opened, nullptr);
    VellumPDFViewer* viewer = window->CurrentViewer();
    VellumPDFView* view = viewer->GetView();
    CRF_PageView* pageView = view->GetPageView(0);
    CRF_PageAnnotList* list = opened->GetPageAnnotList(0);
    ASSERT_EQ(list->CountAnnots(), 2);
    if (!row.openAction) {
      vl_float_rect r;
      list->GetAnnot(1)->GetRect(r);
      const vl_rect button = pageView->PageToDeviceRect(r);
      QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier,
                        QPoint((button.left + button.right) / 2, (button.top + button.bottom) / 2));
      QCoreApplication::processEvents();
    }
    pdf_formfield* field = opened->GetInterForm(1)->GetPDFInterForm()->get_field(0, vl_widestring(u"rt"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(pdf_object_dictionary::get_unicode_text(field->get_field_dict(), "V").to_utf8(), "typed");
    viewer->ShowRichTextEditor(pageView, list->GetAnnot(0));
    EXPECT_EQ(viewer->GetRichTextEdit()->toPlainText(), QStringLiteral("typed"));
    viewer->HideRichTextEditor();
    const QString saved = home.Path(QStringLiteral("script-saved.pdf"));
    ASSERT_NE(opened->SaveCopyAs(Wide(saved)), 0);
    const QString words = PdfText(saved);
    EXPECT_TRUE(words.contains(QStringLiteral("typed"))) << words.toStdString();
    EXPECT_FALSE(words.contains(QStringLiteral("xyz"))) << words.toStdString();
  }
}

// A form that asks viewers for its appearances, with a producer's rich
// value and no appearance: the page shows the rich value as the model
// draws it (the value printed alone, by pdftoppm), styles and all, and the
// saved file keeps that drawing.
TEST_F(WindowRichTextProbeTest, NeedAppearancesDrawsTheRichValue) {
  VL_REQUIRE_TOOL("pdftoppm");
  const QString rich = QStringLiteral(
      "<body xmlns=\"http://www.w3.org/1999/xhtml\" style=\"font-size:12pt\">"
      "<p><span style=\"font-size:14pt;font-weight:bold\">Visit 3</span> <i style=\"color:#FF0000\">red flag</i></p>"
      "<p style=\"text-align:center\"><span style=\"font-size:9pt;text-decoration:underline\">centred note</span></p>"
      "<p style=\"text-align:right\">right side</p></body>");
  TestForm form;
  form.acroformExtra = "/NeedAppearances true";
  const vl_float_rect rect(72, 372, 500, 600);
  form.AddField(0, "na", "/FT /Tx /Ff 33554432 /F 4 /DA (/Helv 12 Tf 0 g) /Rect [72 500 372 600] "
                         "/V (Visit 3 red flag\\rcentred note\\rright side) /RV (" + rich.toStdString() + ")");
  CRF_Document* opened = OpenForm(form, QStringLiteral("need.pdf"));
  ASSERT_NE(opened, nullptr);
  VellumPDFView* view = window->CurrentViewer()->GetView();
  const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  CRF_PageView* pageView = view->GetPageView(0);
  const vl_rect device = pageView->PageToDeviceRect(rect);
  const QRect box = QRect(QPoint(device.left, device.top), QPoint(device.right - 1, device.bottom - 1)).adjusted(1, 1, -1, -1);
  const double dpi = PageScaleOf(pageView) * 72;
  // The model's drawing: the value printed alone into a page of the field's size.
  const QString printed = RF_RenderHtmlToPdfFile(rich, rect, 12);
  ASSERT_FALSE(printed.isEmpty());
  const QImage model = Rendered(printed, dpi, home.Path(QStringLiteral("model")));
  QFile::remove(printed);
  ASSERT_FALSE(model.isNull());
  const InkScan theirs = ScanInk(model, QRect(1, 1, box.width(), box.height()));
  const InkScan ours = Relative(ScanInk(shot, box), box.topLeft() - QPoint(1, 1));
  // The three paragraphs, the underline under the centred one its own band.
  ASSERT_EQ(theirs.bands.size(), 4u);
  ExpectSameInk(ours, theirs, box.size());
  EXPECT_GT(ours.red, 20);
  // The saved file draws the same.
  const QString saved = home.Path(QStringLiteral("need-saved.pdf"));
  ASSERT_NE(opened->SaveCopyAs(Wide(saved)), 0);
  const QImage again = Rendered(saved, dpi, home.Path(QStringLiteral("need-saved")));
  ASSERT_FALSE(again.isNull());
  vl_rect page;
  view->GetPageDeviceRect(page, 0);
  const QRect inSaved = box.translated(-page.left, -page.top);
  ExpectSameInk(Relative(ScanInk(again, inSaved), inSaved.topLeft() - QPoint(1, 1)), theirs, box.size());
}

// Hovering a field shows its own tool tip text ("TU") as plain text when
// the server gives no description; a field without one shows no tip.
TEST_F(WindowRichTextProbeTest, ToolTipShowsTheFieldsText) {
  TestForm form;
  form.AddField(0, "tip", "/FT /Tx /F 4 /DA (/Helv 12 Tf 0 g) /Rect [100 600 300 630] /TU (Plain <b>tooltip</b> text)");
  form.AddField(0, "none", "/FT /Tx /F 4 /DA (/Helv 12 Tf 0 g) /Rect [100 500 300 530]");
  CRF_Document* opened = OpenForm(form, QStringLiteral("tips.pdf"));
  ASSERT_NE(opened, nullptr);
  VellumPDFView* view = window->CurrentViewer()->GetView();
  CRF_PageView* pageView = view->GetPageView(0);
  CRF_PageAnnotList* list = opened->GetPageAnnotList(0);
  ASSERT_EQ(list->CountAnnots(), 2);
  const struct {
    int annot;
    QString shown;
  } rows[] = {{1, QString()}, {0, QStringLiteral("Plain <b>tooltip</b> text")}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.annot);
    QToolTip::hideText();
    QCoreApplication::processEvents();
    vl_float_rect r;
    list->GetAnnot(row.annot)->GetRect(r);
    const vl_rect device = pageView->PageToDeviceRect(r);
    const QPoint at((device.left + device.right) / 2, (device.top + device.bottom) / 2);
    QTest::mouseMove(view, at);
    QCoreApplication::processEvents();
    QHelpEvent help(QEvent::ToolTip, at, view->mapToGlobal(at));
    QApplication::sendEvent(view, &help);
    QCoreApplication::processEvents();
    QLabel* tip = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->inherits("QTipLabel") && top->isVisible()) tip = qobject_cast<QLabel*>(top);
    if (row.shown.isEmpty()) {
      EXPECT_EQ(tip, nullptr);
      continue;
    }
    ASSERT_NE(tip, nullptr);
    // Plain text: the markup-looking part stays as written.
    QTextDocument shown;
    shown.setHtml(tip->text());
    EXPECT_EQ(shown.toPlainText(), row.shown);
    const QImage grab = tip->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const InkScan ink = ScanInk(grab, QRect(3, 3, grab.width() - 6, grab.height() - 6));
    EXPECT_GT(ink.inked, 60);
    EXPECT_GT(grab.width(), 100);
  }
  QToolTip::hideText();
}

// A rich-text field of its own form, focused as a click focuses it (the
// overlay shows through the rich-text handler), with keys for the overlay.
struct TypingForm {
  CRF_Document* document = nullptr;
  CRF_Annot* annot = nullptr;
  pdf_formfield* field = nullptr;
};

constexpr const char* kTypingField =
    "/FT /Tx /F 4 /DA (/Helv 12 Tf 0 g) /Rect [100 600 400 640] /V (Hello bold) /RV (<p>Hello <b>bold</b></p>)";

QString RichOf(pdf_formfield* field) {
  vl_widestring rich;
  field->get_value(rich, false);
  return QString::fromUtf16(rich.c_str(), rich.get_length());
}
QString PlainOf(pdf_formfield* field) {
  const vl_widestring plain = pdf_object_dictionary::get_unicode_text(field->get_field_dict(), "V");
  return QString::fromUtf16(plain.c_str(), plain.get_length());
}

// The overlay takes typing exactly where the text filler's rule lets a
// field take it: the field's own flags and marks, the reader's rights and
// the document's; what is typed is committed when the field loses the
// focus, through the field's commit (a modification record, the document
// marked changed, the rich value and its plain text together).
TEST_F(WindowRichTextProbeTest, OverlayTakesTypingWhereTheFieldTakesIt) {
  struct Row {
    const char* name;
    int ff;
    std::function<void(CRF_Document*, pdf_formfield*)> prepare;
    bool editable;
    int fileStatus = 0;  // of the file's information dictionary
    bool locked = false;  // another field's signed handwriting locks it
  };
  const Row rows[] = {
      {"editable", 33554432, nullptr, true},
      {"read-only (Ff bit 1)", 33554433, nullptr, false},
      {"N/A", 33554432,
       [](CRF_Document* d, pdf_formfield* f) { d->GetInterForm(1)->SetFieldNA(f, true, vl_widestring(u"n/a")); }, false},
      {"void", 33554432,
       [](CRF_Document* d, pdf_formfield* f) { d->GetInterForm(1)->SetFieldVoid(f, true, vl_widestring(u"void")); },
       false},
      {"reader without edit rights", 33554432,
       [this](CRF_Document*, pdf_formfield*) {
         window->editFormPermission = window->editAnnotPermission = window->editSignPermission =
             window->markPermission = 0;
       },
       false},
      {"reader with the annotation right only", 33554432,
       [this](CRF_Document*, pdf_formfield*) {
         window->editFormPermission = window->editSignPermission = window->markPermission = 0;
       },
       true},
      {"document without the fill rights", 33554432,
       [](CRF_Document* d, pdf_formfield*) { d->SetPermissionsQuietly(~(RF_PERM_ANNOTATE | RF_PERM_FILL_FORM)); },
       false},
      {"document with the fill right only", 33554432,
       [](CRF_Document* d, pdf_formfield*) { d->SetPermissionsQuietly(~RF_PERM_ANNOTATE); }, true},
      {"voided file", 33554432, nullptr, false, 2},
      {"locked by a signed handwriting", 33554432, nullptr, false, 0, true},
  };
  QApplication::setActiveWindow(window.get());
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TestForm form;
    form.AddField(0, "ty", "/Ff " + std::to_string(row.ff) + " " + kTypingField);
    if (row.locked) {
      const int ink = form.pdf.Add("<< /HW true /PrevReadonly [] /Length 4 >>\nstream\nAAAA\nendstream");
      form.AddField(0, "hw", "/FT /Tx /Ff 1 /F 4 /Rect [100 400 300 440] /Tabula << /HW true >> /V " +
                                 std::to_string(ink) + " 0 R /Lock << /Action /Include /Fields [(ty)] >>");
    }
    const int info = form.pdf.Add("<< /FileStatus (" + std::to_string(row.fileStatus) + ") >>");
    std::string bytes = form.Build();
    const std::string root = "/Root " + std::to_string(form.catalog) + " 0 R ";
    bytes.replace(bytes.rfind(root), root.size(), root + "/Info " + std::to_string(info) + " 0 R ");
    const QString path = home.Path(QStringLiteral("typing-%1.pdf").arg(number++));
    ASSERT_TRUE(WriteFile(path, bytes));
    ASSERT_TRUE(window->OpenFile(path, 0));
    window->CurrentViewer()->GetView()->SetZoom(1.0f);
    QCoreApplication::processEvents();
    (void)window->CurrentViewer()->GetView()->grab();
    CRF_Document* opened = window->CurrentFrameDocument();
    ASSERT_NE(opened, nullptr);
    ASSERT_EQ(opened->GetPDFDocument()->get_file_status(), row.fileStatus);
    VellumPDFViewer* viewer = window->CurrentViewer();
    pdf_formfield* field = opened->GetInterForm(1)->GetPDFInterForm()->get_field(0, vl_widestring(u"ty"));
    ASSERT_NE(field, nullptr);
    if (row.prepare) row.prepare(opened, field);
    const QString plainBefore = PlainOf(field), richBefore = RichOf(field);
    const int recordsBefore = opened->modifyRecords.GetCount();
    const int modifiedBefore = opened->modified;
    CRF_PageAnnotList* list = opened->GetPageAnnotList(0);
    ASSERT_EQ(list->CountAnnots(), row.locked ? 2 : 1);
    EXPECT_EQ(opened->GetInterForm(1)->IsFieldSignatureLocked(vl_widestring(u"ty")) != 0, row.locked);
    opened->SetFocusAnnot(list->GetAnnot(0));
    QCoreApplication::processEvents();
    QGraphicsView* overlay = viewer->GetRichTextView();
    ASSERT_TRUE(overlay->isVisible());
    EXPECT_EQ(viewer->IsRichTextEditable(), row.editable);
    EXPECT_EQ(viewer->GetRichTextEdit()->isReadOnly(), !row.editable);
    EXPECT_EQ(overlay->hasFocus(), row.editable);
    // Typed as keys and through the input method into the overlay; the
    // editor shows them where it takes them.
    QTest::keyClicks(overlay, QStringLiteral("!"));
    QInputMethodEvent composed;
    composed.setCommitString(QStringLiteral("\u00e9"));
    QApplication::sendEvent(overlay, &composed);
    EXPECT_EQ(viewer->GetRichTextEdit()->toPlainText(),
              row.editable ? QStringLiteral("Hello bold!\u00e9") : QStringLiteral("Hello bold"));
    QTest::keyClick(overlay, Qt::Key_Backspace);
    QCoreApplication::processEvents();
    EXPECT_EQ(viewer->GetRichTextEdit()->toPlainText(), row.editable ? QStringLiteral("Hello bold!") : QStringLiteral("Hello bold"));
    opened->SetFocusAnnot(nullptr);
    QCoreApplication::processEvents();
    EXPECT_FALSE(overlay->isVisible());
    if (row.editable) {
      EXPECT_EQ(PlainOf(field), QStringLiteral("Hello bold!"));
      // Typed after the bold word, in its format.
      EXPECT_TRUE(RichOf(field).contains(QStringLiteral("<span style=\"font-weight:700\">bold!</span>")))
          << RichOf(field).toStdString();
      EXPECT_EQ(opened->modifyRecords.GetCount(), recordsBefore + 1);
      EXPECT_NE(opened->modified, 0);
    } else {
      EXPECT_EQ(PlainOf(field), plainBefore);
      EXPECT_EQ(RichOf(field), richBefore);
      EXPECT_EQ(opened->modifyRecords.GetCount(), recordsBefore);
      EXPECT_EQ(opened->modified, modifiedBefore);
    }
    window->editFormPermission = window->editAnnotPermission = window->editSignPermission = window->markPermission = 1;
  }
}

// The ways a document is read or saved, or the field left, while the
// overlay still holds what was typed take it first: a script reading the
// field's value gets the typed text (a script reading another field
// commits nothing), a print shows it, a save writes it, the close prompt
// asks about it, Tab moves on to the next field.
// Escape puts back the value the overlay was opened with and keeps the
// window; a value the field's validate script refuses leaves the plain and
// the rich value as they were.
TEST_F(WindowRichTextProbeTest, TypingReachesEveryReaderOfTheField) {
  QApplication::setActiveWindow(window.get());
  struct Row {
    const char* name;
    const char* fieldExtra;
    // Runs while the overlay holds "!" typed; answers what the field then holds.
    std::function<void(CRF_Document*, VellumPDFViewer*)> act;
    const char* plain;  // the field's plain value after the step
    bool overlayStays;
  };
  QString scriptSaw;
  const Row rows[] = {
      {"script reads the field", "",
       [&](CRF_Document*, VellumPDFViewer*) {
         (void)window->RunScript(Wide(QStringLiteral("this.getField('other').value = this.getField('ty').value;")));
       },
       "Hello bold!", true},
      {"script reads another field", "",
       [&](CRF_Document*, VellumPDFViewer*) {
         (void)window->RunScript(Wide(QStringLiteral("var w = this.getField('other').value;")));
       },
       "Hello bold", true},
      {"save", "",
       [&](CRF_Document* d, VellumPDFViewer*) { EXPECT_NE(window->SaveDocument(d), 0); }, "Hello bold!", false},
      {"print", "",
       [&](CRF_Document*, VellumPDFViewer* v) {
         // The print as the print dialog would start it: what it finds in the field.
         static QString printed;
         printed.clear();
         VellumSetPrintHook([](CRF_Reader*, CRF_Document* d, QWidget*) {
           pdf_formfield* f = d->GetInterForm(1)->GetPDFInterForm()->get_field(0, vl_widestring(u"ty"));
           printed = f ? PlainOf(f) : QString();
         });
         v->GetView()->Print();
         EXPECT_EQ(printed, QStringLiteral("Hello bold!"));
       },
       "Hello bold!", true},
      {"close prompt", "",
       [&](CRF_Document*, VellumPDFViewer* v) {
         // The question comes because of what was typed; Cancel keeps the window.
         QString asked;
         QTimer poll;
         poll.setInterval(5);
         QObject::connect(&poll, &QTimer::timeout, [&] {
           auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
           if (!box || !box->isVisible() || !asked.isEmpty()) return;
           asked = box->text();
           box->done(QMessageBox::Cancel);
         });
         poll.start();
         EXPECT_FALSE(v->AnswerClosePrompt());
         EXPECT_TRUE(asked.contains(QStringLiteral("before closing"))) << asked.toStdString();
       },
       "Hello bold!", false},
      {"Tab moves on", "",
       [&](CRF_Document* d, VellumPDFViewer* v) {
         QTest::keyClick(v->GetRichTextView(), Qt::Key_Tab);
         CRF_Annot* now = d->GetCurrentAnnot();
         auto* focused = dynamic_cast<CRF_Widget*>(now);
         EXPECT_TRUE(focused && focused->GetFormField() &&
                     focused->GetFormField()->get_full_name() == vl_widestring(u"other"));
       },
       "Hello bold!", false},
      {"Escape", "",
       [&](CRF_Document*, VellumPDFViewer* v) { QTest::keyClick(v->GetRichTextView(), Qt::Key_Escape); }, "Hello bold",
       false},
      {"paste brings plain text", "",
       [&](CRF_Document* d, VellumPDFViewer* v) {
         auto* data = new QMimeData;
         data->setHtml(QStringLiteral("<img src=\"file:///etc/passwd\"><i>pasted</i>"));
         data->setText(QStringLiteral("pasted"));
         QApplication::clipboard()->setMimeData(data);
         QTest::keyClick(v->GetRichTextView(), Qt::Key_V, Qt::ControlModifier);
         d->SetFocusAnnot(nullptr);
       },
       "Hello bold!pasted", false},
      {"refused by the validate script", " /AA << /V << /S /JavaScript /JS (event.rc = false;) >> >>",
       [&](CRF_Document* d, VellumPDFViewer*) { d->SetFocusAnnot(nullptr); }, "Hello bold", false},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TestForm form;
    form.AddField(0, "ty", std::string("/Ff 33554432 ") + kTypingField + row.fieldExtra);
    form.AddField(0, "other", "/FT /Tx /F 4 /DA (/Helv 12 Tf 0 g) /Rect [100 500 400 530]");
    CRF_Document* opened = OpenForm(form, QStringLiteral("readers-%1.pdf").arg(number++));
    ASSERT_NE(opened, nullptr);
    VellumPDFViewer* viewer = window->CurrentViewer();
    pdf_interform* engine = opened->GetInterForm(1)->GetPDFInterForm();
    pdf_formfield* field = engine->get_field(0, vl_widestring(u"ty"));
    ASSERT_NE(field, nullptr);
    const QString richBefore = RichOf(field);
    CRF_PageAnnotList* list = opened->GetPageAnnotList(0);
    ASSERT_EQ(list->CountAnnots(), 2);
    opened->SetFocusAnnot(list->GetAnnot(0));
    QCoreApplication::processEvents();
    ASSERT_TRUE(viewer->IsRichTextEditable());
    QTest::keyClicks(viewer->GetRichTextView(), QStringLiteral("!"));
    row.act(opened, viewer);
    QCoreApplication::processEvents();
    EXPECT_EQ(PlainOf(field), QString::fromUtf8(row.plain));
    if (QString::fromUtf8(row.plain) == QStringLiteral("Hello bold")) {
      EXPECT_EQ(RichOf(field), richBefore);
    }
    EXPECT_EQ(viewer->GetRichTextView()->isVisible(), row.overlayStays);
    EXPECT_TRUE(window->isVisible());
    if (std::string(row.name) == "paste brings plain text") {
      EXPECT_FALSE(RichOf(field).contains(QStringLiteral("passwd"))) << RichOf(field).toStdString();
      EXPECT_FALSE(RichOf(field).contains(QStringLiteral("italic"))) << RichOf(field).toStdString();
    }
    if (std::string(row.name) == "script reads the field") {
      // The script read the field's value as committed: its rich value.
      pdf_formfield* other = engine->get_field(0, vl_widestring(u"other"));
      ASSERT_NE(other, nullptr);
      EXPECT_EQ(PlainOf(other), RichOf(field));
      EXPECT_TRUE(RichOf(field).contains(QStringLiteral("bold!"))) << RichOf(field).toStdString();
    }
    opened->SetFocusAnnot(nullptr);
    QCoreApplication::processEvents();
  }
}

// A rich value the field's validate script refuses leaves the field as it
// was, its rich value included, whichever way it came: the host's value
// (and form data through it), a value typed into the overlay; a value the
// script accepts is stored with its plain text.
TEST_F(WindowRichTextProbeTest, RefusedRichValueLeavesTheFieldAsItWas) {
  QApplication::setActiveWindow(window.get());
  const struct {
    const char* name;
    const char* validate;
    bool refused;
  } rows[] = {{"refused", "event.rc = false;", true}, {"accepted", "event.rc = true;", false}};
  int number = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TestForm form;
    form.AddField(0, "ty", std::string("/Ff 33554432 ") + kTypingField + " /AA << /V << /S /JavaScript /JS (" +
                               row.validate + ") >> >>");
    CRF_Document* opened = OpenForm(form, QStringLiteral("refused-%1.pdf").arg(number++));
    ASSERT_NE(opened, nullptr);
    CRF_InterForm* interForm = opened->GetInterForm(1);
    pdf_formfield* field = interForm->GetPDFInterForm()->get_field(0, vl_widestring(u"ty"));
    ASSERT_NE(field, nullptr);
    const QString richBefore = RichOf(field);
    // The host's value.
    (void)interForm->SetFieldValue(vl_widestring(u"ty"), vl_widestring(u"<p><i>host</i></p>"));
    EXPECT_EQ(PlainOf(field), row.refused ? QStringLiteral("Hello bold") : QStringLiteral("host"));
    EXPECT_EQ(RichOf(field), row.refused ? richBefore : QStringLiteral("<p><i>host</i></p>"));
    // Typed into the overlay.
    const QString richShown = RichOf(field);
    CRF_PageAnnotList* list = opened->GetPageAnnotList(0);
    opened->SetFocusAnnot(list->GetAnnot(0));
    QCoreApplication::processEvents();
    ASSERT_TRUE(window->CurrentViewer()->IsRichTextEditable());
    QTest::keyClicks(window->CurrentViewer()->GetRichTextView(), QStringLiteral("!"));
    opened->SetFocusAnnot(nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(PlainOf(field), row.refused ? QStringLiteral("Hello bold") : QStringLiteral("host!"));
    if (row.refused) {
      EXPECT_EQ(RichOf(field), richShown);
    } else {
      EXPECT_TRUE(RichOf(field).contains(QStringLiteral("host!"))) << RichOf(field).toStdString();
    }
  }
}

}  // namespace
