// The signature panel over a real signed file: a form certified (P 2) by one
// signer, then signed twice by another whose certificate name is markup,
// with a fill in the last revision; every signature made by our own signing
// code with a throw-away PKI, listed by pdfsig and checked by qpdf. Widgets
// run offscreen; the context menu is driven the way a user picks an entry.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/signature/vellum_signature_toolbar.h"
#include "app/signature/vellum_signature_widget.h"
#include "app/viewer/vellum_pdf_viewer.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/base/vl_memory.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_enc_file.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_action_handler.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/records/crf_modify_record.h"
#include "reader/framework/records/crf_modify_record_list.h"
#include "reader/framework/records/rf_mod_records.h"
#include "reader/framework/records/autosave/rf_auto_save_store.h"
#include "reader/framework/security/rf_pkcs11.h"
#include "reader/framework/security/rf_seal.h"
#include "reader/framework/security/tests/security_test_support.h"
#include "reader/framework/tests/reader_test_home.h"
#include "reader/framework/widgets/dialogs/cmw_dialog.h"
#include "reader/modules/Signature/sg_annot_handler.h"
#include "reader/modules/Signature/sg_event_handler.h"
#include "reader/modules/Signature/tests/sg_added_update.h"
#include "reader/modules/Signature/sg_module.h"
#include "reader/modules/Signature/sg_signature.h"
#include "reader/modules/Signature/sg_signature_dict.h"
#include "reader/modules/Signature/sg_signature_handler.h"
#include "reader/modules/Signature/sg_verify_result.h"
#include "tests/support/vl_oracle_tool.h"
#include "tests/support/vl_signing_oracles.h"

// Outside any namespace: the resource initialiser is a global function.
static void InitViewerPictures() { Q_INIT_RESOURCE(viewer_resources); }

namespace {

using sec_test::read_file;
using sec_test::run;
using sec_test::write_file;

const char* const kPanelPki = R"(set -e
cat > ext.cnf <<'X'
[signer]
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,nonRepudiation
X
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out root.key 2>/dev/null
openssl req -x509 -new -key root.key -out root.pem -days 3650 -subj "/CN=Panel Root" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
issue() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1.key" 2>/dev/null
  openssl req -new -key "$1.key" -subj "$2" -out "$1.csr"
  openssl x509 -req -in "$1.csr" -CA root.pem -CAkey root.key -set_serial "$3" -days 365 -extfile ext.cnf \
    -extensions signer -out "$1.pem" 2>/dev/null; }
issue certifier "/CN=Cert Officer" 0x21
issue markup '/CN=<b>Site<\/b> & Co' 0x22
)";

QString g_pki;
bool g_pkiBuilt = false;

// The unsigned form: certification field "cert", signature fields "sig1",
// "sig2" and "spare", text fields "note" and "alpha", and an Info
// dictionary with extra entries of every kind.
std::string FormBytes(const std::string& infoExtra = std::string()) {
  const std::string widget = " /Type /Annot /Subtype /Widget /P 3 0 R /F 4 ";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R 7 0 R 8 0 R 10 0 R 11 0 R 12 0 R] >>",
      "<< /Fields [5 0 R 6 0 R 7 0 R 8 0 R 10 0 R 11 0 R 12 0 R] /DA (/Helv 0 Tf 0 g) >>",
      "<< /FT /Sig /T (cert) /Rect [50 700 200 740]" + widget + ">>",
      "<< /FT /Sig /T (sig1) /Rect [50 640 200 680]" + widget + ">>",
      "<< /FT /Sig /T (sig2) /Rect [50 580 200 620]" + widget + ">>",
      "<< /FT /Tx /T (note) /V (hello) /Rect [300 700 500 720]" + widget + ">>",
      "<< /Producer (panel test) /Title (Visit 3) /Pages 12 /Kind /Name " + infoExtra + " >>",
      "<< /FT /Sig /T (spare) /Rect [300 600 450 640]" + widget + ">>",
      "<< /FT /Tx /T (alpha) /V (a0) /Rect [300 660 500 680]" + widget + ">>",
      "<< /FT /Tx /T (zulu) /V (z0) /Rect [300 560 500 580]" + widget + ">>",
  };
  std::string pdf = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R /Info 9 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

const CSG_SignatureHandlerRegistry& Registry() {
  static CSG_SignatureHandlerRegistry* registry = [] {
    auto* r = new CSG_SignatureHandlerRegistry;
    r->RegisterHandlers();
    return r;
  }();
  return *registry;
}

// What the progress bar showed while each signature was verified.
struct ProgressSeen {
  QString format;
  int minimum = -1, maximum = -1;
  std::vector<int> values;
};
ProgressSeen g_progress;

QProgressBar* VisibleProgressBar() {
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* bar = qobject_cast<QProgressBar*>(widget); bar && bar->isVisible()) return bar;
  return nullptr;
}

// The real verification, without network checks (the PKI names none).
int RecordingVerify(CSG_SignatureDict* dict, IRF_Module*, int) {
  if (QProgressBar* bar = VisibleProgressBar()) {
    g_progress.format = bar->format();
    g_progress.minimum = bar->minimum();
    g_progress.maximum = bar->maximum();
    g_progress.values.push_back(bar->value());
  }
  return SG_VerifySignature(dict, Registry(), false);
}

std::vector<QUrl> g_opened;
bool RecordOpen(const QUrl& url) {
  g_opened.push_back(url);
  return true;
}

struct ClearSeen {
  int calls = 0;
  int flagDuringEvent = -1;
  QStringList events;
};
ClearSeen g_clear;
CRF_Reader* g_reader = nullptr;

int ScriptedClearDialog(SG_DialogKind kind, CSG_SignOptions& options, CSG_Module*, QWidget*) {
  if (kind != SG_DIALOG_CLEAR) return 0;
  ++g_clear.calls;
  // Not yet accepted: the flag is still down.
  EXPECT_EQ(g_reader ? g_reader->clearingSignature : -1, 0);
  options.reason = vl_widestring(vl_widestring_view(u"entered twice"));
  return 1;
}

void RecordHost(void*, const QString& event, const QStringList& arguments) {
  if (event != "signatureCleared") return;
  g_clear.flagDuringEvent = g_reader ? g_reader->clearingSignature : -1;
  g_clear.events << arguments.value(0);
}

CRF_SealStore* CreateStore(CRF_Reader*) { return new CRF_SealStore(nullptr); }
void DestroyStore(CRF_SealStore* store) { delete store; }

// The frame's reader: the signature panel is the navigation mode, and the
// signed version opens as the reader window opens it.
class PanelReader : public RF_TestReader {
 public:
  int GetNavigateMode() override { return 5; }
  int ShowSignedVersion(void* entry) override {
    ++signedVersions;
    opened = OpenSignedVersion(GetCurrentDocument(), static_cast<IRF_SignatureEntry*>(entry));
    return opened ? 1 : 0;
  }
  int signedVersions = 0;
  CRF_Document* opened = nullptr;
};

std::vector<QTreeWidgetItem*> TopItems(QTreeWidget* tree) {
  std::vector<QTreeWidgetItem*> items;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) items.push_back(tree->topLevelItem(i));
  return items;
}

QStringList Texts(QTreeWidgetItem* item) {
  QStringList texts;
  for (int i = 0; i < item->childCount(); ++i) texts << item->child(i)->text(0);
  return texts;
}

QVariantMap Payload(QTreeWidgetItem* item) { return item->data(0, Qt::UserRole).toMap(); }

// Every item of the tree, depth first.
void Walk(QTreeWidgetItem* item, std::vector<QTreeWidgetItem*>& out) {
  out.push_back(item);
  for (int i = 0; i < item->childCount(); ++i) Walk(item->child(i), out);
}

// Shows the panel's menu at the item and answers with the entry named
// `pick` (none: the menu is closed); the visible entries are returned.
QStringList RightClick(VellumSignatureWidget& panel, QTreeWidgetItem* item, const QString& pick) {
  QStringList visible;
  bool shown = false;
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [&, timer] {
    QMenu* menu = panel.GetMenu();
    if (!menu->isVisible()) return;
    timer->stop();
    shown = true;
    for (QAction* action : menu->actions())
      if (action->isVisible() && !action->isSeparator()) visible << action->text();
    QAction* chosen = nullptr;
    for (QAction* action : menu->actions())
      if (action->isVisible() && action->text() == pick) chosen = action;
    if (chosen) chosen->trigger();
    menu->close();
  });
  timer->start();
  QTreeWidget* tree = panel.GetTree();
  const QPoint at = tree->viewport()->mapTo(&panel, tree->visualItemRect(item).center());
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, panel.mapToGlobal(at));
  QApplication::sendEvent(&panel, &event);
  delete timer;
  if (!shown) visible << "<no menu>";
  return visible;
}

class PanelTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    folder = std::make_unique<QTemporaryDir>();
    g_pki = folder->path();
    g_pkiBuilt = sec_test::have_tool("openssl") && write_file(g_pki + "/make.sh", kPanelPki) &&
                 run("bash", {"make.sh"}, g_pki);
  }
  static void TearDownTestSuite() { folder.reset(); }

 protected:
  void SetUp() override {
    SEC_REQUIRE_TOOL("openssl");
    ASSERT_TRUE(g_pkiBuilt);
    home = std::make_unique<RF_TestHome>();
    ASSERT_TRUE(home->IsValid());
    host.app_folder = home->Root() + "/program";
    host.data_folder = home->Root() + "/data";
    scope = std::make_unique<sec_test::host_scope>(&host);
    RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("VellumReader"), home->Root() + "/program");
    RF_SetSealStoreHooks({&CreateStore, nullptr, nullptr, &DestroyStore});
    QDir().mkpath(home->Root() + "/program/certs");
    ASSERT_TRUE(write_file(home->Root() + "/program/certs/cacert.pem", read_file(g_pki + "/root.pem")));
    reader = std::make_unique<PanelReader>();
    g_reader = reader.get();
    RF_GetApp()->activeReader = reader.get();
    reader->autoSaveWhenSign = 0;
    SG_SetVerifyHook(&RecordingVerify);
    g_progress = ProgressSeen();
    g_opened.clear();
    g_clear = ClearSeen();
    RF_SetSystemOpener(&RecordOpen);
    SG_SetDialogHooks({&ScriptedClearDialog, nullptr, nullptr});
  }
  void TearDown() override {
    panel.reset();
    SG_SetDialogHooks({});
    SG_SetVerifyHook(nullptr);
    RF_SetSystemOpener(nullptr);
    if (reader) {
      while (!reader->documents.isEmpty()) reader->CloseDocument(reader->documents.first());
      RF_GetApp()->activeReader = nullptr;
      reader.reset();
    }
    g_reader = nullptr;
    seals.clear();
    RF_SetSealStoreHooks({});
    RF_ReleaseSecurityProvider();
    scope.reset();
    while (RF_GetApp()) RF_ReleaseApp();
    home.reset();
  }

  CRF_Seal* Seal(const QString& name, const QString& display) {
    auto seal = std::make_unique<CRF_Seal>(sec_test::wide(display), RF_SEAL_LOCAL);
    seal->certificate = sec_test::load_cert(g_pki + "/" + name + ".pem");
    seal->private_key = sec_test::load_key(g_pki + "/" + name + ".key");
    seal->ca_certificates = sk_X509_new_null();
    sk_X509_push(seal->ca_certificates, sec_test::load_cert(g_pki + "/root.pem"));
    seals.push_back(std::move(seal));
    return seals.back().get();
  }

  CRF_Document* OpenBytes(const std::string& bytes, const QString& name) {
    const QString path = home->Path(name);
    if (!write_file(path, QByteArray::fromStdString(bytes))) return nullptr;
    CRF_Document* document = reader->OpenDocument(sec_test::wide(path), 0);
    if (document) reader->currentDocument = reader->IndexOfDocument(document);
    return document;
  }

  CSG_Signature* Entry(CRF_Document* document, const char16_t* name) {
    CSG_SignatureList* list = SG_GetModule(reader.get())->FindSignatureList(document);
    if (!list) return nullptr;
    for (CSG_Signature* entry : list->entries)
      if (entry->fullName == vl_widestring(vl_widestring_view(name))) return entry;
    return nullptr;
  }

  // Signs the field of the current document into `output`; the signed file
  // becomes the current document.
  bool Sign(const char16_t* field, CRF_Seal* seal, const QString& output, int certify, int permission,
            const char16_t* dictName) {
    CSG_Signature* entry = Entry(reader->GetCurrentDocument(), field);
    if (!entry) return false;
    CSG_SignatureDict* dict = entry->GetSignatureDict();
    const vl_widestring name{vl_widestring_view(dictName)};
    dict->SetString("Name", &name);
    const vl_widestring contact(vl_widestring_view(u"site@example.org"));
    dict->SetString("ContactInfo", &contact);
    const vl_widestring reason(vl_widestring_view(u"Approved"));
    dict->SetString("Reason", &reason);
    const vl_bytestring serial("0A1B");
    dict->SetSerialNumber(&serial);
    dict->params = std::make_unique<CSG_SigningParams>();
    dict->params->seal = seal;
    dict->params->certify = certify;
    dict->params->permission = permission;
    pdf_datetime now;
    now.set_now();
    return dict->Apply(sec_test::wide(home->Path(output)), nullptr, now) == 1;
  }

  void SetValue(const char16_t* name, const char16_t* value) {
    CRF_InterForm* form = reader->GetCurrentDocument()->GetInterForm();
    pdf_formfield* field = form->GetPDFInterForm()->get_field(0, vl_widestring(vl_widestring_view(name)));
    ASSERT_NE(field, nullptr);
    field->set_value(vl_widestring(vl_widestring_view(value)), false, false, false);
  }

  // Certified, signed, then filled and signed again: three revisions.
  CRF_Document* SignedFile() {
    if (!OpenBytes(FormBytes(), "form.pdf")) return nullptr;
    CRF_Seal* certifier = Seal("certifier", "Cert Officer");
    CRF_Seal* signer = Seal("markup", "<b>Site</b> & Co");
    if (!Sign(u"cert", certifier, "c1.pdf", 1, 2, u"Dict Certifier")) return nullptr;
    if (!Sign(u"sig1", signer, "c2.pdf", 0, -1, u"Dict Signer")) return nullptr;
    SetValue(u"note", u"world");
    SetValue(u"alpha", u"a1");
    SetValue(u"zulu", u"z1");
    // Records for two of the three fills, the later one on the field whose
    // name sorts first.
    CRF_ModifyRecordList records;
    auto record = [&records](const char16_t* name, const char16_t* user, const char* time) {
      CRF_ModifyRecord r;
      r.name = vl_widestring(vl_widestring_view(name));
      r.user_name = vl_widestring(vl_widestring_view(user));
      r.modify_date = vl_bytestring(time);
      r.create_date = vl_bytestring(time);
      records.AddCopy(r);
    };
    record(u"alpha", u"Dr Bo", "2026-12-19 11:00:00+00:00");
    record(u"note", u"Nurse Ann", "2026-12-19 09:00:00+00:00");
    pdf_datetime now;
    now.set_now();
    reader->GetCurrentDocument()->AddModifyRecords(nullptr, now, records);
    reader->GetCurrentDocument()->MarkModified();
    if (!Sign(u"sig2", signer, "c3.pdf", 0, -1, u"Dict Signer")) return nullptr;
    // The signer's own seal: its signatures may be cleared.
    reader->GetCertificateStore()->Add(new CRF_Seal(sec_test::wide("<b>Site</b> & Co"), RF_SEAL_LOCAL));
    return reader->GetCurrentDocument();
  }

  // The opened document made current and ready, Verify All clicked in the
  // panel: its top titles, and the item titled `title` (null when none).
  QTreeWidgetItem* VerifyAll(CRF_Document* document, const QString& title, QStringList& titles) {
    reader->currentDocument = reader->IndexOfDocument(document);
    document->ready = 1;
    VellumSignatureWidget& view = Panel();
    view.GetToolbar()->verifyAllButton->click();
    QTreeWidgetItem* found = nullptr;
    for (QTreeWidgetItem* item : TopItems(view.GetTree())) {
      titles << item->text(0);
      if (item->text(0) == title) found = item;
    }
    return found;
  }

  VellumSignatureWidget& Panel() {
    if (!panel) {
      panel = std::make_unique<VellumSignatureWidget>(reader.get(), nullptr);
      panel->resize(420, 900);
      panel->show();
    }
    return *panel;
  }

  static std::unique_ptr<QTemporaryDir> folder;
  std::unique_ptr<RF_TestHome> home;
  sec_test::fake_host host;
  std::unique_ptr<sec_test::host_scope> scope;
  std::unique_ptr<PanelReader> reader;
  std::vector<std::unique_ptr<CRF_Seal>> seals;
  std::unique_ptr<VellumSignatureWidget> panel;
};
std::unique_ptr<QTemporaryDir> PanelTest::folder;

TEST_F(PanelTest, RevisionsAreNumberedAfterTheCertificationAndVerifyAllFillsThemIn) {
  CRF_Document* document = SignedFile();
  ASSERT_NE(document, nullptr);
  VellumSignatureWidget& view = Panel();
  view.LoadSignatures(document, false, false);
  std::vector<QTreeWidgetItem*> top = TopItems(view.GetTree());
  ASSERT_EQ(top.size(), 4u);
  // Not verified: the names in the value dictionaries.
  EXPECT_EQ(top[0]->text(0), "Certified by Dict Certifier");
  EXPECT_EQ(top[1]->text(0), "Rev.1: Signed by Dict Signer");
  EXPECT_EQ(top[2]->text(0), "Rev.2: Signed by Dict Signer");
  EXPECT_EQ(top[3]->text(0), "Unsigned Signature Fields");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(top[i]->icon(0).availableSizes().value(0), QSize(32, 32)) << i;
    EXPECT_EQ(top[i]->font(0).weight(), 75) << i;
    EXPECT_EQ(Payload(top[i]).value("action").toInt(), 4);
  }
  EXPECT_EQ(top[3]->icon(0).availableSizes().value(0), QSize(32, 15));
  EXPECT_EQ(Texts(top[0]), QStringList({"RZBH: ", "Signature not yet verified",
                                        "Signature field: \"cert\" on page 1(Visible)", "Click to view this version",
                                        "Click to view modify recods"}));
  EXPECT_EQ(Texts(top[1]), QStringList({"Signature not yet verified", "Signature field: \"sig1\" on page 1",
                                        "Click to view this version", "Click to view modify recods"}));
  EXPECT_EQ(Texts(top[3]), QStringList({"\"spare\" on page 1"}));

  // Verify All, clicked: every signature verified under the progress bar.
  view.GetTree()->clear();
  view.GetToolbar()->verifyAllButton->click();
  EXPECT_TRUE(view.GetToolbar()->verifyAllButton->isEnabled());
  EXPECT_EQ(g_progress.format, "Verifying all signatures...%p%");
  EXPECT_EQ(g_progress.minimum, 0);
  EXPECT_EQ(g_progress.maximum, 3);
  EXPECT_EQ(g_progress.values, std::vector<int>({1, 2, 3}));
  EXPECT_EQ(VisibleProgressBar(), nullptr);

  top = TopItems(view.GetTree());
  QStringList titles;
  for (QTreeWidgetItem* item : top) titles << item->text(0);
  // The certificate names, the markup one as plain text; the fill made
  // after the second signature is listed under it, names sorted.
  ASSERT_EQ(titles, QStringList({"Certified by Cert Officer", "Rev.1: Signed by <b>Site</b> & Co",
                                 "Form Fields Filled In", "Rev.2: Signed by <b>Site</b> & Co",
                                 "Unsigned Signature Fields"}))
      << titles.join("|").toStdString();
  const QStringList certified = Texts(top[0]);
  ASSERT_GE(certified.size(), 3);
  EXPECT_EQ(certified[1], "Only form fill-in and signing are allowed");
  EXPECT_EQ(certified[2], "Document certification is VALID");
  EXPECT_TRUE(top[0]->child(2)->isExpanded());
  EXPECT_EQ(top[0]->child(2)->childCount(), 4);
  const QStringList signedOnce = Texts(top[1]);
  ASSERT_GE(signedOnce.size(), 1);
  EXPECT_EQ(signedOnce[0], "Signature is VALID");
  // By the time of each field's record, the field without one first.
  EXPECT_EQ(Texts(top[2]),
            QStringList({"\"zulu\" on page 1, old_val=z0, new_val=z1, last filler:, last filled time:",
                         "\"note\" on page 1, old_val=hello, new_val=world, last filler:Nurse Ann, last filled "
                         "time:2026-12-19 09:00:00+00:00",
                         "\"alpha\" on page 1, old_val=a0, new_val=a1, last filler:Dr Bo, last filled "
                         "time:2026-12-19 11:00:00+00:00"}));
  // Markup in tool tips arrives escaped.
  EXPECT_TRUE(top[2]->child(0)->toolTip(0).startsWith("<qt>"));
  EXPECT_EQ(Payload(top[2]->child(1)).value("action").toInt(), 5);

  // A masked field shows its values as stars.
  reader->maskedFields.insert("note");
  view.GetTree()->clear();
  view.LoadSignatures(document, true, false);
  EXPECT_EQ(TopItems(view.GetTree())[2]->child(1)->text(0),
            "\"note\" on page 1, old_val=******, new_val=******, last filler:Nurse Ann, last filled "
            "time:2026-12-19 09:00:00+00:00");

  // pdfsig lists the same signers in the same order.
  if (vl_test::oracle_present("pdfsig")) {
    QByteArray out;
    run("pdfsig", {home->Path("c3.pdf")}, QString(), &out);
    QStringList names;
    for (const QByteArray& line : out.split('\n'))
      if (line.contains("Signer Certificate Common Name:"))
        names << QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed());
    EXPECT_EQ(names, QStringList({"Cert Officer", "<b>Site</b> & Co", "<b>Site</b> & Co"})) << out.toStdString();
  }
}

// Registered, the panel is what a document frame shows for kind 5, loaded
// with the frame's document.
TEST_F(PanelTest, TheDocumentFramesSignatureKindGivesThisPanel) {
  CRF_Document* document = SignedFile();
  ASSERT_NE(document, nullptr);
  VellumRegisterSignaturePanel();
  {
    VellumPDFViewer frame;
    frame.resize(1001, 700);
    frame.show();
    frame.SetDocument(reader.get(), document, nullptr);
    // The reader is in navigation mode 5: the frame opens that panel.
    frame.OnActivated();
    QCoreApplication::processEvents();
    auto* shown = frame.findChild<VellumSignatureWidget*>();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisibleTo(&frame));
    std::vector<QTreeWidgetItem*> top = TopItems(shown->GetTree());
    ASSERT_EQ(top.size(), 4u);
    EXPECT_EQ(top[0]->text(0), "Certified by Dict Certifier");
    EXPECT_EQ(top[3]->text(0), "Unsigned Signature Fields");
  }
  VellumSetNavigationPanelFactory(5, nullptr);
}

// The strip's buttons in their order: each with its tool tip and a
// picture of its own from the window's pictures.
TEST_F(PanelTest, TheStripsButtonsCarryTheirTipsAndPictures) {
  InitViewerPictures();
  VellumSignatureWidget& view = Panel();
  const VellumSignatureToolbar* strip = view.GetToolbar();
  const struct {
    QPushButton* button;
    const char* tip;
    const char* picture;
  } buttons[] = {{strip->verifyAllButton, "Verify All", "signature/verify_all.png"},
                 {strip->viewSourceDataButton, "View source data", "signature/view_data.png"},
                 {strip->modifyRecordsButton, "Modify records", "signature/modify_log.png"}};
  QList<QImage> shown;
  int left = -1;
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.tip);
    EXPECT_EQ(b.button->toolTip(), QString::fromLatin1(b.tip));
    EXPECT_GT(b.button->x(), left);
    left = b.button->x();
    const QImage picture(QStringLiteral(":/VellumReader/Resources/") + QLatin1String(b.picture));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(b.button->icon().pixmap(picture.size()).toImage().convertToFormat(QImage::Format_ARGB32),
              picture.convertToFormat(QImage::Format_ARGB32));
    EXPECT_FALSE(shown.contains(picture));
    shown << picture;
  }
}

TEST_F(PanelTest, VerifyAllStaysOffWhenVerificationIsOff) {
  CRF_Document* document = SignedFile();
  ASSERT_NE(document, nullptr);
  reader->enableSignatureVerify = 0;
  VellumSignatureWidget& view = Panel();
  QPushButton* button = view.GetToolbar()->verifyAllButton;
  EXPECT_FALSE(button->isEnabled());
  view.GetToolbar()->SetVerifyAllEnabled(true);
  reader->enableSignatureVerify = 1;
  EXPECT_FALSE(button->isEnabled());
  view.LoadSignatures(document, false, false);
  view.onVerifyAllSignatureClicked(false);
  EXPECT_TRUE(g_progress.values.empty());
  EXPECT_EQ(TopItems(view.GetTree())[0]->text(0), "Certified by Dict Certifier");
  // The record views still work.
  view.GetToolbar()->viewSourceDataButton->click();
  EXPECT_EQ(g_opened.size(), 1u);
}

TEST_F(PanelTest, ClearingFromTheMenuReloadsAndLeavesNoItemOnAFreedEntry) {
  CRF_Document* document = SignedFile();
  ASSERT_NE(document, nullptr);
  reader->disableClearSignature = 0;
  document->ready = 1;
  reader->SetHostCallback(&RecordHost, nullptr);
  VellumSignatureWidget& view = Panel();
  view.GetToolbar()->verifyAllButton->click();
  std::vector<QTreeWidgetItem*> top = TopItems(view.GetTree());
  ASSERT_EQ(top.size(), 5u);
  // Only the newest signature may be cleared.
  EXPECT_EQ(RightClick(view, top[1], QString()), QStringList({"Show Signature Properties", "View Signed Version"}));
  EXPECT_EQ(RightClick(view, top[2], QString()), QStringList({"<no menu>"}));
  top = TopItems(view.GetTree());
  ASSERT_EQ(RightClick(view, top[3], QString()),
            QStringList({"Show Signature Properties", "View Signed Version", "Clear Signature"}));

  // Every payload of the tree before the clear.
  std::vector<QTreeWidgetItem*> before;
  for (QTreeWidgetItem* item : TopItems(view.GetTree())) Walk(item, before);
  std::vector<QVariantMap> stale;
  for (QTreeWidgetItem* item : before) stale.push_back(Payload(item));

  // A field signed in this session goes with its entry when cleared.
  document->AddNewlySignedField(vl_widestring(vl_widestring_view(u"sig2")));
  top = TopItems(view.GetTree());
  RightClick(view, top[3], "Clear Signature");
  EXPECT_EQ(g_clear.calls, 1);
  EXPECT_EQ(g_clear.flagDuringEvent, 1);
  EXPECT_EQ(reader->clearingSignature, 0);
  ASSERT_EQ(g_clear.events.size(), 1);
  EXPECT_TRUE(g_clear.events[0].endsWith("\n"));
  EXPECT_TRUE(g_clear.events[0].contains("\"name\":\"sig2\""));

  // Reloaded: the cleared revision stays, as a revision without signature.
  top = TopItems(view.GetTree());
  ASSERT_GE(top.size(), 4u);
  QTreeWidgetItem* cleared = nullptr;
  for (QTreeWidgetItem* item : top)
    if (item->text(0).startsWith("Rev.2:")) cleared = item;
  ASSERT_NE(cleared, nullptr);
  EXPECT_EQ(Payload(cleared).value("field").toUInt(), 0u);
  EXPECT_EQ(Texts(cleared), QStringList({"Field: \"sig2\" on page 1", "Click to view this version",
                                         "Click to view modify recods"}));
  EXPECT_EQ(RightClick(view, cleared, QString()), QStringList({"View Signed Version"}));
  top = TopItems(view.GetTree());
  for (QTreeWidgetItem* item : top)
    if (item->text(0).startsWith("Rev.2:")) cleared = item;
  RightClick(view, cleared, "View Signed Version");
  EXPECT_EQ(reader->signedVersions, 1);
  ASSERT_NE(reader->opened, nullptr);
  EXPECT_EQ(reader->opened->sourceDocument, document);
  reader->CloseDocument(reader->opened);
  reader->currentDocument = reader->IndexOfDocument(document);

  // Items from before the clear, and every item now: nothing freed is met.
  for (const QVariantMap& payload : stale) {
    QTreeWidgetItem old;
    old.setData(0, Qt::UserRole, payload);
    view.on_signatureTreeWidget_itemClicked(&old, 0);
  }
  std::vector<QTreeWidgetItem*> now;
  for (QTreeWidgetItem* item : TopItems(view.GetTree())) Walk(item, now);
  for (QTreeWidgetItem* item : now)
    if (Payload(item).value("action").toInt() != 2) view.on_signatureTreeWidget_itemClicked(item, 0);

  // The saved file of the clear passes qpdf.
  if (vl_test::oracle_present("qpdf")) {
    const QString saved = home->Path("cleared.pdf");
    ASSERT_NE(document->SaveCopyAs(sec_test::wide(saved)), 0);
    QByteArray out;
    EXPECT_TRUE(run("qpdf", {"--check", saved}, QString(), &out)) << out.toStdString();
  }
}

TEST_F(PanelTest, AClearedSignatureIsListedAfterItsRevisionAndFilledFieldsComeFirst) {
  CRF_Document* document = SignedFile();
  ASSERT_NE(document, nullptr);
  reader->disableClearSignature = 0;
  document->ready = 1;
  VellumSignatureWidget& view = Panel();
  view.GetToolbar()->verifyAllButton->click();
  // Cleared in place (signed before this session), then a fill.
  CSG_Signature* newest = Entry(document, u"sig2");
  ASSERT_NE(newest, nullptr);
  ASSERT_EQ(CSG_AnnotHandler::ClearSignature(newest, SG_GetModule(reader.get())), 1);
  SetValue(u"note", u"again");
  view.GetTree()->clear();
  view.LoadSignatures(document, true, false);
  QStringList titles;
  for (QTreeWidgetItem* item : TopItems(view.GetTree())) titles << item->text(0);
  const int at = titles.indexOf("Rev.2: Signed by Dict Signer");
  ASSERT_GE(at, 0) << titles.join("|").toStdString();
  ASSERT_GE(titles.size(), at + 3) << titles.join("|").toStdString();
  EXPECT_EQ(titles[at + 1], "Form Fields Filled In") << titles.join("|").toStdString();
  EXPECT_EQ(titles[at + 2], "Signature Fields Cleared") << titles.join("|").toStdString();
  QTreeWidgetItem* cleared = TopItems(view.GetTree())[static_cast<size_t>(at + 2)];
  EXPECT_EQ(Texts(cleared), QStringList({"\"sig2\" on page 1"}));
  EXPECT_EQ(Payload(cleared->child(0)).value("action").toInt(), 5);
  EXPECT_EQ(cleared->font(0).weight(), 75);
}

// A signed value whose widget an added update took off its page's
// "Annots" is still the document's signature: Verify All lists it as
// signed and verifies it (the change makes it INVALID), never as cleared.
TEST_F(PanelTest, ASignatureWhoseWidgetLeftItsPageIsVerifiedNotCleared) {
  SEC_REQUIRE_TOOL("qpdf");
  ASSERT_NE(OpenBytes(FormBytes(), "form.pdf"), nullptr);
  ASSERT_TRUE(Sign(u"sig1", Seal("markup", "<b>Site</b> & Co"), "s1.pdf", 0, -1, u"Dict Signer"));
  // The signed file goes with the document that works on it: a copy is changed.
  const QByteArray signedBytes = read_file(home->Path("s1.pdf"));
  while (!reader->documents.isEmpty()) reader->CloseDocument(reader->documents.first());
  const QString changed = home->Path("off-annots.pdf");
  ASSERT_TRUE(write_file(changed, signedBytes));
  std::string page = sg_test::ObjectText(changed, 3);
  const size_t at = page.find(" 6 0 R");
  ASSERT_NE(at, std::string::npos) << page;
  page.erase(at, 6);
  ASSERT_TRUE(sg_test::AppendUpdate(changed, {{3, page}}));
  CRF_Document* document = reader->OpenDocument(sec_test::wide(changed), 0);
  ASSERT_NE(document, nullptr);
  QStringList titles;
  QTreeWidgetItem* signedItem = VerifyAll(document, "Rev.1: Signed by <b>Site</b> & Co", titles);
  ASSERT_NE(signedItem, nullptr) << titles.join("|").toStdString();
  const QStringList texts = Texts(signedItem);
  ASSERT_FALSE(texts.isEmpty());
  EXPECT_EQ(texts[0], "Signature is INVALID") << texts.join("|").toStdString();
  EXPECT_FALSE(texts.contains("Signature not yet verified"));
  EXPECT_TRUE(texts.contains("Signature field: \"sig1\" on page 1")) << texts.join("|").toStdString();
  ASSERT_GE(signedItem->childCount(), 1);
  EXPECT_TRUE(Texts(signedItem->child(0)).contains(
      "The document has been altered or corrupted since the Signature was applied."))
      << Texts(signedItem->child(0)).join("|").toStdString();
  EXPECT_FALSE(titles.contains("Signature Fields Cleared")) << titles.join("|").toStdString();
}

// ECDSA P-256 signatures of another signer, made by pdfsig with a key of an
// NSS database: one over the whole unsigned form, and an approval appended
// by its own update after our certification with P 2. Verify All lists and
// verifies each as a signature (the signer trusted), never as a cleared
// one, and no field is taken for removed.
TEST_F(PanelTest, EcdsaSignaturesOfAnotherSignerAreVerified) {
  SEC_REQUIRE_TOOL("pdfsig");
  SEC_REQUIRE_TOOL("certutil");
  SEC_REQUIRE_TOOL("pk12util");
  const QString dir = home->Root();
  ASSERT_TRUE(run("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                              "-keyout", dir + "/ec.key", "-out", dir + "/ec.pem", "-days", "30", "-subj", "/CN=EC Signer"}));
  ASSERT_TRUE(run("openssl", {"pkcs12", "-export", "-in", dir + "/ec.pem", "-inkey", dir + "/ec.key", "-passout",
                              "pass:p", "-name", "ec", "-out", dir + "/ec.p12"}));
  ASSERT_TRUE(QDir().mkpath(dir + "/nss"));
  ASSERT_TRUE(run("certutil", {"-N", "-d", "sql:" + dir + "/nss", "--empty-password"}));
  ASSERT_TRUE(run("pk12util", {"-i", dir + "/ec.p12", "-d", "sql:" + dir + "/nss", "-W", "p"}));
  ASSERT_TRUE(write_file(home->Root() + "/program/certs/cacert.pem",
                         read_file(g_pki + "/root.pem") + read_file(dir + "/ec.pem")));
  // pdfsig sizes the value from a first signature; an ECDSA signature's
  // length varies by a byte, so a run may have to be repeated.
  auto addSignature = [&](const QString& in, const QString& out, int valid) {
    for (int attempt = 0; attempt < 16; ++attempt) {
      QFile::remove(out);
      QByteArray said, report;
      run("pdfsig", {"-nssdir", "sql:" + dir + "/nss", "-add-signature", "-nick", "ec", "-new-signature-field-name",
                     "ecsig", in, out},
          QString(), &said);
      run("pdfsig", {"-nssdir", "sql:" + dir + "/nss", out}, QString(), &report);
      if (!said.contains("unable") && report.count("Signature is Valid") == valid) return report;
    }
    return QByteArray();
  };
  struct Row {
    const char* name;
    bool certified;  // certified by us with P 2 first
  };
  for (const Row& row : {Row{"whole file", false}, Row{"approval after a certification", true}}) {
    SCOPED_TRACE(row.name);
    ASSERT_NE(OpenBytes(FormBytes(), "form.pdf"), nullptr);
    QString unsignedCopy = home->Path("form-copy.pdf");
    if (row.certified) {
      ASSERT_TRUE(Sign(u"cert", Seal("certifier", "Cert Officer"), "c1.pdf", 1, 2, u"Dict Certifier"));
      unsignedCopy = home->Path("certified-copy.pdf");
      ASSERT_TRUE(write_file(unsignedCopy, read_file(home->Path("c1.pdf"))));
    } else {
      ASSERT_TRUE(write_file(unsignedCopy, QByteArray::fromStdString(FormBytes())));
    }
    while (!reader->documents.isEmpty()) reader->CloseDocument(reader->documents.first());
    const QString ecdsa = home->Path(row.certified ? "ec-approval.pdf" : "ec-whole.pdf");
    const QByteArray report = addSignature(unsignedCopy, ecdsa, row.certified ? 2 : 1);
    ASSERT_FALSE(report.isEmpty()) << "pdfsig could not add a signature that it verifies";
    CRF_Document* document = reader->OpenDocument(sec_test::wide(ecdsa), 0);
    ASSERT_NE(document, nullptr);
    panel.reset();
    QStringList titles;
    QTreeWidgetItem* ec = VerifyAll(document, "Rev.1: Signed by EC Signer", titles);
    VellumSignatureWidget& view = Panel();
    ASSERT_NE(ec, nullptr) << titles.join("|").toStdString();
    const QStringList texts = Texts(ec);
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts[0], "Signature is VALID") << texts.join("|").toStdString();
    EXPECT_TRUE(texts.contains("Signature field: \"ecsig\" on page 1")) << texts.join("|").toStdString();
    EXPECT_FALSE(titles.contains("Form Fields Removed")) << titles.join("|").toStdString();
    EXPECT_FALSE(titles.contains("Signature Fields Cleared")) << titles.join("|").toStdString();
    if (row.certified) {
      EXPECT_EQ(titles.value(0), "Certified by Cert Officer") << titles.join("|").toStdString();
      // A new signature field is no change a certification with P 2
      // permits (only P 3 does): the certification is judged altered, with
      // the approval as its only change; the approval itself verifies.
      const QStringList certified = Texts(TopItems(view.GetTree())[0]);
      EXPECT_TRUE(certified.contains("Signature is INVALID")) << certified.join("|").toStdString();
      CSG_Signature* certification = Entry(document, u"cert");
      ASSERT_NE(certification, nullptr);
      ASSERT_NE(certification->GetSignatureDict()->result, nullptr);
      EXPECT_EQ(certification->GetSignatureDict()->result->modificationFlags, 0x08u);
    }
    panel.reset();
    while (!reader->documents.isEmpty()) reader->CloseDocument(reader->documents.first());
  }
}

// A signature in a format this program does not verify (a 2001 file's
// adbe.x509.rsa_sha1) gets a verdict after Verify All that names the
// format; a signature it verifies beside it is judged as ever.
TEST_F(PanelTest, VerifyAllNamesTheFormatItDoesNotVerify) {
  ASSERT_NE(OpenBytes(FormBytes(), "form.pdf"), nullptr);
  ASSERT_TRUE(Sign(u"sig1", Seal("markup", "Site"), "x509.pdf", 0, -1, u"Old Signer"));
  // The signed output goes with its document: its bytes are kept first.
  QByteArray bytes = read_file(home->Path("x509.pdf"));
  while (!reader->documents.isEmpty()) reader->CloseDocument(reader->documents.first());
  // The same bytes with another format name (padded to the same length).
  const QByteArray from = "/adbe.pkcs7.detached", to = "/adbe.x509.rsa_sha1 ";
  ASSERT_EQ(bytes.count(from), 1);
  bytes.replace(from, to);
  ASSERT_TRUE(write_file(home->Path("old.pdf"), bytes));
  CRF_Document* document = reader->OpenDocument(sec_test::wide(home->Path("old.pdf")), 0);
  ASSERT_NE(document, nullptr);
  QStringList titles;
  QTreeWidgetItem* old = VerifyAll(document, "Rev.1: Signed by Old Signer", titles);
  ASSERT_NE(old, nullptr) << titles.join("|").toStdString();
  const QStringList texts = Texts(old);
  EXPECT_FALSE(texts.contains("Signature not yet verified")) << texts.join("|").toStdString();
  ASSERT_TRUE(texts.contains("Signature validity is UNKNOWN")) << texts.join("|").toStdString();
  const QStringList verdict = Texts(old->child(static_cast<int>(texts.indexOf("Signature validity is UNKNOWN"))));
  EXPECT_EQ(verdict, QStringList({"This signature's format (adbe.x509.rsa_sha1) is not verified by this program."}));
  panel.reset();
  while (!reader->documents.isEmpty()) reader->CloseDocument(reader->documents.first());
}

// The warning boxes the signature module showed, title and text.
QStringList g_warnings;
void RecordWarning(CRF_Reader*, const QString& title, const QString& text) { g_warnings << title + "|" + text; }

// A file signed the way a 2001 producer signed: /SubFilter
// /adbe.x509.rsa_sha1, /Cert the signer's DER certificate, /Contents a DER
// OCTET STRING holding the PKCS#1 RSA signature of the SHA-1 digest of the
// signed ranges, made by `openssl dgst -sha1 -sign` (and checked by
// `openssl dgst -verify`). The form's "sig1" holds it, in an added update.
std::string RsaSha1File(const QString& dir) {
  const std::string base = FormBytes();
  const size_t startxref = base.rfind("startxref\n");
  if (startxref == std::string::npos) return std::string();
  const long prev = std::strtol(base.c_str() + startxref + 10, nullptr, 10);
  if (!run("openssl", {"x509", "-in", g_pki + "/markup.pem", "-outform", "DER", "-out", dir + "/old.der"}, dir))
    return std::string();
  const std::string cert = read_file(dir + "/old.der").toHex().toUpper().toStdString();
  const std::string widget = " /Type /Annot /Subtype /Widget /P 3 0 R /F 4 ";
  const std::vector<std::pair<int, std::string>> objects = {
      {6, "<< /FT /Sig /T (sig1) /V 13 0 R /Rect [50 640 200 680]" + widget + ">>"},
      {4, "<< /Fields [5 0 R 6 0 R 7 0 R 8 0 R 10 0 R 11 0 R 12 0 R] /DA (/Helv 0 Tf 0 g) /SigFlags 3 >>"},
      {13, "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.x509.rsa_sha1 /Name (Old Signer) "
           "/M (D:20011015120000Z) /Cert <" + cert + "> /ByteRange [0 0000000000 0000000000 0000000000] "
           "/Contents <" + std::string(1024, '0') + "> >>"}};
  std::string file = base;
  std::string table = "xref\n0 1\n0000000000 65535 f \n";
  for (const auto& [number, text] : objects) {
    char line[64];
    std::snprintf(line, sizeof line, "%d 1\n%010zu 00000 n \n", number, file.size());
    table += line;
    file += std::to_string(number) + " 0 obj\n" + text + "\nendobj\n";
  }
  const size_t xref = file.size();
  file += table + "trailer\n<< /Size 14 /Root 1 0 R /Info 9 0 R /Prev " + std::to_string(prev) + " >>\nstartxref\n" +
          std::to_string(xref) + "\n%%EOF\n";
  const size_t range = file.find("/ByteRange [0 0000000000");
  const size_t a = file.find("/Contents <", range) + 10, b = file.find('>', a) + 1, c = file.size() - b;
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "/ByteRange [0 %010zu %010zu %010zu]", a, b, c);
  file.replace(range, std::strlen(numbers), numbers);
  const QString ranges = dir + "/old-ranges.bin", value = dir + "/old-value.bin", key = g_pki + "/markup.key";
  if (!write_file(ranges, QByteArray::fromStdString(file.substr(0, a) + file.substr(b, c))) ||
      !run("openssl", {"dgst", "-sha1", "-sign", key, "-out", value, ranges}, dir) ||
      !run("openssl", {"x509", "-in", g_pki + "/markup.pem", "-pubkey", "-noout", "-out", dir + "/old-pub.pem"}, dir) ||
      !run("openssl", {"dgst", "-sha1", "-verify", dir + "/old-pub.pem", "-signature", value, ranges}, dir))
    return std::string();
  const QByteArray signature = read_file(value);
  if (signature.size() != 256) return std::string();  // the 2048-bit key's
  const QByteArray octets = QByteArray::fromHex("04820100") + signature;
  const std::string hex = octets.toHex().toUpper().toStdString();
  file.replace(a + 1, hex.size(), hex);
  return file;
}

// Such a signature gets a verdict after Verify All that names its format,
// in the panel and in the properties the panel's menu shows.
TEST_F(PanelTest, AnOldProducersRsaSha1SignatureIsNamedNotVerifiedInThePanelAndTheProperties) {
  const std::string bytes = RsaSha1File(home->Root());
  ASSERT_FALSE(bytes.empty()) << "openssl could not sign the ranges";
  CRF_Document* document = OpenBytes(bytes, "old2001.pdf");
  ASSERT_NE(document, nullptr);
  QStringList titles;
  QTreeWidgetItem* old = VerifyAll(document, "Rev.1: Signed by Old Signer", titles);
  ASSERT_NE(old, nullptr) << titles.join("|").toStdString();
  const QString format = "This signature's format (adbe.x509.rsa_sha1) is not verified by this program.";
  const QStringList texts = Texts(old);
  EXPECT_FALSE(texts.contains("Signature not yet verified")) << texts.join("|").toStdString();
  ASSERT_TRUE(texts.contains("Signature validity is UNKNOWN")) << texts.join("|").toStdString();
  EXPECT_EQ(Texts(old->child(static_cast<int>(texts.indexOf("Signature validity is UNKNOWN")))), QStringList({format}));
  // The properties, from the panel's menu on the signature's row.
  g_warnings.clear();
  SG_SetDialogHooks({&ScriptedClearDialog, &RecordWarning, nullptr});
  const QStringList entries = RightClick(Panel(), old, "Show Signature Properties");
  EXPECT_TRUE(entries.contains("Show Signature Properties")) << entries.join("|").toStdString();
  ASSERT_EQ(g_warnings.size(), 1) << g_warnings.join("\n").toStdString();
  EXPECT_EQ(g_warnings[0], "Prompt|The 'Adobe.PPKLite' signature handler could not support 'adbe.x509.rsa_sha1' format\n" +
                               format);
}

// A signed server document filled and auto-saved, then signed again and
// filled and saved: the auto-saved copy holds the fill as an auto-saved
// version of the trail, but the open document does not, so the second
// signature never vouches for it, and the save that follows drops nothing
// either signature signed: both verify with permitted changes alone.
TEST_F(PanelTest, AnAutoSaveBeforeSigningLeavesNothingForALaterSaveToDrop) {
  ASSERT_NE(OpenBytes(FormBytes(), "form.pdf"), nullptr);
  CRF_Seal* signer = Seal("markup", "Site");
  ASSERT_TRUE(Sign(u"sig1", signer, "s1.pdf", 0, -1, u"First Signer"));
  ASSERT_TRUE(RF_SetEncFileCipher("MTIzNDU2Nzg=", "abcdefgh"));
  struct CipherReset {
    ~CipherReset() { RF_ClearEncFileCipher(); }
  } cipherReset;
  // A document of the trial's server, auto-saved after every change.
  const QString url = QStringLiteral("http://127.0.0.1/files/7");
  RF_GetApp()->autoSaveFileMap.insert(url, QStringLiteral("{\"file_id\":\"f7\",\"user_id\":\"u1\"}"));
  reader->autoSave = 1;
  auto serve = [&url](CRF_Document* document) {
    document->serverKey = sec_test::wide(url);
    document->serverDigest = QStringLiteral("0123456789abcdef0123456789abcdef");
    document->ready = 1;
  };
  auto fill = [this](const char16_t* name, const char16_t* from, const char16_t* to) {
    SetValue(name, to);
    const vl_widestring field{vl_widestring_view(name)}, before{vl_widestring_view(from)}, after{vl_widestring_view(to)};
    pdf_datetime now;
    now.set_now();
    reader->GetCurrentDocument()->AddModifyRecord(nullptr, now, 1, 0, &field, &before, 0, 0, 0, &after, 0, 0, 0,
                                                  vl_widestring());
  };
  serve(reader->GetCurrentDocument());
  fill(u"note", u"hello", u"world");
  // The copy the change wrote ends its trail with the auto-saved version.
  const QDir copies(RF_GetAutoSaveDir() + "/f7");
  const QStringList names = copies.entryList({"*.pdf.enc"}, QDir::Files, QDir::Name);
  ASSERT_FALSE(names.isEmpty());
  const QString copy = home->Path("copy.pdf");
  ASSERT_TRUE(write_file(copy, RF_DecryptEncFile(read_file(copies.filePath(names.last())))));
  const QByteArray copyTrail = vl_test::ModRecords(copy);
  EXPECT_TRUE(copyTrail.contains("auto_save=\"1\"")) << copyTrail.toStdString();
  EXPECT_TRUE(copyTrail.contains("new_val=\"world\"")) << copyTrail.toStdString();

  ASSERT_TRUE(Sign(u"sig2", signer, "s2.pdf", 0, -1, u"Second Signer"));
  const QByteArray signedTrail = vl_test::ModRecords(home->Path("s2.pdf"));
  EXPECT_FALSE(signedTrail.contains("auto_save")) << signedTrail.toStdString();
  EXPECT_TRUE(signedTrail.contains("new_val=\"world\"")) << signedTrail.toStdString();
  CRF_Document* document = reader->GetCurrentDocument();
  serve(document);
  fill(u"alpha", u"a0", u"a1");
  ASSERT_TRUE(document->Save(nullptr));
  const QByteArray savedTrail = vl_test::ModRecords(home->Path("s2.pdf"));
  EXPECT_TRUE(savedTrail.startsWith(signedTrail)) << savedTrail.toStdString();
  EXPECT_TRUE(savedTrail.contains("new_val=\"a1\"")) << savedTrail.toStdString();

  QStringList titles;
  VerifyAll(document, QString(), titles);
  EXPECT_FALSE(titles.contains("Modify Records Changed")) << titles.join("|").toStdString();
  for (const char* title : {"Rev.1:", "Rev.2:"}) {
    SCOPED_TRACE(title);
    QTreeWidgetItem* item = nullptr;
    for (QTreeWidgetItem* top : TopItems(Panel().GetTree()))
      if (top->text(0).startsWith(title)) item = top;
    ASSERT_NE(item, nullptr) << titles.join("|").toStdString();
    const QStringList texts = Texts(item);
    EXPECT_TRUE(texts.contains("Signature is VALID")) << texts.join("|").toStdString();
  }

  // The copy restored (its unfinished records taken back as pending, as a
  // restore does) and signed: the signing writes those records in its own
  // version and leaves the auto-saved one out, so again nothing signed is
  // dropped later.
  panel.reset();
  while (!reader->documents.isEmpty()) reader->CloseDocument(reader->documents.first());
  CRF_Document* restored = reader->OpenDocument(sec_test::wide(copy), 0);
  ASSERT_NE(restored, nullptr);
  reader->currentDocument = reader->IndexOfDocument(restored);
  CRF_ModifyRecordList pending;
  RF_LoadModRecords(restored->GetPDFDocument(), pending);
  ASSERT_EQ(pending.GetCount(), 1);
  restored->modifyRecords.AddCopy(*pending.GetAt(0));
  restored->MarkModified();
  ASSERT_TRUE(Sign(u"sig2", signer, "restored.pdf", 0, -1, u"Second Signer"));
  const QByteArray restoredTrail = vl_test::ModRecords(home->Path("restored.pdf"));
  EXPECT_FALSE(restoredTrail.contains("auto_save")) << restoredTrail.toStdString();
  EXPECT_EQ(restoredTrail.count("new_val=\"world\""), 1) << restoredTrail.toStdString();
  document = reader->GetCurrentDocument();
  fill(u"alpha", u"a0", u"a2");
  ASSERT_TRUE(document->Save(nullptr));
  titles.clear();
  VerifyAll(document, QString(), titles);
  EXPECT_FALSE(titles.contains("Modify Records Changed")) << titles.join("|").toStdString();
  int valid = 0;
  for (QTreeWidgetItem* top : TopItems(Panel().GetTree())) valid += Texts(top).contains("Signature is VALID") ? 1 : 0;
  EXPECT_EQ(valid, 2) << titles.join("|").toStdString();
  RF_ClearAutoSaveFiles(QStringLiteral("f7"));
}

TEST_F(PanelTest, RecordViewsWriteOwnerOnlyFilesThatGoWithTheDocument) {
  // A "DataRecords" stream is shown byte for byte.
  const std::string raw = "<data a=\"1\">\n  raw bytes \x01 kept</data>";
  std::string bytes = FormBytes("/DataRecords 13 0 R");
  const size_t xref = bytes.find("xref\n");
  std::string object = "13 0 obj\n<< /Length " + std::to_string(raw.size()) + " >>\nstream\n" + raw +
                       "\nendstream\nendobj\n";
  // Appended as an incremental section so the offsets stay right.
  std::string file = bytes + object;
  const size_t at = bytes.size();
  const size_t newXref = file.size();
  char line[64];
  std::snprintf(line, sizeof line, "xref\n13 1\n%010zu 00000 n \n", at);
  file += line;
  file += "trailer\n<< /Size 14 /Root 1 0 R /Info 9 0 R /Prev " + std::to_string(xref) + " >>\nstartxref\n" +
          std::to_string(newXref) + "\n%%EOF\n";
  CRF_Document* withStream = OpenBytes(file, "stream.pdf");
  ASSERT_NE(withStream, nullptr);
  VellumSignatureWidget& view = Panel();
  view.onViewSourceDataButtonClicked(false);
  view.onViewSourceDataButtonClicked(false);
  ASSERT_EQ(g_opened.size(), 2u);
  const QString first = g_opened[0].toLocalFile(), second = g_opened[1].toLocalFile();
  EXPECT_NE(first, second);
  for (const QString& path : {first, second}) {
    EXPECT_EQ(read_file(path), QByteArray::fromStdString(raw));
    QFileInfo info(path);
    EXPECT_EQ(info.absolutePath(), QDir(RF_GetPrivateTempDir()).absolutePath());
    EXPECT_TRUE(QRegExp("[0-9a-f]{32}\\.xml").exactMatch(info.fileName())) << info.fileName().toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  // No "ModRecords": nothing opens.
  view.onViewModifyRecordsButtonClicked(false);
  EXPECT_EQ(g_opened.size(), 2u);
  // One "ModRecords" stream, not in an array, is shown too.
  const std::string records =
      "<mod_records><version id=\"v1\"><record name=\"note\" old_val=\"hello\" new_val=\"world\"/></version>"
      "</mod_records>";
  pdf_document* pdf = withStream->GetPDFDocument();
  auto* stream = vl_new<pdf_object_stream>();
  ASSERT_NE(stream, nullptr);
  pdf_object_stream::init_stream(stream, vl_new<pdf_object_dictionary>());
  ASSERT_TRUE(pdf_object_stream::set_data(stream, reinterpret_cast<const uint8_t*>(records.data()),
                                          static_cast<int32_t>(records.size()), false));
  const uint32_t number = pdf->add_indirect_object(stream);
  ASSERT_NE(number, 0u);
  ASSERT_TRUE(pdf_object_dictionary::set_at_reference(pdf->get_info(), "ModRecords", pdf, number));
  reader->maskedFields.insert("note");
  view.onViewModifyRecordsButtonClicked(false);
  ASSERT_EQ(g_opened.size(), 3u);
  const QString shown = QString::fromUtf8(read_file(g_opened[2].toLocalFile()));
  EXPECT_TRUE(shown.startsWith("<mod_records><version")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("old_val=\"******\"")) << shown.toStdString();
  EXPECT_FALSE(shown.contains("world"));
  const QString third = g_opened[2].toLocalFile();
  reader->CloseDocument(withStream);
  EXPECT_FALSE(QFile::exists(first));
  EXPECT_FALSE(QFile::exists(second));
  EXPECT_FALSE(QFile::exists(third));

  // Not a stream: the generated XML, string entries only.
  CRF_Document* plain = OpenBytes(FormBytes("/DataRecords (not a stream)"), "plain.pdf");
  ASSERT_NE(plain, nullptr);
  g_opened.clear();
  view.onViewSourceDataButtonClicked(false);
  ASSERT_EQ(g_opened.size(), 1u);
  const QString xml = QString::fromUtf8(read_file(g_opened[0].toLocalFile()));
  EXPECT_TRUE(xml.startsWith("<file><metadata>")) << xml.toStdString();
  EXPECT_TRUE(xml.contains("<item name=\"Producer\">panel test</item>"));
  EXPECT_TRUE(xml.contains("<item name=\"Title\">Visit 3</item>"));
  EXPECT_TRUE(xml.contains("<item name=\"DataRecords\">not a stream</item>"));
  EXPECT_FALSE(xml.contains("name=\"Pages\""));
  EXPECT_FALSE(xml.contains("name=\"Kind\""));
  EXPECT_TRUE(xml.contains("</metadata><form"));
  EXPECT_TRUE(xml.contains("name=\"note\"") || xml.contains(">note<")) << xml.toStdString();
  EXPECT_TRUE(xml.endsWith("</form></file>"));
}

}  // namespace
