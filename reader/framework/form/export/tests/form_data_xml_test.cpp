// The form-data XML: reading order, field elements and their attributes,
// extra fields, embedded files, the number-format argument parser and the
// annotation JSON.
#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <json/json.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/base/pdf_datetime.h"
#include "engine/form/pdf_field_state.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/tests/parser_test_support.h"
#include "reader/framework/form/export/rf_annot_export.h"
#include "reader/framework/form/export/rf_form_data_xml.h"

namespace {

std::string Str(const vl_bytestring& b) { return std::string(b.c_str(), size_t(b.get_length())); }
vl_widestring W(const std::string& s) { return vl_widestring::from_utf8(s.c_str(), int32_t(s.size())); }
std::string U8(const vl_widestring& w) { return Str(w.to_utf8()); }

// A one-or-more-page document: annotation bodies per page, fields listed in
// the AcroForm, extra objects (numbered from 100) and Info entries.
struct FormPdf {
  // The body leaves out the type and the page reference, which Build adds. Pages count from 0, and
  // field says whether the annotation is also listed in the AcroForm.
  struct Annot {
    int page;
    std::string body;
    bool field;
  };
  std::vector<Annot> annots;
  // These numbers must miss the ones Build gives out: 1 and 2, 3 plus the page, 10 plus the
  // annotation index, and 99 for the Info dictionary. That leaves room for at most 7 pages and,
  // when info is set, at most 89 annotations.
  std::map<int, std::string> extra;  // number -> object text
  std::string info;
  int pages = 1;
  std::vector<std::string> directAnnots;  // page 0, written inline in "Annots"
  std::string moreFields;                 // extra "Fields" entries
  std::string moreAnnots;                 // extra page-0 "Annots" entries

  // Returns the object number Build will use: 10 for the first annotation, 11 for the second.
  // Tests that depend on object numbers depend on the order of these calls.
  int Add(int page, const std::string& body, bool field = true) {
    annots.push_back({page, body, field});
    return 10 + int(annots.size()) - 1;
  }
  std::string Build() const {
    pdftest::builder b;
    // Entries from moreFields come first in the field list, then the added annotations in call
    // order.
    std::string kids, fields = moreFields + " ";
    for (int p = 0; p < pages; ++p) kids += std::to_string(3 + p) + " 0 R ";
    for (size_t i = 0; i < annots.size(); ++i)
      if (annots[i].field) fields += std::to_string(10 + i) + " 0 R ";
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] >> >>");
    b.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " /MediaBox [0 0 612 792] >>");
    for (int p = 0; p < pages; ++p) {
      // The page lists its annotations in the order they were added, then the extra references and
      // last the inline ones. A stable sort falls back on this order for widgets that compare
      // equal.
      std::string refs;
      for (size_t i = 0; i < annots.size(); ++i)
        if (annots[i].page == p) refs += std::to_string(10 + i) + " 0 R ";
      if (p == 0) refs += moreAnnots + " ";
      if (p == 0)
        for (const std::string& d : directAnnots) refs += d + " ";
      b.object(3 + p, "<< /Type /Page /Parent 2 0 R /Annots [" + refs + "] >>");
    }
    for (size_t i = 0; i < annots.size(); ++i)
      b.object(int(10 + i), "<< /Type /Annot /P " + std::to_string(3 + annots[i].page) + " 0 R " + annots[i].body + " >>");
    for (const auto& [n, body] : extra) b.object(n, body);
    std::string trailer = "/Root 1 0 R";
    if (!info.empty()) {
      b.object(99, "<< " + info + " >>");
      trailer += " /Info 99 0 R";
    }
    // The size must lie past the highest object number. It is 210 for small documents, which
    // leaves room for extra objects up to 209, and 510 for 500 annotations, whose numbers run from
    // 10 to 509.
    b.xref_table(trailer, 10 + int(std::max<size_t>(annots.size(), 200)));
    return b.file();
  }
};

// x and y give the lower left corner of a box of fixed size, 100 by 20. Differences between the y
// arguments are therefore also the differences between the centres that reading order compares.
std::string Widget(const std::string& name, const std::string& ft, int x, int y, const std::string& more = "") {
  return "/Subtype /Widget /FT /" + ft + " /T (" + name + ") /Rect [" + std::to_string(x) + " " + std::to_string(y) +
         " " + std::to_string(x + 100) + " " + std::to_string(y + 20) + "] " + more;
}

// The "field" elements of an export: attribute maps and contents in order.
struct Element {
  // A map forgets the order of the attributes; tests that care about it look at the raw XML.
  std::map<std::string, std::string> attrs;
  std::string text;
};
struct Parsed {
  std::string rootName;
  std::map<std::string, std::string> rootAttrs;
  std::vector<Element> fields;
  // Keyed by element name, so a repeated child would overwrite the earlier one.
  std::map<std::string, std::string> texts;  // other children's contents
};

Parsed Parse(const std::string& xml) {
  Parsed out;
  // Parsing again with libxml2 checks well-formedness and undoes the escaping, so tests compare
  // plain values. On failure the test is marked failed and an empty result returned, which callers
  // must survive by checking sizes before they index.
  xmlDocPtr doc = xmlReadMemory(xml.data(), int(xml.size()), "form.xml", nullptr, XML_PARSE_NONET);
  EXPECT_NE(doc, nullptr) << xml;
  if (!doc) return out;
  xmlNodePtr root = xmlDocGetRootElement(doc);
  out.rootName = reinterpret_cast<const char*>(root->name);
  for (xmlAttrPtr a = root->properties; a; a = a->next) {
    // An attribute can be passed as a node because both structures begin with the same members.
    // The returned string is a copy that has to be released with xmlFree.
    xmlChar* v = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
    out.rootAttrs[reinterpret_cast<const char*>(a->name)] = reinterpret_cast<const char*>(v);
    xmlFree(v);
  }
  for (xmlNodePtr n = root->children; n; n = n->next) {
    // Skips text between the elements, such as line breaks.
    if (n->type != XML_ELEMENT_NODE) continue;
    xmlChar* content = xmlNodeGetContent(n);
    const std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    const std::string name = reinterpret_cast<const char*>(n->name);
    if (name != "field") {
      out.texts[name] = text;
      continue;
    }
    Element e;
    e.text = text;
    for (xmlAttrPtr a = n->properties; a; a = a->next) {
      xmlChar* v = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
      e.attrs[reinterpret_cast<const char*>(a->name)] = reinterpret_cast<const char*>(v);
      xmlFree(v);
    }
    out.fields.push_back(e);
  }
  xmlFreeDoc(doc);
  return out;
}

class FormDataXmlTest : public vl_engine_test {
 protected:
  // Releases the document before the base class ends the engine; as a member it would otherwise
  // live on past that point.
  void TearDown() override {
    opened.parser.reset();
    vl_engine_test::TearDown();
  }
  // For tests that need nothing but the XML. The document stays open in the fixture until the next
  // export or TearDown; the returned text is a copy of its own.
  std::string Export(const FormPdf& pdf, const std::string& fileName = "visit.pdf") {
    opened = pdftest::open_bytes(pdf.Build());
    EXPECT_EQ(opened.code, 0);
    return Str(BuildFormDataXml(opened.doc(), W(fileName)));
  }
  pdftest::opened opened;
};

class ParseNumberFormatArgsTest : public vl_engine_test {};

// Runs the parser over complete, short, odd and empty calls and compares all six outputs each
// time, so an argument that lands in the wrong output is noticed.
TEST_F(ParseNumberFormatArgsTest, TokensAndDefaults) {
  struct Case {
    const char* script;
    int decimals, separator, negative, currency;
    const char* text;
    bool prepend;
  };
  // In the third case the spaces around EUR go away, and in the fifth both kinds of quotes and the
  // spaces, leaving x. A fourth argument of 2 or 4 comes out as currency 0. The last flag is true
  // even for "xtruex", so the word need not stand alone.
  const Case cases[] = {
      {"AFNumber_Format(2, 0, 1, 0, \"$\", true);", 2, 0, 1, 0, "$", true},
      {"AFNumber_Format(3);", 3, 7, 9, 9, "keep", false},  // missing tokens keep their values
      {"AFNumber_Format(1, 1, 5, 2, \"  EUR \", false);", 1, 1, 9, 0, "EUR", false},  // 5 ignored
      {"AFNumber_Format(1,,2);", 1, 2, 9, 9, "keep", false},                          // empty token skipped
      {"AFNumber_Format(0, 1, 3, 4, ' \"x\" ', xtruex);", 0, 1, 3, 0, "x", true},
      {"AFNumber_Format(", 0, 7, 9, 9, "keep", false},  // too short for arguments
      {"A", 0, 7, 9, 9, "keep", false},
      {"", 0, 7, 9, 9, "keep", false},
  };
  for (const Case& c : cases) {
    // Start values that show whether an output was written: 7, 9, 9 and "keep" in the table mean
    // untouched. The decimals differ, as a script without arguments is expected to turn -1 into 0.
    int decimals = -1, separator = 7, negative = 9, currency = 9;
    vl_widestring text = W("keep");
    bool prepend = false;
    ParseNumberFormatArgs(W(c.script), decimals, separator, negative, currency, text, prepend);
    EXPECT_EQ(decimals, c.decimals) << c.script;
    EXPECT_EQ(separator, c.separator) << c.script;
    EXPECT_EQ(negative, c.negative) << c.script;
    EXPECT_EQ(currency, c.currency) << c.script;
    EXPECT_EQ(U8(text), c.text) << c.script;
    EXPECT_EQ(prepend, c.prepend) << c.script;
  }
}

TEST(CompareWidgetOrderTest, RowsWithTolerance) {
  // Builds a box of 10 by 10 around a centre. Top is smaller than bottom because y grows downwards
  // in device units.
  auto at = [](int page, int cx, int cy) {
    WidgetOrderEntry e;
    e.page = page;
    e.left = cx - 5, e.right = cx + 5, e.top = cy - 5, e.bottom = cy + 5;
    return e;
  };
  // The page decides first, even though the widget on page 1 lies further up and to the left.
  EXPECT_EQ(CompareWidgetOrder(at(0, 500, 500), at(1, 0, 0)), -1);
  EXPECT_EQ(CompareWidgetOrder(at(0, 0, 111), at(0, 500, 100)), 1);   // 11 lower: next row
  EXPECT_EQ(CompareWidgetOrder(at(0, 500, 110), at(0, 0, 100)), 1);   // exactly 10: same row, right of it
  EXPECT_EQ(CompareWidgetOrder(at(0, 0, 110), at(0, 500, 100)), -1);
  // The centres are 10 apart across and 5 down, both within the tolerance, so neither goes first
  // and the stable sort has to settle it.
  EXPECT_EQ(CompareWidgetOrder(at(0, 110, 100), at(0, 100, 105)), 0);  // both within 10
}

TEST_F(FormDataXmlTest, ReadingOrderIsStableOnIntransitiveChains) {
  FormPdf pdf;
  // Centres step down by 9 and right by 9: every neighbour pair compares
  // equal, far pairs do not.
  for (int i = 0; i < 500; ++i) pdf.Add(0, Widget("f" + std::to_string(i), "Tx", (i * 37) % 500, 700 - (i % 60) * 9));
  opened = pdftest::open_bytes(pdf.Build());
  ASSERT_EQ(opened.code, 0);
  // Both runs share one form so that the controls can be compared by address. Being local, it is
  // also destroyed before TearDown releases the document under it.
  pdf_interform form(opened.doc());
  std::vector<WidgetOrderEntry> first, second;
  CollectWidgetOrder(opened.doc(), &form, first);
  CollectWidgetOrder(opened.doc(), &form, second);
  ASSERT_EQ(first.size(), 500u);
  ASSERT_EQ(second.size(), 500u);
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].control, second[i].control);
    // No particular order is demanded, only that both runs agree, that the numbers run from 0
    // without gaps and that every widget found its control.
    EXPECT_EQ(first[i].order, int(i));
    EXPECT_NE(first[i].control, nullptr);
  }
}

TEST_F(FormDataXmlTest, FieldsInReadingOrderOncePerField) {
  FormPdf pdf;
  pdf.pages = 2;
  pdf.info = "/RZBH (R-17)";
  // Added first but placed on the second page, so it must come out last.
  pdf.Add(1, Widget("late", "Tx", 50, 700));
  // 695 against 700 is one row, so the x position decides and "left" goes first although this one
  // was added before it.
  pdf.Add(0, Widget("right", "Tx", 300, 695));  // one row with "left" (centres 5 apart)
  pdf.Add(0, Widget("left", "Tx", 50, 700, "/V (a<b&c)"));
  // 65536 is the PDF push button flag; the field has no value to export and is absent from the
  // names expected below.
  pdf.Add(0, Widget("button", "Btn", 50, 600, "/Ff 65536"));
  // The name misleads: 4 is the PDF flag for "no export", not one that hides the widget.
  pdf.Add(0, Widget("hidden", "Tx", 50, 550, "/Ff 4"));
  // Two widgets of one field: one element, at the first (upper) widget.
  pdf.extra[100] = "<< /FT /Tx /T (twin) /Kids [20 0 R 21 0 R] /V (t) >>";
  // The numbers 20 and 21 are free here because the five added annotations take 10 to 14. The
  // field list gets the parent alone, while the page lists both widgets.
  pdf.extra[20] = "<< /Type /Annot /Subtype /Widget /Parent 100 0 R /P 3 0 R /Rect [50 400 150 420] >>";
  pdf.extra[21] = "<< /Type /Annot /Subtype /Widget /Parent 100 0 R /P 3 0 R /Rect [50 300 150 320] >>";
  pdf.moreFields = "100 0 R";
  pdf.moreAnnots = "20 0 R 21 0 R";
  opened = pdftest::open_bytes(pdf.Build());
  ASSERT_EQ(opened.code, 0);
  const std::string xml = Str(BuildFormDataXml(opened.doc(), W("visit.pdf")));
  // The root element is the very start of the output, with no XML declaration in front, and its
  // attributes are sorted by byte value, capitals first. Canonical XML asks for both.
  ASSERT_EQ(xml.rfind("<form RZBH=\"R-17\" fileName=\"visit.pdf\">", 0), 0u) << xml;
  const Parsed parsed = Parse(xml);
  std::vector<std::string> names;
  for (const Element& e : parsed.fields) names.push_back(e.attrs.at("name"));
  EXPECT_EQ(names, (std::vector<std::string>{"left", "right", "twin", "late"}));
  ASSERT_FALSE(parsed.fields.empty());
  // The parsed text has the plain characters; the raw output checked next must have them escaped.
  EXPECT_EQ(parsed.fields[0].text, "a<b&c");
  EXPECT_NE(xml.find("a&lt;b&amp;c"), std::string::npos);
  // The document is unsigned, and the element is present all the same.
  EXPECT_EQ(parsed.texts.count("signatures"), 1u);
  // The pages hold nothing but widgets, for which BuildAnnotationJson answers false. The two
  // elements are still written, with no content.
  EXPECT_EQ(parsed.texts.at("annotations"), "");
  EXPECT_EQ(parsed.texts.at("qr_annotations"), "");

  // The output is its own canonical form.
  if (pdftest::have_tool("xmllint")) {
    const std::string path = pdftest::temp_path("order.xml");
    pdftest::write_file(path, xml);
    const auto c14n = pdftest::run("xmllint --c14n " + path);
    ASSERT_TRUE(c14n.has_value());
    // Writing the file out in canonical form must change no byte, which covers attribute order,
    // escaping and empty elements at once.
    EXPECT_EQ(*c14n, xml);
    std::remove(path.c_str());
  }
}

// Each case is one text field, mostly with a format script, from which type and precision are
// derived: zero decimals give "integer", two give "float".
TEST_F(FormDataXmlTest, FieldAttributesByKindAndFormat) {
  struct Case {
    const char* name;
    std::string body;
    std::map<std::string, std::string> expect;
    std::vector<std::string> absent;
  };
  // The doubled backslashes leave an escaped parenthesis in the PDF string. Date format 12
  // includes a time and 99 falls back to a plain date. A blank before the function name is enough
  // to make the field "text". The flag value 3 in "calc" is read-only (1) plus required (2), and a
  // maximum length of 0 counts as no limit.
  const std::vector<Case> cases = {
      {"int", "/AA << /F << /S /JavaScript /JS (AFNumber_Format\\(0, 0, 0, 0, \"\", false\\);) >> >>",
       {{"type", "integer"}, {"precision", "0"}}, {"limitedLength"}},
      {"flt", "/MaxLen 8 /AA << /F << /S /JavaScript /JS (AFNumber_Format\\(2, 0, 0, 0, \"\", false\\);) >> >>",
       {{"type", "float"}, {"precision", "2"}, {"limitedLength", "8"}}, {}},
      {"pct", "/AA << /F << /S /JavaScript /JS (AFPercent_Format\\(1, 0\\);) >> >>",
       {{"type", "percent"}, {"precision", "1"}}, {}},
      {"dt12", "/AA << /F << /S /JavaScript /JS (AFDate_Format\\(12\\);) >> >>", {{"type", "datetime"}}, {"precision"}},
      {"dt99", "/AA << /F << /S /JavaScript /JS (AFDate_Format\\(99\\);) >> >>", {{"type", "date"}}, {}},
      {"dtex", "/AA << /F << /S /JavaScript /JS (AFDate_FormatEx\\(\"yyyy-mm-dd HH:MM\"\\);) >> >>",
       {{"type", "datetime"}}, {}},
      {"dexd", "/AA << /F << /S /JavaScript /JS (AFDate_FormatEx\\(\"yyyy-mm-dd\"\\);) >> >>", {{"type", "date"}}, {}},
      {"tm", "/AA << /F << /S /JavaScript /JS (AFTime_Format\\(0\\);) >> >>", {{"type", "time"}}, {}},
      {"space", "/AA << /F << /S /JavaScript /JS ( AFNumber_Format\\(2\\);) >> >>", {{"type", "text"}}, {"precision"}},
      {"calc", "/Ff 3 /TU (Weight) /AA << /C << /S /JavaScript /JS (1) >> >>",
       {{"calculate", "true"}, {"required", "true"}, {"readonly", "true"}, {"altName", "Weight"}, {"control_type", "6"},
        {"ext", "false"}, {"visible", "true"}},
       {}},
      {"zero", "/MaxLen 0", {{"type", "text"}}, {"limitedLength"}},
  };
  FormPdf pdf;
  int y = 760;
  for (const Case& c : cases) {
    pdf.Add(0, Widget(c.name, "Tx", 50, y, c.body));
    // One column with 40 units between widgets, well over the tolerance, so reading order equals
    // table order and the index i fits both lists.
    y -= 40;
  }
  // A choice field with a maximum length, to show that the limit is written for text fields and
  // not here.
  pdf.Add(0, Widget("list", "Ch", 50, y, "/MaxLen 5 /Opt [(a) (b)]"));
  const Parsed parsed = Parse(Export(pdf));
  ASSERT_EQ(parsed.fields.size(), cases.size() + 1);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Element& e = parsed.fields[i];
    EXPECT_EQ(e.attrs.at("name"), cases[i].name);
    for (const auto& [key, value] : cases[i].expect) EXPECT_EQ(e.attrs.count(key) ? e.attrs.at(key) : "<none>", value)
        << cases[i].name << " " << key;
    for (const std::string& key : cases[i].absent) EXPECT_EQ(e.attrs.count(key), 0u) << cases[i].name << " " << key;
  }
  EXPECT_EQ(parsed.fields.back().attrs.count("limitedLength"), 0u);
  EXPECT_EQ(parsed.fields.back().attrs.at("control_type"), "5");
}

// Extra fields have no widget; they come from the Info dictionary and follow the fields found on
// the pages.
TEST_F(FormDataXmlTest, ExtraFieldsComeLast) {
  FormPdf pdf;
  pdf.Add(0, Widget("a", "Tx", 50, 700));
  // Field states are filed under a key derived from the name, not under the name itself, so the
  // test has to build the same key for the state to be found.
  const std::string key = Str(pdf_field_states::key_of(W("lab.ALT")));
  pdf.info = "/ExtraFields [<< /Name (lab.ALT) /AltName (ALT) /DSName (LB) /FieldType (float) >> << /AltName (no name) >>]"
             " /FieldStates << /" + key + " << /Name (lab.ALT) /Value (42) /HW true >> >>";
  const Parsed parsed = Parse(Export(pdf));
  // One field from the page and one extra. The second entry in the list has no name and gives no
  // element.
  ASSERT_EQ(parsed.fields.size(), 2u);
  const Element& e = parsed.fields[1];
  // "hw" and "HW" are two attributes that differ only in case: the state's HW entry shows up in
  // the lower-case one, while the other stays false.
  const std::map<std::string, std::string> expect = {
      {"ext", "true"},     {"name", "lab.ALT"},   {"altName", "ALT"},      {"allowEmpty", "true"},
      {"control_type", "0"}, {"type", "float"},   {"dsName", "LB"},        {"hw", "true"},
      {"HW", "false"},     {"required", "false"}, {"calculate", "false"},  {"defaultValue", ""}};
  for (const auto& [k, v] : expect) EXPECT_EQ(e.attrs.count(k) ? e.attrs.at(k) : "<none>", v) << k;
  for (const char* k : {"void", "userChecked", "sign_date"}) EXPECT_EQ(e.attrs.count(k), 0u) << k;
  // The content is the value kept in the field state, since the definition itself holds none.
  EXPECT_EQ(e.text, "42");
}

TEST_F(FormDataXmlTest, FileSelectFieldsCarryTheirFilesAsBase64) {
  FormPdf pdf;
  // The default's file: three bytes, which make four base64 characters without padding.
  pdf.extra[101] = "<< /Type /Filespec /F (old.txt) /Desc (first) /EF << /F 102 0 R >> >>";
  pdf.extra[102] = "<< /Type /EmbeddedFile /Length 3 >>\nstream\nabc\nendstream";
  // Both name entries are present and differ, which shows that UF is preferred to F.
  pdf.extra[103] = "<< /Type /Filespec /UF (scan.png) /F (x.png) /Desc (second) /EF << /F 104 0 R >> >>";
  // Four bytes leave one over after the first group of three, hence the two padding signs in the
  // expected text.
  pdf.extra[104] = "<< /Type /EmbeddedFile /Length 4 >>\nstream\nwxyz\nendstream";
  // 1048576 is the PDF file-select flag. Default and value are references to file specifications
  // here, while the next field has a plain string as its value.
  pdf.Add(0, Widget("upload", "Tx", 50, 700, "/Ff 1048576 /DV 101 0 R /V 103 0 R"));
  pdf.Add(0, Widget("none", "Tx", 50, 600, "/Ff 1048576 /DV 101 0 R /V (plain)"));
  const Parsed parsed = Parse(Export(pdf));
  ASSERT_EQ(parsed.fields.size(), 2u);
  EXPECT_EQ(parsed.fields[0].attrs.at("type"), "file");
  EXPECT_EQ(parsed.fields[0].attrs.at("defaultValue"), "YWJj");  // base64("abc")
  EXPECT_EQ(parsed.fields[0].text, "d3h5eg==");                  // base64("wxyz")
  EXPECT_EQ(parsed.fields[0].attrs.at("fileName"), "scan.png");
  EXPECT_EQ(parsed.fields[0].attrs.at("fileDesc"), "second");
  // A value that is no file specification leaves the default's name.
  EXPECT_EQ(parsed.fields[1].text, "");
  EXPECT_EQ(parsed.fields[1].attrs.at("fileName"), "old.txt");
  EXPECT_EQ(parsed.fields[1].attrs.at("fileDesc"), "first");
}

// A null document must give an empty result and false, without a crash.
TEST_F(FormDataXmlTest, NoDocumentGivesNothing) {
  EXPECT_TRUE(BuildFormDataXml(nullptr, W("x")).get_length() == 0);
  EXPECT_FALSE(BuildFieldElements(nullptr, nullptr, nullptr, {}, {}));
}

// ---- annotation JSON ---------------------------------------------------------

class AnnotJsonTest : public FormDataXmlTest {};

TEST_F(AnnotJsonTest, OrderedByObjectNumberWithQueries) {
  FormPdf pdf;
  pdf.pages = 2;
  // Has the lowest object number but lies on the second page: "first" ahead of "second" below
  // shows that object numbers, not pages, set the order.
  pdf.Add(1, "/Subtype /Text /T (Ann) /Contents (first) /CreationDate (D:20240102030405+08'00')", false);   // 10
  pdf.Add(0, "/Subtype /Square /T (Bob) /Contents (second)", false);                                      // 11
  // A widget is a form field and must not turn up in either list.
  pdf.Add(0, Widget("w", "Tx", 0, 0));                                                                    // 12
  // Goes to the query list and not to the annotations. The stray 5 between the replies is no
  // dictionary and is passed over, which leaves two.
  pdf.Add(0, "/Subtype /QueryReply /Tabula << /UUID (u-1) /Name (age) /ALTName (Age) /Value (7) /Questioner (Q)"
             " /QueryText (why?) /QueryTime (D:20240301101010Z) /Replies [<< /Answerer (A1) /ReplyText (r1) >> 5"
             " << /Answerer (A2) /ReplyText (r2) /ReplyTime (D:20240302) >>] >>",
          false);                                                                                         // 13
  pdf.Add(0, "/Subtype /QueryReply", false);                                                              // 14: skipped
  // Starts like the query subtype but is longer, so it must be treated as an ordinary annotation:
  // the comparison has to cover the whole name.
  pdf.Add(0, "/Subtype /QueryReplyX /Contents (prefix)", false);                                          // 15
  pdf.Add(0, "/Contents (no subtype) /CreationDate (D:2023)", false);                                     // 16
  // Inline annotations have no object number of their own. They come before the numbered ones and
  // keep their order on the page.
  pdf.directAnnots = {"<< /Subtype /Text /Contents (direct one) >>", "<< /Subtype /Text /Contents (direct two) >>"};
  opened = pdftest::open_bytes(pdf.Build());
  ASSERT_EQ(opened.code, 0);
  std::string annotations, queries;
  ASSERT_TRUE(BuildAnnotationJson(opened.doc(), annotations, queries));
  Json::Value list, qr;
  Json::Reader reader;
  ASSERT_TRUE(reader.parse(annotations, list)) << annotations;
  ASSERT_TRUE(reader.parse(queries, qr)) << queries;
  std::vector<std::string> contents;
  for (const Json::Value& item : list) contents.push_back(item["contents"].asString());
  EXPECT_EQ(contents, (std::vector<std::string>{"direct one", "direct two", "first", "second", "prefix", "no subtype"}));
  // The PDF offset +08'00' becomes +08:00, and the time is not converted to another zone.
  EXPECT_EQ(list[2]["create_time"].asString(), "2024-01-02 03:04:05+08:00");
  EXPECT_EQ(list[2]["author"].asString(), "Ann");
  // A missing date gives an empty string, not the current time.
  EXPECT_EQ(list[2]["modify_time"].asString(), "");
  EXPECT_EQ(list[4]["type"].asString(), "QueryReplyX");
  EXPECT_EQ(list[5]["type"].asString(), "");
  // Only the year is given: the rest is now's.
  pdf_datetime now;
  now.set_now();
  const std::string yearOnly = list[5]["create_time"].asString();
  EXPECT_EQ(yearOnly.substr(0, 5), "2023-");
  char month[8];
  std::snprintf(month, sizeof month, "-%02d-", int(now.month));
  // Four characters from the fifth on take in the month with both hyphens, so 2023-07-15 would
  // give "-07-".
  EXPECT_EQ(yearOnly.substr(4, 4), month);
  ASSERT_EQ(qr.size(), 1u);
  EXPECT_EQ(qr[0]["uuid"].asString(), "u-1");
  EXPECT_EQ(qr[0]["alt_name"].asString(), "Age");
  // A Z in the PDF date is written out as a zero offset.
  EXPECT_EQ(qr[0]["query_time"].asString(), "2024-03-01 10:10:10+00:00");
  ASSERT_EQ(qr[0]["replies"].size(), 2u);
  EXPECT_EQ(qr[0]["replies"][0]["answerer"].asString(), "A1");
  EXPECT_EQ(qr[0]["replies"][0]["reply_time"].asString(), "");
  EXPECT_EQ(qr[0]["replies"][1]["reply_text"].asString(), "r2");
  // Styled writer: 3-space indent, keys in byte order.
  EXPECT_NE(annotations.find("\n   {\n      \"author\" : \"\",\n      \"contents\" : \"direct one\""), std::string::npos)
      << annotations;
}

TEST_F(AnnotJsonTest, WidgetsOnlyAnswersFalse) {
  FormPdf pdf;
  pdf.Add(0, Widget("w", "Tx", 0, 0));
  opened = pdftest::open_bytes(pdf.Build());
  std::string annotations = "keep", queries = "keep";
  // With no annotation to list the answer is false and neither text is changed, so the caller's
  // own start values remain in force.
  EXPECT_FALSE(BuildAnnotationJson(opened.doc(), annotations, queries));
  EXPECT_EQ(annotations, "keep");
  EXPECT_EQ(queries, "keep");
}

}  // namespace
