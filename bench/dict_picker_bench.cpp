/*
 * Times the dictionary picker on generated place-name XML and sets two yardsticks beside it.
 * MakeDictionary produces the text, vl_xml2_parse_stream turns it into a document, and
 * MW_BuildDictTree or MultiLevelSelect works from that document's root. Parsing with libxml2 alone
 * is the measure for building the tree, and a bare prefix loop is the measure for FilterItem.
 * Benchmarks that use the engine call Started first and skip when it fails; the one that makes a
 * picker also needs EnsureApplication before it.
 */
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/pdf/vl_xml2.h"
#include "engine/form/vl_engine.h"
#include "reader/framework/widgets/pickers/multi_level_select.h"

namespace {

// The engine's memory manager for the parser; the offscreen toolkit for the
// picker's lists.
bool Started() {
  // The static runs startup once and keeps its result, so later benchmarks get the same answer
  // without starting the engine again.
  static const bool ok = vl_engine_startup();
  return ok;
}

QApplication* EnsureApplication() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
  // The platform must be chosen before QApplication is constructed, or it has no effect.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication keeps references to argc and argv, so both must outlive this call; hence the
  // statics.
  static int argc = 1;
  static char name[] = "bench_dict_picker";
  static char* argv[] = {name, nullptr};
  return new QApplication(argc, argv);
}

// Place names of two ideographs, some Latin ones, in levels of ten under
// one hundred groups of twenty: 20,000 "word" entries in all.
std::string MakeDictionary(int entries, int perGroup) {
  // Group entries count towards the total too: 20,000 entries at 200 per group give 100 groups,
  // each one parent and 199 leaves.
  std::string xml = "<dict name=\"\xe5\x9f\x8e\xe5\xb8\x82\">";
  const QString ideographs = QString::fromUtf8("北京上海中国长重行乐朝还大小人女吕阿丁七");
  int written = 0;
  for (int group = 0; written < entries; ++group) {
    const QString name = QString(ideographs[group % ideographs.size()]) + ideographs[(group * 7) % ideographs.size()];
    xml += "<word name=\"" + name.toStdString() + std::to_string(group) + "\">";
    ++written;
    for (int i = 0; i < perGroup - 1 && written < entries; ++i, ++written) {
      // Every fifth leaf is Latin. In group 0 the first leaf is "Place 1"; the second has written
      // = 2 and takes ideographs 6 and 2, giving "长上".
      const QString leaf = i % 5 == 0 ? QStringLiteral("Place %1").arg(written)
                                      : QString(ideographs[(written * 3) % ideographs.size()]) +
                                            ideographs[(written * 11) % ideographs.size()];
      xml += "<word name=\"" + leaf.toStdString() + "\"/>";
    }
    xml += "</word>";
  }
  return xml + "</dict>";
}

struct DocDeleter {
  // The parser's document comes from the engine's allocator, so it goes back through vl_delete,
  // not plain delete.
  void operator()(vl_xml2_doc* doc) const { vl_delete(doc); }
};

void BM_LibXml2ParseOnly(benchmark::State& state) {
  // Parsed as the engine parses: no entity substitution, no network.
  const std::string xml = MakeDictionary(20000, 200);
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, 0);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
  }
}
BENCHMARK(BM_LibXml2ParseOnly)->Unit(benchmark::kMillisecond);

// The picker's own work on a parsed dictionary: nodes with their initials.
void BM_BuildDictTree(benchmark::State& state) {
  EnsureApplication();
  if (!Started()) return state.SkipWithError("engine");
  const std::string xml = MakeDictionary(20000, 200);
  pdf_simple_memory_reader reader(reinterpret_cast<const uint8_t*>(xml.data()), static_cast<int32_t>(xml.size()));
  std::unique_ptr<vl_xml2_doc, DocDeleter> doc(vl_xml2_parse_stream(&reader));
  for (auto _ : state) {
    // The tree is freed inside the loop, so its destruction is part of the measured time.
    std::unique_ptr<vl_DictTree> root(MW_BuildDictTree(doc->get_root()));
    benchmark::DoNotOptimize(root.get());
  }
}
BENCHMARK(BM_BuildDictTree)->Unit(benchmark::kMillisecond);

// One keystroke over a level of 5,000 entries, through the picker.
void BM_FilterItem(benchmark::State& state) {
  EnsureApplication();
  if (!Started()) return state.SkipWithError("engine");
  const std::string xml = MakeDictionary(5001, 5001);
  // The reader is declared before the document, so it is destroyed after it.
  pdf_simple_memory_reader reader(reinterpret_cast<const uint8_t*>(xml.data()), static_cast<int32_t>(xml.size()));
  std::unique_ptr<vl_xml2_doc, DocDeleter> doc(vl_xml2_parse_stream(&reader));
  {
    MultiLevelSelect select(nullptr, nullptr, doc->get_root());
    QListWidget* list = select.levelLists().last();
    // Open the one group: its 5,000 entries are the level.
    select.selectNode(select.rootNode()->children[0], false, false, true);
    // Fetched again after selectNode, since the last list is now the opened level, and the
    // "entries" counter must count that one.
    list = select.levelLists().last();
    const QString texts[] = {QStringLiteral("b"), QStringLiteral("bj"), QStringLiteral("z"), QString()};
    int n = 0;
    for (auto _ : state) select.FilterItem(texts[n++ % 4]);
    state.counters["entries"] = list->count();
  }
}
BENCHMARK(BM_FilterItem)->Unit(benchmark::kMicrosecond);

// The reference: the same prefix test over the same initials, nothing else.
void BM_PrefixLoop(benchmark::State& state) {
  if (!Started()) return state.SkipWithError("engine");
  const std::string xml = MakeDictionary(5001, 5001);
  pdf_simple_memory_reader reader(reinterpret_cast<const uint8_t*>(xml.data()), static_cast<int32_t>(xml.size()));
  std::unique_ptr<vl_xml2_doc, DocDeleter> doc(vl_xml2_parse_stream(&reader));
  std::unique_ptr<vl_DictTree> root(MW_BuildDictTree(doc->get_root()));
  std::vector<QString> initials;
  for (const vl_DictTree* node : root->children[0]->children) initials.push_back(node->initials);
  // One char per entry gives plain storage whose data() can be handed to DoNotOptimize, which
  // vector<bool> lacks.
  std::vector<char> hidden(initials.size());
  const QString texts[] = {QStringLiteral("b"), QStringLiteral("bj"), QStringLiteral("z"), QString()};
  int n = 0;
  for (auto _ : state) {
    const QString& text = texts[n++ % 4];
    for (size_t i = 0; i < initials.size(); ++i)
      hidden[i] = !text.isEmpty() && !initials[i].startsWith(text, Qt::CaseInsensitive);
    benchmark::DoNotOptimize(hidden.data());
  }
}
BENCHMARK(BM_PrefixLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
