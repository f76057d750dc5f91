// "Switch Subject": the subjects of the current project, centre and trial
// group ("subjects.json" of the project folder; the settings "server",
// "user", "project_id", "center_id", "trial_group" and "dm_id" of the
// current subject, organisation "MORROW", application "Quillpad"), one row
// each. One tap on a row accepts the dialog with that subject.
#pragma once

#include <QDialog>
#include <QVariantMap>

class QListWidget;
class QListWidgetItem;
class QPushButton;

class ZORSelectSubjectDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ZORSelectSubjectDialog(QWidget* parent = nullptr);

  // Refills the list; a missing file or setting leaves it empty. The last
  // row of the current "dm_id" is current, else row 0.
  void loadSubjects();

 signals:
  void subject_selected(const QVariantMap& subject);

 private slots:
  void on_subjectListWidget_itemClicked(QListWidgetItem* item);

 private:
  QWidget* rootWidget = nullptr;
  QListWidget* subjectListWidget = nullptr;
  QPushButton* cancelPushButton = nullptr;
};
