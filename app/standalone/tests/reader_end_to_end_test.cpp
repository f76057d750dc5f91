// The stand-alone reader's main job as a process driven by its test script:
// the sample trial form opened from the command line, a text and a number
// field typed into and the consent box ticked from the keyboard, saved
// with a click on the tool bar's Save button, the program quit; the saved file read back
// by an outside tool. In a form of one text field Tab commits the typed
// value, as leaving the field for another does, and a field whose focus
// action alerts takes the keys once the box is closed.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariantMap>

#include <map>

#include "tests/support/vl_oracle_tool.h"
#include "tests/support/vl_render_oracle.h"
#include "app/standalone/tests/script_environment.h"

namespace {

// The fields' values by full name, as qpdf reads them (its second JSON
// version marks a text string "u:").
std::map<QString, QString> FieldValues(const QString& pdf) {
  QProcess qpdf;
  qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=acroform"), pdf});
  if (!qpdf.waitForFinished(60000)) return {};
  std::map<QString, QString> values;
  const QVariantList fields =
      QJsonDocument::fromJson(qpdf.readAllStandardOutput()).toVariant().toMap().value("acroform").toMap().value("fields").toList();
  for (const QVariant& field : fields) {
    QString value = field.toMap().value("value").toString();
    if (value.startsWith(QLatin1String("u:"))) value = value.mid(2);
    values[field.toMap().value("fullname").toString()] = value;
  }
  return values;
}

TEST(ReaderEndToEndTest, FillsTheSampleFormSavesItAndQuits) {
  VL_REQUIRE_TOOL("qpdf");
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString form = home.filePath(QStringLiteral("visit.pdf"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(VL_SAMPLE_DIR "/sample_trial_form.pdf"), form));
  QFile::setPermissions(form, QFile::ReadOwner | QFile::WriteOwner);
  // The sample before: none of the three values.
  std::map<QString, QString> before = FieldValues(form);
  ASSERT_EQ(before.count(QStringLiteral("SubjectID")), 1u);
  EXPECT_EQ(before[QStringLiteral("SubjectID")], QString());
  EXPECT_EQ(before[QStringLiteral("Consent")], QStringLiteral("/Off"));

  // Tab order of the sample: SubjectID, VisitDate, Weight, Height, (BMI is
  // read-only), Consent.
  const ScriptRun run = RunScript(QStringLiteral(READER_PROGRAM), {form}, home,
                                  "timeout 60000\n"
                                  "wait @VellumPDFView\n"
                                  "sleep 500\n"
                                  "key @VellumPDFView Tab\n"
                                  "type @VellumPDFView S01-0099\n"
                                  "key @VellumPDFView Tab\n"
                                  "key @VellumPDFView Tab\n"
                                  "type @VellumPDFView 81.5\n"
                                  "key @VellumPDFView Tab\n"
                                  "key @VellumPDFView Tab\n"
                                  "key @VellumPDFView Space\n"
                                  "key @VellumPDFView Tab\n"
                                  "click @QToolBar>=Save\n"
                                  "settle\n"
                                  "print saved\n"
                                  "quit\n");
  ASSERT_NE(run.exitCode, -1) << "the reader did not run to its end: " << run.errors.toStdString();
  EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
  EXPECT_TRUE(run.lines.contains(QStringLiteral("saved"))) << run.errors.toStdString();

  std::map<QString, QString> after = FieldValues(form);
  EXPECT_EQ(after[QStringLiteral("SubjectID")], QStringLiteral("S01-0099"));
  EXPECT_EQ(after[QStringLiteral("Weight")], QStringLiteral("81.5"));
  EXPECT_EQ(after[QStringLiteral("Consent")], QStringLiteral("/Yes"));
  // The fields nobody typed into stay empty.
  EXPECT_EQ(after[QStringLiteral("Height")], QString());
  EXPECT_EQ(after[QStringLiteral("VisitDate")], QString());
}

// A form of one text field "visit" over most of the page (the view's centre
// lies on it) with the additional actions given.
bool WriteOneFieldForm(const QString& path, const std::string& actions) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const std::string pdf = vl_oracle::classic_pdf(
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R] >>",
       "<< /Fields [5 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 6 0 R >> >> >>",
       "<< /Type /Annot /Subtype /Widget /FT /Tx /T (visit) /P 3 0 R /Rect [36 36 576 756] /F 4"
       " /DA (/Helv 12 Tf 0 g) /AA << " + actions + " >> >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
      "%PDF-1.7\n");
  return file.write(pdf.data(), static_cast<qint64>(pdf.size())) == static_cast<qint64>(pdf.size());
}

// A value typed into a form of one text field reaches the saved file.
// Tab there commits it before any save: the field's validate script, which
// runs only when a value is committed, shows it in a box. A click into the
// field when its focus action shows a script alert: once the box is closed
// the field has the focus and takes the keys (no second box), and the
// program ends cleanly.
struct OneFieldCase {
  const char* name;
  std::string actions;  // the field's additional actions
  QByteArray steps;     // the script between the form's opening and the save
};
void PrintTo(const OneFieldCase& row, std::ostream* os) { *os << row.name; }

class ReaderOneFieldTest : public ::testing::TestWithParam<OneFieldCase> {};

TEST_P(ReaderOneFieldTest, TheTypedValueIsSaved) {
  VL_REQUIRE_TOOL("qpdf");
  QTemporaryDir home;
  const QString form = home.filePath(QStringLiteral("one.pdf"));
  ASSERT_TRUE(home.isValid() && WriteOneFieldForm(form, GetParam().actions));
  const ScriptRun run = RunScript(QStringLiteral(READER_PROGRAM), {form}, home,
                                  "timeout 60000\n"
                                  "wait @VellumPDFView\n"
                                  "sleep 500\n" +
                                      GetParam().steps +
                                      "click @QToolBar>=Save\n"
                                      "settle\n"
                                      "print saved\n"
                                      "quit\n");
  EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
  EXPECT_TRUE(run.lines.contains(QStringLiteral("saved"))) << run.errors.toStdString();
  EXPECT_EQ(FieldValues(form)[QStringLiteral("visit")], QStringLiteral("Anna"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderOneFieldTest,
    ::testing::Values(
        OneFieldCase{"tab_commits", "/V << /S /JavaScript /JS (app.alert\\(\"committed \" + event.value\\);) >>",
                     "key @VellumPDFView Tab\n"
                     "type @VellumPDFView Anna\n"
                     "key @VellumPDFView Tab\n"
                     "wait \"@QMessageBox>=committed Anna\"\n"
                     "key @QMessageBox Return\n"
                     "gone @QMessageBox\n"},
        OneFieldCase{"focus_alert", "/Fo << /S /JavaScript /JS (app.alert\\(\"Check the visit date\"\\);) >>",
                     "click @VellumPDFView\n"
                     "wait \"@QMessageBox>=Check the visit date\"\n"
                     "key @QMessageBox Return\n"
                     "gone @QMessageBox\n"
                     "type @VellumPDFView Anna\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
