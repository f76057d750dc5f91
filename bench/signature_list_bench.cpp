// The signature document-event handler building the list of a form with
// 200 signature fields, 50 of them signed, against walking the engine form's
// signature fields and their widgets alone.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/document/rf_document.h"
#include "bench/reader_bench_home.h"
#include "reader/framework/tests/reader_test_home.h"
#include "reader/modules/Signature/sg_event_handler.h"
#include "reader/modules/Signature/sg_signature.h"

namespace {

constexpr int kFields = 200;
// Has to divide kFields evenly, since the signed fields are picked by the step kFields / kSigned.
constexpr int kSigned = 50;

// Objects 1 catalog, 2 pages, 3 page, 4 AcroForm; fields from 10, every
// fourth signed with its value at the field's number + 1000.
std::string SignatureForm() {
  // Object number and body. The order of entries is free, because the table further down is
  // indexed by number.
  std::vector<std::pair<int, std::string>> objects;
  std::string fields, annots;
  for (int i = 0; i < kFields; ++i) {
    const int number = 10 + i;
    fields += std::to_string(number) + " 0 R ";
    // The step is 200 / 50 = 4, so fields 0, 4, 8 up to 196 are signed, 50 in all.
    const bool isSigned = i % (kFields / kSigned) == 0;
    // Each widget is 2 units high with a gap of 1, so none overlap; the last one spans 597 to 599
    // and still fits the page height of 792.
    std::string body = "<< /FT /Sig /T (sig" + std::to_string(i) + ") /Type /Annot /Subtype /Widget /Rect [0 " +
                       std::to_string(i * 3) + " 40 " + std::to_string(i * 3 + 2) + "] /P 3 0 R";
    if (isSigned) {
      // Field 0 is object 10 with its value in object 1010; the last signed field, 196, is object
      // 206 with its value in 1206.
      body += " /V " + std::to_string(number + 1000) + " 0 R";
      // Contents is a two-byte stub and the ranges are made up: the fields need a value to count
      // as signed, and these benchmarks only list them.
      objects.push_back({number + 1000, "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached "
                                        "/Contents <3082> /ByteRange [0 10 20 30] >>"});
    }
    objects.push_back({number, body + " >>"});
  }
  objects.push_back({1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>"});
  objects.push_back({2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"});
  // The same reference string serves as Annots here and as Fields in the AcroForm, because every
  // field is its own widget.
  objects.push_back({3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + fields + "] >>"});
  objects.push_back({4, "<< /Fields [" + fields + "] /SigFlags 3 >>"});
  int size = 0;
  // Size is the highest object number plus one, here 1206 + 1 = 1207.
  for (const auto& object : objects) size = std::max(size, object.first + 1);
  // An offset of 0 marks an unused number. No real object can have it, as the header line comes
  // first and the earliest object starts at byte 9.
  std::vector<size_t> offsets(static_cast<size_t>(size), 0);
  std::string pdf = "%PDF-1.7\n";
  for (const auto& [number, body] : objects) {
    offsets[static_cast<size_t>(number)] = pdf.size();
    pdf += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(size) + "\n";
  for (int n = 0; n < size; ++n) {
    // A classic table entry is exactly 20 bytes, counting the space and newline at its end,
    // because readers find entries by multiplication. The buffer leaves room for the terminator.
    char line[32];
    // Covers object 0 and the gaps, such as 5 to 9 and 210 to 1009.
    if (offsets[static_cast<size_t>(n)] == 0)
      std::snprintf(line, sizeof line, "0000000000 65535 f \n");
    else
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[static_cast<size_t>(n)]);
    pdf += line;
  }
  // startxref gives the position taken before the table was appended, so that it points at the
  // word xref.
  pdf += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
  return pdf;
}

struct BenchEnv {
  QTemporaryDir dir;
  RF_TestReader* reader = nullptr;
  CRF_Document* document = nullptr;
  // If the file cannot be written or opened as a document, document stays null and both benchmarks
  // report an error instead of running.
  BenchEnv() {
    RF_StartBenchReaderHome(dir.path());
    const std::string pdf = SignatureForm();
    const QString path = dir.path() + "/signatures.pdf";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(pdf.data(), static_cast<qint64>(pdf.size()));
    file.close();
    reader = new RF_TestReader;
    document = reader->OpenDocument(vl_widestring::from_utf8(path.toUtf8().constData()), 0);
    // The form is loaded once, as at open.
    if (document) document->GetInterForm();
  }
};

BenchEnv& Env() {
  static BenchEnv* env = new BenchEnv();
  return *env;
}

void BM_signature_list_at_open(benchmark::State& state) {
  BenchEnv& env = Env();
  if (!env.document) {
    state.SkipWithError("the form did not open");
    return;
  }
  for (auto _ : state) {
    // A new handler in each pass starts without a list, so OnDocOpened has to build it in full;
    // making and destroying the handler is timed too.
    CSG_EventHandler handler(env.reader, nullptr);
    handler.OnDocOpened(env.document);
    CSG_SignatureList* list = handler.GetSignatureList(env.document);
    // Both counts are checked in every pass, so a handler that skips fields or signatures cannot
    // show up as a fast result.
    if (!list || list->entries.size() != kFields || list->signedEntries.size() != kSigned) {
      state.SkipWithError("unexpected list");
      break;
    }
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_signature_list_at_open)->Unit(benchmark::kMicrosecond);

void BM_interform_signature_fields(benchmark::State& state) {
  BenchEnv& env = Env();
  if (!env.document) {
    state.SkipWithError("the form did not open");
    return;
  }
  // Fetched once outside the loop; the timed part is the walk alone.
  pdf_interform* form = env.document->GetInterForm()->GetPDFInterForm();
  for (auto _ : state) {
    int widgets = 0;
    const int32_t count = form->count_fields();
    for (int32_t i = 0; i < count; ++i) {
      pdf_formfield* field = form->get_field(i);
      if (!field || field->get_kind() != pdf_formfield::kind_signature) continue;
      // Widgets are counted, not fields. Each field here has one merged widget, so the total must
      // again be 200.
      for (int32_t k = 0; k < field->count_controls(); ++k) {
        pdf_formcontrol* control = field->get_control(k);
        benchmark::DoNotOptimize(control ? control->get_widget() : nullptr);
        ++widgets;
      }
    }
    if (widgets != kFields) {
      state.SkipWithError("unexpected field count");
      break;
    }
  }
}
BENCHMARK(BM_interform_signature_fields)->Unit(benchmark::kMicrosecond);

}  // namespace
