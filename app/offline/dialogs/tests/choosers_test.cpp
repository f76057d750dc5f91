// The add-record dialog (forms, "form_id", visits, a subject account) and the
// switch-subject dialog (rows, the current row, one tap), on project files
// written into the test's data tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QScroller>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

#include "app/offline/dialogs/quillpad_item_delegate.h"
#include "app/offline/dialogs/tests/dialogs_test_support.h"
#include "app/offline/dialogs/zor_add_record_dialog.h"
#include "app/offline/dialogs/zor_select_subject_dialog.h"
#include "app/offline/zor_store.h"

namespace {

const QString kServer = QStringLiteral("https://trial.example.org");
const QString kUser = QStringLiteral("zhang");
const QString kProject = QStringLiteral("p1");

// Only f2 and f4 are expected in the form list: f1 has form type 1 and f3 carries
// is_centralized_sampling. Row 0 of the combo box is therefore f2 and row 1 is f4, which the index
// arithmetic in FormTable relies on.
const QByteArray kForms = R"([
  {"afid":"f1","name":"Screening","gcp_form_type":1},
  {"afid":"f2","name":"Vital signs","gcp_form_type":5},
  {"afid":"f3","name":"Central lab","gcp_form_type":5,"is_centralized_sampling":1},
  {"afid":"f4","name":"Adverse events","gcp_form_type":13}
])";

// Five entries that should give three rows for group A. The first two are equal and collapse into
// one, one Week 2 entry belongs to group B while its twin names no group, and number 999 gets the
// label "VL" instead of "V999".
const QByteArray kTrialContents = R"([
  {"VISITNUM":"1","VISITNAME":"Baseline","period":1,"period_name":"Run-in","trial_group":"A"},
  {"VISITNUM":"1","VISITNAME":"Baseline","period":1,"period_name":"Run-in","trial_group":"A"},
  {"VISITNUM":"2","VISITNAME":"Week 2","period":2,"period_name":"Treatment","trial_group":"B"},
  {"VISITNUM":"2","VISITNAME":"Week 2","period":2,"period_name":"Treatment"},
  {"VISITNUM":"999","VISITNAME":"Final","period":3,"period_name":"End","trial_group":"A"}
])";

class ChooserTest : public DialogTest {
 protected:
  // The base SetUp clears the program settings, so it has to run before these values are written.
  // Server, user and project must be the ones WriteProjectFile uses, or the dialogs would look in
  // another folder.
  void SetUp() override {
    DialogTest::SetUp();
    SetProgramSetting("server", kServer);
    SetProgramSetting("user", kUser);
    SetProgramSetting("project_id", kProject);
    SetProgramSetting("center_id", "c1");
    SetProgramSetting("trial_group", "A");
  }
  // Has to be called before the dialog that reads the file is built. The file is closed, and with
  // that flushed, when it goes out of scope. A failed open ends only this helper, so the test
  // itself goes on after recording the failure.
  void WriteProjectFile(const QString& name, const QByteArray& bytes) {
    QFile file(ZOR_GetProjectDataDir(kServer, kUser, kProject, true) + QLatin1Char('/') + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }
  // Searches all descendants for the object name and the type together. The result is null when
  // either does not match, so the names used here must follow the object names set in the dialogs.
  template <typename T>
  static T* Child(QWidget* dialog, const char* name) {
    return dialog->findChild<T*>(QLatin1String(name));
  }
  static QStringList Texts(QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    return texts;
  }
};

// One start value of "form_id" with the row and the stored value expected once the dialog is
// built.
struct FormCase {
  const char* name;
  QString formId;
  int current;
  QString formIdAfter;
};
// Lets GoogleTest print the case by its name instead of dumping the bytes of the struct.
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class FormTable : public ChooserTest, public ::testing::WithParamInterface<FormCase> {};

// Building the dialog already settles "form_id": the stored value, the current row and
// currentForm() must agree before the user has touched anything.
TEST_P(FormTable, ListsRecordFormsAndFollowsFormId) {
  const FormCase& c = GetParam();
  WriteProjectFile("forms.json", kForms);
  SetProgramSetting("form_id", c.formId);
  ZORAddRecordDialog dialog(nullptr);
  auto* forms = Child<QComboBox>(&dialog, "formComboBox");
  EXPECT_EQ(Texts(forms), (QStringList{"Vital signs", "Adverse events"}));
  EXPECT_EQ(forms->currentIndex(), c.current);
  EXPECT_EQ(ProgramSetting("form_id").toString(), c.formIdAfter);
  EXPECT_EQ(dialog.currentForm().value("afid").toString(), c.formIdAfter);
  // Row 0 is f2 with form type 5, row 1 is f4 with form type 13.
  EXPECT_EQ(dialog.currentForm().value("gcp_form_type").toInt(), c.current == 0 ? 5 : 13);

  // Choosing another form is remembered at once, even if the dialog is
  // then cancelled.
  dialog.show();
  // A widget gets the keyboard focus only in the active window, so the window is activated before
  // setFocus().
  QApplication::setActiveWindow(&dialog);
  forms->setFocus();
  // With two rows the key must point to the other one: Down from row 0, Up from row 1. The new row
  // is then 1 - current, for example 1 - 1 = 0 for the first case.
  QTest::keyClick(forms, c.current == 0 ? Qt::Key_Down : Qt::Key_Up);
  EXPECT_EQ(forms->currentIndex(), 1 - c.current);
  EXPECT_EQ(ProgramSetting("form_id").toString(), c.current == 0 ? QStringLiteral("f4") : QStringLiteral("f2"));
}

// "f4" is in the list and stays. "f9" is in no form and "f1" is a form the list leaves out; both
// fall back to row 0, and "form_id" is rewritten to "f2".
INSTANTIATE_TEST_SUITE_P(AddRecord, FormTable,
                         ::testing::Values(FormCase{"second_form_remembered", "f4", 1, "f4"},
                                           FormCase{"unknown_form", "f9", 0, "f2"},
                                           FormCase{"skipped_form", "f1", 0, "f2"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChooserTest, VisitsOfTheGroupOncePerLabel) {
  WriteProjectFile("trial_contents.json", kTrialContents);
  ZORAddRecordDialog dialog(nullptr);
  auto* visits = Child<QComboBox>(&dialog, "visitComboBox");
  EXPECT_EQ(Texts(visits), (QStringList{"V1~Baseline", "V2~Week 2", "VL~Final"}));
  EXPECT_EQ(visits->currentIndex(), 0);
  // The file gives VISITNUM as the string "1", the dialog hands it out as a number. The map holds
  // just these four members, so trial_group must not be passed on.
  const QVariantMap first{{"VISITNUM", 1}, {"VISITNAME", "Baseline"}, {"period", 1}, {"period_name", "Run-in"}};
  EXPECT_EQ(dialog.visitInfo(), first);
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  visits->setFocus();
  // End jumps to the last of the three rows, the visit numbered 999.
  QTest::keyClick(visits, Qt::Key_End);
  EXPECT_EQ(visits->currentIndex(), 2);
  EXPECT_EQ(dialog.visitInfo().value("VISITNUM"), QVariant(999));
  // Comparing two QVariants in Qt 5 may convert between string and number, so the type is checked
  // by itself.
  EXPECT_EQ(dialog.visitInfo().value("VISITNUM").type(), QVariant::Int);
  // No forms file: the form list is empty and "form_id" untouched.
  EXPECT_TRUE(dialog.currentForm().isEmpty());
  EXPECT_FALSE(ProgramSetting("form_id").isValid());
}

// The visits file is written here too, so the hidden list and the fixed values come from the
// account type and not from a lack of data.
TEST_F(ChooserTest, ASubjectAccountHasNoVisitList) {
  WriteProjectFile("trial_contents.json", kTrialContents);
  SetProgramSetting("user_type", 1);
  ZORAddRecordDialog dialog(nullptr);
  // Children of a dialog that is not shown are never visible, so the check below means something
  // only after show().
  dialog.show();
  EXPECT_FALSE(Child<QComboBox>(&dialog, "visitComboBox")->isVisible());
  // Numbers are -1 and texts empty, but all four members are present, so a reader of visitInfo()
  // finds the same keys for both kinds of account.
  const QVariantMap fixed{{"VISITNUM", -1}, {"VISITNAME", ""}, {"period", -1}, {"period_name", ""}};
  EXPECT_EQ(dialog.visitInfo(), fixed);
}

TEST_F(ChooserTest, AddRecordIsScaledAndItsListsAreForTouch) {
  // The sizes are checked straight after construction, so the scale has to be set before the
  // dialog is built.
  SetTotalScale(1.5);
  WriteProjectFile("forms.json", kForms);
  ZORAddRecordDialog dialog(nullptr);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Add Record"));
  // Odd design lengths exercise the rounding: 387 * 1.5 = 580.5 gives 581 and 179 * 1.5 = 268.5
  // gives 269.
  EXPECT_EQ(dialog.size(), QSize(Scaled15(387), Scaled15(179)));
  auto* root = Child<QWidget>(&dialog, "__tabula_dialog_root_widget__");
  // Equal minimum and maximum sizes fix the panel at 581 by 272, slightly taller than the dialog's
  // 269.
  EXPECT_EQ(root->minimumSize(), QSize(Scaled15(387), Scaled15(181)));
  EXPECT_EQ(root->maximumSize(), QSize(Scaled15(387), Scaled15(181)));
  // Positions and sizes before scaling. The first box becomes 45, 45, 497, 48, its width being
  // 496.5 rounded up.
  const struct {
    const char* name;
    QRect design;
  } boxes[] = {{"formComboBox", {30, 30, 331, 32}},
               {"visitComboBox", {30, 80, 331, 32}},
               {"okButton", {140, 130, 100, 32}},
               {"cancelButton", {260, 130, 100, 32}}};
  for (const auto& box : boxes)
    EXPECT_EQ(Child<QWidget>(root, box.name)->geometry(),
              Scaled15(box.design.x(), box.design.y(), box.design.width(), box.design.height()))
        << box.name;
  for (const char* name : {"formComboBox", "visitComboBox"}) {
    auto* combo = Child<QComboBox>(root, name);
    EXPECT_NE(qobject_cast<QuillpadItemDelegate*>(combo->itemDelegate()), nullptr) << name;
    QAbstractItemView* view = combo->view();
    EXPECT_EQ(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff) << name;
    EXPECT_EQ(view->verticalScrollMode(), QAbstractItemView::ScrollPerPixel) << name;
    // Without mouse tracking the view gets move events only while a button is held down.
    EXPECT_FALSE(view->hasMouseTracking()) << name;
    // grabbedGesture() returns 0 when no scroller was attached, so any other value shows that the
    // viewport can be dragged by finger or mouse.
    EXPECT_NE(QScroller::grabbedGesture(view->viewport()), Qt::GestureType(0)) << name;
  }
  auto* forms = Child<QComboBox>(root, "formComboBox");
  // The height comes from QuillpadItemDelegate: 44 * 1.5 = 66.
  EXPECT_EQ(forms->view()->sizeHintForRow(0), 66);

  // OK accepts with no check; Cancel rejects.
  dialog.show();
  QTest::mouseClick(Child<QPushButton>(root, "okButton"), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  ZORAddRecordDialog other(nullptr);
  other.show();
  QTest::mouseClick(Child<QPushButton>(&other, "cancelButton"), Qt::LeftButton);
  EXPECT_EQ(other.result(), QDialog::Rejected);
}

// Six records for centre c1 and group A: d3 falls out by its centre and d5 by its group. The id d2
// occurs twice, one STATUS is a string and the others are numbers, and STATUS 8 is one without a
// text.
const QByteArray kSubjects = R"([
  {"dm_id":"d1","AD":"S01","NAME":"Li","FILTERID":"F1","SUBJID":"LI","STATUS":1,"tc_id":"c1","trial_group":"A"},
  {"dm_id":"d2","AD":"S02","NAME":"Wang","FILTERID":"F2","SUBJID":"WA","STATUS":"7","tc_id":"c1","trial_group":"A"},
  {"dm_id":"d3","AD":"S03","NAME":"Zhao","FILTERID":"F3","SUBJID":"ZH","STATUS":3,"tc_id":"c2","trial_group":"A"},
  {"dm_id":"d4","AD":"S04","NAME":"Qian","FILTERID":"F4","SUBJID":"QI","STATUS":8,"tc_id":"c1","trial_group":"A"},
  {"dm_id":"d5","AD":"S05","NAME":"Sun","FILTERID":"F5","SUBJID":"SU","STATUS":2,"tc_id":"c1","trial_group":"B"},
  {"dm_id":"d2","AD":"S02b","NAME":"Wang","FILTERID":"F6","SUBJID":"WB","STATUS":5,"tc_id":"c1","trial_group":"A"}
])";

QStringList Rows(QListWidget* list) {
  QStringList rows;
  for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
  return rows;
}

TEST_F(ChooserTest, SubjectRowsOfTheCentreAndGroup) {
  WriteProjectFile("subjects.json", kSubjects);
  SetProgramSetting("dm_id", "d2");
  ZORSelectSubjectDialog dialog;
  auto* list = Child<QListWidget>(&dialog, "subjectListWidget");
  // The rows keep the order of the file. The string "7" is read like a number, and the unknown
  // status 8 leaves the text after "status: " empty rather than dropping the row.
  EXPECT_EQ(Rows(list), (QStringList{"[S01]Li, SUBSCID:F1, SUBINI:LI, status: Enroll",
                                     "[S02]Wang, SUBSCID:F2, SUBINI:WA, status: Out grouped",
                                     "[S04]Qian, SUBSCID:F4, SUBINI:QI, status: ",
                                     "[S02b]Wang, SUBSCID:F6, SUBINI:WB, status: End"}));
  // The last row of the stored subject is current.
  EXPECT_EQ(list->currentRow(), 3);
  // Each row carries its whole record under Qt::UserRole, which is where the tap test looks up the
  // chosen subject.
  EXPECT_EQ(list->item(0)->data(Qt::UserRole).toMap().value("dm_id").toString(), QStringLiteral("d1"));

  SetProgramSetting("dm_id", "d9");
  // Reads the settings and the file again and replaces the rows: the count stays at 4 instead of
  // growing to 8. An id that matches no row selects row 0.
  dialog.loadSubjects();
  EXPECT_EQ(list->count(), 4);
  EXPECT_EQ(list->currentRow(), 0);

  // Without a centre nothing is listed.
  SetProgramSetting("center_id", "");
  dialog.loadSubjects();
  EXPECT_EQ(list->count(), 0);
}

TEST_F(ChooserTest, OneTapOnARowAcceptsWithThatSubject) {
  SetTotalScale(1.5);
  WriteProjectFile("subjects.json", kSubjects);
  ZORSelectSubjectDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Switch Subject"));
  // The design size is 550 by 348, times 1.5.
  EXPECT_EQ(dialog.size(), QSize(825, 522));
  auto* root = Child<QWidget>(&dialog, "__tabula_dialog_root_widget__");
  EXPECT_EQ(root->minimumSize(), QSize(825, 522));
  auto* list = Child<QListWidget>(root, "subjectListWidget");
  EXPECT_EQ(list->geometry(), Scaled15(10, 10, 531, 281));
  EXPECT_EQ(Child<QWidget>(root, "layoutWidget")->geometry(), Scaled15(0, 300, 551, 51));
  EXPECT_EQ(Child<QPushButton>(root, "cancelPushButton")->size(), QSize(150, 48));
  EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(list->verticalScrollMode(), QAbstractItemView::ScrollPerPixel);
  EXPECT_NE(QScroller::grabbedGesture(list->viewport()), Qt::GestureType(0));

  // The spy must be connected before exec(), which returns only after the signal has been sent.
  QSignalSpy selected(&dialog, &ZORSelectSubjectDialog::subject_selected);
  bool finished = false;
  int result = -1;
  // exec() blocks, so the tap is queued and runs as soon as the dialog's event loop turns.
  QTimer::singleShot(0, [&] {
    QApplication::setActiveWindow(&dialog);
    const QRect row = list->visualItemRect(list->item(2));
    EXPECT_EQ(row.height(), 48);
    // visualItemRect() is in viewport coordinates, so the click goes to the viewport and not to
    // the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
  });
  // Ends the dialog should the tap go astray; dies with the test.
  QTimer rescue;
  rescue.setSingleShot(true);
  QObject::connect(&rescue, &QTimer::timeout, [&] {
    if (!finished) dialog.reject();
  });
  rescue.start(5000);
  result = dialog.exec();
  finished = true;
  EXPECT_EQ(result, QDialog::Accepted);
  // Exactly one signal per tap; the check is fatal because the next line takes the first entry.
  ASSERT_EQ(selected.size(), 1);
  // Row 2 is d4, not d3, as the record of the other centre takes no row.
  EXPECT_EQ(selected.at(0).at(0).toMap().value("dm_id").toString(), QStringLiteral("d4"));
  EXPECT_EQ(list->currentItem()->data(Qt::UserRole).toMap().value("AD").toString(), QStringLiteral("S04"));
}

TEST_F(ChooserTest, CloseRejects) {
  WriteProjectFile("subjects.json", kSubjects);
  ZORSelectSubjectDialog dialog;
  QTimer::singleShot(0, [&] {
    QTest::mouseClick(Child<QPushButton>(&dialog, "cancelPushButton"), Qt::LeftButton);
  });
  EXPECT_EQ(dialog.exec(), QDialog::Rejected);
}

}  // namespace
