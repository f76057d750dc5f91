// The script object color and the colour arrays through which scripts pass
// colours: ["T"], ["G", g], ["RGB", r, g, b], ["CMYK", c, m, y, k].
#pragma once

#include "engine/widgets/pdw_color.h"
#include "reader/modules/JavaScript/js_object.h"
#include "reader/modules/JavaScript/js_runtime.h"

// Whatever cannot be read gives transparent.
CPDW_Color CJS_ArrayToColor(CJS_Runtime* runtime, v8::Local<v8::Value> value);
// A new array in the form of the colour's kind; empty for an unknown kind.
v8::Local<v8::Array> CJS_ColorToArray(CJS_Runtime* runtime, const CPDW_Color& color);

class CJS_Color : public CJS_Object {
 public:
  static constexpr char kName[] = "color";
  static inline int classId = -1;
  using CJS_Object::CJS_Object;

  static void DefineClass(CJS_Runtime* runtime);

#define CJS_COLOR_PROPERTY(name)                   \
  CJS_CallResult get_##name(CJS_Runtime* runtime) { return Read(runtime, name##_); } \
  CJS_CallResult set_##name(CJS_Runtime* runtime, v8::Local<v8::Value> value) { return Write(runtime, name##_, value); }
  CJS_COLOR_PROPERTY(black)
  CJS_COLOR_PROPERTY(blue)
  CJS_COLOR_PROPERTY(cyan)
  CJS_COLOR_PROPERTY(dkGray)
  CJS_COLOR_PROPERTY(gray)
  CJS_COLOR_PROPERTY(green)
  CJS_COLOR_PROPERTY(ltGray)
  CJS_COLOR_PROPERTY(magenta)
  CJS_COLOR_PROPERTY(red)
  CJS_COLOR_PROPERTY(transparent)
  CJS_COLOR_PROPERTY(white)
  CJS_COLOR_PROPERTY(yellow)
#undef CJS_COLOR_PROPERTY

  CJS_CallResult convert(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult equal(CJS_Runtime* runtime, const CJS_Args& args);

 private:
  CJS_CallResult Read(CJS_Runtime* runtime, const CPDW_Color& color);
  CJS_CallResult Write(CJS_Runtime* runtime, CPDW_Color& color, v8::Local<v8::Value> value);

  CPDW_Color transparent_{};
  CPDW_Color black_{CPDW_Color::kind_gray, 0};
  CPDW_Color white_{CPDW_Color::kind_gray, 1};
  CPDW_Color red_{CPDW_Color::kind_rgb, 1, 0, 0};
  CPDW_Color green_{CPDW_Color::kind_rgb, 0, 1, 0};
  CPDW_Color blue_{CPDW_Color::kind_rgb, 0, 0, 1};
  CPDW_Color cyan_{CPDW_Color::kind_cmyk, 1, 0, 0, 0};
  CPDW_Color magenta_{CPDW_Color::kind_cmyk, 0, 1, 0, 0};
  CPDW_Color yellow_{CPDW_Color::kind_cmyk, 0, 0, 1, 0};
  CPDW_Color dkGray_{CPDW_Color::kind_gray, 0.25f};
  CPDW_Color gray_{CPDW_Color::kind_gray, 0.5f};
  CPDW_Color ltGray_{CPDW_Color::kind_gray, 0.75f};
};
