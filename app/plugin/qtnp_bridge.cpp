#include "app/plugin/qtnp_bridge.h"

#include <QApplication>
#include <QByteArray>
#include <QGenericArgument>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#include "app/plugin/qtnp_bindable.h"
#include "app/plugin/qtnp_factory.h"

namespace {

// One library per copy of the bridge: each plug-in library links its own.
struct BridgeState {
  const QtNPLibrary* library = nullptr;
  int initCount = 0;
  std::unique_ptr<QtNPFactory> factory;
  QByteArray programPath;
  QByteArray mimeDescription;
  QByteArray name;
  QByteArray description;
  // The GUI application object the bridge made, with the argument storage
  // it keeps pointers to.
  std::unique_ptr<QApplication> application;
  int argc = 1;
  std::vector<char*> argv;
  // The browser's table, kept when it carries the scripting calls.
  NPNetscapeFuncs browser{};
  bool scripting = false;
  bool events = false;  // the calls that carry signals to the page are there
};

BridgeState& State() {
  static BridgeState state;
  return state;
}

QtNPFactory* Factory() {
  BridgeState& state = State();
  if (!state.factory && state.library && state.library->makeFactory) {
    state.factory = state.library->makeFactory();
    if (state.factory) {
      state.mimeDescription = state.factory->mimeTypes().join(QLatin1Char(';')).toLatin1();
      state.name = state.factory->pluginName().toUtf8();
      state.description = state.factory->pluginDescription().toUtf8();
    }
  }
  return state.factory.get();
}

void EnsureApplication() {
  if (QCoreApplication::instance()) return;
  BridgeState& state = State();
  state.argv = {state.programPath.data(), nullptr};
  state.argc = 1;
  state.application = std::make_unique<QApplication>(state.argc, state.argv.data());
  if (state.library && state.library->applicationCreated) state.library->applicationCreated();
}

// ---- scripting: the page's calls by name

// The page's object for one control. Only the members the control's own
// classes declare are reachable, none of QWidget's or QObject's (close,
// hide, setStyleSheet, deleteLater...): the page drives the control, not
// its window.
struct ScriptObject : NPObject {
  QPointer<QObject> control;
};

int FirstOwnMethod(const QMetaObject* meta) {
  return meta->inherits(&QWidget::staticMetaObject) ? QWidget::staticMetaObject.methodCount()
                                                    : QObject::staticMetaObject.methodCount();
}
int FirstOwnProperty(const QMetaObject* meta) {
  return meta->inherits(&QWidget::staticMetaObject) ? QWidget::staticMetaObject.propertyCount()
                                                    : QObject::staticMetaObject.propertyCount();
}

QByteArray IdentifierName(NPIdentifier name) {
  const NPNetscapeFuncs& browser = State().browser;
  if (!name || !browser.identifierisstring(name)) return QByteArray();
  NPUTF8* text = browser.utf8fromidentifier(name);
  if (!text) return QByteArray();
  QByteArray out(text);
  browser.memfree(text);
  return out;
}

QObject* ControlOf(NPObject* object) {
  return object ? static_cast<ScriptObject*>(object)->control.data() : nullptr;
}

QVariant FromNP(const NPVariant& value) {
  switch (value.type) {
    case NPVariantType_Bool:
      return value.value.boolValue;
    case NPVariantType_Int32:
      return value.value.intValue;
    case NPVariantType_Double:
      return value.value.doubleValue;
    case NPVariantType_String:
      return QString::fromUtf8(value.value.stringValue.UTF8Characters,
                               static_cast<int>(value.value.stringValue.UTF8Length));
    default:
      return QVariant();
  }
}

// The browser frees the text of a result with its own allocator.
void ToNP(const QVariant& value, NPVariant* out) {
  out->type = NPVariantType_Void;
  if (!value.isValid()) return;
  switch (static_cast<int>(value.type())) {
    case QMetaType::Bool:
      out->type = NPVariantType_Bool;
      out->value.boolValue = value.toBool();
      return;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::UChar:
      out->type = NPVariantType_Int32;
      out->value.intValue = value.toInt();
      return;
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
      out->type = NPVariantType_Double;
      out->value.doubleValue = value.toDouble();
      return;
    default:
      break;
  }
  if (!value.canConvert<QString>()) return;
  const QByteArray text = value.toString().toUtf8();
  auto* chars = static_cast<NPUTF8*>(State().browser.memalloc(static_cast<uint32_t>(text.size()) + 1));
  if (!chars) return;
  std::memcpy(chars, text.constData(), static_cast<size_t>(text.size()) + 1);
  out->type = NPVariantType_String;
  out->value.stringValue = NPString{chars, static_cast<uint32_t>(text.size())};
}

// The page's value as the parameter's type; a missing one (null,
// undefined) as the type's default.
bool ArgumentAs(const NPVariant& value, int type, QVariant* out) {
  QVariant variant = FromNP(value);
  // A QVariant parameter takes the page's value as it is (no variant
  // converts to the QVariant type itself).
  if (type == QMetaType::QVariant) {
    *out = variant;
    return true;
  }
  if (!variant.isValid()) {
    *out = QVariant(type, nullptr);
    return true;
  }
  if (!variant.convert(type)) return false;
  *out = variant;
  return true;
}

// A public slot or invokable of the control's own with that name taking
// that many arguments; -1 when there is none.
int FindMethod(const QObject* control, const QByteArray& name, uint32_t count) {
  const QMetaObject* meta = control->metaObject();
  for (int i = meta->methodCount() - 1; i >= FirstOwnMethod(meta); --i) {
    const QMetaMethod method = meta->method(i);
    if (method.access() != QMetaMethod::Public || method.methodType() == QMetaMethod::Signal ||
        method.methodType() == QMetaMethod::Constructor)
      continue;
    if (method.name() == name && method.parameterCount() == static_cast<int>(count)) return i;
  }
  return -1;
}

int FindProperty(const QObject* control, const QByteArray& name) {
  const QMetaObject* meta = control->metaObject();
  const int index = name.isEmpty() ? -1 : meta->indexOfProperty(name.constData());
  return index >= FirstOwnProperty(meta) ? index : -1;
}

NPObject* ScriptAllocate(NPP, NPClass*) { return new ScriptObject(); }
void ScriptDeallocate(NPObject* object) { delete static_cast<ScriptObject*>(object); }
void ScriptInvalidate(NPObject* object) { static_cast<ScriptObject*>(object)->control = nullptr; }

bool ScriptHasMethod(NPObject* object, NPIdentifier name) {
  const QObject* control = ControlOf(object);
  if (!control) return false;
  const QByteArray text = IdentifierName(name);
  const QMetaObject* meta = control->metaObject();
  for (int i = FirstOwnMethod(meta); i < meta->methodCount(); ++i) {
    const QMetaMethod method = meta->method(i);
    if (method.name() == text && method.access() == QMetaMethod::Public &&
        method.methodType() != QMetaMethod::Signal)
      return true;
  }
  return false;
}

bool ScriptInvoke(NPObject* object, NPIdentifier name, const NPVariant* args, uint32_t count, NPVariant* result) {
  if (result) result->type = NPVariantType_Void;
  QObject* control = ControlOf(object);
  constexpr uint32_t kMaxArguments = 10;  // what a meta call carries
  if (!control || count > kMaxArguments || (count && !args)) return false;
  const int index = FindMethod(control, IdentifierName(name), count);
  if (index < 0) return false;
  const QMetaMethod method = control->metaObject()->method(index);
  std::array<QVariant, kMaxArguments> values;
  std::array<QGenericArgument, kMaxArguments> generic;
  for (uint32_t i = 0; i < count; ++i) {
    const int type = method.parameterType(static_cast<int>(i));
    if (!ArgumentAs(args[i], type, &values[i])) return false;
    // A QVariant parameter points at the variant itself, any other at its value.
    const void* data = type == QMetaType::QVariant ? static_cast<const void*>(&values[i]) : values[i].constData();
    generic[i] = QGenericArgument(QMetaType::typeName(type), data);
  }
  QVariant answer;
  QGenericReturnArgument returned;
  if (method.returnType() == QMetaType::QVariant) {
    returned = QGenericReturnArgument(method.typeName(), &answer);
  } else if (method.returnType() != QMetaType::Void) {
    answer = QVariant(method.returnType(), nullptr);
    returned = QGenericReturnArgument(method.typeName(), answer.data());
  }
  if (!method.invoke(control, Qt::DirectConnection, returned, generic[0], generic[1], generic[2], generic[3],
                     generic[4], generic[5], generic[6], generic[7], generic[8], generic[9]))
    return false;
  if (result) ToNP(answer, result);
  return true;
}

bool ScriptHasProperty(NPObject* object, NPIdentifier name) {
  const QObject* control = ControlOf(object);
  return control && FindProperty(control, IdentifierName(name)) >= 0;
}

bool ScriptGetProperty(NPObject* object, NPIdentifier name, NPVariant* result) {
  if (!result) return false;
  result->type = NPVariantType_Void;
  const QObject* control = ControlOf(object);
  const int index = control ? FindProperty(control, IdentifierName(name)) : -1;
  if (index < 0) return false;
  const QMetaProperty property = control->metaObject()->property(index);
  if (!property.isReadable()) return false;
  ToNP(property.read(control), result);
  return true;
}

bool ScriptSetProperty(NPObject* object, NPIdentifier name, const NPVariant* value) {
  QObject* control = ControlOf(object);
  const int index = control && value ? FindProperty(control, IdentifierName(name)) : -1;
  if (index < 0) return false;
  const QMetaProperty property = control->metaObject()->property(index);
  QVariant converted;
  if (!property.isWritable() || !ArgumentAs(*value, property.userType(), &converted)) return false;
  return property.write(control, converted);
}

// The control's signals to the page: a signal runs the function the page
// put on the plug-in's element under the signal's name, with the signal's
// arguments. Every own signal of the control is connected to the relay by
// index; the relay takes the call in its meta call.
class SignalRelay : public QObject {
 public:
  SignalRelay(QObject* control, NPP instance) : control_(control), instance_(instance) {
    const QMetaObject* meta = control->metaObject();
    const int base = QObject::staticMetaObject.methodCount();
    for (int i = FirstOwnMethod(meta); i < meta->methodCount(); ++i)
      if (meta->method(i).methodType() == QMetaMethod::Signal && meta->method(i).access() == QMetaMethod::Public)
        QMetaObject::connect(control, i, this, base + i, Qt::DirectConnection);
  }

  int qt_metacall(QMetaObject::Call call, int id, void** arguments) override {
    id = QObject::qt_metacall(call, id, arguments);
    if (id < 0 || call != QMetaObject::InvokeMetaMethod) return id;
    if (control_ && id < control_->metaObject()->methodCount()) Deliver(control_->metaObject()->method(id), arguments);
    return -1;
  }

 private:
  void Deliver(const QMetaMethod& signal, void** arguments) {
    const NPNetscapeFuncs& browser = State().browser;
    if (!State().events) return;
    NPObject* element = nullptr;
    if (browser.getvalue(instance_, NPNVPluginElementNPObject, &element) != NPERR_NO_ERROR || !element) return;
    NPVariant handler{};
    handler.type = NPVariantType_Void;
    if (browser.getproperty(instance_, element, browser.getstringidentifier(signal.name().constData()), &handler) &&
        handler.type == NPVariantType_Object) {
      std::vector<NPVariant> values(static_cast<size_t>(signal.parameterCount()));
      for (int i = 0; i < signal.parameterCount(); ++i)
        ToNP(QVariant(signal.parameterType(i), arguments[i + 1]), &values[static_cast<size_t>(i)]);
      NPVariant result{};
      result.type = NPVariantType_Void;
      if (browser.invokeDefault(instance_, handler.value.objectValue, values.data(),
                                static_cast<uint32_t>(values.size()), &result))
        browser.releasevariantvalue(&result);
      for (NPVariant& value : values) browser.releasevariantvalue(&value);
    }
    browser.releasevariantvalue(&handler);
    browser.releaseobject(element);
  }

  QPointer<QObject> control_;
  NPP instance_;
};

NPClass kScriptClass{NP_CLASS_STRUCT_VERSION,
                     ScriptAllocate,
                     ScriptDeallocate,
                     ScriptInvalidate,
                     ScriptHasMethod,
                     ScriptInvoke,
                     nullptr,
                     ScriptHasProperty,
                     ScriptGetProperty,
                     ScriptSetProperty,
                     nullptr,
                     nullptr,
                     nullptr};

// The control of one plug-in instance; null when the page's object went.
// On X11 the browser's window (its XEmbed socket) holds the control's
// window; the foreign window object only refers to it, deleting it leaves
// the browser's window alone.
struct Instance {
  QPointer<QObject> control;
  std::unique_ptr<QWindow> socket;
  NPObject* script = nullptr;  // the page's object, made on first request
  std::unique_ptr<SignalRelay> relay;
};

// Whether the toolkit runs, or will run, on X11: only there the browser's
// window id is one the control's window can be put into.
bool OnX11() {
  if (qApp) return QGuiApplication::platformName() == QLatin1String("xcb");
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  return platform.isEmpty() ? !qEnvironmentVariableIsEmpty("DISPLAY") : platform.startsWith("xcb");
}

// Puts the control's window into the browser's one; false when the toolkit
// cannot reach that window (another platform, an id that is no window).
bool Embed(Instance& holder, QWidget& widget, WId id) {
  if (holder.socket && holder.socket->winId() == id) return true;
  if (!OnX11()) return false;
  std::unique_ptr<QWindow> socket(QWindow::fromWinId(id));
  if (!socket) return false;
  widget.winId();  // the control's native window, to be put in
  QWindow* own = widget.windowHandle();
  if (!own) return false;
  own->setParent(socket.get());
  holder.socket = std::move(socket);  // a former socket goes only now
  return true;
}

NPError NewInstance(NPMIMEType pluginType, NPP instance, uint16_t, int16_t argc, char* argn[], char* argv[],
                    NPSavedData*) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  instance->pdata = nullptr;
  if (State().initCount < 1) return NPERR_INVALID_PLUGIN_ERROR;
  QtNPFactory* factory = Factory();
  if (!factory || !pluginType) return NPERR_INVALID_PLUGIN_ERROR;
  EnsureApplication();
  // A bindable control takes the instance, its type and the element's
  // parameters while it is constructed.
  QtNPBindable::Binding binding{instance, QString::fromLatin1(pluginType), {}};
  for (int16_t i = 0; argn && argv && i < argc; ++i)
    if (argn[i]) binding.parameters.insert(QByteArray(argn[i]), argv[i] ? QByteArray(argv[i]) : QByteArray());
  QtNPBindable::SetPending(&binding);
  QObject* control = factory->createObject(binding.mimeType);
  QtNPBindable::SetPending(nullptr);
  if (!control) return NPERR_INVALID_PLUGIN_ERROR;
  auto holder = std::make_unique<Instance>();
  holder->control = control;
  holder->relay = std::make_unique<SignalRelay>(control, instance);
  instance->pdata = holder.release();
  return NPERR_NO_ERROR;
}

NPError DestroyInstance(NPP instance, NPSavedData** save) {
  if (save) *save = nullptr;
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  std::unique_ptr<Instance> holder(static_cast<Instance*>(instance->pdata));
  instance->pdata = nullptr;
  // No signal reaches the page of an instance that went.
  if (holder) holder->relay.reset();
  // The page may keep its object: it reaches no control any more.
  if (holder && holder->script) {
    ScriptInvalidate(holder->script);
    State().browser.releaseobject(holder->script);
  }
  // The control (and its window inside the browser's) goes first.
  if (holder && holder->control) delete holder->control.data();
  return NPERR_NO_ERROR;
}

NPError SetWindow(NPP instance, NPWindow* window) {
  if (!instance || !instance->pdata) return NPERR_INVALID_INSTANCE_ERROR;
  auto* holder = static_cast<Instance*>(instance->pdata);
  auto* widget = qobject_cast<QWidget*>(holder->control.data());
  if (!widget) return NPERR_NO_ERROR;
  if (!window) {
    widget->hide();
    return NPERR_NO_ERROR;
  }
  // The control fills the window the page gives it, inside it where the
  // platform allows, else as a window of its own of that size.
  if (window->window && window->type == NPWindowTypeWindow)
    Embed(*holder, *widget, reinterpret_cast<WId>(window->window));
  widget->setGeometry(0, 0, static_cast<int>(window->width), static_cast<int>(window->height));
  widget->show();
  return NPERR_NO_ERROR;
}

NPError InstanceValue(NPP instance, NPPVariable variable, void* value) {
  if (!State().library) return NPERR_INVALID_PLUGIN_ERROR;
  if (variable == NPPVpluginScriptableNPObject) {
    if (!value) return NPERR_INVALID_PARAM;
    BridgeState& state = State();
    auto* holder = instance ? static_cast<Instance*>(instance->pdata) : nullptr;
    if (!holder || !holder->control) return NPERR_INVALID_INSTANCE_ERROR;
    if (!state.scripting) return NPERR_GENERIC_ERROR;
    if (!holder->script) {
      holder->script = state.browser.createobject(instance, &kScriptClass);
      if (!holder->script) return NPERR_OUT_OF_MEMORY_ERROR;
      static_cast<ScriptObject*>(holder->script)->control = holder->control.data();
    }
    // The browser owns the reference it is given.
    *static_cast<NPObject**>(value) = state.browser.retainobject(holder->script);
    return NPERR_NO_ERROR;
  }
  return QtNPBridge::GetValue(*State().library, variable, value);
}

}  // namespace

namespace QtNPBridge {

NPError GetEntryPoints(NPPluginFuncs* funcs) {
  if (!funcs) return NPERR_INVALID_FUNCTABLE_ERROR;
  // A browser with a smaller table than ours gets nothing written past it.
  if (funcs->size != 0 && funcs->size < sizeof(NPPluginFuncs)) return NPERR_INVALID_FUNCTABLE_ERROR;
  *funcs = NPPluginFuncs{};
  funcs->size = sizeof(NPPluginFuncs);
  funcs->version = 27;
  funcs->newp = NewInstance;
  funcs->destroy = DestroyInstance;
  funcs->setwindow = SetWindow;
  funcs->getvalue = InstanceValue;
  return NPERR_NO_ERROR;
}

NPError Initialize(const QtNPLibrary& library, NPNetscapeFuncs* browser, NPPluginFuncs* funcs) {
  if (!browser) return NPERR_INVALID_FUNCTABLE_ERROR;
  BridgeState& state = State();
  state.library = &library;
  // A table long enough for the scripting calls, with all of them there.
  if (browser->size >= offsetof(NPNetscapeFuncs, releasevariantvalue) + sizeof(browser->releasevariantvalue)) {
    state.browser = *browser;
    const NPNetscapeFuncs& b = state.browser;
    state.scripting = b.memalloc && b.memfree && b.identifierisstring && b.utf8fromidentifier && b.createobject &&
                      b.retainobject && b.releaseobject && b.releasevariantvalue;
    state.events = state.scripting && b.getvalue && b.getproperty && b.invokeDefault && b.getstringidentifier;
  }
  if (library.attach && !library.attach()) return NPERR_MODULE_LOAD_FAILED_ERROR;
  ++state.initCount;
  // On Unix the browser hands its plug-in table here as well.
  if (funcs) return GetEntryPoints(funcs);
  return NPERR_NO_ERROR;
}

NPError Shutdown() {
  BridgeState& state = State();
  if (state.initCount < 1) return NPERR_GENERIC_ERROR;
  if (state.library && state.library->detach) state.library->detach();
  if (--state.initCount == 0) {
    state.factory.reset();
    state.application.reset();
  }
  return NPERR_NO_ERROR;
}

const char* GetMIMEDescription(const QtNPLibrary& library) {
  State().library = &library;
  return Factory() ? State().mimeDescription.constData() : "";
}

NPError GetValue(const QtNPLibrary& library, NPPVariable variable, void* value) {
  if (!value) return NPERR_INVALID_PARAM;
  State().library = &library;
  QtNPFactory* factory = Factory();
  if (!factory) return NPERR_INVALID_PLUGIN_ERROR;
  switch (variable) {
    case NPPVpluginNameString:
      *static_cast<const char**>(value) = State().name.constData();
      return NPERR_NO_ERROR;
    case NPPVpluginDescriptionString:
      *static_cast<const char**>(value) = State().description.constData();
      return NPERR_NO_ERROR;
    case NPPVpluginNeedsXEmbed:
      // The toolkit's X11 windows speak XEmbed once put in a foreign one.
      *static_cast<NPBool*>(value) = OnX11() ? 1 : 0;
      return NPERR_NO_ERROR;
    default:
      return NPERR_INVALID_PARAM;
  }
}

void SetProgramPath(const QString& path) { State().programPath = path.toLocal8Bit(); }

}  // namespace QtNPBridge
