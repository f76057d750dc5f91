// The client's settings dialogs: the system settings (server, language,
// default font) and the advanced settings (data folders, cache, backup).
#pragma once

#include "reader/framework/widgets/dialogs/cmw_dialog.h"

class QComboBox;
class QFontComboBox;
class QLineEdit;
class QPushButton;
class ZORBrowserWindow;

class CORVIDSettingDialog : public CMW_Dialog {
  Q_OBJECT

 public:
  explicit CORVIDSettingDialog(ZORBrowserWindow* window = nullptr);

  bool ServerChanged() const { return m_serverChanged; }
  bool LanguageChanged() const { return m_languageChanged; }
  QComboBox* ServerComboBox() const { return m_serverComboBox; }
  QComboBox* LanguageComboBox() const { return m_languageComboBox; }
  QFontComboBox* DefaultFontComboBox() const { return m_defaultFontComboBox; }
  QPushButton* OkButton() const { return m_okButton; }

 private slots:
  void on_okButton_clicked();

 private:
  QComboBox* m_serverComboBox = nullptr;
  QComboBox* m_languageComboBox = nullptr;
  QFontComboBox* m_defaultFontComboBox = nullptr;
  QPushButton* m_okButton = nullptr;
  bool m_serverChanged = false;
  bool m_languageChanged = false;
};

class CORVIDAdvancedSettingDialog : public CMW_Dialog {
  Q_OBJECT

 public:
  explicit CORVIDAdvancedSettingDialog(QObject* app = nullptr);

  QLineEdit* BackupPathLineEdit() const { return m_backupPathLineEdit; }
  QLineEdit* BackupDaysLineEdit() const { return m_backupDaysLineEdit; }
  QPushButton* ClearButton() const { return m_clearButton; }
  QPushButton* OkButton() const { return m_okButton; }

 private slots:
  void on_clearBrowserCacheButton_clicked();
  void on_chooseBackupPathButton_clicked();
  void on_okButton_clicked();

 private:
  QLineEdit* m_backupPathLineEdit = nullptr;
  QLineEdit* m_backupDaysLineEdit = nullptr;
  QPushButton* m_clearButton = nullptr;
  QPushButton* m_okButton = nullptr;
};

// Writes the settings store out; on failure a warning is shown and false
// returned, so that a dialog does not close as saved.
bool CORVID_SyncSettingsOrWarn(QWidget* parent);

// Runs the system settings dialog for the window; once saved, a changed
// language gets the restart hint and the main page takes the default font.
// The window then reloads the server page and checks for updates.
int CORVID_RunSettingDialog(ZORBrowserWindow* window);
