// Diagnostic output of the graphics layer: written to standard error only
// while the debug switch is on (off by default, or VL_TRACE=1 in the
// environment at the first call); otherwise nothing happens.
#pragma once

void vl_set_trace_enabled(bool on);
bool vl_trace_enabled();
void vl_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
