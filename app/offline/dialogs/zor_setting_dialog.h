// The offline program's login dialog: server, user (or, for a trial subject,
// the ID-card number), password and interface language. Online it logs in on
// the server, refreshes the project list and the cached login; without a
// usable reply it checks the password against the cached verifier, so the
// program works with no network.
//
// One dialog serves one attempt: the caller constructs it (it shows itself
// maximised), runs exec() and reads the outcome:
//   - Accepted: logged in; the settings "server", "user" and "user_type" (0
//     site user, 1 trial subject) name the account, and loginPassword() holds
//     the typed password for the synchronisation's fresh token (memory only:
//     it is never written anywhere).
//   - Rejected with closedByUser: Exit or the window closed; leave.
//   - Rejected otherwise (a failed attempt, or Escape): show a fresh dialog,
//     which offers the server and user of this attempt.
#pragma once

#include <QDialog>
#include <QString>

class QCloseEvent;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class ZORSettingDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ZORSettingDialog(QWidget* parent = nullptr);

  // Set by Exit and by closing the window; Escape leaves it clear.
  bool closedByUser = false;

  // The password of the accepted login; empty before.
  QString loginPassword() const { return acceptedPassword; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void on_okButton_clicked();
  void on_cancelButton_clicked();

 private:
  void buildWidgets();
  void applyLook();
  void fillFields();
  // Server and user join their histories, the language is switched and the
  // dialog accepted.
  void acceptLogin(const QString& server, const QString& user, const QString& password);
  void switchLanguage();
  // The project list of a fresh token, rewritten only when its MD5 changed.
  void storeProjectList(const QString& server, const QString& user, const QString& token);

  QWidget* rootWidget = nullptr;
  QLabel* serverIcon = nullptr;
  QLabel* userIcon = nullptr;
  QLabel* passwordIcon = nullptr;
  QComboBox* serverComboBox = nullptr;
  QComboBox* userComboBox = nullptr;
  QLineEdit* passwordLineEdit = nullptr;
  QComboBox* languageComboBox = nullptr;
  QPushButton* okButton = nullptr;
  QPushButton* cancelButton = nullptr;
  // Shown while a call to the server waits.
  QLabel* waitLabel = nullptr;
  QString acceptedPassword;
};
