// The designer's main job as a process driven by its test script: a
// template opened through the tool bar's Open button and its file dialog,
// saved under a new name through Save As, the program quit; the saved form's fields read back by
// pdftk against the template's own.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include "tests/support/vl_oracle_tool.h"
#include "app/standalone/tests/script_environment.h"

namespace {

// "FieldType" and "FieldName" of each field, in order, as pdftk lists them.
QStringList FieldsOf(const QString& pdf) {
  QProcess pdftk;
  pdftk.start(QStringLiteral("pdftk"), {pdf, QStringLiteral("dump_data_fields")});
  if (!pdftk.waitForFinished(60000) || pdftk.exitCode() != 0) return {};
  QStringList fields;
  for (const QString& line : QString::fromUtf8(pdftk.readAllStandardOutput()).split(QLatin1Char('\n')))
    if (line.startsWith(QLatin1String("FieldType: ")) || line.startsWith(QLatin1String("FieldName: "))) fields << line;
  return fields;
}

TEST(GridwrightEndToEndTest, OpensATemplateSavesItAndTheFormKeepsItsFields) {
  VL_REQUIRE_TOOL("pdftk");
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString templ = home.filePath(QStringLiteral("template.pdf"));
  const QString saved = home.filePath(QStringLiteral("saved.pdf"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(VL_SAMPLE_DIR "/sample_trial_form.pdf"), templ));
  const QString script = home.filePath(QStringLiteral("script.txt"));
  {
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("timeout 60000\n"
                              "wait @QMainWindow\n"
                              "click @QToolBar>=Open\n"
                              "wait @QFileDialog\n"
                              "set @QFileDialog>#fileNameEdit \"%1\"\n"
                              "key @QFileDialog>#fileNameEdit Return\n"
                              "gone @QFileDialog\n"
                              "settle\n"
                              "sleep 1000\n"
                              "press #actionSaveAs\n"
                              "wait @QFileDialog\n"
                              "set @QFileDialog>#fileNameEdit \"%2\"\n"
                              "key @QFileDialog>#fileNameEdit Return\n"
                              "gone @QFileDialog\n"
                              "settle\n"
                              "waitfile \"%2\"\n"
                              "print saved\n"
                              "quit\n")
                   .arg(templ, saved)
                   .toUtf8());
  }
  const QProcessEnvironment env = ScriptEnvironment(home, script);
  QProcess designer;
  designer.setProcessEnvironment(env);
  designer.start(QStringLiteral(GRIDWRIGHT_PROGRAM), QStringList());
  ASSERT_TRUE(designer.waitForFinished(180000));
  EXPECT_EQ(designer.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(designer.exitCode(), 0) << designer.readAllStandardError().right(3000).toStdString();
  EXPECT_TRUE(QString::fromUtf8(designer.readAllStandardOutput()).split(QLatin1Char('\n')).contains(QStringLiteral("saved")));

  // The sample's fields, as its generator writes them (make_sample_trial_form.py).
  const QStringList names = {"SubjectID", "VisitDate", "Weight", "Height", "BMI", "Consent", "Sex", "Site",
                             "AdverseEvent", "InvestigatorSignature"};
  QStringList savedNames;
  for (const QString& line : FieldsOf(saved))
    if (line.startsWith(QLatin1String("FieldName: "))) savedNames << line.mid(11);
  EXPECT_EQ(savedNames, names);
  // Each with the kind it had in the template.
  EXPECT_EQ(FieldsOf(saved), FieldsOf(templ));
}

}  // namespace
