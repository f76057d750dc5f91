// The subject dialog: the identity-number check as a table, the birth date
// read from a typed number, add and modify modes, the record it returns (no
// invented birth date or sex) and its scaled layout.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <memory>

#include "app/offline/dialogs/tests/dialogs_test_support.h"
#include "app/offline/dialogs/zor_subject_dialog.h"

namespace {

// The MOD 11-2 check character of GB 11643-1999, written out here from the
// standard's weights, to build numbers for the table.
char CheckCharacter(const QByteArray& first17) {
  const int weights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
  int sum = 0;
  for (int i = 0; i < 17; ++i) sum += (first17.at(i) - '0') * weights[i];
  return "10X98765432"[sum % 11];
}

QString WithCheck(const QByteArray& first17) { return QString::fromLatin1(first17 + CheckCharacter(first17)); }

QByteArray Born(const QDate& date) { return "110105" + date.toString(QStringLiteral("yyyyMMdd")).toLatin1() + "002"; }

struct IdCase {
  const char* name;
  QString number;
  int expected;
};
void PrintTo(const IdCase& c, std::ostream* os) { *os << c.name; }

const QDate kToday = QDateTime::currentDateTimeUtc().date();

const IdCase kIdCases[] = {
    {"valid_with_X", "11010519491231002X", 0},
    {"valid_with_lower_x", "11010519491231002x", 0},
    {"wrong_check_character", "110105194912310021", -3},
    {"fifteen_characters", "110105491231002", 0},
    {"sixteen_characters", "1101051949123100", -1},
    {"seventeen_characters", "11010519491231002", -1},
    {"nineteen_characters", "11010519491231002X1", -1},
    {"letter_among_first_17", "1101051949A231002X", -2},
    // A full-width X is no ASCII character: three bytes in UTF-8.
    {"full_width_x", QString::fromUtf8("11010519491231002\xEF\xBC\xB8"), -1},
    {"region_66", WithCheck("66010519491231002"), -4},
    {"region_10", WithCheck("10010519491231002"), -4},
    {"region_65", WithCheck("65010519491231002"), 0},
    {"year_1899", WithCheck(Born(QDate(1899, 12, 31))), -5},
    {"year_1900", WithCheck(Born(QDate(1900, 1, 1))), 0},
    {"today", WithCheck(Born(kToday)), 0},
    {"tomorrow", WithCheck(Born(kToday.addDays(1))), -5},
    {"month_13", WithCheck("11010519491301002"), -5},
    {"february_30", WithCheck("11010520000230002"), -5},
    {"february_29_1900", WithCheck("11010519000229002"), -5},
    {"february_29_2000", WithCheck("11010520000229002"), 0},
    {"february_29_2001", WithCheck("11010520010229002"), -5},
    {"day_00", WithCheck("11010519491200002"), -5},
};

class IdCardTable : public ::testing::TestWithParam<IdCase> {};

TEST_P(IdCardTable, CheckIdCardNumber) {
  EXPECT_EQ(ZORSubjectDialog::checkIdCardNumber(GetParam().number), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Subject, IdCardTable, ::testing::ValuesIn(kIdCases),
                         [](const auto& info) { return std::string(info.param.name); });

class SubjectDialogTest : public DialogTest {
 protected:
  template <typename T>
  static T* Child(QWidget* dialog, const char* name) {
    return dialog->findChild<T*>(QLatin1String(name));
  }
  std::unique_ptr<ZORSubjectDialog> Make(const QVariantMap& subject) {
    auto dialog = std::make_unique<ZORSubjectDialog>(nullptr, subject);
    dialog->show();
    QApplication::setActiveWindow(dialog.get());
    return dialog;
  }
  static void Click(QWidget* dialog, const char* button) {
    QTest::mouseClick(Child<QPushButton>(dialog, button), Qt::LeftButton);
  }
  static void Type(QWidget* dialog, const char* field, const QString& text) {
    QTest::keyClicks(Child<QLineEdit>(dialog, field), text);
  }
  // Dark pixels in the text area of the date editor: none while it is blank.
  static int DateTextPixels(QDateEdit* edit) {
    const QImage image = edit->grab().toImage();
    return CountColour(image, QRect(4, 4, edit->width() - 30, edit->height() - 8), QColor(0, 0, 0), 90);
  }
};

TEST_F(SubjectDialogTest, AddWithOnlyNumberAndNameInventsNothing) {
  auto dialog = Make({});
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Add subject"));
  EXPECT_EQ(QApplication::focusWidget(), Child<QLineEdit>(dialog.get(), "patientNoLineEdit"));
  EXPECT_TRUE(Child<QPushButton>(dialog.get(), "addPushButton")->isVisible());
  EXPECT_FALSE(Child<QPushButton>(dialog.get(), "savePushButton")->isVisible());
  EXPECT_FALSE(Child<QPushButton>(dialog.get(), "deletePushButton")->isVisible());
  EXPECT_FALSE(Child<QRadioButton>(dialog.get(), "sexMaleRadioButton")->isChecked());
  EXPECT_FALSE(Child<QRadioButton>(dialog.get(), "sexFemaleRadioButton")->isChecked());
  auto* date = Child<QDateEdit>(dialog.get(), "birthdatDateEdit");
  EXPECT_EQ(DateTextPixels(date), 0) << "the date editor starts blank";

  Type(dialog.get(), "patientNoLineEdit", QStringLiteral("S01"));
  Type(dialog.get(), "nameLineEdit", QStringLiteral("Li"));
  Click(dialog.get(), "addPushButton");
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_FALSE(dialog->removeRequested);
  const QVariantMap expected{{"AD", "S01"},  {"HXID", ""},  {"NAME", "Li"},   {"SUBJIN", ""},
                             {"id_card", ""}, {"BRTHDAT", ""}, {"SEX", ""},    {"ETHNIC", ""},
                             {"phone", ""},   {"address", ""}};
  EXPECT_EQ(dialog->subjectInfo(), expected);
}

TEST_F(SubjectDialogTest, AddRefusesMissingFieldsAndABadNumberByFocusOnly) {
  auto dialog = Make({});
  Click(dialog.get(), "addPushButton");
  EXPECT_EQ(QApplication::focusWidget(), Child<QLineEdit>(dialog.get(), "patientNoLineEdit"));
  EXPECT_TRUE(dialog->isVisible());
  Type(dialog.get(), "patientNoLineEdit", QStringLiteral("S02"));
  Click(dialog.get(), "addPushButton");
  EXPECT_EQ(QApplication::focusWidget(), Child<QLineEdit>(dialog.get(), "nameLineEdit"));
  EXPECT_TRUE(dialog->isVisible());
  Type(dialog.get(), "nameLineEdit", QStringLiteral("Wang"));
  Type(dialog.get(), "idCardLineEdit", QStringLiteral("110105194912310021"));
  Click(dialog.get(), "addPushButton");
  EXPECT_EQ(QApplication::focusWidget(), Child<QLineEdit>(dialog.get(), "idCardLineEdit"));
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), 0);

  auto* id = Child<QLineEdit>(dialog.get(), "idCardLineEdit");
  QTest::keyClick(id, Qt::Key_Backspace);
  QTest::keyClick(id, Qt::Key_X);
  Child<QRadioButton>(dialog.get(), "sexMaleRadioButton")->click();
  Click(dialog.get(), "addPushButton");
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  const QVariantMap info = dialog->subjectInfo();
  EXPECT_EQ(info.value("id_card").toString(), QStringLiteral("11010519491231002x"));
  EXPECT_EQ(info.value("BRTHDAT").toString(), QStringLiteral("1949-12-31"));
  EXPECT_EQ(info.value("SEX").toString(), QStringLiteral("M"));
}

TEST_F(SubjectDialogTest, TypingTheNumberSetsTheBirthDateOnceCompleteAndLeavesTheSex) {
  auto dialog = Make({});
  auto* date = Child<QDateEdit>(dialog.get(), "birthdatDateEdit");
  auto* id = Child<QLineEdit>(dialog.get(), "idCardLineEdit");
  QTest::keyClicks(id, QStringLiteral("1101051949123"));
  EXPECT_EQ(dialog->subjectInfo().value("BRTHDAT").toString(), QString());
  EXPECT_EQ(DateTextPixels(date), 0);
  QTest::keyClick(id, Qt::Key_1);
  EXPECT_EQ(date->date(), QDate(1949, 12, 31));
  EXPECT_EQ(dialog->subjectInfo().value("BRTHDAT").toString(), QStringLiteral("1949-12-31"));
  EXPECT_GT(DateTextPixels(date), 20) << "the date is drawn";
  QTest::keyClicks(id, QStringLiteral("002X"));
  EXPECT_EQ(date->date(), QDate(1949, 12, 31));
  EXPECT_FALSE(Child<QRadioButton>(dialog.get(), "sexMaleRadioButton")->isChecked());
  EXPECT_FALSE(Child<QRadioButton>(dialog.get(), "sexFemaleRadioButton")->isChecked());
  EXPECT_EQ(dialog->subjectInfo().value("SEX").toString(), QString());
  // A number whose characters 7-14 are no date leaves the date alone.
  id->clear();
  QTest::keyClicks(id, QStringLiteral("11010519491332"));
  EXPECT_EQ(date->date(), QDate(1949, 12, 31));
}

struct ModifyCase {
  const char* name;
  QVariant isLocal;  // invalid: missing
  bool removable;
};
void PrintTo(const ModifyCase& c, std::ostream* os) { *os << c.name; }

class ModifyTable : public SubjectDialogTest, public ::testing::WithParamInterface<ModifyCase> {};

TEST_P(ModifyTable, ShowsWhatIsStoredAndLocksNumberAndName) {
  QVariantMap stored{{"AD", "S01"},         {"HXID", "H9"},          {"NAME", "Li"},     {"SUBJIN", "LI"},
                     {"id_card", "11010519491231002X"}, {"BRTHDAT", "1949-12-30"}, {"SEX", "F"},
                     {"ETHNIC", "2"},       {"phone", "123"},        {"address", "Road 1"},
                     {"dm_id", "d1"}};
  if (GetParam().isLocal.isValid()) stored.insert("is_local", GetParam().isLocal);
  auto dialog = Make(stored);
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Modify subject"));
  EXPECT_FALSE(Child<QLineEdit>(dialog.get(), "patientNoLineEdit")->isEnabled());
  EXPECT_FALSE(Child<QLineEdit>(dialog.get(), "nameLineEdit")->isEnabled());
  EXPECT_FALSE(Child<QPushButton>(dialog.get(), "addPushButton")->isVisible());
  EXPECT_TRUE(Child<QPushButton>(dialog.get(), "savePushButton")->isVisible());
  EXPECT_TRUE(Child<QPushButton>(dialog.get(), "deletePushButton")->isVisible());
  EXPECT_EQ(Child<QPushButton>(dialog.get(), "deletePushButton")->isEnabled(), GetParam().removable);
  EXPECT_TRUE(Child<QRadioButton>(dialog.get(), "sexFemaleRadioButton")->isChecked());
  EXPECT_EQ(Child<QComboBox>(dialog.get(), "ethnicComboBox")->currentText(), QStringLiteral("Other"));

  QVariantMap expected = stored;
  expected.remove("dm_id");
  expected.remove("is_local");
  EXPECT_EQ(dialog->subjectInfo(), expected);

  // A bad number keeps the dialog open; a good one saves.
  auto* id = Child<QLineEdit>(dialog.get(), "idCardLineEdit");
  id->clear();
  QTest::keyClicks(id, QStringLiteral("123"));
  Click(dialog.get(), "savePushButton");
  EXPECT_EQ(QApplication::focusWidget(), id);
  EXPECT_TRUE(dialog->isVisible());
  id->clear();
  Click(dialog.get(), "savePushButton");
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_FALSE(dialog->removeRequested);
}

INSTANTIATE_TEST_SUITE_P(Subject, ModifyTable,
                         ::testing::Values(ModifyCase{"local", 1, true}, ModifyCase{"from_server", 0, false},
                                           ModifyCase{"unmarked", QVariant(), false},
                                           ModifyCase{"local_as_text", QStringLiteral("1"), true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SubjectDialogTest, ModifyKeepsAnUnchosenSexAndDateUnchosen) {
  auto dialog = Make({{"AD", "S03"}, {"NAME", "Zhao"}, {"SEX", ""}, {"BRTHDAT", ""}, {"is_local", 1}});
  EXPECT_FALSE(Child<QRadioButton>(dialog.get(), "sexMaleRadioButton")->isChecked());
  EXPECT_FALSE(Child<QRadioButton>(dialog.get(), "sexFemaleRadioButton")->isChecked());
  EXPECT_EQ(dialog->subjectInfo().value("SEX").toString(), QString());
  EXPECT_EQ(dialog->subjectInfo().value("BRTHDAT").toString(), QString());
  auto male = Make({{"AD", "S04"}, {"NAME", "Qian"}, {"SEX", "M"}});
  EXPECT_TRUE(Child<QRadioButton>(male.get(), "sexMaleRadioButton")->isChecked());
}

TEST_F(SubjectDialogTest, RemoveAsksForRemovalAndCancelRejects) {
  auto dialog = Make({{"AD", "S01"}, {"NAME", "Li"}, {"is_local", 1}});
  Click(dialog.get(), "deletePushButton");
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_TRUE(dialog->removeRequested);
  auto other = Make({{"AD", "S01"}, {"NAME", "Li"}, {"is_local", 1}});
  Click(other.get(), "cancelPushButton");
  EXPECT_EQ(other->result(), QDialog::Rejected);
  EXPECT_FALSE(other->removeRequested);
}

TEST_F(SubjectDialogTest, ScaledByOneAndAHalf) {
  SetTotalScale(1.5);
  auto dialog = Make({{"AD", "S01"}, {"NAME", "Li"}, {"is_local", 1}});
  auto* root = Child<QWidget>(dialog.get(), "__tabula_dialog_root_widget__");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->minimumSize(), QSize(812, 482));
  EXPECT_EQ(root->maximumSize(), QSize(812, 482));
  EXPECT_EQ(dialog->size(), QSize(812, 482));
  const struct {
    const char* name;
    QRect design;
  } boxes[] = {
      {"label_6", {20, 20, 72, 32}},         {"patientNoLineEdit", {100, 20, 160, 32}},
      {"label", {270, 20, 72, 32}},          {"hxidLineEdit", {350, 20, 160, 32}},
      {"label_2", {20, 60, 72, 32}},         {"nameLineEdit", {100, 60, 160, 32}},
      {"label_7", {270, 60, 72, 32}},        {"subjinLineEdit", {350, 60, 160, 32}},
      {"label_3", {20, 100, 72, 32}},        {"idCardLineEdit", {100, 100, 160, 32}},
      {"label_8", {270, 100, 72, 32}},       {"birthdatDateEdit", {350, 100, 160, 32}},
      {"label_9", {20, 140, 72, 32}},        {"sexMaleRadioButton", {100, 140, 51, 32}},
      {"sexFemaleRadioButton", {160, 140, 71, 32}}, {"label_10", {270, 140, 72, 32}},
      {"ethnicComboBox", {350, 140, 81, 32}}, {"label_4", {20, 180, 72, 32}},
      {"phoneLineEdit", {100, 180, 160, 32}}, {"label_5", {20, 220, 72, 32}},
      {"addressLineEdit", {100, 220, 411, 32}}, {"layoutWidget", {0, 260, 541, 59}},
  };
  for (const auto& box : boxes) {
    auto* widget = Child<QWidget>(root, box.name);
    ASSERT_NE(widget, nullptr) << box.name;
    EXPECT_EQ(widget->geometry(), Scaled15(box.design.x(), box.design.y(), box.design.width(), box.design.height()))
        << box.name;
  }
  // The fixed buttons, at the right of their row.
  auto* cancel = Child<QPushButton>(root, "cancelPushButton");
  for (const char* name : {"savePushButton", "deletePushButton", "cancelPushButton"})
    EXPECT_EQ(Child<QPushButton>(root, name)->size(), QSize(150, 48)) << name;
  EXPECT_EQ(cancel->geometry().right() + 1, Scaled15(541) - 20);
  EXPECT_EQ(Child<QLabel>(root, "label_6")->alignment(), Qt::AlignRight | Qt::AlignVCenter);
}

}  // namespace
