// The main window's cascade of choices (project, centre, group, subject,
// visit), the hand-over of a project and of an opened record to the reader,
// and the record list built from the local stores.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLayout>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QUrl>

#include "app/offline/window/quillpad.h"
#include "app/offline/window/quillpad_widgets.h"
#include "app/offline/window/zor_dict_widget.h"
#include "app/offline/window/zor_image_viewer.h"
#include "app/offline/zor_project_data.h"
#include "app/offline/zor_record_list.h"
#include "app/offline/zor_records.h"
#include "app/offline/zor_store.h"
#include "app/offline/zor_store_p.h"
#include "app/viewer/vellum_reader.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/export/rf_form_config.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/security/rf_certificate.h"
#include "reader/framework/security/rf_seal.h"
#include "reader/framework/widgets/system/rf_dialogs.h"

namespace {

// The loaders pass state on through QSettings: a loader reads the keys stored before it, fills its
// box, and writes back the choice that really took effect. Hence they run from project down to
// visit. A navigation slot first gets the open record saved and closed, stores the new choice,
// then refills what depends on it with the building flag set and ends by rebuilding the row list.
// Selecting a row, by hand or through that rebuild, works out the file and form for it and opens
// them in the reader, while the open... members keep the context the record was opened with.
const QString kOrganisation = QStringLiteral("MORROW");
const QString kApplication = QStringLiteral("Quillpad");

// A key that was never stored reads as an empty string, which the callers treat as "nothing
// chosen".
QString Setting(const char* key) {
  const QSettings settings(kOrganisation, kApplication);
  return settings.value(QLatin1String(key)).toString();
}

// QSettings objects for the same organisation and application share their values within the
// process, so a Setting() call right after this sees the new value.
void Store(const char* key, const QString& value) {
  QSettings settings(kOrganisation, kApplication);
  settings.setValue(QLatin1String(key), value);
}

// For such a user the login name is itself a subject's id_card: the subject is found by that match
// and not by the stored dm_id.
bool IsTrialSubject() { return Setting("user_type") == QLatin1String("1"); }

QString Text(const QVariantMap& map, const char* key) { return map.value(QLatin1String(key)).toString(); }

// A missing key or text that is not a number gives 0, so an absent flag reads as not set.
int Number(const QVariantMap& map, const char* key) { return map.value(QLatin1String(key)).toInt(); }

// The length is counted in UTF-16 units, not characters: a character outside the basic plane
// counts as two.
vl_widestring Wide(const QString& text) {
  const std::u16string utf16 = text.toStdU16String();
  return vl_widestring::construct(utf16.data(), static_cast<int32_t>(utf16.size()));
}

// An empty folder must give an empty path: joining it anyway would give "/name", a file in the
// root directory.
QString UserFile(const QString& server, const QString& user, const QString& name) {
  const QString folder = ZOR_GetUserDataDir(server, user, false);
  return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
}

QString ProjectFile(const QString& server, const QString& user, const QString& projectId, const QString& name) {
  const QString folder = ZOR_GetProjectDataDir(server, user, projectId, false);
  return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
}

// With no user folder the result is empty bytes and no file is read, so callers pass it to the
// parsers without a check of their own.
QByteArray ReadUserFile(const QString& server, const QString& user, const QString& name) {
  const QString path = UserFile(server, user, name);
  return path.isEmpty() ? QByteArray() : RF_ReadFile(path);
}

QByteArray ReadProjectFile(const QString& server, const QString& user, const QString& projectId, const QString& name) {
  const QString path = ProjectFile(server, user, projectId, name);
  return path.isEmpty() ? QByteArray() : RF_ReadFile(path);
}

}  // namespace

// ---- the user's seal --------------------------------------------------------------------------------

bool QuillpadAddUserSeal(VellumReader* reader, const QString& ownerId, const QString& ownerName,
                         const QByteArray& certificate, const QByteArray& keyFile) {
  // Every exit that returns false comes before store->Add, so a failure leaves the seal store as
  // it was.
  if (!reader || certificate.isEmpty() || keyFile.isEmpty()) return false;
  CRF_SealStore* store = reader->GetCertificateStore();
  if (!store) return false;
  // The BIO reads the byte array in place without copying it, so certificate must outlive it; it
  // is freed straight after the parse.
  BIO* bio = BIO_new_mem_buf(certificate.constData(), certificate.size());
  if (!bio) return false;
  X509* x509 = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  // A failed parse leaves entries in OpenSSL's error queue for this thread; left there, they could
  // be taken for the failure of a later, unrelated call.
  ERR_clear_error();
  if (!x509) return false;
  // The certificate remains this function's to free until the seal takes it: the exit for an empty
  // name frees it by hand while holder still exists.
  CRF_Certificate holder(x509, false);
  const vl_widestring commonName = holder.GetCommonName();
  if (commonName.is_empty()) {
    X509_free(x509);
    return false;
  }
  auto seal = std::make_unique<CRF_Seal>(commonName, RF_SEAL_DELIVERED);
  seal->owner = Wide(ownerId);
  // An empty ownerName falls back to the certificate's common name; applyProjectToReader passes an
  // empty one and relies on this.
  seal->label = ownerName.isEmpty() ? commonName : Wide(ownerName);
  seal->certificate = x509;
  // The key file is kept as raw bytes; nothing here opens it or checks that it belongs to the
  // certificate.
  seal->key_file_bytes.append_bytes(keyFile.constData(), static_cast<uint32_t>(keyFile.size()));
  float dpiX = 300.0f, dpiY = 300.0f;
  // The image is optional: without a mask the seal is still added, just with no picture set. The
  // resolutions start at 300 and go in by pointer, so SetImage gets whatever they hold after the
  // call.
  if (vl_dib* mask = holder.GetSealMask(&dpiX, &dpiY)) seal->SetImage(mask, dpiX, dpiY);
  store->Add(seal.release());
  return true;
}

// ---- the navigation lists ---------------------------------------------------------------------------

void Quillpad::loadProjects() {
  // Clearing and filling a combo box emits currentIndexChanged. The loaders do not set the
  // building flag themselves, so the caller has to, or the slots would run the cascade on a
  // half-filled box.
  projectComboBox->clear();
  const QString server = Setting("server"), user = Setting("user");
  // With no user, or no projects below, the box stays empty and the stored project_id is left
  // untouched.
  if (user.isEmpty()) return;
  const QList<QVariantMap> projects = ZOR_ParseMapList(ReadUserFile(server, user, QStringLiteral("projects.json")));
  if (projects.isEmpty()) return;
  const QString stored = Setting("project_id");
  // Index 0 is the fallback when the stored project is no longer listed. With "7" stored and
  // projects "3" and "5", current stays 0, the first project is shown, and "3" is written back
  // below.
  int current = 0;
  for (int i = 0; i < projects.size(); ++i) {
    projectComboBox->addItem(Text(projects[i], "STUDNAME"), projects[i]);
    if (Text(projects[i], "project_id") == stored) current = i;
  }
  projectComboBox->setCurrentIndex(current);
  // Written back even if unchanged, because loadCenters and the later loaders read the setting,
  // not this box.
  Store("project_id", Text(projectComboBox->currentData().toMap(), "project_id"));
  projectComboBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
}

void Quillpad::loadCenters() {
  centerComboBox->clear();
  const QString server = Setting("server"), user = Setting("user"), projectId = Setting("project_id");
  if (user.isEmpty() || projectId.isEmpty()) return;
  const QList<QVariantMap> centres =
      ZOR_GetProjectCenters(ReadUserFile(server, user, QStringLiteral("projects.json")), projectId);
  if (centres.isEmpty()) return;
  const QString stored = Setting("center_id");
  int current = 0;
  for (int i = 0; i < centres.size(); ++i) {
    // The text shows CENTID, but the match and the stored center_id use tc_id, another key of the
    // same map. The whole map goes in as item data, since opening a record needs more of it than
    // the id.
    centerComboBox->addItem(Text(centres[i], "CENTID") + QLatin1Char(':') + Text(centres[i], "CENTNAME"), centres[i]);
    if (Text(centres[i], "tc_id") == stored) current = i;
  }
  centerComboBox->setCurrentIndex(current);
  Store("center_id", Text(centerComboBox->currentData().toMap(), "tc_id"));
  centerComboBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
}

void Quillpad::loadGroups() {
  groupComboBox->clear();
  const QString server = Setting("server"), user = Setting("user"), projectId = Setting("project_id");
  if (user.isEmpty() || projectId.isEmpty() || Setting("center_id").isEmpty()) return;
  // This entry's key is the empty string, so "Ungrouped" is stored as an empty trial_group. It is
  // added first, so index 0 exists whatever follows.
  groupComboBox->addItem(tr("Ungrouped"), QString());
  if (IsTrialSubject()) {
    const QList<QVariantMap> subjects = ZOR_ParseSubjectList(
        ReadProjectFile(server, user, projectId, QStringLiteral("subjects.json")), false, false, QString(), QString());
    for (const QVariantMap& subject : subjects) {
      // A trial subject is offered no group but their own, taken from the first entry whose
      // id_card is the login name.
      if (Text(subject, "id_card") != user) continue;
      const QString group = Text(subject, "trial_group");
      if (!group.isEmpty()) groupComboBox->addItem(group, group);
      break;
    }
    // The box rests on "Ungrouped" for now; loadCurrentSubject moves it to the subject's group
    // once the subject is known.
    groupComboBox->setCurrentIndex(0);
    Store("trial_group", QString());
    return;
  }
  const QStringList groups =
      ZOR_GetProjectTrialGroups(ReadUserFile(server, user, QStringLiteral("projects.json")), projectId);
  if (groups.isEmpty()) {
    groupComboBox->setCurrentIndex(0);
    Store("trial_group", QString());
    return;
  }
  const QString stored = Setting("trial_group");
  int current = 0;
  for (const QString& group : groups) {
    groupComboBox->addItem(group, group);
    // The index comes from count() because "Ungrouped" shifts the groups by one: with A and B
    // listed and B stored, A lands at 1, B at 2, and current becomes 2. A stored group that is
    // gone leaves 0.
    if (group == stored) current = groupComboBox->count() - 1;
  }
  groupComboBox->setCurrentIndex(current);
  Store("trial_group", groupComboBox->currentData().toString());
  groupComboBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
}

void Quillpad::loadCurrentSubject() {
  // The button is emptied before any early return, so no subject of the former centre or group
  // stays behind. Its "subject" property is what the row list and the opening of records read.
  btnSwitchSubject->setText(QString());
  btnSwitchSubject->setProperty("subject", QVariantMap());
  const QString server = Setting("server"), user = Setting("user"), projectId = Setting("project_id");
  const QString centre = Setting("center_id");
  if (user.isEmpty() || projectId.isEmpty() || centre.isEmpty()) return;
  const bool trialSubject = IsTrialSubject();
  const QList<QVariantMap> subjects =
      ZOR_ParseSubjectList(ReadProjectFile(server, user, projectId, QStringLiteral("subjects.json")), false,
                           !trialSubject, centre, Setting("trial_group"));
  // Nobody matches the centre and group: the stored dm_id is emptied too, or the row list would be
  // built for a subject no longer on show.
  if (subjects.isEmpty()) {
    Store("dm_id", QString());
    return;
  }
  const QString stored = Setting("dm_id");
  // The first subject stands in when the loop finds no match, for instance when the stored dm_id
  // belongs to another centre.
  QVariantMap chosen = subjects.first();
  for (const QVariantMap& subject : subjects) {
    if (trialSubject ? Text(subject, "id_card") == user : Text(subject, "dm_id") == stored) {
      chosen = subject;
      break;
    }
  }
  showSubject(chosen);
  if (trialSubject) groupComboBox->setCurrentText(Text(chosen, "trial_group"));
  // Stored for trial subjects as well, so refreshTrialRecordList finds the subject under dm_id for
  // both kinds of user.
  Store("dm_id", Text(chosen, "dm_id"));
}

void Quillpad::showSubject(const QVariantMap& subject) {
  // The server's texts as they stand: "&" would make a mnemonic.
  QString text = tr("[%1]%2").arg(Text(subject, "AD"), Text(subject, "NAME"));
  btnSwitchSubject->setText(text.replace(QLatin1Char('&'), QStringLiteral("&&")));
  // The property keeps the whole map with its original text; only the button's caption has the
  // doubled ampersands.
  btnSwitchSubject->setProperty("subject", subject);
}

void Quillpad::loadVisits() {
  visitComboBox->clear();
  const QString server = Setting("server"), user = Setting("user"), projectId = Setting("project_id");
  if (user.isEmpty() || projectId.isEmpty() || Setting("center_id").isEmpty()) return;
  const QString group = Setting("trial_group");
  const QString stored = Setting("visit");
  int selected = 0;
  // Notes the position of the stored key while filling. If two entries share a key the later one
  // is selected, and if none has it the first entry is.
  auto add = [&](const QString& text, const QString& key) {
    visitComboBox->addItem(text, key);
    if (key == stored) selected = visitComboBox->count() - 1;
  };
  if (IsTrialSubject()) {
    add(tr("Flup form"), QStringLiteral("form_flup"));
  } else {
    const QList<QVariantMap> contents =
        ZOR_ParseMapList(ReadProjectFile(server, user, projectId, QStringLiteral("trial_contents.json")));
    QString last;
    for (const QVariantMap& item : contents) {
      const QString itemGroup = Text(item, "trial_group");
      // An entry without a group belongs to every group. With group "A" chosen, entries of "A" and
      // those with none stay and "B" is dropped; with "Ungrouped" only those with none stay.
      if (!itemGroup.isEmpty() && itemGroup != group) continue;
      const QString number = Text(item, "VISITNUM");
      // Number 3 named "Month 3" shows as "V3~Month 3". Number 999 shows as "VL~" and its name,
      // but its key stays "999", which is what gets stored and compared.
      const QString label =
          tr("V%1~%2").arg(number == QLatin1String("999") ? QStringLiteral("L") : number, Text(item, "VISITNAME"));
      // Only neighbouring repeats are merged, so the file has to keep the entries of a visit
      // together: V1, V1, V2 gives two choices, but V1, V2, V1 gives three.
      if (label == last) continue;
      last = label;
      add(label, number);
    }
    add(tr("Special event"), QStringLiteral("form_se"));
    add(tr("Flup form"), QStringLiteral("form_flup"));
    add(tr("Record form"), QStringLiteral("form_record"));
  }
  // Added for both kinds of user, so the list is never empty and index 0 is always valid.
  add(tr("Image record"), QStringLiteral("image_record"));
  visitComboBox->setCurrentIndex(selected);
  Store("visit", visitComboBox->currentData().toString());
  visitComboBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
}

void Quillpad::selectVisit(const QString& visit) {
  // findData gives -1 for a visit that is not in the box, which clears the selection; the visit is
  // stored in either case.
  visitComboBox->setCurrentIndex(visitComboBox->findData(visit));
  Store("visit", visit);
}

// ---- the reader's project and record ----------------------------------------------------------------

void Quillpad::applyProjectToReader() {
  if (!reader) return;
  const QString server = Setting("server"), user = Setting("user"), projectId = Setting("project_id");
  if (user.isEmpty() || projectId.isEmpty()) return;
  const QString realName = ZOR_GetUserRealName(server, user);
  // Only the host is handed over; scheme, port and path are dropped. An address written without a
  // scheme parses to an empty host.
  reader->server = Wide(QUrl(server).host());
  reader->userId = Wide(user);
  reader->userName = Wide(realName);

  // A fresh trust store: only the certificates this server handed out.
  X509_STORE* trust = X509_STORE_new();
  CRF_TrustStore(trust).AddPemData(ReadUserFile(server, user, QStringLiteral("cacert.pem")));
  reader->ReplaceX509Store(trust);

  // This runs at every project change, so the seals of the previous run go first; otherwise the
  // user's seal would be added again each time.
  reader->ClearSeals();
  // The seal files are named after the login name: only a plain name names one.
  if (ZOR_IsPlainName(user))
    QuillpadAddUserSeal(reader, user, QString(), ReadUserFile(server, user, user + QStringLiteral(".pem")),
                        ReadUserFile(server, user, user + QStringLiteral(".pfx")));

  if (reader->dataSpec) reader->dataSpec->LoadJson(ReadProjectFile(server, user, projectId, QStringLiteral("data_spec.json")));

  auto fresh = std::make_unique<CRF_DictConfig::DictionaryMap>();
  const QByteArray dictionaryJson = ReadProjectFile(server, user, projectId, QStringLiteral("dictionary.json"));
  // Without a dictionary file the map stays empty and still replaces the old one, so no entries of
  // the previous project remain.
  if (!dictionaryJson.isEmpty()) ParseDictionaryJson(*fresh, dictionaryJson.constData(), dictionaryJson.size());
  // The reader's own panel of the current document reloads on the change.
  reader->ReplaceDictionaries(*fresh);
  // The move leaves fresh null, so the reader had to be served before it. The former map is
  // destroyed here; the new one lives in dictionaries, and dictWidget gets a raw pointer to it.
  dictionaries = std::move(fresh);
  dictWidget->loadDictionaries(dictionaries.get());
}

// Called before the file is opened, so that the global data and the subject list are already in
// the reader when the document loads. The subject list is the project's whole subjects.json,
// passed through ZOR_SetSubjectsVisit with the row's item.
void Quillpad::applyRecordFieldMapping(const QVariantMap& project, const QVariantMap& centre, const QString& group,
                                       const QVariantMap& subject, const QVariantMap& item) {
  if (!reader) return;
  const QString server = Setting("server"), user = Setting("user");
  if (user.isEmpty()) return;
  reader->SetGlobalData(QString::fromUtf8(ZOR_BuildFieldMapping(project, centre, group, subject, item)));
  const QByteArray subjects =
      ReadProjectFile(server, user, Text(project, "project_id"), QStringLiteral("subjects.json"));
  reader->SetSubjectList(QString::fromUtf8(ZOR_SetSubjectsVisit(subjects, item)));
}

// An empty form map sets empty scripts and an empty verify list, so those of the previously opened
// form do not stay in force.
void Quillpad::applyFormScripts(const QVariantMap& form) {
  if (!reader) return;
  reader->SetInitializeScript(Wide(Text(form, "init_script")));
  reader->SetLogicalControlScript(Wide(Text(form, "control_script")));
  if (!reader->dataSpec) return;
  // Parsed before the lock is taken, so the mutex is held for no longer than the assignment.
  const QList<QVariantMap> verify = ZOR_ParseVerifyScripts(Text(form, "verify_scripts").toUtf8());
  std::lock_guard<std::recursive_mutex> lock(reader->dataSpec->mutex);
  reader->dataSpec->logicalVerifyList = verify;
}

// ---- the record list --------------------------------------------------------------------------------

namespace {

// What a row's widget shows, kept on its item, so that the widget can be
// made when the row first comes into view: a list of thousands of rows
// built every widget at once and froze the window for seconds. The label is
// the item's accessible text as well.
enum RowRole : int {
  // Counting starts one above Qt::UserRole because that role itself holds the row's data map.
  kServerFilledRole = Qt::UserRole + 1,
  kNotSynchronizedRole,
  kRedoRole,
  kCompletedRole,
  kFillFlagRole,
};

// Giving the list to the item's constructor appends the item at the end, which addRecordRow relies
// on to find its row.
QListWidgetItem* NewRecordItem(QListWidget* list, const QVariantMap& data, const QString& label, bool serverFilled,
                               bool notSynchronized, bool redo, int isCompleted, int fillFlag) {
  auto* item = new QListWidgetItem(list);
  item->setData(Qt::UserRole, data);
  item->setData(Qt::AccessibleTextRole, label);
  item->setData(kServerFilledRole, serverFilled);
  item->setData(kNotSynchronizedRole, notSynchronized);
  item->setData(kRedoRole, redo);
  item->setData(kCompletedRole, isCompleted);
  item->setData(kFillFlagRole, fillFlag);
  return item;
}

}  // namespace

// Returns the row's widget, building it from the item's roles at the first call; null if there is
// no such row. The roles are the source of truth: a change made to the widget alone would be
// missing wherever the widget has not been built yet.
QuillpadListWidgetItemWidget* Quillpad::recordRowWidget(int index) {
  QListWidgetItem* item = trialRecordListWidget->item(index);
  if (!item) return nullptr;
  if (auto* made = qobject_cast<QuillpadListWidgetItemWidget*>(trialRecordListWidget->itemWidget(item))) return made;
  // Made inside the list's viewport, where the list puts it: made outside
  // and moved in, the row and its labels took the list's style sheet twice.
  auto* row = new QuillpadListWidgetItemWidget(item->data(Qt::AccessibleTextRole).toString(),
                                               trialRecordListWidget->viewport());
  // Everything set before the list shows the row: a change to a shown row
  // queues it for painting, wherever it lies.
  row->setServerFilled(item->data(kServerFilledRole).toBool());
  row->setNotSynchronized(item->data(kNotSynchronizedRole).toBool());
  // Polishing applies the style sheet, font included, so the text width is set with the final font
  // in place.
  row->ensurePolished();
  row->setTextWidth(trialRecordListWidget->width());
  row->setRedo(item->data(kRedoRole).toBool());
  row->setState(item->data(kCompletedRole).toInt(), item->data(kFillFlagRole).toInt());
  // Runs the layout now rather than at a later event, while the row is still hidden.
  row->layout()->activate();
  // The list takes ownership of the widget and deletes it along with its item.
  trialRecordListWidget->setItemWidget(item, row);
  return row;
}

void Quillpad::makeVisibleRowWidgets() {
  QListWidget* list = trialRecordListWidget;
  if (!list || list->count() == 0 || !list->isVisible()) return;
  const QRect area = list->viewport()->rect();
  if (area.isEmpty()) return;
  // The rows lie top to bottom: the first one reaching into view is found
  // by halving, the others follow it.
  int low = 0, high = list->count();
  // Finds the first row whose bottom edge is not above the view. With rows 30 pixels high and the
  // view starting 10 pixels into row 40, row 39 ends above it and row 40 does not, so low ends at
  // 40 after about seven probes.
  while (low < high) {
    const int middle = (low + high) / 2;
    if (list->visualItemRect(list->item(middle)).bottom() < area.top())
      low = middle + 1;
    else
      high = middle;
  }
  // If every row lies above the view, low equals the count; this steps back to the last row.
  const int first = std::min(low, list->count() - 1);
  int last = first;
  while (last + 1 < list->count() && list->visualItemRect(list->item(last + 1)).top() <= area.bottom()) ++last;
  // A screenful more either side: a flick shows them already made.
  const int span = last - first + 1;
  // With rows 40 to 49 in view the span is 10, so rows 30 to 59 are made, cut off at the ends of
  // the list.
  const int from = std::max(0, first - span), to = std::min(list->count() - 1, last + span);
  // Rows that already have a widget return at once, so calling this again costs little.
  for (int row = from; row <= to; ++row) recordRowWidget(row);
}

// Unlike a full rebuild, this makes the widget at once even when the row is out of view, since the
// caller gets it back. The server-filled mark is always off for such rows.
QuillpadListWidgetItemWidget* Quillpad::addRecordRow(const QVariantMap& data, const QString& label,
                                                     bool notSynchronized, bool redo, int isCompleted, int fillFlag) {
  NewRecordItem(trialRecordListWidget, data, label, false, notSynchronized, redo, isCompleted, fillFlag);
  return recordRowWidget(trialRecordListWidget->count() - 1);
}

// The marks are derived from the record's own map; a record_action of 2 marks the row as a redo.
void Quillpad::appendActionRow(const QVariantMap& data, const QString& label) {
  addRecordRow(data, label, Number(data, "is_modified") != 0, Number(data, "record_action") == 2,
               Number(data, "is_completed"), Number(data, "fill_flag"));
  layoutRowTexts();
}

// Rebuilds the list from the stored settings and the button's subject. An empty selectRecord, as
// the navigation slots pass, asks for no particular row.
void Quillpad::refreshTrialRecordList(const QVariantMap& selectRecord) {
  trialRecordListWidget->clear();
  ZORRecordListState state;
  state.server = Setting("server");
  state.user = Setting("user");
  state.projectId = Setting("project_id");
  state.centerId = Setting("center_id");
  // Without user, project or centre the list simply stays empty, and the stored trial_item is left
  // alone.
  if (state.user.isEmpty() || state.projectId.isEmpty() || state.centerId.isEmpty()) return;
  state.trialGroup = Setting("trial_group");
  state.subjectId = Setting("dm_id");
  state.visit = Setting("visit");
  state.trialItem = Setting("trial_item");
  state.subject = btnSwitchSubject->property("subject").toMap();

  const ZORRecordRows built = ZOR_BuildRecordRows(state, selectRecord);
  int marked = -1;
  QString markedName;
  // Every row first; the widgets of the rows in view follow once the row
  // to select is scrolled to.
  for (int i = 0; i < built.rows.size(); ++i) {
    const ZORRecordRow& entry = built.rows[i];
    NewRecordItem(trialRecordListWidget, entry.data, entry.label, entry.serverFilled, entry.notSynchronized,
                  entry.redo, entry.isCompleted, entry.fillFlag);
    // Should several rows be marked, the last one wins.
    if (entry.marked) {
      marked = i;
      markedName = Text(entry.data, "record_name");
    }
  }
  if (built.imageVisit) {
    imageViewer->server = state.server;
    imageViewer->user = state.user;
    imageViewer->projectId = state.projectId;
    imageViewer->imageRecordList = QVector<QVariantMap>(built.images.begin(), built.images.end());
    if (!built.images.isEmpty()) imageViewer->showImageAt(0);
    if (marked >= 0) {
      int position = -1;
      // The marked row is looked up by record_name because rows and images are separate lists
      // whose positions need not agree.
      for (int i = 0; i < built.images.size() && position < 0; ++i)
        if (Text(built.images[i], "record_name") == markedName) position = i;
      if (position >= 0 && position != imageViewer->currentIndex) imageViewer->showImageAt(position);
    }
    imageViewer->updatePositionLabel();
  }

  // Making a row current fires the currentItemChanged slot, which opens that row's record, so a
  // rebuild also reopens a document. Without a marked row the first one is taken.
  if (trialRecordListWidget->count() > 0) trialRecordListWidget->setCurrentRow(marked >= 0 ? marked : 0);
  QListWidgetItem* current = trialRecordListWidget->currentItem();
  // An empty list fires no slot, so the stored trial_item is emptied here instead.
  Store("trial_item", current ? Text(current->data(Qt::UserRole).toMap(), "trial_item") : QString());
  makeVisibleRowWidgets();
  layoutRowTexts();
}

// Brings one row up to date in place, so the list keeps its selection and scroll position. Types
// other than 1, 3 and 4 and empty records are ignored, and only the first matching row changes.
void Quillpad::updateTrialRecordItem(int itemType, const QVariantMap& record) {
  if ((itemType != 1 && itemType != 3 && itemType != 4) || record.isEmpty()) return;
  for (int i = 0; i < trialRecordListWidget->count(); ++i) {
    QListWidgetItem* item = trialRecordListWidget->item(i);
    QVariantMap data = item->data(Qt::UserRole).toMap();
    if (Number(data, "item_type") != itemType) continue;
    // Type 1 rows need both name and record_name to agree; for types 3 and 4 record_name alone
    // decides.
    const bool same = itemType == 1 ? Text(data, "name") == Text(record, "name") &&
                                          Text(data, "record_name") == Text(record, "record_name")
                                    : Text(data, "record_name") == Text(record, "record_name");
    if (!same) continue;
    // Only these keys are taken over; the rest of the row's map stays. A key the record lacks is
    // overwritten with an invalid value, which Number() reads as 0.
    for (const char* key : {"fill_flag", "is_completed", "complete_date", "complete_uid", "is_modified"})
      data.insert(QLatin1String(key), record.value(QLatin1String(key)));
    if (itemType == 1)
      for (const char* key : {"taid", "record_action", "record_name"})
        data.insert(QLatin1String(key), record.value(QLatin1String(key)));
    item->setData(Qt::UserRole, data);
    item->setData(kNotSynchronizedRole, Number(data, "is_modified") != 0);
    item->setData(kCompletedRole, Number(data, "is_completed"));
    item->setData(kFillFlagRole, Number(data, "fill_flag"));
    // A row not yet scrolled into view has no widget; it will pick up the roles set above when it
    // gets one.
    if (auto* row = qobject_cast<QuillpadListWidgetItemWidget*>(trialRecordListWidget->itemWidget(item))) {
      row->setNotSynchronized(Number(data, "is_modified") != 0);
      row->setFileNA(false);
      row->setState(Number(data, "is_completed"), Number(data, "fill_flag"));
    }
    return;
  }
}

// ---- opening a row ----------------------------------------------------------------------------------

void Quillpad::on_trialRecordListWidget_currentItemChanged(QListWidgetItem* current, QListWidgetItem* previous) {
  if (!saveAndCloseRecord()) {
    // The record could not be saved: it stays open, and so does its row.
    if (current && previous && trialRecordListWidget->row(previous) >= 0) {
      // Without the blocker, putting the selection back would enter this slot again and retry the
      // save that has just failed. The row() test above skips a previous item that is no longer in
      // the list.
      const QSignalBlocker blocker(trialRecordListWidget);
      trialRecordListWidget->setCurrentItem(previous);
    }
    return;
  }
  if (!current) {
    appendRecordAction->setVisible(false);
    redoRecordAction->setVisible(false);
    removeRecordAction->setVisible(false);
    return;
  }
  const QVariantMap data = current->data(Qt::UserRole).toMap();
  // Remembers the row's trial item so that the next rebuild of the list is given it in its state.
  Store("trial_item", Text(data, "trial_item"));
  const int type = Number(data, "item_type");
  appendRecordAction->setVisible(type == 1);
  redoRecordAction->setVisible(type == 1);
  // A type 1 row can be removed only if its record_action is not 0: with 0 the action is hidden,
  // with 2 it shows. Rows of types 3 and 4 can always be removed.
  removeRecordAction->setVisible(type == 1 ? Number(data, "record_action") != 0 : (type == 3 || type == 4));
  if (type != 1 && type != 3 && type != 4) return;

  const QString server = Setting("server"), user = Setting("user"), projectId = Setting("project_id");
  const QVariantMap project = projectComboBox->currentData().toMap();
  const QVariantMap centre = centerComboBox->currentData().toMap();
  const QString group = groupComboBox->currentData().toString();
  const QVariantMap windowSubject = btnSwitchSubject->property("subject").toMap();

  // Shared by visit forms and record forms. The context members, field mapping and scripts are set
  // before OpenFile so that the document finds them while loading.
  auto open = [&](const QString& path, const QVariantMap& subject, const QVariantMap& form, bool recordForm,
                  bool blankForm) {
    openServer = server;
    openUser = user;
    openProject = project;
    openCenter = centre;
    openGroup = group;
    openSubject = subject;
    openItem = data;
    applyRecordFieldMapping(project, centre, group, subject, data);
    if (recordForm) reader->SetReadOnly(false);
    // Automatic filling is skipped only for a visit form with no subject. A record form, or any
    // form with a subject, gets 0.
    reader->skipAutoFill = (!recordForm && subject.isEmpty()) ? 1 : 0;
    applyFormScripts(form);
    // The project's blank form is shared by every visit of every subject:
    // it is filled as a private working copy, which the first save puts in
    // the record's own file, and which goes when the record closes.
    QString file = path;
    if (blankForm) {
      // The returned string is used as the path of the working copy; an empty one means there is
      // none and the opening is given up.
      file = RF_Md5OfDataViaTempFile(QString());
      // Mode 0600 lets only the owner read and write the copy.
      if (file.isEmpty() || !RF_CopyFileReplacing(reinterpret_cast<const char16_t*>(path.utf16()),
                                                  reinterpret_cast<const char16_t*>(file.utf16()), 0600)) {
        if (!file.isEmpty()) QFile::remove(file);
        RF_MessageBoxWarning(reader, tr("Tips"),
                             tr("The visit's form could not be opened: its working copy could not be made in the "
                                "private temporary folder."));
        return;
      }
    }
    // A record is written only where it lies, in the data tree: no save of
    // it (a signing's neither) offers another name when the write fails.
    openRecordFile.clear();
    if (reader->OpenFile(file, blankForm ? 1 : 0)) {
      if (CRF_Document* opened = currentRootDocument()) {
        opened->savesOnlyInPlace = 1;
        // Filled only once the document is really open and taken from the document itself, so an
        // empty openRecordFile means that the last opening failed.
        openRecordFile = QString::fromUtf16(opened->path.c_str(), opened->path.get_length());
      }
    } else if (blankForm) {
      // Nothing will ever close this record, so its working copy is removed here.
      QFile::remove(file);
    }
  };

  if (type == 4) {
    // Image records have no form: the viewer selects the image and the reader opens nothing.
    showPanels(false, true, false);
    imageViewer->selectImageRecord(data);
    return;
  }
  const QList<QVariantMap> forms =
      ZOR_ParseFormList(ReadProjectFile(server, user, projectId, QStringLiteral("forms.json")));
  if (type == 1) {
    // Three outcomes: a saved local record opens its own file; no local record but a damaged index
    // opens nothing; otherwise the project's blank form is used.
    const QVariantMap local = findLocalTrialRecord(server, user, projectId, data, windowSubject);
    QVariantMap form;
    QString path;
    if (!local.isEmpty()) {
      // The form is looked up from the saved record, not from the row, so its scripts match the
      // file that is opened.
      form = findMapByRZBH(local, forms);
      path = ZOR_GetTrialRecordFilePath(server, user, projectId, Text(local, "taid"), false);
    } else if (!QuillpadDamagedIndexText(server, user, projectId, QStringLiteral("local_trial_records.json")).isEmpty()) {
      // A saved record of the visit may be listed in the damaged index: the
      // blank form is not offered in its place. The box comes once for the
      // index as it is, not at every row the list selects.
      const QByteArray damaged = RF_ReadFile(ZOR_GetProjectDataDir(server, user, projectId, false) +
                                             QStringLiteral("/local_trial_records.json"));
      // The comparison is by content: the same damaged bytes stay silent, while an index that has
      // changed and is still damaged warns again.
      if (damaged == damagedIndexShown) return;
      damagedIndexShown = damaged;
      RF_MessageBoxWarning(reader, tr("Tips"),
                           tr("The visit's record cannot be opened: the local record index local_trial_records.json "
                              "is damaged, and a saved record of this visit may be listed in it. The index is left "
                              "as it is; ask your administrator to repair it before this visit is filled here."));
      return;
    } else {
      form = findMapByRZBH(data, forms);
      const QString certified = Text(form, "certified_name");
      const QString folder = ZOR_GetFormsDir(server, user, projectId, false);
      // The name comes from forms.json and is joined to the folder only if ZOR_IsPlainName accepts
      // it; otherwise path stays empty and nothing opens.
      if (ZOR_IsPlainName(certified) && !folder.isEmpty()) path = folder + QLatin1Char('/') + certified;
    }
    // The last argument is true exactly when no saved record was found, which makes open() work on
    // a private copy. A missing file opens nothing, without a message.
    if (!path.isEmpty() && QFileInfo(path).isFile()) open(path, windowSubject, form, false, local.isEmpty());
    return;
  }
  const QString path = ZOR_GetRecordFilePath(server, user, projectId, Text(data, "taid"), false);
  if (path.isEmpty() || !QFileInfo(path).isFile()) return;
  const QString rowSubject = Text(data, "dm_id");
  // A record that names its own dm_id opens with that subject even while the window shows another;
  // the window's subject serves only when the row names none.
  const QVariantMap subject = rowSubject.isEmpty() ? windowSubject : ZOR_FindSubject(server, user, projectId, rowSubject);
  open(path, subject, findMapByRZBH(data, forms), true, false);
}

// ---- the navigation slots ---------------------------------------------------------------------------

bool Quillpad::leaveForNavigation(QComboBox* box, const char* settingKey, const char* mapKey) {
  // True means the caller may go on. The slots store the new choice only after this returns true,
  // so on failure the settings still hold the old one.
  if (saveAndCloseRecord()) return true;
  // The open record could not be saved: the choice goes back to the stored one.
  if (box) {
    // Keeps setCurrentIndex below from entering the slot again. It can be reset to false
    // afterwards because the slots call this only while building is false.
    building = true;
    const QString stored = Setting(settingKey);
    for (int i = 0; i < box->count(); ++i) {
      const QVariant data = box->itemData(i);
      // With a mapKey the item data is a map and the key is read from it, as with "tc_id" for
      // centres; with null the data is the key itself, as for groups and visits.
      if ((mapKey ? Text(data.toMap(), mapKey) : data.toString()) == stored) {
        box->setCurrentIndex(i);
        break;
      }
    }
    building = false;
  }
  return false;
}

// A project change refills everything below it. The new id is stored first because
// applyProjectToReader and the loaders read it from the settings, and each loader needs the keys
// settled by the one before.
void Quillpad::on_projectComboBox_currentIndexChanged(const QString&) {
  if (building || !leaveForNavigation(projectComboBox, "project_id", "project_id")) return;
  Store("project_id", Text(projectComboBox->currentData().toMap(), "project_id"));
  building = true;
  applyProjectToReader();
  loadCenters();
  loadGroups();
  loadCurrentSubject();
  loadVisits();
  refreshTrialRecordList(QVariantMap());
  building = false;
}

// The groups are not reloaded: for ordinary users they depend on the project alone.
void Quillpad::on_centerComboBox_currentIndexChanged(const QString&) {
  if (building || !leaveForNavigation(centerComboBox, "center_id", "tc_id")) return;
  Store("center_id", Text(centerComboBox->currentData().toMap(), "tc_id"));
  building = true;
  loadCurrentSubject();
  loadVisits();
  refreshTrialRecordList(QVariantMap());
  building = false;
}

// The group narrows both the subjects and the visits, so both are refilled before the rows.
void Quillpad::on_groupComboBox_currentIndexChanged(const QString&) {
  if (building || !leaveForNavigation(groupComboBox, "trial_group", nullptr)) return;
  Store("trial_group", groupComboBox->currentData().toString());
  building = true;
  loadCurrentSubject();
  loadVisits();
  refreshTrialRecordList(QVariantMap());
  building = false;
}

// No box is passed, so after a failed save there is no selection to put back. The new dm_id is
// read from the button, so showSubject has to run before this slot.
void Quillpad::on_subjectComboBox_currentIndexChanged(const QString&) {
  if (building || !leaveForNavigation(nullptr, "dm_id", nullptr)) return;
  Store("dm_id", Text(btnSwitchSubject->property("subject").toMap(), "dm_id"));
  building = true;
  loadVisits();
  refreshTrialRecordList(QVariantMap());
  building = false;
}

// Nothing but the row list depends on the visit, so no other box is refilled.
void Quillpad::on_visitComboBox_currentIndexChanged(const QString&) {
  if (building || !leaveForNavigation(visitComboBox, "visit", nullptr)) return;
  Store("visit", visitComboBox->currentData().toString());
  building = true;
  refreshTrialRecordList(QVariantMap());
  building = false;
}
