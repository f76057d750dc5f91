#include "reader/modules/Signature/sg_signed_revision.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QProgressBar>
#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_parser.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "engine/pdf/pdf_syntax.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_handlers.h"
#include "reader/framework/rf_reader.h"

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("CSG_SignedRevisionList", text); }

bool IsNameValue(const pdf_object* object, const char* name) {
  const pdf_object* direct = pdf_object::get_direct(object);
  return direct && direct->type == pdf_type_name && static_cast<const pdf_object_name*>(direct)->name == name;
}

uint32_t ReferencedNumber(const pdf_object* object) {
  if (object && object->type == pdf_type_reference) return static_cast<const pdf_object_reference*>(object)->ref_objnum;
  return object ? object->objnum : 0;
}

// Every indirect number reachable from the object (depth-bounded, each
// object entered once).
void CollectReachable(const pdf_object* object, std::set<uint32_t>& numbers, int depth) {
  if (!object || depth > 32) return;
  if (object->type == pdf_type_reference) {
    const uint32_t number = static_cast<const pdf_object_reference*>(object)->ref_objnum;
    if (!numbers.insert(number).second) return;
    CollectReachable(pdf_object_reference::get_target(static_cast<const pdf_object_reference*>(object)), numbers,
                     depth + 1);
    return;
  }
  if (const auto* array = pdf_as_array(const_cast<pdf_object*>(object))) {
    for (pdf_object* element : array->elements) CollectReachable(element, numbers, depth + 1);
    return;
  }
  const pdf_object_dictionary* dict = pdf_object::get_dict(object);
  if (!dict) return;
  int32_t position = pdf_object_dictionary::get_start_position(dict);
  while (position) {
    vl_bytestring_view key;
    pdf_object* value = nullptr;
    pdf_object_dictionary::get_next(dict, position, key, value);
    CollectReachable(value, numbers, depth + 1);
  }
}

// One entry of a section's cross-reference data.
struct XrefEntry {
  uint32_t objnum = 0;
  uint8_t type = 0;     // 0 free, 1 in the file, 2 in an object stream
  int64_t field = 0;    // offset, or the object stream's number
};

bool IsWhite(uint8_t c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0; }

// The entries of a classic table at `offset`; reads at most up to `end`.
void ReadXrefTable(vli_stream_reader* file, int32_t offset, int32_t end, std::vector<XrefEntry>& out) {
  if (!file || offset < 0 || offset >= end) return;
  std::vector<uint8_t> bytes(static_cast<size_t>(end - offset));
  if (!file->read_block(offset, bytes.data(), static_cast<int32_t>(bytes.size()))) return;
  size_t at = 0;
  auto token = [&]() -> std::string {
    while (at < bytes.size() && IsWhite(bytes[at])) ++at;
    std::string word;
    while (at < bytes.size() && !IsWhite(bytes[at]) && word.size() < 32) word += static_cast<char>(bytes[at++]);
    return word;
  };
  auto number = [](const std::string& word, int64_t& value) {
    if (word.empty() || word.size() > 11) return false;
    value = 0;
    for (char c : word) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    return true;
  };
  if (token() != "xref") return;
  for (;;) {
    const std::string first = token();
    int64_t start = 0, count = 0;
    if (!number(first, start) || !number(token(), count)) return;  // "trailer" or damage ends it
    // Each entry takes at least six bytes: a count beyond the data is damage.
    if (count > static_cast<int64_t>(bytes.size() - at) / 6 + 1) return;
    for (int64_t i = 0; i < count; ++i) {
      int64_t place = 0, generation = 0;
      if (!number(token(), place) || !number(token(), generation)) return;
      const std::string kind = token();
      if (kind != "n" && kind != "f") return;
      const int64_t objnum = start + i;
      if (objnum <= 0 || objnum >= pdf_parser::max_object_number) continue;
      out.push_back({static_cast<uint32_t>(objnum), static_cast<uint8_t>(kind == "n" ? 1 : 0), place});
    }
  }
}

// The entries of a cross-reference stream object.
void ReadXrefStream(pdf_object* object, std::vector<XrefEntry>& out) {
  const pdf_object_dictionary* dict = pdf_object::get_dict(object);
  if (!object || object->type != pdf_type_stream || !dict) return;
  const pdf_object_array* widths = pdf_object_dictionary::get_array(dict, "W");
  if (!widths || pdf_object_array::get_count(widths) < 3) return;
  int32_t w[3];
  for (int i = 0; i < 3; ++i) {
    w[i] = pdf_object_array::get_integer(widths, i);
    if (w[i] < 0 || w[i] > 8) return;
  }
  const int32_t row = w[0] + w[1] + w[2];
  if (row <= 0) return;
  std::vector<std::pair<int64_t, int64_t>> ranges;
  if (const pdf_object_array* index = pdf_object_dictionary::get_array(dict, "Index")) {
    for (int32_t i = 0; i + 1 < pdf_object_array::get_count(index); i += 2)
      ranges.emplace_back(pdf_object_array::get_integer(index, i), pdf_object_array::get_integer(index, i + 1));
  } else {
    ranges.emplace_back(0, pdf_object_dictionary::get_integer(dict, "Size"));
  }
  pdf_stream_acc acc;
  acc.load_all_data(object);
  const uint8_t* data = acc.get_data();
  const uint64_t size = acc.get_size();
  uint64_t at = 0;
  auto field = [&](int32_t width) {
    int64_t value = 0;
    for (int32_t k = 0; k < width; ++k) value = (value << 8) | data[at++];
    return value;
  };
  for (const auto& [first, count] : ranges) {
    if (first < 0 || count < 0) return;
    for (int64_t i = 0; i < count; ++i) {
      if (!data || at + static_cast<uint64_t>(row) > size) return;
      const int64_t type = w[0] ? field(w[0]) : 1;
      const int64_t second = field(w[1]);
      field(w[2]);
      const int64_t objnum = first + i;
      if (objnum <= 0 || objnum >= pdf_parser::max_object_number || type > 2) continue;
      out.push_back({static_cast<uint32_t>(objnum), static_cast<uint8_t>(type), second});
    }
  }
}

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsDelimiter(uint8_t c) {
  return IsWhite(c) || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
         c == '/' || c == '%';
}

// The headers "n g obj" in `bytes` (the file from `start` on), by a byte
// search instead of tokenising stream data: a header starts a line (after
// white space or a delimiter) and no "%" stands before it on its line.
void ListHeaders(const uint8_t* data, size_t size, int32_t start, std::vector<std::pair<uint32_t, int32_t>>& out) {
  // Every "obj" in order, found by its rarer middle byte: memchr runs much
  // faster than a three-byte memmem over megabytes of stream data.
  for (size_t at = 1; at + 2 <= size;) {
    const void* middle = memchr(data + at, 'b', size - 1 - at);
    if (!middle) break;
    const size_t b = static_cast<size_t>(static_cast<const uint8_t*>(middle) - data);
    if (data[b - 1] != 'o' || data[b + 1] != 'j') {
      at = b + 1;
      continue;
    }
    const size_t word = b - 1;
    at = word + 4;
    if (word + 3 < size && !IsDelimiter(data[word + 3])) continue;
    // Back over white space, the generation, white space, the number.
    size_t p = word;
    size_t blanks = 0;
    while (p > 0 && IsWhite(data[p - 1]) && data[p - 1] != 0) --p, ++blanks;
    if (!blanks) continue;
    size_t digits = 0;
    while (p > 0 && IsDigit(data[p - 1]) && digits < 6) --p, ++digits;
    if (!digits) continue;
    blanks = 0;
    while (p > 0 && IsWhite(data[p - 1]) && data[p - 1] != 0) --p, ++blanks;
    if (!blanks) continue;
    const size_t numberEnd = p;
    digits = 0;
    while (p > 0 && IsDigit(data[p - 1]) && digits < 11) --p, ++digits;
    if (!digits || (p > 0 && !IsDelimiter(data[p - 1]))) continue;
    // A comment earlier on the line hides the header.
    bool comment = false;
    for (size_t q = p; q > 0 && data[q - 1] != '\n' && data[q - 1] != '\r'; --q)
      if (data[q - 1] == '%') {
        comment = true;
        break;
      }
    if (comment) continue;
    int64_t number = 0;
    for (size_t q = p; q < numberEnd; ++q) number = number * 10 + (data[q] - '0');
    if (number <= 0 || number >= pdf_parser::max_object_number) continue;
    out.emplace_back(static_cast<uint32_t>(number), start + static_cast<int32_t>(p));
  }
}

// True when the bytes hold a "/V" key (a name that is just "V"): only such
// objects can carry a signature value. A stream's data is not searched.
// The length of an object's bytes before its stream data: up to the first
// "stream" when the bytes hold an "endstream" anywhere, else all of them.
// The end of a stream object is looked at first, so that the data itself
// is searched only when its end does not show "endstream".
size_t DictionaryPart(const uint8_t* data, size_t size) {
  const void* open = memmem(data, size, "stream", 6);
  if (!open) return size;  // no "endstream" either
  const auto first = static_cast<size_t>(static_cast<const uint8_t*>(open) - data);
  constexpr size_t kTail = 64;
  const size_t tail = size > kTail ? size - kTail : 0;
  if (memmem(data + tail, size - tail, "endstream", 9)) return first;
  // The first "endstream" holds a "stream" at or after the first one.
  const size_t from = first >= 3 ? first - 3 : 0;
  return memmem(data + from, size - from, "endstream", 9) ? first : size;
}

bool MayHoldValue(const uint8_t* data, size_t size) {
  size = DictionaryPart(data, size);
  for (size_t at = 0; at + 2 <= size;) {
    const void* hit = memmem(data + at, size - at, "/V", 2);
    if (!hit) return false;
    const size_t found = static_cast<size_t>(static_cast<const uint8_t*>(hit) - data);
    if (found + 2 >= size || IsDelimiter(data[found + 2])) return true;
    at = found + 2;
  }
  return false;
}

bool IsObjectStreamDict(const uint8_t* data, size_t size) {
  const void* open = memmem(data, size, "stream", 6);
  const size_t dictSize = open ? static_cast<size_t>(static_cast<const uint8_t*>(open) - data) : size;
  return memmem(data, dictSize, "/ObjStm", 7) != nullptr;
}

// Whether the object's bytes (a stream's dictionary only) could spell the
// name "Sig": the letters themselves, or a "#" escape.
bool MaySpellSig(const uint8_t* data, size_t size) {
  size = DictionaryPart(data, size);
  return memmem(data, size, "Sig", 3) != nullptr || memchr(data, '#', size) != nullptr;
}

uint8_t NormalType(uint8_t type) {
  return type == pdf_xref_object_stream ? static_cast<uint8_t>(pdf_xref_in_file) : type;
}

// Whether [start, end) of the parser's file can add a signature value. A
// bound value is a "/Type /Sig" dictionary written in the section, loose or
// in one of its object streams, so without an object there (dictionary
// bytes, or an object stream's decoded data) that could spell "Sig" no
// field of the section can be bound and the section need not be parsed.
// Anything that cannot be read counts as possible.
bool SectionMayAddValue(pdf_parser* parser, int32_t start, int32_t end) {
  pdf_document* document = parser ? parser->get_document() : nullptr;
  vli_stream_reader* file = parser ? parser->get_file_reader() : nullptr;
  if (!document || !file || start < 0 || end <= start || end > file->get_size()) return true;
  const auto rangeSize = static_cast<size_t>(end - start);
  // Read over at once: not zeroed first.
  const auto range = std::make_unique_for_overwrite<uint8_t[]>(rangeSize);
  if (!file->read_block(start, range.get(), end - start)) return true;
  std::vector<std::pair<uint32_t, int32_t>> found;
  ListHeaders(range.get(), rangeSize, start, found);
  for (size_t i = 0; i < found.size(); ++i) {
    const size_t from = static_cast<size_t>(found[i].second - start);
    const size_t to = i + 1 < found.size() ? static_cast<size_t>(found[i + 1].second - start) : rangeSize;
    const uint8_t* bytes = range.get() + from;
    const size_t length = to > from ? to - from : 0;
    if (MaySpellSig(bytes, length)) return true;
    if (!IsObjectStreamDict(bytes, length)) continue;
    // The open document keeps its object streams decoded (its page tree
    // sits in them): one that the file's cross-reference data places at this
    // very header is searched as the document holds it, not inflated again.
    const pdf_stream_acc* loaded =
        NormalType(parser->get_xref_entry_type(found[i].first)) == pdf_xref_in_file &&
                parser->get_object_offset(found[i].first) == found[i].second
            ? parser->get_object_stream(found[i].first)
            : nullptr;
    if (loaded) {
      if (!loaded->get_data() || loaded->get_size() == 0 || MaySpellSig(loaded->get_data(), loaded->get_size()))
        return true;
      continue;
    }
    pdf_object* object = parser->parse_indirect_object_at(document, found[i].second, found[i].first, nullptr, nullptr);
    bool possible = true;
    if (object && object->type == pdf_type_stream) {
      pdf_stream_acc acc;
      acc.load_all_data(object);
      possible = !acc.get_data() || acc.get_size() == 0 ||
                 memmem(acc.get_data(), acc.get_size(), "Sig", 3) != nullptr ||
                 memchr(acc.get_data(), '#', acc.get_size()) != nullptr;
    }
    pdf_object::destroy(object);
    if (possible) return true;
  }
  return false;
}

}  // namespace

// ---- section objects

CSG_SectionObjects::~CSG_SectionObjects() {
  for (auto& [number, entry] : entries)
    if (entry.owned) pdf_object::destroy(entry.object);
}

void CSG_SectionObjects::Put(uint32_t objnum, pdf_object* object, int32_t offset, bool owned) {
  auto found = entries.find(objnum);
  if (found != entries.end()) {
    if (found->second.owned && found->second.object != object) pdf_object::destroy(found->second.object);
    found->second = {object, offset, owned};
    return;
  }
  entries.emplace(objnum, Entry{object, offset, owned});
}

// ---- the section scan

void SG_ScanSection(pdf_parser* parser, int32_t start, int32_t end, pdf_parser* previous, CSG_SectionObjects& out,
                    bool valuesOnly) {
  pdf_document* document = parser ? parser->get_document() : nullptr;
  if (!document || start < 0 || end <= start || start >= parser->get_file_length()) return;
  end = std::min(end, parser->get_file_length());
  vli_stream_reader* file = parser->get_file_reader();
  std::vector<uint8_t> range(static_cast<size_t>(end - start));
  if (!file || !file->read_block(start, range.data(), end - start)) return;

  // Roles that never count as changes.
  std::set<int32_t> ownXref;
  ownXref.insert(parser->get_last_xref_offset());
  const pdf_object_dictionary* trailer = parser->get_trailer();
  const int32_t hybridStream = pdf_object_dictionary::get_integer(trailer, "XRefStm");
  if (hybridStream > 0) ownXref.insert(hybridStream);
  const uint32_t metadata =
      ReferencedNumber(pdf_object_dictionary::get_element(document->get_root(), "Metadata"));
  std::set<uint32_t> audit;
  if (pdf_object_dictionary* info = document->get_info()) {
    CollectReachable(pdf_object_dictionary::get_element(info, "ModRecords"), audit, 0);
    CollectReachable(pdf_object_dictionary::get_element(info, "DataRecords"), audit, 0);
    audit.erase(info->objnum);
  }
  // New in the section: the revision before it does not hold the number.
  auto isNew = [&](uint32_t objnum) {
    if (start == 0) return true;
    if (!previous) return false;  // unknown: counted
    return previous->get_xref_entry_type(objnum) == pdf_xref_free;
  };

  std::vector<std::pair<uint32_t, int32_t>> found;
  ListHeaders(range.data(), range.size(), start, found);
  std::set<int32_t> headers;  // offsets judged by their header
  // Object streams of the section: their members were judged with them.
  std::set<uint32_t> sectionStreams;
  for (size_t i = 0; i < found.size(); ++i) {
    const uint32_t objnum = found[i].first;
    const int32_t offset = found[i].second;
    headers.insert(offset);
    if (ownXref.count(offset)) continue;
    if (valuesOnly) {
      // Only what may carry a value is parsed; object streams are opened.
      const size_t from = static_cast<size_t>(offset - start);
      const size_t to = i + 1 < found.size() ? static_cast<size_t>(found[i + 1].second - start) : range.size();
      const uint8_t* bytes = range.data() + from;
      const size_t length = to > from ? to - from : 0;
      if (!IsObjectStreamDict(bytes, length) && !MayHoldValue(bytes, length)) continue;
    }
    bool owned = false;
    pdf_object* object = document->get_indirect_object(objnum);
    if (!object) {
      object = parser->parse_indirect_object_at(document, offset, objnum, nullptr, nullptr);
      owned = object != nullptr;
    }
    if (!object) continue;
    auto release = [&] {
      if (owned) pdf_object::destroy(object);
    };
    if (object->type == pdf_type_stream) {
      if (objnum == metadata || (audit.count(objnum) && isNew(objnum))) {
        release();
        continue;
      }
      const pdf_object_dictionary* dict = pdf_object::get_dict(object);
      if (IsNameValue(pdf_object_dictionary::get_element(dict, "Type"), "ObjStm")) {
        // "N" pairs of words; absent "N" gives nothing, a short list ends
        // at the end of the data.
        const int32_t count = pdf_object_dictionary::get_integer(dict, "N");
        pdf_stream_acc acc;
        if (count > 0) acc.load_all_data(object);
        if (count > 0 && acc.get_data() && acc.get_size() > 0 && acc.get_size() <= INT32_MAX) {
          pdf_simple_memory_reader memory(acc.get_data(), static_cast<int32_t>(acc.get_size()));
          pdf_syntax_parser words;
          if (words.is_valid() && words.attach(&memory)) {
            std::vector<std::pair<uint32_t, int64_t>> members;
            for (int32_t k = 0; k < count; ++k) {
              bool isNumber = false;
              const vl_bytestring first = words.get_next_word(&isNumber);
              if (first.is_empty() || !isNumber) break;
              const vl_bytestring second = words.get_next_word(&isNumber);
              if (second.is_empty()) break;
              const int64_t inner = atoll(first.c_str());
              if (inner <= 0 || inner >= pdf_parser::max_object_number) continue;
              members.emplace_back(static_cast<uint32_t>(inner), atoll(second.c_str()));
            }
            sectionStreams.insert(objnum);
            const int64_t firstAt = pdf_object_dictionary::get_integer(dict, "First");
            const auto dataSize = static_cast<int64_t>(acc.get_size());
            for (size_t k = 0; k < members.size(); ++k) {
              const uint32_t innerNumber = members[k].first;
              if (innerNumber == metadata || (audit.count(innerNumber) && isNew(innerNumber))) continue;
              if (valuesOnly) {
                const int64_t from = firstAt + members[k].second;
                const int64_t to = k + 1 < members.size() ? firstAt + members[k + 1].second : dataSize;
                if (from < 0 || to > dataSize || to <= from ||
                    !MayHoldValue(acc.get_data() + from, static_cast<size_t>(to - from)))
                  continue;
              }
              if (pdf_object* member = document->get_indirect_object(innerNumber))
                out.Put(innerNumber, member, offset, false);
            }
          }
        }
        release();
        continue;
      }
    } else if (audit.count(objnum) && isNew(objnum)) {
      release();
      continue;
    }
    out.Put(objnum, object, offset, owned);
  }

  // What the section's cross-reference data lists: a number redirected
  // elsewhere, or freed, is a change even without a header in the section.
  std::vector<XrefEntry> listed;
  for (int32_t xref : ownXref) {
    if (xref < start || xref >= end) continue;
    uint8_t first = 0;
    vli_stream_reader* file = parser->get_file_reader();
    if (file && file->read_block(xref, &first, 1) && first == 'x') {
      ReadXrefTable(file, xref, end, listed);
    } else {
      pdf_object* stream = parser->parse_indirect_object_at(document, xref, 0, nullptr, nullptr);
      ReadXrefStream(stream, listed);
      pdf_object::destroy(stream);
    }
  }
  for (const XrefEntry& entry : listed) {
    if (entry.type == pdf_xref_in_file &&
        (ownXref.count(static_cast<int32_t>(entry.field)) || headers.count(static_cast<int32_t>(entry.field))))
      continue;
    if (metadata == entry.objnum) continue;
    if (audit.count(entry.objnum) && isNew(entry.objnum)) continue;
    const bool inSection = entry.type == pdf_xref_in_file && entry.field >= start && entry.field < end;
    if (!inSection && previous && NormalType(previous->get_xref_entry_type(entry.objnum)) == entry.type &&
        (entry.type == pdf_xref_free || previous->get_xref_offset(entry.objnum) == entry.field))
      continue;  // listed again where it was
    if (out.Contains(entry.objnum)) continue;
    // Looking for values only: a member of one of the section's object
    // streams was judged there; any other is looked at by its bytes.
    if (valuesOnly && entry.type == pdf_xref_in_object_stream) {
      if (sectionStreams.count(static_cast<uint32_t>(entry.field))) continue;
      uint8_t* member = nullptr;
      uint32_t memberSize = 0;
      parser->get_indirect_binary(entry.objnum, member, memberSize);
      const bool candidate = member && MayHoldValue(member, memberSize);
      vl_free(member);
      if (!candidate) continue;
    }
    if (entry.type == pdf_xref_free) {
      out.Put(entry.objnum, nullptr, -1, false);
      continue;
    }
    pdf_object* object = document->get_indirect_object(entry.objnum);
    out.Put(entry.objnum, object, inSection ? static_cast<int32_t>(entry.field) : -1, false);
  }
}

// ---- one revision

CSG_SignedRevision::CSG_SignedRevision(pdf_document* base, pdf_parser* revisionParser, bool owns)
    : baseDocument(base), ownsParser(owns), parser(revisionParser),
      revisionDocument(revisionParser ? revisionParser->get_document() : nullptr) {}

CSG_SignedRevision::~CSG_SignedRevision() {
  if (ownsInterForm) vl_delete(interForm);
  if (ownsParser && parser) {
    parser->close_parser(false);
    vl_delete(parser);
  }
}

pdf_interform* CSG_SignedRevision::GetInterForm() {
  if (!interForm && revisionDocument) {
    interForm = vl_new<pdf_interform>(revisionDocument);
    ownsInterForm = true;
  }
  return interForm;
}

void CSG_SignedRevision::LendInterForm(pdf_interform* form) {
  if (!form || form == interForm || form->get_document() != revisionDocument) return;
  if (ownsInterForm) vl_delete(interForm);
  interForm = form;
  ownsInterForm = false;
}

pdf_object_dictionary* CSG_SignedRevision::FindAddedSignatureField(int32_t prevEnd, pdf_parser* previous,
                                                                   bool* flagged, uint32_t* fieldNumber,
                                                                   uint32_t* valueNumber) {
  if (flagged) *flagged = false;
  if (!parser || !revisionDocument) return nullptr;
  CSG_SectionObjects objects;
  SG_ScanSection(parser, prevEnd, parser->get_file_length(), previous, objects, true);
  struct Candidate {
    int32_t valueOffset;
    pdf_object_dictionary* field;
    uint32_t fieldNumber, valueNumber;
  };
  std::vector<Candidate> found;
  for (const auto& [number, entry] : objects.Entries()) {
    pdf_object_dictionary* field = pdf_as_dictionary(entry.object);
    if (!field || entry.owned) continue;  // a field the document does not hold cannot be bound
    // "FT" may sit on a parent: a kid widget that carries the value.
    if (!IsNameValue(pdf_formfield::get_inheritable_attr(field, "FT", 0), "Sig")) continue;
    pdf_object* value = pdf_object_dictionary::get_element_value(field, "V");
    pdf_object_dictionary* valueDict = pdf_object::get_dict(value);
    if (!valueDict) continue;
    const uint32_t valueObj = value->objnum;
    if (valueObj == 0) continue;
    const int32_t at = parser->get_object_offset(valueObj);
    if (at < prevEnd) continue;
    if (!IsNameValue(pdf_object_dictionary::get_element(valueDict, "Type"), "Sig")) continue;
    found.push_back({at, field, number, valueObj});
  }
  if (found.empty()) return nullptr;
  std::stable_sort(found.begin(), found.end(),
                   [](const Candidate& a, const Candidate& b) { return a.valueOffset < b.valueOffset; });
  if (flagged) *flagged = found.size() > 1;
  if (fieldNumber) *fieldNumber = found.front().fieldNumber;
  if (valueNumber) *valueNumber = found.front().valueNumber;
  return found.front().field;
}

void CSG_SignedRevision::BindSignatureField(pdf_object_dictionary* field, uint32_t fieldNumber,
                                            uint32_t valueNumber) {
  fieldDict = field;
  fieldObjNum = fieldNumber;
  valueObjNum = valueNumber;
}

// ---- the list

CSG_SignedRevisionList::CSG_SignedRevisionList(pdf_document* doc) : document(doc) {}

CSG_SignedRevisionList::~CSG_SignedRevisionList() {
  for (CSG_SignedRevision* entry : entries) delete entry;
}

CSG_SignedRevisionList* CSG_SignedRevisionList::Get(CRF_Document* document) {
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  if (!reader) return nullptr;
  auto* owner = dynamic_cast<ISG_SignedRevisionOwner*>(reader->modules.value("module_signature", nullptr));
  if (!owner) return nullptr;
  QMutexLocker locker(&reader->signatureLock);
  QMap<CRF_Document*, CSG_SignedRevisionList*>& lists = owner->SignedRevisionLists();
  if (CSG_SignedRevisionList* list = lists.value(document, nullptr)) return list;
  auto* list = new CSG_SignedRevisionList(document->GetPDFDocument());
  if (!list->Load(reader)) {
    delete list;
    list = nullptr;
  }
  lists.insert(document, list);
  return list;
}

bool CSG_SignedRevisionList::Load(CRF_Reader* reader) {
  pdf_parser* base = document ? document->get_parser() : nullptr;
  vli_stream_reader* file = base ? base->get_file_reader() : nullptr;
  if (!file) return false;
  vl_array<int32_t> ends;
  base->get_revision_offsets(ends);
  if (ends.get_size() == 0) return false;
  // A revision's window takes the one end-of-line after its "%%EOF" too:
  // signed ranges cover it.
  std::vector<int32_t> sorted;
  for (int32_t end : ends) {
    uint8_t next[2] = {0, 0};
    const int32_t size = file->get_size();
    if (end < size && file->read_block(end, next, std::min(2, size - end))) {
      if (next[0] == '\r' && next[1] == '\n')
        end += 2;
      else if (next[0] == '\n' || next[0] == '\r')
        end += 1;
    }
    sorted.push_back(end);
  }
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());

  QProgressBar* bar = reader ? reader->CreateProgressBar() : nullptr;
  if (bar) {
    bar->setFormat(Tr("Loading file all versions...") + QStringLiteral("%p%"));
    bar->setRange(0, static_cast<int>(sorted.size()));
    bar->setValue(0);
    bar->show();
  }
  int32_t previousEnd = 0;
  // The revision before the current one, kept while the next is bound (it
  // tells re-listed numbers from redirected ones); entries of the list stay.
  pdf_parser* previous = nullptr;
  bool previousOwned = false;
  auto dropPrevious = [&] {
    if (previousOwned && previous) {
      previous->close_parser(false);
      vl_delete(previous);
    }
    previous = nullptr;
    previousOwned = false;
  };
  int handled = 0;
  for (int32_t end : sorted) {
    pdf_parser* parser = nullptr;
    // A section that cannot add a value makes no entry: it is not parsed
    // (the next section is then judged without a previous revision, which
    // only lets its scan look at more objects).
    if (end > previousEnd && end <= file->get_size() && !SectionMayAddValue(base, previousEnd, end)) {
      dropPrevious();
      previousEnd = end;
      ++handled;
      if (bar) bar->setValue(handled);
      continue;
    }
    if (end > previousEnd && end <= file->get_size()) {
      auto* window = vl_new<CRF_SubStreamReader>(file, 0, end);
      parser = window ? vl_new<pdf_parser>() : nullptr;
      if (!parser) {
        if (window) window->destroy(vl_destroy_free);
      } else if (parser->start_parse(window) != pdf_parse_success || !parser->get_document() ||
                 parser->used_repair_scan()) {
        // A prefix that needs repair is not that revision as it was written.
        parser->close_parser(false);
        vl_delete(parser);
        parser = nullptr;
      }
    }
    if (parser) {
      auto* entry = new CSG_SignedRevision(document, parser, true);
      entry->endOffset = end;
      entry->previousEnd = previousEnd;
      uint32_t fieldNumber = 0, valueNumber = 0;
      bool several = false;
      pdf_object_dictionary* field =
          entry->FindAddedSignatureField(previousEnd, previous, &several, &fieldNumber, &valueNumber);
      dropPrevious();
      if (field) {
        entry->BindSignatureField(field, fieldNumber, valueNumber);
        entry->severalSignatures = several;
        entries.push_back(entry);
        previous = parser;
      } else {
        // Not an entry, but the next section is judged against it.
        entry->ownsParser = false;
        delete entry;
        previous = parser;
        previousOwned = true;
      }
    } else {
      dropPrevious();
    }
    previousEnd = end;
    ++handled;
    if (bar) bar->setValue(handled);
  }
  dropPrevious();
  if (bar) {
    bar->hide();
    bar->reset();
  }
  return true;
}

int CSG_SignedRevisionList::FindRevision(uint32_t fieldObjNum, uint32_t valueObjNum) const {
  if (fieldObjNum == 0) return -1;
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i]->fieldObjNum == fieldObjNum && entries[i]->valueObjNum == valueObjNum) return static_cast<int>(i);
  return -1;
}
