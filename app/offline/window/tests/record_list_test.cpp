// The record list of a fixture project: which rows each navigation state
// lists, their order, labels and marks, which row is selected, what opening
// a row loads into the real reader, the row refresh, the navigation slots
// and a save that fails.
#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QWheelEvent>

#include "app/offline/window/quillpad_ui.h"
#include "app/offline/window/quillpad_widgets.h"
#include "app/offline/window/tests/record_test_support.h"
#include "app/offline/window/zor_dict_widget.h"
#include "app/offline/window/zor_image_viewer.h"
#include "app/offline/zor_store.h"
#include "app/viewer/vellum_reader.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/security/binding/rf_security_binding.h"

namespace {

// Checked with endsWith() against the raw text of a row's label, so the markup has to match the
// window's to the character. A row carries it when its entry has is_modified set.
const QString kSuffix = QStringLiteral("<font color=#ec5759><b>[Not synchronized]</b></font>");

// A window whose save fails on request, as a full disk would.
class TestQuillpad : public Quillpad {
 public:
  // A requested failure returns before the base class is reached, so no real save runs and the
  // caller sees just the false result. With failSave off, the window's own save does the work.
  bool saveCurrentRecord() override {
    ++saves;
    return failSave ? false : Quillpad::saveCurrentRecord();
  }
  // The user's answer to the box after a failed save.
  bool chooseDiscardAfterFailedSave(const QString& reason) override {
    // Each question to the user adds one entry, so choices.size() tells how often a failed save
    // was put to the user. A test compares it with the number of moves it tried.
    choices << reason;
    return discard;
  }
  bool failSave = false;
  // False stands for a user who keeps the record, so a failed save refuses the move unless a test
  // turns this on.
  bool discard = false;
  int saves = 0;
  QStringList choices;
};

// Base of the tests below. SetUp() builds no window, so a test first writes its project files and
// settings, then calls Make() and Refresh(). Files or settings changed after Make() reach the list
// at the next Refresh().
class RecordListTest : public OfflineWindowTest {
 protected:
  // The screen source, the security layer and the signed-in project are all in place before a test
  // can build its window. The base class goes first here and last in TearDown().
  void SetUp() override {
    OfflineWindowTest::SetUp();
    TestScreen::screen = QuillpadScreen{QSizeF(300, 200), QRect(0, 0, 1200, 700)};
    QuillpadSetScreenSource(&TestScreen::Get);
    RF_InstallSecurityLayer();
    FixtureProject::SignIn();
    FixtureProject::WriteProjectsAndSubjects();
  }
  void TearDown() override {
    // The window goes first, while the security layer that its reader was built under is still
    // installed and the fixture still stands.
    window.reset();
    RF_RemoveSecurityLayer();
    OfflineWindowTest::TearDown();
  }
  TestQuillpad* Make() {
    // make_unique builds the new window before the assignment destroys the old one. A test that
    // makes several windows therefore resets the pointer between them, so that two never exist
    // together.
    window = std::make_unique<TestQuillpad>();
    return window.get();
  }
  // Rebuilds the list with the settings as they are now.
  void Refresh(const QVariantMap& selectRecord = QVariantMap()) {
    // The flag keeps the navigation slots quiet while the window is refilled, as
    // NavigationSlotTest shows. The subject is loaded before the list because the rows are chosen
    // by the subject's dm_id.
    window->building = true;
    window->loadCurrentSubject();
    window->refreshTrialRecordList(selectRecord);
    window->building = false;
  }
  QuillpadListWidgetItemWidget* Row(int i) const { return window->recordRowWidget(i); }
  // Reads the row widgets rather than the list items, so it suits short lists. In a long list,
  // rows far from the visible part have no item widget yet. The text comes without the
  // unsynchronized mark, which is found in textLabel() alone.
  QStringList Labels() const {
    QStringList labels;
    for (int i = 0; i < window->trialRecordListWidget->count(); ++i) labels << Row(i)->text();
    return labels;
  }
  // Returns a copy of the map stored with the item, so changing the result leaves the row as it
  // was. The index must be a valid row, because item() gives null for others.
  QVariantMap Data(int i) const { return window->trialRecordListWidget->item(i)->data(Qt::UserRole).toMap(); }
  // Gives -1 when no row is current, as QListWidget does.
  int CurrentRow() const { return window->trialRecordListWidget->currentRow(); }
  std::unique_ptr<TestQuillpad> window;
};

// ---- what is listed -----------------------------------------------------------------------------------

class MissingStateTest : public RecordListTest, public ::testing::WithParamInterface<const char*> {};

// One key is blanked per run while the others keep their fixture values, so each key is shown to
// empty the list by itself. The project does hold a record form, so the list is not empty for want
// of data.
TEST_P(MissingStateTest, EmptyKeyGivesAnEmptyListAndKeepsTheTrialItem) {
  FixtureProject::WriteProjectFile("local_records.json", R"([{"record_name":"F1","gcp_form_type":8,"tc_id":"c1"}])");
  FixtureProject::Set("visit", QStringLiteral("form_record"));
  Make();
  // Stored after the window is built, so that whatever the constructor selects cannot replace it.
  // The check at the end then shows that emptying the list does not overwrite the stored choice.
  FixtureProject::Set("trial_item", QStringLiteral("kept"));
  FixtureProject::Set(GetParam(), QString());
  Refresh();
  EXPECT_EQ(window->trialRecordListWidget->count(), 0);
  EXPECT_EQ(window->trialRecordListWidget->currentItem(), nullptr);
  EXPECT_EQ(FixtureProject::Get("trial_item"), QStringLiteral("kept"));
}

INSTANTIATE_TEST_SUITE_P(Keys, MissingStateTest, ::testing::Values("center_id", "user", "project_id"));

// Rows are wanted for subject s1 at centre c1, and most kinds come with near misses. Types 5, 6,
// 10 and 13 belong to form_se, 9 to form_flup and 8 to form_record; type 3 is listed by none of
// them. For type 8, form_flags 1 lists a record whatever its subject, so REC-any of s2 appears,
// while form_flags 2 needs the same subject, so REC-theirs does not. SE5-c2 and REC-c2 fail on the
// centre.
const QByteArray kLocalRecords =
    R"([{"record_name":"SE5","gcp_form_type":5,"tc_id":"c1","dm_id":"s1","taid":"t5","is_modified":1},)"
    R"({"record_name":"SE6","gcp_form_type":6,"tc_id":"c1","dm_id":"s1","taid":"t6"},)"
    R"({"record_name":"SE10","gcp_form_type":10,"tc_id":"c1","dm_id":"s1"},)"
    R"({"record_name":"SE13","gcp_form_type":13,"tc_id":"c1","dm_id":"s1"},)"
    R"({"record_name":"SE5-other","gcp_form_type":5,"tc_id":"c1","dm_id":"s2"},)"
    R"({"record_name":"SE5-c2","gcp_form_type":5,"tc_id":"c2","dm_id":"s1"},)"
    R"({"record_name":"FL","gcp_form_type":9,"tc_id":"c1","dm_id":"s1"},)"
    R"({"record_name":"FL-other","gcp_form_type":9,"tc_id":"c1","dm_id":"s2"},)"
    R"({"record_name":"REC-any","gcp_form_type":8,"tc_id":"c1","dm_id":"s2","form_flags":1},)"
    R"({"record_name":"REC-mine","gcp_form_type":8,"tc_id":"c1","dm_id":"s1","form_flags":2},)"
    R"({"record_name":"REC-theirs","gcp_form_type":8,"tc_id":"c1","dm_id":"s2","form_flags":2},)"
    R"({"record_name":"REC-c2","gcp_form_type":8,"tc_id":"c2","dm_id":"s1"},)"
    R"({"record_name":"OTHER","gcp_form_type":3,"tc_id":"c1","dm_id":"s1"}])";

// Pairs a value of the "visit" setting with the labels it should list. The order counts too: rows
// come in the order of the file.
struct KindCase {
  const char* visit;
  QStringList labels;
};

class FormKindTest : public RecordListTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(FormKindTest, KindsTakeTheirFormTypes) {
  FixtureProject::WriteProjectFile("local_records.json", kLocalRecords);
  FixtureProject::Set("visit", QString::fromLatin1(GetParam().visit));
  Make();
  Refresh();
  EXPECT_EQ(Labels(), GetParam().labels);
  for (int i = 0; i < window->trialRecordListWidget->count(); ++i) {
    // Form rows carry item_type 3, while rows of visit items carry 1. updateTrialRecordItem()
    // takes the same number to pick the kind of row it may change.
    EXPECT_EQ(Data(i).value("item_type").toInt(), 3);
    // A form is remembered by its record_name, which is also its label. Visit items are remembered
    // by their wc_id instead.
    EXPECT_EQ(Data(i).value("trial_item").toString(), Row(i)->text());
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FormKindTest,
                         ::testing::Values(KindCase{"form_se", {"SE5", "SE6", "SE10", "SE13"}},
                                           KindCase{"form_flup", {"FL"}},
                                           KindCase{"form_record", {"REC-any", "REC-mine"}}));

// Each row isolates some flags: A is modified and filled, B is completed, C has none. The modified
// flag gives the suffix, the filled one file_1.png, the completed one file_done.png, and with no
// flag the icon label has no pixmap.
TEST_F(RecordListTest, FormRowsShowTheirMarks) {
  FixtureProject::WriteProjectFile(
      "local_records.json",
      R"([{"record_name":"A","gcp_form_type":9,"tc_id":"c1","dm_id":"s1","is_modified":1,"fill_flag":1},)"
      R"({"record_name":"B","gcp_form_type":9,"tc_id":"c1","dm_id":"s1","is_completed":1},)"
      R"({"record_name":"C","gcp_form_type":9,"tc_id":"c1","dm_id":"s1"}])");
  FixtureProject::Set("visit", QStringLiteral("form_flup"));
  Make();
  Refresh();
  ASSERT_EQ(window->trialRecordListWidget->count(), 3);
  EXPECT_TRUE(Row(0)->textLabel()->text().endsWith(kSuffix));
  EXPECT_FALSE(Row(1)->textLabel()->text().endsWith(kSuffix));
  // Both sides are converted to one format because QImage also compares formats, so equal pixels
  // in different formats would count as different.
  EXPECT_EQ(Row(0)->stateIcon()->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32),
            QImage(":/image/file_1.png").convertToFormat(QImage::Format_ARGB32));
  EXPECT_EQ(Row(1)->stateIcon()->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32),
            QImage(":/image/file_done.png").convertToFormat(QImage::Format_ARGB32));
  EXPECT_TRUE(Row(2)->stateIcon()->pixmap(Qt::ReturnByValue).isNull());
  EXPECT_TRUE(Row(0)->redoIcon()->isHidden());
  EXPECT_TRUE(Row(0)->naIcon()->isHidden());
}

// Visit 1 has four items and visit 2 has one. With the fixture's settings w1 and w4 are listed: w2
// belongs to group B, w3 is marked for centralized sampling and w5 is of visit 2. With group B
// chosen, w2 takes the place of w4, and w1, which names no group, stays.
const QByteArray kVisitContents =
    R"([{"wc_id":"w1","name":"Vitals","VISITNUM":1,"VISITNAME":"Screening","period":1,"sequence":1,"RZBH":"F-V"},)"
    R"({"wc_id":"w2","name":"Labs B","VISITNUM":1,"period":1,"sequence":2,"trial_group":"B"},)"
    R"({"wc_id":"w3","name":"Central","VISITNUM":1,"period":1,"sequence":3,"is_centralized_sampling":1},)"
    R"({"wc_id":"w4","name":"Labs A","VISITNUM":1,"period":1,"sequence":4,"trial_group":"A","RZBH":"F-L"},)"
    R"({"wc_id":"w5","name":"Week 4","VISITNUM":2,"period":1,"sequence":1}])";

// The main record of w1 (changed, filled), two redo copies, one appended
// copy, and a redo copy of another subject.
const QByteArray kTrialRecords =
    R"([{"name":"Vitals","VISITNUM":1,"period":1,"sequence":1,"dm_id":"s1","taid":"m1","is_modified":1,"fill_flag":1,"RZBH":"F-V"},)"
    R"({"name":"Vitals","VISITNUM":1,"period":1,"sequence":1,"dm_id":"s1","record_action":2,"record_name":"Vitals_r1","taid":"r1"},)"
    R"({"name":"Vitals","VISITNUM":1,"period":1,"sequence":1,"dm_id":"s1","record_action":1,"record_name":"Vitals_a1","taid":"a1"},)"
    R"({"name":"Vitals","VISITNUM":1,"period":1,"sequence":1,"dm_id":"s2","record_action":2,"record_name":"Vitals_x","taid":"x"},)"
    R"({"name":"Vitals","VISITNUM":1,"period":1,"sequence":1,"dm_id":"s1","record_action":2,"record_name":"Vitals_r2","taid":"r2","is_completed":1}])";

// The list asks its delegate for every row's size each time it lays its rows
// out: the count of those questions while the list is built shows how often
// it was laid out.
class CountingDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    ++asked;
    return QStyledItemDelegate::sizeHint(option, index);
  }
  // Mutable because sizeHint() is const in the base class and still has to count.
  mutable long long asked = 0;
};

// The limit grows with the number of rows, not with its square: 1 row may ask 24 times and 400
// rows 3,216 times. The run with a single row keeps the constant part small as well.
TEST_F(RecordListTest, BuildingTheListLaysOutItsRowsAFixedNumberOfTimes) {
  // Record forms of the subject, none with a file (nothing opens).
  for (int rows : {1, 400}) {
    QStringList entries;
    for (int i = 0; i < rows; ++i)
      entries << QStringLiteral(R"({"record_name":"R%1","gcp_form_type":8,"tc_id":"c1","dm_id":"s1","taid":"t%1","RZBH":"F-R"})")
                     .arg(i);
    FixtureProject::WriteProjectFile("local_records.json", (QLatin1Char('[') + entries.join(QLatin1Char(',')) + QLatin1Char(']')).toUtf8());
    FixtureProject::Set("visit", QStringLiteral("form_record"));
    Make();
    window->show();
    // A view does not take ownership of its delegate, so the list is made its parent and deletes
    // it.
    auto* delegate = new CountingDelegate(window->trialRecordListWidget);
    window->trialRecordListWidget->setItemDelegate(delegate);
    // Handles the layouts caused by showing the window and changing the delegate before the
    // counter is zeroed, so that they are not charged to the rebuild.
    QCoreApplication::processEvents();
    delegate->asked = 0;
    Refresh();
    // Item views put off part of their layout to the event loop, so the count is complete only
    // after the pending events have run.
    QCoreApplication::processEvents();
    ASSERT_EQ(window->trialRecordListWidget->count(), rows);
    // A few layouts of all rows, not one per row added (400 rows laid out
    // once per row would ask 80,000 times).
    EXPECT_LE(delegate->asked, 8LL * rows + 16) << rows << " rows";
    // Ends this window, and the delegate with it, before the next pass builds another.
    window.reset();
  }
}

// Rows have widgets near the list's visible part only; the others get
// theirs as they come into view, showing what their entry holds by then.
TEST_F(RecordListTest, RowWidgetsAreMadeAsTheirRowsComeIntoView) {
  // Enough rows that both ends lie far outside the view when row 200 is shown.
  const int rows = 400;
  QStringList entries;
  for (int i = 0; i < rows; ++i)
    entries << QStringLiteral(R"({"record_name":"R%1","gcp_form_type":8,"tc_id":"c1","dm_id":"s1","taid":"t%1"})").arg(i);
  FixtureProject::WriteProjectFile("local_records.json", (QLatin1Char('[') + entries.join(QLatin1Char(',')) + QLatin1Char(']')).toUtf8());
  FixtureProject::Set("visit", QStringLiteral("form_record"));
  // The stored choice is a row in the middle: it is selected and shown.
  FixtureProject::Set("trial_item", QStringLiteral("R200"));
  Make();
  window->show();
  // Lets the window take its real size first, since which rows are in view depends on the height
  // of the viewport.
  QCoreApplication::processEvents();
  Refresh();
  QCoreApplication::processEvents();
  QListWidget* list = window->trialRecordListWidget;
  ASSERT_EQ(list->count(), rows);
  ASSERT_EQ(CurrentRow(), 200);
  // itemWidget() gives null for a row that has been given no widget, so this asks without creating
  // one.
  auto made = [&](int row) { return list->itemWidget(list->item(row)) != nullptr; };
  const QRect area = list->viewport()->rect();
  // visualItemRect() is in viewport coordinates, like the area it is compared with. A row that is
  // cut off at the edge counts as in view.
  auto inView = [&](int row) { return list->visualItemRect(list->item(row)).intersects(area); };
  // A failed ASSERT returns from this lambda but not from the test, so the checks after the call
  // still run. It also keeps Row() from being used for a row without a widget.
  auto checkRowsInView = [&] {
    int shown = 0;
    for (int row = 0; row < rows; ++row) {
      if (!inView(row)) continue;
      ++shown;
      ASSERT_TRUE(made(row)) << row;
      EXPECT_EQ(Row(row)->text(), QStringLiteral("R%1").arg(row));
      // Widgets made late must be as wide as those made at once: the label takes the width of the
      // list less 32 scaled units.
      EXPECT_EQ(Row(row)->textLabel()->width(), list->width() - QuillpadScaleX(32)) << row;
    }
    // Without this the loop would pass with no row in view, having checked nothing.
    EXPECT_GT(shown, 1);
  };
  checkRowsInView();
  EXPECT_TRUE(inView(200));
  EXPECT_FALSE(made(0));
  EXPECT_FALSE(made(rows - 1));
  // Before its widget exists a row is named by its accessible text.
  EXPECT_EQ(list->item(rows - 1)->data(Qt::AccessibleTextRole).toString(), QStringLiteral("R399"));

  // The last row is saved meanwhile: its widget, made later, shows it.
  window->updateTrialRecordItem(3, QVariantMap{{"record_name", "R399"}, {"is_modified", 1}, {"is_completed", 1}});
  // The update goes into the entry and does not create the widget. If the change were lost here,
  // the widget made after scrolling would show the old state.
  EXPECT_FALSE(made(rows - 1));
  // Moving the bar changes the view at once, but the widgets are looked for after the events have
  // run.
  list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
  QCoreApplication::processEvents();
  checkRowsInView();
  ASSERT_TRUE(made(rows - 1));
  EXPECT_TRUE(Row(rows - 1)->textLabel()->text().endsWith(kSuffix));
  // The neighbour R398 stays unmarked, so the update reached the row with the given record_name
  // and not the one next to it.
  EXPECT_FALSE(Row(rows - 2)->textLabel()->text().endsWith(kSuffix));
  EXPECT_EQ(Row(rows - 1)->stateIcon()->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32),
            QImage(":/image/file_done.png").convertToFormat(QImage::Format_ARGB32));
  // The list opened in the middle and went down from there, so the top has not been in view yet.
  EXPECT_FALSE(made(0));

  list->verticalScrollBar()->setValue(0);
  QCoreApplication::processEvents();
  checkRowsInView();
  EXPECT_TRUE(made(0));

  // The wheel scrolls the list as the scroll bar does, hidden as it is (a
  // turn scrolls a page at most).
  const QPoint centre = list->viewport()->rect().center();
  // Each event asks for 20 notches down, far more than a page, and is held to about one page.
  // Three of them reach past two viewport heights only if all three scroll, so one lost event
  // fails the check below.
  for (int turn = 0; turn < 3; ++turn) {
    QWheelEvent wheel(centre, list->viewport()->mapToGlobal(centre), QPoint(), QPoint(0, -120 * 20), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(list->viewport(), &wheel);
    QCoreApplication::processEvents();
  }
  EXPECT_GT(list->verticalScrollBar()->value(), 2 * area.height());
  checkRowsInView();
}

class VisitRowsTest : public RecordListTest {
 protected:
  // The files are written before any test calls Make(). Records come from two places:
  // local_trial_records.json holds the local ones, and trial_records.json the server's, whose
  // fill_flag colours the label. The "visit" setting holds a VISITNUM here instead of the name of
  // a form kind.
  void SetUp() override {
    RecordListTest::SetUp();
    FixtureProject::WriteProjectFile("trial_contents.json", kVisitContents);
    FixtureProject::WriteProjectFile("local_trial_records.json", kTrialRecords);
    FixtureProject::WriteProjectFile("trial_records.json",
                                     R"([{"name":"Vitals","VISITNUM":1,"period":1,"sequence":1,"dm_id":"s1","fill_flag":1}])");
    FixtureProject::Set("visit", QStringLiteral("1"));
  }
};

// The file has m1, r1, a1, x, r2, and the list shows m1, r1, r2, a1: redo copies (record_action 2)
// come before appended ones (record_action 1), each group in file order. Redo labels are indented
// by two spaces. Copy x belongs to subject s2 and is left out.
TEST_F(VisitRowsTest, MainRowThenRedoThenAppendedRows) {
  Make();
  Refresh();
  EXPECT_EQ(Labels(), (QStringList{"Vitals", "  Vitals_r1", "  Vitals_r2", "Vitals_a1", "Labs A"}));
  const bool redo[] = {false, true, true, false, false};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Row(i)->redoIcon()->isHidden(), !redo[i]) << i;
    EXPECT_EQ(Data(i).value("item_type").toInt(), 1);
  }
  // Every copy stands for the visit item.
  EXPECT_EQ(Data(1).value("trial_item").toString(), QStringLiteral("w1"));
  EXPECT_EQ(Data(1).value("taid").toString(), QStringLiteral("r1"));
  // The copy keeps its record_action in the row's data.
  EXPECT_EQ(Data(3).value("record_action").toInt(), 1);
  EXPECT_EQ(Data(0).value("taid").toString(), QStringLiteral("m1"));
  EXPECT_TRUE(Row(0)->textLabel()->text().endsWith(kSuffix));
  EXPECT_FALSE(Row(4)->textLabel()->text().endsWith(kSuffix));
  EXPECT_TRUE(Row(4)->stateIcon()->pixmap(Qt::ReturnByValue).isNull());
  // Filled on the server: the light-blue label.
  EXPECT_EQ(Row(0)->textLabel()->styleSheet(), QStringLiteral("font-size:11pt;color:#54d9ff;"));
  EXPECT_EQ(Row(4)->textLabel()->styleSheet(), QStringLiteral("font-size:11pt;"));
  EXPECT_EQ(CurrentRow(), 0);
  // The selected row is stored under its wc_id, not under its label.
  EXPECT_EQ(FixtureProject::Get("trial_item"), QStringLiteral("w1"));
}

TEST_F(VisitRowsTest, ItemWithoutGroupIsListedInEveryGroup) {
  Make();
  // The items are chosen again by this group, so Labs B replaces Labs A.
  FixtureProject::Set("trial_group", QStringLiteral("B"));
  // Group B has no subject of centre c1: the items alone.
  Refresh();
  EXPECT_EQ(Labels(), (QStringList{"Vitals", "Labs B"}));
}

// The main row and its copies all have w1 as trial_item, so the stored choice cannot tell them
// apart. The record_name passed to Refresh() picks row 2, and without it the next rebuild goes
// back to the main row.
TEST_F(VisitRowsTest, AppendOrRedoSelectsTheNewEntry) {
  Make();
  FixtureProject::Set("trial_item", QStringLiteral("w1"));
  Refresh({{"record_name", "Vitals_r2"}});
  EXPECT_EQ(CurrentRow(), 2);
  EXPECT_EQ(FixtureProject::Get("trial_item"), QStringLiteral("w1"));
  Refresh();
  EXPECT_EQ(CurrentRow(), 0);
}

// Both rows named Same match the stored choice, and taid is what tells them apart. Unlike copies
// of a visit item, where the main row wins, the last match is taken, here row 2.
TEST_F(RecordListTest, TwoRowsOfTheTrialItemSelectTheLater) {
  FixtureProject::WriteProjectFile("local_records.json",
                                   R"([{"record_name":"Same","gcp_form_type":9,"tc_id":"c1","dm_id":"s1","taid":"1"},)"
                                   R"({"record_name":"Other","gcp_form_type":9,"tc_id":"c1","dm_id":"s1","taid":"2"},)"
                                   R"({"record_name":"Same","gcp_form_type":9,"tc_id":"c1","dm_id":"s1","taid":"3"}])");
  FixtureProject::Set("visit", QStringLiteral("form_flup"));
  Make();
  FixtureProject::Set("trial_item", QStringLiteral("Same"));
  Refresh();
  EXPECT_EQ(CurrentRow(), 2);
  EXPECT_EQ(Data(2).value("taid").toString(), QStringLiteral("3"));
}

// ---- opening ------------------------------------------------------------------------------------------

class OpeningTest : public VisitRowsTest {
 protected:
  // Forms are found by their RZBH, which the visit items and records name too. F-V brings scripts,
  // F-L and F-R just a file. The raw strings use a J delimiter because the scripts contain a
  // bracket followed by a quote, which would end a plain raw string.
  void SetUp() override {
    VisitRowsTest::SetUp();
    FixtureProject::WriteProjectFile(
        "forms.json",
        R"J([{"RZBH":"F-V","certified_name":"vitals.pdf","init_script":{"script":"init()"},)J"
        R"J("control_script":{"script":"control()"},"verify_scripts":[{"dvp_no":7,"script":"verify()"}]},)J"
        R"J({"RZBH":"F-L","certified_name":"labs.pdf"},{"RZBH":"F-R","certified_name":"record.pdf"}])J");
  }
  // Empty when no record is open.
  QString Opened() const { return window->currentDocumentPath(); }
};

TEST_F(OpeningTest, MainRowOpensItsTrialRecordWithTheFormScripts) {
  // The file is named after the record's taid and must exist before Refresh(), because selecting
  // the first row opens it.
  const QString record = FixtureProject::WriteProjectFile("trial_records/m1.pdf", FixtureProject::SmallPdf());
  Make();
  Refresh();
  ASSERT_EQ(CurrentRow(), 0);
  EXPECT_EQ(Opened(), record);
  // A QAction has its own visible property, so this can be checked although the window is never
  // shown.
  EXPECT_TRUE(window->appendRecordAction->isVisible());
  EXPECT_TRUE(window->redoRecordAction->isVisible());
  EXPECT_FALSE(window->removeRecordAction->isVisible());
  CRF_DataSpec* spec = window->reader->dataSpec;
  // The length is passed explicitly, so the conversion does not depend on a terminating zero.
  EXPECT_EQ(QString::fromUtf16(spec->initializeScript.c_str(), spec->initializeScript.get_length()),
            QStringLiteral("init()"));
  EXPECT_EQ(QString::fromUtf16(spec->logicalControlScript.c_str(), spec->logicalControlScript.get_length()),
            QStringLiteral("control()"));
  ASSERT_EQ(spec->logicalVerifyList.size(), 1);
  // The number 7 of the JSON file is compared as text, after conversion by the variant.
  EXPECT_EQ(spec->logicalVerifyList[0].value("dvp_no").toString(), QStringLiteral("7"));
  EXPECT_EQ(spec->logicalVerifyList[0].value("script").toString(), QStringLiteral("verify()"));
  EXPECT_EQ(window->openItem.value("wc_id").toString(), QStringLiteral("w1"));
  EXPECT_EQ(window->openSubject.value("dm_id").toString(), QStringLiteral("s1"));
  EXPECT_EQ(window->reader->skipAutoFill, 0);
  // The field mapping went in with the record.
  EXPECT_FALSE(window->reader->globalData.isEmpty());
}

TEST_F(OpeningTest, RowsWithoutLocalRecordOpenTheBlankFormOrNothing) {
  // The certified_name labs.pdf is looked up in the project's forms directory.
  const QString blank = FixtureProject::WriteProjectFile("forms/labs.pdf", FixtureProject::SmallPdf());
  Make();
  Refresh();
  // Labs A has no local record: its blank certified form, as a private
  // working copy (a fill never writes the shared blank).
  window->trialRecordListWidget->setCurrentRow(4);
  EXPECT_NE(Opened(), blank);
  EXPECT_FALSE(Opened().isEmpty());
  // A different path with the same bytes shows that a copy was opened.
  EXPECT_EQ(RF_ReadFile(Opened()), RF_ReadFile(blank));
  // The path is kept now because the next row change clears it, and the test must then look for
  // the deleted file.
  const QString copy = Opened();
  EXPECT_TRUE(window->appendRecordAction->isVisible());
  // The main record's file was never written: nothing opens, the actions are still set.
  window->trialRecordListWidget->setCurrentRow(0);
  // A row with nothing to open still closes the record before it, so the previous document does
  // not stay on show under the new row.
  EXPECT_TRUE(Opened().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(copy)) << "the working copy goes with its record";
  EXPECT_TRUE(window->appendRecordAction->isVisible());
  EXPECT_TRUE(window->redoRecordAction->isVisible());
}

// None of these rows has a document on disk, so the actions are shown to depend on the row and not
// on what was opened. The rows are a main row, a redo copy, an appended copy and a main row
// without a record.
TEST_F(OpeningTest, RecordActionsFollowTheRow) {
  Make();
  Refresh();
  struct Expect {
    int row;
    bool append, redo, remove;
  };
  // Main rows: append and redo; copies also remove.
  for (const Expect& e : {Expect{0, true, true, false}, Expect{1, true, true, true}, Expect{3, true, true, true},
                          Expect{4, true, true, false}}) {
    window->trialRecordListWidget->setCurrentRow(e.row);
    EXPECT_EQ(window->appendRecordAction->isVisible(), e.append) << e.row;
    EXPECT_EQ(window->redoRecordAction->isVisible(), e.redo) << e.row;
    EXPECT_EQ(window->removeRecordAction->isVisible(), e.remove) << e.row;
  }
}

TEST_F(OpeningTest, RecordFormWithoutSubjectOpensWithTheWindowsSubjectAndEditable) {
  // The empty dm_id is the point: the record names no subject, so the window's current one, s1,
  // has to be used.
  FixtureProject::WriteProjectFile("local_records.json",
                                   R"([{"record_name":"R","gcp_form_type":8,"tc_id":"c1","dm_id":"","taid":"t9","RZBH":"F-R"}])");
  const QString record = FixtureProject::WriteProjectFile("records/t9.pdf", FixtureProject::SmallPdf());
  FixtureProject::Set("visit", QStringLiteral("form_record"));
  Make();
  // The reader starts in the opposite state, read-only and without automatic filling, so the
  // checks below pass only if opening the record resets both.
  window->reader->SetReadOnly(true);
  window->reader->skipAutoFill = 1;
  Refresh();
  EXPECT_EQ(Opened(), record);
  EXPECT_EQ(window->openSubject.value("dm_id").toString(), QStringLiteral("s1"));
  EXPECT_NE(window->reader->editFormPermission, 0);
  EXPECT_EQ(window->reader->skipAutoFill, 0);
  // A record form can be removed but not appended to, the reverse of the main row of a visit item.
  EXPECT_TRUE(window->removeRecordAction->isVisible());
  EXPECT_FALSE(window->appendRecordAction->isVisible());
}

// Photo 3 uses the same file as Photo 2 but belongs to subject s2, so it must be missing from the
// list and from the viewer's records.
TEST_F(OpeningTest, ImageRowShowsTheViewerOnly) {
  const QString server = QString::fromLatin1(FixtureProject::kServer);
  for (const char* name : {"a.png", "b.png"}) {
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::green);
    image.save(ZOR_GetImageFilePath(server, "site01", "p1", QString::fromLatin1(name), true));
  }
  FixtureProject::WriteProjectFile(
      "local_images.json",
      R"([{"ea_id":"e1","record_name":"Photo 1","save_name":"a.png","tc_id":"c1","dm_id":"s1"},)"
      R"({"ea_id":"e2","record_name":"Photo 2","save_name":"b.png","tc_id":"c1","dm_id":"s1"},)"
      R"({"ea_id":"e3","record_name":"Photo 3","save_name":"b.png","tc_id":"c1","dm_id":"s2"}])");
  FixtureProject::Set("visit", QStringLiteral("image_record"));
  Make();
  // Images are remembered by record_name, as forms are, so the second photo is the one that opens.
  FixtureProject::Set("trial_item", QStringLiteral("Photo 2"));
  Refresh();
  EXPECT_EQ(Labels(), (QStringList{"Photo 1", "Photo 2"}));
  EXPECT_EQ(CurrentRow(), 1);
  // isHidden() is used because the window is never shown: isVisible() would be false for all three
  // widgets and prove nothing.
  EXPECT_TRUE(window->reader->isHidden());
  EXPECT_TRUE(window->dictWidget->isHidden());
  EXPECT_FALSE(window->imageViewer->isHidden());
  EXPECT_EQ(window->imageViewer->imageRecordList.size(), 2);
  // The index counts from 0 and the label from 1, so index 1 of two images reads 2/2.
  EXPECT_EQ(window->imageViewer->currentIndex, 1);
  EXPECT_EQ(window->imageViewer->positionLabel()->text(), QStringLiteral("2/2"));
  window->trialRecordListWidget->setCurrentRow(0);
  // Changing the row moves the viewer along with it.
  EXPECT_EQ(window->imageViewer->currentIndex, 0);
}

// ---- refreshing one row -------------------------------------------------------------------------------

TEST_F(VisitRowsTest, RowRefreshTakesOnlyItsOwnRecord) {
  Make();
  Refresh();
  const QStringList before = Labels();
  // Taken before the calls that must change nothing, and compared as a whole, so a change to any
  // key would show.
  const QVariantMap beforeData = Data(4);
  // An empty record matches no row.
  window->updateTrialRecordItem(1, QVariantMap());
  // The kind is right, but no row has this record_name. Agreement in the name alone is not enough.
  window->updateTrialRecordItem(1, {{"name", "Labs A"}, {"record_name", "nothing"}, {"is_modified", 1}});
  // Here the record would fit but the kind does not: the rows of this list have item_type 1, not
  // 3, nor 2 as in the next call.
  window->updateTrialRecordItem(3, {{"name", "Labs A"}, {"record_name", ""}, {"is_modified", 1}});
  window->updateTrialRecordItem(2, {{"name", "Labs A"}, {"record_name", ""}, {"is_modified", 1}});
  EXPECT_EQ(Data(4), beforeData);
  EXPECT_FALSE(Row(4)->textLabel()->text().endsWith(kSuffix));
  // The main row of Labs A (no record name) takes its saved record.
  window->updateTrialRecordItem(
      1, {{"name", "Labs A"}, {"record_name", ""}, {"is_modified", 1}, {"is_completed", 1}, {"taid", "new"}});
  EXPECT_TRUE(Row(4)->textLabel()->text().endsWith(kSuffix));
  // The entry had no local record until now. Its data takes the saved record's taid along with the
  // marks.
  EXPECT_EQ(Data(4).value("taid").toString(), QStringLiteral("new"));
  EXPECT_EQ(Row(4)->stateIcon()->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32),
            QImage(":/image/file_done.png").convertToFormat(QImage::Format_ARGB32));
  // The label texts are unchanged, since the mark is not part of text().
  EXPECT_EQ(Labels(), before);
}

// ---- navigation slots ---------------------------------------------------------------------------------

struct SlotCase {
  const char* name;
  // Calls the slot directly, so the reloads come from that slot and not from a change in a combo
  // box.
  std::function<void(Quillpad*)> fire;
  bool centres, subject, visits, dictionaries;  // reloaded before the list
};

class NavigationSlotTest : public RecordListTest, public ::testing::WithParamInterface<SlotCase> {};

// The window is built from one set of files, then all of them are replaced. What the window shows
// afterwards tells which sources the slot has read again.
TEST_P(NavigationSlotTest, SlotsReloadTheirCascade) {
  const SlotCase c = GetParam();
  FixtureProject::WriteProjectFile("trial_contents.json", R"([{"wc_id":"w1","VISITNUM":1,"VISITNAME":"One"}])");
  FixtureProject::WriteProjectFile("dictionary.json", R"([{"name":"SEX","item":"Male"}])");
  FixtureProject::Set("visit", QStringLiteral("1"));
  TestQuillpad* w = Make();
  ASSERT_EQ(w->centerComboBox->count(), 2);
  // The label is made of V, the VISITNUM, a tilde and the VISITNAME.
  ASSERT_EQ(w->visitComboBox->itemText(0), QStringLiteral("V1~One"));
  // Every source changes; a slot shows only what it reloads.
  FixtureProject::WriteUserFile("projects.json",
                                R"([{"project_id":"p1","STUDNAME":"Study One","trial_group":"A;B",)"
                                R"("centers":[{"tc_id":"c1","CENTID":"09","CENTNAME":"New"}]}])");
  FixtureProject::WriteProjectFile("subjects.json",
                                   R"([{"dm_id":"s1","AD":"777","NAME":"Renamed","tc_id":"c1","trial_group":"A"}])");
  FixtureProject::WriteProjectFile("trial_contents.json", R"([{"wc_id":"w1","VISITNUM":1,"VISITNAME":"Renamed"}])");
  FixtureProject::WriteProjectFile("dictionary.json", R"([{"name":"UNIT","item":"mg"}])");
  FixtureProject::WriteProjectFile("local_records.json", R"([{"record_name":"new row","gcp_form_type":9,"tc_id":"c1","dm_id":"s1"}])");
  // Written straight to the settings, so no combo box changes and no slot runs because of it.
  FixtureProject::Set("visit", QStringLiteral("form_flup"));

  // While building, nothing.
  w->building = true;
  c.fire(w);
  w->building = false;
  EXPECT_EQ(w->centerComboBox->count(), 2) << c.name;
  EXPECT_EQ(w->btnSwitchSubject->text(), QStringLiteral("[001]Ann")) << c.name;

  // Each check compares what is seen with the flag of the case, so it fails for a missing reload
  // and also for one that is not wanted. In the subject case, for example, two centres and
  // [001]Ann must remain while the visits read V1~Renamed.
  c.fire(w);
  EXPECT_EQ(w->centerComboBox->count() == 1, c.centres) << c.name;
  EXPECT_EQ(w->btnSwitchSubject->text() == QStringLiteral("[777]Renamed"), c.subject) << c.name;
  EXPECT_EQ(w->visitComboBox->findText(QStringLiteral("V1~Renamed")) >= 0, c.visits) << c.name;
  EXPECT_EQ(w->dictWidget->treeWidget()->topLevelItemCount() == 1 &&
                w->dictWidget->treeWidget()->topLevelItem(0)->text(0) == QStringLiteral("UNIT"),
            c.dictionaries)
      << c.name;
  // The slot must leave the flag cleared, or later navigation would be ignored.
  EXPECT_FALSE(w->building);
}

// The lower the choice stands, the less is reloaded: a project renews all four, a centre or group
// the subject and visits, a subject the visits, and a visit none of them.
INSTANTIATE_TEST_SUITE_P(
    Cascade, NavigationSlotTest,
    ::testing::Values(
        SlotCase{"project", [](Quillpad* w) { w->on_projectComboBox_currentIndexChanged(QString()); }, true, true, true,
                 true},
        SlotCase{"centre", [](Quillpad* w) { w->on_centerComboBox_currentIndexChanged(QString()); }, false, true, true,
                 false},
        SlotCase{"group", [](Quillpad* w) { w->on_groupComboBox_currentIndexChanged(QString()); }, false, true, true,
                 false},
        SlotCase{"subject", [](Quillpad* w) { w->on_subjectComboBox_currentIndexChanged(QString()); }, false, false,
                 true, false},
        SlotCase{"visit", [](Quillpad* w) { w->on_visitComboBox_currentIndexChanged(QString()); }, false, false, false,
                 false}));

// This one goes through the combo box, so it also covers the connection from the signal to the
// slot, which the direct calls above skip.
TEST_F(RecordListTest, VisitSlotStoresTheChoiceAndRebuildsTheList) {
  FixtureProject::WriteProjectFile("local_records.json", R"([{"record_name":"F","gcp_form_type":9,"tc_id":"c1","dm_id":"s1"}])");
  Make();
  const int flup = window->visitComboBox->findData(QStringLiteral("form_flup"));
  // findData() gives -1 when the entry is missing, and setting that index would clear the box
  // instead of choosing a visit.
  ASSERT_GE(flup, 0);
  window->visitComboBox->setCurrentIndex(flup);
  EXPECT_EQ(FixtureProject::Get("visit"), QStringLiteral("form_flup"));
  EXPECT_EQ(Labels(), QStringList{"F"});
}

// ---- a save that fails --------------------------------------------------------------------------------

TEST_F(OpeningTest, RecordWhoseSaveFailedStaysOpenWithItsRow) {
  const QString record = FixtureProject::WriteProjectFile("trial_records/m1.pdf", FixtureProject::SmallPdf());
  // The target row has a document too, so it is the failed save that stops the change and not a
  // missing file.
  FixtureProject::WriteProjectFile("trial_records/r1.pdf", FixtureProject::SmallPdf());
  Make();
  Refresh();
  ASSERT_EQ(Opened(), record);
  window->failSave = true;
  window->trialRecordListWidget->setCurrentRow(1);
  // The selection goes back to the row of the record that is still open, so list and reader agree.
  EXPECT_EQ(CurrentRow(), 0);
  EXPECT_EQ(Opened(), record);
  EXPECT_EQ(FixtureProject::Get("trial_item"), QStringLiteral("w1"));
  // A navigation change is refused the same way.
  const int flup = window->visitComboBox->findData(QStringLiteral("form_flup"));
  window->visitComboBox->setCurrentIndex(flup);
  // The box returns to the old visit and the setting is not written, so a later rebuild would not
  // list the refused one.
  EXPECT_EQ(window->visitComboBox->currentData().toString(), QStringLiteral("1"));
  EXPECT_EQ(FixtureProject::Get("visit"), QStringLiteral("1"));
  EXPECT_EQ(Opened(), record);
  // Nor does Exit leave it.
  window->show();
  // Exit saves first as well. The window is shown beforehand because isVisible() could not tell a
  // refused exit from a window never shown.
  window->form()->btnExit->click();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(Opened(), record);
  // Once saving works again, the row changes.
  window->failSave = false;
  window->trialRecordListWidget->setCurrentRow(1);
  EXPECT_EQ(CurrentRow(), 1);
  EXPECT_NE(Opened(), record);
  // The save works now, so Exit closes the window without a further question. The three questions
  // are those of the row, the visit and the first Exit.
  window->form()->btnExit->click();
  EXPECT_FALSE(window->isVisible());
  // Each refusal was the user's choice.
  EXPECT_EQ(window->choices.size(), 3);
}

TEST_F(OpeningTest, RecordWhoseSaveFailedIsClosedWhenTheUserDiscardsTheChange) {
  const QString record = FixtureProject::WriteProjectFile("trial_records/m1.pdf", FixtureProject::SmallPdf());
  FixtureProject::WriteProjectFile("trial_records/r1.pdf", FixtureProject::SmallPdf());
  Make();
  Refresh();
  ASSERT_EQ(Opened(), record);
  // Saves go on failing to the end of the test; what differs from the test above is the user's
  // answer.
  window->failSave = true;
  window->discard = true;
  window->trialRecordListWidget->setCurrentRow(1);
  EXPECT_EQ(window->choices.size(), 1);
  // The failed save no longer holds the row back: the first record is closed and its change given
  // up.
  EXPECT_EQ(CurrentRow(), 1);
  EXPECT_NE(Opened(), record);
  // Exit is asked once more for the record now open, and leaves.
  window->show();
  window->form()->btnExit->click();
  // The failing save applies to the second record as well, so Exit brings a second question, and
  // the same answer lets the window close.
  EXPECT_EQ(window->choices.size(), 2);
  EXPECT_FALSE(window->isVisible());
}

}  // namespace
