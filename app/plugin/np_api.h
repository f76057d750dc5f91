// The part of the Netscape plug-in interface the plug-in libraries use, as
// the public plug-in documentation declares it for Unix browsers: the
// instance record, the window record, the two function tables and the
// library exports. Only the calls the bridge answers are typed; the table
// slots it leaves alone stay opaque pointers so the layout matches.
#pragma once

#include <cstdint>

extern "C" {

using NPError = int16_t;
using NPBool = unsigned char;
using NPMIMEType = char*;

inline constexpr NPError NPERR_NO_ERROR = 0;
inline constexpr NPError NPERR_GENERIC_ERROR = 1;
inline constexpr NPError NPERR_INVALID_INSTANCE_ERROR = 2;
inline constexpr NPError NPERR_INVALID_FUNCTABLE_ERROR = 3;
inline constexpr NPError NPERR_MODULE_LOAD_FAILED_ERROR = 4;
inline constexpr NPError NPERR_OUT_OF_MEMORY_ERROR = 5;
inline constexpr NPError NPERR_INVALID_PLUGIN_ERROR = 6;
inline constexpr NPError NPERR_INVALID_PARAM = 9;

inline constexpr uint16_t NP_EMBED = 1;
inline constexpr uint16_t NP_FULL = 2;

struct _NPP {
  void* pdata;  // the plug-in's
  void* ndata;  // the browser's
};
using NPP = _NPP*;

struct NPRect {
  uint16_t top;
  uint16_t left;
  uint16_t bottom;
  uint16_t right;
};

enum NPWindowType { NPWindowTypeWindow = 1, NPWindowTypeDrawable };

struct NPWindow {
  void* window;  // the native window id on X11
  int32_t x;
  int32_t y;
  uint32_t width;
  uint32_t height;
  NPRect clipRect;
  void* ws_info;
  NPWindowType type;
};

// The questions a browser asks a plug-in (NPP_GetValue and NP_GetValue).
enum NPPVariable {
  NPPVpluginNameString = 1,
  NPPVpluginDescriptionString = 2,
  NPPVpluginWindowBool = 3,
  NPPVpluginTransparentBool = 4,
  NPPVpluginNeedsXEmbed = 14,
  NPPVpluginScriptableNPObject = 15,
};

struct NPSavedData {
  int32_t len;
  void* buf;
};

using NPP_NewProcPtr = NPError (*)(NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc,
                                   char* argn[], char* argv[], NPSavedData* saved);
using NPP_DestroyProcPtr = NPError (*)(NPP instance, NPSavedData** save);
using NPP_SetWindowProcPtr = NPError (*)(NPP instance, NPWindow* window);
using NPP_GetValueProcPtr = NPError (*)(NPP instance, NPPVariable variable, void* value);

// The plug-in's table, filled by NP_GetEntryPoints (and NP_Initialize on
// Unix); the browser sets size first.
struct NPPluginFuncs {
  uint16_t size;
  uint16_t version;
  NPP_NewProcPtr newp;
  NPP_DestroyProcPtr destroy;
  NPP_SetWindowProcPtr setwindow;
  void* newstream;
  void* destroystream;
  void* asfile;
  void* writeready;
  void* write;
  void* print;
  void* event;
  void* urlnotify;
  void* javaClass;
  NPP_GetValueProcPtr getvalue;
  void* setvalue;
};

// The browser's table: the bridge keeps it and checks its size only.
struct NPNetscapeFuncs {
  uint16_t size;
  uint16_t version;
};

}  // extern "C"

// The exports every plug-in library carries, unmangled and visible.
#define VL_NP_EXPORT extern "C" __attribute__((visibility("default")))
