// The library entry of the plug-in libraries: the work a Windows library
// does on process attach and detach, done here in NP_Initialize and
// NP_Shutdown (a shared-library constructor must not make toolkit or OpenSSL
// state). Every initialisation takes one reference, every shutdown drops one.
#pragma once

#include <QString>

// The canonical folder of the shared object holding `symbol` (found by its
// address, so a renamed file still finds its own folder); empty when it
// cannot be told. Never the host program's folder unless the object is there.
QString NP_LibraryFolder(const void* symbol);
// The absolute path of that shared object's file; empty likewise.
QString NP_LibraryFile(const void* symbol);

// Library folder, folder + "/plugins" on the toolkit's library path and
// kept as the bridge's program path, OpenSSL's error strings. False, and
// nothing else done, when the folder cannot be told.
bool NP_PrepareLibrary(const void* symbol, QString* folder);

// The reader and designer libraries: NP_PrepareLibrary, the plug-in
// application attribute when asked, then a reference to the library's
// CRF_App ("MORROW", "Corvid", library folder), titled with the plug-in name,
// the build's version and both hosting flags on.
bool NP_AttachReaderLibrary(const void* symbol, const QString& pluginName, bool pluginApplication);
void NP_DetachReaderLibrary();
// The application object's style, once the bridge made the GUI application
// object after the application object (the usual case in a browser).
void NP_ReaderApplicationCreated();

// The three control libraries: NP_PrepareLibrary, then a reference to the
// CRF_PluginContext with the library folder and both hosting flags on.
bool NP_AttachControlLibrary(const void* symbol);
void NP_DetachControlLibrary();
