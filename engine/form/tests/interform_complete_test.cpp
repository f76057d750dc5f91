// Form completeness: read-only, NA and Void fields are skipped; signature
// fields must be signed or marked "FakeField"; any other field must be a
// handwriting field whose recorded value is handwritten.
#include <gtest/gtest.h>

#include "engine/form/pdf_field_state.h"
#include "engine/form/tests/interform_test_support.h"
#include "tests/support/vl_engine_fixture.h"

using namespace formtest;

namespace {

class interform_complete_test : public vl_engine_test {};

enum class setup { none, handwritten, hw_field_only, hw_value_only, read_only, na, void_mark, signed_sig, unsigned_value,
                   fake_sig };

TEST_F(interform_complete_test, first_unfilled_field_decides) {
  struct row {
    const char* name;
    const char* ft;
    setup how;
    bool complete;
  };
  const row rows[] = {
      {"empty text field", "Tx", setup::none, false},
      {"handwritten text field", "Tx", setup::handwritten, true},
      {"handwriting field without handwritten value", "Tx", setup::hw_field_only, false},
      {"handwritten value on a non-handwriting field", "Tx", setup::hw_value_only, false},
      {"read-only empty field", "Tx", setup::read_only, true},
      {"NA empty field", "Tx", setup::na, true},
      {"Void empty field", "Tx", setup::void_mark, true},
      {"unsigned signature", "Sig", setup::none, false},
      {"signed signature", "Sig", setup::signed_sig, true},
      {"signature value without byte range", "Sig", setup::unsigned_value, false},
      {"FakeField signature", "Sig", setup::fake_sig, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    mem_form m;
    ASSERT_TRUE(m.ok);
    pdf_object_dictionary* d = m.node(nullptr, "f", true);
    mem_form::set_name(d, "FT", r.ft);
    // A second field, handwritten and so complete: the row's field decides.
    pdf_object_dictionary* other = m.text_field(nullptr, "done");
    if (r.how == setup::read_only) (void)pdf_object_dictionary::set_at_integer(d, "Ff", 1);
    if (r.how == setup::signed_sig) {
      // Signed: a value with a byte range and signature contents.
      pdf_object_dictionary* sig = pdf_new_dictionary();
      pdf_object_array* range = pdf_new_array();
      for (int v : {0, 10, 20, 10}) (void)pdf_object_array::add_integer(range, v);
      (void)pdf_object_dictionary::set_at(sig, "ByteRange", range);
      (void)pdf_object_dictionary::set_at_string(sig, "Contents", vl_bytestring(vl_bytestring_view("\x30\x82")), true);
      (void)pdf_object_dictionary::set_at(d, "V", sig);
    }
    if (r.how == setup::unsigned_value) (void)pdf_object_dictionary::set_at(d, "V", pdf_new_dictionary());
    pdf_interform form(&m.doc);
    pdf_formfield* f = form.get_field_by_dict(d);
    pdf_formfield* done = form.get_field_by_dict(other);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(done, nullptr);
    done->set_handwriting_field(true);
    pdf_field_state hw;
    hw.full_name = w(u"done");
    hw.value = w(u"x");
    hw.handwriting = 1;
    form.set_field_state(hw);
    const vl_widestring none;
    const vl_bytestring when;
    if (r.how == setup::handwritten || r.how == setup::hw_field_only) f->set_handwriting_field(true);
    if (r.how == setup::handwritten || r.how == setup::hw_value_only) {
      hw.full_name = w(u"f");
      form.set_field_state(hw);
    }
    if (r.how == setup::na) f->set_na(true, none, none, none, when);
    if (r.how == setup::void_mark) f->set_void(true, none, none, none, when);
    if (r.how == setup::fake_sig)
      (void)pdf_object_dictionary::set_at_boolean(f->get_or_create_private_dict(), "FakeField", true);
    EXPECT_EQ(form.are_fields_complete(), r.complete);
  }
}

// Not covered: an encrypted document whose permissions clear 0x20 and 0x100
// (complete without looking at fields); no in-memory security handler here.

}  // namespace
