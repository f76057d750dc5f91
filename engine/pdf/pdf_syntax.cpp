/*
 * Reads PDF words and objects through one sliding window over the file. read_word() leaves its
 * word in word_buffer, and the object readers choose from it which value follows, calling
 * get_object() again for nested members. That buffer and position are shared state: a nested read
 * overwrites both, so a word still needed is copied first and a position to return to is saved.
 * Looking ahead means reading on and then setting position back. The searches at the end walk the
 * same window byte by byte; find_tag() among them serves the repair of stream lengths.
 */
#include "engine/pdf/pdf_syntax.h"

#include <cstring>

#include "engine/base/pdf_module_mgr.h"
#include "engine/base/vl_basic_array.h"
#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream.h"
#include "engine/pdf/pdf_crypthandler.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_object.h"

namespace {

// Falls back to 512 bytes when there is no module manager or its read_buffer_size is not positive.
int32_t default_window_size() {
  if (g_vl_context && g_vl_context->pdf_modules && g_vl_context->pdf_modules->read_buffer_size > 0) {
    return g_vl_context->pdf_modules->read_buffer_size;
  }
  return 512;
}

// The value 0 to 15, or -1 for any other byte, which read_hex_string() uses to skip it.
int hex_digit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decides both where a name after "/" ends and whether a found keyword stands alone, so a change
// here affects tokenizing and searching alike.
bool is_n_or_r(uint8_t c) {
  char k = pdf_char_type(c);
  return k == 'N' || k == 'R';
}

// The object number of a reference: the word's leading decimal digits.
uint32_t leading_digits(vl_bytestring_view word) {
  // Stops at the first byte that is no digit, so "12.5" gives 12 and a word without a leading
  // digit gives 0.
  uint32_t value = 0;
  for (int32_t i = 0; i < word.length; ++i) {
    uint8_t c = word.bytes()[i];
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The sum is formed in 64 bits, so a large stream length cannot wrap a position round to a
// negative one; it sticks at the int32 limits instead.
int32_t clamp_add(int32_t position, int64_t delta) {
  int64_t sum = int64_t{position} + delta;
  if (sum > INT32_MAX) return INT32_MAX;
  if (sum < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(sum);
}

}  // namespace

// A failed allocation leaves window_size at 0 and window null, which is_valid() reports and
// load_window() refuses.
pdf_syntax_parser::pdf_syntax_parser() {
  window_size = default_window_size();
  window = static_cast<uint8_t*>(vl_alloc(static_cast<size_t>(window_size)));
  if (!window) window_size = 0;
}

pdf_syntax_parser::~pdf_syntax_parser() { vl_free(window); }

// The fields are set even when the result is false. An empty file also gives false, because
// load_window() refuses index 0 when file_length is 0.
bool pdf_syntax_parser::attach(vli_stream_reader* reader, int32_t offset, int32_t length) {
  file_reader = reader;
  header_offset = offset;
  file_length = length >= 0 ? length : (reader ? reader->get_size() : 0);
  position = 0;
  window_start = 0;
  window_filled = 0;
  if (!reader || !window) return false;
  return load_window(0, false);
}

// file_index counts from the start of the file, not from the header. A forward load starts the
// window at that index, a backward load ends it there, and both are shifted to stay inside the
// file. With a 512-byte window and 1000 bytes of file, forward from 900 loads 488 to 999, and
// backward from 700 loads 189 to 700.
bool pdf_syntax_parser::load_window(int32_t file_index, bool backward) {
  if (!file_reader || !window || file_index < 0 || file_index >= file_length) return false;
  int32_t n = window_size < file_length ? window_size : file_length;
  int32_t start = backward ? file_index - window_size + 1 : file_index;
  if (start < 0) start = 0;
  if (int64_t{start} + n > file_length) start = file_length - n;
  if (!file_reader->read_block(start, window, n)) {
    // The failed read may have overwritten part of the window, so none of it counts as loaded any
    // more.
    window_filled = 0;
    return false;
  }
  window_start = start;
  window_filled = n;
  return true;
}

// The slow path of get_char_at(), reached for bytes outside the window and for positions outside
// the file; hence the range check is made again before loading.
bool pdf_syntax_parser::get_char_loading(int32_t pos, uint8_t& byte) {
  int64_t index = int64_t{header_offset} + pos;
  if (pos < 0 || index < 0 || index >= file_length) return false;
  auto i = static_cast<int32_t>(index);
  if (i < window_start || i >= window_start + window_filled) {
    if (!load_window(i, false)) return false;
  }
  byte = window[i - window_start];
  return true;
}

bool pdf_syntax_parser::get_char_backward(uint8_t& byte) {
  // Reads the byte at position; backward scans keep the window ending there.
  int64_t index = int64_t{header_offset} + position;
  if (position < 0 || index < 0 || index >= file_length) return false;
  auto i = static_cast<int32_t>(index);
  if (i < window_start || i >= window_start + window_filled) {
    // A forward load would start the window at this byte, and the next step down would need
    // another load.
    if (!load_window(i, true)) return false;
  }
  byte = window[i - window_start];
  return true;
}

// Skips white space and comments, then reads one word and leaves position right after it. A length
// of 0 means the data ended before a word began. Delimiters form words of one byte, except "<<",
// ">>" and a name, which keeps its "/". word_is_number only says that the bytes are all numeric
// characters; it does not check that they form a valid number.
void pdf_syntax_parser::read_word() {
  word_length = 0;
  word_is_number = true;
  comment_seen = false;
  uint8_t ch = 0;
  for (;;) {
    if (!get_next_char(ch)) {
      word_buffer[0] = 0;
      word_is_number = false;
      return;
    }
    if (pdf_is_white(ch)) continue;
    if (ch == '%') {
      comment_seen = true;
      for (;;) {
        if (!get_next_char(ch)) {
          word_buffer[0] = 0;
          word_is_number = false;
          return;
        }
        if (ch == '\r' || ch == '\n') break;
      }
      continue;
    }
    break;
  }
  auto append = [this](uint8_t c) {
    // Bytes past max_word_length are dropped but still consumed, so an overlong word ends at its
    // true end. The buffer has one byte more for the closing NUL.
    if (word_length < max_word_length) word_buffer[word_length++] = static_cast<char>(c);
  };
  if (pdf_is_delimiter(ch)) {
    word_is_number = false;
    append(ch);
    if (ch == '/') {
      for (;;) {
        if (!get_next_char(ch)) break;
        if (!is_n_or_r(ch)) {
          // The byte that ended the name belongs to the next word. At the end of data nothing was
          // consumed, so the other exit does not step back.
          --position;
          break;
        }
        append(ch);
      }
    } else if (ch == '<' || ch == '>') {
      uint8_t next = 0;
      if (get_next_char(next)) {
        if (next == ch) {
          append(next);
        } else {
          // For "<4A>" the word is "<" and the "4" is given back, so that read_hex_string() starts
          // at the first digit.
          --position;
        }
      }
    }
    word_buffer[word_length] = 0;
    return;
  }
  append(ch);
  if (!pdf_is_numeric(ch)) word_is_number = false;
  for (;;) {
    if (!get_next_char(ch)) break;
    if (pdf_is_delimiter(ch) || pdf_is_white(ch)) {
      --position;
      break;
    }
    append(ch);
    if (!pdf_is_numeric(ch)) word_is_number = false;
  }
  word_buffer[word_length] = 0;
}

vl_bytestring pdf_syntax_parser::get_next_word(bool* is_number) {
  read_word();
  if (is_number) *is_number = word_length > 0 && word_is_number;
  return vl_bytestring(last_word());
}

// Takes LF, CR or CR LF as one line end; a byte after CR that is not LF is given back.
void pdf_syntax_parser::to_next_line() {
  uint8_t ch = 0;
  for (;;) {
    if (!get_next_char(ch)) return;
    if (ch == '\n') return;
    if (ch == '\r') {
      if (get_next_char(ch) && ch != '\n') --position;
      return;
    }
  }
}

// Decrypts in place. Strings nested in arrays and dictionaries arrive with the numbers of the
// object that encloses them, since the readers pass objnum and gen down unchanged.
void pdf_syntax_parser::decrypt_string(vl_bytestring& bytes, uint32_t objnum, uint32_t gen) {
  if (crypt_handler && !bytes.is_empty()) (void)crypt_handler->decrypt(objnum, gen, bytes);
}

// A state machine over the bytes after "(". It ends at the ")" that matches no inner "(", and
// inner pairs are kept in the text. When the data ends first, what was gathered so far is
// returned.
vl_bytestring pdf_syntax_parser::read_string() {
  enum { normal, escape, octal, after_cr } state = normal;
  vl_binary_buf out;
  int32_t nesting = 0;
  int32_t code = 0;
  int32_t digits = 0;
  uint8_t ch = 0;
  bool done = false;
  while (!done && get_next_char(ch)) {
    // Set when a byte only ended the previous state and still has to be handled in the normal one,
    // such as the ")" right after "\5".
    bool again = true;
    while (again) {
      again = false;
      switch (state) {
        case normal:
          if (ch == ')') {
            if (nesting == 0) {
              done = true;
              break;
            }
            --nesting;
            out.append_byte(ch);
          } else if (ch == '(') {
            ++nesting;
            out.append_byte(ch);
          } else if (ch == '\\') {
            state = escape;
          } else {
            out.append_byte(ch);
          }
          break;
        case escape:
          state = normal;
          // A backslash before a line end joins the two lines: nothing is stored, and after_cr
          // also swallows the LF of a CR LF.
          if (ch == '\n') break;
          if (ch == '\r') {
            state = after_cr;
            break;
          }
          if (ch >= '0' && ch <= '7') {
            code = ch - '0';
            digits = 1;
            state = octal;
            break;
          }
          switch (ch) {
            case 'b':
              out.append_byte('\b');
              break;
            case 'f':
              out.append_byte('\f');
              break;
            case 'n':
              out.append_byte('\n');
              break;
            case 'r':
              out.append_byte('\r');
              break;
            case 't':
              out.append_byte('\t');
              break;
            default:
              // Any other byte stands for itself without its backslash. An escaped parenthesis
              // lands here and so does not change nesting.
              out.append_byte(ch);
          }
          break;
        case octal:
          if (ch >= '0' && ch <= '7') {
            code = code * 8 + (ch - '0');
            if (++digits == 3) {
              // Three digits can exceed a byte: "\053" gives 43, while "\777" gives 511 and is cut
              // to 255.
              out.append_byte(static_cast<uint8_t>(code & 0xFF));
              state = normal;
            }
          } else {
            out.append_byte(static_cast<uint8_t>(code & 0xFF));
            state = normal;
            again = true;
          }
          break;
        case after_cr:
          state = normal;
          if (ch != '\n') again = true;
          break;
      }
    }
  }
  // The data ended inside an octal escape of one or two digits, whose value has not been stored
  // yet.
  if (!done && state == octal) out.append_byte(static_cast<uint8_t>(code & 0xFF));
  return out.get_bytestring();
}

// Pairs digits into bytes and skips whatever is not a hex digit. An odd last digit counts as the
// high half, so "901FA>" gives 90, 1F and A0.
vl_bytestring pdf_syntax_parser::read_hex_string() {
  vl_binary_buf out;
  uint8_t ch = 0;
  int high = -1;
  while (get_next_char(ch)) {
    if (ch == '>') break;
    int v = hex_digit(ch);
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.append_byte(static_cast<uint8_t>((high << 4) | v));
      high = -1;
    }
  }
  if (high >= 0) out.append_byte(static_cast<uint8_t>(high << 4));
  return out.get_bytestring();
}

// Reads one word and builds the object it begins. Null means failure, a type-only answer, or a
// word that starts no object; in the last case the word stays in word_buffer, and a closing "]" is
// consumed, which is how the array readers find their end.
pdf_object* pdf_syntax_parser::get_object(pdf_indirect_objects* holder, uint32_t objnum, uint32_t gen, int32_t level,
                                          pdf_parse_context* context) {
  if (level > max_nesting_level) return nullptr;
  const bool type_only = context && (context->flags & pdf_parse_type_only);
  const int32_t object_start = position;
  read_word();
  if (word_length == 0) return nullptr;
  if (word_is_number) {
    // A number may begin a reference, so two more words are read. "12 0 R" gives a reference to
    // object 12, whereas "12 0 obj" gives the number 12 with position set back to just after it.
    const int32_t after_first = position;
    char first[max_word_length + 1];
    // The look-ahead overwrites word_buffer, so the first word is copied, including its closing
    // NUL.
    std::memcpy(first, word_buffer, static_cast<size_t>(word_length) + 1);
    const int32_t first_length = word_length;
    read_word();
    if (word_length > 0 && word_is_number) {
      read_word();
      if (word_length == 1 && word_buffer[0] == 'R') {
        if (type_only) {
          context->object_type = pdf_type_reference;
          return nullptr;
        }
        return pdf_new_reference(holder, leading_digits(vl_bytestring_view(first, first_length)));
      }
    }
    position = after_first;
    if (type_only) {
      context->object_type = pdf_type_number;
      return nullptr;
    }
    return pdf_new_number_from_text(first);
  }
  const vl_bytestring_view word = last_word();
  if (word == "true" || word == "false") {
    if (type_only) {
      context->object_type = pdf_type_boolean;
      return nullptr;
    }
    return pdf_new_boolean(word == "true");
  }
  if (word == "null") {
    if (type_only) {
      context->object_type = pdf_type_null;
      return nullptr;
    }
    return pdf_new_null();
  }
  if (word == "(" || word == "<") {
    const bool hex = word_buffer[0] == '<';
    if (type_only) {
      context->object_type = pdf_type_string;
      return nullptr;
    }
    vl_bytestring bytes = hex ? read_hex_string() : read_string();
    // The bytes have to be decrypted here, while the numbers of the enclosing object are at hand.
    decrypt_string(bytes, objnum, gen);
    return pdf_new_string(bytes, hex);
  }
  if (word == "[") {
    if (type_only) {
      context->object_type = pdf_type_array;
      return nullptr;
    }
    pdf_object_array* array = pdf_new_array();
    if (!array) return nullptr;
    read_array_members(array, holder, objnum, gen, level);
    return array;
  }
  if (word_buffer[0] == '/') {
    if (type_only) {
      context->object_type = pdf_type_name;
      return nullptr;
    }
    return pdf_new_name(pdf_name_decode(vl_bytestring_view(word_buffer + 1, word_length - 1)));
  }
  if (word == "<<") {
    if (type_only) {
      context->object_type = pdf_type_dictionary;
      return nullptr;
    }
    return read_dictionary(holder, objnum, gen, level, context, false, object_start);
  }
  // ">>" belongs to an enclosing dictionary: give it back.
  if (word == ">>") position = object_start;
  return nullptr;
}

// New numbers are appended behind the kept ones, and the kept ones go only on success, so a
// refusal needs no copy of the old table. With four numbers in out, "[0 12]" makes six, and
// removing the first four leaves 0 and 12.
bool pdf_syntax_parser::read_plain_integers(vl_array<int32_t>& out) {
  const int32_t start = position;
  const int32_t kept = out.get_size();
  auto refuse = [&] {
    position = start;
    (void)out.set_size(kept);
    return false;
  };
  read_word();
  if (word_length != 1 || word_buffer[0] != '[') return refuse();
  for (;;) {
    read_word();
    if (word_length == 1 && word_buffer[0] == ']') {
      out.remove_at(0, kept);  // an earlier reading's numbers
      return true;
    }
    int32_t at = word_length > 0 && (word_buffer[0] == '-' || word_buffer[0] == '+') ? 1 : 0;
    const int32_t digits = word_length - at;
    // Nine digits reach at most 999999999, which fits an int32_t, so value cannot overflow. The
    // end of data and a sign alone have no digits and are refused here too.
    if (digits < 1 || digits > 9) return refuse();
    int32_t value = 0;
    for (; at < word_length; ++at) {
      const char c = word_buffer[at];
      if (c < '0' || c > '9') return refuse();
      value = value * 10 + (c - '0');
    }
    if (!out.add(word_buffer[0] == '-' ? -value : value)) return refuse();
  }
}

void pdf_syntax_parser::read_array_members(pdf_object_array* array, pdf_indirect_objects* holder, uint32_t objnum,
                                           uint32_t gen, int32_t level) {
  // At the deepest level get_object() refuses the member before reading anything, so the array
  // stays empty and position stays after "[". The loop further down builds numbers and references
  // itself and would not meet that limit.
  if (level + 1 > max_nesting_level) {
    for (;;) {
      pdf_object* member = get_object(holder, objnum, gen, level + 1, nullptr);
      if (!member || !pdf_object_array::add_object(array, member)) break;
    }
    return;
  }
  // A number's look-ahead for "n g R" reads the two words after it; when
  // they make no reference they are the next members' words, so they are
  // kept instead of read again: an array of numbers (a cross-reference
  // stream's "Index" holds thousands) is read word by word once. The parser
  // is left as the member-by-member reading leaves it.
  struct held_word {
    // start is the position before the word, with any white space ahead of it; end is the position
    // after it.
    int32_t start, end, length;
    bool number;
    char text[max_word_length + 1];
  };
  // The words in reading order round a ring: the three a member may take,
  // and those given back for the next members (never copied).
  held_word ring[3];
  // head is the slot that next() serves or fills; held counts the words from head on that were
  // given back.
  int32_t head = 0, held = 0;
  int32_t read_end = position;  // after the last word read
  // Serves a held word first and reads a new one only when none is left. A returned reference
  // stays valid for the two calls that follow, as the ring has three slots.
  auto next = [&]() -> const held_word& {
    held_word& word = ring[head];
    head = (head + 1) % 3;
    if (held > 0) {
      --held;
      return word;
    }
    // position may have been set back to the end of a number, while the words after it were
    // already read.
    position = read_end;
    word.start = position;
    read_word();
    word.end = read_end = position;
    word.length = word_length;
    word.number = word_length > 0 && word_is_number;
    std::memcpy(word.text, word_buffer, static_cast<size_t>(word_length) + 1);
    return word;
  };
  // Steps head back over the last count words. After three reads from slot 0 head is 0 again;
  // giving back two makes it 1, so slots 1 and 2 are served next.
  auto give_back = [&](int32_t count) {
    head = (head + 3 - count) % 3;
    held = count;
  };
  for (;;) {
    const held_word& first = next();
    if (!first.number) {
      // Anything else is read as any member is, from the word's start.
      held = 0;
      // Reading the word again lets get_object() handle every other kind, including "]", for which
      // it returns null and ends the loop.
      position = first.start;
      pdf_object* member = get_object(holder, objnum, gen, level + 1, nullptr);
      read_end = position;
      if (!member || !pdf_object_array::add_object(array, member)) break;
      continue;
    }
    const held_word& second = next();
    // A third word is needed only after two numbers. In "[7 12 0 R]" the first round reads 7, 12
    // and 0, keeps 7 as a number and gives back the others; the second round takes 12 and 0, reads
    // "R" and makes a reference to object 12.
    const held_word* third = second.number ? &next() : nullptr;
    pdf_object* member = nullptr;
    if (third && third->length == 1 && third->text[0] == 'R') {
      held = 0;
      position = third->end;
      member = pdf_new_reference(holder, leading_digits(vl_bytestring_view(first.text, first.length)));
    } else {
      // What was read past the number stays for the members after it.
      give_back(third ? 2 : 1);
      position = first.end;
      member = pdf_new_number_from_text(first.text);
    }
    if (!member || !pdf_object_array::add_object(array, member)) break;
  }
}

// Called after "<<". Words that are not names are skipped where a key is expected, and an "endobj"
// closes the dictionary as ">>" would, but is left for the caller. With strict set, a key without
// a readable value makes the whole result null.
pdf_object* pdf_syntax_parser::read_dictionary(pdf_indirect_objects* holder, uint32_t objnum, uint32_t gen,
                                               int32_t level, pdf_parse_context* context, bool strict,
                                               int32_t object_start) {
  if (context) context->dict_start = object_start;
  pdf_object_dictionary* dict = pdf_new_dictionary();
  if (!dict) return nullptr;
  for (;;) {
    const int32_t saved = position;
    read_word();
    if (word_length == 0) {
      pdf_object::destroy(dict);
      return nullptr;
    }
    const vl_bytestring_view word = last_word();
    if (word == ">>") break;
    if (word == "endobj") {
      position = saved;
      break;
    }
    if (word_buffer[0] != '/') continue;
    // The key is decoded into its own string before the value is read, because that read
    // overwrites word_buffer.
    vl_bytestring key = pdf_name_decode(vl_bytestring_view(word_buffer + 1, word_length - 1));
    const bool index_key = context && context->index_numbers && key == "Index";
    // A refusal puts position back before the value, so the ordinary reading below can take it.
    if (index_key && read_plain_integers(*context->index_numbers)) {
      // A repeated key keeps the later value, here as in the dictionary.
      if (context->index_read || pdf_object_dictionary::key_exist(dict, "Index")) {
        pdf_object_dictionary::remove_at(dict, "Index");
        ++mended_count;
      }
      context->index_read = true;
      continue;
    }
    pdf_object* value = get_object(holder, objnum, gen, level + 1, nullptr);
    if (!value) {
      if (strict) {
        pdf_object::destroy(dict);
        return nullptr;
      }
      // For "/Key >>" get_object() gave the ">>" back, so the next round sees it and closes the
      // dictionary without that key.
      continue;
    }
    // A repeated key keeps the later value; set_at releases the earlier one.
    const int32_t keys_before = pdf_object_dictionary::get_count(dict);
    if (!pdf_object_dictionary::set_at(dict, key.view(), value)) {
      pdf_object::destroy(dict);
      return nullptr;
    }
    // An unchanged count shows that the key was there already and its value was replaced.
    if (pdf_object_dictionary::get_count(dict) == keys_before) ++mended_count;
    // This later "Index" went into the dictionary, so the numbers in the table no longer apply and
    // index_read must not point the caller to them.
    if (index_key && context->index_read) {
      context->index_read = false;
      ++mended_count;
    }
  }
  if (context) context->dict_end = position;
  const bool dictionary_only = !strict && context && (context->flags & pdf_parse_dictionary_only);
  const int32_t after_dict = position;
  // Only the next word tells a plain dictionary from a stream. If it is not "stream", position
  // returns to just after the dictionary.
  read_word();
  const bool is_stream = last_word() == "stream";
  if (dictionary_only || !is_stream) {
    if (dictionary_only && is_stream) context->stream_follows = true;
    position = after_dict;
    return dict;
  }
  pdf_object_stream* stream = read_stream(dict, context, objnum, gen);
  return stream;
}

// Strictness covers the outermost array or dictionary only: members are read by the ordinary
// get_object().
pdf_object* pdf_syntax_parser::get_object_strict(pdf_indirect_objects* holder, uint32_t objnum, uint32_t gen) {
  const int32_t object_start = position;
  read_word();
  if (word_length == 0) return nullptr;
  const vl_bytestring_view word = last_word();
  if (word == "[") {
    pdf_object_array* array = pdf_new_array();
    if (!array) return nullptr;
    for (;;) {
      pdf_object* member = get_object(holder, objnum, gen, 1, nullptr);
      if (!member) break;
      if (!pdf_object_array::add_object(array, member)) {
        pdf_object::destroy(array);
        return nullptr;
      }
    }
    // The failed member read left its word in word_buffer. Anything but "]" means that the array
    // broke off, and it is dropped.
    if (last_word() != "]") {
      pdf_object::destroy(array);
      return nullptr;
    }
    return array;
  }
  if (word == "<<") return read_dictionary(holder, objnum, gen, 0, nullptr, true, object_start);
  position = object_start;
  return get_object(holder, objnum, gen, 0, nullptr);
}

// Finds the data, checks its length and builds either a stream that refers to the file or one that
// holds its bytes. On success position ends after the word that follows the data.
pdf_object_stream* pdf_syntax_parser::read_stream(pdf_object_dictionary* dict, pdf_parse_context* context,
                                                  uint32_t objnum, uint32_t gen) {
  if (!dict) return nullptr;
  // Following an indirect "Length" may read another object with this parser.
  const int32_t saved = position;
  int32_t length = pdf_object::get_integer(pdf_object_dictionary::get_element(dict, "Length"));
  position = saved;
  // The unsigned comparison also catches negative lengths: -1 becomes 4294967295, far above the
  // limit.
  if (static_cast<uint32_t>(length) > max_stream_length) {
    pdf_object::destroy(dict);
    return nullptr;
  }
  uint8_t ch = 0;
  // The data starts after the line end that follows "stream"; other bytes before that line end are
  // skipped.
  while (get_next_char(ch)) {
    if (ch == '\n') break;
    if (ch == '\r') {
      if (get_next_char(ch) && ch != '\n') --position;
      break;
    }
  }
  const int32_t data_start = position;
  if (context) context->data_start = data_start;
  // The metadata object is read without decryption. A metadata_objnum of 0 turns this exception
  // off.
  pdf_crypthandler* crypt = (metadata_objnum != 0 && objnum == metadata_objnum) ? nullptr : crypt_handler;
  // Cross-reference streams are never encrypted (they hold what decryption needs).
  if (crypt && pdf_object_dictionary::get_string(dict, "Type").equal("XRef")) crypt = nullptr;

  // A wrong "Length" would feed the next object's bytes into the stream (and,
  // when encrypted, into decryption): check for "endstream" in every case.
  position = clamp_add(data_start, length);
  read_word();
  // read_word() skips white space, so a line break between data and keyword passes. Comparing nine
  // bytes also accepts a keyword run together with the next word, as in "endstreamendobj".
  if (std::strncmp(word_buffer, "endstream", 9) != 0) {
    position = data_start;
    int32_t distance = find_tag("endstream");
    if (distance >= 0) {
      if (distance != length) ++mended_count;
      length = distance;
      // The dictionary must agree with the length used, as later readers may ask it for "Length".
      // When no tag is found, the stated length stays.
      pdf_object_dictionary::set_at_integer(dict, "Length", length);
    }
  }
  position = data_start;

  pdf_object_stream* stream = nullptr;
  if (file_backed) {
    // The bytes stay in the file. The handler goes along, so that decryption happens when the data
    // is loaded, and header_offset turns the position into a file offset.
    stream = vl_new<pdf_object_stream>(file_reader, crypt, header_offset + data_start, length, dict,
                                       static_cast<int32_t>(gen));
    if (!stream) {
      pdf_object::destroy(dict);
      return nullptr;
    }
    position = clamp_add(position, length);
  } else {
    uint8_t* buffer = nullptr;
    uint32_t size = static_cast<uint32_t>(length);
    if (size > 0) {
      buffer = static_cast<uint8_t*>(vl_alloc(size));
      // A failed read gives no stream rather than one of unfilled bytes.
      if (!buffer || !file_reader ||
          !file_reader->read_block(header_offset + data_start, buffer, static_cast<int32_t>(size))) {
        vl_free(buffer);
        pdf_object::destroy(dict);
        return nullptr;
      }
      position = clamp_add(position, length);
    }
    // A stream held in memory is decrypted right away, since pdf_new_stream() is given no handler.
    if (crypt && size > 0) {
      vl_binary_buf plain;
      bool ok = plain.expand_by(crypt->decrypt_get_size(size));
      void* decrypt_context = ok ? crypt->decrypt_start(objnum, gen) : nullptr;
      if (ok) {
        ok = crypt->decrypt_stream(decrypt_context, buffer, size, plain);
        ok = crypt->decrypt_finish(decrypt_context, plain) && ok;
      }
      vl_free(buffer);
      if (!ok) {
        pdf_object::destroy(dict);
        return nullptr;
      }
      // size is taken before detach() gives the buffer away.
      size = plain.size;
      buffer = plain.detach();
    }
    stream = pdf_new_stream(buffer, static_cast<int32_t>(size), dict);
    if (!stream) {
      vl_free(buffer);
      pdf_object::destroy(dict);
      return nullptr;
    }
  }
  dict->parent = stream;
  if (context) context->data_end = data_start + stream->data_length;
  read_word();  // "endstream"
  return stream;
}

// With a start at 100 and a tag of nine bytes that ends before 130, the result is 130 - 100 - 9 =
// 21, the number of bytes ahead of the tag. After a failure position is at the end of the data, so
// callers restore it themselves.
int32_t pdf_syntax_parser::find_tag(vl_bytestring_view tag) {
  if (tag.length <= 0) return -1;
  const int32_t start = position;
  int32_t matched = 0;
  uint8_t ch = 0;
  while (get_next_char(ch)) {
    if (ch == tag.bytes()[matched]) {
      ++matched;
    } else {
      matched = ch == tag.bytes()[0] ? 1 : 0;
    }
    if (matched == tag.length) return position - start - tag.length;
  }
  return -1;
}

// Keeps a search for "xref" from stopping inside "startxref". The edges of the data count as word
// ends. A word that begins with a delimiter or white space needs no check in front. word must not
// be empty.
bool pdf_syntax_parser::is_whole_word(int32_t pos, vl_bytestring_view word) {
  uint8_t ch = 0;
  if (get_char_at(pos + word.length, ch) && is_n_or_r(ch)) return false;
  const uint8_t first = word.at(0);
  if (pdf_is_delimiter(first) || pdf_is_white(first)) return true;
  if (pos > 0 && get_char_at(pos - 1, ch) && is_n_or_r(ch)) return false;
  return true;
}

// On success position is at the word's first byte in both directions; on failure it is unchanged.
// limit counts the bytes examined, the one at position included, so the whole word must lie within
// them; 0 means no limit.
bool pdf_syntax_parser::search_word(vl_bytestring_view word, bool forward, int32_t limit) {
  const int32_t length = word.length;
  if (length <= 0) return false;
  const uint8_t* w = word.bytes();
  const int32_t start = position;
  int32_t pos = position;
  int32_t matched = 0;
  uint8_t ch = 0;
  if (forward) {
    for (;; ++pos) {
      if (limit > 0 && pos - start >= limit) return false;
      if (!get_char_at(pos, ch)) return false;
      if (ch == w[matched]) {
        ++matched;
      } else {
        matched = ch == w[0] ? 1 : 0;
      }
      if (matched == length) {
        const int32_t p = pos - length + 1;
        if (is_whole_word(p, word)) {
          position = p;
          return true;
        }
        matched = 0;
      }
    }
  }
  for (;; --pos) {
    if ((limit > 0 && start - pos >= limit) || pos < 0) {
      position = start;
      return false;
    }
    // get_char_backward() reads at position, so the scan moves it along and must restore it on
    // failure.
    position = pos;
    if (!get_char_backward(ch)) {
      position = start;
      return false;
    }
    // Backward the word is matched from its last byte, so for "startxref" the "f" comes first.
    if (ch == w[length - 1 - matched]) {
      ++matched;
    } else {
      matched = ch == w[length - 1] ? 1 : 0;
    }
    if (matched == length) {
      if (is_whole_word(pos, word)) {
        position = pos;
        return true;
      }
      matched = 0;
    }
  }
}

// Looks for all words in a single pass, with a match count of its own for each. The word that ends
// first wins, and the lower index wins when two end at the same byte. Empty words get no index,
// and words after the thirty-second are ignored.
int32_t pdf_syntax_parser::search_multi_word(vl_bytestring_view words, int32_t limit) {
  constexpr int32_t max_words = 32;
  const uint8_t* starts[max_words];
  int32_t lengths[max_words];
  int32_t counts[max_words] = {};
  int32_t n = 0;
  const uint8_t* p = words.bytes();
  int32_t i = 0;
  while (i < words.length && n < max_words) {
    int32_t begin = i;
    while (i < words.length && p[i] != 0) ++i;
    if (i > begin) {
      // The words are not copied: starts points into the caller's bytes, which have no NUL to rely
      // on after the last word, hence lengths.
      starts[n] = p + begin;
      lengths[n] = i - begin;
      ++n;
    }
    ++i;
  }
  if (n == 0) return -1;
  uint8_t ch = 0;
  for (int32_t pos = position;; ++pos) {
    if (limit > 0 && pos - position >= limit) return -1;
    if (!get_char_at(pos, ch)) return -1;
    for (int32_t k = 0; k < n; ++k) {
      if (ch == starts[k][counts[k]]) {
        ++counts[k];
      } else {
        counts[k] = ch == starts[k][0] ? 1 : 0;
      }
      if (counts[k] == lengths[k]) {
        if (is_whole_word(pos - lengths[k] + 1, vl_bytestring_view(starts[k], lengths[k]))) return k;
        // The match was part of a longer word, so counting starts anew for this word while the
        // others go on.
        counts[k] = 0;
      }
    }
  }
}
