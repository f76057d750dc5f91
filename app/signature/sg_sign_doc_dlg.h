// The sign dialog: seal, reason (typed, chosen or handwritten), appearance
// with its live preview, locking all fields, and the review of one field
// (review signing) or of a list of fields from the data specification.
// Everything chosen goes back in the signing options; exec() gives 1 when
// the user signed.
#pragma once

#include "app/signature/sg_sign_review.h"
#include "app/signature/sg_signing_dlg_base.h"

class QListWidget;
class QListWidgetItem;

// The rows of the review list: a scaled height.
class SG_SignDocDlgListItemDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  // A view does not take ownership of a delegate set on it, so the parent given here is what
  // deletes this object.
  SG_SignDocDlgListItemDelegate(QObject* parent, int rowHeight)
      : QStyledItemDelegate(parent), height(rowHeight) {}
  // A view asks for this while it lays out its rows, so the height has to be right before the
  // first layout.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  int height;
};

class SG_SignDocDlg : public SG_SigningDlgBase {
  Q_OBJECT
 public:
  SG_SignDocDlg(CSG_SignOptions* options, CSG_Module* module, QWidget* parent);
  ~SG_SignDocDlg() override;

  // The reference points into the dialog, so copy what is needed if it must outlive the dialog.
  const SG_SignReview& Review() const { return review; }
  // The widget getters hand out the stored pointers; those declared in this class are null until
  // the form code sets them.
  QComboBox* ReasonComboBox() const { return reasonComboBox; }
  QComboBox* FontSizeComboBox() const { return fontSizeComboBox; }
  QCheckBox* LockAllFieldsCheckBox() const { return lockAllFieldsCheckBox; }
  QCheckBox* ShowDatetimeCheckBox() const { return showDatetimeCheckBox; }
  QGroupBox* ReasonGroup() const { return groupBox; }
  QGroupBox* ReviewGroupBox() const { return reviewGroupBox; }
  QGroupBox* ReviewFormGroupBox() const { return reviewFormGroupBox; }
  QTextEdit* ReviewOldTextEdit() const { return reviewOldTextEdit; }
  QTextEdit* ReviewNewTextEdit() const { return reviewNewTextEdit; }
  QPushButton* ReviewChooseButton() const { return reviewChooseButton; }
  QListWidget* ReviewFormListWidget() const { return reviewFormListWidget; }
  QPushButton* ReviewFormRemoveButton() const { return reviewFormRemoveButton; }
  // The widgets of a review row.
  QComboBox* RowFieldComboBox(int row) const;
  QTextEdit* RowValueTextEdit(int row) const;
  QPushButton* RowChooseButton(int row) const;

 public slots:
  // Qt also emits this signal for changes made by code, including the first item added to an empty
  // combo box, so the slot can run while the list is being filled.
  void on_reasonComboBox_currentIndexChanged(const QString& text);
  // QTextEdit emits textChanged for text set by code too, so a slot that writes to the same edit
  // calls itself again unless signals are blocked.
  void on_reviewNewTextEdit_textChanged();
  void on_reviewChooseButton_clicked();
  void on_signButton_clicked();
  void on_reviewFormAddButton_clicked();
  void on_reviewFormFieldComboBox_currentIndexChanged(const QString& text);
  void on_reviewFormFieldValueTextEdit_textChanged();
  void on_reviewFormChooseButton_clicked(bool checked);
  // The row is -1 when the list has no current item, for example after it was cleared, so check it
  // before using it as an index.
  void on_reviewFormListWidget_currentRowChanged(int row);
  void on_reviewFormRemoveButton_clicked();

 protected:
  void UpdateSignButton() override;
  void SignWithMatchedSeal(CRF_Seal* seal) override;
  void ApplySeal(CRF_Seal* seal) override;
  void AfterSealChanged() override;

 private:
  void BuildForm();
  void FillReasons();
  void SetUpFieldReview();
  void SetUpReviewList();
  void FillAndAccept(CRF_Seal* seal, bool unlocked);
  void RebuildReviewList();
  void RefreshReviewRows();
  int RowOfSender() const;
  QPoint PopupPoint(QWidget* button, const QSize& popupSize) const;
  void UpdateRowEditor(int row);
  void FieldChosen(QComboBox* combo);

  // This object holds state for the single reviewed field alone; the review list helpers of its
  // class are static and work from their arguments.
  SG_SignReview review;
  // SG_SignReview passes fields around as maps of this type, with keys such as "name", "alt_name"
  // and "codes". A misspelt key gives an empty value and no error.
  QList<QVariantMap> descriptions;
  QCheckBox* lockAllFieldsCheckBox = nullptr;
  QComboBox* reasonComboBox = nullptr;
  QGroupBox* reviewGroupBox = nullptr;
  QTextEdit* reviewOldTextEdit = nullptr;
  QTextEdit* reviewNewTextEdit = nullptr;
  QPushButton* reviewChooseButton = nullptr;
  QGroupBox* reviewFormGroupBox = nullptr;
  QListWidget* reviewFormListWidget = nullptr;
  QPushButton* reviewFormAddButton = nullptr;
  QPushButton* reviewFormRemoveButton = nullptr;
};
