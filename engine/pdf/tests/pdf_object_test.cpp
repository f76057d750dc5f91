// Objects: tolerant accessors, mutators and their modified marks, identity,
// cloning and ownership (checked with the counting memory manager).
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "engine/pdf/tests/pdf_test_support.h"

namespace {

// Parses small objects from text, reads, changes or copies them through static functions, and then
// checks values, parent links, modified marks and the number of live memory blocks. Direct objects
// belong to an object_ptr or to their container, while numbered ones belong to a
// pdf_indirect_objects holder, which is declared before the references into it so that it outlives
// them. The failure tests set memory->fail_after ahead of a call and put it back to -1 straight
// after, raising the failing point until the call succeeds.
class pdf_object_test : public vl_counted_engine_test {};

vl_bytestring_view sv(const std::string& text) { return vl_bytestring_view(std::string_view(text)); }

TEST_F(pdf_object_test, number_and_string_conversions) {
  struct real_case {
    float value;
    int32_t integer;
  };
  // Conversion cuts toward zero (3.9 gives 3, -3.9 gives -3) and clamps what does not fit to the
  // int32_t limits. NaN becomes 0. A plain cast would be undefined behaviour for the last four
  // rows.
  const real_case reals[] = {{3.9f, 3},
                             {-3.9f, -3},
                             {0.5f, 0},
                             {1e20f, INT32_MAX},
                             {-1e20f, INT32_MIN},
                             {std::numeric_limits<float>::quiet_NaN(), 0},
                             {std::numeric_limits<float>::infinity(), INT32_MAX}};
  for (const auto& c : reals) {
    object_ptr n(pdf_new_real(c.value));
    EXPECT_EQ(pdf_object::get_integer(n.get()), c.integer) << c.value;
  }
  object_ptr seven(pdf_new_integer(7));
  EXPECT_EQ(pdf_object::get_number(seven.get()), 7.0f);
  // A boolean answers both as text and as a number, and an integer gives its decimal text with the
  // sign.
  object_ptr t(pdf_new_boolean(true)), f(pdf_new_boolean(false)), neg(pdf_new_integer(-12));
  EXPECT_EQ(str(pdf_object::get_string(t.get())), "true");
  EXPECT_EQ(str(pdf_object::get_string(f.get())), "false");
  EXPECT_EQ(pdf_object::get_integer(t.get()), 1);
  EXPECT_EQ(str(pdf_object::get_string(neg.get())), "-12");
  object_ptr array(pdf_new_array());
  // An array has neither a text nor a number value, so the accessors return their neutral results
  // instead of failing.
  EXPECT_TRUE(pdf_object::get_string(array.get()).is_empty());
  EXPECT_EQ(pdf_object::get_number(array.get()), 0.0f);
}

TEST_F(pdf_object_test, rect_and_matrix_take_exact_counts) {
  text_parser three("[1 2 3]"), four("[10 20 5 1]"), five("[1 2 3 4 5]"), six("[2 0 0 2 10 20.5]");
  auto a3 = three.object(), a4 = four.object(), a5 = five.object(), a6 = six.object();
  // Three elements are not padded to four: a wrong count gives the empty rectangle, just as five
  // elements below give the identity matrix.
  EXPECT_EQ(pdf_object_array::get_rect(pdf_as_array(a3.get())), vl_float_rect(0, 0, 0, 0));
  vl_float_rect r = pdf_object_array::get_rect(pdf_as_array(a4.get()));
  // The elements are taken in the order left, bottom, right, top and are not sorted: left stays 10
  // although right is 5, and bottom stays 20 although top is 1.
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.bottom, 20);
  EXPECT_EQ(r.right, 5);
  EXPECT_EQ(r.top, 1);
  EXPECT_TRUE(pdf_object_array::get_matrix(pdf_as_array(a5.get())).is_identity());
  EXPECT_EQ(pdf_object_array::get_matrix(pdf_as_array(a6.get())), vl_matrix(2, 0, 0, 2, 10, 20.5f));
}

TEST_F(pdf_object_test, every_accessor_accepts_null) {
  // Null gives a neutral result: type 0, null pointers, zero, empty text, and the identity for a
  // matrix. Callers rely on this to chain lookups without testing each step.
  EXPECT_EQ(pdf_object::get_type(nullptr), 0);
  EXPECT_EQ(pdf_object::get_direct(nullptr), nullptr);
  EXPECT_EQ(pdf_object::get_integer(nullptr), 0);
  EXPECT_EQ(pdf_object::get_number(nullptr), 0.0f);
  EXPECT_TRUE(pdf_object::get_string(nullptr).is_empty());
  EXPECT_TRUE(pdf_object::get_unicode_text(nullptr).is_empty());
  EXPECT_EQ(pdf_object::get_array(nullptr), nullptr);
  EXPECT_EQ(pdf_object::get_dict(nullptr), nullptr);
  EXPECT_EQ(pdf_object::clone(nullptr, true), nullptr);
  EXPECT_TRUE(pdf_object::is_identical(nullptr, nullptr));
  // These three calls return nothing, so the check is simply that they come back.
  pdf_object::set_modified(nullptr);
  pdf_object::release(nullptr);
  pdf_object::set_unicode_text(nullptr, u"x");
  EXPECT_EQ(pdf_object_array::get_count(nullptr), 0);
  EXPECT_EQ(pdf_object_array::get_element_value(nullptr, 0), nullptr);
  EXPECT_EQ(pdf_object_array::get_integer(nullptr, 3), 0);
  EXPECT_EQ(pdf_object_array::get_rect(nullptr), vl_float_rect());
  EXPECT_TRUE(pdf_object_array::get_matrix(nullptr).is_identity());
  pdf_object_array::remove_at(nullptr, 0);
  EXPECT_EQ(pdf_object_dictionary::get_element_value(nullptr, "A"), nullptr);
  EXPECT_FALSE(pdf_object_dictionary::key_exist(nullptr, "A"));
  EXPECT_EQ(pdf_object_dictionary::get_integer(nullptr, "A"), 0);
  EXPECT_TRUE(pdf_object_dictionary::get_string(nullptr, "A").is_empty());
  EXPECT_EQ(pdf_object_dictionary::get_dict(nullptr, "A"), nullptr);
  EXPECT_TRUE(pdf_object_dictionary::get_matrix(nullptr, "M").is_identity());
  // Writing to null reports failure through the return value, unlike the readers, which give a
  // neutral value.
  EXPECT_FALSE(pdf_object_dictionary::set_at_integer(nullptr, "A", 1));
  pdf_object_stream::init_stream(nullptr, nullptr);
  EXPECT_FALSE(pdf_object_stream::set_data(nullptr, nullptr, 0, false));
  pdf_stream_acc acc;
  acc.load_all_data(nullptr);
  EXPECT_EQ(acc.get_data(), nullptr);
  EXPECT_EQ(acc.get_size(), 0u);
  // An out-of-range index and a missing key are as neutral as null.
  text_parser p("<</A [1 2]>>");
  auto d = p.object();
  auto* dict = pdf_as_dictionary(d.get());
  // The array has two elements, so index 2 is the first one past the end.
  EXPECT_EQ(pdf_object_array::get_element_value(pdf_object_dictionary::get_array(dict, "A"), 2), nullptr);
  EXPECT_EQ(pdf_object_dictionary::get_number(dict, "B"), 0.0f);
}

TEST_F(pdf_object_test, set_at_same_value_and_removal) {
  pdf_indirect_objects holder;
  text_parser p("<</A 1 /B <</C 2>> /R 5 0 R>>");
  auto d = p.object(&holder);
  auto* dict = pdf_as_dictionary(d.get());
  ASSERT_NE(dict, nullptr);
  // Clears the mark by hand so that the check below sees only what set_at does.
  dict->modified = 0;
  pdf_object* a = pdf_object_dictionary::get_element(dict, "A");
  // Storing the value an entry already holds must change nothing. Handled as a normal replacement,
  // it would release a and then keep a pointer to freed memory.
  EXPECT_TRUE(pdf_object_dictionary::set_at(dict, "A", a));
  EXPECT_EQ(dict->modified, 0);
  EXPECT_EQ(pdf_object_dictionary::get_element(dict, "A"), a);

  // Removing a direct value frees it; an indirect one stays with its holder.
  pdf_object* indirect = pdf_new_integer(42);
  // The number is 1 although the parsed text mentions object 5: a reference alone does not reserve
  // a number in the holder.
  ASSERT_EQ(holder.add_indirect_object(indirect), 1u);
  ASSERT_TRUE(pdf_object_dictionary::set_at(dict, "I", indirect));
  // Counted after the entry was added, so the next comparison measures the removal alone.
  long blocks = memory->live_blocks;
  EXPECT_TRUE(pdf_object_dictionary::set_at(dict, "I", nullptr));
  EXPECT_EQ(memory->live_blocks, blocks);  // nothing freed
  EXPECT_EQ(holder.get_indirect_object(1), indirect);
  EXPECT_TRUE(pdf_object_dictionary::set_at(dict, "B", nullptr));
  // The dictionary under B has no number and belongs to dict, so removing the key gives its blocks
  // back.
  EXPECT_LT(memory->live_blocks, blocks);
  EXPECT_FALSE(pdf_object_dictionary::key_exist(dict, "B"));
  EXPECT_EQ(dict->modified, 1);
}

TEST_F(pdf_object_test, set_at_keeps_a_new_value_taken_from_the_old_one) {
  text_parser p("<</Outer <</Inner [1 2 3]>> >>");
  auto d = p.object();
  auto* dict = pdf_as_dictionary(d.get());
  // The pointer is borrowed: inner still belongs to the Outer dictionary that the next set_at
  // replaces.
  pdf_object* inner = pdf_object_dictionary::get_element(pdf_object_dictionary::get_dict(dict, "Outer"), "Inner");
  ASSERT_NE(inner, nullptr);
  // Replacing Outer by its own member: the member must survive the release.
  EXPECT_TRUE(pdf_object_dictionary::set_at(dict, "Outer", inner));
  auto* array = pdf_object_dictionary::get_array(dict, "Outer");
  ASSERT_EQ(pdf_object_array::get_count(array), 3);
  EXPECT_EQ(pdf_object_array::get_integer(array, 2), 3);
  // The parent link has to move from the released Outer dictionary to dict, because modified marks
  // climb along it.
  EXPECT_EQ(array->parent, dict);
}

TEST_F(pdf_object_test, mutators_mark_the_topmost_object) {
  text_parser p("<</K [ <</D 1>> ] >>");
  auto top = p.object();
  auto* outer = pdf_as_dictionary(top.get());
  auto* array = pdf_object_dictionary::get_array(outer, "K");
  auto* inner = pdf_object_array::get_dict(array, 0);
  ASSERT_NE(inner, nullptr);
  using mutator = void (*)(pdf_object_array*, pdf_object_dictionary*);
  // The entries run in order on the same objects, so their effects add up. The array grows from
  // one element to three (inner, 5, "s"), and the last entry removes index 1, the 5. Removing
  // index 0 would free inner, which is still used below.
  const mutator mutators[] = {
      [](pdf_object_array*, pdf_object_dictionary* d) { pdf_object_dictionary::set_at_integer(d, "X", 1); },
      [](pdf_object_array*, pdf_object_dictionary* d) { pdf_object_dictionary::set_at_name(d, "N", bs("Name")); },
      [](pdf_object_array*, pdf_object_dictionary* d) {
        pdf_object_dictionary::set_at_rect(d, "R", vl_float_rect(1, 2, 3, 4));
      },
      [](pdf_object_array*, pdf_object_dictionary* d) { pdf_object_dictionary::set_at(d, "D", nullptr); },
      [](pdf_object_array* a, pdf_object_dictionary*) { pdf_object_array::add_integer(a, 5); },
      [](pdf_object_array* a, pdf_object_dictionary*) { pdf_object_array::add_string(a, bs("s")); },
      [](pdf_object_array* a, pdf_object_dictionary*) { pdf_object_array::remove_at(a, 1); },
  };
  for (auto m : mutators) {
    // All three marks are cleared before each change, so a mark left by the previous entry cannot
    // hide a missing one.
    outer->modified = array->modified = inner->modified = 0;
    m(array, inner);
    // The mark climbs the parent links from the changed container to the outermost object, and the
    // containers on the way stay unmarked.
    EXPECT_EQ(outer->modified, 1);
    EXPECT_EQ(array->modified, 0);
    EXPECT_EQ(inner->modified, 0);
  }
  // Reads back the rectangle set by the third entry, which also shows that inner outlived the
  // array removal.
  vl_float_rect r = pdf_object_dictionary::get_rect(inner, "R");
  EXPECT_EQ(r, vl_float_rect(1, 2, 3, 4));
}

TEST_F(pdf_object_test, stream_set_data_and_init_stream) {
  text_parser p("<</Filter /FlateDecode /DecodeParms <</Predictor 12>> /Length 99>>");
  auto d = p.object();
  // release() gives up ownership because the stream takes the dictionary over. From here owner
  // frees both.
  auto* dict = static_cast<pdf_object_dictionary*>(d.release());
  pdf_object_stream* stream = pdf_new_stream(nullptr, 0, dict);
  object_ptr owner(stream);
  // pdf_new_stream leaves the parent empty, so the link is made by hand. Without it a change to
  // the dictionary could not reach the stream's modified mark.
  dict->parent = stream;
  const uint8_t bytes[] = {'h', 'e', 'l', 'l', 'o'};
  // The new bytes are not encoded, so Filter and DecodeParms must go, or a later load would try to
  // decode plain data. Length is corrected from 99 to 5.
  EXPECT_TRUE(pdf_object_stream::set_data(stream, bytes, 5, false));
  EXPECT_FALSE(pdf_object_dictionary::key_exist(dict, "Filter"));
  EXPECT_FALSE(pdf_object_dictionary::key_exist(dict, "DecodeParms"));
  EXPECT_EQ(pdf_object_dictionary::get_integer(dict, "Length"), 5);
  pdf_stream_acc acc;
  acc.load_all_data(stream);
  ASSERT_EQ(acc.get_size(), 5u);
  EXPECT_EQ(std::memcmp(acc.get_data(), "hello", 5), 0);
  EXPECT_FALSE(acc.is_owned());  // memory data without filters: no copy

  // Without a dictionary argument the call leaves the stream empty. The accessor borrowed the old
  // data, so it is loaded again before being read, and that load must drop the earlier pointer and
  // size.
  pdf_object_stream::init_stream(stream, nullptr);
  EXPECT_EQ(stream->data_length, 0);
  acc.load_all_data(stream);
  EXPECT_EQ(acc.get_data(), nullptr);
  EXPECT_EQ(acc.get_size(), 0u);
  EXPECT_EQ(stream->modified, 1);

  // Unicode text round trip through a stream and a string.
  pdf_object::set_unicode_text(stream, u"Ab\u4E2D");
  EXPECT_EQ(wstr(pdf_object::get_unicode_text(stream)), u"Ab\u4E2D");
  object_ptr s(pdf_object_string::create_from_unicode(u"caf\u00E9"));
  // U+00E9 has a single-byte code, so the string stores four bytes without a UTF-16 mark. The text
  // above contains U+4E2D, which has no such code.
  EXPECT_EQ(str(static_cast<pdf_object_string*>(s.get())->bytes), "caf\xE9");
  EXPECT_EQ(wstr(pdf_object::get_unicode_text(s.get())), u"caf\u00E9");
}

TEST_F(pdf_object_test, identity_rules) {
  pdf_indirect_objects holder_a, holder_b;
  pdf_object* target = pdf_new_integer(1);
  holder_a.add_indirect_object(target);
  struct identity_case {
    const char* a;
    const char* b;
    bool identical;
  };
  // The kind of number counts (1 differs from 1.0), but the spelling of a string does not.
  // Dictionaries match in any key order if they have the same keys. A reference is followed before
  // comparing, so "1 0 R" equals "1" because object 1 is the integer 1.
  const identity_case cases[] = {
      {"1", "1.0", false},      {"1", "1", true},
      {"(ab)", "<6162>", true}, {"/N", "/N", true},
      {"[1 /A]", "[1 /A]", true}, {"[1 /A]", "[1 /B]", false},
      {"<</A 1 /B 2>>", "<</B 2 /A 1>>", true}, {"<</A 1>>", "<</A 1 /B 2>>", false},
      {"null", "null", true},   {"true", "false", false},
      {"1 0 R", "1", true},     {"[1 0 R]", "[1]", true},
  };
  for (const auto& c : cases) {
    text_parser pa(c.a), pb(c.b);
    // Both sides use holder_a, where object 1 is registered; otherwise the reference rows would
    // have nothing to follow.
    auto a = pa.object(&holder_a), b = pb.object(&holder_a);
    EXPECT_EQ(pdf_object::is_identical(a.get(), b.get()), c.identical) << c.a << " vs " << c.b;
  }
  // The holder is not compared.
  object_ptr ra(pdf_new_reference(&holder_a, 7)), rb(pdf_new_reference(&holder_b, 7));
  EXPECT_TRUE(pdf_object::is_identical(ra.get(), rb.get()));

  // Streams: data still in the file never compares equal; memory data does.
  text_parser file("<</Length 3>>stream\nabc\nendstream");
  auto s1 = file.object();
  // Rewinds and parses the same text again, giving two separate streams over the same bytes.
  file->set_position(0);
  auto s2 = file.object();
  ASSERT_EQ(pdf_object::get_type(s1.get()), pdf_type_stream);
  EXPECT_FALSE(pdf_object::is_identical(s1.get(), s2.get()));
  // Cloning brings the data into memory, even without following references, so the two copies can
  // be compared byte by byte.
  object_ptr m1(pdf_object::clone(s1.get(), false)), m2(pdf_object::clone(s2.get(), false));
  EXPECT_TRUE(pdf_object::is_identical(m1.get(), m2.get()));
}

TEST_F(pdf_object_test, clone_keeps_or_follows_references) {
  test_object_source source(
      "1 0 obj\n<</Next 2 0 R /V 1>>\nendobj\n"
      "2 0 obj\n<</Next 1 0 R /V 2>>\nendobj\n"
      "3 0 obj\n[3 0 R 4]\nendobj\n");
  pdf_indirect_objects holder(&source);
  text_parser p("<</First 1 0 R /Own [3 0 R]>>");
  auto d = p.object(&holder);

  // With false the reference is copied as a reference and keeps its holder, so the copy still
  // reaches the source object 1.
  object_ptr shallow(pdf_object::clone(d.get(), false));
  auto* first = pdf_as_reference(pdf_object_dictionary::get_element(pdf_as_dictionary(shallow.get()), "First"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->holder, &holder);
  EXPECT_EQ(pdf_object_dictionary::get_integer(pdf_object::get_dict(first), "V"), 1);

  // Following: 1 -> 2 -> back to 1 stays a reference instead of recursing.
  object_ptr deep(pdf_object::clone(d.get(), true));
  auto* c1 = pdf_as_dictionary(pdf_object_dictionary::get_element(pdf_as_dictionary(deep.get()), "First"));
  ASSERT_NE(c1, nullptr);
  // The followed object is copied inline, and the copy has no number of its own.
  EXPECT_EQ(c1->objnum, 0u);
  auto* c2 = pdf_as_dictionary(pdf_object_dictionary::get_element(c1, "Next"));
  ASSERT_NE(c2, nullptr);
  EXPECT_EQ(pdf_object_dictionary::get_integer(c2, "V"), 2);
  auto* back = pdf_as_reference(pdf_object_dictionary::get_element(c2, "Next"));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->ref_objnum, 1u);
  // Object 3 is [3 0 R 4], so Own becomes [[3 0 R 4]]: the outer reference is replaced by a copy,
  // and the inner one stays because it leads back to the object being copied.
  auto* own = pdf_as_array(pdf_object_dictionary::get_element(pdf_as_dictionary(deep.get()), "Own"));
  ASSERT_EQ(pdf_object_array::get_count(own), 1);
  auto* self = pdf_as_array(pdf_object_array::get_element(own, 0));
  ASSERT_NE(self, nullptr);
  EXPECT_NE(pdf_as_reference(pdf_object_array::get_element(self, 0)), nullptr);
  EXPECT_EQ(pdf_object_array::get_integer(self, 1), 4);
}

// Objects 1..n: each but the last refers to the next one twice.
std::string doubled_chain(int n) {
  std::string file;
  for (int i = 1; i <= n; ++i) {
    file += std::to_string(i) + " 0 obj\n<</V " + std::to_string(i);
    // For n = 3, object 1 reads <</V 1 /A 2 0 R /B 2 0 R>> and object 3 just <</V 3>>. The number
    // of paths doubles at each step, so object 20 can be reached in 2^19 ways.
    if (i < n) file += " /A " + std::to_string(i + 1) + " 0 R /B " + std::to_string(i + 1) + " 0 R";
    file += ">>\nendobj\n";
  }
  return file;
}

TEST_F(pdf_object_test, deep_clone_of_a_doubled_chain_copies_each_object_once) {
  test_object_source source(doubled_chain(20));
  pdf_indirect_objects holder(&source);
  text_parser p("<</Start 1 0 R>>");
  auto root = p.object(&holder);
  // Taken before the clone, so source objects that have to be loaded on the way are counted as
  // well as the copies.
  const long blocks_before = memory->live_blocks;

  pdf_indirect_objects destination;
  object_ptr copy(pdf_object::clone(root.get(), true, &destination));
  ASSERT_NE(copy, nullptr);
  // Object 1 is reached once and stays inline; 2..20 are reached twice each
  // and become one indirect copy apiece (a plain tree would hold 2^20 nodes).
  EXPECT_EQ(destination.get_object_count(), 19);
  // 400 blocks leave ample room for 20 source objects and their 20 copies, while a copy per path
  // would need about a million.
  EXPECT_LT(memory->live_blocks - blocks_before, 20 * 20);
  auto* node = pdf_as_dictionary(pdf_object_dictionary::get_element(pdf_as_dictionary(copy.get()), "Start"));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->objnum, 0u);
  // Walks the copied chain through A. Each pass checks node v and moves on to v + 1, so after 19
  // passes node is number 20.
  for (int v = 1; v < 20; ++v) {
    ASSERT_EQ(pdf_object_dictionary::get_integer(node, "V"), v);
    auto* a = pdf_as_reference(pdf_object_dictionary::get_element(node, "A"));
    auto* b = pdf_as_reference(pdf_object_dictionary::get_element(node, "B"));
    ASSERT_TRUE(a && b) << v;
    EXPECT_EQ(a->holder, &destination);
    // Equal numbers in the same holder mean that A and B lead to the very same copy.
    EXPECT_EQ(a->ref_objnum, b->ref_objnum) << "both keys share one copy";
    node = pdf_as_dictionary(pdf_object::get_direct(a));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->modified, 1) << "new objects are written on save";
  }
  EXPECT_EQ(pdf_object_dictionary::get_integer(node, "V"), 20);

  // Without a destination each object is still copied once; the second path
  // to it is a reference to the source object.
  object_ptr plain(pdf_object::clone(root.get(), true));
  auto* inline_node = pdf_as_dictionary(pdf_object_dictionary::get_element(pdf_as_dictionary(plain.get()), "Start"));
  int copied = 0;
  // A is copied first and so holds the object inline, while B comes second and stays a reference.
  // The last object has neither key, so the lookup of A gives null and ends the loop.
  while (inline_node) {
    ++copied;
    auto* b = pdf_as_reference(pdf_object_dictionary::get_element(inline_node, "B"));
    if (b) {
      EXPECT_EQ(b->holder, &holder);
      // The copy of object k refers to source number k + 1: at the first node copied is 1 and B
      // names object 2.
      EXPECT_EQ(static_cast<int>(b->ref_objnum), copied + 1);
    }
    inline_node = pdf_as_dictionary(pdf_object_dictionary::get_element(inline_node, "A"));
  }
  EXPECT_EQ(copied, 20);
}

TEST_F(pdf_object_test, deep_clone_into_a_destination_keeps_trees_inline_and_cycles_shared) {
  test_object_source source(
      "1 0 obj\n<</Next 2 0 R /V 1>>\nendobj\n"
      "2 0 obj\n<</Next 1 0 R /V 2>>\nendobj\n"
      "3 0 obj\n[3 0 R 4]\nendobj\n"
      "4 0 obj\n<</Kids [5 0 R 6 0 R] /S <</Deep 5 0 R>>>>\nendobj\n"
      "5 0 obj\n(five)\nendobj\n"
      "6 0 obj\n[7 0 R]\nendobj\n"
      "7 0 obj\n<</Length 3>>stream\nabc\nendstream\nendobj\n");
  pdf_indirect_objects holder(&source);

  // A tree (5 is reached from two places, so it is not one): only 6 and 7
  // form a tree, copied inline exactly as without a destination.
  {
    // Object 6 is reached through T and through U, so it is registered once in the destination.
    // Object 7 is reached only from inside 6 and stays inline in that copy, hence a count of 1.
    text_parser p("<</T 6 0 R /U [6 0 R]>>");
    auto d = p.object(&holder);
    pdf_indirect_objects destination;
    object_ptr copy(pdf_object::clone(d.get(), true, &destination));
    EXPECT_EQ(destination.get_object_count(), 1) << "6 is reached twice";
    text_parser q("<</T 6 0 R>>");
    auto tree = q.object(&holder);
    // Uses the same destination again. Here 6 and 7 have one path each, so the count must stay at
    // 1.
    object_ptr tree_copy(pdf_object::clone(tree.get(), true, &destination));
    EXPECT_EQ(destination.get_object_count(), 1) << "a tree registers nothing";
    object_ptr plain(pdf_object::clone(tree.get(), true));
    EXPECT_TRUE(pdf_object::is_identical(tree_copy.get(), plain.get()));
    auto* t = pdf_as_array(pdf_object_dictionary::get_element(pdf_as_dictionary(tree_copy.get()), "T"));
    ASSERT_NE(t, nullptr);
    auto* stream = pdf_as_stream(pdf_object_array::get_element(t, 0));
    ASSERT_NE(stream, nullptr);
    // An inline copy carries no number. Generation -1 is also what pdf_new_stream gives a stream
    // made from a memory buffer.
    EXPECT_EQ(stream->objnum, 0u);
    EXPECT_EQ(stream->generation, -1);
  }

  // Cycles: 1 -> 2 -> 1 and 3 -> 3 end, and point at the copies.
  text_parser p("<</First 1 0 R /Own [3 0 R] /Tree 4 0 R>>");
  auto d = p.object(&holder);
  pdf_indirect_objects destination;
  object_ptr copy(pdf_object::clone(d.get(), true, &destination));
  ASSERT_NE(copy, nullptr);
  auto* dict = pdf_as_dictionary(copy.get());
  // Object 1 is reached from First and again from Next in object 2, so it becomes a numbered copy
  // and First stays a reference, now into the destination.
  auto* first = pdf_as_reference(pdf_object_dictionary::get_element(dict, "First"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->holder, &destination);
  auto* one = pdf_as_dictionary(pdf_object::get_direct(first));
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(pdf_object_dictionary::get_integer(one, "V"), 1);
  auto* two = pdf_as_dictionary(pdf_object_dictionary::get_element(one, "Next"));
  ASSERT_NE(two, nullptr) << "2 is reached once: inline";
  auto* back = pdf_as_reference(pdf_object_dictionary::get_element(two, "Next"));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->holder, &destination);
  // The cycle closes on the copy: 2's Next has the number that First has, not source number 1 by
  // way of the old holder.
  EXPECT_EQ(back->ref_objnum, first->ref_objnum);
  auto* own = pdf_as_reference(pdf_object_array::get_element(pdf_as_array(pdf_object_dictionary::get_element(dict, "Own")), 0));
  ASSERT_NE(own, nullptr);
  auto* three = pdf_as_array(pdf_object::get_direct(own));
  ASSERT_NE(three, nullptr);
  // Object 3 contains itself, so the self-reference inside the copy must be rewritten to the
  // copy's new number.
  EXPECT_EQ(pdf_as_reference(pdf_object_array::get_element(three, 0))->ref_objnum, own->ref_objnum);
  EXPECT_EQ(pdf_object_array::get_integer(three, 1), 4);
  // 4 is reached once; its 5 twice (shared copy), 6 and 7 once (inline).
  auto* tree = pdf_as_dictionary(pdf_object_dictionary::get_element(dict, "Tree"));
  ASSERT_NE(tree, nullptr);
  auto* kids = pdf_as_array(pdf_object_dictionary::get_element(tree, "Kids"));
  auto* five = pdf_as_reference(pdf_object_array::get_element(kids, 0));
  auto* deep = pdf_as_reference(pdf_object_dictionary::get_element(pdf_object_dictionary::get_dict(tree, "S"), "Deep"));
  ASSERT_TRUE(five && deep);
  EXPECT_EQ(five->ref_objnum, deep->ref_objnum);
  EXPECT_EQ(str(pdf_object::get_string(five)), "five");
  EXPECT_NE(pdf_as_array(pdf_object_array::get_element(kids, 1)), nullptr);
  // The three shared copies are those of objects 1, 3 and 5. Objects 2, 4, 6 and 7 have one path
  // each and are inline.
  EXPECT_EQ(destination.get_object_count(), 3);
  // The source is untouched.
  EXPECT_EQ(holder.get_registered_object(1)->type, pdf_type_dictionary);
  // Next in source object 2 must still be a reference: the clone may not put its inline copy into
  // the source.
  EXPECT_NE(pdf_as_reference(pdf_object_dictionary::get_element(pdf_as_dictionary(holder.get_registered_object(2)), "Next")), nullptr);
}

TEST_F(pdf_object_test, deep_clone_into_the_same_document_and_out_of_memory) {
  test_object_source source(doubled_chain(4));
  pdf_indirect_objects holder(&source);
  text_parser p("[1 0 R 1 0 R]");
  auto array = p.object(&holder);
  // The file's highest number is 4, so the copies are expected to get 5 to 8.
  const uint32_t last = holder.get_last_objnum();
  {
    object_ptr copy(pdf_object::clone(array.get(), true, &holder));
    ASSERT_NE(copy, nullptr);
    // 1, 2, 3, 4 are each reached twice: four new objects after the file's.
    EXPECT_EQ(holder.get_last_objnum(), last + 4);
    auto* a = pdf_as_reference(pdf_object_array::get_element(pdf_as_array(copy.get()), 0));
    ASSERT_NE(a, nullptr);
    // The reference must lead to a new object although source and destination are the same holder.
    EXPECT_GT(a->ref_objnum, last);
    EXPECT_EQ(pdf_object_dictionary::get_integer(pdf_object::get_dict(a), "V"), 1);
    // The copies are released from the highest number down, so the object released is the last one
    // added at that moment. This brings the holder back to its earlier last number for the loop
    // below.
    for (uint32_t n = last + 4; n > last; --n) EXPECT_TRUE(holder.release_last_added_object(n));
    EXPECT_EQ(holder.get_last_objnum(), last);
  }
  // Every allocation that can fail fails once in turn: null, nothing
  // registered, no block left behind.
  for (long k = 0;; ++k) {
    // The clone above has already loaded the source objects, so a failing attempt loads nothing
    // that would stay behind and spoil this count.
    const long blocks = memory->live_blocks;
    // k more allocations succeed and the next one fails, so k = 0 hits the very first. Raising k
    // by one per pass moves the failure through the whole clone.
    memory->fail_after = memory->allocations + k;
    pdf_object* copy = pdf_object::clone(array.get(), true, &holder);
    memory->fail_after = -1;
    // The first success means that k has passed the last allocation, so all failing points were
    // tried. The copies registered by this run are freed with the holder.
    if (copy) {
      pdf_object::destroy(copy);
      break;
    }
    EXPECT_EQ(holder.get_last_objnum(), last) << k;
    EXPECT_EQ(memory->live_blocks, blocks) << k;
    // Ends the test if the clone keeps failing, since the loop has no other bound.
    ASSERT_LT(k, 2000);
  }
}

TEST_F(pdf_object_test, constructors_share_bytes_and_zero_the_head) {
  vl_bytestring bytes = bs("shared");
  // The object is built in aligned local storage, so nothing may free it. Its destructor is called
  // by hand further down to let go of the shared bytes.
  alignas(pdf_object_string) unsigned char string_place[sizeof(pdf_object_string)];
  pdf_object_string* s = pdf_new_string_at(string_place, bytes, true);
  EXPECT_EQ(s->type, pdf_type_string);
  EXPECT_EQ(s->objnum, 0u);
  EXPECT_EQ(s->modified, 0);
  EXPECT_EQ(s->parent, nullptr);
  EXPECT_EQ(s->hex, 1);
  // The string points at the same buffer as bytes: creating it copies no characters.
  EXPECT_EQ(s->bytes.string_data(), bytes.string_data());
  s->~pdf_object_string();

  vl_bytestring locked = bs("locked");
  locked.lock_buffer();
  alignas(pdf_object_name) unsigned char name_place[sizeof(pdf_object_name)];
  pdf_object_name* n = pdf_object_name::from_bytestring(name_place, locked);
  EXPECT_EQ(n->type, pdf_type_name);
  EXPECT_NE(n->name.string_data(), locked.string_data());  // a locked buffer is copied
  EXPECT_EQ(str(n->name), "locked");
  n->~pdf_object_name();

  alignas(pdf_object_dictionary) unsigned char dict_place[sizeof(pdf_object_dictionary)];
  pdf_object_dictionary* d = pdf_new_dictionary_at(dict_place);
  EXPECT_EQ(d->type, pdf_type_dictionary);
  EXPECT_EQ(pdf_object_dictionary::get_count(d), 0);
  d->~pdf_object_dictionary();

  object_ptr array(pdf_new_array());
  EXPECT_EQ(array->type, pdf_type_array);
  EXPECT_EQ(pdf_object_array::get_count(pdf_as_array(array.get())), 0);
  pdf_object_name named("Text");
  EXPECT_EQ(str(named.name), "Text");
  // The cast picks the constructor that takes a C string. A null pointer gives an empty name
  // there.
  pdf_object_name empty(static_cast<const char*>(nullptr));
  EXPECT_TRUE(empty.name.is_empty());
  // The buffer comes from vl_alloc because the stream takes it over without copying, as the
  // data_buffer check below shows, and frees it along with the dictionary.
  auto* buffer = static_cast<uint8_t*>(vl_alloc(3));
  std::memcpy(buffer, "abc", 3);
  pdf_object_dictionary* dict = pdf_new_dictionary();
  object_ptr stream(pdf_new_stream(buffer, 3, dict));
  auto* st = pdf_as_stream(stream.get());
  EXPECT_EQ(st->generation, -1);
  EXPECT_EQ(st->data_buffer, buffer);
  // The constructor neither links the dictionary to the stream nor writes Length. Callers that
  // need them must set both.
  EXPECT_EQ(dict->parent, nullptr);
  EXPECT_FALSE(pdf_object_dictionary::key_exist(dict, "Length"));
}

// A dictionary keeps its first entries inside itself and the rest in the
// map's segments: lookup, replacement, removal, reuse of a removed
// place and insertion-order iteration hold on both sides of that bound (and
// of the bound where a hash index joins).
TEST_F(pdf_object_test, dictionary_entries_on_both_sides_of_the_inline_bound) {
  const int32_t inline_entries = pdf_object_dictionary::inline_entries;
  ASSERT_EQ(inline_entries, 4);
  // 3, 4 and 5 lie around the bound of four inline entries, and 0 and 1 are the smallest cases.
  // The larger sizes fill the map's segments.
  for (int32_t n : {0, 1, 3, 4, 5, 8, 9, 33, 40}) {
    SCOPED_TRACE(n);
    const long live = memory->live_blocks;
    {
      object_ptr owner(pdf_new_dictionary());
      auto* d = pdf_as_dictionary(owner.get());
      ASSERT_NE(d, nullptr);
      // Short keys live inside the entry, long ones (past 7 bytes) apart.
      auto key = [](int32_t i) { return (i % 2 ? "Key" : "LongerKey") + std::to_string(i); };
      // The view points at a temporary string that is gone after this statement, so the dictionary
      // must keep its own copy of the key.
      for (int32_t i = 0; i < n; ++i) ASSERT_TRUE(pdf_object_dictionary::set_at_integer(d, sv(key(i)), i));
      EXPECT_EQ(pdf_object_dictionary::get_count(d), n);
      // The first entries inside the dictionary, the next one elsewhere.
      const vl_compact_entry* room = d->first_entries;
      // Compares addresses, not contents: entry i of the map must be the slot i inside the
      // dictionary itself.
      for (int32_t i = 0; i < n && i < inline_entries; ++i) EXPECT_EQ(d->map.get_entry(i), room + i) << i;
      if (n > inline_entries) {
        const vl_compact_entry* next = d->map.get_entry(inline_entries);
        EXPECT_TRUE(next < room || next >= room + inline_entries);
      }
      for (int32_t i = 0; i < n; ++i) EXPECT_EQ(pdf_object_dictionary::get_integer(d, sv(key(i))), i) << i;
      EXPECT_FALSE(pdf_object_dictionary::key_exist(d, sv(key(n))));
      // An empty dictionary has no entry to replace or remove.
      if (n == 0) continue;
      // Replacing a value must keep the count and the position. With n = 1 the last key is also
      // the first one, removed next.
      ASSERT_TRUE(pdf_object_dictionary::set_at_integer(d, sv(key(n - 1)), -1));
      EXPECT_EQ(pdf_object_dictionary::get_integer(d, sv(key(n - 1))), -1);
      // The first key goes; a new key takes its place, first in order.
      ASSERT_TRUE(pdf_object_dictionary::remove_at(d, sv(key(0))));
      EXPECT_FALSE(pdf_object_dictionary::key_exist(d, sv(key(0))));
      EXPECT_EQ(pdf_object_dictionary::get_count(d), n - 1);
      ASSERT_TRUE(pdf_object_dictionary::set_at_integer(d, "New", 100));
      // For n = 3 the keys were LongerKey0, Key1, LongerKey2. After the removal and the insertion
      // the order is New, Key1, LongerKey2, because New sits in the freed first place.
      std::vector<std::string> expected{"New"};
      for (int32_t i = 1; i < n; ++i) expected.push_back(key(i));
      EXPECT_EQ(dictionary_keys(d), expected);
    }
    EXPECT_EQ(memory->live_blocks, live);
  }
}

TEST_F(pdf_object_test, every_block_is_returned) {
  long before = memory->live_blocks;
  {
    pdf_indirect_objects holder;
    // Mixes direct values of several types and nesting with a reference to object 9, which the
    // holder does not have. The clone that follows references meets that missing target too.
    text_parser p("<</A [1 2.5 (s) /N <</X null>>] /S <48> /R 9 0 R /B true>>");
    auto d = p.object(&holder);
    object_ptr c1(pdf_object::clone(d.get(), false));
    object_ptr c2(pdf_object::clone(d.get(), true));
    vl_binary_buf out;
    pdf_write_object_text(out, d.get());
  }
  // Checked after the inner scope ends, when the clones, the parsed object, the output buffer and
  // the holder have all been destroyed.
  EXPECT_EQ(memory->live_blocks, before);
}

}  // namespace

namespace {

class pdf_object_alloc_test : public vl_counted_engine_test {};

// A rectangle or a matrix whose array cannot be made in full fails, keeps
// the old entry and leaves no block behind, whichever allocation fails; made
// in full, it holds exactly its four or six numbers.
TEST_F(pdf_object_alloc_test, rect_and_matrix_setters_are_all_or_nothing) {
  // All these values have exact float forms, so the rectangle and the matrix can be compared for
  // equality after the round trip through number objects.
  const vl_float_rect rect(1.5f, 2, 3, 4.25f);
  const vl_matrix matrix(2, 0, 0, 2, 10, 20.5f);
  // Both setters share one signature and ignore the argument they do not need, so the same loop
  // can test either of them.
  const struct {
    const char* key;
    int32_t count;
    bool (*set)(pdf_object_dictionary*, const vl_float_rect&, const vl_matrix&);
  } setters[] = {
      {"R", 4, [](pdf_object_dictionary* d, const vl_float_rect& r, const vl_matrix&) {
         return pdf_object_dictionary::set_at_rect(d, "R", r);
       }},
      {"M", 6, [](pdf_object_dictionary* d, const vl_float_rect&, const vl_matrix& m) {
         return pdf_object_dictionary::set_at_matrix(d, "M", m);
       }},
  };
  for (const auto& setter : setters) {
    SCOPED_TRACE(setter.key);
    pdf_object_dictionary* dict = pdf_new_dictionary();
    ASSERT_NE(dict, nullptr);
    // The old entry is an integer, so an unfinished array stored in its place would show up in the
    // check for 7.
    ASSERT_TRUE(pdf_object_dictionary::set_at_integer(dict, setter.key, 7));
    for (long k = 0;; ++k) {
      const long blocks = memory->live_blocks;
      // Lets k allocations succeed before the failure, so the array is cut off at a later stage in
      // each pass, including with some of its numbers already made.
      memory->fail_after = memory->allocations + k;
      const bool set = setter.set(dict, rect, matrix);
      memory->fail_after = -1;
      if (set) break;
      EXPECT_EQ(pdf_object::get_integer(pdf_object_dictionary::get_element(dict, setter.key)), 7) << k;
      // The numbers and the array made before the failure must have been freed by the setter
      // itself, since no entry refers to them.
      EXPECT_EQ(memory->live_blocks, blocks) << k;
      ASSERT_LT(k, 100);
    }
    pdf_object_array* array = pdf_object_dictionary::get_array(dict, setter.key);
    ASSERT_NE(array, nullptr);
    // The loop ended on a success, so the key now holds the array in place of the integer, with no
    // missing or extra element.
    EXPECT_EQ(pdf_object_array::get_count(array), setter.count);
    if (setter.count == 4)
      EXPECT_EQ(pdf_object_dictionary::get_rect(dict, setter.key), rect);
    else
      EXPECT_EQ(pdf_object_dictionary::get_matrix(dict, setter.key), matrix);
    pdf_object::destroy(dict);
  }
}

// A typed setter whose new value cannot be allocated must fail and keep the
// old entry; taking the missing value as "remove" would lose data silently.
TEST_F(pdf_object_alloc_test, typed_setters_keep_the_key_when_the_value_cannot_be_made) {
  pdf_object_dictionary* dict = pdf_new_dictionary();
  ASSERT_NE(dict, nullptr);
  ASSERT_TRUE(pdf_object_dictionary::set_at_integer(dict, "N", 7));
  // Nothing more can be allocated from here until the value is set back to -1, so all three
  // setters below fail, not just the first.
  memory->fail_after = memory->allocations;
  EXPECT_FALSE(pdf_object_dictionary::set_at_integer(dict, "N", 8));
  EXPECT_FALSE(pdf_object_dictionary::set_at_name(dict, "N", vl_bytestring("X")));
  EXPECT_FALSE(pdf_object_dictionary::set_at_boolean(dict, "N", true));
  memory->fail_after = -1;
  // The old value is still there after three failed setters of different types.
  EXPECT_EQ(pdf_object::get_integer(pdf_object_dictionary::get_element(dict, "N")), 7);
  pdf_object::destroy(dict);
}

}  // namespace
