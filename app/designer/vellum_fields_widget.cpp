#include "app/designer/vellum_fields_widget.h"

#include <QHBoxLayout>
#include <QTreeWidget>

VellumFieldsWidget::VellumFieldsWidget(CRF_Reader* owner, VellumPdfDesigner* pageFrame)
    : reader(owner), frame(pageFrame) {
  setAllowedAreas(Qt::AllDockWidgetAreas);
  setFeatures(QDockWidget::NoDockWidgetFeatures);
  setWindowTitle(tr("List of Field Name"));
  auto* holder = new QWidget(this);
  auto* layout = new QHBoxLayout(holder);
  tree = new QTreeWidget(holder);
  tree->setHeaderHidden(true);
  layout->addWidget(tree);
  setWidget(holder);
  connect(tree, &QTreeWidget::itemClicked, this, &VellumFieldsWidget::on_itemClicked);
}

VellumFieldsWidget::~VellumFieldsWidget() = default;

void VellumFieldsWidget::LoadDocument(CRF_Document*) {}

void VellumFieldsWidget::Reload(CRF_Document* document) {
  tree->clear();
  controlMap.clear();
  LoadDocument(document);
}

pdf_formcontrol* VellumFieldsWidget::CurrentControl() const { return nullptr; }

QTreeWidgetItem* VellumFieldsWidget::ItemOf(pdf_formcontrol* control) const {
  auto it = controlMap.find(control);
  return it == controlMap.end() ? nullptr : it->second;
}

QTreeWidgetItem* VellumFieldsWidget::FindFieldItem(const vl_widestring&) const { return nullptr; }

int VellumFieldsWidget::ChildInsertIndex(QTreeWidgetItem*, QTreeWidgetItem*) { return 0; }

void VellumFieldsWidget::ReplaceControls(const QList<pdf_formcontrol*>&, const QList<pdf_formcontrol*>&) {}

void VellumFieldsWidget::on_itemClicked(QTreeWidgetItem*, int) {}
