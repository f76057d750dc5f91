// Signing in the built reader as a user does it, driven by its test script
// with clicks and keys on forms of two producers: pdf-lib (kid widgets with
// their appearances, US Letter) and LibreOffice Writer (its own appearances
// and NeedAppearances, A4, a signature field added by the signature module):
// two fields filled, the empty signature field clicked, a PKCS#12 seal of the
// program's seal folder unlocked with the password typed into the pop-up,
// the signed document saved where the user's file is; fills after signing
// and certifying judged by the signature panel; the certify, sign and fill
// sequence; a SoftHSM2 token seal. Where the widgets lie is read from each
// file. The outside judges: pdfsig, `openssl cms -verify` over the signed
// ranges, qpdf's JSON of the records and the widgets, pdftotext and pdftoppm.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QScreen>
#include <QTemporaryDir>

#include <array>
#include <memory>
#include <ostream>
#include <unistd.h>

#include "app/standalone/tests/script_environment.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/security/tests/security_test_support.h"
#include "reader/framework/tests/reader_test_home.h"
#include "reader/modules/Signature/tests/sg_added_update.h"
#include "reader/modules/Signature/tests/sg_pdflib_form.h"
#include "reader/modules/Signature/tests/sg_writer_form.h"
#include "tests/support/vl_oracle_tool.h"
#include "tests/support/vl_signing_oracles.h"
#include "tests/support/vl_sanitizer_report.h"

namespace {

// A rectangle in page points: left, bottom, right, top.
using Box = std::array<float, 4>;

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

using vl_test::ModRecords;
using vl_test::Tool;

// The first page's media box and the rectangle of every widget by its
// field's full name, as qpdf reads the file: where the producer put them.
struct FormLayout {
  Box media = {0, 0, 0, 0};
  float Width() const { return media[2] - media[0]; }
  float Height() const { return media[3] - media[1]; }
  QMap<QString, Box> widgets;
};

FormLayout Layout(const QString& pdf) {
  FormLayout layout;
  QProcess qpdf;
  qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=qpdf"), pdf});
  if (!qpdf.waitForFinished(60000)) return layout;
  const QJsonObject objects =
      QJsonDocument::fromJson(qpdf.readAllStandardOutput()).object().value("qpdf").toArray().at(1).toObject();
  const auto value = [&objects](const QJsonValue& reference) {
    return objects.value(QStringLiteral("obj:") + reference.toString()).toObject().value("value").toObject();
  };
  // Text strings come as "u:" and the text (the field names of these forms
  // are all such).
  const auto text = [](const QJsonValue& string) { return string.toString().mid(2); };
  // The first leaf of the page tree; the media box may be inherited.
  QJsonObject node = value(value(objects.value("trailer").toObject().value("value").toObject().value("/Root"))
                               .value("/Pages"));
  for (int depth = 0; depth < 32 && node.value("/Type").toString() == "/Pages"; ++depth)
    node = value(node.value("/Kids").toArray().at(0));
  QJsonObject holder = node;
  for (int depth = 0; depth < 32 && !holder.contains("/MediaBox") && holder.contains("/Parent"); ++depth)
    holder = value(holder.value("/Parent"));
  const auto box = [](const QJsonArray& rect) {
    const float x1 = static_cast<float>(rect.at(0).toDouble()), y1 = static_cast<float>(rect.at(1).toDouble());
    const float x2 = static_cast<float>(rect.at(2).toDouble()), y2 = static_cast<float>(rect.at(3).toDouble());
    return Box{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  };
  layout.media = box(holder.value("/MediaBox").toArray());
  for (const QJsonValue& entry : objects) {
    const QJsonObject widget = entry.toObject().value("value").toObject();
    if (widget.value("/Subtype").toString() != "/Widget") continue;
    QStringList parts;
    QJsonObject field = widget;
    for (int depth = 0; depth < 32; ++depth) {
      if (field.contains("/T")) parts.prepend(text(field.value("/T")));
      if (!field.contains("/Parent")) break;
      field = value(field.value("/Parent"));
    }
    layout.widgets.insert(parts.join('.'), box(widget.value("/Rect").toArray()));
  }
  return layout;
}

// Where page points of the form show in the reader's page view with the
// whole page in view: found from a picture of the view (the white page on
// the view's grey).
struct PageMap {
  QRect page;
  Box media;  // of the page, in points
  QByteArray At(float x, float y) const {
    const float width = media[2] - media[0], height = media[3] - media[1];
    const int dx = page.left() + static_cast<int>((x - media[0]) / width * static_cast<float>(page.width()) + 0.5f);
    const int dy = page.top() + static_cast<int>((media[3] - y) / height * static_cast<float>(page.height()) + 0.5f);
    return QByteArray::number(dx) + " " + QByteArray::number(dy);
  }
  QByteArray Centre(const Box& box) const { return At((box[0] + box[2]) / 2, (box[1] + box[3]) / 2); }
};

// A producer's form and the fields the tests use: two text fields filled
// before signing (the first one's old value is in the records), the field
// filled after signing, the empty signature field, and an empty area of the
// page where the certify tool's box is dragged.
struct Producer {
  enum Maker { pdfLib, writer } maker;
  const char* name;
  QString first, second, later, signature;
  QByteArray firstOld;
  Box certifyBox;
};
// The test's name shows the producer.
void PrintTo(const Producer& producer, std::ostream* out) { *out << producer.name; }
const Producer kPdfLib = {Producer::pdfLib, "PdfLib", "med.name", "med.notes", "med.name", "sig", "Ada",
                          {320, 300, 520, 380}};
const Producer kWriter = {Producer::writer, "Writer", "name", "notes", "site", "sig", "Ada", {320, 420, 520, 500}};

// The Writer form with its signature field, made once per test program by
// an in-process reader with the program's modules; empty on failure.
QByteArray MakeWriterForm(const QString& out) {
  if (!QCoreApplication::instance()) {
    int argc = 1;
    char name[] = "writer_form";
    char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return MakeWriterForm(out);
  }
  RF_TestHome home;
  RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("VellumReader"), home.Root() + "/program");
  QByteArray bytes;
  {
    RF_TestReader reader;
    bytes = sg_test::WriterFormWithSignatureField(&reader, out);
    while (!reader.documents.isEmpty()) reader.CloseDocument(reader.documents.first());
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  while (RF_GetApp()) RF_ReleaseApp();
  return bytes;
}

// The script's opening: the form in view as a whole page.
const char kOpen[] =
    "timeout 60000\n"
    "wait @VellumPDFView\n"
    "sleep 500\n"
    "press #actionSelectZoom_FitPage\n"
    "sleep 500\n";

// A home of its own for each run of the reader: the program is linked into
// it, so that its seal folder ("seals" beside the program) is the test's.
class ReaderSigningEndToEndTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    folder = std::make_unique<QTemporaryDir>(QStringLiteral(VL_TEST_BINARY_DIR "/signing-XXXXXX"));
    const QString dir = folder->path();
    // A self-signed signer and its PKCS#12 file, and a token signer.
    made = true;
    for (const QString& name : {QStringLiteral("signer"), QStringLiteral("token")})
      made = made && Tool("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/" + name + ".key",
                                      "-out", dir + "/" + name + ".pem", "-days", "30", "-subj",
                                      name == "signer" ? "/CN=Dr. Ada Byron" : "/CN=Token Signer"});
    made = made && Tool("openssl", {"pkcs12", "-export", "-in", dir + "/signer.pem", "-inkey", dir + "/signer.key",
                                    "-passout", "pass:s3al-pass", "-out", dir + "/signer.pfx"});
    pdfLibForm = sg_test::PdfLibForm(dir + "/form.pdf", QStringLiteral("Line one\nLine two"));
  }
  static void TearDownTestSuite() { folder.reset(); }

  void SetUp() override {
    // The producer's own tool first: under CI a missing one is what the
    // failure names.
    if (producer->maker == Producer::writer) VL_REQUIRE_TOOL("soffice");
    VL_REQUIRE_TOOL("openssl");
    VL_REQUIRE_TOOL("qpdf");
    VL_REQUIRE_TOOL("pdfsig");
    if (producer->maker == Producer::pdfLib) {
      VL_REQUIRE_TOOL("node");
      VL_REQUIRE_ORACLE(!qgetenv("VL_PDFLIB_NODE_PATH").isEmpty(), std::string("pdf-lib (VL_PDFLIB_NODE_PATH)"));
    }
    ASSERT_TRUE(made) << "openssl could not make the signers";
    const bool writer = producer->maker == Producer::writer;
    if (writer && writerForm.isEmpty()) writerForm = MakeWriterForm(folder->filePath("writer-form.pdf"));
    form = writer ? writerForm : pdfLibForm;
    ASSERT_FALSE(form.isEmpty()) << producer->name << ": could not make the form";
    home = std::make_unique<QTemporaryDir>(QStringLiteral(VL_TEST_BINARY_DIR "/signing-home-XXXXXX"));
    ASSERT_TRUE(home->isValid());
    ASSERT_TRUE(QDir().mkpath(home->filePath("program/seals")));
    program = home->filePath("program/VellumReader");
    const QByteArray from = QFile::encodeName(QStringLiteral(READER_PROGRAM)), to = QFile::encodeName(program);
    ASSERT_TRUE(::link(from.constData(), to.constData()) == 0 || QFile::copy(QStringLiteral(READER_PROGRAM), program));
    user = home->filePath("visit.pdf");
    QFile file(user);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(form) == form.size());
    file.close();
    layout = Layout(user);
    ASSERT_GT(layout.Width(), 0) << "qpdf could not read the form";
    ASSERT_GT(layout.Height(), 0) << "qpdf could not read the form";
    for (const QString& name : {producer->first, producer->second, producer->later, producer->signature})
      ASSERT_TRUE(layout.widgets.contains(name)) << name.toStdString() << " is not a widget of the form";
    // The certify box is dragged on empty page.
    for (const Box& box : layout.widgets)
      ASSERT_FALSE(Overlap(box, producer->certifyBox)) << box[0] << "," << box[1] << " " << box[2] << "," << box[3];
    map = Probe();
    ASSERT_FALSE(map.page.isEmpty()) << "the page did not show in the view";
  }

  // The rectangle of the widget of the field with the full name.
  Box Widget(const QString& name) const { return layout.widgets.value(name); }
  static bool Overlap(const Box& a, const Box& b) {
    return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
  }

  // The PKCS#12 seal in the program's seal folder.
  // Its certificate is also the program's one trusted certificate.
  void AddLocalSeal() {
    ASSERT_TRUE(QDir().mkpath(home->filePath("program/certs")));
    ASSERT_TRUE(QFile::copy(folder->filePath("signer.pem"), home->filePath("program/certs/cacert.pem")));
    ASSERT_TRUE(QFile::copy(folder->filePath("signer.pem"), home->filePath("program/seals/signer.cer")));
    ASSERT_TRUE(QFile::copy(folder->filePath("signer.pfx"), home->filePath("program/seals/signer.pfx")));
  }

  // Every run ends without a report of the sanitizers (in their build).
  ScriptRun Run(const QByteArray& script, const QProcessEnvironment& extra = QProcessEnvironment()) {
    ScriptRun run = RunScript(program, {user}, *home, script, extra);
    EXPECT_FALSE(vl_test::has_sanitizer_report(run.errors)) << run.errors.toStdString();
    return run;
  }

  PageMap Probe() {
    const QString png = home->filePath("probe.png");
    const ScriptRun run = Run(QByteArray(kOpen) + "grab @VellumPDFView " + png.toUtf8() + "\nquit\n");
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QImage view = QImage(png).convertToFormat(QImage::Format_RGB32);
    QRect white;
    for (int y = 0; y < view.height(); ++y)
      for (int x = 0; x < view.width(); ++x)
        if ((view.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF) white |= QRect(x, y, 1, 1);
    return PageMap{white, layout.media};
  }

  // Clicks into the text field, replaces its text by typing.
  QByteArray Fill(const Box& box, const QByteArray& text) const {
    return "click @VellumPDFView " + map.Centre(box) + "\nkey @VellumPDFView Ctrl+A\ntype @VellumPDFView \"" +
           text + "\"\n";
  }
  // A click on the page beside every field: the field being typed into
  // takes its value.
  QByteArray Commit() const { return "click @VellumPDFView " + map.At(306, 60) + "\nsleep 300\n"; }
  // The seal chosen, the reason typed, the button pressed in the open signing
  // dialog (of class `dialog`), and the password typed into the pop-up; the
  // pop-up's geometry printed.
  // With no seal named, the one the dialog offers first signs. A seal
  // already unlocked in this run asks for no password (empty).
  static QByteArray Sign(const char* dialog, const QByteArray& seal, const QByteArray& reason,
                         const QByteArray& password, const QByteArray& extra = QByteArray()) {
    const QByteArray d = QByteArray("@") + dialog;
    QByteArray script = "wait " + d + "\n";
    if (!seal.isEmpty()) script += "choose " + d + ">#sealComboBox \"" + seal + "\"\n";
    script += extra + "click " + d + ">#reasonTextEdit\nkey " + d +
                        ">#reasonTextEdit Ctrl+A\ntype " + d + ">#reasonTextEdit \"" + reason + "\"\nclick " + d +
                        ">#signButton\n";
    if (!password.isEmpty())
      script += "wait #signaturemenu\nsleep 200\n"
                "show #signaturemenu x\nshow #signaturemenu y\nshow #signaturemenu width\nshow #signaturemenu height\n"
                "type #signaturemenu>@QLineEdit " + password + "\nkey #signaturemenu>@QLineEdit Return\n"
                "gone #signaturemenu\n";
    return script + "gone " + d + "\nsleep 500\n";
  }
  // Save from the tool bar, once it is enabled.
  static QByteArray Save() { return "expect @QToolBar>=Save enabled true\nclick @QToolBar>=Save\nsettle\nsleep 300\n"; }
  // The signature panel's rows after Verify All.
  static QByteArray Verify() {
    return "click #Navigate_Signature\nwait @VellumSignatureWidget\nsleep 300\n"
           "click @VellumSignatureToolbar>#blue\nsettle\nsleep 500\n"
           "rows @VellumSignatureWidget>@QTreeWidget\n";
  }

  std::string Pdfsig() const {
    QByteArray out;
    Tool("pdfsig", {user}, &out);
    return out.toStdString();
  }

  // `openssl cms -verify` of the last signature's value over its ranges.
  bool CmsVerifies(QByteArray* report) const {
    const QByteArray file = ReadAll(user);
    const int at = file.lastIndexOf("/ByteRange");
    long a = 0, b = 0, c = 0, d = 0;
    if (at < 0 || std::sscanf(file.constData() + at, "/ByteRange [%ld %ld %ld %ld]", &a, &b, &c, &d) != 4)
      return false;
    const QString ranges = home->filePath("ranges.bin"), der = home->filePath("value.der");
    QFile r(ranges), v(der);
    // The hex string between "<" and ">"; DER ignores the zero padding after it.
    if (!r.open(QIODevice::WriteOnly) || !v.open(QIODevice::WriteOnly)) return false;
    r.write(file.mid(static_cast<int>(a), static_cast<int>(b)) + file.mid(static_cast<int>(c), static_cast<int>(d)));
    v.write(QByteArray::fromHex(file.mid(static_cast<int>(b) + 1, static_cast<int>(c - b - 2))));
    r.close();
    v.close();
    return Tool("openssl", {"cms", "-verify", "-binary", "-inform", "DER", "-in", der, "-content", ranges, "-noverify",
                            "-out", "/dev/null"},
                report);
  }

  // The reason's words as pdftotext finds them in the signed appearance:
  // each box inside the widget rectangle, and inked in pdftoppm's picture of
  // the page (72 dpi: a pixel a point).
  void ExpectReasonInsideTheWidget(const QStringList& words) const {
    QByteArray text;
    ASSERT_TRUE(Tool("pdftotext", {"-bbox", user, home->filePath("words.html")})) << "pdftotext";
    text = ReadAll(home->filePath("words.html"));
    ASSERT_TRUE(Tool("pdftoppm", {"-r", "72", "-png", "-singlefile", user, home->filePath("page")})) << "pdftoppm";
    const QImage page = QImage(home->filePath("page.png")).convertToFormat(QImage::Format_RGB32);
    EXPECT_LE(std::abs(static_cast<float>(page.width()) - layout.Width()), 1.0f);
    EXPECT_LE(std::abs(static_cast<float>(page.height()) - layout.Height()), 1.0f);
    const Box box = Widget(producer->signature);
    const QRectF widget(box[0] - layout.media[0], layout.media[3] - box[3], box[2] - box[0], box[3] - box[1]);
    for (const QString& word : words) {
      SCOPED_TRACE(word.toStdString());
      const int end = text.indexOf(">" + word.toUtf8() + "</word>");
      const int start = text.lastIndexOf("<word ", end);
      ASSERT_TRUE(end > 0 && start >= 0) << text.toStdString();
      double box[4] = {0, 0, 0, 0};
      ASSERT_EQ(std::sscanf(text.constData() + start, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"",
                            &box[0], &box[1], &box[2], &box[3]),
                4);
      const QRectF found(QPointF(box[0], box[1]), QPointF(box[2], box[3]));
      EXPECT_TRUE(widget.contains(found)) << box[0] << "," << box[1] << " " << box[2] << "," << box[3];
      int inked = 0;
      for (int y = static_cast<int>(found.top()); y < static_cast<int>(found.bottom()); ++y)
        for (int x = static_cast<int>(found.left()); x < static_cast<int>(found.right()); ++x)
          inked += qGray(page.pixel(x, y)) < 160;
      EXPECT_GT(inked, 10);
    }
  }

  // Another program's signature over a form that asks for appearances,
  // judged through the panel before and after changes (below).
  void JudgeAnotherProgramsSignature(const QString& signedForm);

  static std::unique_ptr<QTemporaryDir> folder;
  static QByteArray pdfLibForm, writerForm;
  static bool made;
  const Producer* producer = &kPdfLib;
  QByteArray form;
  std::unique_ptr<QTemporaryDir> home;
  QString program, user;
  FormLayout layout;
  PageMap map;
};
std::unique_ptr<QTemporaryDir> ReaderSigningEndToEndTest::folder;
QByteArray ReaderSigningEndToEndTest::pdfLibForm;
QByteArray ReaderSigningEndToEndTest::writerForm;
bool ReaderSigningEndToEndTest::made = false;

// The same user workflow on the form of each producer.
class ReaderSigningFormTest : public ReaderSigningEndToEndTest, public ::testing::WithParamInterface<Producer> {
 public:
  void SetUp() override {
    producer = &GetParam();
    ReaderSigningEndToEndTest::SetUp();
  }
};
INSTANTIATE_TEST_SUITE_P(Producers, ReaderSigningFormTest, ::testing::Values(kPdfLib, kWriter),
                         [](const ::testing::TestParamInfo<Producer>& info) { return std::string(info.param.name); });

const QByteArray kSeal = "Dr. Ada Byron";

// The certify tool's box dragged on empty page and the certify dialog run:
// the dialog offers the permission "Annotations, form fill-in and digital
// signatures" (DocMDP P 3) alone, checked from the start; "Form fill-in and
// digital signatures" (P 2) shows, disabled.
QByteArray Certify(const PageMap& map, const Box& box, const QByteArray& reason) {
  return "press #actionSignature_Certify\nsleep 300\ndrag @VellumPDFView " + map.At(box[0], box[1]) + " " +
         map.At(box[2], box[3]) + "\n" +
         ReaderSigningEndToEndTest::Sign("SG_CertifyDocDlg", kSeal, reason, "s3al-pass",
                                         "expect @SG_CertifyDocDlg>#permission3RadioButton checked true\n"
                                         "expect @SG_CertifyDocDlg>#permission2RadioButton enabled false\n");
}

TEST_P(ReaderSigningFormTest, FillsSignsWithASealFileAndSavesWhereTheUsersFileIs) {
  AddLocalSeal();
  const QByteArray original = ReadAll(user);
  const ScriptRun run = Run(QByteArray(kOpen) + Fill(Widget(producer->first), "Grace Hopper") +
                            Fill(Widget(producer->second), "Dose checked") + Commit() + "click @VellumPDFView " +
                            map.Centre(Widget(producer->signature)) + "\n" +
                            Sign("SG_SignDocDlg", kSeal, "Approved for release", "s3al-pass") +
                            "show @QMdiSubWindow windowTitle\n"
                            "show @VellumReader x\nshow @VellumReader y\nshow @VellumReader width\n"
                            "show @VellumReader height\n" +
                            Save() + "print saved\nquit\n");
  ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString() << run.lines.join('\n').toStdString();
  EXPECT_TRUE(run.lines.contains("saved")) << run.lines.join('\n').toStdString();
  EXPECT_TRUE(run.lines.contains("windowTitle=visit.pdf*")) << run.lines.join('\n').toStdString();

  // The pop-up lies on the screen the window is on (the platform's only one).
  QRect popup, screen;
  {
    int argc = 1;
    char name[] = "screen";
    char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QGuiApplication> application;
    if (!QCoreApplication::instance()) application = std::make_unique<QGuiApplication>(argc, argv);
    screen = QGuiApplication::primaryScreen()->availableGeometry();
  }
  auto value = [&run](const QString& key) {
    for (const QString& line : run.lines)
      if (line.startsWith(key + "=")) return line.mid(key.size() + 1).toInt();
    return -100000;
  };
  popup = QRect(value("x"), value("y"), value("width"), value("height"));
  EXPECT_GT(popup.width(), 0);
  EXPECT_TRUE(screen.contains(popup)) << popup.x() << "," << popup.y() << " " << popup.width() << "x"
                                      << popup.height();

  // The user's file is the signed one; the signature holds for pdfsig and
  // for openssl over the signed ranges.
  const QByteArray saved = ReadAll(user);
  EXPECT_NE(saved, original);
  const std::string report = Pdfsig();
  EXPECT_NE(report.find("Signature is Valid"), std::string::npos) << report;
  EXPECT_NE(report.find("Total document signed"), std::string::npos) << report;
  QByteArray cms;
  EXPECT_TRUE(CmsVerifies(&cms)) << cms.toStdString();
  EXPECT_TRUE(cms.contains("Verification successful")) << cms.toStdString();
  // The records of the two fills and of the signing.
  const QByteArray records = ModRecords(user);
  EXPECT_TRUE(records.contains("name=\"" + producer->first.toUtf8() + "\" old_val=\"" + producer->firstOld + "\""))
      << records.toStdString();
  EXPECT_TRUE(records.contains("new_val=\"Grace Hopper\"")) << records.toStdString();
  EXPECT_TRUE(records.contains("name=\"" + producer->second.toUtf8() + "\"")) << records.toStdString();
  EXPECT_TRUE(records.contains("new_val=\"Dose checked\"")) << records.toStdString();
  EXPECT_TRUE(records.contains("reason=\"Approved for release\" review=\"0\" signed=\"1\" sign_field=\"" +
                               producer->signature.toUtf8() + "\""))
      << records.toStdString();
  // The reason line of the signed appearance lies inside the widget.
  VL_REQUIRE_TOOL("pdftoppm");
  VL_REQUIRE_TOOL("pdftotext");
  ExpectReasonInsideTheWidget({"Approved", "release"});
}

// A fill after signing or certifying, saved, then Verify All in the
// signature panel: permitted fills keep the signature valid with permitted
// changes; a byte changed in the signed bytes makes it invalid. (Each rule's
// other cases are rows of the signing tests: P 2, which the certify dialog
// does not offer, and fills of locked fields, which signing a field of these
// forms does not offer either.)
TEST_P(ReaderSigningFormTest, ChangesAfterSigningAsThePanelJudgesThem) {
  AddLocalSeal();
  // After the signed save: a fill in the same run, nothing (the signed file
  // opened again), or a byte of the signed range changed outside the
  // program before it is opened again.
  enum After { fill, reopen, flip };
  struct Row {
    const char* name;
    bool certify;  // certified (P 3) instead of signed in the field
    After after;
    const char* verdict;
    bool permittedChanges;
    const char* pdfsig;  // what pdfsig says of the last signature
    bool whole;          // pdfsig: the signature covers the whole file
  };
  const Row rows[] = {
      {"signed, opened again unchanged", false, reopen, "Signature is VALID", false, "Signature is Valid", true},
      {"fill after signing, no certification", false, fill, "Signature is VALID", true, "Signature is Valid", false},
      {"fill after certifying with P 3", true, fill, "Document certification is VALID", true, "Signature is Valid",
       false},
      {"byte changed in the signed range", false, flip, "Signature is INVALID", false, "Digest Mismatch", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QFile file(user);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(form) == form.size());
    file.close();
    QByteArray script = QByteArray(kOpen);
    if (row.certify)
      script += Certify(map, producer->certifyBox, "Certified visit");
    else
      script += "click @VellumPDFView " + map.Centre(Widget(producer->signature)) + "\n" +
                Sign("SG_SignDocDlg", kSeal, "Approved", "s3al-pass");
    script += Save();
    if (row.after == fill)
      script += "press #actionSelectZoom_FitPage\nsleep 300\n" + Fill(Widget(producer->later), "Grace") + Commit() +
                Save() + Verify();
    ScriptRun run = Run(script + "quit\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString() << run.lines.join('\n').toStdString();
    if (row.after == flip) {
      // "%PDF-1.x": the version digit, inside the first signed range.
      QByteArray bytes = ReadAll(user);
      ASSERT_TRUE(bytes.startsWith("%PDF-1."));
      bytes[7] = bytes[7] == '7' ? '6' : '7';
      ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
      file.close();
    }
    if (row.after != fill) {
      // Opened, the document is as saved: nothing to save.
      run = Run(QByteArray(kOpen) + "show @QMdiSubWindow windowTitle\n" + Verify() + "quit\n");
      ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
      EXPECT_TRUE(run.lines.contains("windowTitle=visit.pdf")) << run.lines.join('\n').toStdString();
    } else {
      // The fill is in the file, after the signed revision.
      const QByteArray records = ModRecords(user);
      EXPECT_TRUE(records.contains("name=\"" + producer->later.toUtf8() + "\"")) << records.toStdString();
      EXPECT_TRUE(records.contains("new_val=\"Grace\"")) << records.toStdString();
    }
    const QString rowsText = run.lines.join('\n');
    EXPECT_TRUE(rowsText.contains(QStringLiteral("row   ") + row.verdict)) << rowsText.toStdString();
    EXPECT_EQ(rowsText.contains(QStringLiteral("The document has some permitted changes.")), row.permittedChanges)
        << rowsText.toStdString();
    const std::string report = Pdfsig();
    EXPECT_NE(report.find(row.pdfsig), std::string::npos) << report;
    EXPECT_NE(report.find(row.whole ? "Total document signed" : "Not total document signed"), std::string::npos)
        << report;
  }
}

// The object number of the widget of the field with the full name, as qpdf
// reads the file; 0 when none.
int WidgetNumber(const QString& pdf, const QString& name) {
  QProcess qpdf;
  qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=qpdf"), pdf});
  if (!qpdf.waitForFinished(60000)) return 0;
  const QJsonObject objects =
      QJsonDocument::fromJson(qpdf.readAllStandardOutput()).object().value("qpdf").toArray().at(1).toObject();
  const auto value = [&objects](const QJsonValue& reference) {
    return objects.value(QStringLiteral("obj:") + reference.toString()).toObject().value("value").toObject();
  };
  for (auto it = objects.begin(); it != objects.end(); ++it) {
    const QJsonObject widget = it.value().toObject().value("value").toObject();
    if (widget.value("/Subtype").toString() != "/Widget") continue;
    QStringList parts;
    QJsonObject field = widget;
    for (int depth = 0; depth < 32; ++depth) {
      if (field.contains("/T")) parts.prepend(field.value("/T").toString().mid(2));
      if (!field.contains("/Parent")) break;
      field = value(field.value("/Parent"));
    }
    if (parts.join('.') == name) return it.key().section(' ', 0, 0).mid(4).toInt();
  }
  return 0;
}

// A signer of another program: a self-signed RSA certificate and its key
// in an NSS database made in `dir` (nickname "foreign"), for pdfsig.
bool MakeNssSigner(const QString& dir) {
  return QDir().mkpath(dir + "/nss") &&
         Tool("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/foreign.key", "-out",
                          dir + "/foreign.pem", "-days", "30", "-subj", "/CN=Foreign Signer"}) &&
         Tool("openssl", {"pkcs12", "-export", "-in", dir + "/foreign.pem", "-inkey", dir + "/foreign.key",
                          "-passout", "pass:p", "-name", "foreign", "-out", dir + "/foreign.p12"}) &&
         Tool("certutil", {"-N", "-d", "sql:" + dir + "/nss", "--empty-password"}) &&
         Tool("pk12util", {"-i", dir + "/foreign.p12", "-d", "sql:" + dir + "/nss", "-W", "p"});
}

// Whether the file's form asks viewers to draw its widgets, as qpdf reads it.
bool AsksForAppearances(const QString& pdf) {
  QByteArray out;
  if (!Tool("qpdf", {"--json", "--json-key=acroform", pdf}, &out)) return false;
  return QJsonDocument::fromJson(out).object().value("acroform").toObject().value("needappearances").toBool();
}

// The producer's form (Writer's export as it comes, before any save of
// ours), set by pdf-lib to leave the drawing of its fields to viewers the
// way pdf-lib's users do it, written to `out`; false when node or pdf-lib
// fails.
bool FormThatAsksForAppearances(const Producer& producer, const QString& user, const QString& out) {
  const QString script = QStringLiteral(
      "const { PDFDocument, PDFName, PDFBool } = require('pdf-lib'); const fs = require('fs');"
      "(async () => { const doc = await PDFDocument.load(fs.readFileSync(process.argv[1]));"
      "doc.getForm().acroForm.dict.set(PDFName.of('NeedAppearances'), PDFBool.True);"
      "fs.writeFileSync(process.argv[2], await doc.save()); })()"
      ".catch(e => { console.error(e); process.exit(1); });");
  const QString source = producer.maker == Producer::writer ? RF_WriterFormPdf() : user;
  return !source.isEmpty() && VL_RunPdfLib(script, {source, out}).ok();
}

// A signature made the way a pdf-lib user signs with openssl: pdf-lib adds
// an invisible signature field "osig" whose value holds a /Contents
// placeholder of zeros and a /ByteRange of placeholder names, and saves
// without object streams (the form's own appearances left as they are);
// the ranges around the placeholder are then signed by `openssl cms -sign
// -binary -outform DER` with the certificate and key in `dir`, and the hex
// of the signature written into the placeholder. False when a step fails,
// with what failed in `said`.
bool SignOverAPdfLibPlaceholder(const QString& in, const QString& out, const QString& dir, QByteArray& said) {
  const QString script = QStringLiteral(
      "const { PDFDocument, PDFName, PDFNumber, PDFHexString, PDFString, PDFArray } = require('pdf-lib');"
      "const fs = require('fs');"
      "(async () => { const doc = await PDFDocument.load(fs.readFileSync(process.argv[1]));"
      "const page = doc.getPages()[0]; const form = doc.getForm();"
      "const range = PDFArray.withContext(doc.context); range.push(PDFNumber.of(0));"
      "for (let i = 0; i < 3; ++i) range.push(PDFName.of('**********'));"
      "const value = doc.context.register(doc.context.obj({ Type: 'Sig', Filter: 'Adobe.PPKLite',"
      "  SubFilter: 'adbe.pkcs7.detached', ByteRange: range, Contents: PDFHexString.of('0'.repeat(16384)),"
      "  M: PDFString.fromDate(new Date()), Reason: PDFString.of('Reviewed') }));"
      "const widget = doc.context.register(doc.context.obj({ Type: 'Annot', Subtype: 'Widget', FT: 'Sig',"
      "  T: PDFString.of('osig'), Rect: [0, 0, 0, 0], F: 132, P: page.ref, V: value }));"
      "page.node.addAnnot(widget); form.acroForm.addField(widget);"
      "form.acroForm.dict.set(PDFName.of('SigFlags'), PDFNumber.of(3));"
      "fs.writeFileSync(process.argv[2], await doc.save({ useObjectStreams: false, updateFieldAppearances: false }));"
      "})().catch(e => { console.error(e); process.exit(1); });");
  const VL_PdfLibRun placed = VL_RunPdfLib(script, {in, out});
  said = placed.err;
  if (!placed.ok()) return false;
  QByteArray bytes = ReadAll(out);
  // pdf-lib's array of one number and three placeholder names.
  const int range = bytes.indexOf("/ByteRange");
  const int close = range < 0 ? -1 : bytes.indexOf(']', range);
  const QByteArray names = close < 0 ? QByteArray() : bytes.mid(range, close + 1 - range);
  const QByteArray zeros = "<" + QByteArray(16384, '0') + ">";
  const int a = bytes.indexOf(zeros);
  said = "the placeholder: " + names + ", contents at " + QByteArray::number(a);
  if (names.count("/**********") != 3 || bytes.indexOf("/ByteRange", range + 1) >= 0 || a < 0 ||
      bytes.indexOf(zeros, a + 1) >= 0)
    return false;
  const int b = a + zeros.size();
  const int c = bytes.size() - b;
  QByteArray numbers = "/ByteRange [0 " + QByteArray::number(a) + " " + QByteArray::number(b) + " " +
                       QByteArray::number(c) + "]";
  if (numbers.size() > names.size()) return false;
  numbers.append(QByteArray(names.size() - numbers.size(), ' '));
  bytes.replace(range, names.size(), numbers);
  const QString ranges = dir + "/placeholder-ranges.bin", der = dir + "/placeholder-value.der";
  if (!WriteBytes(ranges, bytes.left(a) + bytes.mid(b))) return false;
  if (!Tool("openssl", {"cms", "-sign", "-binary", "-outform", "DER", "-signer", dir + "/foreign.pem", "-inkey",
                        dir + "/foreign.key", "-in", ranges, "-out", der},
            &said))
    return false;
  const QByteArray hex = ReadAll(der).toHex().toUpper();
  if (hex.isEmpty() || hex.size() > zeros.size() - 2) return false;
  bytes.replace(a + 1, hex.size(), hex);
  return WriteBytes(out, bytes);
}

// A form of another producer signed by another program, as a trial monitor
// receives it: the form asks viewers to draw its fields (NeedAppearances),
// and the reader does. Untouched, the signature verifies as unmodified;
// typing into a field is a permitted fill only from then on, and saved, the
// file holds that fill alone; an added update of another program that
// hides, moves or redraws a field to another value breaks the signature.
// Each test below signs the form its own way and has it judged here.
void ReaderSigningEndToEndTest::JudgeAnotherProgramsSignature(const QString& signedForm) {
  ASSERT_TRUE(AsksForAppearances(signedForm)) << "the fixture no longer asks for appearances";
  // The signer is trusted: the identity line is not what is tested here.
  ASSERT_TRUE(QDir().mkpath(home->filePath("program/certs")));
  ASSERT_TRUE(QFile::copy(home->filePath("foreign.pem"), home->filePath("program/certs/cacert.pem")));
  const int later = WidgetNumber(signedForm, producer->later);
  ASSERT_GT(later, 0);
  const std::string widgetText = sg_test::ObjectText(signedForm, later);
  ASSERT_FALSE(widgetText.empty());
  size_t from = 0, to = 0;
  ASSERT_TRUE(sg_test::FindEntry(widgetText, "Rect", from, to));
  const std::vector<double> rect = sg_test::Numbers(widgetText.substr(from, to - from));
  ASSERT_EQ(rect.size(), 4u);

  enum After { untouched, typed, saved, update };
  struct Row {
    const char* name;
    After after;
    std::map<int, std::string> objects;  // the added update of another program
    const char* verdict;
    bool permitted;  // "The document has some permitted changes."
    std::string filled = std::string();  // the line under "Form Fields Filled In", when a fill
  };
  const std::string moved = sg_test::WithEntry(
      widgetText, "Rect",
      "[" + std::to_string(rect[0] + 40) + " " + std::to_string(rect[1]) + " " + std::to_string(rect[2] + 40) + " " +
          std::to_string(rect[3]) + "]");
  const std::string hidden = sg_test::WithEntry(widgetText, "F", "6");
  // Another value drawn in a stream of its own, the field's value unchanged.
  const std::string drawing = "q BT /Helv 10 Tf 2 4 Td (Forged 999) Tj ET Q";
  const std::string stream = "<< /Type /XObject /Subtype /Form /BBox [0 0 " + std::to_string(rect[2] - rect[0]) +
                             " " + std::to_string(rect[3] - rect[1]) + "] /Length " +
                             std::to_string(drawing.size()) + " >>\nstream\n" + drawing + "\nendstream";
  const int streamNumber = 9000;
  const std::string redrawn = sg_test::WithEntry(widgetText, "AP", "<< /N " + std::to_string(streamNumber) + " 0 R >>");
  std::vector<Row> rows = {
      {"untouched", untouched, {}, "Signature is VALID", false},
      {"typed into a field", typed, {}, "Signature is VALID", true},
      {"typed, saved and opened again", saved, {}, "Signature is VALID", true},
      {"an update hides a field", update, {{later, hidden}}, "Signature is INVALID", false},
      {"an update moves a field", update, {{later, moved}}, "Signature is INVALID", false},
      {"an update redraws a field", update, {{later, redrawn}, {streamNumber, stream}}, "Signature is INVALID", false},
  };
  if (producer->maker == Producer::writer) {
    // Writer's checked box "consent": unchecked by its state alone, the
    // page shows it empty while the field still holds its value; unchecked
    // in value and state, the box shows what the field holds.
    const int box = WidgetNumber(signedForm, "consent");
    ASSERT_GT(box, 0);
    const std::string boxText = sg_test::ObjectText(signedForm, box);
    ASSERT_TRUE(sg_test::FindEntry(boxText, "V", from, to)) << boxText;
    const std::string checked = boxText.substr(from, to - from);
    ASSERT_NE(checked, "/Off") << boxText;
    const std::string stateOnly = sg_test::WithEntry(boxText, "AS", "/Off");
    const std::string both = sg_test::WithEntry(stateOnly, "V", "/Off");
    rows.push_back({"an update unchecks a box by its state alone", update, {{box, stateOnly}}, "Signature is INVALID",
                    false});
    // A fill, named as the others are: the field, its page, the value the
    // file held (the on state's name) and the empty value of an unchecked box.
    rows.push_back({"an update unchecks a box in value and state", update, {{box, both}}, "Signature is VALID", true,
                    "\"consent\" on page 1, old_val=" + checked.substr(1) + ", new_val=, "});
  }
  const QByteArray notModified = "The document has not been modified since this signature was applied.";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QFile::remove(user);
    ASSERT_TRUE(QFile::copy(signedForm, user));
    if (row.after == update) {
      ASSERT_TRUE(sg_test::AppendUpdate(user, row.objects));
    }
    QByteArray script = QByteArray(kOpen) + Verify() + "print verified\n";
    // The panel closed again, the page shows where it was found.
    if (row.after == typed || row.after == saved)
      script += "click #Navigate_Signature\nsleep 300\npress #actionSelectZoom_FitPage\nsleep 300\n" +
                Fill(Widget(producer->later), "Grace") + Commit();
    if (row.after == typed) script += Verify();
    if (row.after == saved) script += "key @VellumPDFView Ctrl+S\nsettle\nsleep 300\n";
    ScriptRun run = Run(script + "quit\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString() << run.lines.join('\n').toStdString();
    const int split = run.lines.indexOf("verified");
    ASSERT_GE(split, 0) << run.lines.join('\n').toStdString();
    const QString first = run.lines.mid(0, split).join('\n');
    QString last = run.lines.mid(split).join('\n');
    if (row.after == saved) {
      const std::string report = Pdfsig();
      EXPECT_NE(report.find("Signature is Valid"), std::string::npos) << report;
      EXPECT_NE(report.find("Not total document signed"), std::string::npos) << report;
      run = Run(QByteArray(kOpen) + Verify() + "quit\n");
      ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
      last = run.lines.join('\n');
    }
    // Before any change of the user, what the file holds is judged.
    const bool changedFile = row.after == update;
    EXPECT_TRUE(first.contains(QStringLiteral("row   ") + (changedFile ? row.verdict : "Signature is VALID")))
        << first.toStdString();
    if (changedFile) {
      const bool invalid = std::strcmp(row.verdict, "Signature is INVALID") == 0;
      EXPECT_EQ(first.contains("Form Fields With Property Changes"), invalid) << first.toStdString();
      if (!invalid) {
        EXPECT_EQ(first.contains("The document has some permitted changes."), row.permitted) << first.toStdString();
        EXPECT_EQ(first.contains(notModified), !row.permitted) << first.toStdString();
        EXPECT_EQ(first.contains("Form Fields Filled In"), !row.filled.empty()) << first.toStdString();
      }
      if (!row.filled.empty()) {
        EXPECT_TRUE(first.contains(QString::fromStdString(row.filled))) << first.toStdString();
      }
    } else {
      EXPECT_TRUE(first.contains(notModified)) << first.toStdString();
      EXPECT_FALSE(first.contains("Form Fields Filled In")) << first.toStdString();
    }
    if (row.after == typed || row.after == saved) {
      EXPECT_TRUE(last.contains(QStringLiteral("row   ") + row.verdict)) << last.toStdString();
      EXPECT_TRUE(last.contains("The document has some permitted changes.")) << last.toStdString();
      EXPECT_TRUE(last.contains("Form Fields Filled In")) << last.toStdString();
      EXPECT_FALSE(last.contains("Form Fields With Property Changes")) << last.toStdString();
      // Only the field the user typed into changed.
      EXPECT_TRUE(last.contains(producer->later)) << last.toStdString();
      EXPECT_FALSE(last.contains(producer->second)) << last.toStdString();
    }
  }
}

TEST_P(ReaderSigningFormTest, AnotherProgramsSignatureOnAFormThatAsksForAppearances) {
  VL_REQUIRE_TOOL("certutil");
  VL_REQUIRE_TOOL("pk12util");
  VL_REQUIRE_TOOL("node");
  const QString dir = home->path();
  ASSERT_TRUE(MakeNssSigner(dir)) << "could not make the NSS signer";
  const QString unsignedForm = dir + "/unsigned.pdf", signedForm = dir + "/signed.pdf";
  ASSERT_TRUE(FormThatAsksForAppearances(*producer, user, unsignedForm));
  QByteArray said;
  ASSERT_TRUE(Tool("pdfsig", {"-nssdir", "sql:" + dir + "/nss", "-add-signature", "-nick", "foreign",
                              "-new-signature-field-name", "psig", unsignedForm, signedForm},
                   &said))
      << said.toStdString();
  JudgeAnotherProgramsSignature(signedForm);
}

// The same form signed by openssl over a placeholder that pdf-lib wrote.
TEST_P(ReaderSigningFormTest, OpensslSignatureOverAPdfLibPlaceholderOnAFormThatAsksForAppearances) {
  VL_REQUIRE_TOOL("node");
  VL_REQUIRE_ORACLE(!qgetenv("VL_PDFLIB_NODE_PATH").isEmpty(), std::string("pdf-lib (VL_PDFLIB_NODE_PATH)"));
  const QString dir = home->path();
  ASSERT_TRUE(Tool("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/foreign.key",
                               "-out", dir + "/foreign.pem", "-days", "30", "-subj", "/CN=Foreign Signer"}));
  const QString unsignedForm = dir + "/unsigned.pdf", signedForm = dir + "/signed.pdf";
  ASSERT_TRUE(FormThatAsksForAppearances(*producer, user, unsignedForm));
  QByteArray said;
  ASSERT_TRUE(SignOverAPdfLibPlaceholder(unsignedForm, signedForm, dir, said)) << said.toStdString();
  // The outside judges first: the signature covers the whole file and holds.
  QByteArray report;
  Tool("pdfsig", {signedForm}, &report);
  EXPECT_TRUE(report.contains("Signature is Valid")) << report.toStdString();
  EXPECT_TRUE(report.contains("Total document signed")) << report.toStdString();
  JudgeAnotherProgramsSignature(signedForm);
}

// Our certification, then an approval signature of another program:
// pdfsig adds its signature field to the page alone and a font for its
// appearance to the font dictionary that the form's default resources and
// the page share. The certification permits signing: it stays valid with
// permitted changes. An added update that changes a font the signed pages
// already draw with, or adds a field that is not a signature, is a change
// the certification does not permit.
TEST_P(ReaderSigningFormTest, AnotherProgramsApprovalAfterOurCertification) {
  VL_REQUIRE_TOOL("certutil");
  VL_REQUIRE_TOOL("pk12util");
  AddLocalSeal();
  const QString dir = home->path();
  ASSERT_TRUE(MakeNssSigner(dir)) << "could not make the NSS signer";
  ScriptRun run = Run(QByteArray(kOpen) + Certify(map, producer->certifyBox, "Certified visit") + Save() + "quit\n");
  ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString() << run.lines.join('\n').toStdString();
  const QString certified = dir + "/certified.pdf", approved = dir + "/approved.pdf";
  ASSERT_TRUE(QFile::copy(user, certified));
  QByteArray said;
  ASSERT_TRUE(Tool("pdfsig", {"-nssdir", "sql:" + dir + "/nss", "-add-signature", "-nick", "foreign",
                              "-new-signature-field-name", "approval", certified, approved},
                   &said))
      << said.toStdString();
  // The font dictionary pdfsig added its font to, as qpdf reads the file.
  QByteArray json;
  ASSERT_TRUE(Tool("qpdf", {"--json", "--json-key=qpdf", approved}, &json));
  const QJsonObject objects = QJsonDocument::fromJson(json).object().value("qpdf").toArray().at(1).toObject();
  int fonts = 0;
  QString signedFont;
  for (auto it = objects.begin(); it != objects.end(); ++it) {
    const QJsonObject dict = it.value().toObject().value("value").toObject();
    if (!dict.contains("/popplerfont")) continue;
    fonts = it.key().section(' ', 0, 0).mid(4).toInt();
    for (const QString& key : dict.keys())
      if (key != "/popplerfont") signedFont = key.mid(1);
  }
  struct Row {
    const char* name;
    std::map<int, std::string> objects;  // an added update after the approval
    const char* verdict;
  };
  std::vector<Row> rows = {{"the approval alone", {}, "Document certification is VALID"}};
  // Writer's pages and its form's default resources share their font
  // dictionary; pdf-lib's form keeps its own.
  if (producer->maker == Producer::writer) {
    ASSERT_GT(fonts, 0) << "pdfsig added no font to a shared font dictionary";
    ASSERT_FALSE(signedFont.isEmpty());
    const std::string fontsText = sg_test::ObjectText(approved, fonts);
    size_t from = 0, to = 0;
    ASSERT_TRUE(sg_test::FindEntry(fontsText, "popplerfont", from, to)) << fontsText;
    const std::string addedFont = fontsText.substr(from, to - from);
    // A font the signed page draws with now names pdfsig's font.
    rows.push_back({"an update changes a font the page draws with",
                    {{fonts, sg_test::WithEntry(fontsText, signedFont.toStdString(), addedFont)}},
                    "Signature is INVALID"});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QFile::remove(user);
    ASSERT_TRUE(QFile::copy(approved, user));
    if (!row.objects.empty()) {
      ASSERT_TRUE(sg_test::AppendUpdate(user, row.objects));
    }
    run = Run(QByteArray(kOpen) + Verify() + "quit\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QString text = run.lines.join('\n');
    // The certification's row comes first; the approval's row follows.
    const int approval = text.indexOf("Signed by Foreign Signer");
    ASSERT_GT(approval, 0) << text.toStdString();
    const QString certification = text.left(approval);
    EXPECT_TRUE(certification.contains(QStringLiteral("row   ") + row.verdict)) << text.toStdString();
    const bool permitted = std::strcmp(row.verdict, "Signature is INVALID") != 0;
    EXPECT_EQ(certification.contains("The document has some permitted changes."), permitted) << text.toStdString();
    // Nothing was removed.
    EXPECT_FALSE(text.contains("Form Fields Removed")) << text.toStdString();
  }
}

// The audit trail a signature vouches for: a form filled and saved, filled
// and signed by the user, then an added update of another program that
// rewrites the document information's trail. Versions appended after the
// signed ones are permitted; a signed version replaced, moved or dropped is
// a change the signature does not permit, named in the panel.
TEST_F(ReaderSigningEndToEndTest, TheSignedAuditTrailStaysAsItWasSigned) {
  AddLocalSeal();
  ScriptRun run = Run(QByteArray(kOpen) + Fill(Widget(producer->first), "Grace") + Commit() + Save() +
                      Fill(Widget(producer->second), "Dose checked") + Commit() + "click @VellumPDFView " +
                      map.Centre(Widget(producer->signature)) + "\n" +
                      Sign("SG_SignDocDlg", kSeal, "Approved", "s3al-pass") + Save() + "quit\n");
  ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString() << run.lines.join('\n').toStdString();
  const QString signedFile = home->filePath("signed.pdf");
  ASSERT_TRUE(QFile::copy(user, signedFile));
  // The trail's streams, as qpdf reads them.
  const QString info = sg_test::InfoOf(signedFile);
  ASSERT_FALSE(info.isEmpty());
  const int infoNumber = info.section(' ', 0, 0).toInt();
  const std::string infoText = sg_test::ObjectText(signedFile, infoNumber);
  size_t from = 0, to = 0;
  ASSERT_TRUE(sg_test::FindEntry(infoText, "ModRecords", from, to)) << infoText;
  std::string trail = infoText.substr(from, to - from);
  if (trail.find('[') == std::string::npos) trail = sg_test::ObjectText(signedFile, std::atoi(trail.c_str()));
  std::vector<std::string> versions;
  const QRegularExpression reference("(\\d+) 0 R");
  for (auto it = reference.globalMatch(QString::fromStdString(trail)); it.hasNext();)
    versions.push_back(it.next().captured(0).toStdString());
  ASSERT_GE(versions.size(), 1u) << trail;
  QByteArray lastText;
  ASSERT_TRUE(sec_test::run("qpdf", {"--show-object=" + QString::fromStdString(versions.back()).section(' ', 0, 0),
                                     "--filtered-stream-data", signedFile},
                            QString(), &lastText));
  ASSERT_TRUE(lastText.contains("Dose checked")) << lastText.toStdString();
  // Another user's version: the signed one's text with other values.
  const std::string forged = QString::fromUtf8(lastText).replace("Dose checked", "Dose skipped").toStdString();
  const int first = 9100;
  auto stream = [](const std::string& text) {
    return "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream";
  };
  auto join = [](const std::vector<std::string>& items) {
    std::string out = "[";
    for (const std::string& item : items) out += " " + item;
    return out + " ]";
  };
  // Reordered: another version put before the signed ones.
  std::vector<std::string> appended = versions, reordered = {std::to_string(first) + " 0 R"},
                           dropped(versions.begin(), versions.end() - 1), replaced;
  appended.push_back(std::to_string(first) + " 0 R");
  reordered.insert(reordered.end(), versions.begin(), versions.end());
  for (int i = 0; i < 3; ++i) replaced.push_back(std::to_string(first + i) + " 0 R");
  struct Row {
    const char* name;
    std::vector<std::string> trail;
    const char* verdict;
    const char* change;  // the panel's item under "Modify Records Changed", or none
  };
  const Row rows[] = {
      {"a version appended", appended, "Signature is VALID", nullptr},
      {"the versions replaced by three of another user", replaced, "Signature is INVALID", "version 1 replaced"},
      {"the versions reordered", reordered, "Signature is INVALID", "version 1 moved"},
      {"the last version dropped", dropped, "Signature is INVALID", "dropped"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QFile::remove(user);
    ASSERT_TRUE(QFile::copy(signedFile, user));
    std::map<int, std::string> objects = {{infoNumber, sg_test::WithEntry(infoText, "ModRecords", join(row.trail))}};
    for (int i = 0; i < 3; ++i) objects[first + i] = stream(forged);
    ASSERT_TRUE(sg_test::AppendUpdate(user, objects));
    const std::string report = Pdfsig();
    EXPECT_NE(report.find("Not total document signed"), std::string::npos) << report;
    run = Run(QByteArray(kOpen) + Verify() + "quit\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QString rowsText = run.lines.join('\n');
    EXPECT_TRUE(rowsText.contains(QStringLiteral("row   ") + row.verdict)) << rowsText.toStdString();
    EXPECT_EQ(rowsText.contains("Modify Records Changed"), row.change != nullptr) << rowsText.toStdString();
    if (row.change) {
      EXPECT_TRUE(rowsText.contains(row.change)) << rowsText.toStdString();
    }
  }
}

// Filled, certified, signed in the field, filled again, each step saved,
// the program quit: the records keep every earlier record in their order.
// (The stand-alone reader offers no clearing: its switch that forbids
// clearing signatures stays on unless a hosting page turns it off. Under
// the sanitizers this run is the memory check of the whole sequence: the
// program ends with code 0 and no report.)
TEST_F(ReaderSigningEndToEndTest, CertifySignFillSaveKeepsEveryRecord) {
  AddLocalSeal();
  const QByteArray script =
      QByteArray(kOpen) + Fill(Widget(producer->first), "Grace") + Commit() + Certify(map, producer->certifyBox, "Certified visit") +
      Save() + "press #actionSelectZoom_FitPage\nsleep 300\nclick @VellumPDFView " +
      map.Centre(Widget(producer->signature)) + "\n" + Sign("SG_SignDocDlg", kSeal, "Approved", "") + Save() +
      "press #actionSelectZoom_FitPage\nsleep 300\n" + Fill(Widget(producer->second), "Checked twice") + Commit() +
      Save() +
      "print done\nquit\n";
  const ScriptRun run = Run(script);
  ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString() << run.lines.join('\n').toStdString();
  EXPECT_TRUE(run.lines.contains("done")) << run.lines.join('\n').toStdString();
  EXPECT_FALSE(run.errors.contains("Sanitizer")) << run.errors.toStdString();

  const QByteArray records = ModRecords(user);
  const QList<QByteArray> expected = {
      "name=\"med.name\" old_val=\"Ada\"",
      "reason=\"Certified visit\"",
      "reason=\"Approved\" review=\"0\" signed=\"1\" sign_field=\"sig\"",
      "name=\"med.notes\"",
  };
  int at = 0;
  for (const QByteArray& record : expected) {
    const int found = records.indexOf(record, at);
    EXPECT_GE(found, at) << record.toStdString() << " in order in " << records.toStdString();
    if (found >= 0) at = found;
  }
  EXPECT_EQ(records.count("<record "), 4) << records.toStdString();
  // The later fill's record is the last one.
  EXPECT_EQ(records.indexOf("<record ", at + 1), -1) << records.toStdString();
  // The certification still holds.
  const std::string report = Pdfsig();
  EXPECT_NE(report.find("Signature is Valid"), std::string::npos) << report;
}

// A token seal: SoftHSM2 behind the login-counting module, configured as
// the user attaches a module; the PIN typed into the pop-up. One login for
// the signing, never one with an empty PIN.
TEST_F(ReaderSigningEndToEndTest, TokenSigningLogsInOnceWithThePin) {
  SEC_REQUIRE_SOFTHSM();
  sec_test::softhsm_token token;
  ASSERT_TRUE(token.init(home->filePath("hsm"), "Site Token", "123456"));
  sec_test::test_pki pki;
  pki.dir_ = folder->path();
  ASSERT_TRUE(token.write_identity(pki, "token", "01"));
  // The seal picture: the token's private data object named as the signer.
  QImage picture(40, 20, QImage::Format_ARGB32);
  picture.fill(0xFFC00000);
  const QString png = home->filePath("seal.png");
  ASSERT_TRUE(picture.save(png, "PNG"));
  ASSERT_TRUE(token.write_data(png, "Token Signer", true));
  const QString config = home->filePath("data/MORROW/Corvid/config.xml");
  ASSERT_TRUE(QDir().mkpath(QFileInfo(config).path()));
  QFile file(config);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray("<app><signature><pkcs11><provider location=\"") + SG_P11_SHIM_PATH +
             "\"/></pkcs11></signature></app>");
  file.close();
  const QString logins = home->filePath("logins.txt");
  QProcessEnvironment extra;
  extra.insert("SG_P11_SHIM_TARGET", sec_test::softhsm_token::module);
  extra.insert("SG_P11_SHIM_LOG", logins);
  const ScriptRun run = Run(QByteArray(kOpen) + "click @VellumPDFView " + map.Centre(Widget(producer->signature)) + "\n" +
                                Sign("SG_SignDocDlg", "", "Approved", "123456") + Save() + "quit\n",
                            extra);
  ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString() << run.lines.join('\n').toStdString();
  EXPECT_EQ(ReadAll(logins).toStdString(), "login 6\n");
  const std::string report = Pdfsig();
  EXPECT_NE(report.find("Signature is Valid"), std::string::npos) << report;
  EXPECT_NE(report.find("Token Signer"), std::string::npos) << report;
}

}  // namespace
