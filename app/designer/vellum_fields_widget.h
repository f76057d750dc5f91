// The designer's "List of Field Name" panel: a header-less tree of every
// field widget of the design document, by page in reading order, with the
// widgets of a radio-button field under a group entry. A click selects the
// widget on the page and scrolls it into view.
#pragma once

#include <QDockWidget>
#include <QList>
#include <map>

#include "engine/base/vl_widestring.h"

class CRF_Document;
class CRF_Reader;
class QTreeWidget;
class QTreeWidgetItem;
class VellumPdfDesigner;
class pdf_formcontrol;

class VellumFieldsWidget : public QDockWidget {
  Q_OBJECT

 public:
  VellumFieldsWidget(CRF_Reader* reader, VellumPdfDesigner* frame);
  ~VellumFieldsWidget() override;

  void LoadDocument(CRF_Document* document);
  // Clears the tree and loads the document again.
  void Reload(CRF_Document* document);
  // The control of the current entry when it is a widget entry, else null.
  pdf_formcontrol* CurrentControl() const;
  // The widget entry of a control, null when none.
  QTreeWidgetItem* ItemOf(pdf_formcontrol* control) const;
  // The first radio group entry of the full name, null when none.
  QTreeWidgetItem* FindFieldItem(const vl_widestring& fullName) const;
  // Where a widget entry goes among the parent's children by its reading order.
  static int ChildInsertIndex(QTreeWidgetItem* parent, QTreeWidgetItem* entry);
  // The entries of the old controls move to the new ones (equal lengths).
  void ReplaceControls(const QList<pdf_formcontrol*>& oldControls, const QList<pdf_formcontrol*>& newControls);
  QTreeWidget* Tree() const { return tree; }

 signals:
  void widgetClicked(pdf_formcontrol* control);

 public slots:
  void on_itemClicked(QTreeWidgetItem* item, int column);

 private:
  CRF_Reader* reader = nullptr;
  VellumPdfDesigner* frame = nullptr;
  QTreeWidget* tree = nullptr;
  std::map<pdf_formcontrol*, QTreeWidgetItem*> controlMap;
};
