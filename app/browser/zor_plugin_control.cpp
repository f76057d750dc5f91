/*
 * Provides placeholder controls under the published names and passes their show and place requests
 * to the host's hooks. The single factory starts with one maker for each name in
 * kPluginControlNames; Register replaces a maker and Create runs the one found. A placeholder
 * pairs a bare widget with a channel object of the same name. That object asks RF_GetApp() anew on
 * each call, so a hook set after its creation still works.
 */
#include "app/browser/zor_plugin_control.h"

#include <QPointer>

#include "reader/framework/app/rf_app.h"

namespace {

class PlaceholderControl : public IZOR_PluginControl {
 public:
  PlaceholderControl(const QString& name, QWidget* parent) : widget(new QWidget(parent)) {
    widget->setObjectName(name);
    if (name == QLatin1String("zavIrozov"))
      object = std::make_unique<ZOROfficePlaceholderObject>(name);
    else if (name == QLatin1String("reader") || name == QLatin1String("readerDialog"))
      object = std::make_unique<ZORReaderPlaceholderObject>(name);
    else
      object = std::make_unique<ZORPlaceholderObject>(name);
    object->setObjectName(name);
  }
  // A parent that was deleted first has taken the widget along; the QPointer is then null and the
  // delete does nothing.
  ~PlaceholderControl() override { delete widget.data(); }
  QWidget* Widget() override { return widget; }
  QObject* ChannelObject() override { return object.get(); }

 private:
  QPointer<QWidget> widget;
  std::unique_ptr<ZORPlaceholderObject> object;
};

}  // namespace

ZORControlFactory& ZORControlFactory::Instance() {
  static ZORControlFactory factory;
  return factory;
}

ZORControlFactory::ZORControlFactory() { Reset(); }

// Names registered outside kPluginControlNames vanish as well, so Create returns null for them
// afterwards.
void ZORControlFactory::Reset() {
  makers.clear();
  for (const char* name : kPluginControlNames)
    makers[QString::fromLatin1(name)] = [](const QString& controlName, QWidget* parent) {
      return std::make_unique<PlaceholderControl>(controlName, parent);
    };
}

void ZORControlFactory::Register(const QString& name, Maker maker) { makers[name] = std::move(maker); }

std::unique_ptr<IZOR_PluginControl> ZORControlFactory::Create(const QString& name, QWidget* parent) const {
  const auto it = makers.find(name);
  // An unknown name and an empty maker both give null, which the caller has to check.
  if (it == makers.end() || !it->second) return nullptr;
  return it->second(name, parent);
}

ZORPlaceholderObject::ZORPlaceholderObject(const QString& name, QObject* parent) : QObject(parent), m_name(name) {}

void ZORPlaceholderObject::SetVisible(bool visible) {
  CRF_App* app = RF_GetApp();
  if (app && app->visibilityHook) app->visibilityHook(app->visibilityHookData, m_name, visible);
}

void ZORPlaceholderObject::SetGeometry(int left, int top, int width, int height) {
  CRF_App* app = RF_GetApp();
  if (!app || !app->geometryHook) return;
  // int() cuts the fraction off: at a hostScale of 1.25 a left of 10 becomes 12.5 and is passed on
  // as 12.
  const float zoom = app->hostScale;
  app->geometryHook(app->geometryHookData, m_name, int(left * zoom), int(top * zoom), int(width * zoom),
                    int(height * zoom));
}

QVariant ZORReaderPlaceholderObject::GetGlobalParameter(const QString& param_name) {
  CRF_App* app = RF_GetApp();
  if (!app || param_name.isEmpty()) return {};
  return app->globalParameters.value(param_name);
}
