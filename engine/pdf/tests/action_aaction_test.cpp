// Actions and additional actions: types, destinations, URIs, scripts as
// strings or streams, "Next" chains, trigger iteration and the shared-action
// test through a form double.
#include <gtest/gtest.h>

#include "engine/pdf/pdf_action.h"
#include "engine/pdf/pdf_field_tree.h"
#include "engine/pdf/tests/parser_test_support.h"

using namespace pdftest;

namespace {

// Checks action and additional-action accessors against small documents built from object text,
// against a newly created document and against a form double. The usual path is to open the text,
// fetch a dictionary by object number, wrap it in an accessor and compare what it answers.
// Dictionaries fetched from a document belong to it, while those made without a holder are
// destroyed by the test itself. The form test ties fields to a real field tree through cast
// pointers, and the last test makes allocations fail to look for leaks.
class action_test : public vl_engine_test {};

// The trailer names object 1 as the root, so each caller must supply the catalog under that
// number. Objects may have gaps in their numbering, as the tests jump from 3 to 10.
opened open_objects(const std::vector<std::pair<int, std::string>>& objects) {
  builder b;
  for (auto& [n, text] : objects) b.object(n, text);
  b.xref_table("/Root 1 0 R");
  return open_bytes(b.file());
}
pdf_object_dictionary* obj(pdf_document* doc, uint32_t n) { return pdf_object::get_dict(doc->get_indirect_object(n)); }
// Wide text is compared as UTF-8 bytes, so that expected values can be plain literals.
std::string U(const vl_widestring& s) { return str(s.to_utf8()); }

TEST_F(action_test, types_destinations_paths_and_uris) {
  opened f = open_objects({
      {1, "<< /Type /Catalog /Pages 2 0 R /URI << /Base (http://base.org/) >> /Dests << /here [3 0 R /Fit] >> >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R >>"},
      {10, "<< /S /gotoR >>"},
      {11, "<< /S /Unknown >>"},
      {12, "<< /S /GoTo /D /nowhere >>"},
      {13, "<< /S /GoTo /D (here) >>"},
      {14, "<< /S /GoToR /D [5 /Fit] /F (/C/x.pdf) >>"},
      {15, "<< /S /URI /URI (a/b.html) >>"},
      {16, "<< /S /URI /URI (mailto:x@y) >>"},
      {17, "<< /S /URI /URI (:x) >>"},
      {18, "<< /S /Launch /Win << /F (app.exe) >> >>"},
      {19, "<< /S 20 0 R /D /here >>"},
      {20, "/GoTo"},
      {21, "<< /S /Named /D /here >>"},
  });
  ASSERT_EQ(f.code, 0);
  pdf_document* doc = f.doc();
  // Type names are matched with their case: "gotoR" yields 0 just as "Unknown" does, although
  // GoToR exists.
  EXPECT_EQ(pdf_action(obj(doc, 10)).get_type(), 0);
  EXPECT_EQ(pdf_action(obj(doc, 11)).get_type(), 0);
  EXPECT_EQ(pdf_action(obj(doc, 14)).get_type(), pdf_action::go_to_r);
  EXPECT_EQ(pdf_action(obj(doc, 19)).get_type(), pdf_action::go_to);  // "S" through a reference
  EXPECT_EQ(pdf_action().get_type(), 0);

  // The name is absent from the catalog's "Dests", and the lookup then gives a null destination
  // rather than page 0.
  EXPECT_TRUE(pdf_action(obj(doc, 12)).get_dest(doc).is_null());
  // A string finds the entry stored under the name /here. Its array starts with 3 0 R, the first
  // page, hence index 0. The null check on the next line is needed because 0 alone would not show
  // that a destination was found.
  EXPECT_EQ(pdf_action(obj(doc, 13)).get_dest(doc).get_page_index(doc), 0);
  EXPECT_FALSE(pdf_action(obj(doc, 13)).get_dest(doc).is_null());
  // A remote destination carries a page number instead of a page reference. It comes back as 5
  // although this document has one page, so the number is not checked against the local page tree.
  EXPECT_EQ(pdf_action(obj(doc, 14)).get_dest(doc).get_page_index(doc), 5);
  EXPECT_FALSE(pdf_action(obj(doc, 19)).get_dest(doc).is_null());
  EXPECT_TRUE(pdf_action(obj(doc, 21)).get_dest(doc).is_null());  // not a GoTo

  // The first path component becomes a drive letter and slashes turn into backslashes: "/C/x.pdf"
  // gives "C:\x.pdf".
  EXPECT_EQ(U(pdf_action(obj(doc, 14)).get_file_path()), "C:\\x.pdf");
  // This action has no "F" of its own, so the path comes from the one inside "Win".
  EXPECT_EQ(U(pdf_action(obj(doc, 18)).get_file_path()), "app.exe");
  EXPECT_EQ(U(pdf_action(obj(doc, 13)).get_file_path()), "");

  // A relative value is appended to the catalog's "Base". The two cases after it show when that
  // happens: "mailto:" counts as a scheme and suppresses the base, but a colon in the first
  // position has no scheme before it and does not.
  EXPECT_EQ(str(pdf_action(obj(doc, 15)).get_uri(doc)), "http://base.org/a/b.html");
  EXPECT_EQ(str(pdf_action(obj(doc, 16)).get_uri(doc)), "mailto:x@y");
  EXPECT_EQ(str(pdf_action(obj(doc, 17)).get_uri(doc)), "http://base.org/:x");
  // An action of another type gives an empty URI, even though the document has a base.
  EXPECT_EQ(str(pdf_action(obj(doc, 14)).get_uri(doc)), "");
  // Without a catalog "URI" dictionary the value stays as it is.
  opened g = open_objects({{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
                           {3, "<< /S /URI /URI (a/b.html) >>"}});
  EXPECT_EQ(str(pdf_action(obj(g.doc(), 3)).get_uri(g.doc())), "a/b.html");
}

TEST_F(action_test, scripts_as_strings_and_streams) {
  pdf_document doc;
  ASSERT_TRUE(doc.create_new_doc());
  // The two lengths sit on either side of the switch from string to stream: 64 bytes stay a
  // string, 65 go to a stream when there is a holder.
  std::string s64(64, 'x'), s65(65, 'y');

  pdf_action with_holder = pdf_action::create_javascript(&doc);
  ASSERT_FALSE(with_holder.is_null());
  // With a holder the new action is registered at once and has an object number. Without one,
  // further down, the number stays 0.
  EXPECT_NE(with_holder.get_dict()->objnum, 0u);
  EXPECT_EQ(with_holder.get_type(), pdf_action::javascript);
  EXPECT_EQ(str(pdf_object_dictionary::get_string(with_holder.get_dict(), "Type")), "Action");

  ASSERT_TRUE(with_holder.set_javascript(&doc, vl_bytestring(vl_bytestring_view(s64))));
  pdf_object* js = pdf_object_dictionary::get_element(with_holder.get_dict(), "JS");
  ASSERT_NE(pdf_as_string(js), nullptr);
  EXPECT_EQ(static_cast<pdf_object_string*>(js)->hex, 0);

  // The second call replaces the "JS" string of the first with a reference, so the element must be
  // fetched again; the old pointer may no longer be used.
  ASSERT_TRUE(with_holder.set_javascript(&doc, vl_bytestring(vl_bytestring_view(s65))));
  js = pdf_object_dictionary::get_element(with_holder.get_dict(), "JS");
  ASSERT_NE(pdf_as_reference(js), nullptr);
  pdf_object_stream* stream = pdf_as_stream(pdf_object::get_direct(js));
  ASSERT_NE(stream, nullptr);
  EXPECT_NE(stream->objnum, 0u);
  EXPECT_EQ(pdf_object_dictionary::get_integer(stream->dict, "Length"), 65);
  // Reading follows the reference and returns the stream's content, so callers need not know which
  // form was stored.
  EXPECT_EQ(U(with_holder.get_javascript()), s65);

  // Without a holder there is nothing to register a stream in, so even the 65-byte script below
  // remains a direct string.
  pdf_action direct = pdf_action::create_javascript(nullptr);
  ASSERT_FALSE(direct.is_null());
  EXPECT_EQ(direct.get_dict()->objnum, 0u);
  ASSERT_TRUE(direct.set_javascript(nullptr, vl_bytestring(vl_bytestring_view(s65))));
  EXPECT_NE(pdf_as_string(pdf_object_dictionary::get_element(direct.get_dict(), "JS")), nullptr);
  // U+00E9 lies outside ASCII and has to survive storing and reading; as UTF-8 it is the two bytes
  // C3 A9.
  ASSERT_TRUE(direct.set_javascript_w(nullptr, vl_widestring(vl_widestring_view(u"app.alert(\u00e9)"))));
  EXPECT_EQ(U(direct.get_javascript()), "app.alert(\xC3\xA9)");
  // An empty script removes the key instead of storing an empty string.
  ASSERT_TRUE(direct.set_javascript_w(nullptr, vl_widestring()));
  EXPECT_FALSE(pdf_object_dictionary::key_exist(direct.get_dict(), "JS"));

  // An empty script on an action without "JS" marks nothing.
  direct.get_dict()->modified = 0;
  ASSERT_TRUE(direct.set_javascript(nullptr, vl_bytestring()));
  EXPECT_EQ(direct.get_dict()->modified, 0);
  // No document owns this action, so the test has to free it.
  pdf_object::destroy(direct.get_dict());
}

TEST_F(action_test, sub_actions) {
  opened f = open_objects({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
      {3, "<< /S /Named /Next << /S /GoTo >> >>"},
      {4, "<< /S /Named /Next [5 0 R 6 0 R << /S /URI >> 99 0 R] >>"},
      {5, "<< /S /Hide >>"}, {6, "7"}, {8, "<< /S /Named /Next 99 0 R >>"},
  });
  ASSERT_EQ(f.code, 0);
  pdf_action one(obj(f.doc(), 3));
  // A single dictionary under "Next" counts as a chain of one, and index 1 is already past its
  // end.
  EXPECT_EQ(one.count_sub_actions(), 1);
  EXPECT_EQ(one.get_sub_action(0).get_type(), pdf_action::go_to);
  EXPECT_TRUE(one.get_sub_action(1).is_null());
  pdf_action many(obj(f.doc(), 4));
  // The count is that of the array elements, usable or not. The number behind 6 0 R and the
  // unresolved 99 0 R keep their places and yield null actions, so callers that walk the chain
  // must test each one. Index 2 therefore still reaches the URI action.
  EXPECT_EQ(many.count_sub_actions(), 4);
  EXPECT_EQ(many.get_sub_action(0).get_type(), pdf_action::hide);
  EXPECT_TRUE(many.get_sub_action(1).is_null());
  EXPECT_EQ(many.get_sub_action(2).get_type(), pdf_action::uri);
  EXPECT_TRUE(many.get_sub_action(3).is_null());
  EXPECT_TRUE(many.get_sub_action(4).is_null());
  EXPECT_EQ(pdf_action(obj(f.doc(), 8)).count_sub_actions(), 0);  // unresolved reference
}

TEST_F(action_test, additional_actions) {
  opened f = open_objects({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
      {3, "<< /K << /S /JavaScript >> /Zz << /S /Hide >> /C 4 0 R /F 5 >>"}, {4, "<< /S /URI >>"},
  });
  ASSERT_EQ(f.code, 0);
  pdf_aaction aa(obj(f.doc(), 3));
  std::vector<std::pair<int32_t, int32_t>> seen;  // trigger, action type
  // Iteration runs on a position that get_next_action moves forward; 0 means that no entry is
  // left.
  int32_t position = pdf_object_dictionary::get_start_position(aa.get_dict());
  while (position) {
    // The starting value -7 shows whether the call wrote a trigger. For "F", whose value is a
    // number, it stays -7 and the action stays null, yet the position still advances and the loop
    // ends.
    int32_t trigger = -7;
    pdf_action action;
    aa.get_next_action(position, trigger, action);
    seen.push_back({trigger, action.is_null() ? -1 : action.get_type()});
  }
  // Entries come in the order in which they were written. "C" stands for two triggers and is
  // reported as 11, the first match, while "Zz" still delivers its action with trigger 21.
  std::vector<std::pair<int32_t, int32_t>> want = {{12, pdf_action::javascript}, {21, pdf_action::hide},
                                                   {11, pdf_action::uri}, {-7, -1}};
  EXPECT_EQ(seen, want);
  EXPECT_EQ(aa.get_action(pdf_aaction::calculate).get_type(), pdf_action::uri);  // "C" at 15 too
  EXPECT_TRUE(aa.get_action(pdf_aaction::format).is_null());                  // "F" is a number

  // set_action creates the dictionary and stores references with a holder.
  pdf_document doc;
  ASSERT_TRUE(doc.create_new_doc());
  pdf_aaction made;
  // The action starts out direct. Storing it with a holder registers it, which is why its own
  // object number is checked to be nonzero afterwards.
  pdf_action js = pdf_action::create_javascript(nullptr);
  ASSERT_TRUE(made.set_action(&doc, pdf_aaction::validate, js));
  ASSERT_NE(made.get_dict(), nullptr);
  EXPECT_NE(made.get_dict()->objnum, 0u);
  EXPECT_NE(js.get_dict()->objnum, 0u);
  EXPECT_NE(pdf_as_reference(pdf_object_dictionary::get_element(made.get_dict(), "V")), nullptr);
  EXPECT_EQ(made.get_action(pdf_aaction::validate).get_dict(), js.get_dict());
  // Removal drops the entry with its reference; the registered action object is left alone.
  made.remove_action(pdf_aaction::validate);
  EXPECT_TRUE(made.get_action(pdf_aaction::validate).is_null());
  EXPECT_NE(doc.get_registered_object(js.get_dict()->objnum), nullptr);  // the action stays in the holder
  EXPECT_FALSE(made.set_action(&doc, pdf_aaction::validate, pdf_action()));

  // Without a holder the action is stored directly.
  pdf_aaction loose;
  pdf_action js2 = pdf_action::create_javascript(nullptr);
  ASSERT_TRUE(loose.set_action(nullptr, pdf_aaction::key_stroke, js2));
  EXPECT_EQ(pdf_object_dictionary::get_element(loose.get_dict(), "K"), js2.get_dict());
  // The direct action now belongs to this dictionary and goes with it, so js2 must not be
  // destroyed separately.
  pdf_object::destroy(loose.get_dict());
}

// A form double: fields hang in a real field tree; each field has its own
// dictionary, "AA" and widgets.
struct fake_field {
  pdf_object_dictionary* dict = nullptr;
  pdf_object_dictionary* aa = nullptr;
  // The second pointer may be null for a widget without additional actions of its own.
  std::vector<std::pair<pdf_object_dictionary*, pdf_object_dictionary*>> widgets;  // dict, aa
};
class fake_form : public pdf_action_form {
 public:
  pdf_field_tree tree;
  // The tree keeps pointers to these elements, so the vector must reach its final size before a
  // field is registered; growing it later would leave them dangling.
  std::vector<fake_field> fields;
  // The form field pointers handed out here are really fake_field pointers. The cast holds as long
  // as nothing but elements of fields is put into the tree.
  static fake_field* of(pdf_formfield* f) { return reinterpret_cast<fake_field*>(f); }
  pdf_field_tree* get_field_tree() override { return &tree; }
  pdf_object_dictionary* get_field_dict(pdf_formfield* f) override { return of(f)->dict; }
  pdf_object_dictionary* get_field_additional_action(pdf_formfield* f) override { return of(f)->aa; }
  int32_t count_controls(pdf_formfield* f) override { return int32_t(of(f)->widgets.size()); }
  pdf_object_dictionary* get_control_dict(pdf_formfield* f, int32_t i) override { return of(f)->widgets[i].first; }
  // A widget without its own dictionary answers with the one of its field.
  pdf_object_dictionary* get_control_additional_action(pdf_formfield* f, int32_t i) override {
    return of(f)->widgets[i].second ? of(f)->widgets[i].second : of(f)->aa;
  }
};

TEST_F(action_test, shared_actions_found_through_the_form) {
  opened f = open_objects({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
      {10, "<< /S /JavaScript /JS (1) >>"},  // shared action
      {11, "<< /S /JavaScript /JS (2) >>"},
      {20, "<< /T (a) >>"}, {21, "<< /T (b) >>"}, {22, "<< /Subtype /Widget >>"},
      {30, "<< /K 10 0 R >>"}, {31, "<< /V 11 0 R >>"}, {32, "<< /F 10 0 R >>"},
  });
  ASSERT_EQ(f.code, 0);
  pdf_document* doc = f.doc();
  fake_form form;
  form.fields.resize(2);
  // Field a has no widgets and uses action 10 through its own "AA". Field b uses action 11 itself,
  // and its one widget uses action 10, so 10 has two users and 11 has one.
  form.fields[0] = {obj(doc, 20), obj(doc, 30), {}};
  form.fields[1] = {obj(doc, 21), obj(doc, 31), {{obj(doc, 22), obj(doc, 32)}}};
  ASSERT_TRUE(form.tree.set_field(vl_widestring(vl_widestring_view(u"a")), reinterpret_cast<pdf_formfield*>(&form.fields[0])));
  ASSERT_TRUE(form.tree.set_field(vl_widestring(vl_widestring_view(u"b")), reinterpret_cast<pdf_formfield*>(&form.fields[1])));

  pdf_action shared(obj(doc, 10)), single(obj(doc, 11));
  // The second argument names the user to leave out of the search. Leaving out field a still finds
  // the widget, and leaving out the widget still finds field a.
  EXPECT_TRUE(shared.is_used_elsewhere(&form, obj(doc, 20)));   // the widget of b uses it too
  EXPECT_TRUE(shared.is_used_elsewhere(&form, obj(doc, 22)));   // field a still uses it
  EXPECT_TRUE(single.is_used_elsewhere(&form, obj(doc, 20)));   // b's field uses it
  EXPECT_FALSE(single.is_used_elsewhere(&form, obj(doc, 21)));  // only b's field uses it
  pdf_action direct = pdf_action::create_javascript(nullptr);
  EXPECT_FALSE(direct.is_used_elsewhere(&form, nullptr));  // a direct action is never shared
  pdf_object::destroy(direct.get_dict());

  // The same rule holds for a whole "AA" dictionary: number 31 belongs to field b, so it is found
  // when a is left out and not when b is.
  pdf_aaction aa_b(obj(doc, 31));
  EXPECT_TRUE(aa_b.is_used_elsewhere(&form, obj(doc, 20)));
  EXPECT_FALSE(aa_b.is_used_elsewhere(&form, obj(doc, 21)));
}

}  // namespace

namespace {

// This fixture counts allocations and can make a chosen one fail.
class action_memory_test : public vl_counted_engine_test {};

// Every allocation of a script update may fail: the action stays usable and
// nothing leaks once the document is gone.
TEST_F(action_memory_test, script_updates_survive_allocation_failures) {
  // At 200 bytes the script is above the string limit, so the run includes creating and
  // registering a stream.
  std::string long_script(200, 'z');
  for (long n = 0; n < 40; ++n) {
    // The count is taken before the inner scope opens and compared after it closes, so the
    // document and whatever it owns are gone by then.
    long baseline = memory->live_blocks;
    {
      pdf_document doc;
      ASSERT_TRUE(doc.create_new_doc());
      // The failure point is set relative to the allocations made so far, after the document is
      // ready. Each round lets n more allocations through, so the failure moves one step deeper
      // every time.
      memory->fail_after = memory->allocations + n;
      pdf_action action = pdf_action::create_javascript(&doc);
      bool ok = !action.is_null() && action.set_javascript(&doc, vl_bytestring(vl_bytestring_view(long_script)));
      pdf_aaction aa;
      ok = ok && aa.set_action(&doc, pdf_aaction::calculate, action);
      // Failing is switched off before the result is read, since the conversion to UTF-8 and the
      // comparison string need memory too.
      memory->fail_after = -1;
      if (ok) {
        EXPECT_EQ(std::string(aa.get_action(pdf_aaction::calculate).get_javascript().to_utf8().c_str()), long_script) << n;
      }
    }
    EXPECT_EQ(memory->live_blocks, baseline) << n;
  }
}

}  // namespace
