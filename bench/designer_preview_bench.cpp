// Gridwright::SetPreviewMode(true) on templates of 500, 2,000 and 4,000
// empty text fields (40 to a page, each to get a sample value), against a
// reference of the same run: CRF_Reader::OpenWorkingCopy of the template
// plus what the preview must write for each field anyway, the event log
// lines and the modification records of its samples. Switching preview on
// closes the copy of the previous preview, so the reference closes its
// previous copy inside the timing too, after making the new one, as the
// preview does; switching back to design is not timed.
//
// The reader's signature module is loaded, as in the program, so every
// field's lock question meets a signature list; so is the form filler,
// which paints the fields.
//
// A sample's appearance is built when its widget is first painted:
// BM_preview_on_shown adds the paint of the preview view to the switch.
//
// The log lines and records the reference writes are the preview's own: a
// calibration preview of each template collects, with the form's event
// list on, the event names it logged and the values it set; the reference
// writes those lines through the log and adds a record per value to its
// copy. The aims: the preview grows linearly (4,000 fields within 2.5x of
// 2,000) and stays within 2x of the reference.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <map>
#include <string>
#include <vector>

#include "app/designer/gridwright.h"
#include "app/designer/gridwright_design_view.h"
#include "app/designer/vellum_pdf_designer.h"
#include "bench/pdf_bench_support.h"
#include "bench/reader_bench_home.h"
#include "engine/base/pdf_datetime.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/rf_signature_status.h"
#include "reader/framework/widgets/filler/cpff_formfiller.h"
#include "reader/modules/Signature/sg_module.h"

// The program's form filler (which paints the preview's fields) and
// signature module in their slots of the reader's table; the other modules
// take no part in a preview.
const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {nullptr, nullptr, nullptr, nullptr,
                                                              &CPFF_Module::Create, nullptr, &CSG_Module::Create};
IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return nullptr; }

namespace {

constexpr int kPerPage = 40;

std::string TemplateBytes(int fieldCount) {
  const int pages = (fieldCount + kPerPage - 1) / kPerPage;
  const int firstPage = 3, firstField = firstPage + pages;
  pdf_bench::file_writer w;
  std::string pageRefs, fieldRefs;
  for (int p = 0; p < pages; ++p) {
    std::string annots;
    for (int i = 0; i < kPerPage && p * kPerPage + i < fieldCount; ++i) {
      const int n = p * kPerPage + i, number = firstField + n;
      const int x = 40 + (i % 4) * 135, y = 60 + (i / 4) * 70;
      // Every third field a number, every third a date: the sample kinds mix.
      const std::string format =
          n % 3 == 0 ? "" : n % 3 == 1 ? " /AA << /F << /S /JavaScript /JS (AFNumber_Format\\(2, 1, 0, 0, \"\", false\\);) >> >>"
                                       : " /AA << /F << /S /JavaScript /JS (AFDate_FormatEx\\(\"yyyy-mm-dd\"\\);) >> >>";
      w.object(number, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f" + std::to_string(n) +
                           ") /DA (/Helv 10 Tf 0 g) /Rect [" + std::to_string(x) + " " + std::to_string(y) + " " +
                           std::to_string(x + 120) + " " + std::to_string(y + 20) + "] /P " +
                           std::to_string(firstPage + p) + " 0 R" + format + " >>");
      annots += std::to_string(number) + " 0 R ";
    }
    fieldRefs += annots;
    w.object(firstPage + p, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>");
    pageRefs += std::to_string(firstPage + p) + " 0 R ";
  }
  w.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fieldRefs + "] /DA (/Helv 0 Tf 0 g) >> >>");
  w.object(2, "<< /Type /Pages /Kids [" + pageRefs + "] /Count " + std::to_string(pages) + " >>");
  return w.finish(1);
}

// What one preview of a template wrote per field: its event log lines and
// the sampled values (one modification record each).
struct PreviewWrites {
  std::vector<QByteArray> logLines;
  std::vector<std::pair<vl_widestring, vl_widestring>> values;
};

struct Template {
  CRF_Document* document = nullptr;
  PreviewWrites writes;
};

struct BenchEnv {
  QTemporaryDir dir;
  Gridwright* window = nullptr;
  std::map<int, Template> templates;

  BenchEnv() {
    RF_StartBenchReaderHome(dir.path());
    window = new Gridwright;
    window->autoSave = 0;
    window->resize(1000, 700);
    window->show();
    for (const int count : {500, 2000, 4000}) {
      const QString path = dir.path() + QStringLiteral("/preview-%1.pdf").arg(count);
      QFile f(path);
      const std::string bytes = TemplateBytes(count);
      if (f.open(QIODevice::WriteOnly)) f.write(bytes.data(), static_cast<qint64>(bytes.size()));
      f.close();
      if (!window->OpenFile(path, 0) || !window->CurrentFrame()) continue;
      Template& entry = templates[count];
      entry.document = window->CurrentFrame()->GetDocument();
      entry.writes = Calibrate(entry.document);
    }
  }

  // One preview with the event list on: the lines it logged and the values
  // it set in the copy.
  PreviewWrites Calibrate(CRF_Document* document) {
    PreviewWrites writes;
    Activate(document);
    CRF_InterForm::eventLogEnabled = true;
    window->SetPreviewMode(true);
    CRF_InterForm::eventLogEnabled = false;
    VellumPdfDesigner* frame = window->CurrentFrame();
    CRF_Document* copy = frame ? frame->previewDocument : nullptr;
    CRF_InterForm* form = copy ? copy->GetInterForm(1) : nullptr;
    // The copy's lock questions met a signature list (else they were
    // answered without one and the bench would not show their cost).
    IRF_SignatureStatus* status = RF_GetSignatureStatus(window);
    if (form && status && status->GetSignatureList(copy)) {
      for (const QString& entry : form->eventLog) writes.logLines.push_back(entry.section(QLatin1Char(' '), 0, 0).toLatin1());
      form->eventLog.clear();
      pdf_field_list fields;
      if (pdf_interform* engine = form->GetPDFInterForm()) engine->collect_fields(fields);
      for (int32_t i = 0; i < fields.get_size(); ++i) {
        vl_widestring value;
        fields[i]->get_current_value(value);
        if (!value.is_empty()) writes.values.emplace_back(fields[i]->get_full_name(), value);
      }
    }
    window->SetPreviewMode(false);
    return writes;
  }

  void Activate(CRF_Document* document) {
    if (window->CurrentFrame() && window->CurrentFrame()->GetDocument() != document)
      window->ActivateDocumentWindow(document);
  }
};

// Destroyed at exit, so the temporary folder goes with it (the window is
// left to the end of the process).
BenchEnv& Env() {
  static BenchEnv env;
  return env;
}

void BM_preview_on(benchmark::State& state) {
  BenchEnv& env = Env();
  const auto it = env.templates.find(static_cast<int>(state.range(0)));
  if (it == env.templates.end() || !it->second.document) return state.SkipWithError("no document");
  if (it->second.writes.values.empty()) return state.SkipWithError("the calibration preview met no signature list");
  env.Activate(it->second.document);
  if (!env.window->CurrentFrame() || env.window->CurrentFrame()->GetDocument() != it->second.document)
    return state.SkipWithError("template not current");
  for (auto _ : state) {
    env.window->SetPreviewMode(true);
    state.PauseTiming();
    env.window->SetPreviewMode(false);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// What the user waits for: the preview switched on and its view painted
// (the shown samples' appearances are built by that paint). Not an aim of
// its own; it shows what the preview leaves to the paint.
void BM_preview_on_shown(benchmark::State& state) {
  BenchEnv& env = Env();
  const auto it = env.templates.find(static_cast<int>(state.range(0)));
  if (it == env.templates.end() || !it->second.document) return state.SkipWithError("no document");
  env.Activate(it->second.document);
  if (!env.window->CurrentFrame() || env.window->CurrentFrame()->GetDocument() != it->second.document)
    return state.SkipWithError("template not current");
  for (auto _ : state) {
    env.window->SetPreviewMode(true);
    benchmark::DoNotOptimize(env.window->CurrentFrame()->PreviewView()->grab());
    state.PauseTiming();
    env.window->SetPreviewMode(false);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_reference(benchmark::State& state) {
  BenchEnv& env = Env();
  const auto it = env.templates.find(static_cast<int>(state.range(0)));
  if (it == env.templates.end() || !it->second.document) return state.SkipWithError("no document");
  const PreviewWrites& writes = it->second.writes;
  if (writes.values.empty() || writes.logLines.empty())
    return state.SkipWithError("the calibration preview met no signature list");
  CRF_Document* previous = nullptr;
  const vl_widestring empty;
  for (auto _ : state) {
    CRF_Document* copy = env.window->OpenWorkingCopy(it->second.document);
    if (previous) env.window->CloseDocument(previous);
    previous = copy;
    if (!copy) continue;
    for (const QByteArray& line : writes.logLines) RF_WriteLog(RF_LOG_MAIN, "%s", line.constData());
    for (const auto& [name, value] : writes.values) {
      pdf_datetime now;
      now.set_now();
      copy->AddModifyRecord(nullptr, now, 1, 0, &name, &empty, 0, 0, 0, &value, 0, 0, 0, vl_widestring());
    }
  }
  if (previous) env.window->CloseDocument(previous);
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["log_lines"] = static_cast<double>(writes.logLines.size());
  state.counters["records"] = static_cast<double>(writes.values.size());
}

}  // namespace

BENCHMARK(BM_preview_on)->Arg(500)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_preview_on_shown)->Arg(500)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_reference)->Arg(500)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
