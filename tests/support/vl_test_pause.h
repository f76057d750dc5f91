// Test support: a pause source with a fixed answer that counts how often
// the code under test asks it.
#pragma once

#include "engine/base/vl_pause.h"

template <bool Answer>
class vl_counting_pause final : public vli_pause {
 public:
  bool need_to_pause_now() override {
    ++asked;
    return Answer;
  }
  int asked = 0;
};

using always_pause = vl_counting_pause<true>;
using never_pause = vl_counting_pause<false>;
