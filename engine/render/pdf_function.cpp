#include "engine/render/pdf_function.h"

#include <cmath>
#include <cstring>

#include "engine/base/vl_memory.h"
#include "engine/pdf/pdf_object.h"
#include "engine/render/pdf_function_p.h"
#include "engine/render/pdf_function_ps.h"

namespace {

pdf_object_dictionary* dict_of(pdf_object* object) {
  if (pdf_object_stream* stream = pdf_as_stream(object)) return stream->dict;
  return pdf_as_dictionary(object);
}

float* alloc_floats(int32_t count) {
  if (count <= 0) return nullptr;
  auto* values = static_cast<float*>(vl_alloc_array(static_cast<size_t>(count), sizeof(float)));
  if (values) std::memset(values, 0, sizeof(float) * static_cast<size_t>(count));
  return values;
}

bool on_chain(const pdf_function_load_chain* chain, const pdf_object* object) {
  for (; chain; chain = chain->outer) {
    if (chain->object == object) return true;
  }
  return false;
}

}  // namespace

uint32_t pdf_read_sample_bits(const uint8_t* data, uint64_t bit_position, int32_t width) {
  uint32_t value = 0;
  for (int32_t i = 0; i < width; ++i) {
    const uint64_t bit = bit_position + static_cast<uint64_t>(i);
    const uint32_t set = (data[bit >> 3] >> (7 - (bit & 7))) & 1u;
    value = (value << 1) | set;
  }
  return value;
}

pdf_function* pdf_function::load(pdf_object* object) { return load(object, nullptr); }

pdf_function* pdf_function::load(pdf_object* object, const pdf_function_load_chain* chain) {
  pdf_object* direct = pdf_object::get_direct(object);
  pdf_object_dictionary* dict = dict_of(direct);
  if (!dict) return nullptr;
  const int32_t depth = chain ? chain->depth + 1 : 0;
  if (depth > pdf_function_load_chain::max_depth) return nullptr;
  pdf_function* function = nullptr;
  switch (pdf_object_dictionary::get_integer(dict, "FunctionType")) {
    case 0:
      function = vl_new<pdf_function_sampled>();
      break;
    case 2:
      function = vl_new<pdf_function_exponential>();
      break;
    case 3:
      function = vl_new<pdf_function_switching>();
      break;
    case 4:
      function = vl_new<pdf_function_postscript>();
      break;
    default:
      return nullptr;
  }
  if (!function) return nullptr;
  pdf_function_load_chain link;
  link.object = direct;
  link.outer = chain;
  link.depth = depth;
  function->loading = &link;
  const bool ok = function->init(direct);
  function->loading = nullptr;
  if (!ok) {
    vl_delete(function);
    return nullptr;
  }
  return function;
}

pdf_function::~pdf_function() {
  vl_free(domain);
  vl_free(range);
}

bool pdf_function::init(pdf_object* object) {
  pdf_object_dictionary* dict = dict_of(object);
  pdf_object_array* domain_array = pdf_object_dictionary::get_array(dict, "Domain");
  if (!domain_array) return false;
  input_count = pdf_object_array::get_count(domain_array) / 2;
  if (input_count <= 0) return false;
  domain = alloc_floats(input_count * 2);
  if (!domain) return false;
  for (int32_t i = 0; i < input_count * 2; ++i) domain[i] = pdf_object_array::get_number(domain_array, i);
  if (pdf_object_array* range_array = pdf_object_dictionary::get_array(dict, "Range")) {
    output_count = pdf_object_array::get_count(range_array) / 2;
    if (output_count > 0) {
      range = alloc_floats(output_count * 2);
      if (!range) return false;
      for (int32_t i = 0; i < output_count * 2; ++i) range[i] = pdf_object_array::get_number(range_array, i);
      range_count = output_count;
    }
  }
  return read_parameters(object);
}

bool pdf_function::call(float* inputs, int32_t count, float* results, int32_t& result_count) {
  if (count != input_count || !inputs) return false;
  result_count = output_count;
  for (int32_t i = 0; i < input_count; ++i) {
    if (inputs[i] < domain[i * 2]) inputs[i] = domain[i * 2];
    if (inputs[i] > domain[i * 2 + 1]) inputs[i] = domain[i * 2 + 1];
  }
  // A failed evaluation is passed on: callers then leave the colour out
  // instead of painting whatever their array held.
  if (!evaluate(inputs, results)) return false;
  if (range) {
    const int32_t clipped = range_count < output_count ? range_count : output_count;
    for (int32_t j = 0; j < clipped; ++j) {
      if (results[j] < range[j * 2]) results[j] = range[j * 2];
      if (results[j] > range[j * 2 + 1]) results[j] = range[j * 2 + 1];
    }
  }
  return true;
}

// ---- sampled ----------------------------------------------------------------------------------

pdf_function_sampled::~pdf_function_sampled() {
  vl_free(encode);
  vl_free(decode);
}

bool pdf_function_sampled::read_parameters(pdf_object* object) {
  pdf_object_stream* stream = pdf_as_stream(object);
  if (!stream) return false;
  pdf_object_dictionary* dict = stream->dict;
  pdf_object_array* size_array = pdf_object_dictionary::get_array(dict, "Size");
  pdf_object_array* encode_array = pdf_object_dictionary::get_array(dict, "Encode");
  pdf_object_array* decode_array = pdf_object_dictionary::get_array(dict, "Decode");
  bits_per_sample = pdf_object_dictionary::get_integer(dict, "BitsPerSample");
  // Widths outside 1..32 have no meaning for the packed table.
  if (bits_per_sample < 1 || bits_per_sample > 32) return false;
  sample_max = 0xFFFFFFFFu >> ((32 - bits_per_sample) % 32);
  samples.load_all_data(stream, false);
  encode = static_cast<encode_info*>(vl_alloc_array(static_cast<size_t>(input_count), sizeof(encode_info)));
  if (!encode) return false;
  uint64_t total = 1;
  for (int32_t i = 0; i < input_count; ++i) {
    const int32_t size = pdf_object_array::get_integer(size_array, i);
    if (size < 1) return false;
    encode[i].size = size;
    if (encode_array) {
      encode[i].lower = pdf_object_array::get_number(encode_array, i * 2);
      encode[i].upper = pdf_object_array::get_number(encode_array, i * 2 + 1);
    } else {
      encode[i].lower = 0;
      encode[i].upper = size == 1 ? 1.0f : static_cast<float>(size - 1);
    }
    total *= static_cast<uint64_t>(size);
    // Far beyond any stream this engine can hold: refuse before the product overflows.
    if (total > (uint64_t{1} << 40)) return false;
  }
  const uint64_t needed_bits =
      total * static_cast<uint64_t>(output_count) * static_cast<uint64_t>(bits_per_sample);
  if (static_cast<uint64_t>(samples.get_size()) * 8 < needed_bits) return false;
  if (output_count > 0) {
    decode = static_cast<decode_info*>(vl_alloc_array(static_cast<size_t>(output_count), sizeof(decode_info)));
    if (!decode) return false;
    for (int32_t j = 0; j < output_count; ++j) {
      if (decode_array) {
        decode[j].lower = pdf_object_array::get_number(decode_array, j * 2);
        decode[j].upper = pdf_object_array::get_number(decode_array, j * 2 + 1);
      } else {
        decode[j].lower = range[j * 2];
        decode[j].upper = range[j * 2 + 1];
      }
    }
  }
  return true;
}

bool pdf_function_sampled::evaluate(const float* inputs, float* results) {
  float stack_encoded[max_scratch_inputs];
  int32_t stack_index[max_scratch_inputs];
  uint64_t stack_stride[max_scratch_inputs];
  float* encoded = stack_encoded;
  int32_t* index = stack_index;
  uint64_t* stride = stack_stride;
  void* heap = nullptr;
  if (input_count > max_scratch_inputs) {
    const size_t n = static_cast<size_t>(input_count);
    heap = vl_alloc(n * (sizeof(float) + sizeof(int32_t) + sizeof(uint64_t)));
    if (!heap) return false;
    stride = static_cast<uint64_t*>(heap);
    encoded = reinterpret_cast<float*>(stride + n);
    index = reinterpret_cast<int32_t*>(encoded + n);
  }
  uint64_t position = 0;
  for (int32_t i = 0; i < input_count; ++i) {
    const float dmin = domain[i * 2];
    const float dmax = domain[i * 2 + 1];
    const float width = dmax - dmin;
    // A zero-width Domain maps every input to the Encode start.
    float e = encode[i].lower;
    if (width != 0) e = encode[i].lower + (inputs[i] - dmin) * (encode[i].upper - encode[i].lower) / width;
    encoded[i] = e;
    int32_t idx = 0;
    if (e > 0) idx = e >= static_cast<float>(encode[i].size - 1) ? encode[i].size - 1 : static_cast<int32_t>(e);
    index[i] = idx;
    stride[i] = i == 0 ? 1 : stride[i - 1] * static_cast<uint64_t>(encode[i - 1].size);
    position += static_cast<uint64_t>(idx) * stride[i];
  }
  const uint8_t* data = samples.get_data();
  if (!data) {
    vl_free(heap);
    return false;
  }
  const uint64_t n = static_cast<uint64_t>(output_count);
  const uint64_t bits = static_cast<uint64_t>(bits_per_sample);
  for (int32_t j = 0; j < output_count; ++j) {
    const uint32_t base = pdf_read_sample_bits(data, (position * n + static_cast<uint64_t>(j)) * bits, bits_per_sample);
    const float s = static_cast<float>(base);
    float v = s;
    for (int32_t i = 0; i < input_count; ++i) {
      if (index[i] != encode[i].size - 1) {
        const uint32_t next = pdf_read_sample_bits(data, ((position + stride[i]) * n + static_cast<uint64_t>(j)) * bits,
                                                   bits_per_sample);
        v += (encoded[i] - static_cast<float>(index[i])) * (static_cast<float>(next) - s);
      } else if (index[i] == 0) {
        v = s * encoded[i];
      }
    }
    results[j] = decode[j].lower + v * (decode[j].upper - decode[j].lower) / static_cast<float>(sample_max);
  }
  vl_free(heap);
  return true;
}

// ---- exponential ------------------------------------------------------------------------------

pdf_function_exponential::~pdf_function_exponential() {
  vl_free(c0);
  vl_free(c1);
}

bool pdf_function_exponential::read_parameters(pdf_object* object) {
  // The standard gives this type one input; more would write m * n results
  // into arrays sized for n.
  if (input_count != 1) return false;
  pdf_object_dictionary* dict = dict_of(object);
  pdf_object_array* c0_array = pdf_object_dictionary::get_array(dict, "C0");
  pdf_object_array* c1_array = pdf_object_dictionary::get_array(dict, "C1");
  if (output_count == 0) output_count = c0_array ? pdf_object_array::get_count(c0_array) : 1;
  if (output_count <= 0) return false;
  c0 = alloc_floats(output_count);
  c1 = alloc_floats(output_count);
  if (!c0 || !c1) return false;
  for (int32_t j = 0; j < output_count; ++j) {
    c0[j] = pdf_object_array::get_number(c0_array, j);
    c1[j] = c1_array ? pdf_object_array::get_number(c1_array, j) : 1.0f;
  }
  exponent = pdf_object_dictionary::get_number(dict, "N");
  return true;
}

bool pdf_function_exponential::evaluate(const float* inputs, float* results) {
  const float power = PowF(inputs[0], exponent);
  for (int32_t j = 0; j < output_count; ++j) results[j] = c0[j] + power * (c1[j] - c0[j]);
  return true;
}

// ---- stitching --------------------------------------------------------------------------------

pdf_function_switching::~pdf_function_switching() {
  if (subs) {
    for (int32_t i = 0; i < sub_count; ++i) vl_delete(subs[i]);
    vl_free(subs);
  }
  vl_free(bounds);
  vl_free(encode);
}

bool pdf_function_switching::read_parameters(pdf_object* object) {
  pdf_object_dictionary* dict = dict_of(object);
  pdf_object_array* functions = pdf_object_dictionary::get_array(dict, "Functions");
  const int32_t k = pdf_object_array::get_count(functions);
  if (!functions || k < 1) return false;
  subs = static_cast<pdf_function**>(vl_alloc_array(static_cast<size_t>(k), sizeof(pdf_function*)));
  if (!subs) return false;
  std::memset(subs, 0, sizeof(pdf_function*) * static_cast<size_t>(k));
  output_count = 0;
  for (int32_t i = 0; i < k; ++i) {
    pdf_object* element = pdf_object_array::get_element_value(functions, i);
    // Direct self-reference and longer cycles through other functions.
    if (element == object || on_chain(loading, element)) return false;
    pdf_function* sub = pdf_function::load(element, loading);
    if (!sub) return false;
    subs[sub_count++] = sub;
    if (sub->output_count > output_count) output_count = sub->output_count;
  }
  pdf_object_array* bounds_array = pdf_object_dictionary::get_array(dict, "Bounds");
  if (!bounds_array) return false;
  bounds = alloc_floats(k + 1);
  if (!bounds) return false;
  bounds[0] = domain[0];
  for (int32_t i = 0; i < k - 1; ++i) bounds[i + 1] = pdf_object_array::get_number(bounds_array, i);
  bounds[k] = domain[1];
  pdf_object_array* encode_array = pdf_object_dictionary::get_array(dict, "Encode");
  if (!encode_array) return false;
  encode = alloc_floats(k * 2);
  if (!encode) return false;
  for (int32_t i = 0; i < k * 2; ++i) encode[i] = pdf_object_array::get_number(encode_array, i);
  return true;
}

bool pdf_function_switching::evaluate(const float* inputs, float* results) {
  const float x = inputs[0];
  int32_t i = 0;
  while (i < sub_count - 1 && !(bounds[i + 1] > x)) ++i;
  const float width = bounds[i + 1] - bounds[i];
  // Equal adjacent bounds: the Encode start instead of a division by zero.
  float encoded = encode[i * 2];
  if (width != 0) encoded = encode[i * 2] + (x - bounds[i]) * (encode[i * 2 + 1] - encode[i * 2]) / width;
  float stack_inputs[max_scratch_inputs];
  float* sub_inputs = stack_inputs;
  if (input_count > max_scratch_inputs) {
    sub_inputs = static_cast<float*>(vl_alloc_array(static_cast<size_t>(input_count), sizeof(float)));
    if (!sub_inputs) return false;
  }
  for (int32_t c = 0; c < input_count; ++c) sub_inputs[c] = inputs[c];
  sub_inputs[0] = encoded;
  int32_t produced = 0;
  const bool ok = subs[i]->call(sub_inputs, input_count, results, produced);
  if (sub_inputs != stack_inputs) vl_free(sub_inputs);
  return ok;
}
