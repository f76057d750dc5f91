// The script object Field: one named form field of the document, or one
// widget of it. It owns nothing of the document: every member finds its
// fields again by name, so an object keeps working after fields come and go
// and answers undefined once its name has no field.
#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_geometry.h"
#include "engine/base/vl_widestring.h"
#include "engine/widgets/pdw_color.h"
#include "reader/modules/JavaScript/js_document.h"
#include "reader/modules/JavaScript/js_object.h"
#include "reader/modules/JavaScript/js_runtime.h"

class CRF_Document;
class CRF_Reader;
class pdf_formcontrol;
class pdf_formfield;

// Codes of the changes a Field object puts off while its delay is on.
enum : int {
  CJS_FIELD_CHANGE_BORDER_STYLE = 0,
  CJS_FIELD_CHANGE_VALUE_INDICES = 1,
  CJS_FIELD_CHANGE_DISPLAY = 2,
  CJS_FIELD_CHANGE_HIDDEN = 3,
  CJS_FIELD_CHANGE_LINE_WIDTH = 4,
  CJS_FIELD_CHANGE_RECT = 5,
  CJS_FIELD_CHANGE_VALUE = 6,
};

class CJS_Field : public CJS_Object {
 public:
  static constexpr char kName[] = "Field";
  static inline int classId = -1;
  CJS_Field(CJS_Runtime* runtime, v8::Local<v8::Object> object);
  ~CJS_Field() override;

  // Defines the class with its 55 properties and 29 methods.
  static void DefineClass(CJS_Runtime* runtime);

  // Ties the object to a Document object and a name ("a..b" reads "a.b";
  // "name.N" without a node of that full name binds widget N of "name").
  // False, with an empty name, when nothing could be bound.
  bool BindToField(CJS_Document* document, const vl_widestring& name);
  CJS_Document* GetDocumentObject() const { return documentObject_.Get(); }
  CRF_Document* GetDocument() const { return document_.Get(); }
  const vl_widestring& GetName() const { return name_; }
  int GetWidgetIndex() const { return widgetIndex_; }
  bool CanSet() const { return canSet_; }

  // The name as binding reads it: the name itself ("a..b" as "a.b") with
  // index -1 when a node of it holds fields, else the head and widget index
  // of "name.N" (a negative index other than -1 as -2). False when neither
  // (bound is then the name as read, index -1).
  static bool ReadBoundName(CRF_Document* document, const vl_widestring& name, vl_widestring& bound, int& index);
  // The text after the last "." as a widget index: leading digits after
  // blanks and a sign; 0 only when the tail is exactly "0" without blanks.
  static bool SplitNameAndWidgetIndex(const vl_widestring& name, vl_widestring& head, int& index);
  // Every terminal field at or below the node of the name (the root for an
  // empty name), depth first.
  static void CollectFieldsByName(CRF_Document* document, const vl_widestring& name,
                                  std::vector<pdf_formfield*>& fields);
  static pdf_formfield* FirstFieldByName(CRF_Document* document, const vl_widestring& name);

  // The field-level operations behind the writers and the put-off changes.
  static void ApplyDeferredChanges(CRF_Document* document, const CJS_DelayedFieldChange& change);
  static void SetBorderStyle(CRF_Document* document, const vl_widestring& name, int index, const vl_bytestring& style);
  static void SetCurrentValueIndices(CRF_Document* document, const vl_widestring& name, const std::vector<int>& list);
  static void SetDisplay(CRF_Document* document, const vl_widestring& name, int index, int code);
  static void SetLineWidth(CRF_Document* document, const vl_widestring& name, int index, int width);
  static void SetRect(CRF_Document* document, const vl_widestring& name, int index, vl_float_rect rect);
  static void SetFieldValue(CRF_Document* document, const vl_widestring& name, const std::vector<vl_widestring>& list);
  // Regenerates (when asked) every widget of the field, repaints and marks
  // the document changed; the one-widget form never passes a value text.
  static void RefreshFieldWidgets(CRF_Document* document, pdf_formfield* field, bool regenerate);
  static void RefreshOneWidget(CRF_Document* document, pdf_formcontrol* control, bool regenerate);

#define CJS_FIELD_PROPERTY(name)                   \
  CJS_CallResult get_##name(CJS_Runtime* runtime); \
  CJS_CallResult set_##name(CJS_Runtime* runtime, v8::Local<v8::Value> value);
  CJS_FIELD_PROPERTY(alignment)
  CJS_FIELD_PROPERTY(borderStyle)
  CJS_FIELD_PROPERTY(buttonAlignX)
  CJS_FIELD_PROPERTY(buttonAlignY)
  CJS_FIELD_PROPERTY(buttonFitBounds)
  CJS_FIELD_PROPERTY(buttonPosition)
  CJS_FIELD_PROPERTY(buttonScaleHow)
  CJS_FIELD_PROPERTY(buttonScaleWhen)
  CJS_FIELD_PROPERTY(calcOrderIndex)
  CJS_FIELD_PROPERTY(charLimit)
  CJS_FIELD_PROPERTY(comb)
  CJS_FIELD_PROPERTY(commitOnSelChange)
  CJS_FIELD_PROPERTY(currentValueIndices)
  CJS_FIELD_PROPERTY(defaultStyle)
  CJS_FIELD_PROPERTY(defaultValue)
  CJS_FIELD_PROPERTY(doNotScroll)
  CJS_FIELD_PROPERTY(doNotSpellCheck)
  CJS_FIELD_PROPERTY(delay)
  CJS_FIELD_PROPERTY(display)
  CJS_FIELD_PROPERTY(doc)
  CJS_FIELD_PROPERTY(editable)
  CJS_FIELD_PROPERTY(exportValues)
  CJS_FIELD_PROPERTY(hidden)
  CJS_FIELD_PROPERTY(fileSelect)
  CJS_FIELD_PROPERTY(fillColor)
  CJS_FIELD_PROPERTY(lineWidth)
  CJS_FIELD_PROPERTY(highlight)
  CJS_FIELD_PROPERTY(multiline)
  CJS_FIELD_PROPERTY(multipleSelection)
  CJS_FIELD_PROPERTY(name)
  CJS_FIELD_PROPERTY(numItems)
  CJS_FIELD_PROPERTY(page)
  CJS_FIELD_PROPERTY(password)
  CJS_FIELD_PROPERTY(print)
  CJS_FIELD_PROPERTY(radiosInUnison)
  CJS_FIELD_PROPERTY(readonly)
  CJS_FIELD_PROPERTY(NA)
  CJS_FIELD_PROPERTY(allowEmpty)
  CJS_FIELD_PROPERTY(locked)
  CJS_FIELD_PROPERTY(rect)
  CJS_FIELD_PROPERTY(required)
  CJS_FIELD_PROPERTY(richText)
  CJS_FIELD_PROPERTY(richValue)
  CJS_FIELD_PROPERTY(rotation)
  CJS_FIELD_PROPERTY(source)
  CJS_FIELD_PROPERTY(strokeColor)
  CJS_FIELD_PROPERTY(style)
  CJS_FIELD_PROPERTY(submitName)
  CJS_FIELD_PROPERTY(textColor)
  CJS_FIELD_PROPERTY(textFont)
  CJS_FIELD_PROPERTY(textSize)
  CJS_FIELD_PROPERTY(type)
  CJS_FIELD_PROPERTY(userName)
  CJS_FIELD_PROPERTY(value)
  CJS_FIELD_PROPERTY(valueAsString)
#undef CJS_FIELD_PROPERTY

  CJS_CallResult browseForFileToSubmit(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult buttonGetCaption(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult buttonGetIcon(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult buttonImportIcon(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult checkThisBox(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult defaultIsChecked(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult getArray(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult getItemAt(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult isBoxChecked(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult isDefaultChecked(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult setFocus(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult setNA(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult setTips(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult getDSName(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult Nothing(CJS_Runtime*, const CJS_Args&) { return CJS_CallResult::Ok(); }
  CJS_CallResult NotSupported(CJS_Runtime*, const CJS_Args&) { return CJS_CallResult::Fail(9); }

 private:
  // An object whose name could not be bound finds no field at all (its
  // empty name must not stand for the whole form).
  pdf_formfield* FirstField() const { return bound_ ? FirstFieldByName(GetDocument(), name_) : nullptr; }
  // The lock is asked again on every write: an object lives as long as its
  // field and may outlast the signing that locks it.
  bool CanWrite() const { return canSet_ && bound_ && !IsSignatureLocked(); }
  // Of the first field: the control at the widget index, the first control
  // for -1; null without one.
  pdf_formcontrol* SelectedControl(pdf_formfield* field) const;
  bool IsSignatureLocked() const;
  // Queues the change with this object's name and index (dropped when the
  // Document object is gone).
  void QueueChange(int kind, const QVariant& value);
  CJS_CallResult FlagReader(CJS_Runtime* runtime, uint32_t bit, std::initializer_list<int> kinds);

  vlcore::ObservedPtr<CJS_Document> documentObject_;
  CJS_WatchPtr<CRF_Document> document_;
  vl_widestring name_;
  int widgetIndex_ = -1;
  bool canSet_ = false;
  bool bound_ = false;
  bool delay_ = false;
};

// The Field objects of one runtime: one per field (or widget of a field)
// and runtime, so that getField, getArray and event.target give the same
// object and what a script keeps on it stays. An entry holds its object
// while its name finds the field it was made for; it goes once a look-up
// or a sweep finds that field gone. Only objects of the runtime's own
// document are kept, all bound to the runtime's global Document object.
class CJS_FieldObjects {
 public:
  CJS_FieldObjects() = default;
  CJS_FieldObjects(const CJS_FieldObjects&) = delete;
  CJS_FieldObjects& operator=(const CJS_FieldObjects&) = delete;

  // The object for the name (a field, a branch, or "name.N" for widget N of
  // a field that has it); empty when the name finds none.
  v8::Local<v8::Object> Get(CJS_Runtime* runtime, CJS_Document* documentObject, const vl_widestring& name);
  // A new object bound to the name, not kept; empty when none can be made.
  static v8::Local<v8::Object> New(CJS_Runtime* runtime, CJS_Document* documentObject, const vl_widestring& name);
  // Releases every object (before the isolate goes).
  void Clear();
  size_t GetCount() const { return entries_.size(); }

 private:
  // Drops the entries whose name no longer finds their field.
  void DropGoneFields(CRF_Document* document);

  struct Entry {
    v8::Global<v8::Object> object;
    // The field the object was made for, as an address (compared, never
    // followed: the field may be gone).
    uintptr_t field = 0;
  };
  std::map<std::pair<std::u16string, int>, Entry> entries_;
  size_t sweepAt_ = 64;
};

// ---- what the form functions read of a field

// The text colour of the control's default appearance: RGB from the
// colour's ARGB bytes, transparent when the appearance sets no colour.
CPDW_Color CJS_ControlTextColor(pdf_formcontrol* control);
// The value as the widget shows it: text and combo-box values through the
// field's format action, other kinds as the form reports them.
vl_widestring CJS_FieldFormattedValue(CRF_Document* document, pdf_formfield* field);
// Whether a signature of the document locks the full name.
bool CJS_IsFieldSignatureLocked(CRF_Document* document, const vl_widestring& name);

// ---- file choosing: the application's open-file dialog, or a chooser a
// headless caller installs. An empty result means cancelled.
using CJS_FileChooser = QString (*)(CRF_Reader* reader, const QString& caption, const QString& filter);
void CJS_SetFileChooser(CJS_FileChooser chooser);
QString CJS_ChooseFile(CRF_Reader* reader, const QString& caption, const QString& filter);
