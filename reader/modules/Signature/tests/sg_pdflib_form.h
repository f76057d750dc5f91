// A form as pdf-lib makes it, for the signing tests in and out of process.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include "tests/support/vl_pdflib_run.h"

namespace sg_test {

// A form pdf-lib makes (node with pdf-lib from VL_PDFLIB_NODE_PATH): the
// fields "med.notes" (multi-line, its widget a kid of the field) and
// "med.name" under the field "med", each with pdf-lib's appearance, and an
// empty signature field "sig", which pdf-lib has no builder for, added as a
// plain dictionary; on a 612 x 792 page. The bytes written to `out`; empty
// when node or pdf-lib is missing.
inline constexpr float kPdfLibNotesBox[4] = {50, 560, 270, 640};  // left bottom right top
inline constexpr float kPdfLibNameBox[4] = {50, 700, 250, 720};
inline constexpr float kPdfLibSigBox[4] = {300, 600, 500, 660};

inline QByteArray PdfLibForm(const QString& out, const QString& notes) {
  const QString script = QStringLiteral(
      "const { PDFDocument, PDFString } = require('pdf-lib'); const fs = require('fs');"
      "(async () => { const doc = await PDFDocument.create(); const page = doc.addPage([612, 792]);"
      "const form = doc.getForm();"
      "const notes = form.createTextField('med.notes'); notes.enableMultiline(); notes.setText(process.argv[2]);"
      "notes.addToPage(page, { x: 50, y: 560, width: 220, height: 80 });"
      "const name = form.createTextField('med.name'); name.setText('Ada');"
      "name.addToPage(page, { x: 50, y: 700, width: 200, height: 20 });"
      "const sig = doc.context.obj({ FT: 'Sig', T: PDFString.of('sig'), Type: 'Annot', Subtype: 'Widget',"
      "  Rect: [300, 600, 500, 660], F: 4, P: page.ref });"
      "const ref = doc.context.register(sig); page.node.addAnnot(ref); form.acroForm.addField(ref);"
      "fs.writeFileSync(process.argv[1], await doc.save()); })()"
      ".catch(e => { console.error(e); process.exit(1); });");
  if (!VL_RunPdfLib(script, {out, notes}).ok()) return QByteArray();
  QFile file(out);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace sg_test
