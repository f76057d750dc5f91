// The form's widget order (page, row, column, built once) for keyboard
// navigation and the calculation walk, and the rich-text values the print
// job draws.
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_default_appearance.h"
#include "reader/framework/form/appearance/rf_widget_appearance.h"
#include "reader/framework/form/export/rf_form_data_xml.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/document/rf_document.h"

namespace {

// The length is passed along, so the conversion does not depend on a terminating zero.
QString ToQString(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }

// A fillable target of another field than the current one.
bool IsTabTarget(CRF_Widget* widget, const vl_widestring& currentName) {
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  if (!field || field->is_read_only() || field->is_na() || field->is_void()) return false;
  // Names are compared, not widgets, so the other widgets of the current field are passed over and
  // a field with several widgets is one stop.
  return field->get_full_name() != currentName;
}

}  // namespace

void CRF_InterForm::BuildTabOrder() {
  widgetOrder.clear();
  std::vector<WidgetOrderEntry> entries;
  if (document) CollectWidgetOrder(document->GetPDFDocument(), GetPDFInterForm(), entries);
  for (const WidgetOrderEntry& entry : entries) {
    CRF_Widget* widget = entry.control ? GetWidget(entry.control) : nullptr;
    if (!widget) continue;
    // The index is taken before the append, so it equals the widget's position. Entries without a
    // widget leave no gap: if the second of three has none, the others get 0 and 1.
    widget->widgetOrderIndex = int(widgetOrder.size());
    widgetOrder.append(widget);
  }
  // Set even when the order came out empty, so navigation does not collect it again on every key
  // press.
  widgetOrderBuilt = 1;
}

namespace {

// The widget's position in the order (its index when still true, else a search).
int PositionOf(const QList<CRF_Widget*>& order, CRF_Widget* widget) {
  if (!widget) return -1;
  const int index = widget->widgetOrderIndex;
  // The stored index is trusted only if the list still holds this very widget there. Otherwise the
  // slower search decides, with -1 for a widget not in the list.
  if (index >= 0 && index < order.size() && order.at(index) == widget) return index;
  return order.indexOf(widget);
}

vl_widestring FieldNameOf(CRF_Widget* widget) {
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  return field ? field->get_full_name() : vl_widestring();
}

}  // namespace

CRF_Widget* CRF_InterForm::GetNextTabWidget(CRF_Widget* current) {
  if (!widgetOrderBuilt) BuildTabOrder();
  const int count = widgetOrder.size();
  if (!count) return nullptr;
  const vl_widestring name = FieldNameOf(current);
  // An unknown widget has position -1 and so starts at 0, as does no widget at all. In a list of
  // five, the last one gives 4 + 1 = 5, which wraps to 0 below.
  int start = current ? PositionOf(widgetOrder, current) + 1 : 0;
  if (start >= count) start = 0;
  // One round at most, so the loop ends even when no field can be filled. From position 3 of 5 it
  // visits 4, 0, 1, 2 and 3.
  for (int step = 0; step < count; ++step) {
    CRF_Widget* widget = widgetOrder.at((start + step) % count);
    if (IsTabTarget(widget, name)) return widget;
  }
  return nullptr;
}

CRF_Widget* CRF_InterForm::GetPrevTabWidget(CRF_Widget* current) {
  if (!widgetOrderBuilt) BuildTabOrder();
  const int count = widgetOrder.size();
  if (!count) return nullptr;
  const vl_widestring name = FieldNameOf(current);
  const int position = current ? PositionOf(widgetOrder, current) : -1;
  // The first widget, an unknown one and none at all each start from the end of the list.
  const int start = position > 0 ? position - 1 : count - 1;
  for (int step = 0; step < count; ++step) {
    // Adding count keeps the left side of the remainder from going negative: with start 1, step 3
    // and count 5 it is 3, not -2.
    CRF_Widget* widget = widgetOrder.at((start - step + count) % count);
    if (IsTabTarget(widget, name)) return widget;
  }
  return nullptr;
}

QList<QVariantMap> CRF_InterForm::GetFieldValueMap() {
  QList<QVariantMap> list;
  pdf_document* pdfDocument = document ? document->GetPDFDocument() : nullptr;
  if (!pdfDocument) return list;
  std::vector<WidgetOrderEntry> entries;
  // Collected afresh from the controls, as widgetOrder leaves out controls without a viewer
  // widget.
  CollectWidgetOrder(pdfDocument, GetPDFInterForm(), entries);
  std::unordered_set<std::u16string> seen;
  for (const WidgetOrderEntry& entry : entries) {
    pdf_formfield* field = entry.control ? entry.control->get_field() : nullptr;
    if (!field) continue;
    const vl_widestring name = field->get_full_name();
    // A field has one entry per control but gives one item, placed by its first control, whose
    // default appearance also supplies the font size.
    if (!seen.insert(std::u16string(name.c_str(), size_t(name.get_length()))).second) continue;
    if (field->get_kind() != pdf_formfield::kind_rich_text) continue;
    vl_bytestring kind;
    int handwriting = 0;
    float fontSize = 0;
    const vl_bytestring da = entry.control->get_default_appearance();
    // Only the size is wanted, not the returned font. It stays 0 when the control has no default
    // appearance.
    if (!da.is_empty()) (void)pdf_default_appearance(da).get_font(fontSize);
    QVariantMap item;
    item.insert(QStringLiteral("alt_name"), ToQString(field->get_alternate_name()));
    // What the field shows on the page is what prints.
    const vl_widestring formatted = FormatFieldValue(field, kind, handwriting);
    item.insert(QStringLiteral("value"), ToQString(RF_RichTextValueNowSet(field, &formatted)));
    item.insert(QStringLiteral("font_size"), fontSize);
    // Lets the printing leave masked fields out.
    item.insert(QStringLiteral("full_name"), ToQString(name));
    list.append(item);
  }
  return list;
}
