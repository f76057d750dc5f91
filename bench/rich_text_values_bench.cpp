// bench_rich_text_values: one rich value per row through the script path,
// the host's value path and the overlay's document.
#include <benchmark/benchmark.h>

#include "bench/script_bench_support.h"

#include "bench/pdf_bench_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextDocument>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "engine/form/pdf_interform.h"
#include "reader/framework/form/appearance/rf_widget_appearance.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/modules/JavaScript/js_object.h"
#include "reader/modules/JavaScript/js_runtime.h"
#include "tests/support/vl_rich_text_values.h"

namespace {

// One page with the rich-text field "rt" (12 pt, 300 x 40 points).
QByteArray FormPdf() {
  // The flag value 33554432 is 2 to the power 25, which is bit position 26 of /Ff: the bit that
  // marks a text field as rich text. /V holds the plain value and /RV the rich one, and both start
  // as the same short text.
  return QByteArray::fromStdString(pdf_bench::one_field_form(
      "[0 0 612 792]", "/FT /Tx /Ff 33554432 /T (rt) /V (x) /RV (<p>x</p>) /Rect [100 600 400 640] "
                       "/DA (/Helv 12 Tf 0 g)"));
}

using vl_rich_text_values::allowed_mib;
using vl_rich_text_values::distinct_fonts;

// The row is the benchmark's argument, 0 to 3, and 3 falls to the default case. Rows 0 and 1
// differ only in the count, rows 1 and 2 keep the count and change the property that varies. The
// order must match the labels in RowName.
QString Value(int64_t row) {
  switch (row) {
    case 0: return distinct_fonts(5000, "font-family:f%1", 0, 1);
    case 1: return distinct_fonts(20000, "font-family:f%1", 0, 1);
    case 2: return distinct_fonts(20000, "font-size:%1pt", 8, 0.001);
    default: return allowed_mib();
  }
}

// The row indexes the table directly, so it must stay within 0 to 3. A new row needs a case in
// Value, a label here and a wider DenseRange on the three benchmarks.
const char* RowName(int64_t row) {
  static const char* const names[] = {"5,000 families", "20,000 families", "20,000 sizes", "1 MiB allowed"};
  return names[row];
}

// QString already holds UTF-16, so the code units are passed on without conversion. The length
// counts code units, so a character outside the basic plane counts as two.
vl_widestring Wide(const QString& text) {
  return vl_widestring::construct(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
}

// The base constructor has made the reader and document and started the script engine before this
// constructor's body runs. The two pointers are plain ones obtained from the document, and this
// struct does not free them.
struct Setting : ScriptBenchReader {
  Setting() {
    LoadForm(FormPdf());
    runtime = static_cast<CJS_Runtime*>(CJS_GetDocumentRuntime(document.get()));
    form = document->GetInterForm(1);
    // The page's widgets, so that every value change draws the appearance.
    if (CRF_PageAnnotList* list = document->GetPageAnnotList(0)) list->LoadAnnots();
  }
  // The field's appearance stream, as the last change drew it.
  bool Drawn() const {
    // A missing field, control or /AP dictionary makes the result false, so the benchmarks can
    // report an error from it. Only the first control is looked at, as the form has one widget.
    pdf_formcontrol* control = Field() ? Field()->get_control(0) : nullptr;
    pdf_object_dictionary* ap = control ? pdf_object_dictionary::get_dict(control->get_widget(), "AP") : nullptr;
    // /N is the normal appearance. Its presence is tested, not what it draws.
    return ap && pdf_object_dictionary::get_element_value(ap, "N");
  }
  // The field is looked up by name at each call, so no field pointer is kept across value changes.
  pdf_formfield* Field() const { return form->GetPDFInterForm()->get_field(0, vl_widestring(u"rt")); }
  void Run(const char* script) {
    // The runtime scope is entered first and, as locals unwind in reverse, left last, so the
    // handle scope opens and closes inside it. The handle scope frees the script's result after
    // each run.
    CJS_RuntimeScope scope(runtime);
    v8::HandleScope inner(runtime->GetIsolate());
    v8::Local<v8::Value> result;
    CVLJS_ScriptError error;
    // The result and the error are dropped. A script that fails shows up only through the caller's
    // check of the field.
    runtime->RunScript(CJS_ToWide(QString::fromUtf8(script)), result, error);
  }
  CJS_Runtime* runtime = nullptr;
  CRF_InterForm* form = nullptr;
};

// The setting is built on the first call and then shared by the benchmarks that use it, so the
// field's value carries over from one to the next. The callers fetch it before their timed loop.
Setting& Shared() {
  static Setting setting;
  return setting;
}

// A script sets the plain value of the field holding the row's rich value.
void BM_ScriptValue(benchmark::State& state) {
  Setting& setting = Shared();
  const QString rich = Value(state.range(0));
  state.SetLabel(RowName(state.range(0)));
  // Each iteration puts the rich value back with the clock stopped, because the one before left
  // "typed" in the field. Without this the second and third iterations would replace a plain value
  // with itself.
  for (auto _ : state) {
    state.PauseTiming();
    (void)setting.form->SetFieldValue(vl_widestring(u"rt"), Wide(rich));
    state.ResumeTiming();
    setting.Run("this.getField('rt').value = 'typed';");
  }
  vl_widestring now;
  setting.Field()->get_value(now, false);
  // This runs once after the loop, so it judges the state that the last iteration left.
  if (now != vl_widestring(u"typed") || !setting.Drawn()) state.SkipWithError("the script's value was not taken");
}
BENCHMARK(BM_ScriptValue)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);

// The host's or server's value: stored, read and drawn.
void BM_FormDataValue(benchmark::State& state) {
  Setting& setting = Shared();
  // The text is built and converted once ahead of the loop, so the timing covers only the
  // SetFieldValue call.
  const vl_widestring rich = Wide(Value(state.range(0)));
  state.SetLabel(RowName(state.range(0)));
  for (auto _ : state) {
    // The short value goes in untimed, so that the timed call replaces a different value each
    // time.
    state.PauseTiming();
    (void)setting.form->SetFieldValue(vl_widestring(u"rt"), vl_widestring(u"<p>before</p>"));
    state.ResumeTiming();
    (void)setting.form->SetFieldValue(vl_widestring(u"rt"), rich);
  }
  if (!setting.Drawn()) state.SkipWithError("the value was not drawn");
}
BENCHMARK(BM_FormDataValue)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);

// The overlay's document: the value read and laid out at the field's width.
void BM_OverlayDocument(benchmark::State& state) {
  const QString rich = Value(state.range(0));
  state.SetLabel(RowName(state.range(0)));
  for (auto _ : state) {
    QTextDocument shown;
    // The width goes from points to pixels at 96 per inch: 300 * 96 / 72 = 400.
    shown.setTextWidth(300 * 96 / 72.0);
    RF_SetRichTextHtml(shown, rich, QStringLiteral("rt"));
    // Asking for the size needs a finished layout, so the layout falls inside the timing. The
    // document is new in each iteration and nothing laid out earlier is reused.
    benchmark::DoNotOptimize(shown.size().height());
  }
}
BENCHMARK(BM_OverlayDocument)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// This defines the program's main, so it has to stay outside the unnamed namespace.
BENCHMARK_MAIN();
