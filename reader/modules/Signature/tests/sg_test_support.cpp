/*
 * Builds small PDF files byte by byte, signs them with the openssl tool and runs a reader around
 * them for the signature tests. A PdfWriter holds the growing file: each section becomes one
 * revision with its own cross-reference data, chained to the one before. Signing is a second step
 * on the finished bytes, since SignatureValue leaves fixed-width placeholders that Sign fills in
 * without moving anything. The fixture then writes such bytes into a temporary home and opens them
 * through the reader, and its TearDown releases everything in dependency order.
 */
#include "sg_test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <cstdio>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/document/rf_document.h"

// All entries are zero-initialised, so the table offers no module factory, and the tests insert
// the modules they want by hand.
const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {};
IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return nullptr; }
// Fontconfig loses a few blocks of its configuration when the toolkit first
// lays out text (outside our code); the leak checker is told to pass them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace sg_test {

bool Run(const QString& program, const QStringList& args, QByteArray* out) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, args);
  if (!process.waitForStarted(10000)) return false;
  // Closing the input gives the tool an end of file at once, so one that reads from it does not
  // sit waiting until the timeout.
  process.closeWriteChannel();
  if (!process.waitForFinished(30000)) {
    process.kill();
    process.waitForFinished();
    return false;
  }
  // The output is handed over even when the tool fails, with its error text mixed in, so a test
  // can print it. After a failed start or a timeout `out` is left untouched.
  if (out) *out = process.readAll();
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

FakeSignatureModule::~FakeSignatureModule() {
  for (CSG_SignedRevisionList* list : lists) delete list;
}

void FakeSignatureModule::GetName(vl_bytestring& name) { name = vl_bytestring("module_signature"); }

// An information number of 0 leaves "/Info" out of every trailer. The four bytes above 127 in the
// second line mark the file as binary.
PdfWriter::PdfWriter(const Section& first, int infoNumber) : info(infoNumber) {
  bytes = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  Write(first, true);
}

void PdfWriter::Append(const Section& section) { Write(section, false); }

// Gives the offset of the newest plain copy of an object. Packed objects are not recorded, so one
// that was only ever packed gives -1.
long PdfWriter::OffsetOf(int number) const {
  auto found = offsets.find(number);
  return found == offsets.end() ? -1 : found->second;
}

// Bodies go out first and their offsets are noted in the table, then the trailer entries are put
// together, and last comes the cross-reference data in one of two forms. The size only grows from
// revision to revision, as it must cover every number used so far.
void PdfWriter::Write(const Section& section, bool first) {
  std::map<int, std::pair<long, int>> table;  // number -> (offset or stream, type)
  std::map<int, int> packedIndex;
  for (const auto& [number, body] : section.objects) {
    offsets[number] = static_cast<long>(bytes.size());
    table[number] = {static_cast<long>(bytes.size()), 1};
    bytes += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    size = std::max(size, number + 1);
  }
  if (!section.packed.empty()) {
    std::string head, data;
    int index = 0;
    for (const auto& [number, body] : section.packed) {
      // The head holds pairs of object number and offset within the data. Objects 7 "true" and 8
      // "null" give the head "7 0 8 5 " and "/First 8", as "true" and its line feed take five
      // bytes.
      head += std::to_string(number) + " " + std::to_string(data.size()) + " ";
      data += body + "\n";
      // For a packed object the table keeps the number of the containing stream in place of a file
      // offset.
      table[number] = {section.packedNumber, 2};
      packedIndex[number] = index++;
      size = std::max(size, number + 1);
    }
    // A negative claimedN means the real count. Other values let a test state a count that does
    // not match the contents.
    const int count = section.claimedN >= 0 ? section.claimedN : static_cast<int>(section.packed.size());
    const std::string content = head + data;
    offsets[section.packedNumber] = static_cast<long>(bytes.size());
    table[section.packedNumber] = {static_cast<long>(bytes.size()), 1};
    bytes += std::to_string(section.packedNumber) + " 0 obj\n<< /Type /ObjStm " +
             (section.omitN ? std::string() : "/N " + std::to_string(count) + " ") + "/First " +
             std::to_string(head.size()) + " /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
             "\nendstream\nendobj\n";
    size = std::max(size, section.packedNumber + 1);
  }
  // Applied after the real objects, so a test can override a correct entry with a wrong offset or
  // mark it free.
  for (const auto& [number, place] : section.extra) table[number] = {place.first, place.second == 'n' ? 1 : 0};
  // The cross-reference stream is an object too, and its number has to be counted before "/Size"
  // is written into the trailer text.
  if (section.xrefStream) size = std::max(size, section.xrefNumber + 1);
  std::string trailer = "/Size " + std::to_string(size) + " ";
  if (!section.omitRoot) trailer += "/Root " + std::to_string(root) + " 0 R ";
  if (info) trailer += "/Info " + std::to_string(info) + " 0 R ";
  if (!first) trailer += "/Prev " + std::to_string(lastXref) + " ";
  trailer += section.trailerExtra;
  const long xref = static_cast<long>(bytes.size());
  if (first) table[0] = {0, 0};
  if (section.xrefStream) {
    // The stream lists itself, at the offset where it is about to be written.
    table[section.xrefNumber] = {xref, 1};
    std::string index, rows;
    for (const auto& [number, place] : table) {
      index += std::to_string(number) + " 1 ";
      const long value = place.first;
      // Each row is 1 + 4 + 2 bytes, high byte first, to match "/W [1 4 2]". A plain object at
      // offset 300 gives 01, 00 00 01 2C, 00 00. For a packed object the last field is its index
      // in the stream.
      rows += static_cast<char>(place.second);
      for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((value >> shift) & 0xFF);
      const int third = place.second == 2 ? packedIndex[number] : 0;
      rows += static_cast<char>((third >> 8) & 0xFF);
      rows += static_cast<char>(third & 0xFF);
    }
    bytes += std::to_string(section.xrefNumber) + " 0 obj\n<< /Type /XRef /W [1 4 2] /Index [" + index + "] " +
             trailer + "/Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows +
             "\nendstream\nendobj\n";
    offsets[section.xrefNumber] = xref;
  } else {
    bytes += "xref\n";
    for (const auto& [number, place] : table) {
      if (place.second == 2) continue;  // a classic table cannot name packed objects
      // Every object gets a subsection of its own, so gaps in the numbering need no care. The
      // entry after the subsection header is exactly 20 bytes long, as the format requires.
      char line[64];
      if (number == 0)
        std::snprintf(line, sizeof line, "0 1\n0000000000 65535 f \n");
      else
        std::snprintf(line, sizeof line, "%d 1\n%010ld %05d %c \n", number, place.first,
                      place.second == 0 ? 1 : 0, place.second == 0 ? 'f' : 'n');
      bytes += line;
    }
    bytes += "trailer\n<< " + trailer + ">>\n";
  }
  bytes += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
  // The next revision points here with "/Prev". The end recorded below is the length of the file
  // up to this revision, which is the `end` that Sign expects.
  lastXref = xref;
  revisionEnds.push_back(static_cast<long>(bytes.size()));
}

// The "/ByteRange" text must stay identical to the marker Sign searches for. The 8192 zeros
// reserve room for a signature of up to 4096 bytes.
std::string SignatureValue(const std::string& extra) {
  return "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /M (D:20261219101500+00'00') "
         "/ByteRange [0 0000000000 0000000000 0000000000] " +
         extra + " /Contents <" + std::string(8192, '0') + "> >>";
}

bool Signer::Make(const QString& dir) {
  cert = dir + "/signer.crt";
  key = dir + "/signer.key";
  return Run("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes",
                         "-keyout", key, "-out", cert, "-subj", "/CN=Test Signer/emailAddress=signer@example.test", "-days", "30"});
}

// Fills the last unfilled placeholder that begins at or before `end`, the end of the revision to
// be signed. On a late failure the bytes may already carry the new byte range. Passing `content`
// signs what that function returns instead of the real ranges, and `extra` adds openssl options.
bool Sign(std::string& bytes, long end, const Signer& signer, const QString& dir, const QStringList& extra,
          const std::function<std::string(const std::string&)>& content) {
  const std::string marker = "/ByteRange [0 0000000000 0000000000 0000000000]";
  const size_t range = bytes.rfind(marker, static_cast<size_t>(end));
  if (range == std::string::npos) return false;
  const size_t open = bytes.find("/Contents <", range);
  if (open == std::string::npos) return false;
  const size_t a = open + 10;                   // at "<"
  const size_t b = bytes.find('>', a) + 1;      // after ">"
  const size_t c = static_cast<size_t>(end) - b;
  char numbers[64];
  // With "<" at 1000, the 8192 digits and both brackets put b at 9194, and an end of 9500 leaves c
  // = 306. The padding keeps the text as long as the marker, so these offsets stay right after the
  // replacement.
  std::snprintf(numbers, sizeof numbers, "/ByteRange [0 %010zu %010zu %010zu]", a, b, c);
  bytes.replace(range, marker.size(), numbers);
  // Taken only after the byte range is filled in, because that text lies inside the signed bytes.
  const std::string signedBytes = bytes.substr(0, a) + bytes.substr(b, c);
  const QString in = dir + "/ranges.bin", out = dir + "/sig.der";
  if (!WriteFile(in, content ? content(signedBytes) : signedBytes)) return false;
  if (!Run("openssl", QStringList{"cms", "-sign", "-binary", "-outform", "DER", "-signer", signer.cert, "-inkey",
                                  signer.key, "-in", in, "-out", out} + extra))
    return false;
  QFile file(out);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray hex = file.readAll().toHex().toUpper();
  // The room is what lies between the brackets. A shorter signature leaves the remaining zeros as
  // padding, so the file length never changes.
  if (static_cast<size_t>(hex.size()) > b - a - 2) return false;
  bytes.replace(a + 1, static_cast<size_t>(hex.size()), hex.constData(), static_cast<size_t>(hex.size()));
  return true;
}

bool WriteFile(const QString& path, const std::string& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
}

vl_widestring Wide(const QString& text) { return vl_widestring::from_utf8(text.toUtf8().constData()); }

void SignatureTest::SetUp() {
  RF_EnsureTestApplication();
  home = std::make_unique<RF_TestHome>();
  ASSERT_TRUE(home->IsValid());
  RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("VellumReader"), home->Root() + QStringLiteral("/program"));
  reader = std::make_unique<RF_TestReader>();
  module = new FakeSignatureModule;
  reader->modules.insert("module_signature", module);
}

void SignatureTest::TearDown() {
  // The lists read the documents' files: they go first.
  if (module) {
    for (CSG_SignedRevisionList* list : module->lists) delete list;
    module->lists.clear();
    // The handler's lists go with the handler, before the documents.
    if (module->handler) {
      // The reader's list holds a plain pointer to the handler, so it is taken out before the
      // delete and the reader never meets a dead one.
      reader->docEventHandlers.removeAll(module->handler);
      delete module->handler;
      module->handler = nullptr;
    }
  }
  reader.reset();
  while (RF_GetApp()) RF_ReleaseApp();
  // The home goes last, as the opened files lie in it.
  home.reset();
}

CRF_Document* SignatureTest::Open(const std::string& bytes, const QString& name) {
  const QString path = Path(name);
  if (!WriteFile(path, bytes)) return nullptr;
  return reader->OpenDocument(Wide(path), 0);
}

// Object n stands at index n - 1, and tests rely on this when they replace a body, for example
// index 2 for the page.
PdfWriter::Section BaseForm(const std::string& fields) {
  PdfWriter::Section section;
  section.objects = {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>"},
                     {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                     {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"},
                     {4, "<< /Fields [" + fields + "] >>"},
                     {5, "<< /Producer (test) >>"}};
  return section;
}

// Made to be appended to a base form: it writes object 4 anew, so `fieldList` has to name all
// fields that should remain, not just the new one. The zero rectangle makes the signature
// invisible.
PdfWriter::Section SignatureSection(int field, int value, const std::string& fieldList) {
  PdfWriter::Section section;
  section.objects = {{value, SignatureValue()},
                     {field, "<< /FT /Sig /T (sig" + std::to_string(field) + ") /V " + std::to_string(value) +
                                 " 0 R /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R /F 132 >>"},
                     {4, "<< /Fields [" + fieldList + "] /SigFlags 3 >>"}};
  return section;
}

}  // namespace sg_test
