// The dictionary panel: the project's code lists as a two-level tree; a tap
// on a word reports it, a tap on a list's name opens or closes it.
#pragma once

#include <QWidget>

#include "reader/framework/serverdata/rf_dict_config.h"

class QTreeWidget;
class QTreeWidgetItem;

class ZORDictWidget : public QWidget {
  Q_OBJECT

 public:
  explicit ZORDictWidget(QWidget* parent = nullptr);

  // Rebuilds the tree: one top-level item per list, its words below in order.
  void loadDictionaries(const CRF_DictConfig::DictionaryMap* dictionaries);

  QTreeWidget* treeWidget() const { return m_tree; }

 signals:
  void dictClicked(QString text);

 public slots:
  void on_dictTreeWidget_itemClicked(QTreeWidgetItem* item, int column);
  void on_dictTreeWidget_itemDoubleClicked(QTreeWidgetItem* item, int column);

 private:
  QTreeWidget* m_tree = nullptr;
};
