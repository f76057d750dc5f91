/*
 * Builds a small dialog with two text fields and renames form fields of the reader's current
 * document whose full name contains the searched text. The button's slot reads both texts, closes
 * the dialog and then runs the rename. The rename walks a list of names taken beforehand, moves
 * one field's controls at a time through the form layer, and hands the old and new controls to the
 * designer frame as two lists matched by index. The document is marked as changed once, after the
 * loop.
 */
#include "app/designer/vellum_field_replace_dialog.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/designer/vellum_pdf_designer.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"

namespace {

QString Text(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }

vl_widestring Wide(const QString& text) {
  return vl_widestring::construct(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
}

}  // namespace

VellumFieldReplaceDialog::VellumFieldReplaceDialog(CRF_Reader* reader, QWidget* parent) : CMW_Dialog(reader, parent) {
  if (objectName().isEmpty()) setObjectName(QStringLiteral("VellumFieldReplaceDialog"));
  setWindowTitle(tr("Field Replace"));
  setFixedSize(466, 210);
  auto* label = new QLabel(tr("String:"), this);
  label->setObjectName(QStringLiteral("label"));
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  sourceStringLineEdit = new QLineEdit(this);
  sourceStringLineEdit->setObjectName(QStringLiteral("sourceStringLineEdit"));
  sourceStringLineEdit->setMinimumHeight(21);
  auto* label2 = new QLabel(tr("Replace by:"), this);
  label2->setObjectName(QStringLiteral("label_2"));
  label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  replaceStringLineEdit = new QLineEdit(this);
  replaceStringLineEdit->setObjectName(QStringLiteral("replaceStringLineEdit"));
  replacePushButton = new QPushButton(tr("Replace"), this);
  // connectSlotsByName below finds on_replacePushButton_clicked through this object name, so the
  // name must match the slot and be set before that call. An additional explicit connect would run
  // the slot twice per click.
  replacePushButton->setObjectName(QStringLiteral("replacePushButton"));
  cancelPushButton = new QPushButton(tr("Cancel"), this);
  cancelPushButton->setObjectName(QStringLiteral("cancelPushButton"));
  auto* grid = new QGridLayout(this);
  grid->addWidget(label, 0, 0);
  grid->addWidget(sourceStringLineEdit, 0, 1);
  grid->addWidget(label2, 1, 0);
  grid->addWidget(replaceStringLineEdit, 1, 1);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  buttons->addWidget(replacePushButton);
  buttons->addWidget(cancelPushButton);
  grid->addLayout(buttons, 2, 0, 1, 2);
  connect(cancelPushButton, &QPushButton::clicked, this, &QDialog::reject);
  QMetaObject::connectSlotsByName(this);

  // setFixedSize made minimum and maximum equal, and resize stays within those bounds, so both are
  // scaled first.
  setMinimumSize(RF_ScaleSizeByDpi(minimumSize()));
  setMaximumSize(RF_ScaleSizeByDpi(maximumSize()));
  resize(RF_ScaleSizeByDpi(size()));
  for (QWidget* child : {static_cast<QWidget*>(label), static_cast<QWidget*>(sourceStringLineEdit),
                         static_cast<QWidget*>(label2), static_cast<QWidget*>(replaceStringLineEdit),
                         static_cast<QWidget*>(replacePushButton), static_cast<QWidget*>(cancelPushButton)})
    RF_ScaleWidgetByDpi(child);
}

void VellumFieldReplaceDialog::on_replacePushButton_clicked() {
  const QString source = sourceStringLineEdit->text();
  // An empty search text is contained in any string and would match all names, so it is refused
  // and the dialog stays open.
  if (source.isEmpty()) {
    sourceStringLineEdit->setFocus();
    return;
  }
  const QString replacement = replaceStringLineEdit->text();
  accept();
  // An empty replacement is allowed and cuts the searched text out of the names; equal texts just
  // close the dialog.
  if (source != replacement) Replace(source, replacement);
}

bool VellumFieldReplaceDialog::Replace(const QString& source, const QString& replacement) {
  CRF_Reader* reader = GetReader();
  CRF_Document* document = reader ? reader->GetCurrentDocument() : nullptr;
  CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr;
  pdf_interform* engine = form ? form->GetPDFInterForm() : nullptr;
  if (!engine) return false;
  // The names are collected before the first rename, so a renamed field is not visited again:
  // replacing "a" by "aa" turns "a1" into "aa1" and stops there.
  QList<vl_widestring> names;
  form->GetAllFieldNames(names);
  bool changed = false;
  for (const vl_widestring& oldWide : names) {
    const QString oldName = Text(oldWide);
    if (!oldName.contains(source, Qt::CaseSensitive)) {
      qDebug().noquote() << QStringLiteral("Field ignore1: %1").arg(oldName);
      continue;
    }
    QString newName = oldName;
    // All occurrences change: with "addr" replaced by "home", "addr.addr1" becomes "home.home1".
    newName.replace(source, replacement, Qt::CaseSensitive);
    vl_widestring newWide = Wide(newName);
    pdf_formfield* own = engine->get_field(0, oldWide);
    pdf_formfield* target = engine->get_field(0, newWide);
    // Skips a name that no longer leads to a field, and a new name already held by a different
    // field.
    if (!own || (target && target != own)) {
      qDebug().noquote() << QStringLiteral("Field ignore2: %1 -> %2").arg(oldName, newName);
      continue;
    }
    // The controls are copied out before the first rename, because renaming may alter the list
    // that own is indexed by.
    QList<pdf_formcontrol*> oldControls, newControls;
    for (int i = 0; i < own->count_controls(); ++i) oldControls.append(own->get_control(i));
    if (target == own) {
      newControls = oldControls;
    } else {
      for (pdf_formcontrol* control : oldControls) {
        pdf_formcontrol* renamed = control;
        vl_widestring name = newWide;
        form->RenameControl(renamed, name);
        // The pointer is read back after the call, since the rename may replace the control. One
        // append per old control keeps both lists paired by index.
        newControls.append(renamed);
      }
    }
    form->RenameLockedFieldName(oldWide, newWide);
    if (VellumPdfDesigner* frame = VellumPdfDesigner::FromDocument(document))
      frame->OnControlsReplaced(oldControls, newControls);
    qDebug().noquote() << QStringLiteral("Field replace: %1 -> %2").arg(oldName, newName);
    changed = true;
  }
  if (changed) document->SetChanged(1, 1);
  return changed;
}
