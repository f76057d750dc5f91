/*
 * Holds one counted record in a function-local static, so each acquire needs its own release.
 */
#include "app/plugin/rf_plugin_context.h"

#include <memory>

namespace {
std::unique_ptr<CRF_PluginContext>& Context() {
  static std::unique_ptr<CRF_PluginContext> context;
  return context;
}
}  // namespace

CRF_PluginContext* RF_AcquirePluginContext(const QString& libraryFolder) {
  auto& context = Context();
  if (context) {
    ++context->refCount;
  } else {
    // The count starts at 1 by its initialiser, so only the other branch raises it.
    context = std::make_unique<CRF_PluginContext>();
    context->libraryFolder = libraryFolder;
  }
  return context.get();
}

void RF_ReleasePluginContext() {
  auto& context = Context();
  if (context && --context->refCount < 1) context.reset();
}

CRF_PluginContext* RF_GetPluginContext() { return Context().get(); }
