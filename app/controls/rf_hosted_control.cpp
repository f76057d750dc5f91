#include "app/controls/rf_hosted_control.h"

#include "reader/framework/app/rf_app.h"

#include <cmath>

void RF_ShowHostedControl(const QString& control, bool visible) {
  CRF_App* app = RF_GetApp();
  if (app && app->visibilityHook) app->visibilityHook(app->visibilityHookData, control, visible);
}

void RF_PlaceHostedControl(const QString& control, int left, int top, int width, int height) {
  CRF_App* app = RF_GetApp();
  if (!app || !app->geometryHook) return;
  const float scale = app->hostScale;
  const auto scaled = [scale](int value) { return static_cast<int>(std::lround(static_cast<float>(value) * scale)); };
  app->geometryHook(app->geometryHookData, control, scaled(left), scaled(top), scaled(width), scaled(height));
}
