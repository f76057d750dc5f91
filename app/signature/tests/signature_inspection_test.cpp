// Inspecting signatures: the certificate properties dialog against the
// openssl command line, the chain walk over look-alike and cross-certified
// authorities, the signature properties dialog opened through the signature
// widget handler, and the signature settings dialog over a SoftHSM2 token
// and a real "config.xml". Widgets run offscreen; modal dialogs are driven
// the way a user would, by filling and closing them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <functional>
#include <memory>
#include <string>

#include "app/signature/sg_cert_properties_dlg.h"
#include "app/signature/sg_signature_properties_dlg.h"
#include "app/signature/vellum_signature_config_dlg.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_preferences.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/security/rf_certificate.h"
#include "reader/framework/security/rf_pkcs11.h"
#include "reader/framework/security/rf_seal.h"
#include "reader/framework/security/tests/security_test_support.h"
#include "reader/framework/tests/reader_test_home.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "engine/form/pdf_formfield.h"
#include "engine/pdf/vl_xml_element.h"
#include "reader/modules/Signature/sg_annot_handler.h"
#include "reader/modules/Signature/sg_module.h"
#include "reader/modules/Signature/sg_signature.h"
#include "reader/modules/Signature/sg_signature_dict.h"
#include "reader/modules/Signature/sg_verify_result.h"

// The reader's module table with the signature module in its seventh slot.
const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {nullptr, nullptr, nullptr, nullptr,
                                                              nullptr, nullptr, &CSG_Module::Create};
// Yields no handler for link annotations; the page that SignedForm builds carries a signature
// widget alone.
IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return nullptr; }

// Has to stay outside the unnamed namespace below: googletest finds PrintTo by argument-dependent
// lookup, which for QString searches the global namespace. Without it a failed comparison would
// print the string in a less readable form.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

using sec_test::read_file;
using sec_test::run;
using sec_test::write_file;

// A root with key identifiers, a look-alike root (same name, other key), a
// signer whose common name is markup, a time-stamp authority, a version-1
// certificate and two authorities certified by each other.
const char* const kPkiScript = R"(set -e
cat > ext.cnf <<'X'
[ca]
basicConstraints=critical,CA:TRUE
keyUsage=critical,keyCertSign,cRLSign
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
[signer]
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,nonRepudiation
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
[tsa]
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=critical,timeStamping
X
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key" 2>/dev/null; }
selfca() { key "$1"; openssl req -x509 -new -key "$1.key" -out "$1.pem" -days 3650 -subj "$2" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -addext "subjectKeyIdentifier=hash"; }
# issue NAME SUBJECT CA EXTENSIONS SERIAL
issue() { [ -f "$1.key" ] || key "$1"; openssl req -new -key "$1.key" -subj "$2" -out "$1.csr"
  openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -set_serial "$5" -days 365 -extfile ext.cnf \
    -extensions "$4" -out "$6" 2>/dev/null; }
selfca root "/CN=Inspect Root"
selfca lookalike "/CN=Inspect Root"
issue signer '/CN=<b>x<\/b>&amp;/emailAddress=signer@example.org' root signer 0x1A2B3C4D5E signer.pem
issue plain "/CN=Plain Signer" root signer 0x0F plain.pem
issue tsa "/CN=Inspect TSA" root tsa 0x77 tsa.pem
key v1; openssl req -new -key v1.key -subj "/CN=Version One" -out v1.csr
openssl x509 -req -in v1.csr -signkey v1.key -days 30 -out v1.pem 2>/dev/null
selfca a "/CN=Cross A"; selfca b "/CN=Cross B"
issue a "/CN=Cross A" b ca 0x0A a_by_b.pem
issue b "/CN=Cross B" a ca 0x0B b_by_a.pem
)";

// Folder of the generated PKI. SetUpTestSuite sets it, and Pki, Cert and OpensslX509 read it, so
// none of them may run before the suite is set up.
QString g_dir;
// True when openssl was found, the script was written and bash ended with success. SetUp asserts
// it, so a broken PKI stops each test at once and not at some later comparison.
bool g_built = false;

// Adds no extension: callers append ".pem" themselves or pass a full name such as "make.sh".
QString Pki(const QString& name) { return g_dir + "/" + name; }

// One certificate of the PKI, owned by the holder.
struct Cert {
  // Takes the bare name, so "a_by_b" loads a_by_b.pem from the PKI folder.
  explicit Cert(const QString& name) : x509(sec_test::load_cert(Pki(name + ".pem"))) {}
  // Drops this holder's reference and no other. An X509_STORE that was given the certificate keeps
  // its own reference and can outlive the holder.
  ~Cert() { X509_free(x509); }
  // A copy would hold the same pointer and free it a second time.
  Cert(const Cert&) = delete;
  Cert& operator=(const Cert&) = delete;
  X509* x509 = nullptr;
};

// Gives the reference output the dialogs are compared with. A failing openssl run is recorded as a
// test failure but does not stop the caller, which then compares against whatever was printed.
QByteArray OpensslX509(const QString& name, const QStringList& args) {
  QByteArray out;
  EXPECT_TRUE(run("openssl", QStringList{"x509", "-in", Pki(name + ".pem")} + args, QString(), &out));
  return out;
}

// Runs `action` once on the next shown window of the class.
void OnNextModal(const char* className, std::function<void(QWidget*)> action) {
  // Parented directly to the application on purpose: TearDown and PropertiesTest::Show find
  // leftover watchers by searching the direct QTimer children of qApp.
  auto* timer = new QTimer(qApp);
  // Polls every 10 ms. The timer needs a running event loop, which the modal dialog brings with
  // it, so the watcher must be armed before the call that opens the dialog and blocks.
  timer->setInterval(10);
  // The lambda keeps className as a bare pointer, so callers pass string literals. The action is
  // copied, but whatever it refers to in the test must still be there when it runs.
  QObject::connect(timer, &QTimer::timeout, [timer, action, className] {
    QWidget* modal = nullptr;
    // Hidden windows are passed over, so a dialog that a test merely constructed is not mistaken
    // for the one being opened. inherits() also accepts subclasses: "QDialog" matches any visible
    // dialog. With several matches the last one listed wins.
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window->isVisible() && window->inherits(className)) modal = window;
    // Nothing suitable is shown yet, so the timer keeps running and looks again at the next tick.
    if (!modal) return;
    // Stopped before the action runs, because the action may spin an event loop of its own and a
    // further tick would run it again. Deletion is deferred since this code is running inside the
    // timer's own signal.
    timer->stop();
    timer->deleteLater();
    action(modal);
  });
  timer->start();
}

// Answers the next file dialog with `path`.
void ChooseFile(const QString& path) {
  // Must be called before the slot that opens the file dialog, as that slot returns after the
  // dialog is closed.
  OnNextModal("QFileDialog", [path](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    // Selects through the public interface first; the line edit below is then set to the same
    // path, so the answer does not depend on whether the folder model has caught up.
    dialog->selectFile(path);
    // The typed name is what the dialog answers with; the full path leaves
    // no room for its folder model, which loads asynchronously.
    if (auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit")) edit->setText(path);
    // Past the dialog's own checks, which race its folder model offscreen.
    static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
  });
}

// Records title and text of the next message box and closes it.
void RecordMessageBox(QStringList* record) {
  // Holds the caller's list by pointer, so the list has to live until the box has come or TearDown
  // has removed the watcher. Each call records a single box; a second one would need another call.
  OnNextModal("QMessageBox", [record](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    *record << box->windowTitle() + "|" + box->text();
    // Ends the box's modal loop with the value of the Ok button, as if the user had pressed it.
    box->done(QMessageBox::Ok);
  });
}

// Looks a widget up by object name, at any depth below the parent. A missing widget is recorded as
// a failure but still returned as null, so callers that go on to use the pointer several times
// assert it first.
template <typename T>
T* Child(QWidget* parent, const char* name) {
  T* child = parent->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

// Converts by explicit length, so the result does not depend on where a terminator stands.
QString Text(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }

// Gives the reader a plain store built without a reader. Its counterpart DestroyStore releases it
// with the matching delete, so the two are installed together.
CRF_SealStore* CreateStore(CRF_Reader*) { return new CRF_SealStore(nullptr); }
void DestroyStore(CRF_SealStore* store) { delete store; }

// A reader over a per-test home, its CA bundle written from the PKI first.
class InspectionTest : public ::testing::Test {
 public:
  // googletest runs this once per test suite, and the derived fixtures are suites of their own, so
  // each of them gets a fresh folder and newly generated keys. Tests within a suite share the
  // files and must not change them.
  static void SetUpTestSuite() {
    folder = std::make_unique<QTemporaryDir>();
    g_dir = folder->path();
    // The chain stops at the first failure: without openssl the script is neither written nor run,
    // and g_built becomes false.
    g_built = sec_test::have_tool("openssl") && write_file(Pki("make.sh"), kPkiScript) &&
              run("bash", {"make.sh"}, g_dir);
  }
  // Destroying the QTemporaryDir also deletes the folder with its keys and certificates.
  static void TearDownTestSuite() { folder.reset(); }

 protected:
  // Order matters here: the host folders are put in place before the application starts, and the
  // seal store hooks are set before any reader exists. The reader itself is not made here, so a
  // test can still replace the CA bundle or write a config first.
  void SetUp() override {
    SEC_REQUIRE_TOOL("openssl");
    // Comes after the tool check, so a machine without openssl is handled there and this line
    // reports a script that failed.
    ASSERT_TRUE(g_built);
    home = std::make_unique<RF_TestHome>();
    ASSERT_TRUE(home->IsValid());
    host.app_folder = home->Root() + "/program";
    host.data_folder = home->Root() + "/data";
    // The scope receives the address of host, so its folders are filled in beforehand and host has
    // to outlive the scope.
    scope = std::make_unique<sec_test::host_scope>(&host);
    RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("VellumReader"), home->Root() + "/program");
    RF_SetSealStoreHooks({&CreateStore, nullptr, nullptr, &DestroyStore});
    // The default trust is the real root alone. Tests that need another bundle call this again
    // before their first use of Reader().
    SetTrustedRoots({"root"});
  }
  // Runs even when SetUp stopped early, so each step has to cope with members that were never
  // made. Documents close before their reader goes, the seal store hooks are cleared after the
  // reader is gone, and the home folder is removed last, once the application has been released.
  void TearDown() override {
    // A watcher whose window never came must not outlive the test's locals.
    for (QTimer* timer : qApp->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly)) delete timer;
    // These hooks are process-wide. Left in place, they would carry the scripted verification and
    // prompts of one test into the next.
    SG_SetPropertiesDialogHook(nullptr);
    SG_SetVerifyHook(nullptr);
    SG_SetDialogHooks({});
    // Tests that never called Reader() have none to take down. Closing takes the first document
    // repeatedly, because the list shrinks under the loop.
    if (reader) {
      while (!reader->documents.isEmpty()) reader->CloseDocument(reader->documents.first());
      reader.reset();
    }
    RF_SetSealStoreHooks({});
    RF_ReleaseSecurityProvider();
    scope.reset();
    while (RF_GetApp()) RF_ReleaseApp();
    home.reset();
  }
  // The reader's CA bundle, in this order; read when the reader first asks.
  void SetTrustedRoots(const QStringList& names) {
    // Certificates are appended in the order of the names. ChainTabNestsIssuersUnderTheRoot uses
    // this to place the look-alike ahead of the real root.
    QByteArray bundle;
    for (const QString& name : names) bundle += read_file(Pki(name + ".pem"));
    QDir().mkpath(home->Root() + "/program/certs");
    // A failed assertion leaves this helper but not its caller; googletest still marks the test as
    // failed.
    ASSERT_TRUE(write_file(home->Root() + "/program/certs/cacert.pem", bundle));
  }
  // Made at first use and then shared for the rest of the test. What the reader picks up at
  // creation, such as hooks, config and CA bundle, therefore has to be in place before the first
  // call.
  RF_TestReader* Reader() {
    if (!reader) {
      reader = std::make_unique<RF_TestReader>();
      RF_GetApp()->activeReader = reader.get();
    }
    return reader.get();
  }

  // Shared by the tests of one suite; the members below are made anew for each test.
  static std::unique_ptr<QTemporaryDir> folder;
  std::unique_ptr<RF_TestHome> home;
  // Declared before scope, so it is destroyed after it: scope keeps a pointer to this object.
  sec_test::fake_host host;
  std::unique_ptr<sec_test::host_scope> scope;
  std::unique_ptr<RF_TestReader> reader;
};
std::unique_ptr<QTemporaryDir> InspectionTest::folder;

// ---- certificate properties ------------------------------------------------

QStringList SectionTitles(const QString& html) {
  QStringList titles;
  int at = 0;
  // Each round continues from the end of the previous title, so headings are returned in document
  // order.
  while ((at = html.indexOf("<h3>", at)) >= 0) {
    // A heading counts when its closing tag is followed directly by CR LF and a paragraph. The
    // list ends at the first heading that breaks this form, which then shows up as missing titles
    // in the comparison.
    const int end = html.indexOf("</h3>\r\n<p>", at);
    if (end < 0) break;
    // The 4 is the length of "<h3>". For "<h3>Version</h3>" at 0 the closing tag is at 11, and 11
    // - 0 - 4 gives the 7 letters of the title.
    titles << html.mid(at + 4, end - at - 4);
    at = end;
  }
  return titles;
}

QString SectionValue(const QString& html, const QString& title) {
  // The value starts right behind this whole head. For "Version" the head is 4 + 7 + 5 + 2 + 3 =
  // 21 characters long.
  const QString head = "<h3>" + title + "</h3>\r\n<p>";
  const int at = html.indexOf(head);
  // A distinct marker, because an empty string is a legitimate value: "Authority Info Access" is
  // present but empty for the signer.
  if (at < 0) return "<missing>";
  const int end = html.indexOf("</p>\r\n", at);
  return html.mid(at + head.size(), end - at - head.size());
}

// Compares the HTML with what openssl reports for the same file, so the expected serial and
// fingerprint need not be known in advance. The section list is fixed, and sections with nothing
// to show keep their place.
TEST_F(InspectionTest, DetailSectionsMatchOpensslAndEscapeMarkupNames) {
  Cert signer("signer");
  const QString html = SG_CertPropertiesDlg::BuildDetailText(signer.x509);
  EXPECT_EQ(SectionTitles(html),
            QStringList({"Version", "Serial Number", "Signature Algorithm", "Issued to", "Issued by", "Not Before",
                         "Not After", "Public Key", "Key ID", "Authority Key ID", "Authority Info Access", "Key Usage",
                         "Extend Key Usage", "CRL Distribution Points", "Signature", "Fingerprint Algorithm",
                         "Fingerprint"}));
  // Every section is exactly title then value, each line ended by CR LF.
  EXPECT_EQ(html.count("<h3>"), 17);
  // Equal counts of headings and paragraph ends rule out a section with two values, or a further
  // heading that SectionTitles did not reach.
  EXPECT_EQ(html.count("</p>\r\n"), 17);
  EXPECT_TRUE(html.endsWith("</p>\r\n"));

  const QString serial = QString::fromLatin1(OpensslX509("signer", {"-noout", "-serial"})).trimmed();
  ASSERT_TRUE(serial.startsWith("serial="));
  // openssl prints "serial=1A2B3C4D5E"; dropping the 7 characters of "serial=" leaves the digits.
  EXPECT_EQ(SectionValue(html, "Serial Number"), serial.mid(7));
  // The serial the script passed to openssl. At five bytes it does not fit a 32-bit integer, so a
  // conversion through one would lose the leading digits.
  EXPECT_EQ(SectionValue(html, "Serial Number"), "1A2B3C4D5E");

  QString fingerprint = QString::fromLatin1(OpensslX509("signer", {"-noout", "-fingerprint", "-sha1"})).trimmed();
  // Turns openssl's "AA:BB" form after the equals sign into the dialog's "aa bb".
  fingerprint = fingerprint.mid(fingerprint.indexOf('=') + 1).toLower().replace(':', ' ');
  EXPECT_EQ(SectionValue(html, "Fingerprint"), fingerprint);
  EXPECT_EQ(SectionValue(html, "Fingerprint Algorithm"), "SHA1");
  EXPECT_EQ(SectionValue(html, "Version"), "3");
  EXPECT_EQ(SectionValue(html, "Signature Algorithm"), "ecdsa-with-SHA256");
  EXPECT_EQ(SectionValue(html, "Authority Info Access"), "");

  // The markup of the subject arrives escaped, so it renders literally.
  EXPECT_FALSE(html.contains("<b>x</b>"));
  // The common name itself contains the five characters "&amp;". Escaping its ampersand gives
  // "&amp;amp;", so a single "&amp;" here would mean the name was passed through unescaped.
  EXPECT_TRUE(SectionValue(html, "Issued to").contains("CN=&lt;b&gt;x&lt;/b&gt;&amp;amp;"));

  Cert v1("v1");
  // X.509 stores version 1 as the number 0, so the dialog has to add one to the stored value.
  EXPECT_EQ(SectionValue(SG_CertPropertiesDlg::BuildDetailText(v1.x509), "Version"), "1");
  // Confirms that the generated certificate really is version 1; otherwise the check above would
  // prove nothing about the stored 0.
  ASSERT_TRUE(OpensslX509("v1", {"-noout", "-text"}).contains("Version: 1 (0x0)"));
}

// Covers the rendered side of the escaping: the previous test looks at the HTML source, this one
// at what the widgets show.
TEST_F(InspectionTest, BasicAndDetailTabsShowAMarkupNameAsText) {
  Cert signer("signer");
  SG_CertPropertiesDlg dialog(Reader(), signer.x509, nullptr);
  auto* issuedTo = Child<QLabel>(&dialog, "issueToLabel");
  ASSERT_NE(issuedTo, nullptr);
  // In this dialog the address follows the name without a space. The signature properties dialog
  // puts a space between them, so the two expected texts differ.
  EXPECT_EQ(issuedTo->text(), "<b>x</b>&amp;<signer@example.org>");
  // QLabel's default format guesses from the content and would treat this name as rich text, so
  // the label must be set to plain text explicitly.
  EXPECT_EQ(issuedTo->textFormat(), Qt::PlainText);
  EXPECT_EQ(Child<QLabel>(&dialog, "issueByLabel")->text(), "Inspect Root");
  // No extended key usage: the key usage alone, no trailing comma.
  EXPECT_EQ(Child<QLabel>(&dialog, "purposeLabel")->text(), "Digital Signature, Non Repudiation");
  auto* details = Child<QTextEdit>(&dialog, "detailsTextEdit");
  ASSERT_NE(details, nullptr);
  EXPECT_TRUE(details->isReadOnly());
  // The text edit is given HTML, and toPlainText returns what remains after parsing. Seeing the
  // tags here means they arrived as characters and not as formatting.
  EXPECT_TRUE(details->toPlainText().contains("CN=<b>x</b>&amp;")) << details->toPlainText().toStdString();
  // The signer chains to the root in the bundle, so the path is a single tree and not two separate
  // entries.
  EXPECT_EQ(Child<QTreeWidget>(&dialog, "certPathTreeWidget")->topLevelItemCount(), 1);

  // A rendered label shows the angle brackets as text: it is wider than the
  // bold "x&" the markup would give.
  QLabel asMarkup;
  // The same text forced into rich text serves as the measure: there the tags vanish and "&amp;"
  // shrinks to "&".
  asMarkup.setTextFormat(Qt::RichText);
  asMarkup.setText(issuedTo->text());
  EXPECT_GT(issuedTo->sizeHint().width(), asMarkup.sizeHint().width());

  Cert tsa("tsa");
  SG_CertPropertiesDlg tsaDialog(Reader(), tsa.x509, nullptr);
  // Key usages are joined with a comma and a space, while the extended usage is attached with a
  // bare comma. The missing space is part of the expected text.
  EXPECT_EQ(Child<QLabel>(&tsaDialog, "purposeLabel")->text(), "Digital Signature,Time Stamping");
  EXPECT_EQ(Child<QLabel>(&tsaDialog, "issueToLabel")->text(), "Inspect TSA");
}

struct ChainCase {
  const char* name;
  // Name of the starting certificate, without ".pem", as Cert expects it.
  const char* certificate;
  std::vector<const char*> store;  // in this order
  std::vector<const char*> chain;  // certificate files of the expected chain
};

// Lets googletest name the case in its output. It sits in the same namespace as ChainCase, which
// is where lookup finds it.
void PrintTo(const ChainCase& c, std::ostream* out) { *out << c.name; }

class ChainTest : public InspectionTest, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(ChainTest, WalksOnlyRealIssuersAndStops) {
  const ChainCase& c = GetParam();
  // Owns the store for the whole test. The chain's pointers are not freed here, and both the store
  // and the subject stay alive until the last comparison.
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
  for (const char* name : c.store) {
    Cert held(name);
    // The store takes its own reference, so held may release the certificate at the end of each
    // round.
    ASSERT_EQ(X509_STORE_add_cert(store.get(), held.x509), 1) << name;
  }
  Cert subject(c.certificate);
  const std::vector<X509*> chain = SG_CertPropertiesDlg::CollectChain(subject.x509, store.get());
  // Fatal, because the loop below indexes c.chain with positions of the returned chain.
  ASSERT_EQ(chain.size(), c.chain.size());
  for (size_t i = 0; i < chain.size(); ++i) {
    Cert expected(c.chain[i]);
    // Compares the certificates themselves. A name check would accept the look-alike, whose
    // subject equals that of the real root.
    EXPECT_EQ(X509_cmp(chain[i], expected.x509), 0) << "link " << i << " is not " << c.chain[i];
  }
}

// In "cross_certified", A's certificate is issued by B and B's by A, so after a_by_b and b_by_a
// the next issuer would be a_by_b again. The walk has to notice the repeat; otherwise it would not
// end. "self_issued" ends after one link because the root is its own issuer.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChainTest,
    ::testing::Values(ChainCase{"self_issued", "root", {"root", "lookalike"}, {"root"}},
                      ChainCase{"signer_to_root", "signer", {"root"}, {"signer", "root"}},
                      // Same name, other key: a name alone does not make an issuer.
                      ChainCase{"lookalike_only", "signer", {"lookalike"}, {"signer"}},
                      ChainCase{"lookalike_beside_root", "signer", {"lookalike", "root"}, {"signer", "root"}},
                      ChainCase{"cross_certified", "a_by_b", {"a_by_b", "b_by_a"}, {"a_by_b", "b_by_a"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The walk runs from the signer to the root, while the tree shows it the other way round, with the
// root on top and the signer as its child.
TEST_F(InspectionTest, ChainTabNestsIssuersUnderTheRoot) {
  // Replaces the bundle from SetUp before the reader exists. With the look-alike first, a search
  // that stops at the first matching name would choose the wrong issuer.
  SetTrustedRoots({"lookalike", "root"});
  Cert signer("signer");
  SG_CertPropertiesDlg dialog(Reader(), signer.x509, nullptr);
  auto* tree = Child<QTreeWidget>(&dialog, "certPathTreeWidget");
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  QTreeWidgetItem* top = tree->topLevelItem(0);
  EXPECT_EQ(top->text(0), "Inspect Root");
  ASSERT_EQ(top->childCount(), 1);
  EXPECT_EQ(top->child(0)->text(0), "<b>x</b>&amp;");
  EXPECT_TRUE(top->isExpanded());

  // Clicking the issuer opens its own properties: those of the real root.
  QString shownSerial;
  // The dialog under test is never shown, so this watcher cannot pick it up and waits for the
  // second one of the same class.
  OnNextModal("SG_CertPropertiesDlg", [&shownSerial](QWidget* modal) {
    auto* details = modal->findChild<QTextEdit*>("detailsTextEdit");
    if (details) shownSerial = details->toPlainText();
    modal->close();
  });
  // Calls the slot directly and returns once the watcher has closed the inner dialog, so
  // shownSerial is filled by the next line.
  dialog.on_certPathTreeWidget_itemClicked(top, 0);
  const QString rootSerial = QString::fromLatin1(OpensslX509("root", {"-noout", "-serial"})).trimmed().mid(7);
  // The look-alike would show the same names, but its serial was generated separately, so the
  // serial tells the two apart.
  EXPECT_TRUE(shownSerial.contains(rootSerial)) << shownSerial.toStdString();
}

// Both forms are compared byte for byte with openssl's own output for the same certificate.
TEST_F(InspectionTest, ExportWritesTheBytesOfOpenssl) {
  Cert signer("signer");
  SG_CertPropertiesDlg dialog(Reader(), signer.x509, nullptr);
  const QString der = home->Path("signer.der");
  ChooseFile(der);
  dialog.on_exportDERButton_clicked();
  EXPECT_EQ(read_file(der), OpensslX509("signer", {"-outform", "DER"}));

  const QString pem = home->Path("signer.pem");
  ChooseFile(pem);
  dialog.on_exportPEMButton_clicked();
  const QByteArray written = read_file(pem);
  // Checks the line ending as well: the header is followed by a bare LF, without a CR.
  EXPECT_TRUE(written.startsWith("-----BEGIN CERTIFICATE-----\n"));
  EXPECT_EQ(written, OpensslX509("signer", {"-outform", "PEM"}));
}

// ---- signature properties --------------------------------------------------

// One page with the signature field "sig"; `value` is its value dictionary.
std::string SignedForm(const std::string& value, const std::string& extraObjects = std::string()) {
  // Position in this list fixes the object number: the entry at index i becomes object i + 1. The
  // value dictionary is therefore object 5, which the field's /V refers to, and inserting an entry
  // would shift the references.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
      "<< /FT /Sig /T (sig) /V 5 0 R /Type /Annot /Subtype /Widget /Rect [100 600 250 650] /P 3 0 R /F 4 >>",
      value,
  };
  std::string pdf = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, so it points at the object's first byte. The first one
    // is 9, the length of the "%PDF-1.7" line with its line feed.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  // Extra objects are numbered from 6 on, written whole ("6 0 obj ... endobj").
  size_t count = objects.size();
  size_t at = 0;
  while (!extraObjects.empty() && at < extraObjects.size()) {
    // The text is cut at each "endobj" line, so stream data holding that same line would split an
    // object in two.
    const size_t end = extraObjects.find("endobj\n", at);
    // A rest without its closing line is dropped and gets no cross-reference entry.
    if (end == std::string::npos) break;
    offsets.push_back(pdf.size());
    pdf += extraObjects.substr(at, end + 7 - at);
    // The 7 is the length of "endobj" with its line feed, so the next object starts directly
    // behind it.
    at = end + 7;
    ++count;
  }
  const size_t xref = pdf.size();
  // One more than the objects, since entry 0 is the head of the free list. Five objects give "0
  // 6", and one extra object gives "0 7". The trailer's /Size uses the same number.
  pdf += "xref\n0 " + std::to_string(count + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    // A cross-reference entry must be exactly 20 bytes, hence the space before the line feed: 10 +
    // 1 + 5 + 1 + 1 + 1 + 1. Offset 9 becomes "0000000009 00000 n " and a line feed.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(count + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
  return pdf;
}

// Leaves out the dictionary brackets so that tests can append entries such as /Reason; Open adds
// the brackets. Contents and byte range need not match any real signature, since ScriptedVerify
// supplies the outcome.
const std::string kSignedValue =
    "/Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 10 20 10] "
    "/Contents <3082000102> /M (D:20240305101112+00'00') /Name (Dictionary Name)";

// What the scripted verification gives.
struct Verification {
  // The defaults describe a valid signature with a signer certificate and no time stamp. Tests
  // change single fields from there.
  int status = 5;
  bool verified = true;
  // False leaves the dictionary without a result, which the handler reports as a signature handler
  // that could not be found.
  bool withResult = true;
  bool signer = true;
  // Switches two things together: the time-stamp status and the presence of the authority's
  // certificate.
  bool timeStamp = false;
  int permission = 3;
};
// Global because the verify hook is a plain function with no argument for test data.
// PropertiesTest::SetUp resets it, so changes do not reach the next test.
Verification g_verification;

// Stands in for the cryptographic verification: it writes the outcome from g_verification into the
// dictionary and reports the status as its return value, whether or not a result was attached.
int ScriptedVerify(CSG_SignatureDict* dict, IRF_Module*, int) {
  // Clears the result of an earlier run first, so that withResult = false really leaves none
  // behind when the same entry is shown twice.
  dict->result.reset();
  dict->verified = g_verification.verified ? 1 : 0;
  if (g_verification.withResult) {
    auto result = std::make_unique<CSG_VerifyResult>();
    result->status = g_verification.status;
    result->chainStatus = 0;
    result->sealMaskStatus = 2;
    result->timeStampStatus = g_verification.timeStamp ? 1 : 0;
    result->permission = g_verification.permission;
    result->clientHost = vl_widestring(vl_widestring_view(u"site-pc"));
    // Builds a store with one certificate and hands it over to the result. The store's own
    // reference keeps the certificate alive after held is destroyed.
    auto fill = [](const char* name) {
      X509_STORE* store = X509_STORE_new();
      Cert held(name);
      X509_STORE_add_cert(store, held.x509);
      return store;
    };
    if (g_verification.signer) result->signerCertificates = fill("signer");
    if (g_verification.timeStamp) result->timeStampCertificates = fill("tsa");
    dict->result = std::move(result);
  }
  return g_verification.status;
}

QStringList g_prompts;
// Takes the place of the prompt box, so no modal window opens and the text can be compared as
// "title|text".
void RecordPrompt(CRF_Reader*, const QString& title, const QString& text) { g_prompts << title + "|" + text; }

// What the properties dialog showed, read while it ran.
struct Shown {
  // Stays false when no dialog came up, and also when the dialog that came up was of another
  // class.
  bool ran = false;
  // Keyed by object name. The contents are copied out because the widgets are gone by the time the
  // test looks at them.
  QMap<QString, QString> texts;
  QMap<QString, bool> enabled;
  QMap<QString, QImage> icons;
  QString reasonHtml;
  bool reasonHasImage = false;
  // Starts with a value other than the expected plain text, so a missing label fails the check.
  Qt::TextFormat validFormat = Qt::AutoText;
};

class PropertiesTest : public InspectionTest {
 protected:
  void SetUp() override {
    InspectionTest::SetUp();
    // An assertion or skip in the base SetUp leaves that function alone, so without this check the
    // code below would go on with no application to make a reader for.
    if (IsSkipped() || HasFatalFailure()) return;
    g_verification = Verification();
    g_prompts.clear();
    // The module installs its own verification when it is made: first the
    // reader, then the scripted verification over it.
    Reader();
    SG_SetVerifyHook(&ScriptedVerify);
    // The second slot replaces the prompt; the other two stay empty.
    SG_SetDialogHooks({nullptr, &RecordPrompt, nullptr});
    SG_InstallSignaturePropertiesDialog();
  }
  // Writes the form to the test's home, opens it and returns the signature of the first widget on
  // the page. Null covers a failed write, a failed open and a page without a widget, so tests
  // assert the result before using it.
  CSG_Signature* Open(const std::string& value, const std::string& extra = std::string()) {
    const QString path = home->Path("signed.pdf");
    if (!write_file(path, QByteArray::fromStdString(SignedForm("<< " + value + " >>", extra)))) return nullptr;
    CRF_Document* document = Reader()->OpenDocument(sec_test::wide(path), 0);
    if (!document) return nullptr;
    CRF_PageAnnotList* page = document->GetPageAnnotList(0);
    // Annotations are loaded explicitly before the list is walked to find the widget.
    page->LoadAnnots();
    for (CRF_Annot* annot : page->GetAnnots())
      if (auto* widget = dynamic_cast<CRF_Widget*>(annot))
        return CSG_AnnotHandler::FindSignature(widget, SG_GetModule(Reader()));
    return nullptr;
  }
  // Shows the properties the way the page and the panel do.
  Shown Show(CSG_Signature* entry) {
    Shown shown;
    // Watches for any dialog and not just the expected class, so an unexpected one is closed too
    // and does not block the test.
    OnNextModal("QDialog", [&shown](QWidget* modal) {
      shown.ran = qobject_cast<SG_SignaturePropertiesDlg*>(modal) != nullptr;
      for (QLabel* label : modal->findChildren<QLabel*>()) {
        shown.texts[label->objectName()] = label->text();
        if (!label->pixmap(Qt::ReturnByValue).isNull())
        shown.icons[label->objectName()] = label->pixmap(Qt::ReturnByValue).toImage();
      }
      for (QLineEdit* line : modal->findChildren<QLineEdit*>()) shown.texts[line->objectName()] = line->text();
      for (QPushButton* button : modal->findChildren<QPushButton*>()) shown.enabled[button->objectName()] = button->isEnabled();
      // The reason may be typed text or a picture. The picture is looked up as the document
      // resource named "image", because the plain text cannot show that it is there.
      if (auto* reason = modal->findChild<QTextEdit*>("reasonTextEdit")) {
        shown.texts["reasonTextEdit"] = reason->toPlainText();
        shown.reasonHasImage = !reason->document()->resource(QTextDocument::ImageResource, QUrl("image")).isNull();
      }
      if (auto* valid = modal->findChild<QLabel*>("signatureValidLabel")) shown.validFormat = valid->textFormat();
      // Closing ends the modal loop, which lets ShowSignatureProperties below return.
      modal->close();
    });
    // Goes through the handler, so verification runs first and the handler decides from its
    // outcome whether a dialog or a prompt appears.
    static_cast<CSG_AnnotHandler*>(Reader()->signatureHandler)->ShowSignatureProperties(entry);
    // A dialog that never opened leaves the watcher waiting: let it go.
    for (QTimer* timer : qApp->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly)) delete timer;
    return shown;
  }
};

TEST_F(PropertiesTest, HandlerProblemsAndUnknownStatusesOpenNoDialog) {
  CSG_Signature* entry = Open(kSignedValue);
  ASSERT_NE(entry, nullptr);
  // With a result attached, status 3 leads to the prompt about the unsupported format.
  g_verification.status = 3;
  EXPECT_FALSE(Show(entry).ran);
  // The status is still 3; what changes the message is the missing result.
  g_verification.withResult = false;
  EXPECT_FALSE(Show(entry).ran);
  EXPECT_EQ(g_prompts, QStringList({"Prompt|The 'Adobe.PPKLite' signature handler could not support "
                                    "'adbe.pkcs7.detached' format",
                                    "Prompt|The 'Adobe.PPKLite' signature handler could not be found."}));
  g_prompts.clear();
  g_verification = Verification();
  // A status the handler has no case for: it opens no dialog and gives no prompt either.
  g_verification.status = 9;
  EXPECT_FALSE(Show(entry).ran);
  EXPECT_TRUE(g_prompts.isEmpty());
}

TEST_F(PropertiesTest, ValidSignatureRowsNamesAndButtons) {
  CSG_Signature* entry = Open(kSignedValue + " /Reason (Reviewed the visit)");
  ASSERT_NE(entry, nullptr);
  const Shown shown = Show(entry);
  ASSERT_TRUE(shown.ran);
  // The markup common name of the certificate shown as text everywhere.
  EXPECT_EQ(shown.texts["approverLineEdit"], "<b>x</b>&amp; <signer@example.org>");
  EXPECT_EQ(shown.texts["signatureValidLabel"], "Signature is VALID, signed by <b>x</b>&amp; <signer@example.org>");
  EXPECT_EQ(shown.validFormat, Qt::PlainText);
  EXPECT_EQ(shown.texts["modifyDetailLabel"], "The document has not been modified since this signature was applied.");
  EXPECT_EQ(shown.texts["signerDetailLabel"], "The Signer is verified!");
  EXPECT_EQ(shown.texts["sealMaskDetailLabel"], "The seal mask is verified.");
  EXPECT_TRUE(shown.texts["timeStampDetailLabel"].startsWith("The signature time is on the clock of signer computer."));
  EXPECT_EQ(shown.texts["reasonTextEdit"], "Reviewed the visit");
  EXPECT_TRUE(shown.enabled["certButton"]);
  // No time-stamp certificate: its button stays off, the line says so.
  EXPECT_FALSE(shown.enabled["timeStampCertButton"]);
  EXPECT_EQ(shown.texts["timeStampAuthorityLineText"], "Not available");
  // Compares the date alone; the time of day behind it is left open.
  EXPECT_TRUE(shown.texts["dateLineEdit"].startsWith("2024/03/05")) << shown.texts["dateLineEdit"].toStdString();
}

TEST_F(PropertiesTest, TimeStampAuthorityAndCurrentUser) {
  // The seal carries the same name as the signer certificate's common name, which is what makes
  // the dialog add the line about the current user.
  Reader()->GetCertificateStore()->Add(
      new CRF_Seal(vl_widestring(vl_widestring_view(u"<b>x</b>&amp;")), RF_SEAL_LOCAL));
  g_verification.timeStamp = true;
  CSG_Signature* entry = Open(kSignedValue);
  ASSERT_NE(entry, nullptr);
  const Shown shown = Show(entry);
  ASSERT_TRUE(shown.ran);
  EXPECT_EQ(shown.texts["timeStampAuthorityLineText"], "Inspect TSA");
  EXPECT_TRUE(shown.enabled["timeStampCertButton"]);
  EXPECT_EQ(shown.texts["signerDetailLabel"], "The Signer is verified!\r\nSigned by the current user.");
  EXPECT_TRUE(shown.texts["timeStampDetailLabel"].startsWith("The timestamp is verified.\r\nTimeStamp Time: "));
  // The dictionary has no /Reason here, and the field says so instead of staying empty.
  EXPECT_EQ(shown.texts["reasonTextEdit"], "Not available");
}

TEST_F(PropertiesTest, CertificationShowsItsPermissionAboveTheIntegrity) {
  // The permission in the result selects the certifier's sentence, while the /Reference entry with
  // DocMDP makes the signature a certification. The test sets both to 1 so that they agree.
  g_verification.permission = 1;
  CSG_Signature* entry = Open(kSignedValue +
                              " /Reference [<< /Type /SigRef /TransformMethod /DocMDP"
                              " /TransformParams << /Type /TransformParams /P 1 /V /1.2 >> >>]");
  ASSERT_NE(entry, nullptr);
  const Shown shown = Show(entry);
  ASSERT_TRUE(shown.ran);
  // The permission comes first, then an empty line, then the integrity, whose wording changes from
  // "applied" to "certified".
  EXPECT_EQ(shown.texts["modifyDetailLabel"],
            "The certifier has specified that no changes to the document are permitted.\r\n\r\n"
            "The document has not been modified since this signature was certified.");
  EXPECT_TRUE(shown.texts["signatureValidLabel"].startsWith("Document certification is VALID, signed by "));
}

TEST_F(PropertiesTest, HandwrittenReasonShowsTheImageNotTheText) {
  // A 4 x 2 red picture as the handwritten reason.
  std::string red;
  for (int i = 0; i < 8; ++i) red += "\xFF\x00\x00";
  const std::string image = "6 0 obj\n<< /Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceRGB"
                            " /BitsPerComponent 8 /Length 24 >>\nstream\n" + red + "\nendstream\nendobj\n";
  // The picture is object 6 because SignedForm numbers extra objects from there. A typed reason is
  // present as well, to show that the picture takes precedence.
  CSG_Signature* entry = Open(kSignedValue + " /Reason (typed reason) /Tabula << /HWReason 6 0 R >>", image);
  ASSERT_NE(entry, nullptr);
  // Checks the fixture before the dialog: without a readable image the missing picture would be
  // the file's doing.
  ASSERT_FALSE(entry->GetSignatureDict()->GetHWReasonImage().isNull());
  const Shown shown = Show(entry);
  ASSERT_TRUE(shown.ran);
  EXPECT_TRUE(shown.reasonHasImage);
  EXPECT_FALSE(shown.texts["reasonTextEdit"].contains("typed reason"));
}

TEST_F(PropertiesTest, UnverifiedSignatureSaysSoWithTheUncheckedIcon) {
  CSG_Signature* entry = Open(kSignedValue);
  ASSERT_NE(entry, nullptr);
  CSG_SignatureDict* dict = entry->GetSignatureDict();
  // Sets the unverified state on the dictionary itself and then opens the dialog directly, past
  // the handler that Show uses, so the scripted verification does not replace this state.
  dict->verified = 0;
  dict->result.reset();
  Shown shown;
  OnNextModal("SG_SignaturePropertiesDlg", [&shown](QWidget* modal) {
    shown.ran = true;
    for (QLabel* label : modal->findChildren<QLabel*>()) {
      shown.texts[label->objectName()] = label->text();
      if (!label->pixmap(Qt::ReturnByValue).isNull())
        shown.icons[label->objectName()] = label->pixmap(Qt::ReturnByValue).toImage();
    }
    for (QLineEdit* line : modal->findChildren<QLineEdit*>()) shown.texts[line->objectName()] = line->text();
    modal->close();
  });
  EXPECT_EQ(SG_RunSignatureProperties(entry, SG_GetModule(Reader()), nullptr), 1);
  ASSERT_TRUE(shown.ran);
  EXPECT_EQ(shown.texts["modifyDetailLabel"], "The integrity of the document that was signed has not yet been verified.");
  // Scales the resource to the same size and with the same smoothing as the label's icon, since
  // the comparison below is pixel by pixel.
  const QImage unchecked = QPixmap(":/VellumReader/Resources/signature/signature_uncheck.png")
                               .scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .toImage();
  // A resource that is not linked in would give a null image, and the comparison would say nothing
  // about the icon.
  ASSERT_FALSE(unchecked.isNull());
  for (const char* name : {"signatueMarkLabel", "modifyMarkLabel"}) {
    // Checked first because indexing the map with a missing name would insert an empty image.
    ASSERT_TRUE(shown.icons.contains(name)) << name;
    EXPECT_EQ(shown.icons[name].size(), QSize(32, 32)) << name;
    // QImage compares unequal when the formats differ, so both sides are brought to one format
    // first.
    EXPECT_EQ(shown.icons[name].convertToFormat(QImage::Format_ARGB32),
              unchecked.convertToFormat(QImage::Format_ARGB32))
        << name;
  }
  // Without a result the name is the dictionary's.
  EXPECT_EQ(shown.texts["approverLineEdit"], "Dictionary Name");
}

// ---- signature settings ----------------------------------------------------

class SettingsTest : public InspectionTest {
 protected:
  QString ConfigPath() const { return RF_GetAppDataDir() + "/config.xml"; }
  // Called before the dialog is made, so the settings are on disk when they are looked up. The
  // folder is created first because a new home may not have it yet.
  void WriteConfig(const QByteArray& xml) {
    QDir().mkpath(RF_GetAppDataDir());
    ASSERT_TRUE(write_file(ConfigPath(), xml));
  }
  QTreeWidget* Modules(VellumSignatureConfigDlg& dialog) { return Child<QTreeWidget>(&dialog, "pkcs11TreeWidget"); }
  QStringList ProviderLocations() {
    QStringList locations;
    vl_xml_element* node = RF_GetApp()->GetPreferences()->GetNode("app.signature.pkcs11", false);
    // Walks the provider entries in document order until one is missing; a missing parent node
    // gives an empty list. The order matters to the detach test, which checks which of two equal
    // entries was removed.
    for (int32_t i = 0; node && node->get_element(vl_bytestring_view(), "provider", i); ++i) {
      vl_widestring location;
      node->get_element(vl_bytestring_view(), "provider", i)->get_attr_value(vl_bytestring_view(), "location", location);
      locations << Text(location);
    }
    return locations;
  }
};

// SoftHSM's 32-character manufacturer field, from pkcs11-tool's report.
QString SoftHsmManufacturer() {
  QByteArray out;
  if (!run("pkcs11-tool", {"--module", sec_test::softhsm_token::module, "--show-info"}, QString(), &out)) return {};
  // "Manufacturer" has 12 letters, so mid(12) leaves the value. PKCS#11 pads this field with
  // blanks to 32 characters, but trimming removed them, so they are put back to match what the
  // module itself reports.
  for (const QByteArray& line : out.split('\n'))
    if (line.startsWith("Manufacturer")) return QString::fromUtf8(line.mid(12).trimmed()).leftJustified(32, ' ');
  return {};
}

TEST_F(SettingsTest, AttachKeepsTheRegisteredModuleWorkingAndRefusesTheSamePathTwice) {
  SEC_REQUIRE_SOFTHSM();
  sec_test::softhsm_token token;
  ASSERT_TRUE(token.init(home->Path("token"), "Site Token", "123456"));
  sec_test::test_pki pki;
  // Points the helper at the PKI of this suite, so write_identity uses the "plain" certificate
  // made by the script.
  pki.dir_ = g_dir;
  ASSERT_TRUE(token.write_identity(pki, "plain", "01"));
  const QString manufacturer = SoftHsmManufacturer();
  // The helper returns an empty string when the tool fails or prints no such line, and comparing
  // with that would mislead.
  ASSERT_EQ(manufacturer.size(), 32);

  VellumSignatureConfigDlg dialog(Reader(), nullptr);
  ASSERT_EQ(Modules(dialog)->topLevelItemCount(), 0);
  ChooseFile(sec_test::softhsm_token::module);
  dialog.on_pkcs11_attachButton_clicked();
  ASSERT_EQ(Modules(dialog)->topLevelItemCount(), 1);
  EXPECT_EQ(Modules(dialog)->topLevelItem(0)->text(0), manufacturer);
  EXPECT_EQ(Modules(dialog)->topLevelItem(0)->text(1), sec_test::softhsm_token::module);
  vl_xml_element* node = RF_GetApp()->GetPreferences()->GetNode("app.signature.pkcs11", false);
  ASSERT_NE(node, nullptr);
  vl_xml_element* provider = node->get_element(vl_bytestring_view(), "provider", 0);
  ASSERT_NE(provider, nullptr);
  vl_widestring location, vendor;
  provider->get_attr_value(vl_bytestring_view(), "location", location);
  provider->get_attr_value(vl_bytestring_view(), "ManufacturerID", vendor);
  EXPECT_EQ(Text(location), sec_test::softhsm_token::module);
  EXPECT_EQ(Text(vendor), manufacturer);

  // The registry's module still answers: its token's certificate is found.
  CRF_Pkcs11Module* module = RF_GetSecurityProvider()->GetModule(sec_test::wide(manufacturer));
  ASSERT_NE(module, nullptr);
  CK_FUNCTION_LIST_PTR f = module->function_list;
  CK_ULONG slotCount = 0;
  // The usual two-step call: a null buffer asks for the number of slots, the second call fills a
  // buffer of that size. CK_TRUE limits both to slots with a token present.
  ASSERT_EQ(f->C_GetSlotList(CK_TRUE, nullptr, &slotCount), CKR_OK);
  ASSERT_GE(slotCount, 1u);
  std::vector<CK_SLOT_ID> ids(slotCount);
  ASSERT_EQ(f->C_GetSlotList(CK_TRUE, ids.data(), &slotCount), CKR_OK);
  CK_SESSION_HANDLE session = 0;
  // PKCS#11 requires the serial flag for every session. No login follows, so the search has to
  // find the certificate as a public object.
  ASSERT_EQ(f->C_OpenSession(ids[0], CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
  CK_OBJECT_CLASS kind = CKO_CERTIFICATE;
  CK_ATTRIBUTE filter = {CKA_CLASS, &kind, sizeof kind};
  ASSERT_EQ(f->C_FindObjectsInit(session, &filter, 1), CKR_OK);
  CK_OBJECT_HANDLE found = 0;
  CK_ULONG count = 0;
  // Asks for at most one handle, so a count of 1 means that at least one certificate was found.
  EXPECT_EQ(f->C_FindObjects(session, &found, 1, &count), CKR_OK);
  EXPECT_EQ(count, 1u);
  f->C_FindObjectsFinal(session);
  f->C_CloseSession(session);

  // The same library through another spelling of its path.
  const QString link = home->Path("softhsm-link.so");
  // The link gives a different path to the same library, so comparing the path strings alone would
  // not recognise it.
  ASSERT_TRUE(QFile::link(sec_test::softhsm_token::module, link));
  QStringList boxes;
  // Both watchers are armed before the click. Each waits for its own window class, so the file
  // dialog is answered first and the message box after it.
  ChooseFile(link);
  RecordMessageBox(&boxes);
  dialog.on_pkcs11_attachButton_clicked();
  EXPECT_EQ(boxes, QStringList({"Warning|The PKCS#11 modules has been loaded"}));
  // Neither the list nor the preferences may have gained an entry from the refused attempt.
  EXPECT_EQ(Modules(dialog)->topLevelItemCount(), 1);
  EXPECT_EQ(ProviderLocations().size(), 1);
  token.remove();
}

TEST_F(SettingsTest, DetachRemovesTheFirstEntryOfThePathAndOnlyItsOwnModule) {
  SEC_REQUIRE_SOFTHSM();
  sec_test::softhsm_token token;
  ASSERT_TRUE(token.init(home->Path("token"), "Site Token", "123456"));
  const QString manufacturer = SoftHsmManufacturer();
  const QString module = sec_test::softhsm_token::module;
  // The registry holds SoftHSM from its real path; the preferences name a
  // second library of the same manufacturer elsewhere, twice.
  WriteConfig(("<app><signature><pkcs11>"
               "<provider location=\"/opt/other/libsofthsm2.so\" ManufacturerID=\"" + manufacturer + "\"/>"
               "<provider location=\"" + module + "\" ManufacturerID=\"" + manufacturer + "\"/>"
               "<provider location=\"/opt/other/libsofthsm2.so\" ManufacturerID=\"" + manufacturer + "\"/>"
               "</pkcs11></signature></app>").toUtf8());
  // Registers the real library alone. The other path exists in the preferences and has no loaded
  // module behind it.
  ASSERT_TRUE(RF_GetSecurityProvider()->AddModule(sec_test::wide(module)));

  VellumSignatureConfigDlg dialog(Reader(), nullptr);
  dialog.on_pkcs11_refreshButton_clicked();
  QTreeWidget* tree = Modules(dialog);
  // Rows follow the preferences, so the path given twice also appears twice, whether or not its
  // library can be loaded.
  ASSERT_EQ(tree->topLevelItemCount(), 3);
  EXPECT_FALSE(dialog.pkcs11DetachButton->isEnabled());
  tree->topLevelItem(0)->setSelected(true);
  EXPECT_TRUE(dialog.pkcs11DetachButton->isEnabled());
  // Row 0 names the other path but carries SoftHSM's manufacturer. Removing the module by
  // manufacturer alone would unload the wrong one.
  dialog.on_pkcs11_detachButton_clicked();
  // The other path's row and first entry went; SoftHSM's module stays.
  EXPECT_EQ(ProviderLocations(), QStringList({module, "/opt/other/libsofthsm2.so"}));
  EXPECT_NE(RF_GetSecurityProvider()->GetModule(sec_test::wide(manufacturer)), nullptr);
  ASSERT_EQ(tree->topLevelItemCount(), 2);

  // SoftHSM's own row takes its module with it.
  for (int i = 0; i < tree->topLevelItemCount(); ++i)
    tree->topLevelItem(i)->setSelected(tree->topLevelItem(i)->text(1) == module);
  dialog.on_pkcs11_detachButton_clicked();
  EXPECT_EQ(ProviderLocations(), QStringList({"/opt/other/libsofthsm2.so"}));
  EXPECT_EQ(RF_GetSecurityProvider()->GetModule(sec_test::wide(manufacturer)), nullptr);
  token.remove();
}

// Does nothing, so the store keeps the seals the test adds.
void KeepSeals(CRF_SealStore*) {}

TEST_F(SettingsTest, SealListShowsAllowedSealsWithTheirKindAndVendor) {
  // The store's own loading is the seal store's business; here it keeps what
  // the test put in.
  RF_SetSealStoreHooks({&CreateStore, &KeepSeals, nullptr, &DestroyStore});
  CRF_SealStore* store = Reader()->GetCertificateStore();
  ASSERT_NE(store, nullptr);
  // Loads a separate certificate for each seal and leaves the reference with it; the test does not
  // free it.
  auto add = [store](const char16_t* name, int32_t kind, const char* certificate, const char16_t* vendor) {
    auto* seal = new CRF_Seal(vl_widestring(vl_widestring_view(name)), kind);
    seal->certificate = sec_test::load_cert(Pki(QString::fromLatin1(certificate) + ".pem"));
    seal->module_key = vl_widestring(vl_widestring_view(vendor));
    store->Add(seal);
  };
  add(u"site", RF_SEAL_LOCAL, "signer", u"");
  add(u"web-ok", RF_SEAL_DELIVERED, "plain", u"");
  add(u"web-hidden", RF_SEAL_DELIVERED, "tsa", u"");
  add(u"token", RF_SEAL_TOKEN, "plain", u"Vendor X");
  // Names one of the two delivered seals. The local and the token seal are not named either and
  // still appear, so the list restricts delivered seals alone.
  Reader()->visibleSeals = QStringList({"web-ok"});
  VellumSignatureConfigDlg dialog(Reader(), nullptr);
  QTreeWidget* seals = Child<QTreeWidget>(&dialog, "sealsTreeWidget");
  QList<QStringList> rows;
  for (int i = 0; i < seals->topLevelItemCount(); ++i) {
    QStringList row;
    for (int c = 0; c < 4; ++c) row << seals->topLevelItem(i)->text(c);
    rows << row;
  }
  // The first column shows the certificate's common name and not the seal's: "site" appears as the
  // markup name. The third column is "Yes" for the token seal alone, and the fourth carries its
  // vendor.
  EXPECT_EQ(rows, QList<QStringList>({{"<b>x</b>&amp;", "signer@example.org", "No", ""},
                                      {"Plain Signer", "", "No", ""},
                                      {"Plain Signer", "", "Yes", "Vendor X"}}));
}

struct ExportCase {
  const char* file;
  bool pem;
};
void PrintTo(const ExportCase& c, std::ostream* out) { *out << c.file; }
class ExportCaTest : public SettingsTest, public ::testing::WithParamInterface<ExportCase> {};

TEST_P(ExportCaTest, FormFollowsTheExtension) {
  VellumSignatureConfigDlg dialog(Reader(), nullptr);
  QTreeWidget* roots = Child<QTreeWidget>(&dialog, "cacertsTreeWidget");
  // The bundle from SetUp holds the real root alone, which fixes the expected export below.
  ASSERT_EQ(roots->topLevelItemCount(), 1);
  EXPECT_EQ(roots->topLevelItem(0)->text(0), "Inspect Root");
  EXPECT_FALSE(dialog.cacertsExportButton->isEnabled());
  // The export and detail buttons are off until a row becomes current.
  roots->setCurrentItem(roots->topLevelItem(0));
  EXPECT_TRUE(dialog.cacertsExportButton->isEnabled());
  EXPECT_TRUE(dialog.cacertsDetailButton->isEnabled());
  const QString path = home->Path(GetParam().file);
  ChooseFile(path);
  dialog.on_cacerts_exportButton_clicked();
  // An extension of "pem" in either case gives PEM; ".der" and a name without extension give DER.
  EXPECT_EQ(read_file(path), OpensslX509("root", {"-outform", GetParam().pem ? "PEM" : "DER"}));
}

// Cases are named by index because googletest accepts only letters, digits and underscores in such
// names, and the file names contain dots.
INSTANTIATE_TEST_SUITE_P(Files, ExportCaTest,
                         ::testing::Values(ExportCase{"root.PEM", true}, ExportCase{"root.pem", true},
                                           ExportCase{"root.der", false}, ExportCase{"root", false}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(SettingsTest, OkWritesTheTimestampKeysWithTheProtectedPassword) {
  VellumSignatureConfigDlg dialog(Reader(), nullptr);
  auto* check = Child<QCheckBox>(&dialog, "requireLoginCheckBox");
  auto* user = Child<QLineEdit>(&dialog, "userLineEdit");
  auto* password = Child<QLineEdit>(&dialog, "passwordLineEdit");
  // Nothing stored: unchecked, account lines off.
  EXPECT_FALSE(check->isChecked());
  EXPECT_FALSE(user->isEnabled());
  EXPECT_FALSE(password->isEnabled());
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  Child<QLineEdit>(&dialog, "urlLineEdit")->setText("https://tsa.example.org:8443/tsr");
  // A real click and not setChecked, so the account lines are switched on the way a user would see
  // it.
  check->click();
  EXPECT_TRUE(user->isEnabled());
  EXPECT_TRUE(password->isEnabled());
  user->setText("site-07");
  // Contains "<" and "&", which would break the XML if the stored form were not fit for it.
  password->setText("Pa55<word>&");
  dialog.show();
  // The dialog was shown and not executed, so the click returns here with the settings already
  // written and the result set.
  Child<QPushButton>(&dialog, "okButton")->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);

  const QByteArray file = read_file(ConfigPath());
  EXPECT_TRUE(file.contains("<url>https://tsa.example.org:8443/tsr</url>")) << file.toStdString();
  EXPECT_TRUE(file.contains("<requirelogin>true</requirelogin>"));
  EXPECT_TRUE(file.contains("<user>site-07</user>"));
  EXPECT_TRUE(file.contains("<password>"));
  EXPECT_FALSE(file.contains("Pa55")) << "the password is in the file in clear";
  // Loads the file afresh, so the password is proved to come back from disk and not from the
  // application's own copy.
  std::unique_ptr<CRF_Preferences> reread(RF_LoadPreferences(vl_bytestring(ConfigPath().toLocal8Bit().constData())));
  ASSERT_NE(reread, nullptr);
  EXPECT_EQ(RF_GetTimestampPassword(reread.get()), "Pa55<word>&");

  // Opened again, the dialog shows the stored values.
  VellumSignatureConfigDlg again(Reader(), nullptr);
  EXPECT_TRUE(Child<QCheckBox>(&again, "requireLoginCheckBox")->isChecked());
  EXPECT_EQ(Child<QLineEdit>(&again, "passwordLineEdit")->text(), "Pa55<word>&");
  EXPECT_EQ(Child<QLineEdit>(&again, "urlLineEdit")->text(), "https://tsa.example.org:8443/tsr");
}

TEST_F(SettingsTest, APasswordStoredInClearEarlierIsStillRead) {
  // The value "TRUE" is in capitals, unlike the "true" the dialog writes, and must still count as
  // set.
  WriteConfig("<app><signature><timestamp><url>http://tsa.local/</url><requirelogin>TRUE</requirelogin>"
              "<user>old</user><password>old-clear-pass</password></timestamp></signature></app>");
  VellumSignatureConfigDlg dialog(Reader(), nullptr);
  EXPECT_EQ(Child<QLineEdit>(&dialog, "passwordLineEdit")->text(), "old-clear-pass");
  EXPECT_TRUE(Child<QCheckBox>(&dialog, "requireLoginCheckBox")->isChecked());
  EXPECT_TRUE(Child<QLineEdit>(&dialog, "userLineEdit")->isEnabled());
  dialog.show();
  Child<QPushButton>(&dialog, "okButton")->click();
  // Pressing OK without any change is enough to replace the clear password with its protected
  // form.
  EXPECT_FALSE(read_file(ConfigPath()).contains("old-clear-pass"));
}

TEST_F(SettingsTest, AFailedSaveWarnsStaysOpenAndKeepsTheEarlierFile) {
  const QByteArray earlier = "<app><signature><timestamp><url>http://kept/</url></timestamp></signature></app>";
  WriteConfig(earlier);
  VellumSignatureConfigDlg dialog(Reader(), nullptr);
  // Confirms that the earlier file was read before the folder is moved away.
  ASSERT_EQ(Child<QLineEdit>(&dialog, "urlLineEdit")->text(), "http://kept/");
  Child<QLineEdit>(&dialog, "urlLineEdit")->setText("http://lost/");
  // The data folder is swapped for a plain file while OK runs (a read-only
  // folder does not stop a test run as root): nothing can be written there.
  const QString folder = RF_GetAppDataDir();
  ASSERT_TRUE(QDir().rename(folder, folder + ".aside"));
  // With a plain file at the folder's path, neither the folder nor anything below it can be
  // created, whatever rights the user has.
  ASSERT_TRUE(write_file(folder, "not a folder"));
  dialog.show();
  QStringList boxes;
  RecordMessageBox(&boxes);
  Child<QPushButton>(&dialog, "okButton")->click();
  EXPECT_EQ(boxes, QStringList({"Warning|The signature settings could not be saved."}));
  // An open dialog keeps the user's entries, so saving can be tried again.
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  // The plain file has to go first, since the folder cannot be renamed back onto an occupied name.
  ASSERT_TRUE(QFile::remove(folder));
  ASSERT_TRUE(QDir().rename(folder + ".aside", folder));
  // Compares the whole file, so a partly written or truncated config would be noticed as well.
  EXPECT_EQ(read_file(ConfigPath()), earlier);
}

}  // namespace
