/*
 * Exercises the helpers around the application's environment: data folders, settings, the server
 * list, file and folder operations, address clean-up, system information and the choice of display
 * platform. Most tests run in the fixture's temporary home, prepare files or settings there, call
 * one helper and read the result back from disk. Parsing helpers are fed tables of input and
 * expected output instead. The platform test changes variables of the whole process and therefore
 * saves and restores them itself.
 */
#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <cstring>

#include "app_test_support.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_environment_p.h"
#include "reader/framework/app/rf_log.h"

namespace {

class EnvironmentTest : public AppTestBase {
 protected:
  // Creates missing parent folders, so callers can name nested paths directly. A failed ASSERT
  // leaves only this helper, not the test that called it.
  static void Write(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
  }
  static QByteArray Read(const QString& path) { return RF_ReadFile(path); }
  // QSettings can be neither copied nor moved; returning it by value works only because the object
  // is built directly in the caller. The settings are stored under Corvid even when the
  // application is started as VellumReader.
  QSettings Corvid() const { return QSettings(QStringLiteral("MORROW"), QStringLiteral("Corvid")); }
};

TEST_F(EnvironmentTest, DataFolderIsSharedAndTheWideFormNeverOverruns) {
  char16_t buffer[RF_APP_DATA_DIR_BUFFER];
  buffer[0] = u'x';
  RF_GetAppDataDirW(buffer);
  EXPECT_EQ(buffer[0], u'/');  // no application: "" + "/"
  StartApp(QStringLiteral("VellumReader"));
  const QString expected = Path("xdg_data_home/MORROW/Corvid");
  EXPECT_EQ(RF_GetAppDataDir(), expected);
  // The folder must not follow the application name, so both names are tried and the first is put
  // back.
  QCoreApplication::setApplicationName(QStringLiteral("Corvid"));
  EXPECT_EQ(RF_GetAppDataDir(), expected);
  QCoreApplication::setApplicationName(QStringLiteral("VellumReader"));
  EXPECT_EQ(RF_GetBrowserDataDir(), expected + "/browser");
  EXPECT_EQ(RF_GetAutoSaveDir(), expected + "/auto_save");

  RF_GetAppDataDirW(buffer);
  EXPECT_EQ(QString::fromUtf16(buffer), expected + "/");
  // A capacity one unit too small for text and NUL gives an empty text.
  const size_t needed = static_cast<size_t>(expected.size()) + 2;
  // The filler shows how far a call wrote. The needed size counts the text, the closing slash and
  // the NUL, hence the + 2.
  char16_t small[512];
  std::fill(std::begin(small), std::end(small), u'x');
  RF_GetAppDataDirW(small, needed - 1);
  EXPECT_EQ(small[0], u'\0');
  EXPECT_EQ(small[needed - 1], u'x');  // nothing written past the given capacity
  RF_GetAppDataDirW(small, needed);
  EXPECT_EQ(QString::fromUtf16(small), expected + "/");
}

// An unset, empty or negative number of days falls back to 30, while text that is no number counts
// as 0, the same as a stored "0".
TEST_F(EnvironmentTest, BackupSettings) {
  StartApp();
  EXPECT_EQ(RF_GetBackupPath(), RF_GetAppDataDir() + "/backup");
  struct Case {
    const char* value;  // null: unset
    int days;
  } cases[] = {{nullptr, 30}, {"", 30}, {"-5", 30}, {"week", 0}, {"7", 7}, {"0", 0}};
  for (const Case& c : cases) {
    QSettings settings = Corvid();
    if (c.value)
      settings.setValue("backup_days", QString::fromLatin1(c.value));
    else
      settings.remove("backup_days");
    // Writes the value out before RF_GetBackupDays looks it up.
    settings.sync();
    EXPECT_EQ(RF_GetBackupDays(), c.days) << (c.value ? c.value : "(unset)");
  }
  {
    // The inner scope ends the object's life, and the QSettings destructor stores the pending
    // change before the path is read.
    QSettings settings = Corvid();
    settings.setValue("backup_path", Path("elsewhere"));
  }
  EXPECT_EQ(RF_GetBackupPath(), Path("elsewhere"));
}

TEST_F(EnvironmentTest, ServerListIsWrittenOnceWithCrLfAndAtomically) {
  StartApp();
  const QString file = RF_GetAppDataDir() + "/servers.txt";
  // An empty name is ignored and does not even create the file.
  RF_AddServerToList(QString());
  EXPECT_FALSE(QFileInfo::exists(file));
  RF_AddServerToList("https://a.example");
  EXPECT_EQ(Read(file), "https://a.example");
  // A server already in the list is not added twice.
  RF_AddServerToList("https://a.example");
  EXPECT_EQ(Read(file), "https://a.example");
  RF_AddServerToList("https://B.example");
  // CR LF stands between entries, not after the last one.
  EXPECT_EQ(Read(file), "https://a.example\r\nhttps://B.example");
  Write(file, "one\r\n\r\nthree");
  // An empty line in the middle is kept as an entry, and adding a server must not drop it.
  EXPECT_EQ(RF_LoadServerList(), QStringList({"one", "", "three"}));
  RF_AddServerToList("four");
  EXPECT_EQ(Read(file), "one\r\n\r\nthree\r\nfour");

  // A folder where nothing can be created: the earlier file stays byte for byte.
  if (::geteuid() != 0) {
    const QByteArray before = Read(file);
    // Without write permission on the folder no temporary file can be created there. Root would
    // ignore the mode, hence the check of the user id. Access is given back right after the call.
    ASSERT_EQ(::chmod(QFile::encodeName(RF_GetAppDataDir()).constData(), 0500), 0);
    RF_AddServerToList("five");
    ::chmod(QFile::encodeName(RF_GetAppDataDir()).constData(), 0700);
    EXPECT_EQ(Read(file), before);
  }
  // For root too: a write that fails half-way keeps the earlier file.
  const QByteArray before = Read(file);
  {
    // The new list would take 54 bytes: 18 present, 2 for CR LF and 34 for the name. The write
    // therefore hits the limit of 8. The scope lifts the limit again before the checks.
    FileSizeLimit limit(8);
    RF_AddServerToList("https://a-long-server-name.example");
  }
  EXPECT_EQ(Read(file), before);
  // A missing parent folder is a failure; it is not created on the way.
  EXPECT_FALSE(RF_WriteFileAtomically(RF_GetAppDataDir() + "/missing-folder/servers.txt", "x"));
  EXPECT_EQ(Read(file), before);
  // Hidden files are included so that a leftover temporary file with a leading dot would be
  // noticed.
  const QStringList leftovers = QDir(RF_GetAppDataDir()).entryList(QDir::Files | QDir::Hidden);
  EXPECT_EQ(leftovers, QStringList({"servers.txt"}));
}

TEST_F(EnvironmentTest, AtomicWriteKeepsTheTargetsModeAndLeavesNoTemporaryFile) {
  StartApp();
  const QString file = Path("data.bin");
  Write(file, "old");
  ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0640), 0);
  ASSERT_TRUE(RF_WriteFileAtomically(file, "new content"));
  EXPECT_EQ(Read(file), "new content");
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // The pattern matches any name that contains the target's, with something before or after it.
  EXPECT_EQ(QDir(home.Root()).entryList(QStringList("*data.bin*"), QDir::Files | QDir::Hidden),
            QStringList({"data.bin"}));
  // The asked mode is for a new file only; a replaced one keeps its own.
  ASSERT_TRUE(RF_WriteFileAtomically(file, "again", 0600));
  ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  const QString fresh = Path("private.bin");
  // The mask can be read only by setting it, so it is set to 0 and put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ASSERT_TRUE(RF_WriteFileAtomically(fresh, "secret", 0600));
  ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const QString plain = Path("plain.bin");
  ASSERT_TRUE(RF_WriteFileAtomically(plain, "x"));
  ASSERT_EQ(::stat(QFile::encodeName(plain).constData(), &info), 0);
  // Without an asked mode a new file gets 0666 less the mask: with a mask of 022 that is 0644.
  EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask);
}

// A bare IPv4 address gains https after trimming, a single slash after the scheme becomes two, and
// leading slashes are dropped without adding a scheme. A complete address passes unchanged.
TEST_F(EnvironmentTest, TypedServerAddresses) {
  struct Case {
    const char* typed;
    const char* expected;
  } cases[] = {
      {"", ""},
      {"192.168.1.10", "https://192.168.1.10"},
      {"  10.0.0.1  ", "https://10.0.0.1"},
      {"HTTPS:/Server.example.org", "https://Server.example.org"},
      {"HTTP:/Host", "http://host"},
      {"//10.1.2.3:8080", "10.1.2.3:8080"},
      {"https://ok.example/path", "https://ok.example/path"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RF_EnsureHttpsUrl(QString::fromLatin1(c.typed)), QString::fromLatin1(c.expected)) << c.typed;
}

// User name, password, path, query and fragment are dropped, and a port appears only if it was
// given. Text without scheme and host gives an empty result.
TEST_F(EnvironmentTest, NormalisedServerUrlKeepsSchemeHostAndPort) {
  struct Case {
    const char* url;
    const char* expected;
  } cases[] = {
      {"", ""},
      {"https://user:pw@srv.example:8443/orb/api?x=1#frag", "https://srv.example:8443"},
      {"http://srv.example/path", "http://srv.example"},
      {"just some text", ""},
      {"/only/a/path", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RF_NormalizeServerUrl(QString::fromLatin1(c.url)), QString::fromLatin1(c.expected)) << c.url;
}

TEST_F(EnvironmentTest, SystemInformationRecord) {
  StartApp()->applicationName = QStringLiteral("ORB Client Application");
  const QString text = RF_GetSystemInfo();
  ASSERT_TRUE(text.endsWith('\n'));
  // The record is a single line; the only line break is the final one, removed here before the
  // search.
  EXPECT_FALSE(text.chopped(1).contains('\n'));
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  const std::string utf8 = text.toStdString();
  // The builder hands over ownership of the reader, so it is held in a smart pointer.
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  ASSERT_TRUE(reader->parse(utf8.data(), utf8.data() + utf8.size(), &root, &errors));
  // Members come out sorted by name.
  EXPECT_EQ(root.getMemberNames(),
            std::vector<std::string>({"app_name", "app_version", "cpu_id", "machine_name", "network_interfaces",
                                      "system_version", "user_name", "volume_serial"}));
  // Json::Value sorts its members itself, so the list of names above says nothing about the
  // written order. That is checked by positions in the text.
  EXPECT_LT(text.indexOf("\"app_name\""), text.indexOf("\"app_version\""));
  EXPECT_LT(text.indexOf("\"user_name\""), text.indexOf("\"volume_serial\""));
  EXPECT_EQ(root["app_name"].asString(), "ORB Client Application");
  EXPECT_EQ(root["app_version"].asString(), "1.0.0.1");
  EXPECT_TRUE(QString::fromStdString(root["volume_serial"].asString()).contains(QRegularExpression("^[0-9A-F]{8}$")));
  EXPECT_TRUE(QString::fromStdString(root["cpu_id"].asString()).contains(QRegularExpression("^[0-9A-F]{16}$")));
  EXPECT_EQ(root["system_version"].asString(), RF_GetSystemVersion().toStdString());
  EXPECT_TRUE(root["network_interfaces"].isArray());
  // Written once to the main log, as it is (never as a format).
  const QByteArray log = RF_ReadFile(RF_GetLogDir() + "/log.txt");
  // The final line break is cut off before searching, as the log line may end differently. A count
  // of 1 rules out both a missing and a repeated entry.
  EXPECT_EQ(log.count(utf8.substr(0, utf8.size() - 1).c_str()), 1);
}

// Loopback is left out although all its other flags are set, and so is an interface that is up but
// not running.
TEST_F(EnvironmentTest, NetworkInterfacesTable) {
  const auto all = QNetworkInterface::IsUp | QNetworkInterface::IsRunning | QNetworkInterface::CanBroadcast |
                   QNetworkInterface::CanMulticast;
  QList<RF_InterfaceInfo> interfaces = {
      {all | QNetworkInterface::IsLoopBack, "lo", "lo", "00:00:00:00:00:00", {QHostAddress("127.0.0.1")}},
      {QNetworkInterface::IsUp | QNetworkInterface::CanBroadcast | QNetworkInterface::CanMulticast, "down0",
       "down0", "AA", {}},
  };
  // With no usable interface the result is an empty array, not a null value.
  EXPECT_EQ(RF_NetworkInterfacesJson(interfaces), Json::Value(Json::arrayValue));
  interfaces.append({all, "eth0", "Ethernet", "52:54:00:12:34:56",
                     {QHostAddress("192.168.7.3"), QHostAddress("fe80::1"), QHostAddress("10.0.0.9")}});
  const Json::Value list = RF_NetworkInterfacesJson(interfaces);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["adapter_id"].asString(), "eth0");
  EXPECT_EQ(list[0]["adapter_name"].asString(), "Ethernet");
  EXPECT_EQ(list[0]["mac"].asString(), "52:54:00:12:34:56");
  // Of the three addresses the IPv6 one is skipped, and the other two keep their order.
  ASSERT_EQ(list[0]["ip_list"].size(), 2u);
  EXPECT_EQ(list[0]["ip_list"][0]["ip"].asString(), "192.168.7.3");
  EXPECT_FALSE(list[0]["ip_list"][0]["ip_v6"].asBool());
  EXPECT_EQ(list[0]["ip_list"][1]["ip"].asString(), "10.0.0.9");
}

// PRETTY_NAME wins over NAME; without it NAME and VERSION_ID are joined, and with neither the
// kernel's name and release are used. The machine name decides the width: i686 gives 32-bit,
// x86_64 and aarch64 give 64-bit.
TEST_F(EnvironmentTest, SystemVersionNamesTheDistributionWithItsWidth) {
  struct Case {
    const char* osRelease;
    const char* machine;
    const char* expected;
  } cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "x86_64",
       "Debian GNU/Linux 12 (bookworm) (64-bit)"},
      {"NAME=Fedora\nVERSION_ID=39\n", "i686", "Fedora 39 (32-bit)"},
      {"", "aarch64", "Linux 6.1.0 (64-bit)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RF_SystemVersionFrom(c.osRelease, "Linux", "6.1.0", c.machine), QString::fromLatin1(c.expected));
  const QString real = RF_GetSystemVersion();
  EXPECT_TRUE(real.endsWith(" (64-bit)") || real.endsWith(" (32-bit)")) << real.toStdString();
  EXPECT_FALSE(real.contains("Windows"));
  EXPECT_EQ(RF_GetSystemVersion(), real);
}

// A text that is not a JSON object returns false and leaves all four outputs as they were. An
// object returns true and overwrites all four, so a missing member empties its output.
TEST_F(EnvironmentTest, FileParameterJson) {
  QString project = "p", title = "t", user = "u", file = "f";
  EXPECT_FALSE(RF_ReadJsonFileInfo("", project, title, user, file));
  EXPECT_FALSE(RF_ReadJsonFileInfo("[1,2]", project, title, user, file));
  EXPECT_FALSE(RF_ReadJsonFileInfo("{broken", project, title, user, file));
  EXPECT_EQ(QStringList({project, title, user, file}), QStringList({"p", "t", "u", "f"}));
  EXPECT_TRUE(RF_ReadJsonFileInfo("{}", project, title, user, file));
  EXPECT_EQ(QStringList({project, title, user, file}), QStringList({"", "", "", ""}));
  EXPECT_TRUE(RF_ReadJsonFileInfo(
      QString::fromUtf8("{\"project_id\":42,\"title\":\"\xe8\xa1\xa8\",\"user_id\":true,\"file_id\":[1]}"), project,
      title, user, file));
  // Numbers and booleans are turned into text, while an array gives an empty string.
  EXPECT_EQ(QStringList({project, title, user, file}), QStringList({"42", QString::fromUtf8("\xe8\xa1\xa8"), "true", ""}));
  EXPECT_EQ(RF_GetJsonTitle("", "fallback"), "fallback");
  // Text that is not JSON is itself taken as the title. The fallback serves only for empty input,
  // not for an object without a title.
  EXPECT_EQ(RF_GetJsonTitle("not json", "fallback"), "not json");
  EXPECT_EQ(RF_GetJsonTitle("{\"title\":\"T\"}", "fallback"), "T");
  EXPECT_EQ(RF_GetJsonTitle("{}", "fallback"), "");
}

TEST_F(EnvironmentTest, CopyDirectoryReportsAFailedCopyAndKeepsExistingTargets) {
  const QString source = Path("src");
  const QString target = Path("dst");
  Write(source + "/a.txt", "A");
  Write(source + "/sub/b.txt", "B");
  Write(source + "/.hidden", "H");
  Write(target + "/a.txt", "kept");
  EXPECT_TRUE(RF_CopyDirectory(source, target));
  // An existing target file is left alone, and the copy still counts as successful.
  EXPECT_EQ(Read(target + "/a.txt"), "kept");
  EXPECT_EQ(Read(target + "/sub/b.txt"), "B");
  EXPECT_EQ(Read(target + "/.hidden"), "H");
  EXPECT_FALSE(RF_CopyDirectory(Path("nothing"), Path("dst2")));
  // A file whose copy fails: a dangling symbolic link cannot be copied.
  ASSERT_EQ(::symlink(QFile::encodeName(Path("nowhere")).constData(),
                      QFile::encodeName(source + "/sub/dangling").constData()),
            0);
  EXPECT_FALSE(RF_CopyDirectory(source, Path("dst3")));
  // The failure does not undo files that were copied.
  EXPECT_EQ(Read(Path("dst3") + "/sub/b.txt"), "B");
}

TEST_F(EnvironmentTest, RemoveDirectoryStaysInsideTheFolder) {
  // QDir takes an empty path as the current folder, so an empty argument has to be refused. A
  // folder that does not exist counts as removed.
  EXPECT_FALSE(RF_RemoveDirectory(QString()));
  EXPECT_TRUE(RF_RemoveDirectory(Path("not-there")));
  const QString outside = Path("outside");
  Write(outside + "/precious.txt", "P");
  const QString folder = Path("parent/victim");
  Write(folder + "/f.txt", "x");
  Write(folder + "/deep/g.txt", "y");
  // The link itself must be deleted without being followed, or the files it leads to would be
  // lost.
  ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(folder + "/link").constData()), 0);
  EXPECT_TRUE(RF_RemoveDirectory(folder));
  EXPECT_FALSE(QFileInfo::exists(folder));
  EXPECT_TRUE(QFileInfo(Path("parent")).isDir());  // the parent, now empty, stays
  EXPECT_EQ(Read(outside + "/precious.txt"), "P");
  // Hidden entries go too (a killed write's temporary file, a hidden
  // folder), or the folder itself could never go.
  Write(Path("hidden/.20260105100000000.pdf.enc.Ab12Cd"), "partial");
  Write(Path("hidden/.sub/.x"), "x");
  EXPECT_TRUE(RF_RemoveDirectory(Path("hidden")));
  EXPECT_FALSE(QFileInfo::exists(Path("hidden")));
}

TEST(EnvironmentPlatform, OffscreenOnlyWithoutADisplayOrAChosenPlatform) {
  // An empty variable counts like an unset one, as the second row shows. The function returns true
  // only when it chose the platform itself; a platform already named is kept.
  struct Case {
    const char* display;
    const char* wayland;
    const char* platform;
    bool chosen;
    const char* platformAfter;
  } cases[] = {
      {nullptr, nullptr, nullptr, true, "offscreen"},
      {"", "", "", true, "offscreen"},
      {":0", nullptr, nullptr, false, ""},
      {nullptr, "wayland-0", nullptr, false, ""},
      {nullptr, nullptr, "xcb", false, "xcb"},
  };
  const char* names[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  QByteArray saved[3];
  // qgetenv returns an empty value for unset and for empty variables, so this flag is needed to
  // restore each one exactly.
  bool had[3];
  for (int i = 0; i < 3; ++i) {
    had[i] = qEnvironmentVariableIsSet(names[i]);
    saved[i] = qgetenv(names[i]);
  }
  for (const Case& c : cases) {
    // The order must match that of names, as both are indexed together.
    const char* values[] = {c.display, c.wayland, c.platform};
    for (int i = 0; i < 3; ++i) {
      if (values[i]) qputenv(names[i], values[i]);
      else qunsetenv(names[i]);
    }
    EXPECT_EQ(RF_UseOffscreenPlatformWithoutDisplay(), c.chosen) << (c.display ? c.display : "-");
    EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), QByteArray(c.platformAfter)) << (c.display ? c.display : "-");
  }
  // The environment belongs to the process: without this step "xcb" from the last row could reach
  // a QApplication created by a later test.
  for (int i = 0; i < 3; ++i) {
    if (had[i]) qputenv(names[i], saved[i]);
    else qunsetenv(names[i]);
  }
}

TEST_F(EnvironmentTest, ReadFileAndVersion) {
  EXPECT_TRUE(RF_ReadFile(Path("none")).isEmpty());
  // The explicit length keeps the zero byte in the middle; without it the data would end after
  // "a".
  Write(Path("x.bin"), QByteArray("a\0b", 3));
  EXPECT_EQ(RF_ReadFile(Path("x.bin")), QByteArray("a\0b", 3));
  // The top-level project's version, in four parts (missing ones are 0).
  QStringList expected = QString::fromLatin1(VL_TEST_PROJECT_VERSION).split(QLatin1Char('.'));
  ASSERT_GE(expected.size(), 3) << VL_TEST_PROJECT_VERSION;
  while (expected.size() < 4) expected.append(QStringLiteral("0"));
  EXPECT_EQ(RF_GetFileVersion(), expected.join(QLatin1Char('.')));
}

}  // namespace
