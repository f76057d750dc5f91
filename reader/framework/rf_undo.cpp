#include "reader/framework/rf_undo.h"

#include "reader/framework/rf_reader.h"

template <typename Call>
void CRF_Undo::Tell(Call call) {
  if (!undoReader) return;
  // A copy: a handler may remove itself while it is told.
  const QList<IRF_UndoEventHandler*> handlers = undoReader->undoEventHandlers;
  for (IRF_UndoEventHandler* handler : handlers)
    if (handler) call(handler);
}

CRF_Undo::~CRF_Undo() {
  for (IRF_UndoItem* item : undoStack) item->Release();
  for (IRF_UndoItem* item : redoStack) item->Release();
}

void CRF_Undo::AddUndoItem(IRF_UndoItem* item) {
  if (!item) return;
  Tell([item](IRF_UndoEventHandler* h) { h->OnBeforeAddUndo(item); });
  undoStack.append(item);
  QList<IRF_UndoItem*> undone;
  undone.swap(redoStack);
  for (IRF_UndoItem* old : undone) old->Release();
  Tell([item](IRF_UndoEventHandler* h) { h->OnAfterAddUndo(item); });
}

void CRF_Undo::Undo() {
  if (undoStack.isEmpty()) return;
  IRF_UndoItem* item = undoStack.last();
  Tell([item](IRF_UndoEventHandler* h) { h->OnBeforeUndo(item); });
  // Popped before it runs: an item that adds an undo item empties the redo
  // stack without touching itself.
  undoStack.removeOne(item);
  item->Undo();
  redoStack.append(item);
  Tell([item](IRF_UndoEventHandler* h) { h->OnAfterUndo(item); });
}

void CRF_Undo::Redo() {
  if (redoStack.isEmpty()) return;
  IRF_UndoItem* item = redoStack.last();
  Tell([item](IRF_UndoEventHandler* h) { h->OnBeforeRedo(item); });
  // A handler that committed an edit has released the redo stack with it.
  if (!redoStack.removeOne(item)) return;
  item->Redo();
  undoStack.append(item);
  Tell([item](IRF_UndoEventHandler* h) { h->OnAfterRedo(item); });
}
