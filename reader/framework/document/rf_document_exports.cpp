/*
 * Turns a document's object tree into readable PDF text, prunes its Info dictionary and adds a
 * bitmap as a page. The text side recurses from WriteValue through dictionaries, arrays and
 * streams, and WriteMember stops it at registered objects by writing a reference, so each numbered
 * object is written in full only under its own number. RF_WriteTextPdf drives this number by
 * number and notes buffer offsets for the cross-reference table. The image side builds an image
 * stream, registers it with the document, then places it on a new page and regenerates that page's
 * content.
 */
#include "reader/framework/document/rf_document_exports.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_memory.h"
#include "engine/codec/vl_jbig2.h"
#include "engine/codec/vl_jpeg.h"
#include "engine/graphics/vl_dib.h"
#include "engine/pdf/pdf_image.h"
#include "engine/pdf/pdf_page.h"
#include "engine/render/pdf_content_generator.h"
#include "engine/render/pdf_pageobject.h"
#include "engine/base/vl_bytestring.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_parser.h"
#include "engine/pdf/pdf_stream_acc.h"

namespace {

// Appends through one flag: the first refusal is remembered.
class Writer {
 public:
  explicit Writer(vl_binary_buf& buffer) : out(buffer) {}
  // The append comes before "&& ok", so later pieces are still tried after a refusal while the
  // flag stays false. Callers can chain writes and test ok once at the end.
  Writer& operator<<(vl_bytestring_view text) {
    ok = out.append_view(text) && ok;
    return *this;
  }
  Writer& operator<<(const char* text) { return *this << vl_bytestring_view(text); }
  Writer& operator<<(uint32_t number) { return *this << std::to_string(number).c_str(); }
  void Bytes(const uint8_t* data, uint32_t size) { ok = out.append_bytes(data, size) && ok; }
  vl_binary_buf& out;
  bool ok = true;
};

// "#xx" for every byte outside the printable regular characters.
void WriteName(Writer& w, vl_bytestring_view name) {
  // The name "A B" becomes "/A#20B", since a space is 0x20 and below 0x21. "#" itself is escaped
  // too, or a reader would take it for the start of an escape.
  static const char kHex[] = "0123456789ABCDEF";
  std::string text = "/";
  for (int32_t i = 0; i < name.get_length(); ++i) {
    const uint8_t byte = static_cast<uint8_t>(name.data()[i]);
    const char type = pdf_char_type(byte);
    if (byte >= 0x80 || byte < 0x21 || byte == '#' || type == 'W' || type == 'D') {
      text += '#';
      text += kHex[byte >> 4];
      text += kHex[byte & 15];
    } else {
      text += static_cast<char>(byte);
    }
  }
  // A zero byte has become "#00" by now, so the C string cannot end early.
  w << text.c_str();
}

void WriteValue(Writer& w, const pdf_object* value, bool leadingSpace);

void WriteReference(Writer& w, uint32_t objnum) { w << objnum << " 0 R"; }

// An element or entry value: a registered object by reference.
void WriteMember(Writer& w, const pdf_object* value, bool leadingSpace) {
  // Stopping at objects with a number also keeps cycles, such as a page and its parent, from
  // recursing without end. A reference object is let through, because WriteValue writes the number
  // of its target, not its own.
  if (value && value->objnum != 0 && value->type != pdf_type_reference) {
    if (leadingSpace) w << " ";
    WriteReference(w, value->objnum);
    return;
  }
  WriteValue(w, value, leadingSpace);
}

void WriteDictionary(Writer& w, const pdf_object_dictionary* dict) {
  w << "<<";
  // A position of 0 ends the walk, also for an empty dictionary; get_next moves the position on.
  for (int32_t position = pdf_object_dictionary::get_start_position(dict); position;) {
    vl_bytestring_view key;
    pdf_object* value = nullptr;
    pdf_object_dictionary::get_next(dict, position, key, value);
    w << " ";
    WriteName(w, key);
    WriteMember(w, value, true);
  }
  w << " >>";
}

// Decodes the data first, because the dictionary written before it depends on the outcome: plain
// or hex, which filters remain, and the final length.
void WriteStream(Writer& w, const pdf_object_stream* stream) {
  pdf_stream_acc data;
  data.load_all_data(stream);
  const uint8_t* bytes = data.get_data();
  // Without data the size is 0, the scan below finds nothing above ASCII, and an empty stream with
  // "Length" 0 is written.
  const uint32_t size = bytes ? data.get_size() : 0;
  // Data the engine left encoded (an image filter) is never written plain.
  const bool imageFilter = !data.get_image_filter().is_empty();
  bool ascii = !imageFilter;
  for (uint32_t i = 0; i < size && ascii; ++i) ascii = bytes[i] < 0x80;
  std::vector<uint8_t> hex;
  if (!ascii) {
    static const char kHex[] = "0123456789ABCDEF";
    // Two digits a byte, two characters of line break per 32 bytes, and room for the end mark. 100
    // bytes need 200 digits, 3 breaks (6) and ">", 207 in all; 209 are reserved.
    hex.reserve(size_t(size) * 2 + size / 16 + 3);
    for (uint32_t i = 0; i < size; ++i) {
      if (i && i % 32 == 0) {
        hex.push_back('\r');
        hex.push_back('\n');
      }
      hex.push_back(static_cast<uint8_t>(kHex[bytes[i] >> 4]));
      hex.push_back(static_cast<uint8_t>(kHex[bytes[i] & 15]));
    }
    hex.push_back('>');
  }
  // Counts the characters really written, so for hex it includes the line breaks and the ">".
  const uint32_t length = ascii ? size : static_cast<uint32_t>(hex.size());
  // The copy of the dictionary: its entries, then the filters and length of
  // what follows; parameters of the filters undone would name others.
  w << "<<";
  for (int32_t position = pdf_object_dictionary::get_start_position(stream->dict); position;) {
    vl_bytestring_view key;
    pdf_object* value = nullptr;
    pdf_object_dictionary::get_next(stream->dict, position, key, value);
    // These three are written anew below where needed; copying them as well would give the
    // dictionary duplicate keys that describe the old encoding.
    if (key == vl_bytestring_view("Length") || key == vl_bytestring_view("Filter") ||
        key == vl_bytestring_view("DecodeParms"))
      continue;
    w << " ";
    WriteName(w, key);
    WriteMember(w, value, true);
  }
  // The parameter array runs parallel to the filter array: null stands for ASCIIHexDecode, the
  // second element for the image filter.
  if (imageFilter && data.get_image_params()) {
    w << " /DecodeParms [null";
    WriteMember(w, data.get_image_params(), true);
    w << "]";
  }
  if (!ascii) {
    if (imageFilter) {
      // A reader applies filters in array order, so the hex layer, put on last, has to be named
      // first.
      w << " /Filter [/ASCIIHexDecode ";
      WriteName(w, data.get_image_filter().view());
      w << "]";
    } else {
      w << " /Filter /ASCIIHexDecode";
    }
  }
  // The data starts right after this line break. The break before "endstream" is not part of
  // "Length".
  w << " /Length " << length << " >>stream\r\n";
  if (ascii) w.Bytes(bytes, size);
  else w.Bytes(hex.data(), static_cast<uint32_t>(hex.size()));
  w << "\r\nendstream";
}

// Writes the value itself even if it is registered, unlike WriteMember. A null pointer comes out
// as "null", so an array or dictionary keeps its shape.
void WriteValue(Writer& w, const pdf_object* value, bool leadingSpace) {
  if (leadingSpace) w << " ";
  if (!value) {
    w << "null";
    return;
  }
  switch (value->type) {
    case pdf_type_null: w << "null"; break;
    case pdf_type_boolean: w << (static_cast<const pdf_object_boolean*>(value)->value ? "true" : "false"); break;
    case pdf_type_number: {
      const auto* number = static_cast<const pdf_object_number*>(value);
      if (number->is_integer) w << std::to_string(number->integer).c_str();
      else w << vl_bytestring::format_float(number->real).view();
      break;
    }
    case pdf_type_string: {
      const auto* string = static_cast<const pdf_object_string*>(value);
      // The string's own hex flag is handed on, so it is encoded in the notation it is marked
      // with.
      w << pdf_encode_string(string->bytes.view(), string->hex != 0).view();
      break;
    }
    case pdf_type_name: WriteName(w, static_cast<const pdf_object_name*>(value)->name.view()); break;
    case pdf_type_array: {
      const auto* array = static_cast<const pdf_object_array*>(value);
      w << "[";
      for (int32_t i = 0; i < array->elements.get_size(); ++i) WriteMember(w, array->elements[i], i > 0);
      w << "]";
      break;
    }
    case pdf_type_dictionary: WriteDictionary(w, static_cast<const pdf_object_dictionary*>(value)); break;
    case pdf_type_reference: WriteReference(w, static_cast<const pdf_object_reference*>(value)->ref_objnum); break;
    case pdf_type_stream: WriteStream(w, static_cast<const pdf_object_stream*>(value)); break;
    default: break;
  }
}

}  // namespace

bool RF_WriteTextPdfValue(const pdf_object* value, bool leadingSpace, vl_binary_buf& out) {
  Writer w(out);
  WriteValue(w, value, leadingSpace);
  return w.ok;
}

bool RF_WriteTextPdfObject(const pdf_object* object, uint32_t objnum, vl_binary_buf& out) {
  Writer w(out);
  w << objnum << " 0 obj\r\n";
  // The object carries a number, so going through WriteMember here would write only a reference to
  // itself.
  WriteValue(w, object, false);
  w << "\r\nendobj\r\n";
  return w.ok;
}

// The offsets are sizes of the buffer, so they are true file positions only if it is empty on
// entry. Without a catalog nothing is written.
bool RF_WriteTextPdf(pdf_document* document, vl_binary_buf& out) {
  pdf_object_dictionary* catalog = document ? document->get_root() : nullptr;
  if (!catalog) return false;
  Writer w(out);
  const pdf_parser* parser = document->get_parser();
  // The version is held as ten times its value: 17 gives "1.7". It is also the fallback without a
  // parser or with no version known.
  const int32_t version = parser && parser->get_file_version() > 0 ? parser->get_file_version() : 17;
  char header[32];
  std::snprintf(header, sizeof header, "%%PDF-%d.%d\r\n", version / 10, version % 10);
  w << header;
  const uint32_t last = document->get_last_objnum();
  // Indexed by object number, with 0 meaning free. No object can have offset 0, because the header
  // comes first.
  std::vector<uint32_t> offsets(size_t(last) + 1, 0);
  for (uint32_t number = 1; number <= last; ++number) {
    const pdf_object* object = document->get_indirect_object(number);
    if (!object) continue;
    // The blank line goes out before the offset is taken, so the offset points at the object
    // number itself.
    w << "\r\n";
    offsets[number] = out.size;
    // The object is written through a Writer of its own, whose refusal this one would not notice;
    // hence the direct check.
    if (!RF_WriteTextPdfObject(object, number, out)) return false;
  }
  // A table with the offsets; free numbers are linked from entry 0.
  const uint32_t xref = out.size + 2;
  // The line break written first is the 2 added to xref, so "startxref" points at the word "xref".
  w << "\r\nxref\r\n0 " << (last + 1) << "\r\n";
  // Finds the next free number, or 0 at the end of the chain. With last 5 and objects 1, 3 and 4,
  // entry 0 links to 2, 2 to 5 and 5 back to 0.
  auto nextFree = [&offsets, last](uint32_t from) {
    for (uint32_t n = from + 1; n <= last; ++n)
      if (!offsets[n]) return n;
    return 0u;
  };
  // An entry has to be exactly 20 bytes, line break included, since readers compute its place from
  // the number; with the closing zero it takes 21 here.
  char line[24];
  std::snprintf(line, sizeof line, "%010u 65535 f\r\n", nextFree(0));
  w << line;
  for (uint32_t number = 1; number <= last; ++number) {
    if (offsets[number]) std::snprintf(line, sizeof line, "%010u 00000 n\r\n", offsets[number]);
    else std::snprintf(line, sizeof line, "%010u 00001 f\r\n", nextFree(number));
    w << line;
  }
  w << "trailer\r\n<</Size " << (last + 1) << " /Root " << catalog->objnum << " 0 R>>\r\nstartxref\r\n" << xref
    << "\r\n%%EOF\r\n";
  return w.ok;
}

bool RF_ClearCustomInfoEntries(pdf_document* document) {
  pdf_object_dictionary* info = document ? document->get_info() : nullptr;
  if (!info) return false;
  static const char* const kKept[] = {"Title", "Author", "Subject", "Keywords", "CreationDate", "Creator"};
  // Keys are collected as copies and removed after the walk, since removing entries during it
  // would disturb the position and the key views. "Producer" and "ModDate" are not on the kept
  // list and go too.
  std::vector<std::string> drop;
  for (int32_t position = pdf_object_dictionary::get_start_position(info); position;) {
    vl_bytestring_view key;
    pdf_object* value = nullptr;
    pdf_object_dictionary::get_next(info, position, key, value);
    bool kept = false;
    for (const char* name : kKept) kept = kept || key == vl_bytestring_view(name);
    if (!kept) drop.emplace_back(reinterpret_cast<const char*>(key.data()), size_t(key.get_length()));
  }
  for (const std::string& key : drop)
    pdf_object_dictionary::remove_at(info, vl_bytestring_view(key.c_str(), static_cast<int32_t>(key.size())));
  if (!drop.empty()) pdf_object::set_modified(info);
  return !drop.empty();
}

namespace {

RF_Jbig2Encoder g_jbig2Encoder = nullptr;

// The dictionary and data of a one-bit bitmap as a JBIG2 image; null when
// it cannot be encoded.
pdf_object_stream* Jbig2ImageStream(pdf_document* document, const vl_dib* image) {
  const int32_t width = image->width, height = image->height;
  // All outputs start as null, so both can be released whatever the encoder filled in. They are
  // released with vl_free, so a replacement encoder has to allocate to match.
  uint8_t* data = nullptr;
  uint32_t size = 0;
  uint8_t* globals = nullptr;
  uint32_t globalsSize = 0;
  RF_Jbig2Encoder encode = g_jbig2Encoder ? g_jbig2Encoder : &vl_jbig2_encode_bitmap;
  if (!encode(image->get_buffer(), width, height, image->pitch, &data, &size, &globals, &globalsSize) || !data) {
    vl_free(data);
    vl_free(globals);
    return nullptr;
  }
  pdf_object_dictionary* dict = pdf_new_dictionary();
  if (!dict) {
    vl_free(data);
    vl_free(globals);
    return nullptr;
  }
  (void)pdf_object_dictionary::set_at_name(dict, "Type", vl_bytestring("XObject"));
  (void)pdf_object_dictionary::set_at_name(dict, "Subtype", vl_bytestring("Image"));
  (void)pdf_object_dictionary::set_at_integer(dict, "Width", width);
  (void)pdf_object_dictionary::set_at_integer(dict, "Height", height);
  (void)pdf_object_dictionary::set_at_integer(dict, "BitsPerComponent", 1);
  // An image mask takes its colour from the fill: a colour space is not allowed with it.
  if ((image->get_format() >> 8) == 1) (void)pdf_object_dictionary::set_at_boolean(dict, "ImageMask", true);
  else (void)pdf_object_dictionary::set_at_name(dict, "ColorSpace", vl_bytestring("DeviceGray"));
  (void)pdf_object_dictionary::set_at_name(dict, "Filter", vl_bytestring("JBIG2Decode"));
  // "Decode" [1 0] swaps the two sample values: 0 is shown as 1, and 1 as 0.
  if (pdf_object_array* decode = pdf_new_array()) {
    (void)pdf_object_array::add_integer(decode, 1);
    (void)pdf_object_array::add_integer(decode, 0);
    (void)pdf_object_dictionary::set_at(dict, "Decode", decode);
  }
  if (globals && globalsSize) {
    // The region refers to segments of the global data: an image without
    // them could not be decoded, so none is made.
    pdf_object_dictionary* globalsDict = pdf_new_dictionary();
    // A stream that was made owns the global data and its dictionary; if it fails, both are still
    // released here.
    pdf_object_stream* globalsStream = globalsDict ? pdf_new_stream(globals, static_cast<int32_t>(globalsSize), globalsDict) : nullptr;
    if (!globalsStream) {
      if (globalsDict) pdf_object::destroy(globalsDict);
      vl_free(globals);
    } else {
      (void)pdf_object_dictionary::set_at_integer(globalsDict, "Length", static_cast<int32_t>(globalsSize));
    }
    // A number of 0 means the document did not take the stream. It then runs on through parms and
    // referenced, so one test below covers each failure.
    const uint32_t number = globalsStream ? document->add_indirect_object(globalsStream) : 0;
    if (globalsStream && !number) pdf_object::destroy(globalsStream);  // not taken by the document
    pdf_object_dictionary* parms = number ? pdf_new_dictionary() : nullptr;
    const bool referenced = parms && pdf_object_dictionary::set_at_reference(parms, "JBIG2Globals", document, number);
    if (parms && !referenced) pdf_object::destroy(parms);
    // set_at releases what it cannot store.
    if (!referenced || !pdf_object_dictionary::set_at(dict, "DecodeParms", parms)) {
      pdf_object::destroy(dict);
      vl_free(data);
      return nullptr;
    }
  } else {
    vl_free(globals);
  }
  (void)pdf_object_dictionary::set_at_integer(dict, "Length", static_cast<int32_t>(size));
  // On success the stream owns data and dict; otherwise both are still this function's to release.
  pdf_object_stream* stream = pdf_new_stream(data, static_cast<int32_t>(size), dict);
  if (!stream) {
    pdf_object::destroy(dict);
    vl_free(data);
  }
  return stream;
}

// Other bitmaps: the 32-bit kinds through the engine's image writer, the
// rest as JPEG (an 8-bit bitmap as RGB first).
pdf_object_stream* PlainImageStream(pdf_document* document, const vl_dib* source) {
  // Keeps the converted copy alive until the return, as image may point into it.
  vl_dib_holder converted;
  const vl_dib* image = source;
  if (source->bpp == 8) {
    converted.reset(source->clone_convert(VL_DIB_RGB));
    if (!converted) return nullptr;
    image = converted.get();
  }
  pdf_object_dictionary* dict = pdf_new_dictionary();
  pdf_object_stream* stream = dict ? pdf_new_stream(nullptr, 0, dict) : nullptr;
  if (!stream) {
    if (dict) pdf_object::destroy(dict);
    return nullptr;
  }
  pdf_image writer(document);
  // The stream is only lent to the writer and is detached again before the writer goes out of
  // scope, so that it stays the caller's.
  writer.stream = stream;
  const int32_t format = image->get_format();
  if (format == 0x20 || format == 0x220 || format == 0x420) {
    writer.set_image(image);
  } else if (image->bpp >= 8 && image->palette_size() == 0) {
    uint8_t* jpeg = nullptr;
    uint32_t size = 0;
    if (vl_jpeg_encode(image, &jpeg, &size)) writer.set_jpeg_image(jpeg, size);
    vl_free(jpeg);
  }
  writer.stream = nullptr;
  // "Width" serves as the sign of success: it is missing when neither branch applied, as for a
  // bitmap with a palette, or when the encoding failed.
  if (!pdf_object_dictionary::key_exist(stream->dict, "Width")) {
    pdf_object::destroy(stream);
    return nullptr;
  }
  return stream;
}

}  // namespace

void RF_SetJbig2Encoder(RF_Jbig2Encoder encoder) { g_jbig2Encoder = encoder; }

bool RF_InsertImagePage(pdf_document* document, int32_t index, const vl_dib* image) {
  // Checked before the page is made, so bad input leaves the document unchanged; later failures
  // leave the new page in place.
  if (!document || !image || image->width <= 0 || image->height <= 0) return false;
  pdf_object_dictionary* pageDict = document->create_new_page(index);
  if (!pageDict) return false;
  const float width = static_cast<float>(image->width), height = static_cast<float>(image->height);
  (void)pdf_object_dictionary::set_at_rect(pageDict, "MediaBox", vl_float_rect(0, width, 0, height));
  pdf_object_stream* stream = image->bpp == 1 ? Jbig2ImageStream(document, image) : PlainImageStream(document, image);
  if (!stream) return false;
  if (!document->add_indirect_object(stream)) {
    pdf_object::destroy(stream);  // not taken by the document
    return false;
  }
  pdf_image* loaded = document->load_image(stream);
  if (!loaded) return false;
  pdf_page page;
  page.load(document, pageDict, false);
  page.parse_content();
  auto* object = vl_new<pdf_pageobject_image>();
  if (!object) return false;
  object->image = loaded;
  // Images are drawn in the unit square. For 300 by 200 pixels the matrix takes the corner (1, 1)
  // to (300, 200), which fills the "MediaBox". The box is updated after it, as it depends on the
  // matrix.
  object->matrix = vl_matrix(width, 0, 0, height, 0, 0);
  object->update_box();
  page.objects.add_tail(object);
  pdf_content_generator generator(&page);
  return generator.generate_content();
}
