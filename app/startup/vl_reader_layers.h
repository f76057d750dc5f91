// The layers every program that holds a reader window installs at start-up,
// in one place so that a layer added later reaches all of them: the
// platform system handler (timers, clipboard, cursors, pop-up menus, repaints)
// with the core's warning and save boxes, the deployment's protected-file
// cipher, the security layer over the application object, the signing,
// certify, clear and properties dialogs with the signature module's warning
// and question boxes, the signature settings dialog, the server's form
// classes for the designer's panels, the pickers' Tab and Return navigation
// between fields, and the viewer's own pictures (icons and cursors), which a
// program without a reader window of its own (the designer) would otherwise
// never load.
#pragma once

// Once per process, after RF_StartApp; a second call does nothing.
void VL_InstallReaderLayers();
// Before RF_ReleaseApp: takes the security layer off the application object.
void VL_RemoveReaderLayers();
bool VL_ReaderLayersInstalled();
