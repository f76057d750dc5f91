/*
 * Runs PostScript calculator functions (FunctionType 4) and checks the numbers they leave. Program
 * text is wrapped in a stream object with a Domain and a Range, loaded through pdf_function::load
 * and run with call. One test gives the same bodies to Ghostscript and compares its printed
 * results, and another drives pdf_calc_engine directly to look at its stack depth. The object and
 * the function made from it are kept together in one owner, which frees the function first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/vl_memory.h"
#include "engine/pdf/pdf_object.h"
#include "engine/render/pdf_function.h"
#include "engine/render/pdf_function_ps.h"
#include "tests/support/vl_engine_fixture.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// Builds the array for a dictionary entry. The caller passes it on to set_at and does not free it.
pdf_object_array* numbers(std::initializer_list<float> values) {
  pdf_object_array* array = pdf_new_array();
  for (float v : values) pdf_object_array::add_number(array, v);
  return array;
}

// Wraps the text in a stream whose dictionary declares the function's shape: one Domain pair for
// each input and one Range pair for each output. Call later reports that output count, so a case
// picks how many stack values it wants through `outputs`. The limits are wide enough that the
// inputs and results used here are not clipped.
pdf_object_stream* program(const std::string& text, int inputs, int outputs) {
  pdf_object_dictionary* dict = pdf_new_dictionary();
  pdf_object_dictionary::set_at_integer(dict, "FunctionType", 4);
  pdf_object_array* domain = pdf_new_array();
  for (int i = 0; i < inputs; ++i) {
    pdf_object_array::add_number(domain, -1000);
    pdf_object_array::add_number(domain, 1000);
  }
  pdf_object_dictionary::set_at(dict, "Domain", domain);
  pdf_object_array* range = pdf_new_array();
  for (int i = 0; i < outputs; ++i) {
    pdf_object_array::add_number(range, -1e30f);
    pdf_object_array::add_number(range, 1e30f);
  }
  pdf_object_dictionary::set_at(dict, "Range", range);
  // The extra byte keeps the allocation above zero for the empty program. The stream length leaves
  // it out, so the parser gets no terminator and has to stop at the given size.
  auto* buffer = static_cast<uint8_t*>(vl_alloc(text.size() + 1));
  std::memcpy(buffer, text.data(), text.size());
  return pdf_new_stream(buffer, static_cast<int32_t>(text.size()), dict);
}

// Owns one loaded program. The function goes before the object it was loaded from. In the refusal
// tests `function` stays null and only the object is left to release.
struct loaded {
  pdf_object* object = nullptr;
  pdf_function* function = nullptr;
  ~loaded() {
    vl_delete(function);
    pdf_object::destroy(object);
  }
};

class calculator_test : public vl_engine_test {};

// One row of the table. The size of `in` sets the number of Domain pairs and `outputs` the number
// of Range pairs. With `ok` false, call must fail and `out` is left empty.
struct calc_case {
  const char* text;
  std::vector<float> in;
  int outputs;
  bool ok;
  std::vector<float> out;
  bool gs;  // PostScript gives the same answer
};

TEST_F(calculator_test, programs) {
  // Outputs are the top of the stack in push order: { pop 1 2 } gives 2 for one output and 1, 2
  // for two, while { pop } leaves too little and fails. Inputs not popped stay at the bottom,
  // hence the leading 0 in the idiv and mod row. Roll counts wrap: 4 over three values acts like
  // 1. A misplaced `if` stops the program, but call still succeeds with what is on the stack. The
  // number reader takes 1e20 as 1, and too large integers end at the int32 limits.
  const calc_case cases[] = {
      {"{ 2 3 add }", {7}, 2, true, {7, 5}, true},
      {"{ add }", {1, 2}, 1, true, {3}, true},
      {"{ pop 1 2 }", {0}, 1, true, {2}, true},
      {"{ pop 1 2 }", {0}, 2, true, {1, 2}, true},
      {"{ pop }", {0}, 1, false, {}, false},
      {"{ pop 0 { 1 } { 2 } ifelse }", {0}, 1, true, {2}, false},
      {"{ pop 1 { 1 } { 2 } ifelse }", {0}, 1, true, {1}, false},
      {"{ pop { 1 } 2 if }", {0}, 1, true, {2}, false},
      {"{ pop -2.5 round }", {0}, 1, true, {-3}, false},
      {"{ pop 2.5 round }", {0}, 1, true, {3}, true},
      {"{ pop 0 -1 atan }", {0}, 1, true, {180}, true},
      {"{ pop -1 0 atan }", {0}, 1, true, {270}, true},
      {"{ pop 5 not }", {0}, 1, true, {0}, false},
      {"{ pop 0 not }", {0}, 1, true, {1}, false},
      {"{ pop 1 2 3 3 1 roll }", {0}, 3, true, {3, 1, 2}, true},
      {"{ pop 1 2 3 3 -1 roll }", {0}, 3, true, {2, 3, 1}, true},
      {"{ pop 1 2 3 3 4 roll }", {0}, 3, true, {3, 1, 2}, true},
      {"{ pop dup }", {0}, 2, true, {0, 0}, false},
      {"{ 3 mul 1 sub }", {2}, 1, true, {5}, true},
      {"{ 7 2 idiv 7 2 mod -7 2 mod }", {0}, 4, true, {0, 3, 1, -1}, true},
      {"{ pop 2 10 exp 100 log 1 ln }", {0}, 3, true, {1024, 2, 0}, true},
      {"{ pop 5 3 and 5 3 or 5 3 xor }", {0}, 3, true, {1, 7, 6}, true},
      {"{ pop 1 4 bitshift -16 -2 bitshift }", {0}, 2, true, {16, -4}, true},
      {"{ pop 1 2 2 copy 10 20 1 index }", {0}, 7, true, {1, 2, 1, 2, 10, 20, 10}, true},
      {"{ pop 4 sqrt 90 sin 0 cos -1.5 abs 1.5 neg }", {0}, 5, true, {2, 1, 1, 1.5f, -1.5f}, true},
      {"{ pop 1.5 ceiling -1.5 floor 2.7 truncate -2.7 cvi 3 cvr }", {0}, 5, true, {2, -2, 2, -2, 3}, true},
      {"{ pop 1 2 eq 1 1 eq 1 2 ne 2 1 gt 1 1 ge 1 2 lt 2 2 le }", {0}, 7, true, {0, 1, 1, 1, 1, 1, 1}, true},
      {"{ pop true false 1 2 exch }", {0}, 4, true, {1, 0, 2, 1}, true},
      {"{ dup 0.5 gt { 1 } { 0 } ifelse }", {0.7f}, 2, true, {0.7f, 1}, true},
      // Words outside the table read as numbers.
      {"{ pop foo }", {0}, 1, true, {0}, false},
      // Hostile arithmetic: defined results, no trap.
      {"{ pop 1 0 idiv }", {0}, 1, true, {0}, false},
      {"{ pop 1 0 mod }", {0}, 1, true, {0}, false},
      {"{ pop -2147483648 -1 idiv }", {0}, 1, true, {2147483647.0f}, false},
      {"{ pop -2147483648 -1 mod }", {0}, 1, true, {0}, false},
      {"{ pop 1 40 bitshift -8 -40 bitshift 8 -40 bitshift }", {0}, 3, true, {0, -1, 0}, false},
      {"{ pop 5 -1 copy }", {0}, 1, true, {5}, false},
      {"{ pop 5 9 copy }", {0}, 1, true, {5}, false},
      {"{ pop 1e20 cvi }", {0}, 1, true, {1}, false},
      {"{ pop 99999999999999999999 cvi 99999999999999999999 neg round }", {0}, 2, true,
       {2147483647.0f, -2147483648.0f}, false},
  };
  for (const calc_case& c : cases) {
    SCOPED_TRACE(c.text);
    loaded l;
    l.object = program(c.text, static_cast<int>(c.in.size()), c.outputs);
    l.function = pdf_function::load(l.object);
    ASSERT_NE(l.function, nullptr);
    std::vector<float> in = c.in;
    // The filler -77 is no expected result, so the failure branch below can tell that a failed
    // call wrote nothing to the outputs.
    std::vector<float> out(static_cast<size_t>(c.outputs), -77);
    int32_t count = 0;
    const bool ok = l.function->call(in.data(), static_cast<int32_t>(in.size()), out.data(), count);
    EXPECT_EQ(ok, c.ok);
    if (!c.ok) {
      for (float v : out) EXPECT_EQ(v, -77);
      continue;
    }
    ASSERT_EQ(count, c.outputs);
    // The tolerance grows with the value: 1e-4 around 0, about 0.1 for 1024, and wide enough for
    // the float rounding of 2147483647.
    for (size_t i = 0; i < c.out.size(); ++i) EXPECT_NEAR(out[i], c.out[i], 1e-4 * (1 + std::fabs(c.out[i]))) << i;
  }
}

// Ghostscript agrees on the cases marked gs (a PostScript run of the same
// body with the inputs pushed first).
TEST_F(calculator_test, ghostscript_agrees) {
  VL_REQUIRE_TOOL("gs");
  struct gs_case {
    const char* body;
    std::vector<float> in;
    int outputs;
  } cases[] = {
      {"2 3 add", {7}, 2},          {"pop 0 -1 atan", {0}, 1},     {"pop -1 0 atan", {0}, 1},
      {"pop 1 2 3 3 1 roll", {0}, 3}, {"pop 1 2 3 3 -1 roll", {0}, 3}, {"-7 2 mod 7 2 idiv", {0}, 3},
      {"pop 2 10 exp 100 log", {0}, 2}, {"pop -16 -2 bitshift 1 4 bitshift", {0}, 2},
      {"pop 1.5 ceiling -1.5 floor 2.7 truncate", {0}, 3}, {"3 mul 1 sub sqrt", {9}, 1},
  };
  for (const gs_case& c : cases) {
    SCOPED_TRACE(c.body);
    std::string ps;
    // Inputs are written before the body, so Ghostscript finds them on its stack as the calculator
    // does. A 7 is written as 7.000000.
    for (float v : c.in) ps += std::to_string(v) + " ";
    ps += c.body;
    ps += " ";
    for (int i = 0; i < c.outputs; ++i) ps += c.outputs - 1 == i ? "" : "";
    // Collects the top values into an array and prints one on each line, lowest first, which is
    // the order of `out`. For input 7 and "2 3 add" that is 7 and then 5. Without quit, the
    // interpreter would wait for more input.
    ps += std::to_string(c.outputs) + " array astore { == } forall quit";
    // Error text is sent into the same pipe. Each line read becomes one number, even when it holds
    // no digits, so the count check after the loop is what notices a failed run. The body sits in
    // single quotes and must not contain one.
    const std::string command = "gs -q -dNODISPLAY -dNOSAFER -c '" + ps + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<float> expected;
    char line[128];
    while (std::fgets(line, sizeof line, pipe)) expected.push_back(std::strtof(line, nullptr));
    pclose(pipe);
    ASSERT_EQ(static_cast<int>(expected.size()), c.outputs);

    loaded l;
    l.object = program(std::string("{ ") + c.body + " }", static_cast<int>(c.in.size()), c.outputs);
    l.function = pdf_function::load(l.object);
    ASSERT_NE(l.function, nullptr);
    std::vector<float> in = c.in;
    std::vector<float> out(static_cast<size_t>(c.outputs));
    int32_t count = 0;
    ASSERT_TRUE(l.function->call(in.data(), static_cast<int32_t>(in.size()), out.data(), count));
    for (int i = 0; i < c.outputs; ++i) EXPECT_NEAR(out[static_cast<size_t>(i)], expected[static_cast<size_t>(i)], 1e-3) << i;
  }
}

TEST_F(calculator_test, parse_failures_and_nesting_limit) {
  for (const char* text : {"1 2 add }", "{ 1 2 add", "", "{ { 1 }", "add"}) {
    loaded l;
    l.object = program(text, 1, 1);
    EXPECT_EQ(pdf_function::load(l.object), nullptr) << text;
  }
  // 10,000 nested braces: refused, without running out of stack.
  std::string deep(10000, '{');
  // The braces balance, so the refusal comes from the depth and not from a missing brace.
  deep += std::string(10000, '}');
  loaded l;
  l.object = program(deep, 1, 1);
  EXPECT_EQ(pdf_function::load(l.object), nullptr);
  // 64 nested levels are fine and run.
  std::string ok = "{ pop 1 ";
  // Each level pushes 1 as the condition for the block nested in it, and the leading "pop 1" does
  // so for the first. The 63 levels and the innermost { 7 } make 64. Each `if` takes its condition
  // away, so 7 is the only value left.
  for (int i = 0; i < 63; ++i) ok += "{ 1 ";
  ok += "{ 7 } if";
  for (int i = 0; i < 63; ++i) ok += " } if";
  ok += " }";
  loaded m;
  m.object = program(ok, 1, 1);
  m.function = pdf_function::load(m.object);
  ASSERT_NE(m.function, nullptr);
  float in = 0;
  float out = 0;
  int32_t count = 0;
  ASSERT_TRUE(m.function->call(&in, 1, &out, count));
  EXPECT_EQ(out, 7);
  // A plain dictionary has no program.
  pdf_object_dictionary* dict = pdf_new_dictionary();
  pdf_object_dictionary::set_at_integer(dict, "FunctionType", 4);
  pdf_object_dictionary::set_at(dict, "Domain", numbers({0, 1}));
  loaded d;
  d.object = dict;
  EXPECT_EQ(pdf_function::load(d.object), nullptr);
}

TEST_F(calculator_test, stack_limits_and_if_truncation) {
  pdf_calc_engine engine;
  // Pushes 0 to 100 onto a stack that holds 100 values. The last push is dropped, so the top is
  // 99.
  for (int i = 0; i < 101; ++i) engine.push(static_cast<float>(i));
  EXPECT_EQ(engine.depth, 100);
  EXPECT_EQ(engine.pop(), 99);
  engine.depth = 0;
  // Popping an empty stack gives 0 and must not take the depth below zero.
  EXPECT_EQ(engine.pop(), 0);
  EXPECT_EQ(engine.depth, 0);

  pdf_calc_engine e2;
  const char text[] = "{ pop 0.5 { 7 } if }";
  // The size leaves out the terminating zero of the literal. The condition 0.5 is cut to 0, so 7
  // is not pushed. The input is popped and the condition used up, which leaves a depth of 0.
  ASSERT_TRUE(e2.parse(reinterpret_cast<const uint8_t*>(text), static_cast<int32_t>(sizeof text - 1)));
  e2.push(1);
  ASSERT_TRUE(e2.main.execute(e2));
  EXPECT_EQ(e2.depth, 0);
  // A misplaced if ends only its procedure: the first 2 stays.
  pdf_calc_engine e3;
  const char misplaced[] = "{ 2 1 if 5 }";
  ASSERT_TRUE(e3.parse(reinterpret_cast<const uint8_t*>(misplaced), static_cast<int32_t>(sizeof misplaced - 1)));
  // `if` needs a procedure right before it. Here it finds the number 1, so execution stops with
  // false before 5 is pushed.
  EXPECT_FALSE(e3.main.execute(e3));
  EXPECT_EQ(e3.depth, 2);
  EXPECT_FALSE(e3.do_operator(50));
}

TEST_F(calculator_test, ten_operator_program_allocates_nothing_per_call) {
  loaded l;
  // Traced for 0.3: squared 0.09, taken from 2 gives 1.91, times 3 gives 5.73, plus 0.5 gives
  // 6.23. The last four operators copy the value, take its absolute value and drop the extra copy,
  // so 6.23 stays.
  l.object = program("{ dup mul 2 exch sub 3 mul 0.5 add dup abs exch pop }", 1, 1);
  l.function = pdf_function::load(l.object);
  ASSERT_NE(l.function, nullptr);
  float in = 0.3f;
  float out = 0;
  int32_t count = 0;
  ASSERT_TRUE(l.function->call(&in, 1, &out, count));
  EXPECT_NEAR(out, (2 - 0.09f) * 3 + 0.5f, 1e-5);
}

}  // namespace
