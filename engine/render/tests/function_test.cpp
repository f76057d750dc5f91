/*
 * Builds PDF function objects in memory, loads them with pdf_function::load and compares their
 * results with values worked out by hand. Sampled, exponential and stitching functions are
 * covered, along with the reader of packed sample bits. The helper builders nest arrays and
 * dictionaries into one outer object, and small owner structs free that object and the loaded
 * function at the end of the scope. Most evaluations go through run, which works on its own copy
 * of the inputs because call clips them in place.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/vl_memory.h"
#include "engine/pdf/pdf_indirect_objects.h"
#include "engine/pdf/pdf_object.h"
#include "engine/render/pdf_function.h"
#include "engine/render/pdf_function_ps.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

pdf_object_array* numbers(std::initializer_list<float> values) {
  pdf_object_array* array = pdf_new_array();
  for (float v : values) pdf_object_array::add_number(array, v);
  return array;
}

pdf_object_stream* make_stream(pdf_object_dictionary* dict, const std::string& data) {
  // Asks for at least one byte, so that empty data does not become a request of size zero.
  auto* buffer = static_cast<uint8_t*>(vl_alloc(data.size() ? data.size() : 1));
  std::memcpy(buffer, data.data(), data.size());
  // Neither the buffer nor the dictionary is freed by the caller; both belong to the stream from
  // here on.
  return pdf_new_stream(buffer, static_cast<int32_t>(data.size()), dict);
}

// A sampled function over the given bytes.
pdf_object_stream* sampled(std::initializer_list<float> domain, std::initializer_list<float> range,
                           std::initializer_list<float> size, int bits, const std::string& data,
                           pdf_object_array* encode = nullptr) {
  // Domain holds one pair for each input, Range one pair for each output, and Size one sample
  // count for each input. The data is packed sample after sample at the given bit width.
  pdf_object_dictionary* dict = pdf_new_dictionary();
  pdf_object_dictionary::set_at_integer(dict, "FunctionType", 0);
  pdf_object_dictionary::set_at(dict, "Domain", numbers(domain));
  pdf_object_dictionary::set_at(dict, "Range", numbers(range));
  pdf_object_dictionary::set_at(dict, "Size", numbers(size));
  pdf_object_dictionary::set_at_integer(dict, "BitsPerSample", bits);
  if (encode) pdf_object_dictionary::set_at(dict, "Encode", encode);
  return make_stream(dict, data);
}

// With no C0 and C1 the outputs run from 0 to 1, so the function is simply x to the power n; with
// n = 1 it returns its clipped input.
pdf_object_dictionary* exponential(std::initializer_list<float> domain, float n) {
  pdf_object_dictionary* dict = pdf_new_dictionary();
  pdf_object_dictionary::set_at_integer(dict, "FunctionType", 2);
  pdf_object_dictionary::set_at(dict, "Domain", numbers(domain));
  pdf_object_dictionary::set_at_number(dict, "N", n);
  return dict;
}

// Frees the outermost object, and with it what is nested inside. It must not be copied, since each
// copy would destroy the same object, nor wrapped around an object that a holder owns.
struct owned_object {
  pdf_object* object;
  ~owned_object() { pdf_object::destroy(object); }
};

// Declared after the owned_object it was loaded from, so it is destroyed first and the function
// never outlives its source.
struct owned_function {
  pdf_function* function;
  ~owned_function() { vl_delete(function); }
  pdf_function* operator->() const { return function; }
};

std::vector<float> run(pdf_function* f, std::vector<float> in, bool* ok = nullptr) {
  // The slots start at -77, a value no test expects, so a slot that was not written can't pass for
  // a result.
  std::vector<float> out(static_cast<size_t>(f->output_count) + 1, -77.0f);
  int32_t count = -1;
  const bool success = f->call(in.data(), static_cast<int32_t>(in.size()), out.data(), count);
  if (ok) *ok = success;
  // The count starts at -1, so a call that fails without setting it gives an empty vector.
  out.resize(static_cast<size_t>(count < 0 ? 0 : count));
  return out;
}

class function_test : public vl_engine_test {};

TEST_F(function_test, call_clips_inputs_in_place_and_checks_the_count) {
  owned_object obj{exponential({2, 5}, 1)};
  owned_function f{pdf_function::load(obj.object)};
  ASSERT_NE(f.function, nullptr);
  // 9 lies above the Domain 2 to 5 and becomes 5 in the caller's own array; with exponent 1 the
  // output is 5 too.
  float in[1] = {9};
  float out[2] = {-1, -1};
  int32_t count = 0;
  ASSERT_TRUE(f->call(in, 1, out, count));
  EXPECT_EQ(in[0], 5);
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[1], -1);  // one output only
  float two[2] = {1, 1};
  out[0] = -3;
  count = 42;
  // The function has one input, so two are refused before anything is written: the markers 42 and
  // -3 must still be there.
  EXPECT_FALSE(f->call(two, 2, out, count));
  EXPECT_EQ(count, 42);
  EXPECT_EQ(out[0], -3);

  owned_object unit{exponential({0, 1}, 1)};
  owned_function g{pdf_function::load(unit.object)};
  struct {
    float in, clipped;
  } cases[] = {{1.5f, 1}, {-0.5f, 0}, {0.25f, 0.25f}};
  for (auto& c : cases) {
    float x = c.in;
    ASSERT_TRUE(g->call(&x, 1, out, count));
    EXPECT_EQ(x, c.clipped);
  }
}

TEST_F(function_test, load_selects_the_type_and_reads_the_domain) {
  for (int type : {1, 5, 7}) {
    pdf_object_dictionary* dict = exponential({0, 1}, 1);
    // Replaces the valid type 2. The rest of the dictionary stays usable, so the type alone is the
    // reason for the refusal.
    pdf_object_dictionary::set_at_integer(dict, "FunctionType", type);
    owned_object obj{dict};
    EXPECT_EQ(pdf_function::load(obj.object), nullptr) << type;
  }
  // A stream without FunctionType is sampled; a plain dictionary is not.
  pdf_object_stream* stream = sampled({0, 1}, {0, 1}, {2}, 8, std::string("\x00\xff", 2));
  pdf_object_dictionary::remove_at(stream->dict, "FunctionType");
  owned_object s{stream};
  owned_function f{pdf_function::load(s.object)};
  ASSERT_NE(f.function, nullptr);
  EXPECT_NE(dynamic_cast<pdf_function_sampled*>(f.function), nullptr);
  pdf_object_dictionary* plain = pdf_new_dictionary();
  pdf_object_dictionary::set_at(plain, "Domain", numbers({0, 1}));
  owned_object p{plain};
  EXPECT_EQ(pdf_function::load(p.object), nullptr);
  // Three Domain numbers: one input; one number: none.
  owned_object three{exponential({0, 1, 7}, 1)};
  owned_function g{pdf_function::load(three.object)};
  ASSERT_NE(g.function, nullptr);
  // Inputs are counted in whole pairs: three numbers give one pair with the odd one ignored, while
  // a single number gives none and the load fails.
  EXPECT_EQ(g->input_count, 1);
  owned_object one{exponential({0}, 1)};
  EXPECT_EQ(pdf_function::load(one.object), nullptr);
  EXPECT_EQ(pdf_function::load(nullptr), nullptr);
}

TEST_F(function_test, sampled_interpolates_and_validates) {
  owned_object a{sampled({0, 1}, {0, 1}, {2}, 8, std::string("\x00\xff", 2))};
  owned_function f{pdf_function::load(a.object)};
  ASSERT_NE(f.function, nullptr);
  // The input 0.25 lands a quarter of the way from sample 0 to sample 255, that is 63.75, and
  // 63.75 / 255 = 0.25.
  EXPECT_FLOAT_EQ(run(f.function, {0.25f})[0], 0.25f);
  EXPECT_FLOAT_EQ(run(f.function, {1.0f})[0], 1.0f);

  // One byte short of the required bits.
  owned_object shortdata{sampled({0, 1}, {0, 1, 0, 1}, {2}, 8, std::string("\x00\xff\x10", 3))};
  // Two samples of two outputs at 8 bits need 32 bits, or 4 bytes, and only 3 are given.
  EXPECT_EQ(pdf_function::load(shortdata.object), nullptr);
  // Size 0 and widths outside 1..32 are refused.
  owned_object zero{sampled({0, 1}, {0, 1}, {0}, 8, std::string("\x00\xff", 2))};
  EXPECT_EQ(pdf_function::load(zero.object), nullptr);
  owned_object wide{sampled({0, 1}, {0, 1}, {1}, 33, std::string(8, '\xff'))};
  // The 8 bytes would be enough for one 33-bit sample, so it is the width that is refused and not
  // the length.
  EXPECT_EQ(pdf_function::load(wide.object), nullptr);
  // A Size this large cannot overflow the size check.
  owned_object huge{sampled({0, 1, 0, 1, 0, 1}, {0, 1}, {2147483647.0f, 2147483647.0f, 2147483647.0f}, 32, "abcd")};
  // Three sizes near 2^31 multiply to about 2^93 samples, far beyond 64 bits. A product that
  // wrapped round could look small enough for the 4 bytes present.
  EXPECT_EQ(pdf_function::load(huge.object), nullptr);

  // 32 bits: the sample maximum is all ones, so a full sample decodes to 1.
  owned_object full{sampled({0, 1}, {0, 1}, {1}, 32, std::string(4, '\xff'))};
  owned_function g{pdf_function::load(full.object)};
  ASSERT_NE(g.function, nullptr);
  // Shifting a 32-bit one by 32 places is undefined in C++, so the full width can't rely on the
  // plain shift formula.
  EXPECT_EQ(static_cast<pdf_function_sampled*>(g.function)->sample_max, 0xFFFFFFFFu);
  // Size [1] without Encode: scaled by the encoded input, 0 .. full sample.
  EXPECT_FLOAT_EQ(run(g.function, {0.0f})[0], 0.0f);
  EXPECT_FLOAT_EQ(run(g.function, {1.0f})[0], 1.0f);
  EXPECT_FLOAT_EQ(run(g.function, {0.5f})[0], 0.5f);

  // Zero-width Domain: the Encode start, no division by zero.
  owned_object flat{sampled({0.5f, 0.5f}, {0, 1}, {2}, 8, std::string("\x40\xff", 2))};
  owned_function h{pdf_function::load(flat.object)};
  ASSERT_NE(h.function, nullptr);
  // The encoded input is 0, which selects the first sample: 0x40 is 64, so the result is 64 / 255,
  // about 0.251.
  EXPECT_FLOAT_EQ(run(h.function, {0.5f})[0], 64.0f / 255.0f);
}

TEST_F(function_test, sampled_two_inputs_sum_one_dimensional_steps) {
  // Grid (first input fastest): s00 = 0, s10 = 100, s01 = 100, s11 = 0.
  const std::string data("\x00\x64\x64\x00", 4);
  // With Range 0 to 255 and 8-bit samples the decoding changes nothing, so results can be read
  // directly as sample bytes.
  owned_object a{sampled({0, 1, 0, 1}, {0, 255}, {2, 2}, 8, data)};
  owned_function f{pdf_function::load(a.object)};
  ASSERT_NE(f.function, nullptr);
  // At (0.5, 0.5) bilinear gives 50; the sum of steps from s00 gives 100.
  EXPECT_FLOAT_EQ(run(f.function, {0.5f, 0.5f})[0], 100.0f);
  // At (0.5, 0.5) the base is s00 and the sum is 0 + 0.5 * 100 + 0.5 * 100 = 100. At (1, 1) the
  // base is s11 itself, which gives 0; two full steps from s00 would have given 200.
  EXPECT_FLOAT_EQ(run(f.function, {1.0f, 1.0f})[0], 0.0f);
  EXPECT_FLOAT_EQ(run(f.function, {1.0f, 0.0f})[0], 100.0f);
}

TEST_F(function_test, exponential_cases) {
  // 0.5 squared is 0.25. An exponent of 0 gives 1 even for the input 0, and the square root of -1
  // has no real value, so that row expects a not-a-number and its expect field is not used.
  struct {
    std::initializer_list<float> domain;
    float n, in, expect;
    bool nan;
  } cases[] = {
      {{0, 1}, 2, 0.5f, 0.25f, false},
      {{0, 1}, 0, 0.3f, 1.0f, false},
      {{0, 1}, 0, 0.0f, 1.0f, false},
      {{-1, 1}, 0.5f, -1.0f, 0, true},
  };
  for (auto& c : cases) {
    owned_object obj{exponential(c.domain, c.n)};
    owned_function f{pdf_function::load(obj.object)};
    ASSERT_NE(f.function, nullptr);
    EXPECT_EQ(f->output_count, 1);
    const std::vector<float> out = run(f.function, {c.in});
    ASSERT_EQ(out.size(), 1u);
    // Needs its own check, because a not-a-number is not equal to anything, itself included.
    if (c.nan) {
      EXPECT_TRUE(std::isnan(out[0]));
    } else {
      EXPECT_FLOAT_EQ(out[0], c.expect);
    }
  }
  // A not-a-number passes the Range clip.
  pdf_object_dictionary* ranged = exponential({-1, 1}, 0.5f);
  pdf_object_dictionary::set_at(ranged, "Range", numbers({0, 1}));
  owned_object r{ranged};
  owned_function g{pdf_function::load(r.object)};
  // Ordered comparisons with a not-a-number are false, so neither end of the Range takes its
  // place.
  EXPECT_TRUE(std::isnan(run(g.function, {-1.0f})[0]));
  // C0/C1 with a Range clip.
  pdf_object_dictionary* colour = exponential({0, 1}, 1);
  // C0 sets the number of outputs, here three. C1 has only two numbers, and the missing third is
  // read as 0.
  pdf_object_dictionary::set_at(colour, "C0", numbers({0, 1, 0.2f}));
  pdf_object_dictionary::set_at(colour, "C1", numbers({2, 0}));
  pdf_object_dictionary::set_at(colour, "Range", numbers({0, 1, 0, 1, 0, 1}));
  owned_object c{colour};
  owned_function h{pdf_function::load(c.object)};
  const std::vector<float> out = run(h.function, {0.5f});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_FLOAT_EQ(out[0], 1.0f);  // 1.0 clipped
  // Each output is C0 + x * (C1 - C0) at x = 0.5: the second is 1 + 0.5 * (0 - 1) = 0.5, the third
  // 0.2 + 0.5 * (0 - 0.2) = 0.1.
  EXPECT_FLOAT_EQ(out[1], 0.5f);
  EXPECT_FLOAT_EQ(out[2], 0.1f);  // C1 too short: 0
  // Two inputs are refused (they would write m * n results).
  owned_object two{exponential({0, 1, 0, 1}, 1)};
  EXPECT_EQ(pdf_function::load(two.object), nullptr);
}

// Takes over the functions array. Encode needs one pair for each function, and Bounds one number
// fewer than there are functions, so a single function goes with empty bounds. Tests that need a
// Domain other than 0 to 1 replace it afterwards.
pdf_object_dictionary* stitching(pdf_object_array* functions, std::initializer_list<float> bounds,
                                 std::initializer_list<float> encode) {
  pdf_object_dictionary* dict = pdf_new_dictionary();
  pdf_object_dictionary::set_at_integer(dict, "FunctionType", 3);
  pdf_object_dictionary::set_at(dict, "Domain", numbers({0, 1}));
  pdf_object_dictionary::set_at(dict, "Functions", functions);
  pdf_object_dictionary::set_at(dict, "Bounds", numbers(bounds));
  pdf_object_dictionary::set_at(dict, "Encode", numbers(encode));
  return dict;
}

TEST_F(function_test, stitching_picks_the_upper_sub_domain_at_a_bound) {
  // The first function yields 10 to 11 and the second 20 to 21, so the whole part of a result
  // tells which one ran and the fraction shows its encoded input.
  pdf_object_array* functions = pdf_new_array();
  pdf_object_dictionary* first = exponential({0, 1}, 1);
  pdf_object_dictionary::set_at(first, "C0", numbers({10}));
  pdf_object_dictionary::set_at(first, "C1", numbers({11}));
  pdf_object_dictionary* second = exponential({0, 1}, 1);
  pdf_object_dictionary::set_at(second, "C0", numbers({20}));
  pdf_object_dictionary::set_at(second, "C1", numbers({21}));
  pdf_object_array::add_object(functions, first);
  pdf_object_array::add_object(functions, second);
  owned_object obj{stitching(functions, {0.5f}, {0.25f, 1, 0, 1})};
  owned_function f{pdf_function::load(obj.object)};
  ASSERT_NE(f.function, nullptr);
  EXPECT_FLOAT_EQ(run(f.function, {0.5f})[0], 20.0f);   // second, at its Encode start 0
  EXPECT_FLOAT_EQ(run(f.function, {0.0f})[0], 10.25f);  // first, Encode start 0.25
  // 0.75 is halfway through the second sub-domain, 0.5 to 1, so it is encoded as 0.5 and gives
  // 20.5.
  EXPECT_FLOAT_EQ(run(f.function, {0.75f})[0], 20.5f);

  // Equal adjacent bounds: the Encode start.
  pdf_object_array* same = pdf_new_array();
  pdf_object_array::add_object(same, exponential({0, 1}, 1));
  pdf_object_array::add_object(same, exponential({0, 1}, 1));
  pdf_object_dictionary* flat = stitching(same, {0}, {0.3f, 1, 0.6f, 1});
  // Domain and bound are now all 0, so both sub-domains have zero width and scaling would divide
  // by zero. The input 0 is not below the bound 0, so the second function is chosen and its Encode
  // start, 0.6, is the result.
  pdf_object_dictionary::set_at(flat, "Domain", numbers({0, 0}));
  owned_object fl{flat};
  owned_function g{pdf_function::load(fl.object)};
  ASSERT_NE(g.function, nullptr);
  EXPECT_FLOAT_EQ(run(g.function, {0.0f})[0], 0.6f);

  // Missing Bounds or Encode, empty Functions.
  for (const char* key : {"Bounds", "Encode"}) {
    pdf_object_array* one = pdf_new_array();
    pdf_object_array::add_object(one, exponential({0, 1}, 1));
    pdf_object_dictionary* d = stitching(one, {}, {0, 1});
    // With one function an empty Bounds array is valid, as the Range test below shows, so it is
    // the absent key that makes the load fail.
    pdf_object_dictionary::remove_at(d, key);
    owned_object o{d};
    EXPECT_EQ(pdf_function::load(o.object), nullptr) << key;
  }
  owned_object empty{stitching(pdf_new_array(), {}, {})};
  EXPECT_EQ(pdf_function::load(empty.object), nullptr);
}

TEST_F(function_test, stitching_range_shorter_than_outputs_clips_only_present_pairs) {
  pdf_object_array* functions = pdf_new_array();
  pdf_object_dictionary* sub = exponential({0, 1}, 1);
  // C0 and C1 are equal, so all three outputs are 5 whatever the input.
  pdf_object_dictionary::set_at(sub, "C0", numbers({5, 5, 5}));
  pdf_object_dictionary::set_at(sub, "C1", numbers({5, 5, 5}));
  pdf_object_array::add_object(functions, sub);
  pdf_object_dictionary* dict = stitching(functions, {}, {0, 1});
  // One pair covers the first output only: 5 is clipped to 1 there, while the other two keep their
  // 5.
  pdf_object_dictionary::set_at(dict, "Range", numbers({0, 1}));
  owned_object obj{dict};
  owned_function f{pdf_function::load(obj.object)};
  ASSERT_NE(f.function, nullptr);
  const std::vector<float> out = run(f.function, {0.5f});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 5);
  EXPECT_EQ(out[2], 5);
}

TEST_F(function_test, stitching_cycles_fail_to_load) {
  // Owns the dictionaries registered with it, which is why the cyclic ones have no owned_object.
  pdf_indirect_objects holder;
  // Direct self-reference.
  pdf_object_array* self_functions = pdf_new_array();
  pdf_object_dictionary* self = stitching(self_functions, {}, {0, 1});
  // The dictionary must be registered before the reference can be made, as this call gives the
  // number to refer to. The array is already inside the dictionary, so adding the reference closes
  // the loop.
  const uint32_t self_number = holder.add_indirect_object(self);
  pdf_object_array::add_reference(self_functions, &holder, self_number);
  EXPECT_EQ(pdf_function::load(self), nullptr);

  // A holds B, B holds A.
  pdf_object_array* a_functions = pdf_new_array();
  pdf_object_array* b_functions = pdf_new_array();
  pdf_object_dictionary* a = stitching(a_functions, {}, {0, 1});
  pdf_object_dictionary* b = stitching(b_functions, {}, {0, 1});
  const uint32_t an = holder.add_indirect_object(a);
  const uint32_t bn = holder.add_indirect_object(b);
  pdf_object_array::add_reference(a_functions, &holder, bn);
  pdf_object_array::add_reference(b_functions, &holder, an);
  // Neither dictionary names itself, so looking only for a direct self-reference would miss this
  // loop; the load must still end and give null.
  EXPECT_EQ(pdf_function::load(a), nullptr);

  // A chain deeper than the limit fails as well.
  pdf_object_dictionary* leaf = exponential({0, 1}, 1);
  pdf_object* top = leaf;
  for (int i = 0; i < 40; ++i) {
    pdf_object_array* functions = pdf_new_array();
    // Each round wraps the previous function as the only entry of a new one, giving 40 levels
    // above the leaf. There is no loop, so depth alone causes the failure.
    pdf_object_array::add_object(functions, top);
    top = stitching(functions, {}, {0, 1});
  }
  owned_object deep{top};
  EXPECT_EQ(pdf_function::load(deep.object), nullptr);
}

TEST_F(function_test, sampled_without_data_reports_failure_through_call) {
  owned_object a{sampled({0, 1}, {0, 1}, {2}, 8, std::string("\x00\xff", 2))};
  owned_function f{pdf_function::load(a.object)};
  ASSERT_NE(f.function, nullptr);
  auto* s = static_cast<pdf_function_sampled*>(f.function);
  // Emptied only after loading, because load refuses data that is too short. This is how the test
  // reaches a failure during evaluation, which call has to pass on with the output untouched.
  s->samples.clear();
  bool ok = true;
  float in = 0.5f;
  float out = -9;
  int32_t count = 0;
  ok = f->call(&in, 1, &out, count);
  EXPECT_FALSE(ok);
  EXPECT_EQ(out, -9);
}

// Needs no engine fixture, since it only reads bits from a local array.
TEST(function_bits, read_sample_bits_msb_first) {
  const uint8_t data[] = {0xA5, 0x3C};
  EXPECT_EQ(pdf_read_sample_bits(data, 0, 4), 0xAu);
  // The bytes are 1010 0101 0011 1100 in bits. Eight bits from position 4 cross the byte border
  // and give 0101 0011, which is 0x53.
  EXPECT_EQ(pdf_read_sample_bits(data, 4, 8), 0x53u);
  EXPECT_EQ(pdf_read_sample_bits(data, 3, 0), 0u);
  EXPECT_EQ(pdf_read_sample_bits(data, 0, 16), 0xA53Cu);
}

}  // namespace
