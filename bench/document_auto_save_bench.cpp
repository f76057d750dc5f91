// CRF_Document::AddAutoSaveRecord on a 5 MiB document (it runs after every
// committed change) against the work it cannot avoid: writing the document
// to memory, encrypting the bytes and writing and syncing the result.
#include <benchmark/benchmark.h>

// Before any Qt header: the writer has a member named like a Qt macro.
#include "engine/pdf/pdf_creator.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "engine/base/vl_stream_memory.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_enc_file.h"
#include "reader/framework/document/rf_document.h"
#include "bench/reader_bench_home.h"
#include "reader/framework/tests/reader_test_home.h"

namespace {

// The document, reader and temporary directory shared by both benchmarks. The constructor goes in
// a fixed order: home directory, cipher, file on disk, reader, document, and last the server
// fields.
struct bench_env {
  QTemporaryDir dir;
  RF_TestReader* reader = nullptr;
  CRF_Document* document = nullptr;
  bench_env() {
    RF_StartBenchReaderHome(dir.path());
    RF_SetEncFileCipher("MTIzNDU2Nzg=", "abcdefgh");
    // One page, one field and a 5 MiB stream.
    const std::string data(5 * 1024 * 1024, 'x');
    std::string pdf = "%PDF-1.7\n";
    // The position in this array fixes the object number: element 0 becomes object 1, which the
    // trailer names as /Root, and element 4 becomes the stream that /Blob refers to.
    std::string objects[] = {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> /Blob 5 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 10 10] /P 3 0 R >>",
        "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream"};
    // Six entries: the free entry 0 and the five objects below.
    std::string xref = "xref\n0 6\n0000000000 65535 f \n";
    for (const std::string& body : objects) {
      char line[32];
      // The offset is taken before the body is appended, so it points at the object's "N 0 obj".
      // The first is 9, the length of the header line. Each entry must be exactly 20 bytes, which
      // the fixed widths and the space before the newline ensure.
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", pdf.size());
      xref += line;
      // The loop variable must stay a reference, as its address gives the object number.
      pdf += std::to_string(&body - objects + 1) + " 0 obj\n" + body + "\nendobj\n";
    }
    // Taken before the table is appended, because startxref must give the offset of the word
    // "xref".
    const size_t start = pdf.size();
    pdf += xref + "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(start) + "\n%%EOF\n";
    const QString path = dir.path() + "/big.pdf";
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(pdf.data(), static_cast<qint64>(pdf.size()));
    file.close();
    reader = new RF_TestReader;
    document = reader->OpenDocument(vl_widestring::from_utf8(path.toUtf8().constData()), 0);
    document->serverKey = vl_widestring::from_utf8("https://127.0.0.1/files/1");
    document->serverDigest = "d1";
    document->ready = 1;
    // The map key is the same string as the document's serverKey above; keep the two equal when
    // changing either.
    RF_GetApp()->autoSaveFileMap["https://127.0.0.1/files/1"] = R"({"user_id":"u","file_id":"f1"})";
  }
};

// Built on first use. Both benchmarks call it before their loops, so the setup is never timed.
bench_env& env() {
  static bench_env* e = new bench_env();
  return *e;
}

void BM_AddAutoSaveRecord(benchmark::State& state) {
  CRF_Document* document = env().document;
  for (auto _ : state) document->AddAutoSaveRecord();
}
BENCHMARK(BM_AddAutoSaveRecord)->Unit(benchmark::kMillisecond);

void BM_WriteEncryptSync(benchmark::State& state) {
  CRF_Document* document = env().document;
  const QByteArray target = QFile::encodeName(env().dir.path() + "/baseline.enc");
  for (auto _ : state) {
    // A new sink and creator for each pass, so every iteration writes the whole document from the
    // start.
    vl_memory_streamwriter sink;
    pdf_creator creator(document->GetPDFDocument());
    creator.set_sink(&sink);
    if (!creator.create(0)) state.SkipWithError("write failed");
    // The sink's bytes are copied into a QByteArray first, so that copy counts towards the
    // baseline.
    const QByteArray encrypted =
        RF_EncryptEncFile(QByteArray(reinterpret_cast<const char*>(sink.get_buffer()), sink.get_size()));
    // The same target is truncated and rewritten each time. Opening, writing, syncing and closing
    // are all inside the measured time.
    const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, encrypted.constData(), static_cast<size_t>(encrypted.size())) != encrypted.size())
      state.SkipWithError("file write failed");
    ::fsync(fd);
    ::close(fd);
  }
}
BENCHMARK(BM_WriteEncryptSync)->Unit(benchmark::kMillisecond);

}  // namespace
