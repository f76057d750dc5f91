#include "app/offline/window/zor_dict_widget.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPalette>
#include <QScroller>
#include <QTreeWidget>

#include "app/viewer/vellum_dict_widget.h"

ZORDictWidget::ZORDictWidget(QWidget* parent) : QWidget(parent) {
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor(245, 245, 245));
  setPalette(palette);
  setAutoFillBackground(true);

  auto* layout = new QHBoxLayout(this);
  layout->setSpacing(0);
  m_tree = new QTreeWidget(this);
  m_tree->setObjectName(QStringLiteral("dictTreeWidget"));
  m_tree->setHeaderHidden(true);
  m_tree->setFocusPolicy(Qt::NoFocus);
  m_tree->setStyleSheet(QStringLiteral("font-size:11pt;"));
  m_tree->setItemDelegate(new VellumDictItemDelegate(m_tree));
  m_tree->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QScroller::grabGesture(m_tree->viewport(), QScroller::LeftMouseButtonGesture);
  layout->addWidget(m_tree);

  connect(m_tree, &QTreeWidget::itemClicked, this, &ZORDictWidget::on_dictTreeWidget_itemClicked);
  connect(m_tree, &QTreeWidget::itemDoubleClicked, this, &ZORDictWidget::on_dictTreeWidget_itemDoubleClicked);
}

void ZORDictWidget::loadDictionaries(const CRF_DictConfig::DictionaryMap* dictionaries) {
  m_tree->clear();
  if (!dictionaries || dictionaries->empty()) return;
  for (const auto& [name, words] : *dictionaries) {
    auto* top = new QTreeWidgetItem(m_tree, QStringList(QString::fromStdU16String(name)));
    for (const std::u16string& word : words) new QTreeWidgetItem(top, QStringList(QString::fromStdU16String(word)));
  }
}

void ZORDictWidget::on_dictTreeWidget_itemClicked(QTreeWidgetItem* item, int) {
  if (!item) return;
  if (item->childCount() > 0) {
    item->setExpanded(!item->isExpanded());
    return;
  }
  // A list without words is no word either.
  if (!item->parent() || item->text(0).isEmpty()) return;
  emit dictClicked(item->text(0));
}

void ZORDictWidget::on_dictTreeWidget_itemDoubleClicked(QTreeWidgetItem* item, int) {
  if (item && item->childCount() > 0) item->setExpanded(!item->isExpanded());
}
