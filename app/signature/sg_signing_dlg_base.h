// What the sign and the certify dialog share: the seal list (kind-1 seals
// only when the reader allows them), the font and size boxes, the reason
// editor that takes a handwriting image, the pen pad and the pen-device
// note, the appearance preview, and the fingerprint monitor that runs for
// the dialog's lifetime.
#pragma once

#include <QImage>
#include <QStyledItemDelegate>

#include "engine/base/vl_geometry.h"
#include "reader/framework/widgets/dialogs/cmw_dialog.h"

class CRF_Seal;
class CRF_SignaturePreview;
class CRF_SignatureSettings;
class CSG_Module;
class CSG_SignOptions;
class QCheckBox;
class QComboBox;
class QFontComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTextEdit;
class RF_FingerMonitor;
class SG_SignatureCtrl;
class vl_dib;

// Rows of the dialogs' combo boxes: the base width, a screen-scaled height.
class SG_SignDocDlgItemDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  SG_SignDocDlgItemDelegate(QObject* parent, int rowHeight)
      : QStyledItemDelegate(parent), height(rowHeight) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  int height;
};

class SG_SigningDlgBase : public CMW_Dialog {
  Q_OBJECT
 public:
  ~SG_SigningDlgBase() override;

  CSG_SignOptions* Options() const { return options; }
  SG_SignatureCtrl* PreviewCtrl() const { return previewCtrl; }
  CRF_SignaturePreview* Preview() const;
  RF_FingerMonitor* Monitor() const { return monitor; }
  QComboBox* SealComboBox() const { return sealComboBox; }
  QTextEdit* ReasonTextEdit() const { return reasonTextEdit; }
  QPushButton* SignButton() const { return signButton; }
  QLabel* FingerOutputLabel() const { return fingerOutputLabel; }
  QLabel* FingerImageLabel() const { return fingerImageLabel; }

  // The reason editor holds a handwriting image.
  bool HasHandwritingImage() const;
  // Clears the editor and puts the image in, scaled within the editor's
  // size less 10 pixels, as the resource "image".
  void InsertHandwritingImage(const QImage& image);
  // A finished pen-pad writing (32-bit ARGB, taken over) with its
  // resolution: editor, options and preview take it.
  void AcceptHandwriting(vl_dib* bitmap, float resolution);
  // A note picture from the pen device, made into ink (a quarter turn,
  // light pixels transparent): false when it does not decode (nothing
  // changes then).
  bool AcceptNotePicture(const QByteArray& bytes);

 public slots:
  void on_sealComboBox_currentIndexChanged(const QString& text);
  void on_reasonTextEdit_textChanged();
  void on_fontComboBox_currentIndexChanged(const QString& text);
  void on_fontSizeComboBox_currentIndexChanged(const QString& text);
  void on_showDatetimeCheckBox_clicked(bool checked);
  void on_horizontalAlignCheckBox_clicked(bool checked);
  void on_handwrittingButton_clicked();
  void on_readHandwrittingButton_clicked();
  void fingerMatched(CRF_Seal* seal);
  void showMessage(const QString& text);
  void showImage(const QImage& image);

 protected:
  SG_SigningDlgBase(CSG_Module* module, CSG_SignOptions* options, QWidget* parent, const char* context);

  QString Tr(const char* text) const;
  int ScaleX(int length) const;
  int ScaleY(int length) const;

  // Construction steps, called by the dialogs in their order.
  void CreateCommonWidgets(QWidget* root);
  void FinishGeometry(QWidget* root, const QSize& formSize);
  void CreatePreview();
  void SetUpFonts();
  void FillSeals();
  void InitPreview(bool review, const QString& reviewText);
  void StartMonitor();

  CRF_Seal* CurrentSeal() const;
  // Seal picture, resolutions, signer name and e-mail into the preview.
  virtual void ApplySeal(CRF_Seal* seal);
  // The settings after a change: the window follows them, then the refit.
  void ApplyPreviewSettings();
  CRF_SignatureSettings& Settings() const;
  // A fresh copy of the preview's settings replaces the options' one.
  void StoreAppearance();
  // The options' rectangle grown to the preview's content (page space).
  vl_float_rect FittedRect() const;

  virtual void UpdateSignButton() = 0;
  // A matched seal the combo offers: fill the options and accept.
  virtual void SignWithMatchedSeal(CRF_Seal* seal) = 0;
  // Called after the seal changed (the sign dialog's review rows).
  virtual void AfterSealChanged() {}

  CSG_Module* module = nullptr;
  CSG_SignOptions* options = nullptr;
  bool initialised = false;
  const char* context = nullptr;

  QComboBox* sealComboBox = nullptr;
  QCheckBox* showDatetimeCheckBox = nullptr;
  QGroupBox* reasonGroupBox = nullptr;
  QFontComboBox* fontComboBox = nullptr;
  QComboBox* fontSizeComboBox = nullptr;
  QCheckBox* horizontalAlignCheckBox = nullptr;
  QGroupBox* previewGroupBox = nullptr;
  QGroupBox* groupBox = nullptr;
  QTextEdit* reasonTextEdit = nullptr;
  QPushButton* handwrittingButton = nullptr;
  QPushButton* readHandwrittingButton = nullptr;
  QLabel* fingerImageLabel = nullptr;
  QLabel* fingerOutputLabel = nullptr;
  QPushButton* signButton = nullptr;
  QPushButton* cancelButton = nullptr;
  SG_SignatureCtrl* previewCtrl = nullptr;
  RF_FingerMonitor* monitor = nullptr;  // owned
};
