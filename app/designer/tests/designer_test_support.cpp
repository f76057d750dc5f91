/*
 * Builds small PDF templates in memory and runs a designer window in a temporary home, with hooks
 * that record message boxes and file dialogs and hand back prepared answers. SetUp installs the
 * hooks before a window exists. OpenTemplate makes a window if there is none, writes the bytes
 * into the home and returns the opened document. TearDown deletes the window before it clears the
 * hooks and releases the application. The hook lambdas capture nothing, so the answers and records
 * are static lists that SetUp empties for each test.
 */
#include "app/designer/tests/designer_test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QRegularExpression>

#include "app/designer/gw_dialogs.h"
#include "app/designer/vellum_pdf_designer.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/document/rf_document_save.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/widgets/designer/cpfd_formdesigner.h"
#include "reader/framework/widgets/filler/cpff_formfiller.h"

// The designer's modules: the form filler (which draws the preview's
// fields, as in the program) and the form designer.
const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {nullptr, nullptr, nullptr, nullptr, CPFF_Module::Create,
                                                              CPFD_Module::Create};

IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return nullptr; }

// Fontconfig loses a few blocks of its configuration when the toolkit first
// lays out text (outside our code); the leak checker is told to pass them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// Object n is objects[n - 1], so numbers can be reserved with empty bodies and referred to before
// the bodies are known. With two pages the catalog is 1, the page tree 2, the form 3, the pages 4
// and 5 and the first field 6. A page index out of range throws from at().
std::string BuildTemplate(int pages, const std::vector<TemplateField>& fields, const std::string& info) {
  std::vector<std::string> objects;
  auto add = [&](const std::string& body) {
    objects.push_back(body);
    return static_cast<int>(objects.size());
  };
  const int catalog = add(""), pagesRoot = add(""), acroform = add("");
  std::vector<int> pageNumbers;
  for (int i = 0; i < pages; ++i) pageNumbers.push_back(add(""));
  std::vector<std::string> annots(pages);
  std::string fieldRefs;
  for (const TemplateField& field : fields) {
    const std::string page = std::to_string(pageNumbers.at(field.page)) + " 0 R";
    if (field.kids.empty()) {
      const int number = add("<< /Type /Annot /Subtype /Widget /P " + page + " " + field.entries + " >>");
      annots[field.page] += std::to_string(number) + " 0 R ";
      fieldRefs += std::to_string(number) + " 0 R ";
      continue;
    }
    // Reserves the parent's number first, because each kid names it in /Parent, while the parent's
    // /Kids list is complete only after the loop.
    const int parent = add("");
    std::string kids;
    for (size_t k = 0; k < field.kids.size(); ++k) {
      // Kids without an entry in kidPages go on the field's page: with kidPages {1} and two kids
      // of a field on page 0, the first lands on page 1 and the second on page 0.
      const int kidPage = k < field.kidPages.size() ? field.kidPages[k] : field.page;
      const int number = add("<< /Type /Annot /Subtype /Widget /P " + std::to_string(pageNumbers.at(kidPage)) +
                             " 0 R /Parent " + std::to_string(parent) + " 0 R " + field.kids[k] + " >>");
      annots[kidPage] += std::to_string(number) + " 0 R ";
      kids += std::to_string(number) + " 0 R ";
    }
    objects[parent - 1] = "<< " + field.entries + " /Kids [" + kids + "] >>";
    // Only the parent is listed in /Fields; its kids are reached through /Kids.
    fieldRefs += std::to_string(parent) + " 0 R ";
  }
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    kids += std::to_string(pageNumbers[i]) + " 0 R ";
    objects[pageNumbers[i] - 1] = "<< /Type /Page /Parent " + std::to_string(pagesRoot) +
                                  " 0 R /MediaBox [0 0 612 792] /Annots [" + annots[i] + "] >>";
  }
  objects[catalog - 1] = "<< /Type /Catalog /Pages " + std::to_string(pagesRoot) + " 0 R /AcroForm " +
                         std::to_string(acroform) + " 0 R >>";
  objects[pagesRoot - 1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  objects[acroform - 1] = "<< /Fields [" + fieldRefs + "] /DA (/Helv 0 Tf 0 g) >>";
  int infoNumber = 0;
  // Object numbers start at 1, so an infoNumber of 0 means that the trailer gets no /Info entry.
  if (!info.empty()) infoNumber = add("<< " + info + " >>");

  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, so the offset points at the object's number.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    // Each entry must be exactly 20 bytes, the space and line feed at its end included. The header
    // takes 15 bytes, so object 1 gets 0000000015.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root " + std::to_string(catalog) + " 0 R" +
         (infoNumber ? " /Info " + std::to_string(infoNumber) + " 0 R" : std::string()) + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

namespace {

// Appends to both lists in one call, so an event and its arguments share an index.
void HostCallback(void* userData, const QString& event, const QStringList& arguments) {
  auto* test = static_cast<std::pair<QStringList*, QList<QStringList>*>*>(userData);
  test->first->append(event);
  test->second->append(arguments);
}

// A global, because the window is handed its address; MakeWindow points it at the lists of the
// running test.
std::pair<QStringList*, QList<QStringList>*> g_hostSink;

}  // namespace

void DesignerTest::SetUp() {
  RF_EnsureTestApplication();
  ASSERT_TRUE(home.IsValid());
  RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("Gridwright"), home.Root());
  boxAnswers.clear();
  fileAnswers.clear();
  boxes.clear();
  fileCaptions.clear();
  fileStarts.clear();
  GW_DialogHooks hooks;
  hooks.messageBox = [](CRF_Reader*, int kind, const QString& title, const QString& text, QMessageBox::StandardButtons,
                        QMessageBox::StandardButton) {
    boxes.push_back({kind, title, text});
    if (boxAnswers.empty()) return static_cast<int>(QMessageBox::Cancel);
    const int answer = boxAnswers.front();
    boxAnswers.erase(boxAnswers.begin());
    return answer;
  };
  hooks.fileName = [](CRF_Reader*, bool, const QString& caption, const QString& folder, const QString&) {
    fileCaptions.append(caption);
    fileStarts.append(folder);
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
  };
  GW_SetDialogHooks(hooks);
  // The core's own prompts (a failed replace asks for another name) answer
  // nothing, so no box ever blocks a test.
  RF_SaveDialogHooks saveHooks;
  saveHooks.warning = [](CRF_Reader*, const QString& title, const QString& text) {
    boxes.push_back({0, title, text});
  };
  saveHooks.saveFileName = [](CRF_Reader*, const QString& caption, const QString& start, const QString&) {
    fileCaptions.append(caption);
    fileStarts.append(start);
    return QString();
  };
  RF_SetSaveDialogHooks(saveHooks);
}

void DesignerTest::TearDown() {
  // The window goes while the hooks and the application still exist, so a question asked during
  // its destruction is still recorded instead of shown.
  window.reset();
  GW_SetDialogHooks(GW_DialogHooks());
  RF_SetSaveDialogHooks(RF_SaveDialogHooks());
  while (RF_GetApp()) RF_ReleaseApp();
}

Gridwright* DesignerTest::MakeWindow() {
  // Without this reset the assignment would build the new window before deleting the old one, and
  // both would exist for a moment.
  window.reset();
  window = std::make_unique<Gridwright>();
  window->autoSave = 0;
  g_hostSink = {&hostEvents, &hostArguments};
  window->SetHostCallback(&HostCallback, &g_hostSink);
  window->resize(1000, 700);
  window->show();
  return window.get();
}

// Replaces a file of the same name. A failed open is reported, but the path is returned all the
// same; a folder in the name must already exist.
QString DesignerTest::WriteFile(const QString& name, const std::string& bytes) {
  const QString path = home.Path(name);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes.data(), static_cast<qint64>(bytes.size()));
  return path;
}

CRF_Document* DesignerTest::OpenTemplate(const QString& name, const std::string& bytes) {
  if (!window) MakeWindow();
  const QString path = WriteFile(name, bytes);
  if (!window->OpenFile(path, 0)) return nullptr;
  return window->CurrentFrame() ? window->CurrentFrame()->GetDocument() : nullptr;
}

VellumPdfDesigner* DesignerTest::Frame(CRF_Document* document) { return VellumPdfDesigner::FromDocument(document); }

QString DesignerTest::SubWindowTitle(CRF_Document* document) {
  QMdiSubWindow* sub = window->SubWindowOfDocument(document);
  return sub ? sub->windowTitle() : QString();
}

QByteArray DesignerTest::ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A condition that already holds returns without entering the loop; otherwise it is polled every 5
// ms. The last check gives the result, so running out of time is not taken for success. The
// condition is called repeatedly and must bear that.
bool DesignerTest::Wait(const std::function<bool()>& condition) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (condition()) loop.quit();
  });
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  poll.start(5);
  if (!condition()) loop.exec();
  return condition();
}

// Returns -1 when qpdf can't be started or runs past 30 s, and output is then left untouched.
int RunQpdf(const QStringList& arguments, QByteArray* output) {
  QProcess process;
  process.start(QStringLiteral("qpdf"), arguments);
  if (!process.waitForFinished(30000)) return -1;
  if (output) *output = process.readAllStandardOutput();
  return process.exitCode();
}

QByteArray SavedForComparison(Gridwright* window, const QString& path) {
  EXPECT_EQ(window->SaveAs(path), 1);
  QFile file(path);
  QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  // The last /ID is the one in the trailer at the end of the file; the cut runs through its
  // closing bracket.
  const int start = bytes.lastIndexOf("/ID");
  const int end = start < 0 ? -1 : bytes.indexOf(']', start);
  EXPECT_GE(end, 0) << "no identifier found";
  if (end >= 0) bytes.remove(start, end + 1 - start);
  // The Info and metadata dates and the embedded data's dates.
  QString text = QString::fromLatin1(bytes);
  // Latin-1 maps every byte to one character and back, so binary streams survive the round trip.
  // The zeros keep the length of the stamp, so later bytes stay in place.
  text.replace(QRegularExpression(QStringLiteral("D:\\d{14}")), QStringLiteral("D:00000000000000"));
  text.replace(QRegularExpression(QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d")),
               QStringLiteral("0000-00-00T00:00:00"));
  return text.toLatin1();
}
