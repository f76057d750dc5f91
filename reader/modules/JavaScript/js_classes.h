// The script object classes every runtime defines, in their fixed order
// (the order keeps the class ids stable): the constant objects, console,
// event, the Document global, Field and the other natives.
#pragma once

#include <QString>

#include "reader/modules/JavaScript/js_document.h"
#include "reader/modules/JavaScript/js_field.h"
#include "reader/modules/JavaScript/js_object.h"
#include "reader/modules/JavaScript/js_runtime.h"

class CRF_Reader;

// Defines every class, the global functions, constants and arrays of a
// runtime in the fixed order (class ids 0..19).
void CJS_DefineRuntimeClasses(CJS_Runtime* runtime);

// Process-wide class ids of the classes without a native of their own.
struct CJS_ClassIds {
  static inline int border = -1, display = -1, font = -1, highlight = -1, position = -1, scaleHow = -1,
                    scaleWhen = -1, style = -1, zoomtype = -1, app = -1, color = -1, global = -1, icon = -1,
                    util = -1, timerObj = -1, annot = -1;
};

// The script console: accepted and silent.
class CJS_Console : public CJS_Object {
 public:
  static constexpr char kName[] = "console";
  static inline int classId = -1;
  using CJS_Object::CJS_Object;

  CJS_CallResult clear(CJS_Runtime*, const CJS_Args&) { return CJS_CallResult::Ok(); }
  CJS_CallResult hide(CJS_Runtime*, const CJS_Args&) { return CJS_CallResult::Ok(); }
  CJS_CallResult println(CJS_Runtime*, const CJS_Args&) { return CJS_CallResult::Ok(); }
  CJS_CallResult show(CJS_Runtime*, const CJS_Args&) { return CJS_CallResult::Ok(); }
};

// The script object event: every property reads or writes the record of
// the runtime's current event context.
class CJS_Event : public CJS_Object {
 public:
  static constexpr char kName[] = "event";
  static inline int classId = -1;
  using CJS_Object::CJS_Object;

#define CJS_EVENT_PROPERTY(name)                 \
  CJS_CallResult get_##name(CJS_Runtime* runtime); \
  CJS_CallResult set_##name(CJS_Runtime* runtime, v8::Local<v8::Value> value);
  CJS_EVENT_PROPERTY(change)
  CJS_EVENT_PROPERTY(changeEx)
  CJS_EVENT_PROPERTY(commitKey)
  CJS_EVENT_PROPERTY(fieldFull)
  CJS_EVENT_PROPERTY(keyDown)
  CJS_EVENT_PROPERTY(modifier)
  CJS_EVENT_PROPERTY(name)
  CJS_EVENT_PROPERTY(rc)
  CJS_EVENT_PROPERTY(richChange)
  CJS_EVENT_PROPERTY(richChangeEx)
  CJS_EVENT_PROPERTY(richValue)
  CJS_EVENT_PROPERTY(selEnd)
  CJS_EVENT_PROPERTY(selStart)
  CJS_EVENT_PROPERTY(shift)
  CJS_EVENT_PROPERTY(source)
  CJS_EVENT_PROPERTY(target)
  CJS_EVENT_PROPERTY(targetName)
  CJS_EVENT_PROPERTY(type)
  CJS_EVENT_PROPERTY(value)
  CJS_EVENT_PROPERTY(willCommit)
#undef CJS_EVENT_PROPERTY
};

// ---- what the script layer needs of the reader and the document

// The reader's global value of a key ("" when absent or unknown).
QString CJS_ReaderGlobalValue(CRF_Reader* reader, const QString& key);
// Marks the field for an open query (highlight) or keeps its state, and
// adds the message to its queries once.
void CJS_AddFieldQuery(CRF_Document* document, const QString& field, const QString& message, bool highlight);
