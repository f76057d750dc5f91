/*
 * Carries out the reader's requests for repainting, clipboard, cursors, pop-up menus, local time
 * and timers with Qt calls on the GUI thread. A menu is built as a plain item list and turned into
 * a real CMW_Menu only while it is tracked. Timers and the cursor display counter are
 * process-wide, so handlers of different readers share them. The remaining functions scale sizes
 * by DPI and place dialogs in the hosted client; installing the handler also installs the core
 * dialogs.
 */
#include "reader/framework/widgets/system/rf_windows_system_handler.h"

#include "reader/framework/widgets/system/rf_dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <ctime>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/widgets/system/rf_dialogs.h"
#include "reader/framework/widgets/system/cmw_message_box.h"

namespace {

// Passes the length, so fromUtf16 does not search for a terminating zero.
QString ToQString(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }

int RoundHalfAway(double value) { return static_cast<int>(std::round(value)); }

// The process-wide timer table: id -> Qt timer and callback.
struct TimerEntry {
  // The application object owns the timer and may delete it first; the pointer then reads null and
  // KillTimer leaves it alone.
  QPointer<QTimer> timer;
  RF_TimerCallback callback = nullptr;
};

QHash<int32_t, TimerEntry>& Timers() {
  static QHash<int32_t, TimerEntry> timers;
  return timers;
}

// Gives ids from 1 to INT32_MAX and then starts again at 1, passing over those still in the table.
// Zero is never given, because SetTimer returns it for failure.
int32_t NextTimerId() {
  static int32_t next = 0;
  do {
    next = next == INT32_MAX ? 1 : next + 1;
  } while (Timers().contains(next));
  return next;
}

// The emulated cursor display counter: the cursor hides below 0.
int g_cursorCounter = 0;
// Qt keeps override cursors on a stack. This flag records that one was pushed here, so it is
// pushed once and popped once however far the counter falls.
bool g_cursorHidden = false;

}  // namespace

// Right and bottom are exclusive: 10, 20, 30, 40 repaints 20 by 20 pixels, the last at 29, 39.
// update() schedules the repaint and does not paint at once.
void CRF_SystemHandler::Invalidate(QWidget* widget, int left, int top, int right, int bottom) {
  if (widget) widget->update(QRect(left, top, right - left, bottom - top));
}

vl_widestring CRF_SystemHandler::GetClipboardText(QWidget*) {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  return RF_QStringToWideString(clipboard ? clipboard->text() : QString());
}

int CRF_SystemHandler::SetClipboardText(QWidget*, const vl_widestring& text) {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(ToQString(text));
  return 1;
}

void CRF_SystemHandler::ClientToScreen(QWidget* widget, int& x, int& y) {
  if (!widget) return;
  const QPoint global = widget->mapToGlobal(QPoint(x, y));
  x = global.x();
  y = global.y();
}

void CRF_SystemHandler::ScreenToClient(QWidget* widget, int& x, int& y) {
  if (!widget) return;
  const QPoint local = widget->mapFromGlobal(QPoint(x, y));
  x = local.x();
  y = local.y();
}

// Sets the cursor on the current document's primary view. Without a valid document index or a view
// the call does nothing, and a kind not listed, such as 3 or 99, gives the arrow.
void CRF_SystemHandler::SetCursor(int kind) {
  if (!reader || reader->currentDocument < 0 || reader->currentDocument >= reader->documents.size()) return;
  const CRF_Document* document = reader->documents.at(reader->currentDocument);
  if (!document || !document->primaryViewWidget) return;
  QWidget* widget = document->primaryViewWidget;
  switch (kind) {
    case 1: widget->setCursor(openHandCursor); break;
    case 2: widget->setCursor(closedHandCursor); break;
    case 4: widget->setCursor(Qt::IBeamCursor); break;
    case 6: widget->setCursor(Qt::CrossCursor); break;
    case 8: widget->setCursor(Qt::PointingHandCursor); break;
    case 9: widget->setCursor(Qt::SizeVerCursor); break;
    case 10: widget->setCursor(Qt::SizeHorCursor); break;
    case 11: widget->setCursor(Qt::SizeFDiagCursor); break;
    case 12: widget->setCursor(Qt::SizeBDiagCursor); break;
    case 13: widget->setCursor(Qt::SizeAllCursor); break;
    default: widget->setCursor(Qt::ArrowCursor); break;
  }
}

// From 0, two calls with false give -1 and -2 but push one blank cursor. The first true gives -1
// and the cursor stays hidden; the second gives 0 and restores it.
int CRF_SystemHandler::ShowCursor(bool show) {
  g_cursorCounter += show ? 1 : -1;
  const bool hide = g_cursorCounter < 0;
  if (hide && !g_cursorHidden) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
    g_cursorHidden = true;
  } else if (!hide && g_cursorHidden) {
    QGuiApplication::restoreOverrideCursor();
    g_cursorHidden = false;
  }
  return g_cursorCounter;
}

int CRF_SystemHandler::Beep(int) {
  // One sound for every kind: the toolkit has no per-icon beeps.
  QApplication::beep();
  return 1;
}

// The caller owns the menu and must hand it to DestroyMenu, which deletes it.
RF_PopupMenu* CRF_SystemHandler::CreatePopupMenu() {
  auto* menu = new RF_PopupMenu;
  menu->reader = reader;
  return menu;
}

// Negative ids are refused. Id 0 is accepted and becomes a separator when the menu is tracked,
// where its text is ignored.
bool CRF_SystemHandler::AppendMenuItem(RF_PopupMenu* menu, int32_t id, const vl_widestring& text) {
  if (!menu || id < 0) return false;
  menu->items.append({id, 1, ToQString(text)});
  return true;
}

bool CRF_SystemHandler::EnableMenuItem(RF_PopupMenu* menu, int32_t id, bool enable) {
  if (!menu || id < 0) return false;
  // Changes the first item with this id; a later duplicate keeps its state.
  for (RF_PopupMenu::MenuItem& item : menu->items) {
    if (item.id != id) continue;
    item.enabled = enable ? 1 : 0;
    return true;
  }
  return false;
}

// Takes global screen coordinates and blocks in the menu's own event loop. Returns the chosen
// item's id, or 0 when the menu is null or closed without a choice.
int32_t CRF_SystemHandler::TrackPopupMenu(RF_PopupMenu* menu, int x, int y, QWidget*) {
  if (!menu) return 0;
  CMW_Menu popup(menu->reader);
  popup.setObjectName(QStringLiteral("FrameMenu"));
  QList<QAction*> actions;
  for (const RF_PopupMenu::MenuItem& item : menu->items) {
    if (item.id == 0) {
      // The separator's action is stored too, so positions in both lists agree. For items 7, 0, 9,
      // choosing the third action gives index 2 and id 9.
      actions.append(popup.addSeparator());
      continue;
    }
    QAction* action = popup.addAction(item.text);
    action->setEnabled(item.enabled != 0);
    actions.append(action);
  }
  QAction* chosen = popup.exec(QPoint(x, y));
  const int index = chosen ? actions.indexOf(chosen) : -1;
  return index >= 0 ? menu->items.at(index).id : 0;
}

void CRF_SystemHandler::DestroyMenu(RF_PopupMenu* menu) { delete menu; }

RF_SystemTime CRF_SystemHandler::GetLocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  RF_SystemTime out;
  // The C library counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  out.year = static_cast<uint16_t>(local.tm_year + 1900);
  out.month = static_cast<uint16_t>(local.tm_mon + 1);
  out.day = static_cast<uint16_t>(local.tm_mday);
  out.hour = static_cast<uint16_t>(local.tm_hour);
  out.minute = static_cast<uint16_t>(local.tm_min);
  out.second = static_cast<uint16_t>(local.tm_sec);
  return out;
}

// Starts a repeating timer and returns its id, or 0 for a negative interval or when no application
// object exists to own it.
int32_t CRF_WindowsSystemHandler::SetTimer(int32_t intervalMs, RF_TimerCallback callback) {
  if (!QCoreApplication::instance() || intervalMs < 0) return 0;
  const int32_t id = NextTimerId();
  auto* timer = new QTimer(QCoreApplication::instance());
  timer->setInterval(intervalMs);
  QObject::connect(timer, &QTimer::timeout, timer, [id] {
    // Looks the entry up by id at each timeout, so a killed timer finds nothing to call. The
    // iterator is not used after the callback, which may change the table.
    const auto it = Timers().constFind(id);
    if (it != Timers().constEnd() && it->callback) it->callback(id);
  });
  Timers().insert(id, {timer, callback});
  timer->start();
  return id;
}

void CRF_WindowsSystemHandler::KillTimer(int32_t timerId) {
  // An unknown id yields a default entry with a null timer, so nothing more happens. The entry
  // leaves the table before the timer is stopped.
  const TimerEntry entry = Timers().take(timerId);
  if (entry.timer) {
    entry.timer->stop();
    entry.timer->deleteLater();  // the callback may be running inside its timeout
  }
}

void RF_InstallSystemHandler() {
  RF_InstallCoreDialogs();
  RF_SetSystemHandlerFactory([](CRF_Reader* reader, const QCursor& openHand,
                                const QCursor& closedHand) -> IRF_SystemHandler* {
    return new CRF_WindowsSystemHandler(reader, openHand, closedHand);
  });
}

QSize RF_ScaleSizeByDpiFor(const QSize& size, double dpiX, double dpiY, double scaleX, double scaleY) {
  // At 144 DPI and scale 1 the factor is 1.5, so 100 becomes 150.
  return QSize(RoundHalfAway(size.width() * (dpiX / 96.0 * scaleX)),
               RoundHalfAway(size.height() * (dpiY / 96.0 * scaleY)));
}

namespace {

// Without a screen the DPI counts as 96, and without an application the scale counts as 1, so the
// factors fall back to 1.
void Factors(double& fx, double& fy) {
  double dpiX = 96.0, dpiY = 96.0;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    dpiX = screen->logicalDotsPerInchX();
    dpiY = screen->logicalDotsPerInchY();
  }
  const CRF_App* app = RF_GetApp();
  fx = dpiX / 96.0 * (app ? app->scaleX : 1.0);
  fy = dpiY / 96.0 * (app ? app->scaleY : 1.0);
}

}  // namespace

QSize RF_ScaleSizeByDpi(const QSize& size) {
  double fx = 1.0, fy = 1.0;
  Factors(fx, fy);
  return QSize(RoundHalfAway(size.width() * fx), RoundHalfAway(size.height() * fy));
}

void RF_ScaleWidgetByDpi(QWidget* widget) {
  if (!widget) return;
  double fx = 1.0, fy = 1.0;
  Factors(fx, fy);
  // Position and size are both scaled, so at factor 1.5 a widget at x 10 with width 96 moves to 15
  // and becomes 144 wide.
  const QRect g = widget->geometry();
  widget->setGeometry(RoundHalfAway(g.x() * fx), RoundHalfAway(g.y() * fy), RoundHalfAway(g.width() * fx),
                      RoundHalfAway(g.height() * fy));
}

void RF_FitWidgetToScreen(QWidget* widget) {
  const CRF_App* app = RF_GetApp();
  if (!widget || !app || !app->hosted) return;
  QWidget* parent = widget->parentWidget();
  if (parent && parent->geometry().isValid()) {
    // A child's geometry is relative to its own parent, so the corners are mapped to global
    // coordinates, which a top-level widget's move() expects.
    const QPoint parentTopLeft = parent->mapToGlobal(QPoint(0, 0));
    const QPoint parentBottomRight = parent->mapToGlobal(QPoint(parent->width(), parent->height()));
    const int pw = parentBottomRight.x() - parentTopLeft.x();
    const int ph = parentBottomRight.y() - parentTopLeft.y();
    const int ww = widget->width();
    const int wh = widget->height();
    // Multiplies before dividing, as 5 / 11 alone is 0 in integers. A box of 220 by 100 over a
    // parent of 1100 by 500 lands 400 right and 160 down from the parent's corner.
    const QPoint position(parentTopLeft.x() + (pw - ww) * 5 / 11, parentTopLeft.y() + (ph - wh) * 2 / 5);
    widget->move(position);
    qDebug("p_widget size:(%d, %d)\twidget_size:(%d, %d)\twidget_move:(%d, %d)", pw, ph, ww, wh, position.x(),
           position.y());
    return;
  }
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QPoint position((area.width() - widget->width()) / 2, (area.height() - widget->height()) / 2);
  widget->move(position);
  qDebug("screen_size:(%d, %d)\twidget_size:(%d, %d)\twidget_move:(%d, %d)", area.width(), area.height(),
         widget->width(), widget->height(), position.x(), position.y());
}
