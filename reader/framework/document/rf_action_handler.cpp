/*
 * Carries out the actions a PDF attaches to its document, bookmarks, links and form fields. The
 * DoDocumentAction, DoFieldAction, DoBookmarkAction and DoLinkAction entry points each fill a
 * ChainContext and pass it to RunChain, which runs an action and then its sub-actions depth first.
 * Scripts go through RunInContext, which prepares the event that fits the chain's kind; other
 * types go to ExecuteAction, which uses the view, the reader, the form and media handlers or the
 * system. Whatever leaves for the system passes through the replaceable g_opener. The set of
 * visited action dictionaries ends chains that loop.
 */
#include "reader/framework/document/rf_action_handler.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QUrl>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_dest.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_name_tree.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_js_runtime.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/rf_system_handler.h"
#include "reader/framework/view/rf_doc_view.h"

namespace {

// These numbers are compared directly with pdf_action::get_type(), so they have to stay in step
// with it. Types that ExecuteAction has no case for, such as kGoToE and kSetOCGState, do nothing
// there and let the chain go on.
enum ActionType {
  kGoTo = 1, kGoToR = 2, kGoToE = 3, kLaunch = 4, kURI = 6, kSound = 7, kMovie = 8, kHide = 9, kNamed = 10,
  kSubmitForm = 11, kResetForm = 12, kImportData = 13, kJavaScript = 14, kSetOCGState = 15, kRendition = 16,
};

// Document scripts with these names are passed over in RunDocumentScript; DoDocumentJavaScript
// still returns true for them.
const char* const kSkippedScripts[] = {"!ADBE::0100_VersChkStrings", "!ADBE::0100_VersChkVars",
                                       "!ADBE::0200_VersChkCode_XFACheck"};

bool DefaultOpener(const QUrl& url) { return QDesktopServices::openUrl(url); }
// Never null, because RF_SetSystemOpener puts the default back when given none; callers therefore
// use it unchecked.
RF_SystemOpener g_opener = &DefaultOpener;

QString FromWide(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }

bool EndsWithPdf(const QString& text) { return text.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive); }

// Accepts a missing view or destination, so callers can pass on a failed lookup as it is.
void GoToArray(CRF_DocView* view, pdf_object_array* destination) {
  if (view && destination) view->GoToDestination(destination);
}

// A destination object of another document: an array, or a name or string
// looked up among its named destinations.
pdf_object_array* ResolveDest(pdf_document* document, pdf_object* dest) {
  // A remote action without a "D" entry arrives here with a null dest, and the opened document
  // then stays where it is.
  if (!document || !dest) return nullptr;
  if (pdf_object_array* array = pdf_as_array(dest)) return array;
  if (pdf_as_name(dest) || pdf_as_string(dest))
    return pdf_name_tree(document, "Dests").lookup_named_dest(document, pdf_object::get_string(dest));
  return nullptr;
}

// Runs one script in a fresh context of the document's runtime, under the
// document's lock; prime describes the event.
template <typename Prime>
void RunInContext(CRF_Document* document, const vl_widestring& script, Prime prime) {
  // An empty script or a null document ends here too, before the lock is taken or a context is
  // made.
  IRF_JSRuntime* runtime = document && !script.is_empty() ? document->GetScriptRuntime() : nullptr;
  if (!runtime) return;
  // Held for this one script only and released on return, so RunChain does not hold it when it
  // goes on to the next action.
  QMutexLocker locker(&document->lock);
  IRF_JSContext* context = runtime->NewEventContext();
  if (!context) return;
  // The event has to be set before the script runs, since the script reads it from this context.
  prime(context);
  vl_widestring error;
  // The error text is not passed on, so a script that fails does not by itself stop the chain.
  context->RunEventScript(script, error);
  // Each context obtained above is given back here, still under the lock; an early return added in
  // between would have to release it as well.
  runtime->ReleaseEventContext(context);
}

}  // namespace

void RF_SetSystemOpener(RF_SystemOpener opener) { g_opener = opener ? opener : &DefaultOpener; }

// Applies no check on scheme or file type; that is up to the caller. ExecuteAction and
// OpenLocalFile do their own checks and then call g_opener directly.
bool RF_OpenWithSystem(const QUrl& url) { return g_opener(url); }
bool RF_OpenWithSystem(const QString& path) { return !path.isEmpty() && g_opener(QUrl::fromLocalFile(path)); }

// Tells by name, permission or content whether opening the file could run it. One sign is enough;
// a file that is missing or unreadable is judged by what remains, so a missing "a.txt" gives false
// and a missing "a.sh" gives true.
bool RF_IsProgramFile(const QString& path) {
  static const char* const kProgramTypes[] = {"desktop", "sh",  "py",  "pl",  "jar", "appimage", "run", "bin", "exe",
                                              "com",     "bat", "cmd", "msi", "scr", "ps1",      "vbs", "js"};
  const QFileInfo info(path);
  // Only the last extension counts, in lower case: "report.pdf.EXE" gives "exe".
  const QString suffix = info.suffix().toLower();
  for (const char* type : kProgramTypes)
    if (suffix == QLatin1String(type)) return true;
  // isFile() is needed because folders normally carry the execute permission as well.
  if (info.isFile() && info.isExecutable()) return true;
  QFile file(path);
  if (file.open(QIODevice::ReadOnly)) {
    const QByteArray head = file.read(4);
    // The literal is split after \x7F because E is a hexadecimal digit and would otherwise be read
    // as part of the escape. Four bytes are enough for either mark.
    if (head.startsWith("\x7F" "ELF") || head.startsWith("#!")) return true;
  }
  return false;
}

// Creates the handler on first use and stores it in the application together with the function
// that deletes it, so callers must not delete it. Returns null while there is no application.
CRF_ActionHandler* RF_GetActionHandler() {
  CRF_App* app = RF_GetApp();
  if (!app) return nullptr;
  if (!app->GetActionHandler())
    app->SetActionHandler(new CRF_ActionHandler(app), [](CRF_ActionHandler* handler) { delete handler; });
  return app->GetActionHandler();
}

// ---- chains ----------------------------------------------------------------------

struct CRF_ActionHandler::ChainContext {
  Chain kind;
  CRF_Document* document;
  CRF_DocView* view;
  // A reference, so the caller's set grows as the chain runs. A caller that passes the same set to
  // several calls gets each action dictionary run at most once across them.
  RF_VisitedActions& visited;
  int trigger = 0;
  pdf_formfield* field = nullptr;
  // Must be set for Chain::Field, where RunChain dereferences it without a check; the other kinds
  // leave it null.
  CRF_FieldEventData* data = nullptr;
  pdf_bookmark* bookmark = nullptr;
};

// Returns false to stop the whole chain, not just one branch, because each level passes a false
// straight up. If A has sub-actions B and C, and B leads back to A, then A and B run once, the
// second visit to A returns false, and C never runs.
bool CRF_ActionHandler::RunChain(const pdf_action& action, ChainContext& context) {
  const pdf_object_dictionary* dict = action.get_dict();
  // Actions are recognised by the address of their dictionary, so two separate dictionaries with
  // equal content both run.
  if (!dict || context.visited.contains(dict)) return false;
  context.visited.append(dict);
  const int type = action.get_type();
  if (type == kJavaScript) {
    const vl_widestring script = action.get_javascript();
    if (!script.is_empty()) {
      switch (context.kind) {
        case Chain::Document:
          RunDocumentScript(context.document, vl_widestring(), script);
          break;
        case Chain::Bookmark:
          RunInContext(context.document, script,
                       [&](IRF_JSContext* js) { js->SetBookmarkMouseUpEvent(context.bookmark); });
          break;
        case Chain::Link:
          RunInContext(context.document, script, [&](IRF_JSContext* js) { js->SetLinkMouseUpEvent(context.document); });
          break;
        case Chain::Field: {
          // The script may delete or rename its field: remember what to
          // look for without touching the field afterwards.
          pdf_formfield* field = context.field;
          const vl_widestring name = field ? field->get_full_name() : vl_widestring();
          RunFieldJavaScript(context.document, field, context.trigger, *context.data, script);
          CRF_InterForm* form = context.document ? context.document->GetInterForm(0) : nullptr;
          pdf_interform* pdfForm = form ? form->GetPDFInterForm() : nullptr;
          // The field is looked up again under the name it had before the script; a field that was
          // renamed or deleted is normally not found there.
          pdf_formfield* found = pdfForm && pdfForm->count_fields(name) > 0 ? pdfForm->get_field(0, name) : nullptr;
          // Only the addresses are compared, because field may no longer exist. A null field also
          // ends the chain here: either nothing is found or what is found differs from it.
          if (!found || found != field) return false;
          if (pdf_formcontrol* control = context.data->control) {
            bool present = false;
            // The control may have gone while its field stayed, so it is searched for by address
            // among the field's present controls and not touched.
            for (int32_t i = 0; i < found->count_controls() && !present; ++i) present = found->get_control(i) == control;
            if (!present) return false;
          }
          break;
        }
      }
    }
  } else if (context.kind == Chain::Document) {
    // Only the action itself is left out; its sub-actions still run. A document action that jumps
    // to a page and is followed by a script skips the jump and runs the script.
    const bool skipped = type == kGoTo || type == kGoToR || type == kGoToE || type == kSubmitForm ||
                         type == kResetForm || type == kImportData || type == kSetOCGState;
    if (!skipped) ExecuteAction(action, context.document, context.view);
  } else if (!ExecuteAction(action, context.document, context.view) && context.kind == Chain::Field) {
    return false;
  }
  // Sub-actions run in order, each with its own sub-actions finished before the next one starts.
  for (int32_t i = 0; i < action.count_sub_actions(); ++i)
    if (!RunChain(action.get_sub_action(i), context)) return false;
  return true;
}

// Runs one named script and does not follow its sub-actions. True means that the action held a
// script, not that the script ran: a skipped name or a document without a runtime also gives true.
bool CRF_ActionHandler::DoDocumentJavaScript(const pdf_action& action, const vl_widestring& name,
                                             CRF_Document* document) {
  if (action.is_null() || action.get_type() != kJavaScript) return false;
  const vl_widestring script = action.get_javascript();
  if (script.is_empty()) return false;
  RunDocumentScript(document, name, script);
  return true;
}

bool CRF_ActionHandler::DoDocumentAction(const pdf_action& action, CRF_Document* document, CRF_DocView* view,
                                         RF_VisitedActions& visited) {
  ChainContext context{Chain::Document, document, view, visited};
  return RunChain(action, context);
}

bool CRF_ActionHandler::DoFieldAction(const pdf_action& action, int trigger, CRF_Document* document,
                                      CRF_DocView* view, pdf_formfield* field, CRF_FieldEventData& data) {
  // A new set for each call, so the same action can run again at the field's next event. The other
  // chain entry points take the set from their caller.
  RF_VisitedActions visited;
  ChainContext context{Chain::Field, document, view, visited};
  context.trigger = trigger;
  context.field = field;
  context.data = &data;
  return RunChain(action, context);
}

bool CRF_ActionHandler::DoBookmarkAction(const pdf_action& action, CRF_Document* document, CRF_DocView* view,
                                         pdf_bookmark* bookmark, RF_VisitedActions& visited) {
  ChainContext context{Chain::Bookmark, document, view, visited};
  context.bookmark = bookmark;
  return RunChain(action, context);
}

bool CRF_ActionHandler::DoLinkAction(const pdf_action& action, CRF_Document* document, CRF_DocView* view,
                                     RF_VisitedActions& visited) {
  ChainContext context{Chain::Link, document, view, visited};
  return RunChain(action, context);
}

// ---- scripts -------------------------------------------------------------------------

void CRF_ActionHandler::RunDocumentScript(CRF_Document* document, const vl_widestring& name,
                                          const vl_widestring& script) {
  // Scripts that come through RunChain are given no name, so this list concerns those from
  // DoDocumentJavaScript.
  for (const char* skipped : kSkippedScripts)
    if (name.equals_ascii(skipped)) return;
  RunInContext(document, script, [&](IRF_JSContext* js) { js->SetDocOpenEvent(document, name); });
}

bool CRF_ActionHandler::RunFieldJavaScript(CRF_Document* document, pdf_formfield* field, int trigger,
                                           CRF_FieldEventData& data, const vl_widestring& script) {
  // The trigger number selects the event the script sees. A number without a case still runs the
  // script, only with no event set. The result is false in every case and RunChain ignores it.
  RunInContext(document, script, [&](IRF_JSContext* js) {
    switch (trigger) {
      case 0:
        js->SetFieldMouseEnterEvent(data.modifier, data.shift, field);
        break;
      case 1:
        js->SetFieldMouseExitEvent(data.modifier, data.shift, field);
        break;
      case 2:
        js->SetFieldMouseDownEvent(false, false, field);
        break;
      case 3:
        js->SetFieldMouseUpEvent(false, false, field, data.value);
        break;
      case 4:
        js->SetFieldFocusEvent(false, false, field, data.value);
        break;
      case 5:
        js->SetFieldBlurEvent(false, false, field, data.value);
        break;
      case 12:
        js->SetFieldKeystrokeEvent(data.change, data.changeEx, data.keyDown, data.modifier, data.selEnd,
                                   data.selStart, data.shift, field, data.value, data.willCommit, data.fieldFull,
                                   data.rc);
        break;
      case 14:
        // The script decides through the event's return code.
        js->SetFieldValidateEvent(data.change, data.changeEx, data.keyDown, data.modifier, data.shift, field,
                                  data.value, data.rc);
        break;
      default:
        break;
    }
  });
  return false;
}

// ---- single actions ----------------------------------------------------------------------

void CRF_ActionHandler::Warn(CRF_Document* document, const char* text) {
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  RF_CoreWarning(reader, QCoreApplication::translate("CRF_ActionHandler", "Prompt"),
                 QCoreApplication::translate("CRF_ActionHandler", text));
}

// A file path of an action as a local path: separators of either kind, and a
// relative path taken beside the document.
QString ResolveLocalPath(const QString& rawPath, CRF_Document* document) {
  if (rawPath.isEmpty()) return QString();
  QString path = rawPath;
  path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  // For a document at /docs/visit.pdf, "..\forms\a.doc" becomes "../forms/a.doc", then
  // "/docs/../forms/a.doc", and cleanPath makes it "/forms/a.doc". If the document has no path
  // yet, the result stays relative.
  if (QFileInfo(path).isRelative() && document && !document->path.is_empty())
    path = QFileInfo(FromWide(document->path)).absoluteDir().filePath(path);
  return QDir::cleanPath(path);
}

bool CRF_ActionHandler::OpenLocalFile(const QString& rawPath, CRF_Document* document) {
  const QString path = ResolveLocalPath(rawPath, document);
  if (path.isEmpty()) return false;
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  // PDFs open in the reader itself, before the checks below, so whether the file exists is left to
  // OpenFile. Without a reader the call fails.
  if (EndsWithPdf(path)) return reader && reader->OpenFile(path, 0) != 0;
  const QFileInfo info(path);
  // Anything else goes to the system only if it is an existing regular file and not a program.
  if (!info.exists() || !info.isFile() || RF_IsProgramFile(path)) return false;
  return g_opener(QUrl::fromLocalFile(info.absoluteFilePath()));
}

// The result tells whether a chain may go on, not whether the action worked: a failed launch warns
// the user and still returns true. False can come only from DoNamedAction, and only field chains
// stop at it.
bool CRF_ActionHandler::ExecuteAction(const pdf_action& action, CRF_Document* document, CRF_DocView* view) {
  pdf_document* pdfDocument = document ? document->GetPDFDocument() : nullptr;
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  switch (action.get_type()) {
    case kGoTo:
      if (view) GoToArray(view, action.get_dest(pdfDocument).get_array());
      return true;
    case kGoToR: {
      const QString path = ResolveLocalPath(FromWide(action.get_file_path()), document);
      // A target that is not a PDF, or that does not open, is dropped without a warning, unlike a
      // launch action.
      if (!EndsWithPdf(path) || !reader || reader->OpenFile(path, 0) == 0) return true;
      // After a successful OpenFile the reader's current document is taken as the target, and a
      // named destination is looked up in that document, not in the one holding the action.
      CRF_Document* opened = reader->GetCurrentDocument();
      if (opened && opened->GetDocView())
        GoToArray(opened->GetDocView(),
                  ResolveDest(opened->GetPDFDocument(), pdf_object_dictionary::get_element_value(action.get_dict(), "D")));
      return true;
    }
    case kLaunch: {
      const QString path = FromWide(action.get_file_path());
      if (!OpenLocalFile(path, document)) Warn(document, "Open File Failed");
      return true;
    }
    case kURI: {
      const vl_bytestring bytes = action.get_uri(pdfDocument);
      const QString uri = QString::fromLocal8Bit(bytes.c_str(), bytes.get_length()).trimmed();
      // Only the end of the text is tested, so an address with a query after ".pdf" goes on to the
      // system instead. A file: address is left to OpenLocalFile below, which also sends PDFs to
      // the reader.
      if (EndsWithPdf(uri) && reader && !uri.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        reader->OpenURL(uri);
        return true;
      }
      // Fills in a scheme where the text has none, so a bare host name becomes an http address and
      // passes the test below.
      const QUrl url = QUrl::fromUserInput(uri);
      const QString scheme = url.scheme().toLower();
      bool opened = false;
      // Only the web and mail open in the system; files as launch paths;
      // any other scheme could start an arbitrary program.
      if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                            scheme == QLatin1String("mailto")))
        opened = g_opener(url);
      else if (url.isValid() && scheme == QLatin1String("file"))
        opened = OpenLocalFile(url.toLocalFile(), document);
      // Reached by refused schemes, invalid addresses and failed opens alike.
      if (!opened) Warn(document, "Open Url Failed");
      return true;
    }
    case kHide:
      // The form and media handlers are optional; without one, the actions meant for it do nothing
      // and the chain continues.
      if (formActionHandler) formActionHandler->Hide(action, document);
      return true;
    case kSubmitForm:
      if (formActionHandler) formActionHandler->SubmitForm(action, document, view);
      return true;
    case kResetForm:
      if (formActionHandler) formActionHandler->ResetForm(action, document);
      return true;
    case kImportData:
      if (formActionHandler) formActionHandler->ImportData(action, document, view);
      return true;
    case kSound:
      if (mediaHandler) mediaHandler->Sound(action, document, view);
      return true;
    case kMovie:
      if (mediaHandler) mediaHandler->Movie(action, document, view);
      return true;
    case kRendition:
      if (mediaHandler) mediaHandler->Rendition(action, document, view);
      return true;
    case kNamed:
      return DoNamedAction(action, document);
    default:
      return true;
  }
}

bool CRF_ActionHandler::DoNamedAction(const pdf_action& action, CRF_Document* document) {
  // Uses the document's own view, not the one given to ExecuteAction; without a view the action
  // fails.
  CRF_DocView* view = document ? document->GetDocView() : nullptr;
  if (!view) return false;
  const vl_bytestring name = pdf_object_dictionary::get_string(action.get_dict(), "N");
  const vl_bytestring_view n = name.view();
  if (n == vl_bytestring_view("FirstPage")) {
    view->GoToFirstPage();
  } else if (n == vl_bytestring_view("PrevPage")) {
    view->GoToPreviousPage();
  } else if (n == vl_bytestring_view("NextPage")) {
    view->GoToNextPage();
  } else if (n == vl_bytestring_view("LastPage")) {
    view->GoToLastPage();
  } else if (n == vl_bytestring_view("GoBack")) {
    view->GoBack();
  } else if (n == vl_bytestring_view("Print")) {
    view->Print();
  } else if (n == vl_bytestring_view("Quit")) {
    // Leaves full-screen mode; the reader stays open.
    if (CRF_Reader* reader = document->GetReader()) reader->SetFullScreen(false);
  } else {
    // Any other name is tried as a named destination of this document. If there is none, the false
    // returned here ends a field's chain, while other chains carry on.
    pdf_document* pdfDocument = document->GetPDFDocument();
    pdf_object_array* dest =
        pdfDocument ? pdf_name_tree(pdfDocument, "Dests").lookup_named_dest(pdfDocument, name) : nullptr;
    return dest && view->GoToDestination(dest);
  }
  return true;
}
