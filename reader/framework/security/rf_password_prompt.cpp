// The default password prompts of seal unlocking: the input dialog, the
// signature pop-up anchored at the control the user clicked, and the
// "Prompt" warning box.
#include <openssl/crypto.h>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

#include "reader/framework/security/rf_seal.h"
#include "reader/framework/security/rf_security_host.h"

// At 96 dpi and scale 1 the size is 218 x 128. At 120 dpi the factor is 1.25, and 272.5 x 160 is
// rounded to 273 x 160.
QSize RF_PasswordDialogSize(double logical_dpi, float scale_x, float scale_y) {
  const double factor = logical_dpi / 96.0;
  return QSize(static_cast<int>(std::lround(218 * factor * scale_x)),
               static_cast<int>(std::lround(128 * factor * scale_y)));
}

// Keeps a gap of 8 pixels to the main window's right edge. With that edge at 1000, a popup 200
// wide anchored at x 850 would end at 1050, beyond 992, and moves to x 792. The left side is not
// limited here.
QPoint RF_PlaceSignatureMenu(const QPoint& anchor_bottom_left, const QSize& popup, int main_widget_right) {
  QPoint at = anchor_bottom_left;
  if (at.x() + popup.width() > main_widget_right - 8) at.setX(main_widget_right - 8 - popup.width());
  return at;
}

// Right and bottom are corrected before left and top, so a popup larger than the area keeps its
// top-left corner visible. In an area from 0 to 1919, a popup 300 wide at x 1700 moves to x 1620.
QPoint RF_KeepPopupOnScreen(const QPoint& top_left, const QSize& popup, const QRect& area) {
  QRect box(top_left, popup);
  if (box.right() > area.right()) box.moveRight(area.right());
  if (box.bottom() > area.bottom()) box.moveBottom(area.bottom());
  if (box.left() < area.left()) box.moveLeft(area.left());
  if (box.top() < area.top()) box.moveTop(area.top());
  return box.topLeft();
}

namespace {

// Moves the prompt fully onto the available area of its screen (the
// security layer sits below the host-aware placement of the widget layer).
void KeepOnScreen(QWidget* widget) {
  if (!widget) return;
  // Null when the centre lies on no screen, for instance after a monitor was removed; the primary
  // screen then stands in.
  QScreen* screen = QGuiApplication::screenAt(widget->geometry().center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  // The frame includes the title bar and borders, so these are kept on the screen too.
  QRect frame = widget->frameGeometry();
  if (frame.right() > area.right()) frame.moveRight(area.right());
  if (frame.bottom() > area.bottom()) frame.moveBottom(area.bottom());
  if (frame.left() < area.left()) frame.moveLeft(area.left());
  if (frame.top() < area.top()) frame.moveTop(area.top());
  widget->move(frame.topLeft());
}

// The translations are looked up under the context "CRF_Seal"; with another context the texts
// would stay untranslated.
QString tr(const char* text) { return QCoreApplication::translate("CRF_Seal", text); }

void take_text(QLineEdit* edit, std::string* password) {
  const QByteArray utf8 = edit->text().toUtf8();
  password->assign(utf8.constData(), static_cast<size_t>(utf8.size()));
  // The widget's own copy goes as soon as the text is taken.
  edit->clear();
}

// Asks in a modal dialog, or in a popup when there is a control to anchor it to. The reader may be
// null, and is not owned, so it must outlive this object.
class dialog_source final : public IRF_PasswordSource {
 public:
  explicit dialog_source(IRF_SealReader* reader) : reader_(reader) {}

  bool AskPassword(const QString& prompt, QWidget* anchor, std::string* password) override {
    return anchor ? ask_with_menu(prompt, anchor, password) : ask_with_dialog(prompt, password);
  }

  void ShowMessage(const QString& text) override {
    QMessageBox::warning(reader_ ? reader_->GetMainWidget() : nullptr, tr("Prompt"), text);
  }

 private:
  bool ask_with_dialog(const QString& prompt, std::string* password) {
    QWidget* parent = reader_ ? reader_->GetMainWidget() : nullptr;
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("CMW_InputDialog"));
    dialog.setWindowTitle(tr("Prompt"));
    // The widgets belong to the dialog on the stack and go with it, which is why nothing here is
    // deleted by hand.
    auto* label = new QLabel(prompt, &dialog);
    label->setWordWrap(true);
    auto* edit = new QLineEdit(&dialog);
    edit->setEchoMode(QLineEdit::Password);
    // A hint for on-screen keyboards and input methods, not a check of what is typed.
    edit->setInputMethodHints(Qt::ImhDigitsOnly);
    auto* cancel = new QPushButton(tr("Cancel"), &dialog);
    auto* ok = new QPushButton(tr("OK"), &dialog);
    // Makes Enter in the password field accept, although Cancel was created first.
    ok->setDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addLayout(buttons);
    QScreen* screen = QGuiApplication::primaryScreen();
    IRF_SecurityHost* host = RF_GetSecurityHost();
    dialog.setFixedSize(RF_PasswordDialogSize(screen ? screen->logicalDotsPerInch() : 96.0,
                                              host ? host->GetScaleX() : 1.0f, host ? host->GetScaleY() : 1.0f));
    KeepOnScreen(&dialog);

    // A hosting control's top-level window is disabled while the dialog is up.
    QPointer<QWidget> ancestor;
    if (const quintptr id = reader_ ? reader_->GetHostWindowId() : 0) {
      // Finds only widgets of this process; for a foreign window id the result is null and no
      // window is disabled.
      QWidget* host_widget = QWidget::find(static_cast<WId>(id));
      ancestor = host_widget ? host_widget->window() : nullptr;
      RF_SecurityWriteLog(0, QString::asprintf("CMW_InputDialog::EnableWindow(activex_win_id:0x%08llx, "
                                               "ancestor_hwnd:0x%08llx)",
                                               static_cast<unsigned long long>(id),
                                               static_cast<unsigned long long>(ancestor ? ancestor->winId() : 0)));
      if (ancestor) ancestor->setEnabled(false);
    }
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // exec runs an event loop in which the host window can be destroyed. The QPointer is then
    // null, where a plain pointer would dangle.
    if (ancestor) ancestor->setEnabled(true);
    // A cancelled prompt leaves the caller's string untouched.
    if (accepted) take_text(edit, password);
    // Covers the cancelled case, in which take_text has not emptied the field.
    edit->clear();
    return accepted;
  }

  bool ask_with_menu(const QString& prompt, QWidget* anchor, std::string* password) {
    // A popup closes on a click outside it, which ends exec without acceptance and so counts as
    // cancelled.
    QDialog menu(reader_ ? reader_->GetMainWidget() : nullptr, Qt::Popup | Qt::FramelessWindowHint);
    menu.setObjectName(QStringLiteral("signaturemenu"));
    auto* label = new QLabel(prompt, &menu);
    auto* edit = new QLineEdit(&menu);
    edit->setEchoMode(QLineEdit::Password);
    auto* ok = new QPushButton(tr("OK"), &menu);
    QObject::connect(ok, &QPushButton::clicked, &menu, &QDialog::accept);
    QObject::connect(edit, &QLineEdit::returnPressed, &menu, &QDialog::accept);
    auto* layout = new QVBoxLayout(&menu);
    layout->addWidget(label);
    auto* row = new QHBoxLayout;
    row->addWidget(edit);
    row->addWidget(ok);
    layout->addLayout(row);
    // The size has to be settled first, because the placement below calculates with it.
    menu.adjustSize();
    const QPoint corner = anchor->mapToGlobal(anchor->rect().bottomLeft());
    // Without a main window this edge is chosen so that the popup just fits and is not shifted:
    // corner 500 and width 200 give 708, and 700 is not beyond 708 - 8.
    int right = corner.x() + menu.width() + 8;
    if (QWidget* main = reader_ ? reader_->GetMainWidget() : nullptr)
      right = main->mapToGlobal(QPoint(main->width(), 0)).x();
    QPoint at = RF_PlaceSignatureMenu(corner, menu.size(), right);
    QScreen* screen = anchor->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    // Applied last, so the screen's limits win over the alignment with the main window.
    if (screen) at = RF_KeepPopupOnScreen(at, menu.size(), screen->availableGeometry());
    menu.move(at);
    const bool accepted = menu.exec() == QDialog::Accepted;
    if (accepted) take_text(edit, password);
    edit->clear();
    return accepted;
  }

  IRF_SealReader* reader_;
};

}  // namespace

// Nothing here keeps the new object, so ownership passes to the caller.
IRF_PasswordSource* RF_CreateDialogPasswordSource(IRF_SealReader* reader) { return new dialog_source(reader); }
