// Free-text "DA" strings edited in place: each setter finds the operation
// already present and replaces its text, or appends a new one.
#pragma once

#include <cstdint>

#include "engine/base/vl_bytestring.h"

class CRF_DefaultAppearance {
 public:
  CRF_DefaultAppearance() = default;
  explicit CRF_DefaultAppearance(const vl_bytestring& da) : text(da) {}

  // The "Tf" name (its slash dropped, escapes kept) and size; empty and 0
  // without one.
  void GetFont(vl_bytestring& name, float& size) const;
  void SetFont(float size, const vl_bytestring& name);
  // The first of "g", "rg", "k" ("G", "RG", "K" when stroking) as its
  // operands each followed by a space, then the operator; empty when none.
  vl_bytestring GetColorOperator(bool stroking) const;
  // 0x00BBGGRR as an "rg" ("RG") operation.
  void SetColor(uint32_t color, bool stroking);
  vl_bytestring GetHorizontalScaling() const { return GetOneOperand("Tz"); }
  void SetHorizontalScaling(float value) { SetOneOperand("Tz", value); }
  vl_bytestring GetCharSpacing() const { return GetOneOperand("Tc"); }
  void SetCharSpacing(float value) { SetOneOperand("Tc", value); }
  // "Tl" with a lower-case l, in both directions.
  vl_bytestring GetTl() const { return GetOneOperand("Tl"); }
  void SetTl(float value) { SetOneOperand("Tl", value); }

  const vl_bytestring& GetText() const { return text; }

 private:
  vl_bytestring GetOneOperand(const char* op) const;
  void SetOneOperand(const char* op, float value);
  // Replaces every occurrence of `old` by `replacement`, or appends when
  // `old` is empty.
  void ReplaceOrAppend(const vl_bytestring& old, const vl_bytestring& replacement);

  vl_bytestring text;
};
