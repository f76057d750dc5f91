// A field's value as every report, record and comparison reads it: the
// stored text (or its latest review's value), the value kind its type and
// format script give, and the handwriting flag. No format is applied here.
#include "engine/form/pdf_field_state.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_private_dict.h"
#include "engine/pdf/pdf_action.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/form/export/rf_form_data_xml.h"
#include "reader/framework/form/export/rf_signature_list.h"
#include "reader/framework/form/rf_interform.h"

namespace {

// Reads a field's value together with the kind of data it holds, without running the format
// script. ValueText picks the text: a latest review signature comes first, then handwriting as
// base64, then the stored value. For text and combo-box fields, KindOfFormat then inspects the
// format script as plain text and takes the kind, pattern and decimals from its leading function
// name and arguments. A lookup by name that finds no field falls back to the state value held by
// the engine form.
vl_widestring Wide(const char16_t* text) { return vl_widestring::construct(text); }
vl_bytestring Kind(const char* word) { return vl_bytestring(vl_bytestring_view(word)); }

// The match must be at index 0, so a script with anything before the call, even a space, is not
// recognised and ends as "text".
bool StartsWith(const vl_widestring& text, const char16_t* prefix) { return text.find(prefix) == 0; }

// The text between the first "(" and the first ")" without double quotes;
// false when the ")" is missing or comes first.
bool FormatArgument(const vl_widestring& script, vl_widestring& argument) {
  const int32_t open = script.find(u"(");
  const int32_t close = script.find(u")");
  if (open < 0 || close < 0 || close < open) return false;
  // For AFDate_FormatEx("yyyy-mm-dd") the brackets are at 15 and 28, so 12 characters are taken,
  // and 10 remain once the quotes are gone.
  argument = script.mid(open + 1, close - open - 1);
  argument.replace(u"\"", u"");
  return true;
}

bool HasTimePart(const vl_widestring& pattern) {
  // Letter case separates minutes from months: "m/d/yy HH:MM" has a time part, "mm/dd/yy" has
  // none.
  for (const char16_t* marker : {u"h", u"HH", u"MM", u"ss", u"tt"})
    if (pattern.find(marker) >= 0) return true;
  return false;
}

// The position is the number a script passes to AFDate_Format, so entries must keep their order.
constexpr const char16_t* kDatePatterns[] = {
    u"m/d",      u"m/d/yy",      u"mm/dd/yy",     u"mm/yy",          u"d-mmm",
    u"d-mmm-yy", u"dd-mmm-yy",   u"yy-mm-dd",     u"mmm-yy",         u"mmmm-yy",
    u"mmm d, yyyy", u"mmmm d, yyyy", u"m/d/yy h:MM tt", u"m/d/yy HH:MM",
};
constexpr const char16_t* kTimePatterns[] = {u"HH:MM", u"h:MM tt", u"HH:MM:ss", u"h:MM:ss tt"};

template <size_t N>
vl_widestring TableEntry(const char16_t* const (&table)[N], const vl_widestring& script) {
  vl_widestring argument;
  int32_t index = FormatArgument(script, argument) ? argument.to_int() : 0;
  // A missing, negative or too large index falls back to the first entry: with the four time
  // patterns, AFTime_Format(7) gives "HH:MM", while AFTime_Format(2) gives "HH:MM:ss".
  if (index < 0 || index >= int32_t(N)) index = 0;
  return Wide(table[index]);
}

int32_t FirstNumberArgument(const vl_widestring& script) {
  // Only decimals is used by the callers; the other variables are there to satisfy the parser's
  // signature. The -1 stands for a count the parser did not set.
  int32_t decimals = -1, separator = 0, negative = 0, currency = 0;
  vl_widestring currencyText;
  bool prepend = false;
  ParseNumberFormatArgs(script, decimals, separator, negative, currency, currencyText, prepend);
  return decimals;
}

// The kind a format script gives a text or combo-box value; pattern and
// decimals are written only where the format has them.
vl_bytestring KindOfFormat(const vl_widestring& script, vl_widestring& pattern, int& decimals) {
  if (StartsWith(script, u"AFNumber_Format")) {
    decimals = FirstNumberArgument(script);
    // Zero decimals, or a count left at -1, makes an integer; 2 makes a float.
    return Kind(decimals < 1 ? "integer" : "float");
  }
  if (StartsWith(script, u"AFPercent_Format")) {
    decimals = FirstNumberArgument(script);
    return Kind("percent");
  }
  // The Ex forms must be tested before the plain ones, because "AFDate_Format" is also a prefix of
  // "AFDate_FormatEx" and would take the pattern text for a table index.
  if (StartsWith(script, u"AFDate_FormatEx")) {
    vl_widestring argument;
    if (!FormatArgument(script, argument)) return Kind("date");
    pattern = argument;
    return Kind(HasTimePart(argument) ? "datetime" : "date");
  }
  if (StartsWith(script, u"AFTime_FormatEx")) {
    vl_widestring argument;
    if (FormatArgument(script, argument)) pattern = argument;
    return Kind("time");
  }
  if (StartsWith(script, u"AFDate_Format")) {
    pattern = TableEntry(kDatePatterns, script);
    return Kind(HasTimePart(pattern) ? "datetime" : "date");
  }
  if (StartsWith(script, u"AFTime_Format")) {
    pattern = TableEntry(kTimePatterns, script);
    return Kind("time");
  }
  return Kind("text");
}

// The stored text (or the latest review's value) and the handwriting flag.
vl_widestring ValueText(CRF_Document* document, pdf_formfield* field, int& handwriting) {
  vl_widestring text;
  if (pdf_object_dictionary* review = RF_GetLatestReviewSignature(document, field)) {
    // A review value replaces handwriting too, so the flag is cleared and the caller may still
    // derive a kind from the format script.
    handwriting = 0;
    // The signature's Reason entry serves when no separate review value can be read.
    if (!GetReviewValue(review, text)) text = pdf_object_dictionary::get_unicode_text(review, "Reason");
  } else {
    handwriting = field->has_handwriting_value() ? 1 : 0;
    if (handwriting) {
      const vl_bytestring base64 = RF_GetHandwritingBase64(field);
      text = vl_widestring::from_ascii(base64.c_str(), base64.get_length());
    } else {
      field->get_value(text, false);
    }
  }
  return text;
}

}  // namespace

vl_widestring CRF_InterForm::FormatFieldValue(pdf_formfield* field, vl_bytestring& kind, int& handwriting) {
  vl_widestring pattern;
  int decimals = -1;
  return FormatFieldValueEx(field, kind, handwriting, pattern, decimals);
}

vl_widestring CRF_InterForm::FormatFieldValueEx(pdf_formfield* field, vl_bytestring& kind, int& handwriting,
                                                vl_widestring& pattern, int& decimals) {
  // A null field returns before any output is written, so callers must initialise kind and
  // handwriting themselves. Pattern and decimals also keep their incoming values unless a format
  // sets them.
  if (!field) return {};
  vl_widestring text = ValueText(document, field, handwriting);
  const int32_t fieldKind = field->get_kind();
  kind = Kind(fieldKind == pdf_formfield::kind_signature     ? "signature"
              : fieldKind == pdf_formfield::kind_file_select ? "file"
                                                             : "text");
  // Handwriting is base64 image data rather than typed text, so a number or date format says
  // nothing about it and the kind stays "text".
  if ((fieldKind == pdf_formfield::kind_text || fieldKind == pdf_formfield::kind_combo_box) && !handwriting) {
    const vl_widestring script = RF_GetFieldEmbeddedScript(field, pdf_aaction::format);
    if (!script.is_empty()) kind = KindOfFormat(script, pattern, decimals);
  }
  return text;
}

vl_widestring CRF_InterForm::GetFormattedValueByName(const vl_widestring& name, vl_bytestring& kind,
                                                     int& handwriting) {
  pdf_interform* engineForm = GetEngineForm();
  if (!engineForm) return {};
  if (pdf_formfield* field = engineForm->get_field(0, name)) return FormatFieldValue(field, kind, handwriting);
  vl_widestring value;
  bool stateHandwriting = false;
  // When neither a field nor a state value exists, the result is empty and kind and handwriting
  // stay as the caller passed them.
  if (!engineForm->get_field_state_value(name, value, stateHandwriting)) return {};
  handwriting = stateHandwriting ? 1 : 0;
  kind = engineForm->get_extra_field_type(name);
  return value;
}

vl_widestring CRF_InterForm::GetFormattedValue(pdf_formfield* field, int& handwriting) {
  // The kind is not asked for: its format script is not looked up.
  if (!field) return {};
  return ValueText(document, field, handwriting);
}

vl_widestring CRF_InterForm::GetFormattedValueOfName(const vl_widestring& name, int& handwriting) {
  vl_bytestring kind;
  return GetFormattedValueByName(name, kind, handwriting);
}

// Scans the field's code list and takes the first match, so a duplicate code yields the earlier
// title. With codes 1, 2 and the single title "Yes", 1 gives "Yes", 2 gives an empty string, and
// an unlisted 3 comes back as 3.
vl_widestring RF_CodeToTitle(pdf_formfield* field, const vl_widestring& value) {
  if (!field) return value;
  pdf_text_list codes, titles;
  field->get_code_list(codes, titles);
  for (int32_t i = 0; i < codes.get_size(); ++i)
    if (codes.get_at(i) == value) return i < titles.get_size() ? titles.get_at(i) : vl_widestring();
  return value;
}
