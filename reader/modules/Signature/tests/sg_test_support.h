// Shared by the signature tests: a reader with a signature module slot,
// PDF files written by hand with incremental sections, and signatures made
// with a throw-away key through `openssl cms`.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "reader/framework/rf_handlers.h"
#include "reader/framework/tests/reader_test_home.h"
#include "reader/framework/rf_signature_status.h"
#include "reader/modules/Signature/sg_event_handler.h"
#include "reader/modules/Signature/sg_signed_revision.h"

namespace sg_test {

// Runs a program; true on exit code 0.
bool Run(const QString& program, const QStringList& args, QByteArray* out = nullptr);

// What the signature module gives the revision lists until the module
// itself is there.
class FakeSignatureModule : public IRF_Module, public ISG_SignedRevisionOwner, public IRF_SignatureStatus {
 public:
  ~FakeSignatureModule() override;
  void GetName(vl_bytestring& name) override;
  QMap<CRF_Document*, CSG_SignedRevisionList*>& SignedRevisionLists() override {
    return handler ? handler->SignedRevisionLists() : lists;
  }
  const QList<IRF_SignatureEntry*>* GetSignatureList(CRF_Document*) override { return nullptr; }
  bool IsBuildingSignatureList(CRF_Document*) override { return false; }
  IRF_DocEventHandler* GetSignatureEventHandler() override { return handler; }
  int IsFieldSignatureLocked(CRF_Document* document, const vl_widestring& name) override {
    return handler ? handler->IsFieldSignatureLocked(document, name) : 0;
  }
  QMap<CRF_Document*, CSG_SignedRevisionList*> lists;
  CSG_EventHandler* handler = nullptr;  // when a test installs one (the reader owns it)
};

// A file written object by object. Objects of a section are written in the
// order given; each section ends with its cross-reference data, a trailer
// and "%%EOF".
class PdfWriter {
 public:
  struct Section {
    std::vector<std::pair<int, std::string>> objects;  // written with headers
    // Written inside one object stream (then the data is a stream).
    std::vector<std::pair<int, std::string>> packed;
    int packedNumber = 0;
    bool omitN = false;     // the object stream has no "N"
    int claimedN = -1;      // an "N" other than the pair count
    bool xrefStream = false;
    int xrefNumber = 0;     // the cross-reference stream's own number
    // Extra table lines: number -> (offset, 'n' or 'f'), for redirects.
    std::map<int, std::pair<long, char>> extra;
    std::string trailerExtra;
    bool omitRoot = false;  // a trailer without "Root": the prefix alone has no catalog
  };
  // Writes the header and the first revision.
  explicit PdfWriter(const Section& first, int infoNumber = 5);
  void Append(const Section& section);
  // Offset of the last header of object `number` (-1 when absent).
  long OffsetOf(int number) const;

  std::string bytes;
  int size = 1;        // next free object number
  long lastXref = 0;
  std::vector<long> revisionEnds;
  std::map<int, long> offsets;  // object -> its latest header
  int root = 1;
  int info = 0;

 private:
  void Write(const Section& section, bool first);
};

// The value dictionary of a signature with room for a signature of up to
// 4096 bytes: patched by Sign once the revision is written.
std::string SignatureValue(const std::string& extra = std::string());

// A throw-away signer made with the openssl CLI in `dir`.
struct Signer {
  bool Make(const QString& dir);
  QString cert, key;
};

// Patches the ByteRange and Contents of the last placeholder value in the
// file's revision that ends at `end` with a detached CMS signature over the
// ranges; false when openssl fails.
// `content`, when given, turns the signed bytes into what is signed (an
// enveloping signature over their digest, for instance).
bool Sign(std::string& bytes, long end, const Signer& signer, const QString& dir,
          const QStringList& extra = QStringList(),
          const std::function<std::string(const std::string&)>& content = nullptr);

bool WriteFile(const QString& path, const std::string& bytes);
vl_widestring Wide(const QString& text);

// A reader with the fake signature module in its module table.
class SignatureTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  CRF_Document* Open(const std::string& bytes, const QString& name = QStringLiteral("doc.pdf"));
  QString Path(const QString& name) const { return home->Path(name); }

  std::unique_ptr<RF_TestHome> home;
  std::unique_ptr<RF_TestReader> reader;
  FakeSignatureModule* module = nullptr;  // owned by the reader
};

// The base form of most tests: catalog 1, pages 2, page 3, AcroForm 4,
// Info 5; fields are added by later sections.
PdfWriter::Section BaseForm(const std::string& fields = std::string());

// A section that adds signature field `field` with value `value` on page 3
// and rewrites the AcroForm with the given field list.
PdfWriter::Section SignatureSection(int field, int value, const std::string& fieldList);

}  // namespace sg_test
