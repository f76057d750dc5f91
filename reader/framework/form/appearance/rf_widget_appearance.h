// What the widget appearance builders share: the border look of a style
// (normal or pressed), the pressed background, the form XObject that picture,
// handwriting and rich-text appearances put under "AP" "N", and the rich-text
// printer.
#pragma once

#include <QString>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_geometry.h"
#include "engine/base/vl_widestring.h"
#include "engine/form/pdf_formfield.h"
#include "engine/widgets/pdw_color.h"

class pdf_document;
class vl_map_ptr_to_ptr;
class CRF_Widget;
class QTextDocument;
struct pdf_object_dictionary;
struct pdf_object_stream;

// The background minus a quarter per component, floored at 0, type kept;
// RGB (0.75, 0.75, 0.75) for a transparent background.
CPDW_Color RF_PressedBackground(const CPDW_Color& background);
// Each component halved, type kept; RGB (0.5, 0.5, 0.5) for a transparent
// background.
CPDW_Color RF_HalvedBackground(const CPDW_Color& background);

// A border style's effective width, dash and bevel colours.
struct RF_BorderLook {
  int style = 0;
  float width = 0;
  CPDW_Dash dash;
  CPDW_Color leftTop;
  CPDW_Color rightBottom;
};
RF_BorderLook RF_GetBorderLook(int style, float width, const CPDW_Color& background, bool pressed);
// GetBorderStream of the rectangle with the look.
vl_bytestring RF_BorderStream(const vl_float_rect& rect, const CPDW_Color& border, const RF_BorderLook& look);

// Removes "AP" "N" of the widget (making "AP" when it is missing), adds a new
// form XObject with "BBox" (0, 0, width, height) and the rotation matrix to
// the document and refers "AP" "N" to it. Null when it cannot be made.
pdf_object_stream* RF_NewNormalForm(pdf_document* document, pdf_object_dictionary* widget, float width,
                                    float height, int rotation);

// The rich-text appearance form of the widget (always made, possibly empty);
// null only when no object could be added.
pdf_object_stream* RF_CreateRichTextForm(pdf_document* document, CRF_Widget* widget, const vl_widestring& html);
// Rich values are read by our own reader (rf_rich_text.h) only within
// limits: at most the setting "rich_text_max_length" characters (default
// 1 MiB) and "rich_text_max_depth" nested allowed elements (default 256).
// False, with the reason, past either.
bool RF_RichTextWithinLimits(const QString& html, QString* reason = nullptr);
// The text of HTML read without any model, in one pass: tags, comments
// and the contents of head, style, script and title dropped; line breaks,
// paragraph, division, list item, row and heading ends as line ends;
// character references decoded.
QString RF_HtmlTextWithoutToolkit(const QString& html);
// Fills the document, through its cursor, with the rich value as read
// within the limits (a log line names the field and the kinds of what was
// dropped), else with its text from RF_HtmlTextWithoutToolkit and a log
// line naming the field and the limit (never the value). Every view of a
// field's rich text (appearance, editor overlay, print) goes through here.
// Relative sizes go by the document's default font. True when read rich.
bool RF_SetRichTextHtml(QTextDocument& document, const QString& html, const QString& fieldName);
// The plain text of a rich value. Within the limits the reading is kept
// while a RF_RichTextReuse lives, and the next appearance of the same value
// and size draws it instead of reading again; past them the text comes from
// RF_HtmlTextWithoutToolkit and a log line names the field and the limit.
QString RF_RichTextPlainText(const QString& html, float fontSize, const QString& fieldName = QString());
// Keeps the last rich-text reading for the appearance that follows (one
// value change); the reading goes when the outermost one ends. GUI thread.
class RF_RichTextReuse {
 public:
  RF_RichTextReuse();
  ~RF_RichTextReuse();
  RF_RichTextReuse(const RF_RichTextReuse&) = delete;
  RF_RichTextReuse& operator=(const RF_RichTextReuse&) = delete;
};
// How often a rich value was read into the model so far.
int RF_RichTextParseCount();
// The value a rich-text field shows, for every view of it (appearance,
// editor overlay, print): its rich value (its plain value where it has
// none). An `offered` text other than the stored rich value (a format
// script's) is shown in its place.
vl_widestring RF_RichTextValueNowSet(pdf_formfield* field, const vl_widestring* offered = nullptr);
// After a value change: when a rich-text field's plain value is no longer
// its rich value's text (it was set alone), the rich value becomes that
// plain value as a rich value of the same text. True when it changed.
// `fontSize` is the first widget's, which a value change reads at.
bool RF_KeepRichValueInStep(pdf_formfield* field, float fontSize);
// Sets a rich-text field's rich value and its plain text, with the field's
// scripts notified. When the keystroke or validate script refuses, the rich
// value stays what it was (or absent), in step with the plain value kept.
pdf_formfield::set_result RF_SetRichAndPlainValue(pdf_formfield* field, const vl_widestring& rich,
                                                  const vl_widestring& plain);
// Prints the HTML into a one-page PDF of the rectangle's size in the user's
// private temporary folder; the path, or empty when there is nothing to print
// or the file cannot be made. The caller deletes the file.
// Past the rich-text limits the plain text is printed and the log names the
// field and the limit.
QString RF_RenderHtmlToPdfFile(const QString& html, const vl_float_rect& rect, float fontSize,
                               const QString& fieldName = QString());
// Copies the page's resources (imported into the target) and its content
// between "/Tx BMC\n" and "EMC\n" into the form. Always true.
bool RF_CopyPageContentToForm(pdf_object_stream* form, pdf_object_dictionary* page, pdf_document* target,
                              vl_map_ptr_to_ptr& map);
