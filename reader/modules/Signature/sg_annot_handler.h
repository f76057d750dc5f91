// The handler of signature widgets: which signature entry a widget
// annotation stands for, and clearing signatures from the widget's menu or
// after a form reset.
#pragma once

#include <QString>

class CRF_Annot;
class CRF_InterForm;
class CSG_Signature;
class IRF_Module;

class CSG_AnnotHandler {
 public:
  // The entry of a widget annotation in its document's signature list; the
  // list is built on demand through the module's document-event handler,
  // except for signed-version copies and the document being closed. Null
  // when any step finds nothing.
  static CSG_Signature* FindSignature(CRF_Annot* annot, IRF_Module* module);
  // "Clear Signature": the clearing dialog gives the reason; 1 when cleared,
  // 0 when the dialog was not accepted.
  static int ClearSignature(CSG_Signature* entry, IRF_Module* module);
  // After the form's fields were reset: every signature the user may clear,
  // newest first, without a prompt. The number cleared.
  static int OnAfterFormReset(CRF_InterForm* form, IRF_Module* module);
  // Clears one signature with records and the host event; a placeholder (or,
  // with `newlySigned`, a field signed since opening) goes with its entry.
  static void ClearWithRecords(CSG_Signature* entry, const QString& reason, bool newlySigned);
};
