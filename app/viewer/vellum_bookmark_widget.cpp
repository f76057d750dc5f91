/*
 * Shows a PDF's outline as a tree and follows a bookmark on double click. The constructor builds
 * the caption, the strip and the tree, then fills the tree through LoadOutline; nothing here
 * refreshes it later. Each tree item carries the bare pointer of its outline dictionary under
 * Qt::UserRole, and onDoubleClickItem turns that pointer back into a bookmark. The tree does not
 * own those dictionaries, so its items must not be used after the document's objects are gone.
 */
#include "app/viewer/vellum_bookmark_widget.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QVBoxLayout>
#include <vector>

#include "app/viewer/vellum_navigate_bar.h"
#include "engine/pdf/pdf_action.h"
#include "engine/pdf/pdf_bookmark.h"
#include "engine/pdf/pdf_document.h"
#include "reader/framework/document/rf_action_handler.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/widgets/dialogs/cmw_dialog.h"

namespace {

// A child widget does not paint its own background by default; without the auto-fill flag the
// palette colour would not show.
void GreyBackground(QWidget* widget) {
  widget->setAutoFillBackground(true);
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, QColor(230, 230, 230));
  widget->setPalette(palette);
}

}  // namespace

VellumBookmarkWidget::VellumBookmarkWidget(CRF_Document* doc, QWidget* parent) : QWidget(parent), document(doc) {
  caption = new VellumNavigateBackWidget(this);
  caption->Title()->setText(tr("Bookmarks"));

  strip = new QWidget(this, Qt::FramelessWindowHint);
  strip->setFixedHeight(VellumScaleY(28));
  GreyBackground(strip);

  tree = new CMW_TreeWidget(this);
  tree->setObjectName(QStringLiteral("mw_bookmark_tree"));
  tree->setFrameShape(QFrame::NoFrame);
  tree->header()->hide();
  tree->setTextElideMode(Qt::ElideNone);
  connect(tree, &QTreeWidget::itemDoubleClicked, this, &VellumBookmarkWidget::onDoubleClickItem);

  auto* container = new QWidget(this);
  GreyBackground(container);
  auto* row = new QHBoxLayout(container);
  row->setSpacing(0);
  row->setContentsMargins(5, 0, 5, 3);
  row->addWidget(tree);

  auto* box = new QVBoxLayout(this);
  box->setSpacing(0);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(caption);
  box->addWidget(strip);
  box->addWidget(container);

  LoadOutline();
}

void VellumBookmarkWidget::LoadOutline() {
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  if (!pdf) return;
  // The walk remembers every bookmark it handed out, so "First" and "Next"
  // links that loop end there; a work list instead of recursion and a depth
  // limit keep a very deep outline off the stack.
  pdf_bookmark_tree outline(pdf);
  const QIcon icon(QStringLiteral(":/VellumReader/Resources/Navigate_Bookmark_Icon.png"));
  struct Level {
    pdf_object_dictionary* first;
    QTreeWidgetItem* parent;  // null for the top level
    int depth;
  };
  // Each entry stands for a whole run of siblings. Taking the last entry first does not disturb
  // the displayed order, because siblings are appended in one loop and every run carries its own
  // parent item.
  std::vector<Level> work;
  work.push_back({outline.get_first_child(nullptr), nullptr, 1});
  while (!work.empty()) {
    const Level level = work.back();
    work.pop_back();
    for (pdf_object_dictionary* item = level.first; item; item = outline.get_next_sibling(item)) {
      const vl_widestring title = pdf_bookmark(item).get_title();
      auto* node = level.parent ? new QTreeWidgetItem(level.parent) : new QTreeWidgetItem(tree);
      node->setText(0, QString::fromUtf16(title.c_str(), title.get_length()));
      node->setIcon(0, icon);
      node->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(item)));
      // Top-level items have depth 1. Items at depth kMaxDepth are still shown, but their children
      // are not queued.
      if (level.depth < kMaxDepth) {
        if (pdf_object_dictionary* child = outline.get_first_child(item))
          work.push_back({child, node, level.depth + 1});
      }
    }
  }
}

void VellumBookmarkWidget::onDoubleClickItem(QTreeWidgetItem* item, int) {
  if (!item || !document) return;
  const QVariant data = item->data(0, Qt::UserRole);
  auto* dict = data.canConvert<void*>() ? static_cast<pdf_object_dictionary*>(data.value<void*>()) : nullptr;
  if (!dict) return;
  pdf_bookmark bookmark(dict);
  pdf_document* pdf = document->GetPDFDocument();
  const pdf_dest dest = bookmark.get_dest(pdf);
  CRF_DocView* view = document->docView;
  // A destination wins over an action: once one is found the method returns, even when there is no
  // view to show it.
  if (!dest.is_null()) {
    if (view) view->GoToDestination(dest.get_array());
    return;
  }
  const pdf_action action(bookmark.get_action());
  if (action.is_null()) return;
  CRF_ActionHandler* handler = RF_GetActionHandler();
  if (!handler) return;
  // Starts empty for each double click, so one run's record of visited actions cannot affect the
  // next.
  RF_VisitedActions visited;
  visited.reserve(10);
  handler->DoBookmarkAction(action, document, view, &bookmark, visited);
}
