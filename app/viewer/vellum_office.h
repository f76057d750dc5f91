// Office documents converted to PDF for the reader. The conversion is a
// platform layer: an interface with a LibreOffice implementation, which
// tests and other platforms replace.
#pragma once

#include <QString>
#include <memory>

// The results the callers tell apart.
enum OFFICE_ERROR {
  OFFICE_ERROR_UNKNOWN = -2,        // any other failure
  OFFICE_ERROR_NOT_INSTALLED = -1,  // not installed or not starting
  OFFICE_ERROR_INVALID_NAME = 0,    // no such input file
  OFFICE_OK = 1,                    // the output path names the PDF file
};

class IVellumOfficeConverter {
 public:
  virtual ~IVellumOfficeConverter() = default;
  virtual OFFICE_ERROR ConvertOfficeToPdf(const QString& input, QString& output) = 0;
};

// LibreOffice headless: "soffice --headless --convert-to pdf --outdir
// <folder> <file>" with an argument list and a time-out; the folder is a
// fresh one in the private per-user temporary folder.
class VellumSofficeConverter : public IVellumOfficeConverter {
 public:
  OFFICE_ERROR ConvertOfficeToPdf(const QString& input, QString& output) override;
};

void VellumSetOfficeConverter(std::unique_ptr<IVellumOfficeConverter> converter);

// Through the installed converter (LibreOffice until replaced); the output
// path is empty unless the result is OFFICE_OK.
int RF_ConvertOfficeToPdf(const QString& input, QString& output);
