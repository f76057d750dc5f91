// The field property panel: construction, rows, choice lists and loading.
// The editing handlers are in vellum_field_property_edit.cpp.
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/designer/field_editors.h"
#include "app/designer/vellum_pdf_designer.h"
#include "app/designer/vellum_side_panels.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_private_dict.h"
#include "engine/form/pdf_sigfield.h"
#include "engine/pdf/pdf_page.h"
#include "engine/pdf/pdf_action.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/vl_xml2.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/export/rf_form_config.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/rf_reader.h"

namespace {

// Passes the length along with the pointer, so the text does not end at an embedded zero. The
// length counts UTF-16 units: a character outside the basic plane counts as two.
QString Q(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }

// The selector picks the widget by object name, so it must stay equal to the name the constructor
// gives the title bar. With another name the grey background is simply not applied.
const char* const kTitleBarStyle = "QWidget#mw_dock_title_bar{background:rgb(218, 218, 218);}";

// Sets an editor's value without any report: the editors' own signals are
// off while the panel loads, so merely selecting a field never writes.
template <class Editor, class Set>
void SetQuietly(Editor* editor, Set&& set) {
  // A null editor is skipped, so callers need no check of their own.
  if (!editor) return;
  // The blocker lives to the end of the function. It therefore also covers clearFocus below, and
  // whatever the editor itself emits on losing focus is dropped along with the signals of the
  // value change.
  const QSignalBlocker block(editor);
  set(editor);
  editor->clearFocus();
}

// Puts check boxes side by side in one table cell. The boxes arrive without a parent and the
// container takes ownership of them, so they are destroyed with the row.
QWidget* CheckBoxRow(QWidget* parent, const QList<QCheckBox*>& boxes) {
  auto* container = new QWidget(parent);
  auto* layout = new QHBoxLayout(container);
  layout->setContentsMargins(8, 0, 0, 0);
  layout->setSpacing(16);
  for (QCheckBox* box : boxes) {
    box->setParent(container);
    box->setContentsMargins(0, 0, 0, 0);
    box->setFixedHeight(32);
    layout->addWidget(box);
  }
  // The expanding spacer takes up the remaining width and keeps the boxes together at the left
  // edge.
  layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  return container;
}

// Stacks several editors in one cell. Nothing here computes the height: the caller must pass
// addRow a height that holds the fixed heights of the parts plus the gaps. The script row, for
// example, needs 32 + 1 + 96 = 129.
QWidget* StackedRow(QWidget* parent, const QList<QWidget*>& parts, int spacing) {
  auto* container = new QWidget(parent);
  auto* layout = new QVBoxLayout(container);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  for (QWidget* part : parts) {
    part->setParent(container);
    layout->addWidget(part);
  }
  return container;
}

}  // namespace

// True for a field of kind_text whose format word is "text". A text field formatted as "date" or
// "integer" gives false, as does a missing document, widget, field or form. This is the condition
// for allowing handwriting, used by dropInvalidHandwriting and by resetEditors.
bool isTextTypedTextField(CRF_Document* document, CRF_Widget* widget) {
  if (!document || !widget) return false;
  pdf_formfield* field = widget->GetFormField();
  if (!field || field->get_kind() != pdf_formfield::kind_text) return false;
  CRF_InterForm* form = widget->GetInterForm();
  if (!form) return false;
  vl_bytestring kind;
  int handwriting = 0;
  (void)form->FormatFieldValue(field, kind, handwriting);
  return kind.view() == vl_bytestring_view("text");
}

// Takes the handwriting mark off a field that no longer meets isTextTypedTextField, for instance
// after its format changed from "text" to "date". It never sets the mark, and a field without it
// is left untouched.
void dropInvalidHandwriting(CRF_Document* document, CRF_Widget* widget) {
  if (!document || !widget) return;
  pdf_formfield* field = widget->GetFormField();
  if (field && field->is_handwriting_field() && !isTextTypedTextField(document, widget))
    widget->SetHandwritingField(false);
}

// Reads the form class settings that a params field keeps as a JSON object in its default value.
// On false the four outputs keep what the caller put in them. That happens without a field, with a
// blank value, on a parse error, or when the JSON is not an object.
bool readFormParams(CRF_Widget* widget, QString& type, bool& supportPeriod, bool& supportSequence, QString& fillRule) {
  pdf_formfield* field = widget ? widget->GetFormField() : nullptr;
  if (!field) return false;
  vl_widestring value;
  field->get_default_value(value);
  const QByteArray utf8 = Q(value).toUtf8();
  if (utf8.trimmed().isEmpty()) return false;
  QJsonObject object;
  // The word null counts as an empty object: the function succeeds with empty strings and false
  // flags, where a blank value makes it fail.
  if (utf8.trimmed() != "null") {
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError || !json.isObject()) return false;
    object = json.object();
  }
  // Going through QVariant accepts loosely typed JSON: a number 3 is read as the type "3", and a
  // flag may be true, 1 or "true". A missing key gives an empty string or false.
  type = object.value(QStringLiteral("type")).toVariant().toString();
  supportPeriod = object.value(QStringLiteral("support_period")).toVariant().toBool();
  supportSequence = object.value(QStringLiteral("support_sequence")).toVariant().toBool();
  fillRule = object.value(QStringLiteral("fill_rule")).toVariant().toString();
  return true;
}

// Reads the same four settings as readFormParams, but from a form class map as stored in the item
// data of the form type list. That lets loadValues compare a field's type with each class. An
// empty map yields empty strings and false.
void readFormClass(const QVariantMap& formClass, QString& type, bool& supportPeriod, bool& supportSequence,
                   QString& fillRule) {
  type = formClass.value(QStringLiteral("type")).toString();
  supportPeriod = formClass.value(QStringLiteral("support_period")).toBool();
  supportSequence = formClass.value(QStringLiteral("support_sequence")).toBool();
  fillRule = formClass.value(QStringLiteral("fill_rule")).toString();
}

// Gives the translated name shown in the Type row. Signatures and push buttons are named by their
// kind alone; the kinds between them are named by the format word from FormatFieldValue, so a text
// field formatted as "date" shows as Date. Without a form, or with a word not in the table, the
// result is Unknown.
QString fieldTypeDisplayName(pdf_formfield* field, CRF_InterForm* form) {
  auto tr = [](const char* text) { return VellumFieldPropertyWidget::tr(text); };
  if (!field) return QString();
  const int kind = field->get_kind();
  // The range test relies on the order of the kind constants, with kind_push_button lowest and
  // kind_signature highest. A new kind outside these bounds would show as Unknown.
  if (kind < pdf_formfield::kind_push_button || kind > pdf_formfield::kind_signature) return tr("Unknown");
  if (kind == pdf_formfield::kind_signature) return tr("Signature");
  if (kind == pdf_formfield::kind_push_button) return tr("Button");
  vl_bytestring type;
  int handwriting = 0;
  if (form) (void)form->FormatFieldValue(field, type, handwriting);
  // QT_TRANSLATE_NOOP only marks the names for extraction; the translation happens in tr(name) at
  // the time of the call. Its context must stay the widget's class name, or the lookup finds no
  // translation.
  static const std::pair<const char*, const char*> names[] = {
      {"text", QT_TRANSLATE_NOOP("VellumFieldPropertyWidget", "Text")},
      {"integer", QT_TRANSLATE_NOOP("VellumFieldPropertyWidget", "Integer")},
      {"float", QT_TRANSLATE_NOOP("VellumFieldPropertyWidget", "Float")},
      {"percent", QT_TRANSLATE_NOOP("VellumFieldPropertyWidget", "Percent")},
      {"date", QT_TRANSLATE_NOOP("VellumFieldPropertyWidget", "Date")},
      {"time", QT_TRANSLATE_NOOP("VellumFieldPropertyWidget", "Time")},
      {"datetime", QT_TRANSLATE_NOOP("VellumFieldPropertyWidget", "DateTime")},
      {"file", QT_TRANSLATE_NOOP("VellumFieldPropertyWidget", "File")}};
  for (const auto& [word, name] : names)
    if (type.view() == vl_bytestring_view(word)) return tr(name);
  return tr("Unknown");
}

QString fieldDefaultText(pdf_formfield* field) {
  if (!field) return QString();
  // For check boxes and radio buttons the default is read straight from the DV entry, which may be
  // inherited from a parent field. Other kinds ask the field itself. The result is raw: loadValues
  // is what turns a button's "Off" into an empty text.
  const int kind = field->get_kind();
  if (kind == pdf_formfield::kind_check_box || kind == pdf_formfield::kind_radio_button)
    return Q(pdf_object::get_unicode_text(pdf_formfield::get_inheritable_attr(field->get_field_dict(), "DV", 0)));
  vl_widestring value;
  field->get_default_value(value);
  return Q(value);
}

// Compares position by position, so order and duplicates matter: {a, b} differs from {b, a}, and
// {a, a} from {a}. The size test comes first because it keeps b.at(i) within range.
bool equalStringArrays(const QList<vl_widestring>& a, const QList<vl_widestring>& b) {
  if (a.size() != b.size()) return false;
  for (int i = 0; i < a.size(); ++i)
    if (!a.at(i).equal(b.at(i).view())) return false;
  return true;
}

// Sets up the dock, an empty two-column table and the title bar. The rows are not built here:
// buildRows reads the document for some choice lists, so it waits until setDocument has one. Until
// then the map of rows is empty, which other methods test before they touch an editor.
VellumFieldPropertyWidget::VellumFieldPropertyWidget(QWidget* parent) : QDockWidget(parent) {
  setObjectName(QStringLiteral("VellumFieldPropertyWidget"));
  setAllowedAreas(Qt::AllDockWidgetAreas);
  // Without features the user can neither close, move nor float the panel.
  setFeatures(QDockWidget::NoDockWidgetFeatures);

  auto* content = new QWidget(this);
  auto* layout = new QHBoxLayout(content);
  layout->setContentsMargins(0, 0, 4, 0);
  layout->setSpacing(0);
  table = new QTableWidget(content);
  table->setObjectName(QStringLiteral("field_property_container"));
  table->setStyleSheet(QStringLiteral("QTableWidget#field_property_container{background:#f0f0f0;}"));
  table->setColumnCount(2);
  table->setColumnWidth(0, 100);
  table->horizontalHeader()->hide();
  table->verticalHeader()->hide();
  // With both scroll bars off, the second column must be kept within the visible width by hand;
  // resizeEvent does that.
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  layout->addWidget(table);
  setWidget(content);
  setWindowTitle(tr("Field Setting"));

  auto* titleBar = new QWidget(this);
  titleBar->setObjectName(QStringLiteral("mw_dock_title_bar"));
  titleBar->setContentsMargins(4, 0, 4, 0);
  titleBar->setStyleSheet(QString::fromLatin1(kTitleBarStyle));
  titleBar->setFixedHeight(24);
  auto* titleLayout = new QHBoxLayout(titleBar);
  titleLayout->setContentsMargins(0, 0, 0, 0);
  // A custom title bar replaces the one that would show the window title, so the text has to be
  // repeated in a label.
  auto* title = new QLabel(tr("Field Setting"), titleBar);
  title->setFixedSize(60, 24);
  title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  titleLayout->addWidget(title);
  titleLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  setTitleBarWidget(titleBar);
}

// Null while there is no document; callers must check the result.
CRF_Reader* VellumFieldPropertyWidget::documentReader() const { return document ? document->GetReader() : nullptr; }

// Null both when nothing is selected and when the selected widget has no form field.
pdf_formfield* VellumFieldPropertyWidget::selectedField() const {
  return selectedWidget ? selectedWidget->GetFormField() : nullptr;
}

// A key that has no row counts as hidden, so before buildRows has run the answer is true for any
// key.
bool VellumFieldPropertyWidget::IsRowHidden(int key) const {
  const int row = RowOf(key);
  return row < 0 || table->isRowHidden(row);
}

// Moves the panel to another document, or detaches it on null. The rows are built once, for the
// first document that yields a form configuration, and are reused afterwards. Either way the panel
// ends up without a selection, and loadField fills it again.
void VellumFieldPropertyWidget::setDocument(CRF_Document* newDocument) {
  if (!newDocument) {
    // The frame's document is about to close: nothing of it may be kept.
    document = nullptr;
    formConfig = nullptr;
    // Must be cleared before resetEditors, which looks at the selected widget to decide about the
    // handwriting box.
    selectedWidget = nullptr;
    if (!rows.isEmpty()) resetEditors(false, false);
    return;
  }
  // Setting the same document again keeps the current selection and the loaded values.
  if (newDocument == document) return;
  document = newDocument;
  selectedWidget = nullptr;
  formConfig = GW_EnsureFormConfig(document);
  if (!formConfig) return;
  // The document is already assigned at this point, as buildRows needs it: the choice lists are
  // filled through document and its reader.
  if (rows.isEmpty()) buildRows();
  resetEditors(false, false);
}

// Appends a row and records its index under the key. The indices are never adjusted later, so
// inserting a row in the middle, removing one or sorting the table would make the stored keys
// point at the wrong rows. The table takes ownership of the editor.
int VellumFieldPropertyWidget::addRow(int key, const QString& label, QWidget* editor, int height) {
  const int row = table->rowCount();
  table->insertRow(row);
  auto* labelItem = new QTableWidgetItem(label);
  // The label stays enabled so that it is not drawn greyed out, but it can be neither selected nor
  // edited.
  labelItem->setFlags(Qt::NoItemFlags | Qt::ItemIsEnabled);
  labelItem->setBackground(QColor(240, 240, 240));
  table->setItem(row, 0, labelItem);
  table->setItem(row, 1, new QTableWidgetItem());
  table->setCellWidget(row, 1, editor);
  table->setRowHeight(row, height);
  rows.insert(key, row);
  return row;
}

// Creates the editors and their rows; the order of the addRow calls is the order on screen. The
// pattern is to create an editor, connect its report and add its row. Choices are put into the
// combo boxes before their index signal is connected, because adding the first item to an empty
// box already changes the index and would call the handler.
void VellumFieldPropertyWidget::buildRows() {
  Editors& e = editors;
  auto line = [this](bool readOnly) {
    auto* edit = new FieldLineEdit(this);
    edit->setObjectName(QStringLiteral("fieldedit"));
    edit->setReadOnly(readOnly);
    return edit;
  };
  auto text = [this](QWidget* parent) {
    auto* edit = new FieldTextEdit(parent ? parent : this);
    edit->setObjectName(QStringLiteral("fieldtextedit"));
    return edit;
  };
  auto combo = [this](bool editable, bool insert, const QStringList& choices) {
    auto* box = new FieldCombox(this);
    box->setObjectName(QStringLiteral("fieldcombox"));
    box->setEditable(editable);
    // With NoInsert, text confirmed with Enter is not added to the list. Boxes created with insert
    // set keep Qt's default policy, which does add it.
    if (!insert) box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(choices);
    return box;
  };
  // Deduces the editor's class, so one helper connects line edits, text edits and combo boxes to
  // the FieldTextChanged signal of each. The slots share one signature, which lets saveFieldConfig
  // serve five editors: export name, autofill, options, terms and fill URL.
  auto reportTo = [this](auto* editor, void (VellumFieldPropertyWidget::*slot)(QObject*, const QString&)) {
    connect(editor, &std::remove_pointer_t<decltype(editor)>::FieldTextChanged, this, slot);
  };

  e.exportName = line(true);
  reportTo(e.exportName, &VellumFieldPropertyWidget::saveFieldConfig);
  addRow(kExportName, tr("Export Name"), e.exportName, 32);

  e.alternateName = line(false);
  reportTo(e.alternateName, &VellumFieldPropertyWidget::on_altName_TextChanged);
  addRow(kAlternateName, tr("Alternate Name"), e.alternateName, 32);

  // No report is connected: the type is derived from the field and only shown.
  e.type = line(true);
  addRow(kType, tr("Type"), e.type, 32);

  e.fieldLength = line(false);
  reportTo(e.fieldLength, &VellumFieldPropertyWidget::on_maxLen_TextChanged);
  addRow(kFieldLength, tr("Field Length"), e.fieldLength, 32);

  e.fontSize = line(false);
  reportTo(e.fontSize, &VellumFieldPropertyWidget::on_fontSize_TextChanged);
  addRow(kFontSize, tr("Font Size"), e.fontSize, 32);

  e.hidden = new QCheckBox(tr("Hidden"));
  e.readOnly = new QCheckBox(tr("ReadOnly"));
  e.handwriting = new QCheckBox(tr("Handwriting"));
  connect(e.hidden, &QCheckBox::stateChanged, this, &VellumFieldPropertyWidget::on_hideCheckBox_stateChanged);
  connect(e.readOnly, &QCheckBox::stateChanged, this, &VellumFieldPropertyWidget::on_readOnlyCheckBox_stateChanged);
  connect(e.handwriting, &QCheckBox::stateChanged, this,
          &VellumFieldPropertyWidget::on_handwritingCheckBox_stateChanged);
  addRow(kCommon, tr("Common Property"), CheckBoxRow(this, {e.hidden, e.readOnly, e.handwriting}), 32);

  e.richText = new QCheckBox(tr("Allow RTF format"));
  e.comb = new QCheckBox(tr("Comb"));
  connect(e.richText, &QCheckBox::stateChanged, this, &VellumFieldPropertyWidget::on_allowRichTextCheckBox_stateChanged);
  connect(e.comb, &QCheckBox::stateChanged, this, &VellumFieldPropertyWidget::on_combCheckBox_stateChanged);
  addRow(kTextProperty, tr("Text Property"), CheckBoxRow(this, {e.richText, e.comb}), 32);

  // The position of a choice is its angle divided by 90, which is how loadValues selects it.
  // Reordering these texts would show wrong angles.
  e.orientation =
      combo(true, false, {tr("0 degrees"), tr("90 degrees"), tr("180 degrees"), tr("270 degrees")});
  e.orientation->setFixedHeight(32);
  connect(e.orientation, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &VellumFieldPropertyWidget::on_orientationComboBox_currentIndexChanged);
  addRow(kOrientation, tr("Orientation"), e.orientation, 33);

  e.formType = combo(true, false, {});
  e.formType->setFixedHeight(32);
  fillFormTypeChoices();
  connect(e.formType, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &VellumFieldPropertyWidget::on_formTypeComboBox_currentIndexChanged);
  // The two form class rows start hidden; applyRowVisibility shows them for a params field and
  // hides them again for other fields.
  table->setRowHidden(addRow(kFormType, tr("Form type"), e.formType, 33), true);

  e.fillRule = text(nullptr);
  reportTo(e.fillRule, &VellumFieldPropertyWidget::on_fillRule_TextChanged);
  table->setRowHidden(addRow(kFillRule, tr("Fill rule"), e.fillRule, 96), true);

  e.optionValue = combo(true, true, {});
  // Without the completer, typed text is not completed to an entry of the list, so a value that
  // merely begins like a listed one can be entered as it is.
  e.optionValue->setCompleter(nullptr);
  e.optionValue->setFixedHeight(32);
  reportTo(e.optionValue, &VellumFieldPropertyWidget::on_optionValueComboBox_textChanged);
  addRow(kOptionValue, tr("Option Value"), e.optionValue, 32);

  e.defaultValue = text(nullptr);
  reportTo(e.defaultValue, &VellumFieldPropertyWidget::on_defaultValue_TextChanged);
  addRow(kDefaultValue, tr("Default Value"), e.defaultValue, 32);

  e.autoFill = combo(true, true, {});
  reportTo(e.autoFill, &VellumFieldPropertyWidget::saveFieldConfig);
  addRow(kAutoFill, tr("AutoFill"), e.autoFill, 32);
  fillAutoFillChoices();

  e.options = combo(true, false, {});
  reportTo(e.options, &VellumFieldPropertyWidget::saveFieldConfig);
  // Recolours while the user types. The box is captured by value and also serves as the context
  // object, so the connection ends with it. Code that sets the text with signals blocked must call
  // Recolour itself.
  connect(e.options, &QComboBox::editTextChanged, e.options, [box = e.options] { box->Recolour(); });
  addRow(kOptions, tr("Options"), e.options, 32);
  fillOptionChoices();

  e.terms = new FieldCheckCombox(this);
  e.terms->setObjectName(QStringLiteral("fieldcombox"));
  e.terms->setEditable(true);
  e.terms->setInsertPolicy(QComboBox::NoInsert);
  reportTo(e.terms, &VellumFieldPropertyWidget::saveFieldConfig);
  addRow(kTerms, tr("Terms"), e.terms, 32);
  fillTermChoices();

  // loadScript switches on the index of these four choices, so their order and its cases must be
  // changed together.
  e.scriptKind = combo(false, false,
                       {tr("Calculate Script"), tr("Validate Script"), tr("Mouse Up Script"), tr("Blur Script")});
  e.scriptKind->setFixedHeight(32);
  e.script = text(nullptr);
  e.script->setFixedHeight(96);
  connect(e.scriptKind, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &VellumFieldPropertyWidget::on_javaScriptComboBox_currentIndexChanged);
  reportTo(e.script, &VellumFieldPropertyWidget::on_javaScriptTextEdit_textChanged);
  addRow(kJavaScript, tr("JavaScript Setting"), StackedRow(this, {e.scriptKind, e.script}, 1), 129);

  e.tab = line(false);
  reportTo(e.tab, &VellumFieldPropertyWidget::on_tab_TextChanged);
  addRow(kTab, tr("Tab Field"), e.tab, 32);

  e.fillUrl = line(false);
  reportTo(e.fillUrl, &VellumFieldPropertyWidget::saveFieldConfig);
  addRow(kFillUrl, tr("Fill Url"), e.fillUrl, 32);

  e.picture = new QCheckBox(tr("Set to picture field."));
  e.picture->setFixedHeight(32);
  // The index is the widget's image aspect, 0 to 4. The array in loadPictureField repeats these
  // texts in the same order and must follow any change.
  e.aspect = combo(false, false,
                   {tr("Fit to field"), tr("Actual size"), tr("Scale to field size"), tr("Fit to field height"),
                    tr("Fit to field width")});
  e.aspect->setFixedHeight(32);
  connect(e.picture, &QCheckBox::stateChanged, this, &VellumFieldPropertyWidget::pictureStateChanged);
  reportTo(e.aspect, &VellumFieldPropertyWidget::pictureAspectChanged);
  addRow(kPicture, tr("Picture Field"), StackedRow(this, {e.picture, e.aspect}, 0), 64);

  e.data = new QCheckBox(tr("Set to data field."));
  e.data->setFixedHeight(32);
  e.fns = line(false);
  e.fns->setFixedHeight(32);
  connect(e.data, &QCheckBox::stateChanged, this, &VellumFieldPropertyWidget::dataStateChanged);
  reportTo(e.fns, &VellumFieldPropertyWidget::dataFNSChanged);
  addRow(kData, tr("Data Field"), StackedRow(this, {e.data, e.fns}, 0), 64);

  // The order matches the numbers in loadSignatureLock: 0 for no lock, 1 for Include, 2 for
  // Exclude and 3 for All.
  e.lockAction = combo(false, false,
                       {tr("Lock nothing"), tr("Lock these fields"), tr("Lock all fields except these"),
                        tr("Lock all fields")});
  e.lockAction->setFixedHeight(32);
  e.lockFields = text(nullptr);
  e.lockFields->setFixedHeight(224);
  auto* bar = new QWidget(this);
  bar->setFixedHeight(48);
  bar->setStyleSheet(QStringLiteral("background-color:#F0F0F0;"));
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(4, 0, 4, 0);
  barLayout->setSpacing(8);
  lockLabel = new QLabel(QStringLiteral("Ctrl+Q: ") + tr("Lock these fields"), bar);
  barLayout->addWidget(lockLabel);
  barLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  e.pickButton = new QPushButton(bar);
  e.pickButton->setIcon(QIcon(QStringLiteral(":/Gridwright/Resources/PickField.png")));
  e.pickButton->setIconSize(QSize(32, 32));
  e.pickButton->setCheckable(true);
  e.pickButton->setChecked(false);
  e.pickButton->setFixedSize(100, 38);
  barLayout->addWidget(e.pickButton);
  connect(e.lockAction, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &VellumFieldPropertyWidget::on_signatureLockComboBox_currentIndexChanged);
  reportTo(e.lockFields, &VellumFieldPropertyWidget::on_signatureLockTextEdit_textChanged);
  connect(e.pickButton, &QPushButton::clicked, this, &VellumFieldPropertyWidget::on_signatureLockPushButton_clicked);
  // The parts need 32 + 224 + 48 plus two gaps of 1, which is 306, so a row of 307 holds them.
  addRow(kSignatureLock, tr("Signature Lock"), StackedRow(this, {e.lockAction, e.lockFields, bar}, 1), 307);
  table->setColumnWidth(1, std::max(0, table->width() - 102));
}

// Gives the second column what the first one, 100 wide, leaves over, less 2 pixels. A table 402
// wide gets a column of 300; one 90 wide would give -12, which is raised to 0.
void VellumFieldPropertyWidget::resizeEvent(QResizeEvent* event) {
  QDockWidget::resizeEvent(event);
  table->setColumnWidth(1, std::max(0, table->width() - 102));
}

// Shortcuts of the panel come first; a key that handleShortcut does not take goes on to the dock
// widget's normal handling.
void VellumFieldPropertyWidget::keyPressEvent(QKeyEvent* event) {
  if (handleShortcut(event->key(), event->modifiers())) return;
  QDockWidget::keyPressEvent(event);
}

// Each item carries its whole form class map as data, which loadValues later reads back through
// readFormClass. Empty maps are skipped. Without a reader the list stays empty, and loadValues
// then selects index -1.
void VellumFieldPropertyWidget::fillFormTypeChoices() {
  CRF_Reader* reader = documentReader();
  if (!reader) return;
  const QSignalBlocker block(editors.formType);
  for (const QVariantMap& formClass : reader->GetFormClassList())
    if (!formClass.isEmpty())
      editors.formType->addItem(formClass.value(QStringLiteral("name")).toString(), formClass);
}

// Rebuilds the list without touching the value on display: clear() also empties the edit text, so
// the text is saved first and put back last. Signals are blocked throughout, so neither step is
// reported as an edit.
void VellumFieldPropertyWidget::fillAutoFillChoices() {
  FieldCombox* box = editors.autoFill;
  if (!box) return;
  const QSignalBlocker block(box);
  const QString text = box->currentText();
  box->clear();
  box->addItems({QStringLiteral("@user"), QStringLiteral("@currentDate"), QStringLiteral("@currentTime")});
  CRF_Reader* reader = documentReader();
  // After the three fixed words come the field names of the _SYS_VAR_ table, each with an @ in
  // front: a name "dept" is offered as "@dept".
  if (reader && reader->dataSpec)
    for (const vl_widestring& name : reader->dataSpec->GetTableFieldNames(vl_widestring(u"_SYS_VAR_")))
      box->addItem(QStringLiteral("@") + Q(name));
  box->setEditText(text);
}

void VellumFieldPropertyWidget::fillOptionChoices() {
  FieldCombox* box = editors.options;
  CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr;
  if (!box || !form) return;
  const QSignalBlocker block(box);
  const QString text = box->currentText();
  box->clear();
  std::vector<vl_widestring> names;
  form->GetOptionListNames(names);
  for (const vl_widestring& name : names)
    if (!name.is_empty()) box->addItem(Q(name));
  box->setEditText(text);
  // Needed explicitly: the signal that normally triggers the recolouring is still blocked here,
  // and the text may have to be coloured differently against the new list.
  box->Recolour();
}

// Offers the same option list names as fillOptionChoices, but as entries that can be checked, so
// the text in the line editor may name several of them.
void VellumFieldPropertyWidget::fillTermChoices() {
  FieldCheckCombox* box = editors.terms;
  CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr;
  if (!box || !form) return;
  const QString text = box->LineEditor()->text();
  box->ClearEntries();
  std::vector<vl_widestring> names;
  form->GetOptionListNames(names);
  for (const vl_widestring& name : names)
    if (!name.is_empty()) box->AddEntry(Q(name));
  // Setting the text again checks the entries it names.
  box->LineEditor()->setText(text);
}

// Refills the lists that depend on the document while keeping the texts on display. Nonempty rows
// mean that buildRows has run and the editors exist.
void VellumFieldPropertyWidget::refreshChoices() {
  if (!document || !formConfig || rows.isEmpty()) return;
  fillAutoFillChoices();
  fillOptionChoices();
  fillTermChoices();
}

// Brings the panel to a neutral state before values are loaded or when nothing is selected. The
// first flag enables the table as a whole, the second allows editing. With true and false, as for
// a document that may not be modified, text editors become read-only rather than disabled, so
// their text can still be selected and copied.
void VellumFieldPropertyWidget::resetEditors(bool enabled, bool editable) {
  Editors& e = editors;
  // These two are read-only whatever the flags say.
  for (FieldLineEdit* edit : {e.exportName, e.type})
    SetQuietly(edit, [](FieldLineEdit* x) {
      x->setReadOnly(true);
      x->clear();
    });
  for (FieldLineEdit* edit : {e.alternateName, e.fieldLength, e.fontSize, e.tab, e.fillUrl})
    SetQuietly(edit, [editable](FieldLineEdit* x) {
      x->setReadOnly(!editable);
      x->clear();
    });
  for (FieldTextEdit* edit : {e.fillRule, e.defaultValue})
    SetQuietly(edit, [editable](FieldTextEdit* x) {
      x->setReadOnly(!editable);
      x->clear();
    });
  for (QCheckBox* box : {e.hidden, e.readOnly, e.richText, e.comb})
    SetQuietly(box, [editable](QCheckBox* x) {
      x->setChecked(false);
      x->setEnabled(editable);
    });
  // Besides permission to edit, this box needs a field that passes isTextTypedTextField. The test
  // reads selectedWidget, so callers must set or clear the selection before calling resetEditors.
  SetQuietly(e.handwriting, [&](QCheckBox* x) {
    x->setChecked(false);
    x->setEnabled(editable && isTextTypedTextField(document, selectedWidget));
  });
  for (FieldCombox* box : {e.orientation, e.formType, e.optionValue, e.autoFill, e.options})
    SetQuietly(box, [editable](FieldCombox* x) {
      x->setEnabled(editable);
      x->setEditText(QString());
    });
  SetQuietly(e.terms, [editable](FieldCheckCombox* x) {
    x->setEnabled(editable);
    x->LineEditor()->clear();
  });
  // The index is left alone, so the next field opens with the same kind of script the user was
  // looking at; loadScript reads the index from here.
  SetQuietly(e.scriptKind, [editable](FieldCombox* x) { x->setEnabled(editable); });
  SetQuietly(e.script, [editable](FieldTextEdit* x) { x->setReadOnly(!editable); });
  SetQuietly(e.picture, [editable](QCheckBox* x) {
    x->setChecked(false);
    x->setEnabled(editable);
  });
  SetQuietly(e.aspect, [editable](FieldCombox* x) { x->setEnabled(editable); });
  SetQuietly(e.data, [editable](QCheckBox* x) {
    x->setChecked(false);
    x->setEnabled(editable);
  });
  SetQuietly(e.fns, [editable](FieldLineEdit* x) { x->setReadOnly(!editable); });
  SetQuietly(e.lockAction, [editable](FieldCombox* x) { x->setEnabled(editable); });
  SetQuietly(e.pickButton, [editable](QPushButton* x) { x->setEnabled(editable); });
  SetQuietly(e.lockFields, [editable](FieldTextEdit* x) { x->setReadOnly(!editable); });
  table->clearSelection();
  table->setEnabled(enabled);
}

void VellumFieldPropertyWidget::setPropertyRowHidden(int key, bool hidden) {
  const int row = RowOf(key);
  if (row >= 0) table->setRowHidden(row, hidden);
}

// Handwriting and ordinary text fields share the font size and tab rows. A handwriting field then
// shows the signature lock and hides the text rows; an ordinary one does the reverse.
void VellumFieldPropertyWidget::showTextFieldRows(bool handwriting) {
  for (int key : {kFontSize, kTab}) setPropertyRowHidden(key, false);
  for (int key : {kOptionValue, kPicture, kData}) setPropertyRowHidden(key, true);
  for (int key : {kFieldLength, kTextProperty, kDefaultValue, kAutoFill, kOptions, kTerms, kJavaScript, kFillUrl})
    setPropertyRowHidden(key, handwriting);
  // The negation is intended: a handwriting field can carry a lock just as a signature does, and
  // loadValues loads it under the same condition.
  setPropertyRowHidden(kSignatureLock, !handwriting);
}

// Chooses the rows by what the field is. The params test comes before the switch on the kind and
// returns early, because such a field shows its form class whatever kind it has. Rows keep their
// state between fields, so each listed case must name the rows to hide as well as those to show.
void VellumFieldPropertyWidget::applyRowVisibility(CRF_Widget* widget) {
  pdf_formfield* field = widget->GetFormField();
  auto show = [this](std::initializer_list<int> keys, bool hidden) {
    for (int key : keys) setPropertyRowHidden(key, hidden);
  };
  if (widget->IsParamsField()) {
    show({kExportName, kAlternateName, kType, kCommon, kOrientation}, false);
    show({kFieldLength, kFontSize, kTextProperty, kOptionValue, kDefaultValue, kAutoFill, kOptions, kTerms,
          kJavaScript, kTab, kFillUrl, kPicture, kData, kSignatureLock},
         true);
    // The form class is what this field is for: its two rows are shown.
    show({kFormType, kFillRule}, false);
    return;
  }
  show({kFormType, kFillRule}, true);
  // A widget without a field is treated as kind_unknown and reaches the default branch, so field
  // is not null in the cases that use it.
  switch (field ? field->get_kind() : pdf_formfield::kind_unknown) {
    case pdf_formfield::kind_push_button:
      show({kFontSize, kJavaScript}, false);
      show({kFieldLength, kTextProperty, kOptionValue, kDefaultValue, kAutoFill, kOptions, kTerms, kTab, kFillUrl,
            kPicture, kData, kSignatureLock},
           true);
      break;
    case pdf_formfield::kind_signature:
      show({kFontSize, kTab, kSignatureLock}, false);
      show({kFieldLength, kTextProperty, kOptionValue, kDefaultValue, kAutoFill, kOptions, kTerms, kJavaScript,
            kFillUrl, kPicture, kData},
           true);
      break;
    case pdf_formfield::kind_check_box:
    case pdf_formfield::kind_radio_button:
    case pdf_formfield::kind_list_box:
    case pdf_formfield::kind_combo_box:
      show({kFontSize, kOptionValue, kDefaultValue, kAutoFill, kJavaScript}, false);
      show({kFieldLength, kTextProperty, kOptions, kTerms, kTab, kFillUrl, kPicture, kData, kSignatureLock}, true);
      break;
    case pdf_formfield::kind_text:
    case pdf_formfield::kind_rich_text:
      showTextFieldRows(field->is_handwriting_field());
      break;
    case pdf_formfield::kind_file_select:
      show({kFontSize, kJavaScript, kPicture, kData}, false);
      show({kFieldLength, kTextProperty, kOptionValue, kDefaultValue, kAutoFill, kOptions, kTerms, kTab, kFillUrl,
            kSignatureLock},
           true);
      break;
    default:
      break;
  }
}

// Entry point for a selection. It ends a running field pick, finds the widget for the control,
// then resets the editors, sets the row visibility and loads the values, in that order. The reset
// must come before loading because it clears the texts and decides what is editable; some loaders
// narrow that decision further. A null control clears the selection.
void VellumFieldPropertyWidget::loadField(pdf_formcontrol* control) {
  if (!document || !formConfig || rows.isEmpty()) return;
  // Runs while selectedWidget still points at the previous widget. A pick started from a signature
  // or handwriting field is ended here, before the selection moves on.
  if (pdf_formfield* previous = selectedField()) {
    CRF_Reader* reader = documentReader();
    const bool lockField = previous->get_kind() == pdf_formfield::kind_signature || previous->is_handwriting_field();
    if (lockField && reader && reader->fieldMultiSelect) endFieldPick(false);
  }
  if (!control) {
    selectedWidget = nullptr;
    resetEditors(false, false);
    return;
  }
  CRF_InterForm* form = document->GetInterForm(1);
  CRF_Widget* widget = form ? form->GetWidget(control) : nullptr;
  if (!widget || !widget->GetFormField()) {
    resetEditors(false, false);
    return;
  }
  // Assigned before resetEditors, which already needs the new widget to decide whether the
  // handwriting box is enabled.
  selectedWidget = widget;
  resetEditors(true, GW_CanModify(document));
  applyRowVisibility(widget);
  loadValues(widget);
}

// Copies the widget's values into the editors. The widget must have a form field, which loadField
// has checked; the control, the form and the configuration entry may each be missing. Values are
// set through SetQuietly or under a signal blocker, so that loading does not look like editing.
void VellumFieldPropertyWidget::loadValues(CRF_Widget* widget) {
  Editors& e = editors;
  pdf_formfield* field = widget->GetFormField();
  pdf_formcontrol* control = widget->GetFormControl();
  CRF_InterForm* form = widget->GetInterForm();
  const vl_widestring fullName = field->get_full_name();
  const int kind = field->get_kind();

  SetQuietly(e.alternateName, [&](FieldLineEdit* x) { x->setText(Q(field->get_alternate_name())); });
  SetQuietly(e.type, [&](FieldLineEdit* x) { x->setText(fieldTypeDisplayName(field, form)); });
  SetQuietly(e.fieldLength, [&](FieldLineEdit* x) {
    // A length of 0 or less means there is no limit to show, so the editor stays empty instead of
    // reading 0.
    const int length = field->get_max_len();
    x->setText(length > 0 ? QString::number(length) : QString());
  });
  // Six significant digits without trailing zeros: 12.0 shows as 12, 10.5 as 10.5 and 9.1234567 as
  // 9.12346.
  SetQuietly(e.fontSize, [&](FieldLineEdit* x) { x->setText(QString::number(widget->GetFontSize(), 'g', 6)); });
  SetQuietly(e.defaultValue, [&](FieldTextEdit* x) {
    const QString value = fieldDefaultText(field);
    const bool button = kind == pdf_formfield::kind_check_box || kind == pdf_formfield::kind_radio_button;
    // "Off" is the PDF name for the unchecked state of a button, so it is shown as no default. A
    // text field whose default is the word Off keeps it.
    x->setPlainText(button && value == QLatin1String("Off") ? QString() : value);
  });
  SetQuietly(e.tab, [&](FieldLineEdit* x) { x->setText(Q(widget->GetTabTarget())); });
  SetQuietly(e.terms, [&](FieldCheckCombox* x) {
    vl_widestring category;
    field->get_term_category(category);
    x->LineEditor()->setText(Q(category));
  });

  // The configuration is looked up by the full field name. A field without an entry is normal:
  // attribute then returns an empty string for any name.
  vl_xml2_node* entry = formConfig->FindField(fullName);
  auto attribute = [entry](const char* name) {
    vl_widestring value;
    if (entry) entry->get_attribute_w(name, value);
    return Q(value);
  };
  SetQuietly(e.exportName, [&](FieldLineEdit* x) {
    const QString exportName = attribute("exportName");
    // Without a configured export name the full field name is shown in its place.
    x->setText(exportName.isEmpty() ? Q(fullName) : exportName);
  });
  SetQuietly(e.autoFill, [&](FieldCombox* x) { x->setEditText(attribute("autoFill")); });
  SetQuietly(e.options, [&](FieldCombox* x) {
    x->setEditText(attribute("options"));
    x->Recolour();
  });
  SetQuietly(e.fillUrl, [&](FieldLineEdit* x) { x->setText(attribute("fillUrl")); });

  const uint32_t flags = field->get_field_flags();
  const int annotFlags = widget->GetFlags();
  // One of the bits 0x1, 0x2 or 0x20 is enough to tick the box: flags of 6 tick it through 0x2,
  // while 4 leaves it clear. A negative value counts as no flags.
  SetQuietly(e.hidden, [&](QCheckBox* x) { x->setChecked(annotFlags > 0 && (annotFlags & 0x23) != 0); });
  SetQuietly(e.readOnly, [&](QCheckBox* x) { x->setChecked((flags & 0x1) != 0); });
  SetQuietly(e.handwriting, [&](QCheckBox* x) { x->setChecked(field->is_handwriting_field()); });
  SetQuietly(e.richText, [&](QCheckBox* x) { x->setChecked((flags & 0x2000000) != 0); });
  SetQuietly(e.comb, [&](QCheckBox* x) { x->setChecked((flags & 0x1000000) != 0); });
  for (QCheckBox* box : {e.hidden, e.readOnly, e.handwriting, e.richText, e.comb}) box->show();

  SetQuietly(e.orientation, [&](FieldCombox* x) {
    const int rotation = control ? control->get_rotation() % 360 : 0;
    pdf_page* page = widget->GetPage();
    const int pageRotation = page ? pdf_object::get_integer(page->get_page_attr("Rotate")) : 0;
    // The angle is shown relative to the page. In C++ the remainder of a negative number is
    // negative, hence the added 360: a control at 0 on a page turned by 90 gives -90, then 270,
    // index 3. A control at 90 on the same page gives index 0.
    const int index = (((rotation - pageRotation) % 360 + 360) % 360) / 90;
    x->setCurrentIndex(index);
    QPalette palette = x->palette();
    // Any orientation other than upright stands out in red.
    const QColor colour = index ? QColor(Qt::red) : QColor(Qt::black);
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::ButtonText, colour);
    x->setPalette(palette);
  });

  loadOptionValues(widget);

  if (widget->IsParamsField()) {
    QString type, fillRule;
    bool period = false, sequence = false;
    const bool ok = readFormParams(widget, type, period, sequence, fillRule);
    // The first class stays selected when the settings cannot be read or no class has this type.
    // If several classes share the type, the first match wins.
    int index = 0;
    if (ok)
      for (int i = 0; i < e.formType->count(); ++i) {
        QString classType, classRule;
        bool classPeriod = false, classSequence = false;
        readFormClass(e.formType->itemData(i).toMap(), classType, classPeriod, classSequence, classRule);
        if (classType == type) {
          index = i;
          break;
        }
      }
    // Only shown: a type that matches no class is written when the user
    // chooses a class, not by selecting the field.
    SetQuietly(e.formType, [&](FieldCombox* x) { x->setCurrentIndex(x->count() ? index : -1); });
    // The rule comes from the field's own settings, not from the class selected above, so a rule
    // changed for this field is shown as it is.
    SetQuietly(e.fillRule, [&](FieldTextEdit* x) { x->setPlainText(ok ? fillRule : QString()); });
  }

  e.scriptKind->show();
  e.script->show();
  loadScript();
  loadPictureField();

  e.data->show();
  e.fns->show();
  SetQuietly(e.data, [&](QCheckBox* x) { x->setChecked(widget->IsDataField()); });
  SetQuietly(e.fns, [&](FieldLineEdit* x) {
    // This is separate from the read-only state set by resetEditors: on a data field in a document
    // that may not be modified, the editor is enabled but still read-only.
    x->setEnabled(widget->IsDataField());
    x->setText(Q(widget->GetFNS()));
  });

  // The same two cases in which applyRowVisibility shows the lock row for a field that is not a
  // params field.
  if (kind == pdf_formfield::kind_signature || field->is_handwriting_field()) loadSignatureLock();
}

// Fills the list with the codes of the data specification field the widget is bound to, then shows
// the current value. Without a reader, a specification, a name or a match the list stays empty and
// the bare value is shown.
void VellumFieldPropertyWidget::loadOptionValues(CRF_Widget* widget) {
  FieldCombox* box = editors.optionValue;
  pdf_formfield* field = widget->GetFormField();
  pdf_formcontrol* control = widget->GetFormControl();
  const QSignalBlocker block(box);
  box->clear();
  CRF_Reader* reader = documentReader();
  const vl_widestring dsName = widget->GetDSName();
  if (reader && reader->dataSpec && !dsName.is_empty())
    if (const CRF_DataSpecField* item = reader->dataSpec->FindField(dsName))
      for (size_t i = 0; i < item->codes.size(); ++i) {
        const QString code = Q(item->codes[i]);
        const QString title = i < item->titles.size() ? Q(item->titles[i]) : QString();
        // The text is for reading and the data holds the bare code: code 1 with title Yes gives "1
        // Yes" with data "1". A code beyond the end of the titles is listed with an empty title.
        box->addItem(code + QLatin1Char(' ') + title, code);
      }
  const int kind = field->get_kind();
  QString current;
  if (kind == pdf_formfield::kind_check_box || kind == pdf_formfield::kind_radio_button) {
    // For these kinds the value belongs to the single control, since the buttons of one group
    // differ by their export value. Other kinds show the value of the field, which its controls
    // share.
    current = control ? Q(control->get_export_value()) : QString();
  } else {
    vl_widestring value;
    field->get_current_value(value);
    current = Q(value);
  }
  // A value that matches a code is shown as the full entry, so "1" becomes "1 Yes". Otherwise the
  // value itself is shown.
  QString shown = current;
  for (int i = 0; i < box->count(); ++i)
    if (box->itemData(i).toString() == current) {
      shown = box->itemText(i);
      break;
    }
  const int index = box->findText(shown, Qt::MatchExactly | Qt::MatchCaseSensitive);
  // Must come before setEditText: changing the index also rewrites the edit text, and an index of
  // -1, for a value not in the list, clears it.
  box->setCurrentIndex(index);
  box->setEditText(shown);
  box->Recolour();
  box->clearFocus();
}

// Shows the script of the kind selected in the box above it. Calculate and validate scripts belong
// to the field; mouse up and blur scripts belong to the single control, so two controls of one
// field can differ there. With no kind selected the editor is emptied.
void VellumFieldPropertyWidget::loadScript() {
  pdf_formfield* field = selectedField();
  CRF_InterForm* form = selectedWidget ? selectedWidget->GetInterForm() : nullptr;
  if (!field || !form) return;
  pdf_formcontrol* control = selectedWidget->GetFormControl();
  vl_widestring script;
  switch (editors.scriptKind->currentIndex()) {
    case 0: script = form->GetFieldScript(field, pdf_aaction::calculate); break;
    case 1: script = form->GetFieldScript(field, pdf_aaction::validate); break;
    case 2: script = form->GetControlScript(control, pdf_aaction::button_up); break;
    case 3: script = form->GetControlScript(control, pdf_aaction::lose_focus); break;
    default: break;
  }
  SetQuietly(editors.script, [&](FieldTextEdit* x) { x->setPlainText(Q(script)); });
}

void VellumFieldPropertyWidget::loadPictureField() {
  if (!selectedWidget) return;
  Editors& e = editors;
  e.picture->show();
  e.aspect->show();
  const bool picture = selectedWidget->IsPictureField();
  SetQuietly(e.picture, [&](QCheckBox* x) { x->setChecked(picture); });
  SetQuietly(e.aspect, [&](FieldCombox* x) {
    x->setEnabled(picture);
    static const char* const aspects[] = {"Fit to field", "Actual size", "Scale to field size", "Fit to field height",
                                          "Fit to field width"};
    // Values from 1 to 4 select their own choice; anything else, such as -1 or 5, falls back to 0.
    // The same test keeps the index into the array within bounds.
    const int aspect = selectedWidget->GetImageAspect();
    x->setCurrentIndex(aspect >= 1 && aspect <= 4 ? aspect : 0);
    x->setEditText(tr(aspects[aspect >= 1 && aspect <= 4 ? aspect : 0]));
  });
}

// Shows the lock of a signature or handwriting field. It must run after resetEditors, because the
// state of the pick button builds on what was set there.
void VellumFieldPropertyWidget::loadSignatureLock() {
  pdf_formfield* field = selectedField();
  if (!field) return;
  Editors& e = editors;
  e.lockAction->show();
  e.lockFields->show();
  e.pickButton->parentWidget()->show();
  vl_bytestring action;
  pdf_text_list names;
  const bool locked = pdf_sigfield(field->get_field_dict()).get_lock(action, names);
  int choice = 0;
  QStringList text;
  if (locked) {
    // The names are shown as one text joined by semicolons: two fields a and b appear as "a;b".
    // Without a lock the text is empty.
    for (int32_t i = 0; i < names.get_size(); ++i) text.append(Q(names.get_at(i)));
    if (action.view() == vl_bytestring_view("Include"))
      choice = 1;
    else if (action.view() == vl_bytestring_view("Exclude"))
      choice = 2;
    else if (action.view() == vl_bytestring_view("All"))
      choice = 3;
  }
  // An action this panel does not know shows as "Lock nothing" and stays in
  // the file until the user chooses another.
  SetQuietly(e.lockAction, [&](FieldCombox* x) { x->setCurrentIndex(choice); });
  SetQuietly(e.lockFields, [&](FieldTextEdit* x) { x->setPlainText(locked ? text.join(QLatin1Char(';')) : QString()); });
  SetQuietly(e.pickButton, [&](QPushButton* x) {
    // Picking makes sense only for a list of fields, that is for Include and Exclude. The old
    // state is part of the test, so a button that resetEditors disabled stays disabled. isEnabled
    // also looks at the parents, so the table must be enabled by then.
    x->setEnabled(x->isEnabled() && (choice == 1 || choice == 2));
    x->setChecked(false);
  });
}
