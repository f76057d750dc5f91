// Field value changes made by the fillers and their undo items, each with
// the field's "FieldStates" entry and modification record, the widgets of
// the field refreshed. A field locked by a signature is left unchanged
// (false).
#pragma once

#include "engine/base/vl_widestring.h"

class CRF_Widget;
class pdf_formcontrol;

// Checks or unchecks the widget's control (check box, radio button).
bool PFF_SetCheck(CRF_Widget* widget, bool checked);
// Checks or unchecks one control of a field (the field's own order).
bool PFF_CheckControl(CRF_Widget* widget, pdf_formcontrol* control, bool checked);
// The field's value as typed (text, typed combo-box text).
bool PFF_CommitValue(CRF_Widget* widget, const vl_widestring& value);
// Selects an option of a choice field by index (-1: clears the selection).
bool PFF_SelectOption(CRF_Widget* widget, int index, bool notify);
// Marks the widget's document changed, telling the host.
void PFF_SetFormModified(CRF_Widget* widget);
