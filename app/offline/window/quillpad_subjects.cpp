// The main window's subject, synchronisation and account actions: switch,
// add, edit and remove subjects in the project's subject list, start a
// synchronisation with a fresh token, mark an uploaded subject, and sign in
// under another account.
#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QInputDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QSettings>

#include "app/offline/dialogs/zor_select_subject_dialog.h"
#include "app/offline/dialogs/zor_setting_dialog.h"
#include "app/offline/dialogs/zor_subject_dialog.h"
#include "app/offline/window/quillpad.h"
#include "app/offline/window/quillpad_ui.h"
#include "app/offline/zor_api.h"
#include "app/offline/zor_project_data.h"
#include "app/offline/zor_records.h"
#include "app/offline/zor_store.h"
#include "app/offline/zor_store_p.h"
#include "app/viewer/vellum_reader.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/widgets/system/rf_dialogs.h"

namespace {

// Changes to the stored subject list go through changeSubjects: it locks the project's store,
// reads subjects.json, hands the parsed list to a callback and writes it back only when the
// callback returns true. Add, edit, remove and the upload mark each supply such a callback and
// learn details through captured variables. Server, user, project and current subject persist in
// QSettings, while the subject being edited comes from the "subject" property of btnSwitchSubject.
// Switching the subject, synchronising and changing the account stop when saveAndCloseRecord
// fails, so an unsaved record is not left behind.
QSettings Settings() { return QSettings(QStringLiteral("MORROW"), QStringLiteral("Quillpad")); }
QString Setting(const char* key) { return Settings().value(QLatin1String(key)).toString(); }
void Store(const char* key, const QVariant& value) { Settings().setValue(QLatin1String(key), value); }
QString Text(const QVariantMap& map, const char* key) { return map.value(QLatin1String(key)).toString(); }

// An empty folder gives an empty path, not "/subjects.json" at the root of the file system. Pass
// create as true only where a write follows.
QString SubjectsPath(const QString& projectId, bool create) {
  const QString folder = ZOR_GetProjectDataDir(Setting("server"), Setting("user"), projectId, create);
  return folder.isEmpty() ? QString() : folder + QStringLiteral("/subjects.json");
}

QList<QVariantMap> ReadSubjects(const QString& path) {
  return ZOR_ParseSubjectList(RF_ReadFile(path), false, false, QString(), QString());
}

// Gives one line of compact JSON ended by a line feed. The texts are looked up in the "Quillpad"
// context by name, since a free function has no tr() of its own.
QString ActionText() {
  QJsonObject action;
  action.insert(QStringLiteral("action_class"), QCoreApplication::translate("Quillpad", "/Offline-client collection"));
  action.insert(QStringLiteral("action_name"), QCoreApplication::translate("Quillpad", "Synchronize system"));
  return QString::fromUtf8(QJsonDocument(action).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
}

}  // namespace

// Returns true only when the new list was written. The callback gets the list as it is on disk at
// that moment, not as a window last showed it, and returns false to leave the file untouched;
// callers that need the reason for a false must capture it themselves.
bool Quillpad::changeSubjects(const QString& projectId, const std::function<bool(QList<QVariantMap>&)>& change) {
  const QString path = SubjectsPath(projectId, true);
  if (path.isEmpty()) return false;
  // Taken before the read and kept until the return: if another holder of the lock could write
  // between the read and the write here, its change would be lost.
  const auto lock = ZOR_LockProjectStore(Setting("server"), Setting("user"), projectId);
  const QByteArray original = RF_ReadFile(path);
  // A list that is no JSON array stays as it is: written over, the subjects
  // in it would be lost.
  Json::Value root;
  // An empty read counts as an empty list, so a project's first subject can be added. Text that
  // parses to an object, such as {"a":1}, is refused like text that does not parse.
  if (!original.isEmpty() && !(ZOR_ParseJson(original, root) && root.isArray())) return false;
  QList<QVariantMap> subjects = ZOR_ParseSubjectList(original, false, false, QString(), QString());
  if (!change(subjects)) return false;
  const QByteArray bytes = ZOR_SerializeMapList(subjects);
  // An empty serialisation goes with an empty checksum, not with the MD5 of zero bytes.
  const QString md5 =
      bytes.isEmpty() ? QString() : QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
  return ZOR_WriteFileWithMd5(path, bytes, md5);
}

void Quillpad::on_btnSwitchSubject_clicked() {
  if (Setting("user").isEmpty() || Setting("project_id").isEmpty() || Setting("center_id").isEmpty()) return;
  const QList<QVariantMap> subjects = ZOR_ParseSubjectList(RF_ReadFile(SubjectsPath(Setting("project_id"), false)), false,
                                                           true, Setting("center_id"), Setting("trial_group"));
  // With fewer than two subjects in this centre and group there is nothing to switch to, so no
  // dialog opens.
  if (subjects.size() < 2) return;
  QVariantMap chosen;
  {
    // The block destroys the dialog before the record is saved and closed; the choice is copied
    // out first.
    ZORSelectSubjectDialog dialog(this);
    QVariantMap picked;
    connect(&dialog, &ZORSelectSubjectDialog::subject_selected, this, [&picked](const QVariantMap& s) { picked = s; });
    if (dialog.exec() != QDialog::Accepted) return;
    chosen = picked;
    // Accepting the dialog without a subject_selected signal falls back to the list's current row,
    // whose map is stored under Qt::UserRole.
    if (chosen.isEmpty())
      if (auto* list = dialog.findChild<QListWidget*>(); list && list->currentItem())
        chosen = list->currentItem()->data(Qt::UserRole).toMap();
  }
  if (chosen.isEmpty()) return;
  // The open record is left first: kept open, it stays the subject's the
  // window names.
  if (!saveAndCloseRecord()) return;
  showSubject(chosen);
  Store("dm_id", Text(chosen, "dm_id"));
  // Called directly rather than by a signal, and only after the new dm_id is stored.
  on_subjectComboBox_currentIndexChanged(QString());
}

void Quillpad::on_btnAddSubject_clicked() {
  const QVariantMap project = projectComboBox->currentData().toMap();
  const QVariantMap centre = centerComboBox->currentData().toMap();
  if (project.isEmpty() || centre.isEmpty()) return;
  const QString group = groupComboBox->currentData().toString();
  // A damaged list takes no subject: said before anything is typed.
  const QByteArray listed = RF_ReadFile(SubjectsPath(Text(project, "project_id"), false));
  Json::Value parsed;
  if (!listed.isEmpty() && !(ZOR_ParseJson(listed, parsed) && parsed.isArray())) {
    RF_MessageBoxWarning(reader, tr("Tips"),
                         tr("The subject list subjects.json is damaged: no subject can be added until it is "
                            "repaired. Ask your administrator to repair it; the program leaves it as it is."));
    return;
  }
  // Outlives each pass of the loop, so that a failed write does not cost the user the entries. It
  // is empty on the first pass, which therefore opens a blank dialog.
  QVariantMap typed;
  for (;;) {
    QVariantMap subject;
    {
      ZORSubjectDialog dialog(reader, QVariantMap(), this);
      if (!typed.isEmpty()) dialog.showTyped(typed);
      if (dialog.exec() != QDialog::Accepted) return;
      subject = dialog.subjectInfo();
    }
    bool duplicate = false;
    const QDateTime now = QDateTime::currentDateTime();
    // Copied before the callback runs: that adds ids, flags and dates to subject through its
    // reference, and the dialog should get back only what it delivered.
    typed = subject;
    const bool written = changeSubjects(Text(project, "project_id"), [&](QList<QVariantMap>& subjects) {
      // The check runs under the lock on the list just read, so a subject added elsewhere in the
      // meantime is found too. Both AD and NAME must match: the same NAME with another AD is a new
      // subject.
      for (const QVariantMap& other : subjects)
        if (Text(other, "AD") == Text(subject, "AD") && Text(other, "NAME") == Text(subject, "NAME")) {
          duplicate = true;
          return false;
        }
      // The ids are made here and not taken from the dialog; dm_id is the key by which edit,
      // remove and the upload mark find the subject again.
      subject.insert(QStringLiteral("dm_id"), RF_CreateUuidString());
      subject.insert(QStringLiteral("ps_id"), RF_CreateUuidString());
      subject.insert(QStringLiteral("tc_id"), Text(centre, "tc_id"));
      subject.insert(QStringLiteral("trial_group"), group);
      subject.insert(QStringLiteral("is_local"), 1);
      // Marks the subject as changed since its last upload; uploadSubjectSuccess has the mark
      // cleared.
      subject.insert(QStringLiteral("is_modified"), 1);
      subject.insert(QStringLiteral("added_date"), now.toString(QStringLiteral("yyyy-MM-dd")));
      subject.insert(QStringLiteral("modify_date"), now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")));
      subjects.append(subject);
      return true;
    });
    // Tested before written, because a duplicate also makes changeSubjects return false and would
    // otherwise be reported as a failed write, with the dialog opening again.
    if (duplicate) {
      RF_MessageBoxInformation(reader, tr("Tips"), tr("Subject already exists!"));
      return;
    }
    if (written) return;
    // What was typed comes back in the dialog: Add again once the list can
    // be written, or Cancel.
    RF_MessageBoxWarning(reader, tr("Tips"),
                         tr("The subject list could not be written. The subject stays in the dialog: add it again "
                            "once the project folder can be written, or cancel."));
  }
}

void Quillpad::on_btnEditSubject_clicked() {
  const QVariantMap project = projectComboBox->currentData().toMap();
  const QVariantMap current = btnSwitchSubject->property("subject").toMap();
  if (project.isEmpty() || current.isEmpty()) return;
  const QString projectId = Text(project, "project_id");
  // The list is searched by this key and not by position, as it may have changed since the subject
  // was shown.
  const QString key = Text(current, "dm_id");
  QVariantMap edited;
  bool remove = false;
  {
    ZORSubjectDialog dialog(reader, current, this);
    if (dialog.exec() != QDialog::Accepted) return;
    edited = dialog.subjectInfo();
    // Removal is asked for inside the same dialog and also arrives as Accepted, so this flag alone
    // tells the two cases apart. It is read before the dialog is destroyed.
    remove = dialog.removeRequested;
  }
  if (remove) {
    QVariantMap removed;
    const bool written = changeSubjects(projectId, [&](QList<QVariantMap>& subjects) {
      for (int i = 0; i < subjects.size(); ++i) {
        if (Text(subjects[i], "dm_id") != key) continue;
        // Like a removed record, the subject leaves a copy behind first.
        const QString name = key + QLatin1Char('_') +
                             QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz")) +
                             QStringLiteral(".json");
        const QString backup = ZOR_GetBackupDir();
        // Without a backup folder or a written copy the callback returns false and the subject
        // stays in the list. Mode 0600 lets only the file's owner read and write the copy.
        if (backup.isEmpty() ||
            !RF_WriteFileAtomically(backup + QLatin1Char('/') + name, ZOR_SerializeMap(subjects[i]), 0600))
          return false;
        RF_WriteLog(RF_LOG_BACKUP, "%s, %s, %s, %s, %s", Setting("server").toUtf8().constData(),
                    Setting("user").toUtf8().constData(), projectId.toUtf8().constData(),
                    tr("Removing subject: <<%1>>").arg(Text(subjects[i], "NAME")).toUtf8().constData(),
                    name.toUtf8().constData());
        // Taking an entry out shifts the later ones down, so the loop must end here; the copy and
        // the log line have already used subjects[i].
        removed = subjects.takeAt(i);
        return true;
      }
      return false;
    });
    if (!written) {
      if (!removed.isEmpty() || ReadSubjects(SubjectsPath(projectId, false)).size() > 0)
        RF_MessageBoxWarning(reader, tr("Tips"), tr("The subject was not removed: its backup copy could not be written."));
      return;
    }
    // Clears the button, its property and the stored dm_id together, so none of them names the
    // removed subject. With the property empty, a further click on Edit returns at once.
    btnSwitchSubject->setText(QString());
    btnSwitchSubject->setProperty("subject", QVariantMap());
    Store("dm_id", QString());
    return;
  }
  QVariantMap stored;
  const bool written = changeSubjects(projectId, [&](QList<QVariantMap>& subjects) {
    // Finds the entry as it is on disk now; the members copied below come from it and not from the
    // map the window held.
    for (const QVariantMap& subject : subjects)
      if (Text(subject, "dm_id") == key) {
        stored = subject;
        break;
      }
    edited.insert(QStringLiteral("dm_id"), key);
    // The dialog's map replaces the whole entry below, so the members listed here have to be
    // carried over or their stored values would be lost.
    for (const char* member : {"ps_id", "tc_id", "trial_group", "is_local", "added_date"})
      edited.insert(QLatin1String(member), stored.value(QLatin1String(member)));
    edited.insert(QStringLiteral("is_modified"), 1);
    // The time of this edit, not the stored one.
    edited.insert(QStringLiteral("modify_date"),
                  QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")));
    for (QVariantMap& subject : subjects)
      if (Text(subject, "dm_id") == key) subject = edited;
    return true;
  });
  if (!written) {
    RF_MessageBoxWarning(reader, tr("Tips"), tr("The subject list could not be written."));
    return;
  }
  // By now edited also holds the members added in the callback, which captured it by reference, so
  // the button carries the same map as the list.
  btnSwitchSubject->setProperty("subject", edited);
  on_subjectComboBox_currentIndexChanged(QString());
}

void Quillpad::on_btnSyncSystem_clicked() {
  const QString server = Setting("server"), user = Setting("user");
  const int userType = Setting("user_type").toInt();
  // No password is stored: the one of this program's login, or (after an
  // offline login) asked once.
  QString password = loginPassword;
  if (password.isEmpty()) {
    bool ok = false;
    password = QInputDialog::getText(this, tr("Tips"), tr("Password of %1 for the synchronisation:").arg(user),
                                     QLineEdit::Password, QString(), &ok);
    if (!ok || password.isEmpty()) return;
  }
  QString token, message;
  // User type 1 signs in as a subject, any other type as a user; in both cases 0 means success and
  // message may hold the server's reason.
  const int result = userType == 1 ? ZOR_FetchSubjectToken(server, user, password, token, message)
                                   : ZOR_FetchUserToken(server, user, password, token, message);
  if (result != 0) {
    RF_MessageBoxInformation(reader, tr("Tips"), message.isEmpty() ? tr("User login failed!") : message);
    return;
  }
  // Kept only once a token has come back, so a password mistyped at the prompt is asked for again
  // at the next try.
  loginPassword = password;
  // Comes after the login, so that a refused password leaves the open record as it is.
  if (!saveAndCloseRecord()) {
    // The run does not start: its token is given back.
    ZOR_Logout(nullptr, nullptr, server, token);
    return;
  }
  addAuditLog(server, token, user, QString(), userType, QStringLiteral("synchronize_system"), ActionText(),
              tr("Start synchronize system..."));
  // Disabled before the thread starts, so a second click cannot start another run over this one.
  ui->btnSyncSystem->setEnabled(false);
  // The token and the emptied error list must be in place before start(), since the thread may run
  // at once.
  syncThread.token = token;
  syncThread.errorList.clear();
  syncThread.start(QThread::InheritPriority);
}

void Quillpad::uploadSubjectSuccess(const QVariantMap& subject) {
  QVariantMap uploaded = subject;
  // The comparison below takes whole maps, so this extra member would make the sent subject differ
  // from a stored one that lacks it.
  uploaded.remove(QStringLiteral("uploaded_md5"));
  // The mark goes only when the stored subject is still the one sent: an
  // edit during the run stays marked for the next one.
  changeSubjects(Setting("project_id"), [&](QList<QVariantMap>& subjects) {
    for (const QVariantMap& stored : subjects) {
      if (Text(stored, "dm_id") != Text(uploaded, "dm_id")) continue;
      // One differing member is enough, such as a modify_date renewed by an edit during the run.
      // Returning false then leaves the file unwritten.
      if (stored != uploaded) return false;
      // May alter the list this loop is walking, so the return must follow directly, without
      // another step of the loop.
      ZOR_ClearSubjectModified(subjects, uploaded);
      return true;
    }
    return false;
  });
  // Reached on every path, also when the mark was kept or the list could not be written.
  syncThread.acknowledgeUpload();
}

void Quillpad::on_btnConfig_clicked() {
  // Runs before the window hides: if the record cannot be saved, the window stays open under the
  // present account.
  if (!saveAndCloseRecord()) return;
  hide();
  int failures = 0;
  while (true) {
    ZORSettingDialog dialog;
    if (dialog.exec() == QDialog::Accepted) {
      loginPassword = dialog.loginPassword();
      break;
    }
    // A dialog closed by the user ends the program at once. Otherwise the first and second
    // failures open a new dialog, and the third, with failures at 3, ends it.
    if (dialog.closedByUser || ++failures >= 3) {
      close();
      if (quitApplication)
        quitApplication();
      else
        QCoreApplication::quit();
      return;
    }
  }
  ui->btnAddSubject->hide();
  ui->btnEditSubject->hide();
  show();
  // The flag is up only while the project list reloads. The project slot is then called once by
  // hand, after the flag has dropped, for the project the box now shows.
  building = true;
  emit projectListReloadRequested();
  building = false;
  on_projectComboBox_currentIndexChanged(projectComboBox->currentText());
  checkForUpdate(false);
}
