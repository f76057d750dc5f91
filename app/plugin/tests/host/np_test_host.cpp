// A plug-in host of our own, in place of a browser: loads one plug-in
// library with dlopen and drives it through its exports the way a Unix
// browser does, printing what it learns one fact a line.
//
//   np_test_host LIBRARY INITS MIME...
//
// Initialises the library INITS times, asks its name, description and MIME
// description, creates one instance per MIME argument (printing the class
// of the control it made, its visibility and size after a window was
// given), then shuts the library down INITS times. Each instance is made for
// an element with the parameters type=MIME and src=trial.pdf.
#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QStringList>
#include <QStyle>
#include <QWidget>
#include <QWindow>

#include <dlfcn.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/plugin/np_api.h"
#include "app/plugin/qtnp_bindable.h"

namespace {

using GetEntryPointsFn = NPError (*)(NPPluginFuncs*);
using InitializeFn = NPError (*)(NPNetscapeFuncs*, NPPluginFuncs*);
using ShutdownFn = NPError (*)();
using GetMimeFn = const char* (*)();
using GetValueFn = NPError (*)(void*, NPPVariable, void*);

std::set<QWidget*> Widgets() {
  std::set<QWidget*> widgets;
  if (qApp)
    for (QWidget* widget : QApplication::allWidgets()) widgets.insert(widget);
  return widgets;
}

// ---- the browser's scripting calls

std::set<std::string>& Identifiers() {
  static std::set<std::string> names;
  return names;
}
void* HostAlloc(uint32_t size) { return std::malloc(size); }
void HostFree(void* ptr) { std::free(ptr); }
NPIdentifier HostIdentifier(const NPUTF8* name) {
  return const_cast<char*>(Identifiers().insert(name).first->c_str());
}
bool HostIsString(NPIdentifier) { return true; }
NPUTF8* HostUtf8(NPIdentifier identifier) {
  const char* name = static_cast<const char*>(identifier);
  auto* copy = static_cast<NPUTF8*>(std::malloc(std::strlen(name) + 1));
  std::strcpy(copy, name);
  return copy;
}
NPObject* HostCreate(NPP npp, NPClass* aClass) {
  NPObject* object = aClass->allocate ? aClass->allocate(npp, aClass)
                                      : static_cast<NPObject*>(std::malloc(sizeof(NPObject)));
  object->_class = aClass;
  object->referenceCount = 1;
  return object;
}
NPObject* HostRetain(NPObject* object) {
  ++object->referenceCount;
  return object;
}
void HostRelease(NPObject* object) {
  if (--object->referenceCount > 0) return;
  if (object->_class->deallocate)
    object->_class->deallocate(object);
  else
    std::free(object);
}
void HostReleaseVariant(NPVariant* variant) {
  if (variant->type == NPVariantType_String) std::free(const_cast<NPUTF8*>(variant->value.stringValue.UTF8Characters));
  if (variant->type == NPVariantType_Object) HostRelease(variant->value.objectValue);
  variant->type = NPVariantType_Void;
}

std::string Text(const NPVariant& value);

// The plug-in's element in the page: any name is a handler function that
// prints the event and its arguments.
struct Handler : NPObject {
  std::string name;
};
NPObject* HandlerAllocate(NPP, NPClass*) { return new Handler(); }
void HandlerDeallocate(NPObject* object) { delete static_cast<Handler*>(object); }
bool HandlerCall(NPObject* object, const NPVariant* args, uint32_t count, NPVariant* result) {
  std::string line = "event " + static_cast<Handler*>(object)->name;
  for (uint32_t i = 0; i < count; ++i) line += " " + Text(args[i]);
  std::printf("%s\n", line.c_str());
  result->type = NPVariantType_Void;
  return true;
}
NPClass kHandlerClass{NP_CLASS_STRUCT_VERSION, HandlerAllocate, HandlerDeallocate, nullptr, nullptr, nullptr,
                      HandlerCall, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
bool ElementGet(NPObject*, NPIdentifier name, NPVariant* result) {
  auto* handler = static_cast<Handler*>(HostCreate(nullptr, &kHandlerClass));
  handler->name = static_cast<const char*>(name);
  result->type = NPVariantType_Object;
  result->value.objectValue = handler;
  return true;
}
NPClass kElementClass{NP_CLASS_STRUCT_VERSION, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, ElementGet, nullptr, nullptr, nullptr, nullptr};
NPObject* Element() {
  static NPObject* element = HostCreate(nullptr, &kElementClass);
  return element;
}
NPError HostGetValue(NPP, NPNVariable variable, void* value) {
  if (variable != NPNVPluginElementNPObject) return NPERR_GENERIC_ERROR;
  *static_cast<NPObject**>(value) = HostRetain(Element());
  return NPERR_NO_ERROR;
}
bool HostGetProperty(NPP, NPObject* object, NPIdentifier name, NPVariant* result) {
  return object->_class->getProperty && object->_class->getProperty(object, name, result);
}
bool HostInvokeDefault(NPP, NPObject* object, const NPVariant* args, uint32_t count, NPVariant* result) {
  return object->_class->invokeDefault && object->_class->invokeDefault(object, args, count, result);
}

std::string Text(const NPVariant& value) {
  switch (value.type) {
    case NPVariantType_String:
      return std::string(value.value.stringValue.UTF8Characters, value.value.stringValue.UTF8Length);
    case NPVariantType_Bool:
      return value.value.boolValue ? "true" : "false";
    case NPVariantType_Int32:
      return std::to_string(value.value.intValue);
    case NPVariantType_Double:
      return std::to_string(value.value.doubleValue);
    default:
      return "(void)";
  }
}

// The page's side: the instance's object driven by name.
void Script(NPPluginFuncs& funcs, NPP instance) {
  NPObject* object = nullptr;
  const NPError got = funcs.getvalue(instance, NPPVpluginScriptableNPObject, &object);
  std::printf("script object %d\n", got);
  if (got != NPERR_NO_ERROR || !object) return;
  NPClass* cls = object->_class;
  for (const char* widgetMember : {"close", "hide", "show", "setStyleSheet", "deleteLater", "grab"})
    std::printf("script has %s %s\n", widgetMember, cls->hasMethod(object, HostIdentifier(widgetMember)) ? "yes" : "no");
  NPVariant result{};
  std::printf("script call close %s\n",
              cls->invoke(object, HostIdentifier("close"), nullptr, 0, &result) ? "ran" : "refused");
  std::printf("script property geometry %s\n", cls->hasProperty(object, HostIdentifier("geometry")) ? "yes" : "no");
  const char* call = std::getenv("NP_TEST_CALL");
  const char* argument = std::getenv("NP_TEST_ARG");
  const char* property = std::getenv("NP_TEST_PROPERTY");
  if (call && argument && property) {
    std::printf("script has %s %s\n", call, cls->hasMethod(object, HostIdentifier(call)) ? "yes" : "no");
    NPVariant arg{};
    arg.type = NPVariantType_String;
    arg.value.stringValue = NPString{argument, static_cast<uint32_t>(std::strlen(argument))};
    result = NPVariant{};
    std::printf("script call %s %s\n", call, cls->invoke(object, HostIdentifier(call), &arg, 1, &result) ? "ran" : "refused");
    HostReleaseVariant(&result);
    // A wrong argument count finds no method.
    std::printf("script call %s without arguments %s\n", call,
                cls->invoke(object, HostIdentifier(call), nullptr, 0, &result) ? "ran" : "refused");
    result = NPVariant{};
    if (cls->getProperty(object, HostIdentifier(property), &result)) {
      std::printf("script property %s %s\n", property, Text(result).c_str());
      HostReleaseVariant(&result);
    }
  }
  // A setter of a name and a value, then its getter of the name:
  // "SETTER|GETTER|NAME|VALUE".
  if (const char* pair = std::getenv("NP_TEST_PAIR")) {
    std::vector<std::string> parts;
    for (const char* at = pair;; ++at) {
      const char* end = std::strchr(at, '|');
      parts.emplace_back(at, end ? static_cast<size_t>(end - at) : std::strlen(at));
      if (!end) break;
      at = end;
    }
    if (parts.size() == 4) {
      NPVariant both[2]{};
      for (int i = 0; i < 2; ++i) {
        both[i].type = NPVariantType_String;
        both[i].value.stringValue =
            NPString{parts[static_cast<size_t>(2 + i)].c_str(), static_cast<uint32_t>(parts[static_cast<size_t>(2 + i)].size())};
      }
      result = NPVariant{};
      std::printf("script set %s %s\n", parts[0].c_str(),
                  cls->invoke(object, HostIdentifier(parts[0].c_str()), both, 2, &result) ? "ran" : "refused");
      HostReleaseVariant(&result);
      result = NPVariant{};
      if (cls->invoke(object, HostIdentifier(parts[1].c_str()), both, 1, &result)) {
        std::printf("script get %s %s\n", parts[1].c_str(), Text(result).c_str());
        HostReleaseVariant(&result);
      }
    }
  }
  if (const char* returning = std::getenv("NP_TEST_RETURN")) {
    result = NPVariant{};
    if (cls->invoke(object, HostIdentifier(returning), nullptr, 0, &result)) {
      std::printf("script return %s %s\n", returning, Text(result).substr(0, 8).c_str());
      HostReleaseVariant(&result);
    }
  }
  HostRelease(object);
}

// The X server's parent of a window; 0 when it cannot be asked.
uint32_t XParent(uint32_t window) {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  uint32_t parent = 0;
  if (connection && !xcb_connection_has_error(connection)) {
    if (xcb_query_tree_reply_t* reply = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr)) {
      parent = reply->parent;
      std::free(reply);
    }
  }
  if (connection) xcb_disconnect(connection);
  return parent;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: np_test_host LIBRARY INITS MIME...\n");
    return 2;
  }
  void* library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::printf("dlopen failed: %s\n", ::dlerror());
    return 3;
  }
  const char* names[] = {"NP_GetEntryPoints", "NP_Initialize", "NP_Shutdown"};
  for (const char* name : names) std::printf("export %s %s\n", name, ::dlsym(library, name) ? "yes" : "no");
  auto getEntryPoints = reinterpret_cast<GetEntryPointsFn>(::dlsym(library, "NP_GetEntryPoints"));
  auto initialize = reinterpret_cast<InitializeFn>(::dlsym(library, "NP_Initialize"));
  auto shutdown = reinterpret_cast<ShutdownFn>(::dlsym(library, "NP_Shutdown"));
  auto getMime = reinterpret_cast<GetMimeFn>(::dlsym(library, "NP_GetMIMEDescription"));
  auto getValue = reinterpret_cast<GetValueFn>(::dlsym(library, "NP_GetValue"));
  if (!getEntryPoints || !initialize || !shutdown) return 4;
  // Symbols that would make the libraries share state must stay inside.
  std::printf("hidden RF_GetApp %s\n", ::dlsym(library, "_Z9RF_GetAppv") ? "no" : "yes");

  NPPluginFuncs funcs{};
  funcs.size = sizeof funcs;
  std::printf("entry points %d\n", getEntryPoints(&funcs));
  NPNetscapeFuncs browser{};
  browser.size = sizeof browser;
  browser.memalloc = HostAlloc;
  browser.memfree = HostFree;
  browser.getstringidentifier = HostIdentifier;
  browser.identifierisstring = HostIsString;
  browser.utf8fromidentifier = HostUtf8;
  browser.createobject = HostCreate;
  browser.retainobject = HostRetain;
  browser.releaseobject = HostRelease;
  browser.releasevariantvalue = HostReleaseVariant;
  browser.getvalue = HostGetValue;
  browser.getproperty = HostGetProperty;
  browser.invokeDefault = HostInvokeDefault;
  const int inits = std::atoi(argv[2]);
  for (int i = 0; i < inits; ++i) {
    NPPluginFuncs again{};
    again.size = sizeof again;
    std::printf("initialize %d\n", initialize(&browser, &again));
  }
  const char* text = nullptr;
  if (getValue && getValue(nullptr, NPPVpluginNameString, &text) == NPERR_NO_ERROR) std::printf("name %s\n", text);
  text = nullptr;
  if (funcs.getvalue && funcs.getvalue(nullptr, NPPVpluginDescriptionString, &text) == NPERR_NO_ERROR)
    std::printf("description %s\n", text);
  if (getMime) std::printf("mime %s\n", getMime());

  for (int i = 3; i < argc; ++i) {
    const std::set<QWidget*> before = Widgets();
    _NPP instance{nullptr, nullptr};
    std::vector<char> type(argv[i], argv[i] + std::strlen(argv[i]) + 1);
    std::vector<char> srcName{'s', 'r', 'c', '\0'}, typeName{'t', 'y', 'p', 'e', '\0'};
    std::vector<char> src{'t', 'r', 'i', 'a', 'l', '.', 'p', 'd', 'f', '\0'};
    char* argn[] = {typeName.data(), srcName.data()};
    char* argv_[] = {type.data(), src.data()};
    const NPError created = funcs.newp(type.data(), &instance, NP_EMBED, 2, argn, argv_, nullptr);
    if (created != NPERR_NO_ERROR) {
      std::printf("create %s none %d\n", argv[i], created);
      continue;
    }
    // The new top-level widget is the control.
    QWidget* control = nullptr;
    for (QWidget* widget : Widgets())
      if (!before.count(widget) && widget->isWindow() && !widget->parentWidget()) control = widget;
    std::printf("create %s %s\n", argv[i], control ? control->metaObject()->className() : "?");
    // What a control of a plug-in build learnt of its instance while it was
    // constructed: the instance, its type and the element's parameters.
    if (auto* bound = dynamic_cast<QtNPBindable*>(control)) {
      std::string parameters;
      const auto all = bound->parameters();
      for (auto it = all.begin(); it != all.end(); ++it)
        parameters += " " + it.key().toStdString() + "=" + it.value().toStdString();
      std::printf("bound %s %s%s\n", bound->instance() == &instance ? "same" : "other",
                  qPrintable(bound->mimeType()), parameters.c_str());
    } else {
      std::printf("bound none\n");
    }
    std::printf("style sheet %s\n", qApp->styleSheet().isEmpty() ? "none" : "set");
    // A text through the translators installed now: NP_TEST_TRANSLATE is
    // "context|source".
    if (const char* translate = std::getenv("NP_TEST_TRANSLATE")) {
      const QList<QByteArray> parts = QByteArray(translate).split('|');
      if (parts.size() == 2)
        std::printf("translate %s\n",
                    QCoreApplication::translate(parts[0].constData(), parts[1].constData()).toUtf8().constData());
    }
    NPBool xembed = 0;
    if (funcs.getvalue(&instance, NPPVpluginNeedsXEmbed, &xembed) == NPERR_NO_ERROR)
      std::printf("needs xembed %d\n", xembed);
    NPWindow window{};
    window.width = 320;
    window.height = 240;
    window.type = NPWindowTypeWindow;
    std::unique_ptr<QWindow> socket;
    if (qgetenv("NP_TEST_SOCKET") == "1") {
      socket = std::make_unique<QWindow>();
      socket->resize(400, 300);
      socket->create();
      window.window = reinterpret_cast<void*>(socket->winId());
    } else {
      // A browser's window id on a platform without X11: nothing to go into.
      window.window = reinterpret_cast<void*>(uintptr_t{0x2a});
    }
    funcs.setwindow(&instance, &window);
    if (control)
      std::printf("window %s\n", control->isVisible() ? "visible" : "hidden");
    if (socket && control) {
      // The toolkit's requests reach the X server before it is asked.
      QGuiApplication::sync();
      QCoreApplication::processEvents();
      const auto own = static_cast<uint32_t>(control->winId());
      std::printf("embedded %s\n", XParent(own) == static_cast<uint32_t>(socket->winId()) ? "yes" : "no");
      std::printf("embedded size %dx%d\n", control->width(), control->height());
    }
    // The page's calls by name: outside the browser client the control
    // places and hides itself, with the page's values unscaled.
    if (control && control->metaObject()->indexOfSlot("SetGeometry(int,int,int,int)") >= 0) {
      QMetaObject::invokeMethod(control, "SetGeometry", Q_ARG(int, 10), Q_ARG(int, 20), Q_ARG(int, 200),
                                Q_ARG(int, 100));
      QMetaObject::invokeMethod(control, "SetVisible", Q_ARG(bool, false));
      // The size is held at least at the control's minimum size.
      std::printf("placed %d,%d %s\n", control->geometry().x(), control->geometry().y(),
                  control->isVisible() ? "visible" : "hidden");
    }
    Script(funcs, &instance);
    std::printf("application %s plugin-attribute %d\n", qPrintable(QCoreApplication::applicationFilePath()),
                QCoreApplication::testAttribute(Qt::AA_PluginApplication) ? 1 : 0);
    // A style sheet wraps the application's style, which becomes the
    // wrapper's child.
    const QStyle* style = QApplication::style();
    if (QByteArray(style->metaObject()->className()) == "QStyleSheetStyle")
      if (const auto* base = style->findChild<QStyle*>(QString(), Qt::FindDirectChildrenOnly)) style = base;
    std::printf("style %s\n", style->metaObject()->className());
    std::printf("library paths %s\n", qPrintable(QCoreApplication::libraryPaths().join(QLatin1Char('|'))));
    std::printf("destroy %d\n", funcs.destroy(&instance, nullptr));
    // The browser's window outlives the plug-in instance it held.
    if (socket) std::printf("socket after destroy %s\n", XParent(static_cast<uint32_t>(socket->winId())) ? "yes" : "no");
  }
  for (int i = 0; i < inits; ++i) std::printf("shutdown %d\n", shutdown());
  std::printf("application after shutdown %s\n", QCoreApplication::instance() ? "yes" : "no");
  std::fflush(stdout);
  // The library stays loaded: the toolkit keeps pointers into it (meta
  // types, resources) for the rest of the process.
  return 0;
}
