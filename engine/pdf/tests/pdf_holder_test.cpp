// The indirect-object holder over a stand-in parser: on-demand loading,
// numbering, deleted numbers, re-entrant loads, dictionary-only parses of
// streams, reloading stream positions and concurrent lookups.
#include <atomic>
#include <thread>
#include <vector>

#include "engine/pdf/pdf_stream_acc.h"
#include "engine/pdf/tests/pdf_test_support.h"

namespace {

class pdf_holder_test : public vl_counted_engine_test {};

std::string data_of(const pdf_object* stream) {
  pdf_stream_acc acc;
  acc.load_all_data(stream);
  return std::string(reinterpret_cast<const char*>(acc.get_data()), acc.get_size());
}

TEST_F(pdf_holder_test, loads_on_demand_and_numbers_new_objects) {
  test_object_source source("1 0 obj\n<</Type /Catalog>>\nendobj\n3 0 obj\n[1 2]\nendobj\n");
  pdf_indirect_objects holder(&source);
  EXPECT_EQ(holder.get_last_objnum(), 3u);  // entries 4 -> last 3
  pdf_object* catalog = holder.get_indirect_object(1);
  ASSERT_NE(catalog, nullptr);
  EXPECT_EQ(catalog->objnum, 1u);
  EXPECT_EQ(catalog->modified, 0);
  EXPECT_EQ(holder.get_indirect_object(1), catalog);
  EXPECT_EQ(source.parse_calls, 1);
  EXPECT_EQ(holder.get_indirect_object(2), nullptr);  // not in the file
  EXPECT_EQ(holder.get_registered_object(2), nullptr);

  pdf_object* added = pdf_new_integer(5);
  EXPECT_EQ(holder.add_indirect_object(added), 4u);
  EXPECT_EQ(added->modified, 1);
  EXPECT_EQ(holder.add_indirect_object(added), 4u);  // keeps its number

  // Following a reference from a container loads the target.
  text_parser p("<</Kids 3 0 R>>");
  auto d = p.object(&holder);
  EXPECT_EQ(pdf_object_array::get_count(pdf_object_dictionary::get_array(pdf_as_dictionary(d.get()), "Kids")), 2);
  // The type of a reference to an unloaded object is found without loading it.
  test_object_source other("7 0 obj\n<</A 1>>stream\nxyz\nendstream\nendobj\n");
  pdf_indirect_objects lazy(&other);
  object_ptr ref(pdf_new_reference(&lazy, 7));
  EXPECT_EQ(pdf_object::get_type(ref.get()), pdf_type_dictionary);  // a dictionary (followed by a stream)
  EXPECT_EQ(lazy.get_registered_object(7), nullptr);
  EXPECT_EQ(pdf_object::get_type(pdf_object::get_direct(ref.get())), pdf_type_stream);
}

TEST_F(pdf_holder_test, empty_source_and_deleted_numbers) {
  test_object_source none("", 0);
  pdf_indirect_objects holder(&none);
  EXPECT_EQ(holder.get_last_objnum(), 0u);
  EXPECT_EQ(holder.add_indirect_object(pdf_new_null()), 1u);
  pdf_indirect_objects bare;
  EXPECT_EQ(bare.add_indirect_object(pdf_new_null()), 1u);

  pdf_object* victim = pdf_new_integer(9);
  ASSERT_TRUE(holder.insert_indirect_object(6, victim));
  EXPECT_EQ(holder.get_indirect_object(6), victim);
  victim->objnum = pdf_deleted_objnum;
  EXPECT_EQ(holder.get_indirect_object(6), nullptr);
  EXPECT_EQ(holder.get_registered_object(6), victim);  // still owned, freed with the holder
}

TEST_F(pdf_holder_test, lengths_that_refer_back_do_not_recurse) {
  test_object_source source(
      "1 0 obj\n<</Length 1 0 R>>stream\nabc\nendstream\nendobj\n"
      "2 0 obj\n<</Length 3 0 R>>stream\ndefg\nendstream\nendobj\n"
      "3 0 obj\n<</Length 2 0 R>>stream\nhi\nendstream\nendobj\n");
  for (bool file_backed : {true, false}) {
    source.text()->file_backed = file_backed;
    pdf_indirect_objects holder(&source);
    source.parse_calls = 0;
    pdf_object* self = holder.get_indirect_object(1);
    ASSERT_NE(pdf_as_stream(self), nullptr);
    EXPECT_EQ(data_of(self), "abc\n");  // "Length" unusable: repaired from "endstream"
    pdf_object* two = holder.get_indirect_object(2);
    pdf_object* three = holder.get_indirect_object(3);
    ASSERT_NE(pdf_as_stream(two), nullptr);
    ASSERT_NE(pdf_as_stream(three), nullptr);
    EXPECT_EQ(data_of(two), "defg\n");
    EXPECT_EQ(data_of(three), "hi\n");
    EXPECT_LE(source.parse_calls, 6);
  }
}

TEST_F(pdf_holder_test, dictionary_only_parse_never_replaces_the_stream) {
  test_object_source source(
      "4 0 obj\n<</Length 5>>stream\nhello\nendstream\nendobj\n"
      "5 0 obj\n<</Length 4 0 R>>stream\nworld\nendstream\nendobj\n");
  pdf_indirect_objects holder(&source);
  // get_integer follows without stream data: object 4 is in fact a stream.
  object_ptr ref(pdf_new_reference(&holder, 4));
  EXPECT_EQ(pdf_object::get_integer(ref.get()), 0);
  EXPECT_EQ(holder.get_registered_object(4), nullptr);
  const int parses = source.parse_calls;
  EXPECT_EQ(pdf_object::get_integer(ref.get()), 0);  // the partial object is reused
  EXPECT_EQ(source.parse_calls, parses);
  pdf_object* four = holder.get_indirect_object(4);
  ASSERT_NE(pdf_as_stream(four), nullptr);
  EXPECT_EQ(data_of(four), "hello");
  EXPECT_EQ(holder.get_registered_object(4), four);
  // Loading 5 first, whose "Length" asks for 4 without data, then 4.
  pdf_indirect_objects second(&source);
  pdf_object* five = second.get_indirect_object(5);
  ASSERT_NE(pdf_as_stream(five), nullptr);
  EXPECT_EQ(data_of(five), "world\n");
  EXPECT_EQ(data_of(second.get_indirect_object(4)), "hello");
  // A plain number parsed without stream data is registered as usual.
  test_object_source numbers("6 0 obj\n42\nendobj\n");
  pdf_indirect_objects third(&numbers);
  object_ptr r6(pdf_new_reference(&third, 6));
  EXPECT_EQ(pdf_object::get_integer(r6.get()), 42);
  EXPECT_NE(third.get_registered_object(6), nullptr);
}

// A damaged object (a string that never closes, read to the end of the
// file) is parsed once however often references reach it, in every lookup mode,
// while intact neighbours load as usual; a new source parses it again.
TEST_F(pdf_holder_test, an_object_that_failed_to_parse_is_parsed_once) {
  const std::string file =
      "1 0 obj\n<</FieldStates 2 0 R>>\nendobj\n2 0 obj\n<</abc <</Value (never closed\nendobj\n"
      "4 0 obj\n(fine)\nendobj\n";
  test_object_source source(file);
  pdf_indirect_objects holder(&source);
  {
    const uint32_t damaged = 2;
    const int before = source.parse_calls;
    for (int i = 0; i < 300; ++i) {
      EXPECT_EQ(holder.get_indirect_object(damaged), nullptr);
      pdf_parse_context type_only;
      type_only.flags = pdf_parse_type_only;
      EXPECT_EQ(holder.get_indirect_object(damaged, &type_only), nullptr);
      EXPECT_EQ(type_only.object_type, 0);
      pdf_parse_context dictionary_only;
      dictionary_only.flags = pdf_parse_dictionary_only;
      EXPECT_EQ(holder.get_indirect_object(damaged, &dictionary_only), nullptr);
    }
    EXPECT_EQ(source.parse_calls - before, 1);
  }
  // Through a reference as the field states are reached.
  pdf_object_dictionary* info = pdf_as_dictionary(holder.get_indirect_object(1));
  ASSERT_NE(info, nullptr);
  const int before = source.parse_calls;
  for (int i = 0; i < 300; ++i) EXPECT_EQ(pdf_object_dictionary::get_dict(info, "FieldStates"), nullptr);
  EXPECT_EQ(source.parse_calls, before);
  EXPECT_EQ(pdf_object::get_string(holder.get_indirect_object(4)), "fine");

  test_object_source mended("2 0 obj\n<</abc 1>>\nendobj\n");
  holder.set_source(&mended);
  EXPECT_NE(holder.get_indirect_object(2), nullptr);
}

TEST_F(pdf_holder_test, reload_points_streams_at_the_new_file) {
  test_object_source old_file("1 0 obj\n<</Length 3>>stream\nold\nendstream\nendobj\n");
  pdf_indirect_objects holder(&old_file);
  pdf_object* stream = holder.get_indirect_object(1);
  ASSERT_EQ(data_of(stream), "old");
  test_object_source new_file("% padding\n1 0 obj\n<</Length 3 /New true>>stream\nNEW\nendstream\nendobj\n");
  holder.set_source(&new_file);
  holder.reload_stream_positions();
  EXPECT_EQ(data_of(stream), "NEW");
  EXPECT_TRUE(pdf_object_dictionary::key_exist(pdf_object::get_dict(stream), "New"));
  EXPECT_EQ(pdf_object::get_dict(stream)->parent, stream);
}

TEST_F(pdf_holder_test, concurrent_lookups_parse_each_object_once) {
  std::string file;
  for (int i = 1; i <= 200; ++i) file += std::to_string(i) + " 0 obj\n" + std::to_string(i * 3) + "\nendobj\n";
  test_object_source source(file);
  pdf_indirect_objects holder(&source);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (uint32_t i = 1; i <= 200; ++i) {
        if (pdf_object::get_integer(holder.get_indirect_object(i)) != int32_t(i * 3)) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(source.parse_calls, 200);
  EXPECT_EQ(holder.get_object_count(), 200);
}

TEST_F(pdf_holder_test, holder_frees_everything) {
  long before = memory->live_blocks;
  {
    test_object_source source("1 0 obj\n<</Length 2>>stream\nab\nendstream\nendobj\n2 0 obj\n[1 0 R]\nendobj\n");
    pdf_indirect_objects holder(&source);
    object_ptr ref(pdf_new_reference(&holder, 1));
    (void)pdf_object::get_integer(ref.get());  // the partial object
    holder.get_indirect_object(1);
    holder.get_indirect_object(2);
    holder.add_indirect_object(pdf_new_dictionary());
  }
  EXPECT_EQ(memory->live_blocks, before);
}

}  // namespace
