#include "reader/framework/widgets/system/cmw_message_box.h"

#include <QApplication>
#include <QKeyEvent>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/rf_reader.h"

namespace {

unsigned int WindowIdOf(const QWidget* widget) {
  return widget ? static_cast<unsigned int>(widget->internalWinId()) : 0u;
}

}  // namespace

QWidget* RF_GetHostWindow(CRF_Reader* reader) {
  if (!reader) return nullptr;
  // A hosting control stored its window id: its top-level window is the host.
  if (reader->hostWindow) {
    QWidget* control = QWidget::find(static_cast<WId>(reader->hostWindow));
    return control ? control->window() : nullptr;
  }
  const CRF_App* app = RF_GetApp();
  if (!reader->mainWidget || !app || !app->hosted) return nullptr;
  return reader->mainWidget->window();
}

CMW_MessageBox::CMW_MessageBox(CRF_Reader* boxReader, QWidget* parent) : QMessageBox(parent), reader(boxReader) {
  if (QWidget* host = RF_GetHostWindow(reader)) {
    hostControl = reader->mainWidget;
    RF_WriteLog(RF_LOG_MAIN, "CMW_MessageBox::EnableWindow(activex_win_id:0x%08x, ancestor_hwnd:0x%08x)",
                WindowIdOf(hostControl), WindowIdOf(host));
    if (host->isEnabled()) {
      host->setEnabled(false);
      disabledHost = host;
    }
    // A window may be enabled while its parent is not: the box itself stays usable.
    setEnabled(true);
  }
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  setFocus();
}

CMW_MessageBox::~CMW_MessageBox() {
  EnableHost();
  if (modalReported)
    if (CRF_App* app = RF_GetApp()) app->EndModal(this);
}

void CMW_MessageBox::EnableHost() {
  if (!disabledHost) return;
  RF_WriteLog(RF_LOG_MAIN, "CMW_Dialog::DisableEnableWindow(activex_win_id:0x%08x, ancestor_hwnd:0x%08x)",
              WindowIdOf(hostControl), WindowIdOf(disabledHost));
  if (!disabledHost->isEnabled()) disabledHost->setEnabled(true);
  disabledHost = nullptr;
}

void CMW_MessageBox::showEvent(QShowEvent* event) {
  QMessageBox::showEvent(event);
  if (CRF_App* app = RF_GetApp(); app && !modalReported) {
    app->BeginModal(this);
    modalReported = true;
  }
}

void CMW_MessageBox::hideEvent(QHideEvent* event) {
  QMessageBox::hideEvent(event);
  EnableHost();
  if (modalReported) {
    modalReported = false;
    if (CRF_App* app = RF_GetApp()) app->EndModal(this);
  }
}

void CMW_MessageBox::changeEvent(QEvent* event) {
  QMessageBox::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && !isActiveWindow() && !isVisible()) EnableHost();
}

CMW_Menu::CMW_Menu(CRF_Reader* menuReader, QWidget* parent) : QMenu(parent), reader(menuReader) {
  setObjectName(QStringLiteral("FrameMenu"));  // the style sheets address pop-ups by it
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
}

bool CMW_HandlePopupKey(QMenu* menu, QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Backspace:
    case Qt::Key_Back:
      event->accept();
      menu->hide();
      return true;
    default:
      return false;
  }
}

void CMW_Menu::keyPressEvent(QKeyEvent* event) {
  // Return and Enter stay with the menu's own handling, so they choose the
  // active item and never dismiss a picker whose value has not been chosen.
  if (!CMW_HandlePopupKey(this, event)) QMenu::keyPressEvent(event);
}
