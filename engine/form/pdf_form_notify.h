// What the form tells its owner about value, selection, check and reset
// changes. A negative answer from a "before" call vetoes the change; the base
// answers 0 to everything so that a sink overrides only what it watches. The
// "before" calls may rewrite the proposed value (a validate script does);
// the field then stores the rewritten text.
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_object.h"
#include "engine/base/vl_widestring.h"

class pdf_formfield;
class pdf_interform;

class pdf_form_notify : public vl_object {
 public:
  ~pdf_form_notify() override = default;
  virtual int32_t before_value_change(pdf_formfield*, vl_widestring&) { return 0; }
  virtual int32_t after_value_change(pdf_formfield*) { return 0; }
  virtual int32_t before_selection_change(pdf_formfield*, vl_widestring&) { return 0; }
  virtual int32_t after_selection_change(pdf_formfield*) { return 0; }
  // previous_states: one byte per control, 1 for checked.
  virtual int32_t after_checked_status_change(pdf_formfield*, const vl_bytestring&) { return 0; }
  virtual int32_t before_form_reset(pdf_interform*) { return 0; }
  virtual int32_t after_form_reset(pdf_interform*) { return 0; }
  virtual int32_t before_form_import_data(pdf_interform*) { return 0; }
  virtual int32_t after_form_import_data(pdf_interform*) { return 0; }
};
