// The Document object's page words, icon names, annotation look-ups and
// named destinations.
#include <string>
#include <unordered_map>

#include "engine/font/pdf_font.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_name_tree.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_pageobject.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/modules/JavaScript/js_app.h"
#include "reader/modules/JavaScript/js_document.h"
#include "reader/modules/JavaScript/js_glue.h"
#include "reader/modules/JavaScript/js_icon.h"
#include "reader/modules/JavaScript/js_page_words.h"

// ---- the word rule

namespace {

// The first UTF-16 unit of a code's text through the font (0 for an empty
// text), remembered per font and code for the page's walks.
class UnitCache {
 public:
  char16_t Unit(pdf_font* font, uint32_t code) {
    if (!font) return 0;
    // The low half of the key is the code and the high half comes from the low 32 bits of the font
    // pointer. Two fonts that agree in those bits share a key, which is why the entry also stores
    // the font and the lookup compares it. On a mismatch the entry is simply overwritten.
    const uint64_t key = (uint64_t(reinterpret_cast<uintptr_t>(font)) << 32) ^ code;
    auto found = units_.find(key);
    if (found != units_.end() && found->second.first == font) return found->second.second;
    const vl_widestring text = font->unicode_from_char_code(code);
    const char16_t unit = text.is_empty() ? 0 : text.at(0);
    units_[key] = {font, unit};
    return unit;
  }

 private:
  std::unordered_map<uint64_t, std::pair<pdf_font*, char16_t>> units_;
};

// Walks the character items of one text object with the word rule; visit
// gets each item's first code unit and the number of the word it belongs to
// so far (-1 before the first word), and may stop the walk.
template <typename Visit>
int32_t WalkWords(const pdf_pageobject_text* text, UnitCache& units, Visit visit) {
  pdf_font* font = text->text_state ? text->text_state->font : nullptr;
  bool inWord = false;
  int32_t words = 0;
  for (int32_t i = 0; i < text->item_count; ++i) {
    const uint32_t code = text->item_code(i);
    // Kerning entries sit among the character items but carry no text, so they neither end a word
    // nor reach the visitor.
    if (code == pdf_pageobject_text::kerning_code) continue;
    const char16_t first = units.Unit(font, code);
    if (first == 0x20) {
      inWord = false;
    } else if (first > 0x28FF) {
      inWord = false;
      ++words;
    } else if (!inWord) {
      inWord = true;
      ++words;
    }
    // The number is that of the latest word begun, so a space belongs to the word before it, and
    // leading spaces get -1. A visitor that stops early also cuts the returned count short, so
    // code that needs the total must let the walk finish.
    if (!visit(first, words - 1)) break;
  }
  return words;
}

}  // namespace

// Gives the nested type its body in this file, so that UnitCache can stay in the unnamed
// namespace.
struct CJS_PageWords::Units : UnitCache {};

int32_t CJS_CountTextWords(const pdf_pageobject_text* text) {
  UnitCache units;
  return WalkWords(text, units, [](char16_t, int32_t) { return true; });
}

// Loads and parses the page, then counts the words of each text object in page order. texts_ and
// counts_ grow together and share an index. The stored text pointers point into page_, which
// therefore has to live as long as they do. A page without a dictionary returns before anything is
// built, so callers ask IsLoaded first.
CJS_PageWords::CJS_PageWords(pdf_document* document, int32_t pageIndex) {
  pdf_object_dictionary* dict = document ? document->get_page(pageIndex) : nullptr;
  if (!dict) return;
  units_ = std::make_unique<Units>();
  page_ = std::make_unique<pdf_page>();
  page_->load(document, dict, true);
  page_->parse_content();
  for (vl_ptr_list::node* node = page_->objects.head; node; node = node->next) {
    auto* object = static_cast<pdf_pageobject*>(node->data);
    if (!object || object->kind != pdf_pageobject_kind_text) continue;
    auto* text = static_cast<pdf_pageobject_text*>(object);
    texts_.push_back(text);
    // Each text object is walked afresh, so a word never spans two of them: "Hel" and "lo" in
    // separate objects count as two words.
    counts_.push_back(WalkWords(text, *units_, [](char16_t, int32_t) { return true; }));
    total_ += counts_.back();
  }
}

// Defined here rather than inline because destroying units_ needs the complete Units type.
CJS_PageWords::~CJS_PageWords() = default;

// Finds the text object that holds the word by adding up the counts, then repeats the counting
// walk inside it. Both walks must use the same rule, or the numbers would drift apart. With counts
// 3 and 4, index 5 skips the first object and takes word 2 of the second. An index at or past the
// total leaves the text empty.
vl_widestring CJS_PageWords::Word(int32_t index, bool strip) const {
  std::u16string word;
  int32_t before = 0;
  for (size_t i = 0; i < texts_.size(); ++i) {
    if (before + counts_[i] > index) {
      const int32_t wanted = index - before;
      WalkWords(texts_[i], *units_, [&](char16_t unit, int32_t number) {
        if (number == wanted) word += unit;
        // The walk ends at the first item of the following word. Spaces after the wanted word
        // still carry its number and are collected, which is what strip removes afterwards.
        return number <= wanted;
      });
      break;
    }
    before += counts_[i];
  }
  vl_widestring text = vl_widestring::construct(word.data(), static_cast<int32_t>(word.size()));
  if (strip && !text.is_empty()) text = VLJS_Trimmed(text);
  return text;
}

// ---- Document methods

namespace {

// js_document_forms.cpp has a constant of the same name and value. Each is local to its file, so a
// change to one has to be repeated in the other.
constexpr uint32_t kExtractBit = 0x200;

// A missing argument and one that cannot be converted both read as 0, so getPageNthWord without
// arguments returns the first word of the first page.
int32_t IntArgument(CJS_Runtime* runtime, const CJS_Args& args, size_t index) {
  return args.size() > index ? args[index]->Int32Value(runtime->GetContext()).FromMaybe(0) : 0;
}

}  // namespace

CJS_CallResult CJS_Document::getPageNthWord(CJS_Runtime* runtime, const CJS_Args& args) {
  CRF_Document* document = GetDocument();
  if (!document) return CJS_CallResult::Fail(19);
  if (!(document->GetPermissions() & kExtractBit)) return CJS_CallResult::Fail(18);
  const int32_t pageIndex = IntArgument(runtime, args, 0);
  const int32_t wordIndex = IntArgument(runtime, args, 1);
  // Stripping is the default; only a third argument that converts to false keeps the surrounding
  // spaces.
  const bool strip = args.size() < 3 || args[2]->BooleanValue(runtime->GetIsolate());
  pdf_document* pdf = document->GetPDFDocument();
  if (!pdf || pageIndex < 0 || pageIndex >= pdf->get_page_count()) return CJS_CallResult::Ok();
  // The page is loaded and parsed anew on every call and dropped at the end, so a script looping
  // over all words pays for a full parse each time.
  CJS_PageWords words(pdf, pageIndex);
  if (!words.IsLoaded()) return CJS_CallResult::Ok();
  return CJS_CallResult::Ok(runtime->NewString(words.Word(wordIndex, strip)));
}

CJS_CallResult CJS_Document::getPageNumWords(CJS_Runtime* runtime, const CJS_Args& args) {
  CRF_Document* document = GetDocument();
  if (!document) return CJS_CallResult::Fail(19);
  if (!(document->GetPermissions() & kExtractBit)) return CJS_CallResult::Fail(18);
  const int32_t pageIndex = IntArgument(runtime, args, 0);
  pdf_document* pdf = document->GetPDFDocument();
  if (!pdf || pageIndex < 0 || pageIndex >= pdf->get_page_count()) return CJS_CallResult::Ok();
  CJS_PageWords words(pdf, pageIndex);
  if (!words.IsLoaded()) return CJS_CallResult::Ok();
  return CJS_CallResult::Ok(v8::Integer::New(runtime->GetIsolate(), words.Count()));
}

// Fails whatever the arguments, but a missing document (19) and a missing permission (18) are
// reported ahead of the general error 9.
CJS_CallResult CJS_Document::getPageNthWordQuads(CJS_Runtime*, const CJS_Args&) {
  CRF_Document* document = GetDocument();
  if (!document) return CJS_CallResult::Fail(19);
  if (!(document->GetPermissions() & kExtractBit)) return CJS_CallResult::Fail(18);
  return CJS_CallResult::Fail(9);
}

CJS_CallResult CJS_Document::getAnnot(CJS_Runtime*, const CJS_Args& args) {
  if (args.size() != 2) return CJS_CallResult::Fail(2);
  if (!GetDocument()) return CJS_CallResult::Fail(19);
  return CJS_CallResult::Ok();
}

CJS_CallResult CJS_Document::getAnnots(CJS_Runtime*, const CJS_Args&) {
  if (!GetDocument()) return CJS_CallResult::Fail(19);
  return CJS_CallResult::Ok();
}

CJS_CallResult CJS_Document::addIcon(CJS_Runtime* runtime, const CJS_Args& args) {
  if (args.size() != 2) return CJS_CallResult::Fail(2);
  v8::Local<v8::Object> icon = args[1]->IsObject() ? args[1].As<v8::Object>() : v8::Local<v8::Object>();
  CVLJS_PerObjectData* data = icon.IsEmpty() ? nullptr : CVLJS_PerObjectData::Get(icon);
  // The class id and native pointer are checked so that only a real Icon object passes; other
  // values give error 16.
  if (!data || data->classId != CJS_Icon::classId || !data->native) return CJS_CallResult::Fail(16);
  // Only the name is kept, not the icon object. A name added twice is stored twice: getIcon stops
  // at the first, while the icons property lists both.
  iconNames_.push_back(runtime->ToWideString(args[0]));
  return CJS_CallResult::Ok();
}

CJS_CallResult CJS_Document::getIcon(CJS_Runtime* runtime, const CJS_Args& args) {
  if (args.size() != 1) return CJS_CallResult::Fail(2);
  const vl_widestring name = runtime->ToWideString(args[0]);
  for (const vl_widestring& known : iconNames_) {
    if (known != name) continue;
    // The object is made from the stored name on each call, so it is not the one the script passed
    // to addIcon.
    v8::Local<v8::Object> icon = CJS_NewIcon(runtime, known);
    return icon.IsEmpty() ? CJS_CallResult::Ok() : CJS_CallResult::Ok(icon);
  }
  return CJS_CallResult::Ok();
}

CJS_CallResult CJS_Document::get_icons(CJS_Runtime* runtime) {
  if (iconNames_.empty()) return CJS_CallResult::Ok();
  v8::Local<v8::Array> array = v8::Array::New(runtime->GetIsolate(), static_cast<int>(iconNames_.size()));
  v8::Local<v8::Context> context = runtime->GetContext();
  for (size_t i = 0; i < iconNames_.size(); ++i) {
    v8::Local<v8::Object> icon = CJS_NewIcon(runtime, iconNames_[i]);
    // A single failure drops the whole array, so a script never receives one with gaps.
    if (icon.IsEmpty()) return CJS_CallResult::Ok();
    if (!array->Set(context, static_cast<uint32_t>(i), icon).FromMaybe(false)) return CJS_CallResult::Ok();
  }
  return CJS_CallResult::Ok(array);
}

CJS_CallResult CJS_Document::gotoNamedDest(CJS_Runtime* runtime, const CJS_Args& args) {
  if (args.size() != 1) return CJS_CallResult::Fail(2);
  CRF_Document* document = GetDocument();
  if (!document) return CJS_CallResult::Fail(19);
  pdf_document* pdf = document->GetPDFDocument();
  if (!pdf) return CJS_CallResult::Ok();
  // The name tree is searched with bytes, so the script's text is converted to UTF-8 first.
  const vl_bytestring name = runtime->ToWideString(args[0]).to_utf8();
  pdf_name_tree dests(pdf, vl_bytestring_view("Dests"));
  pdf_object_array* destination = dests.lookup_named_dest(pdf, name);
  CRF_DocView* view = document->GetDocView();
  // An unknown destination, or a document without a view, moves nothing and still succeeds. The
  // blocking scope is entered only when there is a jump to make, and it lasts until that jump
  // returns.
  if (destination && view) {
    CJS_BlockingScope blocking(runtime);
    view->GoToDestination(destination);
  }
  return CJS_CallResult::Ok();
}
