// A form as LibreOffice Writer makes it: a flat ODF text document with form
// controls, written here and exported by `soffice --headless --convert-to
// pdf` (Writer exports form controls as AcroForm fields by default). Writer's
// form controls have no signature field; tests that sign add one themselves.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <memory>

#include "tests/support/vl_oracle_tool.h"

// One page: the text fields "name" (Ada) and "site" (Leeds), the
// multi-line "notes" (two lines) and the checked check box "consent".
// Writer imports form controls only from a document that has an automatic
// styles element, even an empty one.
inline const char* RF_WriterFormText() {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:form="urn:oasis:names:tc:opendocument:xmlns:form:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:ooo="http://openoffice.org/2004/office"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:automatic-styles/>
 <office:body>
  <office:text>
   <office:forms form:automatic-focus="false" form:apply-design-mode="false">
    <form:form form:name="visit" form:control-implementation="ooo:com.sun.star.form.component.Form">
     <form:text form:name="name" xml:id="c1" form:id="c1"
      form:control-implementation="ooo:com.sun.star.form.component.TextField" form:current-value="Ada"/>
     <form:text form:name="site" xml:id="c2" form:id="c2"
      form:control-implementation="ooo:com.sun.star.form.component.TextField" form:current-value="Leeds"/>
     <form:textarea form:name="notes" xml:id="c3" form:id="c3"
      form:control-implementation="ooo:com.sun.star.form.component.TextField"
      form:current-value="Line one&#10;Line two"/>
     <form:checkbox form:name="consent" xml:id="c4" form:id="c4" form:value="on"
      form:control-implementation="ooo:com.sun.star.form.component.CheckBox"
      form:state="checked" form:current-state="checked" form:label="Consent"/>
    </form:form>
   </office:forms>
   <text:p>Name <draw:control text:anchor-type="as-char" draw:control="c1" svg:width="6cm" svg:height="0.8cm"/></text:p>
   <text:p>Site <draw:control text:anchor-type="as-char" draw:control="c2" svg:width="6cm" svg:height="0.8cm"/></text:p>
   <text:p>Notes <draw:control text:anchor-type="as-char" draw:control="c3" svg:width="8cm" svg:height="2cm"/></text:p>
   <text:p><draw:control text:anchor-type="as-char" draw:control="c4" svg:width="4cm" svg:height="0.8cm"/></text:p>
  </office:text>
 </office:body>
</office:document>
)";
}

// The exported PDF's path, made once per test program (a conversion takes
// seconds) in a folder of its own with its own HOME and LibreOffice profile,
// so it never touches the user's profile and runs beside other conversions.
// Callers copy it before they change it. Empty when soffice is missing (a
// failure under CI) or the export fails (a failure).
inline QString RF_WriterFormPdf() {
  static std::unique_ptr<QTemporaryDir> folder;
  static QString made, failed;
  static bool tried = false;
  if (!vl_test::oracle_present(vl_test::tool_installed("soffice"), "soffice (libreoffice-writer-nogui)"))
    return QString();
  if (!tried) {
    tried = true;
    folder = std::make_unique<QTemporaryDir>();
    const QString root = folder->path();
    const QString source = root + QStringLiteral("/writer-form.fodt");
    QFile file(source);
    if (!folder->isValid() || !file.open(QIODevice::WriteOnly) || file.write(RF_WriterFormText()) < 0) {
      failed = QStringLiteral("could not write ") + source;
    } else {
      file.close();
      QDir().mkpath(root + QStringLiteral("/home"));
      QProcess soffice;
      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
      environment.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
      soffice.setProcessEnvironment(environment);
      soffice.setProcessChannelMode(QProcess::MergedChannels);
      QElapsedTimer clock;
      clock.start();
      const QString profile = QUrl::fromLocalFile(root + QStringLiteral("/profile")).toString();
      soffice.start(QStringLiteral("soffice"), {QStringLiteral("-env:UserInstallation=") + profile,
                                                QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                                                QStringLiteral("pdf"), QStringLiteral("--outdir"), root, source});
      const bool finished = soffice.waitForFinished(180000);
      if (!finished) {
        soffice.kill();
        soffice.waitForFinished(5000);
      }
      const QString pdf = root + QStringLiteral("/writer-form.pdf");
      if (finished && soffice.exitStatus() == QProcess::NormalExit && soffice.exitCode() == 0 &&
          QFileInfo(pdf).size() > 0) {
        made = pdf;
        // The conversion time matters for the test budget.
        std::fprintf(stderr, "soffice exported the Writer form in %lld ms\n", static_cast<long long>(clock.elapsed()));
      } else {
        failed = QStringLiteral("soffice could not export the Writer form: ") +
                 QString::fromLocal8Bit(soffice.readAll()).trimmed();
      }
    }
  }
  if (made.isEmpty()) ADD_FAILURE() << failed.toStdString();
  return made;
}
