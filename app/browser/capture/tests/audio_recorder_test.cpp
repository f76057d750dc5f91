// The audio recorder dialog driven through a recorder double; playback of a
// WAV made here through the dialog's media player.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtEndian>

#include <cmath>
#include <memory>

#include "app/browser/capture/tests/capture_test_support.h"
#include "app/browser/capture/zor_audio_recorder_dialog.h"
#include "app/browser/capture/zor_capture_files.h"

namespace {

// Exercises the recorder dialog without audio hardware: a double takes the recorder's place,
// changes state at once when told to, and emits the signals the dialog listens to. Tests work in
// two directions: they press the dialog's buttons and read the double's state, or emit from the
// double and read the dialog's labels. The double writes no sound, so a test that needs a
// recording makes the file itself and points the double's location at it. ZOR_TakeAudio blocks in
// a modal dialog, so its tests queue a timer before the call, and that timer presses the buttons
// from inside the dialog's event loop.
class FakeRecorder final : public IZOR_AudioRecorder {
 public:
  QMediaRecorder::State state() const override { return currentState; }
  QMediaRecorder::Status status() const override { return currentStatus; }
  QMediaRecorder::Error error() const override { return currentError; }
  QString errorString() const override { return errorText; }
  QUrl actualLocation() const override { return location; }
  void setOutputLocation(const QUrl& url) override { requested = url; }
  bool hasInput() const override { return input; }
  void record() override { Move(QMediaRecorder::RecordingState, QMediaRecorder::RecordingStatus); }
  void pause() override { Move(QMediaRecorder::PausedState, QMediaRecorder::PausedStatus); }
  void stop() override {
    // Counts each call, including one made while already stopped, which Move would not report
    // through stateChanged.
    ++stops;
    Move(QMediaRecorder::StoppedState, QMediaRecorder::LoadedStatus);
  }
  // The error and its text are set before the signal, so a slot that reads them back gets the new
  // values. State and status stay as they were: a failure during recording leaves the double in
  // RecordingState.
  void Fail(const QString& text) {
    currentError = QMediaRecorder::ResourceError;
    errorText = text;
    emit errorOccurred();
  }
  // Emits stateChanged only on a real change but statusChanged on every call, so a test can pass
  // currentState and send a status alone, even the same one twice. A slot on stateChanged still
  // reads the previous status, because that is stored afterwards.
  void Move(QMediaRecorder::State state, QMediaRecorder::Status status) {
    if (state != currentState) {
      currentState = state;
      emit stateChanged(state);
    }
    currentStatus = status;
    emit statusChanged(status);
  }

  QMediaRecorder::State currentState = QMediaRecorder::StoppedState;
  QMediaRecorder::Status currentStatus = QMediaRecorder::LoadedStatus;
  QMediaRecorder::Error currentError = QMediaRecorder::NoError;
  QString errorText;
  QUrl location;
  QUrl requested;
  bool input = true;
  int stops = 0;
};

// Owns the dialog and keeps a plain pointer to the double inside it. The double's ownership moves
// into the dialog, so recorder must not be used once dialog has been reset.
struct Dialog {
  Dialog() {
    auto owned = std::make_unique<FakeRecorder>();
    // Taken before the move below, which leaves owned empty.
    recorder = owned.get();
    dialog = std::make_unique<ZORAudioRecorderDialog>(std::move(owned));
  }
  // Looks the button up by object name and returns null when there is none. Most callers use the
  // result unchecked, so renaming a button in the dialog means changing the names here too.
  QPushButton* Button(const char* name) const { return dialog->findChild<QPushButton*>(QLatin1String(name)); }
  QString Status() const { return dialog->findChild<QLabel*>(QStringLiteral("statusLabel"))->text(); }
  FakeRecorder* recorder = nullptr;
  std::unique_ptr<ZORAudioRecorderDialog> dialog;
};

TEST(AudioRecorder, FormAsBuilt) {
  Dialog d;
  struct Expected {
    const char* name;
    QRect geometry;
    bool enabled;
  };
  for (const Expected& e : {Expected{"recordButton", {10, 10, 44, 44}, true}, Expected{"pauseButton", {60, 10, 44, 44}, false},
                            Expected{"playButton", {110, 10, 44, 44}, true}, Expected{"okButton", {170, 10, 44, 44}, true},
                            Expected{"cancelButton", {220, 10, 44, 44}, true}}) {
    QPushButton* button = d.Button(e.name);
    ASSERT_NE(button, nullptr) << e.name;
    EXPECT_EQ(button->geometry(), e.geometry) << e.name;
    EXPECT_EQ(button->isEnabled(), e.enabled) << e.name;
    EXPECT_TRUE(button->text().isEmpty());
  }
  // The dialog has not been shown, so isVisible() would be false for every button; isHidden() asks
  // about the button's own flag.
  EXPECT_TRUE(d.Button("pauseButton")->isHidden());
}

// The recorder is given a file of the capture folder to write, not the
// folder; the file goes with the dialog when nobody took it.
TEST(AudioRecorder, RecordsIntoAFileOfTheCaptureFolder) {
  // Declared outside the block because the path is checked again after the dialog has been
  // destroyed.
  QString requested;
  {
    Dialog d;
    requested = d.recorder->requested.toLocalFile();
    ASSERT_FALSE(requested.isEmpty());
    const QFileInfo file(requested);
    // absolutePath() leaves the file name out, so this compares the file's folder with the capture
    // folder.
    EXPECT_EQ(file.absolutePath(), QFileInfo(ZOR_CaptureDir()).absoluteFilePath());
    EXPECT_FALSE(file.isDir());
    EXPECT_EQ(file.suffix(), QStringLiteral("wav"));
    EXPECT_FALSE(file.fileName().isEmpty());
  }
  EXPECT_FALSE(QFileInfo::exists(requested));
}

TEST(AudioRecorder, WithoutAMicrophoneItSaysSoAndCannotRecord) {
  for (const bool input : {true, false}) {
    // Built by hand instead of through Dialog, whose constructor hands the double over before a
    // test could change input.
    auto owned = std::make_unique<FakeRecorder>();
    owned->input = input;
    ZORAudioRecorderDialog dialog(std::move(owned));
    auto* record = dialog.findChild<QPushButton*>(QStringLiteral("recordButton"));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->isEnabled(), input);
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("statusLabel"))->text(),
              input ? QString() : QStringLiteral("No microphone found"));
  }
}

struct StatusCase {
  const char* name;
  QMediaRecorder::Status status;
  QString text;
};

class AudioStatus : public testing::TestWithParam<StatusCase> {};

TEST_P(AudioStatus, ShowsTheRecorderStatus) {
  const StatusCase& c = GetParam();
  Dialog d;
  // Set before the status is sent, since the text for RecordingStatus contains this location. The
  // other rows do not show it.
  d.recorder->location = QUrl::fromLocalFile(QStringLiteral("/run/x/clip_0001.wav"));
  d.recorder->Move(d.recorder->currentState, c.status);
  EXPECT_EQ(d.Status(), c.text);
  // After an error the status no longer covers the error text.
  d.recorder->Fail(QStringLiteral("No input device"));
  // Repeats the status sent before the error. Move emits it again although nothing changed, so the
  // dialog really gets an update that could overwrite the error text.
  d.recorder->Move(d.recorder->currentState, c.status);
  EXPECT_EQ(d.Status(), QStringLiteral("No input device"));
}

INSTANTIATE_TEST_SUITE_P(
    Status, AudioStatus,
    testing::Values(StatusCase{"unloaded", QMediaRecorder::UnloadedStatus, "Stopped"},
                    StatusCase{"loaded", QMediaRecorder::LoadedStatus, "Stopped"},
                    StatusCase{"recording", QMediaRecorder::RecordingStatus, "Recording to file:///run/x/clip_0001.wav"},
                    StatusCase{"paused", QMediaRecorder::PausedStatus, "Paused"},
                    StatusCase{"finalizing", QMediaRecorder::FinalizingStatus, ""}),
    [](const testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

TEST(AudioRecorder, ProgressShowsWholeSecondsFromTwo) {
  Dialog d;
  // The state is recording, but the paused status puts a known text in the label, so the next
  // check can tell that 1999 ms left it alone.
  d.recorder->Move(QMediaRecorder::RecordingState, QMediaRecorder::PausedStatus);
  emit d.recorder->durationChanged(1999);
  EXPECT_EQ(d.Status(), QStringLiteral("Paused"));
  emit d.recorder->durationChanged(2000);
  EXPECT_EQ(d.Status(), QStringLiteral("Recorded 2 sec"));
  // 5999 ms gives 5 because the part of a second is cut off, not rounded.
  emit d.recorder->durationChanged(5999);
  EXPECT_EQ(d.Status(), QStringLiteral("Recorded 5 sec"));
}

// Pending events run first so that the button's latest look is in the grabbed picture. The record
// button starts at (10, 10) and is 44 wide and high, so its centre is 10 + 22 = 32 on both axes.
QRgb RecordButtonCentre(ZORAudioRecorderDialog& dialog) {
  QApplication::processEvents();
  const QImage shown = dialog.grab().toImage();
  return shown.pixel(32, 32);
}

TEST(AudioRecorder, RecordButtonShowsStartOrStop) {
  Dialog d;
  d.dialog->show();
  // Start: a red disc on the black dialog; stop: a light square.
  QRgb centre = RecordButtonCentre(*d.dialog);
  // Red is high in both drawings, so green decides: below 80 for the disc, above 180 for the
  // square.
  EXPECT_TRUE(qRed(centre) > 180 && qGreen(centre) < 80) << std::hex << centre;
  d.Button("recordButton")->click();
  centre = RecordButtonCentre(*d.dialog);
  EXPECT_TRUE(qRed(centre) > 180 && qGreen(centre) > 180) << std::hex << centre;
  d.Button("recordButton")->click();
  centre = RecordButtonCentre(*d.dialog);
  EXPECT_TRUE(qRed(centre) > 180 && qGreen(centre) < 80) << std::hex << centre;
}

TEST(AudioRecorder, ButtonsMoveTheRecorder) {
  Dialog d;
  // isVisible() is true only when the parent is shown as well, so the visibility checks below
  // depend on this call.
  d.dialog->show();
  QPushButton* record = d.Button("recordButton");
  QPushButton* pause = d.Button("pauseButton");
  // The clicks walk the double from stopped to recording, paused, recording and back to stopped.
  // The pause button is visible only while recording; when paused it is hidden yet still enabled,
  // and after the stop it is both hidden and disabled.
  record->click();
  EXPECT_EQ(d.recorder->currentState, QMediaRecorder::RecordingState);
  EXPECT_TRUE(pause->isVisible());
  EXPECT_TRUE(pause->isEnabled());
  pause->click();
  EXPECT_EQ(d.recorder->currentState, QMediaRecorder::PausedState);
  EXPECT_FALSE(pause->isVisible()) << "resuming goes through the record button";
  EXPECT_TRUE(pause->isEnabled());
  record->click();
  EXPECT_EQ(d.recorder->currentState, QMediaRecorder::RecordingState) << "resumed";
  record->click();
  EXPECT_EQ(d.recorder->currentState, QMediaRecorder::StoppedState) << "record while recording stops";
  EXPECT_FALSE(pause->isEnabled());
  EXPECT_FALSE(pause->isVisible());
}

TEST(AudioRecorder, OkAcceptsCancelRejectsBothStop) {
  for (const bool ok : {true, false}) {
    Dialog d;
    d.dialog->show();
    d.Button("recordButton")->click();
    // Read after recording has begun, so only stops caused by the closing button count. The check
    // below accepts more than one.
    const int before = d.recorder->stops;
    d.Button(ok ? "okButton" : "cancelButton")->click();
    EXPECT_EQ(d.dialog->result(), ok ? QDialog::Accepted : QDialog::Rejected);
    EXPECT_GT(d.recorder->stops, before);
    EXPECT_EQ(d.recorder->currentState, QMediaRecorder::StoppedState);
    EXPECT_EQ(d.dialog->player()->state(), QMediaPlayer::StoppedState);
  }
}

// A mono 16-bit 8 kHz WAV of a 440 Hz tone.
QByteArray Wav(int milliseconds) {
  const int rate = 8000;
  const int samples = rate * milliseconds / 1000;
  QByteArray data(samples * 2, '\0');
  // The peak of 8000 fits a signed 16-bit sample, so the cast loses only the fraction. Sample i
  // starts at byte 2 * i, low byte first.
  for (int i = 0; i < samples; ++i)
    qToLittleEndian<qint16>(static_cast<qint16>(8000 * std::sin(2 * M_PI * 440 * i / rate)), data.data() + 2 * i);
  QByteArray wav("RIFF");
  // Both helpers append to wav in little-endian order whatever the host's order is, so the
  // sequence of calls below is the byte layout of the header.
  auto u32 = [&wav](quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    wav.append(b, 4);
  };
  auto u16 = [&wav](quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    wav.append(b, 2);
  };
  // The size of what follows this field: 4 for "WAVE", 8 + 16 for the format chunk, 8 for the data
  // chunk's header, then the samples.
  u32(36 + data.size());
  wav += "WAVEfmt ";
  // Length of the format chunk, whose fields follow in fixed order: PCM, one channel, sample rate,
  // bytes per second (16000), bytes per frame and bits per sample.
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  wav += "data";
  u32(data.size());
  return wav + data;
}

// The local QFile closes on return, so the bytes are on file before the caller uses the path.
// EXPECT is used because a failing ASSERT returns without a value, which a function returning
// QString does not allow.
QString RecordingFile(const QByteArray& bytes) {
  const QString path = ZOR_NewCaptureFile(QStringLiteral("wav"));
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  return path;
}

TEST(AudioRecorder, PlaysTheRecordingDecoded) {
  Dialog d;
  const QString path = RecordingFile(Wav(1500));
  // This is where the play button finds the recording; without it the player would get no media.
  d.recorder->location = QUrl::fromLocalFile(path);
  QMediaPlayer* player = d.dialog->player();
  d.Button("playButton")->click();
  QDeadlineTimer deadline(20000);
  // Media loads asynchronously, so events must run before the duration is known. The loop ends on
  // a duration, on an error or after 20 seconds, and the checks below tell which.
  while (player->duration() <= 0 && player->error() == QMediaPlayer::NoError && !deadline.hasExpired())
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(player->error(), QMediaPlayer::NoError) << player->errorString().toStdString();
  // The decoder read the header: 1.5 s, not the file's byte count as samples.
  EXPECT_TRUE(Near(static_cast<int>(player->duration()), 1500, 50)) << player->duration();
  d.Button("cancelButton")->click();
  // Destroys the dialog while the test goes on, so player and d.recorder must not be used after
  // this.
  d.dialog.reset();
  EXPECT_FALSE(QFile::exists(path)) << "nobody took it: deleted with the dialog";
}

TEST(AudioRecorder, PlayWithoutRecordingPlaysNothing) {
  Dialog d;
  d.Button("playButton")->click();
  EXPECT_EQ(d.dialog->player()->state(), QMediaPlayer::StoppedState);
  EXPECT_TRUE(d.dialog->player()->media().isNull());
}

TEST(TakeAudio, ReturnsTheRecordingOnlyWhenAccepted) {
  for (const bool ok : {true, false}) {
    const QByteArray bytes = Wav(200);
    const QString path = RecordingFile(bytes);
    auto recorder = std::make_unique<FakeRecorder>();
    recorder->location = QUrl::fromLocalFile(path);
    // Queued before ZOR_TakeAudio, which does not return until the dialog closes. The deadline
    // keeps a dialog that never opens from spinning here for ever, and the ASSERT leaves only the
    // lambda, not the test.
    QTimer::singleShot(0, [ok] {
      QDeadlineTimer deadline(10000);
      while (!QApplication::activeModalWidget() && !deadline.hasExpired()) QApplication::processEvents();
      QWidget* modal = QApplication::activeModalWidget();
      ASSERT_NE(modal, nullptr);
      modal->findChild<QPushButton*>(QLatin1String(ok ? "okButton" : "cancelButton"))->click();
    });
    const QString result = ZOR_TakeAudio(std::move(recorder));
    // The recording comes back as base64 text; decoding it must give the file's exact bytes,
    // header included.
    EXPECT_EQ(QByteArray::fromBase64(result.toLatin1()), ok ? bytes : QByteArray());
    EXPECT_FALSE(QFile::exists(path));
  }
  EXPECT_EQ(CaptureFolderFiles(ZOR_CaptureDir()), QStringList());
}

TEST(TakeAudio, LeavesNoEarlierRecordingBehind) {
  // The recorder names a new file for each recording; only the last is returned.
  const QString first = RecordingFile(Wav(100));
  const QString last = RecordingFile(Wav(200));
  auto recorder = std::make_unique<FakeRecorder>();
  // Taken before ownership moves into ZOR_TakeAudio, so the lambda can change the location while
  // the dialog is open.
  FakeRecorder* fake = recorder.get();
  fake->location = QUrl::fromLocalFile(first);
  QTimer::singleShot(0, [fake, last] {
    QDeadlineTimer deadline(10000);
    while (!QApplication::activeModalWidget() && !deadline.hasExpired()) QApplication::processEvents();
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    QPushButton* record = modal->findChild<QPushButton*>(QStringLiteral("recordButton"));
    // Each pair of clicks is one start and one stop. The location changes between the pairs, while
    // the recorder is stopped, as if the second recording had gone to a new file.
    record->click();
    record->click();
    fake->location = QUrl::fromLocalFile(last);
    record->click();
    record->click();
    modal->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
  });
  // Wav gives the same bytes for the same length, so a second call can serve as the expected
  // value.
  EXPECT_EQ(QByteArray::fromBase64(ZOR_TakeAudio(std::move(recorder)).toLatin1()), Wav(200));
  EXPECT_EQ(CaptureFolderFiles(ZOR_CaptureDir()), QStringList());
}

}  // namespace

namespace {

// An input that fails on start is no microphone: record goes off and the
// page gets nothing. An error after recorded time leaves the microphone.
TEST(AudioRecorder, AnErrorBeforeAnyRecordedTimeMeansNoMicrophone) {
  for (const bool recordedFirst : {false, true}) {
    Dialog d;
    d.Button("recordButton")->click();
    // 40 ms is too short for the progress label but already counts as recorded time.
    if (recordedFirst) emit d.recorder->durationChanged(40);
    d.recorder->Fail(QStringLiteral("Could not open the input"));
    EXPECT_EQ(d.Status(), QStringLiteral("Could not open the input"));
    EXPECT_EQ(d.dialog->HasMicrophone(), recordedFirst);
    EXPECT_EQ(d.Button("recordButton")->isEnabled(), recordedFirst);
  }
}

// OK is pressed in both rounds and a filled file exists in both, so only the input flag can decide
// whether there is an answer. The file is removed either way.
TEST(TakeAudio, WithoutAMicrophoneAnAcceptedDialogAnswersNothing) {
  for (const bool input : {true, false}) {
    const QString path = RecordingFile(Wav(200));
    auto recorder = std::make_unique<FakeRecorder>();
    recorder->input = input;
    recorder->location = QUrl::fromLocalFile(path);
    QTimer::singleShot(0, [] {
      QDeadlineTimer deadline(10000);
      while (!QApplication::activeModalWidget() && !deadline.hasExpired()) QApplication::processEvents();
      QWidget* modal = QApplication::activeModalWidget();
      ASSERT_NE(modal, nullptr);
      modal->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    });
    const QString result = ZOR_TakeAudio(std::move(recorder));
    EXPECT_EQ(result.isEmpty(), !input);
    EXPECT_FALSE(QFile::exists(path));
  }
}

}  // namespace

namespace {

// A recording file of the given size (sparse: nothing is written).
QString SizedRecording(qint64 size) {
  const QString path = ZOR_NewCaptureFile(QStringLiteral("wav"));
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadWrite));
  EXPECT_TRUE(file.resize(size));
  return path;
}

QString TimeLeft(const Dialog& d) { return d.dialog->findChild<QLabel*>(QStringLiteral("timeLeftLabel"))->text(); }

// The file's growth gives the time left; at the bound the recorder stops,
// keeps the file whole and cannot start over it.
TEST(AudioRecorder, StopsAtTheLengthBoundAndCountsDownToIt) {
  Dialog d;
  const QString path = SizedRecording(kZOR_MaxRecordingBytes / 2);
  d.recorder->location = QUrl::fromLocalFile(path);
  d.Button("recordButton")->click();
  // Half the bound in 100 s: another 100 s are left.
  emit d.recorder->durationChanged(100000);
  EXPECT_EQ(TimeLeft(d), QStringLiteral("100 sec left"));
  EXPECT_EQ(d.recorder->currentState, QMediaRecorder::RecordingState);
  // One byte short of the bound: still recording.
  QFile::resize(path, kZOR_MaxRecordingBytes - 1);
  // The file's size decides, not the time, and the dialog acts on it when a duration arrives;
  // resizing the file sends no signal by itself.
  emit d.recorder->durationChanged(199000);
  EXPECT_EQ(d.recorder->currentState, QMediaRecorder::RecordingState);
  EXPECT_FALSE(d.dialog->LimitReached());
  QFile::resize(path, kZOR_MaxRecordingBytes);
  emit d.recorder->durationChanged(200000);
  EXPECT_EQ(d.recorder->currentState, QMediaRecorder::StoppedState);
  EXPECT_TRUE(d.dialog->LimitReached());
  EXPECT_EQ(TimeLeft(d), QStringLiteral("Length limit reached"));
  EXPECT_EQ(d.Status(), QStringLiteral("Stopped"));
  EXPECT_FALSE(d.Button("recordButton")->isEnabled());
  // The recording that reached the bound can still be accepted.
  EXPECT_TRUE(d.Button("okButton")->isEnabled());
  EXPECT_TRUE(QFileInfo::exists(path));
}

// A recording larger than the page's channel carries is not dropped: the
// user is told where it stays; one that fits is handed over and removed.
TEST(TakeAudio, ARecordingTooLargeForThePageStaysAndTheUserIsTold) {
  // The two sizes straddle the bound: exactly kZOR_MaxAnswerBytes still fits, one byte more does
  // not.
  for (const qint64 size : {kZOR_MaxAnswerBytes, kZOR_MaxAnswerBytes + 1}) {
    const QString path = SizedRecording(size);
    auto recorder = std::make_unique<FakeRecorder>();
    recorder->location = QUrl::fromLocalFile(path);
    // Shared with both timers by value, because the inner one may fire after ZOR_TakeAudio has
    // returned.
    auto told = std::make_shared<QString>();
    QTimer::singleShot(0, [told] {
      QDeadlineTimer deadline(10000);
      while (!QApplication::activeModalWidget() && !deadline.hasExpired()) QApplication::processEvents();
      QWidget* modal = QApplication::activeModalWidget();
      ASSERT_NE(modal, nullptr);
      modal->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
      // The box that may follow.
      QTimer::singleShot(200, [told] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
          *told = box->text();
          // Closes the box, which lets the blocked ZOR_TakeAudio call return.
          box->accept();
        }
      });
    });
    const QString result = ZOR_TakeAudio(std::move(recorder));
    if (size <= kZOR_MaxAnswerBytes) {
      EXPECT_EQ(QByteArray::fromBase64(result.toLatin1()).size(), size);
      EXPECT_FALSE(QFile::exists(path));
      EXPECT_EQ(*told, QString());
    } else {
      EXPECT_EQ(result, QString());
      EXPECT_TRUE(QFile::exists(path));
      EXPECT_TRUE(told->contains(path)) << told->toStdString();
      // The kept file has to be removed here, or it would stay in the capture folder for later
      // tests.
      QFile::remove(path);
    }
  }
}

}  // namespace
