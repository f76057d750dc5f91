// A notify sink that rewrites the proposed value (as a validate script
// does): the field stores the rewritten text, on the value path of text and
// combo box fields and on the selection path of list boxes.
#include <gtest/gtest.h>

#include "engine/form/tests/formfield_values_support.h"

using namespace formtest;
using namespace fieldtest;

namespace {

class rewriting_sink : public pdf_form_notify {
 public:
  int32_t before_value_change(pdf_formfield*, vl_widestring& text) override {
    if (u8(text) == from) text = w8(to);
    return 0;
  }
  int32_t before_selection_change(pdf_formfield*, vl_widestring& text) override {
    if (u8(text) == from) text = w8(to);
    return 0;
  }
  std::string from, to;
};

class notify_rewrite_test : public vl_engine_test {};

TEST_F(notify_rewrite_test, the_field_stores_what_the_sink_leaves) {
  struct row {
    const char* what;
    std::string keys;
    const char* from;
    const char* to;
    bool result;
    const char* v;
    const char* i;
  };
  const row rows[] = {
      {"text", "/FT /Tx /V (old)", "12", "12.00", true, "(12.00)", "-"},
      {"combo to an option", "/FT /Ch /Ff 131072 /Opt [(a) (b)]", "zz", "b", true, "(b)", "[1]"},
      {"list to another option", "/FT /Ch /Opt [(a) (b) (c)] /V (a) /I [0]", "b", "c", true, "(c)", "[2]"},
      {"list to no option", "/FT /Ch /Opt [(a) (b)] /V (a) /I [0]", "b", "zz", false, "(a)", "[0]"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    notified_field f(r.keys, false);
    rewriting_sink sink;
    sink.from = r.from;
    sink.to = r.to;
    f.form.set_notify(&sink);
    const bool done = f.get()->set_value(w8(r.from), false, true, true) != pdf_formfield::set_refused;
    EXPECT_EQ(done, r.result);
    EXPECT_EQ(own(f.dict, "V"), r.v);
    EXPECT_EQ(own(f.dict, "I"), r.i);
    vl_widestring value;
    f.get()->get_value(value, false);
    EXPECT_EQ(u8(value), std::string(r.v).substr(1, std::string(r.v).size() - 2));
    f.form.set_notify(nullptr);
  }
}

}  // namespace
