// One open document of a reader. Here: what the reader core needs of it (its
// undo stacks, its own tool and annotation handlers, its script runtime and
// the recursive lock scripts run under); the document layer adds the rest.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QRecursiveMutex>

#include "reader/framework/rf_undo.h"

class CRF_Reader;
class IRF_AnnotHandler;
class IRF_JSRuntime;
class IRF_ToolHandler;

class CRF_Document : public CRF_Undo {
 public:
  explicit CRF_Document(CRF_Reader* reader);
  // Deletes its handlers and hands its script runtime back to the
  // application's factory.
  ~CRF_Document() override;

  CRF_Reader* GetReader() const { return GetUndoReader(); }

  // Filled by CRF_Reader::AddDocHandlers; owned.
  QMap<QByteArray, IRF_ToolHandler*> toolHandlers;
  QMap<QByteArray, IRF_AnnotHandler*> annotHandlers;
  // Made on first use through the application's runtime factory.
  IRF_JSRuntime* jsRuntime = nullptr;
  // Every script of the document runs under it.
  QRecursiveMutex lock;
};
