// The reader window's further documents of an open one: an attached PDF as
// a document of its own and the revision a signature signed, each in one
// sub-window; and the reader's default tool in newly opened documents.
#include "app/viewer/tests/window_test_support.h"

#include <QMdiArea>

#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/base/vl_stream.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_parser.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/rf_signature_status.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/modules/Signature/sg_apply.h"

namespace {

QStringList HostEvents;
void RecordHostEvent(void*, const QString& event, const QStringList&) { HostEvents << event; }

// One incremental update replacing or adding the objects, as a signing
// producer appends its revision.
std::string AppendObjects(const std::string& pdf, int root, const std::vector<std::pair<int, std::string>>& objects,
                          int size) {
  const size_t at = pdf.rfind("startxref");
  const long prev = std::stol(pdf.substr(at + 9));
  std::string out = pdf;
  std::string xref = "xref\n";
  std::vector<std::pair<int, size_t>> offsets;
  for (const auto& [number, body] : objects) {
    offsets.emplace_back(number, out.size());
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  }
  const size_t table = out.size();
  for (const auto& [number, offset] : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    xref += std::to_string(number) + " 1\n" + entry;
  }
  out += xref + "trailer\n<< /Size " + std::to_string(size) + " /Root " + std::to_string(root) + " 0 R /Prev " +
         std::to_string(prev) + " >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
  return out;
}

// What the signature panel hands the window: the field of one signature.
struct FieldEntry : IRF_SignatureEntry {
  explicit FieldEntry(pdf_object_dictionary* field) : field(field) {}
  pdf_object_dictionary* GetFieldDict() override { return field; }
  bool IsVerified() override { return false; }
  int GetVerifyStatus() override { return 0; }
  pdf_object_dictionary* field;
};

pdf_object_dictionary* FieldDict(CRF_Document* document, const char16_t* name) {
  CRF_InterForm* form = document ? document->GetInterForm() : nullptr;
  pdf_interform* engine = form ? form->GetPDFInterForm() : nullptr;
  pdf_formfield* field = engine ? engine->get_field(0, vl_widestring(name)) : nullptr;
  return field ? field->get_field_dict() : nullptr;
}

std::string CurrentToolName(CRF_Document* document) {
  IRF_ToolHandler* tool = document ? document->GetCurrentToolHandler() : nullptr;
  vl_bytestring name;
  if (tool) tool->GetName(name);
  return name.c_str();
}

class VersionsTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    HostEvents.clear();
  }
  QString Write(const QString& name, const std::string& bytes) {
    const QString path = Path(name);
    EXPECT_TRUE(WriteFile(path, bytes));
    return path;
  }
};

TEST_F(VersionsTest, AttachmentOpensOnceTitledFromItsParentAndNoMoreRestrictedThanIt) {
  TestWindow window;
  window.SetHostCallback(RecordHostEvent, nullptr);
  window.defaultTool = QByteArray("tool_select");
  ASSERT_EQ(window.OpenFile(Write(QStringLiteral("parent.pdf"), PagesPdf({TestPage{}})), 0), 1);
  CRF_Document* parent = window.CurrentFrameDocument();
  ASSERT_NE(parent, nullptr);
  parent->SetPermissionsQuietly(RF_PERM_ANNOTATE | RF_PERM_FILL_FORM);
  // Any dictionary of the parent stands for the attachment's file specification.
  pdf_object_dictionary* key = parent->GetPDFDocument()->get_root();
  const QString extracted = Write(QStringLiteral("extracted-1.pdf"), PagesPdf({TestPage{}, TestPage{}}));
  const int ready = HostEvents.count(QStringLiteral("documentReady"));

  ASSERT_TRUE(VellumOpenAttachmentDocument(&window, parent, QStringLiteral("report.pdf"), extracted, key));
  ASSERT_EQ(window.MdiArea()->subWindowList().size(), 2);
  EXPECT_EQ(window.MdiArea()->activeSubWindow()->windowTitle(), QStringLiteral("report.pdf - From parent.pdf"));
  CRF_Document* attachment = window.CurrentFrameDocument();
  ASSERT_NE(attachment, nullptr);
  EXPECT_EQ(attachment->sourceDocument, parent);
  EXPECT_EQ(attachment->attachment, key);
  EXPECT_EQ(attachment->ready, 1);
  EXPECT_EQ(attachment->GetPermissions() & ~(RF_PERM_ANNOTATE | RF_PERM_FILL_FORM), 0u);
  // Nothing of a newly opened document of its own: no tool, no ready event.
  EXPECT_EQ(CurrentToolName(attachment), "");
  EXPECT_EQ(HostEvents.count(QStringLiteral("documentReady")), ready);

  // The same attachment again comes forward.
  window.ActivateDocumentWindow(parent);
  ASSERT_TRUE(VellumOpenAttachmentDocument(&window, parent, QStringLiteral("report.pdf"), extracted, key));
  EXPECT_EQ(window.MdiArea()->subWindowList().size(), 2);
  EXPECT_EQ(window.CurrentFrameDocument(), attachment);

  // No key, or no parent: nothing; a file that is no PDF: the message.
  EXPECT_FALSE(VellumOpenAttachmentDocument(&window, parent, QStringLiteral("x.pdf"), extracted, nullptr));
  EXPECT_FALSE(VellumOpenAttachmentDocument(&window, nullptr, QStringLiteral("x.pdf"), extracted, key));
  QString shown;
  AnswerWindowBox(QMessageBox::Ok, &shown);
  EXPECT_FALSE(VellumOpenAttachmentDocument(&window, parent, QStringLiteral("notes.pdf"),
                                            Write(QStringLiteral("notes.pdf"), "no PDF here"),
                                            parent->GetPDFDocument()->get_page(0)));
  EXPECT_EQ(shown, QStringLiteral("Open attachment failed!"));
  EXPECT_EQ(window.MdiArea()->subWindowList().size(), 2);
}

TEST_F(VersionsTest, SignedVersionOpensOnceAtItsRevisionTitledBySigner) {
  TestForm form;
  const int sig = form.AddField(0, "sig", "/FT /Sig");
  form.AddField(0, "name", "/FT /Tx");
  const std::string first = form.Build();
  const int value = static_cast<int>(form.pdf.objects.size()) + 1;
  const std::string signedPdf = AppendObjects(
      first, form.catalog,
      {{sig, "<< /Type /Annot /P " + std::to_string(form.pages[0]) +
                 " 0 R /Subtype /Widget /T (sig) /Rect [100 100 200 120] /FT /Sig /V " + std::to_string(value) +
                 " 0 R >>"},
       {value, "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /Name (Alice) /ByteRange [0 0 " +
                   std::to_string(first.size()) + " 0] /Contents <00> >>"}},
      value + 1);
  TestWindow window;
  ASSERT_EQ(window.OpenFile(Write(QStringLiteral("signed.pdf"), signedPdf), 0), 1);
  CRF_Document* source = window.CurrentFrameDocument();
  ASSERT_NE(source, nullptr);
  FieldEntry entry(FieldDict(source, u"sig"));
  ASSERT_NE(entry.field, nullptr);

  ASSERT_EQ(window.ShowSignedVersion(&entry), 1);
  ASSERT_EQ(window.MdiArea()->subWindowList().size(), 2);
  EXPECT_EQ(window.MdiArea()->activeSubWindow()->windowTitle(), QStringLiteral("signed.pdf - Signed by Alice"));
  CRF_Document* version = window.CurrentFrameDocument();
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->sourceDocument, source);
  EXPECT_EQ(version->ready, 1);
  // Exactly the revision the signature covers.
  EXPECT_EQ(version->GetParser()->get_file_reader()->get_size(), static_cast<int32_t>(first.size()));

  // The panel's fresh entry for the same field brings the window forward.
  window.ActivateDocumentWindow(source);
  FieldEntry again(entry.field);
  ASSERT_EQ(window.ShowSignedVersion(&again), 1);
  EXPECT_EQ(window.MdiArea()->subWindowList().size(), 2);
  EXPECT_EQ(window.CurrentFrameDocument(), version);

  // A field without a signature value has no signed revision.
  window.ActivateDocumentWindow(source);
  FieldEntry unsigned_(FieldDict(source, u"name"));
  QString shown;
  AnswerWindowBox(QMessageBox::Ok, &shown);
  EXPECT_EQ(window.ShowSignedVersion(&unsigned_), 0);
  EXPECT_EQ(shown, QStringLiteral("Open signed version failed!"));
  EXPECT_EQ(window.ShowSignedVersion(nullptr), 0);

  // The signature panel asks through the reader, for its own document even
  // while another frame is current: the open version comes forward.
  window.ActivateDocumentWindow(source);
  CRF_Reader& reader = window;
  FieldEntry fromPanel(entry.field);
  window.ActivateDocumentWindow(version);
  EXPECT_TRUE(reader.OpenSignedVersionView(source, &fromPanel));
  EXPECT_EQ(window.MdiArea()->subWindowList().size(), 2);
  EXPECT_EQ(window.CurrentFrameDocument(), version);
  // Closed, it opens again in a window of its own.
  window.CloseDocumentWindow(version);
  QCoreApplication::processEvents();
  ASSERT_EQ(window.MdiArea()->subWindowList().size(), 1);
  EXPECT_TRUE(reader.OpenSignedVersionView(source, &fromPanel));
  ASSERT_EQ(window.MdiArea()->subWindowList().size(), 2);
  EXPECT_EQ(window.MdiArea()->activeSubWindow()->windowTitle(), QStringLiteral("signed.pdf - Signed by Alice"));
}

// The signed file reopened in the place of its document shows as the user
// saw the document when signing: its fit mode, or its own zoom with its
// scroll position; with no view known, as any newly opened file (fit width,
// at the top).
TEST_F(VersionsTest, SignedFileReopensShownAsTheUserSawTheDocument) {
  struct Case {
    const char* name;
    SG_ViewState before;
    int mode;
    float zoom;  // checked for the own zoom only
    int x, y;
  };
  const Case cases[] = {
      {"fit page", {true, 3, 1.0f, 0, 0}, 3, 0, 0, 0},
      {"own zoom, scrolled", {true, 1, 2.0f, 40, 900}, 1, 2.0f, 40, 900},
      {"no view known", {false, 1, 2.0f, 40, 900}, 4, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestWindow window;
    window.resize(800, 600);
    window.show();
    const QString path = Write(QStringLiteral("signed.pdf"), PagesPdf({TestPage{}, TestPage{}}));
    SG_ReopenRequest request;
    request.path = request.oldPath = RF_QStringToWideString(path);
    request.view = c.before;
    CRF_Document* document = window.OpenSignedDocument(request);
    ASSERT_NE(document, nullptr);
    CRF_DocView* view = document->GetDocView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetZoomMode(), c.mode);
    if (c.mode == 1) {
      EXPECT_FLOAT_EQ(view->GetZoom(), c.zoom);
    }
    int x = -1, y = -1;
    view->GetScrollPosition(x, y);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
  }
}

TEST_F(VersionsTest, DefaultToolIsCurrentInEveryNewlyOpenedFile) {
  struct Case {
    const char* tool;
    const char* current;
  };
  for (const Case& c : {Case{"tool_select", "tool_select"}, Case{"tool_unknown", ""}, Case{"", ""}}) {
    SCOPED_TRACE(c.tool);
    TestWindow window;
    window.defaultTool = QByteArray(c.tool);
    ASSERT_EQ(window.OpenFile(Write(QStringLiteral("tool.pdf"), PagesPdf({TestPage{}})), 0), 1);
    EXPECT_EQ(CurrentToolName(window.CurrentFrameDocument()), c.current);
  }
}

}  // namespace
