// The designer's preview with sample values, and the generic renaming of a
// template's fields.
#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRandomGenerator>
#include <algorithm>
#include <vector>

#include "app/designer/gridwright.h"
#include "app/designer/gridwright_design_view.h"
#include "app/designer/vellum_fields_widget.h"
#include "app/designer/vellum_pdf_designer.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_private_dict.h"
#include "engine/form/pdf_sigfield.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/export/rf_form_data_xml.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/records/crf_modify_record.h"
#include "reader/framework/records/rf_record_context_json.h"
#include "reader/framework/view/rf_document_hold.h"

namespace {

QString Q(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }

int Random() { return static_cast<int>(QRandomGenerator::global()->bounded(1000000)); }

// The sample of one field; false when its kind has none.
bool SampleValue(CRF_InterForm* form, pdf_formfield* field, const vl_bytestring& word, const QString& pattern,
                 int decimals, const QDateTime& now, QString& sample) {
  const int kind = field->get_kind();
  if (kind == pdf_formfield::kind_radio_button || kind == pdf_formfield::kind_check_box) {
    const int count = std::max<int>(1, field->count_controls());
    pdf_formcontrol* control = field->get_control(Random() % count);
    if (!control) return false;
    sample = Q(control->get_export_value());
    return true;
  }
  if (kind == pdf_formfield::kind_list_box || kind == pdf_formfield::kind_combo_box) {
    const int count = field->count_options();
    if (count < 1) return false;
    sample = Q(field->get_option_text(Random() % count, 0));
    return true;
  }
  if (kind != pdf_formfield::kind_text && kind != pdf_formfield::kind_rich_text) return false;
  (void)form;
  auto dated = [&](const char* fallback) {
    return now.toString(ConvertDateFormatLetters(pattern.isEmpty() ? QString::fromLatin1(fallback) : pattern));
  };
  const std::string w(word.c_str(), static_cast<size_t>(word.get_length()));
  const int places = decimals >= 1 ? decimals : 2;
  if (w == "text")
    sample = QStringLiteral("String");
  else if (w == "integer")
    sample = QString::number(Random());
  else if (w == "float")
    sample = QString::number(Random() / 100.0, 'f', places);
  else if (w == "percent")
    sample = QString::number(Random() / 100.0, 'f', places) + QLatin1Char('%');
  else if (w == "date")
    sample = dated("yyyy-mm-dd");
  else if (w == "time")
    sample = dated("HH:MM:ss");
  else if (w == "datetime")
    sample = dated("yyyy-mm-dd HH:MM:ss");
  else
    sample.clear();
  return true;
}

}  // namespace

QString ConvertDateFormatLetters(const QString& format) {
  // One pass over the m/M runs: a literal "11" is no longer taken for a
  // swapped month (the three-step swap through "11" turned it into "MM").
  return RF_SwapMonthMinuteCase(format);
}

VellumPdfDesigner* Gridwright::PreviewFrame() const { return previewFrame.data(); }

void Gridwright::SetPreviewMode(bool on) {
  if (on == IsPreviewMode()) return;
  if (!on) {
    // The previewed frame goes back to its template, wherever the user is
    // now; a frame already gone leaves only the flags to restore.
    VellumPdfDesigner* previewed = previewFrame;
    previewFrame = nullptr;
    restricted = 1;
    unlockPending = 1;
    editFormPermission = editAnnotPermission = editSignPermission = markPermission = 0;
    SetReadOnly(false);
    // Every template of the designer is a designer document, also one
    // whose frame was made while the reader was read-only.
    for (QMdiSubWindow* each : MdiArea()->subWindowList())
      if (auto* frame = qobject_cast<VellumPdfDesigner*>(each->widget()); frame && frame->GetDocument())
        frame->GetDocument()->designer = 1;
    if (previewed) {
      previewed->ShowPreviewView(false);
      // The panel editable again.
      previewed->ReloadFieldPanel();
      if (CRF_Document* document = previewed->GetDocument()) document->UpdateAllPageViews();
    }
    UpdateActions(currentFrame ? 1 : 0);
    emit previewModeChanged(false);
    return;
  }
  VellumPdfDesigner* frame = currentFrame;
  CRF_Document* document = frame ? frame->GetDocument() : nullptr;
  if (!frame || !document) return;
  restricted = 0;
  unlockPending = 0;
  editFormPermission = editAnnotPermission = editSignPermission = markPermission = 0;
  previewFrame = frame;
  frame->ShowPreviewView(true);
  // The panel goes read-only with the reader's flags.
  frame->ReloadFieldPanel();
  CRF_Document* copy = OpenWorkingCopy(document);
  if (frame->previewDocument) {
    frame->PreviewView()->DetachDocument();
    CloseDocument(frame->previewDocument);
    frame->previewDocument = nullptr;
  }
  if (copy) {
    frame->previewDocument = copy;
    if (copy->GetDocView() != frame->PreviewView()) {
      if (copy->GetCurrentAnnot()) copy->SelectAnnot(nullptr);
      copy->docView = frame->PreviewView();
    }
    frame->PreviewView()->AttachDocument(frame, copy);
    frame->PreviewView()->Invalidate(nullptr);

    CRF_InterForm* form = copy->GetInterForm(1);
    pdf_interform* engine = form ? form->GetPDFInterForm() : nullptr;
    // The fields once, in tree order (a lookup by index or name walks the tree).
    pdf_field_list fields;
    if (engine) engine->collect_fields(fields);
    // The copy is shown a page or two at a time: a sample's appearance is
    // built when its widget is first painted (or the copy printed or
    // written), not for every field of the form up front.
    if (form) form->SetDeferringAppearances(true);
    // "Now" once for all samples: each local time costs a look at the
    // system's time zone, and one preview shows one moment.
    const QDateTime now = QDateTime::currentDateTime();
    // The handwriting locks once for all fields (the preview's own question
    // and each SetFieldValue's): asked per field, each walked every field.
    const CRF_InterForm::LockPass locks(form);
    // Each sample repaints every page view of the copy: once for all.
    const CRF_DocumentHold repaint(copy, RF_HeldWork::page_repaint);
    // The samples' records name one user, machine and program: asked of
    // the reader once.
    CRF_ModifyRecordContext recordContext;
    RF_ParseRecordContextJson(copy->GetReader(), nullptr, recordContext);
    for (int32_t i = 0; i < fields.get_size(); ++i) {
      pdf_formfield* field = fields[i];
      if (!field) continue;
      const vl_widestring name = field->get_full_name();
      const int kind = field->get_kind();
      if (kind == pdf_formfield::kind_unknown || kind == pdf_formfield::kind_push_button ||
          kind == pdf_formfield::kind_signature)
        continue;
      if (name.equals_ascii("_tabula_params_") || form->IsFieldSignatureLocked(name)) continue;
      vl_bytestring word;
      int decimals = -1;
      vl_widestring pattern;
      CRF_InterForm::KnownValue known;
      known.field = field;
      known.context = &recordContext;
      known.value = form->FormatFieldValueEx(field, word, known.handwriting, pattern, decimals);
      if (!known.value.is_empty()) continue;
      QString sample;
      if (!SampleValue(form, field, word, Q(pattern), decimals, now, sample)) continue;
      // The value just read is the old value of the record: read once.
      (void)form->SetFieldValue(name, RF_QStringToWideString(sample), QString(), known);
    }
    // What the user types into the copy later is drawn as it is typed.
    if (form) form->SetDeferringAppearances(false);
    if (auto* selected = dynamic_cast<CRF_Widget*>(document->GetCurrentAnnot()))
      if (CRF_Widget* twin = VellumPdfDesigner::FindWidgetInDocument(copy, selected->GetFormControl()))
        copy->SelectAnnot(twin);
    copy->UpdateAllPageViews();
  }
  UpdateActions(1);
  emit previewModeChanged(true);
}

void Gridwright::ConfuseFields() {
  VellumPdfDesigner* frame = currentFrame;
  CRF_Document* document = frame ? frame->GetDocument() : nullptr;
  CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr;
  pdf_interform* engine = form ? form->GetPDFInterForm() : nullptr;
  // Renaming is an edit: refused in the preview and on a read-only template.
  if (!engine || !GW_CanModify(document)) return;
  if (document->GetCurrentToolHandler()) document->SetCurrentToolHandler(nullptr);

  // The shared stable reading order (the tolerance comparison is not
  // transitive, so an unstable sort gave no fixed order).
  std::vector<WidgetOrderEntry> order;
  CollectWidgetOrder(document->GetPDFDocument(), engine, order);
  struct Entry {
    pdf_formcontrol* control;
    vl_widestring oldName;
  };
  std::vector<Entry> entries;
  for (const WidgetOrderEntry& each : order)
    if (each.control && each.control->get_field() && form->GetWidget(each.control))
      entries.push_back({each.control, each.control->get_field()->get_full_name()});

  auto rename = [&](Entry& entry, const vl_widestring& name) {
    pdf_formcontrol* control = entry.control;
    vl_widestring wanted = name;
    if (form->RenameControl(control, wanted) && control) entry.control = control;
  };
  for (Entry& entry : entries) {
    const QByteArray md5 =
        QCryptographicHash::hash(RF_CreateUuidString().toUtf8(), QCryptographicHash::Md5).toHex().toUpper();
    rename(entry, vl_widestring::from_utf8(md5.constData(), md5.size()));
  }
  static const QHash<int, QString> words = {
      {pdf_formfield::kind_push_button, QStringLiteral("Button")}, {pdf_formfield::kind_radio_button, QStringLiteral("Group")},
      {pdf_formfield::kind_check_box, QStringLiteral("CheckBox")}, {pdf_formfield::kind_text, QStringLiteral("Text")},
      {pdf_formfield::kind_rich_text, QStringLiteral("Text")},     {pdf_formfield::kind_file_select, QStringLiteral("File")},
      {pdf_formfield::kind_list_box, QStringLiteral("ListBox")},   {pdf_formfield::kind_combo_box, QStringLiteral("ComboBox")},
      {pdf_formfield::kind_signature, QStringLiteral("Signature")}};
  QHash<QString, int> counters;
  // Old full name -> the new names of its controls, for the locks.
  QHash<QString, QList<vl_widestring>> renamed;
  for (Entry& entry : entries) {
    pdf_formfield* field = entry.control->get_field();
    const auto word = words.find(field ? field->get_kind() : 0);
    if (word != words.end()) rename(entry, RF_QStringToWideString(*word + QString::number(counters[*word]++)));
    if (entry.control->get_field()) renamed[Q(entry.oldName)].append(entry.control->get_field()->get_full_name());
  }
  for (Entry& entry : entries) {
    CRF_Widget* widget = form->GetWidget(entry.control);
    pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
    if (!field) continue;
    widget->SetDSName(vl_widestring());
    widget->SetDS(vl_widestring());
    (void)pdf_object_dictionary::remove_at(field->get_field_dict(), "TU");
    widget->SetCalculateScript(vl_widestring());
    widget->SetValidateScript(vl_widestring());
    if (pdf_object_dictionary* action =
            pdf_object::get_dict(pdf_object_dictionary::get_element_value(entry.control->get_widget(), "A")))
      (void)pdf_object_dictionary::remove_at(action, "JS");
    widget->SetClickScript(vl_widestring());
    // The mouse-up setter empties the activation action when one exists;
    // the additional "U" goes as well.
    if (pdf_object_dictionary* actions = entry.control->get_additional_action())
      (void)pdf_object_dictionary::remove_at(actions, "U");
    widget->SetBlurScript(vl_widestring());
  }
  // The locks follow: every name a lock listed becomes the new name(s) of
  // its field (a field of several controls is now several fields).
  for (Entry& entry : entries) {
    pdf_formfield* field = entry.control->get_field();
    if (!field || !pdf_object_dictionary::key_exist(field->get_field_dict(), "Lock")) continue;
    pdf_sigfield lock(field->get_field_dict());
    vl_bytestring action;
    pdf_text_list names;
    if (!lock.get_lock(action, names)) continue;
    pdf_text_list rewritten;
    bool changed = false;
    for (int32_t i = 0; i < names.get_size(); ++i) {
      const auto it = renamed.find(Q(names.get_at(i)));
      if (it == renamed.end()) {
        (void)rewritten.add(names.get_at(i));
        continue;
      }
      changed = true;
      for (const vl_widestring& name : *it) (void)rewritten.add(name);
    }
    if (changed) lock.set_lock(document->GetPDFDocument(), action, rewritten);
  }
  document->SetChanged(1, 1);
  document->UpdateAllPageViews();
  frame->FieldsWidget()->Reload(document);
}
