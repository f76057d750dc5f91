// The stand-alone reader as a process driven by its test script: in the
// sample form's number field, select all and type over what was typed, then
// Ctrl+S while the field still has the focus; the saved file read back by
// an outside tool.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QVariantMap>

#include "tests/support/vl_oracle_tool.h"
#include "app/standalone/tests/script_environment.h"

namespace {

QString SavedWeight(const QString& pdf) {
  QProcess qpdf;
  qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=acroform"), pdf});
  if (!qpdf.waitForFinished(60000)) return QStringLiteral("<qpdf failed>");
  const QVariantList fields = QJsonDocument::fromJson(qpdf.readAllStandardOutput())
                                  .toVariant().toMap().value("acroform").toMap().value("fields").toList();
  for (const QVariant& field : fields) {
    if (field.toMap().value("fullname").toString() != QLatin1String("Weight")) continue;
    QString value = field.toMap().value("value").toString();
    return value.startsWith(QLatin1String("u:")) ? value.mid(2) : value;
  }
  return QStringLiteral("<no field>");
}

TEST(ReaderEndToEndTest, NumberFieldTakesSelectAllAndControlSSavesWhileItHasTheFocus) {
  VL_REQUIRE_TOOL("qpdf");
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString form = home.filePath(QStringLiteral("visit.pdf"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(VL_SAMPLE_DIR "/sample_trial_form.pdf"), form));
  QFile::setPermissions(form, QFile::ReadOwner | QFile::WriteOwner);
  ASSERT_EQ(SavedWeight(form), QString());
  // Tab order of the sample: SubjectID, VisitDate, Weight.
  const QString script = home.filePath(QStringLiteral("script.txt"));
  {
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("timeout 60000\n"
               "wait @VellumPDFView\n"
               "sleep 500\n"
               "key @VellumPDFView Tab\n"
               "key @VellumPDFView Tab\n"
               "key @VellumPDFView Tab\n"
               "type @VellumPDFView 180\n"
               "key @VellumPDFView Ctrl+A\n"
               "type @VellumPDFView 170\n"
               "key @VellumPDFView Ctrl+S\n"
               "settle\n"
               "waitfile " + form.toUtf8() + "\n"
               "print saved\n"
               "quit\n");
  }
  const QProcessEnvironment env = ScriptEnvironment(home, script);
  QProcess reader;
  reader.setProcessEnvironment(env);
  reader.start(QStringLiteral(READER_PROGRAM), {form});
  ASSERT_TRUE(reader.waitForFinished(180000));
  const QString errors = QString::fromUtf8(reader.readAllStandardError());
  EXPECT_EQ(reader.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(reader.exitCode(), 0) << errors.right(3000).toStdString();
  // Typed over, not appended (180170); written by Ctrl+S, not left at empty.
  EXPECT_EQ(SavedWeight(form), QStringLiteral("170"));
}

}  // namespace
