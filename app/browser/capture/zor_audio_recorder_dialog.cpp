#include "app/browser/capture/zor_audio_recorder_dialog.h"

#include <QAudioDeviceInfo>
#include <QAudioInput>
#include <QAudioRecorder>
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

#include "app/browser/capture/zor_capture_files.h"
#include "app/browser/capture/zor_capture_resources_p.h"

namespace {

// The system's default sound input, judged by opening it: the multimedia
// framework lists inputs on a machine without any sound device and then
// records silence. Null when there is none or it does not start.
QAudioDeviceInfo OpenedDefaultInput() {
  QAudioDeviceInfo device = QAudioDeviceInfo::defaultInputDevice();
  if (device.isNull() || device.deviceName().isEmpty()) {
    // Without a sound server its plug-in names no default: ALSA's device
    // "default" is then the system's default input.
    device = QAudioDeviceInfo();
    for (const QAudioDeviceInfo& input : QAudioDeviceInfo::availableDevices(QAudio::AudioInput))
      if (input.realm() == QLatin1String("alsa") && input.deviceName() == QLatin1String("default")) device = input;
  }
  if (device.isNull()) return device;
  QAudioFormat format = device.preferredFormat();
  if (!device.isFormatSupported(format)) format = device.nearestFormat(format);
  QBuffer sink;
  sink.open(QIODevice::WriteOnly);
  QAudioInput input(device, format);
  input.start(&sink);
  const bool started = input.error() == QAudio::NoError && input.state() != QAudio::StoppedState;
  input.stop();
  return started ? device : QAudioDeviceInfo();
}

class QtAudioRecorder final : public IZOR_AudioRecorder {
 public:
  QtAudioRecorder() : recorder(new QAudioRecorder(this)) {
    // The file the dialog names ends in ".wav": the container follows.
    if (recorder->supportedContainers().contains(QStringLiteral("audio/x-wav")))
      recorder->setContainerFormat(QStringLiteral("audio/x-wav"));
    const QAudioDeviceInfo device = OpenedDefaultInput();
    input = !device.isNull();
    // An ALSA device is recorded from by name: the recorder's own default
    // would pick a stand-in source that records silence when no sound
    // server runs.
    const QString alsaName = QStringLiteral("alsa:") + device.deviceName();
    if (input && device.realm() == QLatin1String("alsa") && recorder->audioInputs().contains(alsaName))
      recorder->setAudioInput(alsaName);
    connect(recorder, &QMediaRecorder::durationChanged, this, &IZOR_AudioRecorder::durationChanged);
    connect(recorder, &QMediaRecorder::statusChanged, this, &IZOR_AudioRecorder::statusChanged);
    connect(recorder, &QMediaRecorder::stateChanged, this, &IZOR_AudioRecorder::stateChanged);
    connect(recorder, QOverload<QMediaRecorder::Error>::of(&QMediaRecorder::error), this,
            [this](QMediaRecorder::Error) { emit errorOccurred(); });
  }
  QMediaRecorder::State state() const override { return recorder->state(); }
  QMediaRecorder::Status status() const override { return recorder->status(); }
  QMediaRecorder::Error error() const override { return recorder->error(); }
  QString errorString() const override { return recorder->errorString(); }
  QUrl actualLocation() const override { return recorder->actualLocation(); }
  void setOutputLocation(const QUrl& location) override { recorder->setOutputLocation(location); }
  bool hasInput() const override { return input; }
  void record() override { recorder->record(); }
  void pause() override { recorder->pause(); }
  void stop() override { recorder->stop(); }

 private:
  QAudioRecorder* recorder;
  bool input = false;
};

QString Tr(const char* text) { return QCoreApplication::translate("ZORAudioRecorderDialog", text); }

}  // namespace

std::unique_ptr<IZOR_AudioRecorder> ZOR_MakeAudioRecorder() { return std::make_unique<QtAudioRecorder>(); }

ZORAudioRecorderDialog::ZORAudioRecorderDialog(std::unique_ptr<IZOR_AudioRecorder> recorder)
    : CMW_Dialog(nullptr, nullptr), audioRecorder(recorder ? std::move(recorder) : ZOR_MakeAudioRecorder()) {
  ZOR_InitCaptureResources();
  setObjectName(QStringLiteral("ZORAudioRecorderDialog"));
  // One row below the form's for the time left before the length bound.
  resize(272, 110);
  setWindowTitle(Tr("Dialog"));
  setStyleSheet(QStringLiteral("background-color:#000000"));
  recordButton = MakeButton("recordButton", ":/images/record_start.png", 10);
  pauseButton = MakeButton("pauseButton", ":/images/record_pause.png", 60);
  playButton = MakeButton("playButton", ":/images/record_play.png", 110);
  okButton = MakeButton("okButton", ":/images/camera_save.png", 170);
  cancelButton = MakeButton("cancelButton", ":/images/camera_cancel.png", 220);
  pauseButton->setEnabled(false);
  pauseButton->hide();
  statusLabel = new QLabel(this);
  statusLabel->setObjectName(QStringLiteral("statusLabel"));
  statusLabel->setGeometry(10, 60, 251, 21);
  statusLabel->setStyleSheet(QStringLiteral("color:white"));
  timeLeftLabel = new QLabel(this);
  timeLeftLabel->setObjectName(QStringLiteral("timeLeftLabel"));
  timeLeftLabel->setGeometry(10, 84, 251, 21);
  timeLeftLabel->setStyleSheet(QStringLiteral("color:white"));
  QMetaObject::connectSlotsByName(this);

  // A file of the capture folder, never the user's home: given the folder
  // itself, the recorder cannot open it for writing.
  const QString file = ZOR_NewCaptureFile(QStringLiteral("wav"));
  if (!file.isEmpty()) {
    audioRecorder->setOutputLocation(QUrl::fromLocalFile(file));
    recordings.append(file);
  }
  // The recording is a container file (WAV, Ogg …): played through a media
  // player that decodes it, not pushed as raw samples into an audio output.
  audioPlayer = new QMediaPlayer(this);
  connect(audioRecorder.get(), &IZOR_AudioRecorder::durationChanged, this, &ZORAudioRecorderDialog::updateProgress);
  connect(audioRecorder.get(), &IZOR_AudioRecorder::statusChanged, this, &ZORAudioRecorderDialog::updateStatus);
  connect(audioRecorder.get(), &IZOR_AudioRecorder::stateChanged, this, &ZORAudioRecorderDialog::onStateChanged);
  connect(audioRecorder.get(), &IZOR_AudioRecorder::errorOccurred, this, &ZORAudioRecorderDialog::displayErrorMessage);
  if (!audioRecorder->hasInput()) {
    microphone = false;
    statusLabel->setText(Tr("No microphone found"));
    recordButton->setEnabled(false);
  }
}

ZORAudioRecorderDialog::~ZORAudioRecorderDialog() {
  StopAll();
  NoteRecording();
  for (const QString& path : recordings)
    if (path != takenPath) ZOR_RemoveCaptureFile(path);
}

void ZORAudioRecorderDialog::NoteRecording() {
  const QString path = RecordingPath();
  if (!path.isEmpty() && !recordings.contains(path)) recordings.append(path);
}

QPushButton* ZORAudioRecorderDialog::MakeButton(const char* name, const char* icon, int x) {
  auto* button = new QPushButton(this);
  button->setObjectName(QLatin1String(name));
  button->setGeometry(x, 10, 44, 44);
  button->setIcon(QIcon(QLatin1String(icon)));
  button->setIconSize(QSize(44, 44));
  button->setFlat(true);
  return button;
}

QString ZORAudioRecorderDialog::RecordingPath() const {
  const QUrl location = audioRecorder->actualLocation();
  return location.isLocalFile() ? location.toLocalFile() : location.toString();
}

QByteArray ZORAudioRecorderDialog::TakeRecording() { return ZOR_TakeCaptureFile(KeepRecording()); }

QString ZORAudioRecorderDialog::KeepRecording() {
  StopAll();
  NoteRecording();
  takenPath = RecordingPath();
  return takenPath;
}

void ZORAudioRecorderDialog::StopAll() {
  if (audioRecorder) audioRecorder->stop();
  if (audioPlayer) audioPlayer->stop();
  // Released, so that the file can be deleted.
  if (audioPlayer) audioPlayer->setMedia(QMediaContent());
}

void ZORAudioRecorderDialog::updateStatus(QMediaRecorder::Status status) {
  NoteRecording();
  QString text;
  switch (status) {
    case QMediaRecorder::UnloadedStatus:
    case QMediaRecorder::LoadedStatus:
      text = Tr("Stopped");
      break;
    case QMediaRecorder::RecordingStatus:
      text = Tr("Recording to %1").arg(audioRecorder->actualLocation().toString());
      break;
    case QMediaRecorder::PausedStatus:
      text = Tr("Paused");
      break;
    default:
      break;
  }
  if (audioRecorder->error() == QMediaRecorder::NoError) statusLabel->setText(text);
}

void ZORAudioRecorderDialog::onStateChanged(QMediaRecorder::State state) {
  NoteRecording();
  if (state == QMediaRecorder::RecordingState) {
    recordButton->setIcon(QIcon(QStringLiteral(":/images/record_stop.png")));
    pauseButton->show();
  } else {
    recordButton->setIcon(QIcon(QStringLiteral(":/images/record_start.png")));
    pauseButton->hide();
  }
  pauseButton->setEnabled(state != QMediaRecorder::StoppedState);
}

void ZORAudioRecorderDialog::WatchLength(qint64 duration) {
  const QString path = RecordingPath();
  const qint64 size = path.isEmpty() ? 0 : QFileInfo(path).size();
  if (size >= kZOR_MaxRecordingBytes && audioRecorder->state() != QMediaRecorder::StoppedState) {
    // Stopped, not cut: the recorder finishes the file, which stays whole.
    // Recording again would start over that file.
    limitReached = true;
    recordButton->setEnabled(false);
    audioRecorder->stop();
  }
  if (limitReached) {
    timeLeftLabel->setText(Tr("Length limit reached"));
    return;
  }
  // The file's growth so far gives its rate, whatever format the input has.
  if (duration < 2000 || size <= 0) return;
  const qint64 left = std::max<qint64>(0, kZOR_MaxRecordingBytes - size) * duration / size / 1000;
  timeLeftLabel->setText(Tr("%1 sec left").arg(left));
}

void ZORAudioRecorderDialog::updateProgress(qint64 duration) {
  if (duration > 0) recorded = true;
  if (audioRecorder->error() == QMediaRecorder::NoError && duration >= 2000)
    statusLabel->setText(Tr("Recorded %1 sec").arg(duration / 1000));
  // Last: a stop at the bound shows its own status.
  WatchLength(duration);
}

void ZORAudioRecorderDialog::displayErrorMessage() {
  statusLabel->setText(audioRecorder->errorString());
  // An input that fails before it gave a moment of sound is no microphone.
  if (!recorded) {
    microphone = false;
    recordButton->setEnabled(false);
  }
}

void ZORAudioRecorderDialog::on_recordButton_clicked() {
  if (audioRecorder->state() == QMediaRecorder::RecordingState)
    audioRecorder->stop();
  else
    audioRecorder->record();
}

void ZORAudioRecorderDialog::on_pauseButton_clicked() {
  if (audioRecorder->state() == QMediaRecorder::PausedState)
    audioRecorder->record();
  else
    audioRecorder->pause();
}

void ZORAudioRecorderDialog::on_playButton_clicked() {
  const QString path = RecordingPath();
  // Without a recording nothing plays.
  if (path.isEmpty() || !QFileInfo(path).isFile()) return;
  audioPlayer->stop();
  audioPlayer->setMedia(QUrl::fromLocalFile(path));
  audioPlayer->setPosition(0);
  audioPlayer->play();
}

void ZORAudioRecorderDialog::on_okButton_clicked() {
  StopAll();
  accept();
}

void ZORAudioRecorderDialog::on_cancelButton_clicked() {
  StopAll();
  reject();
}

QString ZOR_TakeAudio(std::unique_ptr<IZOR_AudioRecorder> recorder) {
  ZORAudioRecorderDialog dialog(std::move(recorder));
  const int result = dialog.exec();
  // Without a microphone there is nothing to hand over, as without a camera.
  if (result != QDialog::Accepted || !dialog.HasMicrophone()) {
    dialog.TakeRecording();
    return QString();
  }
  const QString path = dialog.KeepRecording();
  // Only a file of the capture folder is read and handed over.
  if (!ZOR_IsCaptureFile(path) || !QFileInfo(path).isFile()) return QString();
  QFile file(path);
  QByteArray bytes;
  const qint64 size = file.size();
  if (size <= kZOR_MaxAnswerBytes && file.open(QIODevice::ReadOnly)) bytes = file.readAll();
  file.close();
  if (bytes.size() != size) {
    // The page cannot be given it: the user's recording stays on disk.
    QMessageBox::warning(nullptr, Tr("Audio Recording"),
                         Tr("The recording could not be handed to the page. It is kept in %1.").arg(path));
    return QString();
  }
  ZOR_RemoveCaptureFile(path);
  return QString::fromLatin1(bytes.toBase64());
}
