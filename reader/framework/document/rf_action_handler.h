// The process's one action handler: walks a PDF action and its "Next"
// chain with cycles broken, runs JavaScript actions in the document's script
// engine with the event of their trigger, navigates for go-to and named
// actions, and opens launch, remote go-to and URI targets safely: PDF files
// in the reader, documents with the system's default application, and
// nothing that would run as a program. GUI thread.
#pragma once

#include <QList>
#include <QString>

#include "engine/base/vl_widestring.h"
#include "engine/pdf/pdf_action.h"

class QUrl;
class CRF_App;
class CRF_DocView;
class CRF_Document;
class pdf_bookmark;
class pdf_formcontrol;
class pdf_formfield;
struct pdf_object_dictionary;

// The action dictionaries already run in one chain.
using RF_VisitedActions = QList<const pdf_object_dictionary*>;

// Hide, submit, reset and import actions; never installed here.
class IRF_FormActionHandler {
 public:
  virtual ~IRF_FormActionHandler() = default;
  virtual void Hide(const pdf_action& action, CRF_Document* document) = 0;
  virtual void SubmitForm(const pdf_action& action, CRF_Document* document, CRF_DocView* view) = 0;
  virtual void ResetForm(const pdf_action& action, CRF_Document* document) = 0;
  virtual void ImportData(const pdf_action& action, CRF_Document* document, CRF_DocView* view) = 0;
};

// Rendition, sound and movie actions; never installed here.
class IRF_MediaHandler {
 public:
  virtual ~IRF_MediaHandler() = default;
  virtual void Rendition(const pdf_action& action, CRF_Document* document, CRF_DocView* view) = 0;
  virtual void Sound(const pdf_action& action, CRF_Document* document, CRF_DocView* view) = 0;
  virtual void Movie(const pdf_action& action, CRF_Document* document, CRF_DocView* view) = 0;
};

// What a field event carries into and out of its script.
struct CRF_FieldEventData {
  bool modifier = false;
  bool shift = false;
  bool keyDown = false;
  bool willCommit = false;
  bool fieldFull = false;
  vl_widestring change;
  vl_widestring changeEx;
  vl_widestring value;
  int selStart = 0;
  int selEnd = 0;
  bool rc = true;
  // The control the event came from (null: any control of the field).
  pdf_formcontrol* control = nullptr;
};

class CRF_ActionHandler {
 public:
  explicit CRF_ActionHandler(CRF_App* owner) : app(owner) {}
  virtual ~CRF_ActionHandler() = default;
  CRF_ActionHandler(const CRF_ActionHandler&) = delete;
  CRF_ActionHandler& operator=(const CRF_ActionHandler&) = delete;

  // A JavaScript action with a script runs as the named document script; true then.
  bool DoDocumentJavaScript(const pdf_action& action, const vl_widestring& name, CRF_Document* document);
  // Document triggers: scripts and non-navigating actions.
  bool DoDocumentAction(const pdf_action& action, CRF_Document* document, CRF_DocView* view,
                        RF_VisitedActions& visited);
  // Field triggers; stops when a script took the field or its control away.
  bool DoFieldAction(const pdf_action& action, int trigger, CRF_Document* document, CRF_DocView* view,
                     pdf_formfield* field, CRF_FieldEventData& data);
  bool DoBookmarkAction(const pdf_action& action, CRF_Document* document, CRF_DocView* view, pdf_bookmark* bookmark,
                        RF_VisitedActions& visited);
  bool DoLinkAction(const pdf_action& action, CRF_Document* document, CRF_DocView* view, RF_VisitedActions& visited);
  void RunDocumentScript(CRF_Document* document, const vl_widestring& name, const vl_widestring& script);
  // Always false: the outcome is in the event data.
  bool RunFieldJavaScript(CRF_Document* document, pdf_formfield* field, int trigger, CRF_FieldEventData& data,
                          const vl_widestring& script);
  bool ExecuteAction(const pdf_action& action, CRF_Document* document, CRF_DocView* view);
  bool DoNamedAction(const pdf_action& action, CRF_Document* document);

  CRF_App* app = nullptr;
  IRF_FormActionHandler* formActionHandler = nullptr;
  IRF_MediaHandler* mediaHandler = nullptr;

 private:
  enum class Chain { Document, Field, Bookmark, Link };
  struct ChainContext;
  bool RunChain(const pdf_action& action, ChainContext& context);
  // Opens a local file: PDF in the reader, a document with the system;
  // false for a program or a failure.
  bool OpenLocalFile(const QString& path, CRF_Document* document);
  void Warn(CRF_Document* document, const char* text);
};

// The application's handler, made on first use (null without application).
CRF_ActionHandler* RF_GetActionHandler();

// Whether opening the file would run a program: the executable bit, an ELF
// or "#!" header, or a program or script type.
bool RF_IsProgramFile(const QString& path);

// How documents and URLs reach the system's default application; tests
// install a recording one so that nothing is started.
using RF_SystemOpener = bool (*)(const QUrl& url);
void RF_SetSystemOpener(RF_SystemOpener opener);
// Asks the system's default application to open the URL (through the
// installed opener); false when it refused.
bool RF_OpenWithSystem(const QUrl& url);
// Shows a local file with the desktop's program for its type, through the
// installed opener: no shell, no waiting.
bool RF_OpenWithSystem(const QString& path);
