/*
 * Loads a PDF into a form document, answers what may be changed in it, and tears everything down
 * again. Both loaders pass their stream to Load, which creates the parser, borrows its document
 * and leaves one empty slot per page; annotation lists, the form and the script runtime are then
 * made on demand. Close frees these dependents before the parser they read from, and the
 * destructor runs it when a document is still loaded. The permission queries share one gate and
 * then combine the permission bits with the certification level.
 */
#include "reader/framework/document/rf_document.h"

#include <QFile>
#include <algorithm>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_file.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_parser.h"
#include "engine/pdf/pdf_securityhandler.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_js_runtime.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget_delegates.h"
#include "reader/framework/form/rf_widget_handler.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/rf_handlers.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/rf_signature_status.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"

namespace {

int StrongAuditSetting() {
  const CRF_App* app = RF_GetApp();
  return app ? app->enableStrongAudit : 0;
}

// The same handler may sit under two names: each is deleted once.
template <typename Handler>
void DeleteEach(QMap<QByteArray, Handler*>& map) {
  // Sorting puts equal pointers side by side so that unique can drop the repeats: A, B, A becomes
  // A, A, B and then A, B. The map is emptied first, so nothing can look up a handler that is
  // being deleted.
  QList<Handler*> handlers = map.values();
  map.clear();
  std::sort(handlers.begin(), handlers.end());
  handlers.erase(std::unique(handlers.begin(), handlers.end()), handlers.end());
  for (Handler* handler : handlers) delete handler;
}

}  // namespace

void* CRF_Document::operator new(std::size_t size) {
  void* block = vl_alloc(size);
  // Throwing here keeps the constructor from running on a null block. Memory from this operator
  // must go back through vl_free, which the matching operator delete does.
  if (!block) throw std::bad_alloc();
  return block;
}

void CRF_Document::operator delete(void* block) { vl_free(block); }

CRF_Document::CRF_Document(CRF_Reader* reader, int restricted)
    : CRF_Undo(reader), modifyRecords(StrongAuditSetting()), restrictedMode(restricted) {
  // The document's own "Widget" handler, with the widget delegates the
  // modules registered with the reader at this moment.
  widgetHandler = new CRF_WidgetHandler(reader, this, restricted, reader ? reader->formFiller : nullptr,
                                        reader ? reader->formDesigner : nullptr,
                                        reader ? reader->signatureHandler : nullptr,
                                        reader ? reader->fileSelectHandler : nullptr,
                                        reader ? reader->richTextHandler : nullptr);
  vl_bytestring type;
  widgetHandler->GetType(type);
  if (!type.is_empty()) annotHandlers.insert(QByteArray(type.c_str(), type.get_length()), widgetHandler);
}

CRF_Document::~CRF_Document() {
  if (pdfDocument) Close();
  ReleaseHandlers();
  // GetScriptRuntime does not ask for a loaded document, so a runtime can exist even when Close
  // had nothing to do or has already run.
  if (jsRuntime) {
    CRF_App* app = RF_GetApp();
    if (app && app->scriptRuntimeFactory) app->scriptRuntimeFactory->DestroyRuntime(jsRuntime);
    jsRuntime = nullptr;
  }
  for (IRF_WidgetFiller* filler : formFillers) delete filler;
  formFillers.clear();
  modifyRecords.Clear();
  // The Observable base tells the weak references last.
}

void CRF_Document::ReleaseHandlers() {
  DeleteEach(toolHandlers);
  currentTool = nullptr;
  DeleteEach(annotHandlers);
  // A widget handler registered in annotHandlers dies with that map, so only the pointer is
  // cleared here; deleting it as well would free it twice.
  widgetHandler = nullptr;
}

int CRF_Document::LoadFromFile(const vl_widestring& filePath, int temporary) {
  if (filePath.is_empty()) return -1;
  if (CRF_Reader* reader = GetReader()) reader->NotifyDocWillOpen(this);
  // A document opened through a link lives in the file the link names: that
  // file is read, saved and shown, and the link is checked at each save.
  const QString opened = QString::fromUtf16(filePath.c_str(), filePath.get_length());
  const QString real = ResolveOpenedPath(opened);
  const vl_widestring realPath =
      real == opened ? filePath
                     : vl_widestring::construct(reinterpret_cast<const char16_t*>(real.utf16()), real.size());
  vl_file_streamreader* file = vl_file_streamreader_create_w(realPath.c_str());
  if (!file) return -1;
  // Load has taken the stream over even when it fails, so there is nothing to release here. The
  // path, link and temporary flag are set only after success.
  if (Load(file) != 0) return -1;
  path = realPath;
  openedThrough = real == opened ? QString() : opened;
  temporaryCopy = temporary;
  // Needs the parser and the new path in place, because the stamp combines the bytes read with
  // that file's size and time.
  TakeFileStamp();
  if (CRF_Reader* reader = GetReader()) reader->NotifyDocOpened(this);
  return 0;
}

int CRF_Document::LoadFromStream(vli_stream_reader* stream) {
  if (!stream) return -1;
  if (CRF_Reader* reader = GetReader()) reader->NotifyDocWillOpen(this);
  if (Load(stream) != 0) return -1;
  // A document from a stream has no file of its own; the empty path also keeps Close from removing
  // one.
  path = vl_widestring();
  if (CRF_Reader* reader = GetReader()) reader->NotifyDocOpened(this);
  return 0;
}

int CRF_Document::Load(vli_stream_reader* stream) {
  if (pdfDocument) {
    // A loaded document is not loaded over.
    stream->destroy(vl_destroy_free);
    return -1;
  }
  parser = vl_new<pdf_parser>();
  if (!parser) {
    stream->destroy(vl_destroy_free);
    return -1;
  }
  // The parser owns the stream from here on, also when parsing fails.
  if (parser->start_parse(stream) != pdf_parse_success || !parser->get_document()) {
    parser->close_parser(false);
    vl_delete(parser);
    parser = nullptr;
    return -1;
  }
  pdfDocument = parser->get_document();
  // Without a security handler nothing is restricted, so every permission bit is set.
  permissions = parser->get_security_handler() ? parser->get_permissions() : 0xFFFFFFFFu;
  pageLists.clear();
  const int count = std::max(0, pdfDocument->get_page_count());
  for (int i = 0; i < count; ++i) pageLists.append(nullptr);
  return 0;
}

void CRF_Document::InsertPageSlot(int pageIndex) {
  // An index equal to the page count is valid and appends. With three pages and index 1, the old
  // lists 1 and 2 move to slots 2 and 3 and are reloaded under those numbers; slots that are still
  // null need nothing.
  if (pageIndex < 0 || pageIndex > pageLists.size()) return;
  pageLists.insert(pageIndex, nullptr);
  for (int i = pageIndex + 1; i < pageLists.size(); ++i)
    if (CRF_PageAnnotList* list = pageLists.at(i)) list->LoadPage(this, i);
}

void CRF_Document::Close() {
  // Makes a second call harmless, so the destructor and an explicit Close can both happen.
  if (!pdfDocument) return;
  CRF_Reader* reader = GetReader();
  // The focus is dropped while the annotation, its page list and its handlers still exist. The
  // loops below walk copies of the reader's lists, so a callback may change the originals.
  if (currentAnnot) SetFocusAnnot(nullptr);
  if (reader)
    for (IRF_DocEventHandler* handler : QList<IRF_DocEventHandler*>(reader->docEventHandlers))
      if (handler) handler->OnDocWillClose(this);
  // A signed revision reads this document's file: it closes first, and no
  // document keeps pointing here.
  if (reader)
    for (CRF_Document* other : QList<CRF_Document*>(reader->documents))
      if (other && other != this && other->sourceDocument == this) {
        if (other->signature) other->Close();
        other->sourceDocument = nullptr;
      }
  hoverAnnot = nullptr;
  hoverPageView = nullptr;
  for (CRF_PageAnnotList* list : pageLists) delete list;
  pageLists.clear();
  if (jsRuntime) {
    CRF_App* app = RF_GetApp();
    if (app && app->scriptRuntimeFactory) app->scriptRuntimeFactory->DestroyRuntime(jsRuntime);
    jsRuntime = nullptr;
  }
  delete interForm;
  interForm = nullptr;
  // The document belongs to the parser when there is one and goes with it; only a document without
  // a parser is deleted directly.
  if (parser) {
    parser->close_parser(false);
    vl_delete(parser);
    parser = nullptr;
  } else {
    vl_delete(pdfDocument);
  }
  pdfDocument = nullptr;
  // This list only borrows the fillers, so it is emptied before the owned ones are deleted.
  pendingFormFillers.clear();
  for (IRF_WidgetFiller* filler : formFillers) delete filler;
  formFillers.clear();
  // Only a temporary copy's own file goes.
  if (temporaryCopy && !path.is_empty())
    QFile::remove(QString::fromUtf16(path.c_str(), path.get_length()));
  // Listeners are told when the PDF is already gone, but the tool and annotation handlers still
  // exist; these are released last.
  if (reader)
    for (IRF_DocEventHandler* handler : QList<IRF_DocEventHandler*>(reader->docEventHandlers))
      if (handler) handler->OnDocClosed(this);
  ReleaseHandlers();
}

CRF_PageAnnotList* CRF_Document::GetPageAnnotList(int pageIndex) {
  if (pageIndex < 0 || pageIndex >= pageLists.size()) return nullptr;
  CRF_PageAnnotList*& slot = pageLists[pageIndex];
  if (!slot) {
    // The list is stored in its slot before it loads, so a request for the same page during
    // loading finds it instead of making a second one.
    slot = new CRF_PageAnnotList(this, pageIndex);
    slot->LoadPage(this, pageIndex);
  }
  return slot;
}

CRF_InterForm* CRF_Document::GetInterForm(int create) {
  if (!interForm && create && pdfDocument) interForm = new CRF_InterForm(this);
  return interForm;
}

void CRF_Document::SetPermissions(uint32_t bits) {
  // Unchanged bits end here, so the handlers hear only of real changes.
  if (bits == permissions) return;
  permissions = bits;
  if (CRF_Reader* reader = GetReader())
    for (IRF_DocEventHandler* handler : QList<IRF_DocEventHandler*>(reader->docEventHandlers))
      if (handler) handler->OnDocPermissionsChanged(this);
}

bool CRF_Document::CanModify() const {
  const CRF_Reader* owner = GetReader();
  // The reader's edit flags alone: the designer's preview clears them all,
  // and a template (designer set) must then be as read-only as any other.
  const bool mayEdit = owner && (owner->unlockPending || owner->editFormPermission || owner->editAnnotPermission ||
                                 owner->editSignPermission || owner->markPermission);
  if (!mayEdit) return false;
  if (pdfDocument && pdfDocument->get_file_status() != 0) return false;
  // Only the modify-contents bit counts: with 0x120, annotating and form filling are granted but
  // this still answers false.
  return (permissions & 8u) != 0;
}

// Answers 0 to refuse at once or -1 to let the caller go on. Any encrypted document is refused,
// whatever its permission bits say.
int CRF_Document::PermissionGate() const {
  CRF_Reader* reader = GetReader();
  if (!pdfDocument || !reader || !reader->editFormPermission || !ready || documentMode == 1) return 0;
  if (parser && parser->get_encrypt_dict()) return 0;
  return -1;
}

// Dereferences the document, so callers must pass PermissionGate first. An uncertified document
// counts as level 3, the least restrictive.
int CRF_Document::DocMDPLevel() const {
  pdf_object_dictionary* perms =
      pdf_object::get_dict(pdf_object_dictionary::get_element_value(pdfDocument->get_root(), "Perms"));
  if (!perms) return 3;
  pdf_object_dictionary* docMDP = pdf_object::get_dict(pdf_object_dictionary::get_element_value(perms, "DocMDP"));
  if (!docMDP) return 3;
  return GetDocMDPPermissions(docMDP);
}

int CRF_Document::IsChangeAllowed() {
  if (const int gate = PermissionGate(); gate >= 0) return gate;
  // Either bit is enough here, while commenting insists on the annotate bit. At certification
  // level 2 changes are allowed but comments are not; level 1 refuses both.
  if (!(permissions & (RF_PERM_ANNOTATE | RF_PERM_FILL_FORM))) return 0;
  return DocMDPLevel() > 1 ? 1 : 0;
}

int CRF_Document::IsCommentingAllowed() {
  if (const int gate = PermissionGate(); gate >= 0) return gate;
  if (!(permissions & RF_PERM_ANNOTATE)) return 0;
  return DocMDPLevel() > 2 ? 1 : 0;
}

int CRF_Document::IsCertifyingAllowed() {
  if (const int gate = PermissionGate(); gate >= 0) return gate;
  if (!(permissions & RF_PERM_ANNOTATE)) return 0;
  IRF_SignatureStatus* signatures = RF_GetSignatureStatus(GetReader());
  if (!signatures) return 1;
  const QList<IRF_SignatureEntry*>* list = signatures->GetSignatureList(this);
  // No list yet: while one is being built the answer is yes; otherwise the signature module's
  // event handler is run to produce it and the list is asked for again.
  if (!list) {
    if (signatures->IsBuildingSignatureList(this)) return 1;
    if (IRF_DocEventHandler* handler = signatures->GetSignatureEventHandler()) handler->OnDocOpened(this);
    list = signatures->GetSignatureList(this);
    if (!list) return 1;
  }
  // A certification must be the first signature; empty signature fields do
  // not count. An entry without a field dictionary is taken as signed.
  for (IRF_SignatureEntry* entry : *list) {
    pdf_object_dictionary* field = entry ? entry->GetFieldDict() : nullptr;
    // The value may be inherited from a parent field or be a reference, so both are resolved. A
    // dictionary or stream means signed; a missing value leaves the field empty and the search
    // goes on.
    const pdf_object* value = field ? pdf_object::get_direct(pdf_formfield::get_inheritable_attr(field, "V", 0)) : nullptr;
    if (!field || (value && (value->type == pdf_type_dictionary || value->type == pdf_type_stream))) return 0;
  }
  return 1;
}

int CRF_Document::IsNewlySignedField(const vl_widestring& name) const {
  for (const vl_widestring& entry : newlySignedFields)
    if (entry.equal(name)) return 1;
  return 0;
}

void CRF_Document::AddNewlySignedField(const vl_widestring& name) { newlySignedFields.append(name); }

// Removes the first match only. Adding does not check for duplicates, so a name added twice needs
// two removals.
void CRF_Document::RemoveNewlySignedField(const vl_widestring& name) {
  for (int i = 0; i < newlySignedFields.size(); ++i)
    if (newlySignedFields.at(i).equal(name)) {
      newlySignedFields.removeAt(i);
      return;
    }
}

void CRF_Document::SetToolActive(int active) {
  if (active == toolActive) return;
  toolActive = active;
  for (CRF_PageView* view : pageViews)
    if (view) view->hoverMark = 0;
}

IRF_SignatureStatus* RF_GetSignatureStatus(CRF_Reader* reader) {
  // Null also results when the module is not registered or does not implement the signature
  // interface, so callers must check.
  if (!reader) return nullptr;
  // A literal key: asked for every field a form walk meets, a key built
  // from the text would be allocated each time.
  return dynamic_cast<IRF_SignatureStatus*>(reader->modules.value(QByteArrayLiteral("module_signature"), nullptr));
}

IRF_JSRuntime* CRF_Document::GetScriptRuntime() {
  const CRF_App* app = RF_GetApp();
  // Checked before the cached runtime, so turning scripts off hides one that already exists
  // without destroying it. If creation yields null, the next call tries again.
  if (!app || !app->scriptsEnabled || !app->scriptRuntimeFactory) return nullptr;
  if (!jsRuntime) jsRuntime = app->scriptRuntimeFactory->CreateRuntime(this);
  return jsRuntime;
}
