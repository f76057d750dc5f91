/*
 * Registers the script classes of a runtime and implements the event object that scripts use while
 * an event runs. CJS_DefineRuntimeClasses turns the constant, method and property tables into
 * classes, and lets the classes with a source file of their own define themselves in between. The
 * event accessors hold no state: those that do any work look up the runtime's current event
 * context on every call and act on its record, so a script's write lands in the record itself. The
 * two functions at the end pass reader globals and field queries through, picking at compile time
 * the operations that the reader and document types offer.
 */
#include "reader/modules/JavaScript/js_classes.h"

#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_field_tree.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/rf_reader.h"
#include "reader/modules/JavaScript/js_annot.h"
#include "reader/modules/JavaScript/js_app.h"
#include "reader/modules/JavaScript/js_color.h"
#include "reader/modules/JavaScript/js_event_context.h"
#include "reader/modules/JavaScript/js_global.h"
#include "reader/modules/JavaScript/js_glue.h"
#include "reader/modules/JavaScript/js_icon.h"
#include "reader/modules/JavaScript/js_util.h"

namespace {

// ---- border and display: plain constants a script may overwrite
const CJS_ConstantRow kBorderConstants[] = {
    {"s", 1, 0, "solid"}, {"b", 1, 0, "beveled"}, {"d", 1, 0, "dashed"}, {"i", 1, 0, "inset"}, {"u", 1, 0, "underline"},
};

// In these tables a row flagged 1 carries a text and 0 as its number, and a row flagged 0 carries
// a number and no text. So display.hidden stands for the number 1, while border.s stands for the
// text "solid".
const CJS_ConstantRow kDisplayConstants[] = {
    {"visible", 0, 0, nullptr}, {"hidden", 0, 1, nullptr}, {"noPrint", 0, 2, nullptr}, {"noView", 0, 3, nullptr},
};

// ---- the constant objects of fonts, highlight modes, button layouts, icon
// scaling, check styles and zoom types
const CJS_ConstantRow kFontConstants[] = {
    {"Times", 1, 0, "Times-Roman"},   {"TimesB", 1, 0, "Times-Bold"},        {"TimesI", 1, 0, "Times-Italic"},
    {"TimesBI", 1, 0, "Times-BoldItalic"}, {"Helv", 1, 0, "Helvetica"},      {"HelvB", 1, 0, "Helvetica-Bold"},
    {"HelvI", 1, 0, "Helvetica-Oblique"}, {"HelvBI", 1, 0, "Helvetica-BoldOblique"}, {"Cour", 1, 0, "Courier"},
    {"CourB", 1, 0, "Courier-Bold"},  {"CourI", 1, 0, "Courier-Oblique"},    {"CourBI", 1, 0, "Courier-BoldOblique"},
    {"Symbol", 1, 0, "Symbol"},       {"ZapfD", 1, 0, "ZapfDingbats"},
};

const CJS_ConstantRow kHighlightConstants[] = {
    {"n", 1, 0, "none"}, {"i", 1, 0, "invert"}, {"p", 1, 0, "push"}, {"o", 1, 0, "outline"},
};

// The numbers run from 0 to 6 in row order. They are written out in the rows, so moving a row does
// not change its value.
const CJS_ConstantRow kPositionConstants[] = {
    {"textOnly", 0, 0, nullptr},  {"iconOnly", 0, 1, nullptr},  {"iconTextV", 0, 2, nullptr}, {"textIconV", 0, 3, nullptr},
    {"iconTextH", 0, 4, nullptr}, {"textIconH", 0, 5, nullptr}, {"overlay", 0, 6, nullptr},
};

const CJS_ConstantRow kScaleHowConstants[] = {
    {"proportional", 0, 0, nullptr}, {"anamorphic", 0, 1, nullptr},
};

const CJS_ConstantRow kScaleWhenConstants[] = {
    {"always", 0, 0, nullptr}, {"never", 0, 1, nullptr}, {"tooBig", 0, 2, nullptr}, {"tooSmall", 0, 3, nullptr},
};

const CJS_ConstantRow kStyleConstants[] = {
    {"ch", 1, 0, "check"}, {"cr", 1, 0, "cross"}, {"di", 1, 0, "diamond"},
    {"ci", 1, 0, "circle"}, {"st", 1, 0, "star"}, {"sq", 1, 0, "square"},
};

const CJS_ConstantRow kZoomtypeConstants[] = {
    {"none", 1, 0, "NoVary"},         {"fitP", 1, 0, "FitPage"},    {"fitW", 1, 0, "FitWidth"},
    {"fitH", 1, 0, "FitHeight"},      {"fitV", 1, 0, "FitVisibleWidth"}, {"pref", 1, 0, "Preferred"},
    {"refW", 1, 0, "ReflowWidth"},
};

const CJS_MethodRow kConsoleMethods[] = {
    CJS_METHOD(CJS_Console, clear),
    CJS_METHOD(CJS_Console, hide),
    CJS_METHOD(CJS_Console, println),
    CJS_METHOD(CJS_Console, show),
};

// The rows pair with the get_ and set_ methods that CJS_EVENT_PROPERTY declares in the header. A
// new property needs its declaration there, both method bodies below and a row here.
const CJS_PropertyRow kEventProperties[] = {
    CJS_PROPERTY(CJS_Event, change),     CJS_PROPERTY(CJS_Event, changeEx),     CJS_PROPERTY(CJS_Event, commitKey),
    CJS_PROPERTY(CJS_Event, fieldFull),  CJS_PROPERTY(CJS_Event, keyDown),      CJS_PROPERTY(CJS_Event, modifier),
    CJS_PROPERTY(CJS_Event, name),       CJS_PROPERTY(CJS_Event, rc),           CJS_PROPERTY(CJS_Event, richChange),
    CJS_PROPERTY(CJS_Event, richChangeEx), CJS_PROPERTY(CJS_Event, richValue),  CJS_PROPERTY(CJS_Event, selEnd),
    CJS_PROPERTY(CJS_Event, selStart),   CJS_PROPERTY(CJS_Event, shift),        CJS_PROPERTY(CJS_Event, source),
    CJS_PROPERTY(CJS_Event, target),     CJS_PROPERTY(CJS_Event, targetName),   CJS_PROPERTY(CJS_Event, type),
    CJS_PROPERTY(CJS_Event, value),      CJS_PROPERTY(CJS_Event, willCommit),
};

// Takes the array by reference so that N is deduced from its type: kBorderConstants gives 5. A
// plain pointer does not compile here, which rules out a wrong count.
template <typename T, size_t N>
constexpr size_t Count(const T (&)[N]) {
  return N;
}

// Defines a class that has constants only, and returns its class id. The tables struct is a local
// that ends with this call, while the rows it points to have static storage and outlive every
// runtime.
template <size_t N>
int ConstantObject(CJS_Runtime* runtime, const char* name, const CJS_ConstantRow (&rows)[N]) {
  CJS_ClassTables tables;
  tables.constants = rows;
  tables.constantCount = N;
  return CJS_DefineClass(runtime, name, VLJS_STATIC, nullptr, tables);
}

}  // namespace

// The order of the calls fixes the class ids: border comes first with 0, color is the eleventh
// with 10 and annot the last with 19. Inserting or moving a call shifts the ids of all classes
// after it, so a new class belongs at the end.
void CJS_DefineRuntimeClasses(CJS_Runtime* runtime) {
  // border and display fill their tables by hand, with the same steps that ConstantObject does for
  // the seven constant objects after them.
  CJS_ClassTables border;
  border.constants = kBorderConstants;
  border.constantCount = Count(kBorderConstants);
  CJS_ClassIds::border = CJS_DefineClass(runtime, "border", VLJS_STATIC, nullptr, border);
  CJS_ClassTables display;
  display.constants = kDisplayConstants;
  display.constantCount = Count(kDisplayConstants);
  CJS_ClassIds::display = CJS_DefineClass(runtime, "display", VLJS_STATIC, nullptr, display);
  CJS_ClassIds::font = ConstantObject(runtime, "font", kFontConstants);
  CJS_ClassIds::highlight = ConstantObject(runtime, "highlight", kHighlightConstants);
  CJS_ClassIds::position = ConstantObject(runtime, "position", kPositionConstants);
  CJS_ClassIds::scaleHow = ConstantObject(runtime, "scaleHow", kScaleHowConstants);
  CJS_ClassIds::scaleWhen = ConstantObject(runtime, "scaleWhen", kScaleWhenConstants);
  CJS_ClassIds::style = ConstantObject(runtime, "style", kStyleConstants);
  CJS_ClassIds::zoomtype = ConstantObject(runtime, "zoomtype", kZoomtypeConstants);
  CJS_App::DefineClass(runtime);
  CJS_ClassIds::app = CJS_App::classId;
  CJS_Color::DefineClass(runtime);
  // CJS_Color::classId starts at -1, so the copy into CJS_ClassIds has to follow DefineClass. The
  // same order holds for app, global, icon, util and annot.
  CJS_ClassIds::color = CJS_Color::classId;
  CJS_ClassTables console;
  console.methods = kConsoleMethods;
  console.methodCount = Count(kConsoleMethods);
  // console and event get no entry in CJS_ClassIds, since their classes are declared in the header
  // with a classId of their own.
  CJS_DefineNativeClass<CJS_Console>(runtime, VLJS_STATIC, console);
  CJS_Document::DefineClass(runtime);
  CJS_ClassTables event;
  event.properties = kEventProperties;
  event.propertyCount = Count(kEventProperties);
  CJS_DefineNativeClass<CJS_Event>(runtime, VLJS_STATIC, event);
  CJS_Field::DefineClass(runtime);
  CJS_Global::DefineClass(runtime);
  CJS_ClassIds::global = CJS_Global::classId;
  CJS_Icon::DefineClass(runtime);
  CJS_ClassIds::icon = CJS_Icon::classId;
  CJS_Util::DefineClass(runtime);
  CJS_ClassIds::util = CJS_Util::classId;
  // Passes no tables, so this class adds no constants, properties or methods here. It is also the
  // one class this function defines directly as VLJS_DYNAMIC instead of VLJS_STATIC.
  CJS_ClassIds::timerObj = CJS_DefineNativeClass<CJS_TimerObj>(runtime, VLJS_DYNAMIC);
  CJS_Annot::DefineClass(runtime);
  CJS_ClassIds::annot = CJS_Annot::classId;
}

// ---- event

namespace {

// Gives the address of the record inside the current context, not a copy, so assignments through
// it change what later reads in the same event see. The pointer is fetched anew for each property
// access and should not be kept beyond it.
CJS_EventRecord* Record(CJS_Runtime* runtime) {
  CJS_EventContext* context = runtime->GetCurrentContext();
  return context ? &context->GetRecord() : nullptr;
}

// Compares the event's name, such as "Keystroke"; IsFieldType below compares its type, such as
// "Field". Both give false without a context.
bool IsKind(CJS_Runtime* runtime, const char16_t* name) {
  CJS_EventContext* context = runtime->GetCurrentContext();
  return context && context->GetEventName().equal(vl_widestring_view(name));
}

bool IsFieldType(CJS_Runtime* runtime) {
  CJS_EventContext* context = runtime->GetCurrentContext();
  return context && context->GetEventType().equal(vl_widestring_view(u"Field"));
}

CJS_CallResult Text(CJS_Runtime* runtime, const vl_widestring& text) {
  return CJS_CallResult::Ok(runtime->NewString(text));
}

CJS_CallResult Bool(CJS_Runtime* runtime, bool value) {
  return CJS_CallResult::Ok(v8::Boolean::New(runtime->GetIsolate(), value));
}

// Turns a missing field, or a field without a script object, into a result without a value, so the
// script reads undefined instead of getting an error.
CJS_CallResult FieldObject(CJS_Field* field) {
  if (!field) return CJS_CallResult::Ok();
  v8::Local<v8::Object> object = field->GetScriptObject();
  return object.IsEmpty() ? CJS_CallResult::Ok() : CJS_CallResult::Ok(object);
}

}  // namespace

// Without a current event context (no script should reach event then),
// reads give undefined and writes are ignored.
#define CJS_WITH_RECORD(runtime)                         \
  CJS_EventRecord* record = Record(runtime);             \
  if (!record) return CJS_CallResult::Ok();

CJS_CallResult CJS_Event::get_change(CJS_Runtime* runtime) {
  CJS_WITH_RECORD(runtime)
  return Text(runtime, record->Change());
}
// Only a string replaces the change text. Any other value, a number included, is dropped without
// an error and the old text stays.
CJS_CallResult CJS_Event::set_change(CJS_Runtime* runtime, v8::Local<v8::Value> value) {
  CJS_WITH_RECORD(runtime)
  if (value->IsString()) record->Change() = runtime->ToWideString(value);
  return CJS_CallResult::Ok();
}

CJS_CallResult CJS_Event::get_changeEx(CJS_Runtime* runtime) {
  CJS_WITH_RECORD(runtime)
  return Text(runtime, record->changeEx);
}
// Properties whose setter refuses are read-only to scripts: the assignment reports an error and
// does not touch the record, and no context is looked up for it.
CJS_CallResult CJS_Event::set_changeEx(CJS_Runtime*, v8::Local<v8::Value>) { return RefuseNotSupported(); }

CJS_CallResult CJS_Event::get_commitKey(CJS_Runtime* runtime) {
  CJS_WITH_RECORD(runtime)
  return CJS_CallResult::Ok(v8::Integer::New(runtime->GetIsolate(), record->commitKey));
}
CJS_CallResult CJS_Event::set_commitKey(CJS_Runtime*, v8::Local<v8::Value>) { return RefuseNotSupported(); }

// Outside a Keystroke event this read fails with an error, unlike selStart and selEnd, which give
// undefined there.
CJS_CallResult CJS_Event::get_fieldFull(CJS_Runtime* runtime) {
  CJS_WITH_RECORD(runtime)
  if (!IsKind(runtime, u"Keystroke")) return CJS_CallResult::Fail(vl_widestring(vl_widestring_view(u"unrecognized event")));
  return Bool(runtime, record->fieldFull);
}
CJS_CallResult CJS_Event::set_fieldFull(CJS_Runtime*, v8::Local<v8::Value>) { return RefuseNotSupported(); }

CJS_CallResult CJS_Event::get_keyDown(CJS_Runtime* runtime) {
  CJS_WITH_RECORD(runtime)
  return Bool(runtime, record->keyDown);
}
CJS_CallResult CJS_Event::set_keyDown(CJS_Runtime*, v8::Local<v8::Value>) { return RefuseNotSupported(); }

CJS_CallResult CJS_Event::get_modifier(CJS_Runtime* runtime) {
  CJS_WITH_RECORD(runtime)
  return Bool(runtime, record->modifier);
}
CJS_CallResult CJS_Event::set_modifier(CJS_Runtime*, v8::Local<v8::Value>) { return RefuseNotSupported(); }

// The name comes from the context and not from the record. The context can be used without a null
// test because CJS_WITH_RECORD has already returned when there is none.
CJS_CallResult CJS_Event::get_name(CJS_Runtime* runtime) {
  CJS_WITH_RECORD(runtime)
  return Text(runtime, runtime->GetCurrentContext()->GetEventName());
}
CJS_CallResult CJS_Event::set_name(CJS_Runtime*, v8::Local<v8::Value>) { return RefuseNotSupported(); }

CJS_CallResult CJS_Event::get_rc(CJS_Runtime* runtime) {
  CJS_WITH_RECORD(runtime)
  return Bool(runtime, record->Rc());
}
// Uses JavaScript truthiness, so any value is accepted: 0, "" and undefined give false, while the
// text "false" gives true.
CJS_CallResult CJS_Event::set_rc(CJS_Runtime* runtime, v8::Local<v8::Value> value) {
  CJS_WITH_RECORD(runtime)
  record->Rc() = value->BooleanValue(runtime->GetIsolate());
  return CJS_CallResult::Ok();
}

// The three rich text properties are placeholders: reads give undefined, and writes succeed
// without effect instead of being refused as for the read-only properties.
CJS_CallResult CJS_Event::get_richChange(CJS_Runtime*) { return CJS_CallResult::Ok(); }
CJS_CallResult CJS_Event::set_richChange(CJS_Runtime*, v8::Local<v8::Value>) { return CJS_CallResult::Ok(); }
CJS_CallResult CJS_Event::get_richChangeEx(CJS_Runtime*) { return CJS_CallResult::Ok(); }
CJS_CallResult CJS_Event::set_richChangeEx(CJS_Runtime*, v8::Local<v8::Value>) { return CJS_CallResult::Ok(); }
CJS_CallResult CJS_Event::get_richValue(CJS_Runtime*) { return CJS_CallResult::Ok(); }
CJS_CallResult CJS_Event::set_richValue(CJS_Runtime*, v8::Local<v8::Value>) { return CJS_CallResult::Ok(); }

CJS_CallResult CJS_Event::get_selEnd(CJS_Runtime* runtime) {
  CJS_WITH_RECORD(runtime)
  if (!IsKind(runtime, u"Keystroke")) return CJS_CallResult::Ok();
  return CJS_CallResult::Ok(v8::Integer::New(runtime->GetIsolate(), record->SelEnd()));
}
// Outside a Keystroke event the write is ignored but still reports success. The value is converted
// as JavaScript does for 32-bit integers, so 2.9 is stored as 2 and "3" as 3; a conversion that
// throws stores 0. No range check against the text happens here.
CJS_CallResult CJS_Event::set_selEnd(CJS_Runtime* runtime, v8::Local<v8::Value> value) {
  CJS_WITH_RECORD(runtime)
  if (IsKind(runtime, u"Keystroke")) record->SelEnd() = value->Int32Value(runtime->GetContext()).FromMaybe(0);
  return CJS_CallResult::Ok();
}

CJS_CallResult CJS_Event::get_selStart(CJS_Runtime* runtime) {
  CJS_WITH_RECORD(runtime)
  if (!IsKind(runtime, u"Keystroke")) return CJS_CallResult::Ok();
  return CJS_CallResult::Ok(v8::Integer::New(runtime->GetIsolate(), record->SelStart()));
}
// Follows the same rules as set_selEnd. The two ends are stored independently, so nothing here
// keeps the start at or before the end.
CJS_CallResult CJS_Event::set_selStart(CJS_Runtime* runtime, v8::Local<v8::Value> value) {
  CJS_WITH_RECORD(runtime)
  if (IsKind(runtime, u"Keystroke")) record->SelStart() = value->Int32Value(runtime->GetContext()).FromMaybe(0);
  return CJS_CallResult::Ok();
}

CJS_CallResult CJS_Event::get_shift(CJS_Runtime* runtime) {
  CJS_WITH_RECORD(runtime)
  return Bool(runtime, record->shift);
}
CJS_CallResult CJS_Event::set_shift(CJS_Runtime*, v8::Local<v8::Value>) { return RefuseNotSupported(); }

// The source is looked up by the name in the record through the context, whereas get_target asks
// the context for its own target field. Either one gives undefined when no field object comes
// back.
CJS_CallResult CJS_Event::get_source(CJS_Runtime* runtime) {
  CJS_WITH_RECORD(runtime)
  return FieldObject(runtime->GetCurrentContext()->MakeFieldObject(record->sourceName));
}
CJS_CallResult CJS_Event::set_source(CJS_Runtime*, v8::Local<v8::Value>) { return RefuseNotSupported(); }

CJS_CallResult CJS_Event::get_target(CJS_Runtime* runtime) {
  CJS_WITH_RECORD(runtime)
  return FieldObject(runtime->GetCurrentContext()->GetTargetField());
}
CJS_CallResult CJS_Event::set_target(CJS_Runtime*, v8::Local<v8::Value>) { return RefuseNotSupported(); }

CJS_CallResult CJS_Event::get_targetName(CJS_Runtime* runtime) {
  CJS_WITH_RECORD(runtime)
  return Text(runtime, record->targetName);
}
CJS_CallResult CJS_Event::set_targetName(CJS_Runtime*, v8::Local<v8::Value>) { return RefuseNotSupported(); }

CJS_CallResult CJS_Event::get_type(CJS_Runtime* runtime) {
  CJS_WITH_RECORD(runtime)
  return Text(runtime, runtime->GetCurrentContext()->GetEventType());
}
CJS_CallResult CJS_Event::set_type(CJS_Runtime*, v8::Local<v8::Value>) { return RefuseNotSupported(); }

// Tells two cases apart: an event whose type is not "Field" has no value at all and the read
// fails, while a Field event whose record carries no value reads as undefined.
CJS_CallResult CJS_Event::get_value(CJS_Runtime* runtime) {
  CJS_WITH_RECORD(runtime)
  if (!IsFieldType(runtime)) return CJS_CallResult::Fail(vl_widestring(vl_widestring_view(u"Bad event type.")));
  if (!record->value) return CJS_CallResult::Ok();
  return Text(runtime, *record->value);
}
// The checks run in a fixed order: event type first, then whether the record has a value to write
// to, and last the kind of the new value.
CJS_CallResult CJS_Event::set_value(CJS_Runtime* runtime, v8::Local<v8::Value> value) {
  CJS_WITH_RECORD(runtime)
  if (!IsFieldType(runtime)) return CJS_CallResult::Fail(vl_widestring(vl_widestring_view(u"Bad event type.")));
  // Without a value in the record there is nothing to assign to, so the write is dropped with
  // success. The test for an empty handle must come before the IsNull call below, which would
  // dereference it.
  if (!record->value || value.IsEmpty()) return CJS_CallResult::Ok();
  // null, undefined and booleans are refused with error 22, so they do not end up in the field as
  // the words "null" or "true". Numbers and other values go on and are stored as text.
  if (value->IsNull() || value->IsUndefined() || value->IsBoolean()) return CJS_CallResult::Fail(22);
  *record->value = runtime->ToWideString(value);
  return CJS_CallResult::Ok();
}

CJS_CallResult CJS_Event::get_willCommit(CJS_Runtime* runtime) {
  CJS_WITH_RECORD(runtime)
  return Bool(runtime, record->willCommit);
}
CJS_CallResult CJS_Event::set_willCommit(CJS_Runtime*, v8::Local<v8::Value>) { return RefuseNotSupported(); }

// ---- reader and document seams. Written against the document core's
// declared operations; a build of the document layer without them answers
// empty and records nothing.

namespace {

// Has to be a template: the branch not taken by if constexpr is dropped only when it depends on a
// template parameter. With a plain CRF_Reader* a reader type without GetGlobalValue would fail to
// compile.
template <class R>
QString GlobalValue(R* reader, const QString& key) {
  if constexpr (requires(R* r, vl_widestring name, vl_widestring out) { r->GetGlobalValue(name, out); }) {
    // The output string is used only when the call reports success; an unknown key gives a null
    // QString, which also counts as empty.
    vl_widestring out;
    if (reader->GetGlobalValue(CJS_ToWide(key), out)) return CJS_ToQString(out);
    return QString();
  } else {
    (void)reader;
    (void)key;
    return QString();
  }
}

// Chooses among three forms at compile time: a document with its own query operations, one with
// just the two containers, and one with neither, for which the call does nothing.
template <class D>
void AddQuery(D* document, const QString& field, const QString& message, bool highlight) {
  if constexpr (requires(D* d) {
                  d->AddFieldQuery(field, message);
                  d->GetFieldQueryState(CJS_ToWide(field));
                  d->fieldQueryStates;
                }) {
    // The state is written before the query is added. Highlighting sets it to 1, and without
    // highlighting the present state is written back, so a field once marked stays marked.
    document->fieldQueryStates[field] = highlight ? 1 : document->GetFieldQueryState(CJS_ToWide(field));
    document->AddFieldQuery(field, message);
  } else if constexpr (requires(D* d) {
                         d->fieldQueries;
                         d->fieldQueryStates;
                       }) {
    // A field not seen before gets state 0 without highlighting. For example, calls with false,
    // true and false for one field leave it at 0, then 1, then still 1.
    document->fieldQueryStates[field] = highlight ? 1 : document->fieldQueryStates.value(field, 0);
    QStringList& queries = document->fieldQueries[field];
    // Here the duplicate check is done by hand: the same message sent twice for a field is kept
    // once, and the messages keep the order in which they first came.
    if (!queries.contains(message)) queries.append(message);
  } else {
    (void)document;
    (void)field;
    (void)message;
    (void)highlight;
  }
}

}  // namespace

// Instantiates the template with the real reader type. This must happen where the full class is
// included, because the requires test can find members only in a complete type.
QString CJS_ReaderGlobalValue(CRF_Reader* reader, const QString& key) { return GlobalValue(reader, key); }

// Takes the document's type from the argument, so the form of AddQuery is settled when this
// function is compiled.
void CJS_AddFieldQuery(CRF_Document* document, const QString& field, const QString& message, bool highlight) {
  AddQuery(document, field, message, highlight);
}
