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
#include <QTimer>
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
#include "reader/framework/tests/doc_test_support.h"
#include "tests/support/vl_fifo_watch.h"
#include "tests/support/vl_oracle_tool.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/widgets/system/rf_dialogs.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kStepBoundMs = 15000;  // the sanitizer's own cost; still far from a stall
constexpr bool kMeasureMemory = false;
#else
constexpr qint64 kStepBoundMs = 1000;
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

// Allowed elements and properties only, just under 1 MiB.
QString AllowedMiB() {
  const QString paragraph = QStringLiteral(
      "<p style=\"text-align:center\"><span style=\"font-weight:bold;color:#336699\">Abc def </span>"
      "<i>ghi</i> jkl<br/>mno</p>");
  QString value = QStringLiteral("<body>");
  while (value.size() + paragraph.size() + 7 <= (1 << 20)) value += paragraph;
  return value + QStringLiteral("</body>");
}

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
      {"1 MiB of allowed elements", AllowedMiB(), false},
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
    qint64 shownAfter = -1;
    QElapsedTimer timer;
    timer.start();
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      if (shownAfter < 0) shownAfter = timer.elapsed();
      text = box->text();
      format = box->textFormat();
      details = box->detailedText();
      if (auto* inner = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        label = inner->text();
        labelFormat = inner->textFormat();
      }
      box->done(QMessageBox::Ok);
    });
    poll.start();
    (void)window->RunScript(Wide(row.script));
    while (shownAfter < 0 && timer.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    poll.stop();
    ASSERT_GE(shownAfter, 0);
    EXPECT_LT(shownAfter, kStepBoundMs);
    // A text longer than a box shows is cut there, whole in the details.
    const bool cut = row.shown.size() > RF_kMessageBoxTextShown;
    const QString inBox = cut ? row.shown.left(RF_kMessageBoxTextShown) + QChar(0x2026) : row.shown;
    EXPECT_EQ(text, inBox);
    EXPECT_EQ(details, cut ? row.shown : QString());
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(label, inBox);
    EXPECT_EQ(labelFormat, Qt::PlainText);
  }
  EXPECT_FALSE(watch.Opened());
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

}  // namespace
