// The data-specification panel.
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSpacerItem>
#include <QTreeWidgetItem>
#include <mutex>

#include "app/designer/gw_dialogs.h"
#include "app/designer/gw_spec_apply.h"
#include "app/designer/vellum_pdf_designer.h"
#include "app/designer/vellum_side_panels.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_private_dict.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/rf_handlers.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/widgets/dialogs/cmw_dialog.h"
#include "reader/framework/widgets/filler/cpff_formfield.h"

namespace {

// The length is passed along with the pointer, so the conversion takes the whole string and
// doesn't look for a terminator; an empty string gives an empty QString.
QString Q(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }
vl_widestring W(const QString& text) { return RF_QStringToWideString(text); }

// Compares the name that the current tool handler reports. A null document or no current tool
// counts as inactive, which sends a double-click down the single-field path.
bool FieldSelectToolActive(CRF_Document* document) {
  IRF_ToolHandler* tool = document ? document->GetCurrentToolHandler() : nullptr;
  if (!tool) return false;
  vl_bytestring name;
  tool->GetName(name);
  return name.view() == vl_bytestring_view("tool_field_select");
}

// Scales a size meant for 96 dpi by the primary screen's horizontal dpi and the application's
// scaleX, falling back to 96 and 1 when either is missing. Halves round away from zero: 120 at 144
// dpi with scaleX 1 becomes 180, and 5 at 144 dpi gives 7.5 and so 8.
int DisplayScaled(int size) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double dpi = screen ? screen->logicalDotsPerInchX() : 96.0;
  const CRF_App* app = RF_GetApp();
  const double value = size * dpi / 96.0 * (app ? app->scaleX : 1.0f);
  return static_cast<int>(value < 0 ? value - 0.5 : value + 0.5);
}

}  // namespace

// Builds the tree and a title bar holding the search and extension boxes. The frame is the Qt
// parent and so destroys the panel. The tree starts without entries; LoadSpecification fills it
// once the frame has a document.
VellumSpecWidget::VellumSpecWidget(CRF_Reader* owner, VellumPdfDesigner* pageFrame)
    : QDockWidget(pageFrame), reader(owner), frame(pageFrame) {
  setObjectName(QStringLiteral("VellumSpecWidget"));
  setAllowedAreas(Qt::AllDockWidgetAreas);
  // Without dock features the user can't close, float or move the panel.
  setFeatures(QDockWidget::NoDockWidgetFeatures);

  tree = new CMW_TreeWidget(this);
  tree->setObjectName(QStringLiteral("mw_config_tree"));
  // Clicking the tree doesn't pull keyboard focus away from the widget that has it.
  tree->setFocusPolicy(Qt::NoFocus);
  tree->setColumnCount(2);
  tree->setHeaderLabels({tr("Name"), tr("Chinese Name")});
  tree->setColumnWidth(0, DisplayScaled(120));
  setWidget(tree);

  auto* titleBar = new QWidget(this);
  titleBar->setObjectName(QStringLiteral("mw_dock_title_bar"));
  titleBar->setContentsMargins(4, 0, 4, 0);
  // The selector names the bar's object name, so the grey background doesn't spread to the label
  // and edits inside it. Renaming the object without changing this string would lose the colour.
  titleBar->setStyleSheet(QStringLiteral("QWidget#mw_dock_title_bar{background:rgb(218, 218, 218);}"));
  titleBar->setFixedHeight(24);
  auto* layout = new QHBoxLayout(titleBar);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* title = new QLabel(tr("Data Specification"), titleBar);
  title->setFixedSize(100, 24);
  title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  layout->addWidget(title);
  // The expanding spacer takes up the spare width and pushes both edits to the right end.
  layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  searchEdit = new QLineEdit(titleBar);
  searchEdit->setPlaceholderText(tr("Please input search keys"));
  searchEdit->setContentsMargins(4, 0, 4, 0);
  searchEdit->setFixedSize(160, 24);
  layout->addWidget(searchEdit);
  extensionEdit = new QLineEdit(titleBar);
  extensionEdit->setPlaceholderText(tr("Please input field extension"));
  extensionEdit->setFixedSize(160, 24);
  layout->addWidget(extensionEdit);
  setTitleBarWidget(titleBar);

  connect(tree, &QTreeWidget::itemDoubleClicked, this, &VellumSpecWidget::on_specTreeWidget_itemDoubleClicked);
  // The search runs on Return, not while typing, so the tree is not rebuilt per keystroke.
  connect(searchEdit, &QLineEdit::returnPressed, this, &VellumSpecWidget::on_fieldSearchLineEdit_returnPressed);
  connect(extensionEdit, &QLineEdit::returnPressed, this, &VellumSpecWidget::on_fieldExtentLineEdit_returnPressed);
}

// Rebuilds the tree from nothing. Clearing comes before the checks, so a frame without document or
// a reader without specification leaves an empty panel, not stale entries.
void VellumSpecWidget::LoadSpecification() {
  tree->clear();
  CRF_Document* document = frame ? frame->GetDocument() : nullptr;
  CRF_DataSpec* spec = reader ? reader->dataSpec : nullptr;
  if (!document || !spec) return;
  // Held for the whole loop, because the item pointers and table titles read below belong to the
  // specification.
  std::lock_guard<std::recursive_mutex> lock(spec->mutex);
  const QString search = searchEdit->text();
  for (const vl_widestring& tableName : spec->tableNames) {
    QTreeWidgetItem* tableEntry = nullptr;
    const QString table = Q(tableName);
    for (const vl_widestring& name : spec->GetTableFieldNames(tableName)) {
      // Empty names and names that resolve to no field are skipped.
      const CRF_DataSpecField* item = name.is_empty() ? nullptr : spec->FindField(name);
      if (!item) continue;
      // An item stays when the search text occurs in its table's name, its own name or its display
      // name, ignoring case. A hit on the table name therefore keeps that table's items together,
      // and an empty search filters nothing.
      if (!search.isEmpty() && !table.contains(search, Qt::CaseInsensitive) &&
          !Q(item->name).contains(search, Qt::CaseInsensitive) &&
          !Q(item->displayName).contains(search, Qt::CaseInsensitive))
        continue;
      // The table's entry is made at its first matching item, so a table without matches doesn't
      // appear.
      if (!tableEntry) {
        tableEntry = new QTreeWidgetItem(tree);
        tableEntry->setText(0, table);
        // Titles are stored under the KeyOf form of the name, not the raw name. A table without
        // title keeps an empty second column.
        auto title = spec->tableTitles.find(CRF_DataSpec::KeyOf(tableName));
        if (title != spec->tableTitles.end()) tableEntry->setText(1, Q(title->second));
      }
      auto* entry = new QTreeWidgetItem(tableEntry);
      entry->setText(0, Q(item->name));
      entry->setText(1, Q(item->displayName));
      // The double-click handler looks the item up by this stored name. Table entries carry none,
      // which also marks them as not applicable.
      entry->setData(0, Qt::UserRole, Q(item->name));
    }
  }
}

void VellumSpecWidget::on_fieldSearchLineEdit_returnPressed() {
  searchEdit->clearFocus();
  LoadSpecification();
}

// Leaves the edit without applying anything; the text is read at the next double-click.
void VellumSpecWidget::on_fieldExtentLineEdit_returnPressed() { extensionEdit->clearFocus(); }

// Copies the item's properties to one widget. It neither renames the field nor marks the document
// changed; both callers do that around it, and they rename first so that this works on the widget
// found after the rename.
void VellumSpecWidget::ApplySpecItem(CRF_Document* document, CRF_Widget* widget, const CRF_DataSpecField& item,
                                     bool fieldSelect, const vl_widestring& exportValue) {
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  if (!field) return;
  widget->SetDSName(item.name);
  widget->SetDS(vl_widestring::from_utf8(item.sourceJson.constData(), item.sourceJson.size()));
  widget->SetAlternateName(item.displayName);
  // A name without slash makes the field read-only. A name with one leaves the flag as it was and
  // does not clear it.
  if (!Q(item.name).contains(QLatin1Char('/'))) widget->SetReadOnly(true);
  const int type = widget->GetFieldType();
  // Push buttons and signature fields stop here: they get the name, source, alternate name and
  // read-only flag, but no scripts, length, codes, default or font.
  if (type == pdf_formfield::type_push_button || type == pdf_formfield::type_signature) return;
  GW_ApplyTypeScripts(widget, GW_ScriptsForType(Q(item.type), Q(item.format)));
  // The leading digits of the length text are used: "20,2" gives 20. Text without leading digits,
  // a zero or a number too large for int leaves the field's maximum length unchanged.
  const QString length = Q(item.length);
  int digits = 0;
  while (digits < length.size() && length.at(digits).isDigit()) ++digits;
  bool ok = false;
  const int maxLen = length.left(digits).toInt(&ok);
  if (ok && maxLen > 0) widget->SetMaxLen(maxLen);
  widget->SetCodeName(item.code);
  {
    pdf_text_list codes, titles;
    GW_CodeLists(item, codes, titles);
    widget->SetCodeList(codes, titles);
  }
  // Only check boxes and radio buttons have an export value to carry over.
  if (fieldSelect && (type == pdf_formfield::type_check_box || type == pdf_formfield::type_radio_button))
    if (pdf_formcontrol* control = widget->GetFormControl()) control->set_export_value(exportValue);
  // A default value that is already there wins over the item's.
  if (widget->GetDefaultValue().is_empty()) (void)widget->SetDefaultAndCommit(item.defaultValue);
  GW_FormFont font(document, true);
  font.Apply(widget);
  const bool choice = type == pdf_formfield::type_combo_box || type == pdf_formfield::type_list_box;
  const bool button = type == pdf_formfield::type_check_box || type == pdf_formfield::type_radio_button;
  // On the field-select path combo boxes, list boxes, check boxes and radio buttons are rebuilt
  // even when the item has no codes. On the single path this is limited to combo and list boxes
  // with codes, so a combo box bound to an item without codes keeps its present options.
  if (fieldSelect ? (choice || button) : (choice && !item.codes.empty())) GW_RebuildOptions(widget, item);
}

// Works in two passes: the first collects the usable picks with their old and new names, the
// second renames and fills them. Names and numbers are thus settled before the first rename
// changes the form.
void VellumSpecWidget::ApplyToSelectedControls(CRF_Document* document, const CRF_DataSpecField& item,
                                               const QString& baseName, int first) {
  if (!document || !document->fieldSelectMode) return;
  // Copied before the pending picks are cleared, since the loop below still needs them. The picks
  // are cleared even when the function then returns without applying anything.
  const QList<IRF_WidgetFiller*> picked = document->pendingFormFillers;
  document->ClearPendingFieldFillers();
  CRF_InterForm* form = document->GetInterForm(1);
  pdf_interform* engine = form ? form->GetPDFInterForm() : nullptr;
  if (picked.isEmpty() || !engine) return;
  struct Pick {
    pdf_formcontrol* control;
    vl_widestring oldName;
    vl_widestring newName;
  };
  std::vector<Pick> picks;
  vl_widestring exportValue;
  int number = first;
  for (IRF_WidgetFiller* filler : picked) {
    auto* fieldFiller = dynamic_cast<CPFF_FormField*>(filler);
    CRF_Widget* widget = fieldFiller ? fieldFiller->GetWidget() : nullptr;
    pdf_formcontrol* control = widget ? widget->GetFormControl() : nullptr;
    if (!control || !control->get_field()) continue;
    // Taken from the first usable pick before anything is written, then given to the check boxes
    // and radio buttons of the batch.
    if (picks.empty()) exportValue = control->get_export_value();
    // The number advances for usable picks, in pick order: base name "A_" and first 3 give "A_3",
    // "A_4". A pick refused later has used up its number, so the sequence can have a gap.
    picks.push_back({control, control->get_field()->get_full_name(), W(baseName + QString::number(number++))});
  }
  QList<pdf_formcontrol*> before, after;
  QStringList refused;
  for (Pick& pick : picks) {
    // A name already held by a field of another kind would join different
    // kinds into one field: that control keeps its name.
    pdf_formfield* existing = engine->get_field(0, pick.newName);
    // A field of the same kind under that name is accepted, and so is the control's own field,
    // which lets an item be applied again to a control that already has the name.
    if (existing && existing != pick.control->get_field() &&
        existing->get_kind() != pick.control->get_field()->get_kind()) {
      refused.append(Q(pick.oldName));
      continue;
    }
    pdf_formcontrol* control = pick.control;
    vl_widestring name = pick.newName;
    // The rename may put another control in place of the old one, so it gets local copies and
    // pick.control keeps the old pointer for the list below. A failed rename skips the pick
    // without a message.
    if (!form->RenameControl(control, name) || !control) continue;
    // Both lists grow together, so equal positions pair an old control with its successor.
    before.append(pick.control);
    after.append(control);
    form->RenameLockedFieldName(pick.oldName, pick.newName);
    if (CRF_Widget* widget = form->GetWidget(control)) {
      ApplySpecItem(document, widget, item, true, exportValue);
      // Comes after the item's properties, because whether the field may take handwriting is
      // judged on its new state.
      dropInvalidHandwriting(document, widget);
    }
  }
  // The change mark and the frame's notice come once for the whole batch, and not at all when
  // nothing was renamed.
  if (!after.isEmpty()) {
    document->SetChanged(1, 1);
    if (VellumPdfDesigner* owner = VellumPdfDesigner::FromDocument(document)) owner->OnControlsReplaced(before, after);
  }
  // Shown after the other picks are finished, listing the refused controls by the names they keep.
  if (!refused.isEmpty())
    GW_Information(reader, tr("Tips"), tr("Field name exist and type mismatch") + QStringLiteral(": ") +
                                           refused.join(QStringLiteral(", ")));
}

// Binds the item to the current field or, with the field-select tool, to the picked controls. The
// target name is worked out first; nothing in the document is changed before the permission check.
void VellumSpecWidget::on_specTreeWidget_itemDoubleClicked(QTreeWidgetItem* entry, int) {
  if (!entry || entry->childCount() > 0) return;
  const QString itemName = entry->data(0, Qt::UserRole).toString();
  CRF_Document* document = frame ? frame->GetDocument() : nullptr;
  CRF_DataSpec* spec = reader ? reader->dataSpec : nullptr;
  if (itemName.isEmpty() || !document || !spec) return;
  // Held to the end of the function, since item points into the specification and is passed on by
  // reference.
  std::lock_guard<std::recursive_mutex> lock(spec->mutex);
  const CRF_DataSpecField* item = spec->FindField(W(itemName));
  if (!item) return;

  const QString extension = extensionEdit->text();
  const bool fieldSelect = FieldSelectToolActive(document);
  QString name = itemName;
  int first = 1;
  // With the field-select tool, "_5" on item "T/a" numbers the picks from "T/a_5", and "_0" starts
  // at 1. Other underscore texts are appended as they stand, so "_x" gives "T/a_x", to which that
  // tool still adds 1, 2 and so on. For a single field "_5" is plain text and gives "T/a_5".
  if (extension.startsWith(QLatin1Char('_'))) {
    bool ok = false;
    const int number = fieldSelect ? extension.mid(1).toInt(&ok) : 0;
    if (fieldSelect && ok) {
      name = itemName + QLatin1Char('_');
      first = number < 1 ? 1 : number;
    } else {
      name = itemName + extension;
    }
  } else if (!extension.isEmpty() && !item->tableName.is_empty()) {
    // An extension without underscore goes between table and field: table "T", field "a" and
    // extension "2" give "T/2/a". If the item has no table name the extension is ignored.
    name = Q(item->tableName) + QLatin1Char('/') + extension + QLatin1Char('/') + Q(item->fieldName);
  }

  if (!reader->unlockPending || !GW_CanModify(document)) return;
  if (fieldSelect) {
    ApplyToSelectedControls(document, *item, name, first);
    return;
  }
  auto* widget = dynamic_cast<CRF_Widget*>(document->GetCurrentAnnot());
  if (!widget || !widget->IsWidget() || !widget->GetFormField()) return;
  CRF_InterForm* form = document->GetInterForm(1);
  pdf_interform* engine = form ? form->GetPDFInterForm() : nullptr;
  if (!engine) return;
  pdf_formfield* field = widget->GetFormField();
  const vl_widestring oldName = field->get_full_name();
  const vl_widestring newName = W(name);
  // The kinds are compared without asking whether it is the same field, because a field always
  // matches its own kind. A mismatch ends the action before anything is written.
  if (pdf_formfield* existing = engine->get_field(0, newName);
      existing && existing->get_kind() != field->get_kind()) {
    GW_Information(reader, tr("Tips"), tr("Field name exist and type mismatch"));
    return;
  }
  pdf_formcontrol* before = widget->GetFormControl();
  // A second variable for the rename to replace, so that before still holds the old control for
  // the notice at the end.
  pdf_formcontrol* after = before;
  vl_widestring renamed = newName;
  if (!before || !form->RenameControl(after, renamed) || !after) return;
  form->RenameLockedFieldName(oldName, newName);
  // Looked up again from the resulting control, as the rename may have replaced the one the
  // earlier widget belonged to.
  CRF_Widget* target = form->GetWidget(after);
  if (target) {
    ApplySpecItem(document, target, *item, false);
    // This field's default value holds the form parameters as JSON. If it can't be read after the
    // item was applied, the first form class supplies them, with the two flags written as 1 or 0.
    // A readable default is kept, and without form classes nothing is written.
    if (newName.equals_ascii("_tabula_params_")) {
      QString type, rule;
      bool period = false, sequence = false;
      const QList<QVariantMap> classes = reader->GetFormClassList();
      if (!readFormParams(target, type, period, sequence, rule) && !classes.isEmpty()) {
        readFormClass(classes.first(), type, period, sequence, rule);
        QJsonObject params{{QStringLiteral("support_period"), period ? 1 : 0},
                           {QStringLiteral("support_sequence"), sequence ? 1 : 0},
                           {QStringLiteral("type"), type}};
        (void)target->SetDefaultAndCommit(W(QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Compact))));
      }
    }
    dropInvalidHandwriting(document, target);
  }
  // The rename has already changed the form, so the document is marked even when no widget was
  // found for the control.
  document->SetChanged(1, 1);
  if (VellumPdfDesigner* owner = VellumPdfDesigner::FromDocument(document)) owner->OnControlsReplaced({before}, {after});
}
