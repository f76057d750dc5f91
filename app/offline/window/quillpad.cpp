/*
 * Builds the main window, a frameless dialog whose splitter holds the record list, the document
 * reader, the image viewer and the dictionary, and controls how an open record is left. The
 * window's close, its rejection and the exit button all pass through saveAndCloseRecord, which
 * lets the document close only after leaveRecord has saved the change or the user has dropped it.
 * The reader's own saves and closes of a record come back to the window through a keeper object.
 * Background threads report by signals and are stopped before the reader is destroyed.
 */
#include "app/offline/window/quillpad.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDebug>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <string_view>

#include "app/offline/window/quillpad_ui.h"
#include "app/offline/window/quillpad_widgets.h"
#include "app/offline/window/zor_dict_widget.h"
#include "app/offline/window/zor_image_viewer.h"
#include "app/browser/update/zor_update_flow.h"
#include "app/viewer/vellum_reader.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/pdf/pdf_document.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_js_runtime.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/widgets/filler/cpff_formfield.h"
#include "reader/framework/widgets/system/rf_dialogs.h"
#include "reader/framework/widgets/system/rf_windows_system_handler.h"
#include "reader/modules/Signature/sg_module.h"

// ---- the screen -----------------------------------------------------------------------------------

namespace {

// While this is null the real primary screen is asked; a source set here replaces it for the size
// test, the panel widths and maximising.
QuillpadScreenSource g_screenSource = nullptr;

// The window as the keeper of the reader's documents: they are the records
// of the data tree, saved only with their index entries.
class QuillpadRecordKeeper : public IVellumDocumentKeeper {
 public:
  explicit QuillpadRecordKeeper(Quillpad* window) : window(window) {}
  // The records themselves; what is opened from one (an attachment) the
  // reader keeps as usual.
  bool KeepsDocument(CRF_Document* document) override { return document && !document->sourceDocument; }
  // Returns 1 only if the record was saved; 0 covers both a failed save and a save refused during
  // a signing. The argument is ignored, as the window saves its current record.
  int SaveKeptDocument(CRF_Document*) override {
    // During a signing the reader's save keys do nothing, as in any reader:
    // the signing's end saves the record.
    if (const CSG_Module* module = SG_GetModule(window->reader); module && module->signing) return 0;
    return window->saveCurrentRecord() ? 1 : 0;
  }
  bool AnswerKeptClose(CRF_Document*) override { return window->answerRecordClose(); }
  void RefuseKeptSaveAs(CRF_Document*) override { window->refuseRecordSaveAs(); }
  void KeptDocumentReopened(CRF_Document* document, const QString& formerFile) override {
    window->adoptReopenedRecord(document, formerFile);
  }

 private:
  // Not owned. The window owns this keeper, so the pointer is valid for the keeper's whole life.
  Quillpad* window;
};

// The maximise switch is one per process, as the program has one window.
bool g_maximized = false;
// Becomes true at the first toggle and stays so; until then the saved geometry holds nothing to
// return to.
bool g_geometrySaved = false;
QRect g_savedGeometry;

const QString kPsBlack = QStringLiteral(":/qss/psblack.css");

}  // namespace

void QuillpadSetScreenSource(QuillpadScreenSource source) { g_screenSource = source; }

// The source is asked anew at each call, so a changed screen counts from the next use. With no
// primary screen the fields keep their defaults.
QuillpadScreen QuillpadPrimaryScreen() {
  if (g_screenSource) return g_screenSource();
  QuillpadScreen screen;
  if (const QScreen* primary = QGuiApplication::primaryScreen()) {
    screen.physicalSize = primary->physicalSize();
    screen.availableGeometry = primary->availableGeometry();
  }
  return screen;
}

bool QuillpadIsLargeScreen(const QSizeF& size) {
  const auto sum = static_cast<float>(size.width() * size.width() + size.height() * size.height());
  return std::sqrt(sum) / 25.4f >= 7.0f;
}

// ---- the focused field ------------------------------------------------------------------------------

bool QuillpadSetFocusedFieldText(VellumReader* reader, const QString& text) {
  // All the checks come before the one change at the end, so a false result means the field was
  // not touched. Empty text is refused because it would only delete the selection.
  if (!reader || !reader->formFiller || text.isEmpty()) return false;
  CRF_Document* document = reader->GetCurrentDocument();
  if (!document || !reader->editFormPermission || !document->ready) return false;
  pdf_document* pdf = document->GetPDFDocument();
  if (pdf && pdf->get_file_status() != 0) return false;
  // Either of the two bits is enough: permissions of 32 or of 256 pass, 64 alone does not.
  if ((document->GetPermissions() & (256u | 32u)) == 0) return false;
  CRF_Annot* annot = document->GetCurrentAnnot();
  if (!annot) return false;
  vl_bytestring subtype;
  annot->GetSubtype(subtype);
  if (std::string_view(subtype.c_str(), subtype.get_length()) != "Widget") return false;
  // Each step yields null if the one before did, so the single test of field below covers an
  // annotation of another class, a missing control and a missing field.
  auto* widget = dynamic_cast<CRF_Widget*>(annot);
  pdf_formcontrol* control = widget ? widget->GetFormControl() : nullptr;
  pdf_formfield* field = control ? control->get_field() : nullptr;
  if (!field || field->get_field_type() != pdf_formfield::type_text) return false;
  // A text field with a value picker is refused too, so a dictionary word cannot get into it past
  // the picker.
  if (!CRF_Widget::IsFillable(widget) || CRF_Widget::HasValuePicker(widget)) return false;
  // The filler exists only while the field's edit window is open.
  auto* filler = dynamic_cast<CPFF_FormField*>(reader->formFiller->FindFieldFiller(widget));
  if (!filler) return false;
  // The length passed on counts UTF-16 units, not characters: one outside the basic plane counts
  // as two.
  const std::u16string word = text.toStdU16String();
  filler->ReplaceSelection(vl_widestring::construct(word.data(), static_cast<int32_t>(word.size())));
  return true;
}

// ---- construction -----------------------------------------------------------------------------------

Quillpad::Quillpad() : QDialog(nullptr), ui(std::make_unique<Ui_Quillpad>()) {
  // Must come before the widgets are built: buildUi loads its icons and style sheet from ":/"
  // paths, and a missing resource gives blank icons and no style without stopping anything.
  QuillpadInitResources();
  ui->setupUi(this);
  // Shortcuts to widgets that the form has made; they are not owned through these pointers.
  projectComboBox = ui->projectComboBox;
  centerComboBox = ui->centerComboBox;
  groupComboBox = ui->groupComboBox;
  btnSwitchSubject = ui->btnSwitchSubject;

  building = true;
  buildUi();
  building = false;

  // Hiding the save button does not retire its slot: onReaderEvent still calls it when a signature
  // is finished or cleared.
  ui->btnAddSubject->hide();
  ui->btnEditSubject->hide();
  ui->btnSave->hide();
  ui->btnConfig->hide();
  ui->btnUpdate->hide();

  // These signals come from the running thread, while this window belongs to the GUI thread. The
  // default connection type then queues them, so the slots may touch widgets.
  connect(&syncThread, &ZORSyncSystemThread::syncSystemProgress, this, &Quillpad::syncSystemProgress);
  connect(&syncThread, &ZORSyncSystemThread::uploadSubjectSuccess, this, &Quillpad::uploadSubjectSuccess);
  connect(&syncThread, &ZORSyncSystemThread::uploadTrialRecordSuccess, this, &Quillpad::uploadTrialRecordSuccess);
  connect(&syncThread, &ZORSyncSystemThread::uploadRecordSuccess, this, &Quillpad::uploadRecordSuccess);
  connect(&syncThread, &ZORSyncSystemThread::uploadImageRecordSuccess, this, &Quillpad::uploadImageRecordSuccess);
  connect(&syncThread, &ZORSyncSystemThread::syncSystemFinished, this, &Quillpad::syncSystemFinished);

  // The flag marks changes made by filling the combo box as not the user's. The call after it then
  // handles the first project once, with the list complete.
  building = true;
  loadProjects();
  building = false;
  on_projectComboBox_currentIndexChanged(projectComboBox->currentText());
}

// The order matters: showPanels near the end uses the list, the reader, the image viewer, the
// dictionary and the main splitter, so all five must exist by then.
void Quillpad::buildUi() {
  setProperty("form", true);
  // True at the start because the window opens unmaximised; toggleMaximized switches it from then
  // on.
  setProperty("canMove", true);
  setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowMaximizeButtonHint);

  ui->labIco->setFixedSize(QuillpadScaleX(44), QuillpadScaleY(44));
  ui->labIco->setScaledContents(true);
  ui->labIco->setPixmap(QPixmap(QStringLiteral(":/VellumReader/Resources/PageDisplay_FullScreen_white.png")));
  // Lets eventFilter see the double click on the title bar, which a frameless window has to turn
  // into maximising by itself.
  ui->widgetTitle->installEventFilter(this);
  ui->widgetTitle->setProperty("form", "title");
  ui->widgetTop->setProperty("nav", "top");

  // Texts under the icons on a screen of 7 inches or more, icons alone below.
  const QSize iconSize = RF_ScaleSizeByDpi(QSize(32, 32));
  const bool large = QuillpadIsLargeScreen(QuillpadPrimaryScreen().physicalSize);
  // Reaches only the buttons already inside the top bar; btnRecordAction is made later under
  // another parent and sets its own size.
  for (QToolButton* button : ui->widgetTop->findChildren<QToolButton*>()) {
    button->setIconSize(iconSize);
    if (large) {
      button->setMinimumWidth(QuillpadScaleX(85));
    } else {
      button->setMinimumWidth(QuillpadScaleX(44));
      button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
  }

  auto touchPopup = [](QComboBox* box) {
    box->setItemDelegate(new QuillpadItemDelegate(box));
    QuillpadMakeTouchList(box->view());
  };
  for (QComboBox* box : {projectComboBox, centerComboBox, groupComboBox}) touchPopup(box);
  btnSwitchSubject->setMinimumWidth(QuillpadScaleX(85));
  for (QWidget* widget : {static_cast<QWidget*>(projectComboBox), static_cast<QWidget*>(centerComboBox),
                          static_cast<QWidget*>(groupComboBox), static_cast<QWidget*>(btnSwitchSubject)})
    widget->setMaximumWidth(QuillpadScaleX(240));

  visitComboBox = new QComboBox(this);
  visitComboBox->setObjectName(QStringLiteral("visitComboBox"));
  visitComboBox->setFixedHeight(QuillpadScaleY(44));
  touchPopup(visitComboBox);
  // The box is made after setupUi, so a connection by object name could not have found it. The
  // text form of connect is checked only at run time: if the slot's name or arguments change, it
  // merely logs a warning.
  connect(visitComboBox, SIGNAL(currentIndexChanged(QString)), this,
          SLOT(on_visitComboBox_currentIndexChanged(QString)));

  recordActionMenu = new QMenu(this);
  recordActionMenu->setObjectName(QStringLiteral("recordActionMenu"));
  addRecordAction = recordActionMenu->addAction(QIcon(QStringLiteral(":/image/add_record.png")), tr("Add"));
  appendRecordAction =
      recordActionMenu->addAction(QIcon(QStringLiteral(":/image/append_record.png")), tr("Append"));
  redoRecordAction = recordActionMenu->addAction(QIcon(QStringLiteral(":/image/redo_record.png")), tr("Redo"));
  removeRecordAction =
      recordActionMenu->addAction(QIcon(QStringLiteral(":/image/remove_record.png")), tr("Remove"));
  connect(addRecordAction, &QAction::triggered, this, &Quillpad::on_btnAddRecord_clicked);
  connect(appendRecordAction, &QAction::triggered, this, &Quillpad::on_btnAppendRecord_clicked);
  connect(redoRecordAction, &QAction::triggered, this, &Quillpad::on_btnRedoRecord_clicked);
  connect(removeRecordAction, &QAction::triggered, this, &Quillpad::on_btnRemoveRecord_clicked);

  btnRecordAction = new QToolButton(this);
  btnRecordAction->setObjectName(QStringLiteral("btnRecordAction"));
  btnRecordAction->setText(tr("Ops"));
  btnRecordAction->setFixedHeight(QuillpadScaleY(44));
  btnRecordAction->setFixedWidth(QuillpadScaleX(80));
  btnRecordAction->setIcon(QIcon(QStringLiteral(":/qss/psblack/add_bottom.png")));
  btnRecordAction->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // Mirrors the button so that the icon stands to the right of its text.
  btnRecordAction->setLayoutDirection(Qt::RightToLeft);
  btnRecordAction->setPopupMode(QToolButton::InstantPopup);
  btnRecordAction->setMenu(recordActionMenu);
  connect(btnRecordAction, &QToolButton::clicked, this, &Quillpad::on_btnRecordAction_clicked);

  trialToolBar = new QWidget(this);
  // The name must match the "QWidget#trialToolBar" selector below, or the bar loses its
  // background.
  trialToolBar->setObjectName(QStringLiteral("trialToolBar"));
  trialToolBar->setStyleSheet(QStringLiteral(
      "QWidget#trialToolBar{border-style:none;border-radius:0px;padding:5px;color:#DCDCDC;background:"
      "qlineargradient(spread:pad,x1:0,y1:0,x2:0,y2:1,stop:0 #484848,stop:1 #383838);}"));
  auto* toolLayout = new QHBoxLayout(trialToolBar);
  toolLayout->setContentsMargins(0, 0, 0, 0);
  toolLayout->setSpacing(0);
  toolLayout->addWidget(visitComboBox);
  toolLayout->addWidget(btnRecordAction);

  trialRecordListWidget = new QListWidget(this);
  trialRecordListWidget->setObjectName(QStringLiteral("trialRecordListWidget"));
  trialRecordListWidget->setSelectionMode(QAbstractItemView::SingleSelection);
  trialRecordListWidget->setItemDelegate(new QuillpadItemDelegate(trialRecordListWidget));
  QuillpadMakeTouchList(trialRecordListWidget);
  trialRecordListWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(trialRecordListWidget, &QListWidget::currentItemChanged, this,
          &Quillpad::on_trialRecordListWidget_currentItemChanged);
  // Row widgets are made as their rows come into view: by scrolling, by a
  // taller list, or by a removed row pulling the next ones up.
  connect(trialRecordListWidget->verticalScrollBar(), &QScrollBar::valueChanged, this,
          &Quillpad::makeVisibleRowWidgets);
  // Queued because the model reports the removal before the view has laid out its rows again; run
  // at once, the slot could judge visibility by the old positions.
  connect(trialRecordListWidget->model(), &QAbstractItemModel::rowsRemoved, this, &Quillpad::makeVisibleRowWidgets,
          Qt::QueuedConnection);
  // Shows and resizes of the viewport reach eventFilter this way, which covers the first display
  // and a list that grows taller.
  trialRecordListWidget->viewport()->installEventFilter(this);
  // The record actions and the synchronisation results reach the list
  // through its seam.
  connect(this, &Quillpad::recordListRefreshRequested, this, &Quillpad::refreshTrialRecordList);
  connect(this, &Quillpad::visitSelectionRequested, this, &Quillpad::selectVisit);
  connect(this, &Quillpad::recordItemUpdateRequested, this, &Quillpad::updateTrialRecordItem);
  connect(this, &Quillpad::projectListReloadRequested, this, &Quillpad::loadProjects);
  connect(this, &Quillpad::recordRowAppendRequested, this, &Quillpad::appendActionRow);

  recordPanel = new QWidget(this);
  recordPanel->setObjectName(QStringLiteral("recordPanel"));
  auto* panelLayout = new QVBoxLayout(recordPanel);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  panelLayout->setSpacing(0);
  panelLayout->addWidget(trialToolBar);
  panelLayout->addWidget(trialRecordListWidget);

  recordSplitter = new QSplitter(Qt::Vertical, this);
  recordSplitter->setObjectName(QStringLiteral("recordSplitter"));
  recordSplitter->addWidget(recordPanel);

  if (CRF_App* app = RF_GetApp()) app->mainWindow = this;

  reader = new VellumReader(this);
  reader->setObjectName(QStringLiteral("reader"));
  // Token certificates only: the program keeps no local seal files.
  reader->sealSources = 6;
  // Clears the window flags so that the reader is embedded as a plain child and not shown as a
  // window of its own.
  reader->setWindowFlags(Qt::WindowFlags());
  reader->setAcceptDrops(false);
  reader->ShowMenu(false);
  reader->ShowToolbars(false);
  reader->promptUnfilled = 0;
  // The callback is a static function, so the window travels as an untyped pointer, which
  // readerEventCallback casts back.
  reader->SetHostCallback(&Quillpad::readerEventCallback, this);
  // Every save and close of a record in the reader comes to the record's
  // own save (file and index entry together) or to the keep/discard choice.
  recordKeeper = std::make_unique<QuillpadRecordKeeper>(this);
  // The reader holds a bare pointer. The destructor deletes the reader in its body, before the
  // members go, so the keeper outlives it.
  reader->documentKeeper = recordKeeper.get();

  imageViewer = new ZORMultiImageViewer(this);
  imageViewer->setObjectName(QStringLiteral("imageViewer"));
  // A queued connection has to copy its arguments by type name; without this registration Qt would
  // drop the call with a warning.
  qRegisterMetaType<QVector<QVariantMap>>("QVector<QVariantMap>");
  connect(this, &Quillpad::loadImageRecordList, this, &Quillpad::onLoadImageRecordList, Qt::QueuedConnection);
  connect(imageViewer, &ZORMultiImageViewer::imageRecordSelected, this, &Quillpad::onImageRecordSelected);
  connect(imageViewer, &ZORMultiImageViewer::imageRecordRemoved, this, &Quillpad::onImageRecordRemoved);
  connect(imageViewer, &ZORMultiImageViewer::imageReadyForOCR, this, &Quillpad::onImageReadyForOCR);
  connect(imageViewer, &ZORMultiImageViewer::imageRecordModified, this, &Quillpad::onImageRecordModified);

  dictWidget = new ZORDictWidget(this);
  dictWidget->setObjectName(QStringLiteral("dictWidget"));
  connect(dictWidget, &ZORDictWidget::dictClicked, this, &Quillpad::onDictWidgetDictClicked);

  // A child of the reader and in no layout, so it floats over the page's corner, vanishes when the
  // reader is hidden and is deleted with it.
  exitFullScreenButton = new QPushButton(reader);
  exitFullScreenButton->setObjectName(QStringLiteral("exitFullScreenButton"));
  const QSize exitSize(QuillpadScaleX(44), QuillpadScaleY(44));
  exitFullScreenButton->setGeometry(8, 8, exitSize.width(), exitSize.height());
  exitFullScreenButton->setIconSize(exitSize);
  exitFullScreenButton->setIcon(QIcon(QPixmap(QStringLiteral(":/VellumReader/Resources/exitfullscreen.png"))
                                          .scaled(exitSize, Qt::IgnoreAspectRatio)));
  exitFullScreenButton->setStyleSheet(QStringLiteral("QPushButton{border:0px;}QPushButton:hover{border:0px;}"));
  exitFullScreenButton->hide();
  connect(exitFullScreenButton, &QPushButton::clicked, this, &Quillpad::exitFullScreenClicked);

  mainSplitter = new QSplitter(Qt::Horizontal, this);
  mainSplitter->setObjectName(QStringLiteral("mainSplitter"));
  mainSplitter->setStyleSheet(QStringLiteral(
      "QSplitter::handle{border-image: url(:/VellumReader/Resources/Splitter.png);}QSplitter::handle:horizontal "
      "{width: 15px;}"));
  mainSplitter->setHandleWidth(QuillpadScaleX(10));
  // The order of these four calls is the order of the sizes in showPanels: records, reader,
  // images, dictionary.
  mainSplitter->addWidget(recordSplitter);
  mainSplitter->addWidget(reader);
  mainSplitter->addWidget(imageViewer);
  mainSplitter->addWidget(dictWidget);
  for (int i = 0; i < 4; ++i) mainSplitter->setStretchFactor(i, 1);
  connect(mainSplitter, &QSplitter::splitterMoved, this, &Quillpad::splitterMoved);
  showPanels(true, false, false);

  auto* frameLayout = new QHBoxLayout(ui->frameWidget);
  frameLayout->setContentsMargins(0, 0, 0, 0);
  frameLayout->setSpacing(0);
  frameLayout->addWidget(mainSplitter);

  QString style;
  QFile sheet(kPsBlack);
  // If the sheet cannot be opened, style stays empty and the widgets below keep their default
  // look.
  if (sheet.open(QIODevice::ReadOnly)) style = QString::fromUtf8(sheet.readAll());
  ui->frameWidget->setStyleSheet(QStringLiteral("QWidget#frameWidget{border:1px solid #242424;border-radius:0px;}"));
  for (QWidget* widget : {static_cast<QWidget*>(recordSplitter), ui->widgetTitle,
                          static_cast<QWidget*>(visitComboBox), static_cast<QWidget*>(btnRecordAction),
                          static_cast<QWidget*>(recordActionMenu), static_cast<QWidget*>(trialRecordListWidget)})
    widget->setStyleSheet(style);
}

// ---- destruction ------------------------------------------------------------------------------------

void Quillpad::stopUpdateThreads() {
  // Stops the flow's own threads first, then the two held here. The guarded pointers turn null
  // when a thread object has already been deleted, so such a slot is skipped.
  if (flow) flow->StopUpdateThreads();
  for (QPointer<QThread>* slot : {&checkUpdateThread, &downloadUpdateThread}) {
    QThread* thread = slot->data();
    if (!thread) continue;
    // The request reaches a run that polls for it, the quit ends an event loop, and the wait joins
    // the thread. Only then may the object be deleted, since destroying a running QThread aborts
    // the program.
    thread->requestInterruption();
    thread->quit();
    thread->wait();
    delete thread;
    *slot = nullptr;
  }
}

// The wait has no time limit, so the window stands still until the run notices the request. The
// thread object stays, as it is a member of the window.
void Quillpad::stopSyncThread() {
  // The run has no event loop and ends its waits on the request; a quit
  // would only cut short the replies of its network waits.
  if (!syncThread.isRunning()) return;
  syncThread.requestInterruption();
  syncThread.wait();
}

// The threads stop first because their results come to this window. The reader goes next, while
// the form and the keeper still exist, since its closing can call back into both.
Quillpad::~Quillpad() {
  stopUpdateThreads();
  stopSyncThread();
  delete progressBar.data();
  // The application ends with the window still open (the session ended
  // it, say): the record is left here, and it cannot stay open.
  endingApplication = true;
  if (reader) {
    reader->close();
    delete reader;
    // Several methods test this pointer, so one called later in the destruction finds no reader
    // and does nothing.
    reader = nullptr;
  }
  // Cleared only if it still points here, so that another window registered since then is not
  // lost.
  if (CRF_App* app = RF_GetApp(); app && app->mainWindow == this) app->mainWindow = nullptr;
}

// The record comes first and the threads second: a refused close leaves a running synchronisation
// alone.
void Quillpad::closeEvent(QCloseEvent* event) {
  // The window's close (its close button, the window manager's key) leaves
  // the record as every other way out does; a record kept open keeps the
  // window open.
  if (!saveAndCloseRecord()) {
    event->ignore();
    return;
  }
  stopUpdateThreads();
  stopSyncThread();
  // For a visible dialog the base class calls reject(), so saveAndCloseRecord runs again there.
  // With the record already closed, leaveRecord returns true at once.
  QDialog::closeEvent(event);
}

// The Escape key ends here. Without this override it would hide the dialog with the record still
// open and its change unsaved.
void Quillpad::reject() {
  if (saveAndCloseRecord()) QDialog::reject();
}

// ---- window operations ------------------------------------------------------------------------------

void Quillpad::showPanels(bool r, bool i, bool d) {
  reader->setVisible(r);
  imageViewer->setVisible(i);
  dictWidget->setVisible(d);
  // The widths are shares of the screen, not of the window; the splitter scales them to the room
  // it has. With 1920 pixels and only the reader shown they are 480, 1440, 0 and 0; images and
  // dictionary without the reader give 480, 0, 960 and 480. The three-panel case is tested first
  // because the later conditions would also match it.
  const int w = QuillpadPrimaryScreen().availableGeometry.width();
  QList<int> sizes;
  if (d && i && r)
    sizes = {w / 4, w / 4, w / 4, w / 4};
  else if (d && i)
    sizes = {w / 4, 0, 2 * w / 4, w / 4};
  else if (d)
    sizes = {w / 4, 2 * w / 4, 0, w / 4};
  else if (i && r)
    sizes = {w / 4, w / 2, w / 4, 0};
  else if (i)
    sizes = {w / 4, 0, 3 * w / 4, 0};
  else
    sizes = {w / 4, 3 * w / 4, 0, 0};
  panelSizes = sizes;
  mainSplitter->setSizes(sizes);
  layoutRowTexts();
}

// Rows whose widget has not been made yet give null and are skipped, so this is cheap for a long
// list that was barely scrolled.
void Quillpad::layoutRowTexts() {
  if (!trialRecordListWidget) return;
  const int width = trialRecordListWidget->width();
  for (int row = 0; row < trialRecordListWidget->count(); ++row) {
    auto* widget = qobject_cast<QuillpadListWidgetItemWidget*>(
        trialRecordListWidget->itemWidget(trialRecordListWidget->item(row)));
    if (widget) widget->setTextWidth(width);
  }
}

// Climbs from an attachment, or an attachment of one, to the record it was opened from. The result
// is null when nothing is open or the reader is gone.
CRF_Document* Quillpad::currentRootDocument() const {
  CRF_Document* document = reader ? reader->CurrentFrameDocument() : nullptr;
  while (document && document->sourceDocument) document = document->sourceDocument;
  return document;
}

// True means that the record may close, because it was saved or its change was given up; false
// means that it stays. Nothing is closed here: that is the caller's step.
bool Quillpad::leaveRecord() {
  if (!currentRootDocument()) return true;
  // A script of the record (an alert of its form, say) is still running:
  // the record cannot close under it.
  if (reader)
    for (CRF_Document* document : reader->documents)
      if (document->jsRuntime && document->jsRuntime->IsRunningScript()) {
        // The open documents are all searched, so a script still running in an attachment holds
        // the record as well.
        RF_MessageBoxWarning(reader, tr("Tips"),
                             tr("The record's form is still showing a message of its own: answer it first, then try again."));
        return false;
      }
  for (;;) {
    // Cleared before each try, so the question shows the reason of this failure and not of an
    // earlier one.
    lastSaveFailure.clear();
    // True only around the save itself; it is off again before the user is asked.
    leavingRecord = true;
    const bool saved = saveCurrentRecord();
    leavingRecord = false;
    if (saved) return true;
    if (chooseDiscardAfterFailedSave(lastSaveFailure)) break;
    // Kept: at the application's end the record cannot stay open, so the
    // choice means another try of the save.
    if (!endingApplication) return false;
  }
  // Closed as it was before the change: a file written without its index
  // entry is put back, and the unsaved change is dropped.
  restoreUnindexedWrite();
  RF_WriteLog(RF_LOG_MAIN, "The unsaved change of the record was discarded");
  // The root is looked up again because a save and a question have run since the first look.
  // Without its changed mark the document has nothing left to ask about when it closes.
  if (CRF_Document* root = currentRootDocument()) clearChangedState(root);
  return true;
}

bool Quillpad::saveAndCloseRecord() {
  if (!leaveRecord()) return false;
  if (CRF_Document* root = currentRootDocument()) {
    // Tells the callbacks that arrive during this call that the window itself is closing the
    // record, already saved or discarded.
    closingRecord = true;
    reader->CloseDocumentWindow(root);
    closingRecord = false;
  }
  // The file name is dropped only if the document has really gone; a close that did not happen
  // leaves the record and its name together.
  if (!currentRootDocument()) openRecordFile.clear();
  showPanels(true, false, !dictWidget->isHidden());
  return true;
}

void Quillpad::adoptReopenedRecord(CRF_Document* document, const QString& formerFile) {
  if (!document || document->sourceDocument || openRecordFile.isEmpty() || formerFile.isEmpty()) return;
  // Compared as absolute paths, so that a relative and a full spelling of one file match. A
  // reopened document that was not the open record is left alone.
  if (QFileInfo(formerFile).absoluteFilePath() != QFileInfo(openRecordFile).absoluteFilePath()) return;
  // The signed version is the open record, in a working file of its own
  // until the save puts it in the record's file.
  openRecordFile = QString::fromUtf16(document->path.c_str(), document->path.get_length());
  document->savesOnlyInPlace = 1;
}

QString Quillpad::currentDocumentPath() const {
  const CRF_Document* root = currentRootDocument();
  if (!root) return QString();
  return QString::fromUtf16(root->path.c_str(), root->path.get_length());
}

// The exit button is disabled too, but a close by the window manager still arrives at closeEvent.
void Quillpad::setControlsEnabled(bool enabled) {
  for (QWidget* widget :
       {static_cast<QWidget*>(projectComboBox), static_cast<QWidget*>(centerComboBox),
        static_cast<QWidget*>(groupComboBox), static_cast<QWidget*>(visitComboBox),
        static_cast<QWidget*>(btnRecordAction), static_cast<QWidget*>(ui->btnAddSubject),
        static_cast<QWidget*>(ui->btnConfig), static_cast<QWidget*>(ui->btnExit),
        static_cast<QWidget*>(ui->btnEditSubject), static_cast<QWidget*>(ui->btnTakePhoto),
        static_cast<QWidget*>(ui->btnDictionary), static_cast<QWidget*>(ui->btnSave),
        static_cast<QWidget*>(ui->btnSyncSystem), static_cast<QWidget*>(ui->btnUpdate)})
    widget->setEnabled(enabled);
}

// Maximising only sets the geometry and is remembered in g_maximized, so Qt's own window state
// does not show it.
void Quillpad::toggleMaximized() {
  if (!g_geometrySaved) {
    g_savedGeometry = geometry();
    g_geometrySaved = true;
  }
  const bool wasMaximized = g_maximized;
  if (!wasMaximized) {
    // Taken again at each maximising, so the way back leads to where the window was last and not
    // to its first place.
    g_savedGeometry = geometry();
    const QRect available = QuillpadPrimaryScreen().availableGeometry;
    qDebug().noquote() << QStringLiteral("screen_available_size = {%1, %2}").arg(available.width()).arg(available.height());
    setGeometry(available);
  } else {
    setGeometry(g_savedGeometry);
  }
  // The first toggle has wasMaximized false, so moving is switched off while the window fills the
  // screen; the second switches it on again.
  setProperty("canMove", wasMaximized);
  g_maximized = !wasMaximized;
}

bool Quillpad::eventFilter(QObject* watched, QEvent* event) {
  // The null test is needed because the filter is put on the title bar before the list has been
  // made.
  if (trialRecordListWidget && watched == trialRecordListWidget->viewport() &&
      (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
    makeVisibleRowWidgets();
    // False lets the viewport handle its own event as well; the double click below is used up
    // instead.
    return false;
  }
  if (watched == ui->widgetTitle && event->type() == QEvent::MouseButtonDblClick) {
    toggleMaximized();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void Quillpad::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  layoutRowTexts();
}

// ---- the reader's events ----------------------------------------------------------------------------

void Quillpad::readerEventCallback(void* window, const QString& event, const QStringList& arguments) {
  if (window) static_cast<Quillpad*>(window)->onReaderEvent(event, arguments);
}

void Quillpad::onReaderEvent(const QString& event, const QStringList&) {
  if (!reader) return;
  // Ends the signing state on whatever event arrives, and before the save below: while it is set,
  // the keeper refuses the reader's saves. A missing module gives null and is skipped.
  if (auto* module = dynamic_cast<CSG_Module*>(reader->modules.value(QByteArrayLiteral("module_signature"))))
    module->signing = false;
  if (event == QLatin1String("signatureFinished") || event == QLatin1String("signatureCleared"))
    on_btnSave_clicked();
}

// ---- slots ------------------------------------------------------------------------------------------

void Quillpad::androidVirtualKeyboardStateChanged(int height) {
  if (reader) reader->androidVirtualKeyboardStateChanged(height);
}

void Quillpad::exitFullScreenClicked() {
  exitFullScreenButton->hide();
  ui->widgetTitle->show();
  recordSplitter->show();
}

void Quillpad::on_btnDictionary_clicked() {
  // Toggles the dictionary alone: its hidden state becomes its new visibility, while the other two
  // are passed as they are. isHidden is used because isVisible would also be false whenever the
  // window itself is not shown.
  showPanels(!reader->isHidden(), !imageViewer->isHidden(), dictWidget->isHidden());
}

void Quillpad::on_btnSave_clicked() { saveCurrentRecord(); }

// Does not return until the menu is closed again.
void Quillpad::on_btnRecordAction_clicked() { btnRecordAction->showMenu(); }

void Quillpad::on_btnExit_clicked() {
  // A record that could not be saved keeps the window open with it.
  if (!saveAndCloseRecord()) return;
  // The close event goes through saveAndCloseRecord once more, which then finds no open document
  // and passes.
  close();
}

void Quillpad::syncSystemProgress(const QString& text, int minimum, int maximum, int value) {
  if (!reader) return;
  QProgressBar* bar = reader->CreateProgressBar();
  if (!bar) return;
  bar->setFormat(text);
  // The range must be set before the value, because a progress bar ignores a value outside its
  // current range.
  bar->setMinimum(minimum);
  bar->setMaximum(maximum);
  bar->setValue(value);
  bar->show();
}

void Quillpad::splitterMoved(int, int) { layoutRowTexts(); }

void Quillpad::onLoadImageRecordList(QString server, QString user, QString projectId,
                                     QVector<QVariantMap> records) {
  imageViewer->server = server;
  imageViewer->user = user;
  imageViewer->projectId = projectId;
  // The list is handed over before the test for emptiness, so an empty one still replaces the
  // records of the previous visit; index 0 is shown only when it exists.
  imageViewer->imageRecordList = records;
  if (records.isEmpty()) return;
  imageViewer->showImageAt(0);
  imageViewer->updatePositionLabel();
}

void Quillpad::onDictWidgetDictClicked(QString text) {
  // The result is ignored: with no text field open for editing, the click simply does nothing.
  if (!text.isEmpty()) QuillpadSetFocusedFieldText(reader, text);
}

void Quillpad::on_btnUpdate_clicked() { checkForUpdate(true); }

