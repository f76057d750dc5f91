/*
 * Fills a tree with a document's signatures, the revisions they signed, the changes after each
 * revision and the signature fields still unsigned, and acts on clicks in it. LoadSignatures walks
 * the revision list in order and hands each revision to AddSignedRevision or AddRevision and, when
 * comparing, to AddChanges; AddUnsignedFields comes last. Tree items keep numbers and names
 * instead of engine pointers, so a click or menu choice looks its objects up again and finds
 * nothing once the document is closed or no longer current. loadedDocument ties the tree to its
 * document, and the loading flag keeps list changes from disturbing a load in progress.
 */
#include "app/signature/vellum_signature_widget.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFile>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidgetItem>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <vector>

#include "app/signature/vellum_signature_toolbar.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_sigfield.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/document/rf_document_audit.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/records/crf_modify_record.h"
#include "reader/framework/records/crf_modify_record_list.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/rf_signature_status.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/widgets/dialogs/cmw_dialog.h"
#include "reader/framework/widgets/system/cmw_message_box.h"
#include "reader/modules/Signature/sg_annot_handler.h"
#include "reader/modules/Signature/sg_event_handler.h"
#include "reader/modules/Signature/sg_module.h"
#include "reader/modules/Signature/sg_revision_compare.h"
#include "reader/modules/Signature/sg_signature.h"
#include "reader/modules/Signature/sg_signature_dict.h"
#include "reader/modules/Signature/sg_signed_revision.h"
#include "reader/modules/Signature/sg_verify_result.h"

namespace {

// What a click on an item does, stored under kAction. The values start at 1 because a map without
// the key reads as 0, which must match no action. kRevisionTitle has no case in the click handler:
// it marks the items that get a context menu.
enum Action { kGoToField = 1, kViewVersion = 2, kViewRecords = 3, kRevisionTitle = 4, kGoToWidget = 5 };

QString Q(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }
QString Q(const vl_bytestring& text) { return QString::fromUtf8(text.c_str(), text.get_length()); }
// QString already holds UTF-16, so the units are passed on without conversion; size() counts those
// units, as the view expects.
vl_widestring W(const QString& text) { return vl_widestring(vl_widestring_view(reinterpret_cast<const char16_t*>(text.utf16()), text.size())); }

// Looks texts up in the QObject translation context, while the bare tr() calls in the member
// functions use their class's context. Exchanging one for the other changes which translation is
// found.
QString Tr(const char* text) { return QObject::tr(text); }

// Shown as rich text, so certificate and field names in it are escaped.
QString ToolTip(const QString& text) { return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>"); }

// The aspect ratio is ignored, so the caller's width and height are the exact result, for example
// 32 by 15 for the unsigned fields' heading.
QPixmap Icon(const char* name, int width, int height) {
  return QPixmap(QStringLiteral(":/VellumReader/Resources/signature/") + QLatin1String(name))
      .scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

void SetBold(QTreeWidgetItem* item) {
  QFont font = item->font(0);
  font.setWeight(75);
  item->setFont(0, font);
}

void SetUnderlined(QTreeWidgetItem* item) {
  QFont font = item->font(0);
  font.setUnderline(true);
  item->setFont(0, font);
}

// version is the 0-based index in the revision list, -1 for unsigned fields; field is the object
// number of the widget dictionary, 0 when there is none. The number of keys matters to the
// readers: this map has three, change lines carry two, review lines four. The click handler wants
// at least two, the context menu more than two.
QVariantMap Payload(int version, uint32_t field, int action) {
  QVariantMap map;
  map.insert(VellumSignatureWidget::kVersion, version);
  map.insert(VellumSignatureWidget::kField, field);
  map.insert(VellumSignatureWidget::kAction, action);
  return map;
}

QTreeWidgetItem* Child(QTreeWidgetItem* parent, const QString& text) {
  auto* item = new QTreeWidgetItem(parent);
  item->setText(0, text);
  return item;
}

// A value dictionary with a DocMDP reference.
bool IsCertificationValue(pdf_object_dictionary* value) {
  pdf_object_array* references = pdf_object_dictionary::get_array(value, "Reference");
  for (int32_t i = 0; i < pdf_object_array::get_count(references); ++i) {
    // An array element that is no dictionary is passed over, and one DocMDP entry among several is
    // enough.
    pdf_object_dictionary* reference = pdf_object_array::get_dict(references, i);
    if (reference && pdf_object_dictionary::get_string(reference, "TransformMethod") == vl_bytestring("DocMDP"))
      return true;
  }
  return false;
}

// Invisible, Hidden or NoView, or an empty rectangle.
bool IsInvisible(pdf_object_dictionary* widget) {
  // A missing dictionary counts as invisible, so callers may pass a null widget or revision field.
  if (!widget) return true;
  // 0x23 is 1 + 2 + 32, the three annotation flags named above. F = 4 (Print) gives 4 & 0x23 = 0
  // and goes on to the rectangle; F = 6 (Print and Hidden) gives 2 and is invisible.
  if (pdf_object_dictionary::get_integer(widget, "F") & 0x23) return true;
  const vl_float_rect rect = pdf_object_dictionary::get_rect(widget, "Rect");
  // The y axis of PDF points up, so a visible rectangle has top above bottom. A Rect of 0 0 0 0
  // fails at once, as left 0 >= right 0.
  return rect.left >= rect.right || rect.bottom >= rect.top;
}

QString Visibility(bool invisible) {
  return QStringLiteral("(") + (invisible ? Tr("Invisible") : Tr("Visible")) + QStringLiteral(")");
}

// 1-based index of the annotation's page in its document, 0 when not found.
int PageNumber(CRF_Annot* annot) {
  CRF_PageAnnotList* page = annot ? annot->GetPageAnnotList() : nullptr;
  return page ? page->GetPageIndex() + 1 : 0;
}

// Takes signed and unsigned entries alike, since the lines of unsigned fields are resolved through
// it too. Object number 0 is what Payload carries when no widget dictionary was known, so it must
// match nothing.
CSG_Signature* AnyEntryByObjNum(CSG_SignatureList* list, uint32_t objnum) {
  if (!list || objnum == 0) return nullptr;
  for (pdf_object_dictionary* widget : list->order)
    if (CSG_Signature* entry = list->entries.value(widget, nullptr); entry && widget && widget->objnum == objnum)
      return entry;
  return nullptr;
}

// What "View Signed Version" hands the reader window for a revision whose
// signature is no longer live: its own field, copied to the entries the
// signed version reads ("T", the value's "ByteRange", "Lock"), so the copy
// owns no object of the revision list, which the module may free first.
class RevisionEntry : public IRF_SignatureEntry {
 public:
  explicit RevisionEntry(pdf_object_dictionary* field) : dict(vl_new<pdf_object_dictionary>()) {
    if (!dict || !field) return;
    pdf_object_dictionary* value = pdf_object::get_dict(pdf_object_dictionary::get_element_value(field, "V"));
    // A key missing in the source is left out of the copy, so a reader of the copy sees it as
    // absent, just as in the original field.
    auto copy = [](pdf_object_dictionary* from, pdf_object_dictionary* to, const char* key) {
      if (pdf_object* object = pdf_object_dictionary::get_element_value(from, key))
        if (pdf_object* cloned = pdf_object::clone(object, true)) pdf_object_dictionary::set_at(to, key, cloned);
    };
    copy(field, dict, "T");
    copy(field, dict, "Lock");
    // The new "V" holds nothing but "ByteRange"; the signature contents and the other entries of
    // the value are not carried over. Without a value dictionary the copy has no "V" at all.
    if (value) {
      if (auto* v = vl_new<pdf_object_dictionary>()) {
        copy(value, v, "ByteRange");
        pdf_object_dictionary::set_at(dict, "V", v);
      }
    }
  }
  ~RevisionEntry() override { pdf_object::destroy(dict); }
  // dict is owned through a raw pointer, so a copied entry would destroy the same dictionary a
  // second time.
  RevisionEntry(const RevisionEntry&) = delete;
  RevisionEntry& operator=(const RevisionEntry&) = delete;
  pdf_object_dictionary* GetFieldDict() override { return dict; }
  // The copy carries no verification result, so it reports itself as not verified with status 0.
  bool IsVerified() override { return false; }
  int GetVerifyStatus() override { return 0; }

 private:
  pdf_object_dictionary* dict;
};

// The revision entries handed out, kept while a document shows them and
// dropped at the next use once none does. Never destroyed at exit: what is
// left then belongs to the engine, which is gone by the time statics go.
std::vector<std::unique_ptr<RevisionEntry>>& RevisionEntries() {
  static auto* entries = new std::vector<std::unique_ptr<RevisionEntry>>;
  return *entries;
}

void PruneRevisionEntries(CRF_Reader* reader) {
  auto& entries = RevisionEntries();
  // The vector holds pointers, so compacting or growing it moves no RevisionEntry; the addresses
  // that documents keep in their signature member stay valid for the entries that remain.
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [reader](const std::unique_ptr<RevisionEntry>& entry) {
                                 // Without a reader there is no way to tell which entries are in
                                 // use, so all are kept.
                                 if (!reader) return false;
                                 for (CRF_Document* document : reader->documents)
                                   if (document && document->signature == entry.get()) return false;
                                 return true;
                               }),
                entries.end());
}

}  // namespace

// Borrowed pointers for the length of one LoadSignatures call, owned elsewhere. The Add methods
// use list and revisions without a check, because LoadSignatures returns before calling them when
// either is null.
struct VellumSignatureWidget::Context {
  CRF_Document* document = nullptr;
  CSG_Module* module = nullptr;
  CSG_SignatureList* list = nullptr;
  CSG_SignedRevisionList* revisions = nullptr;
};

VellumSignatureWidget::VellumSignatureWidget(CRF_Reader* owner, QWidget* parent) : QWidget(parent), reader(owner) {
  caption = new QLabel(tr("Signatures"), this);
  caption->setObjectName(QStringLiteral("navigateCaption"));
  toolbar = new VellumSignatureToolbar(reader, this);

  // Created without a parent; adding it to holderLayout below makes holder its parent, which then
  // deletes it.
  tree = new CMW_TreeWidget(nullptr);
  tree->setObjectName(QStringLiteral("ViewerTreeWidget"));
  tree->setFrameStyle(0);
  tree->setFocusPolicy(Qt::NoFocus);
  tree->setHeaderHidden(true);
  tree->setTextElideMode(Qt::ElideNone);
  // The string form is matched by name and parameter types at run time, so renaming the slot still
  // compiles and only leaves the clicks without effect.
  connect(tree, SIGNAL(itemClicked(QTreeWidgetItem*, int)), this,
          SLOT(on_signatureTreeWidget_itemClicked(QTreeWidgetItem*, int)));

  auto* holder = new QWidget(this);
  // A plain child widget does not paint its palette's background unless this is set; the grey
  // would not show in the margins around the tree.
  holder->setAutoFillBackground(true);
  QPalette palette = holder->palette();
  palette.setColor(QPalette::Window, QColor(230, 230, 230));
  holder->setPalette(palette);
  auto* holderLayout = new QHBoxLayout(holder);
  holderLayout->setSpacing(0);
  holderLayout->setContentsMargins(5, 0, 5, 3);
  holderLayout->addWidget(tree);

  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(caption);
  layout->addWidget(toolbar);
  layout->addWidget(holder);

  // Has no parent widget, so the destructor deletes it. The three actions are kept as members
  // because contextMenuEvent shows or hides them for the clicked item and compares the chosen
  // action with them.
  menu = new CMW_Menu(reader, nullptr);
  menu->setObjectName(QStringLiteral("FrameMenu"));
  propertiesAction = menu->addAction(Tr("Show Signature Properties"));
  signedVersionAction = menu->addAction(Tr("View Signed Version"));
  menu->addSeparator();
  clearAction = menu->addAction(Tr("Clear Signature"));

  // The callback captures this, so the registration must not outlive the widget; the id is kept
  // for the destructor.
  listenerId = SG_AddListsListener([this](CRF_Document* document, bool closing) { OnListsChanged(document, closing); });
}

VellumSignatureWidget::~VellumSignatureWidget() {
  // Comes first, so that no list change can call into a widget whose parts are already being taken
  // down.
  SG_RemoveListsListener(listenerId);
  delete menu;
  // The reader may be gone already (a window destroys its reader part
  // before its child widgets): nothing of it is touched here.
  for (const QString& path : shownFiles) QFile::remove(path);
}

// Leaves loadedDocument as it is, so the next list change of that document fills the tree again.
void VellumSignatureWidget::ClearTree() { tree->clear(); }

CRF_Document* VellumSignatureWidget::ShownDocument() const {
  // The pointer is only compared with the open documents and not followed, so it may belong to one
  // already closed. Even an open document counts only while it is the current one, which keeps a
  // click on an old tree from acting on a document in the background.
  if (!reader || !loadedDocument || !reader->documents.contains(loadedDocument)) return nullptr;
  return loadedDocument == reader->GetCurrentDocument() ? loadedDocument : nullptr;
}

void VellumSignatureWidget::OnListsChanged(CRF_Document* document, bool closing) {
  if (!document) return;
  if (closing) {
    // Done for whichever document closes, not just the loaded one: files may have been shown for a
    // document that the tree has since left.
    RemoveShownFiles(document);
    // Nothing of the document may be reached from the tree any more.
    if (document == loadedDocument) {
      tree->clear();
      loadedDocument = nullptr;
    }
    return;
  }
  // The loading test has to come before the clear. LoadSignatures would refuse a nested call
  // anyway, but by then the items it is still building would have been deleted.
  if (document != loadedDocument || loading) return;
  tree->clear();
  // Repeats the last load with its compare setting but without verifying; entries that already
  // hold a verification result show it.
  if (reader && reader->documents.contains(document)) LoadSignatures(document, loadedCompare, false);
}

// Appends to the tree and does not clear it, so callers clear first, as OnListsChanged and the
// Verify All slot do. With verify set, live signatures are verified one by one before their items
// are made; otherwise whatever state the entries hold is shown.
void VellumSignatureWidget::LoadSignatures(CRF_Document* document, bool compareRevisions, bool verify) {
  if (!document || loading) return;
  Context context;
  context.document = document;
  context.module = SG_GetModule(reader);
  if (!context.module) return;
  loading = true;
  // Set before the lists are looked up: if the document has no list yet, the load ends early, and
  // a later list change still recognises the document and loads it.
  loadedDocument = document;
  loadedCompare = compareRevisions;
  context.list = context.module->FindSignatureList(document);
  context.revisions = context.list ? CSG_SignedRevisionList::Get(document) : nullptr;
  if (!context.list || !context.revisions) {
    // Every return after loading was set must clear it, or all later loads and list changes would
    // be ignored.
    loading = false;
    return;
  }
  const int count = context.revisions->GetCount();
  // The reader keeps its one bar; it is shown and hidden here, not freed.
  QPointer<QProgressBar> progress = verify && reader ? reader->CreateProgressBar() : nullptr;
  // The QPointer becomes null if the bar is deleted while signatures are being verified, which is
  // why each use tests it again.
  if (progress) {
    // QProgressBar replaces "%p" by the percentage and the last "%" stays as the sign: with 4
    // revisions, the second one shows 50%. The placeholder is kept out of the translated text.
    progress->setFormat(tr("Verifying all signatures...") + QStringLiteral("%p%"));
    progress->setRange(0, count);
    progress->setValue(0);
    progress->show();
  }
  bool certifiedFirst = false;
  for (int i = 0; i < count; ++i) {
    if (progress) progress->setValue(i + 1);
    CSG_SignedRevision* revision = context.revisions->GetAt(i);
    if (!revision) continue;
    CSG_Signature* entry = context.list->FindByObjNum(revision->fieldObjNum);
    CSG_SignatureDict* dict = entry ? entry->GetSignatureDict() : nullptr;
    // The object numbers must agree because a field can be cleared and signed again. If the
    // revision recorded value 12 and the field now holds value 40, the revision is not live and is
    // listed by AddRevision. Verification has to precede AddSignedRevision, which reads the result
    // for title, icon and lines.
    const bool live = dict && dict->value && dict->HasSignature() && dict->value->objnum == revision->valueObjNum;
    // A signed value still in the document is verified and listed as a
    // signature even when its widget is on no page's "Annots" any more:
    // taking it off the page is a change after signing, not a clearing.
    if (live && verify) dict->Verify(context.module, 0);
    bool certification = false;
    // Only the first revision is examined as a certification. A live one is asked directly; for
    // another the value is read from the revision's own field, since the present field may be
    // empty or hold a newer signature.
    if (i == 0) {
      if (live) {
        certification = dict->IsCertification();
      } else {
        pdf_object_dictionary* value =
            pdf_object::get_dict(pdf_object_dictionary::get_element_value(revision->fieldDict, "V"));
        certification = IsCertificationValue(value);
      }
      if (certification) certifiedFirst = true;
    }
    // The certification is not counted in the shown numbers. Certified first: index 0 gives -1 and
    // "Certified by", index 1 gives 0 and "Rev.1". Not certified: index 0 gives 0 and "Rev.1",
    // index 1 gives 1 and "Rev.2". The items' payloads keep the plain index i.
    const int number = certification ? -1 : certifiedFirst ? i - 1 : i;
    if (live)
      AddSignedRevision(context, i, entry, number);
    else
      AddRevision(context, i, entry, number, verify);
    if (compareRevisions) AddChanges(context, i);
  }
  AddUnsignedFields(context);
  if (progress) {
    progress->hide();
    progress->reset();
  }
  loading = false;
}

// Needs an entry with a signature dictionary, which the live test in LoadSignatures ensures. index
// goes into the payloads to find the revision again; number is used for wording only.
void VellumSignatureWidget::AddSignedRevision(Context& context, int index, CSG_Signature* entry, int number) {
  CSG_SignatureDict* dict = entry->GetSignatureDict();
  // May be null when nothing was verified yet, so each use below has a fallback.
  CSG_VerifyResult* result = dict->result.get();
  QString signer = result ? result->GetSignerName(false) : QString();
  // Without a certificate read (a format not verified) the dictionary names the signer.
  if (signer.isEmpty()) {
    vl_widestring name;
    dict->GetName(name);
    signer = Q(name);
  }
  // Not the same as number == -1, which holds for the first revision only. A certification in a
  // later revision gets a "Rev." title but still the RZBH line and the certification wording.
  const bool certification = dict->IsCertification();
  const uint32_t fieldNumber = entry->widgetDict ? entry->widgetDict->objnum : 0;
  auto* title = new QTreeWidgetItem(tree);
  title->setText(0, number == -1 ? Tr("Certified by %1").arg(signer)
                                 : Tr("Rev.%1: Signed by %2").arg(number + 1).arg(signer));
  const QPixmap status = dict->verified ? entry->GetStatusPixmap() : QPixmap();
  // An unverified signature, or a verified one without a status pixmap, gets the unchecked icon.
  title->setIcon(0, dict->verified && !status.isNull()
                        ? status.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                        : Icon("signature_uncheck.png", 32, 32));
  SetBold(title);
  title->setData(0, Qt::UserRole, Payload(index, fieldNumber, kRevisionTitle));

  if (certification) Child(title, tr("RZBH: %1").arg(Q(pdf_get_rzbh(context.document->GetPDFDocument()))));
  if (dict->verified) {
    if (number == -1) {
      // 1 and 2 have their own texts; every other value, including the 3 taken when there is no
      // result, gets the widest permission text.
      const int p = result ? result->permission : 3;
      Child(title, p == 1   ? Tr("No changes to the document are permitted")
                   : p == 2 ? Tr("Only form fill-in and signing are allowed")
                            : Tr("Only commenting, form fill-in and signing are allowed"));
    }
    QString validity;
    if (result)
      validity = result->status == 0 || result->status == 5
                     ? (certification ? Tr("Document certification is VALID") : Tr("Signature is VALID"))
                     : result->GetSummaryText(certification);
    QTreeWidgetItem* valid = Child(title, validity);
    if (result) {
      Child(valid, result->GetModificationText(certification));
      Child(valid, result->GetIdentityText());
      Child(valid, result->GetSealMaskText());
      Child(valid, result->GetTimeText());
    }
    valid->setExpanded(true);
  } else if (const QString format = result ? result->GetFormatText() : QString(); !format.isEmpty()) {
    // Judged as far as this program can: the verdict says which format it
    // does not verify.
    title->setIcon(0, CSG_VerifyResult::Icon(1));
    // The inner call makes the summary line and the outer one the format line under it; parent()
    // leads back to the summary, which is the item to expand.
    Child(Child(title, result->GetSummaryText(certification)), format)->parent()->setExpanded(true);
  } else {
    Child(title, Tr("Signature not yet verified"));
  }

  CRF_Annot* widget = entry->GetWidget();
  // A widget on no page's list is placed by its own "P".
  const int page = widget ? PageNumber(widget)
                          : pdf_sigfield(entry->widgetDict).get_page_index(context.document->GetPDFDocument()) + 1;
  QString fieldLine = Tr("Signature field: \"%1\" on page %2").arg(Q(entry->fullName)).arg(page);
  if (number == -1) fieldLine += Visibility(IsInvisible(entry->widgetDict));
  Child(title, fieldLine)->setData(0, Qt::UserRole, Payload(index, fieldNumber, kGoToField));

  // An entry without a widget, or whose annotation is not a form widget, simply gets no review
  // line.
  auto* formWidget = dynamic_cast<CRF_Widget*>(widget);
  pdf_formfield* reviewed = formWidget ? formWidget->GetReviewedField() : nullptr;
  if (reviewed) {
    const vl_widestring reviewedName = reviewed->get_full_name();
    QList<CRF_Widget*> widgets;
    if (CRF_InterForm* form = context.document->GetInterForm()) form->GetWidgetsByName(reviewedName, widgets);
    // The page of the reviewed field's first widget; if the name finds none, the signature field's
    // own page stands in.
    const int reviewedPage = widgets.isEmpty() ? page : PageNumber(widgets.first());
    vl_widestring oldValue, reviewValue;
    dict->GetOldValue(oldValue);
    // When GetOldHW() holds, the old value is shown as empty text instead of what GetOldValue
    // returned.
    if (dict->GetOldHW()) oldValue = vl_widestring();
    dict->GetReviewValue(reviewValue);
    // Both values go into one arg() call, so a "%4" inside the old value is not mistaken for the
    // place of the new one.
    const QString text = Tr("Review field: \"%1\" on page %2, old_val=%3, new_val=%4")
                             .arg(Q(reviewedName))
                             .arg(reviewedPage)
                             .arg(Q(oldValue), Q(reviewValue));
    QTreeWidgetItem* line = Child(title, text);
    line->setToolTip(0, ToolTip(text));
    // The field name is added as a fourth key, because this line leads to the reviewed field and
    // not to the signature's own widget.
    QVariantMap payload = Payload(index, fieldNumber, kGoToWidget);
    payload.insert(kWidget, Q(reviewedName));
    line->setData(0, Qt::UserRole, payload);
  }
  QTreeWidgetItem* version = Child(title, Tr("Click to view this version"));
  SetUnderlined(version);
  version->setData(0, Qt::UserRole, Payload(index, fieldNumber, kViewVersion));
  QTreeWidgetItem* records = Child(title, Tr("Click to view modify recods"));
  SetUnderlined(records);
  records->setData(0, Qt::UserRole, Payload(index, fieldNumber, kViewRecords));
}

// Lists a signature that is no longer live, reading signer, name and page from the revision's own
// field and document. entry is the field as it is now, null if it is not found, and serves only to
// make the field line clickable. Without a field dictionary signer and name stay empty and the
// page is 0.
void VellumSignatureWidget::AddRevision(Context& context, int index, CSG_Signature* entry, int number, bool verify) {
  CSG_SignedRevision* revision = context.revisions->GetAt(index);
  const pdf_sigfield field(revision->fieldDict);
  QString signer = revision->fieldDict ? Q(field.get_signer_name()) : QString();
  // A load that verifies adds the contact in angle brackets, as in "Rev.2: Signed by Name
  // <contact>"; a certification title goes without it.
  if (verify && number != -1 && revision->fieldDict)
    signer += QStringLiteral(" <") + Q(field.get_contact_info()) + QStringLiteral(">");
  auto* title = new QTreeWidgetItem(tree);
  title->setText(0, number == -1 ? Tr("Certified by %1").arg(signer)
                                 : Tr("Rev.%1: Signed by %2").arg(number + 1).arg(signer));
  title->setIcon(0, Icon("signature_remove.png", 32, 32));
  SetBold(title);
  // Field number 0 tells contextMenuEvent that no live signature stands behind this title, so its
  // menu offers the signed version alone.
  title->setData(0, Qt::UserRole, Payload(index, 0, kRevisionTitle));

  pdf_object_dictionary* value =
      pdf_object::get_dict(pdf_object_dictionary::get_element_value(revision->fieldDict, "V"));
  if (IsCertificationValue(value))
    Child(title, tr("RZBH: %1").arg(Q(pdf_get_rzbh(revision->revisionDocument))));
  // Counted in the revision's document, as pages may have been added or removed since.
  const int page = revision->fieldDict ? field.get_page_index(revision->revisionDocument) + 1 : 0;
  QString fieldLine =
      Tr("Field: \"%1\" on page %2").arg(revision->fieldDict ? Q(field.get_full_name()) : QString()).arg(page);
  if (number == -1) fieldLine += Visibility(IsInvisible(revision->fieldDict));
  const uint32_t entryNumber = entry && entry->widgetDict ? entry->widgetDict->objnum : 0;
  Child(title, fieldLine)->setData(0, Qt::UserRole, Payload(index, entryNumber, kGoToField));
  QTreeWidgetItem* version = Child(title, Tr("Click to view this version"));
  SetUnderlined(version);
  // With field number 0 no entry is resolved on a click, so ShowSignedVersion falls back to the
  // revision's own field.
  version->setData(0, Qt::UserRole, Payload(index, 0, kViewVersion));
  QTreeWidgetItem* records = Child(title, Tr("Click to view modify recods"));
  SetUnderlined(records);
  records->setData(0, Qt::UserRole, Payload(index, 0, kViewRecords));
}

// Adds the differences between revision index and what follows it, as top-level groups directly
// after that revision's title. A group without entries gets no heading.
void VellumSignatureWidget::AddChanges(Context& context, int index) {
  CSG_RevisionComparer comparer;
  const int code = comparer.CompareWithNext(context.document, index);
  // Only these two outcomes are listed; with any other code the tree shows nothing for this step.
  if (code != CSG_RevisionComparer::kNotPermitted && code != CSG_RevisionComparer::kPermitted) return;
  CRF_InterForm* form = context.document->GetInterForm();
  pdf_interform* engineForm = form ? form->GetPDFInterForm() : nullptr;
  // Makes a line clickable if the present form still has a widget of that name. Otherwise, as for
  // a removed field, the item gets no payload and the click handler ignores it. The two keys are
  // also too few for the context menu.
  auto goTo = [form](QTreeWidgetItem* item, const vl_widestring& name) {
    QList<CRF_Widget*> widgets;
    if (form) form->GetWidgetsByName(name, widgets);
    if (widgets.isEmpty()) return;
    QVariantMap payload;
    payload.insert(kWidget, Q(name));
    payload.insert(kAction, kGoToWidget);
    item->setData(0, Qt::UserRole, payload);
  };
  auto category = [this](const char* text) {
    auto* item = new QTreeWidgetItem(tree);
    item->setText(0, Tr(text));
    SetBold(item);
    return item;
  };
  auto onPage = [](const CSG_ChangeRecord& record) {
    return Tr("\"%1\" on page %2").arg(Q(record.name)).arg(record.pageIndex + 1);
  };

  if (!comparer.GetFieldsFilledIn().empty()) {
    struct Line {
      const CSG_ChangeRecord* change;
      QString filler, time;
    };
    std::vector<Line> lines;
    CRF_ModifyRecordList* records = comparer.GetModRecords(context.document);
    for (const auto& [name, change] : comparer.GetFieldsFilledIn()) {
      // Line points into the comparer's own container, so the comparer must live, unchanged, until
      // the items are made.
      Line line{&change, QString(), QString()};
      // The field's latest record.
      for (int32_t r = records ? records->GetCount() - 1 : -1; r >= 0; --r) {
        const CRF_ModifyRecord* record = records->GetAt(r);
        if (record && record->name == name) {
          line.filler = Q(record->user_name);
          line.time = Q(record->modify_date);
          break;
        }
      }
      lines.push_back(line);
    }
    // Stable and total: by time text (fields without a record first), ties
    // by full name, so equal times keep one order on every load.
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
      if (a.time != b.time) return a.time < b.time;
      return a.change->name.compare(b.change->name.view()) < 0;
    });
    QTreeWidgetItem* group = category("Form Fields Filled In");
    for (const Line& line : lines) {
      pdf_formfield* field = engineForm ? engineForm->get_field(0, line.change->name) : nullptr;
      // A masked field shows six asterisks whatever the length of its value, in the tooltip as
      // well, since both take the same text.
      const bool masked = field && reader && reader->IsMaskedField(field);
      const QString oldValue = masked ? QStringLiteral("******") : Q(line.change->oldValue);
      const QString newValue = masked ? QStringLiteral("******") : Q(line.change->newValue);
      const QString text =
          Tr("\"%1\" on page %2, old_val=%3, new_val=%4, last filler:%5, last filled time:%6")
              .arg(Q(line.change->name))
              .arg(line.change->pageIndex + 1)
              .arg(oldValue, newValue, line.filler, line.time);
      QTreeWidgetItem* item = Child(group, text);
      item->setToolTip(0, ToolTip(text));
      goTo(item, line.change->name);
    }
  }
  const std::pair<const char*, const CSG_RevisionComparer::ChangeTree*> fieldGroups[] = {
      {"Signature Fields Cleared", &comparer.GetSignatureFieldsCleared()},
      {"Form Fields Created", &comparer.GetFieldsCreated()},
      {"Form Fields Removed", &comparer.GetFieldsRemoved()},
      {"Form Fields With Property Changes", &comparer.GetFieldsWithPropertyChanges()}};
  for (const auto& [text, changes] : fieldGroups) {
    if (changes->empty()) continue;
    QTreeWidgetItem* group = category(text);
    for (const auto& [name, change] : *changes) goTo(Child(group, onPage(change)), name);
  }
  const std::pair<const char*, const std::vector<CSG_ChangeRecord>*> annotGroups[] = {
      {"Annots Created", &comparer.GetAnnotsCreated()},
      {"Annots Removed", &comparer.GetAnnotsRemoved()},
      {"Annots Modified", &comparer.GetAnnotsModified()}};
  for (const auto& [text, changes] : annotGroups) {
    if (changes->empty()) continue;
    QTreeWidgetItem* group = category(text);
    // No payload is set here, so clicks on annotation lines do nothing; the same goes for the name
    // lists below.
    for (const CSG_ChangeRecord& change : *changes) Child(group, onPage(change));
  }
  const std::pair<const char*, const std::vector<vl_widestring>*> attachmentGroups[] = {
      {"Attachments Added", &comparer.GetAttachmentsAdded()},
      {"Attachments Removed", &comparer.GetAttachmentsRemoved()},
      {"Attachments Modified", &comparer.GetAttachmentsModified()},
      {"Modify Records Changed", &comparer.GetModRecordsChanged()}};
  for (const auto& [text, names] : attachmentGroups) {
    if (names->empty()) continue;
    QTreeWidgetItem* group = category(text);
    for (const vl_widestring& name : *names) Child(group, Q(name));
  }
}

void VellumSignatureWidget::AddUnsignedFields(Context& context) {
  if (context.list->unsignedEntries.isEmpty()) return;
  auto* group = new QTreeWidgetItem(tree);
  group->setText(0, Tr("Unsigned Signature Fields"));
  group->setIcon(0, Icon("signature_field.png", 32, 15));
  SetBold(group);
  for (CSG_Signature* entry : context.list->unsignedEntries) {
    if (!entry) continue;
    QTreeWidgetItem* item =
        Child(group, Tr("\"%1\" on page %2").arg(Q(entry->fullName)).arg(PageNumber(entry->GetWidget())));
    // Version -1 resolves to no revision; the line can only lead to its field.
    item->setData(0, Qt::UserRole, Payload(-1, entry->widgetDict ? entry->widgetDict->objnum : 0, kGoToField));
  }
}

// Finds the entry by object number in the document's present signature list, so an item stays
// usable after the list was rebuilt. Null when the document is not the one shown, the module is
// gone or the number matches nothing.
CSG_Signature* VellumSignatureWidget::ResolveField(const QVariantMap& payload) const {
  CRF_Document* document = ShownDocument();
  CSG_Module* module = SG_GetModule(reader);
  CSG_EventHandler* handler = module ? module->eventHandler : nullptr;
  CSG_SignatureList* list = document && handler ? handler->GetSignatureList(document) : nullptr;
  return AnyEntryByObjNum(list, payload.value(kField).toUInt());
}

CSG_SignedRevision* VellumSignatureWidget::ResolveRevision(const QVariantMap& payload) const {
  CRF_Document* document = ShownDocument();
  // The default of -1 covers payloads without a version, such as those of change lines.
  const int index = payload.value(kVersion, -1).toInt();
  if (!document || index < 0 || !SG_GetModule(reader)) return nullptr;
  CSG_SignedRevisionList* revisions = CSG_SignedRevisionList::Get(document);
  return revisions ? revisions->GetAt(index) : nullptr;
}

void VellumSignatureWidget::ShowSignedVersion(const QVariantMap& payload, CSG_Signature* entry) {
  CSG_SignedRevision* revision = ResolveRevision(payload);
  if (!revision || !reader) return;
  // The live signature of this very revision, else the revision's own field.
  CSG_SignatureDict* dict = entry ? entry->GetSignatureDict() : nullptr;
  // The same test as in LoadSignatures, made again because the field may have been cleared or
  // signed anew since the tree was built.
  if (dict && dict->value && dict->HasSignature() && dict->value->objnum == revision->valueObjNum) {
    reader->ShowSignedVersion(static_cast<IRF_SignatureEntry*>(entry));
    return;
  }
  if (!revision->fieldDict) return;
  // Pruned on both sides of the call. The first pass drops copies that no document shows any more;
  // the second drops the new one if no document took it, and any copy it has just replaced.
  PruneRevisionEntries(reader);
  RevisionEntries().push_back(std::make_unique<RevisionEntry>(revision->fieldDict));
  reader->ShowSignedVersion(static_cast<IRF_SignatureEntry*>(RevisionEntries().back().get()));
  PruneRevisionEntries(reader);
}

void VellumSignatureWidget::on_signatureTreeWidget_itemClicked(QTreeWidgetItem* item, int) {
  if (!item) return;
  const QVariantMap payload = item->data(0, Qt::UserRole).toMap();
  // Items without an action return an empty map, and the smallest map in use has two keys.
  if (payload.size() < 2) return;
  CRF_Document* document = ShownDocument();
  if (!document) return;
  switch (payload.value(kAction).toInt()) {
    case kGoToField:
      if (CSG_Signature* entry = ResolveField(payload)) entry->GoToWidget();
      break;
    case kViewVersion:
      ShowSignedVersion(payload, ResolveField(payload));
      break;
    case kViewRecords: {
      CSG_SignedRevision* revision = ResolveRevision(payload);
      pdf_object_dictionary* info =
          revision && revision->revisionDocument ? revision->revisionDocument->get_info() : nullptr;
      // The records come from the Info dictionary of the signed revision, while the masking works
      // with the document now open.
      if (!info) break;
      const vl_bytestring xml = RF_ExportMaskedModRecords(reader, document, info, true);
      if (!xml.is_empty()) ShowFile(QByteArray(xml.c_str(), xml.get_length()), document);
      break;
    }
    case kGoToWidget: {
      CRF_InterForm* form = document->GetInterForm();
      QList<CRF_Widget*> widgets;
      if (form) form->GetWidgetsByName(W(payload.value(kWidget).toString()), widgets);
      // A field can have several widgets; the first is the target. The lookup goes by name again,
      // as the widget may have gone since the tree was filled.
      if (widgets.isEmpty() || !widgets.first()) break;
      CRF_Widget* widget = widgets.first();
      vl_float_rect rect;
      widget->GetRect(rect);
      // A rectangle may be given by either pair of opposite corners; after this, left and top are
      // the upper left corner that the view is sent to.
      rect.normalize();
      document->SelectAnnot(widget);
      CRF_PageAnnotList* page = widget->GetPageAnnotList();
      if (CRF_DocView* view = document->GetDocView()) view->GoToPagePosition(page ? page->GetPageIndex() : -1, rect.left, rect.top);
      break;
    }
    default:
      break;
  }
}

void VellumSignatureWidget::contextMenuEvent(QContextMenuEvent* event) {
  // The event's position is relative to this panel, but itemAt expects viewport coordinates;
  // unmapped, the caption and toolbar above would shift the hit to a wrong row.
  QTreeWidgetItem* item = tree->itemAt(tree->viewport()->mapFrom(this, event->pos()));
  if (!item) return;
  const QVariantMap payload = item->data(0, Qt::UserRole).toMap();
  CSG_Module* module = SG_GetModule(reader);
  if (payload.size() <= 2 || payload.value(kAction).toInt() != kRevisionTitle || !module) return;
  CRF_Document* document = ShownDocument();
  if (!document) return;
  const bool hasVersion = ResolveRevision(payload) != nullptr;
  const uint32_t fieldNumber = payload.value(kField).toUInt();
  CSG_Signature* entry = nullptr;
  if (fieldNumber) {
    CSG_EventHandler* handler = module->eventHandler;
    entry = handler && handler->GetSignatureList(document) ? handler->GetSignatureList(document)->FindByObjNum(fieldNumber)
                                                           : nullptr;
    // Signed no more (cleared meanwhile): the item is left from before.
    if (!entry) return;
  }
  // Reached with no entry only for titles that carry field number 0. Their signature is not live,
  // so there are no properties to show and nothing to clear.
  if (!entry) {
    if (!hasVersion) return;
    propertiesAction->setVisible(false);
    clearAction->setVisible(false);
    signedVersionAction->setVisible(true);
  } else {
    CSG_SignatureDict* dict = entry->GetSignatureDict();
    propertiesAction->setVisible(true);
    clearAction->setVisible(dict && dict->CanClear());
    signedVersionAction->setVisible(hasVersion);
  }
  // The menu runs its own event loop: a close of the document meanwhile
  // waits, and whatever was chosen is resolved again afterwards.
  reader->HoldDocumentClose();
  QAction* chosen = nullptr;
  const QMetaObject::Connection picked =
      connect(menu, &QMenu::triggered, this, [&chosen](QAction* action) { chosen = action; });
  // exec returns null when the menu is dismissed; chosen then keeps what the triggered signal
  // delivered, if anything.
  if (QAction* returned = menu->exec(QCursor::pos())) chosen = returned;
  // The lambda refers to the local variable chosen, and the menu outlives this call, so the
  // connection must not remain.
  disconnect(picked);
  document = ShownDocument();
  CSG_Signature* current = document && fieldNumber ? ResolveField(payload) : nullptr;
  // A title with a field number needs its field to be found again; one with number 0 needs only
  // the document.
  if (chosen && document && (!fieldNumber || current)) {
    if (chosen == signedVersionAction && signedVersionAction->isVisible()) {
      ShowSignedVersion(payload, current);
    } else if (chosen == propertiesAction && current) {
      if (auto* handler = dynamic_cast<CSG_AnnotHandler*>(reader->signatureHandler))
        handler->ShowSignatureProperties(current);
    } else if (chosen == clearAction && current && clearAction->isVisible()) {
      // The module's own sequence; its end reloads this panel.
      CSG_AnnotHandler::ClearSignature(current, module);
    }
  }
  reader->ReleaseDocumentClose();
}

void VellumSignatureWidget::onVerifyAllSignatureClicked(bool) {
  if (!toolbar->verifyAllButton->isEnabled()) return;
  // The button stays disabled and disconnected for the whole run, so a click handled by
  // processEvents cannot start a second one.
  toolbar->SetVerifyAllEnabled(false);
  QApplication::processEvents();
  tree->clear();
  // Fetched after processEvents, which may have handled a close or a switch of documents.
  CRF_Document* document = reader ? reader->GetCurrentDocument() : nullptr;
  // 5 is the number this panel is registered under at the end of the code. If another panel is
  // showing, the tree stays empty.
  if (document && reader->GetNavigateMode() == 5) LoadSignatures(document, true, true);
  // Clicks queued during the verification are delivered here, while the button is still disabled,
  // and not after it is enabled again.
  QApplication::processEvents();
  toolbar->SetVerifyAllEnabled(true);
}

void VellumSignatureWidget::onViewSourceDataButtonClicked(bool) {
  CRF_Document* document = reader ? reader->GetCurrentDocument() : nullptr;
  if (!document) return;
  const QByteArray data = BuildSignatureSourceData(document);
  if (!data.isEmpty()) ShowFile(data, document);
}

void VellumSignatureWidget::onViewModifyRecordsButtonClicked(bool) {
  CRF_Document* document = reader ? reader->GetCurrentDocument() : nullptr;
  // Takes the Info dictionary of the document as it is now; the records link under a revision
  // takes that revision's.
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  pdf_object_dictionary* info = pdf ? pdf->get_info() : nullptr;
  if (!info) return;
  const vl_bytestring xml = RF_ExportMaskedModRecords(reader, document, info, true);
  if (!xml.is_empty()) ShowFile(QByteArray(xml.c_str(), xml.get_length()), document);
}

// Files the path under its document, so that it is deleted when the document closes, or with the
// panel at the latest.
void VellumSignatureWidget::ShowFile(const QByteArray& bytes, const CRF_Document* document) {
  const QString path = SG_ShowBytesAsFile(bytes);
  if (!path.isEmpty()) shownFiles.insert(document, path);
}

void VellumSignatureWidget::RemoveShownFiles(const CRF_Document* document) {
  // The document pointer serves as a key only and is not followed, so this also works while the
  // document is being torn down.
  for (const QString& path : shownFiles.values(document)) QFile::remove(path);
  shownFiles.remove(document);
}

void VellumRegisterSignaturePanel() {
  // The panel becomes a child of frame, which deletes it. The document argument is left unused:
  // the tree starts empty and is filled by LoadSignatures.
  VellumSetNavigationPanelFactory(5, [](int, VellumPDFViewer* frame, CRF_Reader* reader, CRF_Document*) -> QWidget* {
    return new VellumSignatureWidget(reader, frame);
  });
}
