// The browser plug-in library "libnpKeywright.so": the KeywrightActiveX control
// behind the plug-in bridge.
#include "app/controls/keywright.h"
#include "app/plugin/np_library_entry.h"
#include "app/plugin/qtnp_bridge.h"
#include "app/plugin/qtnp_factory.h"

#include <memory>

namespace {

constexpr char kPluginName[] = "Tabula Keywright Plugin";

// The library finds its own folder from the address of its own data.
bool Attach() { return NP_AttachControlLibrary(kPluginName); }
void Detach() { NP_DetachControlLibrary(); }
std::unique_ptr<QtNPFactory> MakeFactory() {
  return std::make_unique<QtNPClassList>(QString::fromLatin1(kPluginName), QtNPClassOf<KeywrightActiveX>());
}

const QtNPLibrary kLibrary{Attach, Detach, MakeFactory};

}  // namespace

VL_NP_EXPORT NPError NP_GetEntryPoints(NPPluginFuncs* funcs) { return QtNPBridge::GetEntryPoints(funcs); }
VL_NP_EXPORT NPError NP_Initialize(NPNetscapeFuncs* browser, NPPluginFuncs* funcs) {
  return QtNPBridge::Initialize(kLibrary, browser, funcs);
}
VL_NP_EXPORT NPError NP_Shutdown() { return QtNPBridge::Shutdown(); }
VL_NP_EXPORT const char* NP_GetMIMEDescription() { return QtNPBridge::GetMIMEDescription(kLibrary); }
VL_NP_EXPORT NPError NP_GetValue(void*, NPPVariable variable, void* value) {
  return QtNPBridge::GetValue(kLibrary, variable, value);
}
