// The plug-in shell: the factory list read from a control's class
// information, the library entry's references, and each plug-in library
// loaded by a host of our own with dlopen and driven through its exports.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <unistd.h>

#include <algorithm>
#include <memory>

#include "app/plugin/np_library_entry.h"
#include "app/plugin/qtnp_bindable.h"
#include "app/plugin/qtnp_bridge.h"
#include "tests/support/vl_oracle_tool.h"
#include "app/plugin/qtnp_factory.h"
#include "app/plugin/rf_plugin_context.h"
#include "reader/framework/app/rf_app.h"

// Controls with the class information shapes the factory list must read.
class TwoMimeControl : public QObject {
  Q_OBJECT
  Q_CLASSINFO("MIME", "application/x-first:fst:First Type;application/x-second")
};
class RepeatedMimeControl : public QObject {
  Q_OBJECT
  Q_CLASSINFO("MIME", "application/x-same;application/x-same:sam:Same Again;")
};
class NoMimeControl : public QObject {
  Q_OBJECT
};
// A control of a plug-in build: what it learns of its instance while it is
// being constructed.
class BindableControl : public QWidget, public QtNPBindable {
  Q_OBJECT
  Q_CLASSINFO("MIME", "application/x-bindable:bnd:Bindable Type")

 public:
  BindableControl() {
    seen = {instance(), mimeType(), parameters()};
    made = this;
  }
  static inline QtNPBindable::Binding seen;
  static inline BindableControl* made = nullptr;
};

namespace {

struct FactoryRow {
  const char* label;
  QtNPClass controlClass;
  QStringList mimes;
  QStringList creatingKeys;
  QStringList refusedKeys;
};

class FactoryListTest : public testing::TestWithParam<FactoryRow> {};

TEST_P(FactoryListTest, EntriesAndKeys) {
  const FactoryRow& row = GetParam();
  QtNPClassList factory(QStringLiteral("Tabula Test Plugin"), row.controlClass);
  EXPECT_EQ(factory.pluginName(), QStringLiteral("Tabula Test Plugin"));
  EXPECT_EQ(factory.pluginDescription(), QStringLiteral("Tabula Test Plugin"));
  EXPECT_EQ(factory.mimeTypes(), row.mimes);
  for (const QString& key : row.creatingKeys) {
    std::unique_ptr<QObject> control(factory.createObject(key));
    ASSERT_TRUE(control) << key.toStdString();
    EXPECT_EQ(control->metaObject(), row.controlClass.metaObject);
    EXPECT_EQ(control->parent(), nullptr);
  }
  for (const QString& key : row.refusedKeys) {
    std::unique_ptr<QObject> control(factory.createObject(key));
    EXPECT_FALSE(control) << key.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FactoryListTest,
    testing::Values(
        // The first entry carries extension and description: keyed by its
        // type alone.
        FactoryRow{"TwoEntries", QtNPClassOf<TwoMimeControl>(),
                   {QStringLiteral("application/x-first:fst:First Type"), QStringLiteral("application/x-second")},
                   {QStringLiteral("application/x-first"), QStringLiteral("application/x-second")},
                   {QStringLiteral("application/x-first:fst:First Type"), QStringLiteral("application/x-third"),
                    QString()}},
        // A repeated key is mapped again; the empty part after the last
        // ";" is kept as an entry of its own.
        FactoryRow{"RepeatedKey", QtNPClassOf<RepeatedMimeControl>(),
                   {QStringLiteral("application/x-same"), QStringLiteral("application/x-same:sam:Same Again"),
                    QString()},
                   {QStringLiteral("application/x-same"), QString()},
                   {QStringLiteral("application/x-other")}},
        FactoryRow{"NoClassInformation", QtNPClassOf<NoMimeControl>(), {}, {}, {QStringLiteral("application/x-same")}}),
    [](const testing::TestParamInfo<FactoryRow>& info) { return std::string(info.param.label); });

TEST(PluginContextTest, FirstRequestCreatesLaterOnesCountLastReleaseFrees) {
  ASSERT_EQ(RF_GetPluginContext(), nullptr);
  CRF_PluginContext* first = RF_AcquirePluginContext(QStringLiteral("/opt/first"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->refCount, 1);
  EXPECT_FALSE(first->hosted);
  EXPECT_FALSE(first->nativeDialogsInHost);
  EXPECT_EQ(first->windowId, 0u);
  // A later request keeps the first folder and only counts.
  EXPECT_EQ(RF_AcquirePluginContext(QStringLiteral("/opt/second")), first);
  EXPECT_EQ(first->refCount, 2);
  EXPECT_EQ(first->libraryFolder, QStringLiteral("/opt/first"));
  RF_ReleasePluginContext();
  EXPECT_EQ(RF_GetPluginContext(), first);
  RF_ReleasePluginContext();
  EXPECT_EQ(RF_GetPluginContext(), nullptr);
}

int g_anchor = 0;  // data of the test program itself

TEST(LibraryEntryTest, OwnFolderFromAnAddressInsideTheObject) {
  const QString expected = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
  EXPECT_EQ(NP_LibraryFolder(&g_anchor), expected);
  EXPECT_TRUE(NP_LibraryFolder(nullptr).isEmpty());
  // An address in no loaded object (the stack) tells no folder, and the
  // initialisation fails without taking a reference.
  int onStack = 0;
  EXPECT_TRUE(NP_LibraryFolder(&onStack).isEmpty());
  EXPECT_FALSE(NP_AttachControlLibrary(&onStack));
  EXPECT_EQ(RF_GetPluginContext(), nullptr);
  EXPECT_FALSE(NP_AttachReaderLibrary(&onStack, QStringLiteral("Tabula Test Plugin"), false));
  EXPECT_EQ(RF_GetApp(), nullptr);
}

TEST(LibraryEntryTest, SecondAttachReferencesTheApplicationObjectAndSetsItAgain) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  qputenv("HOME", home.path().toLocal8Bit());
  qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
  const QString folder = NP_LibraryFolder(&g_anchor);
  ASSERT_TRUE(NP_AttachReaderLibrary(&g_anchor, QStringLiteral("Tabula Test Plugin"), false));
  CRF_App* app = RF_GetApp();
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->organisation, QStringLiteral("MORROW"));
  EXPECT_EQ(app->settingsApplication, QStringLiteral("Corvid"));
  EXPECT_EQ(app->applicationFolder, folder);
  EXPECT_EQ(app->applicationName, QStringLiteral("Tabula Test Plugin"));
  EXPECT_EQ(app->applicationVersion, QStringLiteral(VL_TEST_FILE_VERSION));
  EXPECT_EQ(app->hosted, 1);
  EXPECT_EQ(app->nativeDialogsInHost, 1);

  app->applicationName = QStringLiteral("changed");
  app->applicationVersion.clear();
  app->hosted = 0;
  app->nativeDialogsInHost = 0;
  ASSERT_TRUE(NP_AttachReaderLibrary(&g_anchor, QStringLiteral("Tabula Test Plugin"), false));
  EXPECT_EQ(RF_GetApp(), app);
  EXPECT_EQ(app->refCount, 2);
  EXPECT_EQ(app->applicationName, QStringLiteral("Tabula Test Plugin"));
  EXPECT_EQ(app->applicationVersion, QStringLiteral(VL_TEST_FILE_VERSION));
  EXPECT_EQ(app->hosted, 1);
  EXPECT_EQ(app->nativeDialogsInHost, 1);

  NP_DetachReaderLibrary();
  EXPECT_EQ(RF_GetApp(), app);
  NP_DetachReaderLibrary();
  EXPECT_EQ(RF_GetApp(), nullptr);
}

TEST(LibraryEntryTest, ControlLibraryContextWithBothFlagsOn) {
  ASSERT_TRUE(NP_AttachControlLibrary(&g_anchor));
  ASSERT_TRUE(NP_AttachControlLibrary(&g_anchor));
  CRF_PluginContext* context = RF_GetPluginContext();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->libraryFolder, NP_LibraryFolder(&g_anchor));
  EXPECT_EQ(context->refCount, 2);
  EXPECT_TRUE(context->hosted);
  EXPECT_TRUE(context->nativeDialogsInHost);
  EXPECT_EQ(RF_GetApp(), nullptr);
  NP_DetachControlLibrary();
  EXPECT_EQ(RF_GetPluginContext(), context);
  NP_DetachControlLibrary();
  EXPECT_EQ(RF_GetPluginContext(), nullptr);
}

// The bridge itself, in this process: a bindable control is tied to the
// instance, its type and the element's parameters before its constructor
// ends; one made outside an instance has none.
TEST(PluginBridgeTest, ABindableControlKnowsItsInstanceWhileItIsConstructed) {
  static const QtNPLibrary library{[] { return true; }, [] {},
                                   [] {
                                     return std::unique_ptr<QtNPFactory>(std::make_unique<QtNPClassList>(
                                         QStringLiteral("Tabula Test Plugin"), QtNPClassOf<BindableControl>()));
                                   },
                                   nullptr};
  NPNetscapeFuncs browser{};
  browser.size = sizeof browser;
  NPPluginFuncs funcs{};
  funcs.size = sizeof funcs;
  ASSERT_EQ(QtNPBridge::Initialize(library, &browser, &funcs), NPERR_NO_ERROR);
  _NPP instance{nullptr, nullptr};
  char type[] = "application/x-bindable";
  char src[] = "src", file[] = "form.pdf", width[] = "width", pixels[] = "300", empty[] = "hidden";
  char* names[] = {src, width, empty};
  char* values[] = {file, pixels, nullptr};
  ASSERT_EQ(funcs.newp(type, &instance, NP_EMBED, 3, names, values, nullptr), NPERR_NO_ERROR);
  ASSERT_NE(BindableControl::made, nullptr);
  EXPECT_EQ(BindableControl::seen.instance, &instance);
  EXPECT_EQ(BindableControl::seen.mimeType, QStringLiteral("application/x-bindable"));
  const QMap<QByteArray, QByteArray> expected{{"src", "form.pdf"}, {"width", "300"}, {"hidden", ""}};
  EXPECT_EQ(BindableControl::seen.parameters, expected);
  EXPECT_EQ(BindableControl::made->instance(), &instance);
  {
    BindableControl outside;
    EXPECT_EQ(outside.instance(), nullptr);
    EXPECT_TRUE(outside.parameters().isEmpty());
  }
  // Without the browser's scripting calls there is no page object.
  NPObject* object = nullptr;
  EXPECT_EQ(funcs.getvalue(&instance, NPPVpluginScriptableNPObject, &object), NPERR_GENERIC_ERROR);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(funcs.destroy(&instance, nullptr), NPERR_NO_ERROR);
  EXPECT_EQ(QtNPBridge::Shutdown(), NPERR_NO_ERROR);
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
  BindableControl::made = nullptr;
}

// ---------------------------------------------------------------- the host

struct HostRow {
  const char* label;
  const char* library;
  const char* name;
  const char* mime;
  const char* control;
  const char* otherMime;
  bool placesItself;  // the control's own SetGeometry/SetVisible in a plug-in
  bool readerStyle;   // the application object's dialog-button style
  bool pluginApplication;  // the toolkit's plug-in application attribute
  bool styleSheet = false;  // the reader's style sheet set by the plug-in construction
};

// The host on the offscreen platform, or on the X server `display` with a
// window of its own as the browser's plug-in socket.
QStringList RunHost(const QString& library, int inits, const QStringList& mimes, const QString& home,
                    const QString& display = QString(), const QMap<QString, QString>& extra = {}) {
  QProcess host;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (auto it = extra.begin(); it != extra.end(); ++it) env.insert(it.key(), it.value());
  if (display.isEmpty()) {
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("DISPLAY"));
  } else {
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("NP_TEST_SOCKET"), QStringLiteral("1"));
    // No OpenGL: the X server of the test has none to offer.
    env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    env.insert(QStringLiteral("LSAN_OPTIONS"),
               QStringLiteral("suppressions=" VL_TEST_SOURCE_DIR "/np_host_x11.supp"));
  }
  env.insert(QStringLiteral("HOME"), home);
  env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
  host.setProcessEnvironment(env);
  host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  host.start(QStringLiteral(NP_TEST_HOST), QStringList{library, QString::number(inits)} + mimes);
  EXPECT_TRUE(host.waitForFinished(120000));
  EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(host.exitCode(), 0);
  return QString::fromLocal8Bit(host.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

class PluginHostTest : public testing::TestWithParam<HostRow> {
 protected:
  void SetUp() override { ASSERT_TRUE(home_.isValid()); }
  QTemporaryDir home_;
};

TEST_P(PluginHostTest, ExportsNamesMimeAndControl) {
  const HostRow& row = GetParam();
  const QString mime = QString::fromLatin1(row.mime);
  const QStringList lines = RunHost(QString::fromLatin1(row.library), 1,
                                    {mime, QString::fromLatin1(row.otherMime)}, home_.path());
  for (const char* name : {"NP_GetEntryPoints", "NP_Initialize", "NP_Shutdown"})
    EXPECT_TRUE(lines.contains(QStringLiteral("export %1 yes").arg(QLatin1String(name)))) << name;
  EXPECT_TRUE(lines.contains(QStringLiteral("hidden RF_GetApp yes")));
  EXPECT_TRUE(lines.contains(QStringLiteral("initialize 0")));
  EXPECT_TRUE(lines.contains(QStringLiteral("name %1").arg(QLatin1String(row.name))));
  EXPECT_TRUE(lines.contains(QStringLiteral("description %1").arg(QLatin1String(row.name))));
  EXPECT_TRUE(lines.contains(QStringLiteral("mime %1").arg(mime)));
  EXPECT_TRUE(lines.contains(QStringLiteral("create %1 %2").arg(mime, QLatin1String(row.control))))
      << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(lines.contains(QStringLiteral("window visible")));
  // Without X11 there is no browser window to go into: no XEmbed asked.
  EXPECT_TRUE(lines.contains(QStringLiteral("needs xembed 0")));
  // NPERR_INVALID_PLUGIN_ERROR for a type of another library.
  EXPECT_TRUE(lines.contains(QStringLiteral("create %1 none 6").arg(QLatin1String(row.otherMime))));
  // Only the reader's library is a plug-in application.
  EXPECT_TRUE(lines.contains(QStringLiteral("application %1 plugin-attribute %2")
                                 .arg(QStringLiteral(NP_TEST_HOST))
                                 .arg(row.pluginApplication ? 1 : 0)));
  if (row.readerStyle) {
    EXPECT_TRUE(lines.contains(QStringLiteral("style WindowsDialogButtonLayoutStyle")));
  }
  if (row.placesItself) {
    EXPECT_TRUE(lines.contains(QStringLiteral("placed 10,20 hidden")));
  }
  // Every control of a plug-in build is bound to its instance with the
  // element's parameters while it is constructed.
  EXPECT_TRUE(lines.contains(QStringLiteral("bound same %1 src=trial.pdf type=%1").arg(mime)))
      << lines.join(QLatin1Char('\n')).toStdString();
  // The reader's plug-in construction also sets the reader's style sheet.
  if (row.styleSheet) {
    EXPECT_TRUE(lines.contains(QStringLiteral("style sheet set")));
  }
  EXPECT_TRUE(lines.contains(QStringLiteral("destroy 0")));
  EXPECT_TRUE(lines.contains(QStringLiteral("shutdown 0")));
  EXPECT_TRUE(lines.contains(QStringLiteral("application after shutdown no")));
}

TEST_P(PluginHostTest, RenamedFileFindsItsOwnFolderNotTheHosts) {
  const HostRow& row = GetParam();
  // A hard link in a folder of its own: the same library under another name.
  QTemporaryDir folder(QStringLiteral(VL_TEST_BINARY_DIR "/renamed-XXXXXX"));
  ASSERT_TRUE(folder.isValid());
  const QString renamed = folder.path() + QStringLiteral("/libnpRenamed.so");
  ASSERT_EQ(::link(row.library, renamed.toLocal8Bit().constData()), 0);
  // The toolkit keeps only library folders that exist.
  ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("plugins")));
  const QStringList lines = RunHost(renamed, 2, {QString::fromLatin1(row.mime)}, home_.path());
  const QString own = QFileInfo(folder.path()).canonicalFilePath() + QStringLiteral("/plugins");
  const QString hostFolder = QFileInfo(QStringLiteral(NP_TEST_HOST)).canonicalPath() + QStringLiteral("/plugins");
  const auto pathsLine = std::find_if(lines.begin(), lines.end(), [](const QString& line) {
    return line.startsWith(QStringLiteral("library paths "));
  });
  ASSERT_NE(pathsLine, lines.end()) << lines.join(QLatin1Char('\n')).toStdString();
  const QStringList paths = pathsLine->mid(14).split(QLatin1Char('|'));
  EXPECT_TRUE(paths.contains(own)) << pathsLine->toStdString();
  EXPECT_FALSE(paths.contains(hostFolder)) << pathsLine->toStdString();
  // Two initialisations, one application object kept until both shutdowns.
  EXPECT_EQ(lines.count(QStringLiteral("initialize 0")), 2);
  EXPECT_EQ(lines.count(QStringLiteral("shutdown 0")), 2);
  EXPECT_TRUE(lines.contains(QStringLiteral("create %1 %2").arg(QLatin1String(row.mime), QLatin1String(row.control))));
  EXPECT_TRUE(lines.contains(QStringLiteral("application after shutdown no")));
}

// The reader control as the plug-in builds it loads the translators of
// the application's language from the library's own folder.
TEST(PluginReaderControlTest, LoadsTheTranslatorsBesideTheLibrary) {
  VL_REQUIRE_TOOL("lrelease");
  QTemporaryDir home;
  QTemporaryDir folder(QStringLiteral(VL_TEST_BINARY_DIR "/translated-XXXXXX"));
  ASSERT_TRUE(home.isValid() && folder.isValid());
  const QString library = folder.path() + QStringLiteral("/libnpVellumReader.so");
  ASSERT_EQ(::link(NP_VELLUMREADER, library.toLocal8Bit().constData()), 0);
  const QString langs = folder.path() + QStringLiteral("/langs/zh_CN");
  ASSERT_TRUE(QDir().mkpath(langs));
  QFile source(langs + QStringLiteral("/corvid_zh_CN.ts"));
  ASSERT_TRUE(source.open(QIODevice::WriteOnly));
  source.write(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\" language=\"zh_CN\">\n"
      "<context><name>VellumReader</name><message><source>Open</source>"
      "<translation>\xe6\x89\x93\xe5\xbc\x80</translation></message></context>\n</TS>\n");
  source.close();
  ASSERT_EQ(QProcess::execute(QStringLiteral("lrelease"), {QStringLiteral("-silent"), source.fileName(),
                                                            QStringLiteral("-qm"),
                                                            langs + QStringLiteral("/corvid_zh_CN.qm")}),
            0);
  const QStringList lines = RunHost(library, 1, {QStringLiteral("application/npVellumReader")}, home.path(),
                                    QString(), {{QStringLiteral("NP_TEST_TRANSLATE"), QStringLiteral("VellumReader|Open")}});
  EXPECT_TRUE(lines.contains(QStringLiteral("translate \u6253\u5f00"))) << lines.join(QLatin1Char('\n')).toStdString();
}

// The page's calls by name reach the control's own members and never its
// widget's; a text argument is converted to the member's type; the
// control's signals come back to the page.
struct ScriptRow {
  const char* label;
  const char* library;
  const char* mime;
  const char* call;
  const char* argument;
  const char* property;
  const char* returning;  // a member answering text without arguments, or null
  const char* event;      // the change signal the call emits, or null
};

class PluginScriptTest : public testing::TestWithParam<ScriptRow> {
 protected:
  void SetUp() override { ASSERT_TRUE(home_.isValid()); }
  QTemporaryDir home_;
};

TEST_P(PluginScriptTest, CallsByNameReachTheControlsOwnMembersOnly) {
  const ScriptRow& row = GetParam();
  QMap<QString, QString> env{{QStringLiteral("NP_TEST_CALL"), QString::fromLatin1(row.call)},
                             {QStringLiteral("NP_TEST_ARG"), QString::fromUtf8(row.argument)},
                             {QStringLiteral("NP_TEST_PROPERTY"), QString::fromLatin1(row.property)}};
  if (row.returning) env.insert(QStringLiteral("NP_TEST_RETURN"), QString::fromLatin1(row.returning));
  const QStringList lines =
      RunHost(QString::fromLatin1(row.library), 1, {QString::fromLatin1(row.mime)}, home_.path(), QString(), env);
  const QString all = lines.join(QLatin1Char('\n'));
  EXPECT_TRUE(lines.contains(QStringLiteral("script object 0"))) << all.toStdString();
  for (const char* widgetMember : {"close", "hide", "show", "setStyleSheet", "deleteLater", "grab"})
    EXPECT_TRUE(lines.contains(QStringLiteral("script has %1 no").arg(QLatin1String(widgetMember)))) << widgetMember;
  EXPECT_TRUE(lines.contains(QStringLiteral("script call close refused")));
  EXPECT_TRUE(lines.contains(QStringLiteral("script property geometry no")));
  EXPECT_TRUE(lines.contains(QStringLiteral("script has %1 yes").arg(QLatin1String(row.call))));
  EXPECT_TRUE(lines.contains(QStringLiteral("script call %1 ran").arg(QLatin1String(row.call))));
  EXPECT_TRUE(lines.contains(QStringLiteral("script call %1 without arguments refused").arg(QLatin1String(row.call))));
  EXPECT_TRUE(lines.contains(
      QStringLiteral("script property %1 %2").arg(QLatin1String(row.property), QString::fromUtf8(row.argument))))
      << all.toStdString();
  // The control's signal reaches the page's function of that name on the
  // plug-in's element, with the signal's argument.
  if (row.event) {
    EXPECT_TRUE(lines.contains(QStringLiteral("event %1 %2").arg(QLatin1String(row.event), QString::fromUtf8(row.argument))))
        << all.toStdString();
  }
  // A PNG image as Base64 text starts so.
  if (row.returning) {
    EXPECT_TRUE(lines.contains(QStringLiteral("script return %1 iVBORw0K").arg(QLatin1String(row.returning))))
        << all.toStdString();
  }
  EXPECT_TRUE(lines.contains(QStringLiteral("shutdown 0")));
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, PluginScriptTest,
    testing::Values(ScriptRow{"VellumReader", NP_VELLUMREADER, "application/npVellumReader", "put_UserName",
                              "Zh\xc3\xa0ng W\xc3\xa9i", "userName", nullptr, "userNameChanged"},
                    ScriptRow{"Gridwright", NP_GRIDWRIGHT, "application/npGridwright", "put_UserName", "Ann Example",
                              "userName", "GetThumbnail", "userNameChanged"},
                    ScriptRow{"Keywright", NP_KEYWRIGHT, "application/npKeywright", "put_UserAPI",
                              "https://trial.example/user", "userAPI", "GetThumbnail", nullptr}),
    [](const testing::TestParamInfo<ScriptRow>& info) { return std::string(info.param.label); });

// A member taking or answering a QVariant gets the page's value as it is.
TEST(PluginScriptVariantTest, AVariantParameterAndResultCarryThePagesValue) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QStringList lines =
      RunHost(QStringLiteral(NP_VELLUMREADER), 1, {QStringLiteral("application/npVellumReader")}, home.path(), QString(),
              {{QStringLiteral("NP_TEST_PAIR"), QStringLiteral("SetGlobalParameter|GetGlobalParameter|site|Site 07")}});
  const QString all = lines.join(QLatin1Char('\n'));
  EXPECT_TRUE(lines.contains(QStringLiteral("script set SetGlobalParameter ran"))) << all.toStdString();
  EXPECT_TRUE(lines.contains(QStringLiteral("script get GetGlobalParameter Site 07"))) << all.toStdString();
}

// An X server of the test's own (Xvfb), its display told through -displayfd.
class XServer {
 public:
  bool Start() {
    server_.setProcessChannelMode(QProcess::SeparateChannels);
    server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                           QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                           QStringLiteral("1024x768x24")});
    if (!server_.waitForStarted(10000)) return false;
    while (!server_.canReadLine())
      if (!server_.waitForReadyRead(20000)) return false;
    display_ = QStringLiteral(":") + QString::fromLatin1(server_.readLine()).trimmed();
    return display_.size() > 1;
  }
  ~XServer() {
    server_.terminate();
    if (!server_.waitForFinished(5000)) server_.kill();
    server_.waitForFinished(5000);
  }
  QString display() const { return display_; }

 private:
  QProcess server_;
  QString display_;
};

// On X11 the control's window goes into the browser's window, filling the
// size the browser gives; the browser's window stays when the instance goes.
TEST_P(PluginHostTest, OnX11TheControlGoesIntoTheBrowsersWindow) {
  VL_REQUIRE_TOOL("Xvfb");
  const HostRow& row = GetParam();
  XServer x;
  ASSERT_TRUE(x.Start());
  const QStringList lines = RunHost(QString::fromLatin1(row.library), 1, {QString::fromLatin1(row.mime)},
                                    home_.path(), x.display());
  EXPECT_TRUE(lines.contains(QStringLiteral("create %1 %2").arg(QLatin1String(row.mime), QLatin1String(row.control))))
      << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(lines.contains(QStringLiteral("needs xembed 1")));
  EXPECT_TRUE(lines.contains(QStringLiteral("embedded yes"))) << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(lines.contains(QStringLiteral("socket after destroy yes")));
  EXPECT_TRUE(lines.contains(QStringLiteral("shutdown 0")));
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, PluginHostTest,
    testing::Values(HostRow{"VellumReader", NP_VELLUMREADER, "Tabula VellumReader Plugin",
                            "application/npVellumReader", "VellumReaderActiveX", "application/npGridwright", false,
                            true, true, true},
                    HostRow{"Gridwright", NP_GRIDWRIGHT, "Tabula Gridwright Plugin", "application/npGridwright",
                            "GridwrightActiveX", "application/npVellumReader", false, true, false},
                    HostRow{"Keywright", NP_KEYWRIGHT, "Tabula Keywright Plugin", "application/npKeywright",
                            "KeywrightActiveX", "application/npGridwright", false, false, false},
                    HostRow{"Batchsmith", NP_BATCHSMITH, "Tabula Batchsmith Plugin", "application/npBatchsmith",
                            "BatchsmithActiveX", "application/npKeywright", false, false, false},
                    HostRow{"Ridgecap", NP_RIDGECAP, "Tabula Ridgecap Plugin", "application/npRidgecap",
                            "RidgecapActiveX", "application/npBatchsmith", true, false, false}),
    [](const testing::TestParamInfo<HostRow>& info) { return std::string(info.param.label); });

}  // namespace

#include "plugin_test.moc"
