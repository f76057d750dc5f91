/*
 * Asks for the reason before a signature is cleared and keeps the Clear button in step with it. A
 * preset chosen in the combo box is copied into the text editor, where it can still be changed,
 * and the editor's text is what Reason returns. Each change of that text decides whether Clear is
 * enabled. The constructor connects the signals only after the first values are in place.
 */
#include "app/signature/sg_sign_clear_dlg.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

#include "reader/framework/rf_reader.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"
#include "reader/modules/Signature/sg_module.h"

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("SG_SignClearDlg", text); }

}  // namespace

QSize SG_SignClearDlgItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
  // Only the height is replaced; the width still follows the row's content.
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  size.setHeight(height);
  return size;
}

SG_SignClearDlg::SG_SignClearDlg(CSG_Module* signatureModule, QWidget* parent)
    : CMW_Dialog(signatureModule ? signatureModule->reader : nullptr, parent), module(signatureModule) {
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  setWindowTitle(Tr("Clear Signature"));
  setWindowIcon(QIcon(QStringLiteral(":/VellumReader/Resources/vellum.png")));
  QFont font(QString::fromUtf16(u"\u5b8b\u4f53"));
  font.setPointSize(9);
  setFont(font);

  auto* root = new QWidget(this);
  root->setObjectName(QStringLiteral("__tabula_dialog_root_widget__"));
  auto* label = new QLabel(Tr("Reason:"), root);
  label->setObjectName(QStringLiteral("label"));
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  reasonComboBox = new QComboBox(root);
  reasonComboBox->setObjectName(QStringLiteral("reasonComboBox"));
  reasonTextEdit = new QTextEdit(root);
  reasonTextEdit->setObjectName(QStringLiteral("reasonTextEdit"));
  reasonTextEdit->setFrameShape(QFrame::StyledPanel);
  reasonTextEdit->setFrameShadow(QFrame::Plain);
  clearButton = new QPushButton(Tr("Clear"), root);
  clearButton->setObjectName(QStringLiteral("clearButton"));
  cancelButton = new QPushButton(Tr("Cancel"), root);
  cancelButton->setObjectName(QStringLiteral("cancelButton"));
  auto* grid = new QGridLayout(root);
  grid->addWidget(label, 0, 0);
  grid->addWidget(reasonComboBox, 0, 1);
  grid->addWidget(reasonTextEdit, 1, 1);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  buttons->addWidget(clearButton);
  buttons->addWidget(cancelButton);
  grid->addLayout(buttons, 2, 0, 1, 2);

  const QSize size = RF_ScaleSizeByDpi(QSize(368, 181));
  root->setFixedSize(size);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(root, 0, Qt::AlignHCenter | Qt::AlignVCenter);
  const QSize window = RF_ScaleSizeByDpi(QSize(368, 183));
  // Equal minimum and maximum sizes keep the user from resizing the window.
  setMinimumSize(window);
  setMaximumSize(window);
  resize(window);
  RF_FitWidgetToScreen(this);

  reasonTextEdit->setPlaceholderText(Tr("Please choose or input your reason!"));
  reasonComboBox->setItemDelegate(
      new SG_SignClearDlgItemDelegate(reasonComboBox, RF_ScaleSizeByDpi(QSize(0, 32)).height()));
  // The label is shown in the list but the data is empty, so choosing this row clears the editor
  // instead of writing "Empty" into it.
  reasonComboBox->addItem(Tr("Empty"), QString());
  // Without a reader the empty entry is the only preset, and a reason can still be typed.
  if (CRF_Reader* reader = GetReader())
    for (const QString& reason : reader->signatureReasons) reasonComboBox->addItem(reason, reason);
  // Adding the first row already made it current, but no signal is connected yet, so its data is
  // copied by hand. That data is empty, so Clear starts disabled.
  reasonTextEdit->setPlainText(reasonComboBox->itemData(0).toString());
  clearButton->setEnabled(!reasonTextEdit->toPlainText().isEmpty());

  connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(clearButton, &QPushButton::clicked, this, &SG_SignClearDlg::on_clearButton_clicked);
  connect(reasonTextEdit, &QTextEdit::textChanged, this, &SG_SignClearDlg::on_reasonTextEdit_textChanged);
  connect(reasonComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this](int) { on_reasonComboBox_currentIndexChanged(reasonComboBox->currentText()); });
  initialised = true;
}

SG_SignClearDlg::~SG_SignClearDlg() = default;

QString SG_SignClearDlg::Reason() const { return reasonTextEdit->toPlainText(); }

void SG_SignClearDlg::on_reasonTextEdit_textChanged() {
  // Whitespace is a reason too: only an empty text is none.
  clearButton->setEnabled(!reasonTextEdit->toPlainText().isEmpty());
}

void SG_SignClearDlg::on_reasonComboBox_currentIndexChanged(const QString&) {
  if (!initialised) return;
  // Overwrites what was typed. The change fires textChanged, which in turn updates the Clear
  // button.
  reasonTextEdit->setPlainText(reasonComboBox->currentData().toString());
}

void SG_SignClearDlg::on_clearButton_clicked() {
  // Repeats the button's condition because the slot is public; an empty reason cannot be accepted
  // this way.
  if (clearButton->isEnabled()) accept();
}
