// bench_script_page_words: getPageNthWord over every word of a one-page,
// 2,000-word document (each call loads and parses the page again) and
// getPageNumWords once; against the engine's page load and parse alone and
// pdftotext -raw on the same file.
#include <benchmark/benchmark.h>

#include "bench/script_bench_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "bench/pdf_bench_support.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_page.h"
#include "engine/font/vl_font_manager.h"
#include "engine/render/pdf_colorspaces.h"
#include "engine/render/pdf_font_ops_register.h"
#include "engine/render/pdf_pageobject_hooks.h"
#include "reader/modules/JavaScript/js_object.h"
#include "reader/modules/JavaScript/js_runtime.h"

namespace {

constexpr int kLines = 100;
constexpr int kWordsPerLine = 20;
// The product, 100 * 20 = 2,000, serves as the script's loop bound, the expected word count and
// the item count, so the checks follow a change of size, except for the literal last word.
constexpr int kWords = kLines * kWordsPerLine;

// 100 lines of 20 words, one text object per line, in Helvetica.
QByteArray WordsPdf() {
  QByteArray content;
  for (int line = 0; line < kLines; ++line) {
    // Lines sit 7 points apart from y = 790 down to 790 - 99 * 7 = 97, so all of them stay on the
    // 800-point page. More lines would need a smaller step.
    content += "BT /F1 6 Tf 10 " + QByteArray::number(790 - line * 7) + " Td (";
    for (int word = 0; word < kWordsPerLine; ++word)
      content += (word ? " w" : "w") + QByteArray::number(line) + "x" + QByteArray::number(word);
    content += ") Tj ET\n";
  }
  pdf_bench::file_writer pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 800] /Resources << /Font << /F1 4 0 R >> >> "
                "/Contents 5 0 R >>");
  pdf.object(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  // /Length counts the content alone. The line breaks after "stream" and before "endstream" are
  // not part of it.
  pdf.object(5, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content.toStdString() +
                    "\nendstream");
  return QByteArray::fromStdString(pdf.finish(1));
}

// The page-content and font layers' hooks, registered before the engine
// context is made (as the application's engine start-up does).
struct ContentHooks {
  ContentHooks() {
    vl_font_register_hooks();
    vl_render_register_color_hooks();
    vl_render_register_content_hooks();
    vl_render_register_font_ops();
  }
};

// The order of the bases matters: C++ builds them as listed, so the hooks are registered before
// ScriptBenchReader's constructor calls vl_global_context_init. Swapping them would register the
// hooks too late.
struct Setting : ContentHooks, ScriptBenchReader {
  Setting() {
    // The file goes into a folder of this struct and its path is kept, because pdftotext reads the
    // same file later. LoadForm keeps its path to itself.
    path = folder.filePath(QStringLiteral("words.pdf"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(WordsPdf());
    // Closing flushes the buffered bytes, so the load on the next line finds the whole file.
    file.close();
    document->LoadFromFile(CJS_ToWide(path), 0);
    runtime = static_cast<CJS_Runtime*>(CJS_GetDocumentRuntime(document.get()));
  }
  // Returns the script's final value as text, which lets the benchmarks check it. The caller must
  // hold a runtime scope and a handle scope.
  QString Run(const QString& script) {
    v8::Local<v8::Value> result;
    CVLJS_ScriptError error;
    runtime->RunScript(CJS_ToWide(script), result, error);
    return CJS_ToQString(runtime->ToWideString(result));
  }
  // The temporary folder is deleted with the setting, so the file lasts as long as the shared
  // setting does.
  QTemporaryDir folder;
  QString path;
  CJS_Runtime* runtime = nullptr;
};

Setting& Shared() {
  static Setting setting;
  return setting;
}

void BM_EveryWordThroughGetPageNthWord(benchmark::State& state) {
  Setting& setting = Shared();
  CJS_RuntimeScope scope(setting.runtime);
  for (auto _ : state) {
    v8::HandleScope inner(setting.runtime->GetIsolate());
    const QString last = setting.Run(
        QStringLiteral("var w; for (var i = 0; i < %1; ++i) w = getPageNthWord(0, i); w").arg(kWords));
    if (last != QStringLiteral("w99x19")) state.SkipWithError("wrong last word");
  }
  // Items are words, so the rate can be read as the cost of one getPageNthWord call.
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_EveryWordThroughGetPageNthWord)->Unit(benchmark::kMillisecond);

void BM_GetPageNumWords(benchmark::State& state) {
  Setting& setting = Shared();
  CJS_RuntimeScope scope(setting.runtime);
  for (auto _ : state) {
    v8::HandleScope inner(setting.runtime->GetIsolate());
    // The script's number comes back as text, so it is compared with "2000" and not with an
    // integer.
    if (setting.Run(QStringLiteral("getPageNumWords(0)")) != QString::number(kWords))
      state.SkipWithError("wrong word count");
  }
}
BENCHMARK(BM_GetPageNumWords)->Unit(benchmark::kMicrosecond);

// The baseline without scripts. A new pdf_page is loaded and parsed in each iteration, and reading
// the object count keeps the work from being optimised away.
void BM_EnginePageParse(benchmark::State& state) {
  Setting& setting = Shared();
  pdf_document* pdf = setting.document->GetPDFDocument();
  for (auto _ : state) {
    pdf_page page;
    page.load(pdf, pdf->get_page(0), true);
    page.parse_content();
    benchmark::DoNotOptimize(page.get_object_count());
  }
}
BENCHMARK(BM_EnginePageParse)->Unit(benchmark::kMicrosecond);

void BM_PeerPdftotextRaw(benchmark::State& state) {
  Setting& setting = Shared();
  // The path is quoted for the shell, and the text goes to /dev/null so that no output file is
  // written.
  pdf_bench::run_peer_command(state, "pdftotext -raw '" + setting.path.toStdString() + "' /dev/null",
                              "pdftotext failed");
}
BENCHMARK(BM_PeerPdftotextRaw)->Unit(benchmark::kMicrosecond);

}  // namespace
