// The field property panel's handlers: what each finished edit writes, and
// the field pick that collects the fields of a signature lock.
#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <cmath>

#include "app/designer/field_editors.h"
#include "app/designer/vellum_pdf_designer.h"
#include "app/designer/vellum_side_panels.h"
#include "engine/base/vl_bytestring.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_private_dict.h"
#include "engine/form/pdf_sigfield.h"
#include "engine/pdf/pdf_action.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/pdf/vl_xml2.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/export/rf_form_config.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_doc_view.h"

namespace {

// The length is passed explicitly, so the text is not scanned for a terminator. The buffer must
// hold 16-bit UTF-16 units.
QString Q(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }
vl_widestring W(const QString& text) { return RF_QStringToWideString(text); }

// Only Qt::Checked counts as on. A partially checked box is treated like an unchecked one.
bool Checked(int state) { return state == Qt::Checked; }

QList<vl_widestring> ToList(const pdf_text_list& names) {
  QList<vl_widestring> out;
  for (int32_t i = 0; i < names.get_size(); ++i) out.append(names.get_at(i));
  return out;
}

// The output list is emptied first, so it ends up with these names alone and a list that is used
// again carries nothing over.
void ToTextList(const QList<vl_widestring>& names, pdf_text_list& out) {
  out.remove_all();
  for (const vl_widestring& name : names) (void)out.add(name);
}

// The lock's action ("" without lock) and names.
vl_bytestring ReadLock(pdf_formfield* field, QList<vl_widestring>& names) {
  // Both outputs start empty, so a field without a lock yields an empty action and no names,
  // whatever the caller's list held before.
  vl_bytestring action;
  pdf_text_list list;
  names.clear();
  if (!pdf_sigfield(field->get_field_dict()).get_lock(action, list)) return vl_bytestring();
  names = ToList(list);
  return action;
}

// Action and names are written together. A caller that changes only one of them must first fetch
// the other with ReadLock and pass it back in, or it is lost.
void WriteLock(pdf_formfield* field, pdf_document* document, const vl_bytestring& action,
               const QList<vl_widestring>& names) {
  pdf_text_list list;
  ToTextList(names, list);
  pdf_sigfield(field->get_field_dict()).set_lock(document, action, list);
}

// Maps the position in the lock combo box to the action name a PDF signature lock uses. Position 0
// and any unknown index give the empty string, which ReadLock also returns for a field without a
// lock, so the two can be compared directly. The order here must match the order of the combo box
// entries.
const char* LockAction(int index) {
  switch (index) {
    case 1: return "Include";
    case 2: return "Exclude";
    case 3: return "All";
    default: return "";
  }
}

// Gives the control's rotation relative to its page in quarter turns, 0 to 3, which is the
// position in the orientation combo box. A missing control or page counts as unrotated.
int OrientationIndex(CRF_Widget* widget) {
  pdf_formcontrol* control = widget->GetFormControl();
  const int rotation = control ? control->get_rotation() % 360 : 0;
  pdf_page* page = widget->GetPage();
  const int pageRotation = page ? pdf_object::get_integer(page->get_page_attr("Rotate")) : 0;
  // In C++ the remainder of a negative number is negative, so 360 is added before the second
  // modulo. With the control at 0 and the page at 90, -90 becomes 270 and the index is 3.
  return (((rotation - pageRotation) % 360 + 360) % 360) / 90;
}

int PageRotation(CRF_Widget* widget) {
  pdf_page* page = widget->GetPage();
  return page ? pdf_object::get_integer(page->get_page_attr("Rotate")) : 0;
}

}  // namespace

// Every change the panel makes asks this first: a read-only editor still
// reports a Return, and the designer's preview leaves no document editable.
bool VellumFieldPropertyWidget::editable() const { return document && GW_CanModify(document); }

void VellumFieldPropertyWidget::markChanged() {
  if (document) document->SetChanged(1, 1);
}

// Stores the text of the editor that finished, which is recognised by its pointer. Four of the
// editors map to attributes of the field's entry in the form configuration, while the terms editor
// writes to the form field itself. An editor that matches none of them changes nothing.
void VellumFieldPropertyWidget::saveFieldConfig(QObject* editor, const QString& text) {
  pdf_formfield* field = selectedField();
  if (!editable() || !field || !formConfig) return;
  // The entry is keyed by the field's full name, so it belongs to the field as a whole and not to
  // the one widget that is selected.
  vl_xml2_node* entry = formConfig->AddField(field->get_full_name());
  if (!entry) return;
  const char* attribute = nullptr;
  if (editor == editors.exportName)
    attribute = "exportName";
  else if (editor == editors.autoFill)
    attribute = "autoFill";
  else if (editor == editors.options)
    attribute = "options";
  else if (editor == editors.fillUrl)
    attribute = "fillUrl";
  if (attribute) {
    vl_widestring stored;
    entry->get_attribute_w(attribute, stored);
    // Equal text returns before the write, so leaving an editor without a change does not mark the
    // document as modified. Most handlers below follow the same pattern.
    if (Q(stored) == text) return;
    entry->set_attribute_w(attribute, W(text));
    markChanged();
    return;
  }
  if (editor == editors.terms) {
    vl_widestring stored;
    field->get_term_category(stored);
    if (Q(stored) == text) return;
    field->set_term_category(W(text));
    markChanged();
  }
}

void VellumFieldPropertyWidget::on_altName_TextChanged(QObject*, const QString& text) {
  pdf_formfield* field = selectedField();
  // The widget is used below without a check of its own, so selectedField() has to return null
  // whenever no widget is selected.
  if (!editable() || !field) return;
  if (Q(field->get_alternate_name()) == text) return;
  selectedWidget->SetAlternateName(W(text));
  markChanged();
}

void VellumFieldPropertyWidget::on_maxLen_TextChanged(QObject*, const QString& text) {
  pdf_formfield* field = selectedField();
  if (!editable() || !field) return;
  // The leading digits count; anything after them is ignored.
  const QRegularExpressionMatch digits = QRegularExpression(QStringLiteral("^\\d+")).match(text);
  // Text without leading digits gives 0, and so does a number too large for an int, because toInt
  // then clears ok. "12abc" gives 12, "abc" gives 0 and "99999999999" gives 0.
  bool ok = false;
  const int length = digits.hasMatch() ? digits.captured(0).toInt(&ok) : 0;
  const int value = ok ? length : 0;
  if (value == field->get_max_len()) return;
  field->set_max_len(value);
  markChanged();
}

void VellumFieldPropertyWidget::on_fontSize_TextChanged(QObject*, const QString& text) {
  if (!editable() || !selectedWidget) return;
  const float shown = selectedWidget->GetFontSize();
  // A plain decimal number from 0 to 1000; anything else ("abc", "-5", an
  // exponent) would become a size of 0 or below, so the shown value comes
  // back instead. An empty text is the automatic size 0.
  const QString trimmed = text.trimmed();
  // Accepts "12", "12.", "12.5" and ".5", but no sign, exponent or lone dot. The pattern is
  // static, so it is built only once.
  static const QRegularExpression decimal(QStringLiteral("^(\\d+(\\.\\d*)?|\\.\\d+)$"));
  const QByteArray bytes = trimmed.toLatin1();
  // The number is parsed before it is validated, so the result may be meaningless at this point.
  // The check that follows rejects it before it can reach the widget.
  const float size = trimmed.isEmpty() ? 0.0f : vl_atof(vl_bytestring_view(bytes.constData(), bytes.size()));
  if ((!trimmed.isEmpty() && !decimal.match(trimmed).hasMatch()) || !std::isfinite(size) || size < 0 ||
      size > 1000) {
    // Signals are blocked while the old size is put back, so the correction is not reported as
    // another edit.
    const QSignalBlocker block(editors.fontSize);
    editors.fontSize->setText(QString::number(shown, 'g', 6));
    return;
  }
  // Sizes are floats, so a tiny difference counts as no change.
  if (std::fabs(size - shown) < 1e-6) return;
  selectedWidget->SetFontSize(size);
  markChanged();
}

void VellumFieldPropertyWidget::on_hideCheckBox_stateChanged(int state) {
  if (!editable() || !selectedWidget) return;
  pdf_object_dictionary* dict = selectedWidget->GetAnnotDict();
  if (!dict) return;
  const int flags = pdf_object_dictionary::get_integer(dict, "F");
  // The box stands for three annotation flags at once: 0x23 is 1, 2 and 32 together, and any one
  // of them makes the widget count as hidden. Checking the box sets only 2, so flags of 4 become
  // 6, and unchecking brings them back to 4.
  const bool hidden = (flags & 0x23) != 0;
  if (Checked(state) == hidden) return;
  // Unchecking drops only "hidden" (2): invisible (1) and no-view (32) stay.
  const int value = Checked(state) ? flags | 0x2 : flags & ~0x2;
  (void)pdf_object_dictionary::set_at_integer(dict, "F", value);
  markChanged();
}

void VellumFieldPropertyWidget::on_readOnlyCheckBox_stateChanged(int state) {
  pdf_formfield* field = selectedField();
  if (!editable() || !field || field->is_read_only() == Checked(state)) return;
  field->set_read_only(Checked(state));
  markChanged();
}

// Changes the field between handwriting and ordinary text. The rows and the signature lock are
// refreshed after the write, so whatever they read from the field is already in its new state.
void VellumFieldPropertyWidget::on_handwritingCheckBox_stateChanged(int state) {
  pdf_formfield* field = selectedField();
  if (!editable() || !field || field->is_handwriting_field() == Checked(state)) return;
  selectedWidget->SetHandwritingField(Checked(state));
  markChanged();
  showTextFieldRows(Checked(state));
  loadSignatureLock();
}

void VellumFieldPropertyWidget::on_allowRichTextCheckBox_stateChanged(int state) {
  pdf_formfield* field = selectedField();
  if (!editable() || !field) return;
  // The flags entry may be inherited from a parent field, so the lookup goes through the
  // inheritable attributes and not just the field's own dictionary.
  const bool hasFlags = pdf_formfield::get_inheritable_attr(field->get_field_dict(), "Ff", 0) != nullptr;
  const uint32_t flags = field->get_field_flags();
  if (((flags & 0x2000000) != 0) == Checked(state) || (!Checked(state) && !hasFlags)) return;
  // 0x2000000 is bit 26 of the field flags, the PDF rich text flag. The other bits are carried
  // over unchanged, so read-only, multiline and the like survive the edit.
  field->set_field_flags(Checked(state) ? flags | 0x2000000 : flags & ~0x2000000u);
  markChanged();
}

// Works like the rich text handler, but on bit 25 of the field flags, 0x1000000, which spreads the
// characters over equally wide cells.
void VellumFieldPropertyWidget::on_combCheckBox_stateChanged(int state) {
  pdf_formfield* field = selectedField();
  if (!editable() || !field) return;
  const bool hasFlags = pdf_formfield::get_inheritable_attr(field->get_field_dict(), "Ff", 0) != nullptr;
  const uint32_t flags = field->get_field_flags();
  if (((flags & 0x1000000) != 0) == Checked(state) || (!Checked(state) && !hasFlags)) return;
  field->set_field_flags(Checked(state) ? flags | 0x1000000 : flags & ~0x1000000u);
  markChanged();
}

void VellumFieldPropertyWidget::on_orientationComboBox_currentIndexChanged(int index) {
  if (!editable() || !selectedWidget || index < 0) return;
  QPalette palette = editors.orientation->palette();
  // Any orientation other than the first is shown in red. The colour is set before the comparison
  // below, so it also follows the index when the stored rotation already matches and nothing is
  // written.
  const QColor colour = index ? QColor(Qt::red) : QColor(Qt::black);
  palette.setColor(QPalette::Text, colour);
  palette.setColor(QPalette::ButtonText, colour);
  editors.orientation->setPalette(palette);
  if (OrientationIndex(selectedWidget) == index) return;
  pdf_formcontrol* control = selectedWidget->GetFormControl();
  if (!control) return;
  // The inverse of OrientationIndex: the index is relative to the page, the stored rotation is
  // not. With the page at 90 and index 3, 90 + 270 = 360 is stored as 0, which OrientationIndex
  // reads back as 3.
  control->set_rotation(((PageRotation(selectedWidget) + index * 90) % 360 + 360) % 360);
  markChanged();
}

// The form parameters live as a JSON object in the field's default value. The given members are
// merged into it, so keys that are not passed keep their values: changing the fill rule leaves the
// type alone. There is no comparison or editable() check here; the callers do both first.
void VellumFieldPropertyWidget::writeFormParams(const QVariantMap& members) {
  pdf_formfield* field = selectedField();
  if (!field) return;
  vl_widestring value;
  field->get_default_value(value);
  const QJsonDocument parsed = QJsonDocument::fromJson(Q(value).toUtf8());
  // A default value that is empty, not valid JSON or not an object is replaced by a new object
  // holding just the given members.
  QJsonObject object = parsed.isObject() ? parsed.object() : QJsonObject();
  for (auto it = members.begin(); it != members.end(); ++it) object.insert(it.key(), QJsonValue::fromVariant(it.value()));
  const QString text = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
  (void)selectedWidget->SetDefaultAndCommit(W(text));
  markChanged();
}

void VellumFieldPropertyWidget::on_formTypeComboBox_currentIndexChanged(int index) {
  if (!editable() || !selectedWidget || index < 0) return;
  QString classType, classRule;
  bool classPeriod = false, classSequence = false;
  // The chosen item carries its class description as a map, which is unpacked into the same four
  // values that readFormParams gets from the field.
  readFormClass(editors.formType->itemData(index).toMap(), classType, classPeriod, classSequence, classRule);
  QString type, rule;
  bool period = false, sequence = false;
  // The fill rule is read but not compared, since this handler does not write it. If the
  // parameters can't be read, the test fails and they are written.
  if (readFormParams(selectedWidget, type, period, sequence, rule) && type == classType && period == classPeriod &&
      sequence == classSequence)
    return;
  // Both switches are stored as the numbers 0 and 1, not as JSON booleans.
  writeFormParams({{QStringLiteral("type"), classType},
                   {QStringLiteral("support_period"), classPeriod ? 1 : 0},
                   {QStringLiteral("support_sequence"), classSequence ? 1 : 0}});
}

void VellumFieldPropertyWidget::on_fillRule_TextChanged(QObject*, const QString& text) {
  if (!editable() || !selectedWidget) return;
  QString type, rule;
  bool period = false, sequence = false;
  if (readFormParams(selectedWidget, type, period, sequence, rule) && rule == text) return;
  writeFormParams({{QStringLiteral("fill_rule"), text}});
}

// Writes the default value and then, for combo and list boxes, brings the option box in line with
// the field's selection. That second step runs even when the text is unchanged.
void VellumFieldPropertyWidget::on_defaultValue_TextChanged(QObject*, const QString& text) {
  pdf_formfield* field = selectedField();
  if (!editable() || !field) return;
  if (fieldDefaultText(field) != text) {
    (void)selectedWidget->SetDefaultAndCommit(W(text));
    markChanged();
  }
  const int kind = field->get_kind();
  if (kind != pdf_formfield::kind_combo_box && kind != pdf_formfield::kind_list_box) return;
  // The first selected option wins if there are several. With none selected, -1 leaves the option
  // box without a current entry.
  int selected = -1;
  for (int32_t i = 0; i < field->count_options() && selected < 0; ++i)
    if (field->is_item_selected(i)) selected = i;
  // Without the blocker, moving the option box from code could be taken for a choice by the user
  // and come back as another edit.
  const QSignalBlocker block(editors.optionValue);
  editors.optionValue->setCurrentIndex(selected);
}

// For combo and list boxes the choice selects an option of the field; for other kinds it becomes
// the export value of the selected control.
void VellumFieldPropertyWidget::on_optionValueComboBox_textChanged(QObject*, const QString&) {
  pdf_formfield* field = selectedField();
  if (!editable() || !field) return;
  const int index = editors.optionValue->currentIndex();
  if (index < 0) return;
  const QString chosen = editors.optionValue->itemData(index).toString();
  const int kind = field->get_kind();
  if (kind == pdf_formfield::kind_combo_box || kind == pdf_formfield::kind_list_box) {
    vl_widestring stored;
    field->get_current_value(stored);
    if (Q(stored) == chosen) return;
    // The old selection is cleared first, so a list box with several selected options ends up with
    // just the chosen one. The position in the option box is used as the option index, so both
    // must list the options in the same order.
    field->clear_selection(true);
    field->set_item_selection(index, true, true);
    return;
  }
  pdf_formcontrol* control = selectedWidget->GetFormControl();
  if (!control || Q(control->get_export_value()) == chosen) return;
  control->set_export_value(W(chosen));
  markChanged();
  // For a radio button the designer frame is told about the new export value too, if the document
  // has such a frame.
  if (kind == pdf_formfield::kind_radio_button)
    if (VellumPdfDesigner* frame = VellumPdfDesigner::FromDocument(document)) frame->OnControlTextChanged(control);
}

void VellumFieldPropertyWidget::on_tab_TextChanged(QObject*, const QString& text) {
  if (!editable() || !selectedWidget) return;
  if (Q(selectedWidget->GetTabTarget()) == text) return;
  selectedWidget->SetTabTarget(W(text));
  markChanged();
}

void VellumFieldPropertyWidget::on_javaScriptComboBox_currentIndexChanged(int) {
  // Switching the script kind only loads a script and writes nothing, so a document is enough and
  // it need not be editable. Scripts can still be read in a read-only document.
  if (!document || !selectedWidget) return;
  loadScript();
}

void VellumFieldPropertyWidget::on_javaScriptTextEdit_textChanged(QObject*, const QString& text) {
  pdf_formfield* field = selectedField();
  CRF_InterForm* form = selectedWidget ? selectedWidget->GetInterForm() : nullptr;
  if (!editable() || !field || !form) return;
  pdf_formcontrol* control = selectedWidget->GetFormControl();
  const vl_widestring script = W(text);
  // The position in the kind box picks the event: 0 and 1 are the field's calculate and validate
  // scripts, 2 and 3 are the control's mouse-up and blur scripts. Each case compares with the
  // stored script first and returns if it is the same, so reaching markChanged() means something
  // was written.
  switch (editors.scriptKind->currentIndex()) {
    case 0:
      if (Q(form->GetFieldScript(field, pdf_aaction::calculate)) == text) return;
      selectedWidget->SetCalculateScript(script);
      break;
    case 1:
      if (Q(form->GetFieldScript(field, pdf_aaction::validate)) == text) return;
      selectedWidget->SetValidateScript(script);
      break;
    case 2:
      if (Q(form->GetControlScript(control, pdf_aaction::button_up)) == text) return;
      selectedWidget->SetClickScript(script);
      break;
    case 3:
      if (Q(form->GetControlScript(control, pdf_aaction::lose_focus)) == text) return;
      selectedWidget->SetBlurScript(script);
      break;
    default:
      return;
  }
  markChanged();
}

// Picture and data are two exclusive uses of a file select field, stored as kind 1 and kind 2,
// with 0 for neither. This handler and dataStateChanged mirror each other: checking one box
// unchecks the other and disables its editor.
void VellumFieldPropertyWidget::pictureStateChanged(int state) {
  if (!editable() || !selectedWidget || !selectedWidget->IsFileSelectField()) return;
  Editors& e = editors;
  if (Checked(state)) {
    if (!selectedWidget->IsPictureField()) {
      selectedWidget->SetFileSelectKind(1);
      e.aspect->setEnabled(true);
      const QSignalBlocker block(e.aspect);
      e.aspect->setCurrentIndex(0);
      markChanged();
    }
    // The blocker keeps this unchecking from running the data handler, so one click stays one
    // change.
    const QSignalBlocker block(e.data);
    e.data->setChecked(false);
    e.fns->setEnabled(false);
    return;
  }
  // Unchecking resets the kind only while the field is still a picture field. If it has become a
  // data field in the meantime, its kind 2 must not be overwritten with 0.
  if (!selectedWidget->IsPictureField()) return;
  selectedWidget->SetFileSelectKind(0);
  e.aspect->setEnabled(false);
  markChanged();
}

void VellumFieldPropertyWidget::pictureAspectChanged(QObject*, const QString&) {
  if (!editable() || !selectedWidget || !selectedWidget->IsFileSelectField()) return;
  const QString text = editors.aspect->currentText();
  // The aspect is found by its translated caption, so the box must be filled with the same
  // translated strings. Any other caption gives 0.
  int aspect = 0;
  if (text == tr("Actual size"))
    aspect = 1;
  else if (text == tr("Scale to field size"))
    aspect = 2;
  else if (text == tr("Fit to field height"))
    aspect = 3;
  else if (text == tr("Fit to field width"))
    aspect = 4;
  selectedWidget->SetImageAspect(aspect);
  markChanged();
}

void VellumFieldPropertyWidget::dataStateChanged(int state) {
  if (!editable() || !selectedWidget || !selectedWidget->IsFileSelectField()) return;
  Editors& e = editors;
  if (Checked(state)) {
    if (!selectedWidget->IsDataField()) {
      selectedWidget->SetFileSelectKind(2);
      e.fns->setEnabled(true);
      markChanged();
    }
    const QSignalBlocker block(e.picture);
    e.picture->setChecked(false);
    e.aspect->setEnabled(false);
    return;
  }
  // As with the picture box, a late uncheck must not reset a field that is no longer a data field.
  if (!selectedWidget->IsDataField()) return;
  selectedWidget->SetFileSelectKind(0);
  e.fns->setEnabled(false);
  markChanged();
}

void VellumFieldPropertyWidget::dataFNSChanged(QObject*, const QString&) {
  if (!editable() || !selectedWidget || !selectedWidget->IsFileSelectField()) return;
  selectedWidget->SetFNS(W(editors.fns->text()));
  markChanged();
}

void VellumFieldPropertyWidget::on_signatureLockComboBox_currentIndexChanged(int index) {
  pdf_formfield* field = selectedField();
  if (!editable() || !field || index < 0) return;
  QList<vl_widestring> names;
  // The names are read along with the action, so that switching from Include to Exclude keeps the
  // list of fields.
  const vl_bytestring current = ReadLock(field, names);
  const vl_bytestring wanted{vl_bytestring_view(LockAction(index))};
  if (current.view() != wanted.view()) {
    WriteLock(field, document->GetPDFDocument(), wanted, names);
    markChanged();
  }
  Editors& e = editors;
  const bool editable = GW_CanModify(document);
  // Only Include and Exclude work with a list of fields, so only they open the name editor and the
  // pick button. A running pick goes on when switching between these two.
  if (index == 1 || index == 2) {
    e.lockFields->setReadOnly(!editable);
    e.pickButton->setEnabled(editable);
    return;
  }
  {
    // Clearing the text must not reach on_signatureLockTextEdit_textChanged, which would take the
    // empty text for an edited list of names.
    const QSignalBlocker block(e.lockFields);
    e.lockFields->clear();
  }
  // A running pick is dropped: nothing of it is written.
  if (CRF_Reader* reader = documentReader(); reader && reader->fieldMultiSelect) {
    reader->fieldMultiSelect = 0;
    reader->ClearSelectedFields();
  }
  e.lockFields->setReadOnly(true);
  e.pickButton->setEnabled(false);
  e.pickButton->setChecked(false);
}

void VellumFieldPropertyWidget::on_signatureLockTextEdit_textChanged(QObject*, const QString& text) {
  pdf_formfield* field = selectedField();
  if (!editable() || !field) return;
  QList<vl_widestring> names;
  const vl_bytestring action = ReadLock(field, names);
  QList<vl_widestring> typed;
  // Names are separated by a bare semicolon and not trimmed, which matches how endFieldPick joins
  // them for display.
  for (const QString& part : text.split(QLatin1Char(';'))) typed.append(W(part));
  if (equalStringArrays(typed, names)) return;
  WriteLock(field, document->GetPDFDocument(), action, typed);
  markChanged();
}

// Ends a running pick: the collected names replace those of the lock if they differ, and the
// lock's action stays as it is. With no field selected nothing is written, but the pick is still
// closed, so the reader does not stay in selection mode.
void VellumFieldPropertyWidget::endFieldPick(bool showNames) {
  CRF_Reader* reader = documentReader();
  pdf_formfield* field = selectedField();
  if (!reader) return;
  if (field) {
    QList<vl_widestring> names;
    const vl_bytestring action = ReadLock(field, names);
    if (!equalStringArrays(names, reader->selectedFields)) {
      WriteLock(field, document->GetPDFDocument(), action, reader->selectedFields);
      markChanged();
      if (showNames) {
        QStringList text;
        for (const vl_widestring& name : reader->selectedFields) text.append(Q(name));
        // The lock has just been written, so the text is updated with signals blocked to avoid a
        // second write from the text handler.
        const QSignalBlocker block(editors.lockFields);
        editors.lockFields->setPlainText(text.join(QLatin1Char(';')));
      }
    }
  }
  reader->fieldMultiSelect = 0;
  reader->ClearSelectedFields();
  const QSignalBlocker block(editors.pickButton);
  editors.pickButton->setChecked(false);
}

// Works as a toggle: the first click starts a pick, the next one ends it and stores the result.
void VellumFieldPropertyWidget::on_signatureLockPushButton_clicked() {
  CRF_Reader* reader = documentReader();
  pdf_formfield* field = selectedField();
  if (!editable() || !field || !reader || rows.isEmpty()) return;
  if (reader->fieldMultiSelect) {
    endFieldPick(true);
    return;
  }
  QList<vl_widestring> names;
  const vl_bytestring action = ReadLock(field, names);
  const QSignalBlocker block(editors.pickButton);
  if (action.view() != vl_bytestring_view("Include") && action.view() != vl_bytestring_view("Exclude")) {
    // A click on a checkable button checks it: it stays unchecked here.
    editors.pickButton->setChecked(false);
    return;
  }
  // The pick starts from the names already in the lock. Older selections are cleared first, so
  // finishing without touching any field finds equal lists and writes nothing.
  reader->fieldMultiSelect = 1;
  reader->ClearSelectedFields();
  for (const vl_widestring& name : names) reader->selectedFields.append(name);
  // The page views are redrawn so that they can reflect the new pick state.
  document->UpdateAllPageViews();
  // Checked explicitly because the pick can also start from the keyboard shortcut, where no click
  // has checked the button.
  editors.pickButton->setChecked(true);
}

// Ctrl+Q on a signature field sets the lock to Include and starts a pick; pressed again, it ends
// the pick. It returns true when the key was used. The modifiers must be exactly Ctrl, so
// Ctrl+Shift+Q is not taken.
bool VellumFieldPropertyWidget::handleShortcut(int key, Qt::KeyboardModifiers modifiers) {
  pdf_formfield* field = selectedField();
  if (!editable() || !field || key != Qt::Key_Q || modifiers != Qt::ControlModifier) return false;
  if (RowOf(kSignatureLock) < 0 || field->get_kind() != pdf_formfield::kind_signature) return false;
  if (editors.lockAction->currentIndex() != 1) {
    editors.lockAction->setCurrentIndex(1);
    // The handler is called directly, so the lock is written and the pick button enabled whether
    // or not the index change has already triggered it. A second run finds the action already
    // stored and does not write again.
    on_signatureLockComboBox_currentIndexChanged(1);
    // A pick that was running under Exclude survives the switch to Include. Going on to the click
    // handler would end it, so the shortcut stops here.
    if (editors.pickButton->isChecked()) return true;
  }
  on_signatureLockPushButton_clicked();
  return true;
}
