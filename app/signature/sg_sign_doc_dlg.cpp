/*
 * Collects everything needed to sign a document: seal, reason, appearance and, where fields are
 * under review, their new values. It works in one of two review modes: a single field given by the
 * caller, or a list of rows the user adds; at most one of the two groups is shown. Edits flow into
 * the shared preview settings and redraw the preview. The row list also updates the options while
 * the user edits, whereas the other results are written by FillAndAccept, reached from the Sign
 * button or a fingerprint match. The constructor's order matters, since later steps read what
 * earlier ones set up.
 */
#include "app/signature/sg_sign_doc_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>
#include <functional>

#include "app/signature/sg_signature_ctrl.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/security/rf_certificate.h"
#include "reader/framework/security/rf_seal.h"
#include "reader/framework/signature/rf_signature_preview.h"
#include "reader/framework/signature/rf_signature_settings.h"
#include "reader/framework/widgets/pickers/choice_dialog.h"
#include "reader/framework/widgets/pickers/date_dialog.h"
#include "reader/framework/widgets/pickers/time_dialog.h"
#include "reader/modules/Signature/sg_module.h"

namespace {

const char kContext[] = "SG_SignDocDlg";
const char kGrey[] = "QTextEdit{background:#f0f0f0}";
const char kWhite[] = "QTextEdit{background:#ffffff}";
const char kRowCombo[] = "reviewFormFieldComboBox";
const char kRowEdit[] = "reviewFormFieldValueTextEdit";
const char kRowButton[] = "reviewFormChooseButton";

// These kinds are entered through a date or time picker, so their editors are made read-only.
bool IsDateKind(const QString& kind) {
  return kind == QLatin1String("date") || kind == QLatin1String("time") || kind == QLatin1String("datetime");
}

// Runs a picker as a pop-up at the point; true with its text when picked.
template <typename Picker>
bool RunPicker(Picker& picker, const QString& format, const std::function<QPoint(const QSize&)>& place,
               QString& text) {
  picker.setFormat(format);
  // The size must be final before place is asked, because the position depends on the popup's
  // height.
  picker.adjustSize();
  const QPoint at = place(picker.size());
  picker.move(at);
  picker.exec(at);
  // A cancelled picker leaves text as it was, so the caller must look at the result first.
  if (!picker.accepted) return false;
  text = picker.resultText();
  return true;
}

}  // namespace

QSize SG_SignDocDlgListItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                              const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  size.setHeight(height);
  return size;
}

SG_SignDocDlg::SG_SignDocDlg(CSG_SignOptions* signOptions, CSG_Module* signatureModule, QWidget* parent)
    : SG_SigningDlgBase(signatureModule, signOptions, parent, kContext) {
  // Everything below works on widgets that BuildForm creates, so it has to run first.
  BuildForm();
  groupBox->setTitle(Tr("Approval reason [Required]"));
  groupBox->setStyleSheet(QStringLiteral("QGroupBox{color: red;}"));
  if (options->reviewedWidget) {
    reviewGroupBox->setTitle(Tr("Data modify [Required]"));
    reviewGroupBox->setStyleSheet(QStringLiteral("QGroupBox{color: red;}"));
  } else {
    reviewGroupBox->setTitle(Tr("Data modify"));
  }
  readHandwrittingButton->hide();
  // Locking is offered only for a plain signature: not when certifying, reviewing a single field
  // or keeping a given position.
  lockAllFieldsCheckBox->setVisible(!options->certify && !options->reviewedWidget && !options->keepPosition);
  CRF_Reader* reader = GetReader();
  showDatetimeCheckBox->setChecked(reader && reader->defaultSignWithDate);
  // When hidden, the box still keeps the checked state taken from the reader's default.
  showDatetimeCheckBox->setVisible(options->certify);
  signButton->setShortcut(QKeySequence(QStringLiteral("Return")));
  reasonTextEdit->setPlaceholderText(Tr("Please choose or input your reason!"));
  // Has to precede SetUpFieldReview: the text set there fires on_reviewNewTextEdit_textChanged,
  // which ignores changes while there is no preview control.
  CreatePreview();
  SetUpFonts();
  FillReasons();
  SetUpFieldReview();
  SetUpReviewList();
  FillSeals();
  // Needs the new value already in its editor, so the field review is set up earlier. The flag is
  // on for a single reviewed field and also when the options arrive with review fields.
  InitPreview(options->reviewedWidget || !options->reviewFields.isEmpty(), reviewNewTextEdit->toPlainText());
  previewCtrl->RefreshPreview();
  // From here on a newly chosen reason is copied to the editor and seal changes rebuild the review
  // rows; both are ignored during construction.
  initialised = true;
  // Comes after the whole set-up because a matched seal signs at once through FillAndAccept.
  StartMonitor();
  // With a field to review, the cursor starts where input is expected: in the reason if the value
  // is picked or fixed, else in the new value, selected so that typing replaces it.
  if (options->reviewedWidget) {
    if (reviewNewTextEdit->isReadOnly()) {
      reasonTextEdit->setFocus();
    } else {
      reviewNewTextEdit->selectAll();
      reviewNewTextEdit->setFocus();
    }
  }
}

SG_SignDocDlg::~SG_SignDocDlg() = default;

void SG_SignDocDlg::BuildForm() {
  setWindowTitle(Tr("Sign"));
  auto* root = new QWidget(this);
  // Supplies the seal, reason, font, preview and finger widgets used below, so it must run before
  // they are placed.
  CreateCommonWidgets(root);
  signButton->setText(Tr("Sign"));

  auto* signatureBox = new QGroupBox(Tr("Signature"), root);
  signatureBox->setObjectName(QStringLiteral("groupBox_2"));
  auto* sealLabel = new QLabel(Tr("Seal:"), signatureBox);
  sealLabel->setObjectName(QStringLiteral("label"));
  sealComboBox->setParent(signatureBox);
  lockAllFieldsCheckBox = new QCheckBox(Tr("Lock all fields after signed"), signatureBox);
  lockAllFieldsCheckBox->setObjectName(QStringLiteral("lockAllFieldsCheckBox"));
  showDatetimeCheckBox->setParent(signatureBox);
  auto* signatureLayout = new QGridLayout(signatureBox);
  signatureLayout->addWidget(sealLabel, 0, 0);
  signatureLayout->addWidget(sealComboBox, 0, 1);
  signatureLayout->addWidget(lockAllFieldsCheckBox, 1, 0, 1, 2);
  signatureLayout->addWidget(showDatetimeCheckBox, 2, 0, 1, 2);

  auto* fontLabel = new QLabel(Tr("Font:"), reasonGroupBox);
  fontLabel->setObjectName(QStringLiteral("label_2"));
  auto* sizeLabel = new QLabel(Tr("Font Size:"), reasonGroupBox);
  sizeLabel->setObjectName(QStringLiteral("label_5"));
  // Despite its name, reasonGroupBox holds the font settings; the reason itself is placed in
  // groupBox further down.
  auto* appearanceLayout = new QGridLayout(reasonGroupBox);
  appearanceLayout->addWidget(fontLabel, 0, 0);
  appearanceLayout->addWidget(fontComboBox, 0, 1);
  appearanceLayout->addWidget(sizeLabel, 1, 0);
  appearanceLayout->addWidget(fontSizeComboBox, 1, 1);
  appearanceLayout->addWidget(horizontalAlignCheckBox, 2, 0, 1, 2);

  // Used for the single field named by the caller; SetUpFieldReview hides it when there is none.
  reviewGroupBox = new QGroupBox(Tr("Data Review"), root);
  reviewGroupBox->setObjectName(QStringLiteral("reviewGroupBox"));
  auto* oldLabel = new QLabel(Tr("Old Value:"), reviewGroupBox);
  oldLabel->setObjectName(QStringLiteral("label_3"));
  reviewOldTextEdit = new QTextEdit(reviewGroupBox);
  reviewOldTextEdit->setObjectName(QStringLiteral("reviewOldTextEdit"));
  reviewOldTextEdit->setReadOnly(true);
  auto* newLabel = new QLabel(Tr("New Value:"), reviewGroupBox);
  newLabel->setObjectName(QStringLiteral("label_4"));
  reviewNewTextEdit = new QTextEdit(reviewGroupBox);
  reviewNewTextEdit->setObjectName(QStringLiteral("reviewNewTextEdit"));
  reviewChooseButton = new QPushButton(Tr("Choose"), reviewGroupBox);
  reviewChooseButton->setObjectName(QStringLiteral("reviewChooseButton"));
  for (QTextEdit* edit : {reviewOldTextEdit, reviewNewTextEdit}) edit->setFixedHeight(ScaleY(32));
  auto* reviewLayout = new QGridLayout(reviewGroupBox);
  reviewLayout->addWidget(oldLabel, 0, 0);
  reviewLayout->addWidget(reviewOldTextEdit, 0, 1);
  reviewLayout->addWidget(newLabel, 1, 0);
  reviewLayout->addWidget(reviewNewTextEdit, 1, 1);
  reviewLayout->addWidget(reviewChooseButton, 1, 2);

  // Used for the free list of fields; SetUpReviewList hides it when a single field is reviewed,
  // the position is kept or the data spec has no fields.
  reviewFormGroupBox = new QGroupBox(Tr("Data Review"), root);
  reviewFormGroupBox->setObjectName(QStringLiteral("reviewFormGroupBox"));
  reviewFormListWidget = new QListWidget(reviewFormGroupBox);
  reviewFormListWidget->setObjectName(QStringLiteral("reviewFormListWidget"));
  reviewFormListWidget->setItemDelegate(new SG_SignDocDlgListItemDelegate(reviewFormListWidget, ScaleY(48)));
  reviewFormListWidget->setSelectionMode(QAbstractItemView::SingleSelection);
  reviewFormListWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  reviewFormListWidget->setFixedWidth(ScaleX(300));
  reviewFormAddButton = new QPushButton(Tr("Add"), reviewFormGroupBox);
  reviewFormAddButton->setObjectName(QStringLiteral("reviewFormAddButton"));
  reviewFormRemoveButton = new QPushButton(Tr("Remove"), reviewFormGroupBox);
  reviewFormRemoveButton->setObjectName(QStringLiteral("reviewFormRemoveButton"));
  // No row is selected yet; currentRowChanged enables the button later.
  reviewFormRemoveButton->setEnabled(false);
  auto* listLayout = new QGridLayout(reviewFormGroupBox);
  listLayout->addWidget(reviewFormListWidget, 0, 0, 1, 2);
  listLayout->addWidget(reviewFormAddButton, 1, 0);
  listLayout->addWidget(reviewFormRemoveButton, 1, 1);

  reasonComboBox = new QComboBox(groupBox);
  reasonComboBox->setObjectName(QStringLiteral("reasonComboBox"));
  reasonComboBox->setItemDelegate(new SG_SignDocDlgItemDelegate(reasonComboBox, ScaleY(32)));
  reasonTextEdit->setFixedSize(ScaleX(300), ScaleY(90));
  auto* reasonLayout = new QGridLayout(groupBox);
  reasonLayout->addWidget(reasonComboBox, 0, 0, 1, 2);
  reasonLayout->addWidget(reasonTextEdit, 1, 0, 1, 2);
  reasonLayout->addWidget(handwrittingButton, 2, 0);
  reasonLayout->addWidget(readHandwrittingButton, 2, 1);

  previewGroupBox->setFixedSize(ScaleX(320), ScaleY(170));
  auto* grid = new QGridLayout(root);
  auto* left = new QVBoxLayout();
  left->addWidget(signatureBox);
  left->addWidget(reasonGroupBox);
  left->addWidget(reviewGroupBox);
  left->addWidget(reviewFormGroupBox);
  left->addStretch(1);
  auto* right = new QVBoxLayout();
  right->addWidget(previewGroupBox);
  right->addWidget(groupBox);
  auto* finger = new QHBoxLayout();
  fingerImageLabel->setFixedSize(ScaleX(40), ScaleY(40));
  finger->addWidget(fingerImageLabel);
  finger->addWidget(fingerOutputLabel, 1);
  right->addLayout(finger);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  buttons->addWidget(signButton);
  buttons->addWidget(cancelButton);
  grid->addLayout(left, 0, 0);
  grid->addLayout(right, 0, 1);
  grid->addLayout(buttons, 1, 0, 1, 2);
  FinishGeometry(root, QSize(674, 508));

  // Connected before FillReasons adds entries, so the first entry already fires this; the handler
  // ignores it until construction is done.
  connect(reasonComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this](int) { on_reasonComboBox_currentIndexChanged(reasonComboBox->currentText()); });
  connect(reviewNewTextEdit, &QTextEdit::textChanged, this, &SG_SignDocDlg::on_reviewNewTextEdit_textChanged);
  connect(reviewChooseButton, &QPushButton::clicked, this, [this]() { on_reviewChooseButton_clicked(); });
  connect(signButton, &QPushButton::clicked, this, [this]() { on_signButton_clicked(); });
  connect(reviewFormAddButton, &QPushButton::clicked, this, [this]() { on_reviewFormAddButton_clicked(); });
  connect(reviewFormRemoveButton, &QPushButton::clicked, this,
          [this]() { on_reviewFormRemoveButton_clicked(); });
  connect(reviewFormListWidget, &QListWidget::currentRowChanged, this,
          &SG_SignDocDlg::on_reviewFormListWidget_currentRowChanged);
}

// With keepPosition the first entry carries its own label as data, so a reason is present from the
// start. Otherwise the first entry has empty data, and the user must choose, type or write a
// reason before signing.
void SG_SignDocDlg::FillReasons() {
  if (options->keepPosition)
    reasonComboBox->addItem(Tr("Fill"), Tr("Fill"));
  else
    reasonComboBox->addItem(Tr("Empty"), QString());
  if (CRF_Reader* reader = GetReader())
    for (const QString& reason : reader->signatureReasons) reasonComboBox->addItem(reason, reason);
  // Copied by hand because the combo box handler does nothing before initialised is set.
  if (reasonComboBox->count() > 0) reasonTextEdit->setPlainText(reasonComboBox->itemData(0).toString());
  UpdateSignButton();
}

void SG_SignDocDlg::SetUpFieldReview() {
  if (!options->reviewedWidget) {
    reviewGroupBox->hide();
    return;
  }
  // On failure the editors stay as BuildForm made them.
  if (!review.SetUpField(GetReader(), options->reviewedWidget)) return;
  // Both editors show the label of the stored value, not the raw value; FillAndAccept translates
  // the new one back. Starting with equal texts means an untouched field keeps its old value.
  const QString text = review.ValueToLabel(review.reviewOldValue);
  reviewOldTextEdit->setPlainText(text);
  reviewOldTextEdit->setReadOnly(true);
  reviewOldTextEdit->setStyleSheet(QLatin1String(kGrey));
  reviewNewTextEdit->setPlainText(text);
  const QString& kind = review.reviewKind;
  // Values with a picker or a fixed set of options can only be changed through the Choose button,
  // so free text cannot bring in a value outside them.
  if (IsDateKind(kind) || review.HasOptions()) {
    reviewNewTextEdit->setReadOnly(true);
    reviewNewTextEdit->setStyleSheet(QLatin1String(kGrey));
    reviewChooseButton->show();
  } else if (kind == QLatin1String("signature")) {
    // A signature field takes no input at all; ApplySeal writes the signer's name here.
    reviewNewTextEdit->setReadOnly(true);
    reviewNewTextEdit->setStyleSheet(QLatin1String(kGrey));
    reviewChooseButton->hide();
  } else {
    reviewNewTextEdit->setReadOnly(false);
    reviewChooseButton->hide();
  }
}

void SG_SignDocDlg::SetUpReviewList() {
  CRF_Reader* reader = GetReader();
  // Without a reader, a data spec or entries in it there is nothing to offer in the rows.
  const bool specHasEntries = reader && reader->dataSpec && !reader->dataSpec->fields.empty();
  if (options->reviewedWidget || options->keepPosition || !specHasEntries) {
    reviewFormGroupBox->hide();
    return;
  }
  // Collected once; each added row fills its combo box from this list.
  descriptions = SG_SignReview::CollectFieldDescriptions(reader, options->document);
}

void SG_SignDocDlg::ApplySeal(CRF_Seal* seal) {
  SG_SigningDlgBase::ApplySeal(seal);
  // Setting the signer's name fires the editor's textChanged, so the preview follows the chosen
  // seal without further calls.
  if (seal && seal->certificate && options->reviewedWidget && review.reviewKind == QLatin1String("signature"))
    reviewNewTextEdit->setPlainText(CRF_Certificate::GetSignerName(seal->certificate, false));
}

void SG_SignDocDlg::AfterSealChanged() { RefreshReviewRows(); }

// Signing needs a seal and a reason, and a handwritten image counts as the reason even when the
// text is empty.
void SG_SignDocDlg::UpdateSignButton() {
  signButton->setEnabled(sealComboBox->count() > 0 &&
                         (HasHandwritingImage() || !reasonTextEdit->toPlainText().isEmpty()));
}

void SG_SignDocDlg::on_reasonComboBox_currentIndexChanged(const QString&) {
  if (!initialised) return;
  // Replaces typed text with the preset's data, which is empty for the "Empty" entry.
  reasonTextEdit->setPlainText(reasonComboBox->currentData().toString());
}

void SG_SignDocDlg::on_reviewNewTextEdit_textChanged() {
  if (!previewCtrl) return;
  // The preview gets the text as displayed; the conversion from label to value waits until
  // signing.
  Settings().reviewText = RF_QStringToWideString(reviewNewTextEdit->toPlainText());
  ApplyPreviewSettings();
  previewCtrl->RefreshPreview();
  UpdateSignButton();
}

// Places the popup to the right of the button with their bottom edges level. For a button of 24 by
// 32 and a popup 150 high, the local point is (24, 32 - 150) = (24, -118), and -118 + 150 is again
// 32.
QPoint SG_SignDocDlg::PopupPoint(QWidget* button, const QSize& popupSize) const {
  return button->mapToGlobal(QPoint(button->width(), button->height() - popupSize.height()));
}

void SG_SignDocDlg::on_reviewChooseButton_clicked() {
  // The kind is tested before the options, in the same order as in SetUpFieldReview, so a date
  // field with options still opens the date picker.
  const QString& kind = review.reviewKind;
  auto place = [this](const QSize& size) { return PopupPoint(reviewChooseButton, size); };
  QString text;
  if (kind == QLatin1String("date") || kind == QLatin1String("datetime")) {
    DateDialog picker(GetReader(), nullptr, this, kind == QLatin1String("datetime"));
    if (RunPicker(picker, options->reviewedFormat, place, text)) reviewNewTextEdit->setPlainText(text);
  } else if (kind == QLatin1String("time")) {
    TimeDialog picker(GetReader(), nullptr, this);
    if (RunPicker(picker, options->reviewedFormat, place, text)) reviewNewTextEdit->setPlainText(text);
  } else if (review.HasOptions()) {
    QVector<QString> entries;
    QMap<QString, QString> map;
    SG_SignReview::BuildChoices(review.optionValues, review.optionLabels, review.allowsEmpty, Tr("Empty"),
                                entries, map);
    ChoiceDialog picker(GetReader(), nullptr, this, entries, map);
    // The editor holds a label while the picker works with values, so the text is converted for
    // the preselection and the result converted back.
    picker.selectValue(review.LabelToValue(reviewNewTextEdit->toPlainText()));
    picker.adjustSize();
    const QPoint at = place(picker.size());
    picker.move(at);
    picker.exec(at);
    if (picker.accepted) reviewNewTextEdit->setPlainText(review.ValueToLabel(picker.resultValue()));
  }
}

// Shared end of both signing paths. The list's review fields are not gathered here, because
// RebuildReviewList has already stored them in the options.
void SG_SignDocDlg::FillAndAccept(CRF_Seal* seal, bool unlocked) {
  options->seal = seal;
  options->sealUnlocked = unlocked;
  // Stores the value behind the label. In list mode the editor was left empty, and its text still
  // passes through this conversion.
  options->reviewValue = RF_QStringToWideString(review.LabelToValue(reviewNewTextEdit->toPlainText()));
  options->reason = RF_QStringToWideString(reasonTextEdit->toPlainText());
  StoreAppearance();
  // Zero lies outside the levels 1 to 3 that the certify dialog stores.
  options->permission = 0;
  // The box starts unchecked, so where it is hidden this gives false unless code has ticked it.
  options->lockAll = lockAllFieldsCheckBox->isChecked();
  // With keepPosition the rectangle set by the caller must survive, so the fitted one is not
  // written.
  if (!options->keepPosition) options->rect = FittedRect();
  accept();
}

void SG_SignDocDlg::on_signButton_clicked() {
  // Guards direct calls of this public slot; a click cannot arrive while the button is disabled.
  if (!signButton->isEnabled()) return;
  FillAndAccept(CurrentSeal(), false);
}

void SG_SignDocDlg::SignWithMatchedSeal(CRF_Seal* seal) {
  // The match proved the owner: signing asks for no password.
  FillAndAccept(seal, true);
}

// ---- the review list ---------------------------------------------------------

QComboBox* SG_SignDocDlg::RowFieldComboBox(int row) const {
  // For a row outside the list, such as -1, item() gives null and so does this method. The same
  // holds for an item whose row widget is not set yet, so callers check the result. The two
  // accessors below work alike.
  QListWidgetItem* item = reviewFormListWidget->item(row);
  QWidget* widget = item ? reviewFormListWidget->itemWidget(item) : nullptr;
  return widget ? widget->findChild<QComboBox*>(QLatin1String(kRowCombo)) : nullptr;
}

QTextEdit* SG_SignDocDlg::RowValueTextEdit(int row) const {
  QListWidgetItem* item = reviewFormListWidget->item(row);
  QWidget* widget = item ? reviewFormListWidget->itemWidget(item) : nullptr;
  return widget ? widget->findChild<QTextEdit*>(QLatin1String(kRowEdit)) : nullptr;
}

QPushButton* SG_SignDocDlg::RowChooseButton(int row) const {
  QListWidgetItem* item = reviewFormListWidget->item(row);
  QWidget* widget = item ? reviewFormListWidget->itemWidget(item) : nullptr;
  return widget ? widget->findChild<QPushButton*>(QLatin1String(kRowButton)) : nullptr;
}

int SG_SignDocDlg::RowOfSender() const {
  // sender() is only set while a slot runs because of a signal; after a direct call it is null and
  // the result is -1.
  const auto* source = qobject_cast<const QWidget*>(sender());
  for (int row = 0; source && row < reviewFormListWidget->count(); ++row) {
    QWidget* widget = reviewFormListWidget->itemWidget(reviewFormListWidget->item(row));
    // The sender is a control inside the row widget, so the row is found by ancestry rather than
    // by comparing pointers.
    if (widget && widget->isAncestorOf(source)) return row;
  }
  return -1;
}

// Builds one row: a combo box for the field, an editor for its value and a button for the picker.
// The order at the end matters: the row widget is attached, then the signals are connected, and
// only then is the combo box filled.
void SG_SignDocDlg::on_reviewFormAddButton_clicked() {
  auto* item = new QListWidgetItem(reviewFormListWidget);
  auto* widget = new QWidget();
  auto* layout = new QHBoxLayout(widget);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(ScaleX(2));
  auto* combo = new QComboBox(widget);
  // The fixed object names are what the Row accessors search for, so they must match the
  // constants.
  combo->setObjectName(QLatin1String(kRowCombo));
  combo->setItemDelegate(new SG_SignDocDlgItemDelegate(combo, ScaleY(32)));
  combo->setFixedWidth(reviewFormListWidget->width() / 2);
  combo->setFixedHeight(ScaleY(32));
  auto* edit = new QTextEdit(widget);
  edit->setObjectName(QLatin1String(kRowEdit));
  edit->setFrameShape(QFrame::StyledPanel);
  edit->setFrameShadow(QFrame::Plain);
  edit->setAcceptRichText(false);
  edit->setAlignment(Qt::AlignCenter);
  edit->setFixedHeight(ScaleY(32));
  auto* button = new QPushButton(QStringLiteral("..."), widget);
  button->setObjectName(QLatin1String(kRowButton));
  button->setFixedSize(ScaleX(24), ScaleY(32));
  layout->addWidget(combo);
  layout->addWidget(edit);
  layout->addWidget(button);
  // Must precede the filling of the combo box, since FieldChosen finds the row only through its
  // attached widget.
  reviewFormListWidget->setItemWidget(item, widget);
  connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this, combo](int) { FieldChosen(combo); });
  connect(edit, &QTextEdit::textChanged, this, &SG_SignDocDlg::on_reviewFormFieldValueTextEdit_textChanged);
  connect(button, &QPushButton::clicked, this, &SG_SignDocDlg::on_reviewFormChooseButton_clicked);
  // Adding the first entry makes it current and fires currentIndexChanged, which fills the editor
  // and rebuilds the list. Each entry carries its whole description as data, and the rows read it
  // back from there.
  for (const QVariantMap& description : descriptions)
    combo->addItem(description.value(QStringLiteral("alt_name")).toString(), description);
}

// Resets a row to the stored value of its chosen field and decides how it may be edited, by the
// same rule as the single-field review: dates and coded values through the picker, the rest by
// typing.
void SG_SignDocDlg::UpdateRowEditor(int row) {
  QComboBox* combo = RowFieldComboBox(row);
  QTextEdit* edit = RowValueTextEdit(row);
  QPushButton* button = RowChooseButton(row);
  if (!combo || !edit || !button) return;
  const QVariantMap description = combo->currentData().toMap();
  const QVariantList codes = description.value(QStringLiteral("codes")).toList();
  // Fires textChanged, so the review list is already rebuilt once before the editor's mode is set.
  edit->setPlainText(
      SG_SignReview::CodeToTitle(codes, description.value(QStringLiteral("old_val")).toString()));
  if (IsDateKind(description.value(QStringLiteral("type")).toString()) || !codes.isEmpty()) {
    edit->setReadOnly(true);
    edit->setStyleSheet(QLatin1String(kGrey));
    button->show();
  } else {
    edit->setReadOnly(false);
    edit->setStyleSheet(QLatin1String(kWhite));
    button->hide();
  }
}

void SG_SignDocDlg::on_reviewFormFieldComboBox_currentIndexChanged(const QString&) {
  FieldChosen(qobject_cast<QComboBox*>(sender()));
}

// Finds the row by its combo box instead of a remembered number, because removing a row shifts
// those below it: after row 0 of three goes, the former row 2 is row 1.
void SG_SignDocDlg::FieldChosen(QComboBox* source) {
  int row = -1;
  for (int i = 0; i < reviewFormListWidget->count() && row < 0; ++i)
    if (RowFieldComboBox(i) == source) row = i;
  // The combo box does not belong to a current row, so there is nothing to update.
  if (row < 0) return;
  UpdateRowEditor(row);
  // Run after the editor has been reset, so the stored entry pairs the new field with its own
  // value, not with the text of the field before.
  RebuildReviewList();
  update();
}

void SG_SignDocDlg::on_reviewFormFieldValueTextEdit_textChanged() { RebuildReviewList(); }

void SG_SignDocDlg::on_reviewFormChooseButton_clicked(bool) {
  const int row = RowOfSender();
  QComboBox* combo = RowFieldComboBox(row);
  QTextEdit* edit = RowValueTextEdit(row);
  QPushButton* button = RowChooseButton(row);
  // Also covers a call without a sender: RowOfSender then gives -1 and the three lookups give
  // null.
  if (!combo || !edit || !button) return;
  const QVariantMap description = combo->currentData().toMap();
  const QString type = description.value(QStringLiteral("type")).toString();
  const QString format = SG_SignReview::PickerFormat(description.value(QStringLiteral("format")).toString());
  const QVariantList codes = description.value(QStringLiteral("codes")).toList();
  auto place = [this, button](const QSize& size) { return PopupPoint(button, size); };
  QString text;
  bool picked = false;
  if (type == QLatin1String("date") || type == QLatin1String("datetime")) {
    DateDialog picker(GetReader(), nullptr, this, type == QLatin1String("datetime"));
    picked = RunPicker(picker, format, place, text);
  } else if (type == QLatin1String("time")) {
    TimeDialog picker(GetReader(), nullptr, this);
    picked = RunPicker(picker, format, place, text);
  } else if (!codes.isEmpty()) {
    // Splits the code and title pairs into two lists with matching positions, the form
    // BuildChoices takes; both must grow together.
    QStringList values, labels;
    for (const QVariant& code : codes) {
      values << code.toMap().value(QStringLiteral("code")).toString();
      labels << code.toMap().value(QStringLiteral("title")).toString();
    }
    QVector<QString> entries;
    QMap<QString, QString> map;
    // Passes false where the single-field review passes allowsEmpty, so no label for an empty
    // choice is needed.
    SG_SignReview::BuildChoices(values, labels, false, QString(), entries, map);
    ChoiceDialog picker(GetReader(), nullptr, this, entries, map);
    // The editor shows a title, the picker selects by code, and the picked code is turned back
    // into a title below.
    picker.selectValue(SG_SignReview::TitleToCode(codes, edit->toPlainText()));
    picker.adjustSize();
    const QPoint at = place(picker.size());
    picker.move(at);
    picker.exec(at);
    picked = picker.accepted;
    if (picked) text = SG_SignReview::CodeToTitle(codes, picker.resultValue());
  }
  // Reached with false after a cancelled picker and for a field that has neither a date kind nor
  // codes; the row then stays unchanged.
  if (!picked) return;
  edit->setPlainText(text);
  RebuildReviewList();
}

void SG_SignDocDlg::on_reviewFormListWidget_currentRowChanged(int row) {
  // The list reports row -1 when nothing is current.
  reviewFormRemoveButton->setEnabled(row >= 0);
}

void SG_SignDocDlg::on_reviewFormRemoveButton_clicked() {
  QListWidgetItem* item = reviewFormListWidget->currentItem();
  if (!item) return;
  // Fetched before the widget is detached, because the list cannot return it afterwards.
  QWidget* widget = reviewFormListWidget->itemWidget(item);
  reviewFormListWidget->removeItemWidget(item);
  // Deleting a QListWidgetItem also takes it out of the list, so with three rows the rebuild below
  // already counts two.
  delete item;
  // Removing the widget from the list deletes it later; its signals must not
  // reach the rebuild before that.
  if (widget) disconnect(widget, nullptr, this, nullptr);
  RebuildReviewList();
}

// Brings the options, preview settings and buttons in line with the rows. It starts from nothing
// each time, so removed or changed rows leave no old entries behind, and it runs after each edit,
// which means the options hold the current rows even before the user signs.
void SG_SignDocDlg::RebuildReviewList() {
  QList<SG_SignReview::Row> rows;
  for (int row = 0; row < reviewFormListWidget->count(); ++row) {
    QComboBox* combo = RowFieldComboBox(row);
    QTextEdit* edit = RowValueTextEdit(row);
    // A row whose widget is not attached has no controls to read and is left out.
    if (!combo || !edit) continue;
    rows.append({combo->currentData().toMap(), edit->toPlainText()});
  }
  options->reviewFields = SG_SignReview::BuildReviewList(rows);
  CRF_SignatureSettings& s = Settings();
  // Without review fields the text is cleared and its display switched off together, so the
  // preview shows no leftover from a removed row.
  if (options->reviewFields.isEmpty()) {
    s.reviewText = vl_widestring();
    s.showReviewText = 0;
  } else {
    s.reviewText = RF_QStringToWideString(SG_SignReview::ReviewText(options->reviewFields));
    s.showReviewText = 1;
  }
  // The settings were changed in place through the reference, so they must be applied before the
  // preview is redrawn.
  ApplyPreviewSettings();
  previewCtrl->RefreshPreview();
  UpdateSignButton();
  // Removing a row can change or clear the current one, so the button's state is worked out again
  // here.
  reviewFormRemoveButton->setEnabled(reviewFormListWidget->currentRow() >= 0);
}

void SG_SignDocDlg::RefreshReviewRows() {
  // isHidden tells whether the group itself was hidden by SetUpReviewList; isVisible would also be
  // false merely because the dialog is not shown yet. Before initialised is set, the preview is
  // not ready for a rebuild.
  if (reviewFormGroupBox->isHidden() || !initialised) return;
  RebuildReviewList();
}
