#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "app_test_support.h"
#include "engine/pdf/vl_xml_element.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_preferences.h"
#include "reader/framework/app/rf_secret.h"
#include "reader/framework/rf_reader.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

class PreferencesTest : public AppTestBase {
 protected:
  void SetUp() override {
    AppTestBase::SetUp();
    app = StartApp();
    QDir().mkpath(RF_GetAppDataDir());
  }
  QString ConfigPath() const { return RF_GetAppDataDir() + "/config.xml"; }
  void WriteConfig(const QByteArray& text) {
    QFile file(ConfigPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  std::unique_ptr<CRF_Preferences> Load() {
    const QByteArray local = ConfigPath().toLocal8Bit();
    return std::unique_ptr<CRF_Preferences>(RF_LoadPreferences(vl_bytestring::construct(local.constData(), local.size())));
  }
  std::unique_ptr<CRF_Preferences> Empty() {
    const QByteArray local = ConfigPath().toLocal8Bit();
    return std::make_unique<CRF_Preferences>(nullptr, vl_bytestring::construct(local.constData(), local.size()));
  }
  static std::string Utf8(const vl_widestring& text) { return text.to_utf8().c_str(); }

  CRF_App* app = nullptr;
};

TEST_F(PreferencesTest, FreshStoreReadsDefaultsAndSavesNothing) {
  CRF_Preferences* store = app->GetPreferences();
  EXPECT_FLOAT_EQ(store->GetFloat("app.form.common.fontsize", 10.0f), 10.0f);
  EXPECT_EQ(store->GetColor("app.annot.highlight.color", 0x00FFFF), 0x00FFFFu);
  EXPECT_FALSE(store->GetBool("app.signature.timestamp.requirelogin"));
  EXPECT_FALSE(store->Save(true));
  RF_ReleaseApp();  // the destructor's save writes nothing either
  EXPECT_FALSE(QFileInfo::exists(ConfigPath()));
}

TEST_F(PreferencesTest, ColoursAreStoredAsLowerCaseRgbAndReadBack) {
  auto store = Empty();
  store->SetColor("app.annot.common.color", 0x0000FF);
  ASSERT_TRUE(store->Save(false));
  const QByteArray text = RF_ReadFile(ConfigPath());
  EXPECT_EQ(text, "<app><annot><common><color>#ff0000</color>\r\n</common>\r\n</annot>\r\n</app>\r\n");
  EXPECT_EQ(Load()->GetColor("app.annot.common.color", 0), 0x0000FFu);
  struct Case {
    const char* text;
    uint32_t color;
  } cases[] = {{"#FFF", 0xFF0F00u}, {"#0000ff", 0xFF0000u}, {"  #00ff00 trailing", 0x00FF00u},
               {"ff0000", 0u},      {"", 0u},               {"#12345678", 0x785634u}, {"#zz0000", 0u}};
  for (const Case& c : cases) EXPECT_EQ(RF_ParseColorText(c.text), c.color) << c.text;
}

TEST_F(PreferencesTest, ValueKindsAsStored) {
  WriteConfig(
      "<app><signature><timestamp><requirelogin>TRUE</requirelogin><a>yes</a><b></b></timestamp></signature>"
      "<form><common><font/><fontsize>12.25</fontsize><bad>abc</bad></common></form></app>");
  auto store = Load();
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(store->GetBool("app.signature.timestamp.requirelogin"));
  EXPECT_FALSE(store->GetBool("app.signature.timestamp.a"));
  EXPECT_FALSE(store->GetBool("app.signature.timestamp.b"));
  EXPECT_EQ(Utf8(store->GetString("app.form.common.font", u"default")), "");
  EXPECT_EQ(Utf8(store->GetString("app.form.common.missing", u"default")), "default");
  EXPECT_FLOAT_EQ(store->GetFloat("app.form.common.fontsize", 1.0f), 12.25f);
  EXPECT_FLOAT_EQ(store->GetFloat("app.form.common.bad", 1.0f), 0.0f);
  // Keys outside "app." read as absent and are ignored by setters.
  EXPECT_EQ(store->GetNode("form.common.font", false), nullptr);
  EXPECT_EQ(Utf8(store->GetString("other.form.common.fontsize", u"d")), "d");
  store->SetString("other.x", u"y");
  EXPECT_EQ(store->GetNode("app", false), nullptr);
  EXPECT_EQ(store->GetNode("", true), nullptr);
}

TEST_F(PreferencesTest, SettersNestAndAppendUnderSharedAncestors) {
  auto store = Empty();
  store->SetColor("app.annot.common.color", 0x0000FF);
  store->SetFloat("app.annot.common.opacity", 0.5f);
  store->SetString("app.annot.common.color", u"#00ff00");  // replaces the content
  vl_xml_element* root = store->GetRoot();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->tag.view().to_std(), "app");
  vl_xml_element* common = store->GetNode("app.annot.common", false);
  ASSERT_NE(common, nullptr);
  ASSERT_EQ(common->get_child_count(), 2);
  EXPECT_EQ(common->get_child_element(0)->tag.view().to_std(), "color");
  EXPECT_EQ(common->get_child_element(1)->tag.view().to_std(), "opacity");
  EXPECT_EQ(store->GetColor("app.annot.common.color", 0), 0x00FF00u);
  EXPECT_FLOAT_EQ(store->GetFloat("app.annot.common.opacity", 1.0f), 0.5f);
  ASSERT_TRUE(store->Save(false));
  EXPECT_TRUE(RF_ReadFile(ConfigPath()).contains("<opacity>0.5</opacity>"));
}

TEST_F(PreferencesTest, FailedSaveKeepsTheEarlierFile) {
  WriteConfig("<app><form><common><font>Arial</font></common></form></app>");
  const QByteArray before = RF_ReadFile(ConfigPath());
  auto store = Load();
  store->SetString("app.form.common.font", u"Other, a longer text than the limit lets through");
  {
    // The disk "fills up" half-way through the new file.
    FileSizeLimit limit(16);
    EXPECT_FALSE(store->Save(false));
  }
  EXPECT_EQ(RF_ReadFile(ConfigPath()), before);
  EXPECT_EQ(QDir(RF_GetAppDataDir()).entryList(QDir::Files | QDir::Hidden), QStringList({"config.xml"}));
  if (::geteuid() != 0) {
    // A folder that cannot take a new file.
    const QByteArray folder = QFile::encodeName(RF_GetAppDataDir());
    ASSERT_EQ(::chmod(folder.constData(), 0500), 0);
    EXPECT_FALSE(store->Save(false));
    ::chmod(folder.constData(), 0700);
    EXPECT_EQ(RF_ReadFile(ConfigPath()), before);
  }
  store.reset();  // the destructor's save now succeeds
  EXPECT_TRUE(RF_ReadFile(ConfigPath()).contains("Other"));
}

TEST_F(PreferencesTest, SaveThroughAMissingFolderFailsAndLeavesNothing) {
  const QByteArray local = (RF_GetAppDataDir() + "/no/such/config.xml").toLocal8Bit();
  CRF_Preferences store(nullptr, vl_bytestring::construct(local.constData(), local.size()));
  store.SetString("app.x", u"1");
  EXPECT_FALSE(store.Save(false));
}

struct RecordingHandler : IRF_AppEventHandler {
  RecordingHandler(QStringList* log, QString name) : log(log), name(std::move(name)) {}
  void OnActivate(bool) override {}
  void OnPreferencesChanged(CRF_Preferences*) override { log->append(name); }
  QStringList* log;
  QString name;
};

using ListReader = RF_TestReader;  // only its handler lists matter here

TEST_F(PreferencesTest, SaveWithNotifyTellsEveryReadersHandlersInOrder) {
  QStringList log;
  ListReader first, second;
  first.appEventHandlers = {new RecordingHandler(&log, "1a"), new RecordingHandler(&log, "1b")};
  second.appEventHandlers = {new RecordingHandler(&log, "2a")};
  app->readerList = {&first, &second};
  CRF_Preferences* store = app->GetPreferences();
  store->SetString("app.form.common.font", u"Arial");
  ASSERT_TRUE(store->Save(false));
  EXPECT_TRUE(log.isEmpty());
  ASSERT_TRUE(store->Save(true));
  EXPECT_EQ(log, QStringList({"1a", "1b", "2a"}));
  app->readerList.clear();
}

TEST_F(PreferencesTest, TimestampPasswordIsNeverStoredInClear) {
  const QString password = QStringLiteral("tsa-S3cret-\u5bc6");
  CRF_Preferences* store = app->GetPreferences();
  RF_SetTimestampPassword(store, password);
  ASSERT_TRUE(store->Save(false));
  const QByteArray file = RF_ReadFile(ConfigPath());
  EXPECT_TRUE(file.contains("<password>"));
  EXPECT_FALSE(file.contains(password.toUtf8()));
  EXPECT_FALSE(file.contains("tsa-S3cret"));
  EXPECT_EQ(RF_GetTimestampPassword(Load().get()), password);
  // The key file is the user's own, mode 0600.
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(RF_GetSecretKeyPath()).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A key that others can read, or none at all, reads as empty: never garbage.
  ASSERT_EQ(::chmod(QFile::encodeName(RF_GetSecretKeyPath()).constData(), 0644), 0);
  EXPECT_EQ(RF_GetTimestampPassword(Load().get()), QString());
  ASSERT_EQ(::chmod(QFile::encodeName(RF_GetSecretKeyPath()).constData(), 0600), 0);
  EXPECT_EQ(RF_GetTimestampPassword(Load().get()), password);
  ASSERT_TRUE(QFile::remove(RF_GetSecretKeyPath()));
  EXPECT_EQ(RF_GetTimestampPassword(Load().get()), QString());
  // A new key cannot read the old text either (authenticated, not garbage).
  EXPECT_FALSE(RF_ProtectText("other").isEmpty());
  EXPECT_EQ(RF_GetTimestampPassword(Load().get()), QString());
  EXPECT_EQ(RF_UnprotectText("not base64 !!"), QString());
  EXPECT_EQ(RF_ProtectText(QString()), QString());
}

TEST_F(PreferencesTest, SecretIsProtectedWhicheverWayItIsWritten) {
  const QString password = QStringLiteral("tsa-S3cret-\u5bc6");
  const vl_widestring wide = vl_widestring::from_utf8(password.toUtf8().constData());
  struct Case {
    const char* name;
    std::function<void(CRF_Preferences&)> write;
  } cases[] = {
      {"RF_SetTimestampPassword", [&](CRF_Preferences& s) { RF_SetTimestampPassword(&s, password); }},
      {"SetString", [&](CRF_Preferences& s) { s.SetString(RF_TIMESTAMP_PASSWORD_KEY, wide.view()); }},
      {"SetString, key ending in a dot",
       [&](CRF_Preferences& s) { s.SetString("app.signature.timestamp.password.", wide.view()); }},
      {"the element's content",
       [&](CRF_Preferences& s) {
         vl_xml_element* node = s.GetNode(RF_TIMESTAMP_PASSWORD_KEY, true);
         node->remove_children();
         node->add_child_content(wide.view());
       }},
  };
  for (const Case& c : cases) {
    QFile::remove(ConfigPath());
    auto store = Empty();
    store->SetString("app.signature.timestamp.user", vl_widestring::from_utf8("site-user"));
    c.write(*store);
    EXPECT_EQ(RF_GetTimestampPassword(store.get()), password) << c.name;
    ASSERT_TRUE(store->Save(false)) << c.name;
    const QByteArray file = RF_ReadFile(ConfigPath());
    EXPECT_TRUE(file.contains("<password>")) << c.name;
    EXPECT_FALSE(file.contains("tsa-S3cret")) << c.name;
    EXPECT_FALSE(file.contains(password.toUtf8())) << c.name;
    EXPECT_TRUE(file.contains("<user>site-user</user>")) << c.name;  // no secret: as it is
    auto loaded = Load();
    EXPECT_EQ(RF_GetTimestampPassword(loaded.get()), password) << c.name;
    EXPECT_EQ(Utf8(loaded->GetString(RF_TIMESTAMP_PASSWORD_KEY, {})), password.toStdString()) << c.name;
  }
}

TEST_F(PreferencesTest, SecretInClearFromAnEarlierVersionIsReadAndProtectedAtTheNextSave) {
  WriteConfig("<app><signature><timestamp><password>old-clear-pass</password>\r\n</timestamp>\r\n"
              "</signature>\r\n</app>\r\n");
  auto store = Load();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(RF_GetTimestampPassword(store.get()), QStringLiteral("old-clear-pass"));
  EXPECT_EQ(Utf8(store->GetString(RF_TIMESTAMP_PASSWORD_KEY, {})), "old-clear-pass");
  EXPECT_TRUE(RF_ReadFile(ConfigPath()).contains("old-clear-pass"));  // loading changes no file
  ASSERT_TRUE(store->Save(false));
  EXPECT_FALSE(RF_ReadFile(ConfigPath()).contains("old-clear-pass"));
  EXPECT_EQ(RF_GetTimestampPassword(Load().get()), QStringLiteral("old-clear-pass"));
  // The destructor's save protects too.
  WriteConfig("<app><signature><timestamp><password>second-pass</password></timestamp></signature></app>");
  Load().reset();
  EXPECT_FALSE(RF_ReadFile(ConfigPath()).contains("second-pass"));
  EXPECT_EQ(RF_GetTimestampPassword(Load().get()), QStringLiteral("second-pass"));
}

TEST_F(PreferencesTest, ChineseFontSizesUnderAnyLanguage) {
  QStringList names;
  QList<float> points;
  RF_GetChineseFontSizeNames(names, points);
  ASSERT_EQ(names.size(), 16);
  EXPECT_EQ(names.first(), "Chuhao");  // no translation installed
  EXPECT_EQ(names[10], "Wuhao");
  EXPECT_EQ(points, QList<float>({42, 36, 26, 24, 22, 18, 16, 15, 14, 12, 10.5f, 9, 7.5f, 6.5f, 5.5f, 5}));
  float size = 0;
  EXPECT_TRUE(RF_ChineseFontSizeToPoints(QString::fromUtf8("\xe4\xba\x94\xe5\x8f\xb7"), size));  // 五号
  EXPECT_FLOAT_EQ(size, 10.5f);
  EXPECT_TRUE(RF_ChineseFontSizeToPoints("Xiaosi", size));
  EXPECT_FLOAT_EQ(size, 12.0f);
  EXPECT_TRUE(RF_ChineseFontSizeToPoints(QString::fromUtf8("\xe5\x88\x9d\xe5\x8f\xb7"), size));  // 初号
  EXPECT_FLOAT_EQ(size, 42.0f);
  size = 3;
  EXPECT_FALSE(RF_ChineseFontSizeToPoints("Huge", size));
  EXPECT_FLOAT_EQ(size, 10.5f);
}

TEST_F(PreferencesTest, ChineseFontSizesUnderTheChineseTranslation) {
  const QString lrelease = QStandardPaths::findExecutable("lrelease");
  VL_REQUIRE_ORACLE(!lrelease.isEmpty(), std::string("lrelease"));
  QDir().mkpath(app->applicationFolder + "/langs/zh_CN");
  QFile ts(Path("sizes.ts"));
  ASSERT_TRUE(ts.open(QIODevice::WriteOnly));
  ts.write("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\" language=\"zh_CN\">\n"
           "<context><name>CRF_Preferences</name><message><source>Wuhao</source>"
           "<translation>\xe4\xba\x94\xe5\x8f\xb7</translation></message></context>\n</TS>\n");
  ts.close();
  QProcess process;
  process.start(lrelease, {ts.fileName(), "-qm", app->applicationFolder + "/langs/zh_CN/corvid_zh_CN.qm"});
  ASSERT_TRUE(process.waitForFinished(20000));
  ASSERT_EQ(process.exitCode(), 0);
  app->LoadTranslators("zh_CN");
  QStringList names;
  QList<float> points;
  RF_GetChineseFontSizeNames(names, points);
  EXPECT_EQ(names[10], QString::fromUtf8("\xe4\xba\x94\xe5\x8f\xb7"));
  float size = 0;
  EXPECT_TRUE(RF_ChineseFontSizeToPoints(QString::fromUtf8("\xe4\xba\x94\xe5\x8f\xb7"), size));
  EXPECT_FLOAT_EQ(size, 10.5f);
  EXPECT_TRUE(RF_ChineseFontSizeToPoints("Wuhao", size));  // the source name still matches
  app->LoadTranslators("en");
}

}  // namespace
