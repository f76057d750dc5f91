/*
 * Runs the modal file, colour and message dialogs for a reader and keeps the window around a
 * hosted reader disabled while they block. File and colour dialogs do this with a scope guard,
 * while message boxes leave it to CMW_MessageBox, which disables the host when built and enables
 * it when hidden or destroyed. The three message calls share one routine and differ in icon and
 * default button. Long message texts are cut and broken into lines before Qt lays them out.
 */
#include "reader/framework/widgets/system/rf_dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <algorithm>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/widgets/system/cmw_message_box.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"

namespace {

// Disables the host window for the lifetime of the guard (when it was enabled).
class HostWindowGuard {
 public:
  // Keeps the window only when this guard disabled it. With two guards nested, the inner one finds
  // the host disabled and stores nothing, so the host stays disabled until the outer one ends.
  explicit HostWindowGuard(CRF_Reader* reader) {
    QWidget* host = RF_GetHostWindow(reader);
    if (host && host->isEnabled()) {
      host->setEnabled(false);
      window = host;
    }
  }
  ~HostWindowGuard() {
    if (window) window->setEnabled(true);
  }
  HostWindowGuard(const HostWindowGuard&) = delete;
  HostWindowGuard& operator=(const HostWindowGuard&) = delete;
  bool active() const { return !window.isNull(); }

 private:
  // A dialog runs a nested event loop in which the host can be destroyed; the pointer then reads
  // null and the destructor does nothing.
  QPointer<QWidget> window;
};

// Adds Qt's own dialog to the caller's options when the application is hosted and native dialogs
// are turned off there; otherwise the options pass through unchanged.
QFileDialog::Options DialogOptions(QFileDialog::Options options) {
  const CRF_App* app = RF_GetApp();
  if (app && app->hosted && !app->nativeDialogsInHost) options |= QFileDialog::DontUseNativeDialog;
  return options;
}

// Blocks in exec() until the box closes. The standard buttons must be set before the default
// button and the button texts, because both steps look up buttons that already exist in the box.
int RunBox(CRF_Reader* reader, QMessageBox::Icon icon, const QString& title, const QString& text,
           QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
  CMW_MessageBox box(reader, RF_GetReaderWidget(reader));
  box.setIcon(icon);
  box.setWindowTitle(title);
  RF_SetMessageBoxText(&box, text);
  box.setStandardButtons(buttons);
  if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
  box.setStyleSheet(QStringLiteral("QPushButton{min-width:4em;}"));
  RF_SetMessageBoxButtonTexts(&box, buttons);
  RF_FitWidgetToScreen(&box);
  return box.exec();
}

}  // namespace

QString RF_GetOpenFileName(CRF_Reader* reader, const QString& caption, const QString& folder, const QString& filter,
                           QFileDialog::Options options) {
  HostWindowGuard guard(reader);
  const QString path =
      QFileDialog::getOpenFileName(RF_GetReaderWidget(reader), caption, folder, filter, nullptr, DialogOptions(options));
  if (guard.active()) qDebug().noquote() << "RF_GetOpenFileName returns" << path;
  return path;
}

QString RF_GetSaveFileName(CRF_Reader* reader, const QString& caption, const QString& folder, const QString& filter,
                           QString* selectedFilter, QFileDialog::Options options) {
  HostWindowGuard guard(reader);
  const QString path = QFileDialog::getSaveFileName(RF_GetReaderWidget(reader), caption, folder, filter,
                                                    selectedFilter, DialogOptions(options));
  if (guard.active()) qDebug().noquote() << "RF_GetSaveFileName returns" << path;
  return path;
}

QColor RF_ChooseColor(const QColor& initial, CRF_Reader* reader) {
  HostWindowGuard guard(reader);
  return QColorDialog::getColor(initial, RF_GetReaderWidget(reader));
}

int RF_MessageBoxWarning(CRF_Reader* reader, const QString& title, const QString& text,
                         QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
  return RunBox(reader, QMessageBox::Warning, title, text, buttons, defaultButton);
}

int RF_MessageBoxInformation(CRF_Reader* reader, const QString& title, const QString& text,
                             QMessageBox::StandardButtons buttons) {
  return RunBox(reader, QMessageBox::Information, title, text, buttons, QMessageBox::NoButton);
}

int RF_MessageBoxQuestion(CRF_Reader* reader, const QString& title, const QString& text,
                          QMessageBox::StandardButtons buttons) {
  // Yes is the default here, whereas the information box passes NoButton and leaves the choice to
  // Qt.
  return RunBox(reader, QMessageBox::Question, title, text, buttons, QMessageBox::Yes);
}

void RF_SetMessageBoxText(QMessageBox* box, const QString& text) {
  if (!box) return;
  box->setTextFormat(Qt::PlainText);
  // A text of exactly 2000 characters is shown whole. One of 2001 shows 2000 and an ellipsis, and
  // its details repeat the text from the start.
  if (text.size() <= RF_kMessageBoxTextShown) {
    box->setText(text);
    return;
  }
  box->setText(text.left(RF_kMessageBoxTextShown) + QChar(0x2026));
  box->setDetailedText(RF_MessageBoxDetails(text));
}

namespace {

// Where a cut may fall: never between the halves of a surrogate pair.
int CutAt(const QString& text, int at) {
  // With an emoji stored at indexes 65535 and 65536, a cut at 65536 would leave half of it behind,
  // so the cut moves back to 65535.
  return at > 0 && at < text.size() && text[at - 1].isHighSurrogate() ? at - 1 : at;
}

}  // namespace

QString RF_MessageBoxDetails(const QString& text) {
  const int shown = CutAt(text, std::min<int>(text.size(), RF_kMessageBoxDetailsShown));
  QString out;
  // Room for the text, one line end per full line, and the closing note.
  out.reserve(shown + shown / RF_kMessageBoxDetailsLine + 80);
  // A long unbroken line costs the text layout far more than its length.
  int run = 0;
  // For 450 characters without a line end, breaks go in before indexes 200 and 400. A low
  // surrogate at the limit is appended first and the break waits for the next character, so a pair
  // stays on one line.
  for (int i = 0; i < shown; ++i) {
    const QChar c = text[i];
    if (c == QLatin1Char('\n')) {
      run = 0;
    } else if (run >= RF_kMessageBoxDetailsLine && !c.isLowSurrogate()) {
      out += QLatin1Char('\n');
      run = 0;
    }
    out += c;
    ++run;
  }
  // A text of 70000 characters cut at 65536 reports 4464 as left out.
  if (shown < text.size())
    out += QLatin1Char('\n') + QCoreApplication::translate("RF_MessageBox", "(%1 more characters not shown)")
                                  .arg(text.size() - shown);
  return out;
}

void RF_SetMessageBoxButtonTexts(QMessageBox* box, QMessageBox::StandardButtons buttons) {
  if (!box) return;
  const struct {
    QMessageBox::StandardButton button;
    const char* text;
  } names[] = {{QMessageBox::Ok, QT_TRANSLATE_NOOP("RF_MessageBox", "Ok")},
               {QMessageBox::Cancel, QT_TRANSLATE_NOOP("RF_MessageBox", "Cancel")},
               {QMessageBox::Abort, QT_TRANSLATE_NOOP("RF_MessageBox", "Abort")},
               {QMessageBox::Retry, QT_TRANSLATE_NOOP("RF_MessageBox", "Retry")},
               {QMessageBox::Ignore, QT_TRANSLATE_NOOP("RF_MessageBox", "Ignore")},
               {QMessageBox::Yes, QT_TRANSLATE_NOOP("RF_MessageBox", "Yes")},
               {QMessageBox::No, QT_TRANSLATE_NOOP("RF_MessageBox", "No")}};
  for (const auto& name : names) {
    if (!(buttons & name.button)) continue;
    // The set may name a button the box does not hold; the lookup then gives null and the name is
    // skipped.
    if (QAbstractButton* button = box->button(name.button))
      button->setText(QCoreApplication::translate("RF_MessageBox", name.text));
  }
}

void RF_InstallCoreDialogs() {
  RF_CoreDialogs dialogs;
  dialogs.warning = [](CRF_Reader* reader, const QString& title, const QString& text) {
    RF_MessageBoxWarning(reader, title, text, QMessageBox::Ok);
  };
  dialogs.saveFileName = [](CRF_Reader* reader, const QString& caption, const QString& start, const QString& filter) {
    return RF_GetSaveFileName(reader, caption, start, filter);
  };
  RF_SetCoreDialogs(dialogs);
}

void RF_ClosePopupWidgets() {
  QWidget* popup = QApplication::activePopupWidget();
  auto close = [](QWidget* widget, const char* what) {
    qDebug() << what << widget;
    // Detaches the widget from its parent. The flags are passed along because the one-argument
    // setParent would reset the window type.
    widget->setParent(nullptr, widget->windowFlags());
    widget->close();
    // Lets the closing take effect now, while user input and socket events wait, so no click or
    // network reply is handled in between.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
  };
  QPointer<QWidget> closedPopup = popup;
  if (popup) close(popup, "Closing popup widget");
  // Asked for after the pop-up has closed, since that can change which widget is modal. The
  // comparison below keeps a widget that was both from being closed twice.
  QWidget* modal = QApplication::activeModalWidget();
  if (modal && modal != closedPopup.data()) close(modal, "Closing modal widget");
}
