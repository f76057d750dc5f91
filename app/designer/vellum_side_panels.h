// The page frame's field-property and data-specification panels. The frame
// creates them, hands them its document and forwards selections, shortcuts
// and dictionary changes.
//
// The property panel ("Field Setting") shows the properties of the field
// whose widget is selected, with the rows its kind needs. Each finished
// edit goes straight into the field, its widget, the private dictionary
// "Tabula", the signature lock or the field configuration, and marks the
// document changed; loading a field never writes.
#pragma once

#include <QDockWidget>
#include <QMap>
#include <QVariantMap>
#include <QWidget>

#include "engine/base/vl_widestring.h"

class CRF_DataSpec;
class CRF_Document;
class CRF_FormConfig;
class CRF_InterForm;
class CRF_Reader;
class CRF_Widget;
class FieldCheckCombox;
class FieldCombox;
class FieldLineEdit;
class FieldTextEdit;
class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;
class VellumPdfDesigner;
class pdf_formcontrol;
class pdf_formfield;

// A plain text field (not rich text, not file select) whose value kind is
// exactly "text": only such fields may take handwriting.
bool isTextTypedTextField(CRF_Document* document, CRF_Widget* widget);
// Turns handwriting off on a field that may not take it.
void dropInvalidHandwriting(CRF_Document* document, CRF_Widget* widget);
// The form-parameters JSON of the field's default value; false when it is
// empty, does not parse, or its root is neither an object nor null.
bool readFormParams(CRF_Widget* widget, QString& type, bool& supportPeriod, bool& supportSequence, QString& fillRule);
// The same four values of one form class.
void readFormClass(const QVariantMap& formClass, QString& type, bool& supportPeriod, bool& supportSequence,
                   QString& fillRule);
// The translated name of the Type row.
QString fieldTypeDisplayName(pdf_formfield* field, CRF_InterForm* form);
// The field's "DV" as text: check boxes' and radio buttons' as stored (the
// engine reads theirs as the checked export value).
QString fieldDefaultText(pdf_formfield* field);
bool equalStringArrays(const QList<vl_widestring>& a, const QList<vl_widestring>& b);

class VellumFieldPropertyWidget : public QDockWidget {
  Q_OBJECT

 public:
  // Row keys; a key never changes its row.
  enum Row {
    kExportName = 0,
    kAlternateName = 1,
    kType = 2,
    kFieldLength = 3,
    kFontSize = 4,
    kCommon = 5,
    kTextProperty = 6,
    kOrientation = 7,
    kFormType = 8,
    kFillRule = 9,
    kOptionValue = 10,
    kDefaultValue = 11,
    kAutoFill = 12,
    kOptions = 13,
    kTerms = 14,
    kJavaScript = 15,
    kTab = 16,
    kFillUrl = 17,
    kPicture = 21,
    kData = 22,
    kSignatureLock = 23,
  };

  // The editors of the rows (owned through Qt parenthood).
  struct Editors {
    FieldLineEdit* exportName = nullptr;
    FieldLineEdit* alternateName = nullptr;
    FieldLineEdit* type = nullptr;
    FieldLineEdit* fieldLength = nullptr;
    FieldLineEdit* fontSize = nullptr;
    QCheckBox* hidden = nullptr;
    QCheckBox* readOnly = nullptr;
    QCheckBox* handwriting = nullptr;
    QCheckBox* richText = nullptr;
    QCheckBox* comb = nullptr;
    FieldCombox* orientation = nullptr;
    FieldCombox* formType = nullptr;
    FieldTextEdit* fillRule = nullptr;
    FieldCombox* optionValue = nullptr;
    FieldTextEdit* defaultValue = nullptr;
    FieldCombox* autoFill = nullptr;
    FieldCombox* options = nullptr;
    FieldCheckCombox* terms = nullptr;
    FieldCombox* scriptKind = nullptr;
    FieldTextEdit* script = nullptr;
    FieldLineEdit* tab = nullptr;
    FieldLineEdit* fillUrl = nullptr;
    QCheckBox* picture = nullptr;
    FieldCombox* aspect = nullptr;
    QCheckBox* data = nullptr;
    FieldLineEdit* fns = nullptr;
    FieldCombox* lockAction = nullptr;
    FieldTextEdit* lockFields = nullptr;
    QPushButton* pickButton = nullptr;
  };

  explicit VellumFieldPropertyWidget(QWidget* parent = nullptr);

  // Once per document (null detaches the panel from a closing one).
  void setDocument(CRF_Document* document);
  // Null clears the panel.
  void loadField(pdf_formcontrol* control);
  // The AutoFill, Options and Terms choices again.
  void refreshChoices();
  // True when the panel used the key (Ctrl+Q on a signature field).
  bool handleShortcut(int key, Qt::KeyboardModifiers modifiers);
  // What the signature-field command needs before it opens the lock editor.
  bool HasDocument() const { return document != nullptr; }
  bool HasFormConfig() const { return formConfig != nullptr; }
  bool HasShownWidget() const { return selectedWidget != nullptr; }

  const Editors& GetEditors() const { return editors; }
  QTableWidget* Table() const { return table; }
  CRF_Widget* SelectedWidget() const { return selectedWidget; }
  // -1 for a key without row.
  int RowOf(int key) const { return rows.value(key, -1); }
  bool IsRowHidden(int key) const;

 public slots:
  void saveFieldConfig(QObject* editor, const QString& text);
  void on_altName_TextChanged(QObject* editor, const QString& text);
  void on_maxLen_TextChanged(QObject* editor, const QString& text);
  void on_fontSize_TextChanged(QObject* editor, const QString& text);
  void on_hideCheckBox_stateChanged(int state);
  void on_readOnlyCheckBox_stateChanged(int state);
  void on_handwritingCheckBox_stateChanged(int state);
  void on_allowRichTextCheckBox_stateChanged(int state);
  void on_combCheckBox_stateChanged(int state);
  void on_orientationComboBox_currentIndexChanged(int index);
  void on_formTypeComboBox_currentIndexChanged(int index);
  void on_fillRule_TextChanged(QObject* editor, const QString& text);
  void on_optionValueComboBox_textChanged(QObject* editor, const QString& text);
  void on_defaultValue_TextChanged(QObject* editor, const QString& text);
  void on_javaScriptComboBox_currentIndexChanged(int index);
  void on_javaScriptTextEdit_textChanged(QObject* editor, const QString& text);
  void on_tab_TextChanged(QObject* editor, const QString& text);
  void pictureStateChanged(int state);
  void pictureAspectChanged(QObject* editor, const QString& text);
  void dataStateChanged(int state);
  void dataFNSChanged(QObject* editor, const QString& text);
  void on_signatureLockComboBox_currentIndexChanged(int index);
  void on_signatureLockTextEdit_textChanged(QObject* editor, const QString& text);
  void on_signatureLockPushButton_clicked();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void buildRows();
  int addRow(int key, const QString& label, QWidget* editor, int height);
  void resetEditors(bool enabled, bool editable);
  void setPropertyRowHidden(int key, bool hidden);
  void showTextFieldRows(bool handwriting);
  void applyRowVisibility(CRF_Widget* widget);
  void loadValues(CRF_Widget* widget);
  void loadOptionValues(CRF_Widget* widget);
  void loadScript();
  void loadPictureField();
  void loadSignatureLock();
  void fillAutoFillChoices();
  void fillOptionChoices();
  void fillTermChoices();
  void fillFormTypeChoices();
  // Ends a running field pick; writes the picked names when they differ.
  void endFieldPick(bool showNames);
  void markChanged();
  // The form-parameters JSON rewritten with the members set by the caller.
  void writeFormParams(const QVariantMap& members);
  pdf_formfield* selectedField() const;
  // The document is there and may be changed now.
  bool editable() const;
  CRF_Reader* documentReader() const;

  CRF_Document* document = nullptr;
  CRF_FormConfig* formConfig = nullptr;
  CRF_Widget* selectedWidget = nullptr;
  QTableWidget* table = nullptr;
  QMap<int, int> rows;
  Editors editors;
  QLabel* lockLabel = nullptr;
};

struct CRF_DataSpecField;
class CMW_TreeWidget;
class QLineEdit;
class QTreeWidgetItem;

// The "Data Specification" panel: the specification's tables and items with
// a search box. A double-click binds the selected field, or every pick of
// the field-select tool, to the item.
class VellumSpecWidget : public QDockWidget {
  Q_OBJECT

 public:
  VellumSpecWidget(CRF_Reader* reader, VellumPdfDesigner* frame);

  // Fills the tree again for the frame's document and the search text.
  void LoadSpecification();
  // The field-select path of a double-click.
  void ApplyToSelectedControls(CRF_Document* document, const CRF_DataSpecField& item, const QString& baseName,
                               int first);
  // The properties an item gives a widget; fieldSelect: the variant of the
  // field-select path, with the export value kept from the first pick.
  void ApplySpecItem(CRF_Document* document, CRF_Widget* widget, const CRF_DataSpecField& item, bool fieldSelect,
                     const vl_widestring& exportValue = vl_widestring());

  CMW_TreeWidget* Tree() const { return tree; }
  QLineEdit* SearchEdit() const { return searchEdit; }
  QLineEdit* ExtensionEdit() const { return extensionEdit; }

 public slots:
  void on_fieldSearchLineEdit_returnPressed();
  void on_fieldExtentLineEdit_returnPressed();
  void on_specTreeWidget_itemDoubleClicked(QTreeWidgetItem* entry, int column);

 private:
  CRF_Reader* reader = nullptr;
  VellumPdfDesigner* frame = nullptr;
  CMW_TreeWidget* tree = nullptr;
  QLineEdit* searchEdit = nullptr;
  QLineEdit* extensionEdit = nullptr;
};
