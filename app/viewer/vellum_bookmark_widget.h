// The bookmark panel (navigation kind 1): the document's outline as a tree;
// a double click shows a bookmark's destination or runs its action.
#pragma once

#include <QWidget>

class CMW_TreeWidget;
class CRF_Document;
class QTreeWidgetItem;
class VellumNavigateBackWidget;

class VellumBookmarkWidget : public QWidget {
  Q_OBJECT

 public:
  // Outlines deeper than this are cut off there: an outline is read without
  // recursion, but a tree of that depth is of no use to anyone.
  static constexpr int kMaxDepth = 100;

  VellumBookmarkWidget(CRF_Document* document, QWidget* parent);

  CMW_TreeWidget* GetTree() const { return tree; }
  VellumNavigateBackWidget* GetCaption() const { return caption; }

 public slots:
  void onDoubleClickItem(QTreeWidgetItem* item, int column);

 private:
  void LoadOutline();

  CRF_Document* document = nullptr;
  VellumNavigateBackWidget* caption = nullptr;
  QWidget* strip = nullptr;
  CMW_TreeWidget* tree = nullptr;
};
