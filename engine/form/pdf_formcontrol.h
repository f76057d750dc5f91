// One widget annotation of a terminal field. The form creates and owns it.
#pragma once

class pdf_interform;
class pdf_formfield;
struct pdf_object_dictionary;

class pdf_formcontrol {
 public:
  pdf_formcontrol(pdf_interform* form, pdf_formfield* field, pdf_object_dictionary* widget)
      : form_(form), field_(field), widget_(widget) {}

  pdf_interform* get_interform() const { return form_; }
  pdf_formfield* get_field() const { return field_; }
  pdf_object_dictionary* get_widget() const { return widget_; }

 private:
  pdf_interform* form_;
  pdf_formfield* field_;
  pdf_object_dictionary* widget_;
};
