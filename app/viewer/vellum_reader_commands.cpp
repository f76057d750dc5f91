// The reader window's slots, its framework callbacks (sub-window state,
// layout values, alerts, field script entries), its commands by name and
// the action states that follow the current frame.
#include "app/viewer/vellum_reader.h"

#include <json/json.h>
#include <mutex>

#include <QMessageBox>
#include <QFileInfo>
#include <QDir>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>
#include <memory>

#include "app/viewer/vellum_annot_setting_dialog.h"
#include "app/viewer/vellum_document_properties_dlg.h"
#include "app/viewer/vellum_events.h"
#include "app/viewer/vellum_navigate_bar.h"
#include "app/viewer/vellum_pdf_view.h"
#include "app/viewer/vellum_pdf_viewer.h"
#include "app/viewer/zor_about_dialog.h"
#include "engine/pdf/pdf_document.h"
#include "reader/framework/widgets/system/rf_dialogs.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_log_scramble.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/records/autosave/rf_auto_save_store.h"
#include "reader/framework/widgets/dialogs/cmw_host_window.h"

namespace {

// Ties the reader window's actions, command names and script callbacks to the current frame, its
// document and its view. Slots act on the view or on the document's tool handler, while
// PostCommand only queues a name for later. State flows back through UpdateUIState,
// UpdateActionStates and UpdateToolState. Since checking an action in code fires its toggled slot,
// the tool and zoom slots compare with the present state first, which keeps a refresh from acting
// on the document. The script entries belong to dataSpec, are shared between threads and are read
// and written under its mutex.
VellumSignatureSettingsFactory g_signatureSettings = nullptr;

// Both string types hold UTF-16, so the code units go over unchanged; the length counts code
// units, and a character outside the basic plane counts as two.
vl_widestring ToWide(const QString& text) {
  return vl_widestring::construct(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
}

QString FromWide(const vl_widestring& text) {
  return QString::fromUtf16(text.c_str(), static_cast<int>(text.get_length()));
}

// jsoncpp keeps its texts as UTF-8, so script texts pass through QString on their way into and out
// of JSON.
std::string Utf8(const vl_widestring& text) { return FromWide(text).toStdString(); }
vl_widestring FromUtf8(const std::string& text) { return ToWide(QString::fromStdString(text)); }

// A copy with a buffer of its own.
vl_widestring OwnCopy(const vl_widestring& text) { return vl_widestring::construct(text.c_str(), text.get_length()); }

// Integers as they are, reals truncated, texts by their leading digits,
// booleans 0 or 1, anything else 0.

int32_t LenientInt(const Json::Value& value) {
  switch (value.type()) {
    // Read at full width and then cast, because asInt fails on a value outside 32 bits; here
    // 4294967297 keeps its low 32 bits and becomes 1.
    case Json::intValue: return static_cast<int32_t>(value.asLargestInt());
    case Json::uintValue: return static_cast<int32_t>(value.asLargestUInt());
    case Json::realValue: return static_cast<int32_t>(value.asDouble());
    case Json::booleanValue: return value.asBool() ? 1 : 0;
    case Json::stringValue: {
      const std::string text = value.asString();
      size_t i = 0;
      bool negative = false;
      // One sign at most is consumed and blanks are not skipped: "-12px" gives -12, " 12" gives 0,
      // and so does a text without leading digits.
      if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
      int64_t number = 0;
      for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        number = number * 10 + (text[i] - '0');
        // Leaving the loop just past INT32_MAX keeps the 64-bit number from overflowing on a long
        // row of digits; it can reach 21474836479 at most.
        if (number > INT32_MAX) break;
      }
      return static_cast<int32_t>(negative ? -number : number);
    }
    default: return 0;
  }
}

// The action is a pointer to a member of the generated UI class, so the tables can be constant and
// shared; it becomes a real action only together with a window's ui object, as ui.*row.action.
struct CommandRow {
  const char* name;
  QAction* Ui_vellumReader::*action;
};

// The names the outside uses for the window's actions: IsToolVisible and SetToolVisible find an
// action through this table. Names must be unique, because a second row with the same name would
// replace the first when the map is filled.
const CommandRow kCommands[] = {
    {"open", &Ui_vellumReader::actionFile_Open},
    {"save", &Ui_vellumReader::actionFile_Save},
    {"save_as", &Ui_vellumReader::actionFile_SaveAs},
    {"close", &Ui_vellumReader::actionFile_Close},
    {"signature_panel", &Ui_vellumReader::actionSignature_Panel},
    {"print", &Ui_vellumReader::actionFile_Print},
    {"email", &Ui_vellumReader::actionFile_Email},
    {"search", &Ui_vellumReader::actionFile_Search},
    {"properties", &Ui_vellumReader::actionFile_Properties},
    {"fullscreen", &Ui_vellumReader::actionPageDisplay_FullScreen},
    {"single_page_continuous", &Ui_vellumReader::actionPageDisplay_SinglePageContinuous},
    {"single_page", &Ui_vellumReader::actionPageDisplay_SinglePage},
    {"double_page", &Ui_vellumReader::actionPageDisplay_TwoUp},
    {"double_page_continuous", &Ui_vellumReader::actionPageDisplay_TwoUpContinuous},
    {"split_view", &Ui_vellumReader::actionSplitView},
    {"counterclockwise", &Ui_vellumReader::actionPageDisplay_RotateCounterclockwise},
    {"clockwise", &Ui_vellumReader::actionPageDisplay_RotateClockwise},
    {"first_page", &Ui_vellumReader::actionPageNavigation_FirstPage},
    {"previous_page", &Ui_vellumReader::actionPageNavigation_PreviousPage},
    {"next_page", &Ui_vellumReader::actionPageNavigation_NextPage},
    {"last_page", &Ui_vellumReader::actionPageNavigation_LastPage},
    {"previous_view", &Ui_vellumReader::actionPageNavigation_PreviousView},
    {"next_view", &Ui_vellumReader::actionPageNavigation_NextView},
    {"goto_page", &Ui_vellumReader::actionPageNavigation_GotoPage},
    {"tool_select", &Ui_vellumReader::actionSelectZoom_SelectTool},
    {"tool_hand", &Ui_vellumReader::actionSelectZoom_HandTool},
    {"tool_object_view", &Ui_vellumReader::actionObjectView},
    {"tool_handwriting", &Ui_vellumReader::actionHandwriting},
    {"tool_ocr", &Ui_vellumReader::actionCameraOCR},
    {"zoom_out", &Ui_vellumReader::actionSelectZoom_ZoomOut},
    {"external_custom", &Ui_vellumReader::actionExternalCustom},
    {"external_back", &Ui_vellumReader::actionExternalBack},
    {"zoom_in", &Ui_vellumReader::actionSelectZoom_ZoomIn},
    {"zoom_to", &Ui_vellumReader::actionSelectZoom_ZoomTo},
    {"fit_actual", &Ui_vellumReader::actionSelectZoom_ActualSize},
    {"fit_width", &Ui_vellumReader::actionSelectZoom_FitWidth},
    {"fit_height", &Ui_vellumReader::actionSelectZoom_FitHeight},
    {"fit_page", &Ui_vellumReader::actionSelectZoom_FitPage},
    {"tool_loupe", &Ui_vellumReader::actionSelectZoom_LoupeTool},
    {"tool_snapshot", &Ui_vellumReader::actionSelectZoom_SnapshotTool},
    {"find_text", &Ui_vellumReader::actionFind_FindText},
    {"rulers", &Ui_vellumReader::actionView_Rulers},
    {"about", &Ui_vellumReader::actionHelp_About},
    {"dict_panel", &Ui_vellumReader::actionNavigate_Dictionary},
    {"tool_sign", &Ui_vellumReader::actionSignature_Sign},
    {"tool_review", &Ui_vellumReader::actionSignature_Review},
    {"tool_certify", &Ui_vellumReader::actionSignature_Certify},
    {"tool_seal", &Ui_vellumReader::actionSignature_Seal},
    {"tool_line", &Ui_vellumReader::actionAnnotTool_Line},
    {"tool_arrow", &Ui_vellumReader::actionAnnotTool_Arrow},
    {"tool_square", &Ui_vellumReader::actionAnnotTool_Square},
    {"tool_circle", &Ui_vellumReader::actionAnnotTool_Circle},
    {"tool_textbox", &Ui_vellumReader::actionAnnotTool_Textbox},
    {"tool_callout", &Ui_vellumReader::actionAnnotTool_Callout},
    {"tool_mark", &Ui_vellumReader::actionAnnotTool_Mark},
    {"tool_caret", &Ui_vellumReader::actionAnnotTool_Caret},
    {"tool_replace", &Ui_vellumReader::actionAnnotTool_Replace},
    {"tool_strikeout", &Ui_vellumReader::actionAnnotTool_Strikeout},
    {"tool_underline", &Ui_vellumReader::actionAnnotTool_Underline},
    {"tool_highlight", &Ui_vellumReader::actionAnnotTool_Highlight},
    {"tool_ink", &Ui_vellumReader::actionAnnotTool_Ink},
    {"tool_field_check", &Ui_vellumReader::actionFieldCheck},
    {"export_all_versions", &Ui_vellumReader::actionExportAllVersions},
    {"export_text_pdf", &Ui_vellumReader::actionExportTextPDF},
};

// Active tool name to the action it checks.
const CommandRow kToolActions[] = {
    {"tool_snapshot", &Ui_vellumReader::actionSelectZoom_SnapshotTool},
    {"tool_select", &Ui_vellumReader::actionSelectZoom_SelectTool},
    {"tool_object_view", &Ui_vellumReader::actionObjectView},
    {"tool_sign", &Ui_vellumReader::actionSignature_Sign},
    {"tool_review", &Ui_vellumReader::actionSignature_Review},
    {"tool_certify", &Ui_vellumReader::actionSignature_Certify},
    {"tool_line", &Ui_vellumReader::actionAnnotTool_Line},
    {"tool_arrow", &Ui_vellumReader::actionAnnotTool_Arrow},
    {"tool_square", &Ui_vellumReader::actionAnnotTool_Square},
    {"tool_circle", &Ui_vellumReader::actionAnnotTool_Circle},
    {"tool_textbox", &Ui_vellumReader::actionAnnotTool_Textbox},
    {"tool_callout", &Ui_vellumReader::actionAnnotTool_Callout},
    {"tool_mark", &Ui_vellumReader::actionAnnotTool_Mark},
    {"tool_caret", &Ui_vellumReader::actionAnnotTool_Caret},
    {"tool_replace", &Ui_vellumReader::actionAnnotTool_Replace},
    {"tool_strikeout", &Ui_vellumReader::actionAnnotTool_Strikeout},
    {"tool_underline", &Ui_vellumReader::actionAnnotTool_Underline},
    {"tool_highlight", &Ui_vellumReader::actionAnnotTool_Highlight},
    {"tool_ink", &Ui_vellumReader::actionAnnotTool_Ink},
    {"tool_field_check", &Ui_vellumReader::actionFieldCheck},
};

}  // namespace

// Until a factory is set, the signature settings command does nothing.
void VellumSetSignatureSettingsFactory(VellumSignatureSettingsFactory factory) { g_signatureSettings = factory; }

// Finds the document by its frame. Null comes back without a current viewer and also when no
// listed document belongs to that viewer, so callers have to test the result even if they know a
// viewer is there.
CRF_Document* VellumReader::CurrentFrameDocument() const {
  if (!m_currentViewer) return nullptr;
  for (CRF_Document* document : documents)
    if (document->frame == m_currentViewer) return document;
  return nullptr;
}

// ---- commands by name -------------------------------------------------------------------------

const QMap<QString, QAction*>& VellumReader::GetCommandMap() {
  // Filled once on first use and not refreshed afterwards, so ui must be set up before the first
  // lookup; action pointers taken earlier would stay in the map.
  if (m_commandMap.isEmpty())
    for (const CommandRow& row : kCommands) m_commandMap.insert(QString::fromLatin1(row.name), ui.*row.action);
  return m_commandMap;
}

bool VellumReader::PostCommand(const QString& command) {
  // Always through the event loop: the action runs on the GUI thread once
  // the caller (a script, a worker) has returned.
  VellumPostEvent(this, new CRF_CommandEvent(command));
  // True says only that the command was queued. An unknown name gets the same answer, as nothing
  // is looked up here.
  return true;
}

namespace {
// Four toolbar entries hold widgets and are missing from kCommands. Their visibility has to go
// through the action, because a toolbar governs its widgets by their actions. Null sends the
// callers on to the command map.
QAction* WidgetEntry(VellumReader* window, const QString& name) {
  if (name == QLatin1String("zoom_combox")) return window->ZoomAction();
  if (name == QLatin1String("pagemode_button")) return window->PageDisplayAction();
  if (name == QLatin1String("pagenumber_edit")) return window->PageNumberAction();
  if (name == QLatin1String("annot_button")) return window->AnnotToolAction();
  return nullptr;
}
}  // namespace

bool VellumReader::IsToolVisible(const QString& name) {
  QAction* action = WidgetEntry(this, name);
  if (!action) action = GetCommandMap().value(name, nullptr);
  // This is the action's own setting: an entry counts as visible even while the toolbar around it
  // is hidden. An unknown name gives false, the same as a hidden entry.
  return action && action->isVisible();
}

bool VellumReader::SetToolVisible(const QString& name, bool visible) {
  QAction* action = WidgetEntry(this, name);
  if (!action) action = GetCommandMap().value(name, nullptr);
  // False is reserved for an unknown name; setting the visibility an entry already has still
  // returns true.
  if (!action) return false;
  action->setVisible(visible);
  TidyToolBarSeparators();
  return true;
}

// ---- action and tool states -------------------------------------------------------------------

void VellumReader::UpdateActionStates() {
  // Unlike UpdateUIState this also does its work without a document, so it is the call that greys
  // the window and resets the zoom and page boxes once no document is left.
  CRF_Document* document = CurrentFrameDocument();
  const bool d = document != nullptr;
  if (!d) {
    m_ZoomEditbox->setText(QStringLiteral("100%"));
    m_PageNumberEdit->setText(QStringLiteral("0"));
    m_pageCountLabel->setText(QStringLiteral("/0"));
  }
  for (QWidget* widget : {static_cast<QWidget*>(m_ZoomEditbox), static_cast<QWidget*>(m_zoomButton),
                          static_cast<QWidget*>(m_PageNumberEdit), static_cast<QWidget*>(m_pageCountLabel)})
    widget->setEnabled(d);
  pdf_document* pdf = d ? document->GetPDFDocument() : nullptr;
  // True without a PDF object too, so only a nonzero file status holds the annotation tools back.
  const bool noFileStatus = !pdf || pdf->get_file_status() == 0;
  // The tests below use the PDF permission flags: 4 allows printing, 0x20 allows annotations. With
  // 0x24 both pass, with 0x04 only printing does, and no document gives 0, which allows neither.
  const uint32_t bits = d ? document->GetPermissions() : 0;
  const bool ready = d && document->ready;
  const bool annotate = d && editAnnotPermission && noFileStatus && ready && (bits & 0x20);
  // Unlike annotate this does not wait for ready, so the mark tool can come alive while the other
  // annotation tools are still grey.
  const bool mark = d && markPermission && noFileStatus && (bits & 0x20);
  ui.actionFile_Open->setEnabled(true);
  // Opening a file and the seal do not depend on a document and stay available in an empty window.
  ui.actionSignature_Seal->setEnabled(true);
  for (QAction* action :
       {ui.actionFile_Save, ui.actionFile_SaveAs, ui.actionFile_Close, ui.actionFile_Email, ui.actionFile_Search,
        ui.actionFile_Properties, ui.actionPageDisplay_FullScreen, ui.actionPageDisplay_SinglePageContinuous,
        ui.actionPageDisplay_SinglePage, ui.actionPageDisplay_TwoUp, ui.actionPageDisplay_TwoUpContinuous,
        ui.actionSplitView, ui.actionPageDisplay_RotateCounterclockwise, ui.actionPageDisplay_RotateClockwise,
        ui.actionPageNavigation_GotoPage, ui.actionSelectZoom_SelectTool, ui.actionSelectZoom_HandTool,
        ui.actionObjectView, ui.actionSelectZoom_ZoomOut, ui.actionSelectZoom_ZoomIn, ui.actionSelectZoom_ZoomTo,
        ui.actionSelectZoom_ActualSize, ui.actionSelectZoom_FitWidth, ui.actionSelectZoom_FitHeight,
        ui.actionSelectZoom_FitPage, ui.actionSelectZoom_LoupeTool, ui.actionSelectZoom_SnapshotTool,
        ui.actionFind_FindText, ui.actionView_Rulers, ui.actionHandwriting, ui.actionNavigate_Dictionary,
        ui.actionSignature_Panel, ui.actionExportAllText, ui.actionExportAllVersions, ui.actionExportTextPDF})
    action->setEnabled(d);
  // Four conditions must hold together: a document, the window's own print switch, a finished
  // opening and the document's permission.
  ui.actionFile_Print->setEnabled(d && enablePrint && ready && (bits & 4));
  // A null view switches off all six navigation actions below, since each test starts with the
  // view.
  CRF_DocView* view = m_currentViewer && d ? m_currentViewer->GetCurrentDocView() : nullptr;
  ui.actionPageNavigation_FirstPage->setEnabled(view && !view->IsFirstPage());
  ui.actionPageNavigation_LastPage->setEnabled(view && !view->IsLastPage());
  ui.actionPageNavigation_PreviousPage->setEnabled(view && view->HasPreviousPage());
  ui.actionPageNavigation_NextPage->setEnabled(view && view->HasNextPage());
  ui.actionPageNavigation_PreviousView->setEnabled(view && view->CanGoBack());
  ui.actionPageNavigation_NextView->setEnabled(view && view->CanGoForward());
  const bool canSign = d && document->IsChangeAllowed();
  ui.actionSignature_Sign->setEnabled(canSign);
  ui.actionSignature_Review->setEnabled(canSign);
  ui.actionSignature_Certify->setEnabled(d && document->IsCertifyingAllowed());
  // The answer can depend on the focused field, so this state is only as fresh as the latest call;
  // a change of focus needs another one.
  ui.actionCameraOCR->setEnabled(CanCaptureOcr());
  for (QAction* action : {ui.actionAnnotTool_Line, ui.actionAnnotTool_Arrow, ui.actionAnnotTool_Square,
                          ui.actionAnnotTool_Circle, ui.actionAnnotTool_Textbox, ui.actionAnnotTool_Callout,
                          ui.actionAnnotTool_Underline, ui.actionAnnotTool_Strikeout, ui.actionAnnotTool_Caret,
                          ui.actionAnnotTool_Replace, ui.actionAnnotTool_Highlight, ui.actionAnnotTool_Ink,
                          ui.actionFieldCheck})
    action->setEnabled(annotate);
  ui.actionAnnotTool_Mark->setEnabled(mark);
  // The way back exists only for a document that has a source document. For others the action is
  // hidden as well as disabled.
  const bool child = d && document->sourceDocument;
  ui.actionBackToMain->setEnabled(child);
  ui.actionBackToMain->setVisible(child);
}

void VellumReader::UpdateToolState() {
  // Checks the actions that match what the frame shows. setChecked emits toggled when the state
  // changes, and that lands in slots such as SelectZoomMode and SelectTool; they find the value
  // already in force and stop there.
  if (!m_currentViewer) return;
  CRF_DocView* view = m_currentViewer->GetCurrentDocView();
  if (view) {
    // The same numbers the zoom slots hand to SelectZoomMode. Mode 1, a free zoom factor, has its
    // own action, and an unlisted mode leaves the present checks alone.
    switch (view->GetZoomMode()) {
      case 1: m_customZoomAction->setChecked(true); break;
      case 2: ui.actionSelectZoom_ActualSize->setChecked(true); break;
      case 3: ui.actionSelectZoom_FitPage->setChecked(true); break;
      case 4: ui.actionSelectZoom_FitWidth->setChecked(true); break;
      case 5: ui.actionSelectZoom_FitHeight->setChecked(true); break;
      default: break;
    }
    QAction* layout = nullptr;
    // The same numbers the page display slots hand to SelectArrangement; an unlisted one leaves
    // both the actions and the button as they are.
    switch (view->GetPageArrangement()) {
      case 0: layout = ui.actionPageDisplay_SinglePage; break;
      case 1: layout = ui.actionPageDisplay_SinglePageContinuous; break;
      case 2: layout = ui.actionPageDisplay_TwoUp; break;
      case 3: layout = ui.actionPageDisplay_TwoUpContinuous; break;
      default: break;
    }
    if (layout) {
      layout->setChecked(true);
      // The toolbar button takes over the action's icon and behaviour, so it shows the layout in
      // force.
      m_pageDisplayButton->setDefaultAction(layout);
    }
  }
  CRF_Document* document = CurrentFrameDocument();
  if (document) {
    if (IRF_ToolHandler* tool = document->GetCurrentToolHandler()) {
      vl_bytestring name;
      tool->GetName(name);
      const QByteArray key(name.c_str(), name.get_length());
      // Matches the handler's own name against the table. A handler that is not listed checks
      // nothing, and the previous check stays.
      for (const CommandRow& row : kToolActions)
        if (key == row.name) (ui.*row.action)->setChecked(true);
    } else {
      // No handler at all is how the document represents the hand tool.
      ui.actionSelectZoom_HandTool->setChecked(true);
    }
    // More than one view on the document is what counts as split, the same test the split command
    // uses to choose its direction.
    ui.actionSplitView->setChecked(document->docViews.size() > 1);
  }
  ui.actionHandwriting->setChecked(handwritingMode != 0);
  // Panel 5 is the one the signature panel command opens and closes.
  ui.actionSignature_Panel->setChecked(m_currentViewer->GetNavigationPanel() == 5);
}

QString VellumReader::ZoomText(double factor) {
  // One decimal is kept if it says something: 1.255 shows as "125.5%" and 1.0 starts as "100.0".
  // The loop stops at the point, so the zeros of the whole part survive, and the next step drops
  // the point to give "100%".
  QString text = QString::number(factor * 100.0, 'f', 1);
  while (text.endsWith(QLatin1Char('0'))) text.chop(1);
  if (text.endsWith(QLatin1Char('.'))) text.chop(1);
  return text + QLatin1Char('%');
}

void VellumReader::UpdateUIState() {
  CRF_Document* document = CurrentFrameDocument();
  // Nothing is touched without a document; the neutral texts for that case come from
  // UpdateActionStates alone.
  if (!document) return;
  UpdateActionStates();
  if (CRF_DocView* view = m_currentViewer->GetCurrentDocView()) {
    m_ZoomEditbox->setText(ZoomText(view->GetZoom()));
    // Views count pages from 0 and the box from 1, so index 4 shows as 5.
    const QString page = QString::number(view->GetCurrentPage() + 1);
    // The box doubles as the record of the last page reported, so a refresh that finds the same
    // page raises no event. The text is set before the event, which lets a host that asks back see
    // the new page.
    if (page != m_PageNumberEdit->text()) {
      m_PageNumberEdit->setText(page);
      RaiseHostEvent(QStringLiteral("currentPageChanged"));
    }
  }
  m_pageCountLabel->setText(QStringLiteral("/") + QString::number(document->GetPageCount()));
  // The panel gets the same answer as the camera action, so the two do not drift apart when the
  // focus moves.
  if (IVellumCaptureView* capture = CaptureView()) capture->SetCanOcr(CanCaptureOcr());
}

void VellumReader::SetSealState(bool valid) {
  // Returning on an unchanged state spares loading the icon again on repeated reports.
  if (valid == m_sealState) return;
  m_sealState = valid;
  ui.actionSignature_Seal->setIcon(QIcon(valid ? QStringLiteral(":/VellumReader/Resources/signature/signature_seal_valid.png")
                                               : QStringLiteral(":/VellumReader/Resources/signature/signature_seal.png")));
}

int VellumReader::GetFormTypeParam() {
  CRF_Document* document = GetCurrentDocument();
  // Without a document the empty text goes in and the form type is 0.
  return FormTypeOf(document ? document->GetFileParams() : QString());
}

// Empty, unreadable and non-object parameters all give 0, as does a missing gcp_form_type, whose
// lookup yields a null that LenientInt turns into 0. The number may come as text: 1 and "1" both
// give 1. Callers cannot tell a stored 0 from a failure.
int VellumReader::FormTypeOf(const QString& params) {
  if (params.isEmpty()) return 0;
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  const std::string text = params.toStdString();
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors) || !root.isObject()) return 0;
  return LenientInt(root["gcp_form_type"]);
}

bool VellumReader::CanCaptureOcr() {
  CRF_Document* document = CurrentFrameDocument();
  if (!document || !VellumCameraPresent()) return false;
  // Form type 1 needs no focused field, because its recognition goes in through SetFieldValues, by
  // field and not at the cursor.
  if (GetFormTypeParam() == 1) return true;
  // A focused text field takes the recognised text.
  CRF_Annot* annot = document->GetCurrentAnnot();
  if (!annot) return false;
  vl_bytestring subtype;
  annot->GetSubtype(subtype);
  // The subtype test must come before the cast: static_cast checks nothing, and only a widget
  // annotation may be asked for its field type.
  return subtype == vl_bytestring("Widget") && static_cast<CRF_Widget*>(annot)->GetFieldType() == 6;
}

// ---- sub-window captions, full screen and layout values -------------------------------------------

void VellumReader::OnDocModifiedStateChanged(CRF_Document* document, bool modified) {
  VellumMdiSubWindow* window = FindSubWindowByDocument(document);
  if (!window) return;
  QString title = window->windowTitle();
  // The star in the caption is itself the record, so the title changes only when it disagrees with
  // the new state. "a.pdf" becomes "a.pdf*" on the first modified notice, and a second one ends in
  // the plain return.
  if (modified && !title.endsWith(QLatin1Char('*'))) {
    title += QLatin1Char('*');
  } else if (!modified && title.endsWith(QLatin1Char('*'))) {
    title.chop(1);
  } else {
    return;
  }
  window->setWindowTitle(title);
  setWindowTitle(title);
}

void VellumReader::SetFullScreen(bool on) {
  if ((fullScreen != 0) == on) return;
  // Set before the frame is told, so a call back into this method with the same value ends at the
  // test above.
  fullScreen = on ? 1 : 0;
  if (m_currentViewer) m_currentViewer->SetFullScreen(on);
}

void VellumReader::RaiseLayoutChanged() { RaiseHostEvent(QStringLiteral("viewerLayoutChanged")); }

void VellumReader::ShowNavigateBar(int show) {
  if (m_currentViewer) {
    m_currentViewer->GetNavigateBar()->setVisible(show != 0);
    m_currentViewer->UpdateSplitterSizes();
  }
  // Remembered without a viewer too, and set before the action is checked, because the toggled
  // slot compares against it.
  m_showNavigateBar = show != 0;
  {
    // The blocker lives only to the end of this inner block. It keeps a change made in code from
    // going out as if the user had toggled the action, so the layout event below is raised once.
    const QSignalBlocker quiet(ui.actionView_NavigationBar);
    ui.actionView_NavigationBar->setChecked(m_showNavigateBar);
  }
  RaiseLayoutChanged();
}

void VellumReader::on_actionView_NavigationBar_toggled(bool checked) {
  if (checked != m_showNavigateBar) ShowNavigateBar(checked ? 1 : 0);
}

// The frame records what it shows through these same calls (apply 0); while
// the window applies a value that inner record only stores, so the host
// hears of the change once.
void VellumReader::SetNavigateMode(int mode, int apply) {
  // Take SetNavigateMode(5, 1): the flag goes up, the frame calls back with (5, 0), and that inner
  // call stores 5 and returns here. The outer call then stores 5 itself and raises the single
  // event.
  if (m_applyingLayout) {
    m_navigateMode = mode;
    return;
  }
  if (apply && m_currentViewer) {
    m_applyingLayout = true;
    m_currentViewer->SelectNavigationPanel(mode);
    m_applyingLayout = false;
  }
  // The outer value has the last word, over whatever an inner call stored while the frame was
  // switching.
  m_navigateMode = mode;
  RaiseLayoutChanged();
}

void VellumReader::SetRightPanelMode(int kind, int apply) {
  // The flag is shared with SetNavigateMode, so a change to one panel that the frame reports while
  // the other is being applied is also only stored, and the outer call's event covers both.
  if (m_applyingLayout) {
    m_rightPanelKind = kind;
    return;
  }
  if (apply && m_currentViewer) {
    m_applyingLayout = true;
    m_currentViewer->SelectRightPanel(kind);
    m_applyingLayout = false;
  }
  m_rightPanelKind = kind;
  RaiseLayoutChanged();
}

bool VellumReader::IsDocumentTipVisible() { return m_currentViewer && m_currentViewer->IsDocumentTipVisible(); }

void VellumReader::SetDocumentTipVisible(bool visible) {
  if (m_currentViewer) m_currentViewer->ShowDocumentTip(visible);
}

// isHidden reports the bar's own setting, so the answer is right even before the window is shown,
// when isVisible would still be false. The toolbar test below works the same way.
bool VellumReader::IsMenuVisible() { return !ui.menuBar->isHidden(); }
void VellumReader::ShowMenu(bool visible) { ui.menuBar->setVisible(visible); }
bool VellumReader::AreToolbarsVisible() { return !ui.ViewToolBar->isHidden(); }
void VellumReader::ShowToolbars(bool visible) { ui.ViewToolBar->setVisible(visible); }

// ---- script alerts and field script entries ---------------------------------------------------

int VellumReader::Alert(const QString& text, const QString& title, int buttons, int icon) {
  // A widget may be built only on the GUI thread, and only once the current
  // document has finished opening; otherwise the box waits in the queue.
  CRF_Document* document = GetCurrentDocument();
  // With no current document the box is queued as well, just as for one that is still opening.
  if (QThread::currentThread() == thread() && document && document->ready)
    return ShowAlertBox(text, title, buttons, icon);
  auto* event = new CRF_MessageBoxEvent;
  event->text = ToWide(text);
  event->title = ToWide(title);
  event->buttons = buttons;
  event->icon = icon;
  VellumPostEvent(this, event);
  // The queued route answers at once with 0, so a caller cannot learn from it which button was
  // pressed; a script that branches on the answer gets the real one only on the direct route.
  return 0;
}

vl_widestring VellumReader::GetLogicalScript(const vl_widestring& fieldName) {
  if (fieldName.is_empty() || !dataSpec) return vl_widestring();
  // Under the specification's mutex, as every other reader and writer of it.
  std::lock_guard<std::recursive_mutex> lock(dataSpec->mutex);
  // Points into the specification, so it is used only while the lock is held; Utf8 copies each
  // text out of it, and the result shares nothing with the entry.
  const CRF_DataSpecScript* script = dataSpec->FindScript(fieldName);
  if (!script) return vl_widestring();
  Json::Value root(Json::objectValue);
  root["name"] = Utf8(script->name);
  root["ds_name"] = Utf8(script->dsName);
  root["calc_script"] = Utf8(script->calcScript);
  root["check_script"] = Utf8(script->checkScript);
  root["check_desc"] = Utf8(script->checkDesc);
  root["valid_script"] = Utf8(script->validScript);
  root["button_up_script"] = Utf8(script->buttonUpScript);
  root["blur_script"] = Utf8(script->blurScript);
  root["change_script"] = Utf8(script->changeScript);
  root["forbidden"] = script->forbidden;
  // jsoncpp sorts members by name, so the indented text does not follow the order above.
  // SetLogicalScript reads the same keys back, except name, which it takes from its argument.
  Json::StyledWriter writer;
  return FromUtf8(writer.write(root));
}

void VellumReader::SetLogicalScript(const vl_widestring& fieldName, const vl_widestring& json) {
  if (fieldName.is_empty() || json.is_empty() || !dataSpec) return;
  // Parsing happens before the lock, so other threads do not wait for it and an unreadable text
  // leaves the entry untouched.
  const std::string text = Utf8(json);
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return;
  // An empty object is refused too, so "{}" neither creates an entry nor blanks an existing one.
  if (!root.isObject() || root.empty()) return;
  std::lock_guard<std::recursive_mutex> lock(dataSpec->mutex);
  CRF_DataSpecScript* script = dataSpec->FindScript(fieldName);
  // A field without an entry gets one here, so this call serves for adding as well as for
  // changing.
  if (!script) script = dataSpec->NewScript(fieldName);
  if (!script) return;
  // The entry is replaced as a whole: a member that is missing or not a string comes out empty.
  // Sending only {"calc_script": "x"} therefore clears the check, valid and other scripts, so to
  // change one text a caller starts from what GetLogicalScript returned.
  auto member = [&root](const char* key) {
    const Json::Value& value = root[key];
    return value.isString() ? FromUtf8(value.asString()) : vl_widestring();
  };
  // The field name is still the caller's string and needs a copy with its own buffer; the texts
  // after it were freshly built from the JSON.
  script->name = OwnCopy(fieldName);
  script->dsName = member("ds_name");
  script->calcScript = member("calc_script");
  script->checkScript = member("check_script");
  script->checkDesc = member("check_desc");
  script->validScript = member("valid_script");
  script->buttonUpScript = member("button_up_script");
  script->blurScript = member("blur_script");
  script->changeScript = member("change_script");
  // Accepts a number, a boolean or digits as text; a missing member becomes 0, in line with the
  // replacement of the texts.
  script->forbidden = LenientInt(root["forbidden"]);
}

// The specification's texts never share a buffer with a caller's: the
// strings' reference counts are not atomic, and a caller on another thread
// drops its copy outside the mutex.
vl_widestring VellumReader::GetInitializeScript() {
  if (!dataSpec) return vl_widestring();
  std::lock_guard<std::recursive_mutex> lock(dataSpec->mutex);
  // The returned text is built before the lock guard is destroyed, so the copy is made while the
  // mutex is still held.
  return OwnCopy(dataSpec->initializeScript);
}
void VellumReader::SetInitializeScript(const vl_widestring& script) {
  if (!dataSpec) return;
  // Copied before the lock is taken and then moved in, which keeps the time under the mutex short.
  vl_widestring text = OwnCopy(script);
  std::lock_guard<std::recursive_mutex> lock(dataSpec->mutex);
  dataSpec->initializeScript = std::move(text);
}
vl_widestring VellumReader::GetLogicalControlScript() {
  if (!dataSpec) return vl_widestring();
  std::lock_guard<std::recursive_mutex> lock(dataSpec->mutex);
  return OwnCopy(dataSpec->logicalControlScript);
}
void VellumReader::SetLogicalControlScript(const vl_widestring& script) {
  if (!dataSpec) return;
  vl_widestring text = OwnCopy(script);
  std::lock_guard<std::recursive_mutex> lock(dataSpec->mutex);
  dataSpec->logicalControlScript = std::move(text);
}

// ---- the window's slots -----------------------------------------------------------------------

void VellumReader::SelectTool(const char* name) {
  CRF_Document* document = CurrentFrameDocument();
  if (!document) return;
  IRF_ToolHandler* tool = document->toolHandlers.value(QByteArray(name), nullptr);
  // A name without a registered handler keeps the current tool. Skipping the handler already in
  // force is what ends the echo when UpdateToolState checks a tool action.
  if (tool && tool != document->GetCurrentToolHandler()) document->SetCurrentToolHandler(tool);
}

void VellumReader::SelectAnnotTool(bool checked, QAction* action, const char* name) {
  // toggled also arrives for the action that is being switched off. Acting on it would bring back
  // the tool just left, so only the switched-on action counts.
  if (!checked) return;
  // The drop-down button takes the chosen tool as its default, so the next plain click uses it
  // again. This happens even if SelectTool then finds no document or handler.
  m_annotToolButton->setDefaultAction(action);
  SelectTool(name);
}

// Reached from triggered slots, which setChecked does not fire, so only a real choice gets here.
// The comparison saves the view from being laid out again when the chosen arrangement is already
// in force.
void VellumReader::SelectArrangement(bool checked, int arrangement) {
  CRF_DocView* view = m_currentViewer ? m_currentViewer->GetCurrentDocView() : nullptr;
  if (checked && view && view->GetPageArrangement() != arrangement) view->SetPageArrangement(arrangement);
}

// Reached from toggled slots, so the setChecked calls in UpdateToolState come through here as
// well. The view's mode then equals the argument and nothing happens; without the comparison each
// refresh would set the zoom mode anew.
void VellumReader::SelectZoomMode(bool checked, int mode) {
  CRF_DocView* view = m_currentViewer ? m_currentViewer->GetCurrentDocView() : nullptr;
  if (checked && view && view->GetZoomMode() != mode) view->SetZoomMode(mode);
}

// Calls an argumentless method, given by its bare name, on the current view, and does nothing when
// there is no viewer or view. The do-while wrapper makes it a single statement that takes its own
// semicolon.
#define VL_VIEW_CALL(call)                                                                        \
  do {                                                                                            \
    if (CRF_DocView* view = m_currentViewer ? m_currentViewer->GetCurrentDocView() : nullptr) { \
      view->call();                                                                               \
    }                                                                                             \
  } while (0)

void VellumReader::onActionOpenRecentFile() {
  // The path travels in the action's data. sender() is null when this is called directly and not
  // by a signal, and then nothing is opened.
  if (auto* action = qobject_cast<QAction*>(sender())) OpenFile(action->data().toString(), 0);
}
void VellumReader::onActionExit() { close(); }
// Opening and saving come with the local documents.
void VellumReader::on_actionFile_Save_triggered() { SaveCurrentDocument(); }
void VellumReader::on_actionFile_Close_triggered() {
  // Closes the widget around the frame and not the frame itself, so the enclosing window gets the
  // close event and can still refuse it.
  if (m_currentViewer && m_currentViewer->parentWidget()) m_currentViewer->parentWidget()->close();
}
void VellumReader::on_actionFile_Print_triggered() { VL_VIEW_CALL(Print); }
// The document goes along as it is shown, unsaved values included: a copy
// written to the private temporary folder, after the user was asked whether
// to save the file itself first. No recipient is made up, the compose
// window starts empty.
void VellumReader::on_actionFile_Email_triggered() {
  CRF_Document* document = m_currentViewer ? CurrentFrameDocument() : nullptr;
  if (!document) return;
  if (document->modified) {
    const int answer = RF_MessageBoxQuestion(this, tr("Send Email"), tr("Save the document before sending it?"),
                                             QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (answer == QMessageBox::Cancel) return;
    // Yes demands a save that succeeds, otherwise no mail is started. No goes on with the file on
    // disk left as it was.
    if (answer == QMessageBox::Yes && !SaveDocument(document)) return;
  }
  const QString folder = RF_GetPrivateTempDir();
  QString name = DocumentTitle(document);
  // A title with a slash would lead into another folder when joined to the path below, so it gets
  // the same fixed name as an empty title.
  if (name.isEmpty() || name.contains(QLatin1Char('/'))) name = QStringLiteral("document.pdf");
  // A copy sent before may still be read by its mail program: a new name.
  QString copy = folder + QLatin1Char('/') + name;
  // With report.pdf and report-2.pdf already there, n goes from 2 to 3 and the copy becomes
  // report-3.pdf. Only the last suffix is cut off, so a.b.pdf turns into a.b-2.pdf.
  for (int n = 2; QFileInfo::exists(copy); ++n)
    copy = folder + QLatin1Char('/') + QFileInfo(name).completeBaseName() + QStringLiteral("-%1.pdf").arg(n);
  // The folder is tested before SaveAs runs: with an empty one the path would start at the file
  // system root, and the short circuit keeps anything from being written there.
  if (folder.isEmpty() || !SaveAs(copy)) {
    RF_MessageBoxWarning(this, tr("Prompt"), tr("The document could not be copied for the mail."));
    return;
  }
  if (!SendMail(copy, QString(), QString(), QString(), QString(), QString()))
    RF_MessageBoxWarning(this, tr("Prompt"),
                         tr("No mail program could be started. Install one and make it the default for mail."));
}
void VellumReader::on_actionFile_Search_triggered() {}
void VellumReader::on_actionFile_Properties_triggered() {
  if (GetCurrentDocument()) VL_RunDocumentPropertiesDialog(this, this);
}
void VellumReader::on_actionPageDisplay_FullScreen_triggered() { SetFullScreen(true); }
void VellumReader::on_actionPageDisplay_SinglePageContinuous_triggered(bool checked) { SelectArrangement(checked, 1); }
void VellumReader::on_actionPageDisplay_SinglePage_triggered(bool checked) { SelectArrangement(checked, 0); }
void VellumReader::on_actionPageDisplay_TwoUp_triggered(bool checked) { SelectArrangement(checked, 2); }
void VellumReader::on_actionPageDisplay_TwoUpContinuous_triggered(bool checked) { SelectArrangement(checked, 3); }
void VellumReader::on_actionPageDisplay_RotateCounterclockwise_triggered() { VL_VIEW_CALL(RotateCounterclockwise); }
void VellumReader::on_actionPageDisplay_RotateClockwise_triggered() { VL_VIEW_CALL(RotateClockwise); }
void VellumReader::on_actionPageNavigation_FirstPage_triggered() { VL_VIEW_CALL(GoToFirstPage); }
void VellumReader::on_actionPageNavigation_PreviousPage_triggered() { VL_VIEW_CALL(GoToPreviousPage); }
void VellumReader::on_actionPageNavigation_NextPage_triggered() { VL_VIEW_CALL(GoToNextPage); }
void VellumReader::on_actionPageNavigation_LastPage_triggered() { VL_VIEW_CALL(GoToLastPage); }
void VellumReader::on_actionPageNavigation_PreviousView_triggered() { VL_VIEW_CALL(GoBack); }
void VellumReader::on_actionPageNavigation_NextView_triggered() { VL_VIEW_CALL(GoForward); }
void VellumReader::on_actionPageNavigation_GotoPage_triggered() {}
void VellumReader::on_actionSelectZoom_SelectTool_toggled(bool checked) {
  if (checked) SelectTool("tool_select");
}
void VellumReader::on_actionSelectZoom_HandTool_toggled(bool checked) {
  CRF_Document* document = CurrentFrameDocument();
  // Choosing the hand means clearing the current handler. If none is set there is nothing to do,
  // which also ends the echo from UpdateToolState.
  if (checked && document && document->GetCurrentToolHandler()) document->SetCurrentToolHandler(nullptr);
}
void VellumReader::on_actionObjectView_toggled(bool checked) {
  if (checked) SelectTool("tool_object_view");
}
void VellumReader::on_actionSelectZoom_ZoomOut_triggered() { VL_VIEW_CALL(ZoomOut); }
void VellumReader::on_actionSelectZoom_ZoomIn_triggered() { VL_VIEW_CALL(ZoomIn); }
void VellumReader::on_actionSelectZoom_ZoomTo_triggered() {}
void VellumReader::on_actionSelectZoom_ActualSize_toggled(bool checked) { SelectZoomMode(checked, 2); }
void VellumReader::on_actionSelectZoom_FitWidth_toggled(bool checked) { SelectZoomMode(checked, 4); }
void VellumReader::on_actionSelectZoom_FitHeight_toggled(bool checked) { SelectZoomMode(checked, 5); }
void VellumReader::on_actionSelectZoom_FitPage_toggled(bool checked) { SelectZoomMode(checked, 3); }
void VellumReader::on_actionSelectZoom_LoupeTool_toggled(bool) {}
void VellumReader::on_actionSelectZoom_SnapshotTool_toggled(bool checked) {
  if (checked) SelectTool("tool_snapshot");
}
void VellumReader::on_actionSignature_Sign_toggled(bool checked) {
  if (checked) SelectTool("tool_sign");
}
void VellumReader::on_actionSignature_Review_toggled(bool checked) {
  if (checked) SelectTool("tool_review");
}
void VellumReader::on_actionSignature_Certify_toggled(bool checked) {
  if (checked) SelectTool("tool_certify");
}
void VellumReader::on_actionSignatureSetting_triggered() {
  if (g_signatureSettings) g_signatureSettings(this);
}
void VellumReader::on_actionNavigate_Dictionary_toggled(bool) {
  // Works from the panel shown now and not from the checked argument: kind 1 goes to 0, any other
  // kind goes to 1. The second 1 makes the frame apply it.
  SetRightPanelMode(GetRightPanelMode() == 1 ? 0 : 1, 1);
}
void VellumReader::on_actionSignature_Panel_triggered() {
  // Switches between panels 5 and 0 by asking the frame what it shows, so it stays right when the
  // panel was changed from elsewhere.
  if (m_currentViewer) m_currentViewer->SelectNavigationPanel(m_currentViewer->GetNavigationPanel() == 5 ? 0 : 5);
}
void VellumReader::on_actionAnnotTool_Line_toggled(bool checked) {
  SelectAnnotTool(checked, ui.actionAnnotTool_Line, "tool_line");
}
void VellumReader::on_actionAnnotTool_Arrow_toggled(bool checked) {
  SelectAnnotTool(checked, ui.actionAnnotTool_Arrow, "tool_arrow");
}
void VellumReader::on_actionAnnotTool_Square_toggled(bool checked) {
  SelectAnnotTool(checked, ui.actionAnnotTool_Square, "tool_square");
}
void VellumReader::on_actionAnnotTool_Circle_toggled(bool checked) {
  SelectAnnotTool(checked, ui.actionAnnotTool_Circle, "tool_circle");
}
void VellumReader::on_actionAnnotTool_Textbox_toggled(bool checked) {
  SelectAnnotTool(checked, ui.actionAnnotTool_Textbox, "tool_textbox");
}
void VellumReader::on_actionAnnotTool_Callout_toggled(bool checked) {
  SelectAnnotTool(checked, ui.actionAnnotTool_Callout, "tool_callout");
}
void VellumReader::on_actionAnnotTool_Mark_triggered() {
  CRF_Document* document = CurrentFrameDocument();
  if (!document) return;
  IRF_ToolHandler* mark = document->toolHandlers.value(QByteArrayLiteral("tool_mark"), nullptr);
  if (!mark) return;
  // Unlike the other annotation tools this one is a switch: a second click while it is active goes
  // back to no handler, the hand tool. It also leaves the drop-down button's default action alone.
  document->SetCurrentToolHandler(document->GetCurrentToolHandler() == mark ? nullptr : mark);
}
void VellumReader::on_actionAnnotTool_Caret_toggled(bool checked) {
  SelectAnnotTool(checked, ui.actionAnnotTool_Caret, "tool_caret");
}
void VellumReader::on_actionAnnotTool_Replace_toggled(bool checked) {
  SelectAnnotTool(checked, ui.actionAnnotTool_Replace, "tool_replace");
}
void VellumReader::on_actionAnnotTool_Strikeout_toggled(bool checked) {
  SelectAnnotTool(checked, ui.actionAnnotTool_Strikeout, "tool_strikeout");
}
void VellumReader::on_actionAnnotTool_Underline_toggled(bool checked) {
  SelectAnnotTool(checked, ui.actionAnnotTool_Underline, "tool_underline");
}
void VellumReader::on_actionAnnotTool_Highlight_toggled(bool checked) {
  SelectAnnotTool(checked, ui.actionAnnotTool_Highlight, "tool_highlight");
}
void VellumReader::on_actionAnnotTool_Ink_toggled(bool checked) {
  SelectAnnotTool(checked, ui.actionAnnotTool_Ink, "tool_ink");
}
void VellumReader::on_actionFieldCheck_toggled(bool checked) {
  if (checked) SelectTool("tool_field_check");
}
void VellumReader::on_actionAnnotSetting_triggered() { VL_RunAnnotSettingDialog(this, this); }
void VellumReader::on_actionFind_FindText_triggered() {}
void VellumReader::on_actionView_Rulers_triggered() {}
void VellumReader::on_actionHelp_About_triggered() {
  ZorAboutDialog dialog(this, this);
  dialog.exec();
}
void VellumReader::on_actionSplitView_triggered() {
  if (!m_currentViewer) return;
  CRF_Document* document = CurrentFrameDocument();
  // One view, or no document found, asks for a split; more than one asks for it to be undone.
  m_currentViewer->SetSplitView(!document || document->docViews.size() <= 1);
}
void VellumReader::on_actionBackToMain_triggered() {
  CRF_Document* document = CurrentFrameDocument();
  // Going back means closing the window of the derived document. A document without a source is
  // left open.
  if (document && document->sourceDocument) CloseDocumentWindow(document);
}
void VellumReader::on_shortcut_esc_pressed() {
  // A running download or upload stops first; the window stays.
  if (CancelTransfers()) return;
  const CRF_App* app = RF_GetApp();
  // Without an application object the reader counts as standalone, and Esc closes the window.
  if (!app || !app->hosted) {
    onActionExit();
    return;
  }
  // Embedded: Esc never closes the reader; it gives the host its window
  // back when a dialog left it disabled.
  IMW_HostWindows* layer = CMW_GetHostWindows();
  // No window layer or no host window gives 0, and Esc then does nothing in an embedded reader.
  const quintptr host = layer ? layer->HostWindowOf(this) : 0;
  if (!host) return;
  // The outermost ancestor is the one to look at, because a disabled top-level window blocks input
  // to everything inside it, even where the host's own inner window is enabled.
  const quintptr root = layer->GetRootAncestor(host);
  // The width of quintptr depends on the platform; the casts make the arguments fit %llx on 32-bit
  // systems too.
  RF_WriteLog(RF_LOG_READER, "VellumReader::on_shortcut_esc_pressed(activex_win_id:0x%08llx, ancestor_hwnd:0x%08llx)",
              static_cast<unsigned long long>(host), static_cast<unsigned long long>(root));
  if (!layer->IsWindowEnabled(root)) layer->EnableWindow(root, true);
}
void VellumReader::on_actionExternalCustom_triggered() {
  if (hostCallback) RaiseHostEvent(QStringLiteral("externalCustomClicked"));
}
void VellumReader::on_actionExternalBack_triggered() {
  if (hostCallback) RaiseHostEvent(QStringLiteral("externalBackClicked"));
}
void VellumReader::on_actionButtonTest_triggered() {}
// Server documents come with their own work.
void VellumReader::openURLStream(VL_LPCWSTR path, VL_LPCWSTR url, VL_BOOL temporary, VL_LPCWSTR saveUrl,
                                 VL_LPCWSTR title, QString cookie, QString params) {
  // The extra null picks the longer overload; without it this slot would call itself.
  openURLStream(path, url, temporary, saveUrl, title, cookie, params, nullptr);
}
void VellumReader::urlOpenCanceled(VL_LPCWSTR url) {
  QString text = url ? QString::fromUtf16(url) : QString();
  const CRF_App* app = RF_GetApp();
  // With encryptLog set the address is scrambled before it is written, so the plain text does not
  // reach the log. A null address has already become an empty text.
  if (app && app->encryptLog) text = RF_ScrambleForLog(text);
  RF_WriteLog(RF_LOG_READER, "urlOpenCanceled(%s)", text.toUtf8().constData());
  CreateProgressBar()->hide();
}
void VellumReader::syncUploadProgress(QString format, int minimum, int maximum, int value) {
  QProgressBar* bar = CreateProgressBar();
  bar->setFormat(format);
  bar->setMinimum(minimum);
  bar->setMaximum(maximum);
  // The range must be set first, because QProgressBar ignores a value outside its current range:
  // moving from 0-10 to 50 of 100, an early setValue(50) would be dropped.
  bar->setValue(value);
  bar->show();
}
void VellumReader::syncUploadFinished() {
  // Failures are only logged, one line for each name; an upload without failures adds nothing to
  // the log.
  for (const QString& name : m_uploadThread.FailedNames())
    RF_WriteLog(RF_LOG_READER, "syncUploadFailed: %s", name.toUtf8().constData());
  CreateProgressBar()->hide();
}
void VellumReader::clearAutoSaveRecordsByFiledID(QString fileId) { RF_ClearAutoSaveFiles(fileId); }
void VellumReader::updateAutoSaveRecordStatus(QVariantMap record, int status) {
  RF_UpdateAutoSaveRecordStatus(record, status);
}
void VellumReader::androidVirtualKeyboardStateChanged(int height) {
  qDebug() << "androidVirtualKeyboardStateChanged = " << height;
  m_keyboardHeight = height;
  // A height of 0 or less counts as a closed keyboard.
  m_keyboardShown = height > 0;
  if (m_keyboardShown) qDebug().nospace() << "KEYBOARD APPEAR---CRF_Reader::VirtualKeyboardAppeared(" << height << ")";
  else qDebug() << "KEYBOARD DISAPPEAR---CRF_Reader::VirtualKeyboardDisappeared";
}

// ---- documents: the opening and saving flows come with the local documents ---------------------

int VellumReader::SaveCurrentDocument() {
  CRF_Document* document = CurrentFrameDocument();
  // Covers both no viewer and a viewer whose document is not in the list; the two cases log the
  // same line and return 0.
  if (!document) {
    RF_WriteLog(RF_LOG_READER, "pdfViewer == nullptr");
    return 0;
  }
  return SaveDocument(document);
}

