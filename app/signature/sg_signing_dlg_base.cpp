/*
 * Holds what the signing dialogs share: seal list, reason editor, handwriting, fonts, live preview
 * and the fingerprint thread. Widget events edit the settings record inside the preview, have the
 * preview apply it and ask the control to refit the rectangle. Handwriting is kept twice, in the
 * options and in the preview's settings, and the two must change together. The build steps depend
 * on each other: CreateCommonWidgets comes first, CreatePreview needs its group box, and
 * InitPreview needs the preview and reads the filled lists. Slots that fire during the build test
 * initialised or previewCtrl and return.
 */
#include "app/signature/sg_signing_dlg_base.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>
#include <cstring>

#include "app/signature/rf_pen_note.h"
#include "app/signature/sg_finger_monitor.h"
#include "app/signature/sg_signature_ctrl.h"
#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_memory.h"
#include "engine/graphics/vl_dib.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_preferences.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/security/rf_certificate.h"
#include "reader/framework/security/rf_seal.h"
#include "reader/framework/signature/rf_signature_preview.h"
#include "reader/framework/signature/rf_signature_settings.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"
#include "reader/modules/Signature/sg_module.h"

namespace {

QString ToQt(const vl_widestring& text) {
  return QString::fromUtf16(reinterpret_cast<const ushort*>(text.c_str()), text.get_length());
}

// Takes the rectangle by value because transform_rect works in place; the caller's rectangle keeps
// its own coordinates.
vl_float_rect Mapped(const vl_matrix& matrix, vl_float_rect rect) {
  matrix.transform_rect(rect);
  return rect;
}

}  // namespace

// Replaces the height alone, so the rows are equally tall whatever their font, while the width
// still follows the item's content.
QSize SG_SignDocDlgItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  size.setHeight(height);
  return size;
}

// The translation context is kept for later Tr calls and for the destructor's log line, so the
// string must outlive the dialog, as a literal does. The monitor is created here but does not run
// until StartMonitor.
SG_SigningDlgBase::SG_SigningDlgBase(CSG_Module* signatureModule, CSG_SignOptions* signOptions,
                                     QWidget* parent, const char* translationContext)
    : CMW_Dialog(signatureModule ? signatureModule->reader : nullptr, parent),
      module(signatureModule),
      options(signOptions),
      context(translationContext) {
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  setWindowIcon(QIcon(QStringLiteral(":/VellumReader/Resources/vellum.png")));
  monitor = SG_CreateFingerMonitor(GetReader());
}

SG_SigningDlgBase::~SG_SigningDlgBase() {
  if (!monitor) return;
  monitor->RequestStop();
  // From here on the thread's signals no longer reach this object, whose derived part is already
  // destroyed at this point.
  disconnect(monitor, nullptr, this, nullptr);
  // A device call that hangs must not freeze the window: wait a bounded
  // time, then leave the thread to end on its own and delete itself.
  if (monitor->wait(RF_HandwrittingDlg::kMonitorStopWaitMs)) {
    // A QThread must not be destroyed while it runs, so the delete depends on the wait having
    // succeeded.
    delete monitor;
    return;
  }
  RF_WriteLog(RF_LOG_MAIN, "%s: fingerprint monitor still running after %lu ms; left to finish", context,
              RF_HandwrittingDlg::kMonitorStopWaitMs);
  // The thread may end between the expired wait and this connect, and finished would then find no
  // receiver; the test that follows deletes the monitor in that case. If deleteLater was queued as
  // well, Qt drops the pending event together with the object.
  connect(monitor, &QThread::finished, monitor, &QObject::deleteLater);
  if (monitor->isFinished()) delete monitor;
}

QString SG_SigningDlgBase::Tr(const char* text) const { return QCoreApplication::translate(context, text); }
int SG_SigningDlgBase::ScaleX(int length) const { return RF_ScaleSizeByDpi(QSize(length, 0)).width(); }
int SG_SigningDlgBase::ScaleY(int length) const { return RF_ScaleSizeByDpi(QSize(0, length)).height(); }

CRF_SignaturePreview* SG_SigningDlgBase::Preview() const {
  return previewCtrl ? previewCtrl->GetPreview() : nullptr;
}
// Dereferences the preview without a test, so it may be used only after CreatePreview;
// on_reasonTextEdit_textChanged, for one, checks previewCtrl first.
CRF_SignatureSettings& SG_SigningDlgBase::Settings() const { return Preview()->GetSettings(); }

// Creates, names and connects the shared widgets but puts none of them into a layout.
void SG_SigningDlgBase::CreateCommonWidgets(QWidget* root) {
  // The helper returns a plain QWidget pointer, so each result is cast back to the type it was
  // created with. The cast is not checked at run time: both types in a statement must agree.
  auto named = [](QWidget* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
  };
  sealComboBox = static_cast<QComboBox*>(named(new QComboBox(root), "sealComboBox"));
  showDatetimeCheckBox =
      static_cast<QCheckBox*>(named(new QCheckBox(Tr("Show signature date"), root), "showDatetimeCheckBox"));
  showDatetimeCheckBox->setChecked(true);
  reasonGroupBox = static_cast<QGroupBox*>(named(new QGroupBox(Tr("Appearance"), root), "reasonGroupBox"));
  fontComboBox = static_cast<QFontComboBox*>(named(new QFontComboBox(reasonGroupBox), "fontComboBox"));
  fontComboBox->setEditable(false);
  fontSizeComboBox = static_cast<QComboBox*>(named(new QComboBox(reasonGroupBox), "fontSizeComboBox"));
  horizontalAlignCheckBox = static_cast<QCheckBox*>(
      named(new QCheckBox(Tr("Horizontal layout of handwriting and time"), reasonGroupBox),
            "horizontalAlignCheckBox"));
  previewGroupBox = static_cast<QGroupBox*>(named(new QGroupBox(Tr("Preview"), root), "previewGroupBox"));
  groupBox = static_cast<QGroupBox*>(named(new QGroupBox(root), "groupBox"));
  reasonTextEdit = static_cast<QTextEdit*>(named(new QTextEdit(groupBox), "reasonTextEdit"));
  handwrittingButton =
      static_cast<QPushButton*>(named(new QPushButton(Tr("Handwrite"), groupBox), "handwrittingButton"));
  readHandwrittingButton = static_cast<QPushButton*>(
      named(new QPushButton(Tr("Read Handwritting"), groupBox), "readHandwrittingButton"));
  fingerImageLabel = static_cast<QLabel*>(named(new QLabel(root), "fingerImageLabel"));
  fingerImageLabel->setScaledContents(true);
  fingerOutputLabel = static_cast<QLabel*>(named(new QLabel(root), "fingerOutputLabel"));
  signButton = static_cast<QPushButton*>(named(new QPushButton(root), "signButton"));
  cancelButton = static_cast<QPushButton*>(named(new QPushButton(Tr("Cancel"), root), "cancelButton"));

  const int rowHeight = ScaleY(32);
  for (QComboBox* box : {sealComboBox, static_cast<QComboBox*>(fontComboBox), fontSizeComboBox})
    box->setItemDelegate(new SG_SignDocDlgItemDelegate(box, rowHeight));

  connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
  // The slots want the text of the current item, so a lambda bridges from the index signal. These
  // connections exist before the lists are filled, and adding the first item to an empty box
  // already changes its index; the initialised test in the slots drops those early calls.
  connect(sealComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this](int) { on_sealComboBox_currentIndexChanged(sealComboBox->currentText()); });
  connect(fontComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this](int) { on_fontComboBox_currentIndexChanged(fontComboBox->currentText()); });
  connect(fontSizeComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this](int) { on_fontSizeComboBox_currentIndexChanged(fontSizeComboBox->currentText()); });
  connect(reasonTextEdit, &QTextEdit::textChanged, this, &SG_SigningDlgBase::on_reasonTextEdit_textChanged);
  // The clicked signal answers the user alone, so a setChecked from code does not reach the
  // settings; InitPreview reads the boxes' states instead.
  connect(showDatetimeCheckBox, &QCheckBox::clicked, this,
          &SG_SigningDlgBase::on_showDatetimeCheckBox_clicked);
  connect(horizontalAlignCheckBox, &QCheckBox::clicked, this,
          &SG_SigningDlgBase::on_horizontalAlignCheckBox_clicked);
  connect(handwrittingButton, &QPushButton::clicked, this, [this]() { on_handwrittingButton_clicked(); });
  connect(readHandwrittingButton, &QPushButton::clicked, this,
          [this]() { on_readHandwrittingButton_clicked(); });
}

// The dialog must not have a layout yet, because the outer one installs itself on it and Qt
// refuses a second. Equal minimum and maximum sizes keep the user from resizing.
void SG_SigningDlgBase::FinishGeometry(QWidget* root, const QSize& formSize) {
  const QSize size = RF_ScaleSizeByDpi(formSize);
  root->setObjectName(QStringLiteral("__tabula_dialog_root_widget__"));
  root->setFixedSize(size);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(root, 0, Qt::AlignHCenter | Qt::AlignVCenter);
  setMinimumSize(size);
  setMaximumSize(size);
  resize(size);
  RF_FitWidgetToScreen(this);
}

void SG_SigningDlgBase::CreatePreview() {
  previewCtrl = new SG_SignatureCtrl(module, options, previewGroupBox);
  previewCtrl->setObjectName(QStringLiteral("previewWidget"));
  // Left 10, top 20; width less 11, height less 22 (design pixels).
  auto* layout = new QVBoxLayout(previewGroupBox);
  // The right margin is 11 - 10 = 1 and the bottom margin 22 - 20 = 2.
  layout->setContentsMargins(ScaleX(10), ScaleY(20), ScaleX(1), ScaleY(2));
  layout->addWidget(previewCtrl);
}

void SG_SigningDlgBase::SetUpFonts() {
  fontComboBox->setCurrentFont(QFont(QString::fromUtf16(u"\u5b8b\u4f53")));
  QStringList names;
  QList<float> points;
  RF_GetChineseFontSizeNames(names, points);
  // Each entry carries its point size as item data, which the size slot reads back, so the
  // displayed name is never parsed. If the list of points were shorter than the names, value(i)
  // would give 0 for the rest.
  for (int i = 0; i < names.size(); ++i) fontSizeComboBox->addItem(names.at(i), QVariant(points.value(i)));
  const int wuhao = fontSizeComboBox->findText(QString::fromUtf16(u"\u4e94\u53f7"));
  // findText gives -1 for a name that is not in the list; the first size is taken then.
  fontSizeComboBox->setCurrentIndex(wuhao >= 0 ? wuhao : 0);
}

void SG_SigningDlgBase::FillSeals() {
  CRF_Reader* reader = GetReader();
  CRF_SealStore* store = reader ? reader->GetCertificateStore() : nullptr;
  // The load hook is optional, and it has to run before the names are read below.
  if (store && RF_GetSealStoreHooks().load) RF_GetSealStoreHooks().load(store);
  if (store) {
    for (const vl_widestring& name : store->GetNames()) {
      CRF_Seal* seal = store->Find(name);
      if (!seal) continue;
      // Seals the host delivered are offered only where it allows them.
      if (seal->kind == RF_SEAL_DELIVERED && !reader->IsCertificateAllowed(ToQt(seal->name))) continue;
      // The item data is the seal's bare pointer, which CurrentSeal and fingerMatched work with,
      // so the store must keep its seals in place while the dialog is open.
      sealComboBox->addItem(ToQt(seal->name), QVariant::fromValue(static_cast<void*>(seal)));
    }
  }
  if (sealComboBox->count() > 0) sealComboBox->setCurrentIndex(0);
  UpdateSignButton();
}

CRF_Seal* SG_SigningDlgBase::CurrentSeal() const {
  // With an empty list the data is an invalid variant and the cast yields null, which ApplySeal
  // accepts and ignores.
  return static_cast<CRF_Seal*>(sealComboBox->currentData().value<void*>());
}

void SG_SigningDlgBase::ApplySeal(CRF_Seal* seal) {
  if (!seal || !Preview()) return;
  CRF_SignatureSettings& s = Settings();
  vl_dib* image = seal->GetImage();
  // The settings get a clone, so the preview does not hold on to the seal's own image.
  s.sealImage = image ? RF_ShareDib(image->clone()) : nullptr;
  s.sealResolutionX = seal->dpi_x;
  s.sealResolutionY = seal->dpi_y;
  if (seal->certificate) {
    CRF_Certificate certificate(seal->certificate, false);
    s.nameText = certificate.GetCommonName();
    s.secondNameText = certificate.GetEmail();
  } else {
    // Cleared so that the names of the previously chosen seal do not stay in the preview.
    s.nameText = vl_widestring();
    s.secondNameText = vl_widestring();
  }
  ApplyPreviewSettings();
}

// Needed after each direct edit of Settings(). The preview is handed its own record, so
// ApplySettings has to cope with an argument that is the very object it keeps.
void SG_SigningDlgBase::ApplyPreviewSettings() {
  if (CRF_SignaturePreview* preview = Preview()) preview->ApplySettings(&preview->GetSettings());
}

// Copies the present state of the widgets into the settings, since the font, size and seal slots
// ignore changes during the build. Lists and preview must exist by now.
void SG_SigningDlgBase::InitPreview(bool review, const QString& reviewText) {
  CRF_SignaturePreview* preview = Preview();
  preview->SetFontName(RF_QStringToWideString(fontComboBox->currentText()), true);
  CRF_SignatureSettings& s = Settings();
  // Read back from the preview rather than from the box, so that both hold the same name.
  s.fontName = preview->GetFontName();
  // The size box later replaces textFontSize alone, through its slot.
  s.textFontSize = 10.5f;
  s.dateFontSize = 10.5f;
  s.showDate = showDatetimeCheckBox->isChecked() ? 1 : 0;
  s.date = options->signingTime;
  s.sideBySide = horizontalAlignCheckBox->isChecked() ? 1 : 0;
  s.text = RF_QStringToWideString(reasonTextEdit->toPlainText());
  s.showReviewText = review ? 1 : 0;
  s.reviewText = RF_QStringToWideString(reviewText);
  ApplyPreviewSettings();
  // The settings are complete before the seal is added; ApplySeal then applies them a second time
  // with its picture and names.
  if (sealComboBox->count() > 0) ApplySeal(CurrentSeal());
}

// The monitor emits from its own thread, and queued connections run the slots in the dialog's
// thread, where widgets may be touched. Connecting before the start means that no early signal is
// lost.
void SG_SigningDlgBase::StartMonitor() {
  connect(monitor, &RF_FingerMonitor::fingerMatched, this, &SG_SigningDlgBase::fingerMatched,
          Qt::QueuedConnection);
  connect(monitor, &RF_FingerMonitor::showMessage, this, &SG_SigningDlgBase::showMessage,
          Qt::QueuedConnection);
  connect(monitor, &RF_FingerMonitor::showImage, this, &SG_SigningDlgBase::showImage, Qt::QueuedConnection);
  // Withdraws a stop requested earlier, which could otherwise end the new run at once.
  monitor->ClearStop();
  monitor->start(QThread::InheritPriority);
}

void SG_SigningDlgBase::StoreAppearance() {
  // The options get a record of their own because the preview's goes away with the dialog. A
  // repeated call replaces the earlier copy.
  auto copy = std::make_unique<CRF_SignatureSettings>();
  copy->CopyFrom(Settings());
  options->appearance = std::move(copy);
}

vl_float_rect SG_SigningDlgBase::FittedRect() const {
  // FitRect works in the coordinates behind pageMatrix, so the rectangle is mapped there and the
  // fitted one mapped back; options->rect itself stays unchanged. With a matrix that doubles
  // lengths, a width of 100 is fitted as 200, and a fitted width of 180 comes back as 90.
  vl_float_rect fitted = Preview()->FitRect(Mapped(options->pageMatrix, options->rect));
  options->pageMatrix.get_inverse().transform_rect(fitted);
  return fitted;
}

// The editor's HTML names its pictures, so the resource name used by InsertHandwritingImage
// appears there as long as the picture is in the text. Once the user deletes it, this turns false
// and the text slot drops the handwriting.
bool SG_SigningDlgBase::HasHandwritingImage() const {
  return reasonTextEdit->toHtml().contains(QStringLiteral("src=\"image\""));
}

void SG_SigningDlgBase::InsertHandwritingImage(const QImage& image) {
  // Clearing fires textChanged while no picture is in the editor, so on_reasonTextEdit_textChanged
  // discards the previous handwriting. Callers must therefore store the new bitmap in the options
  // and settings after this method, never before it.
  reasonTextEdit->clear();
  // An editor of 300 by 100 gives a box of 290 by 90; one of 10 pixels or less is raised to 1, so
  // the scaling never gets an empty or negative size.
  const QSize box(std::max(1, reasonTextEdit->width() - 10), std::max(1, reasonTextEdit->height() - 10));
  const QImage scaled = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  reasonTextEdit->document()->addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("image")),
                                          scaled);
  QTextCursor cursor = reasonTextEdit->textCursor();
  cursor.movePosition(QTextCursor::End);
  // textCursor() returns a copy, so the move to the end counts for the alignment and the insertion
  // only once it is set back.
  reasonTextEdit->setTextCursor(cursor);
  reasonTextEdit->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  reasonTextEdit->textCursor().insertImage(QStringLiteral("image"));
}

// Takes ownership of the bitmap, also on the early returns. A null bitmap, a missing buffer or a
// failed conversion leaves editor, options and settings as they were.
void SG_SigningDlgBase::AcceptHandwriting(vl_dib* bitmap, float resolution) {
  vl_dib_holder owned(bitmap);
  if (!owned || !owned->buffer) return;
  // The editor views the pixels as 32-bit ARGB.
  if (owned->get_format() != VL_DIB_ARGB && !owned->convert_format(VL_DIB_ARGB)) return;
  // This image borrows the buffer without copying it, so the bitmap must still exist while it is
  // used.
  const QImage view(owned->buffer, owned->width, owned->height, owned->pitch, QImage::Format_ARGB32);
  InsertHandwritingImage(view);
  // Cloned while the holder still has the bitmap, since release() empties it. The original goes to
  // the options and the clone to the preview's settings.
  vl_dib* preview = owned->clone();
  options->handwritingImage.reset(owned.release());
  CRF_SignatureSettings& s = Settings();
  s.handwritingImage = RF_ShareDib(preview);
  s.handwritingResolutionX = resolution;
  s.handwritingResolutionY = resolution;
  ApplyPreviewSettings();
  previewCtrl->RefreshPreview();
  UpdateSignButton();
}

// The steps that can fail all come before the first change, so false means that editor, options
// and settings are untouched.
bool SG_SigningDlgBase::AcceptNotePicture(const QByteArray& bytes) {
  QImage decoded;
  if (bytes.isEmpty() || !decoded.loadFromData(bytes) || decoded.isNull()) return false;
  const QImage image = decoded.convertToFormat(QImage::Format_ARGB32);
  vl_dib_holder ink(vl_new<vl_dib>());
  if (!ink || !ink->create(image.width(), image.height(), VL_DIB_ARGB)) return false;
  const int rowBytes = image.width() * 4;
  // Copied row by row because the two bitmaps may pad their rows differently: 101 pixels take 404
  // bytes, whatever the pitch.
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(ink->buffer + size_t(y) * size_t(ink->pitch), image.constScanLine(y), size_t(rowBytes));
  if (!RF_PrepareHandwritingImage(ink.get())) return false;
  // Made after the preparation step and from the fields of ink, not of image, so it shows the
  // prepared pixels.
  const QImage view(ink->buffer, ink->width, ink->height, ink->pitch, QImage::Format_ARGB32);
  InsertHandwritingImage(view);
  vl_dib* preview = ink->clone();
  options->handwritingImage.reset(ink.release());
  // The picture's own resolution; 300 dpi when it records none.
  const float resolutionX = image.dotsPerMeterX() > 0 ? float(image.dotsPerMeterX() / 39.37008) : 300.0f;
  // A metre has about 39.37 inches, so 11811 dots per metre come out as about 300 dpi. The axes
  // are converted separately because a picture can record a different value for each.
  const float resolutionY = image.dotsPerMeterY() > 0 ? float(image.dotsPerMeterY() / 39.37008) : 300.0f;
  CRF_SignatureSettings& s = Settings();
  s.handwritingImage = RF_ShareDib(preview);
  s.handwritingResolutionX = resolutionX;
  s.handwritingResolutionY = resolutionY;
  ApplyPreviewSettings();
  previewCtrl->RefreshPreview();
  UpdateSignButton();
  return true;
}

void SG_SigningDlgBase::on_readHandwrittingButton_clicked() {
  vl_binary_buf picture;
  // A result other than 0 or an empty buffer leaves the current reason in place.
  if (RF_ImportHandwritingNote(picture) != 0 || picture.size == 0) return;
  (void)AcceptNotePicture(QByteArray(reinterpret_cast<const char*>(picture.data), int(picture.size)));
}

void SG_SigningDlgBase::on_sealComboBox_currentIndexChanged(const QString&) {
  if (!initialised) return;
  ApplySeal(CurrentSeal());
  previewCtrl->RefreshPreview();
  AfterSealChanged();
}

// Also runs for edits made by code. Without a picture in the editor its plain text becomes the
// reason and the handwriting is dropped in both places; with one, text typed beside it is not
// taken over and the rectangle is just refitted.
void SG_SigningDlgBase::on_reasonTextEdit_textChanged() {
  if (!previewCtrl) return;
  if (!HasHandwritingImage()) {
    CRF_SignatureSettings& s = Settings();
    s.text = RF_QStringToWideString(reasonTextEdit->toPlainText());
    s.handwritingImage = nullptr;
    ApplyPreviewSettings();
    options->handwritingImage.reset();
    UpdateSignButton();
  }
  previewCtrl->RefreshPreview();
}

// The name goes straight to the preview through SetFontName, as in InitPreview, and not by way of
// the settings record.
void SG_SigningDlgBase::on_fontComboBox_currentIndexChanged(const QString& text) {
  if (!initialised) return;
  Preview()->SetFontName(RF_QStringToWideString(text), true);
  previewCtrl->RefreshPreview();
}

void SG_SigningDlgBase::on_fontSizeComboBox_currentIndexChanged(const QString&) {
  if (!initialised) return;
  Settings().textFontSize = fontSizeComboBox->currentData().toFloat();
  ApplyPreviewSettings();
  previewCtrl->RefreshPreview();
}

void SG_SigningDlgBase::on_showDatetimeCheckBox_clicked(bool checked) {
  if (!previewCtrl) return;
  Settings().showDate = checked ? 1 : 0;
  Settings().date = options->signingTime;
  ApplyPreviewSettings();
  previewCtrl->RefreshPreview();
}

void SG_SigningDlgBase::on_horizontalAlignCheckBox_clicked(bool checked) {
  if (!previewCtrl) return;
  Settings().sideBySide = checked ? 1 : 0;
  ApplyPreviewSettings();
  previewCtrl->RefreshPreview();
}

void SG_SigningDlgBase::on_handwrittingButton_clicked() {
  const vl_float_rect field = Mapped(options->pageMatrix, options->rect);
  float resolutionX = 0, resolutionY = 0;
  // Ruled lines, no background; not flattened: 32-bit ARGB.
  vl_dib* bitmap = RF_GetHandwriting(GetReader(), this, field, true, false, nullptr, nullptr, &resolutionX,
                                     &resolutionY, Settings().textFontSize);
  // Without a bitmap the present reason stays. Otherwise AcceptHandwriting owns the bitmap from
  // here on.
  if (bitmap) AcceptHandwriting(bitmap, resolutionX);
}

void SG_SigningDlgBase::fingerMatched(CRF_Seal* seal) {
  // The search compares pointers, so the match has to be the very object that FillSeals listed; a
  // null seal counts as not found.
  const int index = seal ? sealComboBox->findData(QVariant::fromValue(static_cast<void*>(seal))) : -1;
  if (index < 0) {
    // Only an offered seal may sign: a match on any other would pass the
    // reader's list of allowed seals by.
    fingerOutputLabel->setText(Tr("The matched seal is not offered here."));
    return;
  }
  sealComboBox->setCurrentIndex(index);
  // setCurrentIndex signals nothing when this seal is already selected, so the steps of the seal
  // slot are repeated here. The signing comes last, when the preview already shows the matched
  // seal.
  ApplySeal(seal);
  previewCtrl->RefreshPreview();
  AfterSealChanged();
  SignWithMatchedSeal(seal);
}

void SG_SigningDlgBase::showMessage(const QString& text) { fingerOutputLabel->setText(text); }

// The picture arrives from the monitor as a QImage, because pixmaps belong to the GUI thread; the
// conversion is done here.
void SG_SigningDlgBase::showImage(const QImage& image) {
  fingerImageLabel->setScaledContents(true);
  fingerImageLabel->setPixmap(QPixmap::fromImage(image));
}
