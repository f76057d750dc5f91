// Shared by the form benchmarks: the whole engine (fonts, codecs, renderer
// hooks) started for one benchmark and shut down after it.
#pragma once

#include "engine/form/vl_engine.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"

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

// Gives the document an AcroForm whose resources hold Helvetica as "Helv"
// (with the encoding, when one is named) and whose DA uses it; returns the
// AcroForm.
inline pdf_object_dictionary* add_helv_acroform(pdf_document& doc, const char* encoding = nullptr) {
  auto name = [](const char* text) { return vl_bytestring(vl_bytestring_view(text)); };
  pdf_object_dictionary* acroform = pdf_new_dictionary();
  (void)doc.add_indirect_object(acroform);
  (void)pdf_object_dictionary::set_at_reference(doc.get_root(), "AcroForm", &doc, acroform->objnum);
  pdf_object_dictionary* helv = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at_name(helv, "Type", name("Font"));
  (void)pdf_object_dictionary::set_at_name(helv, "Subtype", name("Type1"));
  (void)pdf_object_dictionary::set_at_name(helv, "BaseFont", name("Helvetica"));
  if (encoding) (void)pdf_object_dictionary::set_at_name(helv, "Encoding", name(encoding));
  (void)doc.add_indirect_object(helv);
  pdf_object_dictionary* fonts = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at_reference(fonts, "Helv", &doc, helv->objnum);
  pdf_object_dictionary* dr = pdf_new_dictionary();
  (void)pdf_object_dictionary::set_at(dr, "Font", fonts);
  (void)pdf_object_dictionary::set_at(acroform, "DR", dr);
  (void)pdf_object_dictionary::set_at_string(acroform, "DA", name("/Helv 10 Tf 0 g"));
  return acroform;
}

}  // namespace form_bench
