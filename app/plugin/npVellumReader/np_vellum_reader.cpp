// The browser plug-in library "libnpVellumReader.so": the VellumReaderActiveX
// control behind the plug-in bridge. The only library that makes the toolkit
// a plug-in application.
#include "app/controls/vellum_reader_activex.h"
#include "app/plugin/np_library_entry.h"
#include "app/plugin/qtnp_bridge.h"
#include "app/plugin/qtnp_factory.h"
#include "app/startup/vl_reader_layers.h"

#include <memory>

namespace {

constexpr char kPluginName[] = "Tabula VellumReader Plugin";

// The library finds its own folder from the address of its own data.
// The reader layers every reader-holding program installs come with the
// library's own application object.
bool Attach() {
  if (!NP_AttachReaderLibrary(kPluginName, QString::fromLatin1(kPluginName), true)) return false;
  VL_InstallReaderLayers();
  return true;
}
void Detach() {
  VL_RemoveReaderLayers();
  NP_DetachReaderLibrary();
}
// The plug-in construction of the control: this library's own file gives
// the toolkit plug-in folder; translators and style sheet come with it.
QObject* CreateControl() {
  return new VellumReaderActiveX(VellumReaderActiveX::PluginLibrary{NP_LibraryFile(kPluginName)});
}
std::unique_ptr<QtNPFactory> MakeFactory() {
  return std::make_unique<QtNPClassList>(QString::fromLatin1(kPluginName),
                                         QtNPClass{&VellumReaderActiveX::staticMetaObject, &CreateControl});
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
