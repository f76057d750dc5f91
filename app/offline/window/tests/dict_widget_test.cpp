// The dictionary panel under real clicks: a list's name opens and closes it,
// a word is reported, an empty set leaves an empty tree.
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include "app/offline/window/tests/window_test_support.h"
#include "app/offline/window/zor_dict_widget.h"

namespace {

// Drives a dictionary panel with simulated mouse clicks and reads the outcome from its tree and
// its dictClicked signal. The first test follows one list through opening, choosing a word and
// closing; the second reloads the panel with filled, empty and null sets.
class DictWidgetTest : public OfflineWindowTest {};

// Clicks the centre of the row. A failed assertion leaves only this helper, so the calling test
// goes on.
void Click(QTreeWidget* tree, QTreeWidgetItem* item) {
  const QRect rect = tree->visualItemRect(item);
  ASSERT_TRUE(rect.isValid());
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

TEST_F(DictWidgetTest, NameTogglesAndWordIsReported) {
  CRF_DictConfig::DictionaryMap map;
  map[u"SEX"] = {u"Male", u"Female"};
  map[u"ROUTE"] = {u"Oral", u"Intravenous", u"Topical"};
  ZORDictWidget panel;
  panel.resize(300, 500);
  panel.show();
  panel.loadDictionaries(&map);
  QTreeWidget* tree = panel.treeWidget();
  ASSERT_EQ(tree->topLevelItemCount(), 2);
  QTreeWidgetItem* route = tree->findItems(QStringLiteral("ROUTE"), Qt::MatchExactly).value(0);
  ASSERT_NE(route, nullptr);
  ASSERT_EQ(route->childCount(), 3);
  EXPECT_EQ(route->child(1)->text(0), QStringLiteral("Intravenous"));

  QSignalSpy words(&panel, &ZORDictWidget::dictClicked);
  Click(tree, route);
  EXPECT_TRUE(route->isExpanded());
  // Opening a list must not be reported as a word.
  EXPECT_EQ(words.count(), 0);
  QCoreApplication::processEvents();
  // Waits out the double-click interval, or the next click could count as the second half of a
  // double click.
  QTest::qWait(QApplication::doubleClickInterval() + 50);
  Click(tree, route->child(1));
  ASSERT_EQ(words.count(), 1);
  EXPECT_EQ(words.at(0).at(0).toString(), QStringLiteral("Intravenous"));
  QTest::qWait(QApplication::doubleClickInterval() + 50);
  Click(tree, route);
  EXPECT_FALSE(route->isExpanded());
  EXPECT_EQ(words.count(), 1);
  // Rows of 44 scaled pixels.
  EXPECT_EQ(tree->visualItemRect(route).height(), 44);
}

TEST_F(DictWidgetTest, EmptyOrMissingSetLeavesAnEmptyTree) {
  CRF_DictConfig::DictionaryMap map;
  map[u"SEX"] = {u"Male"};
  ZORDictWidget panel;
  panel.loadDictionaries(&map);
  EXPECT_EQ(panel.treeWidget()->topLevelItemCount(), 1);
  const CRF_DictConfig::DictionaryMap empty;
  panel.loadDictionaries(&empty);
  EXPECT_EQ(panel.treeWidget()->topLevelItemCount(), 0);
  // Filled again first, so that the empty tree below is the work of the null pointer and not left
  // over from the empty set.
  panel.loadDictionaries(&map);
  panel.loadDictionaries(nullptr);
  EXPECT_EQ(panel.treeWidget()->topLevelItemCount(), 0);
}

}  // namespace
