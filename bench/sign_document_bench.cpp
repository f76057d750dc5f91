// See sign_document.cmake for what is measured and the ratio aimed at.
#include <benchmark/benchmark.h>
// Before Qt: its "slots" macro would break the writer's header.
#include "engine/pdf/pdf_creator.h"
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/object_stream_bench_support.h"
#include "engine/base/pdf_datetime.h"
#include "engine/base/vl_memory.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/document/rf_document_save.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/security/rf_seal.h"
#include "reader/framework/tests/reader_test_home.h"
#include "reader/modules/Signature/sg_module.h"
#include "reader/modules/Signature/sg_signature.h"
#include "reader/modules/Signature/sg_signature_dict.h"
#include "reader/modules/Signature/sg_signing.h"
#include "reader/modules/Signature/sg_verify_result.h"

const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {nullptr, nullptr, nullptr, nullptr,
                                                              nullptr, nullptr, &CSG_Module::Create};
IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return nullptr; }

namespace {

constexpr size_t kFileSize = 10 * 1024 * 1024;

bool Run(const QString& program, const QStringList& args, const QString& dir) {
  QProcess process;
  process.setWorkingDirectory(dir);
  process.start(program, args);
  return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

std::string Xref(const std::vector<size_t>& offsets) {
  std::string out = "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  return out;
}

// A 10 MB file whose object 3 is a value with both placeholders.
std::string PlaceholderFile() {
  std::vector<size_t> offsets;
  std::string out = "%PDF-1.7\n";
  offsets.push_back(out.size());
  out += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  offsets.push_back(out.size());
  out += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
  offsets.push_back(out.size());
  out += "3 0 obj\n<< /Type /Sig /Contents (" + std::string(kSG_ContentsSize, '0') + ") /ByteRange (" +
         kSG_ByteRangePlaceholder + ") >>\nendobj\n";
  out += "%" + std::string(kFileSize - out.size() - 200, 'x') + "\n";
  const size_t xref = out.size();
  out += Xref(offsets) + "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// A form with a 10 MB stream and an empty signature field.
std::string FormFile() {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R /Payload 6 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R] >>",
      "<< /Fields [5 0 R] >>",
      "<< /FT /Sig /T (sig) /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /F 4 /P 3 0 R >>",
      "<< /Length " + std::to_string(kFileSize) + " >>\nstream\n" + std::string(kFileSize, 'p') + "\nendstream",
  };
  std::vector<size_t> offsets;
  std::string out = "%PDF-1.7\n";
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += Xref(offsets) + "trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// The 2,000-page form made of object streams (a text field with an
// appearance on every page) with two signature fields on the first page:
// "sig", its value, and "sig2" after the pages' numbers.
struct ObjectStreamForm {
  static constexpr int kSigField = object_stream_bench::kAfterPages, kSigValue = kSigField + 1,
                       kSecondField = kSigField + 2;

  // The unsigned form: both signature fields empty.
  ObjectStreamForm() {
    using namespace object_stream_bench;
    std::vector<std::pair<int, std::string>> packed, loose;
    fields = TextFieldRefs();
    packed.push_back({1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>"});
    packed.push_back({2, "<< /Type /Pages /Kids [" + PageRefs() + "] /Count " + std::to_string(kPages) + " >>"});
    packed.push_back({3, "<< /Fields [" + fields + Ref(kSigField) + " " + Ref(kSecondField) +
                             "] /DA (/Helv 0 Tf 0 g) >>"});
    packed.push_back({kSigField, "<< /FT /Sig /T (sig) /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /F 4 /P 10 0 R >>"});
    packed.push_back(
        {kSecondField, "<< /FT /Sig /T (sig2) /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /F 4 /P 10 0 R >>"});
    AddPages(packed, loose, Ref(kSigField) + " " + Ref(kSecondField));
    writer.Section(packed, loose, kSecondField + 1);
  }

  // Signs "sig" in a section of its own (the value outside object streams)
  // with the seal, then fills one field in a further section: the form
  // signed once and filled once.
  bool SignAndFill(CRF_Seal* seal) {
    using namespace object_stream_bench;
    const std::string placeholder = "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached "
                                    "/ByteRange [0 0000000000 0000000000 0000000000] /Contents <" +
                                    std::string(kSG_ContentsSize, '0') + "> >>";
    writer.Section({{kSigField, "<< /FT /Sig /T (sig) /V " + Ref(kSigValue) +
                                    " /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /P 10 0 R /F 132 >>"},
                    {3, "<< /Fields [" + fields + Ref(kSigField) + " " + Ref(kSecondField) +
                            "] /DA (/Helv 0 Tf 0 g) /SigFlags 3 >>"}},
                   {{kSigValue, placeholder}}, 0);
    std::string& bytes = writer.bytes;
    const size_t range = bytes.rfind("/ByteRange [0 ");
    const size_t a = bytes.find("/Contents <", range) + 10;
    const size_t b = a + kSG_ContentsSize + 2;
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "%010zu %010zu %010zu", a, b, bytes.size() - b);
    bytes.replace(range + 14, 32, numbers);
    const size_t lengths[2] = {a, bytes.size() - b};
    const uint8_t* ranges[2] = {reinterpret_cast<const uint8_t*>(bytes.data()),
                                reinterpret_cast<const uint8_t*>(bytes.data()) + b};
    char* hex = nullptr;
    size_t hexLength = 0;
    if (!SG_SignByteRanges(lengths, ranges, 2, seal, hex, hexLength) || hexLength > kSG_ContentsSize) {
      if (hex) vl_free(hex);
      return false;
    }
    bytes.replace(a + 1, hexLength, hex, hexLength);
    vl_free(hex);
    // The fill after signing: a value and its appearance rewritten in place.
    writer.Section({{kFieldsAt + 7, TextField(7, "Bob")}}, {{kAppearances + 7, Appearance("Bob")}}, 0);
    return true;
  }

  object_stream_bench::ObjectStreamWriter writer;
  std::string fields;
};

bool WriteAll(const QString& path, const std::string& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
                                                static_cast<qint64>(bytes.size());
}

struct Setup {
  Setup() {
    static int argc = 1;
    static char name[] = "bench_sign_document";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The home first: the application makes its runtime folder in the
    // real TMPDIR when none is set.
    home = std::make_unique<RF_TestHome>();
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    RF_StartApp("MORROW", "VellumReader", home->Path("program"));
    dir = home->Root();
    ok = Run("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem", "-out", "cert.pem",
                         "-days", "30", "-subj", "/CN=bench"},
             dir);
    if (!ok) return;
    seal = std::make_unique<CRF_Seal>(vl_widestring(vl_widestring_view(u"bench")), RF_SEAL_LOCAL);
    FILE* f = std::fopen((dir + "/cert.pem").toLocal8Bit().constData(), "r");
    seal->certificate = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    f = std::fopen((dir + "/key.pem").toLocal8Bit().constData(), "r");
    seal->private_key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    placeholders = PlaceholderFile();
    // The ranges the patch signs, for the peer.
    const size_t a = placeholders.find("(000");
    const size_t b = a + kSG_ContentsSize + 2;
    ok = seal->certificate && seal->private_key &&
         WriteAll(dir + "/ranges.bin", placeholders.substr(0, a) + placeholders.substr(b)) &&
         WriteAll(dir + "/form.pdf", FormFile());
    ObjectStreamForm objectStreams;
    ok = ok && WriteAll(dir + "/objstm_form.pdf", objectStreams.writer.bytes) &&
         objectStreams.SignAndFill(seal.get()) && WriteAll(dir + "/objstm_signed.pdf", objectStreams.writer.bytes);
    reader = std::make_unique<RF_TestReader>();
  }
  std::unique_ptr<RF_TestHome> home;
  QString dir;
  bool ok = false;
  std::unique_ptr<CRF_Seal> seal;
  std::string placeholders;
  std::unique_ptr<RF_TestReader> reader;
};

Setup& S() {
  // Left to the end of the process (documents and the reader with it); its
  // folder goes at exit.
  static Setup* s = [] {
    auto* made = new Setup();
    std::atexit([] { QDir(S().dir).removeRecursively(); });
    return made;
  }();
  return *s;
}

void BM_PatchSavedFile(benchmark::State& state) {
  Setup& s = S();
  if (!s.ok) return state.SkipWithError("set-up failed");
  const QString path = s.dir + "/patched.pdf";
  CSG_SignatureDict* dict = CSG_SignatureDict::GetOrCreate(nullptr);
  dict->value->objnum = 3;
  for (auto _ : state) {
    state.PauseTiming();
    WriteAll(path, s.placeholders);
    dict->params = std::make_unique<CSG_SigningParams>();
    dict->params->seal = s.seal.get();
    state.ResumeTiming();
    if (!dict->PatchSavedFile(path)) state.SkipWithError("patch failed");
  }
  dict->value->objnum = 0;
  delete dict;
}
BENCHMARK(BM_PatchSavedFile)->Unit(benchmark::kMillisecond);

void BM_OpensslCmsSign(benchmark::State& state) {
  Setup& s = S();
  if (!s.ok) return state.SkipWithError("set-up failed");
  for (auto _ : state) {
    if (!Run("openssl", {"cms", "-sign", "-binary", "-md", "sha256", "-outform", "DER", "-in", "ranges.bin", "-signer",
                         "cert.pem", "-inkey", "key.pem", "-out", "peer.der"},
             s.dir))
      state.SkipWithError("openssl failed");
  }
}
BENCHMARK(BM_OpensslCmsSign)->Unit(benchmark::kMillisecond);

// The whole operation: the save of the form with the patch of its file.
class Job : public CSG_SigningJob {
 public:
  Job(CRF_Document* d, CSG_SignatureDict* v) : document(d), dict(v) {}
  CRF_Document* GetDocument() const override { return document; }
  bool SignWrittenFile(const QString& path) override { return dict->PatchSavedFile(path); }
  CRF_Document* document;
  CSG_SignatureDict* dict;
};

CRF_Document* OpenForm(Setup& s, const char* name = "form.pdf") {
  CRF_Document* document =
      s.reader->OpenDocument(vl_widestring::from_utf8((s.dir + "/" + name).toUtf8().constData()), 0);
  return document;
}

// The named form opened afresh and its first empty signature field (a
// signed form has one besides its signature); null, with the benchmark
// skipped and the document closed, when either is missing.
CSG_Signature* OpenEmptySignatureField(benchmark::State& state, Setup& s, CSG_Module* module, const char* name,
                                       CRF_Document*& document) {
  document = OpenForm(s, name);
  CSG_SignatureList* list = module && document ? module->FindSignatureList(document) : nullptr;
  CSG_Signature* entry = list && !list->unsignedEntries.isEmpty() ? list->unsignedEntries.first() : nullptr;
  if (!entry) {
    state.SkipWithError("set-up failed");
    if (document) s.reader->CloseDocument(document);
  }
  return entry;
}

// The document opened afresh for every signing (not timed), as the reader
// signs a document it has just opened: nothing of an earlier save is left
// loaded or listed.
void SignedSave(benchmark::State& state, const char* name) {
  Setup& s = S();
  if (!s.ok) return state.SkipWithError("set-up failed");
  CSG_Module* module = SG_GetModule(s.reader.get());
  const vl_widestring out = vl_widestring::from_utf8((s.dir + "/whole.pdf").toUtf8().constData());
  for (auto _ : state) {
    state.PauseTiming();
    CRF_Document* document = nullptr;
    CSG_Signature* entry = OpenEmptySignatureField(state, s, module, name, document);
    if (!entry) break;
    CSG_SignatureDict* dict = entry->GetSignatureDict();
    pdf_document* pdf = document->GetPDFDocument();
    if (!dict->value->objnum) pdf->add_indirect_object(dict->value);
    dict->ownsValue = false;
    (void)pdf_object_dictionary::set_at_reference(entry->widgetDict, "V", pdf, dict->value->objnum);
    (void)pdf_object_dictionary::set_at_string(dict->value, "Contents",
                                               vl_bytestring(std::string(kSG_ContentsSize, '0').c_str()));
    (void)pdf_object_dictionary::set_at_string(dict->value, "ByteRange", vl_bytestring(kSG_ByteRangePlaceholder));
    dict->params = std::make_unique<CSG_SigningParams>();
    dict->params->seal = s.seal.get();
    Job job(document, dict);
    state.ResumeTiming();
    if (!document->SaveForSignature(nullptr, out, &job)) state.SkipWithError("save failed");
    state.PauseTiming();
    s.reader->CloseDocument(document);
    state.ResumeTiming();
  }
}

void BM_WholeSignedSave(benchmark::State& state) { SignedSave(state, "form.pdf"); }
BENCHMARK(BM_WholeSignedSave)->Unit(benchmark::kMillisecond);

// Signing the 2,000-page object-stream form, signed once and filled once,
// end to end: its second signature is an incremental update (aim: within
// 2x of the plain incremental save below plus `openssl cms -sign` over a
// file the size of the signed one).
void BM_WholeSignedSave_object_stream_form(benchmark::State& state) { SignedSave(state, "objstm_signed.pdf"); }
BENCHMARK(BM_WholeSignedSave_object_stream_form)->Unit(benchmark::kMillisecond);

void BM_IncrementalSave_object_stream_form(benchmark::State& state) {
  Setup& s = S();
  CRF_Document* document = s.ok ? OpenForm(s, "objstm_signed.pdf") : nullptr;
  if (!document) return state.SkipWithError("set-up failed");
  const QByteArray out = (s.dir + "/objstm_incremental.pdf").toUtf8();
  for (auto _ : state) {
    // The source's bytes, then a section of what changed.
    pdf_creator creator(document->GetPDFDocument());
    if (!creator.create_to_file(out.constData(), pdf_creator_incremental | pdf_creator_object_streams))
      state.SkipWithError("save failed");
  }
  s.reader->CloseDocument(document);
}
BENCHMARK(BM_IncrementalSave_object_stream_form)->Unit(benchmark::kMillisecond);

void BM_OpensslCmsSign_object_stream_form(benchmark::State& state) {
  Setup& s = S();
  if (!s.ok) return state.SkipWithError("set-up failed");
  for (auto _ : state) {
    if (!Run("openssl", {"cms", "-sign", "-binary", "-md", "sha256", "-outform", "DER", "-in", "objstm_signed.pdf",
                         "-signer", "cert.pem", "-inkey", "key.pem", "-out", "peer_objstm.der"},
             s.dir))
      state.SkipWithError("openssl failed");
  }
}
BENCHMARK(BM_OpensslCmsSign_object_stream_form)->Unit(benchmark::kMillisecond);

// The whole signing of the signed-once, filled-once form as the module
// applies it: field lock, placeholders, records, the save with the patch,
// the close and the reopen of the signed file, the finished event.
void ApplySigning(benchmark::State& state, const char* name) {
  Setup& s = S();
  if (!s.ok) return state.SkipWithError("set-up failed");
  CSG_Module* module = SG_GetModule(s.reader.get());
  const vl_widestring out = vl_widestring::from_utf8((s.dir + "/applied.pdf").toUtf8().constData());
  for (auto _ : state) {
    state.PauseTiming();
    CRF_Document* document = nullptr;
    CSG_Signature* entry = OpenEmptySignatureField(state, s, module, name, document);
    if (!entry) break;
    CSG_SignatureDict* dict = entry->GetSignatureDict();
    const vl_widestring signer = vl_widestring::from_utf8("Bench Signer");
    dict->SetString("Name", &signer);
    dict->params = std::make_unique<CSG_SigningParams>();
    dict->params->seal = s.seal.get();
    pdf_datetime now;
    now.set_now();
    state.ResumeTiming();
    const int applied = dict->Apply(out, nullptr, now);
    state.PauseTiming();
    // The signed document took the place of the one opened above (the
    // reader may give it the same address).
    CRF_Document* reopened = applied ? s.reader->GetCurrentDocument() : nullptr;
    if (!reopened) {
      state.SkipWithError("signing failed");
      if (!applied) s.reader->CloseDocument(document);
      break;
    }
    s.reader->CloseDocument(reopened);
    state.ResumeTiming();
  }
}
void BM_Apply_object_stream_form(benchmark::State& state) { ApplySigning(state, "objstm_signed.pdf"); }
BENCHMARK(BM_Apply_object_stream_form)->Unit(benchmark::kMillisecond);
// The same for the first signature of the unsigned form.
void BM_ApplyFirst_object_stream_form(benchmark::State& state) { ApplySigning(state, "objstm_form.pdf"); }
BENCHMARK(BM_ApplyFirst_object_stream_form)->Unit(benchmark::kMillisecond);

// What the signing does after the save: the signed file opened in place
// of the document, with its signature list.
void BM_ReopenSigned_object_stream_form(benchmark::State& state) {
  Setup& s = S();
  if (!s.ok) return state.SkipWithError("set-up failed");
  for (auto _ : state) {
    CRF_Document* document = OpenForm(s, "objstm_signed.pdf");
    if (!document) {
      state.SkipWithError("open failed");
      break;
    }
    state.PauseTiming();
    s.reader->CloseDocument(document);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReopenSigned_object_stream_form)->Unit(benchmark::kMillisecond);

// The first signature of the unsigned object-stream form: an unsigned
// document is rewritten in full and cleaned up, so its reference is the
// copy save of the same form (the same rewrite, without the signature).
void BM_FirstSignature_object_stream_form(benchmark::State& state) { SignedSave(state, "objstm_form.pdf"); }
BENCHMARK(BM_FirstSignature_object_stream_form)->Unit(benchmark::kMillisecond);

void BM_FullSave_object_stream_form(benchmark::State& state) {
  Setup& s = S();
  if (!s.ok) return state.SkipWithError("set-up failed");
  const vl_widestring out = vl_widestring::from_utf8((s.dir + "/objstm_copy.pdf").toUtf8().constData());
  for (auto _ : state) {
    // Opened afresh like the signed one (not timed).
    state.PauseTiming();
    CRF_Document* document = OpenForm(s, "objstm_form.pdf");
    state.ResumeTiming();
    if (!document || !document->SaveCopyAs(out)) state.SkipWithError("save failed");
    state.PauseTiming();
    if (document) s.reader->CloseDocument(document);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FullSave_object_stream_form)->Unit(benchmark::kMillisecond);

void BM_PartSave(benchmark::State& state) {
  Setup& s = S();
  CRF_Document* document = s.ok ? OpenForm(s) : nullptr;
  if (!document) return state.SkipWithError("set-up failed");
  const vl_widestring out = vl_widestring::from_utf8((s.dir + "/copy.pdf").toUtf8().constData());
  for (auto _ : state) benchmark::DoNotOptimize(document->SaveCopyAs(out));
  s.reader->CloseDocument(document);
}
BENCHMARK(BM_PartSave)->Unit(benchmark::kMillisecond);

void BM_PartDigest(benchmark::State& state) {
  Setup& s = S();
  if (!s.ok) return state.SkipWithError("set-up failed");
  unsigned char digest[32];
  for (auto _ : state) {
    unsigned int size = 0;
    EVP_Digest(s.placeholders.data(), s.placeholders.size(), digest, &size, EVP_sha256(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
}
BENCHMARK(BM_PartDigest)->Unit(benchmark::kMillisecond);

void BM_PartRsaSignature(benchmark::State& state) {
  Setup& s = S();
  if (!s.ok) return state.SkipWithError("set-up failed");
  const unsigned char data[32] = {1};
  unsigned char signature[512];
  for (auto _ : state) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    size_t length = sizeof signature;
    EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, s.seal->private_key);
    EVP_DigestSign(context, signature, &length, data, sizeof data);
    EVP_MD_CTX_free(context);
    benchmark::DoNotOptimize(signature);
  }
}
BENCHMARK(BM_PartRsaSignature)->Unit(benchmark::kMillisecond);

}  // namespace
