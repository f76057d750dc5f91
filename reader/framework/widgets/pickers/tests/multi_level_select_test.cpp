/*
 * Drives the dictionary picker with small XML texts and checks its lists, filter, result and sizes
 * through its accessors. The application and reader objects come from the ReaderAppTest fixture.
 * Most cases never show the pop-up, because its constructor already builds the tree and the first
 * level. The remaining ones open it to check button visibility, or to deliver a key while it runs
 * its own event loop.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <memory>
#include <string>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/pdf/vl_xml2.h"
#include "reader/framework/widgets/dialogs/tests/dialog_test_support.h"
#include "reader/framework/widgets/pickers/multi_level_select.h"

namespace {

struct DocDeleter {
  void operator()(vl_xml2_doc* doc) const { vl_delete(doc); }
};
using DocPtr = std::unique_ptr<vl_xml2_doc, DocDeleter>;

// The memory reader lives only for this call, while the document outlives it. An input the parser
// rejects comes back as an empty pointer, which callers must allow for.
DocPtr Parse(const std::string& text) {
  pdf_simple_memory_reader reader(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
  return DocPtr(vl_xml2_parse_stream(&reader));
}

// The entries cover one case each: sub-entries, a leaf, an element that isn't a "word" and is
// skipped with its content, a Latin label, and a second name starting with "b". The initials are
// "bj", "sh", "########" and "bh".
const char kDictionary[] =
    "<dict name=\"城市\">"
    "<word name=\"北京\"><word name=\"朝阳\"/><word name=\"海淀\"/></word>"
    "<word name=\"上海\"/>"
    "<comment name=\"skipped\"><word name=\"hidden\"/></comment>"
    "<word name=\"Boston 1\"/>"
    "<word name=\"北海\"/>"
    "</dict>";

class DictPickerTest : public ReaderAppTest {
 protected:
  static QStringList Visible(const QListWidget* list) {
    QStringList names;
    // Filtered rows stay in the list as hidden items, so they keep their index and have to be left
    // out here.
    for (int i = 0; i < list->count(); ++i)
      if (!list->item(i)->isHidden()) names << list->item(i)->data(Qt::ToolTipRole).toString();
    return names;
  }
  // Computes the expected pixel length independently of the widgets' scaling code. Halves go away
  // from zero: at 96 dpi and a scale of 1.25, 350 gives 437.5 and so 438.
  static int Round(double length, bool horizontal) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = horizontal ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY();
    return int(std::lround(length * dpi / 96.0 * (horizontal ? RF_GetApp()->scaleX : RF_GetApp()->scaleY)));
  }
  // The row widget of the shown level's entry.
  static MultiListWidget* Row(MultiLevelSelect& select, int index) {
    QListWidget* list = select.levelLists().last();
    return qobject_cast<MultiListWidget*>(list->itemWidget(list->item(index)));
  }
};

TEST(PinyinInitials, TableRows) {
  const QString characters = QString::fromUtf8("一丁七人大小上中北京海国阿女吕长重行乐朝还");
  EXPECT_EQ(MW_PinyinInitials(characters), "ydqrdxszbjhganlzzxlch");
  // U+9FA6 and U+4DFF lie directly outside the two ends of the table's range.
  EXPECT_EQ(MW_PinyinInitials(QString::fromUtf8("Ab 9\u9FA6\u4DFF")), "######");
  // Every entry of the table is one of the 23 letters.
  QString all;
  for (char16_t c = 0x4E00; c <= 0x9FA5; ++c) all += QChar(c);
  const QString initials = MW_PinyinInitials(all);
  // 0x9FA5 - 0x4E00 + 1 = 20902, one initial per character.
  ASSERT_EQ(initials.size(), 20902);
  // The letters i, u and v are missing because no pinyin syllable starts with them.
  for (const QChar c : initials) ASSERT_TRUE(QString("abcdefghjklmnopqrstwxyz").contains(c)) << c.unicode();
}

TEST_F(DictPickerTest, FiltersByInitials) {
  DocPtr doc = Parse(kDictionary);
  ASSERT_TRUE(doc);
  MultiLevelSelect select(reader.get(), nullptr, doc->get_root());
  ASSERT_EQ(select.levelLists().size(), 1);
  QListWidget* list = select.levelLists().last();
  EXPECT_EQ(Visible(list), (QStringList{"北京", "上海", "Boston 1", "北海"}));
  EXPECT_EQ(select.titleLabel()->text(), "城市");
  struct Case {
    const char* text;
    QStringList visible;
  } cases[] = {
      {"bj", {"北京"}},
      {"BJ", {"北京"}},
      {"b", {"北京", "北海"}},
      {"bo", {}},  // Latin labels have "#" initials
      {"#", {"Boston 1"}},
      {"########", {"Boston 1"}},
      {"", {"北京", "上海", "Boston 1", "北海"}},
  };
  // All cases run on the same list, so going from "bj" to "b" also checks that rows hidden by a
  // narrower text come back.
  for (const Case& c : cases) {
    select.searchEdit()->setText(QString::fromUtf8(c.text));
    EXPECT_EQ(Visible(list), c.visible) << c.text;
  }
}

TEST_F(DictPickerTest, RowPicksAndArrowOpens) {
  DocPtr doc = Parse(kDictionary);
  MultiLevelSelect select(reader.get(), nullptr, doc->get_root());
  EXPECT_EQ(select.animationDuration(), 200);
  select.popup(QPoint(0, 0));
  EXPECT_FALSE(select.backButton()->isVisible());
  // isVisibleTo asks whether the button itself is hidden within its row, whether or not the row is
  // on screen.
  EXPECT_TRUE(Row(select, 0)->indicatorButton()->isVisibleTo(Row(select, 0)));
  EXPECT_FALSE(Row(select, 1)->indicatorButton()->isVisibleTo(Row(select, 1)));
  EXPECT_EQ(Row(select, 0)->indicatorButton()->toolTip(), "Next Level");

  // The arrow opens the level and clears the search.
  select.searchEdit()->setText("bj");
  // The first entry has to be the one with children, as its arrow is what opens the second list.
  Row(select, 0)->indicatorButton()->click();
  ASSERT_EQ(select.levelLists().size(), 2);
  EXPECT_EQ(select.searchEdit()->text(), QString());
  EXPECT_EQ(Visible(select.levelLists().last()), (QStringList{"朝阳", "海淀"}));
  EXPECT_TRUE(select.backButton()->isVisible());
  EXPECT_EQ(select.accepted, 0);

  // Back brings the upper level, whose current item is cleared.
  select.levelLists().first()->setCurrentRow(0);
  // The first list was given a current row beforehand; otherwise the check that going back clears
  // it would pass without proving anything.
  select.backButton()->click();
  EXPECT_EQ(select.levelLists().size(), 1);
  EXPECT_FALSE(select.backButton()->isVisible());
  // The list count drops with the click, but the current item may be cleared only when the slide
  // has finished, so this check waits.
  EXPECT_TRUE(QTest::qWaitFor([&] { return select.levelLists().last()->currentItem() == nullptr; }, 5000));

  // A click on a row with sub-entries picks it.
  QListWidget* list = select.levelLists().last();
  // Emitting the signal stands for a click on the row outside its arrow: the entry is picked
  // although it has sub-entries.
  emit list->itemClicked(list->item(0));
  EXPECT_EQ(select.accepted, 1);
  EXPECT_EQ(select.resultText(), "北京");
  EXPECT_FALSE(select.isVisible());
}

TEST_F(DictPickerTest, SizesAndEscape) {
  // The scale must be set before the picker is constructed and stay until the sizes are compared,
  // since Round reads it as well.
  app->scaleY = 1.25f;
  DocPtr doc = Parse(kDictionary);
  MultiLevelSelect select(reader.get(), nullptr, doc->get_root());
  EXPECT_EQ(select.size(), QSize(Round(240, true), Round(350, false)));
  EXPECT_EQ(select.levelLists().last()->size(), QSize(Round(240, true), Round(281, false)));
  EXPECT_EQ(select.objectName(), "DateTimeMenu");
  app->scaleY = 1.0f;
  // exec blocks until the menu closes, so the key press is queued beforehand and delivered from
  // inside its loop. The extra hide lets the test end even if Escape has no effect.
  QTimer::singleShot(0, &select, [&] {
    QTest::keyClick(select.searchEdit(), Qt::Key_Escape);
    if (select.isVisible()) select.hide();
  });
  select.exec(QPoint(10, 10));
  EXPECT_EQ(select.accepted, 0);
  EXPECT_EQ(select.resultText(), QString());
}

TEST_F(DictPickerTest, DictionaryWithoutEntriesIsPickedAtOnce) {
  DocPtr doc = Parse("<dict name=\"only\"><note name=\"x\"/></dict>");
  MultiLevelSelect select(reader.get(), nullptr, doc->get_root());
  // A "note" is no entry, so the root has no children and the constructor itself accepts it,
  // before anything is shown.
  EXPECT_EQ(select.accepted, 1);
  EXPECT_EQ(select.resultText(), "only");
}

TEST_F(DictPickerTest, BadInputGivesAnEmptyPopup) {
  std::string deep;
  // Far beyond kMW_DictMaxDepth. Such a text is expected to give no tree at all, not a shortened
  // one.
  for (int i = 0; i < 10000; ++i) deep += "<word name=\"a\">";
  for (int i = 0; i < 10000; ++i) deep += "</word>";
  const std::string nested = "<dict name=\"d\">" + deep + "</dict>";
  const std::string external =
      "<?xml version=\"1.0\"?><!DOCTYPE dict [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
      "<dict name=\"&e;\"><word name=\"&e;\"/></dict>";
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"malformed", "<dict name=\"x\"><word name=\"a\"></dict>"},
      {"empty", ""},
      {"deep", nested},
      {"top element not dict", "<words name=\"w\"><word name=\"a\"/></words>"},
      // An external entity in a name is refused by the parser, never fetched.
      {"external entity", external},
  };
  for (const Case& c : cases) {
    DocPtr doc = Parse(c.text);
    // The picker is declared after the document and therefore destroyed before it, so the element
    // it was given outlives it.
    MultiLevelSelect select(reader.get(), nullptr, doc ? doc->get_root() : nullptr);
    EXPECT_EQ(select.rootNode(), nullptr) << c.what;
    EXPECT_TRUE(select.levelLists().isEmpty()) << c.what;
    EXPECT_EQ(select.accepted, 0) << c.what;
    EXPECT_EQ(select.titleLabel()->text(), QString()) << c.what;
    select.searchEdit()->setText("a");  // no effect, no crash
  }
}

TEST_F(DictPickerTest, TreeCutsOffBelowTheDepthLimit) {
  // Built by hand: the engine parser would refuse this depth already.
  DocPtr doc(vl_xml2_create_doc());
  vl_xml2_node* top = vl_xml2_create_node("dict");
  doc->set_root(top);
  vl_xml2_node* parent = top;
  // 300 nested entries exceed the limit of 256, so the innermost 44 must be missing from the tree.
  for (int i = 0; i < 300; ++i) {
    vl_xml2_node* word = vl_xml2_create_node("word");
    word->set_attribute("name", "a");
    parent->append_child(word);
    parent = word;
  }
  MultiLevelSelect select(reader.get(), nullptr, doc->get_root());
  int depth = 0;
  // Counts the steps from the root to the last first child. The root itself isn't counted, so the
  // result is the number of entry levels below it.
  for (const vl_DictTree* node = select.rootNode(); node && !node->children.isEmpty(); node = node->children[0])
    ++depth;
  EXPECT_EQ(depth, kMW_DictMaxDepth);
}

}  // namespace
