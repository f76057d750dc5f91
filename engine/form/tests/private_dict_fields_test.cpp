// The private per-field dictionary "Tabula": field accessors and the
// dictionary-level readers and writers.
#include <gtest/gtest.h>

#include "engine/form/pdf_field_state.h"
#include "engine/form/pdf_private_dict.h"
#include "engine/form/tests/interform_test_support.h"
#include "tests/support/vl_engine_fixture.h"

using namespace formtest;

namespace {

// Reads and writes the "Tabula" dictionary of a field, first through the pdf_formfield accessors
// and at the end through pdf_private_dict on a bare dictionary. The field tests load a form from
// mem_form and take its first field. Raw keys are checked beside the accessors, because a missing
// key and an empty text read the same. A missing dictionary is created by the first write, and an
// empty text removes its key instead of storing it.
class private_dict_test : public vl_engine_test {};

TEST_F(private_dict_test, field_without_private_dict_reads_empty_and_writers_create_it) {
  mem_form m;
  pdf_object_dictionary* d = m.text_field(nullptr, "f");
  pdf_interform form(&m.doc);
  pdf_formfield* f = form.get_field(0);
  vl_widestring text = w(u"junk");
  for (auto get : {&pdf_formfield::get_ds_name, &pdf_formfield::get_ds_data, &pdf_formfield::get_code_name,
                   &pdf_formfield::get_var_name, &pdf_formfield::get_terms, &pdf_formfield::get_term_category}) {
    // Refilled on each pass, so a getter that leaves its argument untouched fails.
    text = w(u"junk");
    (f->*get)(text);
    EXPECT_TRUE(text.is_empty());
  }
  EXPECT_FALSE(f->is_handwriting_field());
  // Reading must not create the dictionary.
  EXPECT_FALSE(pdf_object_dictionary::key_exist(d, "Tabula"));
  f->set_handwriting_field(false);
  pdf_object_dictionary* own = pdf_object_dictionary::get_dict(d, "Tabula");
  ASSERT_NE(own, nullptr);
  // Writing false creates the dictionary but stores no key, since a missing flag already reads as
  // false.
  EXPECT_EQ(pdf_object_dictionary::get_count(own), 0);
  f->set_handwriting_field(true);
  EXPECT_TRUE(f->is_handwriting_field());
  f->set_term_category(w(u"AE"));
  f->get_term_category(text);
  EXPECT_EQ(u8(text), "AE");
  f->set_term_category(vl_widestring());
  EXPECT_FALSE(pdf_object_dictionary::key_exist(own, "TermCategory"));
  // None of these private writes marks the form as changed.
  EXPECT_FALSE(form.is_changed());
}

TEST_F(private_dict_test, values_are_typed_and_not_inherited) {
  mem_form m;
  pdf_object_dictionary* parent = m.node(nullptr, "p");
  pdf_object_dictionary* shared = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at(shared, "DSName", pdf_object_string::create_from_unicode(u"PARENT"));
  (void)pdf_object_dictionary::set_at_boolean(shared, "HW", true);
  (void)pdf_object_dictionary::set_at(parent, "Tabula", shared);
  pdf_object_dictionary* d = m.text_field(parent, "f");
  pdf_object_dictionary* own = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at_integer(own, "HW", 1);
  (void)pdf_object_dictionary::set_at(own, "VARName", pdf_object_string::create_from_unicode(u"VSDAT"));
  (void)pdf_object_dictionary::set_at(d, "Tabula", own);
  pdf_interform form(&m.doc);
  pdf_formfield* f = form.get_field(0);
  vl_widestring text;
  f->get_ds_name(text);
  // The parent's "DSName" would show here if the lookup climbed to the parent as it does for
  // inheritable field keys.
  EXPECT_TRUE(text.is_empty());
  EXPECT_FALSE(f->is_handwriting_field());  // the number 1 is no flag
  f->get_var_name(text);
  EXPECT_EQ(u8(text), "VSDAT");
}

TEST_F(private_dict_test, code_lists_read_in_step_and_write_only_matching_lists) {
  mem_form m;
  pdf_object_dictionary* d = m.text_field(nullptr, "f");
  pdf_interform form(&m.doc);
  pdf_formfield* f = form.get_field(0);
  pdf_text_list codes, titles;
  (void)codes.add(w(u"1"));
  (void)codes.add(w(u"2"));
  (void)titles.add(w(u"Yes"));
  (void)titles.add(w(u"N\u00E9"));
  f->set_code_list(codes, titles);
  // Fetched only now, because the field had no private dictionary before the write.
  pdf_object_dictionary* own = f->get_private_dict();
  pdf_object_array* list = pdf_object_dictionary::get_array(own, "CodeList");
  // Each code and its title share one element, so two pairs give two elements.
  ASSERT_EQ(pdf_object_array::get_count(list), 2);
  // A number in the middle reads as an empty pair.
  (void)pdf_object_array::add_integer(list, 5);
  pdf_text_list got_codes, got_titles;
  f->get_code_list(got_codes, got_titles);
  // The unreadable element keeps its place in both lists; skipping it in one would pair later
  // codes with the wrong titles.
  ASSERT_EQ(got_codes.get_size(), 3);
  ASSERT_EQ(got_titles.get_size(), 3);
  EXPECT_EQ(u8(got_codes.get_at(1)), "2");
  EXPECT_EQ(u8(got_titles.get_at(1)), "N\xC3\xA9");
  EXPECT_TRUE(got_codes.get_at(2).is_empty());
  EXPECT_TRUE(got_titles.get_at(2).is_empty());

  pdf_text_list one_title;
  (void)one_title.add(w(u"only"));
  // Two codes against one title cannot be paired. The call removes the stored list instead of
  // leaving the old one in place.
  f->set_code_list(codes, one_title);
  EXPECT_FALSE(pdf_object_dictionary::key_exist(own, "CodeList"));
  (void)d;
}

TEST_F(private_dict_test, dictionary_level_text_writers) {
  pdf_object_dictionary* dict = pdf_new_dictionary();
  pdf_private_dict::set_ds_name(dict, vl_widestring());
  EXPECT_EQ(pdf_object_dictionary::get_count(dict), 0);
  // Clearing a key that is not there counts as no modification.
  EXPECT_EQ(dict->modified, 0);
  pdf_private_dict::set_ds_name(dict, w(u"AGE"));
  pdf_private_dict::set_ds_data(dict, w(u"{\"a\":1}"));
  EXPECT_EQ(u8(pdf_private_dict::get_ds_name(dict)), "AGE");
  // Text written by set_ds_data is stored under the key "DS".
  EXPECT_EQ(u8(pdf_private_dict::get_text(dict, "DS")), "{\"a\":1}");
  pdf_private_dict::set_ds_name(dict, vl_widestring());
  EXPECT_FALSE(pdf_object_dictionary::key_exist(dict, "DSName"));
  // Extra-field entries have the same readers.
  (void)pdf_object_dictionary::set_at(dict, "DSName", pdf_object_string::create_from_unicode(u"X1"));
  // The wrapper reads the same dictionary, so it must not be used after the destroy below.
  pdf_extra_field extra(dict);
  EXPECT_EQ(u8(extra.get_ds_name()), "X1");
  // The dictionary was never added to a document, so the test destroys it.
  pdf_object::destroy(dict);
}

}  // namespace
