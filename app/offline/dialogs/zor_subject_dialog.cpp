/*
 * Builds the subject form by hand, fills it from a record and turns the fields back into a record.
 * The constructor's steps depend on their order: the widgets are made, then scaled, then
 * configured and connected by name, and only then filled, because filling relies on a connected
 * slot. The button slots either accept the dialog or move the focus and leave it open. After an
 * accepted run the caller reads subjectInfo() and removeRequested. The identity-number functions
 * are static and use no widget, so they can be called without a dialog.
 */
#include "app/offline/dialogs/zor_subject_dialog.h"

#include <QButtonGroup>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>

#include "app/offline/dialogs/zor_dialog_layout.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"

namespace {

// The date editor's "no date": its minimum, shown blank. Earlier than any
// birth date an identity number can carry.
const QDate kNoDate(1752, 9, 14);

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool AllDigits(const QByteArray& bytes) {
  for (char c : bytes)
    if (c < '0' || c > '9') return false;
  // Empty input is refused too, so a caller that goes on to toInt() has at least one digit.
  return !bytes.isEmpty();
}

}  // namespace

ZORSubjectDialog::ZORSubjectDialog(CRF_Reader* host, const QVariantMap& record, QWidget* parent)
    : CMW_Dialog(host, parent), subject(record) {
  // Must come first: until it has run, every widget pointer used below is null.
  buildWidgets();
  ZOR_ScaleAndCentre(this, rootWidget);
  for (QWidget* child : scaledChildren) RF_ScaleWidgetByDpi(child);
  for (QPushButton* button : {addPushButton, savePushButton, deletePushButton, cancelPushButton})
    ZOR_ScaleMinMaxSize(button);
  rootWidget->setStyleSheet(
      QStringLiteral("QWidget#__tabula_dialog_root_widget__  {background-color:#e5e5e5;border:2px solid #e3e3e3;}"));

  sexGroup = new QButtonGroup(this);
  // With an exclusive group a click can swap the choice but not clear it, so once a sex is chosen
  // the user cannot go back to none in this dialog.
  sexGroup->setExclusive(true);
  sexGroup->addButton(sexMaleRadioButton);
  sexGroup->addButton(sexFemaleRadioButton);
  birthdatDateEdit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  birthdatDateEdit->setCalendarPopup(true);
  // Blank until a date is chosen or read from the ID card.
  birthdatDateEdit->setMinimumDate(kNoDate);
  // Qt shows this text whenever the date equals the minimum. It has to be a blank rather than an
  // empty string, because an empty one switches the feature off and the sentinel date would show.
  birthdatDateEdit->setSpecialValueText(QStringLiteral(" "));
  birthdatDateEdit->setDate(kNoDate);
  // A blank editor opens its calendar on this year, not on the sentinel's.
  birthdatDateEdit->calendarWidget()->setCurrentPage(QDate::currentDate().year(), QDate::currentDate().month());

  connect(cancelPushButton, &QPushButton::clicked, this, &QDialog::reject);
  // Connects the on_<object name>_<signal> slots, so it needs the object names set in
  // buildWidgets() and must run before fillFrom(), whose ID-card text reaches the birth date
  // through such a slot. Renaming a widget's object name silently cuts its slot off.
  QMetaObject::connectSlotsByName(this);

  if (!subject.isEmpty()) {
    fillFrom(subject);
    patientNoLineEdit->setEnabled(false);
    nameLineEdit->setEnabled(false);
    // A record without "is_local" reads as 0, which leaves Remove disabled.
    deletePushButton->setEnabled(subject.value(QStringLiteral("is_local")).toInt() != 0);
    setWindowTitle(tr("Modify subject"));
    addPushButton->hide();
  } else {
    setWindowTitle(tr("Add subject"));
    patientNoLineEdit->setFocus();
    savePushButton->hide();
    deletePushButton->hide();
  }
}

// Places everything at unscaled coordinates on a 541 by 321 root. Widgets made through label,
// place or edit are also added to scaledChildren, which the constructor then walks to scale them;
// a widget added without these helpers would keep its unscaled size.
void ZORSubjectDialog::buildWidgets() {
  setObjectName(QStringLiteral("ZORSubjectDialog"));
  resize(541, 321);
  setWindowTitle(tr("Subject Information"));
  rootWidget = new QWidget(this);
  rootWidget->setObjectName(ZOR_DialogRootName());
  rootWidget->setGeometry(0, 0, 541, 321);
  rootWidget->setMinimumSize(541, 321);
  rootWidget->setMaximumSize(541, 321);

  auto label = [&](const char* name, const QString& text, const QRect& geometry) {
    auto* l = new QLabel(text, rootWidget);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(geometry);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    scaledChildren << l;
  };
  auto place = [&](QWidget* widget, const char* name, const QRect& geometry) {
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(geometry);
    scaledChildren << widget;
  };
  auto edit = [&](const char* name, const QRect& geometry) {
    auto* e = new QLineEdit(rootWidget);
    place(e, name, geometry);
    return e;
  };

  label("label_6", tr("AD(*):"), QRect(20, 20, 72, 32));
  patientNoLineEdit = edit("patientNoLineEdit", QRect(100, 20, 160, 32));
  label("label", tr("MRN:"), QRect(270, 20, 72, 32));
  hxidLineEdit = edit("hxidLineEdit", QRect(350, 20, 160, 32));
  label("label_2", tr("Name(*):"), QRect(20, 60, 72, 32));
  nameLineEdit = edit("nameLineEdit", QRect(100, 60, 160, 32));
  label("label_7", tr("Initials:"), QRect(270, 60, 72, 32));
  subjinLineEdit = edit("subjinLineEdit", QRect(350, 60, 160, 32));
  label("label_3", tr("ID:"), QRect(20, 100, 72, 32));
  idCardLineEdit = edit("idCardLineEdit", QRect(100, 100, 160, 32));
  label("label_8", tr("Birth Date:"), QRect(270, 100, 72, 32));
  birthdatDateEdit = new QDateEdit(rootWidget);
  place(birthdatDateEdit, "birthdatDateEdit", QRect(350, 100, 160, 32));
  label("label_9", tr("Sex:"), QRect(20, 140, 72, 32));
  sexMaleRadioButton = new QRadioButton(tr("Male"), rootWidget);
  place(sexMaleRadioButton, "sexMaleRadioButton", QRect(100, 140, 51, 32));
  sexFemaleRadioButton = new QRadioButton(tr("Female"), rootWidget);
  place(sexFemaleRadioButton, "sexFemaleRadioButton", QRect(160, 140, 71, 32));
  label("label_10", tr("Nation:"), QRect(270, 140, 72, 32));
  ethnicComboBox = new QComboBox(rootWidget);
  place(ethnicComboBox, "ethnicComboBox", QRect(350, 140, 81, 32));
  // The position in this list is the stored "ETHNIC" code (Han is 1, Other is 2), so reordering or
  // inserting entries changes what existing records mean.
  ethnicComboBox->addItems({tr("Unknown"), tr("Han"), tr("Other")});
  label("label_4", tr("Phone:"), QRect(20, 180, 72, 32));
  phoneLineEdit = edit("phoneLineEdit", QRect(100, 180, 160, 32));
  label("label_5", tr("Address:"), QRect(20, 220, 72, 32));
  addressLineEdit = edit("addressLineEdit", QRect(100, 220, 411, 32));

  layoutWidget = new QWidget(rootWidget);
  // Only the container joins scaledChildren. The buttons inside are positioned by the layout, and
  // the constructor handles their fixed size separately.
  place(layoutWidget, "layoutWidget", QRect(0, 260, 541, 59));
  auto* buttons = new QHBoxLayout(layoutWidget);
  buttons->setObjectName(QStringLiteral("horizontalLayout"));
  buttons->setSpacing(6);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  auto button = [&](const char* name, const QString& text) {
    auto* b = new QPushButton(text, layoutWidget);
    b->setObjectName(QLatin1String(name));
    b->setFixedSize(100, 32);
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter typed in a line edit
    // could then click one of them.
    b->setAutoDefault(false);
    buttons->addWidget(b);
    return b;
  };
  addPushButton = button("addPushButton", tr("Add"));
  savePushButton = button("savePushButton", tr("Save"));
  deletePushButton = button("deletePushButton", tr("Remove"));
  cancelPushButton = button("cancelPushButton", tr("Cancel"));
  buttons->addItem(new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
}

// A key missing from the record empties its text field. Birth date and sex are different: they are
// touched only when the record holds a usable value.
void ZORSubjectDialog::fillFrom(const QVariantMap& record) {
  auto text = [&](const char* key) { return record.value(QLatin1String(key)).toString(); };
  patientNoLineEdit->setText(text("AD"));
  hxidLineEdit->setText(text("HXID"));
  nameLineEdit->setText(text("NAME"));
  subjinLineEdit->setText(text("SUBJIN"));
  // Filling the ID-card field sets the birth date from it; the stored date
  // below has the last word.
  idCardLineEdit->setText(text("id_card"));
  phoneLineEdit->setText(text("phone"));
  addressLineEdit->setText(text("address"));
  const QDate birth = QDate::fromString(text("BRTHDAT"), QStringLiteral("yyyy-MM-dd"));
  if (birth.isValid()) birthdatDateEdit->setDate(birth);
  // What is stored shows; a sex nobody gave stays unchosen.
  const QString sex = text("SEX");
  if (sex == QLatin1String("M")) sexMaleRadioButton->setChecked(true);
  if (sex == QLatin1String("F")) sexFemaleRadioButton->setChecked(true);
  const int ethnic = text("ETHNIC").toInt();
  // Text that is no number becomes 0, and a code outside the list, such as 7, also falls back to
  // 0, Unknown.
  ethnicComboBox->setCurrentIndex(ethnic >= 0 && ethnic < ethnicComboBox->count() ? ethnic : 0);
}

// The sentinel is the editor's minimum, so comparing with the minimum tells a chosen date from the
// blank one.
bool ZORSubjectDialog::hasBirthDate() const { return birthdatDateEdit->date() != birthdatDateEdit->minimumDate(); }

// Holds just the form's own keys; others from the opening record, such as "is_local", are not
// carried over, so a caller that needs them must keep them itself.
QVariantMap ZORSubjectDialog::subjectInfo() const {
  QVariantMap info;
  info.insert(QStringLiteral("AD"), patientNoLineEdit->text());
  info.insert(QStringLiteral("HXID"), hxidLineEdit->text());
  info.insert(QStringLiteral("NAME"), nameLineEdit->text());
  info.insert(QStringLiteral("SUBJIN"), subjinLineEdit->text());
  info.insert(QStringLiteral("id_card"), idCardLineEdit->text());
  info.insert(QStringLiteral("BRTHDAT"),
              hasBirthDate() ? birthdatDateEdit->date().toString(QStringLiteral("yyyy-MM-dd")) : QString());
  QString sex;
  if (sexMaleRadioButton->isChecked()) sex = QStringLiteral("M");
  if (sexFemaleRadioButton->isChecked()) sex = QStringLiteral("F");
  info.insert(QStringLiteral("SEX"), sex);
  const int ethnic = ethnicComboBox->currentIndex();
  // Covers both Unknown at index 0 and no selection at -1.
  info.insert(QStringLiteral("ETHNIC"), ethnic <= 0 ? QString() : QString::number(ethnic));
  info.insert(QStringLiteral("phone"), phoneLineEdit->text());
  info.insert(QStringLiteral("address"), addressLineEdit->text());
  return info;
}

// Characters 7 to 14 of an 18-character number are the birth date: "19900307" there sets
// 1990-03-07. The slot runs on every edit, and while those characters do not form a date the
// editor keeps what it shows.
void ZORSubjectDialog::on_idCardLineEdit_textChanged(const QString& text) {
  const QDate birth = QDate::fromString(text.mid(6, 8), QStringLiteral("yyyyMMdd"));
  if (birth.isValid()) birthdatDateEdit->setDate(birth);
}

bool ZORSubjectDialog::idCardAcceptable() {
  // The number is optional, so an empty field passes without a check.
  if (idCardLineEdit->text().isEmpty() || checkIdCardNumber(idCardLineEdit->text()) == 0) return true;
  idCardLineEdit->setFocus();
  return false;
}

// Checks run in form order, and the first field that fails takes the focus.
void ZORSubjectDialog::on_addPushButton_clicked() {
  if (patientNoLineEdit->text().isEmpty()) {
    patientNoLineEdit->setFocus();
    return;
  }
  if (nameLineEdit->text().isEmpty()) {
    nameLineEdit->setFocus();
    return;
  }
  if (!idCardAcceptable()) return;
  accept();
}

void ZORSubjectDialog::on_savePushButton_clicked() {
  // Number and name are not checked here because modify mode locks both fields.
  if (!idCardAcceptable()) return;
  accept();
}

void ZORSubjectDialog::on_deletePushButton_clicked() {
  // Set before accept(), which ends the dialog's run, so the caller finds it when exec() returns.
  // The ID card is not checked, since a subject may be removed whatever the field holds.
  removeRequested = true;
  accept();
}

// ---- the identity number

int ZORSubjectDialog::checkIdCardNumber(const QString& text) {
  return checkIdCardNumber(text, QDateTime::currentDateTimeUtc().date());
}

// The first failing check decides the result, so a number with a letter and a bad region gives -2,
// not -4. The order also guards the later steps: region and date are cut out only once the length
// and the digits are known to be right.
int ZORSubjectDialog::checkIdCardNumber(const QString& text, const QDate& todayUtc) {
  // Sizes below count bytes, not characters, so a character outside ASCII may count more than
  // once.
  QByteArray number = text.toLocal8Bit();
  // The upgrade appends a computed check character, so a 15-character input cannot fail with -3.
  if (number.size() == 15) number = idCard15To18(number);
  if (number.size() != 18) return -1;
  if (!AllDigits(number.left(17))) return -2;
  const char last = number.at(17) == 'x' ? 'X' : number.at(17);
  if (last != idCardCheckCode(number)) return -3;
  const int region = number.left(2).toInt();
  if (region < 11 || region > 65) return -4;
  if (!isValidIdCardBirthDate(number.mid(6, 8), todayUtc)) return -5;
  return 0;
}

QByteArray ZORSubjectDialog::idCard15To18(const QByteArray& number) {
  // 6 + 2 + 9 gives 17 characters. The old form has a two-digit year, so "900307" becomes
  // "19900307"; the check character is computed over these 17 and makes the 18th.
  QByteArray upgraded = number.left(6) + "19" + number.mid(6, 9);
  upgraded.append(idCardCheckCode(upgraded));
  return upgraded;
}

// Each digit is multiplied by its position's weight, and the sum modulo 11 picks the character.
// "11" followed by fifteen zeros gives 7 + 9 = 16, remainder 5, so '7'. Remainder 2 gives 'X',
// which is why the last place may be a letter.
char ZORSubjectDialog::idCardCheckCode(const QByteArray& number) {
  static constexpr int kWeights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
  static constexpr char kCodes[] = "10X98765432";
  int sum = 0;
  // Stopping at 17 leaves out an existing check character, so the 17 characters of an upgrade and
  // a full 18 give the same result.
  for (int i = 0; i < 17 && i < number.size(); ++i) {
    const char c = number.at(i);
    // Only digits count; the caller refuses anything else before it matters.
    if (c >= '0' && c <= '9') sum += (c - '0') * kWeights[i];
  }
  return kCodes[sum % 11];
}

bool ZORSubjectDialog::isValidIdCardBirthDate(const QByteArray& date, const QDate& todayUtc) {
  if (date.size() != 8 || !AllDigits(date)) return false;
  const int year = date.left(4).toInt();
  const int month = date.mid(4, 2).toInt();
  const int day = date.mid(6, 2).toInt();
  if (year < 1900 || year > todayUtc.year()) return false;
  // In the fixed YYYYMMDD form, numeric order is date order: 20240229 is less than 20240301.
  const int whole = date.toInt();
  const int today = todayUtc.year() * 10000 + todayUtc.month() * 100 + todayUtc.day();
  if (whole > today) return false;
  // Must stand before the table lookup, where month 0 or 13 would index outside kDays.
  if (month < 1 || month > 12) return false;
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int length = month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
  return day >= 1 && day <= length;
}
