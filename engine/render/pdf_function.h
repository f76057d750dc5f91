// PDF functions: m inputs to n outputs, loaded once from a function
// dictionary or stream and evaluated many times without parsing. Types 0
// (sampled), 2 (exponential), 3 (stitching) and 4 (PostScript calculator).
#pragma once

#include <cstdint>

#include "engine/base/vl_object.h"
#include "engine/pdf/pdf_stream_acc.h"

struct pdf_object;

// The chain of functions being loaded, innermost first; a stitching function
// refuses a sub-function already on it (a cycle) and chains deeper than
// max_depth.
struct pdf_function_load_chain {
  static constexpr int32_t max_depth = 32;
  const pdf_object* object = nullptr;
  const pdf_function_load_chain* outer = nullptr;
  int32_t depth = 0;
};

// The given number of bits from the bit position, most significant first.
uint32_t pdf_read_sample_bits(const uint8_t* data, uint64_t bit_position, int32_t width);

class pdf_function : public vl_object {
 public:
  static constexpr int32_t max_scratch_inputs = 16;

  // A new function (the caller destroys it with vl_delete) or null.
  static pdf_function* load(pdf_object* object);
  static pdf_function* load(pdf_object* object, const pdf_function_load_chain* chain);

  // Clips the inputs in place, evaluates and clips the results to Range.
  // False for a wrong input count (nothing written) and when the evaluation
  // itself fails (result count set, results as the caller left them).
  [[nodiscard]] bool call(float* inputs, int32_t input_count, float* results, int32_t& result_count);

  ~pdf_function() override;
  pdf_function(const pdf_function&) = delete;
  pdf_function& operator=(const pdf_function&) = delete;

  int32_t input_count = 0;
  int32_t output_count = 0;
  float* domain = nullptr;  // 2 * input_count
  float* range = nullptr;   // 2 * range_count, or null
  // Pairs held by range: the output count may change after Range is read
  // (stitching), and only the pairs present are clipped.
  int32_t range_count = 0;

 protected:
  pdf_function() = default;
  bool init(pdf_object* object);
  virtual bool read_parameters(pdf_object* object) = 0;
  virtual bool evaluate(const float* inputs, float* results) = 0;

  // Set while loading so that sub-functions see the chain.
  const pdf_function_load_chain* loading = nullptr;
};

class pdf_function_sampled final : public pdf_function {
 public:
  struct encode_info {
    float upper;
    float lower;
    int32_t size;
  };
  struct decode_info {
    float upper;
    float lower;
  };
  ~pdf_function_sampled() override;

  encode_info* encode = nullptr;  // input_count records
  decode_info* decode = nullptr;  // output_count records
  int32_t bits_per_sample = 0;
  uint32_t sample_max = 0;
  pdf_stream_acc samples;

 protected:
  bool read_parameters(pdf_object* object) override;
  bool evaluate(const float* inputs, float* results) override;
};

class pdf_function_exponential final : public pdf_function {
 public:
  ~pdf_function_exponential() override;
  float exponent = 0;
  float* c0 = nullptr;
  float* c1 = nullptr;

 protected:
  bool read_parameters(pdf_object* object) override;
  bool evaluate(const float* inputs, float* results) override;
};

class pdf_function_switching final : public pdf_function {
 public:
  ~pdf_function_switching() override;
  int32_t sub_count = 0;
  pdf_function** subs = nullptr;
  float* bounds = nullptr;  // sub_count + 1
  float* encode = nullptr;  // 2 * sub_count

 protected:
  bool read_parameters(pdf_object* object) override;
  bool evaluate(const float* inputs, float* results) override;
};
