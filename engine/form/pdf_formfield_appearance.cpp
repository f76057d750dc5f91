// Kept apart from the field so that the field's own code does not depend on
// the appearance generator.
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_widget_appearance.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"

bool pdf_formfield::update_appearances() {
  const int32_t kind = get_kind();
  if (kind == kind_push_button || kind == kind_radio_button || kind == kind_check_box) return true;
  pdf_interform* form = get_interform();
  if (!form || !form->get_generate_appearances() || count_controls() == 0) return true;
  // Every widget draws the field's value, also where a file left the
  // dictionaries of one name holding different ones.
  share_value_keys();
  bool all = true;
  for (int32_t i = 0; i < count_controls(); ++i) {
    pdf_formcontrol* control = get_control(i);
    if (!control || !control->get_widget()) continue;
    if (!pdf_generate_widget_appearance(control->get_widget(), form->get_document(), form)) all = false;
  }
  appearance_stale_ = !all;
  if (!all) {
    // The old appearance shows an older value: viewers are told to draw the
    // value themselves.
    pdf_document* document = form->get_document();
    pdf_object_dictionary* acroform = document ? pdf_object::get_dict(pdf_object_dictionary::get_element_value(
                                                     document->get_root(), "AcroForm"))
                                               : nullptr;
    if (acroform && !pdf_object_dictionary::get_integer(acroform, "NeedAppearances"))
      (void)pdf_object_dictionary::set_at_boolean(acroform, "NeedAppearances", true);
  }
  return all;
}
