/*
 * Builds a fixed-size panel with two combo boxes and two buttons, fills the boxes from JSON files
 * of the current project and hands the chosen entries back as maps. Each entry carries its map as
 * item data, so the getters read the current item and no second copy of the choice exists. The
 * program settings are the shared state: they locate the project, filter the visits and remember
 * the form. The constructor depends on its order: name and place the widgets, scale them, connect
 * the slots, then fill the lists.
 */
#include "app/offline/dialogs/zor_add_record_dialog.h"

#include <QComboBox>
#include <QPushButton>
#include <QSettings>

#include <algorithm>

#include "app/offline/dialogs/zor_dialog_layout.h"
#include "app/offline/zor_project_data.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"

namespace {

QString Setting(const QSettings& settings, const char* key) {
  return settings.value(QLatin1String(key)).toString();
}

}  // namespace

ZORAddRecordDialog::ZORAddRecordDialog(CRF_Reader* host, QWidget* parent) : CMW_Dialog(host, parent) {
  setObjectName(QStringLiteral("ZORAddRecordDialog"));
  resize(387, 179);
  setWindowTitle(tr("Add Record"));
  rootWidget = new QWidget(this);
  rootWidget->setObjectName(ZOR_DialogRootName());
  rootWidget->setGeometry(0, 0, 387, 181);
  rootWidget->setMinimumSize(387, 181);
  rootWidget->setMaximumSize(387, 181);

  auto combo = [&](const char* name, const QRect& geometry) {
    auto* box = new QComboBox(rootWidget);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(geometry);
    box->setFont(ZOR_ChooserFont());
    ZOR_UseRowDelegate(box);
    ZOR_MakeTouchList(box->view(), false);
    return box;
  };
  auto button = [&](const char* name, const QRect& geometry, const QString& text) {
    auto* b = new QPushButton(text, rootWidget);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(geometry);
    b->setFont(ZOR_ChooserFont());
    return b;
  };
  // These object names are part of the wiring: connectSlotsByName() matches "formComboBox" and
  // "okButton" with the on_..._... slots, so renaming one silently disconnects its slot.
  formComboBox = combo("formComboBox", QRect(30, 30, 331, 32));
  visitComboBox = combo("visitComboBox", QRect(30, 80, 331, 32));
  okButton = button("okButton", QRect(140, 130, 100, 32), tr("OK"));
  cancelButton = button("cancelButton", QRect(260, 130, 100, 32), tr("Cancel"));

  ZOR_ScaleAndCentre(this, rootWidget);
  // The children have absolute positions and no layout, so scaling the root panel does not move or
  // resize them; each is scaled by itself.
  for (QWidget* child : {static_cast<QWidget*>(formComboBox), static_cast<QWidget*>(visitComboBox),
                         static_cast<QWidget*>(okButton), static_cast<QWidget*>(cancelButton)})
    RF_ScaleWidgetByDpi(child);
  rootWidget->setStyleSheet(ZOR_ChooserRootStyle());

  connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
  // Connected before the lists fill, so "form_id" follows the filling too.
  QMetaObject::connectSlotsByName(this);
  loadForms();
  loadVisits();
}

void ZORAddRecordDialog::loadForms() {
  const QSettings settings = ZOR_ProgramSettings();
  const QList<QVariantMap> forms = ZOR_ParseFormList(ZOR_ReadCurrentProjectFile(QStringLiteral("forms.json")));
  if (forms.isEmpty()) return;
  // Read before the loop, because the first addItem() on the empty box makes that entry current
  // and the connected slot overwrites "form_id". With "7" remembered and forms 3 and 7, adding
  // form 3 stores "3"; the final setCurrentIndex(1) stores "7" again.
  const QString formId = Setting(settings, "form_id");
  static constexpr int kRecordFormTypes[] = {5, 6, 8, 9, 10, 13};
  int remembered = -1;
  for (const QVariantMap& form : forms) {
    // A missing key reads as 0: a form without this flag stays in, one without "gcp_form_type" is
    // dropped, as 0 is not a listed type.
    if (form.value(QStringLiteral("is_centralized_sampling")).toInt() != 0) continue;
    const int type = form.value(QStringLiteral("gcp_form_type")).toInt();
    if (std::find(std::begin(kRecordFormTypes), std::end(kRecordFormTypes), type) == std::end(kRecordFormTypes))
      continue;
    formComboBox->addItem(form.value(QStringLiteral("name")).toString(), form);
    // The row comes from the box, not from the position in forms, since skipped forms take no row:
    // of types 5, 7 and 8 the third form sits in row 1.
    if (form.value(QStringLiteral("afid")).toString() == formId) remembered = formComboBox->count() - 1;
  }
  if (formComboBox->count() > 0) formComboBox->setCurrentIndex(remembered >= 0 ? remembered : 0);
}

void ZORAddRecordDialog::loadVisits() {
  const QSettings settings = ZOR_ProgramSettings();
  if (Setting(settings, "user").isEmpty() || Setting(settings, "project_id").isEmpty() ||
      Setting(settings, "center_id").isEmpty())
    return;
  const QString trialGroup = Setting(settings, "trial_group");
  // The box stays empty and hidden here; visitInfo() makes the same "user_type" test and answers
  // with fixed values instead.
  if (settings.value(QStringLiteral("user_type")).toInt() == 1) {
    visitComboBox->hide();
    return;
  }
  const QList<QVariantMap> items =
      ZOR_ParseMapList(ZOR_ReadCurrentProjectFile(QStringLiteral("trial_contents.json")));
  QString lastLabel;
  for (const QVariantMap& item : items) {
    const QString group = item.value(QStringLiteral("trial_group")).toString();
    // An item without a group belongs to all groups; one with a group must match the setting
    // exactly.
    if (!group.isEmpty() && group != trialGroup) continue;
    const QString number = item.value(QStringLiteral("VISITNUM")).toString();
    const QString name = item.value(QStringLiteral("VISITNAME")).toString();
    const QString label =
        tr("V%1~%2").arg(number == QLatin1String("999") ? QStringLiteral("L") : number, name);
    // Only neighbouring repeats collapse, and the first one supplies the period: labels A, A, B, A
    // give the rows A, B, A.
    if (visitComboBox->count() > 0 && label == lastLabel) continue;
    lastLabel = label;
    QVariantMap visit;
    // Text that is not a whole number becomes 0 here, while the label keeps it as written.
    visit.insert(QStringLiteral("VISITNUM"), number.toInt(nullptr, 10));
    visit.insert(QStringLiteral("VISITNAME"), name);
    visit.insert(QStringLiteral("period"), item.value(QStringLiteral("period")));
    visit.insert(QStringLiteral("period_name"), item.value(QStringLiteral("period_name")));
    visitComboBox->addItem(label, visit);
  }
  if (visitComboBox->count() > 0) visitComboBox->setCurrentIndex(0);
}

QVariantMap ZORAddRecordDialog::currentForm() const { return formComboBox->currentData().toMap(); }

QVariantMap ZORAddRecordDialog::visitInfo() const {
  if (ZOR_ProgramSettings().value(QStringLiteral("user_type")).toInt() == 1) {
    QVariantMap fixed;
    fixed.insert(QStringLiteral("VISITNUM"), -1);
    fixed.insert(QStringLiteral("VISITNAME"), QString());
    fixed.insert(QStringLiteral("period"), -1);
    fixed.insert(QStringLiteral("period_name"), QString());
    return fixed;
  }
  return visitComboBox->currentData().toMap();
}

void ZORAddRecordDialog::on_okButton_clicked() { accept(); }

void ZORAddRecordDialog::on_formComboBox_currentIndexChanged(int index) {
  // The index is -1 when the box has no current entry; the remembered form is then left alone.
  if (index < 0) return;
  const QString afid = formComboBox->itemData(index).toMap().value(QStringLiteral("afid")).toString();
  ZOR_ProgramSettings().setValue(QStringLiteral("form_id"), afid);
}

