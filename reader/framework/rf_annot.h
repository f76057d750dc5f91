// One annotation of a page as the reader layer sees it: the engine
// annotation, the page list that owns it and the handler of its subtype,
// with the common operations on the annotation dictionary (subtype, flags,
// rectangle, contents, name, dates, author, appearance state, border,
// colour, actions) and the writing of an appearance stream. Widgets and the
// annotations of the annotation modules derive from it. Weak references
// (vlcore::ObservedPtr<CRF_Annot>) are cleared when it dies.
//
// Every operation does nothing, or answers its empty value, without an
// engine annotation or when the dictionary lacks the entry.
#pragma once

#include <cstdint>

#include "engine/base/pdf_datetime.h"
#include "engine/base/vl_basic_array.h"
#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_geometry.h"
#include "engine/base/vl_matrix.h"
#include "engine/base/vl_widestring.h"
#include "reader/framework/rf_observable.h"

class CRF_Document;
class CRF_PageAnnotList;
class CRF_PageView;
class CRF_Reader;
class IRF_AnnotHandler;
class pdf_annot;
class pdf_page;
class vl_render_device;
struct pdf_object_dictionary;
struct pdf_object_stream;
struct pdf_render_options;

// Border styles by index.
enum RF_BorderStyle : int {
  RF_BORDER_SOLID = 0,      // "S"
  RF_BORDER_DASHED = 1,     // "D"
  RF_BORDER_BEVELED = 2,    // "B"
  RF_BORDER_INSET = 3,      // "I"
  RF_BORDER_UNDERLINE = 4,  // "U"
};

class CRF_Annot : public vlcore::Observable {
 public:
  CRF_Annot(pdf_annot* annot, CRF_PageAnnotList* pageList);
  // Clears every weak reference first.
  virtual ~CRF_Annot();                                      // 0
  virtual void GetSubtype(vl_bytestring& subtype);           // 1
  // -1 without an engine annotation, else "F" (0 when absent).
  virtual int GetFlags();                                    // 2
  // The normalised "Rect"; all zero without one.
  virtual void GetRect(vl_float_rect& rect);                 // 3
  virtual bool HasAppearance();                              // 4
  virtual bool IsAppearanceShared(uint32_t objnum);          // 5
  virtual void ResetAppearance() {}                          // 6
  virtual void DrawAppearance(vl_render_device* device, const vl_matrix* matrix, int mode,
                              const pdf_render_options* options);  // 7

  CRF_Annot(const CRF_Annot&) = delete;
  CRF_Annot& operator=(const CRF_Annot&) = delete;

  pdf_annot* GetPDFAnnot() const { return annot; }
  pdf_object_dictionary* GetAnnotDict() const;
  CRF_PageAnnotList* GetPageAnnotList() const { return pageList; }
  CRF_Document* GetDocument() const;
  CRF_Reader* GetReader() const;
  CRF_PageView* GetPageView() const;
  pdf_page* GetPage() const;
  IRF_AnnotHandler* GetAnnotHandler() const { return handler; }
  void SetAnnotHandler(IRF_AnnotHandler* annotHandler) { handler = annotHandler; }

  bool IsWidget();
  void GetContents(vl_widestring& contents);
  // Non-empty: a PDF text string; empty: "Contents" removed.
  void SetContents(const vl_widestring& contents);
  void GetUniqueName(vl_widestring& name);
  // "M" as "D:YYYYMMDDHHmmSS+HH'mm'".
  void SetModifiedDate(const pdf_datetime& date);
  void EnsureModifiedDate();
  // "T" := the reader's user name.
  void SetAuthor();
  void GetAppearanceState(vl_bytestring& state);
  void SetAppearanceState(const vl_bytestring& state);
  int GetBorderArrayWidth();
  void SetBorderWidth(int width);
  int GetBorderStyle();
  void SetBorderStyle(int style);
  void GetDashArray(vl_array<int32_t>& dashes);
  // 0x00BBGGRR.
  void SetColor(uint32_t color);
  pdf_object_dictionary* GetAction();
  // The "AA" entry under the trigger's key (trigger order of the action handler).
  pdf_object_dictionary* GetAAction(int trigger);
  // The appearance stream of the type ("N"), in the state sub-dictionary when
  // a state is given, made anew unless a stream is there (and, with the
  // reuse check, not shared with another widget). Null when no memory.
  pdf_object_stream* WriteAppearanceStream(const vl_bytestring& type, const vl_float_rect& bbox,
                                           const vl_matrix& matrix, const vl_bytestring& content,
                                           const vl_bytestring& state, bool reuseCheck);

  // Focus and selection (the document's current annotation).
  int selected = 0;
  int focused = 0;
  // The widget order number the page list keeps dense.
  int order = 0;

 private:
  CRF_PageAnnotList* pageList = nullptr;
  pdf_annot* annot = nullptr;
  IRF_AnnotHandler* handler = nullptr;
};

// The key of a trigger index in an "AA" dictionary, or null out of range.
const char* RF_GetTriggerKey(int trigger);

// "Resources" / "ExtGState" / name of the stream's dictionary, made when
// missing, gets "Type" /ExtGState, "CA" and "ca" the opacity and "AIS" false.
void RF_WriteAppearanceResources(float opacity, pdf_object_stream* stream, const vl_bytestring& name);
