#include "app/plugin/qtnp_bindable.h"

namespace {

// GUI thread only, as the browser calls the plug-in.
const QtNPBindable::Binding* g_pending = nullptr;

}  // namespace

void QtNPBindable::SetPending(const Binding* binding) { g_pending = binding; }

QtNPBindable::QtNPBindable() {
  if (!g_pending) return;
  instance_ = g_pending->instance;
  mimeType_ = g_pending->mimeType;
  parameters_ = g_pending->parameters;
}
