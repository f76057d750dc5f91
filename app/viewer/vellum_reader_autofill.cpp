// A server document's opening work on the reader window: the data
// specification's allow-empty flags, the global-data auto-fill (downloaded
// on the worker, applied on the GUI thread in steps, one document at a
// time), the history form data, and the auto-saved copies with their
// background upload.
#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <memory>

#include "app/viewer/vellum_events.h"
#include "app/viewer/vellum_reader.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/export/rf_form_config.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/network/rf_network_wait.h"
#include "reader/framework/records/autosave/rf_auto_save_store.h"
#include "reader/framework/serverdata/rf_global_var_set.h"

namespace {

constexpr uint32_t kReadOnly = 1;
// Fields applied per GUI step: the window keeps painting and taking input
// between steps.
constexpr size_t kFieldsPerStep = 64;

QString ToQString(const vl_widestring& text) {
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.c_str()), text.get_length());
}

vl_widestring Wide(const vl_bytestring& text) {
  return vl_widestring::from_utf8(reinterpret_cast<const char*>(text.c_str()), text.get_length());
}

// Interruption request, quit, unbounded wait, then the thread goes.
void StopFillThread(VellumAutoFillThread*& thread) {
  if (!thread) return;
  thread->requestInterruption();
  thread->quit();
  thread->wait();
  delete thread;
  thread = nullptr;
}

}  // namespace

bool RF_IsAutoFillableField(pdf_formfield* field) {
  if (!field) return false;
  const int32_t type = field->get_field_type();
  if (type == pdf_formfield::type_push_button || type == pdf_formfield::type_signature) return false;
  if (type == pdf_formfield::type_text) {
    pdf_object* pmd = pdf_object::get_direct(pdf_object_dictionary::get_element_value(field->get_field_dict(), "PMD"));
    if (pmd && (pmd->type == pdf_type_dictionary || pmd->type == pdf_type_stream)) return false;
  }
  return true;
}

// The GUI side of the fill in progress.
struct VellumReader::AutoFillRun {
  vlcore::ObservedPtr<CRF_Document> document;
  CRF_InterForm* form = nullptr;
  CRF_FormConfig* config = nullptr;
  pdf_field_list fields;
  size_t next = 0;
  bool changed = false;
  std::unique_ptr<FieldLocks> locks;
};

// ---- opening work ----------------------------------------------------------------------------

void VellumReader::StartOpeningWork(CRF_Document* document) {
  if (!document) return;
  pdf_document* pdf = document->GetPDFDocument();
  if (!autoFillOnOpen || (pdf && pdf->get_file_status() != 0)) {
    RunReadySteps(document);
    return;
  }
  StartAutoFillThread(document);
}

void VellumReader::ApplyDataSpecAllowEmpty(CRF_Document* document) {
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  pdf_object_dictionary* info = pdf ? pdf->get_info() : nullptr;
  if (!dataSpec || !info) return;
  pdf_object* landed = pdf_object::get_direct(pdf_object_dictionary::get_element_value(info, "landed"));
  if (landed && landed->type == pdf_type_number && pdf_object::get_integer(landed) != 0) return;
  CRF_InterForm* form = document->GetInterForm(1);
  pdf_interform* engine = form ? form->GetPDFInterForm() : nullptr;
  if (!engine) return;
  pdf_field_list fields;
  if (!engine->collect_fields(fields)) return;
  FieldLocks locks(form);
  for (pdf_formfield* field : fields) {
    if (!field || locks.IsLocked(field->get_full_name())) continue;
    vl_widestring dataSet;
    field->get_ds_name(dataSet);
    if (dataSet.is_empty()) continue;
    if (const CRF_DataSpecField* item = dataSpec->FindField(dataSet)) field->set_allow_empty(item->allowEmpty != 0);
  }
  if (pdf_object_dictionary::set_at_integer(info, "landed", 1)) pdf_object::set_modified(info);
}

// ---- the auto-fill queue ---------------------------------------------------------------------

void VellumReader::StartAutoFillThread(CRF_Document* document) {
  // One fill at a time: a fill still running finishes before the next
  // document's begins.
  if (m_fillActive) {
    m_fillQueue.append(vlcore::ObservedPtr<CRF_Document>(document));
    return;
  }
  BeginAutoFill(document);
}

void VellumReader::BeginAutoFill(CRF_Document* document) {
  StopFillThread(m_autoFillThread);
  m_fillActive = true;
  m_fillDocument.Reset(document);
  const quint64 generation = ++m_fillGeneration;
  m_fillUrl = globalDataURL;
  m_fillThreadGeneration = generation;
  m_autoFillThread = new VellumAutoFillThread(this, document);
  // A body that hands nothing back to the GUI thread ends the fill here.
  connect(m_autoFillThread, &QThread::finished, this, [this, generation] {
    if (generation == m_fillGeneration && m_fillActive && !m_fillRun) EndAutoFill(generation);
  });
  m_autoFillThread->start(QThread::InheritPriority);
}

bool VellumReader::IsAutoFilling(CRF_Document* document) const {
  if (!document) return false;
  if (m_fillActive && m_fillDocument.Get() == document) return true;
  for (const vlcore::ObservedPtr<CRF_Document>& queued : m_fillQueue)
    if (queued.Get() == document) return true;
  return false;
}

void VellumReader::StopAutoFillThread() {
  StopFillThread(m_autoFillThread);
  if (!m_fillActive) return;
  // Stopped before its end (its document closes): the opening scripts still
  // run and the document still becomes ready.
  CRF_Document* document = m_fillDocument.Get();
  if (!m_fillRun && document) {
    m_fillRun = std::make_shared<AutoFillRun>();
    m_fillRun->document.Reset(document);
    m_fillRun->form = document->GetInterForm(1);
  }
  if (m_fillRun) {
    m_fillRun->next = static_cast<size_t>(m_fillRun->fields.get_size());
    FinishAutoFillRun();
  }
  EndAutoFill(m_fillGeneration);
}

void VellumReader::StopAllAutoFills() {
  m_fillQueue.clear();
  StopFillThread(m_autoFillThread);
  m_fillRun.reset();
  m_fillActive = false;
  m_fillDocument.Reset();
  ++m_fillGeneration;
}

void VellumReader::EndAutoFill(quint64 generation) {
  if (generation != m_fillGeneration) return;
  m_fillRun.reset();
  m_fillActive = false;
  m_fillDocument.Reset();
  ++m_fillGeneration;
  // The next document's fill starts from the event loop, never inside the
  // thread's own signal.
  QMetaObject::invokeMethod(
      this,
      [this] {
        while (!m_fillActive && !m_fillQueue.isEmpty()) {
          CRF_Document* next = m_fillQueue.takeFirst().Get();
          if (next && documents.contains(next)) BeginAutoFill(next);
        }
      },
      Qt::QueuedConnection);
}

// ---- the fill --------------------------------------------------------------------------------

void VellumReader::AutoFill(QThread* thread, QNetworkAccessManager* manager, CRF_Document*) {
  VellumPostEvent(this, new CRF_ShowProgressEvent(tr("Loading global data ...") + QStringLiteral("%p%"), 0, 1, 0));
  // Only the download runs here; the values, records and scripts follow on
  // the GUI thread, after the global data the download handed over.
  // Both written before the thread started and not again until it ended.
  const QString url = m_fillUrl;
  const quint64 generation = m_fillThreadGeneration;
  const bool failed = !url.isEmpty() && !UpdateGlobalVarSet(thread, manager, this, url);
  if (thread && thread->isInterruptionRequested()) return;
  QMetaObject::invokeMethod(
      this, [this, generation, failed] { BeginAutoFillRun(generation, failed); }, Qt::QueuedConnection);
}

void VellumReader::BeginAutoFillRun(quint64 generation, bool failed) {
  if (generation != m_fillGeneration || !m_fillActive || m_fillRun) return;
  m_globalDataFailed = failed;
  CRF_Document* document = m_fillDocument.Get();
  if (!document) {
    EndAutoFill(generation);
    return;
  }
  auto run = std::make_shared<AutoFillRun>();
  run->document.Reset(document);
  run->form = document->GetInterForm(1);
  if (run->form) {
    run->config = run->form->GetFormConfig();
    if (pdf_interform* engine = run->form->GetPDFInterForm()) (void)engine->collect_fields(run->fields);
    run->locks = std::make_unique<FieldLocks>(run->form);
  }
  m_fillRun = std::move(run);
  AutoFillStep(generation);
}

void VellumReader::AutoFillStep(quint64 generation) {
  if (generation != m_fillGeneration || !m_fillRun) return;
  AutoFillRun& run = *m_fillRun;
  if (!run.document.Get()) {
    EndAutoFill(generation);
    return;
  }
  const size_t count = static_cast<size_t>(run.fields.get_size());
  const size_t end = std::min(count, run.next + kFieldsPerStep);
  for (; run.next < end; ++run.next) {
    pdf_formfield* field = run.fields[static_cast<int32_t>(run.next)];
    vl_widestring value;
    if (AutoFillValue(run, field, value) && ApplyFieldValue(run.form, field, value, nullptr, 1)) run.changed = true;
  }
  if (run.next < count) {
    QTimer::singleShot(0, this, [this, generation] { AutoFillStep(generation); });
    return;
  }
  FinishAutoFillRun();
  EndAutoFill(generation);
}

bool VellumReader::AutoFillValue(AutoFillRun& run, pdf_formfield* field, vl_widestring& value) {
  if (!RF_IsAutoFillableField(field)) return false;
  const vl_widestring name = field->get_full_name();
  if (name.is_empty() || formLocked || run.locks->IsLocked(name)) return false;
  const bool readOnly = (field->get_field_flags() & kReadOnly) != 0;
  const vl_widestring setting = run.config ? run.config->GetFieldAttribute(name, "autoFill") : vl_widestring();
  if (!setting.is_empty() && setting.c_str()[0] == u'@') {
    const QString key = ToQString(setting).mid(1);
    bool determined = true;
    if (key == QLatin1String("user")) value = GetUserName();
    else if (key == QLatin1String("currentDate")) value = Wide(RF_CurrentDateText());
    else if (key == QLatin1String("currentTime")) value = Wide(RF_CurrentTimeText());
    else determined = !m_globalDataFailed && GetGlobalValue(RF_QStringToWideString(key), value);
    if (determined) {
      if (readOnly) return true;
      vl_widestring current;
      field->get_value(current, false);
      if (current.is_empty() && !value.is_empty()) return true;
      return false;
    }
  }
  // A read-only field without a value of its own shows the global value
  // stored under its name.
  if (!readOnly || m_globalDataFailed) return false;
  return GetGlobalValue(name, value);
}

void VellumReader::FinishAutoFillRun() {
  AutoFillRun& run = *m_fillRun;
  CRF_Document* document = run.document.Get();
  if (!document) return;
  if (run.form) FinishValueSet(document, run.form, run.changed, true);
  RF_WriteLog(RF_LOG_MAIN, "SetInitialized");
  document->ready = 1;
  RaiseHostEvent(QStringLiteral("documentReady"));
  // As a document opened without the fill: the capture panel learns the
  // document's settings.
  UpdateCaptureSettings();
  VellumPostEvent(this, new CRF_HideProgressEvent);
}

// ---- history form data -----------------------------------------------------------------------

int VellumReader::ImportHistoryFormData() {
  CRF_Document* document = CurrentFrameDocument();
  if (!document || document->sourceDocument) return 0;
  CRF_App* app = RF_GetApp();
  QNetworkAccessManager* manager = app ? app->GetNetworkAccessManager() : nullptr;
  const vl_widestring rzbh = manager ? document->GetRZBH() : vl_widestring();
  if (rzbh.is_empty() || !AdmitsHostValues(document)) return 0;
  CRF_InterForm* form = document->GetInterForm(0);
  pdf_interform* engine = form ? form->GetPDFInterForm() : nullptr;
  if (!engine || engine->count_fields() <= 0) return 0;
  // The identifier is the server's to read back: encoded, it cannot add
  // query items of its own.
  const QString text = historyURL + QStringLiteral("&RZBH=") +
                       QString::fromLatin1(QUrl::toPercentEncoding(ToQString(rzbh)));
  const QUrl url(text, QUrl::TolerantMode);
  RF_LogRequestStart("ImportHistoryFormData", text);
  QNetworkReply* reply = manager->get(QNetworkRequest(url));
  if (!reply) return 0;
  int result = 0;
  if (reply->error() == QNetworkReply::NoError) {
    CRF_NetworkEventLoop loop(reply, true);
    loop.ExecWithTimeout(app->networkTimeout);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    RF_LogRequestEnd("ImportHistoryFormData", text, status);
    const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    const QJsonObject root = QJsonDocument::fromJson(body).object();
    // The document may have closed while the loop waited.
    if (status == 200 && !body.isEmpty() && root.value(QStringLiteral("status")).toString() == QLatin1String("success") &&
        documents.contains(document) && document->GetInterForm(0) == form) {
      const QByteArray xml = root.value(QStringLiteral("form_data")).toString().toUtf8();
      result = form->ImportFormDataXml(xml.constData(), static_cast<int>(xml.size()));
    }
  }
  reply->deleteLater();
  QCoreApplication::processEvents();
  return result;
}

// ---- auto-saved copies -----------------------------------------------------------------------

QString VellumReader::FindAutoSavedCopy(const QString& url, const QString& md5, QString& recordsPath) {
  const CRF_App* app = RF_GetApp();
  if (!app || url.isEmpty() || md5.isEmpty()) return QString();
  QString projectId, title, userIdText, fileId;
  RF_ReadJsonFileInfo(app->autoSaveFileMap.value(url).toString(), projectId, title, userIdText, fileId);
  // An id that could name a folder outside the copies names none.
  if (!RF_IsSafeAutoSaveFileId(fileId)) return QString();
  const QList<QVariantMap> rows = RF_SelectAutoSaveRecords(fileId);
  if (rows.isEmpty()) return QString();
  const QString folder = RF_GetAutoSaveDir() + QLatin1Char('/') + fileId;
  bool sameUser = false;
  if (!RF_ReadFileParamsJson(folder + QStringLiteral("/file_params.json"), md5, ToQString(userId), sameUser))
    return QString();
  // Only the file names of the row count: a row cannot point elsewhere.
  const QString copy = QStringLiteral("%1/%2").arg(folder, QFileInfo(rows.first().value("file_name").toString()).fileName());
  recordsPath = folder + QLatin1Char('/') + QFileInfo(rows.first().value("mod_file_name").toString()).fileName();
  return QFileInfo(copy).isFile() ? copy : QString();
}
