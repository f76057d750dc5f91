// One detached SHA-256 signature over a 10 MB file: the byte-range check and
// the handler's verification read the ranges from the file in chunks; the
// peer run verifies the same signature over the extracted ranges.
#include <benchmark/benchmark.h>

// Before any Qt header: the writer has a member named like a Qt macro.
#include "bench/manual_bench_support.h"

#include <openssl/pem.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/object_stream_bench_support.h"
#include "bench/pdf_bench_support.h"
// The panel's run needs a reader with the program's modules.
#define SIGNED_BENCH_PROGRAM_MODULES
#include "bench/signed_file_bench_support.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_file.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_parser.h"
#include "app/signature/vellum_signature_toolbar.h"
#include "app/signature/vellum_signature_widget.h"
#include "app/viewer/vellum_pdf_viewer.h"
#include "app/viewer/vellum_reader.h"
#include "bench/reader_bench_support.h"
#include "reader/framework/widgets/dialogs/cmw_dialog.h"
#include "reader/framework/security/rf_seal.h"
#include "reader/modules/Signature/sg_revision_compare.h"
#include "reader/modules/Signature/sg_signed_revision.h"
#include "reader/modules/Signature/sg_signature_dict.h"
#include "reader/modules/Signature/sg_signature_handler.h"
#include "reader/modules/Signature/sg_signing.h"
#include "reader/modules/Signature/sg_verify_result.h"

namespace {

constexpr size_t kFileSize = 10u << 20;
constexpr size_t kHexRoom = 8192;

// One engine context for the program: a second start would replace the
// first under the objects made in it.
void StartEngine() { static pdf_bench::engine_session session; }

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The signed file, its ranges and signature as files for the peer, and the
// value dictionary the handler reads.
struct Fixture {
  Fixture() {
    char pattern[] = "/tmp/verify_large_XXXXXX";
    if (!mkdtemp(pattern)) return;
    dir = pattern;
    const std::string quiet = " >/dev/null 2>&1";
    if (std::system(("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + dir + "/key.pem -out " + dir +
                     "/cert.pem -subj /CN=Bench -days 2" + quiet)
                        .c_str()) != 0)
      return;
    // A stream of pseudo-random filler, the signature's gap, and the tail,
    // written in chunks so that the fixture itself stays small in memory.
    const std::string head = "%PDF-1.7\n1 0 obj\n<< /Length " + std::to_string(kFileSize) + " >>\nstream\n";
    const std::string middle = "\nendstream\nendobj\n2 0 obj\n<< /Type /Sig /Contents ";
    const std::string suffix = " >>\nendobj\ntrailer\n<< /Size 3 >>\n%%EOF\n";
    a = static_cast<int32_t>(head.size() + kFileSize + middle.size());
    b = a + static_cast<int32_t>(kHexRoom) + 2;
    c = static_cast<int32_t>(suffix.size());
    auto writePrefix = [&](std::ofstream& out) {
      out << head;
      std::mt19937 random(7);
      std::string chunk(1 << 16, '\0');
      for (size_t done = 0; done < kFileSize; done += chunk.size()) {
        for (char& ch : chunk) ch = static_cast<char>(random() & 0xFF);
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      }
      out << middle;
    };
    {
      std::ofstream ranges(dir + "/ranges.bin", std::ios::binary | std::ios::trunc);
      writePrefix(ranges);
      ranges << suffix;
      if (!ranges) return;
    }
    if (std::system(("openssl cms -sign -binary -md sha256 -outform DER -signer " + dir + "/cert.pem -inkey " + dir +
                     "/key.pem -in " + dir + "/ranges.bin -out " + dir + "/sig.der" + quiet)
                        .c_str()) != 0)
      return;
    der = ReadBytes(dir + "/sig.der");
    if (der.empty() || der.size() * 2 > kHexRoom) return;
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char byte : der) {
      hex += digits[byte >> 4];
      hex += digits[byte & 15];
    }
    hex.resize(kHexRoom, '0');
    {
      std::ofstream signedFile(dir + "/signed.pdf", std::ios::binary | std::ios::trunc);
      writePrefix(signedFile);
      signedFile << "<" << hex << ">" << suffix;
      if (!signedFile) return;
    }
    der.resize(kHexRoom / 2, '\0');  // the value's Contents, padding included
    ready = true;
  }
  ~Fixture() {
    if (!dir.empty()) std::system(("rm -rf " + dir).c_str());
  }
  std::string dir, der;
  int32_t a = 0, b = 0, c = 0;
  bool ready = false;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_verify_large(benchmark::State& state) {
  StartEngine();
  Fixture& fixture = Shared();
  if (!fixture.ready) {
    state.SkipWithError("fixture: openssl failed");
    return;
  }
  vl_file_streamreader file;
  if (!file.reopen((fixture.dir + "/signed.pdf").c_str(), 0)) {
    state.SkipWithError("cannot open the signed file");
    return;
  }
  std::unique_ptr<CSG_SignatureDict> dict(CSG_SignatureDict::GetOrCreate(nullptr));
  pdf_object_array* range = pdf_new_array();
  for (int32_t v : {0, fixture.a, fixture.b, fixture.c}) pdf_object_array::add_integer(range, v);
  pdf_object_dictionary::set_at(dict->value, "ByteRange", range);
  pdf_object_dictionary::set_at(
      dict->value, "Contents",
      pdf_new_string(vl_bytestring(vl_bytestring_view(fixture.der.data(), static_cast<int32_t>(fixture.der.size()))), true));
  CSG_AdobePPKLiteHandler handler;
  const auto* contents = reinterpret_cast<const uint8_t*>(fixture.der.data());
  for (auto _ : state) {
    std::vector<SG_ByteRange> pieces;
    std::unique_ptr<CSG_VerifyResult> result;
    if (!SG_CheckByteRange(dict->value, &file, pieces) ||
        handler.Verify(nullptr, dict.get(), contents, static_cast<int32_t>(fixture.der.size()), &file, pieces, false,
                       result) != 0) {
      state.SkipWithError("the signature did not verify");
      break;
    }
    benchmark::DoNotOptimize(result.get());
  }
  file.close();
  state.counters["file_MB"] = static_cast<double>(kFileSize) / (1 << 20);
  state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_verify_large)->Unit(benchmark::kMillisecond);

void BM_openssl_cms_verify(benchmark::State& state) {
  Fixture& fixture = Shared();
  if (!fixture.ready) {
    state.SkipWithError("fixture: openssl failed");
    return;
  }
  pdf_bench::run_peer_command(state,
                              "openssl cms -verify -binary -inform DER -in " + fixture.dir + "/sig.der -content " +
                                  fixture.dir + "/ranges.bin -CAfile " + fixture.dir + "/cert.pem -out /dev/null >/dev/null 2>&1",
                              "openssl cms -verify failed");
}
BENCHMARK(BM_openssl_cms_verify)->Unit(benchmark::kMillisecond);

// ---- a 2,000-page form made of object streams, signed once and filled once

using object_stream_bench::kPages;
using object_stream_bench::ObjectStreamWriter;

// The shared 2,000-page form; the signature field and value follow the
// pages' numbers.
struct ObjectStreamFixture {
  ObjectStreamFixture() {
    char pattern[] = "/tmp/verify_objstm_XXXXXX";
    if (!mkdtemp(pattern)) return;
    dir = pattern;
    const std::string quiet = " >/dev/null 2>&1";
    if (std::system(("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + dir + "/key.pem -out " + dir +
                     "/cert.pem -subj /CN=Bench -days 2" + quiet)
                        .c_str()) != 0)
      return;
    using namespace object_stream_bench;
    const int sigField = kAfterPages, sigValue = sigField + 1;
    std::vector<std::pair<int, std::string>> packed, loose;
    const std::string fields = TextFieldRefs();
    packed.push_back({1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>"});
    packed.push_back({2, "<< /Type /Pages /Kids [" + PageRefs() + "] /Count " + std::to_string(kPages) + " >>"});
    packed.push_back({3, "<< /Fields [" + fields + "] /DA (/Helv 0 Tf 0 g) >>"});
    AddPages(packed, loose, std::string());
    ObjectStreamWriter writer;
    writer.Section(packed, loose, sigValue + 1);
    // The signing section: the value stays outside object streams.
    const std::string placeholder = "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached "
                                    "/ByteRange [0 0000000000 0000000000 0000000000] /Contents <" +
                                    std::string(kHexRoom, '0') + "> >>";
    writer.Section({{sigField, "<< /FT /Sig /T (sig) /V " + std::to_string(sigValue) +
                                   " 0 R /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /P 10 0 R /F 132 >>"},
                    {3, "<< /Fields [" + fields + std::to_string(sigField) + " 0 R] /DA (/Helv 0 Tf 0 g) /SigFlags 3 >>"},
                    {10, Page(0, Ref(kFieldsAt) + " " + Ref(sigField))}},
                   {{sigValue, placeholder}}, 0);
    std::string& bytes = writer.bytes;
    const size_t range = bytes.rfind("/ByteRange [0 ");
    const size_t gap = bytes.find("/Contents <", range) + 10;
    a = static_cast<int32_t>(gap);
    b = a + static_cast<int32_t>(kHexRoom) + 2;
    c = static_cast<int32_t>(bytes.size()) - b;
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "%010d %010d %010d", a, b, c);
    bytes.replace(range + 14, 32, numbers);
    {
      std::ofstream ranges(dir + "/ranges.bin", std::ios::binary | std::ios::trunc);
      ranges << bytes.substr(0, static_cast<size_t>(a)) << bytes.substr(static_cast<size_t>(b), static_cast<size_t>(c));
      if (!ranges) return;
    }
    if (std::system(("openssl cms -sign -binary -md sha256 -outform DER -signer " + dir + "/cert.pem -inkey " + dir +
                     "/key.pem -in " + dir + "/ranges.bin -out " + dir + "/sig.der" + quiet)
                        .c_str()) != 0)
      return;
    der = ReadBytes(dir + "/sig.der");
    if (der.empty() || der.size() * 2 > kHexRoom) return;
    static const char digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < der.size(); ++i) {
      bytes[static_cast<size_t>(a) + 1 + 2 * i] = digits[static_cast<unsigned char>(der[i]) >> 4];
      bytes[static_cast<size_t>(a) + 2 + 2 * i] = digits[static_cast<unsigned char>(der[i]) & 15];
    }
    der.resize(kHexRoom / 2, '\0');
    // The fill after signing: a value and its appearance rewritten in place.
    writer.Section({{kFieldsAt + 7, TextField(7, "Bob")}}, {{kAppearances + 7, Appearance("Bob")}}, 0);
    std::ofstream out(dir + "/signed.pdf", std::ios::binary | std::ios::trunc);
    out << bytes;
    ready = static_cast<bool>(out);
  }
  ~ObjectStreamFixture() {
    if (!dir.empty()) std::system(("rm -rf " + dir).c_str());
  }
  std::string dir, der;
  int32_t a = 0, b = 0, c = 0;
  bool ready = false;
};

ObjectStreamFixture& SharedObjectStreams() {
  static ObjectStreamFixture fixture;
  return fixture;
}

// The signed file opened as the reader opens it, with the form the reader
// builds on opening; the verification reuses that form for the current side.
struct OpenSignedFile {
  explicit OpenSignedFile(const std::string& path) : parser(vl_new<pdf_parser>()) {
    auto* file = vl_new<vl_file_streamreader>();
    if (!file->reopen(path.c_str(), 0)) {
      file->destroy(vl_destroy_free);
      return;
    }
    // The parser owns the reader from here.
    if (parser->start_parse(file) == pdf_parse_success) form = vl_new<pdf_interform>(parser->get_document());
  }
  ~OpenSignedFile() {
    if (form) vl_delete(form);
    parser->close_parser(false);
    vl_delete(parser);
  }
  OpenSignedFile(const OpenSignedFile&) = delete;
  OpenSignedFile& operator=(const OpenSignedFile&) = delete;
  pdf_parser* parser;
  pdf_interform* form = nullptr;
};

// Verifying the first signature of the open document as Verify All does: the
// signed revisions listed, the value's byte range checked and its signature
// verified over the ranges, the signed revision compared with the current
// document. The comparison's code, or an error text.
const char* VerifyFirstSignature(OpenSignedFile& open, CSG_AdobePPKLiteHandler& handler, int& compared) {
  pdf_parser* parser = open.parser;
  CSG_SignedRevisionList list(parser->get_document());
  CSG_SignedRevision* revision = list.Load(nullptr) ? list.GetAt(0) : nullptr;
  pdf_object_dictionary* value =
      revision ? pdf_object::get_dict(pdf_object_dictionary::get_element_value(revision->fieldDict, "V")) : nullptr;
  if (!value) return "no signed revision";
  std::unique_ptr<CSG_SignatureDict> dict(CSG_SignatureDict::GetOrCreate(nullptr));
  pdf_object_dictionary::set_at(dict->value, "ByteRange",
                                pdf_object::clone(pdf_object_dictionary::get_element_value(value, "ByteRange"), false, nullptr));
  const vl_bytestring contents = pdf_object_dictionary::get_string(value, "Contents");
  pdf_object_dictionary::set_at(dict->value, "Contents", pdf_new_string(contents, true));
  std::vector<SG_ByteRange> pieces;
  std::unique_ptr<CSG_VerifyResult> result;
  if (!SG_CheckByteRange(dict->value, parser->get_file_reader(), pieces) ||
      handler.Verify(nullptr, dict.get(), reinterpret_cast<const uint8_t*>(contents.c_str()), contents.get_length(),
                     parser->get_file_reader(), pieces, false, result) != 0)
    return "the signature did not verify";
  CSG_SignedRevision current(parser->get_document(), parser, false);
  current.endOffset = parser->get_file_length();
  current.LendInterForm(open.form);
  CSG_RevisionComparer comparer;
  compared = comparer.Compare(nullptr, revision, &current);
  benchmark::DoNotOptimize(result.get());
  return nullptr;
}

// Opens the signed file once and verifies its first signature in every
// iteration; the comparison must give `expected`. False when the run stopped
// with an error.
bool VerifyEachIteration(benchmark::State& state, const std::string& path, int expected, const char* unexpected) {
  OpenSignedFile open(path);
  if (!open.form) {
    state.SkipWithError("cannot open the signed file");
    return false;
  }
  CSG_AdobePPKLiteHandler handler;
  for (auto _ : state) {
    int compared = -1;
    const char* error = VerifyFirstSignature(open, handler, compared);
    if (!error && compared != expected) error = unexpected;
    if (error) {
      state.SkipWithError(error);
      return false;  // the loop is left as a break would
    }
  }
  return true;
}

// Verifying the signature of the open form, signed once and filled once (a
// permitted fill).
void BM_verify_object_stream_form(benchmark::State& state) {
  StartEngine();
  ObjectStreamFixture& fixture = SharedObjectStreams();
  if (!fixture.ready) {
    state.SkipWithError("fixture: openssl failed");
    return;
  }
  if (VerifyEachIteration(state, fixture.dir + "/signed.pdf", CSG_RevisionComparer::kPermitted,
                          "the fill was not judged permitted"))
    state.counters["pages"] = kPages;
}
BENCHMARK(BM_verify_object_stream_form)->Unit(benchmark::kMillisecond);

void BM_openssl_cms_verify_object_stream_form(benchmark::State& state) {
  ObjectStreamFixture& fixture = SharedObjectStreams();
  if (!fixture.ready) {
    state.SkipWithError("fixture: openssl failed");
    return;
  }
  pdf_bench::run_peer_command(state,
                              "openssl cms -verify -binary -inform DER -in " + fixture.dir + "/sig.der -content " +
                                  fixture.dir + "/ranges.bin -CAfile " + fixture.dir + "/cert.pem -out /dev/null >/dev/null 2>&1",
                              "openssl cms -verify failed");
}
BENCHMARK(BM_openssl_cms_verify_object_stream_form)->Unit(benchmark::kMillisecond);

// ---- a 2,415-page manual signed once by our signing

constexpr int kManualPages = 2415;

// The signing on this machine never asks a time-stamp server.
bool NoTimestamp(SG_TimestampSettings&) { return false; }

// The shared manual with a signature field on its first page, signed
// through the module's patch of the saved file with a fresh RSA-2048 key;
// its ranges and signature as files for the peer.
struct ManualFixture {
  ManualFixture() {
    StartEngine();
    char pattern[] = "/tmp/verify_manual_XXXXXX";
    if (!mkdtemp(pattern)) return;
    dir = pattern;
    if (std::system(("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + dir + "/key.pem -out " + dir +
                     "/cert.pem -subj /CN=Bench -days 2 >/dev/null 2>&1")
                        .c_str()) != 0)
      return;
    CRF_Seal seal(vl_widestring(vl_widestring_view(u"bench")), RF_SEAL_LOCAL);
    if (FILE* f = std::fopen((dir + "/cert.pem").c_str(), "r")) {
      seal.certificate = PEM_read_X509(f, nullptr, nullptr, nullptr);
      std::fclose(f);
    }
    if (FILE* f = std::fopen((dir + "/key.pem").c_str(), "r")) {
      seal.private_key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
      std::fclose(f);
    }
    if (!seal.certificate || !seal.private_key) return;
    const std::string manual = dir + "/manual.pdf", signedPath = dir + "/signed.pdf";
    {
      std::ofstream out(manual, std::ios::binary | std::ios::trunc);
      out << manual_bench::TexManualFile(kManualPages);
      if (!out) return;
    }
    if (!ShapedLikeTheManual(manual) || !AddSignature(manual, signedPath, seal)) return;
    // The ranges the signature covers and its DER, read back from the file.
    const std::string bytes = ReadBytes(signedPath);
    const size_t range = bytes.rfind("/ByteRange");
    long long a = 0, b = 0, c = 0;
    if (range == std::string::npos ||
        std::sscanf(bytes.c_str() + range, "/ByteRange [0 %lld %lld %lld]", &a, &b, &c) != 3 || a <= 0 || b <= a ||
        static_cast<size_t>(b + c) > bytes.size() || bytes[static_cast<size_t>(a)] != '<')
      return;
    std::string der;
    for (size_t i = static_cast<size_t>(a) + 1; i + 1 < static_cast<size_t>(b); i += 2)
      der += static_cast<char>(std::stoi(bytes.substr(i, 2), nullptr, 16));
    // The placeholder's zero padding is not part of the DER: a SEQUENCE with
    // a two-byte length.
    if (der.size() < 4 || static_cast<unsigned char>(der[0]) != 0x30 || static_cast<unsigned char>(der[1]) != 0x82)
      return;
    der.resize(4 + (static_cast<size_t>(static_cast<unsigned char>(der[2])) << 8) + static_cast<unsigned char>(der[3]));
    std::ofstream sig(dir + "/sig.der", std::ios::binary | std::ios::trunc);
    sig << der;
    std::ofstream ranges(dir + "/ranges.bin", std::ios::binary | std::ios::trunc);
    ranges << bytes.substr(0, static_cast<size_t>(a)) << bytes.substr(static_cast<size_t>(b), static_cast<size_t>(c));
    fileBytes = bytes.size();
    ready = static_cast<bool>(sig) && static_cast<bool>(ranges);
  }
  ~ManualFixture() {
    if (!dir.empty()) std::system(("rm -rf " + dir).c_str());
  }

  // The manual a monitor verifies is a TeX toolchain's 2,415-page reference
  // manual: about 59,000 objects, nearly all in object streams, one page tree
  // and a compressed cross-reference stream. The generated one is checked to
  // have that shape as our parser reads it: the page count, 58,000 to 60,000
  // numbers in its cross-reference data, at least 55,000 of them in object
  // streams (the typesetter's rewrite by our writer gives a tenth of that).
  static bool ShapedLikeTheManual(const std::string& path) {
    pdf_parser parser;
    if (parser.start_parse(vl_file_streamreader_create(path.c_str())) != pdf_parse_success) return false;
    const int32_t numbers = parser.get_xref_entry_count();
    int32_t packed = 0;
    for (int32_t n = 1; n < numbers; ++n)
      if (parser.get_xref_entry_type(static_cast<uint32_t>(n)) == pdf_xref_in_object_stream) ++packed;
    const bool shaped = parser.get_document()->get_page_count() == kManualPages && numbers >= 58000 &&
                        numbers <= 60000 && packed >= 55000 && !parser.used_repair_scan();
    if (!shaped)
      std::fprintf(stderr, "manual: %d pages, %d numbers, %d in object streams\n",
                   parser.get_document()->get_page_count(), numbers, packed);
    return shaped;
  }

  // An incremental update of the manual with an invisible signature field
  // on the first page and its value's placeholders, then the patch of the
  // written file that signs it.
  static bool AddSignature(const std::string& manual, const std::string& signedPath, CRF_Seal& seal) {
    auto* file = vl_new<vl_file_streamreader>();
    if (!file->reopen(manual.c_str(), 0)) {
      file->destroy(vl_destroy_free);
      return false;
    }
    auto* parser = vl_new<pdf_parser>();
    std::unique_ptr<CSG_SignatureDict> dict(CSG_SignatureDict::GetOrCreate(nullptr));
    bool ok = parser->start_parse(file) == pdf_parse_success;
    pdf_document* document = parser->get_document();
    pdf_object_dictionary* catalog = ok ? document->get_root() : nullptr;
    pdf_object_dictionary* page = ok ? document->get_page(0) : nullptr;
    pdf_object_array* annots = page ? pdf_object_dictionary::get_array(page, "Annots") : nullptr;
    ok = catalog && annots;
    if (ok) {
      pdf_object_dictionary* value = dict->value;
      pdf_object_dictionary::set_at_name(value, "Type", vl_bytestring("Sig"));
      pdf_object_dictionary::set_at_name(value, "Filter", vl_bytestring("Adobe.PPKLite"));
      pdf_object_dictionary::set_at_name(value, "SubFilter", vl_bytestring("adbe.pkcs7.detached"));
      pdf_object_dictionary::set_at_string(value, "Contents", vl_bytestring(std::string(kSG_ContentsSize, '0').c_str()));
      pdf_object_dictionary::set_at_string(value, "ByteRange", vl_bytestring(kSG_ByteRangePlaceholder));
      document->add_indirect_object(value);
      dict->ownsValue = false;
      pdf_object_dictionary* field = pdf_new_dictionary();
      pdf_object_dictionary::set_at_name(field, "FT", vl_bytestring("Sig"));
      pdf_object_dictionary::set_at_string(field, "T", vl_bytestring("approval"));
      pdf_object_dictionary::set_at_name(field, "Type", vl_bytestring("Annot"));
      pdf_object_dictionary::set_at_name(field, "Subtype", vl_bytestring("Widget"));
      pdf_object_dictionary::set_at_rect(field, "Rect", vl_float_rect{});
      pdf_object_dictionary::set_at_integer(field, "F", 132);
      pdf_object_dictionary::set_at_reference(field, "P", document, page->objnum);
      pdf_object_dictionary::set_at_reference(field, "V", document, value->objnum);
      const uint32_t fieldNumber = document->add_indirect_object(field);
      pdf_object_array::add_reference(annots, document, fieldNumber);
      pdf_object_dictionary* form = pdf_new_dictionary();
      pdf_object_array* fields = pdf_new_array();
      pdf_object_array::add_reference(fields, document, fieldNumber);
      pdf_object_dictionary::set_at(form, "Fields", fields);
      pdf_object_dictionary::set_at_integer(form, "SigFlags", 3);
      pdf_object_dictionary::set_at_reference(catalog, "AcroForm", document, document->add_indirect_object(form));
      pdf_object::set_modified(page);
      pdf_object::set_modified(catalog);
      pdf_creator writer(document);
      ok = writer.create_to_file(signedPath.c_str(), pdf_creator_incremental | pdf_creator_object_streams) != 0;
    }
    if (ok) {
      SG_SetTimestampSettingsSource(&NoTimestamp);
      dict->params = std::make_unique<CSG_SigningParams>();
      dict->params->seal = &seal;
      ok = dict->PatchSavedFile(QString::fromStdString(signedPath));
    }
    dict.reset();
    parser->close_parser(false);
    vl_delete(parser);
    return ok;
  }

  std::string dir;
  size_t fileBytes = 0;
  bool ready = false;
};

ManualFixture& SharedManual() {
  static ManualFixture fixture;
  return fixture;
}

// The manual for a row, or none with the row skipped where it was not
// signed.
ManualFixture* ReadyManual(benchmark::State& state) {
  ManualFixture& fixture = SharedManual();
  if (!fixture.ready) {
    state.SkipWithError("fixture: the manual was not signed");
    return nullptr;
  }
  return &fixture;
}

// Verify All on the open manual: its one signature, and nothing changed
// since the signing. The revision list is read anew in each iteration.
// Release: 22-36 ms before the first section's object streams were taken as
// the document holds them decoded, 16 ms after (peer 13-18 ms).
void BM_verify_manual(benchmark::State& state) {
  ManualFixture* fixture = ReadyManual(state);
  if (!fixture) return;
  if (!VerifyEachIteration(state, fixture->dir + "/signed.pdf", CSG_RevisionComparer::kNoChange,
                           "the signed manual was judged changed"))
    return;
  state.counters["pages"] = kManualPages;
  state.counters["file_MB"] = static_cast<double>(fixture->fileBytes) / (1 << 20);
}
BENCHMARK(BM_verify_manual)->Unit(benchmark::kMillisecond);

void BM_openssl_cms_verify_manual(benchmark::State& state) {
  ManualFixture* fixture = ReadyManual(state);
  if (!fixture) return;
  pdf_bench::run_peer_command(state,
                              "openssl cms -verify -binary -inform DER -in " + fixture->dir + "/sig.der -content " +
                                  fixture->dir + "/ranges.bin -CAfile " + fixture->dir + "/cert.pem -out /dev/null >/dev/null 2>&1",
                              "openssl cms -verify failed");
}
BENCHMARK(BM_openssl_cms_verify_manual)->Unit(benchmark::kMillisecond);

// The reader of a document window with the signature panel as its
// navigation panel: Verify All loads only in that mode.
class PanelReader : public RF_TestReader {
 public:
  int GetNavigateMode() override { return 5; }
};

// The application and its private home, started once for the reader rows
// (the folder is removed at exit).
void StartBenchHome() {
  static const bool started = [] {
    auto* dir = new QTemporaryDir;
    reader_bench::reader_env::folders_at_exit().append(dir->path());
    RF_StartBenchReaderHome(dir->path());
    return true;
  }();
  (void)started;
}

// One reader for the panel rows, kept to the end of the process.
PanelReader* SharedPanelReader() {
  static PanelReader* reader = [] {
    StartBenchHome();
    auto* made = new PanelReader;
    made->autoSave = 0;
    return made;
  }();
  return reader;
}

// The signature panel's Verify All on the manual opened in a reader: the
// signature list, the verification of its one signature and the
// comparison of each signed revision with the next (the current document),
// as the panel loads them. The same run's `openssl cms -verify` above is
// the peer (aim: within 1.5x).
void BM_panel_verify_all_manual(benchmark::State& state) {
  ManualFixture* fixture = ReadyManual(state);
  if (!fixture) return;
  PanelReader* reader = SharedPanelReader();
  CRF_Document* document = reader->OpenDocument(vl_widestring::from_utf8((fixture->dir + "/signed.pdf").c_str()), 0);
  if (!document) {
    state.SkipWithError("cannot open the signed manual");
    return;
  }
  document->ready = 1;
  VellumSignatureWidget panel(reader, nullptr);
  for (auto _ : state) panel.LoadSignatures(document, true, true);
  reader->CloseDocument(document);
  state.counters["pages"] = kManualPages;
}
BENCHMARK(BM_panel_verify_all_manual)->Unit(benchmark::kMillisecond);

// Notes the first paint of the tree's viewport that shows the signature's
// verdict (the title's first child no longer "Signature not yet verified").
class VerdictPaint : public QObject {
 public:
  explicit VerdictPaint(QTreeWidget* watched) : tree(watched) { tree->viewport()->installEventFilter(this); }
  bool eventFilter(QObject* object, QEvent* event) override {
    if (object == tree->viewport() && event->type() == QEvent::Paint && armed && !painted) {
      QTreeWidgetItem* title = tree->topLevelItem(0);
      QTreeWidgetItem* verdict = title ? title->child(0) : nullptr;
      painted = verdict && verdict->text(0) != QStringLiteral("Signature not yet verified");
    }
    return false;
  }
  QTreeWidget* tree;
  bool armed = false;
  bool painted = false;
};

// Clicks Verify All and runs the events until the watch has seen the
// verdict painted, for a minute at most.
void ClickAndWaitForVerdict(QPushButton* verifyAll, const VerdictPaint& watch) {
  QTest::mouseClick(verifyAll, Qt::LeftButton);
  QElapsedTimer waited;
  waited.start();
  while (!watch.painted && waited.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The verdict the tree shows under its first signature's validity line;
// gives the count of its top-level items.
int ReadVerdict(QTreeWidget* tree, QString& verdict) {
  QTreeWidgetItem* title = tree->topLevelItem(0);
  QTreeWidgetItem* validity = title ? title->child(0) : nullptr;
  verdict = validity && validity->childCount() ? validity->child(0)->text(0) : QString();
  return tree->topLevelItemCount();
}

// False, with the row skipped, unless the verdict was painted and is that
// of one signed revision with nothing changed after it (no change
// categories).
bool VerdictIsUnchanged(benchmark::State& state, bool painted, int top, const QString& verdict) {
  if (!painted) {
    state.SkipWithError("the verdict was never painted");
    return false;
  }
  if (top != 1 || verdict != QStringLiteral("The document has not been modified since this signature was applied.")) {
    state.SkipWithError(("unexpected verdict: " + verdict.toStdString()).c_str());
    return false;
  }
  return true;
}

// What the user waits for: the manual open in a reader, the signature panel
// shown in a window (offscreen) and loaded as the document frame loads it
// when the panel opens, then a real mouse click on Verify All and the event
// loop run until the panel's tree has painted the verdict. Each iteration
// opens the manual afresh (not timed), so every click is the first Verify
// All on an open document, as a monitor meets it. The peer is the same
// run's `openssl cms -verify` over the same ranges (aim: within 1.5x).
void BM_panel_click_verify_all_manual(benchmark::State& state) {
  ManualFixture* fixture = ReadyManual(state);
  if (!fixture) return;
  PanelReader* reader = SharedPanelReader();
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* panel = new VellumSignatureWidget(reader, &window);
  layout->addWidget(panel);
  window.resize(420, 900);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) {
    state.SkipWithError("the window was not shown");
    return;
  }
  VerdictPaint watch(panel->GetTree());
  QPushButton* verifyAll = panel->GetToolbar()->verifyAllButton;
  const vl_widestring path = vl_widestring::from_utf8((fixture->dir + "/signed.pdf").c_str());
  QString verdict;
  for (auto _ : state) {
    state.PauseTiming();
    CRF_Document* document = reader->OpenDocument(path, 0);
    if (!document) {
      state.SkipWithError("cannot open the signed manual");
      break;
    }
    document->ready = 1;
    reader->currentDocument = reader->IndexOfDocument(document);
    panel->ClearTree();
    panel->LoadSignatures(document, false, false);
    QApplication::processEvents();
    watch.armed = true;
    watch.painted = false;
    state.ResumeTiming();
    ClickAndWaitForVerdict(verifyAll, watch);
    state.PauseTiming();
    watch.armed = false;
    const int top = ReadVerdict(panel->GetTree(), verdict);
    panel->ClearTree();
    reader->CloseDocument(document);
    state.ResumeTiming();
    if (!VerdictIsUnchanged(state, watch.painted, top, verdict)) break;
  }
  state.counters["pages"] = kManualPages;
}
BENCHMARK(BM_panel_click_verify_all_manual)->Unit(benchmark::kMillisecond);

// The same in VellumReader's own main window: the manual opened through the
// window (its document frame shows the first page), the signature panel
// selected as the navigation panel, a real click on its Verify All and the
// events run until the panel's tree has painted the verdict. Opening and
// closing are not timed. The peer is the same run's `openssl cms -verify`
// over the same ranges (aim: within 1.5x).
//
// Release build, this machine, 2,415 pages: the click to the painted verdict
// takes 14-17 ms against 13-18 ms for the peer (mostly its process start),
// before and after the mend of the revision list; the panel alone in a
// window takes 7-9 ms. Of the click's time about 3 ms is the signature
// check (2.9 ms digest and RSA over 3.1 MB), 1.4 ms the comparison with the
// open document, 0.6 ms the panel's own comparison, 2 ms the two rounds of
// events the slot runs and the rest the press, release and paint. What the
// user waited for before the click, the revision list read when the panel
// opens, went from 19 to 9 ms: the first section's object streams were
// inflated again although the open document holds them decoded.
void BM_window_click_verify_all_manual(benchmark::State& state) {
  ManualFixture* fixture = ReadyManual(state);
  if (!fixture) return;
  StartBenchHome();
  static VellumReader* window = [] {
    VellumRegisterSignaturePanel();
    auto* made = new VellumReader;  // kept to the end of the process
    made->autoSave = 0;
    made->ShowNavigateBar(1);
    made->resize(1280, 900);
    made->show();
    return made;
  }();
  if (!QTest::qWaitForWindowExposed(window)) {
    state.SkipWithError("the window was not shown");
    return;
  }
  const QString path = QString::fromStdString(fixture->dir + "/signed.pdf");
  QString verdict;
  for (auto _ : state) {
    state.PauseTiming();
    CRF_Document* document = window->OpenFile(path, 0) ? window->GetCurrentDocument() : nullptr;
    if (!document) {
      state.SkipWithError("cannot open the signed manual");
      break;
    }
    // A new frame opens the panel the window last showed; asking for the
    // shown panel again would hide it.
    VellumPDFViewer* frame = window->CurrentViewer();
    auto shownPanel = [frame] {
      auto* shown = frame ? qobject_cast<VellumSignatureWidget*>(frame->GetNavigationPanelWidget(5)) : nullptr;
      return shown && shown->isVisible() ? shown : nullptr;
    };
    if (!shownPanel()) window->SetNavigateMode(5, 1);
    QElapsedTimer settled;
    settled.start();
    while ((!document->ready || settled.elapsed() < 200) && settled.elapsed() < 30000)
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    auto* panel = frame ? qobject_cast<VellumSignatureWidget*>(frame->GetNavigationPanelWidget(5)) : nullptr;
    if (!document->ready || !panel || !panel->isVisible()) {
      state.SkipWithError("the signature panel was not shown");
      break;
    }
    VerdictPaint watch(panel->GetTree());
    watch.armed = true;
    state.ResumeTiming();
    ClickAndWaitForVerdict(panel->GetToolbar()->verifyAllButton, watch);
    state.PauseTiming();
    const int top = ReadVerdict(panel->GetTree(), verdict);
    const bool painted = watch.painted;
    window->CloseDocumentWindow(document);
    QApplication::processEvents();
    state.ResumeTiming();
    if (!VerdictIsUnchanged(state, painted, top, verdict)) break;
  }
  state.counters["pages"] = kManualPages;
}
BENCHMARK(BM_window_click_verify_all_manual)->Unit(benchmark::kMillisecond);

}  // namespace
