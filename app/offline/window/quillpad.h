// The offline program's one main window: a frameless dialog that shows,
// left to right, the record panel (visit choice, record actions, record
// list), the embedded form reader, the image-record viewer and the
// dictionary panel, under a title bar with the navigation choices and the
// tool buttons. Everything is sized in scaled pixels for touch screens.
#pragma once

#include <QDialog>
#include <QMap>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QVector>
#include <functional>
#include <memory>

#include "app/offline/zor_sync_thread.h"
#include "reader/framework/serverdata/rf_dict_config.h"

class CRF_Document;
class IVellumDocumentKeeper;
class IVellumCaptureDialog;
class Quillpad;
class ZORUpdateFlow;
class QAction;
class QComboBox;
class QuillpadListWidgetItemWidget;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;
class QThread;
class QToolButton;
class QWidget;
class Ui_Quillpad;
class VellumReader;
class ZORDictWidget;
class ZORMultiImageViewer;

// The primary screen as the window sizes itself by it: its physical size in
// millimetres and its available geometry. Tests give a screen of their own.
struct QuillpadScreen {
  QSizeF physicalSize;
  QRect availableGeometry;
};
using QuillpadScreenSource = QuillpadScreen (*)();
// Null: the primary screen.
void QuillpadSetScreenSource(QuillpadScreenSource source);
QuillpadScreen QuillpadPrimaryScreen();
// At least 7 inches across (single precision, as the form's measures).
bool QuillpadIsLargeScreen(const QSizeF& physicalSizeMm);

// The capture dialog of Take Photo, with the window as parent; tests give
// a double. Null restores the client's photo dialog.
using QuillpadCaptureDialogFactory = std::unique_ptr<IVellumCaptureDialog> (*)(Quillpad* window);
void QuillpadSetCaptureDialogFactory(QuillpadCaptureDialogFactory factory);

class Quillpad : public QDialog {
  Q_OBJECT

 public:
  Quillpad();
  ~Quillpad() override;

  // ---- window operations
  // Shows or hides the three panels and sizes the main splitter by the
  // available screen width.
  void showPanels(bool readerShown, bool imageViewerShown, bool dictionaryShown);
  // Saves the open record and, when the save went through, closes it. When
  // the save failed the user chooses: keep the record open (false), or close
  // it without the unsaved change, its file put back as it was (true).
  bool saveAndCloseRecord();
  // The same choice without the close: true when the record may be left
  // (saved, nothing to save, or its change discarded).
  bool leaveRecord();
  // The reader's close prompt for the record: the leave, unless the window
  // is closing the record after its own leave.
  bool answerRecordClose() { return closingRecord || leaveRecord(); }
  // Save As of a record: the box saying that records are kept by the program.
  void refuseRecordSaveAs();
  // The choice after a failed save of a record being left: true to close it
  // discarding the change. A box with both buttons; at the application's
  // end the other one saves again.
  virtual bool chooseDiscardAfterFailedSave(const QString& reason);
  // The current file of the reader's current document's root; empty without one.
  QString currentDocumentPath() const;
  void setControlsEnabled(bool enabled);
  void toggleMaximized();
  // Saves the document open in the reader; true when nothing needed saving.
  virtual bool saveCurrentRecord();

  // ---- navigation lists: each refills one choice from the project data and
  // the settings (callers set `building` around them)
  void loadProjects();
  void loadCenters();
  void loadGroups();
  void loadCurrentSubject();
  // The subject on the subject button (its label and its property).
  void showSubject(const QVariantMap& subject);
  void loadVisits();
  // Selects the visit whose data is the text and stores it.
  void selectVisit(const QString& visit);
  // Hands the chosen project to the reader: identity, trust store, the
  // user's seal, data specification and dictionaries.
  void applyProjectToReader();
  // Hands the field mapping of an opened record, and the subjects with the
  // item's visit, to the reader.
  void applyRecordFieldMapping(const QVariantMap& project, const QVariantMap& centre, const QString& group,
                               const QVariantMap& subject, const QVariantMap& item);
  // The form's initialize, logic-control and logic-verify scripts.
  void applyFormScripts(const QVariantMap& form);

  // ---- the record list
  // Rebuilds the list for the navigation state; selectRecord names a redo or
  // appended record to select (by "record_name"), empty for the usual choice.
  void refreshTrialRecordList(const QVariantMap& selectRecord);
  // Refreshes the row of a saved or uploaded record (item type 1, 3 or 4).
  void updateTrialRecordItem(int itemType, const QVariantMap& record);
  // The widget of a row, made now when the row has none yet: a row's widget
  // is made when the row first comes near the list's visible part.
  QuillpadListWidgetItemWidget* recordRowWidget(int row);

  // The host callback of the reader.
  static void readerEventCallback(void* window, const QString& event, const QStringList& arguments);
  void onReaderEvent(const QString& event, const QStringList& arguments);
  // The update check (manual: the user asked).
  void checkForUpdate(bool manual);

  // ---- saving, record actions, photos and synchronisation results
  // Writes each text into the document's Info dictionary (made when
  // missing); nothing without a loaded PDF or with an empty map.
  void stampDocumentInfo(CRF_Document* document, const QMap<QString, QString>& texts);
  // Whether the current row can take a recognition result.
  bool canApplyOcr() const;
  // The update flow of the window (made on first use).
  ZORUpdateFlow* updateFlow();
  // The password typed at this program's last online login, held in memory
  // only for the synchronisation's fresh token; empty after an offline
  // login until the user gives it once.
  QString loginPassword;
  // Ends the program after Switch Account gave up (tests record it).
  std::function<void()> quitApplication;
  // Reads, changes and writes the project's subject list under the store
  // lock; false when the change function declined or the write failed.
  bool changeSubjects(const QString& projectId, const std::function<bool(QList<QVariantMap>&)>& change);
  // Where the failed steps of a synchronisation run were written last
  // ("View all"); empty before.
  QString failedStepsFile;

  // ---- parts
  Ui_Quillpad* form() const { return ui.get(); }
  QComboBox* projectComboBox = nullptr;
  QComboBox* centerComboBox = nullptr;
  QComboBox* groupComboBox = nullptr;
  QPushButton* btnSwitchSubject = nullptr;
  QComboBox* visitComboBox = nullptr;
  QMenu* recordActionMenu = nullptr;
  QAction* addRecordAction = nullptr;
  QAction* appendRecordAction = nullptr;
  QAction* redoRecordAction = nullptr;
  QAction* removeRecordAction = nullptr;
  QToolButton* btnRecordAction = nullptr;
  QWidget* trialToolBar = nullptr;
  QListWidget* trialRecordListWidget = nullptr;
  QWidget* recordPanel = nullptr;
  QSplitter* recordSplitter = nullptr;
  VellumReader* reader = nullptr;
  ZORMultiImageViewer* imageViewer = nullptr;
  ZORDictWidget* dictWidget = nullptr;
  QPushButton* exitFullScreenButton = nullptr;
  QSplitter* mainSplitter = nullptr;
  // The sizes the main splitter was last given.
  QList<int> panelSizes;

  // Set while the window fills its lists: the navigation slots do nothing.
  bool building = false;

  // The record open in the reader.
  QString openServer;
  QString openUser;
  QVariantMap openProject;
  QVariantMap openCenter;
  QString openGroup;
  QVariantMap openSubject;
  QVariantMap openItem;
  // The file the open record's document is read from: the record's own
  // file, the working copy of the blank form, or the file a signing
  // reopened the signed version from. Only that document is saved as the
  // record.
  QString openRecordFile;
  // A signing reopened the document read from formerFile: when that was
  // the open record, the signed version is.
  void adoptReopenedRecord(CRF_Document* document, const QString& formerFile);

  // The project's dictionaries, shown in the dictionary panel.
  std::unique_ptr<CRF_DictConfig::DictionaryMap> dictionaries;

  ZORSyncSystemThread syncThread;
  QPointer<QProgressBar> progressBar;
  QPointer<QThread> checkUpdateThread;
  QPointer<QThread> downloadUpdateThread;

 signals:
  // The record list's seam: saving, the record actions and the
  // synchronisation results reach the list through these, which the list's
  // members serve (rebuild with a record to select, visit choice, one row's
  // refresh, project reload, a new row at the end).
  void recordListRefreshRequested(const QVariantMap& selectRecord);
  void visitSelectionRequested(const QString& visit);
  void recordItemUpdateRequested(int itemType, const QVariantMap& record);
  void projectListReloadRequested();
  void recordRowAppendRequested(const QVariantMap& data, const QString& label);

  void loadImageRecordList(QString server, QString user, QString projectId, QVector<QVariantMap> records);

 public slots:
  void androidVirtualKeyboardStateChanged(int height);
  void exitFullScreenClicked();
  void on_projectComboBox_currentIndexChanged(const QString& text);
  void on_centerComboBox_currentIndexChanged(const QString& text);
  void on_groupComboBox_currentIndexChanged(const QString& text);
  void on_subjectComboBox_currentIndexChanged(const QString& text);
  void on_visitComboBox_currentIndexChanged(const QString& text);
  void on_btnSwitchSubject_clicked();
  void on_btnTakePhoto_clicked();
  void on_btnDictionary_clicked();
  void on_btnSave_clicked();
  void on_btnSyncSystem_clicked();
  void on_btnAddSubject_clicked();
  void on_btnEditSubject_clicked();
  void on_btnAddRecord_clicked();
  void on_btnAppendRecord_clicked();
  void on_btnRedoRecord_clicked();
  void on_btnRemoveRecord_clicked();
  void on_btnRecordAction_clicked();
  void on_btnConfig_clicked();
  void on_btnUpdate_clicked();
  void on_btnExit_clicked();
  void on_trialRecordListWidget_currentItemChanged(QListWidgetItem* current, QListWidgetItem* previous);
  void syncSystemProgress(const QString& text, int minimum, int maximum, int value);
  void uploadSubjectSuccess(const QVariantMap& subject);
  void uploadTrialRecordSuccess(const QVariantMap& record);
  void uploadRecordSuccess(const QVariantMap& record);
  void uploadImageRecordSuccess(const QVariantMap& record);
  void syncSystemFinished();
  void splitterMoved(int position, int index);
  void onLoadImageRecordList(QString server, QString user, QString projectId, QVector<QVariantMap> records);
  void onImageRecordSelected(QVariantMap record);
  void onImageRecordRemoved(QVariantMap record);
  void onImageReadyForOCR(QVariantMap record);
  void onImageRecordModified(QVariantMap record);
  void onDictWidgetDictClicked(QString text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // Escape leaves the record as the close does.
  void reject() override;

 private:
  void buildUi();
  // Row text layout: every row widget takes the list's width.
  void layoutRowTexts();
  // Widgets for the rows in view and a screenful either side of it.
  void makeVisibleRowWidgets();
  void stopUpdateThreads();
  void stopSyncThread();
  CRF_Document* currentRootDocument() const;
  // A row at the end of the list with its widget.
  QuillpadListWidgetItemWidget* addRecordRow(const QVariantMap& data, const QString& label, bool notSynchronized,
                                             bool redo, int isCompleted, int fillFlag);
  // A row an action made (an added or redone record) at the end of the
  // list, with the marks of its entry.
  void appendActionRow(const QVariantMap& data, const QString& label);
  // Before a navigation change: saves and closes the open record; when the
  // save fails the box goes back to the stored choice and false is returned.
  bool leaveForNavigation(QComboBox* box, const char* settingKey, const char* mapKey);

  // Saving: the failure box; the changed state cleared after a save.
  void reportSaveFailure(const QString& reason);
  // While a record is being left the failure is kept for the choice
  // instead of shown in a box of its own.
  bool leavingRecord = false;
  bool closingRecord = false;
  // Set while the window goes with the application: a record whose save
  // failed cannot be kept open then, only saved again or discarded.
  bool endingApplication = false;
  QString lastSaveFailure;
  // A record file written whose index entry was not: the record stays
  // changed (the next save writes both), and a discard puts the file back.
  struct UnindexedWrite {
    QString file;
    // The file's bytes before the change; the entry made for this change
    // (a visit's first save), which a discard takes away with the file.
    QByteArray before;
    QVariantMap madeEntry;
  };
  std::unique_ptr<UnindexedWrite> unindexed;
  // Puts the record's file back as it was before the unindexed write.
  void restoreUnindexedWrite();
  std::unique_ptr<IVellumDocumentKeeper> recordKeeper;
  // The damaged visit index the window last told the user about.
  QByteArray damagedIndexShown;
  void clearChangedState(CRF_Document* document);
  // Backup copy of a removed entry's file and its backup-log line; false
  // when the copy failed.
  bool backupRemovedFile(const QString& source, const QString& backupName, const QString& message);
  QVariantMap currentRowData() const;
  // A new row at the end of the list, made current.
  void appendRecordRow(int itemType, const QVariantMap& entry);

  std::unique_ptr<Ui_Quillpad> ui;
  ZORUpdateFlow* flow = nullptr;  // child of the window
};

// Adds the user's own seal to the reader's seal store: a delivered seal of
// the PEM certificate and the PKCS#12 key file, owned by ownerId, named by
// ownerName or else the certificate's common name. Nothing (false) unless
// both are given and the certificate reads.
bool QuillpadAddUserSeal(VellumReader* reader, const QString& ownerId, const QString& ownerName,
                         const QByteArray& certificate, const QByteArray& keyFile);

// The reason shown when the project's record index (local_records.json,
// local_trial_records.json) is damaged; empty when it reads or is missing.
QString QuillpadDamagedIndexText(const QString& server, const QString& user, const QString& project,
                                 const QString& file);

// Puts the text into the text field being edited in the reader's current
// document; false when no text field of a fillable document has an open edit.
bool QuillpadSetFocusedFieldText(VellumReader* reader, const QString& text);
