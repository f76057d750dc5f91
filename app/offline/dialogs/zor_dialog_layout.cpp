/*
 * Holds the steps the fixed-layout dialogs have in common: scaling and centring the root panel,
 * preparing lists for touch, and reading settings and project files. A dialog first gives its root
 * panel the shared object name and its unscaled sizes, then calls ZOR_ScaleAndCentre() once, and
 * scales the panel's children itself.
 */
#include "app/offline/dialogs/zor_dialog_layout.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QListView>
#include <QScroller>

#include "app/offline/dialogs/quillpad_item_delegate.h"
#include "app/offline/zor_store.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"

// The style sheets select the panel by this name as literal text, so a change here must be
// repeated in each of them.
QString ZOR_DialogRootName() { return QStringLiteral("__tabula_dialog_root_widget__"); }

void ZOR_ScaleMinMaxSize(QWidget* widget) {
  widget->setMinimumSize(RF_ScaleSizeByDpi(widget->minimumSize()));
  const QSize maximum = widget->maximumSize();
  const QSize scaled = RF_ScaleSizeByDpi(maximum);
  // Each direction is tested alone, so a widget can be bounded in width and unbounded in height.
  // At 150 % a maximum of 650 x 330 becomes 975 x 495.
  widget->setMaximumSize(maximum.width() >= QWIDGETSIZE_MAX ? QWIDGETSIZE_MAX : scaled.width(),
                         maximum.height() >= QWIDGETSIZE_MAX ? QWIDGETSIZE_MAX : scaled.height());
}

// To be called once per dialog: a second call would scale the scaled sizes again, and a widget
// takes only one layout.
void ZOR_ScaleAndCentre(QDialog* dialog, QWidget* root) {
  ZOR_ScaleMinMaxSize(dialog);
  dialog->resize(RF_ScaleSizeByDpi(dialog->size()));
  ZOR_ScaleMinMaxSize(root);
  auto* layout = new QHBoxLayout(dialog);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(root, 0, Qt::AlignHCenter | Qt::AlignVCenter);
}

void ZOR_MakeTouchList(QAbstractItemView* view, bool hideHorizontal) {
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  if (hideHorizontal) view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setMouseTracking(false);
  view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  if (auto* list = qobject_cast<QListView*>(view)) list->setFlow(QListView::TopToBottom);
  // The gesture is grabbed on the viewport because that is the widget which receives a scroll
  // area's mouse events.
  QScroller::grabGesture(view->viewport(), QScroller::LeftMouseButtonGesture);
}

void ZOR_UseRowDelegate(QComboBox* combo) { combo->setItemDelegate(new QuillpadItemDelegate(combo)); }

// QSettings cannot be copied; returning it by value relies on C++17 building the object directly
// in the caller.
QSettings ZOR_ProgramSettings() { return QSettings(QStringLiteral("MORROW"), QStringLiteral("Quillpad")); }

QByteArray ZOR_ReadCurrentProjectFile(const QString& name) {
  const QSettings settings = ZOR_ProgramSettings();
  const QString user = settings.value(QStringLiteral("user")).toString();
  const QString projectId = settings.value(QStringLiteral("project_id")).toString();
  if (user.isEmpty() || projectId.isEmpty()) return QByteArray();
  // Empty unless the user and the project id are plain names.
  const QString folder =
      ZOR_GetProjectDataDir(settings.value(QStringLiteral("server")).toString(), user, projectId, false);
  if (folder.isEmpty()) return QByteArray();
  return RF_ReadFile(folder + QLatin1Char('/') + name);
}

QString ZOR_ChooserRootStyle() {
  return QStringLiteral("QWidget#__tabula_dialog_root_widget__  {background-color:#e5e5e5;border:2px solid #e3e3e3;}");
}

QFont ZOR_ChooserFont() { return QFont(QStringLiteral("宋体"), 11); }
