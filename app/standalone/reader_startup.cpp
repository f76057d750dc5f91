/*
 * Runs the form reader either as an interactive window or as a one-shot job that fills, renders
 * and lists one form. RunVellumReader sets up Qt, the crash filter, OpenSSL and the CRF_App, then
 * parses the command line. The shown window goes to the event loop or, when form data or a
 * snapshot is asked for, to VR_FillAndSnapshot, whose result becomes the exit code. Both paths
 * share the teardown, which puts the earlier signal handlers back last.
 */
#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QTextStream>
#include <QTimer>
#include <QTranslator>

#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <memory>

#include "app/signature/vellum_signature_widget.h"
#include "app/standalone/standalone_startup.h"
#include "app/startup/vl_command_line.h"
#include "app/startup/vl_reader_layers.h"
#include "app/testhook/vl_test_hook.h"
#include "app/viewer/vellum_pdf_view.h"
#include "app/viewer/vellum_pdf_viewer.h"
#include "app/viewer/vellum_reader.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_interform.h"

namespace {

// The length is passed explicitly, so the conversion does not stop at a zero unit inside the text.
QString ToQString(const vl_widestring& text) {
  return QString::fromUtf16(text.c_str(), text.get_length());
}

}  // namespace

void VR_PrepareWindow(VellumReader& window) {
  // The stand-alone reader's user reaches bookmarks, thumbnails and
  // attachments through the navigation bar: shown unless turned off in the
  // View menu.
  window.ShowNavigateBar(1);
}

int VR_FillAndSnapshot(VellumReader& window, const VR_CommandLine& line, QTextStream& out) {
  // Nobody is there to answer a box: each one is written out and closed.
  QTimer boxes;
  // The timer fires whenever events are processed, including in the nested loop of a modal dialog,
  // so it can close a box that is holding up the open or import call below. Each tick handles one
  // active modal widget, so stacked boxes go one after another. Other modal dialogs are closed
  // without any text being written.
  QObject::connect(&boxes, &QTimer::timeout, [&out] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) out << box->text() << "\n";
    modal->close();
  });
  boxes.start(50);
  window.OpenLocalFile(QFileInfo(line.files.value(0)).absoluteFilePath(), false);
  // Success is judged by whether the window now has a current document, not by what the open call
  // returns.
  CRF_Document* document = window.CurrentFrameDocument();
  if (!document) {
    out << "cannot open " << line.files.value(0) << "\n";
    return 1;
  }
  CRF_InterForm* form = document->GetInterForm();
  if (!line.formData.isEmpty()) {
    QFile data(line.formData);
    if (!data.open(QIODevice::ReadOnly)) {
      out << "cannot read " << line.formData << "\n";
      return 1;
    }
    const QByteArray bytes = data.readAll();
    // A document without a form object fails only when form data was given; otherwise it can still
    // be rendered, and no field lines are written.
    if (!form || !form->ImportFormDataXml(bytes.constData(), bytes.size())) {
      out << "form data not imported from " << line.formData << "\n";
      return 1;
    }
  }
  // The whole first page in view; appearances and the paint follow the
  // import through the event loop.
  window.resize(900, 1200);
  window.Ui().actionSelectZoom_FitPage->setChecked(true);
  // This path does not enter application.exec(), so the resize, zoom and repaint events still
  // queued have to be delivered here, before the view is grabbed.
  QCoreApplication::processEvents();
  if (!line.snapshot.isEmpty()) {
    VellumPDFViewer* viewer = window.CurrentViewer();
    VellumPDFView* view = viewer ? viewer->GetView() : nullptr;
    const QImage shot = view ? view->grab().toImage() : QImage();
    // A missing viewer or view ends up as a null image and fails like an unwritable file. The
    // format is PNG whatever extension the path has.
    if (shot.isNull() || !shot.save(line.snapshot, "PNG")) {
      out << "cannot write " << line.snapshot << "\n";
      return 1;
    }
    out << "first page: " << line.snapshot << "\n";
  }
  // Read after the import, so the listing shows the values the form holds once filled.
  pdf_interform* engineForm = form ? form->GetPDFInterForm() : nullptr;
  const int count = engineForm ? engineForm->count_fields() : 0;
  for (int i = 0; i < count; ++i) {
    pdf_formfield* field = engineForm->get_field(i);
    if (!field) continue;
    vl_widestring value;
    field->get_value(value, false);
    out << ToQString(field->get_full_name()) << " = " << ToQString(value) << "\n";
  }
  return 0;
}

int RunVellumReader(int argc, char** argv) {
  if (VL_AsksForHelp(argc, argv, {QStringLiteral("form-data"), QStringLiteral("snapshot")}))
    return VL_PrintUsage(VR_Usage());
  // The QApplication constructor loads the platform plug-in, so the plug-in folder must be added
  // before it. applicationDirPath() needs that object to exist, which is why the folder comes from
  // the process's own executable link.
  const QString executableFolder = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).path();
  if (!executableFolder.isEmpty()) QCoreApplication::addLibraryPath(executableFolder + QStringLiteral("/plugins"));
  QCoreApplication::setOrganizationName(QStringLiteral("MORROW"));
  QCoreApplication::setApplicationName(QStringLiteral("Reader"));
  QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
  QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
  QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication application(argc, argv);
  VL_StartTestScript(QStringLiteral("vellumreader"), &application);
  const QString programFolder = QCoreApplication::applicationDirPath();

  QTranslator toolkit;
  QTranslator program;
  VR_InstallTranslators(toolkit, program, programFolder);
  VL_ApplyStyleSheet(application);
  VR_CrashFilter crashFilter;
  VR_InstallCrashFilter(crashFilter);
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);

  CRF_App* app = RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("Reader"), programFolder);
  app->applicationVersion = RF_GetFileVersion();
  VL_InstallReaderLayers();
  // Comes after RF_StartApp because the scale lines use the factors of the application object.
  for (const QString& line : VR_Diagnostics()) qDebug().noquote() << line;

  VellumRegisterSignaturePanel();
  const VR_CommandLine line = VR_ParseCommandLine(QCoreApplication::arguments());
  int result = 0;
  if (!line.error.isEmpty()) {
    QTextStream(stderr) << "VellumReader: " << line.error << "\n" << VR_Usage();
    result = 2;
  } else {
    auto window = std::make_unique<VellumReader>();
    VR_PrepareWindow(*window);
    window->show();
    if (!line.formData.isEmpty() || !line.snapshot.isEmpty()) {
      // The stream is flushed when it goes out of scope at the end of this block, ahead of the
      // teardown.
      QTextStream out(stdout);
      result = VR_FillAndSnapshot(*window, line, out);
    } else {
      for (const QString& file : line.files) window->OpenLocalFile(QFileInfo(file).absoluteFilePath(), false);
      result = application.exec();
    }
  }
  VL_RemoveReaderLayers();
  RF_ReleaseApp();
  // Releases OpenSSL's state for this thread, once the window and the app are gone.
  OPENSSL_thread_stop();
  VR_RestoreCrashFilter(crashFilter);
  return result;
}
