// Converting a template's fields to the data specification, for the whole
// document at once.
#include <QList>
#include <mutex>

#include "app/designer/gridwright.h"
#include "app/designer/gw_spec_apply.h"
#include "app/designer/vellum_pdf_designer.h"
#include "app/designer/vellum_side_panels.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_private_dict.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_script_pass.h"
#include "reader/framework/form/rf_widget.h"

void GW_CodeLists(const CRF_DataSpecField& item, pdf_text_list& codes, pdf_text_list& titles) {
  for (size_t i = 0; i < item.codes.size(); ++i) {
    (void)codes.add(item.codes[i]);
    (void)titles.add(i < item.titles.size() ? item.titles[i] : vl_widestring());
  }
}

void GW_RebuildOptions(CRF_Widget* widget, const CRF_DataSpecField& item) {
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  if (!field) return;
  (void)field->clear_options();
  for (size_t i = 0; i < item.codes.size(); ++i) {
    const vl_widestring title = i < item.titles.size() ? item.titles[i] : vl_widestring();
    const int32_t index = field->insert_option(title, -1, false);
    if (index >= 0) (void)field->set_option_value(index, item.codes[i], false);
  }
}

namespace {

void ConvertWidget(CRF_Document* document, CRF_Widget* widget, const CRF_DataSpecField& item, int widgetCount,
                   GW_FormFont* font) {
  pdf_formfield* field = widget->GetFormField();
  if (!field) return;
  widget->SetDSName(item.name);
  widget->SetDS(vl_widestring::from_utf8(item.sourceJson.constData(), item.sourceJson.size()));
  widget->SetAlternateName(item.displayName);
  const int type = field->get_field_type();
  if (type != pdf_formfield::type_push_button && type != pdf_formfield::type_signature) {
    const QString itemType = QString::fromUtf16(item.type.c_str(), item.type.get_length());
    const QString format = QString::fromUtf16(item.format.c_str(), item.format.get_length());
    GW_ApplyTypeScripts(widget, GW_ScriptsForType(itemType, format));
    bool ok = false;
    const QString length = QString::fromUtf16(item.length.c_str(), item.length.get_length()).trimmed();
    int digits = 0;
    while (digits < length.size() && length.at(digits).isDigit()) ++digits;
    const int maxLen = length.left(digits).toInt(&ok);
    if (ok && maxLen > 0) widget->SetMaxLen(maxLen);
    widget->SetCodeName(item.code);
    pdf_text_list codes, titles;
    GW_CodeLists(item, codes, titles);
    field->set_code_list(codes, titles);
    if (!widget->IsParamsField() && widget->GetDefaultValue().is_empty() && !item.defaultValue.is_empty())
      (void)widget->SetDefaultAndCommit(item.defaultValue);
    if (font) font->Apply(widget);
  }
  if (type == pdf_formfield::type_combo_box || type == pdf_formfield::type_list_box) GW_RebuildOptions(widget, item);
  dropInvalidHandwriting(document, widget);
  if (type == pdf_formfield::type_check_box && widgetCount == 1 && item.codes.size() == 1)
    if (pdf_formcontrol* control = widget->GetFormControl()) control->set_export_value(item.codes[0]);
}

}  // namespace

bool GW_SyncDocumentByDataSpec(CRF_Document* document, CRF_DataSpec& spec, bool withFont) {
  CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr;
  pdf_interform* engine = form ? form->GetPDFInterForm() : nullptr;
  if (!engine) return false;
  if (document->GetCurrentToolHandler()) document->SetCurrentToolHandler(nullptr);
  std::lock_guard<std::recursive_mutex> lock(spec.mutex);
  // The font is looked up (or added to "DR") once for the whole run.
  GW_FormFont font(document, false);
  bool found = false;
  // The names first: converting a field may split or join field objects.
  QList<vl_widestring> names;
  for (int32_t i = 0; i < engine->count_fields(); ++i)
    if (pdf_formfield* field = engine->get_field(i)) names.append(field->get_full_name());
  // One script pass for the run: whether a script's dictionary or action is
  // shared is answered from counts taken once, not by walking every field
  // for each script written (a second run over scripted fields was
  // quadratic).
  const CRF_ScriptPass scripts(engine);
  for (const vl_widestring& name : names) {
    if (name.is_empty()) continue;
    QList<CRF_Widget*> widgets;
    form->GetWidgetsByName(name, widgets);
    if (widgets.isEmpty()) continue;
    const vl_widestring dsName = widgets.first()->GetDSName();
    const CRF_DataSpecField* item = dsName.is_empty() ? nullptr : spec.FindField(dsName);
    if (!item) item = spec.FindField(name);
    if (!item) continue;
    found = true;
    for (CRF_Widget* widget : widgets)
      ConvertWidget(document, widget, *item, static_cast<int>(widgets.size()), withFont ? &font : nullptr);
  }
  if (found) {
    document->SetChanged(1, 1);
    document->UpdateAllPageViews();
  }
  return found;
}

void Gridwright::SyncFieldsByDataSpec() {
  CRF_Document* document = currentFrame ? currentFrame->GetDocument() : nullptr;
  if (!document || !dataSpec || !GW_CanModify(document)) return;
  GW_SyncDocumentByDataSpec(document, *dataSpec);
}

bool Gridwright::ImportDataSpec(const QString& json) {
  if (json.isEmpty() || !dataSpec) return false;
  // A text that does not load keeps the old specification, and nothing is
  // converted against it.
  if (!dataSpec->LoadJson(json.toUtf8())) return false;
  SyncFieldsByDataSpec();
  if (currentFrame) {
    currentFrame->SpecWidget()->LoadSpecification();
    currentFrame->PropertyWidget()->refreshChoices();
  }
  return true;
}
