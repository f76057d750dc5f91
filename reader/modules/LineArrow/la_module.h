// The line and arrow module ("module_path_annot"): the handler of "Line"
// annotations, which makes their reader objects.
#pragma once

#include "reader/framework/rf_handlers.h"

class CRF_Reader;

inline constexpr const char* LA_MODULE_NAME = "module_path_annot";
inline constexpr const char* LA_LINE_TYPE = "Line";

class CPA_Module : public IRF_Module {
 public:
  // The module table's factory: registers the "Line" handler factory.
  static IRF_Module* Create(CRF_Reader* reader);
  explicit CPA_Module(CRF_Reader* reader);
  ~CPA_Module() override;
  CPA_Module(const CPA_Module&) = delete;
  CPA_Module& operator=(const CPA_Module&) = delete;
  void GetName(vl_bytestring& name) override;
  CRF_Reader* GetReader() const { return reader; }

 private:
  CRF_Reader* reader = nullptr;
};

// One per document.
class CPA_LineAnnotHandler : public IRF_AnnotHandler {
 public:
  explicit CPA_LineAnnotHandler(CPA_Module* module) : module(module) {}
  void GetType(vl_bytestring& type) override;
  CRF_Annot* NewAnnot(pdf_annot* annot, CRF_PageAnnotList* list) override;
  bool CanAnswer(CRF_Annot* annot) override;

 private:
  CPA_Module* module = nullptr;
};
