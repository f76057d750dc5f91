/*
 * Turns the fields, signatures and annotations of a PDF form into one canonical XML text.
 * BuildFormDataXml drives the work: the signature step comes first, because the review map and
 * locked set handed to it are read while fields are written. BuildFieldElements then walks the
 * widgets in reading order, as sorted by CollectWidgetOrder, writes one element per field name and
 * appends the extra fields. WriteField combines the field's own data with the embedded form
 * configuration, and a format script can refine the field's type. The nodes belong to the libxml2
 * document and are freed with it.
 */
#include "reader/framework/form/export/rf_form_data_xml.h"

#include <libxml/c14n.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "engine/base/rf_codec.h"
#include "engine/base/vl_matrix.h"
#include "engine/form/pdf_field_state.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_sigfield.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_filespec.h"
#include "engine/pdf/pdf_metadata.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "reader/framework/form/export/rf_annot_export.h"
#include "reader/framework/form/export/rf_form_config.h"
#include "reader/framework/form/export/rf_signature_list.h"

#include "reader/framework/form/export/rf_export_text.h"

namespace {

using rf_export::Utf8;
using rf_export::Key;

// Centres this far apart or closer, in the rounded display coordinates, count as the same row or
// column.
constexpr int32_t kRowTolerance = 10;


// Rounds halves away from zero on both sides: 2.5 gives 3 and -2.5 gives -3. Plain floor(value +
// 0.5) would give -2 for the latter.
int32_t RoundHalfAway(float value) { return int32_t(value < 0 ? -std::floor(-value + 0.5f) : std::floor(value + 0.5f)); }

// xmlSetProp replaces the value of an attribute that exists already, which WriteField relies on
// when it sets "sign_date" a second time. The value ends at its first NUL.
void SetAttr(xmlNodePtr node, const char* name, const std::string& value) {
  xmlSetProp(node, BAD_CAST name, BAD_CAST value.c_str());
}
void SetAttr(xmlNodePtr node, const char* name, const vl_widestring& value) { SetAttr(node, name, Utf8(value)); }
void SetBool(xmlNodePtr node, const char* name, bool value) { SetAttr(node, name, std::string(value ? "true" : "false")); }
void SetInt(xmlNodePtr node, const char* name, int32_t value) { SetAttr(node, name, std::to_string(value)); }

// Text content, escaped on output (never read as markup).
void SetText(xmlNodePtr node, const std::string& text) {
  if (text.empty()) return;
  xmlNodePtr child = xmlNewDocTextLen(node->doc, BAD_CAST text.data(), int(text.size()));
  if (child) xmlAddChild(node, child);
}

// The new node takes its document from the parent, so the parent must already belong to one. The
// tree owns the result; callers don't free it.
xmlNodePtr AddElement(xmlNodePtr parent, const char* name) {
  xmlNodePtr node = xmlNewDocNode(parent->doc, nullptr, BAD_CAST name, nullptr);
  if (node) xmlAddChild(parent, node);
  return node;
}

// The text between the first "(" and the first ")" after it, quotes removed.
vl_widestring ParenArgs(const vl_widestring& script) {
  const std::u16string s = Key(script);
  const size_t open = s.find(u'(');
  if (open == std::u16string::npos) return vl_widestring();
  size_t close = s.find(u')', open + 1);
  // Without a closing parenthesis the arguments run to the end of the script.
  if (close == std::u16string::npos) close = s.size();
  std::u16string out;
  for (size_t i = open + 1; i < close; ++i)
    if (s[i] != u'"' && s[i] != u'\'') out += s[i];
  return vl_widestring(vl_widestring_view(out.c_str(), int32_t(out.size())));
}

// The search is case-sensitive, which is what separates "MM" for minutes from "mm" for months:
// "yy-mm-dd" has no time part, "m/d/yy h:MM tt" has one.
bool HasTimePart(const std::string& format) {
  for (const char* part : {"h", "HH", "MM", "ss", "tt"})
    if (format.find(part) != std::string::npos) return true;
  return false;
}

// Indexed by the numeric argument of AFDate_Format. Entries 12 and 13 are the ones with a time
// part.
const char* const kDateFormats[14] = {"m/d",         "m/d/yy",       "mm/dd/yy",       "mm/yy",       "d-mmm",
                                      "d-mmm-yy",    "dd-mmm-yy",    "yy-mm-dd",       "mmm-yy",      "mmmm-yy",
                                      "mmm d, yyyy", "mmmm d, yyyy", "m/d/yy h:MM tt", "m/d/yy HH:MM"};

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// "type" and "precision" of a text or combo box field with a format script.
void RefineFormatType(pdf_formfield* field, xmlNodePtr node, std::string& type) {
  pdf_object_dictionary* aa = field->get_additional_action();
  pdf_object_dictionary* format = pdf_object_dictionary::get_dict(aa, "F");
  // Without a format action the caller's type stays as it was, and so it does when the script
  // starts with none of the names below.
  if (!format) return;
  const vl_widestring script = pdf_object_dictionary::get_unicode_text(format, "JS");
  const std::string text = Utf8(script);
  if (StartsWith(text, "AFNumber_Format") || StartsWith(text, "AFPercent_Format")) {
    // The parser fills a full set of arguments, but only the number of decimals is used here.
    int32_t decimals = -1, separator = 1, negative = -1, currency = -1;
    vl_widestring currencyText;
    bool prepend = false;
    ParseNumberFormatArgs(script, decimals, separator, negative, currency, currencyText, prepend);
    // AFNumber_Format(2, ...) gives precision 2 and type "float", while 0 decimals give "integer".
    // A percent script stays "percent" whatever its decimals.
    SetInt(node, "precision", decimals);
    if (StartsWith(text, "AFPercent_Format"))
      type = "percent";
    else
      type = decimals > 0 ? "float" : "integer";
  } else if (StartsWith(text, "AFDate_FormatEx")) {
    // The "Ex" names must be tested before the shorter ones, which are their prefixes. Otherwise
    // the format string would be read as a table index.
    type = HasTimePart(Utf8(ParenArgs(script))) ? "datetime" : "date";
  } else if (StartsWith(text, "AFTime_FormatEx")) {
    type = "time";
  } else if (StartsWith(text, "AFDate_Format")) {
    const std::string arg = Utf8(ParenArgs(script));
    int index = arg.empty() ? 0 : std::atoi(arg.c_str());
    // A missing, non-numeric or out-of-range argument falls back to the first format.
    // AFDate_Format(12) picks "m/d/yy h:MM tt" and so "datetime"; 3 picks "mm/yy" and so "date".
    if (index < 0 || index > 13) index = 0;
    type = HasTimePart(kDateFormats[index]) ? "datetime" : "date";
  } else if (StartsWith(text, "AFTime_Format")) {
    type = "time";
  }
}

// "M" is the signing time of a PDF signature dictionary. Both a field's own value and a review
// signature are read through here.
std::string SigningDate(const pdf_object_dictionary* value) {
  return RF_FormatExportDate(pdf_object_dictionary::get_string(value, "M"));
}

// Writes one "field" element. The configuration may be null, which leaves its three settings
// empty. A review signature found under the field's name takes the place of the field's value as
// the element's text, whatever the field's type.
void WriteField(const CRF_FormConfig* config, pdf_formfield* field, const vl_widestring& fullName, xmlNodePtr parent,
                const ReviewSignatureMap& reviews, const LockedFieldSet& locked) {
  vl_widestring exportName, autoFill, options;
  if (config) {
    exportName = config->GetFieldAttribute(fullName, "exportName");
    autoFill = config->GetFieldAttribute(fullName, "autoFill");
    options = config->GetFieldAttribute(fullName, "options");
  }
  const uint32_t flags = field->get_field_flags();
  pdf_object_dictionary* review = nullptr;
  // The loop runs to the end, so should a name occur twice, the last entry counts.
  for (const auto& [name, dict] : reviews)
    if (name == Key(fullName)) review = dict;
  vl_widestring reviewText;
  if (review) {
    reviewText = pdf_object_dictionary::get_unicode_text(review, "ReviewVal");
    // The reason text stands in when the review carries no value of its own.
    if (reviewText.get_length() == 0) reviewText = pdf_object_dictionary::get_unicode_text(review, "Reason");
  }

  xmlNodePtr node = AddElement(parent, "field");
  if (!node) return;
  vl_widestring text;
  SetAttr(node, "ext", std::string("false"));
  // The configuration can rename the field in the output. The review, lock and configuration
  // lookups still go by the full name.
  SetAttr(node, "name", exportName.get_length() ? exportName : fullName);
  SetAttr(node, "altName", field->get_alternate_name());
  // In the PDF field flags bit value 1 is ReadOnly and 2 is Required.
  SetBool(node, "required", (flags & 2) != 0);
  SetAttr(node, "autoFill", autoFill);
  field->get_var_name(text);
  SetAttr(node, "varName", text);
  SetAttr(node, "options", options);
  field->get_terms(text);
  SetAttr(node, "terms", text);
  field->get_term_category(text);
  SetAttr(node, "termCategory", text);
  SetBool(node, "visible", field->has_visible_control());
  SetBool(node, "readonly", (flags & 1) != 0);
  SetBool(node, "rtf", field->get_kind() == pdf_formfield::kind_rich_text);
  SetBool(node, "na", field->is_na());
  SetBool(node, "void", field->is_void());
  SetBool(node, "userChecked", field->is_checked());
  SetBool(node, "hw", field->is_value_handwritten());
  SetBool(node, "HW", field->is_handwriting_field());
  field->get_value_params(text);
  SetAttr(node, "value_params", text);
  pdf_object_dictionary* value = pdf_object_dictionary::get_dict(field->get_field_dict(), "V");
  // Empty unless "V" yields a dictionary. For a signature field under review this value is
  // replaced further down by the review's own date.
  SetAttr(node, "sign_date", value ? SigningDate(value) : std::string());
  SetBool(node, "allowEmpty", field->is_allow_empty());
  SetBool(node, "locked", locked.count(Key(fullName)) != 0);
  field->get_ds_name(text);
  SetAttr(node, "dsName", text);
  // "C" is the calculate action among a PDF field's additional actions; its presence is what
  // counts, the script is not looked at.
  SetBool(node, "calculate", pdf_object_dictionary::get_dict(field->get_additional_action(), "C") != nullptr);
  const int32_t controlType = field->get_field_type();
  SetInt(node, "control_type", controlType);

  std::string type;
  if (controlType == pdf_formfield::type_signature) {
    type = "signature";
    // A signature has no default value, but the attribute is written so that the three branches
    // give the same one.
    SetAttr(node, "defaultValue", std::string());
    if (review) {
      // Overwrites the date taken from "V" above, so that date and text both come from the review.
      SetAttr(node, "sign_date", SigningDate(review));
      SetText(node, Utf8(reviewText));
    } else {
      field->get_value(text, false);
      SetText(node, Utf8(text));
    }
  } else if (flags & 0x100000) {
    type = "file";
    vl_widestring fileName, fileDesc;
    pdf_object_dictionary* dict = field->get_field_dict();
    const vl_bytestring defaults =
        GetEmbeddedFileBase64(pdf_object_dictionary::get_element(dict, "DV"), fileName, fileDesc);
    SetAttr(node, "defaultValue", std::string(defaults.c_str(), size_t(defaults.get_length())));
    if (review) {
      SetText(node, Utf8(reviewText));
    } else {
      const vl_bytestring content = GetEmbeddedFileBase64(pdf_object_dictionary::get_element(dict, "V"), fileName, fileDesc);
      SetText(node, std::string(content.c_str(), size_t(content.get_length())));
    }
    SetAttr(node, "fileName", fileName);
    SetAttr(node, "fileDesc", fileDesc);
  } else {
    type = "text";
    // The second argument selects the default value here; the call with false below reads the
    // current one. The shared variable is overwritten, so the default has to be written out in
    // between.
    field->get_value(text, true);
    SetAttr(node, "defaultValue", text);
    if (review) {
      SetText(node, Utf8(reviewText));
    } else {
      field->get_value(text, false);
      SetText(node, Utf8(text));
    }
    if (controlType == pdf_formfield::type_text || controlType == pdf_formfield::type_combo_box) {
      // Left out when the field has no positive limit, so a missing attribute means no limit.
      if (field->get_max_len() > 0) SetInt(node, "limitedLength", field->get_max_len());
      RefineFormatType(field, node, type);
    }
  }
  // Written last because RefineFormatType may have replaced "text" by a type such as "date" or
  // "percent".
  SetAttr(node, "type", type);
}

// An extra field is described by a dictionary entry of the form instead of a PDF field, so what
// the entry cannot supply is written as a fixed value: never required, visible or read-only, and
// allowed to be empty. Entries without a name produce no element.
void WriteExtraField(pdf_interform* form, pdf_object_dictionary* entry, xmlNodePtr parent, const LockedFieldSet& locked) {
  pdf_extra_field extra(entry);
  const vl_widestring name = extra.get_name();
  if (name.get_length() == 0) return;
  xmlNodePtr node = AddElement(parent, "field");
  if (!node) return;
  vl_widestring value;
  bool handwriting = false;
  // The current value is kept in the form's field state under the name, apart from the entry
  // itself.
  form->get_field_state_value(name, value, handwriting);
  SetAttr(node, "ext", std::string("true"));
  SetAttr(node, "name", name);
  SetAttr(node, "altName", extra.get_alt_name());
  SetBool(node, "required", false);
  for (const char* key : {"autoFill", "varName", "options", "terms", "termCategory"}) SetAttr(node, key, std::string());
  for (const char* key : {"visible", "readonly", "rtf", "na"}) SetBool(node, key, false);
  SetBool(node, "allowEmpty", true);
  SetBool(node, "locked", locked.count(Key(name)) != 0);
  SetAttr(node, "dsName", extra.get_ds_name());
  SetBool(node, "calculate", false);
  SetInt(node, "control_type", 0);
  const vl_bytestring type = extra.get_field_type();
  SetAttr(node, "type", std::string(type.c_str(), size_t(type.get_length())));
  SetAttr(node, "defaultValue", std::string());
  SetBool(node, "hw", handwriting);
  SetBool(node, "HW", false);
  SetAttr(node, "value_params", std::string());
  SetText(node, Utf8(value));
}

struct XmlDocFree {
  void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};

}  // namespace

// Orders by page, then row, then column, comparing box centres. With centres at y 100 and 108 two
// widgets share a row and x decides; at 100 and 111 the first comes first. A result of 0 means the
// two are close in both directions, not that they are equal.
int CompareWidgetOrder(const WidgetOrderEntry& a, const WidgetOrderEntry& b) {
  if (a.page != b.page) return a.page < b.page ? -1 : 1;
  // A chain of near neighbours shows the limit of the tolerance: rows at 100, 108 and 116 match
  // pairwise next to each other, yet 100 sorts before 116.
  const int32_t ay = (a.top + a.bottom) / 2, by = (b.top + b.bottom) / 2;
  if (ay - by > kRowTolerance) return 1;
  if (by - ay > kRowTolerance) return -1;
  const int32_t ax = (a.left + a.right) / 2, bx = (b.left + b.right) / 2;
  if (ax - bx > kRowTolerance) return 1;
  if (bx - ax > kRowTolerance) return -1;
  return 0;
}

// Appends the widgets of all pages to the list. Widgets whose control is unknown are kept with a
// null control, so they still take up a place in the numbering, and callers must check for them.
void CollectWidgetOrder(pdf_document* document, pdf_interform* form, std::vector<WidgetOrderEntry>& list) {
  if (!document) return;
  // Entries the caller already had stay in front and are not sorted again.
  const size_t first = list.size();
  const int32_t pageCount = document->get_page_count();
  for (int32_t index = 0; index < pageCount; ++index) {
    pdf_object_dictionary* pageDict = document->get_page(index);
    pdf_object_array* annots = pdf_object_dictionary::get_array(pageDict, "Annots");
    if (!annots) continue;
    pdf_page page;
    page.load(document, pageDict);
    vl_matrix matrix;
    // Boxes are moved into display coordinates at the page's own size, so the comparison sees
    // widgets as they are laid out on the shown page, not in raw page space.
    page.get_display_matrix(matrix, 0, 0, int32_t(page.width), int32_t(page.height), 0);
    const int32_t count = pdf_object_array::get_count(annots);
    for (int32_t k = 0; k < count; ++k) {
      pdf_object_dictionary* widget = pdf_object_array::get_dict(annots, k);
      if (!widget || pdf_object_dictionary::get_string(widget, "Subtype") != vl_bytestring(vl_bytestring_view("Widget")))
        continue;
      vl_float_rect rect = pdf_object_dictionary::get_rect(widget, "Rect");
      matrix.transform_rect(rect);
      WidgetOrderEntry entry;
      entry.control = form ? form->get_control(widget) : nullptr;
      entry.page = index;
      // Rounded to whole units before sorting, since the comparison and its tolerance work on
      // integers.
      entry.left = RoundHalfAway(rect.left);
      entry.bottom = RoundHalfAway(rect.bottom);
      entry.right = RoundHalfAway(rect.right);
      entry.top = RoundHalfAway(rect.top);
      list.push_back(entry);
    }
  }
  // The tolerance makes the comparison intransitive; an introsort may then
  // run off the array, a merge sort stays in bounds and deterministic.
  std::stable_sort(list.begin() + ptrdiff_t(first), list.end(),
                   [](const WidgetOrderEntry& a, const WidgetOrderEntry& b) { return CompareWidgetOrder(a, b) < 0; });
  // Numbers the whole list and not just the new part, so the order value equals the index in the
  // list.
  for (size_t i = 0; i < list.size(); ++i) list[i].order = int32_t(i);
}

// Splits the script's arguments at commas. Only the decimals are always set, to 0 when there are
// none. The other outputs are written when their argument is present and otherwise keep what the
// caller put in, so callers must fill in defaults first.
void ParseNumberFormatArgs(const vl_widestring& script, int32_t& decimals, int32_t& separatorStyle,
                           int32_t& negativeStyle, int32_t& currencyStyle, vl_widestring& currencyText,
                           bool& currencyPrepend) {
  const std::u16string s = Key(script);
  // The arguments end two characters before the end (a ")" and a ";"); a
  // script too short for that has no arguments.
  const size_t open = s.find(u'(');
  const size_t begin = open == std::u16string::npos ? 0 : open + 1;
  // For "F(2,0);" the opening parenthesis is at 1, so the arguments begin at 2 and end at 7 - 2 =
  // 5, giving "2,0".
  const size_t end = s.size() >= 2 ? s.size() - 2 : 0;
  const std::string args = begin < end ? Utf8(vl_widestring(vl_widestring_view(s.c_str() + begin, int32_t(end - begin))))
                                       : std::string();
  std::vector<std::string> tokens;
  size_t pos = 0;
  // The last piece has no comma after it; its end is taken as the text's end, which puts the
  // position one past the size and ends the loop. Empty text passes through once and adds nothing.
  while (pos <= args.size()) {
    size_t comma = args.find(',', pos);
    if (comma == std::string::npos) comma = args.size();
    if (comma > pos) tokens.push_back(args.substr(pos, comma - pos));
    pos = comma + 1;
  }
  // Spaces after a comma do no harm, as atoi skips leading white space.
  decimals = tokens.empty() ? 0 : std::atoi(tokens[0].c_str());
  if (tokens.size() > 1) separatorStyle = std::atoi(tokens[1].c_str());
  if (tokens.size() > 2) {
    const int value = std::atoi(tokens[2].c_str());
    // A style outside 0 to 3 leaves the caller's value in place.
    if (value >= 0 && value <= 3) negativeStyle = value;
  }
  // The presence of a fourth argument sets the style to 0, whatever its text says.
  if (tokens.size() > 3) currencyStyle = 0;
  if (tokens.size() > 4) {
    std::string text;
    for (char c : tokens[4])
      if (c != '"' && c != '\'') text += c;
    const size_t b = text.find_first_not_of(" \t\r\n");
    const size_t e = text.find_last_not_of(" \t\r\n");
    // Quotes go first and the trim follows, so blanks inside the quotes are removed too: "$ "
    // becomes "$". Text of blanks alone becomes empty.
    text = b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
    currencyText = vl_widestring::from_utf8(text.c_str(), int32_t(text.size()));
  }
  // A search instead of a comparison, because the piece may carry a leading blank, as in " true".
  if (tokens.size() > 5) currencyPrepend = tokens[5].find("true") != std::string::npos;
}

// Returns the embedded file as Base64, or empty when there is none or it has no data. The two name
// outputs are left alone when the object is no file specification, but are set as soon as it is
// one, even if its stream turns out missing or empty.
vl_bytestring GetEmbeddedFileBase64(pdf_object* object, vl_widestring& fileName, vl_widestring& description) {
  pdf_object* direct = pdf_object::get_direct(object);
  if (!direct || (direct->type != pdf_type_dictionary && direct->type != pdf_type_stream)) return vl_bytestring();
  pdf_object_dictionary* dict = pdf_object::get_dict(direct);
  if (!dict) return vl_bytestring();
  pdf_filespec spec(dict);
  fileName = spec.get_file_name();
  description = spec.get_description();
  pdf_object_stream* stream = pdf_filespec::find_embedded_stream(dict);
  if (!stream) return vl_bytestring();
  pdf_stream_acc acc;
  acc.load_all_data(stream);
  if (!acc.get_data() || acc.get_size() == 0) return vl_bytestring();
  std::string out(RF_Base64EncodedSize(acc.get_size()), '\0');
  const size_t written = RF_Base64Encode(acc.get_data(), acc.get_size(), out.data());
  // The buffer is allocated by the size estimate, and the length comes from what the encoder
  // reports as written.
  return vl_bytestring::construct(out.data(), int32_t(written));
}

bool BuildFieldElements(pdf_document* document, pdf_interform* form, _xmlNode* parent,
                        const ReviewSignatureMap& reviews, const LockedFieldSet& locked) {
  // False is returned only for missing arguments. A document without a configuration file is
  // normal and leaves config null.
  if (!document || !form || !parent) return false;
  std::unique_ptr<CRF_FormConfig> config(CRF_FormConfig::Load(document));
  std::vector<WidgetOrderEntry> order;
  CollectWidgetOrder(document, form, order);
  std::set<std::u16string> written;
  for (const WidgetOrderEntry& entry : order) {
    pdf_formfield* field = entry.control ? entry.control->get_field() : nullptr;
    if (!field) continue;
    const vl_widestring fullName = field->get_full_name();
    // A field can have several widgets, such as a group of radio buttons. Its first widget in
    // reading order fixes the field's place, and the others are dropped here. The name is recorded
    // before the checks below, so a skipped field is not looked at again.
    if (!written.insert(Key(fullName)).second) continue;
    if (field->get_field_type() == pdf_formfield::type_push_button) continue;
    if (field->get_field_flags() & 4) continue;  // NoExport
    WriteField(config.get(), field, fullName, parent, reviews, locked);
  }
  // Extra fields follow all widget fields in the form's own order, as they have no position on a
  // page.
  const int32_t extras = form->count_extra_fields();
  for (int32_t i = 0; i < extras; ++i) {
    pdf_object_dictionary* entry = form->get_extra_field(i);
    if (entry) WriteExtraField(form, entry, parent, locked);
  }
  return true;
}

vl_bytestring BuildFormDataXml(pdf_document* document, const vl_widestring& fileName) {
  if (!document) return vl_bytestring();
  // The deleter frees the document and every node attached to it, which covers the early returns.
  // A root node must be attached before anything else can fail.
  std::unique_ptr<xmlDoc, XmlDocFree> doc(xmlNewDoc(BAD_CAST "1.0"));
  if (!doc) return vl_bytestring();
  xmlNodePtr root = xmlNewDocNode(doc.get(), nullptr, BAD_CAST "form", nullptr);
  if (!root) return vl_bytestring();
  xmlDocSetRootElement(doc.get(), root);
  SetAttr(root, "fileName", fileName);
  pdf_metadata metadata;
  metadata.load_from_document(document);
  vl_widestring serial;
  metadata.get_string(vl_bytestring_view("RZBH"), serial);
  SetAttr(root, "RZBH", serial);

  pdf_interform form(document);
  ReviewSignatureMap reviews;
  LockedFieldSet locked;
  std::string signatures;
  // Has to run before BuildFieldElements, which reads the review map and the locked set passed in
  // here.
  BuildSignatureListJson(document, &form, reviews, &locked, serial, signatures);
  SetText(AddElement(root, "signatures"), signatures);
  BuildFieldElements(document, &form, root, reviews, locked);
  std::string annotations, queryReplies;
  BuildAnnotationJson(document, annotations, queryReplies);
  SetText(AddElement(root, "annotations"), annotations);
  SetText(AddElement(root, "qr_annotations"), queryReplies);

  xmlChar* out = nullptr;
  // Covers the whole document and leaves comments out. Canonical form has no XML declaration and
  // sorts attributes by name, so the order in which the writers set them does not show in the
  // result.
  const int size = xmlC14NDocDumpMemory(doc.get(), nullptr, XML_C14N_1_0, nullptr, 0, &out);
  if (size < 0 || !out) return vl_bytestring();
  vl_bytestring result = vl_bytestring::construct(reinterpret_cast<const char*>(out), size);
  // The buffer comes from libxml2 and must be released with xmlFree.
  xmlFree(out);
  return result;
}
