// The audit records stored in a PDF on hostile XML: the bytes become the
// data of a "ModRecords" stream that the array names twice (read once),
// then the records are read, exported, the auto-saved version loaded and a
// new version written over them; the same bytes also load as a record file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "fuzz/reader_fuzz_support.h"
#include "reader/framework/records/crf_modify_record_list.h"
#include "reader/framework/records/irf_modify_record_app_provider.h"
#include "reader/framework/records/rf_mod_records.h"
#include "reader/framework/records/rf_records_log.h"

namespace {

class provider final : public IRF_ModifyRecordAppProvider {
 public:
  vl_widestring NewSerialNumber() override { return vl_widestring(u"0123456789abcdef0123456789abcdef"); }
  vl_widestring GetServer() override { return {}; }
  vl_widestring GetUserID() override { return vl_widestring(u"u"); }
  vl_widestring GetUserName() override { return vl_widestring(u"n"); }
  vl_widestring GetAppName() override { return {}; }
  vl_widestring GetAppVersion() override { return {}; }
  vl_widestring GetMachineName() override { return {}; }
  vl_widestring GetSystemVersion() override { return {}; }
};

// A one-page file whose information dictionary names stream 5 twice.
std::string file_with_stream(const uint8_t* data, size_t size) {
  const std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
      "<< /ModRecords [5 0 R 5 0 R] >>",
      "<< /Length " + std::to_string(size) + " >>\nstream\n" + std::string(reinterpret_cast<const char*>(data), size) +
          "\nendstream",
  };
  std::string out = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R /Info 4 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

void quiet(void*, std::string_view) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!reader_fuzz::engine_started() || size > reader_fuzz::max_input) return 0;
  RF_SetRecordsLogSink(&quiet, nullptr);
  {
    CRF_ModifyRecordList loaded(1);
    (void)loaded.LoadXml(reinterpret_cast<const char*>(data), size);
  }
  const std::string file = file_with_stream(data, size);
  reader_fuzz::opened_pdf pdf(reinterpret_cast<const uint8_t*>(file.data()), file.size());
  pdf_document* document = pdf.document();
  if (!document) return 0;
  RF_ModRecordsStatus status;
  std::unique_ptr<CRF_ModifyRecordList> all = RF_ReadModRecords(document, nullptr, 1, &status);
  (void)RF_ExportModRecordsXml(document, &status);
  // The signature panel's masked view, every other record masked.
  if (pdf_object_dictionary* info = document->get_info()) {
    bool mask = false;
    (void)RF_ExportCanonicalModRecords(pdf_object_dictionary::get_element_value(info, "ModRecords"),
                                       [&mask](vl_bytestring_view) { return mask = !mask; }, &status);
  }
  CRF_ModifyRecordList restored(0);
  RF_LoadModRecords(document, restored);
  provider who;
  CRF_ModifyRecord version;
  version.sign_field = vl_widestring(u"Sign");
  RF_ModRecordsUndo undo;
  if (RF_WriteModRecords(&who, document, 0, &version, &restored, 1, &undo) == 0)
    (void)RF_RevertModRecords(document, undo);
  return 0;
}
