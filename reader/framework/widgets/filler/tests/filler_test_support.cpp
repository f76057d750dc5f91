// Before any Qt header: the writer has a member named like a Qt macro.
#include "engine/pdf/pdf_creator.h"

#include "reader/framework/widgets/filler/tests/filler_test_support.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <cstdlib>
#include <memory>

#include "engine/form/vl_engine.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/document/rf_action_handler.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/modules/JavaScript/vljs_engine.h"

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig keeps its configuration cache until exit when Qt lays out text;
// that block is the system library's, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif


namespace {

// Starts the engine once for the whole test program, not once for each test, and takes it down
// after the last one.
class FillerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    RF_EnsureTestApplication();
    // The full engine: fonts, codecs and the content parser draw appearances.
    ASSERT_TRUE(vl_engine_startup());
  }
  void TearDown() override {
    // Shut down in reverse: the script engine goes before the engine that was started in SetUp.
    VLJS_ShutdownEngine();
    vl_engine_shutdown();
  }
};

// Registered during static initialisation, so it is in place before the tests run. GoogleTest owns
// the object and deletes it.
const ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new FillerEnvironment);


}  // namespace

// ---------------------------------------------------------------- PDF

FillerForm::FillerForm() {
  // These four objects refer to each other and to lists that are still growing. Each gets its
  // number now with "null" as content, and Build fills them in.
  catalog = pdf.Add("null");
  pages = pdf.Add("null");
  page = pdf.Add("null");
  acroform = pdf.Add("null");
}

// Field and widget share one dictionary here, so the same number goes into /Fields of the form and
// into /Annots of the page.
int FillerForm::Field(const std::string& entries) {
  const int number = pdf.Add("<< /Type /Annot /Subtype /Widget /P " + std::to_string(page) + " 0 R " + entries + " >>");
  fields.push_back(number);
  widgets.push_back(number);
  return number;
}

int FillerForm::Group(const std::string& entries, const std::vector<std::string>& kids) {
  // The parent is reserved first because each kid names it in /Parent, while its own /Kids list is
  // known after the loop.
  const int parent = pdf.Add("null");
  std::string refs;
  for (const std::string& kid : kids) {
    const int number = pdf.Add("<< /Type /Annot /Subtype /Widget /P " + std::to_string(page) + " 0 R /Parent " +
                               std::to_string(parent) + " 0 R " + kid + " >>");
    widgets.push_back(number);
    refs += std::to_string(number) + " 0 R ";
  }
  pdf.Set(parent, "<< " + entries + " /Kids [" + refs + "] >>");
  // The parent is listed as a field and its kids as widgets, never the other way round: the kids
  // are reached through /Kids, and the parent has no place on the page.
  fields.push_back(parent);
  return parent;
}

int FillerForm::Stream(const std::string& dict, const std::string& content) {
  // /Length counts the content alone, without the line breaks next to the stream keywords.
  return pdf.Add("<< " + dict + " /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                 "\nendstream");
}

// Paints its whole box in one colour, so a pixel from anywhere inside tells which appearance was
// drawn. With "0 0 1" and a size of 20 by 20 the content is "0 0 1 rg 0 0 20 20 re f", 23 bytes.
int FillerForm::Fill(const char* rgb, int width, int height) {
  const std::string content = std::string(rgb) + " rg 0 0 " + std::to_string(width) + " " + std::to_string(height) +
                              " re f";
  return Stream("/Type /XObject /Subtype /Form /BBox [0 0 " + std::to_string(width) + " " + std::to_string(height) +
                    "]",
                content);
}

// Call it once, after the last field: the lists are written out here as they stand, and a second
// call would add another Info object.
std::string FillerForm::Build() {
  auto refs = [](const std::vector<int>& numbers) {
    std::string text;
    for (int number : numbers) text += std::to_string(number) + " 0 R ";
    return text;
  };
  pdf.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R /AcroForm " +
                       std::to_string(acroform) + " 0 R " + catalogEntries + " >>");
  pdf.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  pdf.Set(page, "<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 612 792] /Annots [" +
                    refs(widgets) + "] >>");
  pdf.Set(acroform, "<< /Fields [" + refs(fields) + "] " + acroformEntries + " >>");
  pdf.Add("<< /Producer (filler tests) " + info + " >>");  // the Info dictionary, last
  return pdf.Build(catalog);
}

// The script goes into a PDF literal string without escaping, so its parentheses must balance and
// it must not contain a backslash that is meant for JavaScript.
std::string JS(const std::string& script) { return "<< /S /JavaScript /JS (" + script + ") >>"; }

// ---------------------------------------------------------------- view and system

RecordingDocView::RecordingDocView() { host.resize(612, 792); }

void RecordingDocView::Invalidate(const vl_rect* rect) {
  if (rect)
    ++invalidations;
  else
    ++wholeInvalidations;
}

void RecordingDocView::PostRunFieldScript(CRF_Annot* widget, int kind, const vl_widestring& script) {
  // Recorded before it is run, so a test can still find the script after the hook has removed its
  // widget.
  posted.push_back({widget, kind, Q(script)});
  if (runPosted) runPosted(posted.back());
}

RF_PopupMenu* MenuSystemHandler::CreatePopupMenu() {
  // Items are cleared for each new menu, so a test sees those of the latest one.
  items.clear();
  // The address of a member serves as the handle. It is no real menu and must not be dereferenced.
  return reinterpret_cast<RF_PopupMenu*>(&menuToken);
}

bool MenuSystemHandler::AppendMenuItem(RF_PopupMenu*, int32_t id, const vl_widestring& text) {
  items << QStringLiteral("%1 %2").arg(id).arg(Q(text));
  return true;
}

// ---------------------------------------------------------------- fixture

void FillerTest::SetUp() {
  home = std::make_unique<RF_TestHome>();
  ASSERT_TRUE(home->IsValid());
  RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("VellumReader"), home->Path(QStringLiteral("program")));
  reader = std::make_unique<RF_TestReader>();
  system = new MenuSystemHandler(reader.get());
  reader->SetSystemHandler(system);
  reader->SetHostCallback(
      [](void* self, const QString& event, const QStringList& arguments) {
        auto* test = static_cast<FillerTest*>(self);
        // An event and its arguments become one line, such as "fieldClicked cb", with further
        // arguments separated by commas.
        test->host << (arguments.isEmpty() ? event : event + QLatin1Char(' ') + arguments.join(QLatin1Char(',')));
        // Runs while the script that logged is still active, and after the line is in host.
        if (event == QLatin1String("javascriptLog") && test->onLog && !arguments.isEmpty()) test->onLog(arguments[0]);
      },
      this);
}

void FillerTest::TearDown() {
  if (document) {
    // The document and its page list hold plain pointers to views that this fixture owns. They are
    // cleared before the document is closed, so that closing it reaches no view.
    document->docView = nullptr;
    document->docViews.clear();
    if (CRF_PageAnnotList* list = document->PeekPageAnnotList(0)) list->pageViews.clear();
  }
  if (reader) {
    reader->CloseDocument(document);
    document = nullptr;
  }
  // The page view was built with a pointer to the view, so it goes first. The home directory,
  // which the program path lies in, goes last.
  pageView.reset();
  view.reset();
  reader.reset();
  while (RF_GetApp()) RF_ReleaseApp();
  home.reset();
}

QString FillerTest::WriteForm(FillerForm& form, const char* name) {
  const QString path = Path(QString::fromLatin1(name));
  const std::string bytes = form.Build();
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
    ADD_FAILURE() << "cannot write " << path.toStdString();
    return QString();
  }
  return path;
}

void FillerTest::Open(FillerForm& form, const char* name) {
  const QString path = WriteForm(form, name);
  // A failed ASSERT leaves just this function, not the test that called it; document then stays as
  // it was.
  ASSERT_FALSE(path.isEmpty());
  OpenFile(path);
}

// Puts together by hand what a real window would: a document view and one page view for page 0,
// linked in both directions. TearDown undoes the links from the document's side.
void FillerTest::OpenFile(const QString& path) {
  document = reader->OpenDocument(vl_widestring::construct(reinterpret_cast<const char16_t*>(path.utf16()),
                                                           path.size()),
                                  0);
  ASSERT_NE(document, nullptr);
  document->ready = 1;
  reader->currentDocument = reader->IndexOfDocument(document);
  view = std::make_unique<RecordingDocView>();
  view->reader = reader.get();
  view->document = document;
  CRF_PageAnnotList* list = document->GetPageAnnotList(0);
  ASSERT_NE(list, nullptr);
  // The widgets are loaded before the page view is built on the list.
  list->LoadAnnots();
  pageView = std::make_unique<CRF_PageView>(view.get(), list, 0);
  view->pageViews.append(pageView.get());
  view->current = pageView.get();
  list->pageViews.append(pageView.get());
  document->docView = view.get();
  document->docViews.append(view.get());
}

// Finds a field by its full name; index picks one of its widgets, which matters for radio groups,
// where 1 is the second kid. An unknown name gives nullptr.
CRF_Widget* FillerTest::Widget(const char* fullName, int index) {
  pdf_interform* form = document->GetInterForm()->GetPDFInterForm();
  for (int32_t i = 0; i < form->count_fields(); ++i) {
    pdf_formfield* field = form->get_field(i);
    if (field->get_full_name().equals_ascii(fullName))
      return document->GetInterForm()->GetWidget(field->get_control(index));
  }
  return nullptr;
}

QString FillerTest::Value(const char* fullName) {
  CRF_Widget* widget = Widget(fullName);
  // Distinct from an empty value, so a wrong field name can't pass for an unchecked box.
  if (!widget || !widget->GetFormField()) return QStringLiteral("<none>");
  vl_widestring value;
  widget->GetFormField()->get_current_value(value);
  return Q(value);
}

QByteArray FillerTest::AppearanceState(CRF_Widget* widget) {
  vl_bytestring state;
  widget->GetAppearanceState(state);
  return QByteArray(state.c_str(), state.get_length());
}

QStringList FillerTest::Events(const QString& name) const {
  QStringList found;
  // The name must be the whole event or be followed by a space, so an event whose longer name
  // merely starts the same is not counted.
  for (const QString& event : host)
    if (event == name || event.startsWith(name + QLatin1Char(' '))) found << event;
  return found;
}

void FillerTest::Centre(CRF_Widget* widget, int& x, int& y) {
  vl_float_rect rect;
  widget->GetRect(rect);
  // The middle in page units, (110, 610) for a /Rect of [100 600 120 620], is turned into view
  // pixels, which the mouse calls expect.
  pageView->PageToDevicePoint((rect.left + rect.right) / 2, (rect.bottom + rect.top) / 2, x, y);
}

void FillerTest::Click(CRF_Widget* widget, uint32_t modifiers) {
  int x = 0, y = 0;
  Centre(widget, x, y);
  Filler()->OnLeftButtonDown(pageView.get(), widget, modifiers, x, y);
  Filler()->OnLeftButtonUp(pageView.get(), widget, modifiers, x, y);
}

// ---------------------------------------------------------------- peer tools

QByteArray RunTool(const QString& program, const QStringList& arguments, int& exitCode) {
  QProcess process;
  process.start(program, arguments);
  // Also false when the program could not be started, so -1 covers both that and a run of more
  // than 30 seconds.
  if (!process.waitForFinished(30000)) {
    exitCode = -1;
    return QByteArray();
  }
  exitCode = process.exitCode();
  return process.readAllStandardOutput();
}

int SaveIncrementallyAndCheck(CRF_Document* document, const QString& path) {
  {
    // The inner block destroys the writer before qpdf opens the file.
    pdf_creator creator(document->GetPDFDocument());
    if (!creator.create_to_file(path.toUtf8().constData(), pdf_creator_incremental)) return -1;
  }
  int code = -1;
  RunTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}, code);
  return code;
}

QJsonObject QpdfObjects(const QString& path) {
  int code = -1;
  const QByteArray json = RunTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), path}, code);
  // qpdf ends with 3 for mere warnings, so a file that it had to complain about gives an empty
  // object too.
  if (code != 0) return QJsonObject();
  const QJsonArray parts = QJsonDocument::fromJson(json).object().value(QStringLiteral("qpdf")).toArray();
  // The "qpdf" array holds a header first and the objects second.
  return parts.size() > 1 ? parts.at(1).toObject() : QJsonObject();
}

// A reference appears as a string such as "12 0 R" and its object under the key "obj:12 0 R". A
// dictionary written in place is returned as it is, and a missing value gives an empty object, so
// calls can be chained without checks.
QJsonObject QpdfResolve(const QJsonObject& objects, const QJsonValue& value) {
  if (value.isString())
    return objects.value(QStringLiteral("obj:") + value.toString()).toObject().value(QStringLiteral("value")).toObject();
  return value.toObject();
}

QJsonObject QpdfFieldState(const QJsonObject& objects, const QString& fullName, const QString& scratch) {
  QFile file(scratch);
  if (!file.open(QIODevice::WriteOnly)) return QJsonObject();
  // Just the bytes of the name, with no line break, which would change the digest.
  file.write(fullName.toUtf8());
  file.close();
  int code = -1;
  const QString digest =
      QString::fromLatin1(RunTool(QStringLiteral("md5sum"), {scratch}, code)).section(QLatin1Char(' '), 0, 0);
  // md5sum prints the digest, blanks and the file name; the part before the first blank must be 32
  // hex digits long.
  if (code != 0 || digest.size() != 32) return QJsonObject();
  const QJsonObject trailer = objects.value(QStringLiteral("trailer")).toObject().value(QStringLiteral("value")).toObject();
  // The way leads from the trailer to /Info, on to /FieldStates and then to the digest as a key.
  // Each step may be a reference or a dictionary in place.
  const QJsonObject info = QpdfResolve(objects, trailer.value(QStringLiteral("/Info")));
  const QJsonObject states = QpdfResolve(objects, info.value(QStringLiteral("/FieldStates")));
  return QpdfResolve(objects, states.value(QStringLiteral("/") + digest));
}
