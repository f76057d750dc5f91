// Kept apart from the field so that the form library links before the
// widget appearance generator exists.
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"

bool pdf_formfield::update_appearances() {
  const int32_t kind = get_kind();
  if (kind == kind_push_button || kind == kind_radio_button || kind == kind_check_box) return true;
  if (!get_interform() || !get_interform()->get_generate_appearances() || count_controls() == 0) return true;
  // The widget appearance generator is not part of this build: nothing is
  // regenerated and the caller learns so.
  return false;
}
