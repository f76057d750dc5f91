// The script object util: printf-style formatting, printing and reading of
// dates, masks and characters from codes. It keeps no state between calls.
#pragma once

#include <string_view>

#include "reader/modules/JavaScript/js_object.h"

class CJS_Util : public CJS_Object {
 public:
  static constexpr char kName[] = "util";
  static inline int classId = -1;
  using CJS_Object::CJS_Object;

  static void DefineClass(CJS_Runtime* runtime);

  CJS_CallResult printd(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult printf(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult printx(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult scand(CJS_Runtime* runtime, const CJS_Args& args);
  CJS_CallResult byteToChar(CJS_Runtime* runtime, const CJS_Args& args);

  enum class Conversion { kLiteral, kInteger, kReal, kString };
  // What a printf piece (a "%" and what follows up to the next "%") asks
  // for: the conversion's kind, where the conversion letter ends, and its
  // width and precision (-1 when absent).
  struct Piece {
    Conversion kind = Conversion::kLiteral;
    size_t end = 0;
    int64_t width = -1;
    int64_t precision = -1;
    bool leftAlign = false;
  };
  static Piece ParseConversion(const std::u16string_view& piece);
  // The source laid into the mask ("?", "X", "A", "9", "*" take source
  // characters; "\\" quotes; ">", "<", "=" set the case).
  static vl_widestring FormatMask(const vl_widestring& mask, const vl_widestring& source);
};
