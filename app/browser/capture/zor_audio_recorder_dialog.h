// The audio recorder dialog: record, pause and resume, stop, listen, then
// confirm or cancel. The recording goes into the capture folder
// (zor_capture_files.h); the dialog deletes it when it is destroyed unless a
// caller took it.
#pragma once

#include <QMediaPlayer>
#include <QMediaRecorder>
#include <QStringList>
#include <QUrl>

#include <memory>

#include "reader/framework/widgets/dialogs/cmw_dialog.h"

class QAudioRecorder;
class QLabel;
class QPushButton;

// The longest recording the page can be handed, in bytes of the file. The
// answer travels through the page's channel as one Base64 text, and the web
// engine refuses a channel message of 128 MiB or more (the text is held as
// UTF-16): 40 MiB of recording make about 107 MiB there. The dialog stops
// the recorder when the file reaches it.
constexpr qint64 kZOR_MaxRecordingBytes = qint64(40) * 1024 * 1024;
// The largest file still handed over: what a late stop may have added.
constexpr qint64 kZOR_MaxAnswerBytes = qint64(44) * 1024 * 1024;

// The recorder the dialog drives: Qt's audio recorder on the default input,
// or a test double. Signals as QMediaRecorder's.
class IZOR_AudioRecorder : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual QMediaRecorder::State state() const = 0;
  virtual QMediaRecorder::Status status() const = 0;
  virtual QMediaRecorder::Error error() const = 0;
  virtual QString errorString() const = 0;
  virtual QUrl actualLocation() const = 0;
  virtual void setOutputLocation(const QUrl& location) = 0;
  // Whether the system's default sound input opens and starts.
  virtual bool hasInput() const { return true; }
  virtual void record() = 0;
  virtual void pause() = 0;
  virtual void stop() = 0;

 signals:
  void durationChanged(qint64 milliseconds);
  void statusChanged(QMediaRecorder::Status status);
  void stateChanged(QMediaRecorder::State state);
  void errorOccurred();
};

// Qt's QAudioRecorder behind the interface.
std::unique_ptr<IZOR_AudioRecorder> ZOR_MakeAudioRecorder();

class ZORAudioRecorderDialog : public CMW_Dialog {
  Q_OBJECT
 public:
  // Without a recorder: Qt's audio recorder. Records into the capture folder.
  explicit ZORAudioRecorderDialog(std::unique_ptr<IZOR_AudioRecorder> recorder = nullptr);
  ~ZORAudioRecorderDialog() override;

  IZOR_AudioRecorder* recorder() const { return audioRecorder.get(); }
  QMediaPlayer* player() const { return audioPlayer; }
  // The recording's local path (the recorder's actual location).
  QString RecordingPath() const;
  // Reads the recording and deletes it; empty when there is none.
  QByteArray TakeRecording();
  // Keeps the recording's file when the dialog goes (it could not be handed
  // over); its path.
  QString KeepRecording();
  // Whether the recorder was stopped at the length bound.
  bool LimitReached() const { return limitReached; }
  // False once the input was found missing: at the start, or by an error
  // before anything was recorded. Record is then disabled.
  bool HasMicrophone() const { return microphone; }

 public slots:
  void updateStatus(QMediaRecorder::Status status);
  void onStateChanged(QMediaRecorder::State state);
  void updateProgress(qint64 duration);
  void displayErrorMessage();
  void on_recordButton_clicked();
  void on_pauseButton_clicked();
  void on_playButton_clicked();
  void on_okButton_clicked();
  void on_cancelButton_clicked();

 private:
  QPushButton* MakeButton(const char* name, const char* icon, int x);
  void StopAll();
  void NoteRecording();
  // Stops the recorder at the length bound and shows the time left.
  void WatchLength(qint64 duration);

  std::unique_ptr<IZOR_AudioRecorder> audioRecorder;
  QMediaPlayer* audioPlayer = nullptr;
  QPushButton* recordButton = nullptr;
  QPushButton* pauseButton = nullptr;
  QPushButton* playButton = nullptr;
  QPushButton* okButton = nullptr;
  QPushButton* cancelButton = nullptr;
  QLabel* statusLabel = nullptr;
  QLabel* timeLeftLabel = nullptr;
  // Every file the recorder wrote (a new one per recording); all but the
  // one a caller took are deleted with the dialog.
  QStringList recordings;
  QString takenPath;
  bool microphone = true;
  // Whether the recorder reported any recorded time.
  bool recorded = false;
  bool limitReached = false;
};

// The page object's call: runs the dialog modally; after acceptance the
// recording's bytes in Base64 (the file deleted), otherwise "" and no
// recording left behind. A recording too large to hand over is never
// dropped: the user is told where it is kept and the answer is "".
QString ZOR_TakeAudio(std::unique_ptr<IZOR_AudioRecorder> recorder = nullptr);
