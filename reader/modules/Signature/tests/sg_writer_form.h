// A Writer form with an empty signature field, for the signing tests in and
// out of process.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include "engine/pdf/pdf_object.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/tests/writer_form.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/modules/Signature/sg_event_handler.h"
#include "reader/modules/Signature/sg_module.h"
#include "reader/modules/Signature/sg_signature.h"

namespace sg_test {

// Where the signature field lies on the Writer form's A4 page: below the
// form's controls, which Writer puts at the top of the page.
inline constexpr float kWriterSigBox[4] = {300, 300, 500, 360};  // left bottom right top

// The Writer form (see writer_form.h) with an empty signature field "sig":
// Writer's form controls have none, so it is added the way the signature
// module adds a new field, through the reader's signature module, and the
// form is saved to `out`. The bytes; empty when soffice is missing (a
// failure under CI) or the form does not open or save.
inline QByteArray WriterFormWithSignatureField(CRF_Reader* reader, const QString& out) {
  const QString exported = RF_WriterFormPdf();
  if (exported.isEmpty() || !QFile::copy(exported, out)) return QByteArray();
  CSG_Module* module = SG_GetModule(reader);
  if (!module || !module->eventHandler) return QByteArray();
  const QByteArray path = out.toUtf8();
  CRF_Document* document = reader->OpenDocument(vl_widestring::from_utf8(path.constData(), path.size()), 0);
  CSG_SignatureList* list = document ? module->eventHandler->GetSignatureList(document) : nullptr;
  CRF_PageAnnotList* page = document ? document->GetPageAnnotList(0) : nullptr;
  bool saved = false;
  if (list && page) {
    auto* entry = new CSG_Signature(document);
    pdf_object_dictionary::set_at_string(entry->widgetDict, "T", vl_bytestring("sig"));
    // The engine's rectangle order: left, right, bottom, top.
    pdf_object_dictionary::set_at_rect(entry->widgetDict, "Rect",
                                       vl_float_rect(kWriterSigBox[0], kWriterSigBox[2], kWriterSigBox[1],
                                                     kWriterSigBox[3]));
    page->LoadAnnots();
    const bool added = list->AddNewSignature(entry, page) != nullptr;
    if (!added) delete entry;
    saved = added && document->Save();
  }
  if (document) reader->CloseDocument(document);
  QFile file(out);
  return saved && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace sg_test
