// Buffer operations shared by vl_bytestring (char) and vl_widestring
// (char16_t). Each works on the string's single buffer pointer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/base/vl_bytestring.h"

namespace vl_string_ops {

using data = vl_string_data;

// Null counts as empty text, so callers can measure an optional argument without testing it first.
template <typename T>
inline int32_t unit_length(const T* text) {
  return text ? static_cast<int32_t>(std::char_traits<T>::length(text)) : 0;
}

// Units before the first zero, at most limit.
template <typename T>
inline int32_t unit_length_bounded(const T* text, int32_t limit) {
  int32_t n = 0;
  while (n < limit && text[n] != 0) ++n;
  return n;
}

template <typename T>
inline T* units(data* d) {
  return d->units<T>();
}

// Writes the terminator at index n, so n must not exceed the capacity and the buffer must not be
// shared with another string.
template <typename T>
inline void set_length(data* d, int32_t n) {
  d->length = n;
  units<T>(d)[n] = 0;
}

// A new buffer of exactly n units holding a copy (n 0 gives a buffer of length 0).
template <typename T>
inline data* make_copy(const T* source, int32_t n) {
  data* d = data::create<T>(n);
  if (d && n > 0) std::memcpy(units<T>(d), source, static_cast<size_t>(n) * sizeof(T));
  return d;
}

// Copy construction: share, except that a locked buffer is copied.
template <typename T>
inline data* copy_of(data* source) {
  if (!source) return nullptr;
  if (source->refs < 0) return source->length > 0 ? make_copy(units<T>(source), source->length) : nullptr;
  ++source->refs;
  return source;
}

// Construction from counted units: count -1 measures up to the terminator;
// no text or fewer than one unit gives no buffer.
template <typename T>
inline data* construct(const T* text, int32_t count) {
  if (!text) return nullptr;
  if (count == -1) count = unit_length(text);
  return count < 1 ? nullptr : make_copy(text, count);
}

// Makes room for n units that the caller will overwrite: when a new buffer is needed, the old text
// is not carried over. On failure the old buffer stays in place. A locked buffer (refs -1) passes
// the refs test and is reused if it is large enough.
template <typename T>
inline bool alloc_before_write(data*& d, int32_t n) {
  if (n < 0) n = 0;
  if (d && d->refs <= 1 && d->capacity >= n) return true;
  data* fresh = data::create<T>(n);
  if (!fresh) return false;
  data::drop(d);
  d = fresh;
  return true;
}

// Replaces the text by n units from source; source may lie in the buffer itself.
template <typename T>
inline bool assign_units(data*& d, const T* source, int32_t n) {
  if (d && d->refs <= 1 && d->capacity >= n) {
    std::memmove(units<T>(d), source, static_cast<size_t>(n) * sizeof(T));
    set_length<T>(d, n);
    return true;
  }
  // The copy is made before the old buffer is dropped, because source may point into it; a failed
  // allocation also leaves the old text intact.
  data* fresh = make_copy(source, n);
  if (!fresh) return false;
  data::drop(d);
  d = fresh;
  return true;
}

// Shares the source's buffer by counting one more reference, unless either side is locked; then
// the units are copied, since the negative count of a locked buffer cannot track sharers.
template <typename T>
inline bool assign(data*& d, data* source) {
  // Needed before the drop below: with a single reference, dropping d would free the very buffer
  // about to be assigned.
  if (d == source) return true;
  bool locked = (d && d->refs < 0) || (source && source->refs < 0);
  if (locked) {
    if (!source || source->length <= 0) {
      if (d && d->refs < 0) {
        // A locked destination keeps its buffer and is only emptied, so a pointer handed out by
        // lock_buffer stays valid.
        set_length<T>(d, 0);
      } else {
        d = data::release<data*>(nullptr, d);
      }
      return true;
    }
    return assign_units(d, units<T>(source), source->length);
  }
  data::drop(d);
  d = source;
  if (d) ++d->refs;
  return true;
}

// Move assignment: take the source's buffer, but moving out of or into a
// locked string copies, so each buffer keeps one holder.
template <typename T>
inline void move_assign(data*& d, data*& source) {
  if (&d == &source) return;
  if ((source && source->refs < 0) || (d && d->refs < 0)) {
    (void)assign<T>(d, source);
    source = data::release<data*>(nullptr, source);
  } else {
    d = data::release<data*>(nullptr, d);
    d = source;
    source = nullptr;
  }
}

// Null or empty input releases the buffer instead of keeping one of length 0.
template <typename T>
inline bool assign_view(data*& d, const T* p, int32_t n) {
  if (!p || n <= 0) {
    d = data::release<data*>(nullptr, d);
    return true;
  }
  return assign_units(d, p, n);
}

template <typename T>
inline bool assign_cstr(data*& d, const T* text) {
  if (!text) {
    d = data::release<data*>(nullptr, d);
    return true;
  }
  return assign_units(d, text, unit_length(text));
}

// Call before changing units in place. Only a count of 2 or more leads to a copy; null, sole-owner
// and locked buffers are left as they are. The copy's capacity is requested as just the current
// length, so spare room in the shared buffer is not carried over.
template <typename T>
inline bool copy_before_write(data*& d) {
  if (!d || d->refs < 2) return true;
  data* fresh = make_copy(units<T>(d), d->length);
  if (!fresh) return false;
  // Other holders remain, since the count was at least 2, so lowering it is enough and nothing has
  // to be freed.
  --d->refs;
  d = fresh;
  return true;
}

// Returns a writable buffer with room for n units and the present text kept. Asking for less than
// the current length never cuts the text: for "hello" and n = 2, a shared buffer is replaced by
// one made for 5 units.
template <typename T>
inline T* get_buffer(data*& d, int32_t n) {
  if (n < 0) n = 0;
  if (d && d->refs < 2 && d->capacity >= n) return units<T>(d);
  int32_t length = d ? d->length : 0;
  data* fresh = data::create<T>(n > length ? n : length);
  if (!fresh) return nullptr;
  if (d) std::memcpy(units<T>(fresh), units<T>(d), (static_cast<size_t>(length) + 1) * sizeof(T));
  data::drop(d);
  d = fresh;
  return units<T>(d);
}

// Ends direct writing by fixing the length. A negative n measures up to the first zero unit,
// looking no further than the capacity; a larger n is cut to the capacity. Without a buffer, n
// zero units are created.
template <typename T>
inline bool release_buffer(data*& d, int32_t n) {
  if (!d) {
    if (n < 0) n = 0;
    data* fresh = data::create<T>(n);
    if (!fresh) return false;
    std::memset(units<T>(fresh), 0, static_cast<size_t>(n) * sizeof(T));
    d = fresh;
    return true;
  }
  if (!copy_before_write<T>(d)) return false;
  if (n < 0) n = unit_length_bounded(units<T>(d), d->capacity);
  if (n > d->capacity) n = d->capacity;
  set_length<T>(d, n);
  return true;
}

// Marks the buffer as locked with a count of -1. get_buffer comes first because it replaces a
// shared buffer by a private one; otherwise the mark would wipe out the other holders' count.
template <typename T>
inline T* lock_buffer(data*& d) {
  T* p = get_buffer<T>(d, d ? d->length : 0);
  if (p) d->refs = -1;
  return p;
}

// Appends in place when the buffer is unshared and has room, otherwise builds a joined buffer. On
// failure the old text is unchanged.
template <typename T>
inline bool concat(data*& d, int32_t count, const T* p) {
  if (count <= 0 || !p) return true;
  if (!d) {
    d = make_copy(p, count);
    return d != nullptr;
  }
  int32_t length = d->length;
  if (d->refs <= 1 && d->capacity - length >= count) {
    std::memmove(units<T>(d) + length, p, static_cast<size_t>(count) * sizeof(T));
    set_length<T>(d, length + count);
    return true;
  }
  // Written as a subtraction so that length + count cannot overflow before it is checked.
  if (count > data::max_capacity - length) return false;
  data* fresh = data::create<T>(length + count);
  if (!fresh) return false;
  std::memcpy(units<T>(fresh), units<T>(d), static_cast<size_t>(length) * sizeof(T));
  std::memcpy(units<T>(fresh) + length, p, static_cast<size_t>(count) * sizeof(T));
  // Dropped only after both copies, because p may point into the old text.
  data::drop(d);
  d = fresh;
  return true;
}

// Compares units as unsigned, so a char of 0xE9 sorts after 'z' even where char is signed. If one
// text is a prefix of the other, the shorter sorts first.
template <typename T>
inline int compare(const T* a, int32_t a_length, const T* b, int32_t b_length) {
  using U = std::make_unsigned_t<T>;
  int32_t n = a_length < b_length ? a_length : b_length;
  for (int32_t i = 0; i < n; ++i) {
    U x = static_cast<U>(a[i]);
    U y = static_cast<U>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a_length == b_length) return 0;
  return a_length < b_length ? -1 : 1;
}

// The substring [first, first + count) as its own string; count == length
// with first == 0 shares the buffer (copied when locked).
template <typename T>
inline data* substring(data* d, int32_t first, int32_t count, bool share_whole) {
  if (share_whole) return copy_of<T>(d);
  if (count <= 0) return nullptr;
  return make_copy(units<T>(d) + first, count);
}

// Out-of-range arguments are clamped. A negative first becomes 0 without shortening count, so
// mid(-2, 3) of "hello" is "hel"; mid(1, 10) gives "ello". A first at or past the end gives no
// buffer.
template <typename T>
inline data* mid(data* d, int32_t first, int32_t count) {
  if (!d || d->length <= 0) return nullptr;
  bool from_start = first <= 0;
  if (first < 0) first = 0;
  if (count < 0) count = 0;
  int32_t length = d->length;
  if (first > length) return nullptr;
  if (count > length - first) count = length - first;
  return substring<T>(d, first, count, from_start && count == length);
}

template <typename T>
inline data* left(data* d, int32_t n) {
  if (!d || d->length <= 0) return nullptr;
  if (n < 0) n = 0;
  return substring<T>(d, 0, n, n >= d->length);
}

// When n exceeds the length, the computed start is negative, but the whole buffer is then shared
// and the start is not used.
template <typename T>
inline data* right(data* d, int32_t n) {
  if (!d || d->length <= 0) return nullptr;
  if (n < 0) n = 0;
  return substring<T>(d, d->length - n, n, n >= d->length);
}

// Next match of pattern in [from, end) of the zero-free segment, or null.
template <typename T>
inline T* find_in_segment(T* from, T* end, std::basic_string_view<T> pattern) {
  std::basic_string_view<T> segment(from, static_cast<size_t>(end - from));
  size_t at = segment.find(pattern);
  return at == std::basic_string_view<T>::npos ? nullptr : from + at;
}

// Returns the next zero unit, or text_end if there is none. Matching runs segment by segment so
// that text behind an embedded zero is searched too.
template <typename T>
inline T* segment_end(T* from, T* text_end) {
  while (from < text_end && *from != 0) ++from;
  return from;
}

// Works in two passes: the first counts matches to find the final length, the second edits within
// one buffer that is already large enough. Returns the number of replacements; 0 also stands for a
// result that is too long or a failed allocation, with the text unchanged.
template <typename T>
inline int32_t replace(data*& d, const T* pattern, const T* replacement) {
  if (!d || d->length <= 0 || !pattern || !*pattern) return 0;
  std::basic_string_view<T> pat(pattern);
  std::basic_string_view<T> rep = replacement ? std::basic_string_view<T>(replacement) : std::basic_string_view<T>();
  const int32_t pat_length = static_cast<int32_t>(pat.size());
  const int32_t rep_length = static_cast<int32_t>(rep.size());

  // Count over the NUL-separated segments, each match searched after the last.
  int64_t count = 0;
  {
    T* text = units<T>(d);
    T* end = text + d->length;
    for (T* start = text; start < end;) {
      T* seg_end = segment_end(start, end);
      for (T* at = find_in_segment(start, seg_end, pat); at; at = find_in_segment(at + pat_length, seg_end, pat))
        ++count;
      start = seg_end + 1;
    }
  }
  if (count == 0) return 0;

  // Computed in 64 bits because many matches with a long replacement can pass the 32-bit range.
  // "aXbX" with "X" replaced by "YY" gives 4 + (2 - 1) * 2 = 6.
  const int64_t new_length = d->length + (int64_t{rep_length} - pat_length) * count;
  if (new_length > data::max_capacity) return 0;
  if (!copy_before_write<T>(d)) return 0;
  const int32_t old_length = d->length;
  if (d->capacity < new_length) {
    data* fresh = data::create<T>(static_cast<int32_t>(new_length));
    if (!fresh) return 0;
    std::memcpy(units<T>(fresh), units<T>(d), (static_cast<size_t>(d->length) + 1) * sizeof(T));
    data::drop(d);
    d = fresh;
  }

  T* text = units<T>(d);
  int32_t running = old_length;  // current length while the text changes
  for (T* start = text; start < text + running;) {
    T* seg_end = segment_end(start, text + running);
    for (T* at = find_in_segment(start, seg_end, pat); at; at = find_in_segment(start, seg_end, pat)) {
      // The number of units behind the match, which must shift. For the first "X" of "aXbX" it is
      // 4 - 1 - 1 = 2, so "bX" moves from index 2 to index 3 and running becomes 5.
      int32_t balance = running - static_cast<int32_t>(at - text) - pat_length;
      std::memmove(at + rep_length, at + pat_length, static_cast<size_t>(balance) * sizeof(T));
      if (rep_length > 0) std::memcpy(at, rep.data(), static_cast<size_t>(rep_length) * sizeof(T));
      running += rep_length - pat_length;
      text[running] = 0;
      // Continues behind the inserted text, so a replacement that contains the pattern is not
      // replaced again. This also keeps the match count equal to that of the first pass.
      start = at + rep_length;
      // The end of the segment shifts together with the text behind the match.
      seg_end += rep_length - pat_length;
    }
    start = seg_end + 1;
  }
  set_length<T>(d, static_cast<int32_t>(new_length));
  return static_cast<int32_t>(count);
}

}  // namespace vl_string_ops
