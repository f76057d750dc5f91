/*
 * Starts the signature module, hooks it into the reader and takes it out again. StartUp puts the
 * event handler, widget handler and tool factories where the reader finds them and points the
 * global verify hook at this module's registry; the destructor cuts these links before it frees
 * what they lead to. In between, the module answers lookups on the signature lists that the event
 * handler keeps per document. The dialog hooks, the verify registry and the list listeners are
 * global to the process, not held per module.
 */
#include "reader/modules/Signature/sg_module.h"

#include <QMessageBox>

#include "engine/graphics/vl_dib.h"
#include "engine/base/vl_memory.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget_handler.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/signature/rf_signature_settings.h"
#include "reader/framework/widgets/system/rf_dialogs.h"
#include "reader/modules/Signature/sg_annot_handler.h"
#include "reader/modules/Signature/sg_event_handler.h"
#include "reader/modules/Signature/sg_signature.h"
#include "reader/modules/Signature/sg_signature_dict.h"
#include "reader/modules/Signature/sg_signature_handler.h"
#include "reader/modules/Signature/sg_tools.h"
#include "reader/modules/Signature/sg_verify_result.h"

namespace {

// The function pointers are null until SG_SetDialogHooks is called.
SG_DialogHooks g_dialogs;

// Borrowed from the module started last; its destructor clears this before the registry goes.
const CSG_SignatureHandlerRegistry* g_verifyRegistry = nullptr;

// Verifications go to the registry of the module that lives.
int VerifyThroughRegistry(CSG_SignatureDict* dict, IRF_Module*, int) {
  // Without a registry nothing is verified and the answer is 3.
  return g_verifyRegistry ? SG_VerifySignature(dict, *g_verifyRegistry, true) : 3;
}

// The deleter of CSG_SignOptions::handwritingImage, so an image stored there must be one that
// vl_delete can free.
void DeleteDib(vl_dib* dib) {
  if (dib) vl_delete(dib);
}

// The module is looked up at each call, so a document whose reader has no signature module gets no
// tool. The new tool keeps the module pointer, which is why ~CSG_Module deletes the tools of open
// documents.
IRF_ToolHandler* MakeSignTool(CRF_Document* document) {
  CSG_Module* module = document ? SG_GetModule(document->GetReader()) : nullptr;
  return module ? new CSG_ToolHandler(module, document, CSG_ToolHandler::kSign) : nullptr;
}
IRF_ToolHandler* MakeCertifyTool(CRF_Document* document) {
  CSG_Module* module = document ? SG_GetModule(document->GetReader()) : nullptr;
  return module ? new CSG_ToolHandler(module, document, CSG_ToolHandler::kCertify) : nullptr;
}
IRF_ToolHandler* MakeReviewTool(CRF_Document* document) {
  CSG_Module* module = document ? SG_GetModule(document->GetReader()) : nullptr;
  return module ? new CSG_ReviewToolHandler(module, document) : nullptr;
}

// Must hold every name StartUp inserts into toolFactories: the destructor walks this list to
// remove the factories and the tools made from them.
constexpr const char* kToolNames[] = {"tool_sign", "tool_review", "tool_certify"};

}  // namespace

void SG_SetDialogHooks(const SG_DialogHooks& hooks) { g_dialogs = hooks; }
const SG_DialogHooks& SG_GetDialogHooks() { return g_dialogs; }

CSG_SignOptions::CSG_SignOptions() : handwritingImage(nullptr, &DeleteDib) { signingTime.set_now(); }

// Defined here and not in the header, where CRF_SignatureSettings is only declared and unique_ptr
// could not delete it.
CSG_SignOptions::~CSG_SignOptions() {
  // The reverse order of the record: settings, image, then the rest.
  appearance.reset();
  handwritingImage.reset();
}

CSG_Module::CSG_Module(CRF_Reader* owner) : reader(owner) {}

// Construction and start-up are separate so that a failed start can be undone by the destructor,
// which therefore has to cope with a null eventHandler.
IRF_Module* CSG_Module::Create(CRF_Reader* reader) {
  if (!reader) return nullptr;
  auto* module = new CSG_Module(reader);
  if (!module->StartUp()) {
    delete module;
    return nullptr;
  }
  return module;
}

bool CSG_Module::StartUp() {
  eventHandler = new CSG_EventHandler(reader, this);
  reader->docEventHandlers.append(eventHandler);
  // Signature widgets reach their handler through the documents' widget
  // handlers; form resets reach it as the forms' notification sink.
  auto* widgets = new CSG_AnnotHandler(this);
  // The event handler owns the widget handler from here; the reader's pointer below is only
  // borrowed.
  eventHandler->annotHandler = widgets;
  reader->signatureHandler = widgets;
  registry = std::make_unique<CSG_SignatureHandlerRegistry>();
  registry->RegisterHandlers();
  // Published only after the handlers are registered, so a verification never meets an empty
  // registry. A module started later takes the hook over.
  g_verifyRegistry = registry.get();
  SG_SetVerifyHook(&VerifyThroughRegistry);
  reader->toolFactories.insert("tool_sign", &MakeSignTool);
  reader->toolFactories.insert("tool_review", &MakeReviewTool);
  reader->toolFactories.insert("tool_certify", &MakeCertifyTool);
  return true;
}

// Links are cut first and objects freed after. The widget handler belongs to eventHandler and is
// compared and cast in the loop, so eventHandler must live until the loop is done.
CSG_Module::~CSG_Module() {
  if (reader) {
    for (const char* name : kToolNames) reader->toolFactories.remove(name);
    // Tools already made for open documents go with their documents; they
    // must not reach a module that is gone.
    for (CRF_Document* document : reader->documents) {
      if (!document) continue;
      IRF_AnnotHandler* widgets = eventHandler ? eventHandler->annotHandler : nullptr;
      if (CRF_WidgetHandler* handler = document->GetWidgetHandler(); handler && widgets &&
                                                                     handler->signatureHandler == widgets)
        handler->signatureHandler = nullptr;
      // The form holds the handler through its other base class, so the cast is needed to compare
      // the same kind of pointer. Only a sink that is this module's own is cleared.
      if (CRF_InterForm* form = document->GetInterForm(0);
          form && widgets && form->formNotify == dynamic_cast<IRF_FormNotify*>(widgets))
        form->formNotify = nullptr;
      for (const char* name : kToolNames) {
        // take removes the entry and gives null when the document never made this tool; deleting
        // null does nothing. The current tool is cleared first so that it does not dangle.
        IRF_ToolHandler* tool = document->toolHandlers.take(name);
        if (tool && document->currentTool == tool) document->currentTool = nullptr;
        delete tool;
      }
    }
    if (eventHandler) reader->docEventHandlers.removeAll(eventHandler);
  }
  delete eventHandler;
  eventHandler = nullptr;
  // If another module has started since, the global pointer is no longer this registry, and the
  // hook stays in place for that module.
  if (g_verifyRegistry == registry.get()) {
    g_verifyRegistry = nullptr;
    SG_SetVerifyHook(nullptr);
  }
  registry.reset();
}

// The same text is the key SG_GetModule looks up; change both together.
void CSG_Module::GetName(vl_bytestring& name) { name = vl_bytestring("module_signature"); }

// Needs the event handler, so it may be called only after StartUp.
QMap<CRF_Document*, CSG_SignedRevisionList*>& CSG_Module::SignedRevisionLists() {
  return eventHandler->SignedRevisionLists();
}

// Refills a per-document list on each call, in the order of the signature list, skipping widgets
// without an entry. The result points into entryLists: the next call for the same document
// rewrites it, and a call after the signature list is gone removes it. Unlike FindSignatureList,
// this never builds a missing list.
const QList<IRF_SignatureEntry*>* CSG_Module::GetSignatureList(CRF_Document* document) {
  CSG_SignatureList* list = eventHandler ? eventHandler->GetSignatureList(document) : nullptr;
  if (!list) {
    entryLists.remove(document);
    return nullptr;
  }
  QList<IRF_SignatureEntry*>& entries = entryLists[document];
  entries.clear();
  for (pdf_object_dictionary* widget : list->order)
    if (CSG_Signature* entry = list->entries.value(widget, nullptr)) entries.append(entry);
  return &entries;
}

bool CSG_Module::IsBuildingSignatureList(CRF_Document* document) {
  CSG_SignatureList* list = eventHandler ? eventHandler->GetSignatureList(document) : nullptr;
  // A list that exists but is not yet active counts as being built; no list at all does not.
  return list && !list->active;
}

IRF_DocEventHandler* CSG_Module::GetSignatureEventHandler() { return eventHandler; }

int CSG_Module::IsFieldSignatureLocked(CRF_Document* document, const vl_widestring& fullName) {
  return eventHandler ? eventHandler->IsFieldSignatureLocked(document, fullName) : 0;
}

CSG_SignatureList* CSG_Module::FindSignatureList(CRF_Document* document) {
  if (!document || !eventHandler) return nullptr;
  CSG_SignatureList* list = eventHandler->GetSignatureList(document);
  // Builds a missing list on demand by replaying the open event. A document that is closing is
  // left out, or it would get new lists while its old ones are being freed. The result can still
  // be null.
  if (!list && document->documentMode != 1 && eventHandler->closingDocument != document) {
    eventHandler->OnDocOpened(document);
    list = eventHandler->GetSignatureList(document);
  }
  return list;
}

CSG_Module* SG_GetModule(CRF_Reader* reader) {
  // A missing entry and a module of another class both end as null.
  return reader ? dynamic_cast<CSG_Module*>(reader->modules.value(QByteArrayLiteral("module_signature"), nullptr))
                : nullptr;
}

namespace {

std::vector<std::pair<int, SG_ListsListener>>& Listeners() {
  // Created on first use, so a listener can be added even while other static objects are being
  // initialised.
  static std::vector<std::pair<int, SG_ListsListener>> listeners;
  return listeners;
}

}  // namespace

int SG_AddListsListener(SG_ListsListener listener) {
  static int next = 0;
  // Ids start at 1 and count up, so a removed listener's id is not handed out again and 0 never
  // names one.
  Listeners().emplace_back(++next, std::move(listener));
  return next;
}

void SG_RemoveListsListener(int id) {
  auto& listeners = Listeners();
  for (auto it = listeners.begin(); it != listeners.end(); ++it)
    if (it->first == id) {
      // Erasing invalidates the iterator, so the loop must end here. An unknown id changes
      // nothing.
      listeners.erase(it);
      return;
    }
}

void SG_NotifyListsChanged(CRF_Document* document, bool closing) {
  // A copy: a listener may remove itself (or another) while told.
  const auto listeners = Listeners();
  // Because of the copy, a listener removed during the round is still called in it, and one added
  // waits for the next. Empty functions are skipped, since calling one would throw.
  for (const auto& [id, listener] : listeners)
    if (listener) listener(document, closing);
}
