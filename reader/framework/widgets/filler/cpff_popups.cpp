/*
 * Opens the date, time, option-list and handwriting pop-ups of a form widget and stores what the
 * user accepted. OnFillTextField chooses a launcher by its kind number; the launchers can also be
 * called directly, as the text field does on mouse release. The three pickers share one sequence:
 * check with CanLaunch, hide the open pop-up, run modally, drop the focus, then store through
 * CommitPicked. Handwriting has its own sequence, because its result is an image or an erasure and
 * goes into the document's records. In both, the focus is dropped before a value is stored, so
 * whatever the focus loss triggers cannot come after the new value.
 */
#include "reader/framework/widgets/filler/cpff_popups.h"

#include <QApplication>
#include <QDebug>
#include <QMenu>
#include <QWidget>

#include <memory>

#include "engine/base/pdf_datetime.h"
#include "engine/base/vl_memory.h"
#include "engine/form/pdf_formfield.h"
#include "engine/graphics/vl_dib.h"
#include "engine/pdf/pdf_page.h"
#include "engine/pdf/vl_xml2.h"
#include "reader/framework/app/imaging/rf_image_convert.h"
#include "reader/framework/form/export/rf_form_config.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/records/crf_modify_record.h"
#include "reader/framework/records/rf_record_context_json.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/document/rf_document_audit.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/widgets/filler/cpff_formfiller.h"
#include "reader/framework/widgets/filler/pff_field_values.h"
#include "reader/framework/widgets/handwriting/rf_handwriting_dlg.h"
#include "reader/framework/widgets/pickers/date_dialog.h"
#include "reader/framework/widgets/pickers/multi_level_select.h"
#include "reader/framework/widgets/pickers/time_dialog.h"
#include "reader/framework/widgets/wnd/pdw_wnd.h"

namespace {

constexpr uint32_t kFfMultiline = 0x1000;

vl_widestring FromQ(const QString& text) { return PDW_FromU16(text.toStdU16String()); }

// The widget rectangle in the page view, rounded half away from zero.
vl_rect DeviceRectOf(CRF_PageView* pageView, CRF_Widget* widget) {
  vl_float_rect rect;
  widget->GetRect(rect);
  vl_rect device = pageView->PageToDeviceRect(rect);
  // Orders the edges, since PFF_PopupPosition takes right minus left as a width and top as the
  // upper edge.
  device.normalize();
  return device;
}

// Stores an accepted picker text that differs from the field's value.
void CommitPicked(CRF_Widget* widget, const QString& text) {
  pdf_formfield* field = widget->GetFormField();
  if (!field) return;
  vl_widestring value;
  field->get_current_value(value);
  const vl_widestring picked = FromQ(text);
  // Compared with the stored value, not the formatted one. Picking the same text again leaves the
  // form unmodified.
  if (picked.compare(value) == 0) return;
  if (widget->CommitValue(picked)) PFF_SetFormModified(widget);
}

void HideActivePopup() {
  if (QWidget* popup = QApplication::activePopupWidget()) popup->hide();
}

}  // namespace

// Example: host at (100, 50) sized 800 x 600, rectangle left 10, right 110, top 20, pop-up 300 x
// 200. Centring gives x = 100 + 10 + (100 - 300) / 2 = 10, which is left of the host and becomes
// 100; y is 70 and fits. Without a host the rectangle's corner is returned unmapped.
QPoint PFF_PopupPosition(QWidget* host, const vl_rect& r, const QSize& size) {
  if (!host) return QPoint(r.left, r.top);
  const QPoint origin = host->mapToGlobal(QPoint(0, 0));
  const QPoint end = host->mapToGlobal(QPoint(host->width(), host->height()));
  const int w = size.width();
  const int h = size.height();
  int x = origin.x() + r.left + ((r.right - r.left) - w) / 2;
  int y = origin.y() + r.top;
  // The far edge is tested before the near one, so a pop-up larger than the host ends up aligned
  // to the host's left and top edges.
  if (x + w > end.x()) x = end.x() - w;
  if (x < origin.x()) x = origin.x();
  if (y + h > end.y()) y = end.y() - h;
  if (y < origin.y()) y = origin.y();
  return QPoint(x, y);
}

bool PFF_IsDateTimeField(CRF_Widget* widget) {
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  CRF_InterForm* form = widget ? widget->GetInterForm() : nullptr;
  if (!field || !form) return false;
  vl_bytestring kind;
  int handwriting = 0;
  // Formatting is run just for the kind it reports; the formatted text is dropped.
  form->FormatFieldValue(field, kind, handwriting);
  return kind == vl_bytestring("datetime");
}

vl_widestring PFF_FormattedValue(CRF_Widget* widget) {
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  CRF_InterForm* form = widget ? widget->GetInterForm() : nullptr;
  if (!field || !form) return vl_widestring();
  vl_bytestring kind;
  int handwriting = 0;
  return form->FormatFieldValue(field, kind, handwriting);
}

namespace {

// Algorithms 1 of the launchers: the preconditions of every picker.
bool CanLaunch(CRF_Reader* reader, CRF_PageView* pageView, CRF_Widget* widget) {
  // Checked before anything is shown, because a launch may arrive after the document, the view or
  // the focus has changed.
  if (!reader || !pageView || !widget) return false;
  CRF_Document* document = widget->GetDocument();
  // Two missing views would compare equal, hence the separate null test at the end.
  if (!document || pageView->GetDocView() != document->GetDocView() || !pageView->GetDocView()) return false;
  if (document->GetCurrentAnnot() != widget) return false;
  return reader->GetCurrentDocument() != nullptr;
}

template <typename Popup>
void PlaceAndRun(Popup& popup, QWidget* host, const vl_rect& rect) {
  // The final size has to be known before the position, which is centred and clamped with it.
  popup.adjustSize();
  const QPoint at = PFF_PopupPosition(host, rect, popup.size());
  popup.move(at);
  popup.exec(at);
}

}  // namespace

namespace {

// Runs one picker between its two debug lines; its text when accepted.
template <typename Picker>
bool RunPicker(Picker& picker, const char* name, const QString& format, QWidget* host, const vl_rect& rect,
               QString& text) {
  qDebug() << name << "start";
  picker.setFormat(format);
  PlaceAndRun(picker, host, rect);
  qDebug() << name << "end";
  // On cancel the caller's text stays untouched. The picker is still alive here, so its result can
  // be read after exec has returned.
  if (!picker.accepted) return false;
  text = picker.resultText();
  return true;
}

// The shared frame of the date and time launchers: run, drop the focus,
// store an accepted change.
template <typename Run>
int LaunchPicker(CRF_Reader* reader, CRF_PageView* pageView, CRF_Widget* widget, Run run) {
  // The result tells whether the picker was opened, not whether a value was stored: 0 when a
  // precondition fails, 1 even after a cancel.
  if (!CanLaunch(reader, pageView, widget)) return 0;
  // Done after the check, so a refused launch leaves an open pop-up alone.
  HideActivePopup();
  CRF_Document* document = widget->GetDocument();
  QString text;
  const bool accepted = run(document->GetDocView()->GetWidget(), DeviceRectOf(pageView, widget), text);
  document->SetFocusAnnot(nullptr);
  if (accepted) CommitPicked(widget, text);
  return 1;
}

}  // namespace

bool CPFF_Module::RunDateDialog(QWidget* host, CRF_Widget* widget, bool withTime, const QString& format,
                                QString& text, const vl_rect& deviceRect) {
  DateDialog dialog(reader, widget, host, withTime);
  return RunPicker(dialog, "Popup_Dialog_Datetime", format, host, deviceRect, text);
}

bool CPFF_Module::RunTimeDialog(QWidget* host, CRF_Widget* widget, const QString& format, QString& text,
                                const vl_rect& deviceRect) {
  TimeDialog dialog(reader, widget, host);
  return RunPicker(dialog, "Popup_Dialog_Time", format, host, deviceRect, text);
}

int CPFF_Module::ShowDatePopup(CRF_PageView* pageView, CRF_Widget* widget, bool withTime) {
  // The lambda may capture by reference because LaunchPicker calls it before returning.
  return LaunchPicker(reader, pageView, widget, [&](QWidget* host, const vl_rect& rect, QString& text) {
    return RunDateDialog(host, widget, withTime, widget->GetDateTimeFormat(), text, rect);
  });
}

int CPFF_Module::ShowTimePopup(CRF_PageView* pageView, CRF_Widget* widget) {
  return LaunchPicker(reader, pageView, widget, [&](QWidget* host, const vl_rect& rect, QString& text) {
    return RunTimeDialog(host, widget, widget->GetDateTimeFormat(), text, rect);
  });
}

int CPFF_Module::ShowOptionsPopup(CRF_PageView* pageView, CRF_Widget* widget, const vli_xml2_node* optionList) {
  if (!CanLaunch(reader, pageView, widget)) return 0;
  HideActivePopup();
  CRF_Document* document = widget->GetDocument();
  QWidget* host = document->GetDocView()->GetWidget();
  bool accepted = false;
  QString text;
  {
    // Follows LaunchPicker's steps by hand, as this list is built from a node and takes no format.
    // The inner block destroys the list before the focus is dropped and the value stored.
    MultiLevelSelect select(reader, host, optionList);
    select.adjustSize();
    select.exec(PFF_PopupPosition(host, DeviceRectOf(pageView, widget), select.size()));
    accepted = select.accepted != 0;
    // Copied out because the list is gone after the block; a cancelled list's text is never
    // committed.
    text = select.resultText();
  }
  document->SetFocusAnnot(nullptr);
  if (accepted) CommitPicked(widget, text);
  return 1;
}

void CPFF_Module::ShowHandwritingPopup(CRF_PageView* pageView, CRF_Widget* widget) {
  if (!reader || !widget) return;
  CRF_Document* document = widget->GetDocument();
  pdf_formfield* field = widget->GetFormField();
  if (!document || !field) return;
  // Dropped before the field's image and value are read below, so they are taken after the focus
  // loss has been handled.
  document->SetFocusAnnot(nullptr);
  vl_float_rect rect;
  widget->GetRect(rect);
  // Without a page the rectangle stays in the widget's own coordinates.
  if (pdf_page* page = widget->GetPage()) page->page_matrix.transform_rect(rect);
  (void)pageView;
  int cleared = 0;
  float resolutionX = 72.0f, resolutionY = 72.0f;
  vl_dib* bitmap = nullptr;
  {
    // The holder keeps the background alive while the pad uses the raw pointer, and releases it at
    // the end of the block.
    vl_dib_holder background = widget->GetHandwritingImage();
    const bool ruled = (field->get_field_flags() & kFfMultiline) != 0;
    bitmap = RF_GetHandwriting(reader, reader->mainWidget, rect, ruled, true, background.get(), &cleared,
                               &resolutionX, &resolutionY, widget->GetFontSize());
  }
  // Takes ownership right away, so each return below frees the bitmap.
  std::unique_ptr<vl_dib, void (*)(vl_dib*)> owned(bitmap, [](vl_dib* b) { vl_delete(b); });
  // No bitmap has two meanings: with cleared set the user erased the writing, without it there is
  // nothing to store.
  if (!bitmap && !cleared) return;
  pdf_datetime now;
  now.set_now();
  vl_bytestring data;
  if (bitmap) {
    // The time stamp is drawn into the image itself, so it becomes part of the stored value. Month
    // 3, day 5, 9:07 ends in "-03-05 09:07".
    if (field->is_handwriting_field() && reader->defaultHWSignWithDate) {
      vl_bytestring stamp;
      stamp.format("%4d-%02d-%02d %02d:%02d", int(now.year), int(now.month), int(now.day), int(now.hour),
                   int(now.minute));
      RF_DrawTextToBitmap(bitmap, stamp, resolutionY);
    }
    data = RF_ImageToDataUrl(bitmap);
    // An empty text means "erase" further down, so a failed conversion must stop here or it would
    // wipe the field.
    if (data.is_empty()) return;
  }
  // After an erasure data was never filled, so the new value is empty.
  const vl_widestring newValue = vl_widestring::from_utf8(data.c_str(), data.get_length());
  const vl_widestring oldValue = PFF_FormattedValue(widget);
  if (newValue.compare(oldValue) == 0) return;
  // The pad ran a nested event loop: the focus may have moved, or a
  // signature may have locked the field, since it opened. Such a field is
  // left as it is.
  const vl_widestring name = field->get_full_name();
  CRF_InterForm* form = widget->GetInterForm();
  if (!CRF_Widget::CanTakeHandwriting(widget) || (form && form->IsFieldSignatureLocked(name))) return;
  // Read before the value is set or cleared, since the record needs the earlier state.
  const int oldHW = field->has_handwriting_value() ? 1 : 0;
  if (newValue.is_empty()) {
    field->clear_handwriting_value();
  } else if (!field->set_handwriting_value(data, RF_PdfDateText(now))) {
    return;
  }
  // Appearances are rebuilt before the views are refreshed, so the views have the new image to
  // show.
  if (form) {
    form->ResetFieldAppearances(field);
    form->UpdateFieldViews(field);
  }
  // A field without a name is still changed, but gets no record, as records refer to fields by
  // name.
  if (!name.is_empty()) {
    CRF_ModifyRecordContext context;
    RF_ParseRecordContextJson(reader, nullptr, context);
    // Appends the record, writes the "FieldStates" entry and runs the
    // closing steps of a commit: the auto-save record, and the first
    // recorded change with the query switch off turns it on (kept as the
    // form's commits do it) and runs the logic scripts.
    document->AddHandwritingRecord(now, context.user_id, context.user_name, name, oldValue, oldHW, newValue,
                                   newValue.is_empty() ? 0 : 1, context.reason);
  }
  // Reached only after a real change; cancelled, unchanged, locked and failed cases have returned
  // above.
  PFF_SetFormModified(widget);
}

// Returns 1 when a pop-up was launched and 0 otherwise, including for an unknown kind. The
// withTime argument matters for kind 1 alone.
int CPFF_Module::OnFillTextField(int kind, CRF_PageView* pageView, CRF_Widget* widget, bool withTime) {
  switch (kind) {
    case 1: return ShowDatePopup(pageView, widget, withTime);
    case 2: return ShowTimePopup(pageView, widget);
    case 3: {
      CRF_InterForm* form = widget ? widget->GetInterForm() : nullptr;
      pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
      CRF_FormConfig* config = form ? form->GetFormConfig() : nullptr;
      if (!config || !field) return 0;
      // The "options" attribute holds the name of a list, not the list; FindDict resolves it. An
      // absent or unknown name gives 0.
      const vl_widestring options = config->GetFieldAttribute(field->get_full_name(), "options");
      vl_xml2_node* list = options.is_empty() ? nullptr : config->FindDict(options);
      return list ? ShowOptionsPopup(pageView, widget, list) : 0;
    }
    case 4:
      // Posted by a click: the focus may have moved on since.
      if (!CanLaunch(reader, pageView, widget) || !CRF_Widget::CanTakeHandwriting(widget)) return 0;
      ShowHandwritingPopup(pageView, widget);
      // Reports 1 even if the pad was cancelled, in line with the pickers.
      return 1;
    default: return 0;
  }
}
