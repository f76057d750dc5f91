/*
 * Builds a document on its undo base and, on destruction, gives the script runtime back before
 * deleting the handlers it owns.
 */
#include "reader/framework/rf_document.h"

#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_js_runtime.h"
#include "reader/framework/rf_handlers.h"

CRF_Document::CRF_Document(CRF_Reader* reader) : CRF_Undo(reader) {}

CRF_Document::~CRF_Document() {
  // Without an application or a factory the runtime is only forgotten, not destroyed.
  if (jsRuntime) {
    CRF_App* app = RF_GetApp();
    if (app && app->scriptRuntimeFactory) app->scriptRuntimeFactory->DestroyRuntime(jsRuntime);
    jsRuntime = nullptr;
  }
  // The same handler may sit under two names: delete each once.
  QList<IRF_ToolHandler*> tools = toolHandlers.values();
  // std::unique removes only neighbouring equals, so the pointers are sorted first; otherwise a
  // handler under two names could be deleted twice.
  std::sort(tools.begin(), tools.end());
  tools.erase(std::unique(tools.begin(), tools.end()), tools.end());
  for (IRF_ToolHandler* tool : tools) delete tool;
  QList<IRF_AnnotHandler*> annots = annotHandlers.values();
  std::sort(annots.begin(), annots.end());
  annots.erase(std::unique(annots.begin(), annots.end()), annots.end());
  for (IRF_AnnotHandler* annot : annots) delete annot;
}
