/*
 * Shows a PDF document's embedded files, or its file-attachment annotations, as a table with
 * buttons to open, save, add and delete them. Each row stores object number, key, page and kind
 * instead of an engine pointer, and the actions on existing rows look the attachment up again
 * through Resolve. Opening writes a private temporary copy: a PDF goes to the reader, another file
 * to the system's program, and an edited copy can be embedded again after a question. Copies are
 * tracked per panel and in a process-wide set, so closing the document or ending the application
 * removes them.
 */
#include "app/viewer/vellum_attachment_widget.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "app/viewer/vellum_navigate_bar.h"
#include "engine/base/pdf_datetime.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_embedded_files.h"
#include "engine/pdf/pdf_filespec.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_action_handler.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/annot/rf_annot_modules.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/widgets/system/rf_dialogs.h"

namespace {

QString Text(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }

// Text cells that sort by their sort role (bytes, seconds) when they have
// one: "1024 KB" after "2 KB".
class SortItem : public QTableWidgetItem {
 public:
  using QTableWidgetItem::QTableWidgetItem;
  // Numbers are compared only when both cells carry a sort value. Name, description and location
  // cells are given none and fall back to the base class comparison.
  bool operator<(const QTableWidgetItem& other) const override {
    const QVariant mine = data(VellumAttachmentWidget::kSortRole);
    const QVariant theirs = other.data(VellumAttachmentWidget::kSortRole);
    if (mine.isValid() && theirs.isValid()) return mine.toLongLong() < theirs.toLongLong();
    return QTableWidgetItem::operator<(other);
  }
};

// Returns -1 when there is no parameter dictionary or no Size entry, which keeps an unknown size
// apart from a real size of 0.
qint64 SizeOf(const pdf_object_dictionary* params) {
  if (!params || !pdf_object_dictionary::get_element_value(params, "Size")) return -1;
  return pdf_object_dictionary::get_integer(params, "Size");
}

// The display date and its seconds; false without a date entry.
bool DateOf(const pdf_object_dictionary* params, QString& text, qint64& seconds) {
  if (!params) return false;
  // The first key present wins, so a creation date is used only where no modification date exists.
  // On false neither output is touched, so callers preset the values they want shown for a missing
  // date.
  for (const char* key : {"ModDate", "CreationDate"}) {
    pdf_object* value = pdf_object_dictionary::get_element_value(params, key);
    if (!value) continue;
    pdf_datetime date;
    date.set_now();
    const vl_bytestring raw = pdf_object::get_string(value);
    date.parse(raw.view());
    const vl_bytestring shown = RF_FormatDisplayDate(date);
    text = QString::fromUtf8(shown.c_str(), shown.get_length());
    seconds = date.to_seconds();
    return true;
  }
  return false;
}

pdf_object_dictionary* FileSpecOfAnnot(pdf_object_dictionary* annot) {
  return pdf_object::get_dict(pdf_object_dictionary::get_element_value(annot, "FS"));
}

// An annotation without a file specification dictionary is refused too, so whatever passes this
// test has a non-null FileSpecOfAnnot.
bool IsFileAttachment(pdf_object_dictionary* annot) {
  const vl_bytestring subtype = pdf_object_dictionary::get_string(annot, "Subtype");
  return annot && subtype.view() == vl_bytestring_view("FileAttachment") && FileSpecOfAnnot(annot);
}

// Gives 0 for a direct object, which has no number of its own. The row records rely on this: 0
// makes the lookup fall back to the key.
uint32_t ObjNumOf(const pdf_object* object) {
  const pdf_object* direct = pdf_object::get_direct(object);
  return direct ? direct->objnum : 0;
}

// Every copy still on disk, deleted at the latest when the program ends
// (clinical data must not outlive it in the temporary folder).
std::set<QString>& LiveCopies() {
  static std::set<QString> copies;
  return copies;
}

void DeleteLiveCopies() {
  for (const QString& path : LiveCopies()) QFile::remove(path);
  LiveCopies().clear();
}

void KeepCopy(const QString& path) {
  // Once per application object: its destructor runs the routine.
  static QPointer<QCoreApplication> registeredFor;
  // The QPointer turns null when the application object is destroyed, so a later one registers
  // again even if it sits at the same address. Without the test every copy would add the routine
  // once more.
  if (QCoreApplication::instance() && registeredFor != QCoreApplication::instance()) {
    qAddPostRoutine(&DeleteLiveCopies);
    registeredFor = QCoreApplication::instance();
  }
  LiveCopies().insert(path);
}

// Removes the file and its entry together, so the routine at program end does not go after a path
// that some other file may have taken by then.
void DeleteCopy(const QString& path) {
  QFile::remove(path);
  LiveCopies().erase(path);
}

// The reverse of Text: both sides hold UTF-16, so the units are passed on with an explicit length.
vl_widestring Wide(const QString& text) {
  const std::u16string wide = text.toStdU16String();
  return vl_widestring::construct(wide.data(), static_cast<int32_t>(wide.size()));
}

void GreyBackground(QWidget* widget) {
  // A plain child widget does not paint its palette's window colour by itself; without the auto
  // fill the grey would not show.
  widget->setAutoFillBackground(true);
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, QColor(230, 230, 230, 255));
  widget->setPalette(palette);
}

}  // namespace

QString VellumAttachmentSizeText(const pdf_object_dictionary* params) {
  const qint64 n = SizeOf(params);
  if (n < 0) return QStringLiteral("unknown");
  // Rounds to the nearest KB with halves going down, but never shows a non-empty file as 0 KB.
  // 1536 bytes give 2047 / 1024 = 1, 1537 give 2048 / 1024 = 2, and 100 give 0, which is raised to
  // 1.
  const qint64 k = n == 0 ? 0 : std::max<qint64>(1, (n + 511) / 1024);
  return QStringLiteral("%1 KB").arg(k);
}

QString VellumAttachmentModifiedText(const pdf_object_dictionary* params) {
  QString text;
  qint64 seconds = 0;
  return DateOf(params, text, seconds) ? text : QStringLiteral("unknown");
}

// Reduces a name taken from the document to one path component that can be appended to a folder.
// "..\\docs\\a.txt" becomes "a.txt", while "docs/" leaves nothing and becomes "attachment".
QString VellumPlainFileName(const QString& name) {
  QString plain = name;
  // Backslashes are turned first so that the split on '/' also cuts Windows paths.
  plain.replace(QLatin1Char('\\'), QLatin1Char('/'));
  plain = plain.section(QLatin1Char('/'), -1);
  plain.remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f]")));
  // This test comes after the control characters are removed, because taking them out can leave an
  // empty name or "..".
  if (plain.isEmpty() || plain == QLatin1String(".") || plain == QLatin1String("..")) plain = QStringLiteral("attachment");
  return plain;
}

// ---- tool bar ---------------------------------------------------------------------------------

VellumAttachmentToolbar::VellumAttachmentToolbar(CRF_Document* document, VellumAttachmentWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint), panel(parent) {
  // The buttons have fixed sizes and no layout; resizeEvent places them. The panel must have its
  // table and its kind set before it builds this bar, since UpdateButtons reads both from here on.
  setFixedHeight(VellumScaleY(28));
  GreyBackground(this);
  auto make = [this](const QString& text, const char* icon) {
    auto* button = new QPushButton(QIcon(QString::fromLatin1(icon)), text, this);
    button->setFixedSize(VellumScaleX(55), VellumScaleY(20));
    return button;
  };
  open = make(tr("Open"), ":/VellumReader/Resources/attachment/attachment_open.png");
  save = make(tr("Save"), ":/VellumReader/Resources/attachment/attachment_save.png");
  add = make(tr("Add"), ":/VellumReader/Resources/attachment/attachment_add.png");
  addAnnot = make(tr("Add"), ":/VellumReader/Resources/attachment/attachment_annot_add.png");
  remove = make(tr("Delete"), ":/VellumReader/Resources/attachment/attachment_delete.png");
  // Both add buttons share one position in resizeEvent, so just the one that fits the panel's kind
  // may be visible.
  add->setVisible(!parent->IsAnnotated());
  addAnnot->setVisible(parent->IsAnnotated());
  UpdateButtons(document, parent->IsAnnotated());
  connect(open, &QPushButton::clicked, parent, &VellumAttachmentWidget::onOpenButtonClicked);
  connect(save, &QPushButton::clicked, parent, &VellumAttachmentWidget::onSaveButtonClicked);
  connect(add, &QPushButton::clicked, parent, &VellumAttachmentWidget::onAddButtonClicked);
  connect(addAnnot, &QPushButton::clicked, parent, &VellumAttachmentWidget::onAddAnnotButtonClicked);
  connect(remove, &QPushButton::clicked, parent, &VellumAttachmentWidget::onDeleteButtonClicked);
}

// Must run after each change of selection, permissions or rows, as the buttons do not follow these
// by themselves. A null document disables adding and deleting.
void VellumAttachmentToolbar::UpdateButtons(CRF_Document* document, bool annotated) {
  QTableWidget* table = panel ? panel->GetTable() : nullptr;
  const bool current = table && table->currentRow() >= 0;
  // selectedItems counts cells, not rows, so it is divided by the column count. In a table of 5
  // columns, 10 selected cells make 2 rows, and Open is disabled while Save stays available.
  const bool several = table && table->columnCount() > 0 &&
                       table->selectedItems().size() / table->columnCount() > 1;
  const bool canModify = document && document->CanModify();
  add->setEnabled(canModify);
  // Adding an annotation needs its creator, which the file-attachment
  // module installs.
  addAnnot->setEnabled(RF_HasAddFileAttachmentAnnot() && VellumAttachmentWidget::CanEditAnnots(document));
  open->setEnabled(current && !several);
  save->setEnabled(current);
  remove->setEnabled(current && (annotated ? VellumAttachmentWidget::CanEditAnnots(document) : canModify));
}

void VellumAttachmentToolbar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Positions count from the right edge in steps of one button plus one gap. Unscaled and 300
  // wide, Open is at 300 - 5 - 55 = 240, Save at 182, the add buttons at 124 and Delete at 66; the
  // top margin is (28 - 20) / 2 = 4.
  const int w = width(), b = VellumScaleX(55), g = VellumScaleX(3), m = VellumScaleX(5);
  const int top = (VellumScaleY(28) - VellumScaleY(20)) / 2;
  open->move(w - m - b, top);
  save->move(w - 2 * b - m - g, top);
  add->move(w - 3 * b - 2 * g - m, top);
  addAnnot->move(w - 3 * b - 2 * g - m, top);
  remove->move(w - 4 * b - 3 * g - m, top);
}

// ---- the panel --------------------------------------------------------------------------------

bool VellumAttachmentWidget::CanEditAnnots(const CRF_Document* document) {
  if (!document) return false;
  const CRF_Reader* owner = document->GetReader();
  if (!owner || !owner->editAnnotPermission) return false;
  pdf_document* pdf = document->GetPDFDocument();
  if (pdf && pdf->get_file_status() != 0) return false;
  return document->ready && (document->GetPermissions() & 32u) != 0;
}

VellumAttachmentWidget::VellumAttachmentWidget(bool annotatedKind, QWidget* parent, CRF_Document* doc)
    : QWidget(parent), document(doc), annotated(annotatedKind) {
  // The raw document pointer does not tell when the document is gone. Test documentAlive before
  // following it, above all after a dialog, which lets other events run.
  documentAlive.Reset(doc);
  reader = doc ? doc->GetReader() : nullptr;
  // Registers for the document events that drive the cleanup of copies; the destructor has to take
  // the registration back.
  if (reader) reader->docEventHandlers.append(this);
  caption = new VellumNavigateBackWidget(this);
  caption->Title()->setText(annotated ? tr("Annotated Attachments") : tr("Common Attachments"));

  // The fifth column, the page, exists only for annotations. AppendRow and the header labels
  // depend on the same flag.
  table = new QTableWidget(0, annotated ? 5 : 4, this);
  table->setObjectName(QStringLiteral("mw_attachment_table"));
  table->setFrameShape(QFrame::NoFrame);
  table->setShowGrid(false);
  table->setGridStyle(Qt::DashLine);
  table->verticalHeader()->hide();
  table->horizontalHeader()->setHighlightSections(false);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  QStringList headers = {tr("Name"), tr("Description"), tr("Size"), tr("Modified")};
  if (annotated) headers << tr("Location");
  table->setHorizontalHeaderLabels(headers);
  // Lists the widths for the larger table; the loop runs to the column count, so the last one goes
  // unused with 4 columns.
  const int widths[] = {150, 60, 60, 130, 60};
  for (int i = 0; i < table->columnCount(); ++i) table->setColumnWidth(i, widths[i]);
  // Created after the table, which the tool bar's constructor already asks for through GetTable.
  toolbar = new VellumAttachmentToolbar(doc, this);

  auto* container = new QWidget(this);
  GreyBackground(container);
  auto* row = new QHBoxLayout(container);
  row->setSpacing(0);
  row->setContentsMargins(5, 0, 5, 3);
  row->addWidget(table);
  auto* box = new QVBoxLayout(this);
  box->setSpacing(0);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(caption);
  box->addWidget(toolbar);
  box->addWidget(container);

  // Switched on before loading: AppendRow suspends it for each row and then restores it, which
  // sorts the new row into place.
  table->setSortingEnabled(true);
  if (annotated)
    LoadAnnotAttachments();
  else
    LoadCommonAttachments();
  connect(table, &QTableWidget::itemSelectionChanged, this, &VellumAttachmentWidget::onItemSelectionChanged);
  // Back from the outside program: a change the watcher missed (a program
  // that replaces the file) is found here.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    // Nothing to check without extracted copies, so ordinary window switches cost no digest.
    if (state == Qt::ApplicationActive && !extracted.isEmpty()) CheckChangedAttachments();
  });
  connect(table, &QTableWidget::itemDoubleClicked, this, &VellumAttachmentWidget::onDoubleClickItem);
  toolbar->UpdateButtons(document, annotated);
}

VellumAttachmentWidget::~VellumAttachmentWidget() {
  // Unregisters first, so the reader is not left with a handler that no longer exists.
  if (reader) reader->UnregisterDocEventHandler(this);
  DeleteCopies();
}

void VellumAttachmentWidget::DeleteCopies() {
  // Extracted copies may hold clinical data: they go with the document.
  for (const Extracted& copy : extracted) {
    // Only a copy marked as PDF can be open in this reader, so just those are looked for, by path.
    // The panel's own document is left out of the search.
    CRF_Document* opened = nullptr;
    if (copy.pdf && reader)
      for (CRF_Document* open : reader->documents)
        if (open && open != document && open->GetPDFDocument() &&
            QString::fromUtf16(open->path.c_str(), open->path.get_length()) == copy.path)
          opened = open;
    // The file must stay while that document reads it. It also stays in the process-wide set, so
    // the end of the program still removes it.
    if (opened) {
      // Read by a document of its own: it goes when that one closes.
      opened->temporaryCopy = 1;
      continue;
    }
    // The watch ends before the file is deleted; otherwise the deletion itself would be reported
    // as a change.
    if (watcher) watcher->removePath(copy.path);
    DeleteCopy(copy.path);
  }
  // Makes a second call harmless: the closing of the document and the panel's destructor both come
  // here.
  extracted.clear();
}

void VellumAttachmentWidget::OnDocWillClose(CRF_Document* closing) {
  if (closing && closing == document) DeleteCopies();
}

void VellumAttachmentWidget::OnDocClosed(CRF_Document* closed) {
  // The panel's own document was dealt with in OnDocWillClose. Here another document has closed,
  // which may have been reading one of the extracted PDF copies.
  if (!closed || closed == document) return;
  const QString path = QString::fromUtf16(closed->path.c_str(), closed->path.get_length());
  // Runs backwards because removeAt shifts the entries behind the removed one.
  for (int i = static_cast<int>(extracted.size()) - 1; i >= 0; --i) {
    if (!extracted[i].pdf || extracted[i].path != path) continue;
    DeleteCopy(extracted[i].path);
    extracted.removeAt(i);
  }
}

QStringList VellumAttachmentWidget::GetExtractedFiles() const {
  QStringList paths;
  for (const Extracted& copy : extracted) paths << copy.path;
  return paths;
}

// Finds an unused path in the private temporary folder by putting a counter before the name, which
// keeps the extension: "report.pdf", then "0report.pdf", then "1report.pdf". Empty when there is
// no such folder, and the caller then gives up.
QString VellumAttachmentWidget::ExtractPath(const QString& name) const {
  const QString folder = RF_GetPrivateTempDir();
  if (folder.isEmpty()) return QString();
  QString path = folder + QLatin1Char('/') + name;
  for (int counter = 0; QFileInfo::exists(path); ++counter)
    path = folder + QLatin1Char('/') + QString::number(counter) + name;
  return path;
}

// Annotations need only the right to annotate, embedded files the right to modify the document.
// Callers ask again after a dialog, since the answer can change while it is open.
bool VellumAttachmentWidget::MayChange() const {
  if (!documentAlive) return false;
  return annotated ? CanEditAnnots(document) : document->CanModify();
}

// Adds one row and its record. An embedded file passes a null annot and page 0; objnum and key
// must be what ResolveRecord will later compare.
void VellumAttachmentWidget::AppendRow(pdf_object_dictionary* filespec, pdf_object_dictionary* annot, int page,
                                       uint32_t objnum, const QString& key) {
  const bool sorting = table->isSortingEnabled();
  // With sorting active, setting a cell in the sorted column could move the row at once, and the
  // remaining cells would land in a different row.
  table->setSortingEnabled(false);
  const int row = table->rowCount();
  table->insertRow(row);
  table->setRowHeight(row, VellumScaleY(20));
  const QString name = Text(pdf_filespec::get_file_name_of(filespec));
  QString description;
  if (annot) {
    description = Text(pdf_object_dictionary::get_unicode_text(annot, "Contents"));
    // Contents that merely repeat the file name tell the user nothing new, so the cell stays
    // blank.
    if (description == name) description.clear();
  } else {
    description = Text(pdf_object_dictionary::get_unicode_text(filespec, "Desc"));
  }
  const pdf_object_dictionary* params = pdf_filespec::get_params(filespec);
  auto* nameItem = new SortItem(name);
  // Resolve refuses a record with fewer than these four entries, so the set here and the check
  // there must change together.
  QVariantMap record;
  record.insert(QStringLiteral("obj"), objnum);
  record.insert(QStringLiteral("key"), key);
  record.insert(QStringLiteral("page"), page);
  record.insert(QStringLiteral("annot"), annot != nullptr);
  nameItem->setData(Qt::UserRole, record);
  table->setItem(row, 0, nameItem);
  table->setItem(row, 1, new SortItem(description));
  auto* size = new SortItem(VellumAttachmentSizeText(params));
  // An unknown size is stored as -1 and therefore sorts below an empty file.
  size->setData(kSortRole, SizeOf(params));
  table->setItem(row, 2, size);
  QString dateText = QStringLiteral("unknown");
  // Stays -1 without a date, so the cell still has a number to sort by, beside the text "unknown".
  qint64 seconds = -1;
  DateOf(params, dateText, seconds);
  auto* modified = new SortItem(dateText);
  modified->setData(kSortRole, seconds);
  table->setItem(row, 3, modified);
  // Pages are counted from 0 inside and from 1 for the user: page 0 reads "Page 1".
  if (annotated) table->setItem(row, 4, new SortItem(tr("Page %1").arg(page + 1)));
  table->setSortingEnabled(sorting);
}

void VellumAttachmentWidget::LoadCommonAttachments() {
  pdf_document* pdf = documentAlive ? document->GetPDFDocument() : nullptr;
  if (!pdf) return;
  pdf_embedded_files files(pdf);
  pdf_name_list keys;
  vl_array<pdf_object*> values;
  // Fills two parallel lists, where keys entry i names values entry i; the loop stops at the
  // shorter one.
  pdf_name_tree_collect(files.get_root(), &keys, &values);
  for (int32_t i = 0; i < values.get_size() && i < keys.get_count(); ++i) {
    // A plain string is a file name only, nothing embedded.
    pdf_object_dictionary* filespec = pdf_object::get_dict(pdf_object::get_direct(values[i]));
    if (!filespec) continue;
    // The number comes from the resolved object, the same way ResolveRecord computes it. A direct
    // dictionary gives 0 and is found again by its key.
    AppendRow(filespec, nullptr, 0, ObjNumOf(values[i]), Text(keys.get_at(i)));
  }
}

void VellumAttachmentWidget::LoadAnnotAttachments() {
  pdf_document* pdf = documentAlive ? document->GetPDFDocument() : nullptr;
  if (!pdf) return;
  for (int page = 0; page < pdf->get_page_count(); ++page) {
    pdf_object_array* annots = pdf_object_dictionary::get_array(pdf->get_page(page), "Annots");
    for (int32_t i = 0; i < pdf_object_array::get_count(annots); ++i) {
      pdf_object_dictionary* annot = pdf_object::get_dict(pdf_object_array::get_element_value(annots, i));
      if (!IsFileAttachment(annot)) continue;
      // The key is the position in the page's Annots array. It matters only for an annotation that
      // is a direct object and so has number 0.
      AppendRow(FileSpecOfAnnot(annot), annot, page, annot->objnum, QString::number(i));
    }
  }
}

namespace {

// The attachment of a row record, looked up afresh in the document.
pdf_object_dictionary* ResolveRecord(pdf_document* pdf, uint32_t objnum, const QString& key, bool isAnnot, int page,
                                     pdf_object_dictionary** annotOut) {
  if (!pdf) return nullptr;
  if (isAnnot) {
    // The page may have been removed since the row was made, so its number is checked against the
    // current page count before use.
    pdf_object_array* annots =
        page >= 0 && page < pdf->get_page_count() ? pdf_object_dictionary::get_array(pdf->get_page(page), "Annots")
                                                  : nullptr;
    for (int32_t i = 0; i < pdf_object_array::get_count(annots); ++i) {
      pdf_object_dictionary* candidate = pdf_object::get_dict(pdf_object_array::get_element_value(annots, i));
      // A non-zero object number decides alone, so the annotation is found even when its place in
      // the array has moved. With number 0 the place is compared: key "2" matches only i == 2.
      const bool same = objnum ? candidate && candidate->objnum == objnum : QString::number(i) == key;
      if (same && IsFileAttachment(candidate)) {
        if (annotOut) *annotOut = candidate;
        return FileSpecOfAnnot(candidate);
      }
    }
    return nullptr;
  }
  pdf_embedded_files files(pdf);
  pdf_name_list keys;
  vl_array<pdf_object*> values;
  pdf_name_tree_collect(files.get_root(), &keys, &values);
  for (int32_t i = 0; i < values.get_size() && i < keys.get_count(); ++i) {
    // The same rule as for annotations, with the name tree key as the fallback instead of an array
    // position.
    const bool same = objnum ? ObjNumOf(values[i]) == objnum : Text(keys.get_at(i)) == key;
    if (same) return pdf_object::get_dict(pdf_object::get_direct(values[i]));
  }
  return nullptr;
}

// Returns a reference to one stored function, through which it is both set and read. While it is
// null, PDF attachments go to the reader's own OpenAttachment.
VellumAttachmentDocumentOpener& DocumentOpener() {
  static VellumAttachmentDocumentOpener opener = nullptr;
  return opener;
}

}  // namespace

void VellumSetAttachmentDocumentOpener(VellumAttachmentDocumentOpener opener) { DocumentOpener() = opener; }

// Works on the process-wide set, so it removes the copies of every panel at once, without waiting
// for the application to end.
void VellumDeleteAttachmentCopies() { DeleteLiveCopies(); }

// Turns a row into the attachment's current dictionary. A null result may mean that the row has
// just been removed, so callers must not go on using row numbers above it or items taken from it.
pdf_object_dictionary* VellumAttachmentWidget::Resolve(int row, pdf_object_dictionary** annotOut, int* pageOut) {
  QTableWidgetItem* item = table->item(row, 0);
  pdf_document* pdf = documentAlive ? document->GetPDFDocument() : nullptr;
  const QVariantMap record = item ? item->data(Qt::UserRole).toMap() : QVariantMap();
  // A missing document or an incomplete record says nothing about the attachment, so the row stays
  // in this case.
  if (!pdf || record.size() < 4) return nullptr;
  const int page = record.value(QStringLiteral("page")).toInt();
  pdf_object_dictionary* annot = nullptr;
  // Other tools may have changed the attachments since the row was made:
  // the row keeps numbers, never engine pointers.
  pdf_object_dictionary* found =
      ResolveRecord(pdf, record.value(QStringLiteral("obj")).toUInt(), record.value(QStringLiteral("key")).toString(),
                    record.value(QStringLiteral("annot")).toBool(), page, &annot);
  if (!found) {
    table->removeRow(row);
    return nullptr;
  }
  if (annotOut) *annotOut = annot;
  if (pageOut) *pageOut = page;
  return found;
}

// Compares dictionary addresses, so filespec must come from a fresh lookup in the same loaded
// document.
bool VellumAttachmentWidget::IsOpenAsDocument(const pdf_object_dictionary* filespec) const {
  if (!reader || !filespec) return false;
  for (const CRF_Document* open : reader->documents)
    if (open && open->attachment == filespec) return true;
  return false;
}

void VellumAttachmentWidget::OnDocPermissionsChanged(CRF_Document* changed) {
  // Hands over the observed pointer, not the raw one, so a document that is gone arrives as null
  // and its buttons go grey.
  if (!document || document == changed) toolbar->UpdateButtons(documentAlive.Get(), annotated);
}

void VellumAttachmentWidget::onItemSelectionChanged() { toolbar->UpdateButtons(documentAlive.Get(), annotated); }

void VellumAttachmentWidget::onDoubleClickItem(QTableWidgetItem*) { onOpenButtonClicked(true); }

void VellumAttachmentWidget::onOpenButtonClicked(bool) {
  const int row = table->currentRow();
  QTableWidgetItem* item = row >= 0 ? table->item(row, 0) : nullptr;
  if (!item || !documentAlive) return;
  // Copied before Resolve, which may remove the row and with it the item.
  const QVariantMap record = item->data(Qt::UserRole).toMap();
  pdf_object_dictionary* spec = Resolve(row);
  if (!spec) return;
  if (reader) {
    for (CRF_Document* open : reader->documents) {
      // An attachment already open is brought to the front instead of being extracted a second
      // time.
      if (open && open->attachment == spec) {
        reader->ActivateDocumentWindow(open);
        return;
      }
    }
  }
  pdf_object_stream* stream = pdf_filespec::find_embedded_stream(spec);
  if (!stream) return;
  const QString name = VellumPlainFileName(Text(pdf_filespec::get_file_name_of(spec)));
  const QString path = ExtractPath(name);
  if (path.isEmpty()) return;
  {
    // The braces end the life of the file object here, so the copy is closed and fully written
    // before it is digested or handed to a program.
    pdf_stream_acc data;
    data.load_all_data(stream);
    QFile file(path);
    // NewOnly makes the open fail if a file appeared at this path after ExtractPath looked,
    // instead of overwriting it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return;
    // Registered as soon as the file exists, so even a partly written copy is known for deletion.
    KeepCopy(path);
    // Access is narrowed to the owner before any content is written.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write would give the program a damaged file, so the copy is dropped and nothing is
    // opened.
    if (file.write(reinterpret_cast<const char*>(data.get_data()), data.get_size()) != data.get_size()) {
      file.close();
      DeleteCopy(path);
      return;
    }
  }
  Extracted copy;
  copy.path = path;
  // The same identity the row keeps, so the attachment can be found again later even if its row is
  // sorted elsewhere or gone.
  copy.objnum = record.value(QStringLiteral("obj")).toUInt();
  copy.key = record.value(QStringLiteral("key")).toString();
  copy.annot = record.value(QStringLiteral("annot")).toBool();
  copy.page = record.value(QStringLiteral("page")).toInt();
  // The extension alone decides, in either case of letters: "Scan.PDF" counts as a PDF, whatever
  // the bytes hold.
  if (QFileInfo(name).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0) {
    copy.pdf = true;
    // Listed before it is opened, so OnDocClosed can match the path and delete the copy when that
    // document closes.
    extracted << copy;
    if (DocumentOpener()) {
      DocumentOpener()(reader, document, name, path, spec);
    } else if (reader) {
      vl_widestring wideName = Wide(name), widePath = Wide(path);
      reader->OpenAttachment(document, &wideName, &widePath, spec);
    }
    return;
  }
  // A form can carry anything: a program or script is started only when the
  // user says so.
  if (RF_IsProgramFile(path) &&
      RF_MessageBoxWarning(reader, tr("Warning"),
                           tr("\"%1\" is a program or script. Running it can harm this computer. Run it?").arg(name),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
    // Any answer but Yes ends here, and No is the default. The copy is not in the panel's list
    // yet, so it is deleted directly.
    DeleteCopy(path);
    return;
  }
  if (MayChange()) {
    // No waiting for the program: the copy is watched, and offered back
    // when it changed.
    copy.watched = true;
    // Taken before the program starts: this is the state that later checks compare with.
    copy.digest = CFS_GetFileDigest(path);
    // One watcher serves all copies of the panel. It is created on first need and, as a child
    // object, goes with the panel.
    if (!watcher) {
      watcher = new QFileSystemWatcher(this);
      connect(watcher, &QFileSystemWatcher::fileChanged, this, [this](const QString& changed) {
        // A program that saves by replacing the file ends the watch: renew it.
        if (QFileInfo::exists(changed) && !watcher->files().contains(changed)) watcher->addPath(changed);
        CheckChangedAttachments();
      });
    }
    watcher->addPath(path);
  }
  // Listed also when it is not watched, as in a read-only document, because the panel still has to
  // delete it.
  extracted << copy;
  RF_OpenWithSystem(path);
}

void VellumAttachmentWidget::CheckChangedAttachments() {
  // The questions run nested event loops: a second check (the watcher, a
  // window activation) waits for this one, and everything is looked up
  // again after each question, since the panel, its document or the
  // attachment may have gone meanwhile.
  if (checking || !documentAlive || !MayChange()) return;
  // Set until the loop ends; the early returns below leave it alone because the panel that holds
  // it no longer exists.
  checking = true;
  QPointer<VellumAttachmentWidget> self(this);
  // The size is read anew on each pass, since copies can be added or removed while a question is
  // open.
  for (int i = 0; self && i < extracted.size(); ++i) {
    if (!extracted[i].watched) continue;
    const QString path = extracted[i].path;
    const QByteArray now = CFS_GetFileDigest(path);
    // An empty digest is passed over and the stored one kept, so a later check can still notice
    // the change.
    if (now.isEmpty() || now == extracted[i].digest) continue;
    // Stored before asking, so declining is remembered: the same content is not offered again, but
    // a further edit is.
    extracted[i].digest = now;
    // A copy by value, because the list may change during the question and an index or reference
    // into it would then be wrong.
    const Extracted copy = extracted[i];
    pdf_object_dictionary* spec =
        ResolveRecord(document->GetPDFDocument(), copy.objnum, copy.key, copy.annot, copy.page, nullptr);
    if (!spec) continue;
    const QString name = Text(pdf_filespec::get_file_name_of(spec));
    const int answer = RF_MessageBoxQuestion(
        reader, tr("Prompt"), tr("\"%1\" was changed. Embed the changed file in the document?").arg(name));
    // The panel may have been destroyed during the question, so no member may be touched before
    // this test.
    if (!self) return;
    if (answer != QMessageBox::Yes || !documentAlive || !MayChange()) continue;
    if (QFileInfo(path).size() > kMaxFileSize) {
      RF_MessageBoxWarning(reader, QStringLiteral("Warning"), QStringLiteral("The file is too huge to add!"),
                           QMessageBox::Ok);
      if (!self) return;
      continue;
    }
    pdf_document* pdf = document->GetPDFDocument();
    // The dictionary found before the question may be gone or replaced by now, so it is looked up
    // again.
    spec = ResolveRecord(pdf, copy.objnum, copy.key, copy.annot, copy.page, nullptr);
    if (!spec) continue;
    pdf_filespec filespec(spec, nullptr, pdf);
    // Embedding reads from the temporary path, whose name may carry a counter, as in
    // "0report.pdf". The attachment's own name, read earlier, is therefore set again afterwards.
    if (!filespec.embed_file(Wide(path))) continue;
    (void)filespec.set_file_name(Wide(name));
    document->SetChanged(1, 1);
    // The row follows the new content.
    for (int row = 0; row < table->rowCount(); ++row) {
      // Rows may have been sorted or removed since the copy was made, so the row is searched by
      // its record, not by a remembered number.
      const QVariantMap record = table->item(row, 0) ? table->item(row, 0)->data(Qt::UserRole).toMap() : QVariantMap();
      if (record.value(QStringLiteral("obj")).toUInt() != copy.objnum ||
          record.value(QStringLiteral("key")).toString() != copy.key)
        continue;
      const pdf_object_dictionary* params = pdf_filespec::get_params(spec);
      const bool sorting = table->isSortingEnabled();
      // As in AppendRow: a new size cell could otherwise move the row before its date cell is
      // replaced.
      table->setSortingEnabled(false);
      auto* size = new SortItem(VellumAttachmentSizeText(params));
      size->setData(kSortRole, SizeOf(params));
      table->setItem(row, 2, size);
      QString dateText = QStringLiteral("unknown");
      qint64 seconds = -1;
      DateOf(params, dateText, seconds);
      auto* modified = new SortItem(dateText);
      modified->setData(kSortRole, seconds);
      table->setItem(row, 3, modified);
      table->setSortingEnabled(sorting);
      break;
    }
  }
  if (self) checking = false;
}

void VellumAttachmentWidget::onSaveButtonClicked(bool) {
  QList<int> rows;
  // The selection lists every cell; taking column 0 only counts each row once.
  for (QTableWidgetItem* item : table->selectedItems())
    if (item->column() == 0) rows << item->row();
  if (rows.isEmpty()) return;
  QFileDialog::Options options = QFileDialog::ShowDirsOnly;
  if (RF_GetApp() && RF_GetApp()->browserClient) options |= QFileDialog::DontUseNativeDialog;
  const QString folder = QFileDialog::getExistingDirectory(reader ? reader->mainWidget : nullptr,
                                                           tr("Open Directory"), QStringLiteral("/home"), options);
  if (folder.isEmpty()) return;
  QList<pdf_object_dictionary*> specs;
  // Resolve first (a vanished row is dropped, which moves the rows after it).
  std::sort(rows.begin(), rows.end(), std::greater<int>());
  // Going from the bottom up, a row removed by Resolve shifts only rows already handled. With rows
  // 1, 3 and 5, losing 3 leaves 1 in place. Prepending restores the table's order for saving.
  for (int row : rows)
    if (pdf_object_dictionary* spec = Resolve(row)) specs.prepend(spec);
  for (pdf_object_dictionary* spec : specs) {
    pdf_object_stream* stream = pdf_filespec::find_embedded_stream(spec);
    if (!stream) continue;
    // The form names the file: only its last component is used, inside the
    // chosen folder.
    const QString target =
        QDir::toNativeSeparators(folder + QLatin1Char('/') + VellumPlainFileName(Text(pdf_filespec::get_file_name_of(spec))));
    // Any answer but Yes skips this file and goes on with the next. Two selected attachments of
    // the same name also meet here, since the first one's file exists by then.
    if (QFileInfo::exists(target) &&
        RF_MessageBoxQuestion(reader, tr("Save"), tr("\"%1\" already exists. Replace it?").arg(target)) !=
            QMessageBox::Yes)
      continue;
    pdf_stream_acc data;
    data.load_all_data(stream);
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) continue;
    file.write(reinterpret_cast<const char*>(data.get_data()), data.get_size());
  }
}

void VellumAttachmentWidget::onAddButtonClicked(bool) {
  if (!documentAlive || !document->CanModify()) return;
  pdf_document* pdf = document->GetPDFDocument();
  if (!pdf) return;
  const QString path = QDir::toNativeSeparators(
      RF_GetOpenFileName(reader, tr("Add Attachment"), QString(), QStringLiteral("All Files (*.*)")));
  if (path.isEmpty()) return;
  // A file of exactly the limit is still accepted; only a larger one is refused.
  if (QFileInfo(path).size() > kMaxFileSize) {
    RF_MessageBoxWarning(reader, tr("Warning"), tr("The file is too huge to add!"), QMessageBox::Ok);
    return;
  }
  // The specification is made as an indirect object, so the new row gets a non-zero number to be
  // found by.
  const uint32_t objnum = pdf_filespec::create_embedded_file(pdf);
  pdf_object_dictionary* spec = objnum ? pdf_object::get_dict(pdf->get_indirect_object(objnum)) : nullptr;
  if (!spec) return;
  pdf_filespec filespec(spec, nullptr, pdf);
  // Embedding comes before the entry in the name tree, so a file that cannot be embedded leaves no
  // entry there.
  if (!filespec.embed_file_from_disk(path.toUtf8().constData())) return;
  pdf_embedded_files files(pdf);
  if (!files.add_file(spec)) return;
  // The key the tree made up for it.
  pdf_name_list keys;
  vl_array<pdf_object*> values;
  pdf_name_tree_collect(files.get_root(), &keys, &values);
  QString key;
  // The key is found by the object number just created, as the tree and not this method chose the
  // name.
  for (int32_t i = 0; i < values.get_size() && i < keys.get_count(); ++i)
    if (ObjNumOf(values[i]) == objnum) key = Text(keys.get_at(i));
  AppendRow(spec, nullptr, 0, objnum, key);
  document->SetChanged(1, 1);
}

void VellumAttachmentWidget::onAddAnnotButtonClicked(bool) {
  // The panel's own document, never whichever is current in the reader.
  if (!documentAlive || !CanEditAnnots(document) || !RF_HasAddFileAttachmentAnnot()) return;
  const QString path = QDir::toNativeSeparators(
      RF_GetOpenFileName(reader, tr("Add Attachment"), QString(), QStringLiteral("All Files (*.*)")));
  // The document may have closed while the file dialog was open, so it is tested again.
  if (path.isEmpty() || !documentAlive) return;
  if (QFileInfo(path).size() > kMaxFileSize) {
    RF_MessageBoxWarning(reader, QStringLiteral("Warning"), QStringLiteral("The file is too huge to add!"),
                         QMessageBox::Ok);
    return;
  }
  CRF_DocView* view = document->GetDocView();
  // The new annotation goes on the page in view. Without a view the page is -1, no list is fetched
  // and nothing is added.
  const int page = view ? view->GetCurrentPage() : -1;
  CRF_PageAnnotList* list = page >= 0 ? document->GetPageAnnotList(page) : nullptr;
  if (!list) return;
  // Content that is still unparsed is parsed before the annotations are loaded, and the list is
  // loaded before the creator adds to it.
  if (pdf_page* content = list->GetPage(); content && content->parse_state == 0) content->parse_content();
  list->LoadAnnots();
  // At the page point (0, 0): the creator moves the icon inside the page,
  // to its lower-left corner.
  CRF_Annot* annot = CFA_AddFileAttachmentAnnot(list, Wide(path), 0, 0);
  pdf_object_dictionary* dict = annot ? annot->GetAnnotDict() : nullptr;
  if (!dict) return;
  // A row is added only for an annotation that LoadAnnotAttachments would list as well; the
  // document counts as changed either way.
  if (IsFileAttachment(dict)) {
    QString key;
    pdf_object_array* annots =
        pdf_object_dictionary::get_array(document->GetPDFDocument()->get_page(page), "Annots");
    // Finds the position in the Annots array, the same key that loading would have given this
    // annotation.
    for (int32_t i = 0; i < pdf_object_array::get_count(annots); ++i)
      if (pdf_object::get_dict(pdf_object_array::get_element_value(annots, i)) == dict) key = QString::number(i);
    AppendRow(FileSpecOfAnnot(dict), dict, page, dict->objnum, key);
  }
  document->SetChanged(1, 1);
  toolbar->UpdateButtons(document, annotated);
}

void VellumAttachmentWidget::onDeleteButtonClicked(bool) {
  if (!MayChange()) return;
  pdf_document* pdf = document->GetPDFDocument();
  if (!pdf) return;
  // Rows in selection order; each is looked up afresh.
  QList<QPersistentModelIndex> work;
  // Persistent indexes follow their rows while others are removed, and turn invalid when their own
  // row goes. Plain numbers would point at the wrong attachment after the first deletion.
  for (QTableWidgetItem* item : table->selectedItems())
    if (item->column() == 0) work << QPersistentModelIndex(table->model()->index(item->row(), 0));
  bool changed = false;
  for (const QPersistentModelIndex& index : work) {
    if (!index.isValid()) continue;
    pdf_object_dictionary* annot = nullptr;
    int page = 0;
    pdf_object_dictionary* spec = Resolve(index.row(), &annot, &page);
    // Resolve has already dropped the row if the attachment is gone, so there is nothing left to
    // remove here.
    if (!spec) continue;
    // An attachment open as a document stays, and so do the rows after it.
    if (IsOpenAsDocument(spec)) break;
    if (annot) {
      // Through the page's list, so the reader's annotation goes with it.
      CRF_PageAnnotList* list = document->GetPageAnnotList(page);
      if (!list) continue;
      if (pdf_page* content = list->GetPage(); content && content->parse_state == 0) content->parse_content();
      list->LoadAnnots();
      CRF_Annot* target = nullptr;
      // The reader's annotation is identified by sharing the dictionary just resolved, not by its
      // position in the list.
      for (int i = 0; i < list->CountAnnots() && !target; ++i)
        if (list->GetAnnot(i) && list->GetAnnot(i)->GetAnnotDict() == annot) target = list->GetAnnot(i);
      if (!target) continue;
      list->RemoveAnnot(target);
    } else {
      pdf_embedded_files(pdf).remove_file(spec);
    }
    // The row goes only after the attachment itself was handled; the steps that give up earlier
    // leave it in the table.
    table->removeRow(index.row());
    changed = true;
  }
  // Marks the document once for the whole batch, also when an open attachment stopped the loop
  // after some deletions.
  if (changed) document->SetChanged(1, 1);
  toolbar->UpdateButtons(document, annotated);
}
