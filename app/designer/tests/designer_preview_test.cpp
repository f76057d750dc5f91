// The designer's preview with sample values and the generic renaming of
// fields.
#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QTime>
#include <algorithm>
#include <thread>

#include "app/designer/gridwright.h"
#include "app/designer/gridwright_design_view.h"
#include "app/designer/tests/designer_test_support.h"
#include "app/designer/vellum_pdf_designer.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/graphics/vl_dib.h"
#include "engine/graphics/vl_render_device.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_private_dict.h"
#include "engine/form/pdf_sigfield.h"
#include "engine/pdf/pdf_action.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/rf_handlers.h"
#include "reader/framework/rf_signature_status.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

QString Q(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }
vl_widestring W(const QString& text) { return vl_widestring::from_utf8(text.toUtf8().constData()); }

std::string Rect(int left, int bottom, int right, int top) {
  return "/Rect [" + std::to_string(left) + " " + std::to_string(bottom) + " " + std::to_string(right) + " " +
         std::to_string(top) + "]";
}
std::string Format(const std::string& js) { return " /AA << /F << /S /JavaScript /JS (" + js + ") >> >>"; }

QStringList FieldNames(CRF_Document* document) {
  QList<vl_widestring> names;
  document->GetInterForm(1)->GetAllFieldNames(names);
  QStringList out;
  for (const vl_widestring& name : names) out.append(Q(name));
  return out;
}

// The signature module as the form layer asks it: every document has a
// (built) list, and the fields named here are locked by a signature.
class LockingSignatureModule : public IRF_Module, public IRF_SignatureStatus {
 public:
  explicit LockingSignatureModule(QStringList names) : locked(std::move(names)) {}
  void GetName(vl_bytestring& name) override { name = vl_bytestring::construct("module_signature"); }
  const QList<IRF_SignatureEntry*>* GetSignatureList(CRF_Document*) override { return &list; }
  bool IsBuildingSignatureList(CRF_Document*) override { return false; }
  IRF_DocEventHandler* GetSignatureEventHandler() override { return nullptr; }
  int IsFieldSignatureLocked(CRF_Document* document, const vl_widestring& name) override {
    asked.append({document, Q(name)});
    return locked.contains(Q(name)) ? 1 : 0;
  }
  QStringList locked;
  QList<IRF_SignatureEntry*> list;
  QList<QPair<CRF_Document*, QString>> asked;
};

// A field's current value in a document, empty when it has no such field.
QString CurrentValue(CRF_Document* document, const char* name) {
  pdf_formfield* field = document->GetInterForm(1)->GetPDFInterForm()->get_field(0, W(QString::fromLatin1(name)));
  vl_widestring text;
  if (field) field->get_current_value(text);
  return Q(text);
}

using PreviewTest = DesignerTest;

TEST_F(PreviewTest, DateLettersSwapRunByRun) {
  const struct {
    const char* in;
    const char* out;
  } rows[] = {{"dd/mm/yyyy", "dd/MM/yyyy"}, {"HH:MM:ss", "HH:mm:ss"}, {"mm 11 MM", "MM 11 mm"}, {"11", "11"}};
  for (const auto& row : rows)
    EXPECT_EQ(ConvertDateFormatLetters(QString::fromLatin1(row.in)), QString::fromLatin1(row.out)) << row.in;
}

TEST_F(PreviewTest, SamplesFillTheCopyAndNeverTheTemplate) {
  CRF_Document* document = OpenTemplate(
      QStringLiteral("preview.pdf"),
      BuildTemplate(1, {{0, "/FT /Tx /T (price) " + Rect(100, 700, 300, 720) +
                                Format("AFNumber_Format\\(3, 1, 0, 0, \"\", false\\);"), {}, {}},
                        {0, "/FT /Tx /T (ratio) " + Rect(100, 660, 300, 680) + Format("AFPercent_Format\\(1, 1\\);"), {}, {}},
                        {0, "/FT /Tx /T (day) " + Rect(100, 620, 300, 640) + Format("AFDate_FormatEx\\(\"dd/mm/yyyy\"\\);"), {}, {}},
                        {0, "/FT /Tx /T (clock) " + Rect(100, 580, 300, 600) + Format("AFTime_FormatEx\\(\\);"), {}, {}},
                        {0, "/FT /Tx /T (name) " + Rect(100, 540, 300, 560), {}, {}},
                        {0, "/FT /Tx /T (kept) /V (mine) " + Rect(100, 500, 300, 520), {}, {}},
                        {0, "/FT /Tx /T (_tabula_params_) " + Rect(100, 460, 300, 480), {}, {}},
                        {0, "/FT /Ch /Ff 131072 /T (pick) /Opt [(a) (b)] " + Rect(100, 420, 300, 440), {}, {}}}));
  ASSERT_NE(document, nullptr);
  VellumPdfDesigner* frame = Frame(document);
  const QByteArray before = SavedForComparison(window.get(), home.Path(QStringLiteral("before.pdf")));

  window->SetPreviewMode(false);  // already designing: nothing
  EXPECT_FALSE(window->IsPreviewMode());
  window->SetPreviewMode(true);
  ASSERT_TRUE(window->IsPreviewMode());
  CRF_Document* copy = frame->previewDocument;
  ASSERT_NE(copy, nullptr);
  window->SetPreviewMode(true);  // already previewing: the same copy
  EXPECT_EQ(frame->previewDocument, copy);
  for (const char* name : {"actionSave", "actionImport", "actionAddDict"})
    EXPECT_FALSE(window->Action(QString::fromLatin1(name))->isEnabled()) << name;

  auto value = [copy](const char* name) { return CurrentValue(copy, name); };
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d{3}$")).match(value("price")).hasMatch()) << value("price").toStdString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d%$")).match(value("ratio")).hasMatch()) << value("ratio").toStdString();
  EXPECT_EQ(value("day"), QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(value("clock")).hasMatch()) << value("clock").toStdString();
  EXPECT_EQ(value("name"), QStringLiteral("String"));
  EXPECT_EQ(value("kept"), QStringLiteral("mine"));
  EXPECT_TRUE(value("_tabula_params_").isEmpty());
  EXPECT_TRUE(value("pick") == QStringLiteral("a") || value("pick") == QStringLiteral("b")) << value("pick").toStdString();

  // A value typed into the copy stays there.
  copy->GetInterForm(1)->SetFieldValue(W(QStringLiteral("name")), W(QStringLiteral("typed")));
  window->SetPreviewMode(false);
  EXPECT_FALSE(window->IsPreviewMode());
  EXPECT_TRUE(window->Action(QStringLiteral("actionSave"))->isEnabled());
  EXPECT_EQ(window->restricted, 1);
  EXPECT_EQ(window->unlockPending, 1);
  const QByteArray after = SavedForComparison(window.get(), home.Path(QStringLiteral("after.pdf")));
  EXPECT_TRUE(before == after);
}

// The messages of the main log's lines from byte `from` on.
QStringList LogMessagesFrom(qint64 from) {
  QFile file(RF_GetLogDir() + QLatin1Char('/') + RF_GetApp()->logFileName);
  if (!file.open(QIODevice::ReadOnly) || !file.seek(from)) return {};
  QStringList out;
  for (const QByteArray& line : file.readAll().split('\n'))
    if (!line.isEmpty()) out.append(QString::fromUtf8(line.mid(line.indexOf(": ") + 2).chopped(1)));
  return out;
}

// Every sample leaves one record, from the empty value to the sample, and
// its field events' lines are in the log, in the order of the events, by
// the time the preview is on.
// Every preview shows the platform's open hand, also when something
// changed the view's cursor since the last one.
TEST_F(PreviewTest, EveryPreviewShowsTheOpenHandCursor) {
  CRF_Document* document = OpenTemplate(
      QStringLiteral("cursor.pdf"), BuildTemplate(1, {{0, "/FT /Tx /T (name) " + Rect(100, 540, 300, 560), {}, {}}}));
  ASSERT_NE(document, nullptr);
  VellumPdfDesigner* frame = Frame(document);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    window->SetPreviewMode(true);
    ASSERT_TRUE(window->IsPreviewMode());
    EXPECT_EQ(frame->PreviewView()->cursor().shape(), Qt::OpenHandCursor);
    frame->PreviewView()->setCursor(Qt::WaitCursor);  // changed in between
    window->SetPreviewMode(false);
  }
}

TEST_F(PreviewTest, EachSampleLeavesItsRecordAndItsEventLines) {
  CRF_Document* document = OpenTemplate(
      QStringLiteral("records.pdf"),
      BuildTemplate(1, {{0, "/FT /Tx /T (a) " + Rect(100, 700, 300, 720), {}, {}},
                        {0, "/FT /Tx /T (b) " + Rect(100, 660, 300, 680) +
                                Format("AFNumber_Format\\(0, 1, 0, 0, \"\", false\\);"), {}, {}},
                        {0, "/FT /Tx /T (kept) /V (mine) " + Rect(100, 620, 300, 640), {}, {}}}));
  ASSERT_NE(document, nullptr);
  VellumPdfDesigner* frame = Frame(document);
  const qint64 logged = QFileInfo(RF_GetLogDir() + QLatin1Char('/') + RF_GetApp()->logFileName).size();
  CRF_InterForm::eventLogEnabled = true;
  window->SetPreviewMode(true);
  CRF_InterForm::eventLogEnabled = false;
  CRF_Document* copy = frame->previewDocument;
  ASSERT_NE(copy, nullptr);
  CRF_InterForm* form = copy->GetInterForm(1);

  ASSERT_EQ(copy->modifyRecords.GetCount(), 2);
  for (int i = 0; i < 2; ++i) {
    const CRF_ModifyRecord* record = copy->modifyRecords.GetAt(i);
    const char* name = i == 0 ? "a" : "b";
    EXPECT_EQ(Q(record->name), QString::fromLatin1(name));
    EXPECT_TRUE(record->old_value.is_empty()) << name;
    EXPECT_EQ(Q(record->new_value), CurrentValue(copy, name)) << name;
    EXPECT_FALSE(record->new_value.is_empty()) << name;
  }

  QStringList events;
  for (const QString& entry : form->eventLog) events.append(entry.section(QLatin1Char(' '), 0, 0));
  form->eventLog.clear();
  ASSERT_FALSE(events.isEmpty());
  QStringList lines = LogMessagesFrom(logged);
  lines.erase(std::remove_if(lines.begin(), lines.end(), [&](const QString& line) { return !events.contains(line); }),
              lines.end());
  EXPECT_EQ(lines, events);
  window->SetPreviewMode(false);
}

// The decoded normal appearance of a widget of the document; empty when it
// has none.
std::string NormalAppearance(CRF_Document* document, const char* name) {
  pdf_formfield* field = document->GetInterForm(1)->GetPDFInterForm()->get_field(0, W(QString::fromLatin1(name)));
  pdf_formcontrol* control = field ? field->get_control(0) : nullptr;
  pdf_object_dictionary* ap =
      control ? pdf_object::get_dict(pdf_object_dictionary::get_element_value(control->get_widget(), "AP")) : nullptr;
  const pdf_object* normal = pdf_object_dictionary::get_element_value(ap, "N");
  if (!normal || normal->type != pdf_type_stream) return {};
  pdf_stream_acc data;
  data.load_all_data(normal);
  return std::string(reinterpret_cast<const char*>(data.get_data()), data.get_size());
}

CRF_Widget* WidgetOf(CRF_Document* document, const char* name) {
  CRF_InterForm* form = document->GetInterForm(1);
  pdf_formfield* field = form->GetPDFInterForm()->get_field(0, W(QString::fromLatin1(name)));
  return field ? form->GetWidget(field->get_control(0)) : nullptr;
}

// The copy is shown a page at a time: a sample's appearance is built when
// its widget is first painted (on the GUI thread), a direct rebuild or a
// written copy builds the rest; values set after the samples, and the
// template's own, build at once.
TEST_F(PreviewTest, SampleAppearancesAreBuiltWhenShownOrWritten) {
  CRF_Document* document = OpenTemplate(
      QStringLiteral("shown.pdf"), BuildTemplate(3, {{0, "/FT /Tx /T (near) " + Rect(100, 700, 300, 720), {}, {}},
                                                     {2, "/FT /Tx /T (far) " + Rect(100, 700, 300, 720), {}, {}},
                                                     {2, "/FT /Tx /T (rebuilt) " + Rect(100, 650, 300, 670), {}, {}},
                                                     {2, "/FT /Tx /T (later) " + Rect(100, 600, 300, 620), {}, {}}}));
  ASSERT_NE(document, nullptr);
  VellumPdfDesigner* frame = Frame(document);
  window->SetPreviewMode(true);
  CRF_Document* copy = frame->previewDocument;
  ASSERT_NE(copy, nullptr);
  CRF_InterForm* form = copy->GetInterForm(1);
  EXPECT_FALSE(form->DeferringAppearances());
  for (const char* name : {"near", "far", "rebuilt", "later"}) {
    ASSERT_NE(WidgetOf(copy, name), nullptr) << name;
    EXPECT_TRUE(form->HasDeferredAppearance(WidgetOf(copy, name))) << name;
    EXPECT_EQ(NormalAppearance(copy, name), std::string()) << name;
  }

  // A paint off the GUI thread draws what is there and builds nothing.
  vl_dib bitmap;
  ASSERT_TRUE(bitmap.create(40, 40, VL_DIB_ARGB));
  vl_render_device device;
  ASSERT_TRUE(device.attach(&bitmap, 0, 0, nullptr, false));
  std::thread([&] { WidgetOf(copy, "far")->PaintAppearance(&device, nullptr, 0, nullptr); }).join();
  EXPECT_TRUE(form->HasDeferredAppearance(WidgetOf(copy, "far")));
  EXPECT_EQ(NormalAppearance(copy, "far"), std::string());

  // The view paints the first page: its widget gets its appearance, the
  // third page's wait.
  QCoreApplication::processEvents();
  vl_rect first, third;
  frame->PreviewView()->GetPageDeviceRect(first, 0);
  frame->PreviewView()->GetPageDeviceRect(third, 2);
  ASSERT_TRUE(first.top < frame->PreviewView()->height() && third.top >= frame->PreviewView()->height())
      << first.top << " " << third.top << " " << frame->PreviewView()->height();
  (void)frame->PreviewView()->grab();
  EXPECT_FALSE(form->HasDeferredAppearance(WidgetOf(copy, "near")));
  EXPECT_NE(NormalAppearance(copy, "near").find("(String) Tj"), std::string::npos) << NormalAppearance(copy, "near");
  EXPECT_TRUE(form->HasDeferredAppearance(WidgetOf(copy, "far")));

  // A rebuild by another way replaces the waiting one.
  WidgetOf(copy, "rebuilt")->ResetFieldAppearance(nullptr, false);
  EXPECT_FALSE(form->HasDeferredAppearance(WidgetOf(copy, "rebuilt")));
  EXPECT_NE(NormalAppearance(copy, "rebuilt").find("(String) Tj"), std::string::npos);

  // A value set after the samples builds at once.
  form->SetFieldValue(W(QStringLiteral("later")), W(QStringLiteral("Typed")));
  EXPECT_FALSE(form->HasDeferredAppearance(WidgetOf(copy, "later")));
  EXPECT_NE(NormalAppearance(copy, "later").find("(Typed) Tj"), std::string::npos) << NormalAppearance(copy, "later");

  // A written copy shows every value.
  const QString written = home.Path(QStringLiteral("written.pdf"));
  ASSERT_NE(copy->SaveCopyAs(W(written)), 0);
  EXPECT_FALSE(form->HasDeferredAppearance(WidgetOf(copy, "far")));
  EXPECT_NE(NormalAppearance(copy, "far").find("(String) Tj"), std::string::npos) << NormalAppearance(copy, "far");
  if (vl_test::oracle_present("pdftotext")) {
    QProcess run;
    run.start(QStringLiteral("pdftotext"), {written, QStringLiteral("-")});
    ASSERT_TRUE(run.waitForFinished(30000));
    const QString text = QString::fromUtf8(run.readAllStandardOutput());
    EXPECT_EQ(text.count(QStringLiteral("String")), 3) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("Typed")), 1) << text.toStdString();
  }
  window->SetPreviewMode(false);

  CRF_InterForm* own = document->GetInterForm(1);
  own->SetFieldValue(W(QStringLiteral("near")), W(QStringLiteral("Own")));
  EXPECT_FALSE(own->HasDeferredAppearance(WidgetOf(document, "near")));
  EXPECT_NE(NormalAppearance(document, "near").find("(Own) Tj"), std::string::npos) << NormalAppearance(document, "near");
}

TEST_F(PreviewTest, SignatureLockedFieldsStayEmptyInTheCopy) {
  CRF_Document* document = OpenTemplate(
      QStringLiteral("locked.pdf"),
      BuildTemplate(1, {{0, "/FT /Tx /T (locked) " + Rect(100, 700, 300, 720), {}, {}},
                        {0, "/FT /Tx /T (free) " + Rect(100, 660, 300, 680), {}, {}},
                        {0, "/FT /Btn /T (tick) " + Rect(100, 620, 120, 640) +
                                " /AS /Off /AP << /N << /Yes 0 0 R /Off 0 0 R >> >>", {}, {}},
                        {0, "/FT /Sig /T (sig) " + Rect(100, 100, 200, 120) +
                                " /Lock << /Type /SigFieldLock /Action /Include /Fields [(locked) (tick)] >>", {}, {}}}));
  ASSERT_NE(document, nullptr);
  auto* module = new LockingSignatureModule({QStringLiteral("locked"), QStringLiteral("tick")});
  window->modules.insert(QByteArrayLiteral("module_signature"), module);  // the reader owns it
  VellumPdfDesigner* frame = Frame(document);

  window->SetPreviewMode(true);
  ASSERT_TRUE(window->IsPreviewMode());
  CRF_Document* copy = frame->previewDocument;
  ASSERT_NE(copy, nullptr);
  auto value = [copy](const char* name) { return CurrentValue(copy, name); };
  EXPECT_TRUE(value("locked").isEmpty()) << value("locked").toStdString();
  EXPECT_TRUE(value("tick").isEmpty()) << value("tick").toStdString();
  EXPECT_EQ(value("free"), QStringLiteral("String"));
  // The locks were asked of the copy, the document the samples go into.
  bool askedCopy = false;
  for (const auto& each : module->asked) askedCopy = askedCopy || (each.first == copy && each.second == "locked");
  EXPECT_TRUE(askedCopy);
  window->SetPreviewMode(false);
}

TEST_F(PreviewTest, HandwritingLocksHoldForTheWholePreview) {
  CRF_Document* document = OpenTemplate(
      QStringLiteral("handwriting.pdf"),
      BuildTemplate(1, {{0, "/FT /Tx /T (first) " + Rect(100, 740, 300, 760), {}, {}},
                        {0, "/FT /Tx /T (signed) " + Rect(100, 700, 300, 720) +
                                " /Lock << /Type /SigFieldLock /Action /Include /Fields [(first) (last)] >>", {}, {}},
                        {0, "/FT /Tx /T (free) " + Rect(100, 660, 300, 680), {}, {}},
                        {0, "/FT /Tx /T (last) " + Rect(100, 620, 300, 640), {}, {}}}));
  ASSERT_NE(document, nullptr);
  // A signature list (locking nothing itself), so handwriting locks count.
  window->modules.insert(QByteArrayLiteral("module_signature"), new LockingSignatureModule({}));
  pdf_formfield* signedField = document->GetInterForm(1)->GetPDFInterForm()->get_field(0, W(QStringLiteral("signed")));
  ASSERT_NE(signedField, nullptr);
  ASSERT_TRUE(signedField->set_handwriting_value(vl_bytestring(vl_bytestring_view("iVBORw0K")),
                                                 vl_bytestring(vl_bytestring_view("D:20260101000000Z"))));
  VellumPdfDesigner* frame = Frame(document);

  window->SetPreviewMode(true);
  ASSERT_TRUE(window->IsPreviewMode());
  CRF_Document* copy = frame->previewDocument;
  ASSERT_NE(copy, nullptr);
  auto value = [copy](const char* name) { return CurrentValue(copy, name); };
  // The first and the last field the lock names stay empty; the free one
  // between them gets its sample.
  EXPECT_TRUE(value("first").isEmpty()) << value("first").toStdString();
  EXPECT_TRUE(value("last").isEmpty()) << value("last").toStdString();
  EXPECT_EQ(value("free"), QStringLiteral("String"));
  // After the preview the form asks afresh: the lock still holds, and a
  // field outside it takes a value.
  CRF_InterForm* form = copy->GetInterForm(1);
  EXPECT_EQ(form->SetFieldValue(W(QStringLiteral("last")), W(QStringLiteral("typed"))), 0);
  EXPECT_NE(form->SetFieldValue(W(QStringLiteral("free")), W(QStringLiteral("typed"))), 0);
  EXPECT_EQ(value("free"), QStringLiteral("typed"));
  window->SetPreviewMode(false);
}

TEST_F(PreviewTest, ClosingThePreviewedTemplateEndsThePreview) {
  const std::string fields = BuildTemplate(1, {{0, "/FT /Tx /T (name) " + Rect(100, 700, 300, 720), {}, {}}});
  CRF_Document* first = OpenTemplate(QStringLiteral("first.pdf"), fields);
  ASSERT_NE(first, nullptr);
  window->SetPreviewMode(true);
  ASSERT_TRUE(window->IsPreviewMode());
  ASSERT_FALSE(window->Action(QStringLiteral("actionSave"))->isEnabled());
  window->on_actionClose_triggered();
  ASSERT_EQ(window->CurrentFrame(), nullptr);
  EXPECT_FALSE(window->IsPreviewMode());
  EXPECT_EQ(window->restricted, 1);
  EXPECT_EQ(window->unlockPending, 1);

  // The next template opens for design, not read-only.
  CRF_Document* second = OpenTemplate(QStringLiteral("second.pdf"), fields);
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(window->IsPreviewMode());
  for (const char* name : {"actionImport", "actionAddDict"})
    EXPECT_TRUE(window->Action(QString::fromLatin1(name))->isEnabled()) << name;
  EXPECT_EQ(Frame(second)->previewDocument, nullptr);
  // Preview of the new template works as ever.
  window->SetPreviewMode(true);
  EXPECT_TRUE(window->IsPreviewMode());
  ASSERT_NE(Frame(second)->previewDocument, nullptr);
  window->SetPreviewMode(false);
}

TEST_F(PreviewTest, ConfuseFieldsNamesByKindAndReadingOrder) {
  TemplateField radio{0, "/FT /Btn /Ff 49152 /T (sex)", {}, {}};
  for (int i = 0; i < 3; ++i) {
    radio.kids.push_back(Rect(400, 500 - i * 40, 420, 520 - i * 40) + " /AS /Off /AP << /N << /V" + std::to_string(i) +
                         " 0 0 R /Off 0 0 R >> >>");
    radio.kidPages.push_back(0);
  }
  TemplateField twoPages{0, "/FT /Tx /T (both)", {Rect(100, 300, 200, 320), Rect(100, 700, 200, 720)}, {0, 1}};
  CRF_Document* document = OpenTemplate(
      QStringLiteral("confuse.pdf"),
      BuildTemplate(2, {{1, "/FT /Tx /T (later) " + Rect(100, 740, 200, 760), {}, {}},
                        {0, "/FT /Tx /T (right) " + Rect(300, 710, 400, 730), {}, {}},
                        {0, "/FT /Tx /T (left) " + Rect(100, 700, 200, 720) +
                                " /TU (Left) /Tabula << /DSName (DM/L) /DS ({}) >> /A << /S /JavaScript /JS (1;) >>"
                                " /AA << /F << /S /JavaScript /JS (AFNumber_Format\\(0, 1, 0, 0, \"\", false\\);) >>"
                                " /K << /S /JavaScript /JS (k;) >> /C << /S /JavaScript /JS (c;) >>"
                                " /V << /S /JavaScript /JS (v;) >> /U << /S /JavaScript /JS (u;) >>"
                                " /Bl << /S /JavaScript /JS (b;) >> >>", {}, {}},
                        {0, "/FT /Tx /T (lower) " + Rect(100, 680, 200, 698), {}, {}},
                        {0, "/FT /Sig /T (sig) " + Rect(100, 100, 200, 120) +
                                " /Lock << /Type /SigFieldLock /Action /Include /Fields [(both) (left)] >>", {}, {}},
                        radio, twoPages}));
  ASSERT_NE(document, nullptr);
  window->ConfuseFields();
  // Page 1 top to bottom, one row (centres 10 apart) left to right; then page 2.
  const QStringList expected = {"Text0", "Text1", "Text2", "Group0", "Group1", "Group2", "Text3", "Signature0", "Text4", "Text5"};
  QStringList names = FieldNames(document);
  QStringList sorted = names;
  sorted.sort();
  QStringList want = expected;
  want.sort();
  EXPECT_EQ(sorted, want) << names.join(',').toStdString();
  pdf_interform* engine = document->GetInterForm(1)->GetPDFInterForm();
  auto rectOf = [engine](const char* name) {
    pdf_formfield* field = engine->get_field(0, W(QString::fromLatin1(name)));
    return field && field->get_control(0) ? field->get_control(0)->get_rect() : vl_float_rect();
  };
  EXPECT_EQ(rectOf("Text0").left, 100.f);   // left
  EXPECT_EQ(rectOf("Text1").left, 300.f);   // right, same row
  EXPECT_EQ(rectOf("Text2").bottom, 680.f);  // lower
  EXPECT_EQ(rectOf("Text3").bottom, 300.f);  // both, page 1
  EXPECT_EQ(rectOf("Text4").bottom, 740.f);  // later, page 2 (y 740 above the second "both")
  EXPECT_EQ(rectOf("Text5").bottom, 700.f);

  // What stays and what goes of the first text field.
  pdf_formfield* left = engine->get_field(0, W(QStringLiteral("Text0")));
  ASSERT_NE(left, nullptr);
  pdf_object_dictionary* dict = left->get_field_dict();
  EXPECT_FALSE(pdf_object_dictionary::key_exist(dict, "TU"));
  EXPECT_TRUE(pdf_private_dict::get_text(left->get_private_dict(), "DSName").is_empty());
  EXPECT_TRUE(pdf_private_dict::get_text(left->get_private_dict(), "DS").is_empty());
  pdf_object_dictionary* aa = pdf_object::get_dict(pdf_object_dictionary::get_element_value(dict, "AA"));
  for (const char* gone : {"C", "V", "U", "Bl"}) EXPECT_FALSE(pdf_object_dictionary::key_exist(aa, gone)) << gone;
  for (const char* kept : {"F", "K"}) EXPECT_TRUE(pdf_object_dictionary::key_exist(aa, kept)) << kept;
  pdf_object_dictionary* action = pdf_object::get_dict(pdf_object_dictionary::get_element_value(dict, "A"));
  EXPECT_FALSE(pdf_object_dictionary::key_exist(action, "JS"));

  // The lock names the new fields, both of the split one.
  pdf_formfield* sig = engine->get_field(0, W(QStringLiteral("Signature0")));
  ASSERT_NE(sig, nullptr);
  vl_bytestring lockAction;
  pdf_text_list lockNames;
  ASSERT_TRUE(pdf_sigfield(sig->get_field_dict()).get_lock(lockAction, lockNames));
  QStringList locked;
  for (int32_t i = 0; i < lockNames.get_size(); ++i) locked.append(Q(lockNames.get_at(i)));
  EXPECT_EQ(locked, (QStringList{"Text3", "Text5", "Text0"}));

  // A second run gives the same names.
  window->ConfuseFields();
  QStringList again = FieldNames(document);
  again.sort();
  EXPECT_EQ(again, want);
  EXPECT_EQ(document->modified, 1);

  VL_REQUIRE_TOOL("qpdf");
  const QString path = home.Path(QStringLiteral("confused.pdf"));
  ASSERT_EQ(window->SaveAs(path), 1);
  EXPECT_EQ(RunQpdf({QStringLiteral("--check"), path}), 0);
}

}  // namespace
