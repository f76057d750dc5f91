// The identifying record of one trial subject: patient number, medical
// record number, name, initials, ID-card number, birth date, sex, nation,
// phone and address. The dialog only collects and checks the values; the
// main window stores them.
//
// An empty record opens it in add mode (Add and Cancel), a non-empty one in
// modify mode (Save, Remove and Cancel; patient number and name locked;
// Remove only for a subject made on this machine, "is_local" 1). Invalid
// input shows no message: the focus moves to the field and the dialog stays
// open. Nothing is invented: a birth date or sex nobody gave is "" in the
// record.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QVariantMap>

#include "reader/framework/widgets/dialogs/cmw_dialog.h"

class QButtonGroup;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class ZORSubjectDialog : public CMW_Dialog {
  Q_OBJECT
 public:
  ZORSubjectDialog(CRF_Reader* host, const QVariantMap& subject, QWidget* parent = nullptr);

  // The ten keys "AD", "HXID", "NAME", "SUBJIN", "id_card", "BRTHDAT"
  // ("yyyy-MM-dd", "" while no date is set), "SEX" ("M", "F" or ""),
  // "ETHNIC" ("" Unknown, "1" Han, "2" Other), "phone", "address", built
  // from the fields now.
  QVariantMap subjectInfo() const;
  // An Add dialog showing what was typed into an earlier one (whose subject
  // could not be written), to add again.
  void showTyped(const QVariantMap& typed) { fillFrom(typed); }
  // True when the dialog was accepted through Remove.
  bool removeRequested = false;

  // The check of a Chinese citizen identity number (GB 11643-1999), after
  // converting the text to the local 8-bit encoding: 0 valid; -1 not 18
  // characters (a 15-character number is upgraded first); -2 a non-digit
  // among the first 17; -3 wrong check character (a lower-case "x" counts
  // as "X"); -4 region outside 11 to 65; -5 not a valid birth date up to
  // today in UTC.
  static int checkIdCardNumber(const QString& text);
  static int checkIdCardNumber(const QString& text, const QDate& todayUtc);
  // First 6 characters, "19", the remaining 9, then the check character.
  static QByteArray idCard15To18(const QByteArray& number);
  // The MOD 11-2 check character of the first 17 digits.
  static char idCardCheckCode(const QByteArray& number);
  // "YYYYMMDD": year from 1900 to today's, not after today, a real day.
  static bool isValidIdCardBirthDate(const QByteArray& date, const QDate& todayUtc);

 private slots:
  void on_idCardLineEdit_textChanged(const QString& text);
  void on_addPushButton_clicked();
  void on_savePushButton_clicked();
  void on_deletePushButton_clicked();

 private:
  void buildWidgets();
  void fillFrom(const QVariantMap& subject);
  // The ID-card field is empty or valid; otherwise it takes the focus.
  bool idCardAcceptable();
  bool hasBirthDate() const;

  QVariantMap subject;
  QWidget* rootWidget = nullptr;
  QWidget* layoutWidget = nullptr;
  QLineEdit* patientNoLineEdit = nullptr;
  QLineEdit* hxidLineEdit = nullptr;
  QLineEdit* nameLineEdit = nullptr;
  QLineEdit* subjinLineEdit = nullptr;
  QLineEdit* idCardLineEdit = nullptr;
  QDateEdit* birthdatDateEdit = nullptr;
  QRadioButton* sexMaleRadioButton = nullptr;
  QRadioButton* sexFemaleRadioButton = nullptr;
  QButtonGroup* sexGroup = nullptr;
  QComboBox* ethnicComboBox = nullptr;
  QLineEdit* phoneLineEdit = nullptr;
  QLineEdit* addressLineEdit = nullptr;
  QPushButton* addPushButton = nullptr;
  QPushButton* savePushButton = nullptr;
  QPushButton* deletePushButton = nullptr;
  QPushButton* cancelPushButton = nullptr;
  QList<QWidget*> scaledChildren;
};
