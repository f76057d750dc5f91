#include "app/plugin/qtnp_bridge.h"

#include <QApplication>
#include <QByteArray>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <vector>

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

// The control of one plug-in instance; null when the page's object went.
// On X11 the browser's window (its XEmbed socket) holds the control's
// window; the foreign window object only refers to it, deleting it leaves
// the browser's window alone.
struct Instance {
  QPointer<QObject> control;
  std::unique_ptr<QWindow> socket;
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

NPError NewInstance(NPMIMEType pluginType, NPP instance, uint16_t, int16_t, char*[], char*[], NPSavedData*) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  instance->pdata = nullptr;
  if (State().initCount < 1) return NPERR_INVALID_PLUGIN_ERROR;
  QtNPFactory* factory = Factory();
  if (!factory || !pluginType) return NPERR_INVALID_PLUGIN_ERROR;
  EnsureApplication();
  QObject* control = factory->createObject(QString::fromLatin1(pluginType));
  if (!control) return NPERR_INVALID_PLUGIN_ERROR;
  auto holder = std::make_unique<Instance>();
  holder->control = control;
  instance->pdata = holder.release();
  return NPERR_NO_ERROR;
}

NPError DestroyInstance(NPP instance, NPSavedData** save) {
  if (save) *save = nullptr;
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  std::unique_ptr<Instance> holder(static_cast<Instance*>(instance->pdata));
  instance->pdata = nullptr;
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

NPError InstanceValue(NPP, NPPVariable variable, void* value) {
  if (!State().library) return NPERR_INVALID_PLUGIN_ERROR;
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
