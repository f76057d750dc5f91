// The reader window's interface object: its 72 actions, the tool bar, the
// menu bar and the nine menus, built in code in the order a designer form
// would build them. Texts are translated in the context "vellumReader".
#pragma once

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QWidget>

// Keeps a named pointer for each action, bar and menu of the reader window, so that the window's
// code can reach them directly. All pointers start null and can be used only once setupUi has
// built the objects behind them. retranslateUi works on those same objects, so it has to come
// after setupUi. The class declares no destructor, and copying it copies the pointers alone, so
// the lifetime of the widgets and actions is settled elsewhere, by their Qt parents.
class Ui_vellumReader {
 public:
  QAction* actionFile_Open = nullptr;
  QAction* actionFile_Save = nullptr;
  QAction* actionFile_SaveAs = nullptr;
  QAction* actionFile_Close = nullptr;
  QAction* actionFile_Print = nullptr;
  QAction* actionFile_Email = nullptr;
  QAction* actionFile_Search = nullptr;
  QAction* actionFile_Properties = nullptr;
  QAction* actionPageDisplay_FullScreen = nullptr;
  QAction* actionPageDisplay_SinglePageContinuous = nullptr;
  QAction* actionPageDisplay_SinglePage = nullptr;
  QAction* actionPageDisplay_TwoUp = nullptr;
  QAction* actionPageDisplay_TwoUpContinuous = nullptr;
  QAction* actionPageDisplay_RotateCounterclockwise = nullptr;
  QAction* actionPageDisplay_RotateClockwise = nullptr;
  QAction* actionPageNavigation_FirstPage = nullptr;
  QAction* actionPageNavigation_PreviousPage = nullptr;
  QAction* actionPageNavigation_NextPage = nullptr;
  QAction* actionPageNavigation_LastPage = nullptr;
  QAction* actionPageNavigation_PreviousView = nullptr;
  QAction* actionPageNavigation_NextView = nullptr;
  QAction* actionPageNavigation_GotoPage = nullptr;
  QAction* actionSelectZoom_SelectTool = nullptr;
  QAction* actionSelectZoom_HandTool = nullptr;
  QAction* actionSelectZoom_ZoomOut = nullptr;
  QAction* actionSelectZoom_ZoomIn = nullptr;
  QAction* actionSelectZoom_ZoomTo = nullptr;
  QAction* actionSelectZoom_ActualSize = nullptr;
  QAction* actionSelectZoom_FitWidth = nullptr;
  QAction* actionSelectZoom_FitHeight = nullptr;
  QAction* actionSelectZoom_FitPage = nullptr;
  QAction* actionSelectZoom_LoupeTool = nullptr;
  QAction* actionSelectZoom_SnapshotTool = nullptr;
  QAction* actionFind_FindText = nullptr;
  QAction* actionView_Rulers = nullptr;
  QAction* actionView_NavigationBar = nullptr;  // the bookmark, thumbnail and attachment panels
  QAction* actionHelp_About = nullptr;
  QAction* actionSignature_Sign = nullptr;
  QAction* actionSignature_Certify = nullptr;
  QAction* actionAnnotTool_Line = nullptr;
  QAction* actionAnnotTool_Arrow = nullptr;
  QAction* actionAnnotTool_Square = nullptr;
  QAction* actionAnnotTool_Circle = nullptr;
  QAction* actionAnnotTool_Textbox = nullptr;
  QAction* actionAnnotTool_Callout = nullptr;
  QAction* actionAnnotTool_Underline = nullptr;
  QAction* actionAnnotTool_Strikeout = nullptr;
  QAction* actionAnnotTool_Caret = nullptr;
  QAction* actionAnnotTool_Replace = nullptr;
  QAction* actionAnnotTool_Highlight = nullptr;
  // From here on the prefixes no longer form runs: annotation and signature actions turn up again
  // among unrelated ones. Code that treats a family of actions alike has to look through the whole
  // list, not just the block above.
  QAction* actionAnnotSetting = nullptr;
  QAction* actionSplitView = nullptr;
  QAction* actionSignatureSetting = nullptr;
  QAction* actionHandwriting = nullptr;
  QAction* actionAnnotTool_Ink = nullptr;
  QAction* actionSignature_Review = nullptr;
  QAction* actionAnnotTool_Mark = nullptr;
  QAction* actionNavigate_Dictionary = nullptr;
  QAction* actionSignature_Seal = nullptr;
  QAction* actionSignature_Panel = nullptr;
  QAction* actionBackToMain = nullptr;
  QAction* actionExportAllVersions = nullptr;
  QAction* actionExportTextPDF = nullptr;
  QAction* actionButtonTest = nullptr;
  QAction* actionCameraOCR = nullptr;
  QAction* actionExportFormData = nullptr;
  QAction* actionExportModifyRecords = nullptr;
  QAction* actionObjectView = nullptr;
  QAction* actionExternalBack = nullptr;
  QAction* actionExternalCustom = nullptr;
  QAction* actionClearAllSignatures = nullptr;
  QAction* actionExportAllText = nullptr;
  QAction* actionFieldCheck = nullptr;
  // A QMainWindow takes ownership of the widget set as its central one, so this pointer must not
  // be used after the window is gone.
  QWidget* centralWidget = nullptr;
  QToolBar* ViewToolBar = nullptr;
  // Shares its name with QMainWindow::menuBar(). A window class that inherited from both would
  // find the plain name ambiguous; holding this object as a member avoids that.
  QMenuBar* menuBar = nullptr;
  // A menu's own entry in its bar or parent menu is its menuAction(), which is not among the
  // actions above. Hiding or disabling the entry goes through that.
  QMenu* menuFile = nullptr;
  QMenu* menuView = nullptr;
  QMenu* menuPageNavigation = nullptr;
  QMenu* menuZoom = nullptr;
  QMenu* menuPage_Display = nullptr;
  QMenu* menuRotate_View = nullptr;
  QMenu* menuTools = nullptr;
  QMenu* menuHelp = nullptr;
  QMenu* menu = nullptr;

  void setupUi(QMainWindow* window);
  // Separate from setupUi so that the texts can be set again after a language change without
  // rebuilding anything or losing connections.
  void retranslateUi(QMainWindow* window);

  // The actions in table order (for the window's walks over all of them).
  QList<QAction*> Actions() const;
};
