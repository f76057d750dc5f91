/*
 * Turns engine objects into PDF-like UTF-16 text. COV_Dump picks the objects, either by walking
 * from a root with Collect or by counting through the object numbers, and hands them to
 * PrintObject, which adds the "obj" and "endobj" lines. One Printer, writing into the same output
 * string, produces the body: Open writes scalars directly and pushes a frame for a container, and
 * Step advances the top frame until the stack is empty. The text cap is tested between steps, and
 * a false result travels back to COV_Dump, which adds the marker and stops.
 */
#include "reader/modules/ObjectView/ov_dump.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_widestring.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_stream_acc.h"

namespace {

constexpr const char kHex[] = "0123456789ABCDEF";

void AppendAscii(std::u16string& out, const char* text) {
  // Going through unsigned char keeps bytes from 0x80 up from being sign-extended: where char is
  // signed, 0xE9 would otherwise become 0xFFE9.
  for (; *text; ++text) out += static_cast<char16_t>(static_cast<unsigned char>(*text));
}

void AppendLatin1(std::u16string& out, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) out += static_cast<char16_t>(bytes[i]);
}

void AppendNumber(std::u16string& out, uint32_t n) { AppendAscii(out, std::to_string(n).c_str()); }

void AppendWide(std::u16string& out, const vl_widestring& text) {
  out.append(text.c_str(), static_cast<size_t>(text.get_length()));
}

// A stream answers with its own dictionary, so callers can walk streams and plain dictionaries
// alike. The result may be null, also for a stream whose dict is null.
pdf_object_dictionary* DictOf(pdf_object* object) {
  if (pdf_object_stream* stream = pdf_as_stream(object)) return stream->dict;
  return pdf_as_dictionary(object);
}

// Gives an empty string when there is no dictionary, no "Type", or a "Type" that is not a name, so
// comparisons with "Page" or "Catalog" simply fail.
vl_bytestring TypeOf(pdf_object* object) {
  pdf_object_dictionary* dict = DictOf(object);
  pdf_object* type = dict ? pdf_object_dictionary::get_element_value(dict, "Type") : nullptr;
  return type && type->type == pdf_type_name ? pdf_object::get_string(type) : vl_bytestring();
}

// Decoded text of a string: any code point outside the displayable set
// (surrogate pairs joined) sends it to hex.
bool ShowsAsText(const pdf_object_string* string, vl_widestring& text) {
  // Strings flagged as hex skip decoding and stay hex, even if their text would be displayable.
  if (string->hex) return false;
  text = pdf_object::get_unicode_text(string);
  const char16_t* p = text.c_str();
  const int32_t n = text.get_length();
  for (int32_t i = 0; i < n; ++i) {
    char32_t c = p[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
      // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The displayable ranges
      // end at 0xFFEF, so a joined pair sends the string to hex.
      c = 0x10000 + ((c - 0xD800) << 10) + (p[i + 1] - 0xDC00);
      ++i;
    }
    if (!COV_IsDisplayable(c)) return false;
  }
  return true;
}

void AppendHexBytes(std::u16string& out, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // High half first: 0x3C gives '3' (0x3C >> 4 = 3) and then 'C' (0x3C & 15 = 12).
    out += static_cast<char16_t>(kHex[bytes[i] >> 4]);
    out += static_cast<char16_t>(kHex[bytes[i] & 15]);
  }
}

class Printer {
 public:
  Printer(std::u16string& out, const COV_DumpOptions& options) : out(out), options(options) {}

  // The object's text (with a leading space when asked); false when the
  // whole text reached its cap.
  bool Print(pdf_object* object, bool leadingSpace);

 private:
  enum class Kind { Array, Dictionary, StreamTail };
  // One container in progress. Frames are stored by value in the stack vector, so a push may move
  // them and leave earlier references dangling.
  struct Frame {
    Kind kind;
    pdf_object* object;
    int32_t position;  // next element, or the dictionary's iteration position
    bool streamDict;   // the dictionary of a stream: "Length" 0, "Filter" replaced
    bool maskValue;    // "V" prints as "******"
    bool filterWritten;
  };
  struct StreamData {
    std::vector<uint8_t> bytes;
    // Stays true for empty data; it decides between plain and hex output and whether a "Filter" is
    // written.
    bool text = true;
    bool truncated = false;
    vl_bytestring imageFilter;
  };

  // Writes scalars at once; containers push a frame.
  void Open(pdf_object* object, bool leadingSpace);
  void AppendFilter(const StreamData& data);
  void Step(Frame& frame);
  // Reaching the limit exactly already counts as full.
  bool Full() const { return out.size() >= options.textLimit; }

  std::u16string& out;
  // Held by reference, like the output string, so both must outlive the printer.
  const COV_DumpOptions& options;
  std::vector<Frame> stack;
  // Decoded data of the streams being printed, by stream.
  std::unordered_map<const pdf_object*, StreamData> streams;
};

void Printer::Open(pdf_object* object, bool leadingSpace) {
  if (leadingSpace) out += u' ';
  if (!object) {
    AppendAscii(out, "null");
    return;
  }
  switch (object->type) {
    case pdf_type_boolean:
    case pdf_type_number: {
      const vl_bytestring text = pdf_object::get_string(object);
      AppendLatin1(out, text.bytes(), static_cast<size_t>(text.get_length()));
      return;
    }
    case pdf_type_string: {
      const auto* string = static_cast<const pdf_object_string*>(object);
      vl_widestring text;
      if (ShowsAsText(string, text)) {
        AppendWide(out, text);
      } else {
        out += u'<';
        AppendHexBytes(out, string->bytes.bytes(), static_cast<size_t>(string->bytes.get_length()));
        out += u'>';
      }
      return;
    }
    case pdf_type_name:
      out += u'/';
      AppendWide(out, pdf_object::get_unicode_text(object));
      return;
    case pdf_type_reference:
      AppendNumber(out, static_cast<const pdf_object_reference*>(object)->ref_objnum);
      AppendAscii(out, " 0 R");
      return;
    case pdf_type_array:
      out += u'[';
      stack.push_back({Kind::Array, object, 0, false, false, false});
      return;
    case pdf_type_dictionary: {
      auto* dict = static_cast<pdf_object_dictionary*>(object);
      const bool mask = options.maskedValues.count(dict) != 0;
      AppendAscii(out, "<<");
      // Masking goes by the dictionary's address, so the options must hold pointers to the very
      // objects being printed.
      stack.push_back({Kind::Dictionary, object, pdf_object_dictionary::get_start_position(dict), false, mask, false});
      return;
    }
    case pdf_type_stream: {
      auto* stream = static_cast<pdf_object_stream*>(object);
      StreamData& data = streams[object];
      pdf_stream_acc acc;
      acc.set_output_limit(options.streamLimit);
      acc.load_all_data(stream);
      const uint64_t size = acc.get_size();
      const uint64_t shown = size < options.streamLimit ? size : options.streamLimit;
      // Either sign of excess counts: the accessor reports that it stopped early, or it returned
      // more than the limit, in which case only the first streamLimit bytes are copied.
      data.truncated = acc.is_truncated() || size > options.streamLimit;
      if (acc.get_data() && shown) data.bytes.assign(acc.get_data(), acc.get_data() + shown);
      // One zero byte or one byte from 128 up switches the whole stream to hex: 48 69 0A stays
      // text, 48 69 80 does not.
      for (uint8_t byte : data.bytes)
        if (byte == 0 || byte >= 128) data.text = false;
      data.imageFilter = acc.get_image_filter();
      // The tail goes on the stack before the dictionary, so the dictionary, being on top, is
      // finished first and "stream" follows its ">>".
      stack.push_back({Kind::StreamTail, object, 0, false, false, false});
      AppendAscii(out, "<<");
      pdf_object_dictionary* dict = stream->dict;
      // The frame holds the stream, not its dictionary, because Step looks up the decoded data by
      // stream. A null dict starts at position 0 and closes at once as "<< >>".
      stack.push_back({Kind::Dictionary, object,
                       dict ? pdf_object_dictionary::get_start_position(dict) : 0, true,
                       dict && options.maskedValues.count(dict) != 0, false});
      return;
    }
    default:
      AppendAscii(out, "null");
      return;
  }
}

// Describes the data as it is printed, in hex. If the accessor named an image filter, that one
// follows in the array, since filters are undone in order: with DCTDecode the entry reads
// [/ASCIIHexDecode /DCTDecode].
void Printer::AppendFilter(const StreamData& data) {
  AppendAscii(out, " /Filter ");
  if (data.imageFilter.is_empty()) {
    AppendAscii(out, "/ASCIIHexDecode");
    return;
  }
  AppendAscii(out, "[/ASCIIHexDecode /");
  AppendLatin1(out, data.imageFilter.bytes(), static_cast<size_t>(data.imageFilter.get_length()));
  out += u']';
}

void Printer::Step(Frame& frame) {
  if (frame.kind == Kind::Array) {
    auto* array = static_cast<pdf_object_array*>(frame.object);
    if (frame.position >= pdf_object_array::get_count(array)) {
      out += u']';
      stack.pop_back();
      return;
    }
    // The position moves on before Open, because a nested container pushed there may relocate this
    // frame.
    const int32_t index = frame.position++;
    if (index > 0) out += u' ';
    pdf_object* element = array->elements[index];
    // An element with its own number prints as a reference instead of being opened, which also
    // keeps cycles between numbered objects from being followed here.
    if (element && element->objnum != 0) {
      AppendNumber(out, element->objnum);
      AppendAscii(out, " 0 R");
    } else {
      Open(element, false);  // may push: frame is not used after this
    }
    return;
  }
  if (frame.kind == Kind::StreamTail) {
    const StreamData& data = streams[frame.object];
    AppendAscii(out, "stream\r\n");
    // The data takes at most what is left of the whole text's room.
    const size_t room = out.size() < options.textLimit ? options.textLimit - out.size() : 0;
    bool truncated = data.truncated;
    if (data.text) {
      const size_t shown = std::min(data.bytes.size(), room);
      truncated = truncated || shown < data.bytes.size();
      AppendLatin1(out, data.bytes.data(), shown);
    } else {
      // Each byte takes two digits, so a room of 10 characters allows 5 bytes.
      const size_t shown = std::min(data.bytes.size(), room / 2);
      truncated = truncated || shown < data.bytes.size();
      for (size_t i = 0; i < shown; ++i) {
        // Breaks the line before bytes 32, 64 and so on, giving 64 digits a line; the check on i
        // avoids an empty first line.
        if (i > 0 && i % 32 == 0) AppendAscii(out, "\r\n");
        AppendHexBytes(out, &data.bytes[i], 1);
      }
    }
    if (truncated) out += COV_STREAM_TRUNCATED;
    AppendAscii(out, "\r\nendstream");
    // Frees the decoded bytes as soon as they are written. The dictionary frame that also used
    // them was popped earlier.
    streams.erase(frame.object);
    stack.pop_back();
    return;
  }
  pdf_object_dictionary* dict = DictOf(frame.object);
  const StreamData* data = frame.streamDict ? &streams[frame.object] : nullptr;
  // Position 0 is the iteration's end mark as well as the start value for an empty dictionary.
  if (!dict || frame.position == 0) {
    // A stream whose data is not plain text names the hex encoding last
    // when its dictionary had no "Filter".
    if (data && !data->text && !frame.filterWritten) AppendFilter(*data);
    AppendAscii(out, " >>");
    stack.pop_back();
    return;
  }
  vl_bytestring_view key;
  pdf_object* value = nullptr;
  // Moves frame.position to the next entry, so the frame is up to date before Open can push.
  pdf_object_dictionary::get_next(dict, frame.position, key, value);
  if (data && key == vl_bytestring_view("Filter")) {
    frame.filterWritten = true;
    // For text data the entry is dropped, because the bytes that follow are already decoded; for
    // hex data the replacement is written in the same place.
    if (!data->text) AppendFilter(*data);
    return;
  }
  AppendAscii(out, " /");
  AppendLatin1(out, reinterpret_cast<const uint8_t*>(key.data()), static_cast<size_t>(key.length));
  if (data && key == vl_bytestring_view("Length")) {
    AppendAscii(out, " 0");
  } else if (frame.maskValue && key == vl_bytestring_view("V")) {
    AppendAscii(out, " ******");
  } else if (value && value->objnum != 0) {
    out += u' ';
    AppendNumber(out, value->objnum);
    AppendAscii(out, " 0 R");
  } else {
    Open(value, true);  // may push: frame is not used after this
  }
}

// Runs one step at a time and tests the cap before each, so the text can pass the limit by what a
// single step writes. Both ways out leave the stack empty, which lets the same printer take the
// next object.
bool Printer::Print(pdf_object* object, bool leadingSpace) {
  Open(object, leadingSpace);
  while (!stack.empty()) {
    if (Full()) {
      stack.clear();
      streams.clear();
      return false;
    }
    Step(stack.back());
  }
  return !Full();
}

// The objects to print from a root, in depth-first pre-order.
void Collect(pdf_object* root, std::vector<pdf_object*>& list) {
  std::unordered_set<uint32_t> visited;
  if (root && root->objnum != 0) {
    list.push_back(root);
    visited.insert(root->objnum);
  }
  const vl_bytestring rootType = TypeOf(root);
  // Decides which typed dictionaries end a branch. From an annotation, a link to its page is not
  // followed; from a page, other pages are but the catalog is not; from the catalog nothing is
  // held back.
  auto stops = [&rootType](const vl_bytestring& type) {
    if (rootType == "Catalog") return false;
    if (type == "Catalog") return true;
    return rootType != "Page" && type == "Page";
  };
  // Children are pushed in reverse so that they come off in order.
  std::vector<pdf_object*> pending;
  auto pushChildren = [&pending](pdf_object* container) {
    const size_t mark = pending.size();
    if (pdf_object_dictionary* dict = DictOf(container)) {
      for (int32_t position = pdf_object_dictionary::get_start_position(dict); position != 0;) {
        vl_bytestring_view key;
        pdf_object* value = nullptr;
        pdf_object_dictionary::get_next(dict, position, key, value);
        pending.push_back(value);
      }
    } else if (pdf_object_array* array = pdf_as_array(container)) {
      for (int32_t i = 0; i < pdf_object_array::get_count(array); ++i) pending.push_back(array->elements[i]);
    }
    // Only the newly added part is reversed. Children A, B, C are stored as C, B, A, so A comes
    // off first and its own children land above B, which gives pre-order.
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(mark), pending.end());
  };
  pushChildren(root);
  while (!pending.empty()) {
    pdf_object* value = pending.back();
    pending.pop_back();
    if (!value) continue;
    pdf_object* object = pdf_object::get_direct(value);
    // The visited numbers stop cycles such as a child pointing back to its parent, and keep a
    // shared object from being listed twice.
    if (!object || (object->objnum != 0 && visited.count(object->objnum))) continue;
    if (DictOf(object)) {
      if (stops(TypeOf(object))) continue;
    }
    if (object->objnum != 0) {
      list.push_back(object);
      visited.insert(object->objnum);
    }
    pushChildren(object);
  }
}

// "N 0 obj", the text, "endobj" and the line break after it.
bool PrintObject(Printer& printer, std::u16string& out, pdf_object* object, uint32_t objnum,
                 const COV_DumpOptions& options) {
  AppendNumber(out, objnum);
  AppendAscii(out, " 0 obj\r\n");
  bool room = true;
  if (pdf_as_stream(object) && options.maskedStreams.count(objnum))
    AppendAscii(out, "******");
  else
    room = printer.Print(object, false);
  if (!room) return false;
  AppendAscii(out, "\r\nendobj\r\n\r\n");
  return out.size() < options.textLimit;
}

}  // namespace

bool COV_IsDisplayable(char32_t c) {
  // Inclusive ranges. 0x41 lies in the first; 0xE9 falls in the gap between 0x7E and 0x0100, so a
  // string containing it shows as hex.
  static constexpr char32_t kRanges[][2] = {
      {0x0000, 0x007E}, {0x0100, 0x024F}, {0x0370, 0x04FF}, {0x0590, 0x06FF}, {0x0E00, 0x0E7F}, {0x1100, 0x11FF},
      {0x1F00, 0x206F}, {0x2E80, 0x2EFF}, {0x3000, 0x30FF}, {0x3130, 0x318F}, {0x31F0, 0x4DB5}, {0x4E00, 0x9FFF},
      {0xAC00, 0xD7AF}, {0xE7C7, 0xE7F3}, {0xF900, 0xFAFF}, {0xFB50, 0xFEFC}, {0xFF00, 0xFFEF}};
  for (const auto& range : kRanges)
    if (c >= range[0] && c <= range[1]) return true;
  return false;
}

// A null root selects the whole file, so a caller that failed to find its root must not pass the
// null on. The document is used only in that case; with both null the text is empty.
std::u16string COV_Dump(pdf_object* root, pdf_document* document, const COV_DumpOptions& options) {
  std::u16string out;
  Printer printer(out, options);
  if (!root) {
    if (!document) return out;
    const uint32_t last = document->get_last_objnum();
    for (uint32_t n = 1; n <= last; ++n) {
      pdf_object* object = document->get_indirect_object(n);
      // Numbers that yield no object are skipped without a trace in the text.
      if (!object) continue;
      if (!PrintObject(printer, out, object, n, options)) {
        out += COV_DUMP_TRUNCATED;
        return out;
      }
    }
    return out;
  }
  std::vector<pdf_object*> list;
  Collect(root, list);
  for (pdf_object* object : list) {
    if (!PrintObject(printer, out, object, object->objnum, options)) {
      out += COV_DUMP_TRUNCATED;
      return out;
    }
  }
  return out;
}
