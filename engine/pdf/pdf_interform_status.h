// What the document metadata needs of an interactive form: whether its
// fields count as complete, and the document it belongs to. The form layer
// implements it; engine/pdf only calls it.
#pragma once

class pdf_document;

class pdf_interform_status {
 public:
  // True when the form counts as complete (nothing to fill, or every field
  // that must be filled is).
  virtual bool are_fields_complete() = 0;
  // The form's document, or null.
  virtual pdf_document* get_document() = 0;

 protected:
  ~pdf_interform_status() = default;
};
