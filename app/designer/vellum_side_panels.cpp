#include "app/designer/vellum_side_panels.h"

VellumSpecWidget::VellumSpecWidget(CRF_Reader* owner, VellumPdfDesigner* pageFrame)
    : reader(owner), frame(pageFrame) {
  setObjectName(QStringLiteral("VellumSpecWidget"));
}

void VellumSpecWidget::LoadSpecification() {}
