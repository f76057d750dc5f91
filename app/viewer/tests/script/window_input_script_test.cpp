// The reader window driven by real input events: wheel notches and arrow
// keys scroll a form whose every field must stay over the page pixels an
// outside renderer draws under it; editing chords in a number field.
#include <gtest/gtest.h>

// Before Qt: the writer's tables use the word "slots".
#include "engine/pdf/pdf_creator.h"

#include <QApplication>
#include <QSettings>
#include <memory>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QAction>
#include <QJsonArray>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMdiArea>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/viewer/vellum_pdf_view.h"
#include "app/viewer/vellum_reader.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/rf_system_handler.h"
#include "reader/framework/tests/doc_test_support.h"
#include "app/viewer/tests/script/combo_form_fixture.h"
#include "app/viewer/tests/scroll_form_support.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"
#include "reader/framework/view/rf_pdf_viewer.h"
#include "reader/framework/view/rf_pdf_viewer_layout.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

using scroll_form::kPages;

class WindowInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.IsValid());
    RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("VellumReader"), home.Root() + QStringLiteral("/program"));
    // As a program's start-up does: the clipboard, timers and cursors.
    RF_InstallSystemHandler();
    window = std::make_unique<VellumReader>();
    window->autoSave = 0;
  }
  void TearDown() override {
    window.reset();
    RF_SetSystemHandlerFactory(nullptr);
    RF_SetCoreDialogs({});
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QSettings(QStringLiteral("MORROW"), QStringLiteral("Reader")).remove(QStringLiteral("recentFileList"));
    while (RF_GetApp()) RF_ReleaseApp();
  }
  QString Path(const QString& name) const { return home.Path(name); }
  // Closes the document as the user closes it, declining to save, so that
  // the filler's windows go before the canvas does.
  void CloseDeclining() {
    QTimer::singleShot(0, [] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->button(QMessageBox::No)->click();
    });
    window->CloseDocumentWindow(document);
    QCoreApplication::processEvents();
    document = nullptr;
  }
  // Opens the bytes in the shown window; the document's canvas or null.
  VellumPDFView* Show(const std::string& bytes, const QString& name) {
    const QString file = Path(name);
    if (!WriteFile(file, bytes)) return nullptr;
    window->resize(1100, 860);
    window->show();
    if (window->OpenFile(file, 0) != 1) return nullptr;
    QCoreApplication::processEvents();
    document = window->CurrentFrameDocument();
    auto* view = document ? dynamic_cast<VellumPDFView*>(document->docView) : nullptr;
    if (view) {
      view->setFocus();
      QCoreApplication::processEvents();
    }
    path = file;
    return view;
  }
  RF_TestHome home;
  std::unique_ptr<VellumReader> window;
  CRF_Document* document = nullptr;
  QString path;
};

// Every field in view lies over the page pixels the oracle draws there.
void ExpectFieldsOverTheirPage(VellumPDFView* view, const std::vector<QImage>& oracles, const QString& step) {
  const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  int checked = 0;
  for (const scroll_form::FieldBox& box : scroll_form::Boxes()) {
    vl_rect page;
    view->GetPageDeviceRect(page, box.page);
    const QRect rect(QPoint(page.left, page.top), QPoint(page.right - 1, page.bottom - 1));
    if (scroll_form::ExpectFieldOverItsPage(shot, box, rect, oracles[static_cast<size_t>(box.page)], step)) ++checked;
  }
  EXPECT_GT(checked, 0) << step.toStdString();
}

TEST_F(WindowInputTest, WheelAndArrowScrollingKeepFieldsOverTheirPagePixels) {
  VL_REQUIRE_TOOL("pdftoppm");
  VellumPDFView* view = Show(scroll_form::FormPdf(), QStringLiteral("scroll.pdf"));
  ASSERT_NE(view, nullptr);
  // Wider than the canvas, so the horizontal arrows scroll too.
  view->SetZoom(1.5f);
  QCoreApplication::processEvents();
  vl_rect first;
  view->GetPageDeviceRect(first, 0);
  // The canvas's resolution at this zoom: its page width over 8.5 inches.
  const int dpi = static_cast<int>(std::lround((first.right - first.left) / 8.5));
  const std::vector<QImage> oracles = scroll_form::RenderedPages(path, dpi, Path(QStringLiteral("oracle")));
  ASSERT_EQ(oracles.size(), static_cast<size_t>(kPages));
  for (const QImage& oracle : oracles) {
    EXPECT_NEAR(oracle.width(), first.right - first.left, 1);
    EXPECT_NEAR(oracle.height(), first.bottom - first.top, 1);
  }
  CRF_PDFViewer* viewer = view->GetViewer();
  IRF_PDFViewerLayout* layout = viewer->GetLayout();
  ASSERT_GT(layout->GetContentWidth(), view->width());
  ExpectFieldsOverTheirPage(view, oracles, QStringLiteral("start"));

  auto wheel = [&](int delta) {
    const QPoint at(view->width() / 2, view->height() / 2);
    QWheelEvent event(QPointF(at), view->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &event);
  };
  for (const scroll_form::Step& step : scroll_form::Steps()) {
    bool moved = false;
    for (int i = 0; i < step.count; ++i) {
      const int oldX = layout->GetScrollX(), oldY = layout->GetScrollY();
      const int shotX = viewer->snapshotX, shotY = viewer->snapshotY;
      if (step.key) QTest::keyClick(view, static_cast<Qt::Key>(step.key));
      else wheel(step.notches * 120);
      const int movedX = layout->GetScrollX() - oldX, movedY = layout->GetScrollY() - oldY;
      moved = moved || movedX || movedY;
      const QString name = QStringLiteral("%1 %2").arg(QLatin1String(step.name)).arg(i + 1);
      // The kept picture moves with the content, once.
      EXPECT_EQ(viewer->snapshotX, shotX - movedX) << name.toStdString();
      EXPECT_EQ(viewer->snapshotY, shotY - movedY) << name.toStdString();
      ExpectFieldsOverTheirPage(view, oracles, name);
    }
    EXPECT_TRUE(moved) << step.name;
  }
  EXPECT_EQ(layout->GetScrollY(), 0);
}

// One letter page whose annotations are the widgets (the entries of each
// widget's dictionary but its type, flags and page), all of them fields of
// the form, with Helvetica as "Helv" in the form's resources.
std::string WidgetPagePdf(TestPdf& pdf, const std::vector<std::string>& widgets) {
  const int catalog = pdf.Reserve(), root = pdf.Reserve(), acroform = pdf.Reserve(), page = pdf.Reserve();
  const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  std::string references;
  for (const std::string& entries : widgets)
    references += std::to_string(pdf.Add("<< /Type /Annot /Subtype /Widget /F 4 /P " + std::to_string(page) + " 0 R " +
                                          entries + " >>")) +
                  " 0 R ";
  pdf.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(root) + " 0 R /AcroForm " + std::to_string(acroform) +
                       " 0 R >>");
  pdf.Set(root, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  pdf.Set(page, "<< /Type /Page /Parent " + std::to_string(root) + " 0 R /MediaBox [0 0 612 792] /Annots [" +
                    references + "] >>");
  pdf.Set(acroform, "<< /Fields [" + references + "] /DR << /Font << /Helv " + std::to_string(font) +
                        " 0 R >> >> /DA (/Helv 0 Tf 0 g) >>");
  return pdf.Build(catalog);
}

// One page with a number field "dose" holding 180 at [100 600 300 630].
std::string NumberFieldPdf() {
  TestPdf pdf;
  auto js = [&](const std::string& code) {
    return std::to_string(pdf.Add("<< /S /JavaScript /JS (" + code + ") >>")) + " 0 R";
  };
  const std::string args = "0, 0, 0, 0, \"\", true";
  const std::string format = js("AFNumber_Format(" + args + ");"), keystroke = js("AFNumber_Keystroke(" + args + ");");
  return WidgetPagePdf(pdf, {"/FT /Tx /T (dose) /V (180) /Rect [100 600 300 630] /DA (/Helv 12 Tf 0 g) /AA << /F " +
                             format + " /K " + keystroke + " >>"});
}

QString FieldValue(CRF_Document* document, const char* name) {
  CRF_InterForm* form = document ? document->GetInterForm(0) : nullptr;
  pdf_interform* pdfForm = form ? form->GetPDFInterForm() : nullptr;
  pdf_formfield* field = pdfForm ? pdfForm->get_field(0, vl_widestring::from_utf8(name)) : nullptr;
  if (!field) return QStringLiteral("<no field>");
  vl_widestring value;
  field->get_current_value(value);
  return QString::fromUtf16(value.c_str(), value.get_length());
}

// The /V of the named field in the file, as qpdf reads it.
QString SavedValue(const QString& file, const QString& name) {
  QProcess tool;
  tool.start(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=qpdf"), file});
  if (!tool.waitForFinished(30000) || tool.exitCode() != 0) return QStringLiteral("<qpdf failed>");
  const QJsonObject objects = QJsonDocument::fromJson(tool.readAllStandardOutput())
                                  .object().value(QStringLiteral("qpdf")).toArray().at(1).toObject();
  for (auto it = objects.begin(); it != objects.end(); ++it) {
    const QJsonObject value = it.value().toObject().value(QStringLiteral("value")).toObject();
    if (value.value(QStringLiteral("/T")).toString() == QStringLiteral("u:") + name)
      return value.value(QStringLiteral("/V")).toString().mid(2);
  }
  return QStringLiteral("<not found>");
}

TEST_F(WindowInputTest, EditingChordsReachANumberFieldAndControlSSavesWhileItHasFocus) {
  VL_REQUIRE_TOOL("qpdf");
  VellumPDFView* view = Show(NumberFieldPdf(), QStringLiteral("dose.pdf"));
  ASSERT_NE(view, nullptr);
  view->SetZoom(1.0f);
  QCoreApplication::processEvents();
  vl_rect page;
  view->GetPageDeviceRect(page, 0);
  const double scale = (page.right - page.left) / 612.0;
  const QPoint field(static_cast<int>(page.left + 200 * scale), static_cast<int>(page.top + (792 - 615) * scale));
  auto click = [&] {
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, field);
    QCoreApplication::processEvents();
    return document->GetCurrentAnnot() != nullptr;
  };
  auto chord = [&](Qt::Key key) { QTest::keyClick(view, key, Qt::ControlModifier); };
  auto commit = [&] {
    QTest::keyClick(view, Qt::Key_Return);
    QCoreApplication::processEvents();
  };
  QClipboard* clipboard = QGuiApplication::clipboard();

  // Select all, type over: the new number replaces the old one; a letter
  // typed without Ctrl is still kept out.
  ASSERT_TRUE(click());
  chord(Qt::Key_A);
  QTest::keyClicks(view, QStringLiteral("17b0"));
  commit();
  EXPECT_EQ(FieldValue(document, "dose"), QStringLiteral("170"));

  // Copy and cut take the selection.
  ASSERT_TRUE(click());
  clipboard->setText(QStringLiteral("before"));
  chord(Qt::Key_A);
  chord(Qt::Key_C);
  EXPECT_EQ(clipboard->text(), QStringLiteral("170"));
  clipboard->setText(QStringLiteral("before"));
  chord(Qt::Key_X);
  EXPECT_EQ(clipboard->text(), QStringLiteral("170"));
  QTest::keyClicks(view, QStringLiteral("4"));
  commit();
  EXPECT_EQ(FieldValue(document, "dose"), QStringLiteral("4"));

  // Undo takes back the typed digit; redo puts it back.
  struct Row {
    const char* name;
    std::vector<Qt::Key> chords;
    QString expected;
  };
  const Row rows[] = {{"undo", {Qt::Key_Z}, QStringLiteral("46")}, {"undo, redo", {Qt::Key_Z, Qt::Key_Y}, QStringLiteral("476")}};
  for (const Row& row : rows) {
    ASSERT_TRUE(click()) << row.name;
    chord(Qt::Key_A);
    QTest::keyClicks(view, QStringLiteral("4"));
    commit();
    ASSERT_TRUE(click()) << row.name;
    QTest::keyClick(view, Qt::Key_End);
    QTest::keyClicks(view, QStringLiteral("7"));
    for (Qt::Key key : row.chords) chord(key);
    QTest::keyClicks(view, QStringLiteral("6"));
    commit();
    EXPECT_EQ(FieldValue(document, "dose"), row.expected) << row.name;
  }

  // Ctrl+S while the field has the focus writes the file.
  ASSERT_TRUE(click());
  EXPECT_NE(SavedValue(path, QStringLiteral("dose")), QStringLiteral("476"));
  chord(Qt::Key_S);
  QCoreApplication::processEvents();
  EXPECT_EQ(SavedValue(path, QStringLiteral("dose")), QStringLiteral("476"));
}

// End and Home (and wheel notches, for the other side) leave the page box
// and Previous/Next Page on the page now shown.
TEST_F(WindowInputTest, EndAndHomeUpdateThePageBoxAndPageCommands) {
  VellumPDFView* view = Show(scroll_form::FormPdf(), QStringLiteral("pages.pdf"));
  ASSERT_NE(view, nullptr);
  view->SetZoom(1.0f);
  QCoreApplication::processEvents();
  struct Row {
    const char* name;
    int key;  // 0: three wheel notches down
    QString page;
    bool previous;
    bool next;
  };
  const Row rows[] = {
      {"end", Qt::Key_End, QString::number(kPages), true, false},
      {"home", Qt::Key_Home, QStringLiteral("1"), false, true},
      {"end again", Qt::Key_End, QString::number(kPages), true, false},
      {"home again", Qt::Key_Home, QStringLiteral("1"), false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QTest::keyClick(view, static_cast<Qt::Key>(row.key));
    QCoreApplication::processEvents();
    (void)view->grab();  // a paint in between changes nothing
    QCoreApplication::processEvents();
    EXPECT_EQ(window->PageNumberEdit()->text(), row.page);
    EXPECT_EQ(window->Ui().actionPageNavigation_PreviousPage->isEnabled(), row.previous);
    EXPECT_EQ(window->Ui().actionPageNavigation_NextPage->isEnabled(), row.next);
  }
}

TEST_F(WindowInputTest, ComboListEntryIsPickedByAMouseClick) {
  VellumPDFView* view = Show(ComboPdf(), QStringLiteral("combo.pdf"));
  ASSERT_NE(view, nullptr);
  view->SetZoom(1.0f);
  QCoreApplication::processEvents();
  vl_rect page;
  view->GetPageDeviceRect(page, 0);
  const double scale = (page.right - page.left) / 612.0;
  auto at = [&](double x, double y) {
    return QPoint(static_cast<int>(page.left + x * scale), static_cast<int>(page.top + (792 - y) * scale));
  };
  // The button at the right end opens the list below the box.
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at(292, 610));
  QCoreApplication::processEvents();
  (void)view->grab();
  // Rows of the list (12 pt text): the third entry lies about 2.5 rows down.
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at(150, 600 - 14 * 2.5));
  QCoreApplication::processEvents();
  QTest::keyClick(view, Qt::Key_Tab);
  QCoreApplication::processEvents();
  EXPECT_EQ(FieldValue(document, "arm"), QStringLiteral("C"));
  CloseDeclining();
}

// The widget of the field with the full name, through the form's tab order.
CRF_Widget* TabWidget(CRF_Document* document, const char* name) {
  CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr;
  CRF_Widget* first = form ? form->GetNextTabWidget(nullptr) : nullptr;
  for (CRF_Widget* widget = first; widget;) {
    if (pdf_formfield* field = widget->GetFormField(); field && field->get_full_name() == vl_widestring::from_utf8(name))
      return widget;
    widget = form->GetNextTabWidget(widget);
    if (widget == first) break;
  }
  return nullptr;
}

// Tab in a form of one text field wraps round to that field: the typed
// value is committed as leaving the field for another commits it, and the
// field keeps the focus.
TEST_F(WindowInputTest, TabInAFormOfOneTextFieldCommitsTheTypedValue) {
  TestPdf pdf;
  VellumPDFView* view =
      Show(WidgetPagePdf(pdf, {"/FT /Tx /T (visit) /Rect [100 600 300 630] /DA (/Helv 12 Tf 0 g)"}), QStringLiteral("one.pdf"));
  ASSERT_NE(view, nullptr);
  QTest::keyClick(view, Qt::Key_Tab);
  QCoreApplication::processEvents();
  CRF_Annot* visit = document->GetCurrentAnnot();
  ASSERT_NE(visit, nullptr);
  QTest::keyClicks(view, QStringLiteral("Anna"));
  EXPECT_EQ(FieldValue(document, "visit"), QString());  // typed, not yet committed
  QTest::keyClick(view, Qt::Key_Tab);
  QCoreApplication::processEvents();
  EXPECT_EQ(FieldValue(document, "visit"), QStringLiteral("Anna"));
  EXPECT_EQ(document->GetCurrentAnnot(), visit);
  EXPECT_TRUE(visit->focused);
  CloseDeclining();
}

// A focus action that opens a box runs once: the box closing gives the
// focus back to the field (a script alert takes it away while it is
// shown), which runs no action again and takes the keys. Coming back to
// the field later does run it again.
TEST_F(WindowInputTest, AFocusActionThatOpensABoxRunsOncePerVisit) {
  struct Row {
    const char* name;
    std::string action;
  };
  const Row rows[] = {{"script alert", "<< /S /JavaScript /JS (app.alert\\(\"Check the visit date\"\\);) >>"},
                      {"refused address", "<< /S /URI /URI (vellum-nowhere:visit) >>"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TestPdf pdf;
    VellumPDFView* view = Show(WidgetPagePdf(pdf, {"/FT /Tx /T (visit) /Rect [100 600 300 630] /DA (/Helv 12 Tf 0 g) "
                                                   "/AA << /Fo " + row.action + " >>",
                                                   "/FT /Tx /T (note) /Rect [100 540 300 580] /DA (/Helv 12 Tf 0 g)"}),
                               QStringLiteral("focus.pdf"));
    ASSERT_NE(view, nullptr);
    // Every box the action opens is answered as a user answers it.
    int boxes = 0;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        ++boxes;
        QTest::keyClick(box, Qt::Key_Return);
      }
    });
    answer.start(50);
    QTest::keyClick(view, Qt::Key_Tab);
    QTest::qWait(1500);
    EXPECT_EQ(boxes, 1);
    QTest::keyClicks(view, QStringLiteral("Anna"));
    // Into the other field (the value commits) and back: the action runs
    // for the new visit.
    QTest::keyClick(view, Qt::Key_Tab);
    QCoreApplication::processEvents();
    EXPECT_EQ(FieldValue(document, "visit"), QStringLiteral("Anna"));
    EXPECT_EQ(document->GetCurrentAnnot(), TabWidget(document, "note"));
    QTest::keyClick(view, Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::qWait(1500);
    EXPECT_EQ(boxes, 2);
    answer.stop();
    CloseDeclining();
  }
}

}  // namespace
