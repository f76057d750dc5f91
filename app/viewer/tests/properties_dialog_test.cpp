// The document properties dialog over documents opened in a reader window:
// metadata as stored, version, page size of the viewed page, file facts and
// the permission rows.
#include "app/viewer/tests/window_test_support.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QTimer>

#include "app/viewer/vellum_document_properties_dlg.h"
#include "engine/pdf/pdf_document.h"
#include "reader/framework/document/rf_document.h"

namespace {

// A letter page form with terminal text fields of the given field flags,
// an Info dictionary holding the metadata and "RZBH", and the header's
// version (same length as "1.7").
std::string PropertiesPdf(const std::vector<int>& fieldFlags, const std::string& version = "1.7") {
  TestPdf pdf;
  // The object numbers are reserved before any dictionary is written because the objects refer to
  // one another: each field names its page, and the page is written only after the fields it
  // lists.
  const int catalog = pdf.Reserve();
  const int root = pdf.Reserve();
  const int page = pdf.Reserve();
  std::string fields;
  for (size_t i = 0; i < fieldFlags.size(); ++i) {
    // Fields stack downwards 40 points apart and are 30 high: field 0 spans 700 to 730, field 1
    // spans 660 to 690, so they do not overlap.
    const int y = 700 - 40 * static_cast<int>(i);
    // The collected references serve twice, as the page's annotations and as the form's field
    // list, so every widget is both drawn and part of the form.
    fields += std::to_string(pdf.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (f" + std::to_string(i) +
                                     ") /Ff " + std::to_string(fieldFlags[i]) + " /F 4 /P " + std::to_string(page) +
                                     " 0 R /Rect [100 " + std::to_string(y) + " 300 " + std::to_string(y + 30) +
                                     "] /DA (/Helv 10 Tf 0 g) >>")) +
              " 0 R ";
  }
  // There is no ModDate key here, which is why the dialog's modified label is expected to be
  // empty. The backslashes keep the parentheses inside the PDF string.
  const int info = pdf.Add(
      "<< /Title (Visit 3 \\(baseline\\)) /Author (Site 12) /Subject (CRF) /Keywords (a, b) /RZBH (CERT-0042) "
      "/CreationDate (D:20240102030405+01'00') /Creator (Writer) >>");
  const int content = pdf.Add("<< /Length 0 >>\nstream\n\nendstream");
  pdf.Set(page, "<< /Type /Page /Parent " + std::to_string(root) + " 0 R /MediaBox [0 0 612 792] /Contents " +
                    std::to_string(content) + " 0 R /Annots [" + fields + "] >>");
  pdf.Set(root, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  pdf.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(root) + " 0 R /AcroForm << /Fields [" + fields +
                       "] >> >>");
  std::string bytes = pdf.Build(catalog, "/Info " + std::to_string(info) + " 0 R");
  // The header starts with "%PDF-", so the version occupies the three bytes from offset 5. A text
  // of another length would shift everything behind it away from the recorded byte offsets.
  bytes.replace(5, 3, version);
  return bytes;
}

class PropertiesDialogTest : public WindowTest {
 protected:
  // Fills a dialog without showing it, so the labels can be read directly. At least one document
  // must have been added, or the index below would wrap around. What the dialog should reflect has
  // to be set on the window or document before this call.
  std::unique_ptr<VellumDocumentPropertiesDlg> Loaded(TestWindow& window) {
    // The dialog reads the reader's current document: the last one added.
    window.currentDocument = window.documents.size() - 1;
    auto dialog = std::make_unique<VellumDocumentPropertiesDlg>(&window, &window);
    dialog->LoadProperties();
    dialog->LoadPermissions();
    return dialog;
  }
};

TEST_F(PropertiesDialogTest, MetadataVersionPageSizeAndFileShowAsStored) {
  TestWindow window;
  const std::string bytes = PropertiesPdf({0});
  ASSERT_NE(AddDocument(&window, bytes, "visit.pdf"), nullptr);
  auto dialog = Loaded(window);
  EXPECT_EQ(dialog->ui.fileLabel->text(), "visit.pdf");
  EXPECT_EQ(dialog->ui.locationLabel->text(), QFileInfo(Path("visit.pdf")).absolutePath());
  // The size is the plain byte count, without a unit or digit grouping.
  EXPECT_EQ(dialog->ui.fileSizeLabel->text(), QString::number(bytes.size()));
  EXPECT_EQ(dialog->ui.titleLabel->text(), "Visit 3 (baseline)");
  EXPECT_EQ(dialog->ui.authorLabel->text(), "Site 12");
  EXPECT_EQ(dialog->ui.subjectLabel->text(), "CRF");
  EXPECT_EQ(dialog->ui.keywordsLabel->text(), "a, b");
  EXPECT_EQ(dialog->ui.certifySNLabel->text(), "CERT-0042");
  // The date appears as the raw PDF string, not converted to a local format.
  EXPECT_EQ(dialog->ui.createdLabel->text(), "D:20240102030405+01'00'");
  EXPECT_EQ(dialog->ui.modifiedLabel->text(), "");
  EXPECT_EQ(dialog->ui.applicationLabel->text(), "Writer");
  EXPECT_EQ(dialog->ui.pdfVersionLabel->text(), "1.7");
  // A PDF point is 1/72 inch, so the 612 x 792 media box gives 8.50 x 11.00.
  EXPECT_EQ(dialog->ui.pageSizeLabel->text(), "8.50 x 11.00 in");
  EXPECT_EQ(dialog->ui.numberOfPageLabel->text(), "1");
  EXPECT_EQ(dialog->ui.label_24->text(), "Certifying:");
  EXPECT_EQ(dialog->windowTitle(), "Document Attributes");
}

TEST_F(PropertiesDialogTest, DocumentFromAUrlShowsItsLastPartAndNoSize) {
  TestWindow window;
  VellumMdiSubWindow* sub = AddDocument(&window, PropertiesPdf({0}), "download.pdf");
  ASSERT_NE(sub, nullptr);
  // The URL replaces the local name "download.pdf" as the source of the label, and it must be set
  // before the dialog loads.
  DocumentOf(sub)->fileURL = vl_widestring(vl_widestring_view(u"https://crf.example.org/forms/visit-7.pdf"));
  auto dialog = Loaded(window);
  EXPECT_EQ(dialog->ui.fileLabel->text(), "visit-7.pdf");
  EXPECT_EQ(dialog->ui.fileSizeLabel->text(), "0");
}

TEST_F(PropertiesDialogTest, VersionTwoShowsTwo) {
  TestWindow window;
  ASSERT_NE(AddDocument(&window, PropertiesPdf({0}, "2.0"), "two.pdf"), nullptr);
  // The trailing zero is dropped for 2.0, while 1.7 keeps its decimal.
  EXPECT_EQ(Loaded(window)->ui.pdfVersionLabel->text(), "2");
}

// One row per condition of form filling: the reader's form flag, file
// status, initialised, permission bits and the fields.
struct FillRow {
  const char* name;
  // The Ff value of each text field; bit value 1 is read-only and 2 is required.
  std::vector<int> flags;
  int formFlag;
  // Zero means the document's own file status is left untouched.
  int status;
  int ready;
  uint32_t permissions;
  bool allowed;
};

TEST_F(PropertiesDialogTest, FillingFollowsEveryCondition) {
  // Each refused row breaks one condition and keeps the others met. One writable field is enough,
  // as {1, 0} shows, while {1, 3} has none because 3 also contains the read-only bit. The mask
  // ~0x120 clears both 0x20 and 0x100; ~0x20 leaves 0x100 set, and that alone still permits
  // filling.
  const FillRow rows[] = {
      {"mixed", {1, 0}, 1, 0, 1, 0xFFFFFFFFu, true},
      {"all read-only", {1, 3}, 1, 0, 1, 0xFFFFFFFFu, false},
      {"reader cannot fill", {0}, 0, 0, 1, 0xFFFFFFFFu, false},
      {"file N/A", {0}, 1, 1, 1, 0xFFFFFFFFu, false},
      {"not initialised", {0}, 1, 0, 0, 0xFFFFFFFFu, false},
      {"no fill bits", {0}, 1, 0, 1, ~0x120u, false},
      {"fill bit only", {0}, 1, 0, 1, ~0x20u, true},
  };
  for (const FillRow& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh window for each row keeps flags and documents of one row out of the next.
    TestWindow window;
    VellumMdiSubWindow* sub = AddDocument(&window, PropertiesPdf(row.flags), "form.pdf");
    ASSERT_NE(sub, nullptr);
    CRF_Document* document = DocumentOf(sub);
    window.editFormPermission = row.formFlag;
    // Overwrites whatever state opening the document left, so it has to follow AddDocument and
    // precede Loaded.
    document->ready = row.ready;
    document->SetPermissionsQuietly(row.permissions);
    if (row.status) document->GetPDFDocument()->set_file_status(row.status, vl_widestring());
    const QString expected = row.allowed ? "Allowed" : "Not Allowed";
    EXPECT_EQ(Loaded(window)->ui.fillFormLabel->text(), expected);
  }
}

TEST_F(PropertiesDialogTest, SigningAndCertifyingFollowTheDocumentChecks) {
  TestWindow window;
  VellumMdiSubWindow* sub = AddDocument(&window, PropertiesPdf({0}), "sign.pdf");
  ASSERT_NE(sub, nullptr);
  CRF_Document* document = DocumentOf(sub);
  document->ready = 1;
  auto dialog = Loaded(window);
  // The expected text comes from the document's own check, so the test holds the label to that
  // answer rather than to a fixed result.
  EXPECT_EQ(dialog->ui.signLabel->text(), document->IsChangeAllowed() ? "Allowed" : "Not Allowed");
  EXPECT_EQ(dialog->ui.certifyLabel->text(), document->IsCertifyingAllowed() ? "Allowed" : "Not Allowed");
  EXPECT_EQ(dialog->ui.printLabel->text(), "Allowed");
  window.enablePrint = 0;
  window.enableCopy = 0;
  // The labels are filled at load time, so the changed window flags need a new dialog. Assembling
  // stays allowed, as neither flag governs it.
  dialog = Loaded(window);
  EXPECT_EQ(dialog->ui.printLabel->text(), "Not Allowed");
  EXPECT_EQ(dialog->ui.copyLabel->text(), "Not Allowed");
  EXPECT_EQ(dialog->ui.assembleLabel->text(), "Allowed");
}

}  // namespace

namespace {

// The window's three commands open their dialogs on the window, modally.
TEST_F(PropertiesDialogTest, WindowCommandsOpenTheDialogs) {
  TestWindow window;
  ASSERT_NE(AddDocument(&window, PropertiesPdf({0}), "open.pdf"), nullptr);
  window.currentDocument = window.documents.size() - 1;
  const struct {
    const char* action;
    const char* dialog;
  } rows[] = {{"actionFile_Properties", "VellumDocumentPropertiesDlg"},
              {"actionAnnotSetting", "VellumAnnotSettingDialog"},
              {"actionHelp_About", "ZorAboutDialog"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.dialog);
    QString shown;
    // Queued before the trigger because a modal dialog blocks there until it closes. The callback
    // runs in the dialog's own event loop, notes its object name and closes it, which lets the
    // trigger return.
    QTimer::singleShot(0, &window, [&shown] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        shown = modal->objectName();
        modal->close();
      }
    });
    auto* action = window.findChild<QAction*>(QString::fromLatin1(row.action));
    ASSERT_NE(action, nullptr);
    // A disabled action ignores trigger, so it is enabled whatever state the window gave it.
    action->setEnabled(true);
    action->trigger();
    // The text stays empty, and the comparison fails, when no modal dialog was active.
    EXPECT_EQ(shown, row.dialog);
  }
}

}  // namespace
