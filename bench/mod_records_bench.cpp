// One "ModRecords" version of 10,000 records: RF_WriteModRecords into a new
// document against the same XML tree built and dumped with libxml2 alone
// and compressed with zlib's compress2. And the whole run over the largest
// trail the limits take (100,000 versions, 250,000 records): open, the
// limits check, the record view, the export, the auto-save restore, one
// record saved with the file written out, close. And the reading steps
// over hostile trails past the bounds on the whole trail (refused in the
// scan) and over controls just under them (read in full), with the masked
// record view and the restore of texts with a document type among them.
#include <benchmark/benchmark.h>
#include <libxml/tree.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/pdf/pdf_creator.h"
#include "engine/pdf/pdf_creator_p.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_parser.h"
#include "reader/framework/records/crf_modify_record_list.h"
#include "reader/framework/records/rf_mod_records.h"
#include "tests/support/vl_trail_pdf.h"

namespace {

constexpr int kRecords = 10000;

CRF_ModifyRecordList& records() {
  static CRF_ModifyRecordList* list = [] {
    vl_global_context_init();
    auto* l = new CRF_ModifyRecordList(1);
    char buf[96];
    for (int i = 0; i < kRecords; ++i) {
      CRF_ModifyRecord r;
      std::snprintf(buf, sizeof buf, "%032x", i);
      r.id = vl_widestring::from_utf8(buf);
      r.user_id = vl_widestring::from_utf8("u-17");
      r.user_name = vl_widestring::from_utf8("Dr. Zhang");
      std::snprintf(buf, sizeof buf, "Visit%02d.Field%04d", i % 20, i);
      r.name = vl_widestring::from_utf8(buf);
      std::snprintf(buf, sizeof buf, "old value %d", i);
      r.old_value = vl_widestring::from_utf8(buf);
      std::snprintf(buf, sizeof buf, "new value %d", i);
      r.new_value = vl_widestring::from_utf8(buf);
      r.reason = vl_widestring::from_utf8("Data entry error");
      std::snprintf(buf, sizeof buf, "2026-01-05 %02d:%02d:%02d+08:00", (i / 3600) % 24, (i / 60) % 60, i % 60);
      r.create_date = vl_bytestring(vl_bytestring_view(buf));
      r.modify_date = r.create_date;
      r.app_name = vl_widestring::from_utf8("VellumReader");
      r.app_version = vl_widestring::from_utf8("4.2.0");
      r.machine_name = vl_widestring::from_utf8("site-pc-3");
      r.system_version = vl_widestring::from_utf8("Linux 6.1");
      l->AddCopy(r);
    }
    return l;
  }();
  return *list;
}

void BM_WriteModRecords(benchmark::State& state) {
  CRF_ModifyRecordList& list = records();
  CRF_ModifyRecord version;
  version.id = vl_widestring::from_utf8("version-serial");
  for (auto _ : state) {
    pdf_document doc(nullptr);
    doc.create_new_doc();
    benchmark::DoNotOptimize(RF_WriteModRecords(nullptr, &doc, 0, &version, &list, 1));
  }
}
BENCHMARK(BM_WriteModRecords)->Unit(benchmark::kMillisecond);

void set_prop(xmlNodePtr node, const char* name, const std::string& value) {
  xmlNewProp(node, reinterpret_cast<const xmlChar*>(name), reinterpret_cast<const xmlChar*>(value.c_str()));
}

std::string utf8(const vl_widestring& w) {
  vl_bytestring b = w.to_utf8();
  return std::string(b.c_str(), size_t(b.get_length()));
}

void BM_Libxml2AndZlibBaseline(benchmark::State& state) {
  CRF_ModifyRecordList& list = records();
  static const char* kNames[] = {"id",          "user_id",      "user_name",     "auto_fill",      "name",
                                 "old_val",     "old_na",       "old_void",      "old_hw",         "new_val",
                                 "new_na",      "new_void",     "new_hw",        "reason",         "review",
                                 "signed",      "sign_field",   "signer",        "sign_date",      "lock_fields",
                                 "serial_number", "signature",  "create_date",   "modify_date",    "app_name",
                                 "app_version", "machine_name", "system_version"};
  for (auto _ : state) {
    xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    xmlNodePtr root = xmlNewNode(nullptr, reinterpret_cast<const xmlChar*>("mod_records"));
    xmlDocSetRootElement(doc, root);
    xmlNodePtr version = xmlNewChild(root, nullptr, reinterpret_cast<const xmlChar*>("version"), nullptr);
    set_prop(version, "id", "version-serial");
    for (int32_t i = 0; i < list.GetCount(); ++i) {
      const CRF_ModifyRecord& r = *list.GetAt(i);
      xmlNodePtr rec = xmlNewChild(version, nullptr, reinterpret_cast<const xmlChar*>("record"), nullptr);
      const std::string values[] = {utf8(r.id),       utf8(r.user_id),   utf8(r.user_name), "0",
                                    utf8(r.name),     utf8(r.old_value), "0",               "0",
                                    "0",              utf8(r.new_value), "0",               "0",
                                    "0",              utf8(r.reason),    "0",               "0",
                                    "",               "",                "",                "",
                                    "",               "",                r.create_date.c_str(), r.modify_date.c_str(),
                                    utf8(r.app_name), utf8(r.app_version), utf8(r.machine_name),
                                    utf8(r.system_version)};
      for (size_t k = 0; k < sizeof kNames / sizeof kNames[0]; ++k) set_prop(rec, kNames[k], values[k]);
    }
    xmlChar* text = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(doc, &text, &size, "UTF-8");
    std::vector<Bytef> packed(compressBound(uLong(size)));
    uLongf packed_size = packed.size();
    compress2(packed.data(), &packed_size, text, uLong(size), Z_DEFAULT_COMPRESSION);
    benchmark::DoNotOptimize(packed_size);
    xmlFree(text);
    xmlFreeDoc(doc);
  }
}
BENCHMARK(BM_Libxml2AndZlibBaseline)->Unit(benchmark::kMillisecond);

// A one-page file whose "ModRecords" names one Flate stream holding `xml`.
std::string trail_file(const std::string& xml) {
  uint8_t* packed = nullptr;
  uint32_t packed_size = 0;
  if (!pdf_deflate_all(reinterpret_cast<const uint8_t*>(xml.data()), uint32_t(xml.size()), &packed,
                       &packed_size))
    return std::string();
  const std::string stream(reinterpret_cast<const char*>(packed), packed_size);
  vl_free(packed);
  std::string pdf = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  const std::string objects[] = {"<< /Type /Catalog /Pages 2 0 R >>",
                                 "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
                                 "<< /Producer (bench) /ModRecords [5 0 R] >>",
                                 "<< /Filter /FlateDecode /Length " + std::to_string(stream.size()) +
                                     " >>\nstream\n" + stream + "\nendstream"};
  for (size_t i = 0; i < 5; ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 6\n0000000000 65535 f\r\n";
  for (size_t o : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size 6 /Root 1 0 R /Info 4 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// 100,000 versions holding 250,000 records (two or three each).
const std::string& limit_trail_file() {
  static const std::string* file = [] {
    vl_global_context_init();
    std::string xml = "<mod_records>";
    int record = 0;
    for (int v = 0; v < kModRecordsMaxVersions; ++v) {
      xml += "<version id=\"v" + std::to_string(v) + "\">";
      for (int r = 0; r < (v % 2 ? 3 : 2); ++r) xml += "<record name=\"F" + std::to_string(record++) + "\"/>";
      xml += "</version>";
    }
    xml += "</mod_records>";
    return new std::string(trail_file(xml));
  }();
  return *file;
}

// The file opened from a copy of its bytes (the parser owns the copy), or
// null.
pdf_parser* open_trail(const std::string& file) {
  auto* copy = static_cast<uint8_t*>(vl_alloc(file.size()));
  std::memcpy(copy, file.data(), file.size());
  pdf_parser* parser = vl_new<pdf_parser>();
  if (parser->start_parse(vl_new<vl_memory_streamreader>(copy, int32_t(file.size()), true)) == 0) return parser;
  vl_delete(parser);
  return nullptr;
}

// One version of one record written, then the whole file.
void save_one_record(pdf_document* doc, const CRF_ModifyRecord& version, const CRF_ModifyRecordList& one) {
  benchmark::DoNotOptimize(RF_WriteModRecords(nullptr, doc, 0, &version, &one, 1));
  vl_memory_streamwriter sink;
  pdf_creator writer(doc);
  writer.set_sink(&sink);
  benchmark::DoNotOptimize(writer.create(0));
  benchmark::DoNotOptimize(sink.get_size());
}

void BM_WholeRunOfTheLargestTrail(benchmark::State& state) {
  const std::string& file = limit_trail_file();
  CRF_ModifyRecord version;
  version.id = vl_widestring::from_utf8("version-serial");
  CRF_ModifyRecordList one(1);
  one.AddCopy(records().GetAt(0) ? *records().GetAt(0) : CRF_ModifyRecord());
  for (auto _ : state) {
    pdf_parser* parser = open_trail(file);
    if (!parser) {
      state.SkipWithError("the trail file did not open");
      break;
    }
    pdf_document* doc = parser->get_document();
    benchmark::DoNotOptimize(RF_CheckModRecords(doc).result);
    RF_ModRecordsStatus status;
    auto all = RF_ReadModRecords(doc, nullptr, 0, &status);
    if (!status.ok() || all->GetCount() != kModRecordsMaxRecords) {
      vl_delete(parser);
      state.SkipWithError("the trail was not read whole");
      break;
    }
    all.reset();
    benchmark::DoNotOptimize(RF_ExportModRecordsXml(doc).get_length());
    CRF_ModifyRecordList restored(0);
    RF_LoadModRecords(doc, restored);
    save_one_record(doc, version, one);
    vl_delete(parser);
  }
}
BENCHMARK(BM_WholeRunOfTheLargestTrail)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The hostile trails inside the byte limit and the controls just under the
// bounds on the whole trail, each step of a reading run timed on its own:
// the limits check, the record view, the export, the records file read
// back (the export's text, or the stored text when nothing is exported),
// the masked record view of the signature panel, the auto-save restore
// and one record saved with the file written out, in processor time. Rows from 20 on are the
// same texts with a document type and their version auto-saved, which the
// restore reads in full.
enum hostile_trail : int64_t {
  wide_records = 1,        // 8,000 records of 1,000 attributes (8,000,000 in all)
  empty_elements = 2,      // one record and 10,000,000 empty elements
  prefixed_records = 4,    // 2,000,000 prefixed records (60 MB of text)
  wide_control = 11,       // 1,953 records of 1,024 attributes (1,999,873 in all)
  elements_control = 12,   // one record and 1,999,997 empty elements (2,000,000 in all)
  prefixed_control = 14,   // 250,000 prefixed records
  with_document_type = 20,
};

std::string with_document_type_auto_saved(std::string xml) {
  const std::string plain = "<version id=\"v\">";
  const size_t at = xml.find(plain);
  if (at != std::string::npos) xml.replace(at, plain.size(), "<version id=\"v\" auto_save=\"1\">");
  return "<!DOCTYPE mod_records [<!ENTITY e \"E\">]>" + xml;
}

std::string hostile_xml(int64_t which) {
  if (which > with_document_type) return with_document_type_auto_saved(hostile_xml(which - with_document_type));
  switch (which) {
    case wide_records:
      return vl_test::wide_records_trail(8000, 1000);
    case empty_elements:
      return vl_test::empty_elements_trail(10000000);
    case prefixed_records:
      return vl_test::one_version_trail(2000000, true, false);
    case wide_control:
      return vl_test::wide_records_trail(1953, 1024);
    case elements_control:
      return vl_test::empty_elements_trail(1999997);
    case prefixed_control:
      return vl_test::one_version_trail(250000, true, false);
  }
  return {};
}

double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void BM_ReadingStepsOfAHostileTrail(benchmark::State& state) {
  vl_global_context_init();
  const std::string xml = hostile_xml(state.range(0));
  const std::string file = trail_file(xml);
  CRF_ModifyRecord version;
  version.id = vl_widestring::from_utf8("version-serial");
  CRF_ModifyRecordList one(1);
  one.AddCopy(records().GetAt(0) ? *records().GetAt(0) : CRF_ModifyRecord());
  double seconds[7] = {};
  for (auto _ : state) {
    state.PauseTiming();
    pdf_parser* parser = open_trail(file);
    if (!parser) {
      state.SkipWithError("the trail file did not open");
      break;
    }
    pdf_document* doc = parser->get_document();
    state.ResumeTiming();
    // Processor time, as the bound on each step is: the machine may be
    // shared.
    double at = process_cpu_seconds();
    auto step = [&at](double& total) {
      const double now = process_cpu_seconds();
      total += now - at;
      at = now;
    };
    benchmark::DoNotOptimize(RF_CheckModRecords(doc).result);
    step(seconds[0]);
    RF_ModRecordsStatus status;
    benchmark::DoNotOptimize(RF_ReadModRecords(doc, nullptr, 0, &status)->GetCount());
    step(seconds[1]);
    const vl_bytestring exported = RF_ExportModRecordsXml(doc);
    step(seconds[2]);
    {
      CRF_ModifyRecordList loaded(0);
      if (exported.is_empty())
        benchmark::DoNotOptimize(loaded.LoadXml(xml.data(), xml.size()));
      else
        benchmark::DoNotOptimize(loaded.LoadXml(exported.c_str(), size_t(exported.get_length())));
    }
    step(seconds[3]);
    {
      pdf_object_dictionary* info = doc->get_info();
      const vl_bytestring masked = RF_ExportCanonicalModRecords(
          info ? pdf_object_dictionary::get_element_value(info, "ModRecords") : nullptr,
          [](vl_bytestring_view name) { return name == vl_bytestring_view("F"); });
      benchmark::DoNotOptimize(masked.get_length());
    }
    step(seconds[4]);
    CRF_ModifyRecordList restored(0);
    RF_LoadModRecords(doc, restored);
    step(seconds[5]);
    save_one_record(doc, version, one);
    step(seconds[6]);
    state.PauseTiming();
    vl_delete(parser);
    state.ResumeTiming();
  }
  // Each step's own time, per run.
  const char* names[] = {"check_s", "read_s", "export_s", "reimport_s", "masked_s", "restore_s", "save_s"};
  for (size_t i = 0; i < 7; ++i)
    state.counters[names[i]] = benchmark::Counter(seconds[i], benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ReadingStepsOfAHostileTrail)
    ->ArgName("row")
    ->Arg(wide_records)
    ->Arg(empty_elements)
    ->Arg(prefixed_records)
    ->Arg(wide_control)
    ->Arg(elements_control)
    ->Arg(prefixed_control)
    ->Arg(with_document_type + wide_records)
    ->Arg(with_document_type + empty_elements)
    ->Arg(with_document_type + prefixed_records)
    ->Arg(with_document_type + wide_control)
    ->Arg(with_document_type + elements_control)
    ->Arg(with_document_type + prefixed_control)
    ->Unit(benchmark::kMillisecond);

}  // namespace
