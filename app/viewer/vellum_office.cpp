/*
 * Converts an office document to PDF by running LibreOffice's soffice program and hands back the
 * path of the result. The entry function takes the converter from a process-wide slot, creating
 * the soffice one if the slot is empty. Each conversion writes into a fresh folder of its own,
 * which is removed on failure and left to the caller on success. The call blocks until soffice
 * ends or the timeout passes.
 */
#include "app/viewer/vellum_office.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_utils.h"

namespace {

// A large presentation takes LibreOffice a while; a hung one must not hang us.
constexpr int kConvertTimeoutMs = 120000;

// Returns a reference to the slot, so a converter set from outside and one created on demand share
// the same storage.
std::unique_ptr<IVellumOfficeConverter>& ConverterSlot() {
  static std::unique_ptr<IVellumOfficeConverter> converter;
  return converter;
}

}  // namespace

OFFICE_ERROR VellumSofficeConverter::ConvertOfficeToPdf(const QString& input, QString& output) {
  output.clear();
  const QFileInfo file(input);
  if (input.isEmpty() || !file.isFile()) return OFFICE_ERROR_INVALID_NAME;
  const QString privateDir = RF_GetPrivateTempDir();
  if (privateDir.isEmpty()) return OFFICE_ERROR_UNKNOWN;
  // QTemporaryDir replaces the XXXXXX with a unique suffix, so two conversions of files with the
  // same name don't collide.
  QTemporaryDir folder(privateDir + QStringLiteral("/office-XXXXXX"));
  if (!folder.isValid()) return OFFICE_ERROR_UNKNOWN;
  // The PDF is opened as a temporary copy from here after we return.
  folder.setAutoRemove(false);
  QProcess process;
  process.setProgram(QStringLiteral("soffice"));
  // An absolute path never reads as an option.
  process.setArguments({QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                        QStringLiteral("--outdir"), folder.path(), file.absoluteFilePath()});
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.start();
  // With automatic removal switched off, each failure path from here on has to remove the folder
  // itself.
  if (!process.waitForStarted()) {
    QDir(folder.path()).removeRecursively();
    return OFFICE_ERROR_NOT_INSTALLED;
  }
  if (!process.waitForFinished(kConvertTimeoutMs)) {
    process.kill();
    // Waits for the killed process to end before its output folder is deleted.
    process.waitForFinished();
    RF_WriteLog(RF_LOG_READER, "Office conversion timed out");
    QDir(folder.path()).removeRecursively();
    return OFFICE_ERROR_UNKNOWN;
  }
  // Only the last suffix is replaced: "report.v2.docx" is expected as "report.v2.pdf".
  const QString pdf = folder.path() + QLatin1Char('/') + file.completeBaseName() + QStringLiteral(".pdf");
  // A zero exit status alone doesn't count as success; the PDF must also exist.
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || !QFileInfo(pdf).isFile()) {
    QDir(folder.path()).removeRecursively();
    return OFFICE_ERROR_UNKNOWN;
  }
  output = pdf;
  return OFFICE_OK;
}

// Destroys the previous converter, so this must not run during a conversion. Passing null brings
// the soffice converter back on the next request.
void VellumSetOfficeConverter(std::unique_ptr<IVellumOfficeConverter> converter) {
  ConverterSlot() = std::move(converter);
}

int RF_ConvertOfficeToPdf(const QString& input, QString& output) {
  std::unique_ptr<IVellumOfficeConverter>& converter = ConverterSlot();
  if (!converter) converter = std::make_unique<VellumSofficeConverter>();
  const OFFICE_ERROR result = converter->ConvertOfficeToPdf(input, output);
  // Clears the path for any converter, including a replacement that left something in it before
  // failing, so a non-empty output implies success.
  if (result != OFFICE_OK) output.clear();
  return result;
}
