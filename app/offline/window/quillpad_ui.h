// The main window's form: the title bar (icon, navigation choices, tool
// buttons) over the frame that takes the panels.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

// Holds plain pointers to the form's widgets and layouts, which setupUi creates and retranslateUi
// labels. The pointers are null until setupUi has run, and Qt's parent links own the objects, so
// nothing here deletes them.
class Ui_Quillpad {
 public:
  QVBoxLayout* verticalLayout = nullptr;
  QWidget* widgetTitle = nullptr;
  QHBoxLayout* horizontalLayout_2 = nullptr;
  QLabel* labIco = nullptr;
  QWidget* widgetTop = nullptr;
  QHBoxLayout* horizontalLayout_3 = nullptr;
  QComboBox* projectComboBox = nullptr;
  QComboBox* centerComboBox = nullptr;
  QComboBox* groupComboBox = nullptr;
  QPushButton* btnSwitchSubject = nullptr;
  QToolButton* btnAddSubject = nullptr;
  QToolButton* btnEditSubject = nullptr;
  QToolButton* btnSave = nullptr;
  QToolButton* btnTakePhoto = nullptr;
  QToolButton* btnDictionary = nullptr;
  QToolButton* btnSyncSystem = nullptr;
  QToolButton* btnConfig = nullptr;
  QToolButton* btnUpdate = nullptr;
  QToolButton* btnExit = nullptr;
  QWidget* widgetMenu = nullptr;
  QGridLayout* gridLayout_2 = nullptr;
  QFrame* frameWidget = nullptr;

  // Call it once per window, before any member is used; a second call would build a second set of
  // widgets and redirect the pointers to it.
  void setupUi(QDialog* window);
  void retranslateUi(QDialog* window);
};
