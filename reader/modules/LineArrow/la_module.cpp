#include "reader/modules/LineArrow/la_module.h"

#include <QByteArray>

#include "reader/framework/annot/rf_annot_modules.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/modules/LineArrow/la_line_annot.h"

namespace {

IRF_AnnotHandler* MakeLineHandler(CRF_Document* document) {
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  auto* module = reader
                     ? dynamic_cast<CPA_Module*>(reader->modules.value(QByteArray(LA_MODULE_NAME), nullptr))
                     : nullptr;
  return module ? new CPA_LineAnnotHandler(module) : nullptr;
}

}  // namespace

IRF_Module* CPA_Module::Create(CRF_Reader* reader) { return new CPA_Module(reader); }

CPA_Module::CPA_Module(CRF_Reader* owner) : reader(owner) {
  if (reader) reader->annotHandlerFactories.insert(QByteArray(LA_LINE_TYPE), MakeLineHandler);
}

CPA_Module::~CPA_Module() {
  // Only our own entry: a later module may have replaced it under the name.
  if (reader && reader->annotHandlerFactories.value(QByteArray(LA_LINE_TYPE), nullptr) == MakeLineHandler)
    reader->annotHandlerFactories.remove(QByteArray(LA_LINE_TYPE));
}

void CPA_Module::GetName(vl_bytestring& name) { name = vl_bytestring::construct(LA_MODULE_NAME); }

void CPA_LineAnnotHandler::GetType(vl_bytestring& type) { type = vl_bytestring::construct(LA_LINE_TYPE); }

CRF_Annot* CPA_LineAnnotHandler::NewAnnot(pdf_annot* annot, CRF_PageAnnotList* list) {
  return annot ? new CPA_LineAnnot(annot, list) : nullptr;
}

bool CPA_LineAnnotHandler::CanAnswer(CRF_Annot* annot) { return RF_SharedCanAnswer(annot); }
