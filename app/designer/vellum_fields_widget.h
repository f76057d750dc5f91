// The designer's "List of Field Name" panel: a header-less tree of every
// field widget of the design document, by page in reading order (the form
// layer's shared widget order), with the widgets of a radio-button field
// under a group entry. A click selects the widget on the page and scrolls it
// into view.
//
// Entries hold no engine pointers: a widget entry keeps its widget
// dictionary's object number and a group entry its field's full name, and
// both are resolved through the engine form when used, so an entry whose
// field was deleted on the page meanwhile is dropped instead of touched.
// The list reloads when the reader reports a deleted widget.
#pragma once

#include <QDockWidget>
#include <QList>
#include <cstdint>
#include <map>
#include <memory>

#include "engine/base/vl_widestring.h"

class CRF_Document;
class CRF_Reader;
class QTreeWidget;
class QTreeWidgetItem;
class VellumPdfDesigner;
class pdf_formcontrol;
class pdf_formfield;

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
  // The control a widget entry stands for now; null when it no longer
  // resolves (or for other entries).
  pdf_formcontrol* ControlOf(QTreeWidgetItem* item) const;
  // The widget dictionary's object number of a control (0 for none).
  static uint32_t KeyOf(pdf_formcontrol* control);

 signals:
  void widgetClicked(pdf_formcontrol* control);

 public slots:
  void on_itemClicked(QTreeWidgetItem* item, int column);

 private:
  class DeleteListener;
  CRF_Document* Document() const;
  pdf_formfield* FieldOf(const QString& fullName) const;
  // Removes a widget entry whose control is gone (and an emptied parent).
  void DropEntry(QTreeWidgetItem* item);
  QTreeWidgetItem* NewGroupEntry(const QString& fullName);

  CRF_Reader* reader = nullptr;
  VellumPdfDesigner* frame = nullptr;
  QTreeWidget* tree = nullptr;
  CRF_Document* loaded = nullptr;
  // Widget dictionary object number -> widget entry.
  std::map<uint32_t, QTreeWidgetItem*> controlMap;
  std::unique_ptr<DeleteListener> listener;
};
