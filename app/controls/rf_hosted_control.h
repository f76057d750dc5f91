// A control published on the browser window's channels never shows or moves
// itself: it asks its host through the application object's hooks.
#pragma once

#include <QString>

// The host's visibility hook with the control's name; nothing without one.
void RF_ShowHostedControl(const QString& control, bool visible);
// The host's geometry hook with the page's coordinates times the host
// scale (single precision, halves away from zero); nothing without one.
void RF_PlaceHostedControl(const QString& control, int left, int top, int width, int height);
