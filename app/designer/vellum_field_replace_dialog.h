// The Field Replace dialog: replaces a text by another in the full names of
// every field of the current document. A field whose new name would be
// another existing field is skipped, so two fields never merge; signature
// locks follow the new names, and the page frame's list and property panel
// follow the replaced controls.
#pragma once

#include "reader/framework/widgets/dialogs/cmw_dialog.h"

class QLineEdit;
class QPushButton;

class VellumFieldReplaceDialog : public CMW_Dialog {
  Q_OBJECT

 public:
  VellumFieldReplaceDialog(CRF_Reader* reader, QWidget* parent);

  QLineEdit* SourceEdit() const { return sourceStringLineEdit; }
  QLineEdit* ReplaceEdit() const { return replaceStringLineEdit; }

 public slots:
  void on_replacePushButton_clicked();

 private:
  // The renaming itself, after the dialog was accepted; true when a field changed.
  bool Replace(const QString& source, const QString& replacement);

  QLineEdit* sourceStringLineEdit = nullptr;
  QLineEdit* replaceStringLineEdit = nullptr;
  QPushButton* replacePushButton = nullptr;
  QPushButton* cancelPushButton = nullptr;
};
