// Signing a form: the placeholders and the in-place patch, the signed file
// checked by pdfsig, `openssl cms -verify`, qpdf and our verifier, token
// signatures on SoftHSM2, RFC 3161 time stamps from a loopback TSA checked
// by `openssl ts -verify`, and the failure paths that must leave the earlier
// file and the open document as they were.
#include <gtest/gtest.h>
#include <json/json.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstring>
#include <memory>
#include <string>

#include "engine/base/vl_memory.h"
#include "engine/font/pdf_cmap.h"
#include "engine/font/pdf_font.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_parser.h"
#include "engine/pdf/tests/manual_document.h"
#include "engine/base/vl_stream.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_preferences.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/security/rf_certificate.h"
#include "reader/framework/security/rf_pkcs11.h"
#include "reader/framework/security/rf_seal.h"
#include "reader/framework/security/tests/security_test_support.h"
#include "reader/framework/signature/rf_signature_settings.h"
#include "reader/framework/tests/doc_test_support.h"
#include "reader/framework/tests/reader_test_home.h"
#include "reader/framework/tests/writer_form.h"
#include "reader/modules/Signature/sg_annot_handler.h"
#include "reader/modules/Signature/sg_apply.h"
#include "reader/modules/Signature/sg_event_handler.h"
#include "reader/modules/Signature/sg_module.h"
#include "reader/modules/Signature/sg_tools.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/records/crf_modify_record_list.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_sigfield.h"
#include "engine/graphics/vl_dib.h"
#include "reader/modules/Signature/sg_signature.h"
#include "reader/modules/Signature/sg_signature_dict.h"
#include "reader/modules/Signature/sg_signature_handler.h"
#include "reader/modules/Signature/sg_revision_compare.h"
#include "reader/modules/Signature/sg_signing.h"
#include "reader/modules/Signature/sg_verify_result.h"
#include "reader/modules/JavaScript/js_runtime.h"
#include "reader/modules/Signature/tests/sg_added_update.h"
#include "reader/modules/Signature/tests/sg_pdflib_form.h"
#include "reader/modules/Signature/tests/sg_writer_form.h"

// The reader's module table with the signature module in its seventh slot.
const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {nullptr, nullptr, nullptr, nullptr,
                                                              nullptr, nullptr, &CSG_Module::Create};
// Hands back no handler whatever document is passed, so link annotations get no handler of their
// own in this test binary. The signature module is the one module the factory table above fills
// in, and the tests drive annotations through its handlers.
IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return nullptr; }

namespace {

using sec_test::read_file;
using sec_test::run;
using sec_test::write_file;

// RSA and EC signers under an intermediate, and an RSA time-stamp authority.
const char* const kPkiScript = R"(set -e
cat > ext.cnf <<'X'
[ca]
basicConstraints=critical,CA:TRUE
keyUsage=critical,keyCertSign,cRLSign
[leaf]
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,nonRepudiation
[tsa]
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=critical,timeStamping
X
openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 3650 -subj "/CN=Signing Root" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout inter.key -out inter.csr -subj "/CN=Signing Intermediate" 2>/dev/null
openssl x509 -req -in inter.csr -CA root.pem -CAkey root.key -CAcreateserial -days 3000 -extfile ext.cnf \
  -extensions ca -out inter.pem 2>/dev/null
leaf() {
  openssl req -new -key "$1.key" -out "$1.csr" -subj "/CN=$1" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 365 -extfile ext.cnf \
    -extensions "$3" -out "$1.pem" 2>/dev/null
}
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa.key 2>/dev/null
leaf rsa inter leaf
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.key 2>/dev/null
leaf ec inter leaf
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out tsa.key 2>/dev/null
leaf tsa root tsa
# An expired signer under the intermediate, and a self-signed stranger.
mkdir -p newcerts; : > index.txt; echo 1000 > serial
cat > ca.cnf <<'X'
[ ca ]
default_ca = inter_ca
[ inter_ca ]
dir = .
database = ./index.txt
new_certs_dir = ./newcerts
certificate = ./inter.pem
private_key = ./inter.key
serial = ./serial
default_md = sha256
policy = any
unique_subject = no
[ any ]
commonName = supplied
[ leaf ]
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,nonRepudiation
X
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out old.key 2>/dev/null
openssl req -new -key old.key -out old.csr -subj "/CN=old" 2>/dev/null
openssl ca -config ca.cnf -batch -notext -extensions leaf -startdate 20000101000000Z -enddate 20010101000000Z \
  -in old.csr -out old.pem 2>/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -keyout stranger.key -out stranger.pem -days 30 -subj "/CN=stranger" 2>/dev/null
echo 01 > tsa_serial
cat > tsa.cnf <<'X'
[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
dir = .
serial = ./tsa_serial
crypto_device = builtin
signer_cert = ./tsa.pem
signer_key = ./tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256
accuracy = secs:1
ess_cert_id_alg = sha256
X
)";

// Holds the folder of the generated test keys and certificates. Build writes the shell script into
// that folder and runs it there, because the script names its files relatively. The script starts
// with set -e, so the first failing openssl call ends it and Build returns false. The fixture
// keeps that result and asserts it before each test.
struct Pki {
  bool Build(const QString& folder) {
    // Set before anything is written, since both the script's location and its working directory
    // are taken from this member. It stays set when the build fails, so Path still yields names
    // then, only without files behind them.
    dir = folder;
    return write_file(dir + "/make.sh", kPkiScript) && run("sh", {"make.sh"}, dir);
  }
  // A plain join that does not look whether the file exists. A wrong name therefore shows up
  // later, where a certificate or key is loaded or a tool is run on it.
  QString Path(const QString& name) const { return dir + "/" + name; }
  QString dir;
};

// A one-page form: text field "name" (5) and signature field "sig" (6),
// then `extra` objects from number 7 on (their references go into the
// page's "Annots" and the form's "Fields" when `fields` says so).
std::string FormBytes(const std::vector<std::string>& extra = {}, const std::string& sigExtra = std::string(),
                      const std::string& pageExtra = std::string(), bool withInfo = false) {
  // The one reference string goes unchanged into both the page's Annots and the form's Fields.
  // With two extra objects it reads "5 0 R 6 0 R 7 0 R 8 0 R", so an extra that is no field, such
  // as an appearance stream, must be taken out of the finished bytes by the test that adds it.
  std::string refs = "5 0 R 6 0 R";
  // The six fixed objects take numbers 1 to 6, so the extra at index i becomes object 7 + i. The
  // third extra, index 2, is object 9.
  for (size_t i = 0; i < extra.size(); ++i) refs += " " + std::to_string(7 + i) + " 0 R";
  // An object's number is its position here plus one. Tests rely on these numbers in their own
  // object texts: 3 is the page that /P points at, 5 the text field, 6 the signature field. A new
  // fixed object placed among them would shift the rest, and every literal reference with it.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + refs + "] " + pageExtra + " >>",
      "<< /Fields [" + refs + "] /DA (/Helv 0 Tf 0 g) >>",
      "<< /FT /Tx /T (name) /V (Ada) /Type /Annot /Subtype /Widget /Rect [50 700 250 720] /P 3 0 R >>",
      "<< /FT /Sig /T (sig) /Type /Annot /Subtype /Widget /Rect [300 600 500 660] /F 4 /P 3 0 R " + sigExtra + " >>",
  };
  objects.insert(objects.end(), extra.begin(), extra.end());
  TestPdf pdf;
  pdf.objects = objects;
  if (!withInfo) return pdf.Build(1);
  // The Info dictionary is added after the extras and so takes the next free number. With no
  // extras it is object 7. Put in earlier it would shift the numbers of the extras, which their
  // callers have already written into other objects.
  const int info = pdf.Add("<< /Producer (test) >>");
  return pdf.Build(1, "/Info " + std::to_string(info) + " 0 R");
}

// The registry is built by the lambda on the first call and then reused by each later
// verification. It is allocated once and deliberately kept until the process ends, so no
// verification can meet handlers that a static destructor has already taken down.
const CSG_SignatureHandlerRegistry& Registry() {
  static CSG_SignatureHandlerRegistry* registry = [] {
    auto* r = new CSG_SignatureHandlerRegistry;
    r->RegisterHandlers();
    return r;
  }();
  return *registry;
}
// Has the shape the verify hook asks for, but drops the module and the number it is given. A test
// may thus call Verify(nullptr, 0) or Verify(module, 0) and get the same check through the shared
// registry, with false as the last argument each time.
int VerifyWithRegistry(CSG_SignatureDict* dict, IRF_Module*, int) { return SG_VerifySignature(dict, Registry(), false); }

// One call of the host callback as the reader made it. The tests look at the name to find the
// event and at the arguments for its JSON text, which arrives as a single string.
struct HostEvent {
  QString name;
  QStringList arguments;
};
// The data pointer is the address of the fixture's events vector, handed over with
// SetHostCallback. The cast holds only as long as that registration passes exactly this vector
// type. Entries are appended in call order, so the last element is the newest event.
void RecordEvent(void* data, const QString& name, const QStringList& arguments) {
  static_cast<std::vector<HostEvent>*>(data)->push_back({name, arguments});
}

// The settings the next signing will read. Tests change this global directly, and SetUp puts the
// defaults back so that a URL of one test's server, which is gone by then, is not asked by the
// next test.
SG_TimestampSettings g_timestamp;
// Copies the global at the moment of the call, so a test may change the URL between two signings
// without registering the source again. It returns true even for an empty URL. The URL itself then
// decides whether an authority is asked.
bool TestTimestampSettings(SG_TimestampSettings& out) {
  out = g_timestamp;
  return true;
}

// Counts the writes that may still succeed. A negative value never fails, 0 fails the next write,
// and a positive value is counted down by FailingWriter. The default of -1 makes the writer a
// plain pwrite.
int g_failWritesAfter = -1;
// With the counter at 1, the first call lowers it to 0 and writes, and the second call returns
// false without touching the file. That is how a test reaches the state in which one region of the
// signature has been written and the other has not.
bool FailingWriter(int fd, const void* bytes, size_t length, int64_t offset) {
  if (g_failWritesAfter == 0) return false;
  if (g_failWritesAfter > 0) --g_failWritesAfter;
  // A short write counts as a failure too, because pwrite may return fewer bytes than asked for.
  // The cast to ssize_t keeps the comparison signed, so the error value -1 is not taken for a huge
  // length.
  return ::pwrite(fd, bytes, length, static_cast<off_t>(offset)) == static_cast<ssize_t>(length);
}

// Title and text of each warning in the order shown. Tests compare its size, so it must be cleared
// before the step under test when an earlier step may have warned.
std::vector<std::pair<QString, QString>> g_warnings;
void RecordWarning(CRF_Reader*, const QString& title, const QString& text) { g_warnings.push_back({title, text}); }
// The text of the latest question; an earlier one is overwritten. Its title is not kept. The
// answer given to the asker is the global below it, true unless a test sets it to false.
QString g_question;
bool g_answer = true;
bool RecordQuestion(CRF_Reader*, const QString&, const QString& text) {
  g_question = text;
  return g_answer;
}
// The seal reader of the unlock path with a password source that answers
// with one PIN and counts the questions.
class ScriptedSealReader : public IRF_SealReader, public IRF_PasswordSource {
 public:
  // Takes the store as a plain pointer and never frees it. The reader that owns the store must
  // therefore outlive this object, which the token test gets by keeping it as a local variable
  // inside the test body.
  ScriptedSealReader(CRF_SealStore* sealStore, std::string pin) : store(sealStore), answer(std::move(pin)) {}
  int32_t GetSealSources() const override { return 7; }
  QString GetUserIdentity() const override { return QString(); }
  // Both cache switches answer true, and the token test depends on that: the first Unlock asks for
  // the PIN, the second finds it in the store, and the counter of questions stays at 1.
  bool GetCacheUserPass() const override { return true; }
  bool GetCachePassForOthers() const override { return true; }
  quintptr GetHostWindowId() const override { return 0; }
  QWidget* GetMainWidget() const override { return nullptr; }
  void SendHostEvent(const QString&, const QStringList&) override {}
  CRF_SealStore* GetSealStore() override { return store; }
  // The object plays both parts, seal reader and password source, so the PIN it hands out and the
  // count of questions sit in the same place as the store they belong to.
  IRF_PasswordSource* GetPasswordSource() override { return this; }
  bool AskPassword(const QString&, QWidget*, std::string* password) override {
    // Counted before answering and never reset, so a test reads the total since construction. The
    // answer is the same each time and the call never reports a cancel. A wrong PIN is tried by
    // putting it into the store's cache instead.
    ++asked;
    *password = answer;
    return true;
  }
  void ShowMessage(const QString&) override {}
  CRF_SealStore* store;
  std::string answer;
  int asked = 0;
};

// Creation and destruction are registered as a pair: what this new allocates is released by the
// delete in DestroyStore, and neither side is left to a default that might allocate in another
// way. The reader argument is not needed, as the store is built on a null one.
CRF_SealStore* CreateStore(CRF_Reader*) { return new CRF_SealStore(nullptr); }
void DestroyStore(CRF_SealStore* store) { delete store; }

// Fixture for all signing tests. The keys are made once per suite, while reader, application, home
// folder and host are made afresh for each test, so no test sees the documents or settings of
// another. Signing goes straight through the signature dictionary here; the derived ModuleTest
// adds the dialog and the page views.
class SigningTest : public ::testing::Test {
 public:
  // Generating several RSA keys is slow, so it happens once per suite. The derived suites inherit
  // this function, and the test framework calls it again for each of them, which is why it assigns
  // new objects to the static members instead of filling them only once.
  static void SetUpTestSuite() {
    folder = std::make_unique<QTemporaryDir>();
    pki = std::make_unique<Pki>();
    // The tool check comes first, so without openssl the script is not started and built stays
    // false. The folder has to exist before this line, as Build writes its script into it.
    built = sec_test::have_tool("openssl") && pki->Build(folder->path());
  }
  static void TearDownTestSuite() {
    pki.reset();
    folder.reset();
  }

 protected:
  // The order matters: the home folder must exist before the application starts in it, the trust
  // store before the host that points at it, and the hooks before the actions that call them. An
  // assertion here ends only this function, which is why derived fixtures have to ask afterwards
  // whether it got through.
  void SetUp() override {
    SEC_REQUIRE_TOOL("openssl");
    // Makes each test fail at once when the certificates could not be made. Without it the tests
    // would run on and report missing files in confusing places.
    ASSERT_TRUE(built);
    RF_EnsureTestApplication();
    home = std::make_unique<RF_TestHome>();
    RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("VellumReader"), home->Root() + "/program");
    // The reader trusts the root (verification and time-stamp replies).
    QDir().mkpath(home->Root() + "/program/certs");
    // The root is provided twice, as a file under the program folder and in the store given to the
    // host. Only the root is trusted in either place, so a signer under the intermediate verifies
    // only when the signature itself carries the intermediate.
    QFile::copy(pki->Path("root.pem"), home->Root() + "/program/certs/cacert.pem");
    trust = X509_STORE_new();
    X509* root = sec_test::load_cert(pki->Path("root.pem"));
    // X509_STORE_add_cert takes a reference of its own, so the local one is released right after
    // it. Without that release each test would leave one certificate behind.
    X509_STORE_add_cert(trust, root);
    X509_free(root);
    // The host keeps a bare pointer to the store. TearDown must therefore take the host scope down
    // before it frees the store, and it does so in that order.
    host.trust = trust;
    host.app_folder = home->Root() + "/program";
    host.data_folder = home->Root() + "/data";
    scope = std::make_unique<sec_test::host_scope>(&host);
    // Installed before the reader is made, so at whatever moment the reader first wants its seal
    // store it gets one from CreateStore. The two middle slots stay empty.
    RF_SetSealStoreHooks({&CreateStore, nullptr, nullptr, &DestroyStore});
    reader = std::make_unique<RF_TestReader>();
    // The application is told which reader is active. TearDown has to clear this pointer again
    // before the reader goes, as it does not own the reader.
    RF_GetApp()->activeReader = reader.get();
    // From here on each host event lands in the fixture's vector. The reader keeps only the
    // address, so the vector must not be replaced by another one during a test; clear() is fine
    // and is what the tests use between rounds.
    reader->SetHostCallback(&RecordEvent, &events);
    // Keeps signing from uploading the document. Tests of the upload set it to 1 and give the
    // document a URL.
    reader->autoSaveWhenSign = 0;
    module = SG_GetModule(reader.get());
    ASSERT_NE(module, nullptr);
    // A borrowed pointer into the module. It is valid only while the module lives, so a test that
    // deletes the module must not use SignatureEntry afterwards.
    handler = module->eventHandler;
    // Verification without network checks (the test PKI names no responders).
    SG_SetVerifyHook(&VerifyWithRegistry);
    g_timestamp = {};
    SG_SetTimestampSettingsSource(&TestTimestampSettings);
    // Messages are recorded, never shown.
    g_warnings.clear();
    // The first slot, the dialog itself, stays empty, because tests of this fixture sign without
    // one. ModuleTest puts its scripted dialog there and keeps the two recorders.
    SG_SetDialogHooks({nullptr, &RecordWarning, &RecordQuestion});
  }
  // Takes everything down in the reverse sense of SetUp. The hooks go first so no closing document
  // calls into a recorder, then the documents and the reader, then the seals, the host and the
  // store it points at, and last the application and its folder.
  void TearDown() override {
    SG_SetTimestampSettingsSource(nullptr);
    SG_SetDialogHooks({});
    SG_SetRegionWriter(nullptr);
    SG_SetReaderWindowHooks({});
    SG_SetVerifyHook(nullptr);
    // The counter is a global and would otherwise make the first writes of the next test that
    // installs FailingWriter fail at a place nobody chose.
    g_failWritesAfter = -1;
    // Guards the case in which SetUp ended before a reader was made. The loop below it closes the
    // first document each time, as closing takes a document out of the list and an index running
    // through the list would skip every second one.
    if (reader) {
      while (!reader->documents.isEmpty()) reader->CloseDocument(reader->documents.first());
      // Cleared before the reader is destroyed, so the application is never left pointing at a
      // freed reader. The application itself may be missing when SetUp did not get that far.
      if (RF_GetApp()) RF_GetApp()->activeReader = nullptr;
      reader.reset();
    }
    // Signing parameters hold seals as plain pointers, and those parameters belong to documents.
    // The seals may be freed only now that all documents are closed.
    seals.clear();
    RF_SetSealStoreHooks({});
    // The provider is released while the host scope is still in place, and the scope goes before
    // the store is freed, because the host still names that store.
    RF_ReleaseSecurityProvider();
    scope.reset();
    if (trust) X509_STORE_free(trust);
    trust = nullptr;
    RF_ReleaseApp();
    home.reset();
  }

  // A software seal of the signer with the intermediate and the root as CAs.
  CRF_Seal* SoftwareSeal(const QString& name, int extraCopies = 0) {
    // Builds the seal from the PEM files of the named signer and keeps ownership in the fixture's
    // vector, so the returned pointer stays good until TearDown. The loop runs extraCopies + 1
    // times: 0 gives one intermediate and one root, 8 gives nine of each, and -1 gives none at
    // all.
    auto seal = std::make_unique<CRF_Seal>(sec_test::wide(name), RF_SEAL_LOCAL);
    seal->certificate = sec_test::load_cert(pki->Path(name + ".pem"));
    seal->private_key = sec_test::load_key(pki->Path(name + ".key"));
    seal->ca_certificates = sk_X509_new_null();
    // -1: the certificate alone.
    for (int i = 0; i <= extraCopies; ++i) {
      // The stack takes over each pointer pushed, so each round loads the certificates anew.
      // Pushing one loaded certificate several times would have it freed several times with the
      // seal.
      sk_X509_push(seal->ca_certificates, sec_test::load_cert(pki->Path("inter.pem")));
      sk_X509_push(seal->ca_certificates, sec_test::load_cert(pki->Path("root.pem")));
    }
    seals.push_back(std::move(seal));
    return seals.back().get();
  }

  // The seal of a PKCS#12 file of the signer with the intermediate and the
  // root, opened as the seal store opens key files.
  CRF_Seal* PfxSeal(const QString& name) {
    // Goes the long way through openssl's PKCS#12 export, so the order of the CA certificates in
    // the seal is the one OpenPfx produces and not one set by the test. Any failing step returns
    // null. The callers assert on that before they sign.
    const QString pfx = home->Path(name + ".p12");
    QByteArray chain = read_file(pki->Path("inter.pem")) + read_file(pki->Path("root.pem"));
    if (!write_file(home->Path("chain.pem"), chain) ||
        !run("openssl", {"pkcs12", "-export", "-in", pki->Path(name + ".pem"), "-inkey", pki->Path(name + ".key"),
                         "-certfile", home->Path("chain.pem"), "-passout", "pass:s3al-pass", "-out", pfx}))
      return nullptr;
    auto seal = std::make_unique<CRF_Seal>(sec_test::wide(name), RF_SEAL_LOCAL);
    const QByteArray bytes = read_file(pfx);
    // The file's bytes must be in the seal before OpenPfx is called, since that call is given only
    // the password. The password matches the one passed to the export above.
    if (!seal->key_file_bytes.append_bytes(bytes.constData(), static_cast<uint32_t>(bytes.size())) ||
        !seal->OpenPfx("s3al-pass"))
      return nullptr;
    seals.push_back(std::move(seal));
    return seals.back().get();
  }

  // Writes the bytes into the test's home folder, opens them and makes the document the current
  // one. An existing file of the same name is overwritten, which is why tests with several open
  // documents give each its own name. Null means the file could not be written or opened.
  CRF_Document* OpenForm(const QString& name = QStringLiteral("form.pdf"), const std::string& bytes = FormBytes()) {
    const QString path = home->Path(name);
    if (!write_file(path, QByteArray::fromStdString(bytes))) return nullptr;
    CRF_Document* document = reader->OpenDocument(sec_test::wide(path), 0);
    // Signing replaces the current document by the signed one, and the tests then ask the reader
    // for it. The index is therefore set here, and only when opening worked, so a failed open
    // leaves the former current document in place.
    if (document) reader->currentDocument = reader->IndexOfDocument(document);
    return document;
  }
  // Finds an entry by the field's full name. The entries belong to the document's list, and a
  // successful signing reopens the document, so a pointer got before signing must not be used
  // after it; the tests look the entry up again in the current document. Null means there is no
  // list or no such field.
  CSG_Signature* SignatureEntry(CRF_Document* document, const char16_t* name = u"sig") {
    CSG_SignatureList* list = handler->GetSignatureList(document);
    if (!list) return nullptr;
    for (CSG_Signature* entry : list->entries)
      if (entry->fullName == vl_widestring(vl_widestring_view(name))) return entry;
    return nullptr;
  }
  // Prepares the value the way the signing step does and applies it.
  int Sign(CRF_Document* document, CRF_Seal* seal, const QString& output, int certify = 0, int permission = -1,
           const char16_t* field = u"sig") {
    // Fills in name, reason and serial, attaches fresh parameters and applies them. The result is
    // 1 for a signed and reopened file and 0 for a failed one. After a 1 the document passed in
    // has been replaced, and the test goes on with the reader's current document.
    CSG_Signature* entry = SignatureEntry(document, field);
    // -1 keeps a missing field apart from the 0 of a signing that was tried and failed. A test
    // expecting 0 would otherwise pass on a misspelt field name.
    if (!entry) return -1;
    CSG_SignatureDict* dict = entry->GetSignatureDict();
    const vl_widestring signer(vl_widestring_view(u"Dr. Ada Byron"));
    dict->SetString("Name", &signer);
    const vl_widestring reason(vl_widestring_view(u"Approved"));
    dict->SetString("Reason", &reason);
    const vl_bytestring serial("0A1B");
    // The upload tests look for exactly this serial in the address the file is sent to, so both
    // places have to change together.
    dict->SetSerialNumber(&serial);
    // New parameters for each signing, so nothing of an earlier attempt is carried along. The seal
    // is only borrowed from the fixture's vector.
    dict->params = std::make_unique<CSG_SigningParams>();
    dict->params->seal = seal;
    dict->params->certify = certify;
    // -1 asks for no permission entry at all. With certify at 1 the values 1 to 3 are the DocMDP
    // level, as the certification tests use them.
    dict->params->permission = permission;
    pdf_datetime now;
    now.set_now();
    return dict->Apply(sec_test::wide(output), nullptr, now);
  }
  std::string Pdfsig(const QString& file) {
    // The certificate database is made on the first call of a test and reused by the later ones,
    // because certutil would otherwise run anew for each report. It lies in the test's home folder
    // and goes with it.
    const QString db = home->Root() + "/nssdb";
    if (!QDir(db).exists()) {
      QDir().mkpath(db);
      run("certutil", {"-N", "-d", "sql:" + db, "--empty-password"});
      // Registers the test root as a trusted authority. Without it pdfsig could still find the
      // signature valid but would not report the certificate as trusted, which one of the tests
      // asks for.
      run("certutil", {"-A", "-d", "sql:" + db, "-n", "root", "-t", "CT,C,C", "-i", pki->Path("root.pem")});
    }
    QByteArray out;
    // The exit status is ignored on purpose: the callers search the printed text. An empty report
    // therefore makes their searches fail and is printed with the failure.
    run("pdfsig", {"-nssdir", "sql:" + db, file}, QString(), &out);
    return out.toStdString();
  }
  // The ranges and the DER of the file's signature, written for the oracles.
  bool ExtractSignature(const QByteArray& file, QString& ranges, QString& der, long* range = nullptr) {
    // Searches from the end, so in a file signed twice it takes the last range in the file. For
    // "[0 60000 80482 19518]" the three numbers are a = 60000, b = 80482 and c = 19518; the
    // leading 0 is part of the pattern, and a range not starting there is refused.
    const int at = file.lastIndexOf("/ByteRange");
    long a = 0, b = 0, c = 0;
    if (at < 0 || std::sscanf(file.constData() + at, "/ByteRange [0 %ld %ld %ld]", &a, &b, &c) != 3) return false;
    if (range) range[0] = a, range[1] = b, range[2] = c;
    ranges = home->Path("ranges.bin");
    der = home->Path("signature.der");
    // The gap between the two pieces includes the angle brackets. With a = 60000 and b = 80482 the
    // hex starts at 60001 and is 80482 - 60000 - 2 = 20480 digits long, which decodes to 10240
    // bytes.
    QByteArray value = QByteArray::fromHex(file.mid(static_cast<int>(a) + 1, static_cast<int>(b - a - 2)));
    // The padding after the DER object goes by the object's own length: a
    // signature whose last byte is zero must keep it.
    if (value.size() < 2 || static_cast<uint8_t>(value[0]) != 0x30) return false;
    // Reads the DER length by hand. A first byte below 0x80 is the length itself; otherwise its
    // low seven bits count the length bytes that follow. The header 30 82 0A 10 gives two such
    // bytes, the length 0x0A10 = 2576 and a header of 4, so 2580 bytes are kept.
    int length = static_cast<uint8_t>(value[1]);
    int header = 2;
    if (length & 0x80) {
      const int digits = length & 0x7F;
      // Zero length bytes would be the indefinite form, which has no length to cut by, and more
      // than three could not belong to a value of this size. The last condition keeps the loop
      // from reading past the buffer.
      if (digits < 1 || digits > 3 || value.size() < 2 + digits) return false;
      length = 0;
      for (int i = 0; i < digits; ++i) length = (length << 8) | static_cast<uint8_t>(value[2 + i]);
      header += digits;
    }
    // A length that runs past the decoded bytes means the value was cut or is no DER, and
    // truncating to it would keep the padding.
    if (header + length > value.size()) return false;
    value.truncate(header + length);
    // The ranges file is the two signed pieces joined without the gap, which is exactly the
    // content the detached signature covers. The second file holds the bare DER. Both names are
    // fixed, so a second call in a test overwrites the first pair.
    return write_file(ranges, file.left(static_cast<int>(a)) + file.mid(static_cast<int>(b), static_cast<int>(c))) &&
           write_file(der, value);
  }
  // Walks from the newest event back and returns the first one that parses, so after several
  // signings the last result is seen. Without such an event the value is null. A member read from
  // it is null again and converts to false or an empty string, so a test that must prove the event
  // exists asks for isObject or a member.
  Json::Value Finished() {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (it->name != "signatureFinished" || it->arguments.size() != 1) continue;
      Json::Value value;
      Json::CharReaderBuilder builder;
      std::string errors;
      const std::string text = it->arguments[0].toStdString();
      std::unique_ptr<Json::CharReader> json(builder.newCharReader());
      if (json->parse(text.data(), text.data() + text.size(), &value, &errors)) return value;
    }
    return Json::Value();
  }

  static std::unique_ptr<QTemporaryDir> folder;
  static std::unique_ptr<Pki> pki;
  // False until the script has run through. It is static like the folder, as it describes the keys
  // shared by the suite and not the state of one test.
  static bool built;
  std::unique_ptr<RF_TestHome> home;
  sec_test::fake_host host;
  std::unique_ptr<sec_test::host_scope> scope;
  // Owned by the fixture and lent to the host. It starts as null, so TearDown can run after a
  // SetUp that stopped before creating it.
  X509_STORE* trust = nullptr;
  std::unique_ptr<RF_TestReader> reader;
  CSG_Module* module = nullptr;
  CSG_EventHandler* handler = nullptr;
  std::vector<HostEvent> events;
  // Owns each seal a test makes, in a vector of unique pointers so that adding one never moves the
  // seals already handed out as plain pointers.
  std::vector<std::unique_ptr<CRF_Seal>> seals;
};
std::unique_ptr<QTemporaryDir> SigningTest::folder;
std::unique_ptr<Pki> SigningTest::pki;
bool SigningTest::built = false;

// A file of `length` bytes whose Contents placeholder starts at `at`.
std::string PaddedFile(size_t at, size_t length) {
  // Builds a small, complete PDF with classic cross-reference table in which the opening
  // parenthesis of Contents falls on a chosen offset and the file has a chosen length. Exact
  // positions let the patch test state each expected number outright.
  const std::string head = "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                           "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
  const std::string value_start = "3 0 obj\n<< /Type /Sig /Contents ";
  std::string out = head + "%";
  // Fills a comment line so that object 3 starts value_start.size() bytes before the wanted
  // offset; the final 1 makes room for the newline. The parenthesis written after value_start then
  // lands on it exactly. The offset must exceed the head and value_start together, or the unsigned
  // subtraction wraps.
  out.append(at - out.size() - value_start.size() - 1, 'x');
  out += "\n";
  const size_t value_offset = out.size();
  // Both entries are written as strings in parentheses and have the full width of their final
  // content. The patch later overwrites them in place with a hex string and an array, and no other
  // byte of the file has to move.
  out += value_start + "(" + std::string(kSG_ContentsSize, '0') + ") /ByteRange (" + kSG_ByteRangePlaceholder +
         ") >>\nendobj\n";
  const std::string tail_fixed = "xref\n0 4\n0000000000 65535 f \n";
  char lines[128];
  // Object 1 starts at 9, right behind the nine bytes of "%PDF-1.7" and its newline. The other two
  // offsets are measured in the text built so far, and none of them is changed by the padding that
  // follows, as that comes after all objects.
  std::snprintf(lines, sizeof lines, "%010zu 00000 n \n%010zu 00000 n \n%010zu 00000 n \n", size_t{9},
                head.find("2 0 obj"), value_offset);
  std::string tail = tail_fixed + lines + "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n";
  const std::string eof = "\n%%EOF\n";
  // Padding comment before the cross-reference table brings the length.
  const size_t xref_digits = 5;
  // What is left of the length after the fixed parts; the last 2 are the percent sign and the
  // newline of the padding comment. The table's offset is counted as five digits, so the function
  // suits files whose table starts between 10000 and 99999.
  const size_t padding = length - out.size() - tail.size() - xref_digits - eof.size() - 2;
  out += "%" + std::string(padding, 'y') + "\n";
  const size_t xref = out.size();
  out += tail + std::to_string(xref) + eof;
  return out;
}

TEST_F(SigningTest, patch_writes_the_byte_range_and_the_hex_signature_into_the_placeholders) {
  // With the parenthesis at 60000 and a length of 100000, the range can be worked out by hand:
  // 60000 bytes before the value, 20482 for the value with its brackets, and 19518 after it.
  std::string file = PaddedFile(60000, 100000);
  ASSERT_EQ(file.size(), 100000u);
  ASSERT_EQ(file.substr(60000, 2), "(0");
  CSG_SignatureDict* dict = CSG_SignatureDict::GetOrCreate(nullptr);
  // The dictionary is made without a document, so it is given the number of the signature object
  // in the padded file. The patch looks for its placeholders by way of that object.
  dict->value->objnum = 3;
  dict->params = std::make_unique<CSG_SigningParams>();
  dict->params->seal = SoftwareSeal("rsa");
  size_t contentsAt = 0, rangeAt = 0;
  const std::string before = file;
  // Works on the buffer itself and reports through the two references where Contents and ByteRange
  // start. The copy taken just before is the measure for what it may have changed.
  ASSERT_TRUE(dict->PatchByteRange(reinterpret_cast<uint8_t*>(file.data()), file.size(), contentsAt, rangeAt));
  // The borrowed number is taken away again before the dictionary is deleted, as no document holds
  // this value as its object 3.
  dict->value->objnum = 0;
  delete dict;
  EXPECT_EQ(contentsAt, 60000u);
  EXPECT_EQ(file.size(), 100000u);
  // 80482 is 60000 plus 20480 digits plus the two brackets, and 19518 is 100000 - 80482. The text
  // takes 21 characters and is filled with 15 blanks to the 36 of the placeholder, because a
  // shorter value would leave remains of the placeholder behind it.
  EXPECT_EQ(file.substr(rangeAt, 36), "[0 60000 80482 19518]" + std::string(15, ' '));
  EXPECT_EQ(file[60000], '<');
  EXPECT_EQ(file[80481], '>');
  // Only the two regions differ.
  for (size_t i = 0; i < file.size(); ++i) {
    // Compares each byte with the copy. Differences may lie only in the 36 bytes of the range or
    // between 60000 and 80481 inclusive, so a write that is off by a single byte is reported with
    // its position.
    if (file[i] != before[i]) {
      ASSERT_TRUE((i >= rangeAt && i < rangeAt + 36) || (i >= 60000 && i <= 80481)) << i;
    }
  }
  // The hex is the DER of one PKCS#7 object, then zeros to the ">".
  const std::string hex = file.substr(60001, kSG_ContentsSize);
  // Cuts the zero padding to find the hex of the object. The count is rounded up to an even
  // number, since the last non-zero digit may be the upper half of a byte: five digits ending in A
  // become six, and the byte A0 is kept whole.
  const size_t digits = hex.find_last_not_of('0') + 1;
  const QByteArray der = QByteArray::fromHex(QByteArray::fromStdString(hex.substr(0, digits + digits % 2)));
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
  PKCS7* p7 = d2i_PKCS7(nullptr, &p, der.size());
  ASSERT_NE(p7, nullptr);
  // d2i_PKCS7 moves the pointer past the object it read, so the difference is the object's real
  // length, whatever the rough cut above left over. The digits from twice that length on must all
  // be padding.
  const long derLength = p - reinterpret_cast<const unsigned char*>(der.constData());
  PKCS7_free(p7);
  EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(std::string(hex, static_cast<size_t>(derLength) * 2), std::string(kSG_ContentsSize - derLength * 2, '0'));
}

TEST_F(SigningTest, placeholders_that_are_not_exact_are_refused_without_a_write) {
  // In the first two cases the damaged byte has a fixed position: a digit inside Contents, and its
  // closing parenthesis at 60000 + 20481. Position 0 in the third means that the place is looked
  // up at run time, five characters into the range placeholder.
  struct Case {
    const char* name;
    size_t at;
    char byte;
  } cases[] = {{"a contents digit", 60000 + 100, '1'}, {"the contents end", 60000 + 20481, ' '},
               {"a range digit", 0, 'X'}};
  for (const Case& c : cases) {
    std::string file = PaddedFile(60000, 100000);
    const size_t rangeAt = file.find("(1234567890");
    // Damages exactly one byte and then takes the copy, so the later comparison is with the
    // damaged file. It would also show an attempt to put the placeholder right.
    file[c.at ? c.at : rangeAt + 5] = c.byte;
    const std::string before = file;
    CSG_SignatureDict* dict = CSG_SignatureDict::GetOrCreate(nullptr);
    dict->value->objnum = 3;
    dict->params = std::make_unique<CSG_SigningParams>();
    dict->params->seal = SoftwareSeal("rsa");
    size_t a = 0, r = 0;
    EXPECT_FALSE(dict->PatchByteRange(reinterpret_cast<uint8_t*>(file.data()), file.size(), a, r)) << c.name;
    dict->value->objnum = 0;
    delete dict;
    // Both placeholders must have been checked before the first byte is written. A patch that
    // filled Contents and only then found the range placeholder damaged would fail here.
    EXPECT_EQ(file, before) << c.name;
  }
}

TEST_F(SigningTest, signed_form_passes_pdfsig_cms_qpdf_and_our_verifier) {
  SEC_REQUIRE_TOOL("pdfsig");
  SEC_REQUIRE_TOOL("qpdf");
  SEC_REQUIRE_TOOL("certutil");
  // The same checks run for an RSA and an EC signer, since the two differ in the signature
  // algorithm written into the PKCS#7 object and in the size of the value.
  for (const char* kind : {"rsa", "ec"}) {
    // Without this the second round could read the result of the first, because Finished and
    // events.back() look at the whole vector.
    events.clear();
    CRF_Document* document = OpenForm(QString("%1.pdf").arg(kind));
    ASSERT_NE(document, nullptr);
    const QString output = home->Path(QString("%1-signed.pdf").arg(kind));
    CRF_Seal* seal = PfxSeal(kind);
    ASSERT_NE(seal, nullptr) << kind;
    ASSERT_EQ(sk_X509_num(seal->ca_certificates), 2) << kind;
    ASSERT_EQ(Sign(document, seal, output), 1) << kind;
    const QByteArray bytes = read_file(output);
    // The value dictionary is kept out of object streams; the patch filled it.
    EXPECT_EQ(bytes.indexOf("/ByteRange (1234"), -1);
    // SigFlags 3 sets two bits of the form dictionary: signatures exist, and the file may only be
    // appended to. A later save that rewrote the file would break the signature.
    EXPECT_NE(bytes.indexOf("/SigFlags 3"), -1) << kind;
    // The form's widget came with flags 4, print. Signing adds 128, locked, which gives 132 and
    // keeps the widget from being moved or deleted in viewers that respect the flag.
    EXPECT_NE(bytes.indexOf("/F 132"), -1) << kind;

    const std::string report = Pdfsig(output);
    EXPECT_NE(report.find("Signature is Valid"), std::string::npos) << report;
    EXPECT_NE(report.find("Certificate is Trusted"), std::string::npos) << report;
    EXPECT_NE(report.find("SHA-256"), std::string::npos) << report;
    // States that the range reaches to the end of the file. A correct digest over a shorter range
    // would still be reported as valid, so this is asked for separately.
    EXPECT_NE(report.find("Total document signed"), std::string::npos) << report;

    QString ranges, der;
    ASSERT_TRUE(ExtractSignature(bytes, ranges, der)) << bytes.mid(bytes.indexOf("/ByteRange") - 10, 80).toStdString();
    // The signature is detached, so the joined ranges are passed as content. The binary switch
    // keeps openssl from translating line ends, which would change the digest, and purpose any
    // turns off the mail-signing purpose it otherwise checks for.
    EXPECT_TRUE(run("openssl", {"cms", "-verify", "-binary", "-inform", "DER", "-in", der, "-content", ranges,
                                "-CAfile", pki->Path("root.pem"), "-purpose", "any", "-out", home->Path("out.bin")}))
        << kind;
    QByteArray certs;
    ASSERT_TRUE(run("openssl", {"pkcs7", "-inform", "DER", "-in", der, "-print_certs", "-noout"}, QString(), &certs));
    // The seal's certificate, then its CA certificates in their stored order.
    QList<int> positions{certs.indexOf(QByteArray("subject=CN = ") + kind)};
    for (int i = 0; i < sk_X509_num(seal->ca_certificates); ++i) {
      char subject[256] = {};
      X509_NAME_get_text_by_NID(X509_get_subject_name(sk_X509_value(seal->ca_certificates, i)), NID_commonName,
                                subject, sizeof subject);
      positions << certs.indexOf(QByteArray("subject=CN = ") + QByteArray(subject));
    }
    for (int i = 0; i < positions.size(); ++i) {
      EXPECT_GE(positions[i], 0) << certs.toStdString();
      if (i) {
        // Strictly rising positions mean the certificates stand in the file in the order of the
        // seal, with the signer in front.
        EXPECT_LT(positions[i - 1], positions[i]) << certs.toStdString();
      }
    }
    EXPECT_TRUE(run("qpdf", {"--check", output})) << kind;

    // The reopened document is the signed file, current and needing a save.
    CRF_Document* reopened = reader->GetCurrentDocument();
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->path, sec_test::wide(output));
    EXPECT_EQ(reopened->needSave, 1);
    // Our verifier on the reopened document and on the file opened afresh.
    CSG_Signature* current = SignatureEntry(reopened);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->GetSignatureDict()->Verify(nullptr, 0), 0) << kind;
    // A second look at the same file through a new document. The reopened one may still hold state
    // from the signing, whereas this one knows only what was written to disk.
    CRF_Document* fresh = reader->OpenDocument(sec_test::wide(output), 0);
    ASSERT_NE(fresh, nullptr);
    CSG_Signature* entry = SignatureEntry(fresh);
    ASSERT_NE(entry, nullptr);
    {
      std::vector<SG_ByteRange> pieces;
      vli_stream_reader* file = fresh->GetParser()->get_file_reader();
      // The range check is run on its own against the file's reader, so a wrong range is reported
      // as such and not only as a failed verification in the next step.
      EXPECT_TRUE(SG_CheckByteRange(entry->GetSignatureDict()->value, file, pieces)) << file->get_size();
    }
    EXPECT_EQ(entry->GetSignatureDict()->Verify(nullptr, 0), 0);
    ASSERT_NE(entry->GetSignatureDict()->result, nullptr);
    EXPECT_EQ(entry->GetSignatureDict()->result->status, 0) << kind;
    reader->CloseDocument(fresh);

    const Json::Value finished = Finished();
    ASSERT_TRUE(finished.isObject());
    EXPECT_EQ(finished.size(), 12u);
    // The event carries the whole Contents value with its zero padding, 20480 digits, and not just
    // the DER object.
    EXPECT_EQ(finished["signature"].asString().size(), static_cast<size_t>(kSG_ContentsSize));
    EXPECT_EQ(finished["signer"].asString(), "Dr. Ada Byron");
    EXPECT_EQ(finished["review"].asInt(), 0);
    EXPECT_EQ(finished["name"].asString(), "sig");
    // The message is one line of JSON closed by a newline. Together with the count of one newline
    // below, it shows that the text is not spread over several lines.
    EXPECT_TRUE(events.back().arguments[0].endsWith("}\n"));
    // The members in the order the host reads them.
    const std::string raw = events.back().arguments[0].toStdString();
    size_t at = 0;
    for (const char* member : {"user_id", "user_name", "name", "reason", "review", "signer", "review_field",
                               "review_fields", "sign_date", "lock_fields", "serial_number", "signature"}) {
      // Each search starts at the previous hit, so it succeeds only if the members come in this
      // order. The quotes and the colon belong to the pattern, so looking for review does not stop
      // at review_field.
      const size_t found = raw.find(std::string("\"") + member + "\":", at);
      ASSERT_NE(found, std::string::npos) << member;
      at = found;
    }
    EXPECT_EQ(events.back().arguments[0].count('\n'), 1);
    reader->CloseDocument(reopened);
  }
}

TEST_F(SigningTest, certification_writes_docmdp_without_field_locks) {
  CRF_Document* document = OpenForm();
  ASSERT_NE(document, nullptr);
  const QString output = home->Path("certified.pdf");
  // Certify 1 with permission 1 asks for a certification that allows no later change. The file
  // must then carry DocMDP and none of the entries that belong to the locking of fields.
  ASSERT_EQ(Sign(document, SoftwareSeal("rsa"), output, 1, 1), 1);
  const QByteArray bytes = read_file(output);
  EXPECT_NE(bytes.indexOf("/DocMDP"), -1);
  EXPECT_EQ(bytes.indexOf("/FieldMDP"), -1);
  EXPECT_EQ(bytes.indexOf("/PrevReadonly"), -1);
}

TEST_F(SigningTest, token_signature_carries_a_sha256_digest_info_and_verifies) {
  SEC_REQUIRE_SOFTHSM();
  SEC_REQUIRE_TOOL("pdfsig");
  SEC_REQUIRE_TOOL("certutil");
  // The DigestInfo of a known hash, by the layout of RFC 8017 9.2.
  uint8_t hash[32];
  // A hash of the bytes 0 to 31, so a wrong order or a missing byte in the result would be seen at
  // once.
  for (int i = 0; i < 32; ++i) hash[i] = static_cast<uint8_t>(i);
  const std::string info = SG_MakeSha256DigestInfo(hash);
  // 19 bytes of fixed prefix and 32 bytes of hash. In the prefix checked below, the first length
  // byte 0x31 is 49, which is the 51 bytes less the two of the outer header, and the last byte
  // 0x20 is the 32 of the hash.
  ASSERT_EQ(info.size(), 51u);
  EXPECT_EQ(QByteArray::fromStdString(info.substr(0, 19)).toHex().toStdString(),
            "3031300d060960864801650304020105000420");

  sec_test::softhsm_token token;
  ASSERT_TRUE(token.init(home->Path("hsm"), "Site Token", "123456"));
  sec_test::test_pki files;
  // Points the helper at the folder of this suite's certificates, so the key put on the token is
  // the one that belongs to the certificate the seal carries.
  files.dir_ = pki->dir;
  // The identifier given in hex here is the same two bytes that the seal gets as key_id further
  // down. The signing finds the private key on the token by it.
  ASSERT_TRUE(token.write_identity(files, "rsa", "a1b2"));
  // SoftHSM2 behind a forwarding module of ours that counts the logins.
  qputenv("SG_P11_SHIM_TARGET", sec_test::softhsm_token::module);
  host.children.insert("app.signature.pkcs11", {SG_P11_SHIM_PATH});
  CRF_SecurityProvider* provider = RF_GetSecurityProvider();
  ASSERT_NE(provider, nullptr);
  ASSERT_FALSE(provider->GetModules().empty());
  CRF_Pkcs11Module* p11 = provider->GetModules().front();
  // With RTLD_NOLOAD this loads nothing and only yields a handle when the library is already in
  // the process. It therefore proves that the provider loaded the shim, and that the counters read
  // here are those of the instance the provider uses.
  void* shim = dlopen(SG_P11_SHIM_PATH, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(shim, nullptr);
  auto* logins = reinterpret_cast<int (*)()>(dlsym(shim, "sg_p11_shim_logins"));
  auto* emptyLogins = reinterpret_cast<int (*)()>(dlsym(shim, "sg_p11_shim_empty_logins"));
  auto* resetCounts = reinterpret_cast<void (*)()>(dlsym(shim, "sg_p11_shim_reset"));
  ASSERT_TRUE(logins && emptyLogins && resetCounts);
  // The initialised token's slot.
  CK_ULONG count = 8;
  CK_SLOT_ID slotList[8] = {};
  ASSERT_EQ(p11->function_list->C_GetSlotList(CK_TRUE, slotList, &count), static_cast<CK_RV>(CKR_OK));
  CK_SLOT_ID slot = 0;
  std::string serial;
  bool found = false;
  for (CK_ULONG i = 0; i < count && !found; ++i) {
    CK_TOKEN_INFO info{};
    // A token library can list a slot whose token has not been set up yet. Only the initialised
    // one holds the identity written above, so the flag decides and not the position in the list.
    if (p11->function_list->C_GetTokenInfo(slotList[i], &info) == CKR_OK && (info.flags & CKF_TOKEN_INITIALIZED)) {
      slot = slotList[i];
      // The serial in CK_TOKEN_INFO is an array of fixed width, padded with blanks and without a
      // closing zero. It has to be copied by its size; reading it as a C string would run on into
      // the next member.
      serial.assign(reinterpret_cast<const char*>(info.serialNumber), sizeof info.serialNumber);
      found = true;
    }
  }
  ASSERT_TRUE(found);

  CRF_Seal* seal = SoftwareSeal("rsa");
  // The seal starts as a software seal to get its certificate and CA chain. Its private key is
  // freed and set to null before the kind is changed, so a signature can come only from the key on
  // the token.
  EVP_PKEY_free(seal->private_key);
  seal->private_key = nullptr;
  seal->kind = RF_SEAL_TOKEN;
  seal->module_key = p11->GetManufacturerId();
  seal->slot = slot;
  seal->key_id = vl_bytestring(std::string("\xa1\xb2").c_str());
  // The store keeps the PIN under this serial. The later steps of the test change that cached PIN
  // to steer what the next signing sends to the token.
  seal->token_serial = vl_bytestring(serial.c_str());
  // The seal picture lives on the token beside the key, as issued tokens carry it.
  seal->label = sec_test::wide("rsa seal");
  QImage picture(8, 8, QImage::Format_ARGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(home->Path("seal.png")));
  ASSERT_TRUE(token.write_data(home->Path("seal.png"), "rsa seal", true));

  // The real unlock path: the PIN comes from the password source, and
  // nothing is put into a cache by the test.
  ScriptedSealReader sealReader(reader->GetCertificateStore(), "123456");
  // Setting up the token may already have gone through logins, so the count starts here, right
  // before the unlock under test.
  resetCounts();
  ASSERT_TRUE(seal->Unlock(&sealReader, nullptr));
  EXPECT_EQ(sealReader.asked, 1);
  EXPECT_EQ(logins(), 1);  // unlocking proves the PIN once
  CRF_Document* document = OpenForm();
  ASSERT_NE(document, nullptr);
  const QString output = home->Path("token.pdf");
  EXPECT_TRUE(seal->HoldsTokenLogin());
  ASSERT_EQ(Sign(document, seal, output), 1) << Finished()["error"].asString();
  // One signing, one login: the signing uses the login unlocking made, and
  // ends it; never an empty PIN.
  EXPECT_EQ(logins(), 1);
  EXPECT_EQ(emptyLogins(), 0);
  EXPECT_FALSE(seal->HoldsTokenLogin());
  // The PIN must not also turn up as a password under the seal's name. It is kept under the
  // token's serial alone.
  EXPECT_EQ(reader->GetCertificateStore()->GetCachedPassword(seal->name), "");
  const QByteArray bytes = read_file(output);
  QString ranges, der;
  ASSERT_TRUE(ExtractSignature(bytes, ranges, der));
  EXPECT_TRUE(run("openssl", {"cms", "-verify", "-binary", "-inform", "DER", "-in", der, "-content", ranges,
                              "-CAfile", pki->Path("root.pem"), "-purpose", "any", "-out", home->Path("out.bin")}));
  const std::string report = Pdfsig(output);
  EXPECT_NE(report.find("Signature is Valid"), std::string::npos) << report;

  // The next unlock takes the PIN the first one cached: no question, one
  // login, held for the signing, which logs in no second time (a PIN-pad
  // token would ask its holder again).
  ASSERT_EQ(reader->GetCertificateStore()->GetCachedPin(seal->token_serial), "123456");
  resetCounts();
  ASSERT_TRUE(seal->Unlock(&sealReader, nullptr));
  EXPECT_EQ(sealReader.asked, 1);
  EXPECT_EQ(logins(), 1);
  EXPECT_TRUE(seal->HoldsTokenLogin());
  {
    CRF_Document* cached = reader->GetCurrentDocument();
    ASSERT_NE(cached, nullptr);
    reader->CloseDocument(cached);
    cached = OpenForm(QStringLiteral("cached.pdf"));
    ASSERT_NE(cached, nullptr);
    ASSERT_EQ(Sign(cached, seal, home->Path("token-cached.pdf")), 1) << Finished()["error"].asString();
  }
  EXPECT_EQ(logins(), 1);
  EXPECT_EQ(emptyLogins(), 0);
  EXPECT_FALSE(seal->HoldsTokenLogin());
  EXPECT_NE(Pdfsig(home->Path("token-cached.pdf")).find("Signature is Valid"), std::string::npos);

  // A wrong PIN fails the save: no output, "signatureFinished" without success.
  reader->GetCertificateStore()->SetCachedPin(seal->token_serial, "000000");
  CRF_Document* again = reader->GetCurrentDocument();
  ASSERT_NE(again, nullptr);
  const QString failed = home->Path("token-failed.pdf");
  events.clear();
  CSG_Signature* entry = SignatureEntry(again);
  ASSERT_NE(entry, nullptr);
  // The reopened file's field is signed already; sign a fresh copy instead.
  reader->CloseDocument(again);
  CRF_Document* fresh = OpenForm(QStringLiteral("fresh.pdf"));
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(Sign(fresh, seal, failed), 0);
  // A refused login has to stop the save before the target file appears. The event is still sent,
  // but without success.
  EXPECT_FALSE(QFileInfo::exists(failed));
  const Json::Value finished = Finished();
  EXPECT_FALSE(finished["success"].asBool());
  // Without any PIN cached nothing is sent to the token at all.
  reader->GetCertificateStore()->SetCachedPin(seal->token_serial, "");
  resetCounts();
  CRF_Document* third = OpenForm(QStringLiteral("third.pdf"));
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(Sign(third, seal, home->Path("token-nopin.pdf")), 0);
  EXPECT_EQ(logins(), 0);
  // Gives back the reference the dlopen above added. The provider's own reference keeps the
  // library loaded.
  dlclose(shim);
}

TEST_F(SigningTest, time_stamp_from_a_loopback_authority) {
  SEC_REQUIRE_TOOL("openssl");
  const QString dir = pki->dir;
  // The authority is openssl itself behind a small local server: the request body is saved as a
  // query, answered with the ts command and the reply sent back. A query openssl will not answer
  // becomes status 500.
  sec_test::http_server tsa([dir](const sec_test::http_request& request) {
    // The address of the request object serves as a file name, so two requests handled at the same
    // time do not write to one file.
    const QString query = dir + "/" + QString::number(reinterpret_cast<quintptr>(&request)) + ".tsq";
    write_file(query, QByteArray::fromStdString(request.body));
    const QString reply = query + ".tsr";
    if (!run("openssl", {"ts", "-reply", "-config", "tsa.cnf", "-queryfile", query, "-out", reply}, dir))
      return sec_test::http_server::status(500);
    return sec_test::http_server::ok(read_file(reply).toStdString(), "application/timestamp-reply");
  });
  g_timestamp.url = tsa.url("/stamp");
  g_timestamp.user = "";
  CRF_Document* document = OpenForm();
  ASSERT_NE(document, nullptr);
  const QString output = home->Path("stamped.pdf");
  ASSERT_EQ(Sign(document, SoftwareSeal("rsa"), output), 1);
  // Exactly one request: the signing must not ask the authority once to size the signature and
  // again to sign.
  ASSERT_EQ(tsa.requests().size(), 1u);
  EXPECT_EQ(tsa.requests()[0].header("Authorization"), "");
  EXPECT_FALSE(Finished().isMember("timestamp_missing"));

  QString ranges, der;
  ASSERT_TRUE(ExtractSignature(read_file(output), ranges, der));
  // The token, and the digest of the signature value it covers.
  const QByteArray derBytes = read_file(der);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(derBytes.constData());
  PKCS7* p7 = d2i_PKCS7(nullptr, &p, derBytes.size());
  ASSERT_NE(p7, nullptr);
  PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7), 0);
  ASSERT_NE(signer, nullptr);
  // The unsigned attribute that holds an RFC 3161 token is found by its object identifier. A null
  // here means the signing went through without embedding the stamp.
  ASN1_TYPE* attribute = PKCS7_get_attribute(signer, OBJ_txt2nid("1.2.840.113549.1.9.16.2.14"));
  ASSERT_NE(attribute, nullptr);
  ASSERT_EQ(attribute->type, V_ASN1_SEQUENCE);
  // The token and, after it, the signature value are copied out, because both pointers lead into
  // the PKCS#7 structure, which is freed a few lines on.
  const QByteArray tokenDer(reinterpret_cast<const char*>(attribute->value.sequence->data),
                            attribute->value.sequence->length);
  const QByteArray signatureValue(reinterpret_cast<const char*>(ASN1_STRING_get0_data(signer->enc_digest)),
                                  ASN1_STRING_length(signer->enc_digest));
  PKCS7_free(p7);
  write_file(home->Path("token.der"), tokenDer);
  QByteArray verdict;
  // The stamp covers the SHA-256 of the signature value and not that of the document, so that
  // digest is passed. The token switch tells openssl that the input is a bare token without the
  // response around it. The authority's certificate is only offered for the chain; trust comes
  // from the root.
  run("openssl",
      {"ts", "-verify", "-digest", QCryptographicHash::hash(signatureValue, QCryptographicHash::Sha256).toHex(), "-in",
       home->Path("token.der"), "-token_in", "-CAfile", pki->Path("root.pem"), "-untrusted", pki->Path("tsa.pem")},
      QString(), &verdict);
  EXPECT_NE(verdict.indexOf("Verification: OK"), -1) << verdict.toStdString();
}

TEST_F(SigningTest, without_a_time_stamp_url_nothing_is_asked_and_a_dead_authority_is_reported) {
  int hits = 0;
  // Answers each request with 503 and counts it. The count tells a URL that was never asked from
  // one that was asked in vain.
  sec_test::http_server tsa([&hits](const sec_test::http_request&) {
    ++hits;
    return sec_test::http_server::status(503);
  });
  struct Case {
    const char* name;
    std::string url;
    // True where a stamp was wanted and could not be had. One flag sets the expected number of
    // requests, the warning and the member in the event, since these three go together.
    bool missing;
  } cases[] = {{"empty url", "", false}, {"authority down", tsa.url("/stamp"), true}};
  for (const Case& c : cases) {
    hits = 0;
    events.clear();
    g_warnings.clear();
    g_timestamp = {};
    g_timestamp.url = c.url;
    CRF_Document* document = OpenForm(QString("%1.pdf").arg(c.missing));
    ASSERT_NE(document, nullptr);
    const QString output = home->Path(QString("%1-out.pdf").arg(c.missing));
    // A missing stamp does not fail the signing: the file is signed in both cases. In the second
    // the user is warned once and the host learns of it through timestamp_missing.
    ASSERT_EQ(Sign(document, SoftwareSeal("rsa"), output), 1) << c.name;
    EXPECT_EQ(hits, c.missing ? 1 : 0) << c.name;
    EXPECT_EQ(Finished().isMember("timestamp_missing"), c.missing) << c.name;
    EXPECT_EQ(g_warnings.size(), c.missing ? 1u : 0u) << c.name;
    QString ranges, der;
    ASSERT_TRUE(ExtractSignature(read_file(output), ranges, der));
    QByteArray dump;
    run("openssl", {"cms", "-cmsout", "-print", "-inform", "DER", "-in", der}, QString(), &dump);
    // Openssl prints a structure without unsigned attributes in more than one way, depending on
    // how it lists absent parts. Any of the three forms is accepted, as each shows that no
    // time-stamp attribute is in the signature.
    EXPECT_EQ(dump.indexOf("unsignedAttrs:\n        <ABSENT>") >= 0 || dump.indexOf("unsignedAttrs:") < 0 ||
                  dump.indexOf("id-smime-aa-timeStampToken") < 0,
              true)
        << c.name;
    reader->CloseDocument(reader->GetCurrentDocument());
  }
}

TEST_F(SigningTest, failures_leave_the_earlier_file_and_the_document_as_they_were) {
  struct Case {
    const char* name;
    // 8 leads to nine copies of two certificates, eighteen besides the signer's. The placeholder
    // holds 20480 digits, so 10240 bytes, and that many RSA-2048 certificates do not fit.
    int extraCopies;     // CA copies that push the DER past the placeholder
    bool unwritable;     // output folder not writable
    // 1 lets the first region through and fails the second. At that moment the output being built
    // is half patched, which is the state that must not reach the user's file.
    int failWrites;      // region writes before one fails (-1: none fails)
  } cases[] = {
      {"signature too large", 8, false, -1},
      {"unwritable folder", 0, true, -1},
      {"second region write fails", 0, false, 1},
  };
  for (const Case& c : cases) {
    events.clear();
    CRF_Document* document = OpenForm(QString("%1.pdf").arg(c.name));
    ASSERT_NE(document, nullptr);
    // The numbers give each case its own folder: 8 * 10 - 1 + 2 = 81 for the large signature, 0 -
    // 1 + 2 = 1 for the unwritable folder and 0 + 1 + 2 = 3 for the failing write.
    const QString folder = home->Path(QString("out-%1").arg(c.extraCopies * 10 + c.failWrites + 2));
    QDir().mkpath(folder);
    const QString output = folder + "/signed.pdf";
    const QByteArray earlier = "earlier signed file";
    if (!c.unwritable) {
      ASSERT_TRUE(write_file(output, earlier));
    } else {
      // Takes the write permission from the folder, so no file can be created in it. The case
      // needs an ordinary user, as root passes over permission bits.
      QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    }
    g_failWritesAfter = c.failWrites;
    SG_SetRegionWriter(c.failWrites >= 0 ? &FailingWriter : nullptr);
    EXPECT_EQ(Sign(document, SoftwareSeal("rsa", c.extraCopies), output), 0) << c.name;
    SG_SetRegionWriter(nullptr);
    // Given back before the checks, so the temporary folder can be cleaned up whatever the
    // assertions below decide.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (c.unwritable) {
      EXPECT_FALSE(QFileInfo::exists(output)) << c.name;
    } else {
      // The earlier file must still be there byte for byte, so the signed output may replace it
      // only after both regions have been written.
      EXPECT_EQ(read_file(output), earlier) << c.name;
    }
    EXPECT_FALSE(Finished()["success"].asBool()) << c.name;
    // The open document is as before: an ordinary copy holds nothing of the attempt.
    ASSERT_EQ(reader->GetCurrentDocument(), document) << c.name;
    const QString copy = home->Path("plain-copy.pdf");
    // Writing an ordinary copy is the way to look into the open document: a placeholder, a raised
    // SigFlags or a locked widget left behind in memory would show up in its bytes.
    ASSERT_EQ(document->SaveCopyAs(sec_test::wide(copy)), 1) << c.name;
    const QByteArray saved = read_file(copy);
    EXPECT_EQ(saved.indexOf("/ByteRange (1234"), -1) << c.name;
    EXPECT_EQ(saved.indexOf("/SigFlags 3"), -1) << c.name;
    EXPECT_EQ(saved.indexOf("/F 132"), -1) << c.name;
    EXPECT_EQ(document->modifyRecords.GetCount(), 0) << c.name;
    reader->CloseDocument(document);
  }
}


// ---- the module, signing and certifying, tools and review signing

// A document view with a fixed device rectangle per page (zoom 1, no
// scrolling) and a visible part of the page.
class FixedDocView : public CRF_DocView {
 public:
  // The device rectangle is the same for every page index and is a public member, so a test of a
  // turned page just sets it to 792 by 612. With the default, device y is 792 minus page y.
  void GetPageDeviceRect(vl_rect& rect, int) override { rect = deviceRect; }
  bool GetVisiblePageRect(vl_float_rect& rect, int) override {
    rect = visible;
    return true;
  }
  int GetRotation() override { return rotation; }
  QWidget* GetWidget() override { return &widget; }
  // Only notes the name instead of moving a focus, so a test can see which field the module wanted
  // the user to go to.
  void FocusFieldWidget(const vl_widestring& name, int) override {
    focused << QString::fromUtf16(name.c_str(), name.get_length());
  }
  QStringList focused;
  vl_rect deviceRect{0, 0, 612, 792};
  // The order is left, right, bottom, top, unlike the left, top, right, bottom of the device
  // rectangle above it.
  vl_float_rect visible{0, 612, 0, 792};
  int rotation = 0;
  QWidget widget;
};

// What the scripted dialog does: the seal and texts it fills, its answer.
struct ScriptedDialog {
  CRF_Seal* seal = nullptr;
  // What the dialog returns: 1 goes on with the signing, 0 is a cancel.
  int answer = 1;
  int runs = 0;
  int lastKind = -1;
  bool handwriting = false;
  int permission = 0;
  bool lockAll = false;
  vl_widestring certifyNumber;
  vl_widestring reason{vl_widestring_view(u"Checked")};
  // Runs inside the dialog, before the fixed members are copied into the options. It may fill
  // parts the script has no member for, such as the appearance, but a reason or seal it sets is
  // overwritten right after.
  std::function<void(CSG_SignOptions&)> during;
};
// Must point at a live script before anything opens the dialog. ModuleTest sets it to its own
// member and clears it again in TearDown.
ScriptedDialog* g_dialog = nullptr;
// Stands in for the user: it counts the call, notes which dialog was asked for, fills the options
// from the script and returns the scripted answer. The options are filled on a cancel as well, so
// a test of the cancel also shows that filled options alone do not sign.
int RunScripted(SG_DialogKind kind, CSG_SignOptions& options, CSG_Module*, QWidget*) {
  ScriptedDialog& d = *g_dialog;
  ++d.runs;
  d.lastKind = kind;
  if (d.during) d.during(options);
  options.seal = d.seal;
  // The software seals of the tests hold their private key already, so the options say that no
  // unlocking is left to do.
  options.sealUnlocked = true;
  options.reason = d.reason;
  options.permission = d.permission;
  options.lockAll = d.lockAll;
  options.certifyNumber = d.certifyNumber;
  if (d.handwriting) {
    // Ownership goes to the options only when the bitmap could be created. If creation fails the
    // empty object is freed here, and the signing goes on without a handwriting image.
    vl_dib* image = vl_new<vl_dib>();
    if (image && image->create(4, 4, VL_DIB_ARGB)) options.handwritingImage.reset(image);
    else if (image) vl_delete(image);
  }
  return d.answer;
}
// The path the output hook returns. It is a global because the hook is a plain function pointer
// that cannot carry the fixture.
QString g_output;
QString TestOutput(CRF_Document*) { return g_output; }

// Extends the signing fixture with the scripted dialog, seals in the store and page views without
// a window. Tests here start at the module's Sign, Certify and SignField or at the tools, and so
// go through permission, dialog, preview and output path before the signing itself.
class ModuleTest : public SigningTest {
 protected:
  void SetUp() override {
    SigningTest::SetUp();
    // An assertion or a skip in the base function returns only from that function. Without this
    // check the set-up would go on with a reader that was never made.
    if (IsSkipped() || HasFatalFailure()) return;
    dialog.seal = SoftwareSeal("rsa");
    g_dialog = &dialog;
    g_warnings.clear();
    g_question.clear();
    g_answer = true;
    SG_SetDialogHooks({&RunScripted, &RecordWarning, &RecordQuestion});
    // The store holds one seal, so signing may start.
    reader->GetCertificateStore()->Add(new CRF_Seal(vl_widestring(vl_widestring_view(u"store seal")), RF_SEAL_LOCAL));
  }
  void TearDown() override {
    // Page views point at their document views and both at documents, so they are dropped in that
    // order and before the base class closes the documents.
    views.clear();
    docViews.clear();
    SG_SetDialogHooks({});
    SG_SetOutputPathHook(nullptr);
    g_dialog = nullptr;
    SigningTest::TearDown();
  }
  // A page view of page 0 through a fixed document view.
  CRF_PageView* View(CRF_Document* document) {
    // Builds a view pair for page 0 and keeps both halves in the fixture. A second call makes a
    // second pair, so docViews.back() belongs to the view made last. The pointer is good until the
    // vectors are cleared.
    docViews.push_back(std::make_unique<FixedDocView>());
    FixedDocView* docView = docViews.back().get();
    docView->document = document;
    CRF_PageAnnotList* page = document->GetPageAnnotList(0);
    // The annotations are read before the page view is made, so the widgets exist when a test
    // clicks on the page.
    page->LoadAnnots();
    views.push_back(std::make_unique<CRF_PageView>(docView, page, 0));
    docView->pageViews.append(views.back().get());
    return views.back().get();
  }
  // Picks out the arguments of the events with one name, oldest first. An empty result proves that
  // the event was not sent, which some of the failure tests need.
  std::vector<QStringList> Events(const char* name) {
    std::vector<QStringList> out;
    for (const HostEvent& e : events)
      if (e.name == name) out.push_back(e.arguments);
    return out;
  }
  ScriptedDialog dialog;
  std::vector<std::unique_ptr<FixedDocView>> docViews;
  std::vector<std::unique_ptr<CRF_PageView>> views;
};

TEST_F(ModuleTest, module_names_tools_and_fresh_options) {
  vl_bytestring name;
  module->GetName(name);
  EXPECT_EQ(name, vl_bytestring("module_signature"));
  CRF_Document* document = OpenForm();
  ASSERT_NE(document, nullptr);
  for (const char* tool : {"tool_sign", "tool_review", "tool_certify"}) {
    EXPECT_TRUE(reader->toolFactories.contains(tool)) << tool;
    ASSERT_TRUE(document->toolHandlers.value(tool)) << tool;
    vl_bytestring toolName;
    document->toolHandlers.value(tool)->GetName(toolName);
    EXPECT_EQ(toolName, vl_bytestring(tool));
  }
  CSG_SignOptions options;
  const vl_matrix identity;
  // The six numbers are those of the identity matrix, so options nobody has touched leave the page
  // coordinates as they are.
  EXPECT_EQ(options.pageMatrix.a, 1);
  EXPECT_EQ(options.pageMatrix.b, 0);
  EXPECT_EQ(options.pageMatrix.c, 0);
  EXPECT_EQ(options.pageMatrix.d, 1);
  EXPECT_EQ(options.pageMatrix.e, 0);
  EXPECT_EQ(options.pageMatrix.f, 0);
  EXPECT_TRUE(options.quadPoints.empty());
  // Eight floats of four bytes without padding. The coordinates are copied as a run of eight
  // values elsewhere in these tests.
  EXPECT_EQ(sizeof(SG_Quad), 32u);
  pdf_datetime now;
  now.set_now();
  // The two times are taken one after the other, so they may differ by a second at a full-second
  // change. Two seconds leave room for that.
  EXPECT_LE(std::abs(now.to_seconds() - options.signingTime.to_seconds()), 2);

  // Without the module no tool name resolves.
  reader->CloseDocument(document);
  // Taking the module out of the reader's table passes ownership here, and deleting it must
  // withdraw the three tool factories. The document is closed before, since its tool handlers came
  // from this module.
  IRF_Module* owned = reader->modules.take("module_signature");
  delete owned;
  // Cleared so that nothing in the rest of the test follows the pointer to the deleted module. The
  // handler member is just as dead from here on.
  module = nullptr;
  for (const char* tool : {"tool_sign", "tool_review", "tool_certify"})
    EXPECT_FALSE(reader->toolFactories.contains(tool)) << tool;
  CRF_Document* later = OpenForm(QStringLiteral("later.pdf"));
  ASSERT_NE(later, nullptr);
  EXPECT_TRUE(later->toolHandlers.isEmpty() || !later->toolHandlers.value("tool_sign"));
}

TEST_F(ModuleTest, sign_in_a_rectangle_end_to_end) {
  SEC_REQUIRE_TOOL("pdfsig");
  SEC_REQUIRE_TOOL("certutil");
  dialog.seal = PfxSeal("rsa");
  ASSERT_NE(dialog.seal, nullptr);
  CRF_Document* document = OpenForm();
  ASSERT_NE(document, nullptr);
  // Left 100, right 250, bottom 100, top 160: a field of 150 by 60 points on a free part of the
  // page. The call creates the field and signs it in one go. On failure the message prints what
  // dialog, warnings and event tell about the reason.
  ASSERT_EQ(module->Sign(View(document), vl_float_rect(100, 250, 100, 160)), 1)
      << dialog.runs << " " << events.size() << " " << (g_warnings.empty() ? "" : g_warnings[0].second.toStdString())
      << Finished()["error"].asString();
  const std::vector<QStringList> started = Events("signatureStarted");
  ASSERT_EQ(started.size(), 1u);
  ASSERT_TRUE(started[0][0].endsWith("}\n"));
  Json::Value record;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> json(builder.newCharReader());
  const std::string text = started[0][0].toStdString();
  ASSERT_TRUE(json->parse(text.data(), text.data() + text.size(), &record, nullptr));
  // Three members fewer than the event at the end: the date, the lock list and the signature do
  // not exist yet when signing starts.
  EXPECT_EQ(record.size(), 9u);
  size_t at = 0;
  for (const char* member : {"user_id", "user_name", "name", "reason", "review", "signer", "review_field",
                             "review_fields", "serial_number"}) {
    const size_t found = text.find(std::string("\"") + member + "\":", at);
    ASSERT_NE(found, std::string::npos) << member;
    at = found;
  }
  // A JSON boolean here, whereas the finished event gives review as the number 0 or 1. The host
  // reads the two differently.
  EXPECT_TRUE(record["review"].isBool());
  EXPECT_FALSE(record["review"].asBool());
  // The field is new, and the start event goes out with an empty name for it.
  EXPECT_EQ(record["name"].asString(), "");
  EXPECT_EQ(record["signer"].asString(), "rsa");
  EXPECT_EQ(record["reason"].asString(), "Checked");
  // The signed file is the current document.
  CRF_Document* signedDoc = reader->GetCurrentDocument();
  ASSERT_NE(signedDoc, nullptr);
  const QString path = QString::fromUtf16(signedDoc->path.c_str(), signedDoc->path.get_length());
  const std::string report = Pdfsig(path);
  EXPECT_NE(report.find("Signature is Valid"), std::string::npos) << report;
  // A handwriting image: no "Reason", but "reason" still sent.
  EXPECT_NE(read_file(path).indexOf("/Reason"), -1);
  events.clear();
  dialog.handwriting = true;
  CRF_Document* second = OpenForm(QStringLiteral("hw.pdf"));
  ASSERT_EQ(module->Sign(View(second), vl_float_rect(100, 250, 100, 160)), 1);
  const QString hwPath = QString::fromUtf16(reader->GetCurrentDocument()->path.c_str(),
                                            reader->GetCurrentDocument()->path.get_length());
  CSG_Signature* hwEntry = SignatureEntry(reader->GetCurrentDocument());
  CSG_SignatureList* hwList = handler->GetSignatureList(reader->GetCurrentDocument());
  ASSERT_NE(hwList, nullptr);
  // The drawn field has a name of its own choosing, so the signed one is found through the list of
  // signed entries and not by the name sig.
  ASSERT_EQ(hwList->signedEntries.size(), 1);
  (void)hwEntry;
  EXPECT_FALSE(pdf_object_dictionary::key_exist(hwList->signedEntries[0]->GetSignatureDict()->value, "Reason"));
  EXPECT_TRUE(pdf_object_dictionary::key_exist(hwList->signedEntries[0]->GetSignatureDict()->value, "Name"));
  ASSERT_EQ(Events("signatureStarted").size(), 1u);
  EXPECT_NE(Events("signatureStarted")[0][0].indexOf("\"reason\":\"Checked\""), -1);
}

TEST_F(ModuleTest, certification_sets_rzbh_and_is_refused_on_a_signed_document) {
  dialog.permission = 2;
  dialog.certifyNumber = vl_widestring(vl_widestring_view(u"CN-0042"));
  // The certification number is stored with the document's information, so it is tried both on a
  // file without an Info dictionary, which then has to be made, and on one that brings its own.
  for (bool withInfo : {false, true}) {
    CRF_Document* document = OpenForm(QString("c%1.pdf").arg(withInfo), FormBytes({}, "", "", withInfo));
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(module->Certify(View(document), vl_float_rect(100, 250, 100, 160)), 1) << withInfo;
    EXPECT_EQ(dialog.lastKind, SG_DIALOG_CERTIFY);
    CRF_Document* certified = reader->GetCurrentDocument();
    EXPECT_EQ(pdf_get_rzbh(certified->GetPDFDocument()), vl_widestring(vl_widestring_view(u"CN-0042"))) << withInfo;
    // A second certification of the signed file is refused before any dialog.
    const int runs = dialog.runs;
    // Emptied so that the single warning counted below is certain to come from the second attempt.
    g_warnings.clear();
    EXPECT_EQ(module->Certify(View(certified), vl_float_rect(100, 250, 200, 260)), 0);
    EXPECT_EQ(dialog.runs, runs);
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_EQ(g_warnings[0].first, "Prompt");
  }
}

TEST_F(ModuleTest, sign_field_guards_permission_and_unfilled_fields) {
  // Seven empty text fields locked by "sig".
  std::vector<std::string> extra;
  // Seven are needed to go past the five names the question spells out. Their tooltips contain
  // markup, which shows whether the names are escaped when they are put into the question's rich
  // text.
  for (int i = 0; i < 7; ++i)
    extra.push_back("<< /FT /Tx /T (f" + std::to_string(i) + ") /TU (<b>F" + std::to_string(i) +
                    "</b>) /Type /Annot /Subtype /Widget /Rect [10 10 20 20] /P 3 0 R >>");
  CRF_Document* document = OpenForm(QStringLiteral("locks.pdf"), FormBytes(extra, "/Lock << /Action /All >>"));
  ASSERT_NE(document, nullptr);
  CSG_Signature* entry = SignatureEntry(document);
  ASSERT_NE(entry, nullptr);
  CRF_PageView* view = View(document);

  // Permission: the field needs a role the user lacks.
  reader->SetFieldPermissions(QStringLiteral("{\"sig\":[\"monitor\"]}"));
  EXPECT_EQ(module->SignField(view, entry), 0);
  ASSERT_EQ(g_warnings.size(), 1u);
  EXPECT_EQ(g_warnings[0].first, "Prompt");
  EXPECT_EQ(g_warnings[0].second, "Permission denied!");
  reader->SetFieldPermissions(QString());

  // Unfilled locked fields: five names escaped, one "......", the question;
  // No focuses the first one.
  document->primaryViewWidget = &docViews.back()->widget;
  document->docView = docViews.back().get();
  g_answer = false;
  EXPECT_EQ(module->SignField(view, entry), 0);
  // Five names and the line of dots, each in its own red font tag, make six. The seven empty
  // fields would give seven without the limit.
  EXPECT_EQ(g_question.count("<font color=#ff0000>"), 6);
  EXPECT_EQ(g_question.count("&lt;b&gt;F"), 5);
  // No raw tag from a tooltip may reach the message. The escaped form counted just above is the
  // only trace of it.
  EXPECT_EQ(g_question.indexOf("<b>"), -1);
  EXPECT_NE(g_question.indexOf("......"), -1);
  EXPECT_TRUE(g_question.endsWith("Continue to sign?"));
  EXPECT_EQ(dialog.runs, 0);
  // The view is asked to post its own jump-and-focus event.
  EXPECT_EQ(docViews.back()->focused, QStringList{"f0"});
  document->docView = nullptr;
  document->primaryViewWidget = nullptr;

  // A second click while signing runs does nothing.
  g_answer = true;
  int inner = -1;
  dialog.answer = 0;
  // Calls SignField again from within the running dialog, which is what a second click does while
  // the first waits for its answer. It must return 0 without opening another dialog, so the count
  // stays at 1. The outer answer of 0 cancels, and nothing is signed.
  dialog.during = [&](CSG_SignOptions&) { inner = module->SignField(view, entry); };
  EXPECT_EQ(module->SignField(view, entry), 0);
  EXPECT_EQ(inner, 0);
  EXPECT_EQ(dialog.runs, 1);
}

TEST_F(ModuleTest, unfilled_fields_by_kind) {
  const std::vector<std::string> extra = {
      "<< /FT /Tx /T (empty) /Type /Annot /Subtype /Widget /Rect [0 0 1 1] /P 3 0 R >>",
      "<< /FT /Tx /T (readonly) /Ff 1 /Type /Annot /Subtype /Widget /Rect [0 0 1 1] /P 3 0 R >>",
      "<< /FT /Tx /T (filled) /V (x) /Type /Annot /Subtype /Widget /Rect [0 0 1 1] /P 3 0 R >>",
      "<< /FT /Sig /T (review) /Tabula << /REVIEW 5 0 R >> /Type /Annot /Subtype /Widget /Rect [0 0 1 1] /P 3 0 R >>",
      "<< /FT /Sig /T (unsigned) /Type /Annot /Subtype /Widget /Rect [0 0 1 1] /P 3 0 R >>",
  };
  CRF_Document* document = OpenForm(QStringLiteral("kinds.pdf"), FormBytes(extra));
  ASSERT_NE(document, nullptr);
  pdf_interform* form = document->GetInterForm()->GetPDFInterForm();
  // An editable empty text field and an unsigned signature field count as unfilled. A read-only
  // field does not, as the user could not fill it, nor does a signature field that reviews others.
  struct Case {
    const char16_t* name;
    bool unfilled;
  } cases[] = {{u"empty", true}, {u"readonly", false}, {u"filled", false}, {u"review", false}, {u"unsigned", true}};
  for (const Case& c : cases) {
    pdf_formfield* field = form->get_field(0, vl_widestring(vl_widestring_view(c.name)));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(CSG_Module::IsFieldUnfilled(field), c.unfilled) << QString::fromUtf16(c.name).toStdString();
  }
  // N/A, void and allow-empty fields never count.
  pdf_formfield* empty = form->get_field(0, vl_widestring(vl_widestring_view(u"empty")));
  const vl_widestring none;
  // Each mark is set, checked and taken off again, with an assertion in between that the field
  // counts as unfilled once more. That way each of the marks is shown to work alone.
  empty->set_na(true, none, none, none, vl_bytestring("D:20261219120000+00'00'"));
  EXPECT_FALSE(CSG_Module::IsFieldUnfilled(empty));
  empty->set_na(false, none, none, none, vl_bytestring("D:20261219120000+00'00'"));
  ASSERT_TRUE(CSG_Module::IsFieldUnfilled(empty));
  empty->set_void(true, none, none, none, vl_bytestring("D:20261219120000+00'00'"));
  EXPECT_FALSE(CSG_Module::IsFieldUnfilled(empty));
  empty->set_void(false, none, none, none, vl_bytestring("D:20261219120000+00'00'"));
  empty->set_allow_empty(true);
  EXPECT_FALSE(CSG_Module::IsFieldUnfilled(empty));
}

TEST_F(ModuleTest, output_in_use_and_chain_checks) {
  // An output file another process holds with a write lock.
  g_output = home->Path("held.pdf");
  ASSERT_TRUE(write_file(g_output, "held"));
  // The descriptor stays open through the signing attempt, as closing the last one on this open
  // file would drop the lock.
  const int fd = ::open(QFile::encodeName(g_output).constData(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock lock {};
  // The zeroed start and length together with SEEK_SET cover the whole file, whatever its size.
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // An open-file-description lock belongs to this open of the file and not to the process. It
  // therefore conflicts with another open within the same process as well; a classic fcntl lock
  // would let its own process through.
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
  SG_SetOutputPathHook(&TestOutput);
  CRF_Document* document = OpenForm();
  ASSERT_NE(document, nullptr);
  // A lock of another open file description counts as another process.
  pid_t child = ::fork();
  // The child inherits the descriptor and just waits, so a second process really holds the file
  // while the signing is tried. It leaves by _exit, which skips the exit handlers of the test
  // program it was copied from.
  if (child == 0) {
    ::pause();
    _exit(0);
  }
  EXPECT_EQ(module->Sign(View(document), vl_float_rect(100, 250, 100, 160)), 0);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(fd);
  ASSERT_FALSE(g_warnings.empty());
  EXPECT_EQ(g_warnings.back().second, "The file is used by other process and can't be written!");
  // The refused signing must not have emptied or replaced the file it could not lock.
  EXPECT_EQ(read_file(g_output), QByteArray("held"));
  SG_SetOutputPathHook(nullptr);

  // Chain checks only in the client with the switch on: a signer nobody
  // trusts (-2) still signs, an expired one (-5) is refused with its text.
  struct Case {
    // The two switches that must both be on for the chain check. The expired signer is tried with
    // each of them off in turn and with both on, and is refused only in the last case.
    bool client, verify;
    const char* seal;
    bool signs;
  } cases[] = {{false, true, "old", true},     {true, false, "old", true}, {true, true, "old", false},
               {true, true, "stranger", true}, {true, true, "rsa", true}};
  for (const Case& c : cases) {
    host.client_mode = c.client;
    reader->verifyCertWhenSign = c.verify;
    g_warnings.clear();
    // The self-signed signer gets no CA certificates, because the intermediate and the root have
    // nothing to do with its chain.
    dialog.seal = SoftwareSeal(c.seal, std::string(c.seal) == "stranger" ? -1 : 0);
    CRF_Document* doc = OpenForm(QString("chain%1%2%3.pdf").arg(c.client).arg(c.verify).arg(c.seal));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(module->Sign(View(doc), vl_float_rect(100, 250, 100, 160)), c.signs ? 1 : 0) << c.seal << c.client << c.verify;
    if (c.signs) {
      EXPECT_TRUE(g_warnings.empty()) << c.seal;
    } else {
      ASSERT_EQ(g_warnings.size(), 1u) << c.seal;
      EXPECT_EQ(g_warnings[0].first, "Prompt");
      EXPECT_EQ(g_warnings[0].second, CRF_Certificate::GetChainStatusText(RF_CHAIN_NOT_TIME_VALID));
    }
  }
}

// A page view whose device space is page space flipped (zoom 1).
TEST_F(ModuleTest, sign_tool_drags_and_draws) {
  CRF_Document* document = OpenForm();
  ASSERT_NE(document, nullptr);
  CRF_PageView* view = View(document);
  // The tool is made by the test and not taken from the document's table, so its drag state is
  // fresh and its mode is fixed to signing.
  CSG_ToolHandler tool(module, document, CSG_ToolHandler::kSign);
  // A click and a zero-width drag sign nothing.
  EXPECT_TRUE(tool.OnLButtonDown(view, 0, 100, 100));
  EXPECT_TRUE(tool.OnLButtonUp(view, 0, 100, 100));
  // Same x and a different y: the rectangle has a height but no width, and must be treated like a
  // click.
  EXPECT_TRUE(tool.OnLButtonDown(view, 0, 100, 100));
  EXPECT_TRUE(tool.OnLButtonUp(view, 0, 100, 180));
  EXPECT_EQ(dialog.runs, 0);
  // The drag rectangle on a painter.
  QImage image(300, 300, QImage::Format_ARGB32);
  image.fill(Qt::white);
  EXPECT_TRUE(tool.OnLButtonDown(view, 0, 20, 30));
  EXPECT_TRUE(tool.OnMouseMove(view, 0, 120, 90));
  {
    QPainter painter(&image);
    EXPECT_TRUE(tool.Draw(view, &painter));
  }
  // The outline on the outermost pixels, the fill blended over white.
  EXPECT_EQ(image.pixel(20, 30), qRgb(0, 0, 64));
  EXPECT_EQ(image.pixel(119, 89), qRgb(0, 0, 64));
  const QRgb inside = image.pixel(60, 60);
  // A half transparent fill over white gives the mean of both: (193 + 255) / 2 = 224, (210 + 255)
  // / 2 = 232 and (240 + 255) / 2 = 247. The tolerance of 2 covers the rounding of the blending.
  EXPECT_NEAR(qRed(inside), (193 + 255) / 2, 2);
  EXPECT_NEAR(qGreen(inside), (210 + 255) / 2, 2);
  EXPECT_NEAR(qBlue(inside), (240 + 255) / 2, 2);
  EXPECT_EQ(image.pixel(121, 60), qRgb(255, 255, 255));
  // Releasing a real drag signs.
  EXPECT_TRUE(tool.OnLButtonUp(view, 0, 120, 90));
  // Still one run after the click, the empty drag and this one, so only the last release opened
  // the dialog.
  EXPECT_EQ(dialog.runs, 1);
}

TEST_F(ModuleTest, review_tool_picks_only_filled_read_only_fields) {
  // The keys that every extra field shares. All of them are merged fields, so the dictionary
  // listed in Fields is also the widget listed in Annots.
  const std::string w = " /Type /Annot /Subtype /Widget /P 3 0 R";
  const std::vector<std::string> extra = {
      "<< /FT /Tx /T (editable) /V (x) /Rect [10 10 110 30]" + w + " >>",              // 7
      "<< /FT /Btn /Ff 65536 /T (push) /Rect [10 40 110 60]" + w + " >>",              // 8
      "<< /FT /Sig /T (fake) /Tabula << /FakeField true >> /Rect [10 70 110 90]" + w + " >>",  // 9
      "<< /FT /Tx /T (na) /V (x) /Ff 1 /Rect [10 100 110 120]" + w + " >>",            // 10
      "<< /FT /Tx /T (masked) /V (x) /Ff 1 /Rect [10 130 110 150]" + w + " >>",        // 11
      "<< /FT /Tx /T (frozen) /V (x) /Ff 1 /Rect [10 160 110 180]" + w + " >>",        // 12
      "<< /FT /Tx /T (external) /V (x) /Ff 1 /Rect [10 190 110 210]" + w + " >>",      // 13
      "<< /FT /Tx /T (good) /V (x) /Ff 1 /Rect [10 220 110 240]" + w + " >>",          // 14
  };
  CRF_Document* document = OpenForm(QStringLiteral("review.pdf"), FormBytes(extra));
  ASSERT_NE(document, nullptr);
  pdf_interform* form = document->GetInterForm()->GetPDFInterForm();
  // Set after opening through the field object, as the mark cannot be written into the small form
  // text as simply as a flag.
  form->get_field(0, vl_widestring(vl_widestring_view(u"na")))->set_na(true, {}, {}, {}, vl_bytestring("D:2026"));
  // These three sets live in the reader and not in the document. Each holds one otherwise
  // acceptable field, so a field in any of them must be refused by that set alone.
  reader->maskedFields.insert("masked");
  reader->frozenFields.insert("frozen");
  reader->externalLockedFields.insert("external");
  CRF_PageView* view = View(document);
  struct Case {
    const char* name;
    float y;  // page y inside the widget
    bool picks;
  } cases[] = {{"editable", 20, false}, {"push", 50, false}, {"unsigned signature", 630, false},
               {"placeholder signature", 80, false}, {"na", 110, false}, {"masked", 140, false},
               {"frozen", 170, false}, {"external", 200, false}, {"read-only filled", 230, true}};
  for (const Case& c : cases) {
    // A new tool for each case, so its picked field starts empty and cannot be left over from the
    // case before.
    CSG_ReviewToolHandler tool(module, document);
    int x = 0, y = 0;
    // The fields of the table lie between x 10 and 110, where 60 hits them. The signature field is
    // at 300 to 500, and its y of 630 is the only one above 600, so that case uses 400.
    view->PageToDevicePoint(c.y > 600 ? 400 : 60, c.y, x, y);
    EXPECT_EQ(tool.OnLButtonDown(view, 0, x, y), c.picks) << c.name;
    EXPECT_EQ(tool.picked != nullptr, c.picks) << c.name;
  }
}

TEST_F(ModuleTest, review_geometry_turns_with_the_page_and_stays_inside) {
  CRF_Document* document = OpenForm(QStringLiteral("rot.pdf"), FormBytes({}, "", "/Rotate 90"));
  ASSERT_NE(document, nullptr);
  CRF_PageView* view = View(document);
  // The page is shown turned, so the device rectangle gets the exchanged sides. With the upright
  // rectangle the conversion would stretch the page.
  docViews.back()->deviceRect = vl_rect(0, 0, 792, 612);
  int sx = 0, sy = 0, cx = 0, cy = 0;
  view->PageToDevicePoint(100, 100, sx, sy);
  view->PageToDevicePoint(300, 200, cx, cy);
  // The first point is where the reviewed field was picked, the second where the box goes. In page
  // space the second is (300, 200), so the box runs from 280 to 320 and from 200 to 360: 40 wide,
  // centred on the pointer, and 160 high.
  SG_ReviewGeometry g = RF_ComputeReviewGeometry(view, sx, sy, cx, cy);
  EXPECT_NEAR(g.pageBox.right - g.pageBox.left, 40, 0.01);
  EXPECT_NEAR(g.pageBox.top - g.pageBox.bottom, 160, 0.01);
  EXPECT_NEAR(g.pageBox.bottom, 200, 0.01);  // starts at the pointer, grows upwards
  EXPECT_NEAR(g.pageBox.left, 280, 0.01);
  // Past the top edge: shifted back inside (page box less 1).
  view->PageToDevicePoint(300, 780, cx, cy);
  g = RF_ComputeReviewGeometry(view, sx, sy, cx, cy);
  EXPECT_NEAR(g.pageBox.top, 791, 0.01);
  EXPECT_NEAR(g.pageBox.top - g.pageBox.bottom, 160, 0.01);
  // The fit rule: too large is cut, smaller is shifted.
  const vl_float_rect bounds(0, 100, 0, 100);
  // 90 to 120 is 30 wide and 20 too far right, so it moves to 70 to 100. In height -5 to 10 is
  // moved up by 5 to 0 to 15. Both sizes are kept.
  const vl_float_rect shifted = RF_FitRectInto(vl_float_rect(90, 120, -5, 10), bounds);
  EXPECT_FLOAT_EQ(shifted.left, 70);
  EXPECT_FLOAT_EQ(shifted.right, 100);
  EXPECT_FLOAT_EQ(shifted.bottom, 0);
  EXPECT_FLOAT_EQ(shifted.top, 15);
  // 160 wide does not fit into 100 and cannot be helped by moving, so it is cut to the bounds.
  const vl_float_rect cut = RF_FitRectInto(vl_float_rect(-10, 150, 20, 30), bounds);
  EXPECT_FLOAT_EQ(cut.left, 0);
  EXPECT_FLOAT_EQ(cut.right, 100);
}

// The words pdftotext finds on page 1, with their boxes in the displayed
// page (points, origin top left).
struct PlacedWord {
  QString text;
  double left = 0, top = 0, right = 0, bottom = 0;
};
std::vector<PlacedWord> PdftotextWords(const QString& file, const QString& out) {
  std::vector<PlacedWord> words;
  // A failed run gives an empty list. The caller then fails on the first word it looks for.
  if (!run("pdftotext", {"-bbox", "-f", "1", "-l", "1", file, out})) return words;
  // Compiled once and kept, as the function is called for each case. The first four groups are the
  // box, the fifth the word, so the captures are stored in another order than they are matched.
  static const QRegularExpression word(
      R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  auto it = word.globalMatch(QString::fromUtf8(read_file(out)));
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    words.push_back({m.captured(5), m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                     m.captured(4).toDouble()});
  }
  return words;
}

// Signed through the dialog path into an existing field 200 pt wide: at
// every height from 20 pt and on a page turned a quarter (a field without
// a rotation of its own), the reason lies whole inside the field, upright
// on the displayed page, and the ink stays inside the field.
TEST_F(ModuleTest, the_reason_is_laid_out_inside_the_field_at_every_height_and_page_rotation) {
  SEC_REQUIRE_TOOL("pdftotext");
  SEC_REQUIRE_TOOL("pdftoppm");
  struct ReasonCase {
    const char* name;
    float height;
    bool rotated;
  };
  const ReasonCase cases[] = {
      {"h20", 20, false}, {"h40", 40, false}, {"h60", 60, false}, {"h40r90", 40, true}, {"h20r90", 20, true}};
  // Three words of different length: two long ones for the test of direction and a single digit
  // that closes the line. If the text were cut off, the digit would be the first to go.
  dialog.reason = vl_widestring(vl_widestring_view(u"Approved visit 3"));
  // What the sign dialog puts in the advanced appearance: the signer's name
  // and e-mail, the date and the reason.
  reader->signatureAppearanceMode = 1;
  // Runs in each dialog of the loop. A new settings object is made each time, because the options
  // take ownership of it. The reason is read from the script when the dialog runs.
  dialog.during = [this](CSG_SignOptions& options) {
    options.appearance = std::make_unique<CRF_SignatureSettings>();
    options.appearance->nameText = vl_widestring(vl_widestring_view(u"Dr. Ada Byron"));
    options.appearance->secondNameText = vl_widestring(vl_widestring_view(u"ada@example.org"));
    options.appearance->showDate = 1;
    options.appearance->date = options.signingTime;
    options.appearance->text = dialog.reason;
  };
  for (const ReasonCase& c : cases) {
    SCOPED_TRACE(c.name);
    CRF_Document* document =
        OpenForm(QString("%1.pdf").arg(c.name), FormBytes({}, "", c.rotated ? "/Rotate 90" : ""));
    ASSERT_NE(document, nullptr);
    CSG_Signature* entry = SignatureEntry(document);
    ASSERT_NE(entry, nullptr);
    // 200 pt wide and c.height tall as the page is shown.
    const vl_float_rect rect = c.rotated ? vl_float_rect(300, 300 + c.height, 500, 700)
                                         : vl_float_rect(300, 500, 600, 600 + c.height);
    // The field's rectangle is changed in the open document before its view is made, so one form
    // text serves all heights. For the turned page, width and height change places: 40 points in x
    // and 200 in y appear as 200 across and 40 down.
    ASSERT_TRUE(pdf_object_dictionary::set_at_rect(entry->widgetDict, "Rect", rect));
    CRF_PageView* view = View(document);
    if (c.rotated) docViews.back()->deviceRect = vl_rect(0, 0, 792, 612);
    ASSERT_EQ(module->SignField(view, entry), 1);
    CRF_Document* signedDoc = reader->GetCurrentDocument();
    ASSERT_NE(signedDoc, nullptr);
    const QString path = QString::fromUtf16(signedDoc->path.c_str(), signedDoc->path.get_length());
    // The field on the displayed page: a quarter turn clockwise puts the
    // page's x downwards and its y to the right.
    const double fl = c.rotated ? rect.bottom : rect.left, fr = c.rotated ? rect.top : rect.right;
    const double ft = c.rotated ? rect.left : 792 - rect.top, fb = c.rotated ? rect.right : 792 - rect.bottom;
    const std::vector<PlacedWord> words = PdftotextWords(path, home->Path(QString("%1.html").arg(c.name)));
    // Starts as an empty box turned inside out, so the first word sets all four sides. Afterwards
    // it is the frame around the whole reason, used below to count its ink.
    double rl = 1e9, rt = 1e9, rr = -1e9, rb = -1e9;
    int found = 0;
    for (const char* part : {"Approved", "visit", "3"}) {
      const auto w = std::find_if(words.begin(), words.end(), [&](const PlacedWord& p) { return p.text == part; });
      ASSERT_NE(w, words.end()) << part << " among " << [&] {
        QStringList all;
        for (const PlacedWord& p : words) all << p.text;
        return all.join(' ').toStdString();
      }();
      ++found;
      constexpr double tolerance = 0.5;
      EXPECT_GE(w->left, fl - tolerance) << part;
      EXPECT_LE(w->right, fr + tolerance) << part;
      EXPECT_GE(w->top, ft - tolerance) << part;
      EXPECT_LE(w->bottom, fb + tolerance) << part;
      rl = std::min(rl, w->left), rt = std::min(rt, w->top), rr = std::max(rr, w->right), rb = std::max(rb, w->bottom);
      // Upright on the displayed page: a word runs across, not down.
      if (std::strlen(part) > 1) {
        // A single digit is taller than wide even when upright, so only words of several letters
        // tell the direction.
        EXPECT_GT(w->right - w->left, w->bottom - w->top) << part;
      }
    }
    ASSERT_EQ(found, 3);
    // At 72 dots per inch one pixel is one point, so pixel positions can be compared with the
    // field's coordinates directly.
    ASSERT_TRUE(run("pdftoppm", {"-r", "72", "-png", "-singlefile", "-f", "1", "-l", "1", path,
                                 home->Path(c.name)}));
    const QImage page(home->Path(QString("%1.png").arg(c.name)));
    ASSERT_FALSE(page.isNull());
    int inReason = 0, outside = 0;
    for (int y = 0; y < page.height(); ++y)
      for (int x = 0; x < page.width(); ++x) {
        if (qGray(page.pixel(x, y)) >= 128) continue;
        // The centre of the pixel. Comparing its corner would shift the picture by half a point
        // against the field.
        const double px = x + 0.5, py = y + 0.5;
        const bool inField = px >= fl - 1 && px <= fr + 1 && py >= ft - 1 && py <= fb + 1;
        // A ring of 30 pt around the field stays clean (the name field is
        // further away).
        const bool nearField = px >= fl - 30 && px <= fr + 30 && py >= ft - 30 && py <= fb + 30;
        if (nearField && !inField) ++outside;
        if (px >= rl && px <= rr && py >= rt && py <= rb) ++inReason;
      }
    // The words found by pdftotext could also be invisible. Some dark pixels within their frame
    // show that they are really drawn.
    EXPECT_GT(inReason, 15);
    EXPECT_EQ(outside, 0);
  }
}

TEST_F(ModuleTest, widget_text_quads_from_the_appearance_or_the_widget_boxes) {
  const std::string appearance =
      "<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << /Font << /F1 << /Type /Font /Subtype "
      "/Type1 /BaseFont /Helvetica >> >> >> /Length 37 >>\nstream\nBT /F1 12 Tf 2 5 Td (Hello) Tj ET\n\nendstream";
  const std::vector<std::string> extra = {
      "<< /FT /Tx /T (text) /V (Hello) /Ff 1 /Rect [10 10 110 30] /AP << /N 8 0 R >> /Type /Annot /Subtype /Widget "
      "/P 3 0 R >>",
      appearance,
      "<< /FT /Tx /T (blank) /Ff 1 /Rect [10 40 110 60] /Type /Annot /Subtype /Widget /P 3 0 R >>",
  };
  // FormBytes lists each extra in both arrays, and object 8 is an appearance stream that must not
  // pass as a field or an annotation.
  std::string bytes = FormBytes(extra);
  // Object 8 is the appearance, not a field: take it out of the lists.
  for (const char* list : {"/Annots [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R]", "/Fields [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R]"}) {
    const size_t at = bytes.find(list);
    ASSERT_NE(at, std::string::npos);
    std::string fixed(list);
    // The reference is replaced by the same number of blanks, six for six, so no byte after it
    // moves and the offsets in the cross-reference table stay right.
    fixed.replace(fixed.find(" 8 0 R"), 6, "      ");
    bytes.replace(at, fixed.size(), fixed);
  }
  CRF_Document* document = OpenForm(QStringLiteral("quads.pdf"), bytes);
  ASSERT_NE(document, nullptr);
  CRF_PageView* view = View(document);
  pdf_interform* form = document->GetInterForm()->GetPDFInterForm();
  pdf_formfield* text = form->get_field(0, vl_widestring(vl_widestring_view(u"text")));
  ASSERT_NE(text, nullptr);
  const std::vector<SG_Quad> quads = RF_GetWidgetTextQuads(view, text->get_control(0));
  ASSERT_EQ(quads.size(), 5u) << quads[0].v[0] << " " << quads[0].v[1] << " " << quads[0].v[2] << " " << quads[0].v[3]
                              << " " << quads[0].v[4] << " " << quads[0].v[5];  // one per character of "Hello"
  for (const SG_Quad& q : quads)
    for (int i = 0; i < 4; ++i) {
      // The text starts 2 points into an appearance placed at x 10, so at 12. The bound of 11.9
      // allows for rounding, and 110 is the widget's right edge.
      EXPECT_GE(q.v[2 * i], 11.9f);
      EXPECT_LE(q.v[2 * i], 110.0f);
    }
  pdf_formfield* blank = form->get_field(0, vl_widestring(vl_widestring_view(u"blank")));
  const std::vector<SG_Quad> boxes = RF_GetWidgetTextQuads(view, blank->get_control(0));
  ASSERT_EQ(boxes.size(), 1u);
  // Without an appearance the widget's own box is returned as a single quad. Its corners go from
  // the top left to the top right, then the bottom right and the bottom left.
  const float expected[8] = {10, 60, 110, 60, 110, 40, 10, 40};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(boxes[0].v[i], expected[i]) << i;
}

TEST_F(ModuleTest, review_widget_geometry) {
  CRF_Document* document = OpenForm();
  ASSERT_NE(document, nullptr);
  CSG_Signature* entry = SignatureEntry(document);
  ASSERT_NE(entry, nullptr);
  pdf_object_dictionary* dict = entry->widgetDict;
  // The box lies at x 200 to 360 and y 110 to 150. A pick at (100, 130) is to its left, so the
  // line meets the middle of the left edge at (200, 130) and bends at 200 - 12 = 188. From below,
  // at (250, 50), it meets the lower edge at (280, 110) and bends at 110 - 12 = 98.
  struct Case {
    const char* name;
    vl_float_point pick;
    vl_float_rect box;
    bool quads;
    bool borderColor;
    vl_float_point knee, attach;
  } cases[] = {
      {"box to the right", {100, 130}, {200, 360, 110, 150}, true, false, {188, 130}, {200, 130}},
      {"box above", {250, 50}, {200, 360, 110, 150}, false, true, {280, 98}, {280, 110}},
  };
  for (const Case& c : cases) {
    // Set anew for each case, and the keys of the previous case are removed below it. All cases
    // work on one widget dictionary, so a colour or quad left behind would spoil the checks for
    // absence.
    module->noBorderColor = !c.borderColor;
    (void)pdf_object_dictionary::remove_at(dict, "QuadRect");
    (void)pdf_object_dictionary::remove_at(dict, "QuadPoints");
    (void)pdf_object_dictionary::remove_at(dict, "C");
    CSG_SignOptions options;
    options.pickPoint = c.pick;
    options.rect = c.box;
    if (c.quads) {
      SG_Quad q;
      const float v[8] = {10, 20, 30, 20, 30, 10, 10, 10};  // x1 y1 .. x4 y4
      std::copy(v, v + 8, q.v);
      options.quadPoints.push_back(q);
    }
    module->SetUpReviewWidget(entry, options);
    pdf_object_array* cl = pdf_object_dictionary::get_array(dict, "CL");
    // Three points of two numbers each: where the line starts, where it bends and where it meets
    // the box. The start is not checked here.
    ASSERT_EQ(pdf_object_array::get_count(cl), 6) << c.name;
    // Border width 1: the knee 2 * 1 + 10 = 12 from the box.
    EXPECT_FLOAT_EQ(pdf_object_array::get_number(cl, 2), c.knee.x) << c.name;
    EXPECT_FLOAT_EQ(pdf_object_array::get_number(cl, 3), c.knee.y) << c.name;
    EXPECT_FLOAT_EQ(pdf_object_array::get_number(cl, 4), c.attach.x) << c.name;
    EXPECT_FLOAT_EQ(pdf_object_array::get_number(cl, 5), c.attach.y) << c.name;
    pdf_object_array* rd = pdf_object_dictionary::get_array(dict, "RD");
    ASSERT_EQ(pdf_object_array::get_count(rd), 4);
    // RD holds the distances between the widget's rectangle and the box inside it. A negative one
    // would put the box outside the rectangle that also has to take in the line.
    for (int i = 0; i < 4; ++i) EXPECT_GE(pdf_object_array::get_number(rd, i), 0) << c.name;
    EXPECT_EQ(pdf_object_dictionary::key_exist(dict, "C"), c.borderColor) << c.name;
    EXPECT_EQ(pdf_object_dictionary::key_exist(dict, "QuadRect"), c.quads) << c.name;
    EXPECT_EQ(pdf_object_dictionary::key_exist(dict, "QuadPoints"), c.quads) << c.name;
    if (c.quads) {
      pdf_object_array* qp = pdf_object_dictionary::get_array(dict, "QuadPoints");
      // The file wants the corners in another order than the options hold them: fourth, third,
      // first, second. The quad 10 20, 30 20, 30 10, 10 10 becomes 10 10, 30 10, 10 20, 30 20.
      const float order[8] = {10, 10, 30, 10, 10, 20, 30, 20};  // x4 y4 x3 y3 x1 y1 x2 y2
      ASSERT_EQ(pdf_object_array::get_count(qp), 8);
      for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(pdf_object_array::get_number(qp, i), order[i]) << i;
    }
  }
}


// The records a document holds when its window closes after signing.
std::vector<std::pair<int, int>> g_closedRecords;  // (count, review flags summed)
// Takes the place of the reader's own closing step during signing, so it can count the records
// while the document still exists. It then has to do the closing itself, the window first and the
// document after it.
void RecordingClose(CRF_Reader* reader, CRF_Document* document) {
  int review = 0;
  for (int32_t i = 0; i < document->modifyRecords.GetCount(); ++i) review += document->modifyRecords.GetAt(i)->review;
  g_closedRecords.push_back({document->modifyRecords.GetCount(), review});
  reader->CloseDocumentWindow(document);
  reader->CloseDocument(document);
}

TEST_F(SigningTest, records_of_plain_review_and_fake_fields) {
  const std::string list =
      "/Tabula << /REVIEW [<< /Name (a) /OldVal (1) /ReviewVal (1) >> << /Name (b) /OldVal (2) /OldHW true "
      "/ReviewVal (2) >> << /Name (c) >>] >>";
  struct Case {
    const char* name;
    std::string sigExtra;
    // Expected number of records, and how many of them carry the review flag. A plain signature
    // makes one record without it, a list of three reviewed fields makes three with it, and the
    // marked placeholder field makes none.
    int records, review;
  } cases[] = {{"plain", "", 1, 0}, {"three reviewed", list, 3, 3}, {"fake field", "/Tabula << /FakeField true >>", 0, 0}};
  SG_SetReaderWindowHooks({&RecordingClose, nullptr, nullptr});
  for (const Case& c : cases) {
    g_closedRecords.clear();
    events.clear();
    CRF_Document* document = OpenForm(QString("%1.pdf").arg(c.name), FormBytes({}, c.sigExtra));
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(Sign(document, SoftwareSeal("rsa"), home->Path(QString("%1-out.pdf").arg(c.name))), 1) << c.name;
    // One closing per signing: the source document is closed once when the signed file takes its
    // place.
    ASSERT_EQ(g_closedRecords.size(), 1u) << c.name;
    EXPECT_EQ(g_closedRecords[0].first, c.records) << c.name;
    EXPECT_EQ(g_closedRecords[0].second, c.review) << c.name;
    // "signatureFinished" in every case.
    EXPECT_TRUE(Finished().isMember("signature")) << c.name;
  }
}

// Only the view is kept: the request's texts would outlive the engine.
SG_ViewState g_reopened;
// Copies the view out of the request and then goes on with the normal opening, so the signing ends
// as it does without the hook.
CRF_Document* RecordingOpen(CRF_Reader* reader, const SG_ReopenRequest& request) {
  g_reopened = request.view;
  return SG_OpenSignedDocument(reader, request);
}

// A view that shows its document at its own zoom, scrolled.
class ShownDocView : public CRF_DocView {
 public:
  int GetZoomMode() override { return 1; }
  float GetZoom() override { return 1.5f; }
  void GetScrollPosition(int& x, int& y) override {
    x = 30;
    y = 700;
  }
};

// The signed file is reopened with the view the document was shown in
// (zoom mode, zoom, scroll position); a document no view shows hands on no
// view.
TEST_F(SigningTest, reopen_carries_the_view_the_document_was_shown_in) {
  SG_SetReaderWindowHooks({nullptr, &RecordingOpen, nullptr});
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "shown" : "no view");
    // Back to the defaults, so the round without a view cannot pass or fail on the values of the
    // round before.
    g_reopened = SG_ViewState();
    CRF_Document* document = OpenForm(shown ? QStringLiteral("shown.pdf") : QStringLiteral("unshown.pdf"));
    ASSERT_NE(document, nullptr);
    ShownDocView view;
    if (shown) document->docView = &view;
    ASSERT_EQ(Sign(document, SoftwareSeal("rsa"), home->Path(shown ? "shown-out.pdf" : "unshown-out.pdf")), 1);
    EXPECT_EQ(g_reopened.known, shown);
    EXPECT_EQ(g_reopened.zoomMode, shown ? 1 : 0);
    // 1.0 is the default zoom of a state that was never filled. Together with the flag being false
    // it shows that no values were made up for a document without a view.
    EXPECT_FLOAT_EQ(g_reopened.zoom, shown ? 1.5f : 1.0f);
    EXPECT_EQ(g_reopened.scrollX, shown ? 30 : 0);
    EXPECT_EQ(g_reopened.scrollY, shown ? 700 : 0);
  }
}

TEST_F(SigningTest, upload_after_signing_goes_to_the_url_with_the_serial) {
  sec_test::http_server server([](const sec_test::http_request&) {
    return sec_test::http_server::ok("{\"status\":\"success\"}", "application/json");
  });
  // The switch alone sends nothing. The document also needs an upload URL, which is set below on
  // the document to be signed.
  reader->autoSaveWhenSign = 1;
  CRF_Document* document = OpenForm();
  ASSERT_NE(document, nullptr);
  document->uploadURL = sec_test::wide(QString::fromStdString(server.url("/save?id=7")));
  ASSERT_EQ(Sign(document, SoftwareSeal("rsa"), home->Path("uploaded.pdf")), 1);
  ASSERT_EQ(server.requests().size(), 1u);
  // The URL already has a query, so the serial is joined with an ampersand and not with a question
  // mark. Its value is the one Sign put into the dictionary.
  EXPECT_EQ(server.requests()[0].path, "/save?id=7&SerialNumber=0A1B");
  EXPECT_EQ(server.requests()[0].method, "POST");
  EXPECT_NE(server.requests()[0].body.find("%PDF-"), std::string::npos);
}

TEST_F(SigningTest, time_stamp_preferences_send_no_credentials_without_login) {
  CRF_Preferences* preferences = RF_GetApp()->GetPreferences();
  if (!preferences) GTEST_SKIP() << "no preference store";
  sec_test::http_server tsa([](const sec_test::http_request&) { return sec_test::http_server::status(503); });
  // Takes the test's source away, so the settings come from the preferences as in normal use.
  SG_SetTimestampSettingsSource(nullptr);
  const QString url = QString::fromStdString(tsa.url("/stamp"));
  auto set = [&](const char* key, const QString& value) {
    preferences->SetString(vl_bytestring_view(key), vl_widestring_view(reinterpret_cast<const char16_t*>(value.utf16()), value.size()));
  };
  set("app.signature.timestamp.url", url);
  set("app.signature.timestamp.user", "alice");
  // The password goes in through its own function and not through the plain setter used for the
  // other values.
  RF_SetTimestampPassword(preferences, "secret");
  for (bool login : {false, true}) {
    set("app.signature.timestamp.requirelogin", login ? "true" : "false");
    tsa.clear_requests();
    // User and password are stored in both rounds. Without the login switch the settings must
    // still leave both empty, since the header is built from what they hold.
    const SG_TimestampSettings settings = SG_ReadTimestampSettings();
    EXPECT_EQ(settings.url, url.toStdString());
    EXPECT_EQ(settings.user, login ? "alice" : "");
    EXPECT_EQ(settings.password, login ? "secret" : "");
    CRF_Document* document = OpenForm(QString("p%1.pdf").arg(login));
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(Sign(document, SoftwareSeal("rsa"), home->Path(QString("p%1-out.pdf").arg(login))), 1);
    // The authority is asked once in either round. It answers 503, which does not fail the
    // signing, so the request is there to be looked at.
    ASSERT_EQ(tsa.requests().size(), 1u);
    // The header must be missing without login and present with it. The check of the settings
    // alone would not show a header added by the transport.
    EXPECT_EQ(tsa.requests()[0].header("Authorization").empty(), !login) << login;
  }
  set("app.signature.timestamp.url", "");
}

TEST_F(SigningTest, encrypted_and_object_stream_forms_sign_and_verify) {
  SEC_REQUIRE_TOOL("qpdf");
  SEC_REQUIRE_TOOL("pdfsig");
  SEC_REQUIRE_TOOL("certutil");
  ASSERT_TRUE(write_file(home->Path("plain.pdf"), QByteArray::fromStdString(FormBytes())));
  // Both variants are made from the same plain form by qpdf. The encrypted one has an empty user
  // password and so opens without a question; the signature must stay readable in it. The other
  // packs objects into streams, where a patch in place could not work.
  struct Case {
    const char* name;
    QStringList qpdf;
  } cases[] = {
      {"encrypted", {"--encrypt", "", "owner", "128", "--use-aes=y", "--"}},
      {"object streams", {"--object-streams=generate"}},
  };
  for (const Case& c : cases) {
    const QString source = home->Path(QString("%1.pdf").arg(c.name));
    ASSERT_TRUE(run("qpdf", c.qpdf + QStringList{home->Path("plain.pdf"), source})) << c.name;
    CRF_Document* document = reader->OpenDocument(sec_test::wide(source), 0);
    ASSERT_NE(document, nullptr) << c.name;
    reader->currentDocument = reader->IndexOfDocument(document);
    const QString output = home->Path(QString("%1-signed.pdf").arg(c.name));
    ASSERT_EQ(Sign(document, SoftwareSeal("rsa"), output), 1) << c.name;
    const std::string report = Pdfsig(output);
    EXPECT_NE(report.find("Signature is Valid"), std::string::npos) << c.name << report;
    EXPECT_TRUE(run("qpdf", {"--check", output})) << c.name;
  }
}


// The stored bytes of `objnum` and of every object its value reaches,
// each counted once (a member of an object stream by its text).
size_t StoredSize(pdf_parser* parser, pdf_object* value, std::set<uint32_t>& seen) {
  // Adds up how many bytes a value and everything it leads to take in the file. Only objects of
  // their own are measured. A direct array or dictionary adds nothing for itself, as its bytes are
  // already counted with the object that holds it.
  if (!value) return 0;
  size_t total = 0;
  if (value->type == pdf_type_reference) {
    const uint32_t objnum = pdf_as_reference(value)->ref_objnum;
    // Stops at an object met before, which keeps shared resources from being counted twice and
    // ends the walk when objects refer back to each other.
    if (!seen.insert(objnum).second) return 0;
    // The parser hands out a buffer of its own making that has to be freed here. Only its size is
    // used.
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    parser->get_indirect_binary(objnum, bytes, size);
    vl_free(bytes);
    return size + StoredSize(parser, parser->get_document()->get_indirect_object(objnum), seen);
  }
  if (pdf_object_array* array = pdf_as_array(value)) {
    for (int32_t i = 0; i < pdf_object_array::get_count(array); ++i)
      total += StoredSize(parser, pdf_object_array::get_element(array, i), seen);
  } else if (pdf_object_dictionary* dict = pdf_object::get_dict(value)) {
    for (int32_t pos = pdf_object_dictionary::get_start_position(dict); pos;) {
      vl_bytestring_view key;
      pdf_object* element = nullptr;
      pdf_object_dictionary::get_next(dict, pos, key, element);
      // The page and the parent field are the document's, not the signature's.
      if (key == vl_bytestring_view("P") || key == vl_bytestring_view("Parent")) continue;
      total += StoredSize(parser, element, seen);
    }
  }
  return total;
}

TEST_F(SigningTest, the_signing_save_of_a_manual_is_the_full_save_plus_the_signature) {
  SEC_REQUIRE_TOOL("qpdf");
  // A long manual makes the difference visible: if the signing wrote the unchanged objects a
  // second time, the file would grow by far more than the signature.
  const std::string manual = pdftest::manual(400, true, true).bytes;
  CRF_Document* document = OpenForm(QStringLiteral("manual.pdf"), manual);
  ASSERT_NE(document, nullptr);
  // Makes sure the input has a cross-reference stream, so the comparison covers that way of
  // writing too.
  ASSERT_TRUE(document->GetParser()->is_xref_stream());
  const QString full = home->Path("manual-full.pdf");
  // The measure is taken from the same open document before signing, by an ordinary copy.
  ASSERT_EQ(document->SaveCopyAs(sec_test::wide(full)), 1);
  const qint64 fullSize = QFileInfo(full).size();
  const QString output = home->Path("manual-signed.pdf");
  ASSERT_EQ(Sign(document, SoftwareSeal("rsa"), output), 1) << Finished()["error"].asString();
  const QByteArray signedBytes = read_file(output);

  // The widget with everything its value and appearance reach, read back
  // from the signed file: the signature dictionary with its Contents
  // placeholder, the appearance streams and their resources. Besides them
  // the signing writes its audit records: the Info dictionary (the manual
  // has none) with ModRecords and FieldStates.
  pdftest::opened signedFile = pdftest::open_bytes(signedBytes.toStdString());
  ASSERT_EQ(signedFile.code, 0);
  pdf_object_dictionary* catalog = signedFile.doc()->get_root();
  pdf_object_dictionary* form = pdf_object_dictionary::get_dict(catalog, "AcroForm");
  pdf_object_array* fields = pdf_object_dictionary::get_array(form, "Fields");
  ASSERT_EQ(pdf_object_array::get_count(fields), 1);
  std::set<uint32_t> seen;
  // Starts at the one field of the form, the signature field. The sum must exceed the size of the
  // placeholder, or the walk has missed the signature value.
  const size_t signatureSize = StoredSize(signedFile.parser.get(), pdf_object_array::get_element(fields, 0), seen);
  ASSERT_GT(signatureSize, size_t{kSG_ContentsSize});
  pdf_object* info = pdf_object_dictionary::get_element(signedFile.parser->get_trailer(), "Info");
  ASSERT_NE(pdf_object_dictionary::get_element(signedFile.doc()->get_info(), "ModRecords"), nullptr);
  // Uses the same set of seen objects, so an object reached from both the field and the Info
  // dictionary is counted only once in the bound below.
  const size_t recordsSize = StoredSize(signedFile.parser.get(), info, seen);
  EXPECT_LE(static_cast<size_t>(signedBytes.size()), static_cast<size_t>(fullSize) + signatureSize + recordsSize)
      << "full save " << fullSize << ", signature objects " << signatureSize << ", records " << recordsSize;
  EXPECT_TRUE(run("qpdf", {"--check", output}));
}

TEST_F(ModuleTest, a_failing_preview_stops_the_signing_before_any_save) {
  CRF_Document* document = OpenForm();
  ASSERT_NE(document, nullptr);
  CSG_Signature* entry = SignatureEntry(document);
  ASSERT_NE(entry, nullptr);
  // An empty box gives no appearance window.
  (void)pdf_object_dictionary::set_at_rect(entry->widgetDict, "Rect", vl_float_rect(300, 300, 600, 600));
  const QByteArray before = read_file(QString::fromUtf16(document->path.c_str(), document->path.get_length()));
  EXPECT_EQ(module->SignField(View(document), entry), 0);
  // The dialog has been answered, so the stop comes after it and before the save. No finished
  // event is sent, since no signing was started.
  EXPECT_EQ(dialog.runs, 1);
  EXPECT_TRUE(Events("signatureFinished").empty());
  EXPECT_EQ(reader->GetCurrentDocument(), document);
  // The value must not stay attached to the field, or the next ordinary save would write an
  // unfinished signature.
  EXPECT_EQ(pdf_object_dictionary::get_element(entry->widgetDict, "V"), nullptr);
  EXPECT_EQ(read_file(QString::fromUtf16(document->path.c_str(), document->path.get_length())), before);
}

TEST_F(ModuleTest, a_new_field_goes_again_when_its_signed_file_cannot_be_written) {
  // Taken out of the list, the form's "Fields" and the page.
  CRF_Document* document = OpenForm();
  ASSERT_NE(document, nullptr);
  const QByteArray before = read_file(QString::fromUtf16(document->path.c_str(), document->path.get_length()));
  CSG_SignatureList* list = handler->GetSignatureList(document);
  ASSERT_NE(list, nullptr);
  // Reads the array anew on each call, so the same function gives the count before and after the
  // attempt.
  auto fieldCount = [&] {
    return pdf_object_array::get_count(
        pdf_object_dictionary::get_array(list->GetInterForm()->get_acroform(), "Fields"));
  };
  CRF_PageAnnotList* page = document->GetPageAnnotList(0);
  ASSERT_NE(page, nullptr);
  page->LoadAnnots();
  const auto entries = list->entries.size();
  const int32_t fields = fieldCount();
  const int annotCount = page->CountAnnots();
  // The folder does not exist, so the field is created and prepared in full before the save fails.
  // That leaves the most to take back.
  g_output = home->Path("no-such-folder/signed.pdf");
  SG_SetOutputPathHook(&TestOutput);
  EXPECT_EQ(module->Sign(View(document), vl_float_rect(100, 250, 100, 160)), 0);
  SG_SetOutputPathHook(nullptr);
  EXPECT_EQ(dialog.runs, 1);
  EXPECT_EQ(reader->GetCurrentDocument(), document);
  // The list, the form's array and the page's annotations are three separate places that each got
  // the new field. Each must be back at its former count.
  EXPECT_EQ(list->entries.size(), entries);
  EXPECT_EQ(fieldCount(), fields);
  EXPECT_EQ(page->CountAnnots(), annotCount);
  EXPECT_EQ(read_file(QString::fromUtf16(document->path.c_str(), document->path.get_length())), before);
}


TEST_F(ModuleTest, a_failed_signing_puts_back_an_inline_form_and_inline_field_states) {
  // The form and the field states written inside their holders: restoring
  // them must refill them in place, not free what the form still points at.
  TestPdf pdf;
  pdf.objects = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] /DA (/Helv 0 Tf 0 g) >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R] >>",
      "<< /FT /Tx /T (name) /V (Ada) /Type /Annot /Subtype /Widget /Rect [50 700 250 720] /P 3 0 R >>",
      "<< /FT /Sig /T (sig) /Type /Annot /Subtype /Widget /Rect [300 600 500 660] /F 4 /P 3 0 R >>",
  };
  const int info = pdf.Add("<< /Producer (test) /FieldStates << /3311842a74c4736836a29eefbc1ea464 << /Value (kept) >> >> >>");
  CRF_Document* document = OpenForm(QStringLiteral("inline.pdf"), pdf.Build(1, "/Info " + std::to_string(info) + " 0 R"));
  ASSERT_NE(document, nullptr);
  CSG_SignatureList* list = handler->GetSignatureList(document);
  ASSERT_NE(list, nullptr);
  // The address is kept, as the test is about identity: the form layer goes on using this
  // dictionary, so a restored copy at another address would leave it pointing at freed memory.
  pdf_object_dictionary* acroform = list->GetInterForm()->get_acroform();
  ASSERT_NE(acroform, nullptr);
  // The missing folder makes the save fail after the form and the field states have been changed
  // for the signing.
  EXPECT_EQ(Sign(document, SoftwareSeal("rsa"), home->Path("no-such-folder/signed.pdf")), 0);
  // The same dictionaries, back as they were.
  EXPECT_EQ(list->GetInterForm()->get_acroform(), acroform);
  EXPECT_EQ(pdf_object_array::get_count(pdf_object_dictionary::get_array(acroform, "Fields")), 2);
  pdf_object_dictionary* states = pdf_object_dictionary::get_dict(document->GetPDFDocument()->get_info(), "FieldStates");
  pdf_object_dictionary* entry = pdf_object_dictionary::get_dict(states, "3311842a74c4736836a29eefbc1ea464");
  // The state that came with the file must be back with its value. An entry added for the attempt
  // alone would not show this.
  EXPECT_EQ(pdf_object_dictionary::get_string(entry, "Value"), vl_bytestring("kept"));
}

TEST_F(SigningTest, a_second_signature_is_appended_and_both_verify) {
  SEC_REQUIRE_TOOL("pdfsig");
  SEC_REQUIRE_TOOL("certutil");
  // A second signature field as object 7, below the first one on the same page.
  const std::vector<std::string> extra = {
      "<< /FT /Sig /T (sig2) /Type /Annot /Subtype /Widget /Rect [300 500 500 560] /F 4 /P 3 0 R >>"};
  CRF_Document* document = OpenForm(QStringLiteral("two.pdf"), FormBytes(extra));
  ASSERT_NE(document, nullptr);
  const QString first = home->Path("two-first.pdf");
  ASSERT_EQ(Sign(document, SoftwareSeal("rsa"), first), 1);
  const QByteArray once = read_file(first);
  CRF_Document* reopened = reader->GetCurrentDocument();
  ASSERT_NE(reopened, nullptr);
  const QString second = home->Path("two-second.pdf");
  // Signs the reopened document, so the second signature is put on top of the first signed file.
  // Another signer is used, to tell the two apart in the report.
  ASSERT_EQ(Sign(reopened, SoftwareSeal("ec"), second, 0, -1, u"sig2"), 1);
  const QByteArray twice = read_file(second);
  // The first signed revision is kept byte for byte.
  EXPECT_EQ(twice.left(once.size()), once);
  const std::string report = Pdfsig(second);
  size_t valid = 0;
  // Counts the hits by searching on from just behind each one. Two are expected, one for each
  // signature.
  for (size_t at = report.find("Signature is Valid"); at != std::string::npos; at = report.find("Signature is Valid", at + 1))
    ++valid;
  EXPECT_EQ(valid, 2u) << report;
}


TEST_F(ModuleTest, review_signing_a_read_only_field_end_to_end) {
  SEC_REQUIRE_TOOL("pdfsig");
  SEC_REQUIRE_TOOL("certutil");
  const std::vector<std::string> extra = {
      "<< /FT /Tx /T (dose) /V (12 mg) /Ff 1 /Rect [50 500 250 520] /Type /Annot /Subtype /Widget /P 3 0 R >>"};
  CRF_Document* document = OpenForm(QStringLiteral("reviewed.pdf"), FormBytes(extra));
  ASSERT_NE(document, nullptr);
  // A copy of the path, since the document that holds it is replaced by the signing.
  const vl_widestring original = document->path;
  CRF_PageView* view = View(document);
  CSG_ReviewToolHandler tool(module, document);
  int x = 0, y = 0, x2 = 0, y2 = 0;
  view->PageToDevicePoint(100, 510, x, y);
  view->PageToDevicePoint(300, 400, x2, y2);
  // The press at (100, 510) lies inside the field dose, which spans 50 to 250 and 500 to 520. The
  // release at (300, 400) is the place for the signature box, so press and release have different
  // meanings here.
  ASSERT_TRUE(tool.OnLButtonDown(view, 0, x, y));
  ASSERT_TRUE(tool.OnLButtonUp(view, 0, x2, y2));
  EXPECT_EQ(dialog.runs, 1);
  const std::vector<QStringList> started = Events("signatureStarted");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_NE(started[0][0].indexOf("\"review\":true"), -1) << started[0][0].toStdString();
  EXPECT_NE(started[0][0].indexOf("\"review_field\":\"dose\""), -1);
  // The reopened file holds a review signature over "dose" with its old value.
  CRF_Document* signedDoc = reader->GetCurrentDocument();
  ASSERT_NE(signedDoc, nullptr);
  // A review signs into a file of its own name. The source document's path must not come back as
  // that of the signed one.
  ASSERT_NE(signedDoc->path, original);
  CSG_SignatureList* list = handler->GetSignatureList(signedDoc);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->signedEntries.size(), 1);
  CSG_Signature* review = list->signedEntries[0];
  auto* widget = dynamic_cast<CRF_Widget*>(review->GetWidget());
  ASSERT_NE(widget, nullptr);
  EXPECT_TRUE(widget->IsSingleFieldReview());
  ASSERT_NE(widget->GetReviewedField(), nullptr);
  EXPECT_EQ(widget->GetReviewedField()->get_full_name(), vl_widestring(vl_widestring_view(u"dose")));
  vl_widestring old;
  // The value the field had when it was signed is stored with the signature, so a later change of
  // the dose can be shown against it.
  ASSERT_EQ(review->GetSignatureDict()->GetOldValue(old), 1);
  EXPECT_EQ(old, vl_widestring(vl_widestring_view(u"12 mg")));
  EXPECT_EQ(pdf_object_array::get_count(pdf_object_dictionary::get_array(review->widgetDict, "CL")), 6);
  EXPECT_EQ(Finished()["review"].asInt(), 1);
  EXPECT_EQ(Finished()["review_field"].asString(), "dose");
  const std::string report = Pdfsig(QString::fromUtf16(signedDoc->path.c_str(), signedDoc->path.get_length()));
  EXPECT_NE(report.find("Signature is Valid"), std::string::npos) << report;
}


TEST_F(ModuleTest, a_review_field_list_becomes_the_new_signature_review_list) {
  CRF_Document* document = OpenForm(QStringLiteral("list.pdf"));
  ASSERT_NE(document, nullptr);
  // The script has no member for the list, so it is added through the callback. The names are
  // later joined with a semicolon in both events, and a list that is not empty also turns review
  // on.
  dialog.during = [](CSG_SignOptions& options) {
    for (const char* name : {"name", "visit.date"})
      options.reviewFields.append(QVariantMap{{"name", QString(name)}, {"value", QString("v")}});
  };
  ASSERT_EQ(module->Sign(View(document), vl_float_rect(100, 250, 100, 160)), 1);
  ASSERT_EQ(Events("signatureStarted").size(), 1u);
  EXPECT_NE(Events("signatureStarted")[0][0].indexOf("\"review\":true"), -1);
  EXPECT_NE(Events("signatureStarted")[0][0].indexOf("\"review_fields\":\"name;visit.date\""), -1);
  EXPECT_EQ(Finished()["review_fields"].asString(), "name;visit.date");
  EXPECT_EQ(Finished()["review"].asInt(), 1);
}

}  // namespace

// End to end through the signature widget handler: a click signs the empty
// field, a later fill leaves the signed bytes valid, and clearing it leaves
// the field unsigned; every saved file stays sound.
TEST_F(ModuleTest, widget_click_signs_a_fill_keeps_the_bytes_valid_and_clearing_unsigns) {
  SEC_REQUIRE_TOOL("pdfsig");
  SEC_REQUIRE_TOOL("certutil");
  SEC_REQUIRE_TOOL("qpdf");
  dialog.seal = PfxSeal("rsa");
  ASSERT_NE(dialog.seal, nullptr);
  CRF_Document* document = OpenForm();
  ASSERT_NE(document, nullptr);
  // Set by hand, as no window is there to do it. The widget handler is driven directly in this
  // test.
  document->ready = 1;
  CRF_PageView* view = View(document);
  // This local name hides the fixture's event handler of the same name. Further down the list is
  // therefore asked for through module->eventHandler.
  auto* handler = dynamic_cast<CSG_AnnotHandler*>(reader->signatureHandler);
  ASSERT_NE(handler, nullptr);
  CSG_Signature* entry = SignatureEntry(document);
  ASSERT_NE(entry, nullptr);
  CRF_Annot* widget = entry->GetWidget();
  ASSERT_NE(widget, nullptr);
  // [300 600 500 660] in page space is device 300..500 x 132..192.
  ASSERT_TRUE(handler->HitTest(view, widget, 400, 160));
  // Press and release at the same point make a click. Signing starts from the pair, and the dialog
  // count proves that it ran once.
  ASSERT_TRUE(handler->OnLButtonDown(view, widget, 0, 400, 160));
  ASSERT_TRUE(handler->OnLButtonUp(view, widget, 0, 400, 160));
  ASSERT_EQ(dialog.runs, 1);
  CRF_Document* signedDoc = reader->GetCurrentDocument();
  ASSERT_NE(signedDoc, nullptr);
  const QString path = QString::fromUtf16(signedDoc->path.c_str(), signedDoc->path.get_length());
  const std::string report = Pdfsig(path);
  EXPECT_NE(report.find("Signature is Valid"), std::string::npos) << report;
  EXPECT_TRUE(run("qpdf", {"--check", path}));

  ASSERT_NE(SignatureEntry(signedDoc), nullptr);
  // 0 is the state straight after signing, with nothing written behind the signed bytes. The fill
  // below turns the same signature to 5.
  EXPECT_EQ(SignatureEntry(signedDoc)->GetSignatureDict()->Verify(module, 0), 0);

  // Fill the unlocked text field and save: our verifier gives status 5.
  signedDoc->ready = 1;
  CRF_InterForm* form = signedDoc->GetInterForm(1);
  ASSERT_NE(form, nullptr);
  CRF_PageAnnotList* page = signedDoc->GetPageAnnotList(0);
  page->LoadAnnots();
  CRF_Widget* name = nullptr;
  // Looks for the widget through the page's annotations, because the value has to be committed the
  // way typing does it and not set on the field behind it.
  for (CRF_Annot* annot : page->GetAnnots())
    if (auto* w = dynamic_cast<CRF_Widget*>(annot); w && w->GetFormField() &&
                                                      w->GetFormField()->get_full_name() == sec_test::wide("name"))
      name = w;
  ASSERT_NE(name, nullptr);
  ASSERT_TRUE(name->CommitValue(sec_test::wide("Grace")));
  ASSERT_TRUE(signedDoc->Save());
  EXPECT_TRUE(run("qpdf", {"--check", path}));
  CRF_Document* filled = reader->GetCurrentDocument();
  ASSERT_NE(filled, nullptr);
  CSG_Signature* filledEntry = SignatureEntry(filled);
  ASSERT_NE(filledEntry, nullptr);
  ASSERT_TRUE(filledEntry->HasSignature());
  // The signed bytes are untouched by the fill.
  const std::string filledReport = Pdfsig(path);
  EXPECT_NE(filledReport.find("Signature is Valid"), std::string::npos) << filledReport;
  // Our verifier: valid, changed afterwards in a permitted way.
  EXPECT_EQ(filledEntry->GetSignatureDict()->Verify(module, 0), 5);
  ASSERT_NE(filledEntry->GetSignatureDict()->result, nullptr);
  EXPECT_EQ(filledEntry->GetSignatureDict()->result->status, 5);

  // Clear it and save: the list shows the field unsigned.
  ASSERT_EQ(CSG_AnnotHandler::ClearSignature(filledEntry, module), 1);
  ASSERT_TRUE(filled->Save());
  EXPECT_TRUE(run("qpdf", {"--check", path}));
  CRF_Document* cleared = reader->GetCurrentDocument();
  ASSERT_NE(cleared, nullptr);
  // The reopened document may have no list yet, as no window has announced it. In that case the
  // opening is reported to the handler by hand, and the list is asked for again.
  CSG_SignatureList* list = handler ? module->eventHandler->GetSignatureList(cleared) : nullptr;
  if (!list) {
    module->eventHandler->OnDocOpened(cleared);
    list = module->eventHandler->GetSignatureList(cleared);
  }
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->signedEntries.isEmpty());
  CSG_Signature* clearedEntry = SignatureEntry(cleared);
  ASSERT_NE(clearedEntry, nullptr);
  EXPECT_FALSE(clearedEntry->HasSignature());
}

// ---- the open document stays whole across saves and signing ----------------------------------
//
// Forms as real producers write them, filled, saved, filled and saved again,
// copied, signed, filled and saved once more: after every save the file has
// no dangling reference (qpdf lists the target of one as a null object), no
// qpdf warning, a table pdftoppm and mutool read without repair, and every
// value is drawn where its widget is.
namespace {

enum class SequenceKind { kid_widgets, merged_need_appearances, shared_dr_font };

// Name and rectangle in whole points. The same numbers go into the PDF text through RectText and
// into the search for dark pixels, so a form and its check cannot drift apart.
struct FieldBox {
  const char* name;
  int rect[4];  // left bottom right top
};
const FieldBox kFirst{"first", {50, 700, 250, 720}};
const FieldBox kSecond{"second", {50, 650, 250, 670}};
const FieldBox kAgree{"agree", {50, 600, 70, 620}};

std::string RectText(const FieldBox& box) {
  return "[" + std::to_string(box.rect[0]) + " " + std::to_string(box.rect[1]) + " " + std::to_string(box.rect[2]) +
         " " + std::to_string(box.rect[3]) + "]";
}

// The length counts the data alone. The newline after the keyword stream and the one before
// endstream are not part of it, so "ab" gets the length 2.
std::string StreamBody(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string Ref(int number) { return std::to_string(number) + " 0 R"; }

// kid_widgets: fields with separate kid widgets and existing appearance
// streams, the second one with its own byte-identical copy of the font (the
// clean-up merges it away). merged_need_appearances: merged field/widget
// dictionaries without text appearances and NeedAppearances. shared_dr_font:
// kid widgets whose appearances share the default-resource font, beside an
// identical unused copy of it in "DR".
std::string SequenceFormBytes(SequenceKind kind) {
  // Catalog, pages, page and form are reserved first and filled in at the end, because they name
  // objects that do not exist yet, while those already refer back to the page.
  TestPdf pdf;
  const int catalog = pdf.Reserve();
  const int pages = pdf.Reserve();
  const int page = pdf.Reserve();
  const int acroform = pdf.Reserve();
  const std::string fontBody = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  const int font = pdf.Add(fontBody);
  const int sig = pdf.Add("<< /FT /Sig /T (sig) /Type /Annot /Subtype /Widget /Rect [300 600 500 660] /F 4 /P " +
                          Ref(page) + " >>");
  std::vector<int> fields{sig}, annots{sig};
  std::string drFonts = "/Helv " + Ref(font) + " /ZaDb " + Ref(pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>"));
  const bool merged = kind == SequenceKind::merged_need_appearances;
  // Adds one text field in the shape the form kind asks for. The font number says which object its
  // appearance uses, which is how the second field gets a separate copy of the same font.
  auto textField = [&](const FieldBox& box, int apFont) {
    const std::string widgetEntries = "/Type /Annot /Subtype /Widget /Rect " + RectText(box) + " /F 4 /P " + Ref(page);
    const std::string fieldEntries = "/FT /Tx /T (" + std::string(box.name) + ") /DA (/Helv 12 Tf 0 g)";
    if (merged) {
      // A merged field is one dictionary that serves as field and widget, so its number goes into
      // both lists. No appearance is written for it.
      const int number = pdf.Add("<< " + fieldEntries + " " + widgetEntries + " >>");
      fields.push_back(number);
      annots.push_back(number);
      return;
    }
    // The field is reserved before its widget is added, since the widget names it as Parent and
    // the field names the widget in Kids.
    const int field = pdf.Reserve();
    // The appearance is a valid stream that draws nothing. Dark pixels found after a save can
    // therefore only come from an appearance written by the fill.
    const int ap = pdf.Add(StreamBody("/Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << /Helv " +
                                          Ref(apFont) + " >> >>",
                                      "/Tx BMC\nEMC"));
    const int widget = pdf.Add("<< " + widgetEntries + " /Parent " + Ref(field) + " /AP << /N " + Ref(ap) + " >> >>");
    pdf.Set(field, "<< " + fieldEntries + " /Kids [" + Ref(widget) + "] >>");
    // With separate widgets the two lists differ: the form holds the field, the page holds its
    // widget.
    fields.push_back(field);
    annots.push_back(widget);
  };
  textField(kFirst, font);
  if (kind == SequenceKind::kid_widgets) {
    textField(kSecond, pdf.Add(fontBody));
  } else {
    textField(kSecond, font);
  }
  // A second name for an equal font that no field uses. A clean-up that joins equal objects has to
  // keep both names pointing at something.
  if (kind == SequenceKind::shared_dr_font) drFonts += " /Helv2 " + Ref(pdf.Add(fontBody));
  // A check box with both states drawn, kid widget or merged.
  const int on = pdf.Add(StreamBody("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 g 3 3 14 14 re f"));
  const int off = pdf.Add(StreamBody("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", ""));
  // The box starts as Off in AS here and in V below, so the first fill that checks it is a real
  // change.
  const std::string boxWidget = "/Type /Annot /Subtype /Widget /Rect " + RectText(kAgree) + " /F 4 /P " + Ref(page) +
                                " /AS /Off /MK << /CA (4) >> /AP << /N << /Yes " + Ref(on) + " /Off " + Ref(off) +
                                " >> /D << /Yes " + Ref(on) + " /Off " + Ref(off) + " >> >>";
  if (merged) {
    const int box = pdf.Add("<< /FT /Btn /T (agree) /V /Off /DA (/ZaDb 0 Tf 0 g) " + boxWidget + " >>");
    fields.push_back(box);
    annots.push_back(box);
  } else {
    const int field = pdf.Reserve();
    const int widget = pdf.Add("<< " + boxWidget + " /Parent " + Ref(field) + " >>");
    pdf.Set(field, "<< /FT /Btn /T (agree) /V /Off /DA (/ZaDb 0 Tf 0 g) /Kids [" + Ref(widget) + "] >>");
    fields.push_back(field);
    annots.push_back(widget);
  }
  auto list = [](const std::vector<int>& numbers) {
    std::string text;
    for (int n : numbers) text += Ref(n) + " ";
    return text;
  };
  pdf.Set(catalog, "<< /Type /Catalog /Pages " + Ref(pages) + " /AcroForm " + Ref(acroform) + " >>");
  pdf.Set(pages, "<< /Type /Pages /Kids [" + Ref(page) + "] /Count 1 >>");
  pdf.Set(page, "<< /Type /Page /Parent " + Ref(pages) + " /MediaBox [0 0 612 792] /Annots [" + list(annots) + "] >>");
  // The default resources are written last, as the list of fonts is complete only after all fields
  // have been added.
  pdf.Set(acroform, "<< /Fields [" + list(fields) + "] /DA (/Helv 0 Tf 0 g) /DR << /Font << " + drFonts + " >> >>" +
                        (merged ? " /NeedAppearances true" : "") + " >>");
  return pdf.Build(catalog);
}

// qpdf's JSON of the file: every object, a reference to a missing object
// listed with a null value.
Json::Value QpdfJson(const QString& file) {
  QByteArray out;
  QProcess process;
  process.start(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=qpdf"), file});
  // Gives up after a minute. The exit code is not looked at, because qpdf also uses a non-zero one
  // for mere warnings; what cannot be parsed becomes a null value, which the caller asserts on.
  if (!process.waitForFinished(60000)) return Json::Value();
  out = process.readAllStandardOutput();
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> json(builder.newCharReader());
  if (!json->parse(out.constData(), out.constData() + out.size(), &value, &errors)) return Json::Value();
  return value;
}

// The object keys whose value qpdf could not find ("obj:N 0 R" with null).
std::vector<std::string> DanglingObjects(const Json::Value& json) {
  std::vector<std::string> out;
  // The second element of the qpdf array is the map of objects; the first one describes the
  // format. Keys are texts such as "obj:12 0 R", with the trailer beside them.
  const Json::Value& objects = json["qpdf"][1];
  for (const std::string& key : objects.getMemberNames()) {
    // Searching backwards from position 0 can only match at the very start, so this is a test for
    // the prefix.
    if (key.rfind("obj:", 0) != 0) continue;
    const Json::Value& entry = objects[key];
    if (entry.isMember("value") && entry["value"].isNull()) out.push_back(key);
  }
  return out;
}

// Dark pixels of page 1 in a box given in points (pdftoppm at 72 dpi).
int DarkPixels(const QImage& page, const FieldBox& box) {
  // Rows count from the top while the box counts from the bottom. For the first field, 700 to 720,
  // the rows are 792 - 720 = 72 up to 91, and the columns run from 50 to 249. Pixels outside the
  // picture are passed over.
  int dark = 0;
  for (int y = 792 - box.rect[3]; y < 792 - box.rect[1]; ++y)
    for (int x = box.rect[0]; x < box.rect[2]; ++x)
      if (x >= 0 && y >= 0 && x < page.width() && y < page.height() && qGray(page.pixel(x, y)) < 128) ++dark;
  return dark;
}

// Runs each of its tests for the three kinds of form. It adds filling through the widgets, the
// check of a saved file by outside tools and the reading of the audit records from the file.
class SaveSequenceTest : public ModuleTest, public ::testing::WithParamInterface<SequenceKind> {
 protected:
  CRF_Widget* WidgetOf(CRF_Document* document, const char* name) {
    // Goes through the page's annotations afresh on each call, so after signing or saving a widget
    // is taken from the document passed in and never from an earlier one.
    CRF_PageAnnotList* page = document->GetPageAnnotList(0);
    if (!page) return nullptr;
    page->LoadAnnots();
    for (CRF_Annot* annot : page->GetAnnots())
      if (auto* w = dynamic_cast<CRF_Widget*>(annot);
          w && w->GetFormField() && w->GetFormField()->get_full_name() == sec_test::wide(name))
        return w;
    return nullptr;
  }
  // Greek values bring in a system font beside the form's Helvetica; with
  // NeedAppearances the peers draw the fields themselves from "DA", so
  // that form gets Latin values they can show in Helvetica.
  const char* Value(const char* greek, const char* latin) const {
    return GetParam() == SequenceKind::merged_need_appearances ? latin : greek;
  }
  // Commits all three values, including those that stay the same. Only real changes make a record,
  // and the counts in the tests below depend on it. An assertion here ends only this function, so
  // the test itself goes on to its next check.
  void Fill(CRF_Document* document, const char* first, const char* second, bool agree) {
    document->ready = 1;
    ASSERT_NE(document->GetInterForm(1), nullptr);
    CRF_Widget* a = WidgetOf(document, kFirst.name);
    CRF_Widget* b = WidgetOf(document, kSecond.name);
    CRF_Widget* c = WidgetOf(document, kAgree.name);
    ASSERT_TRUE(a && b && c);
    ASSERT_TRUE(a->CommitValue(sec_test::wide(first)));
    ASSERT_TRUE(b->CommitValue(sec_test::wide(second)));
    ASSERT_TRUE(c->CommitCheckState(agree));
  }
  // The checks every saved file must pass.
  void CheckSaved(const QString& file, const std::string& step, bool agree) {
    SCOPED_TRACE(step);
    QByteArray out;
    EXPECT_TRUE(run("qpdf", {"--check", file}, QString(), &out)) << out.toStdString();
    EXPECT_EQ(out.indexOf("WARNING"), -1) << out.toStdString();
    const Json::Value json = QpdfJson(file);
    ASSERT_TRUE(json.isMember("qpdf")) << "qpdf --json failed";
    const std::vector<std::string> dangling = DanglingObjects(json);
    // The name in the message is read only when the expectation fails, and then the list has at
    // least one element.
    EXPECT_TRUE(dangling.empty()) << dangling.front();
    const QByteArray bytes = read_file(file);
    // This is 2 to the power of 32 less 1, the largest unsigned 32-bit value. As an object number
    // or offset in the file it would come from a -1 or a missing number written out as text.
    EXPECT_EQ(bytes.indexOf("4294967295"), -1);
    // Readers take the table as written: no repair message.
    QProcess render;
    render.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
                  file, home->Path("page")});
    ASSERT_TRUE(render.waitForFinished(60000));
    const QByteArray renderErrors = render.readAllStandardError();
    // Poppler writes its complaints to the error stream and still draws the page. Anything at all
    // on it therefore counts, even with a good picture.
    EXPECT_TRUE(renderErrors.isEmpty()) << renderErrors.toStdString();
    QProcess mutool;
    mutool.start(QStringLiteral("mutool"), {QStringLiteral("info"), file});
    ASSERT_TRUE(mutool.waitForFinished(60000));
    // Both streams are joined, as the repair message may come on either. The words are searched
    // for in the text because the exit status would not show a repaired table.
    const QByteArray mutoolOut = mutool.readAllStandardError() + mutool.readAllStandardOutput();
    EXPECT_EQ(mutoolOut.indexOf("error"), -1) << mutoolOut.toStdString();
    EXPECT_EQ(mutoolOut.indexOf("repair"), -1) << mutoolOut.toStdString();
    QImage page(home->Path("page.png"));
    ASSERT_FALSE(page.isNull());
    // More than 20 dark pixels cannot come from a stray line or the edge of a neighbour, and a
    // short word has well over that number.
    EXPECT_GT(DarkPixels(page, kFirst), 20);
    EXPECT_GT(DarkPixels(page, kSecond), 20);
    if (agree) EXPECT_GT(DarkPixels(page, kAgree), 20);
    else EXPECT_EQ(DarkPixels(page, kAgree), 0);
  }
  // The decoded texts of the file's "ModRecords" streams as qpdf reads
  // them, in their order; empty when the entry is missing.
  static QByteArray ModRecordsText(const QString& file) {
    // Asks qpdf to decode the streams and put their data into the JSON, so the records are read by
    // a tool that shares no code with the writer.
    QProcess process;
    process.start(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=qpdf"),
                                           QStringLiteral("--json-stream-data=inline"),
                                           QStringLiteral("--decode-level=generalized"), file});
    if (!process.waitForFinished(60000)) return QByteArray();
    const QByteArray out = process.readAllStandardOutput();
    Json::Value json;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(out.constData(), out.constData() + out.size(), &json, &errors)) return QByteArray();
    const Json::Value& objects = json["qpdf"][1];
    // References appear in the JSON as texts such as "12 0 R". With "obj:" in front they become
    // the key of the object they point at.
    auto object = [&](const Json::Value& reference) -> const Json::Value& {
      return objects["obj:" + reference.asString()];
    };
    const Json::Value& trailer = objects["trailer"]["value"];
    if (!trailer["/Info"].isString()) return QByteArray();
    const Json::Value& info = object(trailer["/Info"])["value"];
    Json::Value records = info["/ModRecords"];
    // The list may be written inside the Info dictionary or as an object of its own, and both
    // forms occur. The text of a reference is replaced by the array it leads to.
    if (records.isString()) records = object(records)["value"];
    QByteArray text;
    for (const Json::Value& element : records) {
      if (!element.isString()) continue;
      const Json::Value& stream = object(element)["stream"];
      // The data comes as base64. The pieces are joined in the order of the list, so a later save
      // that only adds records gives a text that starts with the former one.
      text += QByteArray::fromBase64(QByteArray::fromStdString(stream["data"].asString()));
    }
    return text;
  }
};

TEST_P(SaveSequenceTest, fill_save_fill_save_copy_sign_fill_save_close) {
  SEC_REQUIRE_TOOL("qpdf");
  SEC_REQUIRE_TOOL("pdftoppm");
  SEC_REQUIRE_TOOL("mutool");
  SEC_REQUIRE_TOOL("pdfsig");
  SEC_REQUIRE_TOOL("certutil");
  CRF_Document* document = OpenForm(QStringLiteral("sequence.pdf"), SequenceFormBytes(GetParam()));
  ASSERT_NE(document, nullptr);
  const QString path = home->Path("sequence.pdf");
  // Each fill changes the values, so each save has something to write. The check box goes on, off
  // and on again, so its drawing is tested in both states.
  Fill(document, Value("Βήτα", "Alpha"), Value("Βήτα", "Beta"), true);
  ASSERT_TRUE(document->Save());
  CheckSaved(path, "first save", true);
  Fill(document, Value("Γάμμα", "Gamma"), Value("Δέλτα", "Delta"), false);
  ASSERT_TRUE(document->Save());
  CheckSaved(path, "second save", false);
  Fill(document, "Epsilon", Value("Ζήτα", "Zeta"), true);
  const QString copy = home->Path("sequence-copy.pdf");
  // The copy is made between a fill and its save and must hold the new values already. The save
  // after it shows that writing the copy took nothing away from the open document.
  ASSERT_EQ(document->SaveCopyAs(sec_test::wide(copy)), 1);
  CheckSaved(copy, "copy", true);
  ASSERT_TRUE(document->Save());
  CheckSaved(path, "third save", true);

  // Unsigned saves drop the audit entries.
  EXPECT_TRUE(ModRecordsText(path).isEmpty());

  // The output is the path the document was opened from, so the signed file takes the place of its
  // own source.
  ASSERT_EQ(Sign(document, SoftwareSeal("rsa"), path), 1);
  CheckSaved(path, "signing", true);
  const std::string report = Pdfsig(path);
  EXPECT_NE(report.find("Signature is Valid"), std::string::npos) << report;
  // The signed file holds the signing's own record.
  const QByteArray signing = ModRecordsText(path);
  EXPECT_EQ(signing.count("<version "), 1) << signing.toStdString();
  EXPECT_EQ(signing.count("<record "), 1) << signing.toStdString();
  EXPECT_NE(signing.indexOf("sign_field=\"sig\""), -1) << signing.toStdString();
  CRF_Document* signedDoc = reader->GetCurrentDocument();
  ASSERT_NE(signedDoc, nullptr);
  Fill(signedDoc, Value("Ήτα", "Eta"), Value("Θήτα", "Theta"), true);
  ASSERT_TRUE(signedDoc->Save());
  CheckSaved(path, "save after signing", true);
  const std::string after = Pdfsig(path);
  EXPECT_NE(after.find("Signature is Valid"), std::string::npos) << after;
  // The fills after it: a second version with one record per changed field.
  const QByteArray filled = ModRecordsText(path);
  EXPECT_EQ(filled.count("<version "), 2) << filled.toStdString();
  // One record of the signing and two of the changed text fields. The check box was on before and
  // stays on, so it adds none.
  EXPECT_EQ(filled.count("<record "), 3) << filled.toStdString();
  reader->CloseDocument(signedDoc);
}

// Signed, filled and saved, then the only signature cleared through the
// clear dialog and saved: the file keeps every earlier record and gains
// the clearing's (qpdf reads them), and a later fill still adds its own.
TEST_P(SaveSequenceTest, clearing_the_only_signature_keeps_the_audit_trail_in_every_later_save) {
  SEC_REQUIRE_TOOL("qpdf");
  CRF_Document* document = OpenForm(QStringLiteral("audit.pdf"), SequenceFormBytes(GetParam()));
  ASSERT_NE(document, nullptr);
  const QString path = home->Path("audit.pdf");
  // Signs the form as it was opened, without a fill before it, so the records start with the
  // signing.
  ASSERT_EQ(Sign(document, SoftwareSeal("rsa"), path), 1);
  CRF_Document* signedDoc = reader->GetCurrentDocument();
  ASSERT_NE(signedDoc, nullptr);
  Fill(signedDoc, "Eta", "Theta", true);
  ASSERT_TRUE(signedDoc->Save());
  const QByteArray before = ModRecordsText(path);
  ASSERT_EQ(before.count("<version "), 2) << before.toStdString();
  // The signing's record, then one per changed field.
  ASSERT_EQ(before.count("<record "), 4) << before.toStdString();

  CSG_Signature* entry = SignatureEntry(signedDoc);
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(CSG_AnnotHandler::ClearSignature(entry, module), 1);
  // With its only signature gone the document counts as unsigned. The saves that follow have to
  // keep the records all the same, although an unsigned form otherwise gets none written.
  ASSERT_FALSE(signedDoc->isSigned);
  ASSERT_TRUE(signedDoc->Save());
  const QByteArray cleared = ModRecordsText(path);
  // The earlier records stand as they were, in front of the new version.
  EXPECT_TRUE(cleared.startsWith(before)) << cleared.toStdString();
  EXPECT_EQ(cleared.count("<version "), 3) << cleared.toStdString();
  // The four records from before and one for the clearing.
  EXPECT_EQ(cleared.count("<record "), 5) << cleared.toStdString();
  // Looks only at the part behind the earlier text, so the match must lie in the new version and
  // belong to the clearing.
  EXPECT_EQ(cleared.mid(before.size()).count("signed=\"0\" sign_field=\"sig\""), 1) << cleared.toStdString();

  // A fill after the clearing: one more version with its record.
  Fill(signedDoc, "Iota", "Theta", true);
  ASSERT_TRUE(signedDoc->Save());
  const QByteArray later = ModRecordsText(path);
  EXPECT_TRUE(later.startsWith(cleared)) << later.toStdString();
  EXPECT_EQ(later.count("<version "), 4) << later.toStdString();
  EXPECT_EQ(later.count("<record "), 6) << later.toStdString();
  reader->CloseDocument(signedDoc);
}

// Clearing a signature uploads the document again, saved first, to its
// save URL with the cleared signature's serial, when the reader uploads
// after signing; with that switched off nothing is sent, neither after the
// signing nor after the clearing.
TEST_P(SaveSequenceTest, clearing_uploads_the_saved_document_with_the_serial_as_the_switch_says) {
  SEC_REQUIRE_TOOL("qpdf");
  // The server is made inside the loop, so each round has its own list of requests and its own
  // address.
  for (const int uploads : {1, 0}) {
    SCOPED_TRACE(uploads ? "uploads after signing" : "no uploads");
    sec_test::http_server server([](const sec_test::http_request&) {
      return sec_test::http_server::ok("{\"status\":\"success\"}", "application/json");
    });
    reader->autoSaveWhenSign = uploads;
    const QString name = uploads ? QStringLiteral("clear-up.pdf") : QStringLiteral("clear-quiet.pdf");
    CRF_Document* document = OpenForm(name, SequenceFormBytes(GetParam()));
    ASSERT_NE(document, nullptr);
    document->uploadURL = sec_test::wide(QString::fromStdString(server.url("/save?id=7")));
    const QString path = home->Path(name);
    ASSERT_EQ(Sign(document, SoftwareSeal("rsa"), path), 1);
    CRF_Document* signedDoc = reader->GetCurrentDocument();
    ASSERT_NE(signedDoc, nullptr);
    CSG_Signature* entry = SignatureEntry(signedDoc);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(CSG_AnnotHandler::ClearSignature(entry, module), 1);
    if (!uploads) {
      EXPECT_TRUE(server.requests().empty());
      // Without an upload nothing was saved either: the clearing is only in the open document,
      // which stays marked as changed.
      EXPECT_EQ(signedDoc->modified, 1);
      reader->CloseDocument(signedDoc);
      continue;
    }
    // One upload after the signing and one after the clearing. The second carries the serial of
    // the signature that is no longer there, so it must be read before the value is removed.
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[0].path, "/save?id=7&SerialNumber=0A1B");
    EXPECT_EQ(server.requests()[1].path, "/save?id=7&SerialNumber=0A1B");
    EXPECT_EQ(server.requests()[1].method, "POST");
    // What was sent is the file with the clearing in it: saved before the
    // upload, its audit trail ending in the clearing's record.
    EXPECT_EQ(signedDoc->modified, 0);
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const std::string bytes = saved.readAll().toStdString();
    // The body may hold more than the file, such as form parts around it, so the file's bytes are
    // searched for within it.
    EXPECT_NE(server.requests()[1].body.find(bytes), std::string::npos);
    const QByteArray records = ModRecordsText(path);
    // The signing's record and the clearing's. No field was filled in this test.
    EXPECT_EQ(records.count("<record "), 2) << records.toStdString();
    EXPECT_NE(records.indexOf("signed=\"0\" sign_field=\"sig\""), -1) << records.toStdString();
    reader->CloseDocument(signedDoc);
  }
}

// Ten documents opened, filled, saved, signed through the widget (the
// signature appearance drawn), filled, saved and closed in one process:
// the font globals that outlive them never hold an object a document
// numbered (ASan reports any object freed twice or used after its close).
TEST_P(SaveSequenceTest, ten_documents_filled_signed_and_closed_leave_the_font_globals_clean) {
  SEC_REQUIRE_TOOL("qpdf");
  auto* annotHandler = dynamic_cast<CSG_AnnotHandler*>(reader->signatureHandler);
  ASSERT_NE(annotHandler, nullptr);
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    CRF_Document* document = OpenForm(QString("ten-%1.pdf").arg(i), SequenceFormBytes(GetParam()));
    ASSERT_NE(document, nullptr);
    // Alternates the check box from one document to the next, and the fill after signing sets the
    // opposite state, so each document changes the box after it was signed.
    Fill(document, Value("Ωμέγα", "Omega"), "Ten", i % 2 == 0);
    ASSERT_TRUE(document->Save());
    document->ready = 1;
    CRF_PageView* view = View(document);
    CSG_Signature* entry = SignatureEntry(document);
    ASSERT_NE(entry, nullptr);
    CRF_Annot* widget = entry->GetWidget();
    ASSERT_NE(widget, nullptr);
    // The count is kept across all ten documents, so each round compares with its own start.
    const int runs = dialog.runs;
    ASSERT_TRUE(annotHandler->OnLButtonDown(view, widget, 0, 400, 160));
    ASSERT_TRUE(annotHandler->OnLButtonUp(view, widget, 0, 400, 160));
    ASSERT_EQ(dialog.runs, runs + 1);
    // The views still point at the document that the signing has closed. They are dropped before
    // the signed one is touched.
    views.clear();
    docViews.clear();
    CRF_Document* signedDoc = reader->GetCurrentDocument();
    ASSERT_NE(signedDoc, nullptr);
    const QString path = QString::fromUtf16(signedDoc->path.c_str(), signedDoc->path.get_length());
    Fill(signedDoc, "After", Value("Ψι", "Psi"), i % 2 != 0);
    ASSERT_TRUE(signedDoc->Save());
    EXPECT_TRUE(run("qpdf", {"--check", path}));
    reader->CloseDocument(reader->GetCurrentDocument());
  }
  if (pdf_font_globals* globals = pdf_get_font_globals()) {
    for (pdf_font* font : globals->std_fonts) {
      if (!font || !font->get_font_dict()) continue;
      // Number 0 marks an object that belongs to no document. A font dictionary that kept a number
      // would be freed with that document, or be written into the next one under a number that is
      // not its own.
      EXPECT_EQ(font->get_font_dict()->objnum, 0u) << font->get_base_font().c_str();
      EXPECT_EQ(font->get_font_dict()->parent, nullptr);
    }
  }
}

// Each test of the suite runs once for each of the three kinds, so a failure names the form by its
// position in this list.
INSTANTIATE_TEST_SUITE_P(Forms, SaveSequenceTest,
                         ::testing::Values(SequenceKind::kid_widgets, SequenceKind::merged_need_appearances,
                                           SequenceKind::shared_dr_font));

}  // namespace

// ---- changes after signing, judged against the document's rules

namespace {

// The text between "n 0 obj" and "endobj" of the object's last header.
std::string ObjectText(const std::string& bytes, int number) {
  // The leading newline keeps a search for object 5 from ending in the header of object 15. The
  // search runs from the end, because a later section may have written the object again and the
  // newest version counts.
  const std::string head = "\n" + std::to_string(number) + " 0 obj";
  const size_t at = bytes.rfind(head);
  if (at == std::string::npos) return std::string();
  const size_t start = at + head.size();
  const size_t end = bytes.find("endobj", start);
  return end == std::string::npos ? std::string() : bytes.substr(start, end - start);
}

// Appends one incremental section (objects, a classic table, a trailer
// that keeps the previous one's Root and Info) as a later save writes it.
bool AppendSection(std::string& bytes, const std::vector<std::pair<int, std::string>>& objects) {
  const size_t startxref = bytes.rfind("startxref");
  const size_t trailer = bytes.rfind("trailer");
  if (startxref == std::string::npos) return false;
  // The keyword has nine letters. The number follows after a line break, which atol skips.
  const long previous = std::atol(bytes.c_str() + startxref + 9);
  int size = 0;
  std::string info;
  // The previous section's trailer, or its cross-reference stream's dictionary.
  const size_t dictAt = trailer != std::string::npos && trailer > bytes.rfind("%%EOF", startxref) ? trailer
                                                                                                   : bytes.rfind("/Size", startxref);
  if (dictAt == std::string::npos) return false;
  // Searched forward from the place chosen above, so it is the size of the newest section and not
  // that of an earlier one still in the file.
  const size_t sizeAt = bytes.find("/Size", dictAt);
  if (sizeAt == std::string::npos) return false;
  size = std::atoi(bytes.c_str() + sizeAt + 5);
  // A cross-reference stream's dictionary may name the Info before "Size".
  const size_t objectAt = trailer == dictAt ? dictAt : bytes.rfind(" obj", dictAt);
  const size_t infoAt = bytes.find("/Info", objectAt == std::string::npos ? dictAt : objectAt);
  // Only an Info entry before startxref belongs to this section. It is copied as text up to the R,
  // such as "/Info 7 0 R", and stays empty when there is none.
  if (infoAt != std::string::npos && infoAt < startxref) {
    const size_t infoEnd = bytes.find('R', infoAt);
    info = bytes.substr(infoAt, infoEnd - infoAt + 1);
  }
  // The header of the first new object must start on a line of its own, for a reader as well as
  // for ObjectText.
  if (bytes.back() != '\n') bytes += '\n';
  std::vector<std::pair<int, size_t>> offsets;
  for (const auto& [number, text] : objects) {
    // The offset is noted before the object is appended, so it points at the first digit of its
    // header.
    offsets.emplace_back(number, bytes.size());
    bytes += std::to_string(number) + " 0 obj\n" + text + "\nendobj\n";
    // Size is the highest object number plus one. Adding object 34 to a file of size 13 makes it
    // 35, while rewriting object 5 leaves it as it is.
    size = std::max(size, number + 1);
  }
  // The table must list its numbers in rising order, whereas the changes name them in the order
  // that reads best.
  std::sort(offsets.begin(), offsets.end());
  const size_t xref = bytes.size();
  bytes += "xref\n";
  for (const auto& [number, offset] : offsets) {
    char line[48];
    // Each object gets a subsection of its own with a count of 1, so the numbers need not follow
    // each other. An entry is exactly 20 bytes: ten digits, a blank, five digits, a blank, the
    // letter, a blank and the line feed.
    std::snprintf(line, sizeof line, "%d 1\n%010zu 00000 n \n", number, offset);
    bytes += line;
  }
  // Prev links the new section to the one before, so objects not rewritten are still found there.
  // The catalog is object 1 in each form used with this function.
  bytes += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R " + info + " /Prev " + std::to_string(previous) +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return true;
}

std::string StreamObject(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A page with a content stream (8), a text field "name" whose normal
// appearance (7) draws its value with font 9, and the signature field
// "sig" (6). Merged: the field is its own widget (5); kid: the field (5)
// has one widget (10) that carries the appearance.
std::string ChangeRulesForm(bool kid, const std::string& sigExtra, bool attachment) {
  // The objects are numbered by the order of the Add calls, and the changes in the test below name
  // them by number: 3 page, 5 field, 7 appearance, 8 page content, 11 and 12 attachment. A call
  // put in between would make those changes hit the wrong object.
  const std::string widgetKeys = "/Type /Annot /Subtype /Widget /Rect [50 700 250 720] /P 3 0 R /AP << /N 7 0 R >>";
  const std::string nameRef = kid ? "10 0 R" : "5 0 R";
  TestPdf pdf;
  pdf.Add(std::string("<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R") +
          (attachment ? " /Names << /EmbeddedFiles << /Names [(a.txt) 11 0 R] >> >>" : "") + " >>");
  pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 8 0 R /Resources << /Font << /Helv 9 0 R >> >> "
          "/Annots [" + nameRef + " 6 0 R] >>");
  pdf.Add("<< /Fields [5 0 R 6 0 R] /DA (/Helv 0 Tf 0 g) >>");
  pdf.Add(kid ? "<< /FT /Tx /T (name) /V (Ada) /Kids [10 0 R] >>" : "<< /FT /Tx /T (name) /V (Ada) " + widgetKeys + " >>");
  pdf.Add("<< /FT /Sig /T (sig) /Type /Annot /Subtype /Widget /Rect [300 600 500 660] /F 4 /P 3 0 R " + sigExtra + " >>");
  pdf.Add(StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << /Helv 9 0 R >> >>",
                       "/Tx BMC BT /Helv 12 Tf 2 5 Td (Ada) Tj ET EMC"));
  pdf.Add(StreamObject("", "BT /Helv 18 Tf 50 750 Td (Visit 1) Tj ET"));
  pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  // With the merged field there is no separate widget, so an unlisted square takes number 10. The
  // attachment then has the same numbers in both shapes.
  pdf.Add(kid ? "<< " + widgetKeys + " /Parent 5 0 R >>" : "<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] >>");
  pdf.Add("<< /Type /Filespec /F (a.txt) /UF (a.txt) /EF << /F 12 0 R >> >>");
  pdf.Add(StreamObject("/Type /EmbeddedFile", "hello"));
  return pdf.Build(1);
}

}  // namespace

TEST_F(SigningTest, changes_after_signing_follow_the_change_rules_and_pdfsig_sees_the_signed_bytes_intact) {
  SEC_REQUIRE_TOOL("pdfsig");
  SEC_REQUIRE_TOOL("certutil");
  SEC_REQUIRE_TOOL("qpdf");
  enum Category { none, filledIn, annotsCreated, attachmentsAdded, attachmentsModified, structure };
  using Objects = std::vector<std::pair<int, std::string>>;
  // The change as a later save writes it, from the signed file's bytes.
  using Change = std::function<Objects(const std::string& signedBytes)>;
  const std::string lock = "/Lock << /Type /SigFieldLock /Action /Include /Fields [(name)] >>";
  // The text from the first `from` up to and including the next `until`
  // replaced (the signing save writes its own spacing).
  auto replaced = [](std::string text, const std::string& from, const std::string& until, const std::string& to) {
    // The text of a signed object depends on the writer's spacing, so the end is looked for from
    // the start mark on and not assumed. A mark that is missing fails the test and returns the
    // text unchanged.
    const size_t at = text.find(from);
    const size_t end = at == std::string::npos ? at : text.find(until, at);
    EXPECT_NE(end, std::string::npos) << from << " .. " << until << " in " << text;
    if (end != std::string::npos) text.replace(at, end + until.size() - at, to);
    return text;
  };
  // A fill the way the form layer and mutool write it: the value, and the
  // existing normal appearance rewritten under its own number.
  const Change fill = [&](const std::string& bytes) {
    const std::string field = ObjectText(bytes, 5);
    const size_t v = field.find("/V");
    EXPECT_NE(v, std::string::npos) << field;
    const size_t close = field.find(')', v);
    std::string filled = field;
    // Replaces from the key up to the closing parenthesis, so all other entries of the signed
    // field stay as the signing wrote them and only the value counts as changed.
    if (v != std::string::npos && close != std::string::npos) filled.replace(v, close - v + 1, "/V (Bob)");
    return Objects{{7, StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << /Helv 9 0 R >> >>",
                                    "/Tx BMC BT /Helv 12 Tf 2 5 Td (Bob) Tj ET EMC")},
                   {5, filled}};
  };
  const Change newContent = [](const std::string&) {
    return Objects{{8, StreamObject("", "BT /Helv 18 Tf 50 750 Td (Visit 2) Tj ET")}};
  };
  // A stamp drawn over the page.
  const Change overlay = [&](const std::string& bytes) {
    // A white rectangle as large as the page hides the signed text without touching it. The digest
    // stays right, so only the rules for later changes can object.
    return Objects{{30, StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 612 792]", "1 1 1 rg 0 0 612 792 re f")},
                   {31, "<< /Type /Annot /Subtype /Stamp /Rect [0 0 612 792] /NM (cover) /Contents (over) /P 3 0 R "
                        "/AP << /N 30 0 R >> >>"},
                   {3, replaced(ObjectText(bytes, 3), "6 0 R", "]", "6 0 R 31 0 R]")}};
  };
  const Change relabelled = [&](const std::string& bytes) {
    // The new content claims to be metadata and is also named as such by the catalog. A comparison
    // that went by the type written in an object would let the changed page through.
    return Objects{{8, StreamObject("/Type /Metadata /Subtype /XML", "BT /Helv 18 Tf 50 750 Td (Visit 2) Tj ET")},
                   {1, replaced(ObjectText(bytes, 1), "/Metadata", "R", "/Metadata 8 0 R")}};
  };
  const Change newPage = [&](const std::string& bytes) {
    return Objects{{32, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 8 0 R >>"},
                   {2, "<< /Type /Pages /Kids [3 0 R 32 0 R] /Count 2 >>"}};
  };
  const Change widgetDropped = [&](const std::string& bytes) {
    return Objects{{3, replaced(ObjectText(bytes, 3), "/Annots", "]", "/Annots [6 0 R]")}};
  };
  const Change attach = [&](const std::string& bytes) {
    // The start and end mark are the same, so only the opening of the catalog is replaced and the
    // name tree follows right behind it. All former entries stay.
    return Objects{{33, StreamObject("/Type /EmbeddedFile", "forged")},
                   {34, "<< /Type /Filespec /F (b.txt) /UF (b.txt) /EF << /F 33 0 R >> >>"},
                   {1, replaced(ObjectText(bytes, 1), "<<", "<<", "<< /Names << /EmbeddedFiles << /Names [(b.txt) 34 0 R] >> >>")}};
  };
  const Change attachmentData = [](const std::string&) {
    // Five letters, like the signed data, so the length entry is the same and only the content of
    // the stream tells the two apart.
    return Objects{{12, StreamObject("/Type /EmbeddedFile", "forge")}};
  };
  const Change note = [&](const std::string& bytes) {
    return Objects{{31, "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /NM (note1) /Contents (checked) /P 3 0 R >>"},
                   {3, replaced(ObjectText(bytes, 3), "6 0 R", "]", "6 0 R 31 0 R]")}};
  };
  // A widget that no field lists, drawn over the page with its appearance.
  const Change orphanWidget = [&](const std::string& bytes) {
    return Objects{{30, StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 200 20]", "0 g 0 0 200 20 re f")},
                   {31, "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [50 700 250 720] /NM (orphan) /P 3 0 R "
                        "/AP << /N 30 0 R >> >>"},
                   {3, replaced(ObjectText(bytes, 3), "6 0 R", "]", "6 0 R 31 0 R]")}};
  };
  // One change after signing and what is expected of it. The status is our verifier's, 5 for
  // permitted and 1 for altered. The flags and the category name the kind of change, which is
  // reported whether it is permitted or not.
  struct Row {
    const char* name;
    bool kid;
    int certify;        // 0 approval, else the DocMDP level of a certification
    bool locked;        // the signature locks "name"
    bool attachment;    // the form carries a.txt
    Change change;
    int status;
    uint32_t flags;
    Category category;
    const char* recorded;  // the name the change records carry
    bool byMutool = false;  // the fill made by mutool's incremental save instead
  };
  // The same fill is permitted without a certification and under levels 2 and 3, and refused under
  // level 1 or when the signature locks the field. A new annotation needs level 3. Changed
  // content, pages or attachments are refused in each row that tries them. Both shapes of the
  // field must give the same verdict.
  const std::vector<Row> rows = {
      {"fill, merged widget, no certification", false, 0, false, false, fill, 5, 0x01, filledIn, "name"},
      {"fill, kid widget, no certification", true, 0, false, false, fill, 5, 0x01, filledIn, "name"},
      {"fill, merged widget, P 2", false, 2, false, false, fill, 5, 0x01, filledIn, "name"},
      {"fill, kid widget, P 2", true, 2, false, false, fill, 5, 0x01, filledIn, "name"},
      {"fill, merged widget, P 3", false, 3, false, false, fill, 5, 0x01, filledIn, "name"},
      {"fill, kid widget, P 3", true, 3, false, false, fill, 5, 0x01, filledIn, "name"},
      {"fill, merged widget, P 1", false, 1, false, false, fill, 1, 0x01, filledIn, "name"},
      {"fill, kid widget, P 1", true, 1, false, false, fill, 1, 0x01, filledIn, "name"},
      {"fill of a locked field, merged widget", false, 0, true, false, fill, 1, 0x01, filledIn, "name"},
      {"fill of a locked field, kid widget", true, 0, true, false, fill, 1, 0x01, filledIn, "name"},
      {"page content replaced under its own number", false, 0, false, false, newContent, 1, 0x10, structure, ""},
      {"page content replaced under P 2", false, 2, false, false, newContent, 1, 0x10, structure, ""},
      {"overlay annotation added under P 2", false, 2, false, false, overlay, 1, 0x02, annotsCreated, "cover"},
      {"page content relabelled /Type /Metadata", false, 0, false, false, relabelled, 1, 0x10, structure, ""},
      {"new page", false, 0, false, false, newPage, 1, 0x10, structure, ""},
      {"widget dropped from the signed page's Annots", false, 0, false, false, widgetDropped, 1, 0x10, structure, ""},
      {"attachment added", false, 0, false, false, attach, 1, 0x40, attachmentsAdded, "b.txt"},
      {"attachment data changed", false, 0, false, true, attachmentData, 1, 0x40, attachmentsModified, "a.txt"},
      {"annotation added under P 3", false, 3, false, false, note, 5, 0x02, annotsCreated, "note1"},
      {"annotation added under P 2", false, 2, false, false, note, 1, 0x02, annotsCreated, "note1"},
      {"widget of no field added under P 2", false, 2, false, false, orphanWidget, 1, 0x02, annotsCreated, "orphan"},
      {"fill by mutool, merged widget, P 2", false, 2, false, false, nullptr, 5, 0x01, filledIn, "name", true},
      {"fill by mutool, kid widget, P 2", true, 2, false, false, nullptr, 5, 0x01, filledIn, "name", true},
      {"fill by mutool, merged widget, P 1", false, 1, false, false, nullptr, 1, 0x01, filledIn, "name", true},
  };
  // Kept for all rows, as loading it again would change nothing. The signing only borrows it.
  CRF_Seal* seal = SoftwareSeal("rsa");
  // mutool fills the text field and saves incrementally, as a site's other tools do.
  const bool haveMutool = sec_test::have_tool("mutool");
  // Rows that need the tool are passed over when it is missing. On the build server that would
  // hide them for good, so there it is a failure.
  if (!haveMutool && qEnvironmentVariable("CI") == "true") ADD_FAILURE() << "missing tool mutool";
  const QString fillScript = home->Path("fill.js");
  ASSERT_TRUE(write_file(fillScript,
                         "var doc = new PDFDocument(scriptArgs[0]);\n"
                         "var widgets = doc.loadPage(0).getWidgets();\n"
                         "for (var i = 0; i < widgets.length; ++i)\n"
                         "  if (widgets[i].getFieldType() == 'text') { widgets[i].setTextValue('Bob'); widgets[i].update(); }\n"
                         "doc.save(scriptArgs[1], 'incremental');\n"));
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.byMutool && !haveMutool) continue;
    const QString base = QString("rules%1").arg(n++);
    CRF_Document* document =
        OpenForm(base + ".pdf", ChangeRulesForm(row.kid, row.locked ? lock : std::string(), row.attachment));
    ASSERT_NE(document, nullptr);
    const QString signedPath = home->Path(base + "-signed.pdf");
    // An approval passes -1 for the permission and a certification its level, so the row's one
    // number sets both arguments.
    ASSERT_EQ(Sign(document, seal, signedPath, row.certify ? 1 : 0, row.certify ? row.certify : -1), 1);
    // The signed output is the reopened document's working file, which goes
    // when that document closes unsaved: its bytes are kept here first.
    std::string bytes = read_file(signedPath).toStdString();
    while (!reader->documents.isEmpty()) reader->CloseDocument(reader->documents.first());
    const QString changedPath = home->Path(base + "-changed.pdf");
    if (row.byMutool) {
      const QString source = home->Path(base + "-for-mutool.pdf");
      ASSERT_TRUE(write_file(source, QByteArray::fromStdString(bytes)));
      QByteArray said;
      ASSERT_TRUE(run("mutool", {"run", fillScript, source, changedPath}, QString(), &said)) << said.toStdString();
      const std::string filled = read_file(changedPath).toStdString();
      // An incremental save: the signed bytes stand unchanged at the start.
      ASSERT_GT(filled.size(), bytes.size());
      ASSERT_EQ(filled.compare(0, bytes.size(), bytes), 0);
    } else {
      // The change is computed from the signed bytes and not from the source form, because the
      // signing has rewritten some of the same objects.
      ASSERT_TRUE(AppendSection(bytes, row.change(bytes)));
      ASSERT_TRUE(write_file(changedPath, QByteArray::fromStdString(bytes)));
    }
    QByteArray check;
    EXPECT_TRUE(run("qpdf", {"--check", changedPath}, QString(), &check)) << check.toStdString();
    // pdfsig: the signed bytes are intact and something was written after them.
    const std::string report = Pdfsig(changedPath);
    // What is appended lies behind the signed range, so the digest is right in each row, also in
    // those our verifier refuses. pdfsig reports only that the signature no longer covers the
    // whole file.
    EXPECT_NE(report.find("Signature is Valid"), std::string::npos) << report;
    EXPECT_NE(report.find("Not total document signed"), std::string::npos) << report;

    CRF_Document* changed = reader->OpenDocument(sec_test::wide(changedPath), 0);
    ASSERT_NE(changed, nullptr);
    CSG_Signature* entry = SignatureEntry(changed);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->HasSignature());
    EXPECT_EQ(entry->GetSignatureDict()->Verify(nullptr, 0), row.status);
    ASSERT_NE(entry->GetSignatureDict()->result, nullptr);
    EXPECT_EQ(entry->GetSignatureDict()->result->modificationFlags, row.flags);
    // Without a certification the result shows 3, the widest level.
    EXPECT_EQ(entry->GetSignatureDict()->result->permission, row.certify ? row.certify : 3);

    CSG_RevisionComparer comparer;
    // The comparison has its own scale: 3 goes with the status 5 for permitted changes, and 2 with
    // the status 1.
    EXPECT_EQ(comparer.CompareSignatureWithCurrent(changed, entry), row.status == 5 ? 3 : 2);
    const vl_widestring recorded = sec_test::wide(row.recorded);
    switch (row.category) {
      case filledIn: {
        // Found by the field's full name, with the old value from the signed revision and the new
        // one from the file as it is now.
        auto found = comparer.GetFieldsFilledIn().find(recorded);
        ASSERT_NE(found, comparer.GetFieldsFilledIn().end());
        EXPECT_EQ(found->second.oldValue, sec_test::wide("Ada"));
        EXPECT_EQ(found->second.newValue, sec_test::wide("Bob"));
        EXPECT_EQ(found->second.type, vl_bytestring("Tx"));
        break;
      }
      case annotsCreated:
        ASSERT_EQ(comparer.GetAnnotsCreated().size(), 1u);
        EXPECT_EQ(comparer.GetAnnotsCreated()[0].name, recorded);
        EXPECT_EQ(comparer.GetAnnotsCreated()[0].pageIndex, 0);
        break;
      case attachmentsAdded:
        ASSERT_EQ(comparer.GetAttachmentsAdded().size(), 1u);
        EXPECT_EQ(comparer.GetAttachmentsAdded()[0], recorded);
        break;
      case attachmentsModified:
        ASSERT_EQ(comparer.GetAttachmentsModified().size(), 1u);
        EXPECT_EQ(comparer.GetAttachmentsModified()[0], recorded);
        break;
      case structure:
        EXPECT_TRUE(comparer.IsStructureChanged());
        // A structural change must not be explained away as a fill, so that list has to be empty
        // here.
        EXPECT_TRUE(comparer.GetFieldsFilledIn().empty());
        break;
      case none:
        break;
    }
    reader->CloseDocument(changed);
  }
}

// ---- forms of real producers, signed by us and read back ---------------------------------------
namespace {

using sg_test::AppendUpdate;
using sg_test::FindEntry;
using sg_test::Numbers;
using sg_test::ObjectText;
using sg_test::PdfLibForm;
using sg_test::TrailerOf;
using sg_test::WithEntry;

// What a reader window runs on every document it shows (here once the
// document is ready, as after a reload).
void RunWindowScripts(CRF_Document* document) {
  // Runs the four steps in the order a window does: initialise, control, calculate, verify. The
  // document is marked ready before them, unlike in the test of calculations at opening time,
  // which sets the mark last. A document without a form only gets the mark.
  document->ready = 1;
  if (CRF_InterForm* form = document->GetInterForm(1)) {
    form->OnInitialize();
    form->OnLogicalControl(nullptr);
    form->OnCalculate(nullptr);
    form->OnLogicalVerify(nullptr);
  }
}

// The field's widget on page 0 of the open document, committed with a new
// value as the user's typing does, and the document saved.
bool FillAndSave(CRF_Document* document, const char* name, const char* value) {
  // The save happens only when the widget was found and accepted the value, and false stands for
  // any of these failures. If several widgets bear the name, the last one on the page is used.
  document->ready = 1;
  if (!document->GetInterForm(1)) return false;
  CRF_PageAnnotList* page = document->GetPageAnnotList(0);
  page->LoadAnnots();
  CRF_Widget* filled = nullptr;
  for (CRF_Annot* annot : page->GetAnnots())
    if (auto* w = dynamic_cast<CRF_Widget*>(annot);
        w && w->GetFormField() && w->GetFormField()->get_full_name() == sec_test::wide(name))
      filled = w;
  return filled && filled->CommitValue(sec_test::wide(value)) && document->Save();
}

// A pdf-lib form whose "log.total" sums "log.dose" and "log.extra" (both
// empty) by its calculation script and is formatted as "0.0 mg" by its
// format script, storing `stored` (none when empty), with an empty
// signature field "sig"; the bytes, empty when node or pdf-lib is missing.
QByteArray PdfLibCalculatedForm(const QString& out, const QString& stored) {
  const QString script = QStringLiteral(
      "const { PDFDocument, PDFString, PDFName } = require('pdf-lib'); const fs = require('fs');"
      "(async () => { const doc = await PDFDocument.create(); const page = doc.addPage([612, 792]);"
      "const form = doc.getForm();"
      "const a = form.createTextField('log.dose'); a.addToPage(page, { x: 50, y: 700, width: 150, height: 20 });"
      "const b = form.createTextField('log.extra'); b.addToPage(page, { x: 50, y: 660, width: 150, height: 20 });"
      "const t = form.createTextField('log.total'); if (process.argv[2]) t.setText(process.argv[2]);"
      "t.addToPage(page, { x: 50, y: 620, width: 150, height: 20 });"
      "const js = (s) => doc.context.obj({ S: 'JavaScript', JS: PDFString.of(s) });"
      "t.acroField.dict.set(PDFName.of('AA'), doc.context.obj({"
      "  C: js('AFSimple_Calculate(\"SUM\", new Array(\"log.dose\", \"log.extra\"));'),"
      "  F: js('AFNumber_Format(1, 0, 0, 0, \" mg\", false);') }));"
      "form.acroForm.dict.set(PDFName.of('CO'), doc.context.obj([t.acroField.ref]));"
      "const sig = doc.context.obj({ FT: 'Sig', T: PDFString.of('sig'), Type: 'Annot', Subtype: 'Widget',"
      "  Rect: [300, 600, 500, 660], F: 4, P: page.ref });"
      "const ref = doc.context.register(sig); page.node.addAnnot(ref); form.acroForm.addField(ref);"
      "fs.writeFileSync(process.argv[1], await doc.save()); })()"
      ".catch(e => { console.error(e); process.exit(1); });");
  // The path and the stored value reach the script as its first two arguments. An empty second one
  // is false in JavaScript, so the total then stays without a value and does not become an empty
  // text.
  if (!VL_RunPdfLib(script, {out, stored}).ok()) return QByteArray();
  return read_file(out);
}

// The records of the document (saved and pending) that name the field.
int RecordsOf(CRF_Document* document, const char* name) {
  // Counts by field name. Null entries are passed over, so the count can be lower than GetCount.
  int count = 0;
  for (int32_t i = 0; i < document->modifyRecords.GetCount(); ++i)
    if (CRF_ModifyRecord* record = document->modifyRecords.GetAt(i); record && record->name == sec_test::wide(name))
      ++count;
  return count;
}

}  // namespace

// An untouched signed form (its bytes the signed ones) whose calculations
// run while it opens: one that gives the stored "0" again, and one that
// fills the empty sum with "0". Neither is the user's change: the signature
// is VALID with no change, and no record is made. A dose the user then
// commits changes the sum, which is recorded once beside the dose, and both
// are fills after signing.
TEST_F(SigningTest, an_open_time_calculation_is_no_change_and_no_record_until_the_user_changes_the_form) {
  SEC_REQUIRE_TOOL("pdfsig");
  SEC_REQUIRE_TOOL("certutil");
  SEC_REQUIRE_TOOL("node");
  // With a stored 0 the calculation gives the value that is there already. With no stored value it
  // writes a 0 into an empty field, which is a difference to the signed bytes that must still not
  // count as a change.
  for (const char* stored : {"0", ""}) {
    SCOPED_TRACE(std::string("stored total \"") + stored + "\"");
    const QByteArray form = PdfLibCalculatedForm(home->Path("calculated.pdf"), QString::fromUtf8(stored));
    ASSERT_FALSE(form.isEmpty()) << "pdf-lib (VL_PDFLIB_NODE_PATH) could not make the form";
    CRF_Document* document = OpenForm(QStringLiteral("calculated-open.pdf"), form.toStdString());
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(Sign(document, SoftwareSeal("rsa"), home->Path("calculated-signed.pdf")), 1);
    CRF_Document* signedDoc = reader->GetCurrentDocument();
    ASSERT_NE(signedDoc, nullptr);
    const QString signedPath = QString::fromUtf16(signedDoc->path.c_str(), signedDoc->path.get_length());
    // The signed file goes with the document that works on it: a copy is opened.
    const QByteArray signedBytes = read_file(signedPath);
    while (!reader->documents.isEmpty()) reader->CloseDocument(reader->documents.first());
    const QString path = home->Path("calculated-again.pdf");
    ASSERT_TRUE(write_file(path, signedBytes));
    const std::string report = Pdfsig(path);
    ASSERT_NE(report.find("Total document signed"), std::string::npos) << report;

    // The program's scripts, as its module table gives them.
    CJS_Module scripts(reader.get());
    ASSERT_NE(RF_GetApp()->scriptRuntimeFactory, nullptr);
    CRF_Document* opened = reader->OpenDocument(sec_test::wide(path), 0);
    ASSERT_NE(opened, nullptr);
    reader->currentDocument = reader->IndexOfDocument(opened);
    // What a reader window runs on every document it shows: its page's
    // widgets loaded, then the opening scripts, then the document is ready.
    CRF_InterForm* interForm = opened->GetInterForm(1);
    ASSERT_NE(interForm, nullptr);
    CRF_PageAnnotList* page = opened->GetPageAnnotList(0);
    // The widgets are loaded first, then the scripts run, and ready is set last. Changes made by a
    // calculation before that mark are the program's own and make no record.
    page->LoadAnnots();
    interForm->OnInitialize();
    interForm->OnLogicalControl(nullptr);
    interForm->OnCalculate(nullptr);
    interForm->OnLogicalVerify(nullptr);
    opened->ready = 1;
    pdf_formfield* total = interForm->GetPDFInterForm()->get_field(0, sec_test::wide("log.total"));
    ASSERT_NE(total, nullptr);
    vl_widestring sum;
    total->get_value(sum, false);
    EXPECT_EQ(sum, sec_test::wide("0"));  // the calculation ran
    EXPECT_EQ(opened->modifyRecords.GetCount(), 0);
    CSG_Signature* entry = SignatureEntry(opened);
    ASSERT_NE(entry, nullptr);
    CSG_SignatureDict* dict = entry->GetSignatureDict();
    EXPECT_EQ(dict->Verify(nullptr, 0), 0);
    ASSERT_NE(dict->result, nullptr);
    EXPECT_EQ(dict->result->modificationFlags, 0u);
    EXPECT_EQ(dict->result->GetModificationDetail(false),
              QStringLiteral("The document has not been modified since this signature was applied."));
    {
      CSG_RevisionComparer comparer;
      EXPECT_EQ(comparer.CompareSignatureWithCurrent(opened, entry), CSG_RevisionComparer::kNoChange);
    }

    // A dose typed and committed: the sum changes and is recorded once.
    CRF_Widget* dose = nullptr;
    for (CRF_Annot* annot : page->GetAnnots())
      if (auto* w = dynamic_cast<CRF_Widget*>(annot);
          w && w->GetFormField() && w->GetFormField()->get_full_name() == sec_test::wide("log.dose"))
        dose = w;
    ASSERT_NE(dose, nullptr);
    ASSERT_TRUE(dose->CommitValue(sec_test::wide("125")));
    // The second summand is empty and counts as 0, so the sum is the dose itself. The commit alone
    // starts the calculation; the test does not call it.
    total->get_value(sum, false);
    EXPECT_EQ(sum, sec_test::wide("125"));
    EXPECT_EQ(RecordsOf(opened, "log.dose"), 1);
    EXPECT_EQ(RecordsOf(opened, "log.total"), 1);
    // One record for the dose and one for the total, and none left over from the calculation at
    // opening.
    EXPECT_EQ(opened->modifyRecords.GetCount(), 2);
    {
      CSG_RevisionComparer comparer;
      EXPECT_EQ(comparer.CompareSignatureWithCurrent(opened, entry), CSG_RevisionComparer::kPermitted);
      EXPECT_EQ(comparer.GetFieldsFilledIn().count(sec_test::wide("log.dose")), 1u);
      EXPECT_EQ(comparer.GetFieldsFilledIn().count(sec_test::wide("log.total")), 1u);
    }
    while (!reader->documents.isEmpty()) reader->CloseDocument(reader->documents.first());
  }
}

// Each change a peer tool's user can add over a form signed by us (a
// pdf-lib form, whose fields have kid widgets, a Writer form, whose fields
// are their widgets, and the same signed with "Lock all fields"), and what
// the signature panel then says of the signature: a widget hidden, moved,
// redrawn or taken off its page is a change after signing, which makes the
// signature INVALID; a fill of a field that may be filled (value and look
// together) leaves it VALID with permitted changes.
TEST_F(SigningTest, added_updates_are_judged_by_what_the_page_shows_of_the_signed_fields) {
  SEC_REQUIRE_TOOL("pdfsig");
  SEC_REQUIRE_TOOL("certutil");
  SEC_REQUIRE_TOOL("node");
  SEC_REQUIRE_TOOL("qpdf");
  enum Form { pdflib, writer, writerLocked };
  enum Change { hideKid, hideMerged, moveOff, appearanceOnly, offAnnots, fill, certifyFill };
  struct Row {
    // The form, the change and the target field of the row, with the status expected. All changes
    // are tried on forms of two makers, as one keeps widgets apart from their fields and the other
    // merges them.
    Form form;
    Change change;
    const char* target;  // the field whose widget is changed
    int status;          // the verification's: 1 altered, 5 permitted changes
  };
  // Indexed by the enumerators, so the texts here and the ones below must keep the order of the
  // two enumerations.
  const char* changeNames[] = {"hide kid widget", "hide merged widget", "move widget off page",
                               "replace appearance only", "remove from /Annots", "fill a permitted field",
                               "certify then fill"};
  const char* formNames[] = {"pdf-lib", "Writer", "Writer, Lock all fields"};
  // pdf-lib's only merged field and widget is the signature field.
  const std::vector<Row> rows = {
      {pdflib, hideKid, "med.notes", 1},       {pdflib, hideMerged, "sig", 1},
      {pdflib, moveOff, "med.notes", 1},       {pdflib, appearanceOnly, "med.notes", 1},
      {pdflib, offAnnots, "sig", 1},           {pdflib, fill, "med.notes", 5},
      {pdflib, certifyFill, "med.notes", 5},   {writer, hideMerged, "notes", 1},
      {writer, moveOff, "notes", 1},           {writer, appearanceOnly, "notes", 1},
      {writer, offAnnots, "sig", 1},           {writer, fill, "notes", 5},
      {writer, certifyFill, "notes", 5},       {writerLocked, hideMerged, "notes", 1},
      {writerLocked, moveOff, "notes", 1},     {writerLocked, appearanceOnly, "notes", 1},
      {writerLocked, offAnnots, "sig", 1},     {writerLocked, fill, "notes", 1},
  };
  // Starting the office program is slow, so its form is made once and its bytes are used for each
  // of its rows.
  const QByteArray writerForm = sg_test::WriterFormWithSignatureField(reader.get(), home->Path("writer-form.pdf"));
  ASSERT_FALSE(writerForm.isEmpty()) << "soffice could not make the form";
  int n = 0;
  for (const Row& row : rows) {
    const std::string label = std::string(formNames[row.form]) + ", " + changeNames[row.change];
    SCOPED_TRACE(label);
    const QString source = home->Path(QString("update%1.pdf").arg(n));
    const QByteArray bytes =
        row.form == pdflib ? PdfLibForm(source, QStringLiteral("Line one\nLine two")) : writerForm;
    ASSERT_FALSE(bytes.isEmpty()) << "pdf-lib (VL_PDFLIB_NODE_PATH) could not make the form";
    CRF_Document* document = OpenForm(QString("update%1-open.pdf").arg(n), bytes.toStdString());
    ASSERT_NE(document, nullptr);
    const bool certify = row.change == certifyFill;
    // A certification gets level 2, which allows filling. Without one, the value 4 stands for
    // locking all fields, and -1 for no lock at all.
    ASSERT_EQ(Sign(document, SoftwareSeal("rsa"), home->Path(QString("update%1-signed.pdf").arg(n)), certify ? 1 : 0,
                   certify ? 2 : row.form == writerLocked ? 4 : -1),
              1);
    CRF_Document* signedDoc = reader->GetCurrentDocument();
    ASSERT_NE(signedDoc, nullptr);
    QString path = QString::fromUtf16(signedDoc->path.c_str(), signedDoc->path.get_length());
    // Makes sure that the signature covers the whole file before the change, so the later report
    // of an uncovered rest is due to the change.
    ASSERT_NE(Pdfsig(path).find("Total document signed"), std::string::npos);
    // Our own program fills no locked field: another tool's fill is an update.
    const bool ownFill = (row.change == fill || row.change == certifyFill) && row.form != writerLocked;
    if (ownFill) {
      ASSERT_TRUE(FillAndSave(signedDoc, row.target, "Line one\nLine 2"));
    } else {
      // The numbers of the changed widget and of its page, from the signed file.
      pdf_interform form(signedDoc->GetPDFDocument());
      pdf_formfield* field = form.get_field(0, sec_test::wide(row.target));
      ASSERT_NE(field, nullptr);
      ASSERT_GT(field->count_controls(), 0);
      pdf_object_dictionary* widgetDict = field->get_control(0)->get_widget();
      // The numbers are copied out now, because the dictionaries are gone once the documents are
      // closed below. Both objects are then changed by number in the copy of the file.
      const int widget = static_cast<int>(widgetDict->objnum);
      // A kid widget is a dictionary of its own; a merged one is its field's.
      ASSERT_EQ(widgetDict == field->get_field_dict(), row.form != pdflib || std::strcmp(row.target, "sig") == 0);
      const int page = static_cast<int>(signedDoc->GetPDFDocument()->get_page(0)->objnum);
      // The signed file goes with the document that works on it: a copy is changed.
      const QByteArray signedBytes = read_file(path);
      while (!reader->documents.isEmpty()) reader->CloseDocument(reader->documents.first());
      path = home->Path(QString("update%1-changed.pdf").arg(n));
      ASSERT_TRUE(write_file(path, signedBytes));
      QString root;
      int next = 0;
      ASSERT_TRUE(TrailerOf(path, root, next));
      std::map<int, std::string> update;
      // The path makes this the version that reads the object from the file, and not the one above
      // that searches a string of bytes. It gives the text as it stands now, including what the
      // signing wrote.
      std::string text = ObjectText(path, widget);
      ASSERT_FALSE(text.empty());
      size_t from = 0, to = 0;
      switch (row.change) {
        case hideKid:
        // Flags 6 are 2 for hidden and 4 for print. The widget keeps its value and place and is
        // just not drawn any more.
        case hideMerged: update[widget] = WithEntry(text, "F", "6"); break;
        case moveOff: {
          ASSERT_TRUE(FindEntry(text, "Rect", from, to));
          std::vector<double> r = Numbers(text.substr(from, to - from));
          ASSERT_EQ(r.size(), 4u);
          // Moved 1000 points to the right on a page 612 wide, so no part of it is left on the
          // page. The size stays, and only the place is changed.
          update[widget] = WithEntry(text, "Rect", QString("[%1 %2 %3 %4]").arg(r[0] + 1000).arg(r[1]).arg(r[2] + 1000)
                                                      .arg(r[3]).toStdString());
          break;
        }
        case fill:
        case appearanceOnly: {
          // "999" drawn over the signed value, which stays as it was, or
          // given as the value too.
          if (row.change == fill) text = WithEntry(text, "V", "(999)");
          ASSERT_TRUE(FindEntry(text, "Rect", from, to));
          std::vector<double> r = Numbers(text.substr(from, to - from));
          ASSERT_EQ(r.size(), 4u);
          const std::string content = "/Tx BMC q BT 0 g /Helv 12 Tf 4 6 Td (999) Tj ET Q EMC";
          // The first free number goes to a font and the one after it to the appearance that uses
          // it, so no signed object is overwritten apart from the widget itself.
          update[next] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
          update[next + 1] = QString("<< /Type /XObject /Subtype /Form /BBox [0 0 %1 %2] /Resources << /Font << "
                                     "/Helv %3 0 R >> >> /Length %4 >>\nstream\n")
                                 .arg(r[2] - r[0]).arg(r[3] - r[1]).arg(next).arg(content.size())
                                 .toStdString() + content + "\nendstream";
          update[widget] = WithEntry(text, "AP", "<< /N " + std::to_string(next + 1) + " 0 R >>");
          break;
        }
        case offAnnots: {
          // The list may stand inside the page or be an object of its own. In the second case its
          // text is just a reference, so the number in front is read and that object is changed
          // instead of the page.
          std::string pageText = ObjectText(path, page);
          ASSERT_TRUE(FindEntry(pageText, "Annots", from, to));
          int holder = page;
          std::string annots = pageText.substr(from, to - from);
          if (annots.find('[') == std::string::npos) {  // an array of its own
            holder = std::atoi(annots.c_str());
            pageText = ObjectText(path, holder);
            from = 0;
            to = pageText.size();
            annots = pageText;
          }
          const std::string ref = " " + std::to_string(widget) + " 0 R";
          const size_t at = (" " + annots.substr(1)).find(ref);
          ASSERT_NE(at, std::string::npos) << annots;
          annots.erase(at, ref.size());
          update[holder] = pageText.replace(from, to - from, annots);
          break;
        }
        default: break;
      }
      ASSERT_TRUE(AppendUpdate(path, update));
      // Opened anew from the changed file, so the verifier sees what a user would who was sent it.
      signedDoc = reader->OpenDocument(sec_test::wide(path), 0);
      ASSERT_NE(signedDoc, nullptr);
    }
    const std::string later = Pdfsig(path);
    EXPECT_NE(later.find("Not total document signed"), std::string::npos) << later;
    // Our own scripts run over the changed form before the check, as they would in a window. They
    // must not alter the verdict in either direction.
    RunWindowScripts(signedDoc);
    // The panel lists a signed value that is still there as a signature
    // and verifies it: never as a cleared one.
    CSG_Signature* entry = SignatureEntry(signedDoc);
    ASSERT_NE(entry, nullptr);
    // Hiding the signature's widget or taking it off the page leaves its value in the form. The
    // field must still count as signed, or the changed signature would simply vanish from the
    // panel.
    ASSERT_TRUE(entry->HasSignature());
    CSG_SignatureDict* dict = entry->GetSignatureDict();
    EXPECT_EQ(dict->Verify(nullptr, 0), row.status);
    ASSERT_NE(dict->result, nullptr);
    const bool certified = dict->IsCertification();
    EXPECT_EQ(certified, certify);
    // A certification that stays valid is worded differently from a plain signature, so the third
    // text is accepted as well.
    EXPECT_EQ(dict->result->GetSummaryText(certified).startsWith(row.status == 5 ? "Signature is VALID" : "Signature is INVALID") ||
                  dict->result->GetSummaryText(certified).startsWith("Document certification is VALID"),
              true)
        << dict->result->GetSummaryText(certified).toStdString();
    EXPECT_EQ(dict->result->GetModificationText(certified),
              row.status == 5 ? QStringLiteral("The document has some permitted changes.")
                              : QStringLiteral("The document has been altered or corrupted since the Signature was "
                                               "applied."));
    CSG_RevisionComparer comparer;
    const int compared = comparer.CompareSignatureWithCurrent(signedDoc, entry);
    EXPECT_EQ(compared, row.status == 5 ? CSG_RevisionComparer::kPermitted : CSG_RevisionComparer::kNotPermitted);
    const vl_widestring target = sec_test::wide(row.target);
    if (row.change == fill || row.change == certifyFill) {
      // A real fill: value and look changed together.
      ASSERT_EQ(comparer.GetFieldsFilledIn().count(target), 1u);
    } else {
      // No value changed: nothing was filled in.
      EXPECT_TRUE(comparer.GetFieldsFilledIn().empty());
      // In the row that takes the widget off the page only the page's list has changed. The widget
      // has kept its entries, so no property change is asked for there.
      if (row.change != offAnnots) {
        EXPECT_EQ(comparer.GetFieldsWithPropertyChanges().count(target), 1u);
      }
    }
    // No change in the table removes a signature value, so nothing may be reported as cleared.
    EXPECT_TRUE(comparer.GetSignatureFieldsCleared().empty());
    while (!reader->documents.isEmpty()) reader->CloseDocument(reader->documents.first());
    ++n;
  }
}

// Each row is a form as a real producer writes it, signed or certified
// through the signing step, then read back as it is or after a fill of its
// multi-line field in the reopened document and a save, or with one byte of
// the signed range flipped. The oracles: pdfsig on the signed bytes; the
// expected verdicts are the change rules'.
TEST_F(SigningTest, real_producers_forms_signed_and_read_back_as_the_change_rules_judge) {
  SEC_REQUIRE_TOOL("pdfsig");
  SEC_REQUIRE_TOOL("certutil");
  SEC_REQUIRE_TOOL("node");
  SEC_REQUIRE_TOOL("pdftk");
  enum Producer { pdflib, writer };
  struct Row {
    const char* name;
    Producer producer;
    const char* fill;     // a new value for the multi-line field after signing, or null
    int certify;          // 0 approval, else the DocMDP level of a certification
    // With a flipped byte the digest fails, and the verification ends at 1 without judging the
    // changes. That is why such rows expect flags of 0 even after a fill.
    bool flip;            // a byte of the signed range flipped at the end
    int status;           // of our verifier
    uint32_t flags;       // of the comparison, which a failed digest never reaches
  };
  const std::vector<Row> rows = {
      {"pdf-lib, multi-line value, unchanged after signing", pdflib, nullptr, 0, false, 0, 0},
      {"pdf-lib, multi-line value filled anew after signing", pdflib, "Line one\nLine 2", 0, false, 5, 0x01},
      {"pdf-lib, filled after signing, a signed byte flipped", pdflib, "Line one\nLine 2", 0, true, 1, 0},
      {"Writer, unchanged after signing", writer, nullptr, 0, false, 0, 0},
      {"Writer, filled after signing", writer, "Line one\nLine 2", 0, false, 5, 0x01},
      {"Writer, filled after certification P 2", writer, "Line one\nLine 2", 2, false, 5, 0x01},
      {"Writer, filled after certification P 3", writer, "Line one\nLine 2", 3, false, 5, 0x01},
      {"Writer, filled after signing, a signed byte flipped", writer, "Line one\nLine 2", 0, true, 1, 0},
  };
  // Line breaks are part of the value, so it also tests that several lines come back the way they
  // were written.
  const QString pdfLibNotes = QStringLiteral("Line one\nLine two\nLine three");
  // Made once for all its rows.
  const QByteArray writerForm = sg_test::WriterFormWithSignatureField(reader.get(), home->Path("writer-form.pdf"));
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QString source = home->Path(QString("producer%1.pdf").arg(n));
    // Without the office program its rows are left out. If the program is there and the form is
    // empty all the same, the assertion below fails the test.
    if (row.producer == writer && writerForm.isEmpty() && !sec_test::have_tool("soffice")) continue;
    const QByteArray bytes =
        row.producer == pdflib ? PdfLibForm(source, pdfLibNotes) : write_file(source, writerForm) ? writerForm : QByteArray();
    ASSERT_FALSE(bytes.isEmpty()) << (row.producer == pdflib ? "pdf-lib (VL_PDFLIB_NODE_PATH)" : "soffice")
                                  << " could not make the form";
    const char* notesName = row.producer == pdflib ? "med.notes" : "notes";
    // The producer's fields as pdftk reads them, and the value the field holds.
    QByteArray fields;
    ASSERT_TRUE(run("pdftk", {source, "dump_data_fields_utf8"}, QString(), &fields));
    // The line filter is anchored and has the colon in it, so the alternative field names pdftk
    // prints are not taken in. The names are then compared in the order pdftk gives them.
    const QString names = QString::fromUtf8(fields).split('\n').filter(QRegularExpression("^FieldName: ")).join(',');
    EXPECT_EQ(names.toStdString(), row.producer == pdflib ? "FieldName: med.notes,FieldName: med.name,FieldName: med,"
                                                            "FieldName: sig"
                                                          : "FieldName: name,FieldName: site,FieldName: notes,"
                                                            "FieldName: consent,FieldName: sig");
    // The old value a change record is expected to show. The office program stores its lines with
    // carriage return and line feed, and the record must keep that as it is.
    const QString notes = row.producer == pdflib ? pdfLibNotes : QStringLiteral("Line one\r\nLine two");
    CRF_Document* document = OpenForm(QString("producer%1-open.pdf").arg(n), bytes.toStdString());
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(Sign(document, SoftwareSeal("rsa"), home->Path(QString("producer%1-signed.pdf").arg(n)),
                   row.certify ? 1 : 0, row.certify ? row.certify : -1),
              1);
    CRF_Document* signedDoc = reader->GetCurrentDocument();
    ASSERT_NE(signedDoc, nullptr);
    const QString path = QString::fromUtf16(signedDoc->path.c_str(), signedDoc->path.get_length());
    const std::string report = Pdfsig(path);
    EXPECT_NE(report.find("Signature is Valid"), std::string::npos) << report;
    EXPECT_NE(report.find("Total document signed"), std::string::npos) << report;
    if (row.fill) {
      ASSERT_TRUE(FillAndSave(signedDoc, notesName, row.fill));
      // Asked for again after the save, as the reader may now show another document than the one
      // that was filled.
      signedDoc = reader->GetCurrentDocument();
      ASSERT_NE(signedDoc, nullptr);
      const std::string later = Pdfsig(path);
      EXPECT_NE(later.find("Signature is Valid"), std::string::npos) << later;
      EXPECT_NE(later.find("Not total document signed"), std::string::npos) << later;
    }
    if (row.flip) {
      // A letter of the signed bytes' first "/Type" turned upper case: the
      // file still reads, its digest no longer matches.
      // The signed file is the working file of the open document, which goes
      // with it: its bytes are kept first.
      QByteArray changed = read_file(path);
      while (!reader->documents.isEmpty()) reader->CloseDocument(reader->documents.first());
      const int byteRange = changed.indexOf("/ByteRange");
      ASSERT_GE(byteRange, 0);
      long start = -1, signedUpTo = 0;
      // Reads the start and the length of the first signed piece. The byte to be changed has to
      // lie within it, which the assertions below check before the file is touched.
      ASSERT_EQ(std::sscanf(changed.constData() + changed.indexOf('[', byteRange), "[ %ld %ld", &start, &signedUpTo), 2);
      ASSERT_EQ(start, 0);
      const int at = changed.indexOf("/Type");
      ASSERT_GT(at, 0);
      ASSERT_LT(at + 2, signedUpTo);
      // Turns the y of "/Type" into a capital letter. The length stays the same, so every offset
      // in the file still holds and only the digest can notice the change.
      changed[at + 2] = 'Y';
      ASSERT_TRUE(write_file(path, changed));
      const std::string tampered = Pdfsig(path);
      EXPECT_NE(tampered.find("Digest Mismatch"), std::string::npos) << tampered;
      signedDoc = reader->OpenDocument(sec_test::wide(path), 0);
      ASSERT_NE(signedDoc, nullptr);
    }
    RunWindowScripts(signedDoc);
    CSG_Signature* entry = SignatureEntry(signedDoc);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->HasSignature());
    EXPECT_EQ(entry->GetSignatureDict()->Verify(nullptr, 0), row.status);
    ASSERT_NE(entry->GetSignatureDict()->result, nullptr);
    // The comparison is looked at only where the digest was right. For a flipped byte there is no
    // trustworthy signed revision to compare with.
    if (!row.flip) {
      EXPECT_EQ(entry->GetSignatureDict()->result->modificationFlags, row.flags);
      CSG_RevisionComparer comparer;
      const int compared = comparer.CompareSignatureWithCurrent(signedDoc, entry);
      if (!row.fill) {
        EXPECT_EQ(compared, CSG_RevisionComparer::kNoChange);
        EXPECT_TRUE(comparer.GetFieldsFilledIn().empty());
      } else {
        EXPECT_EQ(compared, CSG_RevisionComparer::kPermitted);
        // Exactly one filled field: the calculation and check scripts run before this point must
        // not have added others.
        ASSERT_EQ(comparer.GetFieldsFilledIn().size(), 1u);
        const CSG_ChangeRecord& record = comparer.GetFieldsFilledIn().begin()->second;
        EXPECT_EQ(record.name, sec_test::wide(notesName));
        EXPECT_EQ(record.oldValue, sec_test::wide(notes));
        EXPECT_EQ(record.newValue, sec_test::wide(row.fill));
      }
    }
    while (!reader->documents.isEmpty()) reader->CloseDocument(reader->documents.first());
    ++n;
  }
}
