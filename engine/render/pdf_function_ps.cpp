#include "engine/render/pdf_function_ps.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_memory.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_simple_parser.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "engine/render/pdf_function_p.h"

namespace {

constexpr const char* operator_names[] = {
    "add", "sub", "mul", "div", "idiv", "mod", "neg", "abs", "ceiling", "floor", "round",
    "truncate", "sqrt", "sin", "cos", "atan", "exp", "ln", "log", "cvi", "cvr", "eq",
    "ne", "gt", "ge", "lt", "le", "and", "or", "xor", "not", "bitshift", "true", "false",
    "if", "ifelse", "pop", "exch", "dup", "copy", "index", "roll"};
constexpr int32_t operator_count = static_cast<int32_t>(sizeof(operator_names) / sizeof(operator_names[0]));
constexpr int32_t op_if = 34;
constexpr int32_t op_ifelse = 35;

// Truncation toward zero, clamped to the 32-bit range (NaN gives 0): the
// plain conversion is undefined outside it.
int32_t to_int(double value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

float from_int64(int64_t value) {
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  return static_cast<float>(value);
}

}  // namespace

pdf_calc_procedure::~pdf_calc_procedure() {
  for (int32_t i = 0; i + 1 < count; ++i) {
    if (items[i].code == marker_procedure) {
      vl_delete(items[i + 1].procedure);
      ++i;
    } else if (items[i].code == marker_number) {
      vl_free(items[i + 1].number);
      ++i;
    }
  }
  vl_free(items);
}

bool pdf_calc_procedure::append(pdf_calc_item item) {
  if (count == capacity) {
    const int32_t grown = capacity ? capacity * 2 : 16;
    auto* bigger = static_cast<pdf_calc_item*>(vl_realloc(items, sizeof(pdf_calc_item) * static_cast<size_t>(grown)));
    if (!bigger) return false;
    items = bigger;
    capacity = grown;
  }
  items[count++] = item;
  return true;
}

bool pdf_calc_procedure::parse(pdf_simple_parser& parser, int32_t nesting) {
  if (nesting > max_nesting) return false;
  for (;;) {
    const vl_bytestring_view word = parser.get_word();
    const int32_t length = word.get_length();
    if (length == 0) return false;  // unterminated
    const char* text = reinterpret_cast<const char*>(word.bytes());
    if (length == 1 && text[0] == '}') return true;
    if (length == 1 && text[0] == '{') {
      auto* nested = vl_new<pdf_calc_procedure>();
      if (!nested) return false;
      pdf_calc_item marker;
      marker.code = marker_procedure;
      pdf_calc_item ref;
      ref.procedure = nested;
      if (!append(marker)) {
        vl_delete(nested);
        return false;
      }
      if (!append(ref)) {
        --count;
        vl_delete(nested);
        return false;
      }
      if (!nested->parse(parser, nesting + 1)) return false;
      continue;
    }
    int32_t code = -1;
    for (int32_t i = 0; i < operator_count; ++i) {
      if (static_cast<int32_t>(std::strlen(operator_names[i])) == length &&
          std::memcmp(operator_names[i], text, static_cast<size_t>(length)) == 0) {
        code = i;
        break;
      }
    }
    pdf_calc_item item;
    if (code >= 0) {
      item.code = code;
      if (!append(item)) return false;
      continue;
    }
    auto* cell = static_cast<float*>(vl_alloc(sizeof(float)));
    if (!cell) return false;
    *cell = vl_atof(word);
    item.code = marker_number;
    pdf_calc_item ref;
    ref.number = cell;
    if (!append(item)) {
      vl_free(cell);
      return false;
    }
    if (!append(ref)) {
      --count;
      vl_free(cell);
      return false;
    }
  }
}

bool pdf_calc_procedure::execute(pdf_calc_engine& engine) const {
  for (int32_t i = 0; i < count; ++i) {
    const int32_t code = items[i].code;
    if (code == marker_procedure) {
      ++i;
      continue;
    }
    if (code == marker_number) {
      engine.push(*items[++i].number);
      continue;
    }
    if (code == op_if) {
      if (i < 2 || items[i - 2].code != marker_procedure) return false;
      if (to_int(engine.pop()) != 0) (void)items[i - 1].procedure->execute(engine);
      continue;
    }
    if (code == op_ifelse) {
      if (i < 4 || items[i - 2].code != marker_procedure || items[i - 4].code != marker_procedure) return false;
      const pdf_calc_procedure* chosen = to_int(engine.pop()) != 0 ? items[i - 3].procedure : items[i - 1].procedure;
      (void)chosen->execute(engine);
      continue;
    }
    (void)engine.do_operator(code);
  }
  return true;
}

bool pdf_calc_engine::parse(const uint8_t* data, int32_t size) {
  pdf_simple_parser parser(data, size);
  const vl_bytestring_view first = parser.get_word();
  if (first.get_length() != 1 || first.bytes()[0] != '{') return false;
  return main.parse(parser, 0);
}

bool pdf_calc_engine::do_operator(int32_t code) {
  constexpr double pi_d = 3.1415927410125732;
  constexpr float pi_f = 3.1415927f;
  switch (code) {
    case 0: {
      const float b = pop(), a = pop();
      push(a + b);
      break;
    }
    case 1: {
      const float b = pop(), a = pop();
      push(a - b);
      break;
    }
    case 2: {
      const float b = pop(), a = pop();
      push(a * b);
      break;
    }
    case 3: {
      const float b = pop(), a = pop();
      push(a / b);
      break;
    }
    case 4: {  // a zero divisor gives 0 instead of a trap
      const int64_t b = to_int(pop()), a = to_int(pop());
      push(b == 0 ? 0.0f : from_int64(a / b));
      break;
    }
    case 5: {
      const int64_t b = to_int(pop()), a = to_int(pop());
      push(b == 0 ? 0.0f : from_int64(a % b));
      break;
    }
    case 6:
      push(-pop());
      break;
    case 7:
      push(std::fabs(pop()));
      break;
    case 8:
      push(static_cast<float>(to_int(std::ceil(static_cast<double>(pop())))));
      break;
    case 9:
      push(static_cast<float>(to_int(std::floor(static_cast<double>(pop())))));
      break;
    case 10: {
      const double a = pop();
      push(static_cast<float>(a > 0 ? to_int(a + 0.5) : to_int(a - 0.5)));
      break;
    }
    case 11:
    case 19:
      push(static_cast<float>(to_int(pop())));
      break;
    case 12:
      push(std::sqrt(pop()));
      break;
    case 13:
      push(std::sin(pop() * pi_f / 180.0f));
      break;
    case 14:
      push(std::cos(pop() * pi_f / 180.0f));
      break;
    case 15: {
      const float b = pop(), a = pop();
      double angle = std::atan2(static_cast<double>(a), static_cast<double>(b)) * 180.0 / pi_d;
      if (angle < 0) angle += 360.0;
      push(static_cast<float>(angle));
      break;
    }
    case 16: {
      const float b = pop(), a = pop();
      push(PowF(a, b));
      break;
    }
    case 17:
      push(static_cast<float>(std::log(static_cast<double>(pop()))));
      break;
    case 18:
      push(static_cast<float>(std::log10(static_cast<double>(pop()))));
      break;
    case 20:
      break;
    case 21: {
      const float b = pop(), a = pop();
      push(a == b ? 1.0f : 0.0f);
      break;
    }
    case 22: {
      const float b = pop(), a = pop();
      push(a == b ? 0.0f : 1.0f);
      break;
    }
    case 23: {
      const float b = pop(), a = pop();
      push(a > b ? 1.0f : 0.0f);
      break;
    }
    case 24: {
      const float b = pop(), a = pop();
      push(a >= b ? 1.0f : 0.0f);
      break;
    }
    case 25: {
      const float b = pop(), a = pop();
      push(a < b ? 1.0f : 0.0f);
      break;
    }
    case 26: {
      const float b = pop(), a = pop();
      push(a <= b ? 1.0f : 0.0f);
      break;
    }
    case 27: {
      const int32_t b = to_int(pop()), a = to_int(pop());
      push(static_cast<float>(a & b));
      break;
    }
    case 28: {
      const int32_t b = to_int(pop()), a = to_int(pop());
      push(static_cast<float>(a | b));
      break;
    }
    case 29: {
      const int32_t b = to_int(pop()), a = to_int(pop());
      push(static_cast<float>(a ^ b));
      break;
    }
    case 30:
      push(to_int(pop()) == 0 ? 1.0f : 0.0f);
      break;
    case 31: {  // shifts of 32 or more: 0, or the sign for right shifts
      const int32_t shift = to_int(pop());
      const int32_t a = to_int(pop());
      int32_t result = 0;
      if (shift > 0) {
        result = shift >= 32 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(a) << shift);
      } else {
        const int64_t right = -static_cast<int64_t>(shift);
        result = right >= 32 ? (a < 0 ? -1 : 0) : (a >> right);
      }
      push(static_cast<float>(result));
      break;
    }
    case 32:
      push(1.0f);
      break;
    case 33:
      push(0.0f);
      break;
    case 34:
    case 35:
      break;
    case 36:
      (void)pop();
      break;
    case 37: {
      const float b = pop(), a = pop();
      push(b);
      push(a);
      break;
    }
    case 38: {
      const float a = pop();
      push(a);
      push(a);
      break;
    }
    case 39: {  // a negative count or one above the depth copies nothing
      const int32_t n = to_int(pop());
      if (n < 0 || n > depth || depth + n > stack_size) break;
      const int32_t start = depth - n;
      for (int32_t i = 0; i < n; ++i) push(stack[start + i]);
      break;
    }
    case 40: {
      const int32_t n = to_int(pop());
      if (n < 0 || n >= depth) break;
      push(stack[depth - 1 - n]);
      break;
    }
    case 41: {
      if (depth == 0) break;
      const int32_t j = to_int(pop());
      if (depth == 0) break;
      const int32_t n = to_int(pop());
      if (depth == 0) break;
      if (n < 0 || n > depth || n == 0) break;
      int32_t shift = j % n;
      if (shift < 0) shift += n;
      if (shift == 0) break;
      float* group = stack + (depth - n);
      float moved[stack_size];
      for (int32_t i = 0; i < n; ++i) moved[(i + shift) % n] = group[i];
      std::memcpy(group, moved, sizeof(float) * static_cast<size_t>(n));
      break;
    }
    default:
      return false;
  }
  return true;
}

bool pdf_function_postscript::read_parameters(pdf_object* object) {
  pdf_object_stream* stream = pdf_as_stream(object);
  if (!stream) return false;
  pdf_stream_acc acc;
  acc.load_all_data(stream, false);
  if (!acc.get_data() || acc.get_size() == 0 || acc.get_size() > INT32_MAX) return false;
  return engine.parse(acc.get_data(), static_cast<int32_t>(acc.get_size()));
}

bool pdf_function_postscript::evaluate(const float* inputs, float* results) {
  engine.depth = 0;
  for (int32_t i = 0; i < input_count; ++i) engine.push(inputs[i]);
  (void)engine.main.execute(engine);
  if (engine.depth < output_count) return false;
  for (int32_t j = output_count - 1; j >= 0; --j) results[j] = engine.pop();
  return true;
}
