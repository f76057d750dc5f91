#include "app/controls/ridgecap.h"

#include <json/json.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMutexLocker>
#include <QPixmap>

#include "app/controls/rf_hosted_control.h"
#include "engine/base/rf_cipher.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/network/rf_network_json.h"
#include "reader/framework/security/rf_fingerprint_device.h"

namespace {

constexpr const char* kControlName = "ridgecap";

QString MonitorText(const char* source) { return QCoreApplication::translate("FingerMonitorThread", source); }

std::string Encrypt(const std::string& plain, const QByteArray& key) {
  std::string out(RF_StringEncryptedSize(plain.size()), '\0');
  const size_t written = RF_StringEncrypt(plain.data(), plain.size(), key.constData(), static_cast<size_t>(key.size()),
                                          out.data());
  out.resize(written);
  return out;
}

std::string Decrypt(const std::string& cipher, const QByteArray& key) {
  if (cipher.empty()) return std::string();
  std::string out(RF_StringDecryptedMaxSize(cipher.size()), '\0');
  const size_t written =
      RF_StringDecrypt(cipher.data(), cipher.size(), key.constData(), static_cast<size_t>(key.size()), out.data());
  out.resize(written);
  return out;
}

// The application object's hooks decide who places the control.
bool Hosted() {
  const CRF_App* app = RF_GetApp();
  return app && (app->visibilityHook || app->geometryHook);
}

}  // namespace

// ------------------------------------------------------------------ thread

FingerMonitorThread::FingerMonitorThread(QObject* parent) : QThread(parent) {}

FingerMonitorThread::~FingerMonitorThread() {
  RequestStop();
  wait();
}

void FingerMonitorThread::SetUserId(const QString& id) {
  QMutexLocker lock(&mutex);
  userId = id;
}

QString FingerMonitorThread::GetUserId() {
  QMutexLocker lock(&mutex);
  return userId;
}

void FingerMonitorThread::setTemplates(const std::vector<std::string>& templates) {
  {
    QMutexLocker lock(&mutex);
    enrolledTemplates = templates;
    if (enrolledTemplates.size() > static_cast<size_t>(kMaxFingers)) enrolledTemplates.resize(kMaxFingers);
    pendingSamples.clear();
  }
  emit fingerUpdated();
  emit showMessage(MonitorText("Loaded"));
}

std::vector<std::string> FingerMonitorThread::GetTemplates() {
  QMutexLocker lock(&mutex);
  return enrolledTemplates;
}

int FingerMonitorThread::CountTemplates() {
  QMutexLocker lock(&mutex);
  return static_cast<int>(enrolledTemplates.size());
}

void FingerMonitorThread::ClearTemplates() {
  {
    QMutexLocker lock(&mutex);
    enrolledTemplates.clear();
    pendingSamples.clear();
  }
  emit fingerUpdated();
}

void FingerMonitorThread::enrollSample(RF_FingerprintSession& session, const std::string& templ) {
  std::vector<std::string> enrolled, pending;
  {
    QMutexLocker lock(&mutex);
    if (pendingSamples.size() >= static_cast<size_t>(kSamplesPerFinger)) {
      pendingSamples.clear();
      return;
    }
    enrolled = enrolledTemplates;
    pending = pendingSamples;
  }
  // The device calls run outside the lock: the GUI thread may read meanwhile.
  for (const std::string& known : enrolled) {
    if (session.Match(known, templ) > 0) {
      QMutexLocker lock(&mutex);
      pendingSamples.clear();
      lock.unlock();
      emit showMessage(MonitorText("You have already registered this finger"));
      return;
    }
  }
  if (enrolled.size() >= static_cast<size_t>(kMaxFingers)) {
    // Five slots: a sixth finger would be taken but never shown or returned.
    QMutexLocker lock(&mutex);
    pendingSamples.clear();
    lock.unlock();
    emit showMessage(MonitorText("Five fingers are registered; clear them to register another"));
    return;
  }
  if (!pending.empty() && session.Match(pending.back(), templ) <= 0) {
    QMutexLocker lock(&mutex);
    pendingSamples.clear();
    lock.unlock();
    emit showMessage(MonitorText("Please use the same finger when registering"));
    return;
  }
  pending.push_back(templ);
  if (pending.size() < static_cast<size_t>(kSamplesPerFinger)) {
    {
      QMutexLocker lock(&mutex);
      pendingSamples = pending;
    }
    emit showMessage(MonitorText("Please continue use same finger %1 times")
                         .arg(kSamplesPerFinger - static_cast<int>(pending.size())));
    return;
  }
  std::string merged;
  const bool ok = session.Merge(pending[0], pending[1], pending[2], merged);
  {
    QMutexLocker lock(&mutex);
    pendingSamples.clear();
    if (ok) enrolledTemplates.push_back(merged);
  }
  if (!ok) {
    emit showMessage(MonitorText("Register failed"));
    return;
  }
  emit showMessage(MonitorText("Register success"));
  emit fingerUpdated();
}

void FingerMonitorThread::run() {
  RF_FingerprintSession session(RF_GetFingerprintDevice());
  auto report = [this](RF_FingerprintSession::Event event) {
    switch (event) {
      case RF_FingerprintSession::kEngineFailed: emit showMessage(MonitorText("Engine initialize failed")); break;
      case RF_FingerprintSession::kEngineReady: emit showMessage(MonitorText("Engine initialize success ...")); break;
      case RF_FingerprintSession::kDeviceFailed: emit showMessage(MonitorText("Finger sensor connect failed")); break;
      case RF_FingerprintSession::kDeviceReady: emit showMessage(MonitorText("Finger sensor ready ...")); break;
      case RF_FingerprintSession::kCacheFailed: emit showMessage(MonitorText("Create finger library failed")); break;
      case RF_FingerprintSession::kFakeFinger: emit showMessage(MonitorText("Fake finger?")); break;
    }
  };
  while (!StopRequested()) {
    msleep(50);
    if (StopRequested()) break;
    RF_FingerprintSession::Capture capture;
    if (!session.Pass(report, capture)) continue;
    // The capture's image is a copy of its own; the GUI may keep it.
    emit showImage(capture.image);
    enrollSample(session, capture.templ);
  }
  // The next start begins with the engine again; nothing is called after this.
  session.Close();
}

// ------------------------------------------------------------------ window

Ridgecap::Ridgecap(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("RidgecapClass"));
  resize(649, 461);
  setFont(QFont(QString::fromUtf8("宋体"), 11));
  setWindowTitle(QCoreApplication::translate("RidgecapClass", "Fingerprint Sample"));
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("centralWidget"));
  auto* grid = new QGridLayout(central);
  static const char* const kCaptions[] = {"Fingerprint 1:", "Fingerprint 2:", "Fingerprint 3:", "Fingerprint 4:",
                                          "Fingerprint 5:"};
  static const char* const kSlotNames[] = {"firstFingerLabel", "secondFingerLabel", "thirdFingerLabel",
                                           "fourthFingerLabel", "fifthFingerLabel"};
  for (int i = 0; i < FingerMonitorThread::kMaxFingers; ++i) {
    auto* caption = new QLabel(QCoreApplication::translate("RidgecapClass", kCaptions[i]), central);
    caption->setObjectName(QStringLiteral("label_%1").arg(i + 2));
    slotLabels[i] = new QLabel(QCoreApplication::translate("RidgecapClass", "Unsampled"), central);
    slotLabels[i]->setObjectName(QString::fromLatin1(kSlotNames[i]));
    grid->addWidget(caption, i, 0);
    grid->addWidget(slotLabels[i], i, 1);
  }
  imageLabel = new QLabel(central);
  imageLabel->setObjectName(QStringLiteral("imageLabel"));
  imageLabel->setScaledContents(true);
  grid->addWidget(imageLabel, 0, 2, FingerMonitorThread::kMaxFingers, 1);
  outputLabel = new QLabel(central);
  outputLabel->setObjectName(QStringLiteral("outputLabel"));
  grid->addWidget(outputLabel, FingerMonitorThread::kMaxFingers, 0, 1, 3);
  setCentralWidget(central);
  connect(&thread, &FingerMonitorThread::fingerUpdated, this, &Ridgecap::fingerUpdated, Qt::QueuedConnection);
  connect(&thread, &FingerMonitorThread::showMessage, this, &Ridgecap::showMessage, Qt::QueuedConnection);
  connect(&thread, &FingerMonitorThread::showImage, this, &Ridgecap::showImage, Qt::QueuedConnection);
}

Ridgecap::~Ridgecap() {
  thread.RequestStop();
  thread.wait();
}

void Ridgecap::showMessage(const QString& text) { outputLabel->setText(text); }

void Ridgecap::showImage(const QImage& image) { imageLabel->setPixmap(QPixmap::fromImage(image)); }

void Ridgecap::fingerUpdated() {
  const int n = thread.CountTemplates();
  for (int i = 0; i < FingerMonitorThread::kMaxFingers; ++i)
    slotLabels[i]->setText(QCoreApplication::translate("Ridgecap", n >= i + 1 ? "Sampled" : "Unsampled"));
}

void Ridgecap::on_clearPushButton_clicked() {
  thread.ClearTemplates();
  showMessage(QCoreApplication::translate("Ridgecap", "Cleared"));
}

QString Ridgecap::GetFPParams() {
  const QByteArray key = thread.GetUserId().toUtf8();
  const std::vector<std::string> templates = thread.GetTemplates();
  Json::Value root(Json::objectValue);
  for (int i = 0; i < FingerMonitorThread::kMaxFingers; ++i) {
    const std::string member = "finger" + std::to_string(i + 1);
    root[member] = static_cast<size_t>(i) < templates.size() ? Encrypt(templates[static_cast<size_t>(i)], key)
                                                              : std::string();
  }
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return QString::fromStdString(Json::writeString(builder, root) + "\n");
}

void Ridgecap::SetFPParams(const QString& json) {
  Json::Value root;
  if (!RF_ParseJsonObject(json.toUtf8(), root)) return;
  const QByteArray key = thread.GetUserId().toUtf8();
  std::vector<std::string> templates;
  for (int i = 0; i < FingerMonitorThread::kMaxFingers; ++i) {
    const Json::Value& member = root["finger" + std::to_string(i + 1)];
    if (!member.isString()) continue;
    std::string plain = Decrypt(member.asString(), key);
    // Another user's key or a damaged text: that finger is dropped.
    if (!plain.empty() && plain.size() <= RF_FINGER_TEMPLATE_MAX) templates.push_back(std::move(plain));
  }
  thread.setTemplates(templates);
}

// ----------------------------------------------------------------- control

RidgecapActiveX::RidgecapActiveX(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  window_ = new Ridgecap(this);
  window_->setWindowFlags(Qt::Widget);
  layout->addWidget(window_);
  QCoreApplication::processEvents();
}

RidgecapActiveX::~RidgecapActiveX() {
  window_->close();
  delete window_;
  window_ = nullptr;
}

void RidgecapActiveX::SetVisible(bool visible) {
  if (Hosted()) {
    RF_ShowHostedControl(QString::fromLatin1(kControlName), visible);
  } else {
    setVisible(visible);
    if (visible) {
      raise();
      show();
    }
  }
  FingerMonitorThread* thread = window_->monitor();
  if (visible) {
    if (!thread->isRunning()) {
      thread->ClearStop();
      thread->start(QThread::InheritPriority);
    }
  } else if (thread->isRunning()) {
    thread->RequestStop();
    thread->wait();
  }
}

void RidgecapActiveX::SetGeometry(int x, int y, int width, int height) {
  if (Hosted())
    RF_PlaceHostedControl(QString::fromLatin1(kControlName), x, y, width, height);
  else
    setGeometry(x, y, width, height);
}

QString RidgecapActiveX::GetThumbnail() {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  grab().save(&buffer, "png");
  return QString::fromLatin1(png.toBase64());
}

void RidgecapActiveX::SetUID(QString id) { window_->monitor()->SetUserId(id); }

void RidgecapActiveX::SetFPParams(QString json) { window_->SetFPParams(json); }

QString RidgecapActiveX::GetFPParams() { return window_->GetFPParams(); }

void RidgecapActiveX::Clear() { window_->on_clearPushButton_clicked(); }

// The meta-object code of this file's classes belongs to this unit, so the
// plug-in library's own compile of it (with the bindable base) replaces the
// whole unit and nothing of the plain build is linked in beside it.
#include "moc_ridgecap.cpp"
