// The client's dialog family: every dialog and input box derives from one of
// these. They hold the host lock (cmw_host_window.h) and report their
// showing and hiding to the application's list of open pop-ups.
#pragma once

#include <QDialog>
#include <QInputDialog>
#include <QTreeWidget>

#include "reader/framework/widgets/dialogs/cmw_host_window.h"
#include "reader/framework/widgets/system/cmw_message_box.h"  // CMW_HandlePopupKey

class CRF_Reader;
class QDialogButtonBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;

// Show adds the widget to CRF_App's open pop-ups, Hide removes it (the
// application calls its modal-state hook and writes its debug line).
void CMW_TrackPopupEvent(QWidget* widget, const QEvent* event);
// A destroyed widget must not stay in the list.
void CMW_ForgetPopup(QWidget* widget);

// Installed on a pop-up of the family: reports its Show and Hide events to
// the application and forgets it when it dies.
class CMW_PopupTracker final : public QObject {
  Q_OBJECT
 public:
  static void Install(QWidget* popup);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit CMW_PopupTracker(QWidget* popup);
  ~CMW_PopupTracker() override;
  QWidget* popup;
};

class CMW_Dialog : public QDialog {
  Q_OBJECT
 public:
  CMW_Dialog(CRF_Reader* reader, QWidget* parent);
  ~CMW_Dialog() override;
  CRF_Reader* GetReader() const { return reader; }

 protected:
  bool event(QEvent* event) override;

 private:
  CRF_Reader* reader = nullptr;
  QWidget* parentWidget = nullptr;
  CMW_HostLock hostLock;
};

class CMW_InputDialog : public QInputDialog {
  Q_OBJECT
 public:
  CMW_InputDialog(CRF_Reader* reader, QWidget* parent);
  ~CMW_InputDialog() override;

 protected:
  bool event(QEvent* event) override;

 private:
  CRF_Reader* reader = nullptr;
  QWidget* parentWidget = nullptr;
  CMW_HostLock hostLock;
};

// The page-jump dialog: accepts with Return or OK whatever the value; the
// caller checks the range.
class CMW_ValueInputDialog : public CMW_Dialog {
  Q_OBJECT
 public:
  CMW_ValueInputDialog(CRF_Reader* reader, int maximum, QWidget* parent);

  // The last whole number typed; 0 when the text was not a number.
  int GetValue() const { return value; }
  QLineEdit* GetLineEdit() const { return lineEdit; }

 public slots:
  void EditPressed();
  void textChanged(const QString& text);

 private:
  QWidget* rootWidget = nullptr;
  QDialogButtonBox* buttonBox = nullptr;
  QLineEdit* lineEdit = nullptr;
  QLabel* label = nullptr;
  int minimum = 1;
  int maximum = 0;
  int value = 0;
};

class CMW_TreeWidget : public QTreeWidget {
  Q_OBJECT
 public:
  explicit CMW_TreeWidget(QWidget* parent = nullptr);

 public slots:
  void on_TreeWidgetitemClicked(QTreeWidgetItem* item, int column);
};

class CVL_Dialog : public CMW_Dialog {
  Q_OBJECT
 public:
  CVL_Dialog(CRF_Reader* reader, QWidget* parent) : CMW_Dialog(reader, parent) {}

 public slots:
  void closeButtonClicked();
};
