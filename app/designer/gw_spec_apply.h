// What binding a field to a data-specification item writes, shared by the
// whole-document conversion and the data-specification panel: the format and
// keystroke scripts of the item's type, the text flags, and the appearance
// font of the preferences.
#pragma once

#include <QString>

#include "engine/base/vl_bytestring.h"

class CRF_Document;
class CRF_Widget;

// A JavaScript string literal (quotes included) that reads back as the text:
// backslash, quotes, line breaks, U+2028 and U+2029 escaped, so that a
// specification's format can never end the string and run as script.
QString GW_JsStringLiteral(const QString& text);

// The field flags a type sets: number-like types and dates clear the three
// text flags, "file" makes a file-select field, anything else a plain text
// field (a comb keeps its no-scroll and no-spell-check).
enum class GW_FlagRule { Number, File, Text };

struct GW_TypeScripts {
  QString format;     // empty: the action is removed
  QString keystroke;
  GW_FlagRule flags = GW_FlagRule::Text;
};

// The scripts and flag rule of an item type ("integer", "float", "percent",
// "date", "time", "datetime", "file", anything else) and format text.
GW_TypeScripts GW_ScriptsForType(const QString& type, const QString& format);
// The number of decimals a format gives: 2 when blank, else its leading
// digits (0 without any).
int GW_FormatDecimals(const QString& format);
// Writes the scripts and the flags onto the widget's field.
void GW_ApplyTypeScripts(CRF_Widget* widget, const GW_TypeScripts& scripts);

// The preference font as a resource of the form's "DR", found or added once
// and then given to every widget of one run.
class GW_FormFont {
 public:
  // postscript: look the font up by its PostScript name (the panel), else by
  // the face name the system reports (the conversion).
  GW_FormFont(CRF_Document* document, bool postscript) : document(document), postscript(postscript) {}
  // The widget's "DA" takes the resource and the preference size.
  void Apply(CRF_Widget* widget);

 private:
  bool Resolve();

  CRF_Document* document = nullptr;
  bool postscript = false;
  bool resolved = false;
  bool found = false;
  vl_bytestring resourceName;
  float size = 10;
};

class CRF_DataSpec;
struct CRF_DataSpecField;
class pdf_text_list;

// Replaces the options of a combo or list box by the item's code list:
// display text the title, export value the code.
void GW_RebuildOptions(CRF_Widget* widget, const CRF_DataSpecField& item);
// The item's codes and titles as the engine's text lists.
void GW_CodeLists(const CRF_DataSpecField& item, pdf_text_list& codes, pdf_text_list& titles);

// Converts every field of the document that the specification knows (by its
// "DSName", else by its full name) to its item. withFont false leaves the
// appearance font as it is. True when at least one field had an item; the
// document is then marked changed and repainted.
bool GW_SyncDocumentByDataSpec(CRF_Document* document, CRF_DataSpec& spec, bool withFont = true);
