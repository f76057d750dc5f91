/*
 * Shows glossary terms as buttons that wrap into rows and lets the user narrow them by typing
 * initials. AppendList turns XML entries into buttons through AddTerm, which stores each term's
 * initials, and FlowLayout places them inside the scroll area. Typing runs FilterItem, which hides
 * the buttons that don't match and moves the others to the front. A click travels from the button
 * through ButtonClicked to the panel's textChange signal. A button's name stays the full text,
 * while the text it displays may be an elided form of it.
 */
#include "app/viewer/vellum_terms_widget.h"

#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <string_view>

#include "app/viewer/vellum_navigate_bar.h"
#include "engine/pdf/vl_xml2.h"
#include "reader/framework/widgets/pickers/multi_level_select.h"

// The result has as many letters as the name has UTF-16 units, so a character stored as a
// surrogate pair gives two. Where the pinyin lookup returns zero for all three units, "Ab1"
// becomes "ab#".
QString VellumTermInitials(const QString& name) {
  QString initials;
  initials.reserve(name.size());
  for (const QChar c : name) {
    const char16_t unit = c.unicode();
    char letter = MW_PinyinInitialOf(unit);
    if (!letter) {
      if (unit >= u'A' && unit <= u'Z')
        letter = static_cast<char>(unit + 32);
      else if (unit >= u'a' && unit <= u'z')
        letter = static_cast<char>(unit);
      else
        letter = '#';
    }
    initials += QLatin1Char(letter);
  }
  return initials;
}

// ---- FlowLayout ------------------------------------------------------------------------------

FlowLayout::FlowLayout(QWidget* parent, int margin, int hSpacing, int vSpacing)
    : QLayout(parent), hSpace(hSpacing), vSpace(vSpacing) {
  setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::FlowLayout(int margin, int hSpacing, int vSpacing) : hSpace(hSpacing), vSpace(vSpacing) {
  setContentsMargins(margin, margin, margin, margin);
}

// Deleting an item leaves its widget alone; the widget belongs to its parent widget. The loop ends
// because takeAt returns null once the list is empty.
FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

QLayoutItem* FlowLayout::itemAt(int index) const {
  return index >= 0 && index < items.size() ? items.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
  return index >= 0 && index < items.size() ? items.takeAt(index) : nullptr;
}

// An index past the end appends. The layout owns the item again afterwards, and invalidate makes
// Qt drop the sizes it had cached for the old order.
void FlowLayout::InsertItem(int index, QLayoutItem* item) {
  if (!item) return;
  items.insert(std::clamp(index, 0, static_cast<int>(items.size())), item);
  invalidate();
}

int FlowLayout::horizontalSpacing() const {
  return hSpace >= 0 ? hSpace : SmartSpacing(QStyle::PM_LayoutHorizontalSpacing, Qt::Horizontal, nullptr);
}

int FlowLayout::verticalSpacing() const {
  return vSpace >= 0 ? vSpace : SmartSpacing(QStyle::PM_LayoutVerticalSpacing, Qt::Vertical, nullptr);
}

int FlowLayout::heightForWidth(int width) const { return ArrangeItems(QRect(0, 0, width, 0), true); }

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  ArrangeItems(rect, false);
}

QSize FlowLayout::sizeHint() const { return minimumSize(); }

// Takes the widest width and the tallest height separately: items of 80x20 and 50x30 give 80x30
// before margins. The height of the wrapped rows comes from heightForWidth instead.
QSize FlowLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : items) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  const int common = m.left() == m.top() && m.left() == m.right() && m.left() == m.bottom() ? m.left() : -1;
  return size + QSize(2 * common, 2 * common);
}

// A result of -1 means that no spacing is known. Some styles answer -1 for the general metric
// because their spacing depends on the controls; the item's own style is then asked for the gap
// between two push buttons.
int FlowLayout::SmartSpacing(QStyle::PixelMetric metric, Qt::Orientation orientation, const QWidget* item) const {
  int gap = -1;
  QObject* owner = parent();
  if (!owner) return -1;
  if (owner->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(owner);
    gap = widget->style()->pixelMetric(metric, nullptr, widget);
  } else {
    // The parent of a layout is either a widget or another layout, which is what makes this cast
    // valid.
    gap = static_cast<QLayout*>(owner)->spacing();
  }
  if (gap == -1 && item)
    gap = item->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, orientation);
  return gap;
}

// Measuring and placing share this one pass, so the height reported always fits the rows laid out.
// With no margins, a width of 100, gaps of 10 and 5 and three 40x20 items, the first two sit at x
// 0 and 50; the third would end at 140, so it starts a row at y 25 and the height is 45.
int FlowLayout::ArrangeItems(const QRect& rect, bool testOnly) const {
  int left = 0, top = 0, right = 0, bottom = 0;
  getContentsMargins(&left, &top, &right, &bottom);
  const QRect area = rect.adjusted(left, top, -right, -bottom);
  int x = area.x();
  int y = area.y();
  int lineHeight = 0;
  for (QLayoutItem* item : items) {
    const QWidget* widget = item->widget();
    int gapX = hSpace >= 0 ? hSpace : SmartSpacing(QStyle::PM_LayoutHorizontalSpacing, Qt::Horizontal, widget);
    int gapY = vSpace >= 0 ? vSpace : SmartSpacing(QStyle::PM_LayoutVerticalSpacing, Qt::Vertical, widget);
    // A hidden widget's item reports a size of 0 by 0, yet the gap is still added for it.
    const QSize hint = item->sizeHint();
    int nextX = x + hint.width() + gapX;
    // The gap after the item doesn't count against the row. The lineHeight test keeps an item
    // wider than the area in its row instead of wrapping it again.
    if (nextX - gapX > area.right() && lineHeight > 0) {
      x = area.x();
      y = y + lineHeight + gapY;
      nextX = x + hint.width() + gapX;
      lineHeight = 0;
    }
    if (!testOnly) item->setGeometry(QRect(QPoint(x, y), hint));
    x = nextX;
    lineHeight = std::max(lineHeight, hint.height());
  }
  return y + lineHeight - rect.y() + bottom;
}

// ---- DictTextButton ---------------------------------------------------------------------------

DictTextButton::DictTextButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

void DictTextButton::paintEvent(QPaintEvent* event) {
  QPushButton::paintEvent(event);
  // The next paint shows the name elided to the width the layout gave.
  const QString shown = fontMetrics().elidedText(name, Qt::ElideMiddle, width());
  // Elision starts from the full name, so a widened button can regain its letters. setText asks
  // for another paint, hence the comparison first.
  if (shown != text()) setText(shown);
}

// ---- vellumTermsWidget ------------------------------------------------------------------------

vellumTermsWidget::vellumTermsWidget(QWidget* parent) : QWidget(parent) {
  setMinimumWidth(200);
  setFocusPolicy(Qt::NoFocus);
  auto* box = new QVBoxLayout(this);
  box->setSpacing(10);
  const int margin = VellumScaleX(10);
  box->setContentsMargins(margin, margin, margin, margin);

  scrollArea = new QScrollArea(this);
  scrollArea->setObjectName(QStringLiteral("scrollWidget"));
  inner = new QWidget(scrollArea);
  flow = new FlowLayout(inner);
  flow->setContentsMargins(0, 0, 0, 0);
  flow->setSpacing(0);
  scrollArea->setWidget(inner);
  // Lets the inner widget follow the viewport's width, which is what the rows wrap to.
  scrollArea->setWidgetResizable(true);
  scrollArea->setFocusPolicy(Qt::NoFocus);

  caption = new QLabel(tr("Terms"), this);
  // The caption may come from loaded data; plain text keeps any markup in it from being
  // interpreted.
  caption->setTextFormat(Qt::PlainText);
  QPalette palette = caption->palette();
  palette.setColor(QPalette::WindowText, QColor(136, 136, 136, 255));
  caption->setPalette(palette);
  // Not installed on Linux; a CJK fallback family renders it.
  QFont font(QStringLiteral("Microsoft YaHei"));
  font.setPointSize(16);
  caption->setFont(font);
  caption->setScaledContents(true);

  searchEdit = new QLineEdit(this);
  searchEdit->setObjectName(QStringLiteral("selectEdit"));
  searchEdit->addAction(QIcon(QStringLiteral(":/VellumReader/Resources/search.png")), QLineEdit::LeadingPosition);
  searchEdit->setClearButtonEnabled(true);
  searchEdit->setFixedHeight(VellumScaleY(25));
  connect(searchEdit, &QLineEdit::textChanged, this, &vellumTermsWidget::FilterItem);

  box->addWidget(caption);
  box->addWidget(searchEdit);
  box->addWidget(scrollArea);
}

void vellumTermsWidget::AddTerm(const QString& name, const QString& desc) {
  auto* button = new DictTextButton(name, this);
  button->name = name;
  button->value = desc.isEmpty() ? name : desc;
  button->setFocusPolicy(Qt::NoFocus);
  button->setToolTip(button->value);
  button->initials = VellumTermInitials(name);
  connect(button, &QPushButton::clicked, button, &DictTextButton::thisclicked);
  connect(button, &DictTextButton::ButtonClicked, this, &vellumTermsWidget::ItembuttonClicked);
  button->setObjectName(QStringLiteral("TermsItem"));
  // Matches the panel's width less its two side margins, and is clamped because a widget's maximum
  // width can't be negative.
  button->setMaximumWidth(std::max(0, width() - 2 * VellumScaleX(10)));
  flow->addWidget(button);
}

void vellumTermsWidget::LoadTerms(const QString& text, const QList<vl_xml2_node*>& lists) {
  caption->setText(text);
  for (vl_xml2_node* list : lists) AppendList(list);
}

void vellumTermsWidget::AppendList(vl_xml2_node* list) {
  if (!list) return;
  auto attribute = [](vl_xml2_node* node, const char* key) {
    vl_widestring value;
    // UTF-8 in the file, read as such: a code page would lose characters.
    if (!node->get_attribute_w(key, value)) return QString();
    return QString::fromUtf16(value.c_str(), value.get_length());
  };
  const int32_t count = list->get_child_count();
  for (int32_t i = 0; i < count; ++i) {
    vl_xml2_node* child = list->get_child(i);
    if (!child) continue;
    const vl_bytestring tag = child->get_name();
    // An exact, case-sensitive match; other children are skipped. The view points into tag, which
    // therefore has to be a named local.
    if (std::string_view(tag.c_str(), tag.get_length()) != "word") continue;
    AddTerm(attribute(child, "name"), attribute(child, "desc"));
  }
}

void vellumTermsWidget::RemoveTerms() {
  // The buttons too: deleting only the layout items left them showing.
  while (QLayoutItem* item = flow->takeAt(0)) {
    // The item has already left the layout, so Qt's own clean-up for a deleted child widget can't
    // delete it a second time. Deletion is immediate, so this must not run from a slot reached by
    // a term's click.
    delete item->widget();
    delete item;
  }
}

void vellumTermsWidget::FilterItem(QString text) {
  int matches = 0;
  for (int i = 0; i < flow->count(); ++i) {
    auto* button = qobject_cast<DictTextButton*>(flow->itemAt(i)->widget());
    if (!button) continue;
    if (text.isEmpty()) {
      button->show();
      continue;
    }
    const bool match = button->initials.startsWith(text, Qt::CaseInsensitive);
    if (match) {
      // A match moves to a place at or before i, so only buttons already visited shift and none is
      // skipped. With initials "bj", "sh", "bz" and the text "b", the order becomes "bj", "bz",
      // "sh": matches keep their relative order.
      flow->InsertItem(matches++, flow->takeAt(i));
    }
    button->setVisible(match);
  }
}

void vellumTermsWidget::resizeEvent(QResizeEvent* event) {
  const int widest = std::max(0, event->size().width() - 2 * VellumScaleX(10));
  for (int i = 0; i < flow->count(); ++i) {
    if (auto* button = qobject_cast<DictTextButton*>(flow->itemAt(i)->widget())) {
      // The size hint follows the displayed text, so the full name has to return before the new
      // layout; an elided one would keep the button narrow. The next paint shortens it again if
      // needed.
      button->setText(button->name);
      button->setMaximumWidth(widest);
    }
  }
}

// Clearing a non-empty search runs FilterItem with an empty text, which shows all the terms again
// in their current order.
void vellumTermsWidget::showEvent(QShowEvent*) { searchEdit->clear(); }
