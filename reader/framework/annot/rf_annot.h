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

#include <QList>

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
struct pdf_object_array;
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
  // Shared by the markup modules (bodies in rf_markup_annot.cpp).
  // "CA" clamped to 0..1; false (output untouched) when absent.
  bool GetOpacity(float& opacity);
  // "Subj" in PDF text encoding.
  void SetSubject(const vl_widestring& subject);
  // "CreationDate" as "D:YYYYMMDDHHmmSS+HH'mm'".
  void SetCreationDate(const pdf_datetime& date);
  // Code of "LE" (a name or an array's first entry); false when absent.
  bool GetLineEnding(int& code);
  // "LE"'s first entry becomes /OpenArrow.
  void SetOpenArrowStart();
  // "BE" "S" other than "S" (cloudy) and "BE" "I"; false without "BE".
  bool GetBorderEffect(int& cloudy);
  bool GetBorderEffectIntensity(int& intensity);
  // Reply groups: "IRT" to the head and "RT" /Group, within the page list.
  bool IsInGroup();
  bool HasGroupMembers();
  CRF_Annot* GetGroupHead();
  void GetGroupMembers(QList<CRF_Annot*>& members);
  void JoinGroup(CRF_Annot* head);
  pdf_object_dictionary* GetAction();
  // The "AA" entry under the trigger's key (trigger order of the action handler).
  pdf_object_dictionary* GetAAction(int trigger);
  // The appearance stream of the type ("N"), in the state sub-dictionary when
  // a state is given, made anew unless a stream is there (and, with the
  // reuse check, not shared with another widget). Null when no memory.
  pdf_object_stream* WriteAppearanceStream(const vl_bytestring& type, const vl_float_rect& bbox,
                                           const vl_matrix& matrix, const vl_bytestring& content,
                                           const vl_bytestring& state, bool reuseCheck);

  // ---- colours and callout of markup and review annotations
  // "C" as 0x00BBGGRR; false when absent.
  bool GetBorderColor(uint32_t& color);
  // "C" as three numbers byte / 255.
  void SetBorderColor(uint32_t color);
  // The points of "CL" (4 or 6 numbers); false when there are none.
  bool GetCalloutStart(vl_float_point& point);
  bool GetCalloutEnd(vl_float_point& point);
  bool HasCalloutKnee();
  bool GetCalloutKnee(vl_float_point& point);
  // The stroke colour ("G", "RG" or "K") of "DA" as 0x00BBGGRR; false without one.
  bool GetDAStrokeColor(uint32_t& color);
  // Replace (or add) the fill or stroke colour operator inside "DA".
  void SetDAFillColor(uint32_t color);
  void SetDAStrokeColor(uint32_t color);
  // The text colour of "DA" ("g", then "rg", then "k"); 0 without one.
  uint32_t GetDATextColor();
  // "Rect" less "RD" and the border width, collapsed to its middle when too small.
  void GetInnerRect(vl_float_rect& rect);
  // The review marks in form space (origin at the lower-left of "Rect"):
  // the reviewed text's mid-lines, the callout with its arrow head, the box.
  void BuildReviewContent(vl_bytestring& content);
  // Review-signature set-up (rf_annot_callout.cpp): "BS" "W" 1 (made when
  // missing) and a third "Border" element 1; "QuadRect" / "QuadPoints" when
  // arrays; "CL" emptied and set to the three points; the rectangle that
  // holds the box, the arrow head at the start, the knee and "QuadRect",
  // each widened by the border width.
  void SetBorderWidthOne();
  vl_float_rect GetQuadRect();
  pdf_object_array* GetQuadPoints();
  void SetCalloutLine(const vl_float_point& start, const vl_float_point& knee, const vl_float_point& end);
  vl_float_rect GetCalloutRect(const vl_float_rect& box);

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

// The knee and the attach point of a callout from point to the box, the
// knee at distance from the nearest side.
void RF_GetCalloutKnee(const vl_float_point& point, const vl_float_rect& box, float distance,
                       vl_float_point& knee, vl_float_point& attach);

// The bounding box of an arrow head's legs at point (direction towards the
// point, leg length size); a zero-size box at the point when empty.
vl_float_rect GetArrowHeadRect(const vl_float_point& point, const vl_float_point& direction, float size);

// The key of a trigger index in an "AA" dictionary, or null out of range.
const char* RF_GetTriggerKey(int trigger);

// "Resources" / "ExtGState" / name of the stream's dictionary, made when
// missing, gets "Type" /ExtGState, "CA" and "ca" the opacity and "AIS" false.
void RF_WriteAppearanceResources(float opacity, pdf_object_stream* stream, const vl_bytestring& name);
