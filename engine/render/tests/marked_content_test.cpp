// Marked-content operators and the marks objects take with them.
#include <string>
#include <vector>

#include "engine/render/tests/content_parser_doubles.h"

namespace {

using marked_content_test = render_test;

// Runs short content streams through the interpreter and checks the marks still open at the end,
// or those attached to the painted objects. The tests compare tag lists, outermost first, where a
// null record reads as an empty list. The later tests look inside the records, at the kind, the
// MCID and the ownership of dictionaries.
std::vector<std::string> tags(const pdf_contentmark_ref& marks) {
  std::vector<std::string> out;
  if (marks)
    for (int32_t i = 0; i < marks->count; ++i) out.emplace_back(marks->items[i].tag.c_str());
  return out;
}

using strings = std::vector<std::string>;

// An EMC with nothing open is ignored, so "EMC EMC /A BMC" still ends with A open. A BDC whose
// property name is unknown pushes its mark all the same, otherwise its EMC would close the
// enclosing A.
TEST_F(marked_content_test, mark_stacks) {
  pdf_object_dictionary* props = pdf_new_dictionary();
  pdf_object_dictionary::set_at_name(props, "Type", vl_bytestring("OCG"));
  add_resource("Properties", "oc1", props);
  const struct {
    const char* content;
    strings expect;
  } rows[] = {
      {"/P BMC", {"P"}},
      {"/P BMC EMC", {}},
      {"EMC EMC /A BMC", {"A"}},
      {"/A BMC /B BMC EMC", {"A"}},
      {"/A BMC /X /missing BDC EMC", {"A"}},
      {"/A BMC /X /missing BDC", {"A", "X"}},
      {"/A BMC /X 5 BDC /Y BDC", {"A", "X", ""}},  // one operand: it is the properties, the tag is empty
      {"/A MP /B << >> DP", {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.content);
    run(r.content);
    EXPECT_EQ(tags(interpreter->content_marks), r.expect);
    // An unknown property name is not counted as a missing resource.
    EXPECT_EQ(interpreter->resource_missing, 0);
  }
}

// Kind 3 means the dictionary has an MCID, whether inline or named; 2 is another inline
// dictionary, 1 another named one, and 0 a name that resolves to nothing.
TEST_F(marked_content_test, property_kinds) {
  pdf_object_dictionary* props = pdf_new_dictionary();
  pdf_object_dictionary::set_at_name(props, "Type", vl_bytestring("OCG"));
  add_resource("Properties", "oc1", props);
  pdf_object_dictionary* with_id = pdf_new_dictionary();
  pdf_object_dictionary::set_at_integer(with_id, "MCID", 9);
  add_resource("Properties", "id", with_id);
  run("/Span << /MCID 3 >> BDC /Span << /Lang (en) >> BDC /OC /oc1 BDC /S /id BDC /T /x BDC");
  const pdf_contentmark_data* m = interpreter->content_marks.get();
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->count, 5);
  EXPECT_EQ(m->items[0].kind, 3);
  EXPECT_EQ(m->items[0].mcid, 3);
  EXPECT_EQ(m->items[1].kind, 2);
  EXPECT_TRUE(pdf_object::is_direct(m->items[1].dict));
  EXPECT_EQ(pdf_object_dictionary::get_string(m->items[1].dict, "Lang").view(), vl_bytestring_view("en"));
  EXPECT_EQ(m->items[2].kind, 1);
  EXPECT_EQ(m->items[2].dict, props);  // by reference
  EXPECT_EQ(m->items[3].kind, 3);
  EXPECT_EQ(m->items[3].mcid, 9);
  EXPECT_EQ(m->items[4].kind, 0);
}

// With no mark open, the third object holds a null record, not an empty one.
TEST_F(marked_content_test, objects_keep_the_marks_they_were_made_with) {
  run("/A BMC /B BMC 0 0 1 1 re f EMC 0 0 1 1 re f EMC 0 0 1 1 re f");
  auto list = objects();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(tags(list[0]->content_marks), (strings{"A", "B"}));
  EXPECT_EQ(tags(list[1]->content_marks), (strings{"A"}));
  EXPECT_FALSE(list[2]->content_marks);
}

// The first object still holds its record when B is pushed, so the push builds a second record
// with its own copy of the inline dictionary.
TEST_F(marked_content_test, owned_dictionaries_are_copied_for_each_record) {
  run("/A << /K 1 >> BDC 0 0 1 1 re f /B BMC 0 0 1 1 re f");
  auto list = objects();
  ASSERT_EQ(list.size(), 2u);
  const pdf_contentmark_data* first = list[0]->content_marks.get();
  const pdf_contentmark_data* second = list[1]->content_marks.get();
  ASSERT_NE(first, second);
  EXPECT_NE(first->items[0].dict, second->items[0].dict);
  EXPECT_EQ(second->count, 2);
}

}  // namespace
