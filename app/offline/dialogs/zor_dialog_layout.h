// What the offline program's fixed-layout dialogs share: their design
// lengths are given for a 96-DPI screen and scaled once at construction
// (RF_ScaleSizeByDpi, RF_ScaleWidgetByDpi), the root panel
// "__tabula_dialog_root_widget__" is centred alone in the dialog, and their
// lists are made for touch screens.
#pragma once

#include <QByteArray>
#include <QFont>
#include <QSettings>
#include <QString>

class QAbstractItemView;
class QComboBox;
class QDialog;
class QWidget;

// The object name of every such dialog's root panel.
QString ZOR_DialogRootName();

// Scales a widget's minimum and maximum size; an unbounded maximum
// (QWIDGETSIZE_MAX) stays unbounded.
void ZOR_ScaleMinMaxSize(QWidget* widget);
// The dialog's minimum, maximum and current size, then the root panel's
// minimum and maximum size; the root panel then sits alone, centred, in a
// zero-margin horizontal box layout of the dialog.
void ZOR_ScaleAndCentre(QDialog* dialog, QWidget* root);

// Per-pixel vertical scrolling, kinetic scrolling by a left-button or finger
// drag, top-to-bottom flow and mouse tracking off; the vertical scroll bar
// is always off, the horizontal one too when hideHorizontal.
void ZOR_MakeTouchList(QAbstractItemView* view, bool hideHorizontal);
// A QuillpadItemDelegate (owned by the combo box) for the drop-down list.
void ZOR_UseRowDelegate(QComboBox* combo);

// The program's settings (organisation "MORROW", application "Quillpad"),
// which carry the current selection between its windows.
QSettings ZOR_ProgramSettings();
// A file of the current project's folder (the settings "server", "user" and
// "project_id"; nothing is created); empty when the selection is incomplete,
// a name is not plain, or the file cannot be read.
QByteArray ZOR_ReadCurrentProjectFile(const QString& name);

// The look of the two choosers: the root panel's style and the font of
// their lists and buttons.
QString ZOR_ChooserRootStyle();
QFont ZOR_ChooserFont();
