// get_modify of the four state handles: a shared record becomes a private
// copy, a record of count 1 is returned as it is, new records carry the
// defaults of their kind.
#include <cstdint>

#include "engine/base/vl_memory.h"
#include "engine/render/pdf_graphic_states.h"
#include "engine/render/tests/content_parser_doubles.h"

namespace {

using graphic_state_modify_test = render_test;

// For one handle kind: shared -> private copy with count 1 and the other
// keeps the old record at count 1; count 1 -> the record itself.
template <typename Ref>
void check_copy_on_write(const char* kind) {
  Ref first;
  // The handle is empty here, so this call creates the record. The kind is added to each message
  // because all four instantiations report the same source line.
  auto* record = first.get_modify();
  ASSERT_NE(record, nullptr) << kind;
  EXPECT_EQ(record->ref_count, 1) << kind;
  EXPECT_EQ(first.get_modify(), record) << kind;
  Ref second(first);
  EXPECT_EQ(record->ref_count, 2) << kind;
  auto* copy = second.get_modify();
  // A failed ASSERT leaves only this helper, so the remaining kinds are still checked by the
  // caller.
  ASSERT_NE(copy, nullptr) << kind;
  EXPECT_NE(copy, record) << kind;
  EXPECT_EQ(copy->ref_count, 1) << kind;
  EXPECT_EQ(first.get(), record) << kind;
  EXPECT_EQ(record->ref_count, 1) << kind;
  // The split happens once: second now holds the only reference to its copy, so asking again
  // returns the same record.
  EXPECT_EQ(second.get_modify(), copy) << kind;
}

TEST_F(graphic_state_modify_test, every_handle_copies_only_a_shared_record) {
  check_copy_on_write<pdf_generalstate_ref>("general");
  check_copy_on_write<pdf_graphic_state_ref>("graph");
  check_copy_on_write<pdf_colorstate_ref>("colour");
  check_copy_on_write<pdf_textstate_ref>("text");
}

TEST_F(graphic_state_modify_test, new_records_carry_their_defaults) {
  pdf_graphic_state_ref graph;
  const pdf_graphic_state_data* g = graph.get_modify();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->line_width, 1.0f);
  EXPECT_EQ(g->miter_limit, 10.0f);
  EXPECT_EQ(g->line_cap, 0);
  EXPECT_EQ(g->line_join, 0);
  EXPECT_EQ(g->dash_count, 0);
  EXPECT_EQ(g->dash_array, nullptr);

  pdf_generalstate_ref general;
  const pdf_generalstate_data* s = general.get_modify();
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->blend_mode, "Normal");
  EXPECT_EQ(s->stroke_alpha, 1.0f);
  EXPECT_EQ(s->fill_alpha, 1.0f);
  // The identity matrix is a default as well, so a state that never stored a matrix reads as
  // identity, not as zeros.
  EXPECT_TRUE(s->matrix.is_identity());
  EXPECT_EQ(s->soft_mask, nullptr);

  pdf_textstate_ref text;
  const pdf_textstate_data* t = text.get_modify();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->font, nullptr);
  EXPECT_EQ(t->font_size, 1.0f);
  EXPECT_EQ(t->render_mode, 0);
  // Indexes 0 and 3 are the diagonal of the two by two text matrix, so new text is neither scaled
  // nor collapsed to nothing.
  EXPECT_EQ(t->matrix[0], 1.0f);
  EXPECT_EQ(t->matrix[3], 1.0f);
}

TEST_F(graphic_state_modify_test, a_three_value_dash_array_is_copied_into_its_own_buffer) {
  pdf_graphic_state_ref first;
  pdf_graphic_state_data* record = first.get_modify();
  ASSERT_NE(record, nullptr);
  // Count and buffer must agree, since the count tells the copy how many floats to take: here 3.
  record->dash_count = 3;
  record->dash_array = static_cast<float*>(vl_alloc(3 * sizeof(float)));
  ASSERT_NE(record->dash_array, nullptr);
  record->dash_array[0] = 3;
  record->dash_array[1] = 1;
  record->dash_array[2] = 2;
  pdf_graphic_state_ref second(first);
  pdf_graphic_state_data* copy = second.get_modify();
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->dash_array, record->dash_array);
  ASSERT_EQ(copy->dash_count, 3);
  // Only the middle value of the copy is changed. The original must still read 1 there, and the
  // neighbours 3 and 2 show that the whole pattern was copied and not just its first value.
  copy->dash_array[1] = 9;
  EXPECT_EQ(record->dash_array[1], 1.0f);
  EXPECT_EQ(copy->dash_array[0], 3.0f);
  EXPECT_EQ(copy->dash_array[2], 2.0f);
}

}  // namespace
