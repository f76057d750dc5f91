// The browser plug-in library "libnpGridwright.so": the GridwrightActiveX control
// behind the plug-in bridge.
#include "app/designer/gridwright_activex.h"
#include "app/plugin/np_library_entry.h"
#include "app/plugin/qtnp_bridge.h"
#include "app/plugin/qtnp_factory.h"
#include "app/startup/vl_reader_layers.h"

#include <memory>

namespace {

constexpr char kPluginName[] = "Tabula Gridwright Plugin";

// The library finds its own folder from the address of its own data.
// The reader layers every reader-holding program installs come with the
// library's own application object.
bool Attach() {
  if (!NP_AttachReaderLibrary(kPluginName, QString::fromLatin1(kPluginName), false)) return false;
  VL_InstallReaderLayers();
  return true;
}
void Detach() {
  VL_RemoveReaderLayers();
  NP_DetachReaderLibrary();
}
std::unique_ptr<QtNPFactory> MakeFactory() {
  return std::make_unique<QtNPClassList>(QString::fromLatin1(kPluginName), QtNPClassOf<GridwrightActiveX>());
}

const QtNPLibrary kLibrary{Attach, Detach, MakeFactory, NP_ReaderApplicationCreated};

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
