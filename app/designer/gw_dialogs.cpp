/*
 * Puts every designer dialog through two private helpers, one for message boxes and one for file
 * names. Each helper asks the installed hook first and falls back to the reader framework's own
 * dialog when that hook is null. The public functions choose just the kind number or the open/save
 * flag and pass the rest on. The hooks live in one table shared by the whole file, so installing
 * them affects each later call, whichever reader it names.
 */
#include "app/designer/gw_dialogs.h"

#include "reader/framework/widgets/system/rf_dialogs.h"

namespace {

GW_DialogHooks g_hooks;

int Box(CRF_Reader* reader, int kind, const QString& title, const QString& text, QMessageBox::StandardButtons buttons,
        QMessageBox::StandardButton defaultButton) {
  if (g_hooks.messageBox) return g_hooks.messageBox(reader, kind, title, text, buttons, defaultButton);
  switch (kind) {
    case 0:
      return RF_MessageBoxWarning(reader, title, text, buttons, defaultButton);
    case 1:
      return RF_MessageBoxInformation(reader, title, text, buttons);
    default:
      return RF_MessageBoxQuestion(reader, title, text, buttons);
  }
}

QString File(CRF_Reader* reader, bool save, const QString& caption, const QString& folder, const QString& filter) {
  if (g_hooks.fileName) return g_hooks.fileName(reader, save, caption, folder, filter);
  if (save) {
    // Starts as the whole filter and is dropped on return: callers get the path, not the filter
    // the user picked.
    QString selected = filter;
    return RF_GetSaveFileName(reader, caption, folder, filter, &selected);
  }
  return RF_GetOpenFileName(reader, caption, folder, filter);
}

}  // namespace

// Replaces both hooks at once; a default-constructed table brings the framework's dialogs back.
void GW_SetDialogHooks(const GW_DialogHooks& hooks) { g_hooks = hooks; }

int GW_Warning(CRF_Reader* reader, const QString& title, const QString& text, QMessageBox::StandardButtons buttons,
               QMessageBox::StandardButton defaultButton) {
  return Box(reader, 0, title, text, buttons, defaultButton);
}

int GW_Information(CRF_Reader* reader, const QString& title, const QString& text) {
  return Box(reader, 1, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

int GW_Question(CRF_Reader* reader, const QString& title, const QString& text, QMessageBox::StandardButtons buttons,
                QMessageBox::StandardButton defaultButton) {
  return Box(reader, 2, title, text, buttons, defaultButton);
}

QString GW_OpenFileName(CRF_Reader* reader, const QString& caption, const QString& folder, const QString& filter) {
  return File(reader, false, caption, folder, filter);
}

QString GW_SaveFileName(CRF_Reader* reader, const QString& caption, const QString& folder, const QString& filter) {
  return File(reader, true, caption, folder, filter);
}
