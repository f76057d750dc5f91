// The widget annotation of a form field: a CRF_Annot bound to the form and
// to the control of its dictionary.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "engine/base/vl_geometry.h"
#include "engine/base/vl_matrix.h"
#include "engine/base/vl_widestring.h"
#include "engine/graphics/vl_dib.h"
#include "engine/widgets/pdw_color.h"
#include "reader/framework/annot/rf_annot.h"

class CRF_InterForm;
struct CRF_FieldEventData;
class pdf_formcontrol;
class pdf_formfield;
class pdf_text_list;
struct pdf_object_array;
struct pdf_object_stream;

// 0x00BBGGRR to opaque 0xFFRRGGBB.
uint32_t RF_OpaqueArgb(uint32_t bgr);
// The engine's stroker draws nothing at width 0 and widens any positive
// width to one device pixel: this width gives the hairline.
inline constexpr float RF_HAIRLINE_WIDTH = 1e-4f;
// The closed path (left, bottom) -> (left, top) -> (right, top) ->
// (right, bottom) stroked, no fill, miter limit 10.
bool RF_StrokeFieldRect(vl_render_device* device, const vl_float_rect& rect, const vl_matrix* matrix, uint32_t argb,
                        float width);

// The plain text of a rich-text value's HTML; empty for empty content. Past
// the rich-text limits it is read without the toolkit (RF_RichTextPlainText).
// The field's name, when given, is the one a log line past the limits names.
vl_widestring RF_HtmlToPlainText(const vl_widestring& html, const vl_widestring& fieldName = vl_widestring());

// Month letters (m/M) and minute letters exchange case, run by run.
QString RF_SwapMonthMinuteCase(const QString& text);

class CRF_Widget : public CRF_Annot {
 public:
  CRF_Widget(pdf_annot* annot, CRF_PageAnnotList* pageList, CRF_InterForm* form);
  ~CRF_Widget() override;
  bool HasAppearance() override;
  // Painting goes through PaintAppearance.
  void DrawAppearance(vl_render_device* device, const vl_matrix* matrix, int mode,
                      const pdf_render_options* options) override;
  // Another widget of the form refers to the stream through its "AP".
  bool IsAppearanceShared(uint32_t objnum) override;

  // An "AP" dictionary with at least one entry.
  bool HasValidAppearance();
  // Mode 0 normal, 1 rollover, 2 down (missing ones fall back to "N"); check
  // boxes and radio buttons need a stream for their "AS".
  bool HasAppearanceForMode(int mode);
  // A check box or radio button without a normal appearance is a grey
  // hairline frame in mode 0.
  void PaintAppearance(vl_render_device* device, const vl_matrix* matrix, int mode,
                       const pdf_render_options* options);
  // The multiply-blended highlight fill and, while switched on, the
  // required-field frame.
  void DrawFieldHighlight(vl_render_device* device, CRF_PageView* pageView);
  // Rebuilds by field type (text: display text of the format); null value:
  // none given. Cached forms are dropped in every case.
  void ResetAppearance() override;
  void ResetFieldAppearance(const vl_widestring* value, bool changed);
  // The refresh after a value or state change. A button whose own streams
  // show its new state keeps them: a push button with a normal stream, a
  // check box or radio button with a normal stream under its "AS" ("Off"
  // when absent, then written). Other viewers only switch "AS" on such
  // widgets, and a rebuild from "MK" would lose a producer's pictures.
  // Everything else is rebuilt by ResetFieldAppearance. Look changes call
  // ResetFieldAppearance themselves.
  void RefreshValueAppearance(const vl_widestring* value, bool changed);
  // True when a button keeps its own appearance in RefreshValueAppearance.
  bool HasOwnStateAppearance();
  // The action handler's result for the "AA" trigger; 0 when nothing ran.
  int RunTriggerAction(int trigger, CRF_FieldEventData& data, CRF_PageView* pageView);

  // Field accessors: without a control getters answer empty, setters do nothing.
  pdf_formfield* GetFormField();
  int GetFieldType();
  vl_widestring GetDefaultValue();
  vl_widestring GetAlternateName();
  // "TU", written only when it differs.
  void SetAlternateName(const vl_widestring& name);
  void SetReadOnly(bool readOnly);
  void SetMaxLen(int maxLen);
  bool IsFileSelectField();
  bool IsComb();
  void SetFileSelect(bool on);
  void SetScrollAllowed(bool allowed);
  void SetSpellCheck(bool check);

  int appearanceResetCount = 0;
  int valueAppearanceCount = 0;
  int widgetOrderIndex = -1;

  CRF_InterForm* GetInterForm() const { return interForm; }
  // The control of the widget's dictionary (loaded into the form when it
  // is not there yet); null without a form.
  pdf_formcontrol* GetFormControl();
  // The first dictionary with "FT" up the "Parent" chain (streams' too).
  static pdf_object_dictionary* FindFieldDictionary(pdf_object_dictionary* dict);
  // Data capture: typing allowed, handwriting pad allowed, and a value
  // chosen through a picker (code list, configured options, handwriting, a
  // number/percent/date/time/special format) rather than typed.
  static bool IsFillable(CRF_Widget* widget);
  static bool CanTakeHandwriting(CRF_Widget* widget);
  static bool HasValuePicker(CRF_Widget* widget);
  // Field-state drawing of the form filler (defined with it): the data
  // specification's check of a text field's value (true: no complaint; a
  // failure with a message adds it as the field's query), whether the page
  // marks the field, and whether the signature a revision was opened from
  // locks it.
  static bool PassesDataCheck(CRF_Widget* widget);
  static bool IsMarkedField(CRF_Reader* reader, CRF_Widget* widget);
  static bool IsLockedInSignedRevision(CRF_Widget* widget);

  // Private field settings ("Tabula" of the field's own dictionary).
  bool IsPictureField();
  bool IsDataField();
  // 1 "Picture", 2 "Data", anything else removes "FI".
  void SetFileSelectKind(int kind);
  // 1 Actual, 2 Scale, 3 Height, 4 Width; 0 fit into the widget.
  int GetImageAspect();
  void SetImageAspect(int aspect);
  vl_widestring GetFNS();
  // Written also when empty.
  void SetFNS(const vl_widestring& text);
  vl_widestring GetTabTarget();
  void SetTabTarget(const vl_widestring& text);
  // Review signatures: the private "REVIEW" of the field, one reviewed
  // field (a dictionary) or a list of review entries (an array).
  bool IsSingleFieldReview();
  bool IsMultiFieldReview();
  bool IsReviewSignature();
  pdf_object_array* GetReviewList();
  pdf_formfield* GetReviewedField();
  // The entries' "Name" texts, empty ones skipped, joined with ";".
  vl_widestring GetReviewFieldNames();
  // Null removes "REVIEW".
  void SetReviewedField(pdf_formfield* field);
  // The list form from review items ("name", "alt_name", "type", "code_name",
  // "codes" of {"code", "title"}, "ds_name", "ds_data", "value"), with an
  // "ExtraFields" description per item; an empty list removes "REVIEW".
  void SetReviewList(const QList<QVariantMap>& items);

  // ---- committed values (rf_widget_values.cpp): the field is set, and a
  // change of its formatted value leaves a modification record, its
  // "FieldStates" entry and an auto-save. False when a signature locks the
  // field or the widget has none (nothing changed).
  bool CommitValue(const vl_widestring& value);
  // "DV" set without notification, then CommitValue.
  bool SetDefaultAndCommit(const vl_widestring& value);
  // This widget's control of a check box or radio button.
  bool CommitCheckState(bool checked);
  bool CommitClearSelection();
  // The checked-by-user stamp; no record.
  bool SetUserChecked(bool checked);
  vl_widestring GetDSName();
  void SetDSName(const vl_widestring& text);
  void SetDS(const vl_widestring& text);
  void SetCodeName(const vl_widestring& text);
  // Lists of one non-zero length give a new "CodeList"; others remove it.
  void SetCodeList(const pdf_text_list& codes, const pdf_text_list& titles);
  // Off also removes the field's "Lock".
  void SetHandwritingField(bool handwriting);
  bool HasPMD();
  bool IsParamsField();

  // Appearance space: the rectangle turned by the MK rotation.
  vl_float_rect GetRotatedRect();
  vl_float_rect GetInnerRect();
  vl_matrix GetRotationMatrix();
  float GetFontSize();
  void SetFontName(const vl_bytestring& name);
  void SetFontSize(float size);
  CPDW_Color GetTextColor();
  CPDW_Color GetBorderColor();
  CPDW_Color GetBackgroundColor();
  vl_bytestring BuildBackgroundStream();
  vl_bytestring BuildBorderStream();
  // Both of the above, one after the other, from one look at the field's
  // state and the widget's rectangle.
  vl_bytestring BuildBackgroundAndBorderStreams();
  // The border over the given rectangle and background.
  vl_bytestring BuildBorderStream(const vl_float_rect& rect, const CPDW_Color& background);
  // Replaces only the background block of the normal appearance.
  void ApplyBackgroundToAppearance();
  // The same for every state stream of a check box's or radio button's
  // normal appearance: its own pictures stay, the checked colour goes under
  // them (see RF_SpliceBackgroundBlock).
  void ApplyBackgroundToStateAppearances();
  void AddImageToAppearance(const char* entry, pdf_object_stream* image);
  void RemoveAppearance(const char* entry);
  // The bitmap of the field's Base64 handwriting value, or none.
  vl_dib_holder GetHandwritingImage();

  // ---- format patterns and simple calculations
  // The date or time pattern of the field's format script; empty without one.
  vl_widestring GetFormatPattern();
  // The same pattern in Qt's letters (month and minute case exchanged).
  QString GetDateTimeFormat();
  // The pattern a format script gives (its name at the very first character).
  static vl_widestring FormatPatternOf(const vl_widestring& script);
  // Fills the simple-calculation members from the field's calculate script.
  void ParseSimpleCalculation();
  // 1 SUM, 2 PRD, 3 AVG, 4 MIN, 5 MAX, 6 another calculate script, 0 none;
  // operands are appended.
  static int ParseSimpleCalculationScript(const vl_widestring& script, QStringList& operands);

  int simpleCalcParsed = 0;
  int simpleCalcOperation = 0;
  QStringList simpleCalcOperands;

  // ---- script setters: the field's "AA" entries (F, K, C, V; a calculate
  // script also joins the calculation order), and mouse up and blur on
  // every widget of the field. An empty script removes the entry.
  void SetFormatScript(const vl_widestring& script);
  void SetKeystrokeScript(const vl_widestring& script);
  void SetCalculateScript(const vl_widestring& script);
  void SetValidateScript(const vl_widestring& script);
  void SetClickScript(const vl_widestring& script);
  void SetBlurScript(const vl_widestring& script);

 private:
  pdf_formfield* GetField();
  void SetFieldFlag(uint32_t bit, bool on);
  // Appearance builders by field type.
  void BuildPushButtonAppearance();
  void BuildCheckBoxAppearance();
  void BuildRadioButtonAppearance();
  void BuildSignatureAppearance();
  void BuildComboBoxAppearance(const vl_widestring* value, bool changed);
  void BuildListBoxAppearance();
  void BuildPictureAppearance(bool changed);
  void SetNormalAppearance(const vl_widestring& value);
  void BuildHandwritingAppearance();
  void BuildTextFieldAppearance(const vl_widestring& value, bool changed);
  // The background block: "BG", or the checked colour when checked (set).
  vl_bytestring CheckedBackgroundBlock(bool& checked);
  // Splices the block into the stream under key of holder ("AP", or its
  // "N" states); a missing or shared stream is replaced by a new one.
  bool SpliceBackgroundInto(pdf_object_dictionary* holder, const char* key, const vl_bytestring& block, bool checked);

  CRF_InterForm* interForm = nullptr;
};
