// Shared by the form benchmarks: the whole engine (fonts, codecs, renderer
// hooks) started for one benchmark and shut down after it.
#pragma once

#include "engine/form/vl_engine.h"

namespace form_bench {

struct engine_session {
  engine_session() { ok = vl_engine_startup(); }
  ~engine_session() {
    if (ok) vl_engine_shutdown();
  }
  engine_session(const engine_session&) = delete;
  engine_session& operator=(const engine_session&) = delete;
  bool ok = false;
};

}  // namespace form_bench
