// Shared by the PDF benchmarks: the engine's global context for the whole
// program and a writer of small classic-table PDF files.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/base/vl_global_context.h"

namespace pdf_bench {

// Times a peer tool's command line; the run is marked skipped when the
// command fails (the tool not installed, most often).
template <typename State>
void run_peer_command(State& state, const std::string& command, const char* failure) {
  for (auto _ : state) {
    (void)_;
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError(failure);
      break;
    }
  }
}

struct engine_session {
  engine_session() { vl_global_context_init(); }
  ~engine_session() { vl_global_context_shutdown(); }
};

// Objects in any order; finish() adds the table (numbers never given are
// free entries) and a trailer naming the root.
class file_writer {
 public:
  file_writer() { bytes_ = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"; }
  void object(int num, const std::string& body) {
    if (offsets_.size() <= size_t(num)) offsets_.resize(size_t(num) + 1, 0);
    offsets_[size_t(num)] = bytes_.size();
    bytes_ += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
  }
  // trailer_extra: more trailer entries ("/Info 5 0 R").
  std::string finish(int root, const std::string& trailer_extra = std::string()) {
    const size_t xref = bytes_.size();
    bytes_ += "xref\n0 " + std::to_string(offsets_.size()) + "\n0000000000 65535 f\r\n";
    for (size_t n = 1; n < offsets_.size(); ++n) {
      char line[32];
      std::snprintf(line, sizeof line, "%010zu 00000 %c\r\n", offsets_[n], offsets_[n] ? 'n' : 'f');
      bytes_ += line;
    }
    bytes_ += "trailer\n<< /Size " + std::to_string(offsets_.size()) + " /Root " + std::to_string(root) +
              " 0 R " + trailer_extra + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return bytes_;
  }

 private:
  std::string bytes_;
  std::vector<size_t> offsets_;
};

// One page of the given media box with one widget, object 4 (its body
// after "/Type /Annot /Subtype /Widget /P 3 0 R "), the form's one field,
// and Helvetica as the form's "Helv".
inline std::string one_field_form(const std::string& media_box, const std::string& widget) {
  file_writer pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /DA (/Helv 0 Tf 0 g) "
                "/DR << /Font << /Helv 5 0 R >> >> >> >>");
  pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox " + media_box + " /Annots [4 0 R] >>");
  pdf.object(4, "<< /Type /Annot /Subtype /Widget /P 3 0 R " + widget + " >>");
  pdf.object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  return pdf.finish(1);
}

}  // namespace pdf_bench
