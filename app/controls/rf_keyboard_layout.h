// Switching the user's keyboard layout for the page (a layout identifier
// such as "00000409"). Windows activates the layout; Linux has no common way
// for a program to switch the user's layout under X11 and Wayland, so it
// logs that and does nothing. Tests put a recording double in its place.
#pragma once

#include <QString>

// True when the platform switched to the layout.
bool RF_ActivateKeyboardLayout(const QString& layout);

// Replaces the platform call (null puts the platform's back); answers the
// one replaced.
using RF_KeyboardLayoutActivator = bool (*)(const QString& layout);
RF_KeyboardLayoutActivator RF_SetKeyboardLayoutActivator(RF_KeyboardLayoutActivator activator);

// The platform's own call, without the replacement.
bool RF_ActivatePlatformKeyboardLayout(const QString& layout);
