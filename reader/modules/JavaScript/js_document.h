// The script object Document: the global object of every document runtime
// (and of the Document objects event.source and event.target make). Its
// information texts, paths, page count and current page, modified mark,
// calculation switch and the queue of field changes Field objects put off.
#pragma once

#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

#include "reader/modules/JavaScript/js_object.h"
#include "reader/modules/JavaScript/js_runtime.h"

// A field change a Field object put off while its delay switch was on. The
// Field code builds and applies it; the Document object keeps, matches and
// destroys records.
struct CJS_DelayedFieldChange {
  int kind = 0;  // 0 to 6
  int controlIndex = -1;
  vl_widestring fieldName;
  QVariant value;
};

// Applies one record to the document: the Field object's operations, or a
// recording double a test installs.
using CJS_DelayedChangeApplier = void (*)(CRF_Document* document, const CJS_DelayedFieldChange& change);
void CJS_SetDelayedChangeApplier(CJS_DelayedChangeApplier applier);
void CJS_ApplyDelayedFieldChange(CRF_Document* document, const CJS_DelayedFieldChange& change);

class CJS_Document : public CJS_Object, public vlcore::Observable {
 public:
  static constexpr char kName[] = "Document";
  static inline int classId = -1;
  CJS_Document(CJS_Runtime* runtime, v8::Local<v8::Object> object);
  ~CJS_Document() override;

  // Defines the class with its 32 properties and 42 methods.
  static void DefineClass(CJS_Runtime* runtime);

  void SetDocument(CRF_Document* document) { document_.Reset(document); }
  CRF_Document* GetDocument() const { return document_.Get(); }

  void AddDelayedChange(std::unique_ptr<CJS_DelayedFieldChange> change);
  // Takes the records of that field and control out in order, applies and
  // destroys them; the others stay.
  void ApplyDelayedChanges(const vl_widestring& fieldName, int controlIndex);
  size_t GetDelayedChangeCount() const { return delayedChanges_.size(); }
  const std::vector<vl_widestring>& GetIconNames() const { return iconNames_; }

#define CJS_DOC_PROPERTY(name)                     \
  CJS_CallResult get_##name(CJS_Runtime* runtime); \
  CJS_CallResult set_##name(CJS_Runtime* runtime, v8::Local<v8::Value> value);
  CJS_DOC_PROPERTY(ADBE)
  CJS_DOC_PROPERTY(author)
  CJS_DOC_PROPERTY(baseURL)
  CJS_DOC_PROPERTY(bookmarkRoot)
  CJS_DOC_PROPERTY(calculate)
  CJS_DOC_PROPERTY(Collab)
  CJS_DOC_PROPERTY(creationDate)
  CJS_DOC_PROPERTY(creator)
  CJS_DOC_PROPERTY(delay)
  CJS_DOC_PROPERTY(dirty)
  CJS_DOC_PROPERTY(documentFileName)
  CJS_DOC_PROPERTY(external)
  CJS_DOC_PROPERTY(filesize)
  CJS_DOC_PROPERTY(icons)
  CJS_DOC_PROPERTY(info)
  CJS_DOC_PROPERTY(keywords)
  CJS_DOC_PROPERTY(layout)
  CJS_DOC_PROPERTY(media)
  CJS_DOC_PROPERTY(modDate)
  CJS_DOC_PROPERTY(mouseX)
  CJS_DOC_PROPERTY(mouseY)
  CJS_DOC_PROPERTY(numFields)
  CJS_DOC_PROPERTY(numPages)
  CJS_DOC_PROPERTY(pageNum)
  CJS_DOC_PROPERTY(pageWindowRect)
  CJS_DOC_PROPERTY(path)
  CJS_DOC_PROPERTY(producer)
  CJS_DOC_PROPERTY(subject)
  CJS_DOC_PROPERTY(title)
  CJS_DOC_PROPERTY(URL)
  CJS_DOC_PROPERTY(zoom)
  CJS_DOC_PROPERTY(zoomType)
#undef CJS_DOC_PROPERTY

  // Form and field methods.
  CJS_CallResult getField(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult getNthFieldName(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult calculateNow(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult resetForm(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult removeField(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult submitForm(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult mailDoc(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult mailForm(CJS_Runtime* runtime, const CJS_Args& args);
  // Page words, icons, annotations and destinations.
  CJS_CallResult getPageNthWord(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult getPageNumWords(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult getPageNthWordQuads(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult getAnnot(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult getAnnots(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult addIcon(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult getIcon(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult gotoNamedDest(CJS_Runtime* runtime, const CJS_Args& args);

  // Members without effect, and those that fail whatever the arguments.
  CJS_CallResult Nothing(CJS_Runtime*, const CJS_Args&) { return CJS_CallResult::Ok(); }
  CJS_CallResult NotSupported(CJS_Runtime*, const CJS_Args&) { return CJS_CallResult::Fail(9); }

  // The device-independent path and the file name of a current path.
  static vl_widestring DevicePath(const vl_widestring& path);
  static vl_widestring FileName(const vl_widestring& path);

 private:
  CJS_CallResult GetInfoText(CJS_Runtime* runtime, const char* key);
  CJS_CallResult SetInfoText(CJS_Runtime* runtime, const char* key, v8::Local<v8::Value> value);
  pdf_object_dictionary* InfoDictionary() const;

  vl_widestring baseURL_;
  CJS_WatchPtr<CRF_Document> document_;
  std::vector<std::unique_ptr<CJS_DelayedFieldChange>> delayedChanges_;
  std::vector<vl_widestring> iconNames_;
  // FDF files handed to the mail client; removed with the Document object.
  std::vector<QString> mailedFiles_;
  bool delay_ = false;
};

// The method table in its order (42 rows).
const CJS_MethodRow* CJS_DocumentMethodTable(size_t& count);
