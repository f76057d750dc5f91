// The client as a site nurse meets it, started as a process and driven by
// its test script: the audio recorder on a machine without a sound device
// and with a working input, a download into a home without a download
// folder, and the usage text against what the program does with an address
// on its command line.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "app/browser/tests/browser_test_support.h"
#include "app/browser/tests/program_home.h"
#include "app/browser/tests/web_channel_page.h"
#include "app/projectclient/tests/client_environment.h"
#include "reader/framework/network/tests/test_http_server.h"

namespace {

std::unique_ptr<QProcess> Start(const ProgramHome& home, const QStringList& arguments,
                                const QProcessEnvironment& env) {
  auto process = std::make_unique<QProcess>();
  process->setProcessEnvironment(env);
  // A working folder of its own, so that nothing can land there unseen.
  QDir().mkpath(home.Path(QStringLiteral("work")));
  process->setWorkingDirectory(home.Path(QStringLiteral("work")));
  process->start(QStringLiteral(CORVID_PROGRAM), arguments);
  return process;
}

struct Finished {
  int exitCode = -1000;  // -1000: did not end in time; -2000: crashed
  QString out, err;
};

Finished WaitForEnd(QProcess& process, int milliseconds = 240000) {
  Finished end;
  if (!process.waitForFinished(milliseconds)) {
    process.kill();
    process.waitForFinished(10000);
  } else {
    end.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2000;
  }
  end.out = QString::fromUtf8(process.readAllStandardOutput());
  end.err = QString::fromUtf8(process.readAllStandardError());
  return end;
}

// Once the page is ready and the time tip is gone, a click into the page
// makes it run `onClick` (the channel is `ch`).
TestRoute ClickPage(const QByteArray& onClick) {
  return WebChannelPage("  document.title = 'ready';"
                        "  document.addEventListener('click', function() {" +
                            onClick + " }, {once: true});",
                        "<div style=\"width:100%;height:600px\">ZOR</div>");
}

const QByteArray kReadyThenClick = "timeout 90000\n"
                                   "wait @QWebEngineView\n"
                                   "expect @QWebEngineView title ready\n" +
                                   QByteArray(kDismissTimeTip) + "click @QWebEngineView\n";

// ---------------------------------------------------------------- audio

// Two seconds of a 440 Hz tone, 16-bit samples at 48 kHz, without a header.
QByteArray Tone() {
  QByteArray raw;
  for (int i = 0; i < 96000; ++i) {
    const auto sample = static_cast<qint16>(8000 * std::sin(2 * M_PI * 440 * i / 48000.0));
    raw.append(static_cast<char>(sample & 0xff)).append(static_cast<char>((sample >> 8) & 0xff));
  }
  return raw;
}

// The tone at the pace a microphone delivers it, through a named pipe that
// ALSA's file device reads as its input: over a null device that device
// hands out samples as fast as they are asked for, and a recorder left
// running a few seconds on a loaded machine then writes more than the page
// can be handed. Each reader that opens the pipe is fed until it closes it.
class PacedTone {
 public:
  // speed: how many times the microphone's pace (faster stands for a long
  // recording in less time).
  PacedTone(const QString& path, QByteArray tone, int speed = 1)
      : path_(QFile::encodeName(path)), tone_(std::move(tone)), speed_(speed) {
    ::signal(SIGPIPE, SIG_IGN);  // a reader that closes ends a write, not the test
    made_ = ::mkfifo(path_.constData(), 0600) == 0;
    if (made_) feeder_ = std::thread([this] { Feed(); });
  }
  ~PacedTone() {
    stop_ = true;
    // A feeder waiting for a reader is let go by one that opens and leaves.
    const int fd = ::open(path_.constData(), O_RDONLY | O_NONBLOCK);
    if (feeder_.joinable()) feeder_.join();
    if (fd >= 0) ::close(fd);
  }
  bool Made() const { return made_; }

 private:
  void Feed() {
    // 2,000 samples (41.7 ms at 48 kHz) a write: under the pipe's atomic
    // size, so a sample is never split between readers.
    constexpr int kChunk = 4000;
    std::vector<char> chunk(kChunk);
    int at = 0;
    while (!stop_) {
      const int fd = ::open(path_.constData(), O_WRONLY);
      if (fd < 0) return;
      auto next = std::chrono::steady_clock::now();
      while (!stop_) {
        for (char& byte : chunk) {
          byte = tone_.at(at);
          at = (at + 1) % tone_.size();
        }
        if (::write(fd, chunk.data(), chunk.size()) != kChunk) break;
        next += std::chrono::microseconds(41667 / speed_);
        std::this_thread::sleep_until(next);
      }
      ::close(fd);
    }
  }
  QByteArray path_;
  QByteArray tone_;
  int speed_ = 1;
  bool made_ = false;
  std::atomic<bool> stop_{false};
  std::thread feeder_;
};

// Whether GStreamer can record from ALSA (its "alsa" plug-in).
bool GStreamerRecordsFromAlsa() {
  QStringList folders = qEnvironmentVariable("GST_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
  folders << QStringLiteral("/usr/lib/x86_64-linux-gnu/gstreamer-1.0") << QStringLiteral("/usr/lib/gstreamer-1.0");
  for (const QString& folder : folders)
    if (QFileInfo::exists(folder + QStringLiteral("/libgstalsa.so"))) return true;
  return false;
}

// Whether the tone device cannot be recorded from: gstreamer1.0-alsa
// (scripts/install-deps.sh) is missing. Under CI that is a failure.
bool NoToneInput() {
  if (GStreamerRecordsFromAlsa()) return false;
  if (qEnvironmentVariable("CI") == QLatin1String("true")) ADD_FAILURE() << "GStreamer's alsa plug-in is missing";
  return true;
}

// The page asks for a recording and titles itself with what came back:
// "audio none" for an empty answer; else the container's first four letters
// and "tone" when 16 samples from the first one that is not silent follow
// the test's 440 Hz tone at 48 kHz (x[n+1] + x[n-1] = 2 cos(w) x[n], within
// the samples' rounding, and loud enough not to be silence), or the samples
// in hexadecimal when they do not. Where in the tone the recording starts is
// left open: a loaded machine starts it with some silence, or after the
// device has already read on. Only the answer's start is read.
const QByteArray kTakeAudio =
    "ch.objects.app.TakeAudio(function(r) {"
    "  if (!r) { document.title = 'audio none'; return; }"
    "  console.log('audio answer of ' + r.length + ' characters');"
    "  var b = atob(r.slice(0, 400000)), at = b.indexOf('data') + 8, x = [], hex = '';"
    "  var sample = function(i) { var v = b.charCodeAt(i) | (b.charCodeAt(i + 1) << 8); return v > 32767 ? v - 65536 : v; };"
    "  while (at + 1 < b.length && sample(at) == 0) at += 2;"
    "  for (var i = at; i + 1 < b.length && x.length < 16; i += 2) x.push(sample(i));"
    "  for (var i = at; i < at + 32 && i < b.length; ++i) hex += ('0' + b.charCodeAt(i).toString(16)).slice(-2);"
    "  var c = 2 * Math.cos(2 * Math.PI * 440 / 48000), tone = x.length == 16, loud = 0;"
    "  for (var n = 0; n < x.length; ++n) loud = Math.max(loud, Math.abs(x[n]));"
    "  for (var n = 1; tone && n + 1 < x.length; ++n) tone = Math.abs(x[n + 1] + x[n - 1] - c * x[n]) <= 6;"
    "  document.title = 'audio ' + b.slice(0, 4) + ' ' + (tone && loud > 500 ? 'tone' : hex);"
    "});";

// ALSA and the sound server for a recording test: no sound card is
// reachable, ALSA knows only what the home's file defines (with a tone pipe:
// a default device that reads it) and the sound server's address is a socket
// nobody listens on.
QProcessEnvironment SoundEnvironment(const ProgramHome& home, bool tone) {
  QFile alsa(home.Path(QStringLiteral("asound.conf")));
  if (alsa.open(QIODevice::WriteOnly) && tone)
    alsa.write("pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"/dev/null\"\n  infile \"" +
               QFile::encodeName(home.Path(QStringLiteral("tone.raw"))) +
               "\"\n  format \"raw\"\n  hint { show on description \"Tone\" }\n}\npcm.null { type null }\n");
  alsa.close();
  QProcessEnvironment env = home.Environment();
  env.insert(QStringLiteral("ALSA_CONFIG_PATH"), alsa.fileName());
  env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + home.Path(QStringLiteral("run/no-pulse")));
  env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), home.Path(QStringLiteral("run/pulse")));
  return env;
}

// The WAV files left anywhere below the home.
QString WavFilesBelow(const ProgramHome& home) {
  QProcess find;
  find.start(QStringLiteral("find"), {home.Path(QString()), QStringLiteral("-name"), QStringLiteral("*.wav")});
  if (!find.waitForFinished(10000)) return QStringLiteral("find did not end");
  return QString::fromLocal8Bit(find.readAllStandardOutput());
}

// The site's settings: the loopback server, no update check, English.
void SetSiteHome(ProgramHome& home, const TestHttpServer& server) {
  home.Set(QStringLiteral("server"), server.Url(QStringLiteral("/")).toString());
  home.Set(QStringLiteral("disable_auto_update"), 1);
  home.Set(QStringLiteral("lang"), QStringLiteral("en"));
}

struct AudioRow {
  const char* name;
  bool input;  // the ALSA configuration has a default device with a tone to read
};

class CorvidAudio : public ::testing::TestWithParam<AudioRow> {};

TEST_P(CorvidAudio, TheRecorderJudgesTheMicrophoneByOpeningIt) {
  const AudioRow& row = GetParam();
  if (row.input && NoToneInput()) GTEST_SKIP() << "no working input: GStreamer's alsa plug-in is missing";
  TestHttpServer server;
  server.SetRoute("/", ClickPage(kTakeAudio));
  ProgramHome home;
  SetSiteHome(home, server);
  std::unique_ptr<PacedTone> tone;
  if (row.input) {
    tone = std::make_unique<PacedTone>(home.Path(QStringLiteral("tone.raw")), Tone());
    ASSERT_TRUE(tone->Made());
  }
  QProcessEnvironment env = SoundEnvironment(home, row.input);

  const QByteArray script =
      kReadyThenClick + "wait #ZORAudioRecorderDialog\n" +
      (row.input ? QByteArray("expect #ZORAudioRecorderDialog>#recordButton enabled true\n"
                              "expect #ZORAudioRecorderDialog>#statusLabel text \"\"\n"
                              "click #ZORAudioRecorderDialog>#recordButton\n"
                              "sleep 300\n"
                              "click #ZORAudioRecorderDialog>#recordButton\n"
                              "expect #ZORAudioRecorderDialog>#statusLabel text Stopped\n"
                              "click #ZORAudioRecorderDialog>#okButton\n"
                              "sleep 3000\n"
                              "show @QWebEngineView title\n"
                              "expect @QWebEngineView title \"audio RIFF tone\"\n")
                 : QByteArray("expect #ZORAudioRecorderDialog>#statusLabel text \"No microphone found\"\n"
                              "expect #ZORAudioRecorderDialog>#recordButton enabled false\n"
                              "click #ZORAudioRecorderDialog>#okButton\n"
                              "expect @QWebEngineView title \"audio none\"\n")) +
      "print done\nquit\n";
  const QString scriptPath = home.Script(script);
  ASSERT_FALSE(scriptPath.isEmpty());
  env.insert(QStringLiteral("VL_TEST_SCRIPT"), scriptPath);

  auto corvid = Start(home, {}, env);
  const Finished end = WaitForEnd(*corvid);
  EXPECT_EQ(end.exitCode, 0) << end.out.toStdString() << end.err.right(3000).toStdString();
  EXPECT_TRUE(end.out.contains(QStringLiteral("done"))) << end.out.toStdString();
  // Nothing of the recording stays behind in the capture folder or elsewhere.
  EXPECT_EQ(WavFilesBelow(home), QString());
}

INSTANTIATE_TEST_SUITE_P(Inputs, CorvidAudio,
                         ::testing::Values(AudioRow{"NoSoundDevice", false}, AudioRow{"WorkingInput", true}),
                         [](const ::testing::TestParamInfo<AudioRow>& info) { return std::string(info.param.name); });

// The page takes the whole answer and titles itself "audio whole S B" when
// the WAV's own sizes account for every byte that came (the RIFF size is
// the length less 8, the data chunk ends the file): S the recorded seconds
// by the header's byte rate, B that rate; "audio cut ..." when they do not.
const QByteArray kTakeLongAudio =
    "ch.objects.app.TakeAudio(function(r) {"
    "  if (!r) { document.title = 'audio none'; return; }"
    "  var pad = r.endsWith('==') ? 2 : r.endsWith('=') ? 1 : 0, length = r.length / 4 * 3 - pad;"
    "  var b = atob(r.slice(0, 4096));"
    "  var u32 = function(i) { return (b.charCodeAt(i) | b.charCodeAt(i + 1) << 8 | b.charCodeAt(i + 2) << 16) +"
    "                                 b.charCodeAt(i + 3) * 16777216; };"
    "  var data = b.indexOf('data'), rate = u32(28), size = u32(data + 4);"
    "  var whole = b.slice(0, 4) == 'RIFF' && u32(4) == length - 8 && data + 8 + size == length;"
    "  console.log('audio answer of ' + length + ' bytes, data ' + size + ' at ' + rate + ' bytes/s');"
    "  document.title = 'audio ' + (whole ? 'whole ' : 'cut ') + Math.floor(size / rate) + ' ' + rate;"
    "});";

// An interview longer than the bound (the tone never ends), fed faster than
// a microphone's pace: the dialog counts down the time left and stops the
// recorder at its length bound; the page gets all that was recorded, as one
// whole WAV, and the file is gone only after that.
TEST(CorvidLongAudio, ARecordingOverTheBoundStopsThereAndReachesThePageWhole) {
  if (NoToneInput()) GTEST_SKIP() << "no working input: GStreamer's alsa plug-in is missing";
  TestHttpServer server;
  server.SetRoute("/", ClickPage(kTakeLongAudio));
  ProgramHome home;
  SetSiteHome(home, server);
  PacedTone tone(home.Path(QStringLiteral("tone.raw")), Tone(), 10);
  ASSERT_TRUE(tone.Made());
  QProcessEnvironment env = SoundEnvironment(home, true);
  const QString script = home.Script(
      kReadyThenClick +
      "timeout 400000\n"
      "wait #ZORAudioRecorderDialog\n"
      "click #ZORAudioRecorderDialog>#recordButton\n"
      "sleep 5000\n"
      "show #ZORAudioRecorderDialog>#timeLeftLabel text\n"
      "expect #ZORAudioRecorderDialog>#timeLeftLabel text \"Length limit reached\"\n"
      "expect #ZORAudioRecorderDialog>#statusLabel text Stopped\n"
      "expect #ZORAudioRecorderDialog>#recordButton enabled false\n"
      "click #ZORAudioRecorderDialog>#okButton\n"
      "gone #ZORAudioRecorderDialog\n"
      "timeout 120000\n"
      "wait @QWebEngineView\n"
      "sleep 2000\n"
      "show @QWebEngineView title\n"
      "print done\nquit\n");
  ASSERT_FALSE(script.isEmpty());
  env.insert(QStringLiteral("VL_TEST_SCRIPT"), script);

  auto corvid = Start(home, {}, env);
  const Finished end = WaitForEnd(*corvid, 600000);
  ASSERT_EQ(end.exitCode, 0) << end.out.toStdString() << end.err.right(3000).toStdString();
  ASSERT_TRUE(end.out.contains(QStringLiteral("done"))) << end.out.toStdString();
  const QRegularExpression title(QStringLiteral("title=audio (\\w+) (\\d+) (\\d+)"));
  const QRegularExpressionMatch got = title.match(end.out);
  ASSERT_TRUE(got.hasMatch()) << end.out.toStdString() << end.err.right(3000).toStdString();
  EXPECT_EQ(got.captured(1), QStringLiteral("whole"));
  // The input's format is what the sound system gave (44.1 kHz stereo
  // here): the bound of 40 MiB lasts 41,943,040 bytes over its byte rate.
  const int rate = got.captured(3).toInt();
  ASSERT_GT(rate, 0);
  const int boundSeconds = 41943040 / rate;
  // Counting down while it records: at most the bound's time.
  const QRegularExpression left(QStringLiteral("text=(\\d+) sec left"));
  const QRegularExpressionMatch shown = left.match(end.out);
  ASSERT_TRUE(shown.hasMatch()) << end.out.toStdString();
  EXPECT_LE(shown.captured(1).toInt(), boundSeconds);
  EXPECT_GT(shown.captured(1).toInt(), 0);
  // The page got all of it up to the bound (at most what a few of the
  // recorder's ticks add at this pace before the stop takes), never the
  // twelve minutes the channel could not carry.
  EXPECT_GE(got.captured(2).toInt(), boundSeconds);
  EXPECT_LE(got.captured(2).toInt(), boundSeconds + 8);
  EXPECT_LT(got.captured(2).toInt(), 12 * 60);
  EXPECT_EQ(WavFilesBelow(home), QString());
}

// ------------------------------------------------------------- downloads

struct DownloadRow {
  const char* name;
  // The desktop's download folder (user-dirs.dirs), relative to HOME; none: Qt's default "Downloads".
  const char* xdgFolder;
  // A file that stands where the folder's parent would be: the folder cannot be made.
  const char* blocker;
  // Where the file is written, relative to HOME ("" is HOME itself).
  const char* savedIn;
};

class CorvidDownload : public ::testing::TestWithParam<DownloadRow> {};

TEST_P(CorvidDownload, OneEnterInTheSaveDialogWritesIntoAnExistingDownloadFolder) {
  const DownloadRow& row = GetParam();
  TestHttpServer server;
  server.SetRoute("/", ClickPage("location.href = '/report.pdf';"));
  const TestRoute file = Attachment("report.pdf", "%PDF-1.4 report");
  server.SetRoute("/report.pdf", file);
  ProgramHome home;
  home.Set(QStringLiteral("server"), server.Url(QStringLiteral("/")).toString());
  home.Set(QStringLiteral("disable_auto_update"), 1);
  home.Set(QStringLiteral("lang"), QStringLiteral("en"));
  const QString homePath = home.Path(QStringLiteral("home"));
  ASSERT_FALSE(QFileInfo::exists(homePath + QStringLiteral("/Downloads")));
  if (row.xdgFolder) {
    QFile dirs(home.Path(QStringLiteral("config/user-dirs.dirs")));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write(QByteArray("XDG_DOWNLOAD_DIR=\"$HOME/") + row.xdgFolder + "\"\n");
  }
  if (row.blocker) {
    QFile blocker(homePath + QLatin1Char('/') + QLatin1String(row.blocker));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  }
  const QString folder = homePath + (*row.savedIn ? QLatin1Char('/') + QString::fromUtf8(row.savedIn) : QString());
  const QString saved = folder + QStringLiteral("/report.pdf");
  QProcessEnvironment env = home.Environment();
  const QString script = home.Script(kReadyThenClick +
                                     "wait @QFileDialog\n"
                                     "key #fileNameEdit Return\n"
                                     "waitfile \"" + saved.toUtf8() + "\"\n"
                                     "print saved\nquit\n");
  ASSERT_FALSE(script.isEmpty());
  env.insert(QStringLiteral("VL_TEST_SCRIPT"), script);

  auto corvid = Start(home, {}, env);
  const Finished end = WaitForEnd(*corvid);
  EXPECT_EQ(end.exitCode, 0) << end.err.right(3000).toStdString();
  QFile written(saved);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << saved.toStdString();
  EXPECT_EQ(written.readAll(), file.body);
  if (*row.savedIn) {  // made by the client, for the user only
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                                 QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther),
              QFileDevice::Permissions());
  }
  EXPECT_EQ(QDir(home.Path(QStringLiteral("work"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Homes, CorvidDownload,
    ::testing::Values(DownloadRow{"NoDownloadsFolder", nullptr, nullptr, "Downloads"},
                      DownloadRow{"LocaleNamedFolderMissing", "T\xc3\xa9l\xc3\xa9\x63harg\x65ments", nullptr,
                                  "T\xc3\xa9l\xc3\xa9\x63harg\x65ments"},
                      DownloadRow{"FolderCannotBeMade", "blocked/Downloads", "blocked", ""}),
    [](const ::testing::TestParamInfo<DownloadRow>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ usage text

// What the client does with its command line: one option of its own,
// "disable-cache"; no address is opened; a further start hands its last
// argument to the running client, which comes to the front, and ends with -1.
TEST(CorvidUsage, TheHelpSaysWhatTheProgramDoesWithAnAddressOnAFirstAndASecondStart) {
  ProgramHome home;
  {
    auto help = Start(home, {QStringLiteral("--help")}, home.Environment());
    const Finished end = WaitForEnd(*help, 60000);
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(end.out, QStringLiteral("Usage: Corvid [--disable-cache]\n"
                                      "Opens the trial's web client on the server of its settings, or asks for the\n"
                                      "server first. While it runs, a further start hands its last argument to it,\n"
                                      "which comes to the front, and ends with exit status 255 (-1); with the setting\n"
                                      "\"multiple_instance\" on, each start opens a window of its own.\n"
                                      "  --disable-cache  clear the web cache at start and remove it at exit\n"
                                      "  -h, --help       this text\n"));
  }

  TestHttpServer server, elsewhere;
  server.SetRoute("/", ClickPage(""));
  elsewhere.SetRoute("/first", ClickPage(""));
  elsewhere.SetRoute("/second", ClickPage(""));
  home.Set(QStringLiteral("server"), server.Url(QStringLiteral("/")).toString());
  home.Set(QStringLiteral("disable_auto_update"), 1);
  home.Set(QStringLiteral("lang"), QStringLiteral("en"));
  const QString first = elsewhere.Url(QStringLiteral("/first")).toString();
  const QString second = elsewhere.Url(QStringLiteral("/second")).toString();
  QProcessEnvironment env = home.Environment();
  const QString script = home.Script("timeout 90000\n"
                                     "wait @QWebEngineView\n"
                                     "expect @QWebEngineView title ready\n"
                                     "print loaded\n"
                                     "message \"" + second.toUtf8() + "\"\n"
                                     "sleep 1000\n"
                                     "expect @QWebEngineView title ready\n"
                                     "quit\n");
  env.insert(QStringLiteral("VL_TEST_SCRIPT"), script);
  auto running = Start(home, {first}, env);
  ASSERT_TRUE(running->waitForStarted(10000));
  const auto pages = [&] {
    int count = 0;
    for (const TestRequest& request : server.Requests())
      if (request.target == "/") ++count;
    return count;
  };
  ASSERT_TRUE(WaitUntil([&] { return pages() > 0 || running->state() != QProcess::Running; }, 60000));
  ASSERT_EQ(running->state(), QProcess::Running);

  auto knock = Start(home, {second}, home.Environment());
  const Finished knocked = WaitForEnd(*knock, 60000);
  EXPECT_EQ(knocked.exitCode, 255) << knocked.err.toStdString();  // -1
  const Finished end = WaitForEnd(*running);
  EXPECT_EQ(end.exitCode, 0) << end.err.right(3000).toStdString();
  // The running client got the second start's argument ...
  EXPECT_TRUE(end.out.contains(QStringLiteral("message ") + second)) << end.out.toStdString();
  // ... and neither start opened its address: the server of the settings is what loaded.
  EXPECT_TRUE(elsewhere.Requests().isEmpty()) << elsewhere.Requests().first().target.toStdString();
  EXPECT_EQ(pages(), 1);
}

}  // namespace
