/*
 * Shows one list row per subject of the current selection and reports the tapped one through a
 * signal. The constructor builds and scales the panel, connects the slots by object name and then
 * calls loadSubjects(), which reads the settings and the project's subject file. Each row stores
 * its whole subject map as item data, so the click handler needs neither the file nor an index
 * into it.
 */
#include "app/offline/dialogs/zor_select_subject_dialog.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSpacerItem>

#include "app/offline/dialogs/zor_dialog_layout.h"
#include "app/offline/zor_project_data.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"

namespace {

QString Setting(const QSettings& settings, const char* key) {
  return settings.value(QLatin1String(key)).toString();
}

// A status outside 1 to 7 gives empty text, and so does a subject without "STATUS", which reads as
// 0. The class's own tr() keeps these texts in the dialog's translation context.
QString StatusText(int status) {
  switch (status) {
    case 1: return ZORSelectSubjectDialog::tr("Enroll");
    case 2: return ZORSelectSubjectDialog::tr("Subjecting");
    case 3: return ZORSelectSubjectDialog::tr("Reserved");
    case 4: return ZORSelectSubjectDialog::tr("Dropped");
    case 5: return ZORSelectSubjectDialog::tr("End");
    case 6: return ZORSelectSubjectDialog::tr("Ungrouped");
    case 7: return ZORSelectSubjectDialog::tr("Out grouped");
    default: return QString();
  }
}

}  // namespace

ZORSelectSubjectDialog::ZORSelectSubjectDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ZORSelectSubjectDialog"));
  resize(550, 348);
  setWindowTitle(tr("Switch Subject"));
  rootWidget = new QWidget(this);
  rootWidget->setObjectName(ZOR_DialogRootName());
  rootWidget->setGeometry(0, 0, 550, 348);
  rootWidget->setMinimumSize(550, 348);
  rootWidget->setMaximumSize(550, 348);

  subjectListWidget = new QListWidget(rootWidget);
  subjectListWidget->setObjectName(QStringLiteral("subjectListWidget"));
  subjectListWidget->setGeometry(10, 10, 531, 281);
  subjectListWidget->setFont(ZOR_ChooserFont());
  auto* layoutWidget = new QWidget(rootWidget);
  layoutWidget->setObjectName(QStringLiteral("layoutWidget"));
  layoutWidget->setGeometry(0, 300, 551, 51);
  auto* buttons = new QHBoxLayout(layoutWidget);
  buttons->setObjectName(QStringLiteral("horizontalLayout"));
  buttons->setSpacing(6);
  buttons->setContentsMargins(0, 0, 0, 0);
  // The expanding spacers take up the free width and push the button to the right; the fixed one
  // added last keeps a gap of 20 at the edge.
  buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  cancelPushButton = new QPushButton(tr("Close"), layoutWidget);
  cancelPushButton->setObjectName(QStringLiteral("cancelPushButton"));
  cancelPushButton->setFixedSize(100, 32);
  cancelPushButton->setFont(ZOR_ChooserFont());
  buttons->addWidget(cancelPushButton);
  buttons->addItem(new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));

  ZOR_ScaleAndCentre(this, rootWidget);
  RF_ScaleWidgetByDpi(subjectListWidget);
  RF_ScaleWidgetByDpi(layoutWidget);
  // The button's position belongs to its layout, so only its size is scaled; setFixedSize() made
  // minimum and maximum equal, and both grow together.
  ZOR_ScaleMinMaxSize(cancelPushButton);
  rootWidget->setStyleSheet(ZOR_ChooserRootStyle());
  ZOR_MakeTouchList(subjectListWidget, true);

  connect(cancelPushButton, &QPushButton::clicked, this, &QDialog::reject);
  QMetaObject::connectSlotsByName(this);
  loadSubjects();
}

void ZORSelectSubjectDialog::loadSubjects() {
  // Cleared before the settings are checked, so a repeated call neither doubles the rows nor
  // leaves old ones behind when the selection is incomplete.
  subjectListWidget->clear();
  const QSettings settings = ZOR_ProgramSettings();
  const QString centreId = Setting(settings, "center_id");
  if (Setting(settings, "user").isEmpty() || Setting(settings, "project_id").isEmpty() || centreId.isEmpty())
    return;
  const QList<QVariantMap> subjects = ZOR_ParseSubjectList(ZOR_ReadCurrentProjectFile(QStringLiteral("subjects.json")),
                                                           false, true, centreId, Setting(settings, "trial_group"));
  if (subjects.isEmpty()) return;
  const QString current = Setting(settings, "dm_id");
  const int rowHeight = RF_ScaleSizeByDpi(QSize(0, 32)).height();
  int currentRow = 0;
  for (const QVariantMap& subject : subjects) {
    auto text = [&](const char* key) { return subject.value(QLatin1String(key)).toString(); };
    // Passing the list as parent appends the item at once, which is why count() - 1 below is its
    // row. The five texts go into one arg() call so that a "%3" inside a name is not taken for a
    // placeholder.
    auto* item = new QListWidgetItem(
        tr("[%1]%2, SUBSCID:%3, SUBINI:%4, status: %5")
            .arg(text("AD"), text("NAME"), text("FILTERID"), text("SUBJID"),
                 StatusText(subject.value(QStringLiteral("STATUS")).toInt())),
        subjectListWidget);
    item->setData(Qt::UserRole, subject);
    // Only the height is given: a row spans the list whatever its width.
    item->setSizeHint(QSize(0, rowHeight));
    if (text("dm_id") == current) currentRow = subjectListWidget->count() - 1;
  }
  // Selecting a row from code does not emit itemClicked, so this preselection cannot accept the
  // dialog.
  subjectListWidget->setCurrentRow(currentRow);
}

void ZORSelectSubjectDialog::on_subjectListWidget_itemClicked(QListWidgetItem* item) {
  if (!item) return;
  const QVariantMap subject = item->data(Qt::UserRole).toMap();
  // accept() comes first, so receivers of the signal find the dialog hidden and its result set. A
  // caller in exec() gets control back only after this slot returns, thus after directly connected
  // receivers have run.
  accept();
  emit subject_selected(subject);
}
