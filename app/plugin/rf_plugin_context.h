// The process-wide record the plug-in libraries without the reader framework
// (certificate maker, batch maker, fingerprint sampler) keep in place of the
// application object: the library folder, a reference count, the two
// hosting flags (as in CRF_App) and the hosting control's native window id.
#pragma once

#include <QString>
#include <cstdint>

struct CRF_PluginContext {
  QString libraryFolder;
  int refCount = 1;
  bool hosted = false;
  bool nativeDialogsInHost = false;
  uintptr_t windowId = 0;  // 0 until the control's window id is known
};

// The first request creates the record (count 1, flags off, no window id)
// with the folder; a later one only raises the count.
CRF_PluginContext* RF_AcquirePluginContext(const QString& libraryFolder);
// Lowers the count; at zero the record is freed.
void RF_ReleasePluginContext();
// Null before the first request and after the last release.
CRF_PluginContext* RF_GetPluginContext();
