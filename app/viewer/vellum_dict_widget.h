// The dictionary panel (right panel kind 1): the reader's code lists, each
// with its words; a clicked word goes into the text field being edited.
#pragma once

#include <QStyledItemDelegate>
#include <QWidget>

class CMW_TreeWidget;
class CRF_Document;
class CRF_Reader;
class QSplitter;
class QTreeWidgetItem;
class vl_xml2_node;

class VellumDictItemDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class VellumDictWidget : public QWidget {
  Q_OBJECT

 public:
  VellumDictWidget(CRF_Reader* reader, QWidget* parent);
  ~VellumDictWidget() override;

  // Appends the reader's code lists and the document's configured ones;
  // callers clear both trees first for a refresh.
  void LoadDictionaries(CRF_Document* document);

  CMW_TreeWidget* dictTreeWidget = nullptr;
  // The form configuration's lists; never shown.
  CMW_TreeWidget* configTreeWidget = nullptr;

 public slots:
  void on_dictTreeWidget_itemClicked(QTreeWidgetItem* item, int column);
  void on_dictTreeWidget_itemDoubleClicked(QTreeWidgetItem* item, int column);

 private:
  void AddConfigChildren(QTreeWidgetItem* item, vl_xml2_node* element, int depth);

  CRF_Reader* reader = nullptr;
  QSplitter* splitter = nullptr;
};
