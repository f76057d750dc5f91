// The dialog that asks for the reason before a signature is cleared: a
// preset or typed reason; exec() gives 1 only from "Clear", and the reason
// is then the plain text of the reason editor.
#pragma once

#include <QStyledItemDelegate>

#include "reader/framework/widgets/dialogs/cmw_dialog.h"

class CSG_Module;
class QComboBox;
class QPushButton;
class QTextEdit;

// Rows of the reason box: the base width, a screen-scaled height.
class SG_SignClearDlgItemDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  SG_SignClearDlgItemDelegate(QObject* parent, int rowHeight)
      : QStyledItemDelegate(parent), height(rowHeight) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  int height;
};

class SG_SignClearDlg : public CMW_Dialog {
  Q_OBJECT
 public:
  SG_SignClearDlg(CSG_Module* module, QWidget* parent);
  ~SG_SignClearDlg() override;

  QString Reason() const;
  QComboBox* ReasonComboBox() const { return reasonComboBox; }
  QTextEdit* ReasonTextEdit() const { return reasonTextEdit; }
  QPushButton* ClearButton() const { return clearButton; }
  QPushButton* CancelButton() const { return cancelButton; }

 public slots:
  void on_reasonTextEdit_textChanged();
  void on_reasonComboBox_currentIndexChanged(const QString& text);
  void on_clearButton_clicked();

 private:
  CSG_Module* module = nullptr;
  bool initialised = false;
  QComboBox* reasonComboBox = nullptr;
  QTextEdit* reasonTextEdit = nullptr;
  QPushButton* clearButton = nullptr;
  QPushButton* cancelButton = nullptr;
};
