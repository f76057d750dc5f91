/*
 * Dialogs built on these classes disable the host's root window in their constructor and give it
 * back on deactivation, hide or destruction. Window events first go through DialogEvent, which
 * drives the lock and then the application's list of open pop-ups, before Qt's own handling runs.
 * Pop-ups of other classes reach the same list through an event filter that lives as their child.
 * The page-jump form builds on the dialog class and keeps the last number typed for its caller to
 * check.
 */
#include "reader/framework/widgets/dialogs/cmw_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegExpValidator>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"

void CMW_TrackPopupEvent(QWidget* widget, const QEvent* event) {
  CRF_App* app = RF_GetApp();
  if (!app) return;
  if (event->type() == QEvent::Show)
    app->BeginModal(widget);
  else if (event->type() == QEvent::Hide)
    app->EndModal(widget);
}

void CMW_ForgetPopup(QWidget* widget) {
  CRF_App* app = RF_GetApp();
  // Hide normally takes the widget off the list, so the lookup keeps a pop-up that was hidden and
  // then destroyed from being ended twice.
  if (app && app->modalWidgets.contains(widget)) app->EndModal(widget);
}

CMW_PopupTracker::CMW_PopupTracker(QWidget* watchedPopup) : QObject(watchedPopup), popup(watchedPopup) {
  popup->installEventFilter(this);
}

// Children die after the popup's own destructor ran: only its address is
// used here.
CMW_PopupTracker::~CMW_PopupTracker() { CMW_ForgetPopup(popup); }

void CMW_PopupTracker::Install(QWidget* popup) {
  // The pop-up owns the tracker as its QObject parent, so nothing here deletes it. Each call adds
  // one more tracker, and a second one would report every Show and Hide again.
  if (popup) new CMW_PopupTracker(popup);
}

bool CMW_PopupTracker::eventFilter(QObject* watched, QEvent* event) {
  if (watched == popup) CMW_TrackPopupEvent(popup, event);
  // False lets the event travel on, since the pop-up still has to handle its own Show or Hide.
  return false;
}

// ---- CMW_Dialog / CMW_InputDialog ------------------------------------------

namespace {

// Deactivation gives the host back (a dialog pushed behind another window
// frees it); hide and destruction give back what this dialog took, so a
// dialog closed or destroyed before it ever lost activation cannot leave the
// host disabled for good.
void DialogEvent(QWidget* dialog, CMW_HostLock& lock, const QEvent* event) {
  if (event->type() == QEvent::WindowDeactivate) lock.OnDeactivate();
  if (event->type() == QEvent::Hide) lock.Release();
  CMW_TrackPopupEvent(dialog, event);
}

}  // namespace

CMW_Dialog::CMW_Dialog(CRF_Reader* dialogReader, QWidget* parent)
    : QDialog(parent), reader(dialogReader), parentWidget(parent) {
  setStyleSheet(QStringLiteral("QDialog {background-color:#f5f5f5;}"));
  // The host is locked at construction, not at the first show, so a dialog that is built but not
  // shown holds it until it is destroyed.
  hostLock.Lock(reader, "CMW_Dialog", this);
}

CMW_Dialog::~CMW_Dialog() {
  // QDialog's destructor can still hide the window, but that Hide no longer reaches
  // CMW_Dialog::event, so the lock and the list entry are both given up here.
  hostLock.Release();
  CMW_ForgetPopup(this);
}

bool CMW_Dialog::event(QEvent* e) {
  DialogEvent(this, hostLock, e);
  return QDialog::event(e);
}

CMW_InputDialog::CMW_InputDialog(CRF_Reader* dialogReader, QWidget* parent)
    : QInputDialog(parent), reader(dialogReader), parentWidget(parent) {
  hostLock.Lock(reader, "CMW_InputDialog", this);
}

CMW_InputDialog::~CMW_InputDialog() {
  hostLock.Release();
  CMW_ForgetPopup(this);
}

bool CMW_InputDialog::event(QEvent* e) {
  DialogEvent(this, hostLock, e);
  return QInputDialog::event(e);
}

// ---- CMW_ValueInputDialog ----------------------------------------------------

CMW_ValueInputDialog::CMW_ValueInputDialog(CRF_Reader* dialogReader, int maximumValue, QWidget* parent)
    : CMW_Dialog(dialogReader, parent), maximum(maximumValue) {
  // These are design lengths. The scaling pass further down turns them into pixels, so a child's
  // geometry has to be set before it.
  resize(174, 86);
  rootWidget = new QWidget(this);
  rootWidget->setObjectName(QStringLiteral("__tabula_dialog_root_widget__"));
  rootWidget->setGeometry(0, 0, 172, 84);
  rootWidget->setMinimumSize(172, 84);
  rootWidget->setMaximumSize(172, 84);
  label = new QLabel(rootWidget);
  label->setObjectName(QStringLiteral("label"));
  label->setGeometry(10, 0, 152, 19);
  lineEdit = new QLineEdit(rootWidget);
  lineEdit->setObjectName(QStringLiteral("lineEdit"));
  lineEdit->setGeometry(10, 24, 152, 30);
  lineEdit->setMinimumHeight(30);
  lineEdit->setMaxLength(32767);
  lineEdit->setClearButtonEnabled(true);
  lineEdit->setInputMask(QString());
  lineEdit->setText(QString());
  buttonBox = new QDialogButtonBox(rootWidget);
  buttonBox->setObjectName(QStringLiteral("buttonBox"));
  buttonBox->setGeometry(4, 55, 164, 32);
  buttonBox->setOrientation(Qt::Horizontal);
  buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  setWindowTitle(tr("Jump Page"));
  label->setText(tr("Jump Page:"));
  lineEdit->setPlaceholderText(tr("Enter the page number"));
  connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

  rootWidget->setMinimumSize(RF_ScaleSizeByDpi(rootWidget->minimumSize()));
  rootWidget->setMaximumSize(RF_ScaleSizeByDpi(rootWidget->maximumSize()));
  resize(RF_ScaleSizeByDpi(size()));
  // The label, the edit and the buttons sit at fixed positions inside rootWidget without a layout,
  // so each one is scaled by itself.
  for (QWidget* child : {static_cast<QWidget*>(label), static_cast<QWidget*>(lineEdit),
                         static_cast<QWidget*>(buttonBox), rootWidget})
    RF_ScaleWidgetByDpi(child);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(rootWidget, 0, Qt::AlignHCenter | Qt::AlignVCenter);
  rootWidget->setStyleSheet(
      QStringLiteral("QWidget#__tabula_dialog_root_widget__  {background-color:#e5e5e5;border:2px solid #e3e3e3;}"));

  // Digits or nothing can be typed, so a minus sign never arrives. The pattern does not limit the
  // length, and a number too large for an int is caught in textChanged.
  lineEdit->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("\\d*")), lineEdit));
  // textEdited fires for the user's edits and not for setText from code, so a text set by the
  // program changes neither value nor colour.
  connect(lineEdit, &QLineEdit::textEdited, this, &CMW_ValueInputDialog::textChanged);
  connect(lineEdit, &QLineEdit::returnPressed, this, &CMW_ValueInputDialog::EditPressed);
}

void CMW_ValueInputDialog::EditPressed() { QDialog::accept(); }

void CMW_ValueInputDialog::textChanged(const QString& text) {
  // Emptying the edit keeps the number and colour of the last non-empty text.
  if (text.isEmpty()) return;
  bool ok = false;
  const int number = text.toInt(&ok, 10);
  value = ok ? number : 0;
  // A failed conversion is moved just past the range so that it turns red. With maximum 10, "11"
  // stores 11 and is red, while "99999999999" overflows, stores 0 and is checked as 11.
  const int checked = ok ? number : maximum + 1;
  QPalette palette = lineEdit->palette();
  palette.setColor(QPalette::Text, checked < minimum || checked > maximum ? Qt::red : Qt::black);
  lineEdit->setPalette(palette);
}

// ---- CMW_TreeWidget / CVL_Dialog -----------------------------------------------

CMW_TreeWidget::CMW_TreeWidget(QWidget* parent) : QTreeWidget(parent) {
  connect(this, &QTreeWidget::itemClicked, this, &CMW_TreeWidget::on_TreeWidgetitemClicked);
}

void CMW_TreeWidget::on_TreeWidgetitemClicked(QTreeWidgetItem* item, int) {
  // The column is ignored, so a click anywhere in the row opens or closes a branch; a leaf has
  // nothing to open.
  if (!item || item->childCount() == 0) return;
  item->setExpanded(!item->isExpanded());
}

// Closing hides the dialog, and that Hide event gives the host back through DialogEvent.
void CVL_Dialog::closeButtonClicked() { close(); }
