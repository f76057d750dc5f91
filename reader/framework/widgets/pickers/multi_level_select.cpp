/*
 * Turns a "dict" XML element into a tree of entries and lets the user walk it level by level, with
 * one list widget per opened level. Choosing, opening and going back all pass through selectNode,
 * which makes a node current and then either picks it or shows its level. lists and levelNodes are
 * parallel stacks whose last elements belong to the visible level, so they must grow and shrink
 * together. Text typed in the search field filters that level by pinyin initials. A pick leaves
 * its name in result and sets accepted.
 */
#include "reader/framework/widgets/pickers/multi_level_select.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "engine/pdf/vl_xml2.h"
#include "reader/framework/widgets/dialogs/cmw_dialog.h"
#include "reader/framework/widgets/dialogs/cmw_scale.h"

namespace {

// U+4E00..U+9FA5, one letter each, generated from Unihan (see
// tools/gen_pinyin_initials.py); the build checks the table's checksum.
constexpr char kInitials[] =
#include "pinyin_initials.inc"
    ;
constexpr char16_t kFirstIdeograph = 0x4E00;
constexpr char16_t kLastIdeograph = 0x9FA5;
// The literal's closing zero is not counted: 0x9FA5 - 0x4E00 + 1 makes 20902 letters. A table of
// another length stops the build instead of shifting or overrunning the lookup.
static_assert(sizeof kInitials - 1 == kLastIdeograph - kFirstIdeograph + 1);

QSize Scaled(double width, double height) { return CMW_ScaleSize(width, height, CMW_Rounding::HalfAway); }

}  // namespace

// The images live in this static library: registered on first use. Outside
// any namespace, as Qt's resource initialiser is declared there.
static void InitPickerResources() { Q_INIT_RESOURCE(picker_resources); }

char MW_PinyinInitialOf(char16_t unit) {
  return unit >= kFirstIdeograph && unit <= kLastIdeograph ? kInitials[unit - kFirstIdeograph] : '\0';
}

QString MW_PinyinInitials(const QString& label) {
  QString initials;
  initials.reserve(label.size());
  for (const QChar c : label) {
    const char letter = MW_PinyinInitialOf(c.unicode());
    // Units outside the table, Latin letters and digits included, become '#', so the initials keep
    // one character for each UTF-16 unit of the label.
    initials += QLatin1Char(letter ? letter : '#');
  }
  return initials;
}

vl_DictTree::vl_DictTree(const QString& label, vl_DictTree* parent)
    : name(label), initials(MW_PinyinInitials(label)), parentNode(parent) {
  if (!parent) return;
  // The new node enters itself in its parent's list, which from then on owns it; that is why
  // BuildLevel need not keep the pointer.
  parent->children.append(this);
  parent->hasChildren = true;
}

// Deletes the whole subtree. A node does not take itself out of its parent's list, so a tree must
// be deleted from its top.
vl_DictTree::~vl_DictTree() { qDeleteAll(children); }

MultiListWidget::MultiListWidget(const QString& text, bool hasChildren, QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setSpacing(0);
  layout->setContentsMargins(3, 0, 3, 0);
  label = new QLabel(this);
  // Dictionary names are shown as they are, even if they look like markup.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  button = new QPushButton(this);
  button->setMaximumSize(Scaled(16, 16));
  button->setStyleSheet(
      QStringLiteral("QPushButton {border: 0px; image: url(:/VellumReader/Resources/indicatorButton.png);}"));
  button->setToolTip(tr("Next Level"));
  button->setVisible(hasChildren);
  layout->addWidget(label);
  layout->addWidget(button);
  // The connection has to be made here, while the pop-up is still the parent: setItemWidget later
  // moves the row into the list's viewport.
  if (auto* select = qobject_cast<MultiLevelSelect*>(parent))
    connect(button, &QPushButton::clicked, select, &MultiLevelSelect::on_indicatorbutton_pressed);
}

MultiLevelSelect::MultiLevelSelect(CRF_Reader* reader, QWidget* parent, const vli_xml2_node* dictionary, void*)
    : CMW_Menu(reader, parent) {
  InitPickerResources();
  CMW_PopupTracker::Install(this);
  if (parent) installEventFilter(parent);
  setObjectName(QStringLiteral("DateTimeMenu"));

  auto* container = new QWidget(this);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, QColor(190, 190, 190, 255));
  setPalette(colours);

  header = new QWidget(this);
  auto* headerGrid = new QGridLayout(header);
  header->setFixedHeight(Scaled(0, 40).height());
  title = new QLabel(this);
  title->setTextFormat(Qt::PlainText);
  back = new QPushButton(this);
  back->setObjectName(QStringLiteral("MultiSelect"));
  back->setFixedSize(Scaled(16, 16));
  auto* close = new QPushButton(this);
  close->setObjectName(QStringLiteral("MultiSelectClose"));
  close->setFixedSize(Scaled(16, 16));
  connect(close, &QPushButton::clicked, this, &MultiLevelSelect::closeMenu);
  headerGrid->addWidget(back, 0, 0);
  headerGrid->addWidget(title, 0, 1);
  headerGrid->addWidget(close, 0, 2);
  headerGrid->setSpacing(0);
  headerGrid->setContentsMargins(4, 4, 4, 4);

  search = new QLineEdit(this);
  search->setObjectName(QStringLiteral("selectEdit"));
  search->setFixedHeight(Scaled(0, 25).height());
  search->addAction(QIcon(QStringLiteral(":/VellumReader/Resources/search.png")), QLineEdit::LeadingPosition);
  search->setClearButtonEnabled(true);
  connect(search, &QLineEdit::textChanged, this, &MultiLevelSelect::FilterItem);

  // Only reserves the space and gives the size for the level lists. They are children of the
  // pop-up, laid over this area and not added as pages.
  stack = new QStackedWidget(this);
  stack->setFixedSize(Scaled(240, 281));
  connect(back, &QPushButton::clicked, this, &MultiLevelSelect::DictRollBack);

  auto* column = new QVBoxLayout(container);
  column->addWidget(header);
  column->addWidget(search);
  column->addWidget(stack);
  column->setSpacing(2);
  column->setContentsMargins(1, 0, 1, 0);
  // Before scaling, 40 for the header, 25 for the search field, 281 for the lists and two gaps of
  // 2 make 350.
  setFixedSize(Scaled(240, 350));
  container->setFixedSize(Scaled(240, 350));
  auto* action = new QWidgetAction(this);
  action->setDefaultWidget(container);
  addAction(action);

  buildTree(dictionary, nullptr);
  // Runs last because it uses the search field, title, back button and stack. Without a dictionary
  // root is null, and the call returns at once with no level open.
  selectNode(root, false, false, true);
}

// List items hold plain pointers to the nodes, so the tree has to stay alive as long as the lists
// are used.
MultiLevelSelect::~MultiLevelSelect() { delete root; }

namespace {

QString NameOf(const vli_xml2_node* element) {
  vl_widestring label;
  element->get_attribute_w("name", label);
  return QString::fromUtf16(label.c_str(), label.get_length());
}

void BuildLevel(const vli_xml2_node* element, vl_DictTree* parent, int depth) {
  // Bounds the recursion for deeply nested input. Entries on the last permitted level are kept but
  // lose their children, so they behave as leaves.
  if (depth >= kMW_DictMaxDepth) return;
  const int32_t count = element->get_child_count();
  for (int32_t i = 0; i < count; ++i) {
    const vli_xml2_node* child = element->get_child(i);
    if (!child || child->is_text() || !child->get_name().equal("word")) continue;
    BuildLevel(child, new vl_DictTree(NameOf(child), parent), depth + 1);
  }
}

}  // namespace

vl_DictTree* MW_BuildDictTree(const vli_xml2_node* element) {
  // Only a "dict" top element makes a dictionary; anything else gives an
  // empty pop-up.
  if (!element || !element->get_name().equal("dict")) return nullptr;
  auto* top = new vl_DictTree(NameOf(element), nullptr);
  BuildLevel(element, top, 0);
  return top;
}

void MultiLevelSelect::buildTree(const vli_xml2_node* element, vl_DictTree* parent) {
  if (!element) return;
  if (parent) {
    int depth = 0;
    // Counts the steps up to the top, so a subtree added later obeys the same limit: 0 for the top
    // itself, 1 for its children.
    for (const vl_DictTree* node = parent; node->parentNode; node = node->parentNode) ++depth;
    BuildLevel(element, parent, depth);
  } else if (!root) {
    root = MW_BuildDictTree(element);
  }
}

void MultiLevelSelect::selectNode(vl_DictTree* node, bool backward, bool animate, bool open) {
  if (!node) return;
  current = node;
  // If there was a filter, clearing it calls FilterItem at once, while the list being left is
  // still the last one. Its rows become visible again, so it is unfiltered when the user comes
  // back to it.
  search->clear();
  search->setFocus();
  title->clear();
  title->setText(node->name);
  title->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  if (open)
    showLevel(backward, animate);
  else
    Pick(node);
}

void MultiLevelSelect::Pick(vl_DictTree* node) {
  // The outcome is stored before hide(), so code that reacts to the closing already finds it.
  result = node->name;
  accepted = 1;
  hide();
}

void MultiLevelSelect::showLevel(bool backward, bool animate) {
  if (!current) return;
  const int ws = stack->width();
  const int hs = stack->height();
  // The lists lie at the bottom of the pop-up: 350 - 281 = 69 before scaling.
  const int top = height() - hs;
  if (backward) {
    if (!lists.isEmpty()) {
      // Removes the level being left from both stacks. The list below still has its rows and only
      // slides back in from the left; a newly opened level comes from the right.
      delete lists.takeLast();
      levelNodes.removeLast();
    }
    if (!lists.isEmpty()) {
      auto* slide = new QPropertyAnimation(lists.last(), "geometry", this);
      slide->setDuration(duration);
      slide->setStartValue(QRect(-ws, top, ws, hs));
      slide->setEndValue(QRect(0, top, ws, hs));
      connect(slide, &QPropertyAnimation::finished, this, &MultiLevelSelect::RollBackAnimaFinished);
      slide->start(QAbstractAnimation::DeleteWhenStopped);
    }
  } else {
    pushLevelList(animate);
  }
  back->setVisible(current->parentNode != nullptr);
  // A node without children has nothing to open, so opening it counts as choosing it.
  if (!current->hasChildren) Pick(current);
}

void MultiLevelSelect::pushLevelList(bool animate) {
  if (!current) return;
  auto* list = new QListWidget(this);
  list->setFocusPolicy(Qt::NoFocus);
  list->setFixedSize(stack->size());
  lists.append(list);
  levelNodes.append(current);
  connect(list, &QListWidget::itemClicked, this, &MultiLevelSelect::selectedDictItem);
  list->setObjectName(QStringLiteral("dictList"));
  list->show();
  // FilterItem matches rows to children by index, so no child may be skipped here and the list
  // must not be sorted.
  for (vl_DictTree* child : current->children) {
    auto* row = new MultiListWidget(child->name, child->hasChildren, this);
    auto* item = new QListWidgetItem(list);
    // Stored as QObject* because the handlers read it back with value<QObject*>(), which needs the
    // same type, and then cast it down.
    item->setData(Qt::UserRole, QVariant::fromValue(static_cast<QObject*>(child)));
    item->setData(Qt::ToolTipRole, child->name);
    list->setItemWidget(item, row);
    row->item = item;
  }
  const int ws = stack->width();
  const int hs = stack->height();
  const int top = height() - hs;
  if (animate) {
    auto* slide = new QPropertyAnimation(list, "geometry", this);
    slide->setDuration(duration);
    slide->setStartValue(QRect(ws, top, ws, hs));
    slide->setEndValue(QRect(0, top, ws, hs));
    slide->start(QAbstractAnimation::DeleteWhenStopped);
  } else {
    list->move(0, top);
  }
}

void MultiLevelSelect::closeMenu() { hide(); }

void MultiLevelSelect::DictRollBack() {
  // At the top there is no parent, and nothing happens.
  if (current && current->parentNode) selectNode(current->parentNode, true, true, true);
}

void MultiLevelSelect::FilterItem(const QString& text) {
  if (!current || lists.isEmpty()) return;
  QListWidget* list = lists.last();
  // Row i of a level list is child i of the node it was opened for.
  const QVector<vl_DictTree*>& entries = levelNodes.last()->children;
  const int count = qMin(list->count(), entries.size());
  for (int i = 0; i < count; ++i) {
    // Only the start of the initials counts, in either case. With the initials "ZG", typing "z" or
    // "zg" keeps a row and "g" hides it; an empty text shows all rows.
    const bool hide = !text.isEmpty() && !entries[i]->initials.startsWith(text, Qt::CaseInsensitive);
    // The view keeps hidden rows in a list it searches: touch only changes.
    QListWidgetItem* item = list->item(i);
    if (item->isHidden() != hide) item->setHidden(hide);
  }
}

void MultiLevelSelect::selectedDictItem(QListWidgetItem* item) {
  if (!item) return;
  // A click on the row chooses the entry even if it has children; the row's indicator button is
  // the way to the next level.
  selectNode(qobject_cast<vl_DictTree*>(item->data(Qt::UserRole).value<QObject*>()), false, true, false);
}

void MultiLevelSelect::RollBackAnimaFinished() {
  if (!lists.isEmpty()) lists.last()->setCurrentItem(nullptr);
}

void MultiLevelSelect::on_indicatorbutton_pressed() {
  const QObject* button = sender();
  // The way to the node leads from the clicked button to its parent row and the row's item. Called
  // other than by a signal, there is no sender and nothing is opened.
  const auto* row = button ? qobject_cast<MultiListWidget*>(button->parent()) : nullptr;
  if (!row || !row->item) return;
  selectNode(qobject_cast<vl_DictTree*>(row->item->data(Qt::UserRole).value<QObject*>()), false, true, true);
}

void MultiLevelSelect::keyPressEvent(QKeyEvent* event) {
  if (CMW_HandlePopupKey(this, event)) return;
  QMenu::keyPressEvent(event);
}
