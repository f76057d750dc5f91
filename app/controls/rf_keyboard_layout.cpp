// The keyboard-layout layer: the platform call, or the test's double.
#include "app/controls/rf_keyboard_layout.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include "reader/framework/app/rf_log.h"

namespace {

RF_KeyboardLayoutActivator g_activator = nullptr;

}  // namespace

bool RF_ActivatePlatformKeyboardLayout(const QString& layout) {
#ifdef _WIN32
  return LoadKeyboardLayoutW(reinterpret_cast<LPCWSTR>(layout.utf16()), KLF_ACTIVATE) != nullptr;
#else
  RF_WriteLog(RF_LOG_READER,
              "keyboard layout %s not switched: X11 and Wayland offer programs no common way to switch "
              "the user's layout",
              layout.toUtf8().constData());
  return false;
#endif
}

bool RF_ActivateKeyboardLayout(const QString& layout) {
  return g_activator ? g_activator(layout) : RF_ActivatePlatformKeyboardLayout(layout);
}

RF_KeyboardLayoutActivator RF_SetKeyboardLayoutActivator(RF_KeyboardLayoutActivator activator) {
  const RF_KeyboardLayoutActivator previous = g_activator;
  g_activator = activator;
  return previous;
}
