// A get_PluginMode call of the page object "app" through the WebChannel
// socket wiring (the window's gate, transports and channel), request to
// reply, against a plain QWebSocket text echo on loopback.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>

#include "app/browser/corvid.h"
#include "app/browser/zor_browser_window.h"
#include "app/browser/zor_webchannel_transport.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/network/rf_network_limits.h"
#include "reader/framework/network/rf_websocket_gate.h"

namespace {

// Times one request and its reply over loopback WebSockets, through a QWebChannel behind
// CRF_WebSocketGate and against a bare echo server. Bench sets up the process once: environment,
// application, window, then both servers, and bench() hands the same instance to each benchmark.
// Client sockets live on the thread that built the servers, so Open and RoundTrip spin a nested
// event loop that lets both ends make progress. The channel benchmark first asks for the object
// descriptions to learn the method's number, then repeats the call.
struct Bench {
  QTemporaryDir dir;
  std::unique_ptr<QApplication> app;
  std::unique_ptr<Corvid> corvid;
  std::unique_ptr<QWebEngineProfile> profile;
  ZORBrowserWindow* window = nullptr;
  std::unique_ptr<CRF_WebSocketGate> gate;
  std::unique_ptr<WebSocketClientWrapper> wrapper;
  std::unique_ptr<QWebChannel> channel;
  std::unique_ptr<QWebSocketServer> echo;

  Bench() {
    // These must be set before QApplication and RF_StartApp run, which may read them. HOME becomes
    // the folder "home" inside the temporary directory, so the settings of the user running the
    // benchmark are left alone.
    for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
      const QString folder = dir.path() + "/" + QString::fromLatin1(var).toLower();
      QDir().mkpath(folder);
      qputenv(var, QFile::encodeName(folder));
    }
    // Lets the benchmark run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // QApplication keeps references to argc and argv for its whole life, so they are static and
    // not locals of this constructor.
    static int argc = 1;
    static char name[] = "bench_webchannel_call";
    static char* argv[] = {name, nullptr};
    // Qt WebEngine needs shared OpenGL contexts, and the attribute has to be set before the
    // application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    app = std::make_unique<QApplication>(argc, argv);
    RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("Corvid"), dir.path() + "/program");
    corvid = std::make_unique<Corvid>(QStringList{QStringLiteral("Corvid")});
    profile = std::make_unique<QWebEngineProfile>();
    window = new ZORBrowserWindow(corvid.get(), profile.get());
    gate = std::make_unique<CRF_WebSocketGate>(QStringLiteral("ORB WebChannel Server"), QWebSocketServer::NonSecureMode,
                                               rf_net::kWebChannelMaxConnections, rf_net::kWebChannelMaxMessageBytes);
    gate->Listen(0);
    wrapper = std::make_unique<WebSocketClientWrapper>(gate.get());
    channel = std::make_unique<QWebChannel>();
    // Connected before any client can arrive, so each accepted transport is attached to the
    // channel.
    QObject::connect(wrapper.get(), &WebSocketClientWrapper::clientConnected, channel.get(), &QWebChannel::connectTo);
    // Publishes the window's own page objects under the same names, so a call over the socket
    // reaches the same objects as a call from a page.
    const auto objects = window->PageChannel()->registeredObjects();
    for (auto it = objects.begin(); it != objects.end(); ++it) channel->registerObject(it.key(), it.value());
    echo = std::make_unique<QWebSocketServer>(QStringLiteral("echo"), QWebSocketServer::NonSecureMode);
    // Port 0 lets the system pick a free port; the benchmark reads it back with serverPort().
    echo->listen(QHostAddress::LocalHost, 0);
    QObject::connect(echo.get(), &QWebSocketServer::newConnection, [this] {
      QWebSocket* socket = echo->nextPendingConnection();
      // The signal is wired straight to the same socket's send slot, so no code of our own runs
      // between receiving and replying.
      QObject::connect(socket, &QWebSocket::textMessageReceived, socket, &QWebSocket::sendTextMessage);
    });
  }
};

Bench& bench() {
  // Built on the first call and held by pointer, so it is not destroyed during static destruction
  // at exit, when tearing down Qt objects would come too late.
  static Bench* b = new Bench();
  return *b;
}

// Sends one text and runs the loop until the next text arrives.
void RoundTrip(QWebSocket& socket, const QString& text, QString* reply) {
  QEventLoop loop;
  // Connected before the text is sent, so the reply cannot be missed. The lambda refers to locals
  // of this call, which is why the connection is cut before returning.
  auto connection = QObject::connect(&socket, &QWebSocket::textMessageReceived, &loop, [&](const QString& r) {
    if (reply) *reply = r;
    loop.quit();
  });
  socket.sendTextMessage(text);
  loop.exec();
  QObject::disconnect(connection);
}

bool Open(QWebSocket& socket, quint16 port) {
  QEventLoop loop;
  // Either signal ends the wait; the socket state then tells whether the connection was made.
  QObject::connect(&socket, &QWebSocket::connected, &loop, &QEventLoop::quit);
  QObject::connect(&socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
  socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)));
  loop.exec();
  return socket.state() == QAbstractSocket::ConnectedState;
}

void BM_GetPluginModeOverTheSocketChannel(benchmark::State& state) {
  Bench& b = bench();
  QWebSocket socket;
  if (!Open(socket, b.gate->ServerPort())) {
    state.SkipWithError("no connection");
    return;
  }
  QString reply;
  // Type 3 is the QWebChannel init request. Its reply describes each registered object under
  // "data", with methods as pairs of name and number.
  RoundTrip(socket, QStringLiteral("{\"type\":3,\"id\":1}"), &reply);
  int method = -1;
  const QJsonObject app = QJsonDocument::fromJson(reply.toUtf8()).object()["data"].toObject()["app"].toObject();
  // The number depends on the order of methods in the class, so it is looked up at run time. A
  // pair such as ["get_PluginMode", 40] sets method to 40.
  for (const QJsonValue& m : app["methods"].toArray())
    if (m.toArray().at(0).toString() == QLatin1String("get_PluginMode")) method = m.toArray().at(1).toInt();
  const QString call = QStringLiteral("{\"type\":6,\"object\":\"app\",\"method\":%1,\"args\":[],\"id\":2}").arg(method);
  // The id can stay 2 because each call waits for its reply before the next is sent.
  for (auto _ : state) RoundTrip(socket, call, nullptr);
}
// Much of a round trip is waiting in the event loop, which CPU time would leave out, so wall-clock
// time is used.
BENCHMARK(BM_GetPluginModeOverTheSocketChannel)->UseRealTime();

void BM_PlainWebSocketEcho(benchmark::State& state) {
  Bench& b = bench();
  QWebSocket socket;
  if (!Open(socket, b.echo->serverPort())) {
    state.SkipWithError("no connection");
    return;
  }
  // Has the form of the channel's call, so both benchmarks send about the same number of bytes.
  // The echo server does not interpret it.
  const QString text = QStringLiteral("{\"type\":6,\"object\":\"app\",\"method\":40,\"args\":[],\"id\":2}");
  for (auto _ : state) RoundTrip(socket, text, nullptr);
}
BENCHMARK(BM_PlainWebSocketEcho)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
