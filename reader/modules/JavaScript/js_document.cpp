/*
 * Implements the document object that form scripts see: its properties, its queue of delayed field
 * changes and the tables that publish its members. Most accessors fetch the document through
 * GetDocument() first and fail when there is none, then read or change the document, its form or
 * its view. The information properties share one reader and one writer over the PDF's information
 * dictionary. While the delay is on, field changes can wait in a queue that is applied per control
 * or as a whole when the delay is switched off. DefineClass hands the property and method tables
 * to the runtime.
 */
#include "reader/modules/JavaScript/js_document.h"

#include <QFile>

#include "reader/modules/JavaScript/js_app.h"
#include "reader/modules/JavaScript/js_field.h"
#include "reader/modules/JavaScript/js_glue.h"

#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_field_tree.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_view.h"

namespace {

// Shared by all documents. While it is null, delayed changes go to CJS_Field directly.
CJS_DelayedChangeApplier g_applier = nullptr;

// Permission bit tested before a script may write an information text or switch the delay.
constexpr uint32_t kPermModify = 0x8;

// The common answer of accessors that need a document when GetDocument() gives none.
CJS_CallResult NoDocument() { return CJS_CallResult::Fail(19); }

}  // namespace

// Without a document or a form the answer is true, so calculation counts as enabled by default.
bool CJS_GetFormCalculate(CRF_Document* document) {
  CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr;
  return form ? form->calculateEnabled != 0 : true;
}

// The flag lives in the form, not in the script object, so each holder of the same form sees the
// change. Without a form the call does nothing, and the getter goes on answering true.
void CJS_SetFormCalculate(CRF_Document* document, bool on) {
  if (CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr) form->calculateEnabled = on ? 1 : 0;
}

void CJS_SetDelayedChangeApplier(CJS_DelayedChangeApplier applier) { g_applier = applier; }

// The single way by which queued changes reach a field; both the per-control and the whole-queue
// flush come through here, so an installed applier sees them all.
void CJS_ApplyDelayedFieldChange(CRF_Document* document, const CJS_DelayedFieldChange& change) {
  if (g_applier)
    g_applier(document, change);
  else
    CJS_Field::ApplyDeferredChanges(document, change);
}

// With a null runtime the document reference stays empty, and the members that need a document
// then answer with a failure.
CJS_Document::CJS_Document(CJS_Runtime* runtime, v8::Local<v8::Object> object) : CJS_Object(runtime, object) {
  if (runtime) document_.Reset(runtime->GetDocument());
}

// Deletes the files listed in mailedFiles_ from disk, so that list may hold only paths this object
// is meant to remove. Changes still queued are dropped without being applied. Observers are told
// last, when the document reference and the queues are already empty.
CJS_Document::~CJS_Document() {
  for (const QString& path : mailedFiles_) QFile::remove(path);
  iconNames_.clear();
  delayedChanges_.clear();
  document_.Reset();
  baseURL_.release();
  NotifyObservers();
}

// Takes ownership of the change and puts it at the end, as the queue is applied in the order of
// entry; a null change is ignored.
void CJS_Document::AddDelayedChange(std::unique_ptr<CJS_DelayedFieldChange> change) {
  if (change) delayedChanges_.push_back(std::move(change));
}

// Applies the changes queued for one control of one field; both the name and the control index
// must match. The others stay queued in their old order.
void CJS_Document::ApplyDelayedChanges(const vl_widestring& fieldName, int controlIndex) {
  std::vector<std::unique_ptr<CJS_DelayedFieldChange>> taken;
  std::vector<std::unique_ptr<CJS_DelayedFieldChange>> kept;
  for (auto& change : delayedChanges_) {
    if (change->fieldName.equal(fieldName.view()) && change->controlIndex == controlIndex)
      taken.push_back(std::move(change));
    else
      kept.push_back(std::move(change));
  }
  // The member is rebuilt before the first change is applied. A change queued while these are
  // being applied then lands in the new queue instead of disturbing the list being walked.
  delayedChanges_ = std::move(kept);
  for (const auto& change : taken) CJS_ApplyDelayedFieldChange(GetDocument(), *change);
}

// ---- paths

vl_widestring CJS_Document::DevicePath(const vl_widestring& path) {
  // A path that is already in this form (every Linux path) stays as it is;
  // only drive-letter paths are converted.
  if (!path.is_empty() && path.at(0) == u'/') return path;
  // The colon is dropped and backslashes become slashes, so "C:\docs\a.pdf" gives "/C/docs/a.pdf".
  // An empty path gives "/".
  std::u16string out = u"/";
  for (char16_t unit : path.view().to_std()) {
    if (unit == u':') continue;
    out += unit == u'\\' ? u'/' : unit;
  }
  return vl_widestring::construct(out.data(), static_cast<int32_t>(out.size()));
}

// Searches backwards for the last separator of either kind: "/tmp/a.pdf" gives "a.pdf". A path
// with no separator, or one that ends in a separator, gives an empty text.
vl_widestring CJS_Document::FileName(const vl_widestring& path) {
  for (int32_t i = path.get_length() - 1; i >= 0; --i) {
    if (path.at(i) == u'/' || path.at(i) == u'\\') return path.mid(i + 1, path.get_length() - i - 1);
  }
  return {};
}

// ---- information texts

pdf_object_dictionary* CJS_Document::InfoDictionary() const {
  CRF_Document* document = GetDocument();
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  return pdf ? pdf->get_info() : nullptr;
}

// Tells two cases apart: no document is a failure, while a document without an information
// dictionary reads undefined.
CJS_CallResult CJS_Document::GetInfoText(CJS_Runtime* runtime, const char* key) {
  if (!GetDocument()) return NoDocument();
  pdf_object_dictionary* info = InfoDictionary();
  if (!info) return CJS_CallResult::Ok();
  return CJS_CallResult::Ok(runtime->NewString(pdf_object_dictionary::get_unicode_text(info, key)));
}

// The order of the checks decides what a script sees. With no information dictionary the
// assignment succeeds without effect, even where modifying is not permitted; the permission
// matters once there is something to write to.
CJS_CallResult CJS_Document::SetInfoText(CJS_Runtime* runtime, const char* key, v8::Local<v8::Value> value) {
  CRF_Document* document = GetDocument();
  if (!document) return NoDocument();
  // Only an existing dictionary is written to.
  pdf_object_dictionary* info = InfoDictionary();
  if (!info) return CJS_CallResult::Ok();
  if (!(document->GetPermissions() & kPermModify)) return CJS_CallResult::Fail(18);
  vl_widestring text = runtime->ToWideString(value);
  // The script's UTF-16 text is encoded as a PDF text string before it is stored, and
  // get_unicode_text decodes it again on reading.
  vl_bytestring encoded = pdf_encode_text(text.c_str(), text.get_length());
  pdf_object_dictionary::set_at_string(info, key, encoded);
  // Marks the document as changed after the write, just as a script does through the dirty
  // property.
  document->SetChanged(1, 1);
  return CJS_CallResult::Ok();
}

// Each use defines a getter and a setter that differ in the dictionary key alone. The key is the
// PDF spelling and the property the script spelling, as in "ModDate" and modDate; PDF keys are
// case-sensitive, so the two must not be mixed up.
#define CJS_INFO_TEXT(property, key)                                                          \
  CJS_CallResult CJS_Document::get_##property(CJS_Runtime* runtime) { return GetInfoText(runtime, key); } \
  CJS_CallResult CJS_Document::set_##property(CJS_Runtime* runtime, v8::Local<v8::Value> value) {         \
    return SetInfoText(runtime, key, value);                                                              \
  }
CJS_INFO_TEXT(author, "Author")
CJS_INFO_TEXT(creationDate, "CreationDate")
CJS_INFO_TEXT(creator, "Creator")
CJS_INFO_TEXT(keywords, "Keywords")
CJS_INFO_TEXT(modDate, "ModDate")
CJS_INFO_TEXT(producer, "Producer")
CJS_INFO_TEXT(subject, "Subject")
CJS_INFO_TEXT(title, "Title")
#undef CJS_INFO_TEXT

// Members that read undefined and ignore what they are given.
#define CJS_NOTHING(property)                                                                          \
  CJS_CallResult CJS_Document::get_##property(CJS_Runtime*) { return CJS_CallResult::Ok(); }           \
  CJS_CallResult CJS_Document::set_##property(CJS_Runtime*, v8::Local<v8::Value>) { return CJS_CallResult::Ok(); }
CJS_NOTHING(ADBE)
CJS_NOTHING(bookmarkRoot)
CJS_NOTHING(Collab)
CJS_NOTHING(layout)
CJS_NOTHING(media)
CJS_NOTHING(mouseX)
CJS_NOTHING(mouseY)
CJS_NOTHING(pageWindowRect)
CJS_NOTHING(zoom)
CJS_NOTHING(zoomType)
#undef CJS_NOTHING

CJS_CallResult CJS_Document::get_baseURL(CJS_Runtime* runtime) { return CJS_CallResult::Ok(runtime->NewString(baseURL_)); }
// The text is kept in this object alone: it is not written to the PDF, needs no document and does
// not mark one as changed.
CJS_CallResult CJS_Document::set_baseURL(CJS_Runtime* runtime, v8::Local<v8::Value> value) {
  baseURL_ = runtime->ToWideString(value);
  return CJS_CallResult::Ok();
}

CJS_CallResult CJS_Document::get_calculate(CJS_Runtime* runtime) {
  CRF_Document* document = GetDocument();
  if (!document) return NoDocument();
  return CJS_CallResult::Ok(v8::Boolean::New(runtime->GetIsolate(), CJS_GetFormCalculate(document)));
}
// The value follows JavaScript truthiness, so 0, "" and undefined switch calculation off.
CJS_CallResult CJS_Document::set_calculate(CJS_Runtime* runtime, v8::Local<v8::Value> value) {
  CRF_Document* document = GetDocument();
  if (!document) return NoDocument();
  CJS_SetFormCalculate(document, value->BooleanValue(runtime->GetIsolate()));
  return CJS_CallResult::Ok();
}

CJS_CallResult CJS_Document::get_delay(CJS_Runtime* runtime) {
  if (!GetDocument()) return NoDocument();
  return CJS_CallResult::Ok(v8::Boolean::New(runtime->GetIsolate(), delay_));
}
// Needs the modify permission for either direction, since switching off writes the queued values
// into fields.
CJS_CallResult CJS_Document::set_delay(CJS_Runtime* runtime, v8::Local<v8::Value> value) {
  CRF_Document* document = GetDocument();
  if (!document) return NoDocument();
  if (!(document->GetPermissions() & kPermModify)) return CJS_CallResult::Fail(18);
  delay_ = value->BooleanValue(runtime->GetIsolate());
  // Switching the delay on keeps what is queued (it used to be discarded,
  // losing entered values); switching it off applies the queue in order.
  if (!delay_) {
    // The queue is moved to a local list and delay_ is already false before the first change is
    // applied, so the member can take new entries meanwhile. The clear() gives the moved-from
    // vector a definite empty state. Assigning false while the delay is already off also flushes
    // whatever is queued.
    std::vector<std::unique_ptr<CJS_DelayedFieldChange>> queue = std::move(delayedChanges_);
    delayedChanges_.clear();
    for (const auto& change : queue) CJS_ApplyDelayedFieldChange(document, *change);
  }
  return CJS_CallResult::Ok();
}

CJS_CallResult CJS_Document::get_dirty(CJS_Runtime* runtime) {
  CRF_Document* document = GetDocument();
  if (!document) return NoDocument();
  return CJS_CallResult::Ok(v8::Boolean::New(runtime->GetIsolate(), document->IsModified()));
}
// A script can set the mark as well as remove it: a false value clears the changed state without
// saving anything.
CJS_CallResult CJS_Document::set_dirty(CJS_Runtime* runtime, v8::Local<v8::Value> value) {
  CRF_Document* document = GetDocument();
  if (!document) return NoDocument();
  document->SetChanged(value->BooleanValue(runtime->GetIsolate()) ? 1 : 0, 1);
  return CJS_CallResult::Ok();
}

// Gives the part after the last separator of the stored path, and an empty text for a path that
// has none.
CJS_CallResult CJS_Document::get_documentFileName(CJS_Runtime* runtime) {
  CRF_Document* document = GetDocument();
  if (!document) return NoDocument();
  return CJS_CallResult::Ok(runtime->NewString(FileName(document->path)));
}
// Read-only properties still have a setter, which answers with a refusal, unlike the properties
// that quietly ignore an assignment.
CJS_CallResult CJS_Document::set_documentFileName(CJS_Runtime*, v8::Local<v8::Value>) { return RefuseReadOnly(); }

// A fixed answer that needs no document; assignments are accepted and dropped.
CJS_CallResult CJS_Document::get_external(CJS_Runtime* runtime) {
  return CJS_CallResult::Ok(v8::Boolean::New(runtime->GetIsolate(), true));
}
CJS_CallResult CJS_Document::set_external(CJS_Runtime*, v8::Local<v8::Value>) { return CJS_CallResult::Ok(); }

// Reports a fixed 0; the file is not measured.
CJS_CallResult CJS_Document::get_filesize(CJS_Runtime* runtime) {
  return CJS_CallResult::Ok(v8::Integer::New(runtime->GetIsolate(), 0));
}
CJS_CallResult CJS_Document::set_filesize(CJS_Runtime*, v8::Local<v8::Value>) { return RefuseReadOnly(); }

CJS_CallResult CJS_Document::set_icons(CJS_Runtime*, v8::Local<v8::Value>) { return RefuseReadOnly(); }

// Builds a new object at each read, so it is a snapshot: what a script changes in it does not
// reach the dictionary. The nine standard names are put in first and are therefore present even
// when the dictionary lacks them. The walk over the dictionary then adds the other simple entries.
CJS_CallResult CJS_Document::get_info(CJS_Runtime* runtime) {
  if (!GetDocument()) return NoDocument();
  pdf_object_dictionary* info = InfoDictionary();
  if (!info) return CJS_CallResult::Ok();
  v8::Local<v8::Object> object = v8::Object::New(runtime->GetIsolate());
  for (const char* key : {"Author", "Title", "Subject", "Keywords", "Creator", "Producer", "CreationDate", "ModDate",
                          "Trapped"})
    runtime->PutObjectProperty(object, key, runtime->NewString(pdf_object_dictionary::get_unicode_text(info, key)));
  int32_t position = info->map.get_start_position();
  while (position) {
    vl_bytestring key;
    void* stored = nullptr;
    // This call moves position on before any of the checks below, so the continue statements
    // cannot repeat the same entry; position 0 ends the walk.
    info->map.get_next_assoc(position, key, stored);
    auto* entry = static_cast<pdf_object*>(stored);
    if (key.get_length() == 0 || !entry) continue;
    v8::Local<v8::Value> value;
    // Values keep their script type here, and a standard key met again replaces the text stored
    // above. With a name entry "Trapped" the property ends up holding the text of that name.
    switch (entry->type) {
      case pdf_type_boolean:
        value = v8::Boolean::New(runtime->GetIsolate(), static_cast<pdf_object_boolean*>(entry)->value != 0);
        break;
      case pdf_type_number:
        // An entry stored as an integer takes its value from the integer member instead, which
        // replaces the result of get_number.
        value = runtime->NewNumber(static_cast<double>(pdf_object::get_number(entry)));
        if (static_cast<pdf_object_number*>(entry)->is_integer)
          value = runtime->NewNumber(static_cast<double>(static_cast<pdf_object_number*>(entry)->integer));
        break;
      case pdf_type_string:
      case pdf_type_name:
        value = runtime->NewString(pdf_object::get_unicode_text(entry));
        break;
      default:
        continue;  // arrays, dictionaries, streams, null and references
    }
    runtime->PutObjectProperty(object, key.c_str(), value);
  }
  return CJS_CallResult::Ok(object);
}
CJS_CallResult CJS_Document::set_info(CJS_Runtime*, v8::Local<v8::Value>) { return RefuseReadOnly(); }

// Counts from the root of the form's field tree; a document without a form has 0 fields rather
// than a failure.
CJS_CallResult CJS_Document::get_numFields(CJS_Runtime* runtime) {
  CRF_Document* document = GetDocument();
  if (!document) return NoDocument();
  CRF_InterForm* form = document->GetInterForm(1);
  pdf_interform* pdfForm = form ? form->GetPDFInterForm() : nullptr;
  int32_t count = pdfForm ? pdf_field_tree_node::count_fields(pdfForm->get_field_tree().get_root(), 0) : 0;
  return CJS_CallResult::Ok(v8::Integer::New(runtime->GetIsolate(), count));
}
CJS_CallResult CJS_Document::set_numFields(CJS_Runtime*, v8::Local<v8::Value>) { return RefuseReadOnly(); }

CJS_CallResult CJS_Document::get_numPages(CJS_Runtime* runtime) {
  CRF_Document* document = GetDocument();
  if (!document) return NoDocument();
  return CJS_CallResult::Ok(v8::Integer::New(runtime->GetIsolate(), document->GetPageCount()));
}
CJS_CallResult CJS_Document::set_numPages(CJS_Runtime*, v8::Local<v8::Value>) { return RefuseReadOnly(); }

// Reads undefined, not an error, while no page view is current, for instance when the document has
// no view.
CJS_CallResult CJS_Document::get_pageNum(CJS_Runtime* runtime) {
  CRF_Document* document = GetDocument();
  if (!document) return NoDocument();
  CRF_DocView* view = document->GetDocView();
  CRF_PageView* page = view ? view->GetCurrentPageView() : nullptr;
  if (!page) return CJS_CallResult::Ok();
  return CJS_CallResult::Ok(v8::Integer::New(runtime->GetIsolate(), page->GetPageIndex()));
}
// Brings the number into the page range instead of refusing it: with 10 pages, 15 goes to index 9
// and -3 to index 0. A value that cannot be converted counts as 0.
CJS_CallResult CJS_Document::set_pageNum(CJS_Runtime* runtime, v8::Local<v8::Value> value) {
  CRF_Document* document = GetDocument();
  if (!document) return NoDocument();
  CRF_DocView* view = document->GetDocView();
  if (!view) return CJS_CallResult::Ok();
  const int count = document->GetPageCount();
  int page = value->Int32Value(runtime->GetContext()).FromMaybe(0);
  if (page < 0) page = 0;
  if (page >= count) page = count - 1;
  // With a page count of 0 the upper limit has made page -1, so it is raised to 0 again.
  view->GoToPage(page < 0 ? 0 : page);
  return CJS_CallResult::Ok();
}

// Gives the stored path in the slash form made by DevicePath, not in the drive-letter form.
CJS_CallResult CJS_Document::get_path(CJS_Runtime* runtime) {
  CRF_Document* document = GetDocument();
  if (!document) return NoDocument();
  return CJS_CallResult::Ok(runtime->NewString(DevicePath(document->path)));
}
CJS_CallResult CJS_Document::set_path(CJS_Runtime*, v8::Local<v8::Value>) { return RefuseReadOnly(); }

CJS_CallResult CJS_Document::get_URL(CJS_Runtime* runtime) {
  if (!GetDocument()) return NoDocument();
  // The document keeps one path, loaded from and saved to; a save under a
  // new name (a copy) does not change it, so there is none to give.
  return CJS_CallResult::Ok(runtime->NewString(vl_widestring()));
}
CJS_CallResult CJS_Document::set_URL(CJS_Runtime*, v8::Local<v8::Value>) { return RefuseReadOnly(); }

// ---- definition

namespace {

#define DOC_PROPERTY(name) CJS_PROPERTY(CJS_Document, name)
// The properties published to scripts. An accessor pair without a row here cannot be reached
// through this table, and a read-only property is listed like the others because its setter does
// the refusing.
const CJS_PropertyRow kDocumentProperties[] = {
    DOC_PROPERTY(ADBE),          DOC_PROPERTY(author),   DOC_PROPERTY(baseURL),   DOC_PROPERTY(bookmarkRoot),
    DOC_PROPERTY(calculate),     DOC_PROPERTY(Collab),   DOC_PROPERTY(creationDate), DOC_PROPERTY(creator),
    DOC_PROPERTY(delay),         DOC_PROPERTY(dirty),    DOC_PROPERTY(documentFileName), DOC_PROPERTY(external),
    DOC_PROPERTY(filesize),      DOC_PROPERTY(icons),    DOC_PROPERTY(info),      DOC_PROPERTY(keywords),
    DOC_PROPERTY(layout),        DOC_PROPERTY(media),    DOC_PROPERTY(modDate),   DOC_PROPERTY(mouseX),
    DOC_PROPERTY(mouseY),        DOC_PROPERTY(numFields), DOC_PROPERTY(numPages), DOC_PROPERTY(pageNum),
    DOC_PROPERTY(pageWindowRect), DOC_PROPERTY(path),    DOC_PROPERTY(producer),  DOC_PROPERTY(subject),
    DOC_PROPERTY(title),         DOC_PROPERTY(URL),      DOC_PROPERTY(zoom),      DOC_PROPERTY(zoomType),
};
#undef DOC_PROPERTY

// Rows of the form, page, icon and destination methods answer undefined
// until those methods come.
#define DOC_NOTHING(name) CJS_MethodRow{#name, CJS_MethodCall<CJS_Document, #name, &CJS_Document::Nothing>}
// One handler serves all rows made this way; the script name is still passed on, so each row has
// its own call wrapper.
#define DOC_UNSUPPORTED(name) CJS_MethodRow{#name, CJS_MethodCall<CJS_Document, #name, &CJS_Document::NotSupported>}
// Rows without a working method are kept on purpose: a script that calls one gets an answer,
// whereas calling a name that does not exist would throw a TypeError and stop the script. To put a
// method into service, change its row to CJS_METHOD.
const CJS_MethodRow kDocumentMethods[] = {
    DOC_NOTHING(addAnnot),       DOC_NOTHING(addField),        DOC_NOTHING(addLink),
    CJS_METHOD(CJS_Document, addIcon),        CJS_METHOD(CJS_Document, calculateNow),    DOC_NOTHING(closeDoc),
    DOC_NOTHING(createDataObject), DOC_NOTHING(deletePages),   DOC_NOTHING(exportAsText),
    DOC_NOTHING(exportAsFDF),    DOC_NOTHING(exportAsXFDF),    DOC_NOTHING(extractPages),
    CJS_METHOD(CJS_Document, getAnnot),       CJS_METHOD(CJS_Document, getAnnots),       DOC_NOTHING(getAnnot3D),
    DOC_NOTHING(getAnnots3D),    CJS_METHOD(CJS_Document, getField),        CJS_METHOD(CJS_Document, getIcon),
    DOC_NOTHING(getLinks),       CJS_METHOD(CJS_Document, getNthFieldName), DOC_NOTHING(getOCGs),
    DOC_NOTHING(getPageBox),     CJS_METHOD(CJS_Document, getPageNthWord),  CJS_METHOD(CJS_Document, getPageNthWordQuads),
    CJS_METHOD(CJS_Document, getPageNumWords), DOC_UNSUPPORTED(getPrintParams), DOC_NOTHING(getURL),
    CJS_METHOD(CJS_Document, gotoNamedDest),  DOC_NOTHING(importAnFDF),     DOC_NOTHING(importAnXFDF),
    DOC_NOTHING(importTextData), DOC_NOTHING(insertPages),     CJS_METHOD(CJS_Document, mailDoc),
    CJS_METHOD(CJS_Document, mailForm),       DOC_UNSUPPORTED(print),       CJS_METHOD(CJS_Document, removeField),
    DOC_NOTHING(replacePages),   CJS_METHOD(CJS_Document, resetForm),       DOC_NOTHING(removeIcon),
    DOC_NOTHING(saveAs),         CJS_METHOD(CJS_Document, submitForm),      DOC_NOTHING(syncAnnotScan),
};
#undef DOC_NOTHING
#undef DOC_UNSUPPORTED

}  // namespace

// The table has internal linkage, so this is how code outside gets at it. The rows are static: the
// caller does not free them, and count is overwritten with their number.
const CJS_MethodRow* CJS_DocumentMethodTable(size_t& count) {
  count = std::size(kDocumentMethods);
  return kDocumentMethods;
}

// The tables structure is a local, but its pointers lead to static arrays that outlive the call.
// The counts are taken from the arrays themselves, so adding a row needs no change here.
void CJS_Document::DefineClass(CJS_Runtime* runtime) {
  CJS_ClassTables tables;
  tables.properties = kDocumentProperties;
  tables.propertyCount = std::size(kDocumentProperties);
  tables.methods = kDocumentMethods;
  tables.methodCount = std::size(kDocumentMethods);
  CJS_DefineNativeClass<CJS_Document>(runtime, VLJS_GLOBAL, tables);
}
