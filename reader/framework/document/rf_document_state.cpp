// The document's modified flags and its one focused or selected annotation,
// with the host events they raise.
#include <QStringList>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_handlers.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_doc_view.h"

namespace {

// The cast is unchecked, so annot must be a widget; RaiseFieldEvent tests this before it calls. A
// widget without a control or a field gives an empty name.
QString FieldNameOf(CRF_Annot* annot) {
  pdf_formcontrol* control = static_cast<CRF_Widget*>(annot)->GetFormControl();
  pdf_formfield* field = control ? control->get_field() : nullptr;
  if (!field) return QString();
  const vl_widestring name = field->get_full_name();
  return QString::fromUtf16(name.c_str(), name.get_length());
}

// Field events go to the host for widgets only.
void RaiseFieldEvent(CRF_Reader* reader, CRF_Annot* annot, const char* event) {
  if (!reader || !annot || !annot->IsWidget()) return;
  reader->RaiseHostEvent(QString::fromLatin1(event), QStringList{FieldNameOf(annot)});
}

}  // namespace

// Only a change that sets the flag reaches the event handlers. The view, the reader's state and
// the tip are refreshed when it is cleared too.
void CRF_Document::NotifyModified(bool setting) {
  CRF_Reader* reader = GetReader();
  // The loop walks a copy of the list, so a handler that adds or removes entries does not disturb
  // the iteration.
  if (setting && reader)
    for (IRF_DocEventHandler* handler : QList<IRF_DocEventHandler*>(reader->docEventHandlers))
      if (handler) handler->OnDocModified(this);
  if (docView) docView->Invalidate(nullptr);
  if (reader) reader->OnDocModifiedStateChanged(this, IsModified());
  UpdateDocumentTip();
}

// A value of 0 clears both flags, while 1 raises modified only once the document is ready.
// SetChanged(1, 1) before that sets changed, leaves modified as it was and skips NotifyModified,
// but the host event is still raised.
void CRF_Document::SetChanged(int value, int notify) {
  changed = value;
  if (value == 0)
    modified = 0;
  else if (value == 1 && ready)
    modified = 1;
  if (notify && ready) NotifyModified(value == 1);
  if (CRF_Reader* reader = GetReader()) reader->RaiseHostEvent(QStringLiteral("isModifiedChanged"));
}

// Unlike SetChanged(1, ...), this raises modified even before the document is ready; only
// NotifyModified is skipped then.
void CRF_Document::MarkModified() {
  changed = 1;
  modified = 1;
  if (ready) NotifyModified(true);
  if (CRF_Reader* reader = GetReader()) reader->RaiseHostEvent(QStringLiteral("isModifiedChanged"));
}

void CRF_Document::SetModified() {
  changed = 1;
  modified = 1;
  annotsModified = 1;
  if (ready) NotifyModified(true);
  if (CRF_Reader* reader = GetReader()) reader->RaiseHostEvent(QStringLiteral("isModifiedChanged"));
}

// The reader is told the document counts as modified when either flag is set, so a value of 0 on a
// modified document still reports true.
void CRF_Document::SetNeedSave(int value) {
  needSave = value;
  CRF_Reader* reader = GetReader();
  if (!reader) return;
  reader->OnDocModifiedStateChanged(this, modified || value);
  reader->RaiseHostEvent(QStringLiteral("isModifiedChanged"));
}

// Takes focus and selection from the current annotation, then gives the focus to annot. The answer
// of OnKillFocus is not used here, unlike in SelectAnnot. The result is 0 on every path.
int CRF_Document::SetFocusAnnot(CRF_Annot* annot) {
  CRF_Reader* reader = GetReader();
  CRF_Annot* old = currentAnnot;
  // An annotation that is current but only selected passes this test: it is deselected below and
  // then focused.
  if (old && old->focused && old == annot) return 0;
  if (old) {
    // Cleared before the handlers run, so one that asks the document finds no current annotation.
    currentAnnot = nullptr;
    if (old->focused) {
      old->focused = 0;
      if (IRF_AnnotHandler* handler = old->GetAnnotHandler()) {
        handler->OnKillFocus(old);
        RaiseFieldEvent(reader, old, "fieldKillFocus");
      }
    }
    if (old->selected) {
      old->selected = 0;
      if (IRF_AnnotHandler* handler = old->GetAnnotHandler()) {
        handler->OnDeselected(old);
        RaiseFieldEvent(reader, old, "fieldUnselected");
      }
    }
  }
  currentAnnot = annot;
  if (!annot) return 0;
  annot->focused = 1;
  if (IRF_AnnotHandler* handler = annot->GetAnnotHandler()) {
    handler->OnSetFocus(annot);
    RaiseFieldEvent(reader, annot, "fieldSetFocus");
  }
  if (!reader) return 0;
  reader->UpdateUIState();
  reader->UpdateToolState();
  return 0;
}

// Deselects the current annotation first and then asks it to give up the focus, which its handler
// may refuse. The result is 0 even then, so a caller can tell a refusal only from currentAnnot.
int CRF_Document::SelectAnnot(CRF_Annot* annot) {
  CRF_Reader* reader = GetReader();
  CRF_Annot* old = currentAnnot;
  if (old && old->selected && old == annot) return 0;
  if (old) {
    currentAnnot = nullptr;
    if (old->selected) {
      old->selected = 0;
      if (IRF_AnnotHandler* handler = old->GetAnnotHandler()) {
        handler->OnDeselected(old);
        RaiseFieldEvent(reader, old, "fieldUnselected");
      }
    }
    if (old->focused) {
      IRF_AnnotHandler* handler = old->GetAnnotHandler();
      // On a refusal old has already lost its selection but keeps focused set, and annot is not
      // selected. Without a handler the focus is simply dropped.
      if (handler && !handler->OnKillFocus(old)) {
        // The handler keeps the focus: old stays current.
        currentAnnot = old;
        return 0;
      }
      old->focused = 0;
      RaiseFieldEvent(reader, old, "fieldKillFocus");
    }
  }
  currentAnnot = annot;
  if (annot) {
    annot->selected = 1;
    if (IRF_AnnotHandler* handler = annot->GetAnnotHandler()) {
      handler->OnSelected(annot);
      RaiseFieldEvent(reader, annot, "fieldSelected");
    }
  }
  if (!reader) return 0;
  reader->UpdateUIState();
  reader->UpdateToolState();
  return 0;
}
