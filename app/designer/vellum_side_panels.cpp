#include "app/designer/vellum_side_panels.h"

#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_interform.h"

VellumFieldPropertyWidget::VellumFieldPropertyWidget(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("VellumFieldPropertyWidget"));
}

void VellumFieldPropertyWidget::setDocument(CRF_Document* newDocument) {
  document = newDocument;
  shownControl = nullptr;
}

void VellumFieldPropertyWidget::loadField(pdf_formcontrol* control) { shownControl = control; }

void VellumFieldPropertyWidget::refreshChoices() {}

bool VellumFieldPropertyWidget::handleShortcut(int, Qt::KeyboardModifiers) { return false; }

bool VellumFieldPropertyWidget::HasFormConfig() const {
  CRF_InterForm* form = document ? document->GetInterForm(0) : nullptr;
  return form && form->GetFormConfig();
}

void VellumFieldPropertyWidget::on_signatureLockPushButton_clicked() {}

VellumSpecWidget::VellumSpecWidget(CRF_Reader* owner, VellumPdfDesigner* pageFrame)
    : reader(owner), frame(pageFrame) {
  setObjectName(QStringLiteral("VellumSpecWidget"));
}

void VellumSpecWidget::LoadSpecification() {}
