// The WebChannel bridges: the socket server's handshake rules and framing,
// the "app" facade as a WebChannel client sees it, the page channel's origin
// rule, the plug-in panel's modes and the reader dialog, and the shared
// global parameters.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QMutex>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QTcpServer>
#include <QToolButton>
#include <QScreen>
#include <QTextToSpeech>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWebSocket>

#include <algorithm>
#include <memory>
#include <unistd.h>

#include "app/browser/capture/zor_audio_recorder_dialog.h"
#include "app/browser/capture/zor_capture_files.h"
#include "app/browser/capture/zor_capture_widget.h"
#include "app/browser/corvid.h"
#include "app/browser/tests/browser_test_support.h"
#include "app/browser/zor_app_object.h"
#include "app/browser/zor_browser_window.h"
#include "app/browser/zor_control_objects.h"
#include "app/browser/zor_plugin_control.h"
#include "app/browser/zor_reader_object.h"
#include "app/controls/vellum_reader_activex.h"
#include "app/designer/gridwright_activex.h"
#include "app/browser/zor_web_page.h"
#include "app/browser/zor_webchannel_transport.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/network/rf_network_limits.h"
#include "reader/framework/network/rf_websocket_gate.h"
#include "reader/framework/network/tests/test_http_server.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// Every debug, warning and log line while it lives.
class MessageCapture {
 public:
  // `current` is set before the handler is installed, so the first message already finds its
  // target; the destructor goes the other way round. There is a single `current`, so one capture
  // must end before the next begins.
  MessageCapture() {
    current = this;
    previous = qInstallMessageHandler(&MessageCapture::Handle);
  }
  ~MessageCapture() {
    qInstallMessageHandler(previous);
    current = nullptr;
  }
  // Returns a copy made under the lock, because Qt may deliver messages from other threads while a
  // test reads the lines.
  QStringList Lines() {
    QMutexLocker lock(&mutex);
    return lines;
  }
  // Matches any line that has the text somewhere inside it, with case respected, so tests can
  // quote just the telling part of a message.
  bool Contains(const QString& text) { return !Lines().filter(text).isEmpty(); }
  void Clear() {
    QMutexLocker lock(&mutex);
    lines.clear();
  }

 private:
  // Qt takes a plain function here, so the object is reached through the static pointer. Messages
  // are stored and not handed on to the previous handler: they do not appear in the test's output
  // unless a test prints Lines() itself.
  static void Handle(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (!current) return;
    QMutexLocker lock(&current->mutex);
    current->lines.append(message);
  }
  static inline MessageCapture* current = nullptr;
  QtMessageHandler previous = nullptr;
  QMutex mutex;
  QStringList lines;
};

// A WebChannel client speaking the protocol's JSON over a QWebSocket.
class ChannelClient {
 public:
  // The origin goes out as the handshake's Origin header, and an empty one sends no such header.
  // Both handlers capture `this`, so a client must stay at its address; where many are needed,
  // they are held by pointer.
  explicit ChannelClient(const QString& origin = QString()) : socket(origin) {
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
      received.append(QJsonDocument::fromJson(text.toUtf8()).object());
    });
    QObject::connect(&socket, &QWebSocket::disconnected, [this] { closed = true; });
  }
  // A refused handshake sets `closed`, which ends the wait early instead of using up the ten
  // seconds. The wait can thus end for two reasons, so the socket's state is asked once more for
  // the result.
  bool Open(quint16 port) {
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)));
    return WaitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState || closed; }, 10000) &&
           socket.state() == QAbstractSocket::ConnectedState;
  }
  // Sends and waits for the reply of that id; an empty object on time-out.
  QJsonObject Call(QJsonObject message) {
    // Numbers the message before sending it. As ids are not used twice within a client, searching
    // `received` from its start cannot pick up the answer to an earlier call.
    message[QStringLiteral("id")] = ++lastId;
    const int id = lastId;
    Send(message);
    QJsonObject reply;
    WaitUntil([&] {
      for (const QJsonObject& m : received)
        if (m.value(QStringLiteral("type")).toInt() == 10 && m.value(QStringLiteral("id")).toInt() == id) {
          reply = m;
          return true;
        }
      // A connection that closes ends the wait too, and the reply stays empty.
      return closed;
    }, 10000);
    return reply;
  }
  void Send(const QJsonObject& message) {
    socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
  }
  // Has to run before calls by name: the description it stores in `objects` is where MethodIndex,
  // SignalIndex and Names look. The caller also gets it, to check which objects were published.
  QJsonObject Init() {
    objects = Call({{QStringLiteral("type"), 3}}).value(QStringLiteral("data")).toObject();
    Send({{QStringLiteral("type"), 4}});  // idle: property updates may come
    return objects;
  }
  // The description lists a method as a pair of name and index. The first match wins, and -1 says
  // that the object or the name is not there; the protocol takes the index in place of the name.
  int MethodIndex(const QString& object, const QString& name) const {
    for (const QJsonValue& m : objects.value(object).toObject().value(QStringLiteral("methods")).toArray())
      if (m.toArray().at(0).toString() == name) return m.toArray().at(1).toInt();
    return -1;
  }
  // Plain signals are listed as such; a property's notify signal comes with
  // its property.
  int SignalIndex(const QString& object, const QString& name) const {
    for (const QJsonValue& m : objects.value(object).toObject().value(QStringLiteral("signals")).toArray())
      if (m.toArray().at(0).toString() == name) return m.toArray().at(1).toInt();
    // A property entry holds its index, its name and then a pair for the notify signal. For
    // "pluginMode" with 1 in place of the signal's name, the name compared is "pluginModeChanged".
    for (const QJsonValue& p : objects.value(object).toObject().value(QStringLiteral("properties")).toArray()) {
      // The protocol sends 1 for the name "<property>Changed".
      const QJsonArray notify = p.toArray().at(2).toArray();
      const QString notifyName = notify.at(0).isString() ? notify.at(0).toString()
                                                          : p.toArray().at(1).toString() + QStringLiteral("Changed");
      // A property without a notify signal has an empty pair. The name worked out above then means
      // nothing, so emptiness is tested before the comparison counts.
      if (!notify.isEmpty() && notifyName == name) return notify.at(1).toInt();
    }
    return -1;
  }
  // `kind` is the description's own key: "methods", "signals" or "properties". Property entries
  // start with the index and have the name second; the other two start with the name.
  QStringList Names(const QString& object, const QString& kind) const {
    QStringList names;
    for (const QJsonValue& m : objects.value(object).toObject().value(kind).toArray())
      names.append(kind == QLatin1String("properties") ? m.toArray().at(1).toString() : m.toArray().at(0).toString());
    return names;
  }
  // Entries of the object's description that belong to QObject itself, by
  // name or by index.
  QStringList OwnMembersListed(const QString& object) const {
    // Qt's own description of QObject is the yardstick here. What a derived class adds gets
    // indices after the inherited ones, so anything below QObject's counts is inherited.
    const QMetaObject& own = QObject::staticMetaObject;
    QStringList listed;
    for (const char* kind : {"methods", "signals", "properties"}) {
      const bool property = qstrcmp(kind, "properties") == 0;
      for (const QJsonValue& entry : objects.value(object).toObject().value(QLatin1String(kind)).toArray()) {
        const QJsonArray e = entry.toArray();
        const QString name = e.at(property ? 1 : 0).toString();
        const int index = e.at(property ? 0 : 1).toInt();
        // Methods are compared by bare name, because the description may also list them with a
        // signature: "deleteLater()" is cut at the bracket and matches "deleteLater".
        const bool ownName = property ? own.indexOfProperty(name.toLatin1().constData()) >= 0
                                      : QList<QByteArray>{"deleteLater", "destroyed", "objectNameChanged",
                                                          "_q_reregisterTimers"}
                                            .contains(name.section(QLatin1Char('('), 0, 0).toLatin1());
        // Either sign is enough: a familiar name, or an index in QObject's range. The index
        // catches a QObject member that the list of names above does not mention. Signals share
        // the index range of methods, so they use the method count.
        if (ownName || index < (property ? own.propertyCount() : own.methodCount())) listed.append(name);
      }
    }
    return listed;
  }
  // The result is null when no reply came and also when the reply carries no data. Tests therefore
  // read it with a default that differs from the expected value, such as toInt(-1) where 0 is
  // expected.
  QJsonValue Invoke(const QString& object, const QString& method, const QJsonArray& args = {}) {
    return Call({{QStringLiteral("type"), 6},
                 {QStringLiteral("object"), object},
                 {QStringLiteral("method"), MethodIndex(object, method)},
                 {QStringLiteral("args"), args}})
        .value(QStringLiteral("data"));
  }
  // Carries no id and gets no reply. A test that must know the connection stands follows it with
  // an Invoke: messages of one socket arrive in order, so that reply comes after the connect was
  // handled.
  void ConnectSignal(const QString& object, const QString& signal) {
    Send({{QStringLiteral("type"), 7},
          {QStringLiteral("object"), object},
          {QStringLiteral("signal"), SignalIndex(object, signal)}});
  }
  // A signal message (type 1) or a property update (type 2) for it.
  bool Got(const QString& object, const QString& signal) const {
    // Looks through everything received since the client was made, so it tells that the signal
    // came at some time, not when. A plain signal must have been connected first; a notify signal
    // arrives inside a property update.
    const int index = SignalIndex(object, signal);
    for (const QJsonObject& m : received) {
      const int type = m.value(QStringLiteral("type")).toInt();
      if (type == 1 && m.value(QStringLiteral("object")).toString() == object &&
          m.value(QStringLiteral("signal")).toInt() == index)
        return true;
      if (type == 2)
        for (const QJsonValue& update : m.value(QStringLiteral("data")).toArray()) {
          // One update message can cover several objects. The signals that fired are the keys of
          // an object, written as decimal strings, which is why the index is turned into text.
          const QJsonObject u = update.toObject();
          if (u.value(QStringLiteral("object")).toString() == object &&
              u.value(QStringLiteral("signals")).toObject().contains(QString::number(index)))
            return true;
        }
    }
    return false;
  }

  QWebSocket socket;
  QList<QJsonObject> received;
  QJsonObject objects;
  bool closed = false;
  int lastId = 0;
};

// A control double: records the window's calls.
class ControlDouble : public IZOR_PluginControl {
 public:
  // The event list is shared with the fixture and the other doubles, so the order of calls across
  // several controls can be read from one list.
  ControlDouble(const QString& name, QWidget* parent, std::shared_ptr<QStringList> events)
      : name(name), widget(new QWidget(parent)), object(std::make_unique<QObject>()), events(std::move(events)) {}
  // The widget has a parent that may delete it first. The watched pointer is then null and the
  // delete does nothing; otherwise the widget goes with its control.
  ~ControlDouble() override { delete widget.data(); }
  QWidget* Widget() override { return widget; }
  QObject* ChannelObject() override { return object.get(); }
  // Claims an engine, so that the window includes the double when it saves and closes documents.
  bool HasEngine() const override { return true; }
  void ShowToolbars(bool show) override {
    toolbars = show;
    events->append(name + (show ? " toolbars on" : " toolbars off"));
  }
  bool ToolbarsVisible() const override { return toolbars; }
  // Records the same text for either argument, so a test can tell that the call came but not which
  // way it went.
  void ShowRightPanel(bool) override { events->append(name + " right panel off"); }
  bool IsModified() const override { return modified; }
  // Clears the flag as part of saving, so a second pass finds nothing left to save.
  void Save() override {
    events->append(name + " save");
    modified = false;
  }
  void CloseFile() override { events->append(name + " close"); }
  // A fixed answer, which the reader dialog's test expects to find unchanged in the accepted
  // signal.
  QString ExportFieldsJson() override {
    events->append(name + " export");
    return QStringLiteral("{\"f\":\"1\"}");
  }
  QString name;
  QPointer<QWidget> widget;
  std::unique_ptr<QObject> object;
  std::shared_ptr<QStringList> events;
  bool modified = false;
  bool toolbars = false;
};

TestRoute Html(const QByteArray& body) {
  TestRoute route;
  route.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html; charset=utf-8")));
  route.body = body;
  return route;
}

class BridgeTest : public ::testing::Test {
 protected:
  // The order matters: the server address, the controls and the screen size are all set before the
  // window is made, since it creates its controls and channel objects while being set up. The
  // application object outlives a single test, so its state, ratio and parameters are reset first.
  void SetUp() override {
    RF_GetApp()->browserState = 0;
    RF_GetApp()->browserRatio = 0.75f;
    RF_GetApp()->globalParameters.clear();
    SetCorvidSetting(QStringLiteral("server"), server.Url(QStringLiteral("/")).toString());
    RegisterControls();
    // A fixed screen size makes the dialog rectangles computable on any machine.
    Corvid_Hooks().availableScreenSize = [] { return QSize(1920, 1040); };
    corvid = std::make_unique<Corvid>(QStringList{QStringLiteral("Corvid")});
    // Held through a watched pointer: the window deletes itself when closed, and TearDown waits
    // for just that.
    window = new ZORBrowserWindow(corvid.get(), &profile);
    corvid->AddWindow(window);
    window->resize(1000, 700);
    window->show();
    // The socket channel's wiring on a port of the test's own.
    gate = std::make_unique<CRF_WebSocketGate>(QStringLiteral("ORB WebChannel Server"),
                                               QWebSocketServer::NonSecureMode, rf_net::kWebChannelMaxConnections,
                                               rf_net::kWebChannelMaxMessageBytes);
    gate->SetServerUrl(server.Url(QStringLiteral("/")).toString());
    // Port 0 lets the system choose a free port, so the test does not collide with a running
    // client or a parallel test.
    ASSERT_TRUE(gate->Listen(0));
    wrapper = std::make_unique<WebSocketClientWrapper>(gate.get());
    channel = std::make_unique<QWebChannel>();
    QObject::connect(wrapper.get(), &WebSocketClientWrapper::clientConnected, channel.get(), &QWebChannel::connectTo);
    const auto objects = window->PageChannel()->registeredObjects();
    // Publishes the very objects of the page's channel under the same names, so that a socket
    // client sees what a page would see.
    for (auto it = objects.begin(); it != objects.end(); ++it) channel->registerObject(it.key(), it.value());
  }
  // The controls the window makes: doubles recording the window's calls.
  virtual void RegisterControls() {
    for (const char* name : kPluginControlNames) {
      const QString controlName = QString::fromLatin1(name);
      // The factory keeps this function, which captures the fixture. TearDown must therefore reset
      // the factory before the fixture is gone.
      ZORControlFactory::Instance().Register(controlName, [this](const QString& n, QWidget* parent) {
        auto control = std::make_unique<ControlDouble>(n, parent, events);
        // A plain pointer for the tests to look at. The window owns the control, so the entry is
        // good while the window keeps it.
        doubles[n] = control.get();
        return control;
      });
    }
  }
  // Takes things down against the order of SetUp: the channel first, as it refers to the window's
  // objects, then the sockets and the window, and the application object last.
  void TearDown() override {
    channel.reset();
    wrapper.reset();
    gate.reset();
    if (window) window->close();
    WaitUntil([&] { return window.isNull(); }, 20000);
    corvid.reset();
    // Runs deletions that were posted but not yet carried out, so they do not spill over into the
    // next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ZORControlFactory::Instance().Reset();
    SetCorvidSetting(QStringLiteral("server"), QVariant());
    RF_GetApp()->browserState = 0;
  }

  HooksScope hooks;
  RecordingPrompt prompt;
  TestHttpServer server;
  std::shared_ptr<QStringList> events = std::make_shared<QStringList>();
  std::map<QString, ControlDouble*> doubles;
  // Declared before the application object and the window's pointer, so it is destroyed after
  // them. A web page must not outlive its profile.
  QWebEngineProfile profile;
  std::unique_ptr<Corvid> corvid;
  QPointer<ZORBrowserWindow> window;
  std::unique_ptr<CRF_WebSocketGate> gate;
  std::unique_ptr<WebSocketClientWrapper> wrapper;
  std::unique_ptr<QWebChannel> channel;
};

// The names the objects are published under. Tests compare with the list or its size, so an object
// added to the channel has to be added here too.
const QStringList kObjectNames = {"app",        "reader",    "config",      "ridgecap",
                                  "keywright",  "batchsmith", "zavIrozov", "readerDialog"};

}  // namespace

TEST_F(BridgeTest, AClientWithoutOriginGetsTheEightObjectsAndAppIsAFacade) {
  ChannelClient client;
  ASSERT_TRUE(client.Open(gate->ServerPort()));
  const QJsonObject objects = client.Init();
  QStringList names = objects.keys();
  // Both lists are sorted because the keys of a JSON object come back in an order of their own.
  names.sort();
  QStringList expected = kObjectNames;
  expected.sort();
  EXPECT_EQ(names, expected);

  for (const char* name : {"pluginModeChanged", "pluginRatioChanged", "pluginClosed", "orientationChanged",
                           "landscapeChanged", "landscapeModeChanged", "languageChanged",
                           "assistWindowVisibilityChanged", "pluginDialogTitleChanged", "appTitleChanged",
                           "readerDialogTitleChanged", "ocspURLChanged", "readerDialogAccepted",
                           "readerDialogRejected", "gpsUpdated", "ttsStateChanged"})
    EXPECT_GE(client.SignalIndex(QStringLiteral("app"), QString::fromLatin1(name)), 0) << name;
  const QStringList methods = client.Names(QStringLiteral("app"), QStringLiteral("methods"));
  for (const char* name : {"get_SystemInfo", "get_PluginMode", "put_PluginMode", "get_Orentation", "Reset",
                           "TakePhoto", "SetUrl", "OpenUrlByNativeBrowser", "ShowReaderDialogWithRect",
                           "GetGlobalParameter", "SetGlobalParameter", "browserReaderDialogAccepted",
                           "btnExit_clicked", "handleSettingActionTriggered", "onFirstNTPRequestFailed"})
    EXPECT_TRUE(methods.contains(QString::fromLatin1(name))) << name;
  // The slot orientationChanged(Qt::ScreenOrientation) is not there to hide
  // behind the signal: the name is the signal's only.
  EXPECT_EQ(methods.count(QStringLiteral("orientationChanged")), methods.contains(QStringLiteral("orientationChanged")) ? 1 : 0);
  // These belong to QWidget. Finding one would mean that the window itself, or an object derived
  // from a widget, had been published instead of the facade.
  for (const char* widgetMember : {"close", "hide", "setStyleSheet", "windowTitle", "geometry", "show", "setParent"}) {
    EXPECT_FALSE(methods.contains(QString::fromLatin1(widgetMember))) << widgetMember;
    EXPECT_FALSE(client.Names(QStringLiteral("app"), QStringLiteral("properties")).contains(QString::fromLatin1(widgetMember)))
        << widgetMember;
  }
  const QStringList properties = client.Names(QStringLiteral("app"), QStringLiteral("properties"));
  for (const char* name : {"systemInfo", "pluginMode", "pluginRatio", "orientation", "landscape", "landscapeMode",
                           "language", "pluginDialogTitle", "appTitle", "readerDialogTitle", "ocspURL"})
    EXPECT_TRUE(properties.contains(QString::fromLatin1(name))) << name;

  // Read with -1 as default, so a missing reply cannot pass for mode 0.
  EXPECT_EQ(client.Invoke(QStringLiteral("app"), QStringLiteral("get_PluginMode")).toInt(-1), 0);
}

// QObject's own members are no part of any published object: the init reply
// lists none of them, and a call, a signal connection or a property write
// naming one is refused before the channel sees it; the published members
// next to them still answer.
TEST_F(BridgeTest, QObjectsOwnMembersAreNeitherListedNorReachable) {
  MessageCapture messages;
  ChannelClient client;
  ASSERT_TRUE(client.Open(gate->ServerPort()));
  client.Init();
  for (const QString& object : kObjectNames) {
    const QStringList listed = client.OwnMembersListed(object);
    EXPECT_TRUE(listed.isEmpty()) << object.toStdString() << ": " << listed.join(' ').toStdString();
  }
  // The first and the last of the published ones are there.
  const QMetaObject& app = ZORAppObject::staticMetaObject;
  // The filter must take away QObject's members and nothing more. The test checks both ends: the
  // first index listed is the facade's first own one, and the last is the last it has.
  const QJsonArray properties = client.objects.value("app").toObject().value("properties").toArray();
  ASSERT_FALSE(properties.isEmpty());
  EXPECT_EQ(properties.first().toArray().at(0).toInt(), app.propertyOffset());
  EXPECT_EQ(properties.last().toArray().at(0).toInt(), app.propertyCount() - 1);
  // Methods, plain signals and notify signals share one index range but stand in three places of
  // the description. They are gathered and sorted before the ends are compared.
  QList<int> methodIndices;  // a property's notify signal comes with the property
  for (const QJsonValue& p : properties)
    if (!p.toArray().at(2).toArray().isEmpty()) methodIndices.append(p.toArray().at(2).toArray().at(1).toInt());
  for (const char* kind : {"methods", "signals"})
    for (const QJsonValue& m : client.objects.value("app").toObject().value(QLatin1String(kind)).toArray())
      methodIndices.append(m.toArray().at(1).toInt());
  std::sort(methodIndices.begin(), methodIndices.end());
  ASSERT_FALSE(methodIndices.isEmpty());
  EXPECT_EQ(methodIndices.first(), app.methodOffset());
  EXPECT_EQ(methodIndices.last(), app.methodCount() - 1);

  // Watched, so that a deletion which slips through shows as a null pointer instead of a crash
  // further on.
  QPointer<ZORAppObject> face = window->AppObject();
  const QString name = face->objectName();
  const int deleteLater = QObject::staticMetaObject.indexOfMethod("deleteLater()");
  ASSERT_GE(deleteLater, 0);
  // By index, by name and by signature.
  for (const QJsonValue& method : {QJsonValue(deleteLater), QJsonValue("deleteLater"), QJsonValue(" deleteLater()")}) {
    // Cleared for each form, so a refusal logged for one of them cannot stand in for the next.
    messages.Clear();
    const QJsonObject reply = client.Call({{"type", 6}, {"object", "app"}, {"method", method}, {"args", QJsonArray()}});
    // A refused call is still answered, with null data, so the client's wait for that id ends.
    EXPECT_EQ(reply.value("type").toInt(), 10);
    EXPECT_TRUE(reply.value("data").isNull());
    // deleteLater just posts an event. Carrying out posted deletions here makes a call that got
    // through visible at the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(face.isNull());
    EXPECT_TRUE(messages.Contains("Refused WebChannel message naming a member of QObject itself")) << messages.Lines().join('\n').toStdString();
    // Refused here, not left to the channel's own check.
    EXPECT_FALSE(messages.Contains("deleting")) << messages.Lines().join('\n').toStdString();
  }
  messages.Clear();
  // None of these messages has an id, so nothing comes back for them. The Invoke further down is
  // the sign that all of them were handled, as it travels after them on the same socket.
  client.Send({{"type", 9}, {"object", "app"}, {"property", QObject::staticMetaObject.indexOfProperty("objectName")},
               {"value", "renamed"}});
  client.Send({{"type", 7}, {"object", "app"}, {"signal", QObject::staticMetaObject.indexOfSignal("destroyed()")}});
  client.Send({{"type", 8}, {"object", "app"}, {"signal", QObject::staticMetaObject.indexOfSignal("objectNameChanged(QString)")}});
  // A published property written and a published method called after them.
  client.Send({{"type", 9}, {"object", "app"}, {"property", app.indexOfProperty("pluginMode")}, {"value", 1}});
  EXPECT_EQ(client.Invoke(QStringLiteral("app"), QStringLiteral("get_PluginMode")).toInt(-1), 1);
  EXPECT_EQ(face->objectName(), name);
  // Exactly three: the property write and the two signal messages. The lines were cleared before
  // them, and the write to pluginMode must not add a fourth.
  EXPECT_EQ(messages.Lines().filter("Refused WebChannel message naming a member of QObject itself").size(), 3)
      << messages.Lines().join('\n').toStdString();
}

TEST_F(BridgeTest, TwoClientsHaveTransportsOfTheirOwnAndBothHearApp) {
  ChannelClient first, second;
  ASSERT_TRUE(first.Open(gate->ServerPort()));
  ASSERT_TRUE(second.Open(gate->ServerPort()));
  first.Init();
  second.Init();
  first.ConnectSignal(QStringLiteral("app"), QStringLiteral("readerDialogRejected"));
  second.ConnectSignal(QStringLiteral("app"), QStringLiteral("readerDialogRejected"));
  first.Invoke(QStringLiteral("app"), QStringLiteral("get_PluginMode"));  // the connects are through
  second.Invoke(QStringLiteral("app"), QStringLiteral("get_PluginMode"));
  // One client makes the call and both must hear the signal, which shows that signals go to each
  // connected transport and not just to the caller's.
  first.Invoke(QStringLiteral("app"), QStringLiteral("browserReaderDialogRejected"));
  EXPECT_TRUE(WaitUntil([&] {
    return first.Got(QStringLiteral("app"), QStringLiteral("readerDialogRejected")) &&
           second.Got(QStringLiteral("app"), QStringLiteral("readerDialogRejected"));
  }, 10000));
  // Closing one socket deletes its transport; the server keeps accepting.
  EXPECT_EQ(gate->OpenCount(), 2);
  first.socket.close();
  // The server side learns of the close through events, so the count is waited for and not read at
  // once.
  EXPECT_TRUE(WaitUntil([&] { return gate->OpenCount() == 1; }, 10000));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ChannelClient third;
  ASSERT_TRUE(third.Open(gate->ServerPort()));
  EXPECT_EQ(third.Init().keys().size(), kObjectNames.size());
}

TEST_F(BridgeTest, ForeignOriginsAreRefusedAndLoggedTheServersIsAccepted) {
  MessageCapture log;
  // Another loopback address, the "null" that browsers send for pages without an origin of their
  // own, and a file address. The origin has to match the configured server's, so being local is
  // not enough.
  for (const QString& origin : {QStringLiteral("http://127.0.0.2:8000"), QStringLiteral("null"),
                                QStringLiteral("file:///home/user/page.html")}) {
    ChannelClient client(origin);
    EXPECT_FALSE(client.Open(gate->ServerPort())) << origin.toStdString();
    EXPECT_TRUE(log.Contains(QStringLiteral("handshake refused: Origin \"%1\"").arg(origin))) << origin.toStdString();
  }
  // An origin consists of scheme, host and port. The path and its slash are cut off, because a
  // browser would not send them.
  ChannelClient own(server.Url(QStringLiteral("/")).toString(QUrl::RemovePath | QUrl::StripTrailingSlash));
  ASSERT_TRUE(own.Open(gate->ServerPort()));
  EXPECT_EQ(own.Init().keys().size(), kObjectNames.size());
}

// Connects as another user id of the same machine. The address is loopback as for the other
// clients, so it is the peer's user that makes the difference.
TEST_F(BridgeTest, AnotherUsersClientIsRefused) {
  VL_REQUIRE_ORACLE(::geteuid() == 0 && vl_test::tool_installed("setpriv"),
                    std::string("root and setpriv (to run a client as another user)"));
  MessageCapture log;
  QTemporaryDir shared(QStringLiteral("/tmp/corvid_peer-XXXXXX"));
  // The helper is copied because the other user may have no way into the build directory.
  const QString copy = shared.path() + QStringLiteral("/rf_relay_peer");
  ASSERT_TRUE(QFile::copy(QStringLiteral(RF_RELAY_PEER), copy));
  // The hexadecimal digits are Qt's permissions for owner, user, group and others. The 5 for
  // others lets them read and enter the folder, and read and run the copy set next.
  QFile::setPermissions(shared.path(), QFileDevice::Permissions(0x7555));
  QFile::setPermissions(copy, QFileDevice::Permissions(0x5555));
  QProcess peer;
  peer.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                         QStringLiteral("--clear-groups"), copy, QString::number(gate->ServerPort())});
  ASSERT_TRUE(peer.waitForStarted(10000));
  // Waits by running the event loop and not with waitForFinished: the gate lives in this process
  // and could not handle the helper's connection while the test blocks.
  ASSERT_TRUE(WaitUntil([&] { return peer.state() == QProcess::NotRunning; }, 20000));
  EXPECT_EQ(QString::fromLocal8Bit(peer.readAllStandardOutput()).trimmed(), QStringLiteral("dropped"));
  EXPECT_TRUE(log.Contains(QStringLiteral("refused: connection of another user (uid 65534)")));
  EXPECT_EQ(gate->OpenCount(), 0);
}

TEST_F(BridgeTest, OversizedMessagesCloseTheirConnectionAndASeventeenthClientIsRefused) {
  {
    ChannelClient big;
    ASSERT_TRUE(big.Open(gate->ServerPort()));
    // One byte per character, so the message is 16 bytes over the limit. The closed connection is
    // awaited before the block ends, so it takes no place among the clients counted next.
    big.socket.sendTextMessage(QString(int(rf_net::kWebChannelMaxMessageBytes) + 16, QLatin1Char('x')));
    EXPECT_TRUE(WaitUntil([&] { return big.closed; }, 20000));
  }
  std::vector<std::unique_ptr<ChannelClient>> clients;
  for (int i = 0; i < rf_net::kWebChannelMaxConnections; ++i) {
    clients.push_back(std::make_unique<ChannelClient>());
    // Each client up to the limit must get in; otherwise the refusal below could come from
    // something other than the count.
    ASSERT_TRUE(clients.back()->Open(gate->ServerPort())) << i;
  }
  MessageCapture log;
  ChannelClient extra;
  // The result is ignored: the client may count as connected for a moment before the gate drops
  // it. What matters is that it ends up closed.
  extra.Open(gate->ServerPort());
  EXPECT_TRUE(WaitUntil([&] { return extra.closed; }, 10000));
  EXPECT_TRUE(log.Contains(QStringLiteral("refused: too many connections")));
}

TEST_F(BridgeTest, TextThatIsNoJsonObjectIsLoggedAndTheConnectionStaysUsable) {
  MessageCapture log;
  ChannelClient client;
  ASSERT_TRUE(client.Open(gate->ServerPort()));
  // Two different failures: text that does not parse, and an array, which is valid JSON but no
  // object.
  client.socket.sendTextMessage(QStringLiteral("{not json"));
  client.socket.sendTextMessage(QStringLiteral("[1,2]"));
  // Waiting for the second text's message is enough, as the first one was sent earlier on the same
  // socket and has been logged by then.
  ASSERT_TRUE(WaitUntil([&] { return log.Contains(QStringLiteral("Received JSON message that is not an object: ")); }));
  EXPECT_TRUE(log.Contains(QStringLiteral("Failed to parse text message as JSON object:")));
  EXPECT_TRUE(log.Contains(QStringLiteral("Error is:")));
  EXPECT_EQ(client.Init().keys().size(), kObjectNames.size());
}

TEST_F(BridgeTest, AfterResetAClientStillHearsPluginModeChanged) {
  ChannelClient client;
  ASSERT_TRUE(client.Open(gate->ServerPort()));
  client.Init();
  client.Invoke(QStringLiteral("app"), QStringLiteral("Reset"));
  client.Invoke(QStringLiteral("app"), QStringLiteral("put_PluginMode"), {1});
  // No ConnectSignal was sent: the signal belongs to a property, so it arrives as a property
  // update. That it comes after Reset shows the client's channel was left standing.
  EXPECT_TRUE(WaitUntil([&] { return client.Got(QStringLiteral("app"), QStringLiteral("pluginModeChanged")); }, 10000));
  EXPECT_EQ(client.Invoke(QStringLiteral("app"), QStringLiteral("get_PluginMode")).toInt(), 1);
}

TEST_F(BridgeTest, ModeOneSplitsTheWindowByTheRatio) {
  ZORAppObject* app = window->AppObject();
  // The spies are made before the first change, so their counts cover every mode and ratio set in
  // this test.
  QSignalSpy modes(app, &ZORAppObject::pluginModeChanged);
  QSignalSpy ratios(app, &ZORAppObject::pluginRatioChanged);
  window->resize(1000, 700);
  app->put_PluginMode(1);
  ASSERT_NE(window->PluginSplitter(), nullptr);
  // Calls the hook with its own data pointer, as a control does when a page asks to show it. This
  // brings the reader up in the plug-in area.
  RF_GetApp()->visibilityHook(RF_GetApp()->visibilityHookData, QStringLiteral("reader"), true);
  app->put_PluginRatio(0.3f);
  QCoreApplication::processEvents();
  // 300 and 700 for the 1000-pixel window, shared out by the splitter over
  // its width less the handle.
  const QList<int> sizes = window->PluginSplitter()->sizes();
  ASSERT_EQ(sizes.size(), 2);
  const int total = sizes[0] + sizes[1];
  // The handle's width comes off before the shares are compared, and one pixel of tolerance allows
  // for the splitter's rounding.
  EXPECT_EQ(total, window->PluginSplitter()->width() - window->PluginSplitter()->handleWidth());
  EXPECT_NEAR(sizes[0], total * 0.3, 1.0);
  // A ratio above 1 is cut to 1, and the signal carries the cut value, so the page learns what was
  // really set. This is the second emission after the one for 0.3.
  app->put_PluginRatio(5);
  EXPECT_FLOAT_EQ(app->get_PluginRatio(), 1.0f);
  ASSERT_EQ(ratios.count(), 2);
  EXPECT_FLOAT_EQ(ratios.last().at(0).toFloat(), 1.0f);
  app->put_PluginRatio(1.0f);  // the same value still emits
  EXPECT_EQ(ratios.count(), 3);
  app->put_PluginMode(1);  // the same mode emits nothing
  EXPECT_EQ(modes.count(), 1);
}

TEST_F(BridgeTest, FromTwoToOneTheDialogGoesAndTheControlsStay) {
  ZORAppObject* app = window->AppObject();
  // Mode 2 puts the controls into a dialog of their own, and mode 1 into the splitter.
  app->put_PluginMode(2);
  QPointer<QDialog> dialog = window->PluginPopupDialog();
  ASSERT_FALSE(dialog.isNull());
  app->put_PluginDialogTitle(QStringLiteral("Form"));
  EXPECT_EQ(app->get_PluginDialogTitle(), QStringLiteral("Form"));
  app->put_PluginMode(1);
  // The pointer is null without any event loop having run, so the dialog was deleted during the
  // call itself.
  EXPECT_TRUE(dialog.isNull());
  ASSERT_NE(window->PluginSplitter(), nullptr);
  // The controls sit in this stack. Had it still been a child of the dialog, Qt would have deleted
  // it and the controls along with the dialog.
  EXPECT_EQ(window->PluginStack()->parentWidget(), window->PluginSplitter());
  for (const char* name : {"reader", "config", "zavIrozov"}) EXPECT_FALSE(doubles[QString::fromLatin1(name)]->widget.isNull());
  // Six of the eight published objects: "app" has no widget in the stack, and "readerDialog" has a
  // dialog of its own.
  EXPECT_EQ(window->PluginStack()->count(), 6);
}

TEST_F(BridgeTest, TitleSettersWithoutTheirDialogChangeAndEmitNothing) {
  // Neither dialog exists yet, as the mode is still 0 and no reader dialog was shown. The title
  // lives in the dialog, so there is nowhere to keep it.
  ZORAppObject* app = window->AppObject();
  QSignalSpy plugin(app, &ZORAppObject::pluginDialogTitleChanged);
  QSignalSpy reader(app, &ZORAppObject::readerDialogTitleChanged);
  app->put_PluginDialogTitle(QStringLiteral("x"));
  app->put_ReaderDialogTitle(QStringLiteral("y"));
  EXPECT_EQ(plugin.count(), 0);
  EXPECT_EQ(reader.count(), 0);
  EXPECT_TRUE(app->get_PluginDialogTitle().isEmpty());
  EXPECT_TRUE(app->get_ReaderDialogTitle().isEmpty());
}

TEST_F(BridgeTest, TheReaderDialogTakesItsRectangleAndReportsOkAndCancel) {
  ZORAppObject* app = window->AppObject();
  app->ShowReaderDialogWithRect(0.1f, 0.1f, 0.8f, 0.8f);
  ASSERT_NE(window->ReaderDialog(), nullptr);
  // The fractions apply to the fixed 1920 x 1040 screen: 0.1 gives 192 and 104, 0.8 gives 1536 and
  // 832.
  EXPECT_EQ(window->ReaderDialog()->geometry(), QRect(192, 104, 1536, 832));

  QStringList order;
  QObject::connect(app, &ZORAppObject::readerDialogAccepted, app, [&](const QString& json) {
    order.append(QStringLiteral("accepted ") + json);
  });
  // Marked as modified so that accepting has something to save; without it the save would not be
  // certain to appear in the list.
  doubles[QStringLiteral("readerDialog")]->modified = true;
  events->clear();
  // Qt calls slots in the order they were connected, so this runs right after the first and copies
  // the events as they stand during the signal. Export and save are in by then, the close is not.
  QObject::connect(app, &ZORAppObject::readerDialogAccepted, app, [&] { order.append(events->join(',')); });
  app->browserReaderDialogAccepted();
  ASSERT_EQ(order.size(), 2);
  EXPECT_EQ(order[0], QStringLiteral("accepted {\"f\":\"1\"}"));
  EXPECT_EQ(order[1], QStringLiteral("readerDialog export,readerDialog save"));  // not closed yet
  EXPECT_TRUE(events->endsWith(QStringLiteral("readerDialog close")));

  // Two ways to reject are counted: the page's own call and the title bar's close. Both must reach
  // the page, which otherwise would wait for an answer that does not come.
  QSignalSpy rejected(app, &ZORAppObject::readerDialogRejected);
  app->ShowReaderDialog(true);
  app->browserReaderDialogRejected();
  app->ShowReaderDialog(true);
  ASSERT_TRUE(window->ReaderDialog()->isVisible());
  window->ReaderDialog()->close();  // the title bar's close
  EXPECT_EQ(rejected.count(), 2);
  EXPECT_FALSE(window->ReaderDialog()->isVisible());
}

TEST_F(BridgeTest, NavigationSavesModifiedDocumentsThenClosesAndReportsTheShownControl) {
  ZORAppObject* app = window->AppObject();
  QSignalSpy closed(app, &ZORAppObject::pluginClosed);
  RF_GetApp()->visibilityHook(RF_GetApp()->visibilityHookData, QStringLiteral("config"), true);
  EXPECT_EQ(window->CurrentPlugin(), QStringLiteral("config"));
  // One modified control is shown and the other is hidden. Both have to be saved, since leaving
  // the page closes them all.
  doubles[QStringLiteral("config")]->modified = true;
  doubles[QStringLiteral("reader")]->modified = true;
  events->clear();
  window->SetUrl(server.Url(QStringLiteral("/")));
  // A single signal that names the shown control, although more than one was closed.
  ASSERT_EQ(closed.count(), 1);
  EXPECT_EQ(closed.at(0).at(0).toString(), QStringLiteral("config"));
  const QStringList& e = *events;
  EXPECT_LT(e.indexOf(QStringLiteral("reader save")), e.indexOf(QStringLiteral("reader close")));
  EXPECT_LT(e.indexOf(QStringLiteral("config save")), e.indexOf(QStringLiteral("config close")));
  // The two comparisons above would also hold with no save at all, as indexOf gives -1 for a
  // missing entry. These checks rule that out.
  EXPECT_GE(e.indexOf(QStringLiteral("reader save")), 0);
  EXPECT_GE(e.indexOf(QStringLiteral("config save")), 0);
  EXPECT_TRUE(window->CurrentPlugin().isEmpty());
}

TEST_F(BridgeTest, GlobalParametersAreSharedAndTheLogKeepsNoValue) {
  ZORAppObject* app = window->AppObject();
  // An empty name and an unknown one both give an invalid value, which a caller can tell from a
  // parameter that was stored empty.
  EXPECT_FALSE(app->GetGlobalParameter(QString()).isValid());
  EXPECT_FALSE(app->GetGlobalParameter(QStringLiteral("never")).isValid());
  MessageCapture log;
  app->SetGlobalParameter(QStringLiteral("a"), QVariant(1));
  EXPECT_EQ(app->GetGlobalParameter(QStringLiteral("a")).toInt(), 1);
  // The value is read from the application object as well, which shows that the parameters are
  // kept there and not in one window.
  EXPECT_EQ(RF_GetApp()->globalParameters.value(QStringLiteral("a")).toInt(), 1);
  app->SetGlobalParameter(QStringLiteral("subject"), QStringLiteral("Jane Roe 1961-04-02"));
  // The log names the parameter, its type and its length but leaves out the content, since a page
  // may store personal data here.
  EXPECT_TRUE(log.Contains(QStringLiteral("SetGlobalParameter(subject, <QString, 19 characters>)")));
  EXPECT_FALSE(log.Contains(QStringLiteral("Jane")));
}

TEST_F(BridgeTest, OcspChangesAreLoggedWithTheOldAddress) {
  ZORAppObject* app = window->AppObject();
  // Set directly on the application object, before the spy and the log exist, so only the change
  // made by the page call is counted.
  RF_GetApp()->ocspUrl = QStringLiteral("http://ocsp.trial.example/");
  MessageCapture log;
  QSignalSpy changed(app, &ZORAppObject::ocspURLChanged);
  app->put_OCSPURL(QStringLiteral("http://127.0.0.1:9/"));
  EXPECT_TRUE(log.Contains(QStringLiteral("put_OCSPURL(http://127.0.0.1:9/), was \"http://ocsp.trial.example/\"")));
  EXPECT_EQ(app->get_OCSPURL(), QStringLiteral("http://127.0.0.1:9/"));
  EXPECT_EQ(changed.count(), 1);
}

TEST_F(BridgeTest, OnlyWebAddressesReachTheSystemBrowser) {
  struct Recorder : IZOR_UrlLauncher {
    void Open(const QUrl& url) override { opened.append(url.toString()); }
    QStringList opened;
  } recorder;
  // The launcher is shared by the whole process. The recorder is a local variable, so it has to be
  // taken out again before the test returns.
  IZOR_UrlLauncher::Replace(&recorder);
  ZORAppObject* app = window->AppObject();
  for (const char* text : {"", "file:///etc/passwd", "javascript:alert(1)", "ftp://host/x"})
    app->OpenUrlByNativeBrowser(QString::fromLatin1(text));
  app->OpenUrlByNativeBrowser(QStringLiteral("https://trial.example/help"));
  IZOR_UrlLauncher::Replace(nullptr);
  // Comparing the whole list proves two things: the web address went out, and the four before it
  // did not.
  EXPECT_EQ(recorder.opened, QStringList{QStringLiteral("https://trial.example/help")});
}

TEST_F(BridgeTest, ACancelledCaptureGivesNothingAndLeavesNoFile) {
  const QString file = TestRoot() + QStringLiteral("/capture.jpg");
  bool accept = false;
  // Stands in for the capture dialog: it writes a file, reports its path and returns whether the
  // user accepted. The path is filled in on a cancel too, so the caller can find the file and
  // delete it.
  Corvid_Hooks().capture = [&](ZORBrowserWindow*, int, QString* out) {
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write("JPEG");
    *out = file;
    return accept;
  };
  ZORAppObject* app = window->AppObject();
  EXPECT_EQ(app->TakePhoto(), QString());
  EXPECT_FALSE(QFile::exists(file));
  accept = true;
  EXPECT_EQ(app->TakePhoto(), QStringLiteral("SlBFRw=="));  // Base64 of "JPEG"
  // Also gone after success: the picture travels to the page as text, and no copy stays behind on
  // the disk.
  EXPECT_FALSE(QFile::exists(file));
}

// Without a test double the page's capture calls open the capture library's
// modal dialogs; cancelled, they give "" and leave no capture file.
TEST_F(BridgeTest, CancelledCapturesOpenTheCaptureDialogsAndGiveNothing) {
  HooksScope hooks;
  Corvid_Hooks().capture = nullptr;
  const QString dir = ZOR_CaptureDir();
  ASSERT_FALSE(dir.isEmpty());
  struct Row {
    const char* call;
    const char* dialogClass;
  };
  for (const Row& row : {Row{"TakePhoto", "ZORCaptureImageDialog"}, Row{"TakeVideo", "ZORCaptureVideoDialog"},
                         Row{"TakeAudio", "ZORAudioRecorderDialog"}}) {
    QString seen;
    bool cancelled = false;
    // Scheduled before the call because the call blocks inside the dialog's own event loop. The
    // timer fires in that loop and works the dialog from within.
    QTimer::singleShot(0, [&] {
      QDeadlineTimer deadline(10000);
      while (!QApplication::activeModalWidget() && !deadline.hasExpired()) QApplication::processEvents();
      QWidget* modal = QApplication::activeModalWidget();
      // With no dialog in time, `seen` stays empty and the class check below fails.
      if (!modal) return;
      seen = QString::fromLatin1(modal->metaObject()->className());
      // The dialog's own cancel button, as the user would press it.
      if (auto* audio = qobject_cast<ZORAudioRecorderDialog*>(modal)) {
        if (auto* button = audio->findChild<QPushButton*>(QStringLiteral("cancelButton"))) {
          button->click();
          cancelled = true;
        }
      } else if (auto* screen = modal->findChild<ZORCaptureWidgetBase*>()) {
        QQuickItem* button =
            screen->Screen() ? screen->Screen()->findChild<QQuickItem*>(QStringLiteral("cancelButton")) : nullptr;
        // Only a visible button counts, as the user could not press a hidden one. The screen is
        // made of Qt Quick items, so the button is worked by invoking its clicked signal by name.
        if (button && button->isVisible()) cancelled = QMetaObject::invokeMethod(button, "clicked");
      }
      // Closes the dialog in any case, so that a missing button does not leave the test hanging in
      // it. `cancelled` stays false and reports the failure.
      if (!cancelled) static_cast<QDialog*>(modal)->reject();
    });
    // A value the call would not return, so the empty result has to come from the call itself.
    QString result = QStringLiteral("unset");
    ASSERT_TRUE(QMetaObject::invokeMethod(window->AppObject(), row.call, Q_RETURN_ARG(QString, result))) << row.call;
    EXPECT_EQ(seen, QString::fromLatin1(row.dialogClass)) << row.call;
    EXPECT_TRUE(cancelled) << row.call;
    EXPECT_EQ(result, QString()) << row.call;
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList()) << row.call;
  }
}

TEST_F(BridgeTest, PlaceholdersAskTheWindowThroughTheHostCallbacks) {
  // Drops the doubles, so the factory now makes its placeholders.
  ZORControlFactory::Instance().Reset();
  auto placeholder = ZORControlFactory::Instance().Create(QStringLiteral("ridgecap"), window);
  ASSERT_NE(placeholder, nullptr);
  // Calls go by name through Qt's meta-object system, which is how a web channel reaches the
  // object too.
  QMetaObject::invokeMethod(placeholder->ChannelObject(), "SetVisible", Q_ARG(bool, true));
  EXPECT_EQ(window->CurrentPlugin(), QStringLiteral("ridgecap"));
  QMetaObject::invokeMethod(placeholder->ChannelObject(), "SetGeometry", Q_ARG(int, 10), Q_ARG(int, 20), Q_ARG(int, 300),
                            Q_ARG(int, 200));
  EXPECT_EQ(window->PluginStack()->geometry(), QRect(10, 20, 300, 200));
  auto office = ZORControlFactory::Instance().Create(QStringLiteral("zavIrozov"), window);
  // Starts as true, so that false must have been written by the placeholder.
  bool modified = true;
  ASSERT_TRUE(QMetaObject::invokeMethod(office->ChannelObject(), "isModified", Q_RETURN_ARG(bool, modified)));
  EXPECT_FALSE(modified);
  EXPECT_TRUE(QMetaObject::invokeMethod(office->ChannelObject(), "WebSave"));
  EXPECT_TRUE(QMetaObject::invokeMethod(office->ChannelObject(), "WebClose"));
}

// The main page's channel follows the page's origin.
TEST_F(BridgeTest, APageOfAnotherOriginFindsNoApp) {
  // The page reports through its title, which the test can read without touching the bridge. It
  // first notes whether a transport exists, then sets the mode and shows the change it hears
  // about.
  const QByteArray page =
      "<html><head><title>p</title><script src=\"qrc:///qtwebchannel/qwebchannel.js\"></script><script>"
      "window.addEventListener('load', function() {"
      " if (typeof qt === 'undefined' || !qt.webChannelTransport) { document.title = 'no-app'; return; }"
      " new QWebChannel(qt.webChannelTransport, function(ch) {"
      "  ch.objects.app.get_PluginMode(function(m) {"
      "   ch.objects.app.pluginModeChanged.connect(function(v) { document.title = 'mode ' + v; });"
      "   document.title = 'app ' + m + ' ' + (typeof ch.objects.reader) + ' ' + (typeof ch.objects.config);"
      "   ch.objects.app.put_PluginMode(1); }); }); });"
      "</script></head><body>p</body></html>";
  server.SetRoute("/", Html(page));
  QWebEngineView* view = window->WebView();
  window->SetUrl(server.Url(QStringLiteral("/")));
  // "mode 1" needs the whole round trip: the page's call reaches the facade, and the facade's
  // signal comes back to the page.
  EXPECT_TRUE(WaitUntil([&] { return view->title() == QStringLiteral("mode 1"); }, 30000))
      << view->title().toStdString();
  // The same server under another host name is another origin.
  QUrl other = server.Url(QStringLiteral("/"));
  other.setHost(QStringLiteral("localhost"));
  window->SetUrl(other);
  EXPECT_TRUE(WaitUntil([&] { return view->title() == QStringLiteral("no-app"); }, 30000))
      << view->title().toStdString();
  EXPECT_EQ(view->page()->webChannel(), nullptr);
}

// The window's own server on 12345, when the port is free on this machine.
TEST(BridgeWindowPort, TheWindowsSocketServesTheFacadeOnLoopbackOnly) {
  HooksScope hooks;
  RecordingPrompt prompt;
  QTcpServer probe;
  // Tried first, so that a port in use skips the test instead of failing it. The probe is closed
  // again so that the window can take the port.
  if (!probe.listen(QHostAddress::LocalHost, kWebChannelPort)) GTEST_SKIP() << "port 12345 in use on this machine";
  probe.close();
  Corvid corvid(QStringList{QStringLiteral("Corvid")});
  QWebEngineProfile profile;
  auto* window = new ZORBrowserWindow(&corvid, &profile);
  // Another program may take the port between the probe and the window; that is no fault of the
  // window, so the test is skipped then too.
  if (!window->SocketChannel()) {
    delete window;
    GTEST_SKIP() << "port 12345 taken meanwhile by another program";
  }
  if (vl_test::tool_installed("ss")) {
    QProcess ss;
    ss.start(QStringLiteral("ss"), {QStringLiteral("-ltnH"), QStringLiteral("sport = :12345")});
    ASSERT_TRUE(ss.waitForFinished(10000));
    const QStringList lines = QString::fromLocal8Bit(ss.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    // Each listening socket on this port must be bound to the loopback address. One line with a
    // wildcard address would mean that other machines could connect.
    for (const QString& line : lines) EXPECT_TRUE(line.contains(QStringLiteral("127.0.0.1:12345"))) << line.toStdString();
  }
  ChannelClient client;
  ASSERT_TRUE(client.Open(kWebChannelPort));
  EXPECT_EQ(client.Init().keys().size(), kObjectNames.size());
  EXPECT_EQ(client.Invoke(QStringLiteral("app"), QStringLiteral("get_PluginMode")).toInt(-1), 0);
  // The window is deleted by hand while the application object and the profile it was made with
  // still exist.
  delete window;
}

// The production entries: the real controls behind facades of their page API.
TEST_F(BridgeTest, TheDesignerCertificateFingerprintAndOfficeControlsArePublishedThroughTheirFacades) {
  // The doubles registered by SetUp are removed, so that the real controls can take their names.
  ZORControlFactory::Instance().Reset();
  ZOR_RegisterProductionControls();
  struct Row {
    const char* name;
    const char* widgetClass;
    std::vector<const char*> members;
  };
  for (const Row& row : {Row{"config", "GridwrightActiveX", {"OpenFile", "SaveURL", "Save", "GetFieldsJson", "Reset",
                                                              "put_SURL", "documentReady", "isModifiedChanged"}},
                         Row{"ridgecap", "RidgecapActiveX", {"SetVisible", "SetGeometry", "GetThumbnail", "SetUID",
                                                             "SetFPParams", "GetFPParams", "Clear"}},
                         Row{"keywright", "KeywrightActiveX", {"makeCertSuccess", "makeCertFailed", "SetCertParams",
                                                               "put_UserAPI", "put_LockParams"}},
                         Row{"batchsmith", "BatchsmithActiveX", {"makeSingleCertSuccess", "batchMakeCertFinished",
                                                                 "put_CertUploadAPI"}},
                         Row{"zavIrozov", "ZavIrozovActiveX", {"WebOpen", "WebOpenLocal", "WebSave", "WebPrint",
                                                               "WebClose", "put_SURL", "isModified",
                                                               "isModifiedChanged", "urlSaveFailed"}}}) {
    auto control = ZORControlFactory::Instance().Create(QString::fromLatin1(row.name), window);
    ASSERT_NE(control, nullptr) << row.name;
    EXPECT_STREQ(control->Widget()->metaObject()->className(), row.widgetClass);
    const QMetaObject* face = control->ChannelObject()->metaObject();
    QStringList names;
    // Counts from 0 and not from the class's own offset, so an inherited widget method would turn
    // up in the list as well.
    for (int i = 0; i < face->methodCount(); ++i) names.append(QString::fromLatin1(face->method(i).name()));
    for (const char* member : row.members) EXPECT_TRUE(names.contains(QString::fromLatin1(member))) << member;
    // Apart from widget methods, the list has the designer's GetGridwright, a member that must
    // stay out of the page's reach.
    for (const char* widgetMember : {"close", "hide", "setStyleSheet", "setWindowTitle", "grab", "GetGridwright"})
      EXPECT_FALSE(names.contains(QString::fromLatin1(widgetMember))) << row.name << " " << widgetMember;
    EXPECT_EQ(face->indexOfProperty("geometry"), -1);
    // The control asks the window to show it through the host callback.
    QMetaObject::invokeMethod(control->ChannelObject(), "SetVisible", Q_ARG(bool, true));
    EXPECT_EQ(window->CurrentPlugin(), QString::fromLatin1(row.name));
    // Hidden again, so that the next row's control has to bring itself to the front.
    QMetaObject::invokeMethod(control->ChannelObject(), "SetVisible", Q_ARG(bool, false));
  }
  // The designer runs an engine, so the window saves and closes it.
  auto designer = ZORControlFactory::Instance().Create(QStringLiteral("config"), window);
  ASSERT_NE(designer, nullptr);
  EXPECT_TRUE(designer->HasEngine());
  EXPECT_FALSE(designer->IsModified());
  // The office control's page calls reach the control, and with no document
  // there is nothing for the window to save.
  auto office = ZORControlFactory::Instance().Create(QStringLiteral("zavIrozov"), window);
  ASSERT_NE(office, nullptr);
  const QString target = server.Url(QStringLiteral("/upload")).toString();
  ASSERT_TRUE(QMetaObject::invokeMethod(office->ChannelObject(), "put_SURL", Q_ARG(QString, target)));
  // The address is read back from the widget and from the facade, which shows that the facade
  // passes the call on instead of keeping a value of its own.
  EXPECT_EQ(office->Widget()->property("sURL").toString(), target);
  EXPECT_EQ(office->ChannelObject()->property("sURL").toString(), target);
  EXPECT_FALSE(office->IsModified());
  // Preset to true, so the false has to come from the call: with no document open there is nothing
  // to save.
  bool saved = true;
  ASSERT_TRUE(QMetaObject::invokeMethod(office->ChannelObject(), "WebSave", Q_RETURN_ARG(bool, saved)));
  EXPECT_FALSE(saved);
  ZORControlFactory::Instance().Reset();
}

// The assist page follows the main page's rule.
TEST_F(BridgeTest, TheAssistPageHasTheChannelOnlyOnTheServersOrigin) {
  server.SetRoute("/assist", Html("<html><body>assist</body></html>"));
  QWebEnginePage* assist = window->AssistView()->page();
  QUrl other = server.Url(QStringLiteral("/assist"));
  other.setHost(QStringLiteral("localhost"));
  window->AppObject()->SetAssistUrl(other.toString());
  // The channel is decided as soon as the address is set, before the page loads. Otherwise a
  // foreign document could start with the bridge still attached.
  EXPECT_EQ(assist->webChannel(), nullptr);
  window->AppObject()->SetAssistUrl(server.Url(QStringLiteral("/assist")).toString());
  EXPECT_EQ(assist->webChannel(), window->AssistChannel());
  ASSERT_TRUE(WaitUntil([&] { return assist->url() == server.Url(QStringLiteral("/assist")); }, 20000));
  // Checked again after the load, since the page's own change of address could have taken the
  // channel away.
  EXPECT_EQ(assist->webChannel(), window->AssistChannel());
  window->AppObject()->SetAssistUrl(other.toString());
  ASSERT_TRUE(WaitUntil([&] { return assist->url() == other; }, 20000));
  EXPECT_EQ(assist->webChannel(), nullptr);
}

namespace {

// The window with the client's own page class (the production one).
class BridgePageTest : public BridgeTest {
 protected:
  // The hook is set first, because the window asks for its page while the base SetUp creates it.
  void SetUp() override {
    Corvid_Hooks().createPage = [](QWebEngineProfile* profile, QObject* parent) -> QWebEnginePage* {
      return new ZORWebPage(profile, parent);
    };
    BridgeTest::SetUp();
  }
};

// A null strip gives an empty list, so a missing strip fails on the count and does not crash. Only
// direct children are taken, which leaves out buttons nested deeper.
QList<QToolButton*> Buttons(QWidget* strip) {
  return strip ? strip->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly) : QList<QToolButton*>();
}

}  // namespace

// A page of the server that sends itself elsewhere (no SetUrl, no typed
// address): the next document, of another origin, never sees the bridge.
TEST_F(BridgePageTest, APageThatNavigatesItselfToAnotherOriginLeavesTheBridgeBehind) {
  QUrl other = server.Url(QStringLiteral("/other"));
  other.setHost(QStringLiteral("localhost"));
  // The script runs in the page's head and records what it finds right then, so a bridge present
  // merely at the start of the document would be noticed too.
  const QByteArray probe =
      "<html><head><title>p</title><script>"
      "document.title = (typeof qt !== 'undefined' && qt.webChannelTransport) ? 'bridge' : 'no-bridge';"
      "</script></head><body>p</body></html>";
  server.SetRoute("/other", Html(probe));
  server.SetRoute("/", Html("<html><head><title>p</title><script>"
                            "document.title = (typeof qt !== 'undefined' && qt.webChannelTransport) ? 'home' : 'bare';"
                            "</script></head><body>home</body></html>"));
  QWebEngineView* view = window->WebView();
  // The fixture must really have the production page class here; with another page, the result
  // would say nothing about the client.
  ASSERT_NE(qobject_cast<ZORWebPage*>(view->page()), nullptr);
  window->SetUrl(server.Url(QStringLiteral("/")));
  ASSERT_TRUE(WaitUntil([&] { return view->title() == QStringLiteral("home"); }, 30000)) << view->title().toStdString();
  view->page()->runJavaScript(QStringLiteral("location.href = '%1';").arg(other.toString()));
  // Both possible titles contain "bridge", so the wait ends with either outcome, and the exact
  // comparison below tells which one it was. Waiting for the good title alone would turn a failure
  // into a time-out.
  ASSERT_TRUE(WaitUntil([&] { return view->title().contains(QStringLiteral("bridge")); }, 30000))
      << view->title().toStdString();
  EXPECT_EQ(view->title(), QStringLiteral("no-bridge"));
  EXPECT_EQ(view->page()->webChannel(), nullptr);
  // Back on the server's origin through the page itself: the bridge returns.
  view->page()->runJavaScript(QStringLiteral("location.href = '%1';").arg(server.Url(QStringLiteral("/")).toString()));
  EXPECT_TRUE(WaitUntil([&] { return view->title() == QStringLiteral("home"); }, 30000)) << view->title().toStdString();
  EXPECT_EQ(view->page()->webChannel(), window->PageChannel());
}

// The strips sit at the controls' top right edge, and their buttons toggle
// the toolbars or save and close.
TEST_F(BridgeTest, TheButtonStripsSitTopRightAndTheirButtonsToggleOrClose) {
  ControlDouble* reader = doubles["reader"];
  ControlDouble* office = doubles["zavIrozov"];
  ControlDouble* dialogReader = doubles["readerDialog"];
  ASSERT_TRUE(reader && office && dialogReader);
  // Three different widths, so that a strip laid out against the wrong control lands at a wrong
  // place.
  reader->widget->resize(800, 600);
  office->widget->resize(600, 500);
  dialogReader->widget->resize(700, 400);
  window->LayoutButtonStrips();
  // Lengths go through the same scaling as the window's sizes, one axis at a time, so the expected
  // places hold on screens of any density.
  auto x = [](int pixels) { return RF_ScaleSizeByDpi(QSize(pixels, 0)).width(); };
  auto y = [](int pixels) { return RF_ScaleSizeByDpi(QSize(0, pixels)).height(); };
  const QSize stripSize = RF_ScaleSizeByDpi(QSize(56, 22));
  EXPECT_EQ(window->ReaderStrip()->parentWidget(), reader->widget.data());
  // At a scale of one this is 800 - 56 - 48 = 696 from the left and 11 from the top. The strips
  // with one button subtract 22 in place of 56: 530 in the office control and 630 in the dialog's
  // reader.
  EXPECT_EQ(window->ReaderStrip()->geometry(), QRect(QPoint(800 - x(56) - x(48), y(11)), stripSize));
  EXPECT_EQ(window->OfficeStrip()->parentWidget(), office->widget.data());
  EXPECT_EQ(window->OfficeStrip()->geometry(), QRect(QPoint(600 - x(22) - x(48), y(11)), stripSize));
  EXPECT_EQ(window->ReaderDialogStrip()->parentWidget(), dialogReader->widget.data());
  EXPECT_EQ(window->ReaderDialogStrip()->geometry(), QRect(QPoint(700 - x(22) - x(48), y(11)), stripSize));
  ASSERT_EQ(Buttons(window->ReaderStrip()).size(), 2);
  ASSERT_EQ(Buttons(window->OfficeStrip()).size(), 1);
  ASSERT_EQ(Buttons(window->ReaderDialogStrip()).size(), 1);
  for (QToolButton* button : Buttons(window->ReaderStrip())) {
    EXPECT_EQ(button->iconSize(), RF_ScaleSizeByDpi(QSize(22, 22)));
    EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
  }

  events->clear();
  // Two clicks on the same button turn the tool bars on and off again: it goes by what the control
  // reports as visible.
  Buttons(window->ReaderStrip()).at(0)->click();
  Buttons(window->ReaderStrip()).at(0)->click();
  Buttons(window->ReaderDialogStrip()).at(0)->click();
  EXPECT_EQ(*events, (QStringList{"reader toolbars on", "reader toolbars off", "readerDialog toolbars on"}));

  // Exit: the modified document is saved, then the controls close and the
  // page hears which one was shown.
  ZORAppObject* app = window->AppObject();
  RF_GetApp()->visibilityHook(RF_GetApp()->visibilityHookData, QStringLiteral("reader"), true);
  QSignalSpy closed(app, &ZORAppObject::pluginClosed);
  reader->modified = true;
  events->clear();
  // The second button is the exit, and it goes through the same saving and closing as leaving the
  // page.
  Buttons(window->ReaderStrip()).at(1)->click();
  ASSERT_GE(events->size(), 2);
  // As indexOf gives -1 for a missing entry, the next line is needed to show that a save took
  // place.
  EXPECT_LT(events->indexOf(QStringLiteral("reader save")), events->indexOf(QStringLiteral("reader close")));
  EXPECT_GE(events->indexOf(QStringLiteral("reader save")), 0);
  ASSERT_EQ(closed.count(), 1);
  EXPECT_EQ(closed.at(0).at(0).toString(), QStringLiteral("reader"));
  EXPECT_FALSE(window->ReaderStrip()->isVisible());
  events->clear();
  Buttons(window->OfficeStrip()).at(0)->click();
  EXPECT_TRUE(events->contains(QStringLiteral("zavIrozov close")));
}

// Landscape mode sets the screen's update mask and tells the page; an
// orientation event reaches the page as 1 for landscape, else 0.
TEST_F(BridgeTest, LandscapeModeAndOrientationReachThePage) {
  ZORAppObject* app = window->AppObject();
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  // The screen belongs to the whole process, so its mask is kept here and put back at the end.
  const Qt::ScreenOrientations savedMask = screen->orientationUpdateMask();
  ChannelClient client;
  ASSERT_TRUE(client.Open(gate->ServerPort()));
  client.Init();
  client.ConnectSignal(QStringLiteral("app"), QStringLiteral("landscapeModeChanged"));
  client.ConnectSignal(QStringLiteral("app"), QStringLiteral("orientationChanged"));
  QSignalSpy modes(app, &ZORAppObject::landscapeModeChanged);
  QSignalSpy orientations(app, &ZORAppObject::orientationChanged);

  client.Invoke(QStringLiteral("app"), QStringLiteral("put_LandscapeMode"), {true});
  EXPECT_EQ(screen->orientationUpdateMask(), Qt::LandscapeOrientation | Qt::InvertedLandscapeOrientation);
  // The default handed to toBool is the opposite of the expected value, here and in the reads
  // below, so a missing reply fails the check.
  EXPECT_EQ(client.Invoke(QStringLiteral("app"), QStringLiteral("get_LandscapeMode")).toBool(false), true);
  ASSERT_EQ(modes.count(), 1);
  EXPECT_EQ(modes.at(0).at(0).toBool(), true);
  EXPECT_TRUE(WaitUntil([&] { return client.Got(QStringLiteral("app"), QStringLiteral("landscapeModeChanged")); }, 10000));
  client.Invoke(QStringLiteral("app"), QStringLiteral("put_LandscapeMode"), {false});
  EXPECT_EQ(screen->orientationUpdateMask(), Qt::PortraitOrientation | Qt::LandscapeOrientation |
                                                 Qt::InvertedPortraitOrientation | Qt::InvertedLandscapeOrientation);
  EXPECT_EQ(client.Invoke(QStringLiteral("app"), QStringLiteral("get_LandscapeMode")).toBool(true), false);

  EXPECT_EQ(client.Invoke(QStringLiteral("app"), QStringLiteral("get_Orentation")).toInt(-1),
            int(screen->primaryOrientation()));
  const bool landscape = screen->primaryOrientation() == Qt::LandscapeOrientation ||
                         screen->primaryOrientation() == Qt::InvertedLandscapeOrientation;
  EXPECT_EQ(client.Invoke(QStringLiteral("app"), QStringLiteral("get_Landscape")).toBool(!landscape), landscape);

  // Covers both portrait and both landscape directions: the inverted ones must count the same as
  // the upright ones.
  const struct {
    Qt::ScreenOrientation orientation;
    int sent;
  } rows[] = {{Qt::PortraitOrientation, 0}, {Qt::InvertedLandscapeOrientation, 1}, {Qt::LandscapeOrientation, 1},
              {Qt::InvertedPortraitOrientation, 0}};
  client.Send({{QStringLiteral("type"), 4}});  // idle again: the next updates may come
  for (const auto& row : rows) {
    // Emptied for each row, so a count of 1 belongs to this event. sendEvent delivers directly, so
    // the signal has already fired when it returns.
    orientations.clear();
    QScreenOrientationChangeEvent event(screen, row.orientation);
    QCoreApplication::sendEvent(window.data(), &event);
    ASSERT_EQ(orientations.count(), 1) << int(row.orientation);
    EXPECT_EQ(orientations.at(0).at(0).toInt(), row.sent) << int(row.orientation);
  }
  EXPECT_TRUE(WaitUntil([&] { return client.Got(QStringLiteral("app"), QStringLiteral("orientationChanged")); }, 10000));
  screen->setOrientationUpdateMask(savedMask);
}

// Speech: without an engine the calls do nothing; with one, what the page
// says moves the engine and its state reaches the page.
TEST_F(BridgeTest, SpeechCallsReachTheEngineOrDoNothingWithoutOne) {
  ChannelClient client;
  ASSERT_TRUE(client.Open(gate->ServerPort()));
  client.Init();
  client.ConnectSignal(QStringLiteral("app"), QStringLiteral("ttsStateChanged"));
  QTextToSpeech* engine = window->TextToSpeech();
  // Whether an engine exists depends on the machine, so both outcomes are tested and none is
  // skipped.
  if (!engine) {
    for (const char* method : {"TTSSay", "TTSPause", "TTSResume", "TTSStop"})
      client.Invoke(QStringLiteral("app"), QString::fromLatin1(method),
                    QString::fromLatin1(method) == QLatin1String("TTSSay") ? QJsonArray{QStringLiteral("hello")} : QJsonArray{});
    client.Invoke(QStringLiteral("app"), QStringLiteral("SetTTSVolume"), {0.5});
    // Each call above has waited for its reply, so a state change caused by them would have had
    // its chance to arrive.
    EXPECT_FALSE(client.Got(QStringLiteral("app"), QStringLiteral("ttsStateChanged")));
    return;
  }
  client.Invoke(QStringLiteral("app"), QStringLiteral("SetTTSVolume"), {0.25});
  // The tolerance allows for engines that store the volume in coarser steps.
  EXPECT_NEAR(engine->volume(), 0.25, 0.01);
  QSignalSpy states(window->AppObject(), &ZORAppObject::ttsStateChanged);
  client.Invoke(QStringLiteral("app"), QStringLiteral("TTSSay"), {QStringLiteral("Visit one is due.")});
  // The engine works asynchronously, so the first state change is waited for. The spy was made
  // before the call and cannot miss it.
  ASSERT_TRUE(WaitUntil([&] { return !states.isEmpty(); }, 20000)) << int(engine->state());
  // Speaking, or the engine's error where the machine has no sound output.
  EXPECT_TRUE(states.at(0).at(0).toInt() == int(QTextToSpeech::Speaking) ||
              states.at(0).at(0).toInt() == int(QTextToSpeech::BackendError))
      << states.at(0).at(0).toInt();
  EXPECT_TRUE(WaitUntil([&] { return client.Got(QStringLiteral("app"), QStringLiteral("ttsStateChanged")); }, 10000));
  client.Invoke(QStringLiteral("app"), QStringLiteral("TTSStop"));
  EXPECT_TRUE(WaitUntil([&] { return engine->state() != QTextToSpeech::Speaking; }, 20000));
}

// A client that closes its socket takes its transport along; the server
// goes on accepting, and a new client gets the objects.
TEST_F(BridgeTest, AClosedClientsTransportIsDeletedAndTheServerKeepsAccepting) {
  // Watched pointers, collected as the clients connect. They turn null by themselves when a
  // transport is deleted, so the test can see it without keeping one alive.
  QList<QPointer<WebSocketTransport>> transports;
  QObject::connect(wrapper.get(), &WebSocketClientWrapper::clientConnected,
                   [&](WebSocketTransport* transport) { transports.append(transport); });
  {
    ChannelClient first;
    ASSERT_TRUE(first.Open(gate->ServerPort()));
    EXPECT_EQ(first.Init().keys().size(), kObjectNames.size());
    ASSERT_EQ(transports.size(), 1);
    ASSERT_FALSE(transports.first().isNull());
    first.socket.close();
    // The deletion is posted and not immediate, so each turn of the wait carries out pending
    // deletions before it looks.
    EXPECT_TRUE(WaitUntil([&] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return transports.first().isNull();
    }, 10000));
  }
  ChannelClient second;
  ASSERT_TRUE(second.Open(gate->ServerPort()));
  EXPECT_EQ(second.Init().keys().size(), kObjectNames.size());
  EXPECT_EQ(second.Invoke(QStringLiteral("app"), QStringLiteral("get_PluginMode")).toInt(-1), 0);
  ASSERT_EQ(transports.size(), 2);
  EXPECT_FALSE(transports.last().isNull());
}

// A client whose call opened a modal box disconnects while the box is up:
// its transport and socket stay until the call has returned, then go.
TEST_F(BridgeTest, AClientLeavingDuringItsModalBoxIsDeletedAfterTheBoxCloses) {
  QList<QPointer<WebSocketTransport>> transports;
  QObject::connect(wrapper.get(), &WebSocketClientWrapper::clientConnected,
                   [&](WebSocketTransport* transport) { transports.append(transport); });
  ChannelClient client;
  ASSERT_TRUE(client.Open(gate->ServerPort()));
  ASSERT_FALSE(client.Init().isEmpty());
  ASSERT_EQ(transports.size(), 1);
  const int alert = client.MethodIndex(QStringLiteral("app"), QStringLiteral("Alert"));
  ASSERT_GE(alert, 0);
  // Real boxes, with their own event loop.
  UserPrompt::Replace(nullptr);
  bool boxShown = false;
  bool aliveAfterDisconnect = false;
  bool closedWhileShown = false;
  bool serverSideClosed = false;
  // The transport is a child of the server's end of the connection, which gives the test a way to
  // that socket.
  auto* serverSocket = qobject_cast<QWebSocket*>(transports.first()->parent());
  ASSERT_NE(serverSocket, nullptr);
  QObject::connect(serverSocket, &QWebSocket::disconnected, [&] { serverSideClosed = true; });
  // Runs inside the box's event loop. While no box is up, it schedules itself again after 20 ms,
  // which is why it has a name and is caught by reference.
  std::function<void()> whileShown = [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
      QTimer::singleShot(20, whileShown);
      return;
    }
    boxShown = true;
    // Drops the connection at once, without a closing handshake, as a client that dies would.
    client.socket.abort();
    // Let the server side see the disconnection, and any deletion it posts,
    // inside the box's loop.
    QDeadlineTimer settle(500);
    while (!settle.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Both facts are recorded while the box is still open. Seen later, they would not show that
    // the transport outlived its connection during the call.
    closedWhileShown = serverSideClosed;
    aliveAfterDisconnect = !transports.first().isNull();
    // Closing the box lets the blocked call return. Only after that may the transport go, since
    // the code returning from the call still uses it.
    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->click();
  };
  QTimer::singleShot(0, whileShown);
  // Sent without waiting for the answer: the client's socket is gone before the call returns, so
  // no reply could reach it.
  client.Send({{QStringLiteral("type"), 6},
               {QStringLiteral("object"), QStringLiteral("app")},
               {QStringLiteral("method"), alert},
               {QStringLiteral("args"), QJsonArray{QStringLiteral("Tips"), QStringLiteral("Hello")}},
               {QStringLiteral("id"), 900}});
  EXPECT_TRUE(WaitUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return boxShown && transports.first().isNull();
  }, 20000));
  UserPrompt::Replace(&prompt);
  EXPECT_TRUE(boxShown);
  EXPECT_TRUE(closedWhileShown);
  EXPECT_TRUE(aliveAfterDisconnect);
  // The server goes on serving.
  ChannelClient next;
  ASSERT_TRUE(next.Open(gate->ServerPort()));
  ASSERT_FALSE(next.Init().isEmpty());
  EXPECT_EQ(next.Invoke(QStringLiteral("app"), QStringLiteral("get_PluginMode")).toInt(-1), 0);
}

// A navigation request to another origin that never commits (a reply
// without content, as a download or a 204 gives): the server's page stays
// and its bridge keeps working.
TEST_F(BridgePageTest, ANavigationThatDoesNotCommitLeavesTheServersPageItsBridge) {
  QUrl other = server.Url(QStringLiteral("/nothing"));
  other.setHost(QStringLiteral("localhost"));
  TestRoute empty;
  // A 204 reply has no document, so the browser stays on the page it shows although a request went
  // out.
  empty.status = 204;
  empty.reason = "No Content";
  server.SetRoute("/nothing", empty);
  server.SetRoute("/", Html("<html><head><title>p</title><script src=\"qrc:///qtwebchannel/qwebchannel.js\"></script>"
                            "<script>var app = null;"
                            "new QWebChannel(qt.webChannelTransport, function(ch) { app = ch.objects.app;"
                            " document.title = 'ready'; });"
                            "function ask() { app.get_PluginMode(function(m) { document.title = 'mode ' + m; }); }"
                            "</script></head><body>home</body></html>"));
  QWebEngineView* view = window->WebView();
  window->SetUrl(server.Url(QStringLiteral("/")));
  ASSERT_TRUE(WaitUntil([&] { return view->title() == QStringLiteral("ready"); }, 30000)) << view->title().toStdString();
  view->page()->runJavaScript(QStringLiteral("location.href = '%1';").arg(other.toString()));
  // The server's list of requests proves that the navigation really started; without this, the
  // checks below could pass because nothing had happened yet.
  ASSERT_TRUE(WaitUntil([&] {
    for (const TestRequest& request : server.Requests())
      if (request.target == "/nothing") return true;
    return false;
  }, 20000));
  // A condition that stays false simply lets events run for a second, so a bridge taken away late
  // would still be noticed.
  WaitUntil([] { return false; }, 1000);
  EXPECT_EQ(view->url(), server.Url(QStringLiteral("/")));
  // Uses the `app` object the page got before the attempt. An answer shows that the old connection
  // still works, not just that a channel is set.
  view->page()->runJavaScript(QStringLiteral("ask();"));
  EXPECT_TRUE(WaitUntil([&] { return view->title() == QStringLiteral("mode 0"); }, 20000)) << view->title().toStdString();
  EXPECT_EQ(view->page()->webChannel(), window->PageChannel());
}

namespace {

// The window with the production controls: the real reader and designer.
class BridgeRealControlsTest : public BridgeTest {
 protected:
  // Called from the base SetUp, so the window is built with real controls. `doubles` stays empty,
  // and tests on this fixture must not use it.
  void RegisterControls() override { ZOR_RegisterProductionControls(); }
};

// Starts at 0 and so includes inherited members, which is what makes the check for absent widget
// members meaningful.
QStringList MemberNames(const QMetaObject* meta) {
  QStringList names;
  for (int i = 0; i < meta->methodCount(); ++i) names.append(QString::fromLatin1(meta->method(i).name()));
  for (int i = 0; i < meta->propertyCount(); ++i) names.append(QString::fromLatin1(meta->property(i).name()));
  return names;
}

}  // namespace

// "reader" and "readerDialog" are real reader controls behind a face that
// carries the control's own members and none of its widget's.
TEST_F(BridgeRealControlsTest, TheReaderControlsArePublishedThroughAFaceOfTheirOwnMembers) {
  for (const char* name : {"reader", "readerDialog"}) {
    IZOR_PluginControl* control = window->Control(QString::fromLatin1(name));
    ASSERT_NE(control, nullptr) << name;
    auto* reader = qobject_cast<VellumReaderActiveX*>(control->Widget());
    ASSERT_NE(reader, nullptr) << name;
    EXPECT_TRUE(control->HasEngine());
    QObject* face = control->ChannelObject();
    // The object in the page's channel must be this very face, or the checks below would describe
    // something a page does not get.
    ASSERT_EQ(window->PageChannel()->registeredObjects().value(QString::fromLatin1(name)), face);
    const QStringList names = MemberNames(face->metaObject());
    // Every member the control declares itself, in the control's order.
    const QMetaObject& own = VellumReaderActiveX::staticMetaObject;
    for (int i = own.methodOffset(); i < own.methodCount(); ++i) {
      const QMetaMethod method = own.method(i);
      const int at = face->metaObject()->indexOfMethod(method.methodSignature().constData());
      ASSERT_GE(at, 0) << method.methodSignature().constData();
      // Positions are compared from each class's own offset, since the two inherit different
      // numbers of methods.
      EXPECT_EQ(at - face->metaObject()->methodOffset(), i - own.methodOffset());
      EXPECT_EQ(face->metaObject()->method(at).parameterNames(), method.parameterNames());
    }
    for (const char* widgetMember : {"close", "hide", "show", "setStyleSheet", "setWindowTitle", "grab", "update",
                                     "windowTitle", "geometry", "styleSheet"})
      EXPECT_FALSE(names.contains(QString::fromLatin1(widgetMember))) << name << " " << widgetMember;
    // Even with no widget member listed, a face derived from QWidget would carry them; it has to
    // be a plain object.
    EXPECT_EQ(qobject_cast<QWidget*>(face), nullptr);
    // A property read and write through the face are the control's.
    EXPECT_EQ(face->property("version").toString(), reader->version());
    // Connected by signature text, because the face is known here just as a QObject and its signal
    // can be found by name only.
    QSignalSpy changed(face, SIGNAL(userNameChanged(QString)));
    EXPECT_TRUE(face->setProperty("userName", QStringLiteral("Ann Example")));
    EXPECT_EQ(reader->userName(), QStringLiteral("Ann Example"));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("Ann Example"));
    // The window's tool-bar button and the control agree.
    control->ShowToolbars(false);
    EXPECT_FALSE(reader->showToolbars());
    EXPECT_FALSE(control->ToolbarsVisible());
    control->ShowToolbars(true);
    EXPECT_TRUE(reader->showToolbars());
    EXPECT_FALSE(control->IsModified());
  }
  // The face outlives a control that went: calls answer defaults.
  auto made = ZORControlFactory::Instance().Create(QStringLiteral("reader"), window);
  ASSERT_NE(made, nullptr);
  QPointer<QObject> face = made->ChannelObject();
  // Deletes the widget beneath the control. A page may still hold the face at such a moment, so
  // the face has to notice and answer without it.
  delete made->Widget();
  EXPECT_TRUE(face->property("version").toString().isEmpty());
  EXPECT_FALSE(made->HasEngine());
}

// End to end: a page of the configured server, with the toolkit's
// qwebchannel.js, calls "app", the real reader control and the real designer
// control, and receives their signals.
TEST_F(BridgeRealControlsTest, APageCallsAppTheRealReaderAndTheRealDesigner) {
  // The page appends each event to its title, separated by '|', which gives the test the whole
  // sequence. The first note also shows that the widget methods close and hide are undefined on
  // the reader.
  const QByteArray page =
      "<html><head><title>p</title><script src=\"qrc:///qtwebchannel/qwebchannel.js\"></script><script>"
      "var seen = [];"
      "function note(t) { seen.push(t); document.title = seen.join('|'); }"
      "new QWebChannel(qt.webChannelTransport, function(ch) {"
      " var app = ch.objects.app, reader = ch.objects.reader, config = ch.objects.config;"
      " note('version ' + reader.version + ' ' + (typeof reader.close) + ' ' + (typeof reader.hide));"
      " reader.userNameChanged.connect(function(v) { note('reader user ' + v); });"
      " reader.showToolbarsChanged.connect(function(v) { note('reader toolbars ' + v); });"
      " app.pluginModeChanged.connect(function(v) { note('mode ' + v); });"
      " config.userNameChanged.connect(function(v) { note('config user ' + v); });"
      " app.get_PluginMode(function(m) {"
      "  note('app ' + m);"
      "  reader.put_UserName('Ann Example');"
      "  reader.put_ShowToolbars(false);"
      "  config.put_UserName('Bo Example');"
      "  app.put_PluginMode(1); }); });"
      "</script></head><body>p</body></html>";
  server.SetRoute("/", Html(page));
  auto* reader = qobject_cast<VellumReaderActiveX*>(window->Control(QStringLiteral("reader"))->Widget());
  auto* designer = qobject_cast<GridwrightActiveX*>(window->Control(QStringLiteral("config"))->Widget());
  ASSERT_NE(reader, nullptr);
  ASSERT_NE(designer, nullptr);
  QWebEngineView* view = window->WebView();
  window->SetUrl(server.Url(QStringLiteral("/")));
  // The mode change is the last call the page makes, so the earlier calls have been sent by the
  // time its signal is seen.
  ASSERT_TRUE(WaitUntil([&] { return view->title().contains(QStringLiteral("mode 1")); }, 30000))
      << view->title().toStdString();
  const QStringList seen = view->title().split(QLatin1Char('|'));
  EXPECT_EQ(seen.value(0), QStringLiteral("version %1 undefined undefined").arg(reader->version()));
  EXPECT_TRUE(seen.contains(QStringLiteral("app 0")));
  // The controls' signals may arrive after the mode's, so they get a wait of their own and no
  // order among them is required.
  EXPECT_TRUE(WaitUntil([&] {
    const QStringList now = view->title().split(QLatin1Char('|'));
    return now.contains(QStringLiteral("reader user Ann Example")) && now.contains(QStringLiteral("reader toolbars false")) &&
           now.contains(QStringLiteral("config user Bo Example"));
  }, 20000)) << view->title().toStdString();
  // The calls reached the controls themselves.
  EXPECT_EQ(reader->userName(), QStringLiteral("Ann Example"));
  EXPECT_FALSE(reader->showToolbars());
  EXPECT_EQ(designer->userName(), QStringLiteral("Bo Example"));
  // The mode a page sets ends up in the application object's browserState, which SetUp and
  // TearDown put back to 0.
  EXPECT_EQ(RF_GetApp()->browserState, 1);
}
