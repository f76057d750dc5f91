// Undo and redo stacks of a document (the base of CRF_Document). Edits are
// IRF_UndoItem objects owned by the stacks; every push, undo and redo is
// announced before and after to the reader's undo-event handlers, so the form
// filler can commit the field being edited first. No depth limit. GUI thread.
#pragma once

#include <QList>
#include <initializer_list>

#include "engine/base/vl_widestring.h"

class CRF_Reader;

class IRF_UndoItem {
 public:
  virtual void Undo() = 0;
  virtual void Redo() = 0;
  virtual vl_widestring GetDescription() = 0;
  // Deletes the item.
  virtual void Release() = 0;
  virtual ~IRF_UndoItem() = default;
};

class IRF_UndoEventHandler {
 public:
  virtual ~IRF_UndoEventHandler() = default;
  virtual void OnBeforeUndo(IRF_UndoItem* item) = 0;
  virtual void OnAfterUndo(IRF_UndoItem* item) = 0;
  virtual void OnBeforeRedo(IRF_UndoItem* item) = 0;
  virtual void OnAfterRedo(IRF_UndoItem* item) = 0;
  virtual void OnBeforeAddUndo(IRF_UndoItem* item) {}
  virtual void OnAfterAddUndo(IRF_UndoItem* item) {}
};

class CRF_Undo {
 public:
  explicit CRF_Undo(CRF_Reader* reader) : undoReader(reader) {}
  // Releases every item of the undo stack, then of the redo stack, bottom to
  // top; the handlers are not told.
  virtual ~CRF_Undo();
  CRF_Undo(const CRF_Undo&) = delete;
  CRF_Undo& operator=(const CRF_Undo&) = delete;

  // Pushes the item (null is ignored) and releases every undone item.
  void AddUndoItem(IRF_UndoItem* item);
  void Undo();
  void Redo();
  // Takes the items the predicate picks off both stacks and releases them,
  // without telling the handlers (the form filler drops the typing steps of
  // an edit window that goes away). Inside Undo or Redo the item about to
  // run must not be picked.
  template <typename Pick>
  void ReleaseItemsIf(Pick pick) {
    for (QList<IRF_UndoItem*>* stack : {&undoStack, &redoStack}) {
      QList<IRF_UndoItem*> kept;
      for (IRF_UndoItem* item : *stack) {
        if (pick(item))
          item->Release();
        else
          kept.append(item);
      }
      stack->swap(kept);
    }
  }

  CRF_Reader* GetUndoReader() const { return undoReader; }
  const QList<IRF_UndoItem*>& GetUndoStack() const { return undoStack; }
  const QList<IRF_UndoItem*>& GetRedoStack() const { return redoStack; }

 private:
  template <typename Call>
  void Tell(Call call);

  CRF_Reader* undoReader = nullptr;
  QList<IRF_UndoItem*> undoStack;  // top is the last element
  QList<IRF_UndoItem*> redoStack;
};
