// "Add Record": the form and the visit of a new record for the current
// subject, from the project data the synchronisation downloaded ("forms.json"
// and "trial_contents.json" of the current project's folder). The current
// selection comes from the settings (organisation "MORROW", application
// "Quillpad"): "server", "user", "project_id", "center_id", "trial_group",
// "user_type" and "form_id", the form chosen last. Every change of the
// current form, the filling included, writes its "afid" to "form_id".
//
// Missing files or settings leave the lists empty; the dialog can still be
// accepted (currentForm() and visitInfo() are then empty maps).
#pragma once

#include <QVariantMap>

#include "reader/framework/widgets/dialogs/cmw_dialog.h"

class QComboBox;
class QPushButton;

class ZORAddRecordDialog : public CMW_Dialog {
  Q_OBJECT
 public:
  ZORAddRecordDialog(CRF_Reader* host, QWidget* parent = nullptr);

  // The whole form record of the current form entry; empty without one.
  QVariantMap currentForm() const;
  // "VISITNUM" (integer), "VISITNAME", "period", "period_name" of the
  // current visit; -1, "", -1, "" for a trial subject account; empty when
  // the list is empty.
  QVariantMap visitInfo() const;

 private slots:
  void on_okButton_clicked();
  void on_formComboBox_currentIndexChanged(int index);

 private:
  void loadForms();
  void loadVisits();

  QWidget* rootWidget = nullptr;
  QComboBox* formComboBox = nullptr;
  QComboBox* visitComboBox = nullptr;
  QPushButton* okButton = nullptr;
  QPushButton* cancelButton = nullptr;
};
