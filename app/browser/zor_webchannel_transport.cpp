#include "app/browser/zor_webchannel_transport.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMetaMethod>
#include <QStringList>
#include <QWebSocket>

#include "reader/framework/network/rf_websocket_gate.h"

namespace {

// The message types of Qt's WebChannel protocol that name an object's members.
enum MessageType { kSignalMessage = 1, kPropertyUpdateMessage = 2, kInitMessage = 3, kInvokeMethodMessage = 6,
  kConnectToSignalMessage = 7, kDisconnectFromSignalMessage = 8, kSetPropertyMessage = 9, kResponseMessage = 10 };

int OwnMethodCount() { return QObject::staticMetaObject.methodCount(); }
int OwnPropertyCount() { return QObject::staticMetaObject.propertyCount(); }

QStringList OwnMethodNames() {
  QStringList names;
  for (int i = 0; i < OwnMethodCount(); ++i) {
    const QString name = QString::fromLatin1(QObject::staticMetaObject.method(i).name());
    if (!names.contains(name)) names.append(name);
  }
  return names;
}

// An index as the channel reads it: a whole number, else none (-1).
bool OwnIndex(const QJsonValue& index, int count) {
  const int value = index.toInt(-1);
  return value >= 0 && value < count;
}

// A call names its method by index or by name (a name may carry its
// argument list).
bool OwnMethod(const QJsonValue& method) {
  if (method.isString()) return OwnMethodNames().contains(method.toString().section(QLatin1Char('('), 0, 0).trimmed());
  return OwnIndex(method, OwnMethodCount());
}

QJsonArray WithoutOwnEntries(const QJsonArray& entries, int indexAt, int count) {
  QJsonArray kept;
  for (const QJsonValue& entry : entries)
    if (!OwnIndex(entry.toArray().at(indexAt), count)) kept.append(entry);
  return kept;
}

// An object's description: methods and signals as [name, index], properties
// as [index, name, notify, value].
QJsonObject WithoutOwnMembers(QJsonObject description) {
  for (const char* kind : {"methods", "signals"})
    if (description.contains(QLatin1String(kind)))
      description[QLatin1String(kind)] = WithoutOwnEntries(description.value(QLatin1String(kind)).toArray(), 1, OwnMethodCount());
  if (description.contains(QStringLiteral("properties")))
    description[QStringLiteral("properties")] =
        WithoutOwnEntries(description.value(QStringLiteral("properties")).toArray(), 0, OwnPropertyCount());
  return description;
}

// Objects a call returns or a signal carries come with their description.
QJsonValue WithoutOwnMembersInside(const QJsonValue& value) {
  if (value.isArray()) {
    QJsonArray array = value.toArray();
    for (int i = 0; i < array.size(); ++i) array[i] = WithoutOwnMembersInside(array.at(i));
    return array;
  }
  if (!value.isObject()) return value;
  QJsonObject object = value.toObject();
  for (auto it = object.begin(); it != object.end(); ++it) it.value() = WithoutOwnMembersInside(it.value());
  if (object.value(QStringLiteral("__QObject*__")).toBool() && object.value(QStringLiteral("data")).isObject())
    object[QStringLiteral("data")] = WithoutOwnMembers(object.value(QStringLiteral("data")).toObject());
  return object;
}

QJsonObject WithoutOwnKeys(QJsonObject map, int count) {
  for (const QString& key : map.keys()) {
    bool number = false;
    const int index = key.toInt(&number);
    if (number && index >= 0 && index < count) map.remove(key);
  }
  return map;
}

}  // namespace

bool ZORChannelMemberFilter::Admits(const QJsonObject& incoming) {
  switch (incoming.value(QStringLiteral("type")).toInt()) {
    case kInitMessage:
      m_initIds.append(incoming.value(QStringLiteral("id")));
      return true;
    case kInvokeMethodMessage: return !OwnMethod(incoming.value(QStringLiteral("method")));
    case kConnectToSignalMessage:
    case kDisconnectFromSignalMessage: return !OwnIndex(incoming.value(QStringLiteral("signal")), OwnMethodCount());
    case kSetPropertyMessage: return !OwnIndex(incoming.value(QStringLiteral("property")), OwnPropertyCount());
    default: return true;
  }
}

QJsonObject ZORChannelMemberFilter::Outgoing(QJsonObject message) {
  const int type = message.value(QStringLiteral("type")).toInt();
  const QString data = QStringLiteral("data");
  if (type == kResponseMessage) {
    if (m_initIds.removeOne(message.value(QStringLiteral("id")))) {
      QJsonObject objects = message.value(data).toObject();
      for (auto it = objects.begin(); it != objects.end(); ++it) it.value() = WithoutOwnMembers(it.value().toObject());
      message[data] = objects;
    }
    message[data] = WithoutOwnMembersInside(message.value(data));
  } else if (type == kSignalMessage) {
    message[QStringLiteral("args")] = WithoutOwnMembersInside(message.value(QStringLiteral("args")));
  } else if (type == kPropertyUpdateMessage) {
    QJsonArray updates = message.value(data).toArray();
    for (int i = 0; i < updates.size(); ++i) {
      QJsonObject update = updates.at(i).toObject();
      update[QStringLiteral("signals")] = WithoutOwnKeys(update.value(QStringLiteral("signals")).toObject(), OwnMethodCount());
      update[QStringLiteral("properties")] =
          WithoutOwnMembersInside(WithoutOwnKeys(update.value(QStringLiteral("properties")).toObject(), OwnPropertyCount()));
      updates[i] = update;
    }
    message[data] = updates;
  }
  return message;
}

QString ZORChannelMemberFilter::PageScript() {
  // The engine's transport object is taken from "qt" now, or caught when the
  // engine sets it later, and kept in this closure only: the page sees a
  // transport with the same send and onmessage that applies the rules
  // above. "qt" and its transport property can then be neither replaced nor
  // deleted by the page.
  static const char* const source =
      "(function() {"
      " var mc = %1, pc = %2, names = %3, inits = [], engine = null, handler = null;"
      " function index(v, n) { return typeof v === 'number' && Math.floor(v) === v && v >= 0 && v < n; }"
      " function ownMethod(m) {"
      "  return typeof m === 'string' ? names.indexOf(m.split('(')[0].trim()) >= 0 : index(m, mc); }"
      " function entries(a, at, n) {"
      "  return Array.isArray(a) ? a.filter(function(e) { return !(Array.isArray(e) && index(e[at], n)); }) : a; }"
      " function describe(d) {"
      "  if (!d || typeof d !== 'object') return d;"
      "  if ('methods' in d) d.methods = entries(d.methods, 1, mc);"
      "  if ('signals' in d) d.signals = entries(d.signals, 1, mc);"
      "  if ('properties' in d) d.properties = entries(d.properties, 0, pc);"
      "  return d; }"
      " function inside(v) {"
      "  if (!v || typeof v !== 'object') return v;"
      "  for (var k in v) v[k] = inside(v[k]);"
      "  if (v['__QObject*__'] === true) v.data = describe(v.data);"
      "  return v; }"
      " function keys(m, n) {"
      "  if (m && typeof m === 'object') for (var k in m) if (/^[0-9]+$/.test(k) && +k < n) delete m[k];"
      "  return m; }"
      " function deliver(m) { if (typeof handler === 'function') handler({data: JSON.stringify(m)}); }"
      " function received(event) {"
      "  var m = event && event.data;"
      "  try { if (typeof m === 'string') m = JSON.parse(m); } catch (e) { return; }"
      "  if (!m || typeof m !== 'object') return;"
      "  if (m.type === 10) {"
      "   var at = inits.indexOf(m.id);"
      "   if (at >= 0) { inits.splice(at, 1); for (var o in m.data) m.data[o] = describe(m.data[o]); }"
      "   m.data = inside(m.data);"
      "  } else if (m.type === 1) { m.args = inside(m.args); }"
      "  else if (m.type === 2 && Array.isArray(m.data)) m.data.forEach(function(u) {"
      "   if (u && typeof u === 'object') { keys(u.signals, mc); u.properties = inside(keys(u.properties, pc)); } });"
      "  deliver(m); }"
      " var transport = {};"
      " Object.defineProperty(transport, 'send', {value: function(text) {"
      "  var m; try { m = JSON.parse(String(text)); } catch (e) { return; }"
      "  if (!m || typeof m !== 'object' || !engine) return;"
      "  if (m.type === 3) inits.push(m.id);"
      "  if ((m.type === 6 && ownMethod(m.method)) || ((m.type === 7 || m.type === 8) && index(m.signal, mc)) ||"
      "      (m.type === 9 && index(m.property, pc))) {"
      "   if (m.type === 6 && 'id' in m) setTimeout(function() { deliver({type: 10, id: m.id, data: null}); }, 0);"
      "   return; }"
      "  engine.send(String(text)); }});"
      // The engine hands a message to whatever qt.webChannelTransport.onmessage
      // reads, so that reads the filter; the page's handler is kept apart.
      " Object.defineProperty(transport, 'onmessage', {get: function() { return received; },"
      "  set: function(h) { handler = h; }});"
      " Object.freeze(transport);"
      " function take(t) { engine = t || null; if (engine) engine.onmessage = received; }"
      " var found = window.qt;"
      " if (found && found.webChannelTransport) take(found.webChannelTransport);"
      " var qt = {};"
      " Object.defineProperty(qt, 'webChannelTransport', {get: function() { return engine ? transport : undefined; },"
      "  set: take, enumerable: true});"
      " Object.freeze(qt);"
      " try { delete window.qt; } catch (e) {}"
      " Object.defineProperty(window, 'qt', {value: qt, writable: false, enumerable: true, configurable: false});"
      "})();";
  return QString::fromLatin1(source).arg(OwnMethodCount()).arg(OwnPropertyCount()).arg(
      QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(OwnMethodNames())).toJson(QJsonDocument::Compact)));
}

QJsonObject ZORChannelMemberFilter::RefusalReply(const QJsonObject& call) {
  return {{QStringLiteral("type"), kResponseMessage},
          {QStringLiteral("id"), call.value(QStringLiteral("id"))},
          {QStringLiteral("data"), QJsonValue()}};
}

WebSocketTransport::WebSocketTransport(QWebSocket* socket) : QWebChannelAbstractTransport(socket), m_socket(socket) {
  connect(socket, &QWebSocket::textMessageReceived, this, &WebSocketTransport::textMessageReceived);
  connect(socket, &QWebSocket::disconnected, this, &WebSocketTransport::socketDisconnected);
  // Deleted with its socket (as its child): nothing is left to schedule then.
  connect(socket, &QObject::destroyed, this, [this] { m_socket = nullptr; });
}

WebSocketTransport::~WebSocketTransport() {
  if (m_socket) m_socket->deleteLater();
}

void WebSocketTransport::sendMessage(const QJsonObject& message) {
  if (m_socket)
    m_socket->sendTextMessage(
        QString::fromUtf8(QJsonDocument(m_filter.Outgoing(message)).toJson(QJsonDocument::Compact)));
}

void WebSocketTransport::textMessageReceived(const QString& messageData) {
  QJsonParseError error;
  const QJsonDocument message = QJsonDocument::fromJson(messageData.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError) {
    qWarning() << "Failed to parse text message as JSON object:" << messageData << "Error is:" << error.errorString();
    return;
  }
  if (!message.isObject()) {
    qWarning() << "Received JSON message that is not an object: " << messageData;
    return;
  }
  // Handled from the event loop, not inside the socket's reading: a call
  // may open a modal box, and the socket must not be read again, closed or
  // freed by the box's loop while its own frame is still below.
  const QJsonObject object = message.object();
  if (!m_filter.Admits(object)) {
    qWarning() << "Refused WebChannel message naming a member of QObject itself:" << messageData;
    if (object.value(QStringLiteral("type")).toInt() == kInvokeMethodMessage && object.contains(QStringLiteral("id")))
      sendMessage(ZORChannelMemberFilter::RefusalReply(object));
    return;
  }
  QMetaObject::invokeMethod(
      this,
      [this, object] {
        ++m_handling;
        emit messageReceived(object, this);
        // Deleted from here, the deletion waits for the loop that delivered
        // this call.
        if (--m_handling == 0 && m_disconnected) deleteLater();
      },
      Qt::QueuedConnection);
}

void WebSocketTransport::socketDisconnected() {
  m_disconnected = true;
  // Deleted inside a nested loop (a box a call of this client opened), the
  // transport and its socket would be gone when the call returns into them.
  if (m_handling == 0) deleteLater();
}

WebSocketClientWrapper::WebSocketClientWrapper(CRF_WebSocketGate* server, QObject* parent)
    : QObject(parent), m_server(server) {
  connect(server, &CRF_WebSocketGate::accepted, this, &WebSocketClientWrapper::handleNewConnection);
}

void WebSocketClientWrapper::handleNewConnection(QWebSocket* socket) {
  // The socket leaves the gate for the wrapper; the transport (its child)
  // goes with it.
  socket->setParent(this);
  auto* transport = new WebSocketTransport(socket);
  m_transports.removeAll(nullptr);
  m_transports.append(transport);
  emit clientConnected(transport);
}
