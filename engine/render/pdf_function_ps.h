// Type 4 functions: a PostScript-calculator program parsed once into a tree
// of procedures and run on a fixed stack of 100 floats.
#pragma once

#include <cstdint>

#include "engine/render/pdf_function.h"

class pdf_simple_parser;
class pdf_calc_engine;

// One item of a procedure: an operator code, a marker (42 procedure, 43
// number) or the reference that follows a marker.
union pdf_calc_item {
  int32_t code;
  float* number;
  struct pdf_calc_procedure* procedure;
};

struct pdf_calc_procedure {
  static constexpr int32_t marker_procedure = 42;
  static constexpr int32_t marker_number = 43;
  // Deeper nesting is refused at parse time (so execution is bounded too).
  static constexpr int32_t max_nesting = 64;

  pdf_calc_procedure() = default;
  ~pdf_calc_procedure();
  pdf_calc_procedure(const pdf_calc_procedure&) = delete;
  pdf_calc_procedure& operator=(const pdf_calc_procedure&) = delete;

  // Words up to the matching "}".
  [[nodiscard]] bool parse(pdf_simple_parser& parser, int32_t nesting = 0);
  [[nodiscard]] bool execute(pdf_calc_engine& engine) const;

  pdf_calc_item* items = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;

 private:
  bool append(pdf_calc_item item);
};

class pdf_calc_engine {
 public:
  static constexpr int32_t stack_size = 100;

  [[nodiscard]] bool parse(const uint8_t* data, int32_t size);
  void push(float value) {
    if (depth < stack_size) stack[depth++] = value;
  }
  float pop() { return depth > 0 ? stack[--depth] : 0.0f; }
  [[nodiscard]] bool do_operator(int32_t code);

  float stack[stack_size] = {};
  int32_t depth = 0;
  pdf_calc_procedure main;
};

class pdf_function_postscript final : public pdf_function {
 public:
  pdf_calc_engine engine;

 protected:
  bool read_parameters(pdf_object* object) override;
  bool evaluate(const float* inputs, float* results) override;
};
