// The fingerprint sampler "ridgecap": the page enrols up to five fingers of
// one user on the fingerprint reader and reads the templates back,
// enciphered with the user ID, as the "finger" JSON. RidgecapActiveX is the
// scriptable control, Ridgecap its window with the five slots, and
// FingerMonitorThread the thread that drives the reader and enrols.
//
// The templates are protected only by the string cipher keyed with the
// user ID (the format the server and the seals keep); they are never
// logged or written to disk.
#pragma once

#include <QImage>
#include <QMainWindow>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <string>
#include <vector>
#ifdef VL_NPAPI_PLUGIN
// Only the plug-in library compiles the control with the bridge's base.
#include "app/plugin/qtnp_bindable.h"
#endif

class QLabel;
class Ridgecap;
class RF_FingerprintSession;

class FingerMonitorThread : public QThread {
  Q_OBJECT
 public:
  static constexpr int kMaxFingers = 5;
  static constexpr int kSamplesPerFinger = 3;

  explicit FingerMonitorThread(QObject* parent = nullptr);
  ~FingerMonitorThread() override;

  void RequestStop() { stopRequested = true; }
  void ClearStop() { stopRequested = false; }
  bool StopRequested() const { return stopRequested; }

  void SetUserId(const QString& id);
  QString GetUserId();
  // Replaces the enrolled templates, drops the pending captures, emits
  // fingerUpdated and shows "Loaded" (GUI thread).
  void setTemplates(const std::vector<std::string>& templates);
  std::vector<std::string> GetTemplates();
  int CountTemplates();
  // Empties both lists and emits fingerUpdated.
  void ClearTemplates();
  // One capture of the finger being enrolled, matched and merged with the
  // session's cache (monitor thread).
  void enrollSample(RF_FingerprintSession& session, const std::string& templ);

 signals:
  void fingerUpdated();
  void showMessage(const QString& text);
  void showImage(const QImage& image);

 protected:
  void run() override;

 private:
  std::atomic<bool> stopRequested{false};
  QMutex mutex;  // the lists and the user ID, read and changed from both threads
  QString userId = QStringLiteral("ridgecap");
  std::vector<std::string> enrolledTemplates;
  std::vector<std::string> pendingSamples;
};

class Ridgecap : public QMainWindow {
  Q_OBJECT
 public:
  explicit Ridgecap(QWidget* parent = nullptr);
  // Stops the thread and waits for it.
  ~Ridgecap() override;

  void SetFPParams(const QString& json);
  QString GetFPParams();
  FingerMonitorThread* monitor() { return &thread; }

 public slots:
  void on_clearPushButton_clicked();
  void fingerUpdated();
  void showMessage(const QString& text);
  void showImage(const QImage& image);

 private:
  FingerMonitorThread thread;
  QLabel* outputLabel = nullptr;
  QLabel* imageLabel = nullptr;
  QLabel* slotLabels[FingerMonitorThread::kMaxFingers] = {};
};

// In the plug-in library the control is also bound to the browser's
// plug-in instance (its type and the element's parameters) while it is
// constructed.
#ifdef VL_NPAPI_PLUGIN
class RidgecapActiveX : public QWidget, public QtNPBindable {
#else
class RidgecapActiveX : public QWidget {
#endif
  Q_OBJECT
  Q_CLASSINFO("ClassID", "{FCC6BAA4-E60B-4FCC-8070-E0D51D593171}")
  Q_CLASSINFO("InterfaceID", "{26FE78B1-58B7-4F02-B96E-192142794C61}")
  Q_CLASSINFO("EventsID", "{A114533D-C485-47C2-A112-D1DF665652B1}")
  Q_CLASSINFO("MIME", "application/npRidgecap")
  Q_CLASSINFO("ToSuperClass", "RidgecapActiveX")
  Q_CLASSINFO("DefaultProperty", "text")
 public:
  explicit RidgecapActiveX(QWidget* parent = nullptr);
  ~RidgecapActiveX() override;
  Ridgecap* window() { return window_; }

 public slots:
  // With the host's hooks (the browser client) the host shows and places
  // the control; without them (a plug-in) the control does so itself.
  void SetVisible(bool visible);
  void SetGeometry(int x, int y, int width, int height);
  QString GetThumbnail();
  void SetUID(QString id);
  void SetFPParams(QString json);
  QString GetFPParams();
  void Clear();

 private:
  Ridgecap* window_ = nullptr;
};
