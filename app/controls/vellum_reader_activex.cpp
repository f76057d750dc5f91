// The reader control's frame: building it around its reader window, tearing
// it down, its event handling, the reader's host callbacks and the helpers
// the other source files share.
#include "app/controls/vellum_reader_activex.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>

#include "app/controls/vellum_reader_activex_p.h"
#include "app/viewer/vellum_pdf_view.h"
#include "app/viewer/vellum_pdf_viewer.h"
#include "app/viewer/vellum_reader.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_log_scramble.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/view/rf_doc_view.h"

namespace vrax {

QString Q(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }
vl_widestring W(const QString& text) { return RF_QStringToWideString(text); }

QByteArray ColorText(const QColor& color) {
  return QByteArray("#") +
         QString::asprintf("%02x%02x%02x", color.red(), color.green(), color.blue()).toLatin1();
}

uint32_t Pack(const QColor& color) {
  return static_cast<uint32_t>(color.red()) + 256u * static_cast<uint32_t>(color.green()) +
         65536u * static_cast<uint32_t>(color.blue());
}

QColor Unpack(uint32_t bgr) {
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                static_cast<int>((bgr >> 16) & 0xFF), 255);
}

QByteArray LogUrl(const QString& url) {
  const CRF_App* app = RF_GetApp();
  return (app && app->encryptLog ? RF_ScrambleForLog(url) : url).toUtf8();
}

CRF_Document* CurrentDocument(const VellumReader* window) {
  return window ? window->GetCurrentDocument() : nullptr;
}

CRF_Document* RootDocument(CRF_Document* document) {
  while (document && document->sourceDocument) document = document->sourceDocument;
  return document;
}

VellumPDFViewer* CurrentFrame(const VellumReader* window) {
  return window ? window->CurrentViewer() : nullptr;
}

CRF_Document* FrameDocument(const VellumReader* window) {
  return window ? window->CurrentFrameDocument() : nullptr;
}

void RepaintCurrentView(VellumReader* window) {
  CRF_Document* document = CurrentDocument(window);
  if (CRF_DocView* view = document ? document->GetDocView() : nullptr) view->Invalidate(nullptr);
}

}  // namespace vrax

using namespace vrax;

namespace {

void HostEvent(void* context, const QString& event, const QStringList& arguments) {
  static_cast<VellumReaderActiveX*>(context)->FireEvent(event, arguments);
}

bool HostScript(void* context, const QString& name, const QStringList& arguments) {
  return static_cast<VellumReaderActiveX*>(context)->ExecScript(name, arguments);
}

// Seals of the control come from the page and from tokens, never from the
// local seal files (bit value 1).
constexpr int kControlSealSources = 6;

}  // namespace

QString VellumPluginLibraryPath(const QString& libraryFile) {
  const QFileInfo file(libraryFile);
  const QString canonical = file.canonicalFilePath();
  const QString folder = canonical.isEmpty() ? file.absolutePath() : QFileInfo(canonical).absolutePath();
  return folder + QStringLiteral("/plugins");
}

VellumReaderActiveX::VellumReaderActiveX(QWidget* parent) : QWidget(parent, Qt::WindowFlags()) { Build(); }

void VellumReaderActiveX::Build() {
  window = new VellumReader(this);
  // The page gives the user and the signing reasons: the window's own
  // (the login name, its built-in reasons) are not the control's.
  window->userName = vl_widestring();
  window->signatureReasons.clear();
  window->sealSources = kControlSealSources;
  window->SetHostScriptRunner(&HostScript, this);
  window->SetHostCallback(&HostEvent, this);
  window->setWindowFlags(Qt::WindowFlags());
  window->setAcceptDrops(false);
  boxLayout = new QHBoxLayout();
  boxLayout->setContentsMargins(0, 0, 0, 0);
  boxLayout->setSpacing(0);
  boxLayout->addWidget(window, 0, Qt::Alignment());
  setLayout(boxLayout);
  window->ShowMenu(false);
  QCoreApplication::processEvents();
  const CRF_App* app = RF_GetApp();
  RF_WriteLog(RF_LOG_READER, "%s", app ? app->applicationFolder.toUtf8().constData() : "");
}

VellumReaderActiveX::~VellumReaderActiveX() {
  if (!window) return;
  // Events the reader raises while it closes still reach this intact control.
  window->close();
  window->SetHostCallback(nullptr, nullptr);
  window->SetHostScriptRunner(nullptr, nullptr);
  VellumReader* closing = window;
  window = nullptr;
  delete closing;
}

bool VellumReaderActiveX::event(QEvent* event) {
  const CRF_App* app = RF_GetApp();
  if (window && app && app->enableEventLog && event->type() != QEvent::MouseMove &&
      event->type() != QEvent::Paint)
    RF_WriteLog(RF_LOG_READER, "VellumReaderActiveX event: %s",
                RF_EventTypeName(static_cast<int>(event->type())).toUtf8().constData());
  if (event->type() == QEvent::WinIdChange && window)
    window->hostWindow = static_cast<quintptr>(internalWinId());
  return QWidget::event(event);
}
