// The handler of signature widgets. For now it answers which signature entry
// a widget annotation stands for.
#pragma once

class CRF_Annot;
class CSG_Signature;
class IRF_Module;

class CSG_AnnotHandler {
 public:
  // The entry of a widget annotation in its document's signature list; the
  // list is built on demand through the module's document-event handler,
  // except for signed-version copies and the document being closed. Null
  // when any step finds nothing.
  static CSG_Signature* FindSignature(CRF_Annot* annot, IRF_Module* module);
};
