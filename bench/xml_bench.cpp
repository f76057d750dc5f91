// The engine's XML reader against libxml2 on a 1 MB XMP packet, and the
// engine's writer on the parsed tree.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>

#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_global_context.h"
#include "engine/pdf/vl_xml_element.h"
#include "engine/pdf/vl_xml_parser.h"

namespace {

const bool engine_started = vl_global_context_init();

// A packet in the shape PDF writers produce: a few Description blocks,
// a long history sequence with attributes, references and non-ASCII text.
const std::string& packet() {
  static const std::string text = [] {
    std::string s =
        "<?xpacket begin=\"\xef\xbb\xbf\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\" "
        "xmlns:stEvt=\"http://ns.adobe.com/xap/1.0/sType/ResourceEvent#\">\n"
        "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Case report form &amp; annex \xe4\xb8\xad\xe6\x96\x87</rdf:li>"
        "</rdf:Alt></dc:title>\n   <xmpMM:History><rdf:Seq>\n";
    for (int i = 0; s.size() < 1024 * 1024 - 200; ++i) {
      s += "    <rdf:li rdf:parseType=\"Resource\"><stEvt:action>saved</stEvt:action><stEvt:instanceID>xmp.iid:" +
           std::to_string(100000 + i) +
           "</stEvt:instanceID><stEvt:when>2024-01-02T03:04:05+08:00</stEvt:when>"
           "<stEvt:softwareAgent>Editor &lt;v" +
           std::to_string(i % 10) + "&gt; &#x4E2D;</stEvt:softwareAgent></rdf:li>\n";
    }
    s += "   </rdf:Seq></xmpMM:History>\n  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
    return s;
  }();
  return text;
}

void engine_parse(benchmark::State& state) {
  const std::string& text = packet();
  for (auto _ : state) {
    vl_xml_element* root =
        vl_xml_parse_buffer(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
    benchmark::DoNotOptimize(root);
    vl_xml_element::release(root);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void libxml2_read_memory(benchmark::State& state) {
  const std::string& text = packet();
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void engine_write(benchmark::State& state) {
  const std::string& text = packet();
  vl_xml_element* root =
      vl_xml_parse_buffer(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
  int64_t written = 0;
  for (auto _ : state) {
    vl_binary_buf out;
    if (!vl_xml_element::write_to(out, root, nullptr)) state.SkipWithError("write failed");
    written += out.size;
    benchmark::DoNotOptimize(out.data);
  }
  state.SetBytesProcessed(written);
  vl_xml_element::release(root);
}

}  // namespace

BENCHMARK(engine_parse)->Unit(benchmark::kMillisecond);
BENCHMARK(libxml2_read_memory)->Unit(benchmark::kMillisecond);
BENCHMARK(engine_write)->Unit(benchmark::kMillisecond);
