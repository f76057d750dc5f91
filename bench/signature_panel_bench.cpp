// The signature panel filled with revision comparison and verification on a
// form signed ten times by the openssl command line, each signed revision
// also filling a text field, against pdfsig verifying the same file.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/signature/vellum_signature_widget.h"
#include "bench/reader_bench_home.h"
#include "engine/base/vl_widestring.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/tests/reader_test_home.h"
#include "reader/framework/widgets/dialogs/cmw_dialog.h"
#include "reader/modules/Signature/sg_module.h"

// The reader's module table with the signature module in its seventh slot.
const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {nullptr, nullptr, nullptr, nullptr,
                                                              nullptr, nullptr, &CSG_Module::Create};
// Yields no handler, so link annotations have none in this program.
IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return nullptr; }

namespace {

constexpr int kRevisions = 10;
// Hex digits reserved for one signature: 8192 digits hold at most 4096 bytes of DER.
constexpr size_t kHexRoom = 8192;

class PanelReader : public RF_TestReader {
 public:
  int GetNavigateMode() override { return 5; }
};

// True only when the command exits with status 0; its output is discarded on both streams.
bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A file that cannot be opened reads as an empty string, which SignLast treats as failure.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream's state covers a failed open as well as a failed write, since writing to an
  // unopened stream leaves it failed.
  return static_cast<bool>(out);
}

// Sections with classic tables chained by "Prev".
struct Writer {
  // The second line is a comment of bytes above 127, the customary mark that tells tools the file
  // is binary.
  std::string bytes = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  // Zero means that no section has been written yet; a real table cannot start there because the
  // header comes first.
  size_t lastXref = 0;
  int size = 1;
  // Only appends: objects, their table, then the trailer. Bytes already written stay as they are,
  // so signatures over earlier revisions keep matching.
  void Section(const std::vector<std::pair<int, std::string>>& objects) {
    // The map sorts by object number, so the table is in ascending order even though callers list
    // objects out of order.
    std::map<int, size_t> written;
    for (const auto& [number, body] : objects) {
      written[number] = bytes.size();
      bytes += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
      // Grows across sections: the first one ends at object 39 and gives 40, the first signed
      // revision adds object 100 and gives 101.
      size = std::max(size, number + 1);
    }
    const size_t xref = bytes.size();
    bytes += "xref\n";
    // The free entry for object 0 belongs to the first table only; later ones list just the
    // objects they replace or add.
    if (!lastXref) bytes += "0 1\n0000000000 65535 f\r\n";
    for (const auto& [number, offset] : written) {
      char line[64];
      // Each object gets a subsection of its own, so gaps between numbers need no entries. With
      // the two-byte line end the entry is 20 bytes.
      std::snprintf(line, sizeof line, "%d 1\n%010zu 00000 n\r\n", number, offset);
      bytes += line;
    }
    bytes += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R";
    if (lastXref) bytes += " /Prev " + std::to_string(lastXref);
    bytes += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    lastXref = xref;
  }
};

// Patches the last placeholder of the file with a detached signature over
// its ranges, made by openssl; false when openssl fails.
bool SignLast(std::string& bytes, const std::string& dir) {
  // Signed revisions no longer contain the zeros, so the search finds the placeholder of the
  // section just appended.
  const size_t range = bytes.rfind("/ByteRange [0 0000000000 0000000000 0000000000]");
  const size_t a = bytes.find("/Contents <", range);
  if (range == std::string::npos || a == std::string::npos) return false;
  // The bracket is the eleventh character of the search text, hence a + 10. Then come 8192 digits,
  // so the closing bracket is at open + 8193 and the second range starts one byte after it.
  const size_t open = a + 10, close = open + kHexRoom + 1;
  const size_t b = close + 1;
  char text[64];
  // Padding to ten digits keeps the text as long as the placeholder. A different length would
  // shift the offsets just computed and those in the table.
  std::snprintf(text, sizeof text, "/ByteRange [0 %010zu %010zu %010zu]", open, b, bytes.size() - b);
  bytes.replace(range, std::strlen(text), text);
  // Extracted after the ranges are patched, because ByteRange itself lies within the signed bytes.
  // Only the Contents value with its brackets is left out.
  if (!WriteBytes(dir + "/ranges.bin", bytes.substr(0, open) + bytes.substr(b))) return false;
  if (!Shell("openssl cms -sign -binary -md sha256 -outform DER -signer " + dir + "/cert.pem -inkey " + dir +
             "/key.pem -in " + dir + "/ranges.bin -out " + dir + "/sig.der"))
    return false;
  const std::string der = ReadBytes(dir + "/sig.der");
  // Each byte takes two digits, so more than 4096 bytes would run over the closing bracket.
  if (der.empty() || der.size() * 2 > kHexRoom) return false;
  static const char digits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < der.size(); ++i) {
    // A first byte of 0x30 puts 3 at open + 1 and 0 at open + 2. The cast keeps bytes above 127
    // from giving a negative index; digits beyond the signature stay 0 as padding.
    bytes[open + 1 + 2 * i] = digits[static_cast<unsigned char>(der[i]) >> 4];
    bytes[open + 2 + 2 * i] = digits[static_cast<unsigned char>(der[i]) & 15];
  }
  return true;
}

struct Fixture {
  // Every early return leaves ok false, and with it reader and panel null, so callers must test ok
  // first.
  Fixture() {
    if (!folder.isValid()) return;
    RF_StartBenchReaderHome(folder.path());
    const std::string dir = folder.path().toStdString();
    if (!Shell("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + dir + "/key.pem -out " + dir +
               "/cert.pem -subj /CN=Bench -days 2"))
      return;
    const std::string widget = " /Type /Annot /Subtype /Widget /P 3 0 R /F 4";
    std::string fields;
    std::vector<std::pair<int, std::string>> first = {
        {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>"}, {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}};
    for (int i = 0; i < kRevisions; ++i) {
      // Rows are 70 apart: row 0 starts at 40 and row 9 at 670, where the signature's top edge at
      // 730 is still on the page.
      const std::string y = std::to_string(40 + 70 * i);
      // Signature fields take numbers 10 to 19 and text fields 30 to 39, listed alternately.
      fields += std::to_string(10 + i) + " 0 R " + std::to_string(30 + i) + " 0 R ";
      first.push_back({10 + i, "<< /FT /Sig /T (sig" + std::to_string(i) + ") /Rect [50 " + y + " 200 " +
                                   std::to_string(100 + 70 * i) + "]" + widget + " >>"});
      first.push_back({30 + i, "<< /FT /Tx /T (text" + std::to_string(i) + ") /V (empty) /Rect [300 " + y +
                                   " 500 " + std::to_string(60 + 70 * i) + "]" + widget + " >>"});
    }
    first.push_back({3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + fields + "] >>"});
    first.push_back({4, "<< /Fields [" + fields + "] /DA (/Helv 0 Tf 0 g) >>"});
    Writer writer;
    writer.Section(first);
    for (int i = 0; i < kRevisions; ++i) {
      const std::string y = std::to_string(40 + 70 * i);
      // Fields 10 + i and 30 + i are written again under their old numbers, so this section's
      // table overrides the earlier entries; 100 + i is the new signature value.
      writer.Section(
          {{100 + i, "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /Name (Bench " +
                         std::to_string(i) + ") /M (D:20261219101500+00'00') "
                         "/ByteRange [0 0000000000 0000000000 0000000000] /Contents <" +
                         std::string(kHexRoom, '0') + "> >>"},
           {10 + i, "<< /FT /Sig /T (sig" + std::to_string(i) + ") /V " + std::to_string(100 + i) +
                        " 0 R /Rect [50 " + y + " 200 " + std::to_string(100 + 70 * i) + "]" + widget + " >>"},
           {30 + i, "<< /FT /Tx /T (text" + std::to_string(i) + ") /V (filled " + std::to_string(i) + ") /Rect [300 " +
                        y + " 500 " + std::to_string(60 + 70 * i) + "]" + widget + " >>"}});
      // Has to happen before the next section is appended: the second range runs to the current
      // end of the file, which ties each signature to its own revision.
      if (!SignLast(writer.bytes, dir)) return;
    }
    path = dir + "/signed.pdf";
    ok = WriteBytes(path, writer.bytes);
    reader = std::make_unique<PanelReader>();
    panel = std::make_unique<VellumSignatureWidget>(reader.get(), nullptr);
  }
  QTemporaryDir folder;
  std::string path;
  bool ok = false;
  std::unique_ptr<PanelReader> reader;
  std::unique_ptr<VellumSignatureWidget> panel;
};

// Kept to the end of the program (the reader outlives every benchmark); its
// folder is removed at exit.
std::string g_folder;
void RemoveFolder() {
  // With an error code remove_all does not throw for file system errors, which would end the
  // program in an exit handler.
  std::error_code ignored;
  if (!g_folder.empty()) std::filesystem::remove_all(g_folder, ignored);
}

Fixture& Shared() {
  static Fixture* fixture = [] {
    auto* made = new Fixture;
    // Removal is left to the exit handler, as the fixture itself is not destroyed.
    made->folder.setAutoRemove(false);
    g_folder = made->folder.path().toStdString();
    // Registered after g_folder was constructed, so it runs before that string is destroyed.
    std::atexit(&RemoveFolder);
    return made;
  }();
  return *fixture;
}

void BM_signature_panel_verify_all(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ok) {
    state.SkipWithError("fixture");
    return;
  }
  const vl_widestring path = vl_widestring::from_utf8(f.path.c_str());
  int items = 0;
  for (auto _ : state) {
    CRF_Document* document = f.reader->OpenDocument(path, 0);
    if (!document) {
      state.SkipWithError("open");
      return;
    }
    // The document is made the current one before the panel is filled from it.
    f.reader->currentDocument = f.reader->IndexOfDocument(document);
    f.panel->ClearTree();
    f.panel->LoadSignatures(document, true, true);
    items = f.panel->GetTree()->topLevelItemCount();
    // The tree is emptied while the document is still open, so no item is left over from a closed
    // one.
    f.panel->ClearTree();
    f.reader->CloseDocument(document);
  }
  // Ten revisions, each but the last followed by its filled-in field.
  state.counters["top_items"] = items;
}
BENCHMARK(BM_signature_panel_verify_all)->Unit(benchmark::kMillisecond);

void BM_pdfsig_verify(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ok || std::system("command -v pdfsig >/dev/null 2>&1") != 0) {
    state.SkipWithError("pdfsig or fixture missing");
    return;
  }
  // Each pass starts a new process, so its launch and the reading of the file are included in the
  // time.
  for (auto _ : state)
    if (std::system(("pdfsig " + f.path + " >/dev/null 2>&1").c_str()) < 0) state.SkipWithError("pdfsig");
}
BENCHMARK(BM_pdfsig_verify)->Unit(benchmark::kMillisecond);

}  // namespace
