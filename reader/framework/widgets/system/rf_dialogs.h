// File, colour and message dialogs that cooperate with a hosting control:
// while one is open, the top-level window around the reader's host control
// is disabled, and enabled again after. Each takes the calling window's
// reader or null. GUI thread only.
#pragma once

#include <QColor>
#include <QFileDialog>
#include <QMessageBox>
#include <QString>

class CRF_Reader;

QString RF_GetOpenFileName(CRF_Reader* reader, const QString& caption, const QString& folder, const QString& filter,
                           QFileDialog::Options options = QFileDialog::Options());
QString RF_GetSaveFileName(CRF_Reader* reader, const QString& caption, const QString& folder, const QString& filter,
                           QString* selectedFilter = nullptr, QFileDialog::Options options = QFileDialog::Options());
// Invalid when cancelled.
QColor RF_ChooseColor(const QColor& initial, CRF_Reader* reader);

// Modal boxes with the translated button texts; they return the pressed
// standard button (buttons 0x400 = OK only).
int RF_MessageBoxWarning(CRF_Reader* reader, const QString& title, const QString& text,
                         QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                         QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
int RF_MessageBoxInformation(CRF_Reader* reader, const QString& title, const QString& text,
                             QMessageBox::StandardButtons buttons = QMessageBox::Ok);
int RF_MessageBoxQuestion(CRF_Reader* reader, const QString& title, const QString& text,
                          QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No);
// Ok, Cancel, Abort, Retry, Ignore, Yes and No in the set get their
// translated names.
void RF_SetMessageBoxButtonTexts(QMessageBox* box, QMessageBox::StandardButtons buttons);
// The box's text as it stands, never read as markup: it may come from a
// document, a script or a server. Past RF_kMessageBoxTextShown characters
// the box shows that many and an ellipsis, and its details the text from
// RF_MessageBoxDetails (laying out more stalls the program for seconds).
inline constexpr int RF_kMessageBoxTextShown = 2000;
void RF_SetMessageBoxText(QMessageBox* box, const QString& text);
// The details of a long text: its first RF_kMessageBoxDetailsShown
// characters, broken after every RF_kMessageBoxDetailsLine characters
// without a line end, and a last line saying how many were left out.
inline constexpr int RF_kMessageBoxDetailsShown = 64 * 1024;
inline constexpr int RF_kMessageBoxDetailsLine = 200;
QString RF_MessageBoxDetails(const QString& text);

// Lets the reader core show its warnings and save questions through the
// boxes above (RF_InstallSystemHandler does this too).
void RF_InstallCoreDialogs();

// Closes the open pop-up (and a modal widget other than it) before a
// document closes.
void RF_ClosePopupWidgets();
