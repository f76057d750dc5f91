// The global form functions that field actions call (number, percent,
// special-mask, calculation and range functions and the logic-script
// switch), the IDS_ texts and the RE_ arrays of every runtime.
#pragma once

#include <string>
#include <vector>

#include "engine/base/vl_widestring.h"
#include "reader/modules/JavaScript/vljs_engine.h"

class CJS_Runtime;
class CJS_EventContext;

// What the form functions need of fields and of the study's data
// specification. The reader's form layer installs its implementation; the
// built-in one reads the document's form fields as stored, knows no target
// field and switches the reader's data specification's logic scripts.
class IJS_AFFormAccess {
 public:
  virtual ~IJS_AFFormAccess() = default;
  // The calculation texts of every field under the node of the full name
  // (an empty name: the whole form), in the tree's depth-first order: a
  // check box's or radio button's first checked export value ("" when none
  // is checked), a list box's value ("" with several selections), a text or
  // combo box's formatted value, "" for other kinds.
  virtual void CalculationTexts(CJS_Runtime* runtime, const vl_widestring& name,
                                std::vector<vl_widestring>& texts) = 0;
  // The event's target field's textColor as a colour array; false when the
  // event has no target field.
  virtual bool GetTargetTextColor(CJS_EventContext* context, v8::Local<v8::Value>& color) = 0;
  virtual void SetTargetTextColor(CJS_EventContext* context, v8::Local<v8::Value> color) = 0;
  // Sets the forbidden flag of the named logic script; false when unknown.
  virtual bool SetLogicScriptForbidden(CJS_Runtime* runtime, const vl_widestring& name, bool forbidden) = 0;
};

// Process-wide; null puts the built-in one back. Not owned.
void CJS_SetAFFormAccess(IJS_AFFormAccess* access);
IJS_AFFormAccess* CJS_GetAFFormAccess();

// Binds the functions, then the texts, then the arrays (each array is made
// on its first read).
void CJS_DefineFormFunctions(CJS_Runtime* runtime);

// Shows the message through the reader's alert (empty title, button kind 0,
// icon kind 3) when the runtime's document has a reader whose script-alert
// switch is on; otherwise nothing happens.
void CJS_FormAlert(CJS_Runtime* runtime, const vl_widestring& message);

// A calculation value in double precision: leading white space, an
// optional sign, digits, "." and at most 11 fraction digits, no exponent,
// C locale; reading stops at the first other character, no digits read 0.
double CJS_ReadCalculationNumber(const vl_widestring& text);

// The number a value shows when it is exactly what the field's format
// script (one "AFNumber_Format" or "AFPercent_Format" call with literal
// arguments) writes for that number; false otherwise.
bool CJS_ReadFormattedNumber(const vl_widestring& formatScript, const vl_widestring& value, double& number);
