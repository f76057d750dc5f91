// Application events a reader passes to its modules: the reader window
// became (in)active, or the preference store was saved with notification.
// Slot order is declaration order: 0 destructor, 1 activation, 2 preferences.
#pragma once

class CRF_Preferences;

class IRF_AppEventHandler {
 public:
  virtual ~IRF_AppEventHandler() = default;
  virtual void OnActivate(bool active) = 0;
  // Handlers reread their defaults from the store here.
  virtual void OnPreferencesChanged(CRF_Preferences* preferences) = 0;
};
