// Compaction before a full save: identical objects merged, unreachable
// objects and unused default-resource fonts removed; every step noted so a
// failed save can put the document back.
#include "reader/framework/document/rf_document_compact.h"

// Before any Qt header: the writer has a member named like a Qt macro.
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_creator.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_parser.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_interform.h"

namespace {

vl_bytestring_view View(const std::string& text) {
  return vl_bytestring_view(text.data(), static_cast<int32_t>(text.size()));
}

// The object's text as the writer prints it, a stream with its raw data.
std::string DigestText(const pdf_object* object) {
  vl_memory_streamwriter sink;
  pdf_output_buffer out;
  out.sink = &sink;
  int64_t counter = 0;
  const pdf_object* head = object->type == pdf_type_stream ? static_cast<const pdf_object_stream*>(object)->dict : object;
  if (!head || !pdf_write_direct_object(head, out, counter) || !out.flush()) return std::string();
  const size_t headSize = static_cast<size_t>(sink.get_size());
  std::string text;
  if (object->type != pdf_type_stream) {
    text.assign(reinterpret_cast<const char*>(sink.get_buffer()), headSize);
    return text;
  }
  pdf_stream_acc acc;
  acc.load_all_data(object, true);
  static constexpr char kStart[] = "stream\r\n", kEnd[] = "\r\nendstream";
  text.reserve(headSize + sizeof kStart + acc.get_size() + sizeof kEnd);
  text.assign(reinterpret_cast<const char*>(sink.get_buffer()), headSize);
  text += kStart;
  text.append(reinterpret_cast<const char*>(acc.get_data()), acc.get_size());
  text += kEnd;
  return text;
}

// A set of object numbers: bits up to the document's last number, a tree
// for the rare number above it (a dangling reference, a deleted mark).
class NumberSet {
 public:
  explicit NumberSet(uint32_t last) : bits(static_cast<size_t>(last) + 1) {}
  // True when the number was not in the set yet.
  bool Insert(uint32_t n) {
    if (n < bits.size()) {
      if (bits[n]) return false;
      bits[n] = true;
      return true;
    }
    return above.insert(n).second;
  }
  bool Contains(uint32_t n) const { return n < bits.size() ? static_cast<bool>(bits[n]) : above.count(n) != 0; }

 private:
  std::vector<bool> bits;
  std::set<uint32_t> above;
};

// Pages, page-tree nodes, annotations and fields stay distinct objects
// even when their bytes agree: merging them would list a page twice or
// make two widgets share one dictionary.
bool NeverMerged(pdf_object* object) {
  pdf_object_dictionary* dict = pdf_object::get_dict(object);
  if (!dict) return false;
  const vl_bytestring type = pdf_object_dictionary::get_string(dict, "Type");
  if (type == "Page" || type == "Pages" || type == "Annot") return true;
  return pdf_object_dictionary::key_exist(dict, "FT") || pdf_object_dictionary::key_exist(dict, "T") ||
         pdf_object_dictionary::key_exist(dict, "Parent") ||
         (pdf_object_dictionary::key_exist(dict, "Subtype") && pdf_object_dictionary::key_exist(dict, "Rect"));
}

// Every stored value of a container, direct containers walked into.
template <typename Visit>
void ForEachValue(pdf_object* object, Visit&& visit) {
  if (!object) return;
  std::vector<pdf_object*> stack{object};
  while (!stack.empty()) {
    pdf_object* current = stack.back();
    stack.pop_back();
    if (current->type == pdf_type_stream) current = static_cast<pdf_object_stream*>(current)->dict;
    if (!current) continue;
    auto push = [&](pdf_object* value) {
      if (!value) return;
      visit(value);
      if ((value->type == pdf_type_array || value->type == pdf_type_dictionary) && value->objnum == 0)
        stack.push_back(value);
    };
    if (current->type == pdf_type_array) {
      auto* array = static_cast<pdf_object_array*>(current);
      for (int32_t i = 0; i < pdf_object_array::get_count(array); ++i) push(pdf_object_array::get_element(array, i));
    } else if (current->type == pdf_type_dictionary) {
      auto* dict = static_cast<pdf_object_dictionary*>(current);
      int32_t position = pdf_object_dictionary::get_start_position(dict);
      while (position) {
        vl_bytestring_view key;
        pdf_object* value = nullptr;
        pdf_object_dictionary::get_next(dict, position, key, value);
        push(value);
      }
    }
  }
}

// Every entry of a font resource dictionary whose value is a dictionary of
// "Type" "Font": its name and the font's object number (0 when direct).
template <typename Visit>
void ForEachFont(pdf_object_dictionary* fonts, Visit&& visit) {
  if (!fonts) return;
  int32_t position = pdf_object_dictionary::get_start_position(fonts);
  while (position) {
    vl_bytestring_view key;
    pdf_object* value = nullptr;
    pdf_object_dictionary::get_next(fonts, position, key, value);
    pdf_object* target = pdf_object::get_direct(value);
    pdf_object_dictionary* font = pdf_object::get_dict(value);
    if (font && target && pdf_object_dictionary::get_string(font, "Type") == "Font")
      visit(std::string(key.data(), static_cast<size_t>(key.get_length())), target->objnum);
  }
}

// The resource names "/Name size Tf" selects in content or a default
// appearance: the two tokens before each operator, never the whole text
// before it, so the scan stays linear in the size.
template <typename Visit>
void ForEachSelectedFont(const char* data, size_t size, Visit&& visit) {
  auto isSpace = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; };
  for (size_t i = 0; i + 1 < size; ++i) {
    if (data[i] != 'T' || data[i + 1] != 'f') continue;
    size_t end = i;
    while (end > 0 && isSpace(data[end - 1])) --end;
    size_t start = end;
    while (start > 0 && !isSpace(data[start - 1]) && data[start - 1] != '/') --start;  // the size
    size_t nameEnd = start;
    while (nameEnd > 0 && isSpace(data[nameEnd - 1])) --nameEnd;
    size_t nameStart = nameEnd;
    while (nameStart > 0 && !isSpace(data[nameStart - 1]) && data[nameStart - 1] != '/') --nameStart;
    if (nameStart == 0 || data[nameStart - 1] != '/') continue;
    visit(std::string(data + nameStart, nameEnd - nameStart));
  }
}

// The "Resources" > "Font" dictionary of a page or form.
pdf_object_dictionary* ResourceFonts(pdf_object_dictionary* holder) {
  pdf_object_dictionary* resources = holder ? pdf_object_dictionary::get_dict(holder, "Resources") : nullptr;
  return resources ? pdf_object_dictionary::get_dict(resources, "Font") : nullptr;
}

// The page dictionaries in one walk of the page tree (a node met again
// counts once), linear in the tree's size.
std::vector<pdf_object_dictionary*> PageDictionaries(pdf_document* doc) {
  std::vector<pdf_object_dictionary*> pages;
  std::set<const pdf_object*> seen;
  std::vector<pdf_object_dictionary*> stack;
  if (pdf_object_dictionary* root = doc->get_pages_root()) stack.push_back(root);
  while (!stack.empty()) {
    pdf_object_dictionary* node = stack.back();
    stack.pop_back();
    if (!seen.insert(node).second) continue;
    pdf_object_array* kids = pdf_object_dictionary::get_array(node, "Kids");
    if (!kids) {
      pages.push_back(node);
      continue;
    }
    for (int32_t i = pdf_object_array::get_count(kids) - 1; i >= 0; --i)
      if (pdf_object_dictionary* kid = pdf_object_array::get_dict(kids, i)) stack.push_back(kid);
  }
  return pages;
}

}  // namespace

RF_Compaction::~RF_Compaction() {
  for (auto& removed : removedEntries) pdf_object::destroy(removed.value);
}

void RF_Compaction::DeleteObject(pdf_object* object, uint32_t number) {
  if (!object || object->objnum == pdf_deleted_objnum) return;
  // The object stays in the document, but the written file will not hold
  // it: stream data still in the file is taken into memory before the
  // file is replaced under it.
  if (auto* stream = pdf_as_stream(object); stream && !stream->is_memory_based() && stream->file_reader) {
    pdf_stream_acc acc;
    acc.load_all_data(stream, true);
    const uint32_t size = acc.get_size();
    auto* copy = size ? static_cast<uint8_t*>(vl_alloc(size)) : nullptr;
    if (size == 0 || copy) {
      if (size) std::memcpy(copy, acc.get_data(), size);
      stream->generation = -1;
      stream->data_buffer = copy;
      stream->data_length = static_cast<int32_t>(size);
      stream->file_reader = nullptr;
      stream->file_offset = 0;
      stream->crypt_handler = nullptr;
    }
  }
  deleted.push_back({object, number});
  object->objnum = pdf_deleted_objnum;
}

int RF_Compaction::MergeDuplicateObjects() {
  pdf_document* doc = document->GetPDFDocument();
  if (!doc || !document->GetParser()) return 0;
  const uint32_t last = doc->get_last_objnum();
  // Texts grouped by a fast hash: a match is always confirmed by the texts
  // themselves, so the hash only has to spread them.
  std::unordered_map<size_t, std::vector<uint32_t>> byDigest;
  std::unordered_map<uint32_t, std::string> matchedTexts;
  std::map<uint32_t, uint32_t> duplicates;
  // An indirect object that a container holds itself (not through a
  // reference) is written as a reference to its own number: that number
  // must stay.
  NumberSet heldDirectly(last);
  for (uint32_t n = 1; n <= last; ++n) {
    if (pdf_object* object = doc->get_indirect_object(n))
      ForEachValue(object, [&](pdf_object* value) {
        if (value->type != pdf_type_reference && value->objnum != 0) heldDirectly.Insert(value->objnum);
      });
  }
  for (uint32_t n = 1; n <= last; ++n) {
    pdf_object* object = doc->get_indirect_object(n);
    if (!object || NeverMerged(object)) continue;
    const std::string text = DigestText(object);
    if (text.empty()) continue;
    std::vector<uint32_t>& candidates = byDigest[std::hash<std::string>{}(text)];
    uint32_t first = 0;
    // A digest match is confirmed by the texts: crafted collisions never
    // merge. The text of an object that has a copy is kept for its next
    // copies (nothing changes while the texts are compared).
    for (uint32_t candidate : candidates) {
      if (const auto known = matchedTexts.find(candidate); known != matchedTexts.end()) {
        if (known->second != text) continue;
        first = candidate;
        break;
      }
      pdf_object* other = doc->get_indirect_object(candidate);
      if (other && DigestText(other) == text) {
        first = candidate;
        matchedTexts.emplace(candidate, text);
        break;
      }
    }
    if (first && !heldDirectly.Contains(n)) duplicates[n] = first;
    else if (!first) candidates.push_back(n);
  }
  if (duplicates.empty()) return 0;
  for (uint32_t n = 1; n <= last; ++n) {
    pdf_object* object = doc->get_indirect_object(n);
    if (!object || duplicates.count(n)) continue;
    bool changed = false;
    ForEachValue(object, [&](pdf_object* value) {
      if (value->type != pdf_type_reference) return;
      auto* reference = static_cast<pdf_object_reference*>(value);
      const auto found = duplicates.find(reference->ref_objnum);
      if (found == duplicates.end()) return;
      redirected.push_back({reference, reference->ref_objnum});
      reference->ref_objnum = found->second;
      changed = true;
    });
    if (changed) {
      modifiedMarks.push_back({object, object->modified});
      pdf_object::set_modified(object);
    }
  }
  for (const auto& [number, first] : duplicates) DeleteObject(doc->get_registered_object(number), number);
  return static_cast<int>(duplicates.size());
}

void RF_Compaction::RemoveUnusedFormFonts() {
  pdf_document* doc = document->GetPDFDocument();
  pdf_object_dictionary* acroform = pdf_object_dictionary::get_dict(doc->get_root(), "AcroForm");
  pdf_object_dictionary* dr = acroform ? pdf_object_dictionary::get_dict(acroform, "DR") : nullptr;
  pdf_object_dictionary* drFonts = dr ? pdf_object_dictionary::get_dict(dr, "Font") : nullptr;
  if (!drFonts) return;
  std::vector<std::pair<std::string, uint32_t>> recorded;
  ForEachFont(drFonts, [&](const std::string& name, uint32_t number) { recorded.emplace_back(name, number); });
  std::set<uint32_t> used;
  auto addResourceFonts = [&](pdf_object_dictionary* holder) {
    ForEachFont(ResourceFonts(holder), [&](const std::string&, uint32_t number) { used.insert(number); });
  };
  auto addAppearanceFonts = [&](pdf_object_dictionary* annot, const char* mode) {
    pdf_object_dictionary* ap = annot ? pdf_object_dictionary::get_dict(annot, "AP") : nullptr;
    pdf_object* entry = ap ? pdf_object_dictionary::get_element_value(ap, mode) : nullptr;
    pdf_object_dictionary* chosen = pdf_object::get_dict(entry);
    if (!chosen) return;
    if (entry->type == pdf_type_dictionary) {
      // A state dictionary: its "Off" state, else "Yes".
      if (pdf_object_dictionary::key_exist(chosen, "Off")) chosen = pdf_object_dictionary::get_dict(chosen, "Off");
      else if (pdf_object_dictionary::key_exist(chosen, "Yes")) chosen = pdf_object_dictionary::get_dict(chosen, "Yes");
    }
    addResourceFonts(chosen);
  };
  if (pdf_object_array* fields = pdf_object_dictionary::get_array(acroform, "Fields")) {
    for (int32_t i = 0; i < pdf_object_array::get_count(fields); ++i) {
      pdf_object_dictionary* field = pdf_object_array::get_dict(fields, i);
      if (!field) continue;
      pdf_object_array* kids = pdf_object_dictionary::get_array(field, "Kids");
      const int32_t kidCount = kids ? pdf_object_array::get_count(kids) : 0;
      for (int32_t k = 0; k < (kids ? kidCount : 1); ++k) {
        pdf_object_dictionary* widget = kids ? pdf_object_array::get_dict(kids, k) : field;
        for (const char* mode : {"N", "R", "D"}) addAppearanceFonts(widget, mode);
      }
    }
  }
  for (pdf_object_dictionary* page : PageDictionaries(doc)) {
    if (pdf_object_array* annots = pdf_object_dictionary::get_array(page, "Annots"))
      for (int32_t i = 0; i < pdf_object_array::get_count(annots); ++i)
        addAppearanceFonts(pdf_object_array::get_dict(annots, i), "N");
    RF_AddContentFonts(page, used);
  }
  // A default appearance's font sets every value typed later: the form's
  // own, each field's at any depth of kids, each annotation's.
  std::set<std::string> named;
  auto addDefaultAppearance = [&](pdf_object_dictionary* holder) {
    if (!holder) return;
    const vl_bytestring da = pdf_object_dictionary::get_string(holder, "DA");
    ForEachSelectedFont(da.c_str(), static_cast<size_t>(da.get_length()),
                        [&](const std::string& name) { named.insert(name); });
  };
  addDefaultAppearance(acroform);
  std::vector<pdf_object_dictionary*> pending;
  std::set<const pdf_object_dictionary*> visited;
  if (pdf_object_array* fields = pdf_object_dictionary::get_array(acroform, "Fields"))
    for (int32_t i = 0; i < pdf_object_array::get_count(fields); ++i)
      if (pdf_object_dictionary* field = pdf_object_array::get_dict(fields, i)) pending.push_back(field);
  while (!pending.empty()) {
    pdf_object_dictionary* field = pending.back();
    pending.pop_back();
    if (!visited.insert(field).second) continue;  // a kid met again, or a loop
    addDefaultAppearance(field);
    if (pdf_object_array* kids = pdf_object_dictionary::get_array(field, "Kids"))
      for (int32_t k = 0; k < pdf_object_array::get_count(kids); ++k)
        if (pdf_object_dictionary* kid = pdf_object_array::get_dict(kids, k)) pending.push_back(kid);
  }
  for (pdf_object_dictionary* page : PageDictionaries(doc))
    if (pdf_object_array* annots = pdf_object_dictionary::get_array(page, "Annots"))
      for (int32_t i = 0; i < pdf_object_array::get_count(annots); ++i)
        addDefaultAppearance(pdf_object_array::get_dict(annots, i));
  for (const auto& [name, number] : recorded)
    if (named.count(name)) used.insert(number);
  if (used.empty()) return;  // no font in use at all: all are kept
  for (const auto& [name, number] : recorded) {
    if (used.count(number)) continue;
    pdf_object* stored = pdf_object_dictionary::get_element(drFonts, View(name));
    removedEntries.push_back({drFonts, name, pdf_object::clone(stored, false), drFonts->modified});
    pdf_object_dictionary::remove_at(drFonts, View(name));
    pdf_object::set_modified(drFonts);
  }
}

void RF_AddContentFonts(pdf_object_dictionary* page, std::set<uint32_t>& used) {
  pdf_object_dictionary* fonts = ResourceFonts(page);
  if (!fonts) return;
  std::map<std::string, uint32_t> names;
  ForEachFont(fonts, [&](const std::string& name, uint32_t number) { names[name] = number; });
  pdf_object* contents = pdf_object_dictionary::get_element_value(page, "Contents");
  if (!contents || contents->type != pdf_type_stream) return;  // only a single stream is read
  // Decoded only so far: a stream that expands without bound (a Flate
  // bomb) must not cost the save its memory. Cut short, nothing can be
  // known of the rest: every font of the page counts as used.
  pdf_stream_acc acc;
  acc.set_output_limit(kContentFontScanLimit);
  acc.load_all_data(contents);
  if (acc.is_truncated()) {
    for (const auto& [name, number] : names) used.insert(number);
    return;
  }
  ForEachSelectedFont(reinterpret_cast<const char*>(acc.get_data()), acc.get_size(), [&](const std::string& name) {
    const auto found = names.find(name);
    if (found != names.end()) used.insert(found->second);
  });
}

int RF_Compaction::RemoveUnreachableObjects() {
  pdf_document* doc = document->GetPDFDocument();
  if (!doc || !document->GetParser()) return 0;
  RemoveUnusedFormFonts();
  // Reachability after the font entries went: nothing that stays can then
  // refer to a removed object.
  const uint32_t last = doc->get_last_objnum();
  NumberSet reachable(last);
  std::vector<pdf_object*> stack;
  auto visitRoot = [&](pdf_object* root) {
    if (!root) return;
    if (root->objnum && !reachable.Insert(root->objnum)) return;
    stack.push_back(root);
  };
  visitRoot(doc->get_root());
  visitRoot(doc->get_info());
  visitRoot(document->GetParser()->get_encrypt_dict());
  while (!stack.empty()) {
    pdf_object* current = stack.back();
    stack.pop_back();
    ForEachValue(current, [&](pdf_object* value) {
      if (value->type == pdf_type_reference) {
        const uint32_t target = static_cast<pdf_object_reference*>(value)->ref_objnum;
        if (!reachable.Insert(target)) return;
        if (pdf_object* object = doc->get_indirect_object(target)) stack.push_back(object);
      } else if (value->objnum != 0 && value->objnum != pdf_deleted_objnum) {
        // Held itself: written as a reference to its number.
        if (reachable.Insert(value->objnum)) stack.push_back(value);
      }
    });
  }
  int removed = 0;
  const uint32_t end = doc->get_last_objnum();
  for (uint32_t n = 1; n <= end; ++n) {
    if (reachable.Contains(n)) continue;
    pdf_object* object = doc->get_indirect_object(n);
    if (!object) continue;
    DeleteObject(object, n);
    ++removed;
  }
  return removed;
}

void RF_Compaction::ClearNeedAppearances() {
  pdf_document* doc = document->GetPDFDocument();
  pdf_object_dictionary* acroform =
      doc ? pdf_object_dictionary::get_dict(doc->get_root(), "AcroForm") : nullptr;
  if (!acroform || !pdf_object_dictionary::key_exist(acroform, "NeedAppearances")) return;
  CRF_InterForm* form = document->GetInterForm(0);
  pdf_interform* pdfForm = form ? form->GetPDFInterForm() : nullptr;
  if (!pdfForm) return;
  // Only when every widget shows our own appearance of its field's value;
  // otherwise other viewers still have to draw some field themselves.
  for (int32_t i = 0; i < pdfForm->count_fields(); ++i) {
    pdf_formfield* field = pdfForm->get_field(i);
    if (!field || field->is_appearance_stale()) return;
    for (int32_t k = 0; k < field->count_controls(); ++k) {
      pdf_formcontrol* control = field->get_control(k);
      pdf_object_dictionary* widget = control ? control->get_widget() : nullptr;
      if (!widget ||
          !pdf_object_dictionary::get_element_value(pdf_object_dictionary::get_dict(widget, "AP"), "N"))
        return;
    }
  }
  pdf_object* stored = pdf_object_dictionary::get_element(acroform, "NeedAppearances");
  removedEntries.push_back(
      {acroform, "NeedAppearances", pdf_object::clone(stored, false), acroform->modified});
  pdf_object_dictionary::remove_at(acroform, "NeedAppearances");
  pdf_object::set_modified(acroform);
}

void RF_Compaction::RunBeforeFullSave() {
  // A signed document is saved incrementally: changing "NeedAppearances"
  // there would count as a change of the form's structure and break the
  // signature.
  if (document->isSigned) return;
  ClearNeedAppearances();
  pdf_document* doc = document->GetPDFDocument();
  if (!doc || !document->GetParser()) return;
  const uint32_t last = doc->get_last_objnum();
  std::vector<bool> loadedBefore(static_cast<size_t>(last) + 1);
  for (uint32_t n = 1; n <= last; ++n) loadedBefore[n] = doc->get_registered_object(n) != nullptr;
  MergeDuplicateObjects();
  RemoveUnreachableObjects();
  // What the clean-up only read goes again (nothing else holds it yet):
  // the writer then copies its stored bytes instead of writing it anew,
  // which keeps compressed streams and object-stream members as the file
  // had them and the save as fast as a plain rewrite. Objects the clean-up
  // changed or dropped stay (they are modified, or carry the deleted mark).
  for (uint32_t n = 1; n <= last; ++n)
    if (!loadedBefore[n]) (void)doc->unload_indirect_object(n);
}

void RF_Compaction::KeepForNextSave() {
  std::vector<pdf_object*> kept;
  kept.reserve(deleted.size());
  for (const Deleted& entry : deleted) kept.push_back(entry.object);
  Restore();
  for (pdf_object* object : kept) object->modified = 1;
}

void RF_Compaction::Restore() {
  for (auto it = deleted.rbegin(); it != deleted.rend(); ++it) it->object->objnum = it->number;
  deleted.clear();
  for (auto it = redirected.rbegin(); it != redirected.rend(); ++it) it->reference->ref_objnum = it->target;
  redirected.clear();
  for (auto it = modifiedMarks.rbegin(); it != modifiedMarks.rend(); ++it) it->object->modified = it->modified;
  modifiedMarks.clear();
  for (auto it = removedEntries.rbegin(); it != removedEntries.rend(); ++it) {
    if (it->value) pdf_object_dictionary::set_at(it->dict, View(it->key), it->value);
    it->value = nullptr;
    it->dict->modified = it->modified;
  }
  removedEntries.clear();
}
