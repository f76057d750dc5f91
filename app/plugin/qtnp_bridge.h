// The plug-in bridge: the three library exports call these with their
// library's entry. The bridge fills the plug-in function table, counts the
// initialisations, makes the factory list on first need, creates the GUI
// application object on the first plug-in instance when the process has
// none (with the library's plug-in folder as its program path), and makes
// one control per instance through the factory.
#pragma once

#include <QString>
#include <memory>

#include "app/plugin/np_api.h"

class QtNPFactory;

struct QtNPLibrary {
  // The library entry's process attach and detach; attach false fails the
  // initialisation.
  bool (*attach)() = nullptr;
  void (*detach)() = nullptr;
  std::unique_ptr<QtNPFactory> (*makeFactory)() = nullptr;
  // Called once the bridge made the GUI application object (the
  // application style needs one); may be null.
  void (*applicationCreated)() = nullptr;
};

namespace QtNPBridge {

NPError GetEntryPoints(NPPluginFuncs* funcs);
NPError Initialize(const QtNPLibrary& library, NPNetscapeFuncs* browser, NPPluginFuncs* funcs);
NPError Shutdown();
// The Unix browser's questions outside an instance: the MIME description
// ("type:extensions:description" entries joined by ";") and the name and
// description strings.
const char* GetMIMEDescription(const QtNPLibrary& library);
NPError GetValue(const QtNPLibrary& library, NPPVariable variable, void* value);

// The program path handed to the GUI application object the bridge creates.
void SetProgramPath(const QString& path);

}  // namespace QtNPBridge
