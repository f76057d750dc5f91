// The program's message box and popup menu, bound to a reader. While a box
// is open the top-level window around the reader's host control is disabled
// (a hosted reader's page must not take input behind it), and enabled again
// when the box hides or dies: also when it was never shown.
#pragma once

#include <QMenu>
#include <QMessageBox>
#include <QPointer>

class CRF_Reader;

class CMW_MessageBox : public QMessageBox {
  Q_OBJECT
 public:
  CMW_MessageBox(CRF_Reader* reader, QWidget* parent);
  ~CMW_MessageBox() override;

  // The window this box disabled (null when it disabled none).
  QWidget* DisabledHost() const { return disabledHost; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void EnableHost();

  CRF_Reader* reader = nullptr;
  QPointer<QWidget> hostControl;
  QPointer<QWidget> disabledHost;
  bool modalReported = false;
};

// A popup menu bound to a reader, named "FrameMenu": Escape, Backspace and
// Back close it; every other key, Return and Enter included, is the menu's.
class CMW_Menu : public QMenu {
  Q_OBJECT
 public:
  explicit CMW_Menu(CRF_Reader* reader, QWidget* parent = nullptr);
  CRF_Reader* GetReader() const { return reader; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  CRF_Reader* reader = nullptr;
};

// The pop-up keys of the family: Escape, Backspace and Back accept the event
// and hide the menu (true); Return, Enter and all else are left to the
// caller (false).
bool CMW_HandlePopupKey(QMenu* menu, QKeyEvent* event);

// The top-level window around the reader's host control: the window of the
// control whose native id the reader stored (CRF_Reader::hostWindow), else
// the window of the reader's main widget while the application is hosted,
// else null.
QWidget* RF_GetHostWindow(CRF_Reader* reader);
