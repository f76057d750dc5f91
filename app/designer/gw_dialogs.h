// The designer's message boxes and file dialogs. They go through the reader
// core's host-aware boxes; a program or test may answer them itself by
// installing hooks (a null hook keeps the box).
#pragma once

#include <QMessageBox>
#include <QString>

class CRF_Reader;
class QWidget;

struct GW_DialogHooks {
  // kind: 0 warning, 1 information, 2 question. Returns the pressed button.
  int (*messageBox)(CRF_Reader* reader, int kind, const QString& title, const QString& text,
                    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) = nullptr;
  // save: a save dialog, else an open dialog. Empty when cancelled.
  QString (*fileName)(CRF_Reader* reader, bool save, const QString& caption, const QString& folder,
                      const QString& filter) = nullptr;
};
void GW_SetDialogHooks(const GW_DialogHooks& hooks);

int GW_Warning(CRF_Reader* reader, const QString& title, const QString& text,
               QMessageBox::StandardButtons buttons = QMessageBox::Ok,
               QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
int GW_Information(CRF_Reader* reader, const QString& title, const QString& text);
// A question parented to the given widget (the page frame asks this way).
int GW_Question(CRF_Reader* reader, const QString& title, const QString& text,
                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton);
QString GW_OpenFileName(CRF_Reader* reader, const QString& caption, const QString& folder, const QString& filter);
QString GW_SaveFileName(CRF_Reader* reader, const QString& caption, const QString& folder, const QString& filter);
