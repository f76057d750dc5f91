// Buffer sharing, copy-on-write, locking, substrings, search and editing of
// the counted strings, and their memory behaviour.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_object.h"
#include "engine/base/vl_widestring.h"
#include "tests/support/vl_engine_fixture.h"
#include "engine/base/tests/string_test_support.h"

namespace {

using string_sharing = vl_engine_test;
using string_memory = vl_counted_engine_test;

// The refs field counts the strings that hold a buffer. A writer that finds other holders must
// take its own copy first and give up its reference, and the falling counts below show that it
// does both.
TEST_F(string_sharing, copies_and_assignments_share_one_buffer_until_written) {
  vl_bytestring a = vl_bytestring::construct("hello");
  vl_bytestring b(a);
  vl_bytestring c;
  c = b;
  ASSERT_NE(a.string_data(), nullptr);
  EXPECT_EQ(a.string_data(), b.string_data());
  EXPECT_EQ(a.string_data(), c.string_data());
  EXPECT_EQ(a.string_data()->refs, 3);

  vl_bytestring& alias = c;
  // Releasing the old buffer before taking the new one could free text still in use, or leave the
  // count wrong. Both assignments must end with the same three holders.
  c = alias;  // self-assignment
  b = a;  // same buffer
  EXPECT_EQ(a.string_data()->refs, 3);

  // Writing a shared copy detaches it; the others keep their text.
  b.concat(1, "!");
  EXPECT_EQ(text_of(b), "hello!");
  EXPECT_EQ(text_of(a), "hello");
  EXPECT_EQ(a.string_data()->refs, 2);
  c.insert(0, '>');
  EXPECT_EQ(text_of(c), ">hello");
  EXPECT_EQ(text_of(a), "hello");
  // With b and c detached, a is the sole holder again and can be written in place.
  EXPECT_EQ(a.string_data()->refs, 1);

  // Equality through views, with literals and other strings.
  EXPECT_TRUE(a == vl_bytestring::construct("hello"));
  EXPECT_TRUE(a == "hello");
  EXPECT_FALSE(b == "hello");
  EXPECT_TRUE(vl_widestring::construct(u"x") == u"x");

  // The empty string has no buffer; a moved-from string is empty.
  vl_bytestring empty;
  EXPECT_EQ(empty.string_data(), nullptr);
  EXPECT_STREQ(empty.c_str(), "");
  vl_bytestring moved(std::move(a));
  EXPECT_TRUE(a.is_empty());
  EXPECT_EQ(text_of(moved), "hello");
}

// lock_buffer hands out a raw pointer into the buffer. If a move passed that buffer on, the
// pointer's holder would be writing into another string, so locked strings trade text and not
// buffers.
TEST_F(string_sharing, moves_out_of_and_into_locked_strings_copy_the_text) {
  // Out of a locked string: the target gets its own buffer, the source empties.
  vl_bytestring locked = vl_bytestring::construct("secret");
  ASSERT_NE(locked.lock_buffer(), nullptr);
  vl_bytestring target = vl_bytestring::construct("xyz");
  target = std::move(locked);
  EXPECT_EQ(text_of(target), "secret");
  // The count is 1 and not -1: the lock does not travel with the text.
  EXPECT_EQ(target.string_data()->refs, 1);
  EXPECT_TRUE(locked.is_empty());

  // Into a locked string: it keeps its buffer, the source empties.
  vl_widestring wide_locked = vl_widestring::construct(u"abc");
  ASSERT_NE(wide_locked.lock_buffer(), nullptr);
  vl_string_data* wide_buffer = wide_locked.string_data();
  vl_widestring source = vl_widestring::construct(u"de");
  wide_locked = std::move(source);
  // An unchanged address means that a pointer obtained from the lock still points into this string
  // after the move.
  EXPECT_EQ(wide_locked.string_data(), wide_buffer);
  EXPECT_EQ(text_of(wide_locked), u"de");
  EXPECT_TRUE(source.is_empty());

  // Between unlocked strings the buffer itself moves.
  vl_bytestring a = vl_bytestring::construct("hello");
  vl_string_data* a_buffer = a.string_data();
  vl_bytestring b;
  b = std::move(a);
  EXPECT_EQ(b.string_data(), a_buffer);
  EXPECT_EQ(a.string_data(), nullptr);
}

TEST_F(string_sharing, locked_buffers_are_never_shared) {
  vl_bytestring locked = vl_bytestring::construct("secret");
  char* p = locked.lock_buffer();
  ASSERT_NE(p, nullptr);
  // The value -1 takes the place of the holder count and marks the buffer as locked. Code that
  // shares a buffer must test for it first, since adding a reference would turn -1 into 0.
  EXPECT_EQ(locked.string_data()->refs, -1);

  // Copy of a locked string: its own buffer, independent in both directions.
  vl_bytestring copy(locked);
  EXPECT_NE(copy.string_data(), locked.string_data());
  // Writing through the locked pointer bypasses copy-on-write, so the copy keeps "secret" just
  // because it was given its own buffer earlier.
  p[0] = 'S';
  EXPECT_EQ(text_of(copy), "secret");
  copy.concat(1, "!");
  EXPECT_EQ(text_of(locked), "Secret");

  // Assigning into a locked string copies the text into its own buffer.
  vl_bytestring other = vl_bytestring::construct("abc");
  vl_string_data* locked_buffer = locked.string_data();
  // "abc" fits into the room left by "secret", so the locked buffer can take the text without
  // being replaced. The source stays at one reference because its buffer was not shared.
  locked = other;
  EXPECT_EQ(locked.string_data(), locked_buffer);
  EXPECT_EQ(locked.string_data()->refs, -1);
  EXPECT_EQ(text_of(locked), "abc");
  EXPECT_EQ(other.string_data()->refs, 1);

  // Assigning from a locked string copies as well.
  vl_bytestring target = vl_bytestring::construct("xyz");
  target = locked;
  EXPECT_NE(target.string_data(), locked.string_data());
  EXPECT_EQ(text_of(target), "abc");

  // An empty source empties a locked string.
  locked = vl_bytestring();
  EXPECT_TRUE(locked.is_empty());
  EXPECT_EQ(locked.get_length(), 0);

  // The same rules for wide strings.
  vl_widestring w = vl_widestring::construct(u"wide");
  char16_t* wp = w.lock_buffer();
  vl_widestring wc(w);
  wp[0] = u'W';
  EXPECT_EQ(text_of(wc), u"wide");
  EXPECT_EQ(text_of(w), u"Wide");
  w = vl_widestring();
  EXPECT_TRUE(w.is_empty());
}

// One row of arguments for mid, run on a byte string and a wide string alike. The shares field
// tells whether the result must hold the very buffer of the source.
struct substring_case {
  const char* what;
  int32_t first;
  int32_t count;
  const char* expected;
  bool shares;
};

// A negative start is raised to 0 without shortening the count: mid(-5, 10) gives all ten digits,
// not five. The count is then cut to what remains. Only a result that covers the whole text shares
// the buffer; a shorter one needs its own.
TEST_F(string_sharing, mid_left_and_right_clamp_and_share_the_whole_text) {
  const substring_case cases[] = {
      {"mid(-5, length) shares", -5, 10, "0123456789", true},
      {"mid(0, 100) is the whole text", 0, 100, "0123456789", true},
      {"mid(3, 100) is the tail", 3, 100, "3456789", false},
      {"mid(11, 2) is empty", 11, 2, "", false},
      {"mid(10, 2) is empty", 10, 2, "", false},
      {"mid(2, -1) is empty", 2, -1, "", false},
      {"mid(2, 3)", 2, 3, "234", false},
  };
  vl_bytestring s = vl_bytestring::construct("0123456789");
  vl_widestring w = vl_widestring::construct(u"0123456789");
  for (const auto& c : cases) {
    vl_bytestring m = s.mid(c.first, c.count);
    EXPECT_EQ(text_of(m), c.expected) << c.what;
    EXPECT_EQ(m.string_data() == s.string_data(), c.shares) << c.what;
    if (!*c.expected) {
      // An empty result has no buffer at all, which differs from a buffer of length 0.
      EXPECT_EQ(m.string_data(), nullptr) << c.what;
    }
    vl_widestring wm = w.mid(c.first, c.count);
    std::u16string wide_text = text_of(wm);
    // Copying unit by unit loses nothing here because the text is plain digits.
    std::string narrow(wide_text.begin(), wide_text.end());
    EXPECT_EQ(narrow, c.expected) << c.what;
    EXPECT_EQ(wm.string_data() == w.string_data(), c.shares) << c.what;
  }

  EXPECT_TRUE(s.left(0).is_empty());
  EXPECT_TRUE(s.right(0).is_empty());
  EXPECT_TRUE(s.left(-3).is_empty());
  EXPECT_EQ(s.left(10).string_data(), s.string_data());
  EXPECT_EQ(s.right(12).string_data(), s.string_data());
  EXPECT_EQ(text_of(s.left(3)), "012");
  EXPECT_EQ(text_of(s.right(3)), "789");
  EXPECT_EQ(text_of(w.right(2)), u"89");
  EXPECT_TRUE(vl_bytestring().mid(0, 5).is_empty());

  // The whole text of a locked string is copied, not shared.
  vl_bytestring locked = vl_bytestring::construct("0123456789");
  locked.lock_buffer();
  vl_bytestring whole = locked.left(10);
  EXPECT_NE(whole.string_data(), locked.string_data());
  EXPECT_EQ(text_of(whole), "0123456789");
}

// The results are exactly -1, 0 or 1. When one text is the start of the other, the shorter one
// sorts first, so "ab" is below "abc".
TEST_F(string_sharing, compare_equal_and_find) {
  struct {
    const char* text;
    const char* view;
    int expected;
  } const cases[] = {
      {nullptr, "", 0}, {nullptr, "a", -1}, {"ab", "abc", -1}, {"b", "abc", 1},
      {"abc", "abc", 0}, {"abd", "abc", 1}, {"\xff", "a", 1},  // bytes compare unsigned
  };
  for (const auto& c : cases) {
    vl_bytestring s = vl_bytestring::construct(c.text);
    EXPECT_EQ(s.compare(c.view), c.expected) << (c.text ? c.text : "(empty)") << " vs " << c.view;
  }
  vl_widestring w;
  EXPECT_EQ(w.compare(vl_widestring_view()), 0);
  EXPECT_EQ(w.compare(u"a"), -1);
  EXPECT_EQ(vl_widestring::construct(u"a").compare(vl_widestring_view()), 1);
  EXPECT_EQ(vl_widestring::construct(u"\uFFFF").compare(u"a"), 1);

  // A buffer of length 0 equals the null string.
  vl_bytestring zero;
  ASSERT_TRUE(zero.assign_cstr(""));
  ASSERT_NE(zero.string_data(), nullptr);
  EXPECT_TRUE(zero.equal(vl_bytestring()));
  EXPECT_TRUE(vl_bytestring().equal(zero));
  EXPECT_FALSE(zero.equal("a"));
  // Equality goes by length and content, so a zero byte inside the text does not end the
  // comparison.
  EXPECT_TRUE(vl_bytestring::construct("a\0b", 3).equal(vl_bytestring_view("a\0b", 3)));
  EXPECT_FALSE(vl_bytestring::construct("a\0b", 3).equal("a"));

  vl_bytestring hay = vl_bytestring::construct("abcabc\0xyz", 10);
  // An empty pattern is not found in a byte string, while the wide find below reports it at 0 and
  // keeps -1 for a null pattern. Callers that switch between the widths must allow for this.
  EXPECT_EQ(hay.find(""), -1);
  EXPECT_EQ(hay.find("cab"), 2);
  EXPECT_EQ(hay.find("xyz"), 7);  // past an embedded zero byte
  // The pattern has 11 bytes and the text 10, so the search must give up before it reads past the
  // end.
  EXPECT_EQ(hay.find(vl_bytestring_view("abcabc\0xyz!", 11)), -1);
  EXPECT_EQ(vl_bytestring().find("a"), -1);

  vl_widestring wide = vl_widestring::construct(u"abcabc");
  EXPECT_EQ(wide.find(u""), 0);
  EXPECT_EQ(wide.find(nullptr), -1);
  EXPECT_EQ(wide.find(u"ca"), 2);
  EXPECT_EQ(wide.find(u"x"), -1);
  EXPECT_EQ(vl_widestring().find(u"a"), -1);
  // Only the text before the first zero unit is searched.
  EXPECT_EQ(vl_widestring::construct(u"ab\0cd", 5).find(u"cd"), -1);

  EXPECT_TRUE(vl_widestring::construct(u"Name").equals_ascii("Name"));
  // The unit U+00E9 and the byte 0xE9 have the same number, yet they do not match: a byte outside
  // ASCII is not treated as Latin-1.
  EXPECT_FALSE(vl_widestring::construct(u"Nam\u00e9").equals_ascii("Nam\xe9"));
  EXPECT_FALSE(vl_widestring::construct(u"Nam").equals_ascii("Name"));
}

// A null replacement deletes the matches. The count field is the number of replacements that the
// call returns, 0 when the text is left alone.
struct replace_case {
  const char* text;
  const char* pattern;
  const char* replacement;
  const char* expected;
  int32_t count;
};

// The search goes on after each match in the source text. In "aaaa" the pattern "aa" matches at 0
// and 2 and gives "aa"; scanning the output again would find another match. An empty pattern
// matches nothing, which also keeps the loop from standing still.
TEST_F(string_sharing, replace_counts_and_never_rematches_inserted_text) {
  const replace_case cases[] = {
      {"aaaa", "aa", "a", "aa", 2},
      {"aa", "a", "aa", "aaaa", 2},
      {"abcabc", "b", nullptr, "acac", 2},
      {"abcabc", "x", "y", "abcabc", 0},
      {"abc", "", "y", "abc", 0},
      {"hello world", "o", "0000", "hell0000 w0000rld", 2},
      {"", "a", "b", "", 0},
  };
  for (const auto& c : cases) {
    vl_bytestring s = vl_bytestring::construct(c.text);
    // The second reference makes replace work on a shared buffer, so it must detach before it
    // changes the text.
    vl_bytestring keep(s);
    EXPECT_EQ(s.replace(c.pattern, c.replacement), c.count) << c.text;
    EXPECT_EQ(text_of(s), c.expected) << c.text;
    EXPECT_EQ(text_of(keep), c.text ? c.text : "") << "a shared copy is untouched";

    // Widening one char at a time is valid because the rows hold ASCII only.
    std::u16string wt(c.text, c.text + std::strlen(c.text));
    std::u16string wp(c.pattern, c.pattern + std::strlen(c.pattern));
    std::u16string wr = c.replacement ? std::u16string(c.replacement, c.replacement + std::strlen(c.replacement))
                                      : std::u16string();
    vl_widestring w = vl_widestring::construct(wt.c_str());
    EXPECT_EQ(w.replace(wp.c_str(), c.replacement ? wr.c_str() : nullptr), c.count) << c.text;
    std::u16string we(c.expected, c.expected + std::strlen(c.expected));
    EXPECT_EQ(text_of(w), we) << c.text;
  }

  // Text with embedded zero bytes is searched segment by segment.
  vl_bytestring seg = vl_bytestring::construct("ab\0ab\0b", 7);
  // Three matches each grow by two bytes, so the 7 bytes become 13 and both embedded zeros
  // survive.
  EXPECT_EQ(seg.replace("b", "xyz"), 3);
  EXPECT_EQ(text_of(seg), std::string("axyz\0axyz\0xyz", 13));
  vl_bytestring shrink = vl_bytestring::construct("xab\0abx", 7);
  // Two matches of two bytes go away, which leaves 7 - 4 = 3 bytes, the zero between them
  // included.
  EXPECT_EQ(shrink.replace("ab", ""), 2);
  EXPECT_EQ(text_of(shrink), std::string("x\0x", 3));
}

// Appending allocates just what the text needs, so a run of small appends reallocates each time
// unless get_buffer has made room first.
TEST_F(string_sharing, buffer_growth_follows_the_exact_capacity_rules) {
  vl_bytestring s;
  s.concat(3, "abc");
  EXPECT_EQ(s.string_data()->capacity, 3);  // exactly what was needed
  s.concat(2, "de");
  EXPECT_EQ(s.string_data()->capacity, 5);
  EXPECT_EQ(text_of(s), "abcde");

  // get_buffer keeps the text and gives room; appends then stay in place.
  char* p = s.get_buffer(20);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "abcde");
  EXPECT_EQ(s.string_data()->capacity, 20);
  s.release_buffer();  // up to the first zero byte
  EXPECT_EQ(s.get_length(), 5);
  vl_string_data* before = s.string_data();
  // The new length is 5 + 4 = 9, within the capacity of 20, so the address must not change.
  s.concat(4, "fghi");
  EXPECT_EQ(s.string_data(), before);
  EXPECT_EQ(text_of(s), "abcdefghi");

  // Appending a string's own text to itself, in place and with growth.
  s.concat(s.get_length(), s.c_str());
  EXPECT_EQ(text_of(s), "abcdefghiabcdefghi");
  // The earlier self-append reached 18 and fitted in 20. This one needs 36, so the argument points
  // into the buffer being replaced, and that buffer must stay alive until its text has been
  // copied.
  s.concat(s.get_length(), s.c_str());
  EXPECT_EQ(text_of(s), "abcdefghiabcdefghiabcdefghiabcdefghi");

  // alloc_before_write keeps a large enough private buffer.
  vl_string_data* current = s.string_data();
  ASSERT_TRUE(s.alloc_before_write(4));
  EXPECT_EQ(s.string_data(), current);

  // release_buffer without a buffer makes one of that length.
  vl_bytestring fresh;
  ASSERT_TRUE(fresh.release_buffer(0));
  ASSERT_NE(fresh.string_data(), nullptr);
  EXPECT_EQ(fresh.get_length(), 0);

  // assign_view from the string's own text.
  vl_bytestring self = vl_bytestring::construct("0123456789");
  self = self.view();
  EXPECT_EQ(text_of(self), "0123456789");
  // The source lies inside the target's own buffer, so the buffer may not be released or
  // overwritten before those three bytes are read.
  ASSERT_TRUE(self.assign_view(vl_bytestring_view(self.c_str() + 4, 3)));
  EXPECT_EQ(text_of(self), "456");
  // Assigning an empty view drops the buffer, whereas assign_cstr with an empty text leaves one of
  // length 0.
  self = vl_bytestring_view();
  EXPECT_EQ(self.string_data(), nullptr);

  vl_widestring w;
  w.append_cstr(u"ab");
  w.append(w);
  EXPECT_EQ(text_of(w), u"abab");
}

// remove returns how many characters it took out, while insert returns the new length and clamps
// its index to the text. From "abc", index -4 acts as 0 and gives "<abc", 99 acts as the end and
// gives "<abc>", and 2 then lands before the "b".
TEST_F(string_sharing, remove_insert_and_trims) {
  vl_bytestring s = vl_bytestring::construct("a-b-c-");
  vl_bytestring keep(s);
  EXPECT_EQ(s.remove('-'), 3);
  EXPECT_EQ(text_of(s), "abc");
  EXPECT_EQ(text_of(keep), "a-b-c-");
  EXPECT_EQ(s.insert(-4, '<'), 4);
  EXPECT_EQ(s.insert(99, '>'), 5);
  EXPECT_EQ(s.insert(2, '|'), 6);
  EXPECT_EQ(text_of(s), "<a|bc>");
  vl_bytestring empty;
  EXPECT_EQ(empty.insert(3, 'x'), 1);
  EXPECT_EQ(text_of(empty), "x");

  // White space is the fixed Unicode set, whatever the locale.
  vl_widestring w = vl_widestring::construct(u"\u3000\t \u00a0Name\u2003 \r\n");
  vl_widestring shared(w);
  w.trim_right();
  EXPECT_EQ(text_of(w), u"\u3000\t \u00a0Name");
  w.trim_left();
  EXPECT_EQ(text_of(w), u"Name");
  // The original has 4 leading units, 4 letters and 4 trailing units. The copy still has all 12,
  // so trimming detached first.
  EXPECT_EQ(shared.get_length(), 12);
  vl_widestring blank = vl_widestring::construct(u"   ");
  // Text made of white space alone must stop the scan at its end and leave length 0.
  blank.trim_left();
  EXPECT_EQ(blank.get_length(), 0);
  vl_widestring inner = vl_widestring::construct(u"a\u200bb ");  // zero-width space is not white space
  inner.trim_right();
  EXPECT_EQ(text_of(inner), u"a\u200bb");
}

TEST_F(string_sharing, byte_string_array_holds_shared_strings) {
  vl_bytestring name = vl_bytestring::construct("Name");
  {
    vl_bytestring_array array;
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(array.add(name));
    EXPECT_EQ(array.get_size(), 100);
    // Each element holds one reference and name holds one more, so adding the string a hundred
    // times copies no text.
    EXPECT_EQ(name.string_data()->refs, 101);
    EXPECT_EQ(text_of(array[99]), "Name");
    EXPECT_TRUE(array.get_at(100).is_empty());
    array.remove_all();
    EXPECT_EQ(array.get_size(), 0);
    EXPECT_EQ(name.string_data()->refs, 1);
    // This entry is left in place on purpose for the array's destructor, which must release it for
    // the count to be 1 after the block.
    ASSERT_TRUE(array.add(name));
  }
  EXPECT_EQ(name.string_data()->refs, 1);
}

TEST_F(string_memory, every_block_returns_to_the_manager) {
  // The counts are compared with a starting value, so blocks that were already live do not matter.
  long before = memory->live_blocks;
  long long before_bytes = memory->live_bytes;
  {
    vl_bytestring a = vl_bytestring::construct("counted");
    // One block holds both the bookkeeping and the text, so a new string costs a single
    // allocation.
    EXPECT_EQ(memory->live_blocks, before + 1);
    vl_bytestring b(a);
    vl_bytestring c = a.mid(1, 3);
    c.replace("o", "0000");
    vl_widestring w = vl_widestring::from_utf8("\xe2\x82\xac and more");
    vl_bytestring u = w.to_utf8();
    vl_bytestring f;
    f.format("%s %d %S", "x", 5, u"wide");
    EXPECT_GT(memory->live_blocks, before + 1);
  }
  // The strings above have gone out of scope by now, including those whose buffers were shared,
  // regrown or converted.
  EXPECT_EQ(memory->live_blocks, before);
  EXPECT_EQ(memory->live_bytes, before_bytes);
}

// The extra copies keep both buffers shared, so even a write that needs no more room has to
// allocate. Each edit must get its new buffer before it gives up the old one, or a refusal would
// lose the text.
TEST_F(string_memory, a_refused_allocation_leaves_strings_valid) {
  vl_bytestring s = vl_bytestring::construct("abc");
  vl_bytestring shared(s);
  vl_widestring w = vl_widestring::construct(u"abc");
  vl_widestring wshared(w);
  memory->fail_after = memory->allocations;  // every further allocation fails

  EXPECT_FALSE(s.concat(3, "def"));
  EXPECT_EQ(text_of(s), "abc");
  // On failure insert returns the unchanged length, 3, and replace returns 0, as if nothing had
  // matched. These results alone do not tell a refusal from a call that had nothing to do.
  EXPECT_EQ(s.insert(0, 'x'), 3);
  EXPECT_EQ(text_of(s), "abc");
  EXPECT_EQ(s.replace("b", "xx"), 0);
  EXPECT_EQ(text_of(s), "abc");
  EXPECT_EQ(s.get_buffer(100), nullptr);
  EXPECT_FALSE(s.copy_before_write());
  EXPECT_FALSE(s.format("%d", 12345));
  EXPECT_EQ(text_of(s), "abc");
  EXPECT_EQ(text_of(shared), "abc");
  // Functions that return a string by value report failure as an empty string.
  EXPECT_TRUE(s.mid(1, 1).is_empty());
  EXPECT_TRUE(vl_bytestring::format_integer(42, 0).is_empty());
  EXPECT_TRUE(vl_widestring::from_utf8("abc").is_empty());
  EXPECT_TRUE(vl_widestring_format(u"%d", 1).is_empty());
  w.trim_left();
  // The replacement has the same length, but the buffer is shared with wshared, so the edit still
  // needs an allocation and is refused.
  EXPECT_EQ(w.replace(u"a", u"b"), 0);
  EXPECT_EQ(text_of(w), u"abc");
  EXPECT_EQ(text_of(wshared), u"abc");

  vl_bytestring_array array;
  EXPECT_FALSE(array.add(s));
  // A value of -1 lifts the limit. The append that failed above now works, which shows that the
  // refusals left no damage behind.
  memory->fail_after = -1;
  EXPECT_TRUE(s.concat(3, "def"));
  EXPECT_EQ(text_of(s), "abcdef");
}

// A second polymorphic base puts vl_object away from the block's start.
struct other_interface {
  virtual ~other_interface() = default;
  virtual int value() = 0;
  // The member gives this base some size of its own, in addition to its virtual functions, so a
  // base placed after it starts further into the object.
  int64_t payload = 1;
};
// The destructor counts its runs through the caller's pointer. The name member owns a block of its
// own, so freeing the object without running the destructor would show up as a leaked block.
struct counted_object final : other_interface, vl_object {
  explicit counted_object(int* destroyed) : destroyed_(destroyed) {}
  ~counted_object() override { ++*destroyed_; }
  int value() override { return 7; }
  int* destroyed_;
  vl_bytestring name = vl_bytestring::construct("object name");
};

TEST_F(string_memory, vl_object_destroy_runs_the_destructor_and_frees_the_block) {
  long before = memory->live_blocks;
  int destroyed = 0;
  counted_object* object = vl_new<counted_object>(&destroyed);
  ASSERT_NE(object, nullptr);
  vl_object* base = object;
  // This guards the test itself: if both addresses were equal, freeing the base pointer directly
  // would work too and the next check would prove nothing.
  ASSERT_NE(static_cast<void*>(base), static_cast<void*>(object));
  // Bit 0 asks destroy to free the memory as well. The call is made on the vl_object part, so the
  // address to free must be that of the whole object and not of the base.
  base->destroy(1);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(memory->live_blocks, before);

  // Without bit 0 the block stays with the caller.
  void* place = vl_alloc(sizeof(counted_object));
  ASSERT_NE(place, nullptr);
  vl_object* in_place = ::new (place) counted_object(&destroyed);
  in_place->destroy(0);
  EXPECT_EQ(destroyed, 2);
  // The one block left is the raw storage from vl_alloc. The block of the name member is gone, so
  // the destructor ran in full, and the caller frees the storage itself.
  EXPECT_EQ(memory->live_blocks, before + 1);
  vl_free(place);
}

}  // namespace
