// The libxml2 object model: parsing, attributes, tree edits, ownership,
// engine memory and concurrent use.
#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/pdf/vl_xml2.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

// libxml2's process-wide state is released before the context goes, as the
// engine's teardown does.
class xml2_test : public vl_engine_test {
 protected:
  void TearDown() override {
    vl_xml2_cleanup_globals();
    vl_engine_test::TearDown();
  }
};

// The same teardown order over the fixture whose memory manager counts blocks and can be told to
// fail; the tests that read live_blocks or set fail_after need this one.
class xml2_counted_test : public vl_counted_engine_test {
 protected:
  void TearDown() override {
    vl_xml2_cleanup_globals();
    vl_counted_engine_test::TearDown();
  }
};

// Wrappers come from the engine's allocator, so they go back through vl_delete; the plain delete
// of a default unique_ptr would hand them to another heap.
struct doc_deleter {
  void operator()(vl_xml2_doc* d) const { vl_delete(d); }
};
using doc_ptr = std::unique_ptr<vl_xml2_doc, doc_deleter>;
// Holds a node only while no tree owns it: one just created, cloned or detached. Once a node is
// appended or made a root the tree frees it, so a node_ptr must release it at that point or it
// would be freed twice.
struct node_deleter {
  void operator()(vl_xml2_node* n) const { vl_delete(n); }
};
using node_ptr = std::unique_ptr<vl_xml2_node, node_deleter>;

// Null when the text is refused. The reader lives only for this call, so the document returned
// must not need it afterwards. No limits are passed, which the attribute bound test uses to show
// that a text is well formed in itself.
doc_ptr parse(const std::string& text) {
  pdf_simple_memory_reader reader(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
  return doc_ptr(vl_xml2_parse_stream(&reader));
}

// Canonical form of the document, as the wrapper's users serialise it.
std::string canonical(vl_xml2_doc* doc) {
  // The zero argument leaves comments out. Canonical form writes an empty element as a pair of
  // tags, which is why the expected strings in the tests below say "<y></y>" for a child parsed
  // from "<y/>". A failed or empty dump gives an empty string, so a comparison with real markup
  // fails instead of crashing.
  xmlChar* bytes = nullptr;
  int n = xmlC14NDocDumpMemory(doc->handle(), nullptr, XML_C14N_1_0, nullptr, 0, &bytes);
  std::string out = n > 0 ? std::string(reinterpret_cast<char*>(bytes), static_cast<size_t>(n)) : std::string();
  xmlFree(bytes);
  return out;
}

// A look-up that found no node becomes a readable mismatch in the failure message instead of a
// null dereference.
std::string name_of(const vl_xml2_node* node) { return node ? node->get_name().c_str() : "(null)"; }

// The result of get_attribute is ignored on purpose: a missing attribute leaves the output as it
// was, so "(absent)" comes back. empty_and_missing_attributes checks that rule. The node itself
// must not be null.
std::string attr(const vl_xml2_node* node, const char* name) {
  vl_bytestring value("(absent)");
  node->get_attribute(name, value);
  return value.c_str();
}

// The text "t" lies between the two elements but takes no index: child 1 is c, and index 2 is
// already past the end and gives null. The text is reached through get_content of the parent
// instead. Parsing alone must leave the modified flag unset, since later tests read that flag as a
// sign of edits.
TEST_F(xml2_test, parse_wraps_element_children_only) {
  doc_ptr doc = parse("<a x=\"1\"><b/>t<c/></a>");
  ASSERT_TRUE(doc);
  vl_xml2_node* root = doc->get_root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(name_of(root), "a");
  ASSERT_EQ(root->get_child_count(), 2);
  EXPECT_EQ(name_of(root->get_child(0)), "b");
  EXPECT_EQ(name_of(root->get_child(1)), "c");
  EXPECT_EQ(root->get_child(2), nullptr);
  EXPECT_STREQ(root->get_content().c_str(), "t");
  int32_t x = 0;
  EXPECT_TRUE(root->get_attribute_int("x", x));
  EXPECT_EQ(x, 1);
  EXPECT_EQ(root->get_child(0)->document, doc.get());
  EXPECT_FALSE(doc->is_modified());
}

TEST_F(xml2_test, parse_keeps_blanks_and_decodes_utf16_input) {
  doc_ptr doc = parse("<a> <b/> </a>");
  ASSERT_TRUE(doc);
  // One blank stands before b and one after it; the two text pieces are joined, so both blanks
  // must survive the parse to give two.
  EXPECT_STREQ(doc->get_root()->get_content().c_str(), "  ");
  // A byte-order mark selects the encoding.
  const char16_t utf16[] = u"\xFEFF<r v=\"\u00e9\"/>";
  // The two bytes taken off are the terminating char16_t, which would otherwise be a stray zero
  // character after the root element.
  std::string bytes(reinterpret_cast<const char*>(utf16), sizeof utf16 - 2);
  doc = parse(bytes);
  ASSERT_TRUE(doc);
  vl_widestring value;
  ASSERT_TRUE(doc->get_root()->get_attribute_w("v", value));
  EXPECT_TRUE(value.equal(u"\u00e9"));
}

// An empty text, a text with only a comment or a declaration, unclosed or crossed tags and an
// unquoted attribute value each give a null document, never a partial one.
TEST_F(xml2_test, parse_rejects_documents_without_element_or_malformed) {
  for (const char* text : {"", "<!-- only a comment -->", "<a><b></a>", "<a>", "plain text", "<a x=1/>",
                           "<?xml version=\"1.0\"?>"}) {
    EXPECT_FALSE(parse(text)) << text;
  }
}

// The parse's attribute bound holds for attributes in the start tag and
// for defaults the text's own DTD declares for the element (the parser adds
// them to every start tag); at the bound the document parses.
TEST_F(xml2_test, parse_bounds_the_attributes_of_one_element) {
  // attributes(2) gives ' x0="" x1=""'. The names differ because a repeated name would make the
  // tag malformed, and the refusal would then not be due to the bound.
  auto attributes = [](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += " x" + std::to_string(i) + "=\"\"";
    return text;
  };
  // defaults(2) declares d0 and d1 for the element r, each with the value "v", so a bare <r/> in
  // the text that follows carries two attributes.
  auto defaults = [](int n) {
    std::string text = "<!DOCTYPE a [<!ATTLIST r";
    for (int i = 0; i < n; ++i) text += " d" + std::to_string(i) + " CDATA \"v\"";
    return text + ">]>";
  };
  struct bound_case {
    const char* label;
    std::string text;
    bool parses;
  };
  const bound_case cases[] = {
      {"given, at the bound", "<a><r" + attributes(8) + "/></a>", true},
      {"given, one past it", "<a><r" + attributes(9) + "/></a>", false},
      {"declared, at the bound", defaults(8) + "<a><r/></a>", true},
      {"declared, one past it", defaults(9) + "<a><r/></a>", false},
      // Stopped at the declarations, before the parser multiplies them.
      {"declared for an element never used, one past it", defaults(9) + "<a/>", false},
      {"declared without a default do not count",
       "<!DOCTYPE a [<!ATTLIST r" +
           [] {
             // Twenty declarations pass a bound of 8 because an implied attribute has no value to
             // add to the start tag.
             std::string text;
             for (int i = 0; i < 20; ++i) text += " i" + std::to_string(i) + " CDATA #IMPLIED";
             return text;
           }() +
           ">]><a><r/></a>",
       true},
      {"prefixed, one past it", "<a xmlns:p=\"urn:x\"><p:r" + attributes(9) + "/></a>", false},
  };
  vl_xml2_parse_limits limits;
  limits.max_attributes = 8;
  for (const bound_case& c : cases) {
    SCOPED_TRACE(c.label);
    pdf_simple_memory_reader reader(reinterpret_cast<const uint8_t*>(c.text.data()), int32_t(c.text.size()));
    doc_ptr doc(vl_xml2_parse_stream(&reader, limits));
    EXPECT_EQ(doc != nullptr, c.parses);
    // Each text also parses when no limits are given, the refused ones included, so a refusal
    // above comes from the bound and not from a mistake in the text.
    EXPECT_TRUE(parse(c.text)) << "no bound without limits";
  }
}

// The parse without a tree: each element of the text with the name and
// attributes its tree element would have, in document order; nothing
// handed over counts when the text is not XML or passes a bound; a text
// with a document type stops before its first element. Expected events are
// written by hand.
TEST_F(xml2_test, element_events_name_what_the_tree_would_hold) {
  // Turns the calls into one string that can be compared whole: an element a at depth 0 with x="1"
  // becomes "<0a x=1>", and its end "</0>". The end carries only the depth, so nesting is checked
  // through the numbers. Values are taken by their length, not up to a terminator.
  class recorder final : public vli_xml2_element_sink {
   public:
    void start_element(int32_t depth, const char* name, const vl_xml2_attribute_view* attributes,
                       int32_t count) override {
      events += "<" + std::to_string(depth) + name;
      for (int32_t i = 0; i < count; ++i)
        events += std::string(" ") + attributes[i].name + "=" + std::string(attributes[i].value, attributes[i].length);
      events += ">";
    }
    void end_element(int32_t depth) override { events += "</" + std::to_string(depth) + ">"; }
    std::string events;
  };
  struct event_case {
    const char* label;
    std::string text;
    vl_xml2_element_parse result;
    std::string events;
    vl_xml2_parse_stop stopped = vl_xml2_parse_stop::none;
  };
  // In the case with three attributes on b, the events stop at "<0a>": the element that passes the
  // bound is not handed over. The counted elements case stops the same way, with two r elements
  // reported and the third left out. The prefixed p:r is one of those two, so counting goes by
  // local name.
  const event_case cases[] = {
      {"depths and order", "<a x=\"1\"><b/>text<c><d y='2' z=\"\"/></c></a>", vl_xml2_element_parse::read,
       "<0a x=1><1b></1>" "<1c><2d y=2 z=></2></1></0>"},
      {"declared prefixes give local names, undeclared ones the whole name",
       "<p:a xmlns:p=\"urn:p\" p:x=\"1\" xml:lang=\"en\"><q:b q:y=\"2\" y=\"3\"/></p:a>",
       vl_xml2_element_parse::read, "<0a x=1 lang=en><1q:b q:y=2 y=3></1></0>"},
      {"values as the tree joins them",
       "<a x=\"&lt;&amp;&#38;&#x4E2D;&gt;\" y=\"t&#9;a\tb\nc\"/>", vl_xml2_element_parse::read,
       "<0a x=<&&\xE4\xB8\xAD> y=t\ta b c></0>"},
      {"comments, CDATA and instructions hold no element",
       "<?pi x?><a><!-- <b/> --><![CDATA[<c/>]]><?pi <d/>?></a><!-- after -->", vl_xml2_element_parse::read,
       "<0a></0>"},
      {"not well formed", "<a><b></a>", vl_xml2_element_parse::not_xml, ""},
      {"no element", "<?xml version=\"1.0\"?><!-- none -->", vl_xml2_element_parse::not_xml, ""},
      {"a document type", "<!DOCTYPE a [<!ENTITY e \"E\">]><a x=\"&e;\"/>", vl_xml2_element_parse::document_type,
       ""},
      {"attributes past the bound", "<a><b x=\"1\" y=\"2\" z=\"3\"/></a>", vl_xml2_element_parse::past_bound,
       "<0a>", vl_xml2_parse_stop::too_many_attributes},
      {"counted elements past the bound", "<a><r/><p:r xmlns:p=\"urn:p\"/><r/></a>",
       vl_xml2_element_parse::past_bound, "<0a><1r></1><1r></1>", vl_xml2_parse_stop::too_many_elements},
      {"counted elements at the bound", "<a><r/><p:r xmlns:p=\"urn:p\"/></a>", vl_xml2_element_parse::read,
       "<0a><1r></1><1r></1></0>"},
  };
  vl_xml2_parse_limits limits;
  // Both bounds are small so that short texts can reach them: a third attribute on one element, or
  // a third element with the local name r, stops the parse.
  limits.max_attributes = 2;
  limits.counted_name = "r";
  limits.max_counted = 2;
  for (const event_case& c : cases) {
    SCOPED_TRACE(c.label);
    pdf_simple_memory_reader reader(reinterpret_cast<const uint8_t*>(c.text.data()), int32_t(c.text.size()));
    recorder sink;
    vl_xml2_parse_stop stopped = vl_xml2_parse_stop::none;
    EXPECT_EQ(vl_xml2_parse_elements(&reader, limits, sink, &stopped), c.result);
    EXPECT_EQ(stopped, c.stopped);
    // Elements before a syntax error may already have been handed over when the error is met.
    // Those events carry no promise, so they are not compared for text that is not XML.
    if (c.result != vl_xml2_element_parse::not_xml) {
      EXPECT_EQ(sink.events, c.events);
    }
    // The parse that builds a tree has to accept and refuse the same texts under the same limits.
    // A text with a document type is left out of the comparison because only the parse without a
    // tree stops there; texts past a bound are left out too.
    if (c.result == vl_xml2_element_parse::read || c.result == vl_xml2_element_parse::not_xml) {
      pdf_simple_memory_reader again(reinterpret_cast<const uint8_t*>(c.text.data()), int32_t(c.text.size()));
      doc_ptr doc(vl_xml2_parse_stream(&again, limits));
      EXPECT_EQ(doc != nullptr, c.result == vl_xml2_element_parse::read) << "the tree's parse agrees";
    }
  }
}

// The scan before a parse: start tags counted by local name and their
// attributes counted, outside comments, CDATA, processing instructions and
// the document type; the bytes of each bounded element, start tag to end
// tag. Expected values are counted by hand.
TEST_F(xml2_test, markup_scan_counts_tags_by_local_name_and_bounds_elements) {
  // The expected sizes include the angle brackets. In the plain case the larger record is <record
  // b="2" c='3'/>, 21 bytes, against 9 for <record/>; the open record in the last case measures
  // <record>abc, 11 bytes up to the end of the text.
  struct scan_case {
    const char* label;
    std::string text;
    int64_t records, versions;
    int32_t most_attributes;
    int64_t largest;  // bytes of the largest "record"
    int64_t elements, attributes;  // in all (a namespace declaration counts as an attribute)
  };
  const scan_case cases[] = {
      {"plain", "<m><version a=\"1\"><record b=\"2\" c='3'/><record/></version></m>", 2, 1, 2, 21, 4, 3},
      {"prefixed", "<m xmlns:a=\"u\"><a:version><a:record x=\"\"/></a:version></m>", 1, 1, 1, 16, 3, 2},
      {"names that only begin alike", "<m><records/><recorder x=\"1\"/><versions/></m>", 0, 0, 1, 0, 4, 1},
      {"quoted '>', '=' and '/'", "<m><record a=\"x>y=z/\" b='>'>t</record></m>", 1, 0, 2, 35, 2, 2},
      {"nothing counted in comments, CDATA and instructions",
       "<m><!-- <record a=\"1\"/> --><![CDATA[<record/><version>]]><?pi <record/> ?></m>", 0, 0, 0, 0, 1, 0},
      {"nor in the document type",
       "<!DOCTYPE m [<!ELEMENT record ANY><!ATTLIST record a CDATA \"<record/>\"><!-- ] > "
       "-->]><m><record/></m>",
       1, 0, 0, 9, 2, 0},
      {"a record holding a record is one element", "<m><record><record/></record></m>", 2, 0, 0, 26, 3, 0},
      {"a record left open runs to the end", "<m><record>abc", 1, 0, 0, 11, 2, 0},
  };
  auto scan = [](const std::string& text, const vl_xml2_scan_bounds& bounds, vl_xml2_scan_counts& counts) {
    return vl_xml2_scan_markup(reinterpret_cast<const uint8_t*>(text.data()), text.size(), bounds, counts);
  };
  for (const scan_case& c : cases) {
    SCOPED_TRACE(c.label);
    // These settings name what is measured and counted but set no maximum, so the first scan of
    // each text runs to its end and its totals can be checked before they are used as bounds
    // below.
    vl_xml2_scan_bounds bounds;
    bounds.bounded_name = "record";
    bounds.counted_names[0] = "record";
    bounds.counted_names[1] = "version";
    vl_xml2_scan_counts counts;
    EXPECT_EQ(
        vl_xml2_scan_markup(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), bounds, counts),
        vl_xml2_scan_result::ok);
    EXPECT_EQ(counts.counted[0], c.records);
    EXPECT_EQ(counts.counted[1], c.versions);
    EXPECT_EQ(counts.most_attributes, c.most_attributes);
    EXPECT_EQ(counts.largest_element, c.largest);
    EXPECT_EQ(counts.elements, c.elements);
    EXPECT_EQ(counts.attributes, c.attributes);
    // The bounds on the whole text: right at the count the scan passes, one
    // below it stops there, having counted the tag that passed it.
    for (const int64_t slack : {0, -1}) {
      // Each scan tightens one bound on a fresh copy, so the result can only name that bound. The
      // same counts object is passed every time, so a scan must start its totals afresh and not
      // add to those of the scan before.
      vl_xml2_scan_bounds tight = bounds;
      tight.max_elements = c.elements + slack;
      EXPECT_EQ(scan(c.text, tight, counts),
                slack ? vl_xml2_scan_result::too_many_elements : vl_xml2_scan_result::ok);
      if (slack) {
        // The total is the same as without a bound, because only the last start tag passes it. In
        // the plain text with 4 elements and a bound of 3, the fourth tag is counted, 4 exceeds 3,
        // and the scan stops.
        EXPECT_EQ(counts.elements, c.elements);
      }
      // A text without attributes would need a bound of -1 here, so that step is skipped. A bound
      // of 0 is tried and is a real one: a text with a single attribute must then be stopped.
      if (c.attributes + slack >= 0) {
        tight = bounds;
        tight.max_total_attributes = c.attributes + slack;
        EXPECT_EQ(scan(c.text, tight, counts),
                  slack ? vl_xml2_scan_result::too_many_attributes_in_all : vl_xml2_scan_result::ok);
      }
      if (c.records + slack >= 0) {
        tight = bounds;
        tight.max_counted[0] = c.records + slack;
        EXPECT_EQ(scan(c.text, tight, counts), slack ? vl_xml2_scan_result::too_many_counted : vl_xml2_scan_result::ok);
        // past_counted is the index in counted_names of the name that went over, 0 for "record",
        // and -1 when none did.
        EXPECT_EQ(counts.past_counted, slack ? 0 : -1);
      }
    }
    // Each bound right at the measure passes, one below it stops the scan.
    for (const int64_t slack : {0, -1}) {
      // Unlike the totals above, this bound and the one on element bytes are not tried at 0: a
      // text whose largest tag has one attribute is scanned with a bound of 1 only.
      if (c.most_attributes + slack < 1) continue;
      vl_xml2_scan_bounds tight = bounds;
      tight.max_attributes = int32_t(c.most_attributes + slack);
      EXPECT_EQ(
          vl_xml2_scan_markup(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), tight, counts),
          slack ? vl_xml2_scan_result::too_many_attributes : vl_xml2_scan_result::ok);
    }
    for (const int64_t slack : {0, -1}) {
      if (c.largest + slack < 1) continue;
      vl_xml2_scan_bounds tight = bounds;
      tight.max_element_bytes = c.largest + slack;
      EXPECT_EQ(
          vl_xml2_scan_markup(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), tight, counts),
          slack ? vl_xml2_scan_result::element_too_large : vl_xml2_scan_result::ok);
    }
  }
}

// The scan stops at the first bound passed: nothing after it is counted.
TEST_F(xml2_test, markup_scan_stops_at_the_first_bound_passed) {
  // The root makes one element and version makes two, which passes the bound of 1. The record with
  // its attribute comes later, so both the record count and the attribute count must still be 0.
  const std::string text = "<m><version/><record a=\"1\"/><record/></m>";
  vl_xml2_scan_bounds bounds;
  bounds.counted_names[0] = "record";
  bounds.max_elements = 1;
  vl_xml2_scan_counts counts;
  EXPECT_EQ(vl_xml2_scan_markup(reinterpret_cast<const uint8_t*>(text.data()), text.size(), bounds, counts),
            vl_xml2_scan_result::too_many_elements);
  EXPECT_EQ(counts.elements, 2);
  EXPECT_EQ(counts.counted[0], 0);
  EXPECT_EQ(counts.attributes, 0);
}

// Each character becomes two bytes, one of them zero, so only ASCII input gives correct UTF-16.
// The braces build the pair from a list of characters, which keeps the zero byte; a conversion
// from a C string would end at it.
std::string utf16(const std::string& ascii, bool big_endian, bool mark) {
  std::string out = mark ? (big_endian ? "\xFE\xFF" : "\xFF\xFE") : "";
  for (char c : ascii) out += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
  return out;
}

// The encoding as the parser finds it (XML 1.0 appendix F): the byte order
// mark or the first bytes, then the declaration. Only UTF-8 and UTF-16 are
// taken; the UTF-16 text turned into UTF-8 parses to the same document as
// the parser makes of the UTF-16 bytes.
TEST_F(xml2_test, encodings_are_found_as_the_parser_finds_them_and_utf16_becomes_utf8) {
  using E = vl_xml2_encoding;
  const std::string body = "<a x=\"1\">t</a>";
  struct encoding_case {
    const char* label;
    std::string text;
    E found;
    std::string name;  // of a refused encoding
  };
  // A refused encoding comes with its name cleaned up for display. In the "shown safely" case the
  // control character turns into "?" and the 63 characters are cut to 40, which is "x?y" and 37 of
  // the 60 z's. The encoding is judged against the bytes as well: UTF-16 declared on 8-bit text,
  // or big-endian declared on little-endian text, is reported as not XML. The UCS-4 text needs its
  // explicit length because it begins with zero bytes.
  const encoding_case cases[] = {
      {"no declaration", body, E::utf8, ""},
      {"declared utf-8 after a byte order mark", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>" + body,
       E::utf8, ""},
      {"declared UTF8 in single quotes", "<?xml version='1.0' encoding = 'UTF8'?>" + body, E::utf8, ""},
      {"a declaration without encoding", "<?xml version=\"1.0\" standalone=\"yes\"?>" + body, E::utf8, ""},
      {"UTF-7", "<?xml version=\"1.0\" encoding=\"UTF-7\"?>+ADw-a/>", E::other, "UTF-7"},
      {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + body, E::other, "ISO-8859-1"},
      {"US-ASCII", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>" + body, E::other, "US-ASCII"},
      {"a name shown safely", "<?xml version=\"1.0\" encoding=\"x\x01y" + std::string(60, 'z') + "\"?>" + body,
       E::other, "x?y" + std::string(37, 'z')},
      {"UTF-16 declared on 8-bit text", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body, E::not_xml, ""},
      {"UTF-16 little-endian with a mark", utf16(body, false, true), E::utf16_le, ""},
      {"UTF-16 big-endian with a mark", utf16(body, true, true), E::utf16_be, ""},
      {"UTF-16 without a mark, declared",
       utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body, false, false), E::utf16_le, ""},
      {"UTF-16 declared UTF-16BE but little-endian",
       utf16("<?xml version=\"1.0\" encoding=\"UTF-16BE\"?>" + body, false, true), E::not_xml, ""},
      {"UTF-16 declared Latin-1", utf16("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + body, true, true),
       E::other, "ISO-8859-1"},
      {"UCS-4", std::string("\0\0\0<\0\0\0a", 8), E::other, "UCS-4"},
      {"EBCDIC", "\x4C\x6F\xA7\x94\x93", E::other, "EBCDIC"},
  };
  for (const encoding_case& c : cases) {
    SCOPED_TRACE(c.label);
    vl_bytestring name;
    const auto* data = reinterpret_cast<const uint8_t*>(c.text.data());
    EXPECT_EQ(vl_xml2_detect_encoding(data, c.text.size(), &name), c.found);
    if (c.found == E::other) {
      EXPECT_EQ(std::string(name.c_str()), c.name);
    }
    // The rest of the loop compares two routes to a document, the parser reading UTF-16 itself and
    // the parser reading our conversion, so it applies only to the UTF-16 cases.
    if (c.found != E::utf16_le && c.found != E::utf16_be) continue;
    vl_binary_buf utf8;
    ASSERT_TRUE(vl_xml2_utf16_to_utf8(data, c.text.size(), c.found == E::utf16_be, utf8));
    const std::string converted(reinterpret_cast<const char*>(utf8.data), utf8.size);
    doc_ptr direct = parse(c.text);
    ASSERT_NE(direct, nullptr);
    pdf_simple_memory_reader reader(utf8.data, int32_t(utf8.size));
    vl_xml2_parse_limits as_utf8;
    // One of the sources declares UTF-16 in its own text. The flag tells the parse that the bytes
    // it gets are UTF-8 now, so that such a declaration does not decide how they are read.
    as_utf8.text_is_utf8 = true;
    doc_ptr made(vl_xml2_parse_stream(&reader, as_utf8));
    ASSERT_NE(made, nullptr) << converted;
    EXPECT_EQ(canonical(made.get()), canonical(direct.get()));
  }
  // Beyond ASCII, pairs included; a broken pair or an odd length is refused.
  static constexpr char kPair[] = "\xFF\xFE<\0\x2D\x4E=\xD8\x00\xDE/\0>\0";
  // The length comes from the array, less its terminator, because the text holds zero bytes and
  // would be cut short as a C string.
  const std::string pair(kPair, sizeof kPair - 1);
  vl_binary_buf out;
  ASSERT_TRUE(vl_xml2_utf16_to_utf8(reinterpret_cast<const uint8_t*>(pair.data()), pair.size(), false, out));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data), out.size), "<\xE4\xB8\xAD\xF0\x9F\x98\x80/>");
  // In turn: a first half of a pair followed by an ordinary character, a second half with no
  // first, and three bytes where UTF-16 needs an even number. The conversion must fail for each
  // and not put a substitute character in its place.
  for (const std::string& broken : {std::string("\x3D\xD8<\0", 4), std::string("<\0\x00\xDE", 4), std::string("<\0>", 3)}) {
    vl_binary_buf none;
    EXPECT_FALSE(vl_xml2_utf16_to_utf8(reinterpret_cast<const uint8_t*>(broken.data()), broken.size(), false, none));
  }
}

// The oracle of the copy tests: libxml2 parses `text`, makes a new document
// whose root "r" gets what `add_copy` adds for each element child of the
// text's root, and gives what `dump` writes of it ("(not xml)" where the
// text does not parse).
std::optional<std::string> libxml2_dump_of_copies(
    const std::string& text, const std::function<void(xmlNodePtr child, xmlDocPtr made, xmlNodePtr root)>& add_copy,
    const std::function<std::optional<std::string>(xmlDocPtr made)>& dump) {
  // Entities are not asked to be expanded, so a reference in content stays a node of its own in
  // the source tree and in the copies. NONET keeps the parser off the network.
  xmlDocPtr source = xmlReadMemory(text.data(), int(text.size()), nullptr, nullptr, XML_PARSE_NONET);
  if (!source) return std::string("(not xml)");
  xmlDocPtr made = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
  xmlNodePtr root = xmlNewNode(nullptr, reinterpret_cast<const xmlChar*>("r"));
  xmlDocSetRootElement(made, root);
  // Text and entity references directly under the root are passed over, like "tail" in the case
  // lists below; only elements are copied. The callback has to attach its copy to root itself,
  // otherwise the copy is neither dumped nor freed with the document.
  for (xmlNodePtr child = xmlDocGetRootElement(source)->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE) add_copy(child, made, root);
  std::optional<std::string> out = dump(made);
  xmlFreeDoc(made);
  xmlFreeDoc(source);
  return out;
}

// Elements copied out as the text is parsed are the bytes libxml2 writes
// for copies of them made into a new document (xmlDocCopyNode, dumped as
// UTF-8), which is the oracle here: escapes, empty elements, comments,
// instructions, CDATA, entity references, and the namespaces a copy must
// declare on its top element.
TEST_F(xml2_test, copies_written_as_the_text_is_parsed_are_libxml2s_own_copies) {
  // Returning a buffer from copy_output switches copying on, and copy_element picks the elements
  // at depth 1, the children of the root. The parse itself appends their markup to the buffer, so
  // the start and end calls have nothing to do here. The buffer belongs to the sink and is read
  // after the parse.
  class copier final : public vli_xml2_element_sink {
   public:
    void start_element(int32_t, const char*, const vl_xml2_attribute_view*, int32_t) override {}
    void end_element(int32_t) override {}
    vl_binary_buf* copy_output() override { return &out; }
    bool copy_element(int32_t depth) override { return depth == 1; }
    vl_binary_buf out;
  };
  auto oracle = [](const std::string& text) {
    // The result is dereferenced without a check because this dump returns a string in every case,
    // even for text that does not parse.
    return *libxml2_dump_of_copies(
        text, [](xmlNodePtr child, xmlDocPtr made, xmlNodePtr root) { xmlAddChild(root, xmlDocCopyNode(child, made, 1)); },
        [](xmlDocPtr made) -> std::optional<std::string> {
          xmlChar* bytes = nullptr;
          int size = 0;
          xmlDocDumpMemoryEnc(made, &bytes, &size, "UTF-8");
          std::string out(reinterpret_cast<const char*>(bytes), size_t(size));
          xmlFree(bytes);
          return out;
        });
  };
  // Among the less obvious texts: a CDATA section that is empty, or split so that "]]>" falls
  // across two sections; a prefix bound on m but used only inside v, which the copy has to declare
  // again; a prefix bound anew deeper down; and c, which is bound nowhere and stays part of the
  // name.
  const std::string cases[] = {
      "<m><v a=\"x&lt;&gt;&amp;&quot;'\" b=\"t&#9;n&#10;r&#13;\xE7\x97\x85\">a&lt;b&gt;c&amp;d&#13;e\xE7\x97\x85\"'</v></m>",
      "<m><v/><v></v><v><w/><w>t</w></v>tail<v>\n  <w x=\"1\"/>\n</v></m>",
      "<m><v><!-- note --><?pi?><?pi data here ?><![CDATA[<x>&]]><![CDATA[]]><![CDATA[y]]></v></m>",
      "<m><v><![CDATA[]]></v><v><![CDATA[a]]]><![CDATA[]>b]]>t<![CDATA[c]]></v><v><![CDATA[]]]]><![CDATA[>]]></v></m>",
      "<m xmlns=\"urn:d\" xmlns:a=\"urn:a\" xmlns:b='u\"q'><v a:x=\"1\" xml:lang=\"en\"><a:w/><b:w/>"
      "<w xmlns:a=\"urn:other\" a:y=\"2\"/><c:w c:z=\"3\"/></v><a:v xmlns:n=\"urn:n\"><n:w/></a:v></m>",
      "<m xmlns:a=\"urn:a\"><v><w xmlns:a=\"urn:a2\"><a:x/></w><a:x/></v></m>",
      "<!DOCTYPE m [<!ENTITY e \"Ent\"><!ENTITY f \"<i>in</i>\"><!ATTLIST v d CDATA \"dflt\">]>"
      "<m><v x=\"a&e;b&amp;c\" y=\"&#38;\">t&e;&f;u</v></m>",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    pdf_simple_memory_reader reader(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
    copier sink;
    ASSERT_EQ(vl_xml2_parse_elements(&reader, {}, sink), vl_xml2_element_parse::read);
    const std::string copies(reinterpret_cast<const char*>(sink.out.data), sink.out.size);
    // The copies hold only the child elements, so the declaration, the root r and the final
    // newline that libxml2 writes around them are added before the comparison.
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>" + copies + "</r>\n", oracle(text));
  }
}

// Canonical copies are the bytes libxml2's canonical writer gives for a
// document whose root holds copies of the elements (xmlCopyNode, then
// added), some of their children's attributes set (xmlSetProp) on the way:
// the oracle here. Namespaces the copies take from outside, inner
// declarations made needless or needed by them, attribute order, escapes,
// comments left out, instructions, CDATA, entities in values; an entity
// reference in content, which that writer refuses, voids the copies.
TEST_F(xml2_test, canonical_copies_are_libxml2s_canonical_form_of_the_changed_copies) {
  // Copies every child of the root; a "record" child of a copy whose
  // name begins with 'm' has its old_val and new_val set to "******".
  class canonical_copier final : public vli_xml2_element_sink {
   public:
    void start_element(int32_t, const char* name, const vl_xml2_attribute_view*, int32_t) override {
      // copy_changes is not told the element's name, so it is remembered here. The sink depends on
      // start_element being called before copy_changes for the same element; in the other order
      // the name of the previous element would decide.
      element = name;
    }
    void end_element(int32_t) override {}
    vl_binary_buf* copy_output() override { return &out; }
    bool copy_element(int32_t depth) override { return depth == 1; }
    bool canonical_copies() const override { return true; }
    int32_t copy_changes(int32_t depth, const vl_xml2_attribute_view* copied, int32_t count,
                         const vl_xml2_attribute_view** changes) override {
      // Depth 2 is a direct child of a copied element. The record m3, which sits inside w at depth
      // 3, therefore keeps its values although its name begins with "m", and the oracle below
      // likewise looks only at direct children.
      if (depth != 2 || element != "record") return 0;
      for (int32_t i = 0; i < count; ++i) {
        // Names arrive as in the event test, local when the prefix is declared and whole when it
        // is not. So a:name="m1" counts as the name and the record is masked, while b:name="m2"
        // with b undeclared is passed over and name="k" is found, leaving that record unchanged.
        if (std::string(copied[i].name) != "name") continue;
        if (copied[i].length == 0 || copied[i].value[0] != 'm') return 0;
        // The array is static because the caller reads it through the pointer after this function
        // has returned. The 6 is the length of the six asterisks.
        static constexpr vl_xml2_attribute_view masked[] = {{"old_val", "******", 6}, {"new_val", "******", 6}};
        *changes = masked;
        // The number of entries in the array. A named attribute that the element lacks is added
        // and not ignored: <record name="m2"/> leaves with both old_val and new_val, as xmlSetProp
        // does in the oracle.
        return 2;
      }
      return 0;
    }
    std::string element;
    vl_binary_buf out;
  };
  auto oracle = [](const std::string& text) {
    return libxml2_dump_of_copies(
        text,
        [](xmlNodePtr child, xmlDocPtr, xmlNodePtr root) {
          // The copy is attached before it is changed, so the attributes are set on a node that
          // already belongs to the new document, in the order the test's description gives.
          xmlNodePtr copy = xmlCopyNode(child, 1);
          xmlAddChild(root, copy);
          for (xmlNodePtr record = copy->children; record; record = record->next) {
            if (record->type != XML_ELEMENT_NODE || std::string(reinterpret_cast<const char*>(record->name)) != "record")
              continue;
            xmlChar* name = xmlGetProp(record, reinterpret_cast<const xmlChar*>("name"));
            const bool masked = name && name[0] == 'm';
            xmlFree(name);
            if (!masked) continue;
            xmlSetProp(record, reinterpret_cast<const xmlChar*>("old_val"), reinterpret_cast<const xmlChar*>("******"));
            xmlSetProp(record, reinterpret_cast<const xmlChar*>("new_val"), reinterpret_cast<const xmlChar*>("******"));
          }
        },
        [](xmlDocPtr made) {
          xmlChar* bytes = nullptr;
          const int size = xmlC14NDocDumpMemory(made, nullptr, XML_C14N_1_0, nullptr, 0, &bytes);
          std::optional<std::string> out;
          // A negative size means that libxml2 refused the document. The empty result is then what
          // tells the loop below to expect a refusal from the parse too.
          if (size >= 0 && bytes) out = std::string(reinterpret_cast<const char*>(bytes), size_t(size));
          xmlFree(bytes);
          return out;
        });
  };
  const std::string cases[] = {
      "<m><v a=\"x&lt;&gt;&amp;&quot;'\" b=\"t&#9;n&#10;r&#13;\xE7\x97\x85\">a&lt;b&gt;c&amp;d&#13;e\xE7\x97\x85\"'</v></m>",
      "<m><v/><v></v><v><w/><w>t</w></v>tail<v>\n  <w x=\"1\"/>\n</v></m>",
      "<m><v><!-- note --><?pi?><?pi data here ?><?pi a&#13;b?><![CDATA[<x>&]]><![CDATA[]]><![CDATA[y]]></v></m>",
      "<m><v z=\"1\" a=\"2\" m=\"3\"><record name=\"mask\" new_val=\"n\" z=\"z\" old_val=\"o\">t</record>"
      "<record name=\"keep\" new_val=\"n\"/><record name=\"m2\"/><record new_val=\"x\"/><w><record name=\"m3\"/></w>"
      "</v></m>",
      "<m xmlns:a=\"urn:a\"><v><record a:name=\"m1\" a:old_val=\"1\" old_val=\"2\"/><record b:name=\"m2\" "
      "name=\"k\" b:old_val=\"3\"/><a:record name=\"m4\" xml:lang=\"en\"/></v></m>",
      "<m xmlns=\"urn:d\" xmlns:a=\"urn:a\" xmlns:b='u\"q'><v a:x=\"1\" xml:lang=\"en\"><a:w/><b:w/>"
      "<w xmlns:a=\"urn:other\" a:y=\"2\"/><c:w c:z=\"3\"/></v><a:v xmlns:n=\"urn:n\"><n:w/></a:v></m>",
      "<m xmlns:a=\"urn:a\"><v><w xmlns:a=\"urn:a2\"><a:x/></w><a:x/></v></m>",
      "<m xmlns=\"urn:d\" xmlns:a=\"urn:a\" xmlns:b=\"urn:b'q\"><v a:x=\"1\" xml:lang=\"en\"><a:w/><b:w/>"
      "<w xmlns:a=\"urn:other\" a:y=\"2\"/><c:w c:z=\"3\"/></v><a:v xmlns:n=\"urn:n\"><n:w/></a:v></m>",
      // Start tags that repeat the names of the one before, or not quite.
      "<m><v><record name=\"m1\" z=\"1\" a=\"2\"/><record name=\"k\" z=\"1\" a=\"2\"/><record name=\"m2\" "
      "z=\"1\" a=\"2\"/><record name=\"k2\" z=\"3\" a=\"4\"/><record a=\"4\" z=\"3\" name=\"k3\"/></v></m>",
      "<m xmlns:a=\"urn:a\" xmlns:b=\"urn:b\"><v><w a:x=\"1\" b:y=\"2\"/><w xmlns:a=\"urn:zz\" a:x=\"1\" b:y=\"2\"/>"
      "<w a:x=\"1\" b:y=\"2\"/></v></m>",
      // Namespace names that are not absolute: in a copy, or left outside.
      "<m xmlns:r=\"rel\"><v><r:w/></v></m>",
      "<m xmlns:r=\"rel\"><v/><v><w xmlns:q=\"q/rel\"/></v></m>",
      "<m xmlns:r=\"rel\" xmlns:a=\"urn:a\"><v><a:w/></v></m>",
      // Inner declarations the copy's top makes needless, or needed.
      "<m xmlns:a=\"urn:a\"><v><w xmlns:a=\"urn:a\"><a:x/></w><a:y/><u xmlns:a=\"urn:a\"/></v></m>",
      "<m xmlns=\"urn:d\"><v xmlns=\"\"><w/></v><v><w xmlns=\"\"/><w/><x xmlns=\"urn:d\"/></v></m>",
      "<m><v xmlns=\"urn:v\"><w xmlns=\"urn:v\"/><w xmlns=\"\"><x xmlns=\"urn:v\"/></w></v></m>",
      "<m xmlns:b=\"urn:b\" xmlns:a=\"urn:a\"><v xmlns:z=\"urn:z\" b:q=\"1\" a:q=\"2\" q=\"3\"><w a:r=\"\" b:r=\"\"/>"
      "</v></m>",
      "<!DOCTYPE m [<!ENTITY e \"Ent\"><!ATTLIST v d CDATA \"dflt\">]>"
      "<m><v x=\"a&e;b&amp;c\" y=\"&#38;\"><record name=\"m&e;\" old_val=\"&e;\"/>t&amp;u</v></m>",
      "<!DOCTYPE m [<!ENTITY e \"Ent\">]><m><v>t&e;u</v></m>",
      "<!DOCTYPE m [<!ENTITY e \"Ent\">]><m><v>t</v>&e;<v/></m>",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    pdf_simple_memory_reader reader(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
    canonical_copier sink;
    const vl_xml2_element_parse parsed = vl_xml2_parse_elements(&reader, {}, sink);
    const std::optional<std::string> expected = oracle(text);
    if (!expected) {
      // The two last texts show the difference: "t&e;u" inside v is refused, while &e; between two
      // v elements lies outside the copies and leaves "<v>t</v><v></v>". After a refusal the
      // buffer is not looked at, since what it holds is void.
      EXPECT_EQ(parsed, vl_xml2_element_parse::not_canonical);
      continue;
    }
    ASSERT_EQ(parsed, vl_xml2_element_parse::read);
    const std::string copies(reinterpret_cast<const char*>(sink.out.data), sink.out.size);
    EXPECT_EQ("<r>" + copies + "</r>", *expected);
  }
}

// A sink that looks an attribute up gets the default the document type
// declares for an element that gives none, as the tree's look-up finds it.
TEST_F(xml2_test, a_looked_up_attribute_takes_the_declared_default_as_the_tree_does) {
  // Depends on declared_default being called before start_element for the same element: the
  // default waits in taken until the start call uses it. An attribute that the element gives
  // itself comes first, and the default is only the fallback.
  class looker final : public vli_xml2_element_sink {
   public:
    void start_element(int32_t, const char* name, const vl_xml2_attribute_view* attributes, int32_t count) override {
      std::string value = "(none)";
      for (int32_t i = 0; i < count; ++i)
        if (std::string(attributes[i].name) == "s") {
          value = std::string(attributes[i].value, size_t(attributes[i].length));
          break;
        }
      if (value == "(none)" && taken) value = *taken;
      // Cleared whether or not it was used, so that the default of one element does not turn up as
      // the value of the next element that has none.
      taken.reset();
      found += std::string(name) + "=" + value + ";";
    }
    void end_element(int32_t) override {}
    // Without this the parse would stop at the document type before its first element, as the
    // event test expects of a sink that does not ask for it.
    bool reads_document_type() const override { return true; }
    const char* looked_up_attribute() const override { return "s"; }
    void declared_default(int32_t, const char* value) override { taken = value; }
    std::optional<std::string> taken;
    std::string found;
  };
  const std::string text =
      "<!DOCTYPE m [<!ATTLIST v s CDATA \"d&#49;\"><!ATTLIST w s CDATA #IMPLIED><!ATTLIST a:v s CDATA \"p\">"
      "<!ATTLIST u a:s CDATA \"q\">]>"
      "<m xmlns:a=\"urn:a\"><v/><v s=\"g\"/><v a:s=\"n\"/><w/><a:v/><u/></m>";
  pdf_simple_memory_reader reader(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
  looker sink;
  ASSERT_EQ(vl_xml2_parse_elements(&reader, {}, sink), vl_xml2_element_parse::read);
  // The tree's look-up by the element's local name and the attribute's.
  doc_ptr tree = parse(text);
  ASSERT_NE(tree, nullptr);
  // The loop below goes over the children only, so the root's entry, which has no such attribute,
  // is written by hand.
  std::string expected = "m=(none);";
  for (int32_t i = 0; i < tree->get_root()->get_child_count(); ++i) {
    const vl_xml2_node* child = tree->get_root()->get_child(i);
    vl_bytestring value;
    expected += std::string(child->get_name().c_str()) + "=" +
                (child->get_attribute("s", value) ? std::string(value.c_str()) : std::string("(none)")) + ";";
  }
  EXPECT_EQ(sink.found, expected);
  // The literal guards against both routes being wrong in the same way. The first v takes its
  // default with the character reference resolved, d1; the second gives g; the third gives n,
  // found by local name although it is written a:s. a:v is looked up as v and also gets d1, not
  // the p declared for the prefixed name. The default for u is declared on a:s, so u has none.
  EXPECT_EQ(sink.found, "m=(none);v=d1;v=g;v=n;w=(none);v=d1;u=(none);");
}

// A global because libxml2 calls the loader through a plain function pointer that carries no data
// of the test's. It has to be set to 0 before each use.
int external_loads = 0;
// Counts the request and supplies nothing, so even a parse that did ask for an outside resource
// would not open it during this test.
xmlParserInputPtr counting_loader(const char*, const char*, xmlParserCtxtPtr) {
  ++external_loads;
  return nullptr;
}

TEST_F(xml2_test, parse_fetches_no_external_entity_or_dtd) {
  const std::string secret_path = testing::TempDir() + "h11_xml2_secret.txt";
  {
    std::ofstream secret(secret_path);
    secret << "SECRET";
  }
  // The loader is a setting of the whole process and not of one parse, so the previous one is kept
  // and put back for the tests that follow.
  xmlExternalEntityLoader saved = xmlGetExternalEntityLoader();
  xmlSetExternalEntityLoader(counting_loader);
  external_loads = 0;
  const std::string url = "file://" + secret_path;
  doc_ptr doc = parse("<!DOCTYPE a [<!ENTITY e SYSTEM \"" + url + "\">]><a>x&e;y</a>");
  ASSERT_TRUE(doc);
  EXPECT_EQ(std::string(doc->get_root()->get_content().c_str()).find("SECRET"), std::string::npos);
  doc = parse("<!DOCTYPE a SYSTEM \"" + url + "\"><a/>");
  EXPECT_TRUE(doc);
  // Stricter than looking for the text of the file: the loader must not have been asked at all,
  // neither for the entity used in the content nor for the external subset named by the second
  // document.
  EXPECT_EQ(external_loads, 0);
  xmlSetExternalEntityLoader(saved);
  std::remove(secret_path.c_str());
}

TEST_F(xml2_test, bool_int_float_attributes) {
  node_ptr node(vl_xml2_create_node("n"));
  ASSERT_TRUE(node);
  struct bool_case {
    const char* text;
    bool expected;
  };
  for (const bool_case& c : {bool_case{"true", true}, bool_case{"True", false}, bool_case{"TRUE", false},
                             bool_case{"true ", false}, bool_case{" true", false}, bool_case{"1", false}}) {
    node->set_attribute("b", c.text);
    // Starts as the opposite of what is expected, so a getter that returned true without writing
    // its output would be caught.
    bool value = !c.expected;
    // True says that the attribute exists, not that its text is a good boolean. Only the exact
    // text "true" reads as true; "TRUE", "1" and "true " with a blank are found and read as false.
    EXPECT_TRUE(node->get_attribute_bool("b", value)) << c.text;
    EXPECT_EQ(value, c.expected) << c.text;
  }
  node->set_attribute_bool("b", true);
  EXPECT_EQ(attr(node.get(), "b"), "true");
  node->set_attribute_bool("b", false);
  EXPECT_EQ(attr(node.get(), "b"), "false");
  EXPECT_TRUE(node->get_attribute_bool_or("missing", true));

  node->set_attribute_float("f", 0.1f);
  EXPECT_EQ(attr(node.get(), "f"), "0.1");
  float f = 0;
  EXPECT_TRUE(node->get_attribute_float("f", f));
  EXPECT_FLOAT_EQ(f, 0.1f);
  EXPECT_FLOAT_EQ(node->get_attribute_float_or("missing", 2.5f), 2.5f);

  struct int_case {
    const char* text;
    int32_t expected;
  };
  // Leading blanks and a sign are accepted and reading stops at the first other character, so "
  // -17xyz" is -17. Text without digits gives 0, and a number too large for 32 bits gives the
  // largest one. The getter returns true in each of these cases, so a caller cannot tell "abc"
  // from "0" by the result.
  for (const int_case& c : {int_case{"42", 42}, int_case{"  -17xyz", -17}, int_case{"+8", 8}, int_case{"abc", 0},
                            int_case{"", 0}, int_case{"99999999999", INT32_MAX}}) {
    node->set_attribute("i", c.text);
    int32_t value = -1;
    EXPECT_TRUE(node->get_attribute_int("i", value)) << c.text;
    EXPECT_EQ(value, c.expected) << c.text;
  }
  node->set_attribute_int("i", -5);
  EXPECT_EQ(attr(node.get(), "i"), "-5");
  EXPECT_EQ(node->get_attribute_int_or("missing", 7), 7);
}

// An attribute that is present but empty returns true and clears the output, while a missing one
// returns false and leaves the output as it was. Callers may therefore put a default in the
// variable beforehand, as attr() does. The getters ending in _or take the default as an argument,
// and a null default gives an empty string.
TEST_F(xml2_test, empty_and_missing_attributes) {
  doc_ptr doc = parse("<a e=\"\"/>");
  ASSERT_TRUE(doc);
  vl_xml2_node* root = doc->get_root();
  vl_bytestring value("keep");
  EXPECT_TRUE(root->get_attribute("e", value));
  EXPECT_TRUE(value.is_empty());
  value = vl_bytestring_view("keep");
  EXPECT_FALSE(root->get_attribute("missing", value));
  EXPECT_STREQ(value.c_str(), "keep");
  vl_widestring wide(vl_widestring_view(u"keep"));
  EXPECT_FALSE(root->get_attribute_w("missing", wide));
  EXPECT_TRUE(wide.equal(u"keep"));
  int32_t number = 5;
  EXPECT_FALSE(root->get_attribute_int("missing", number));
  EXPECT_EQ(number, 5);
  EXPECT_STREQ(root->get_attribute_or("missing", "dflt").c_str(), "dflt");
  EXPECT_TRUE(root->get_attribute_or("missing", nullptr).is_empty());
  EXPECT_TRUE(root->get_attribute_w_or("missing", u"w").equal(u"w"));
  EXPECT_TRUE(root->has_attribute("e"));
  EXPECT_FALSE(root->has_attribute("missing"));
}

TEST_F(xml2_test, wide_attribute_values_keep_their_double_escaping) {
  doc_ptr doc(vl_xml2_create_doc());
  ASSERT_TRUE(doc);
  vl_xml2_node* root = vl_xml2_create_node("r");
  doc->set_root(root);
  // The wide setter escapes the quote, "<" and "&" before it stores the value and drops the
  // control character U+0007, which XML 1.0 cannot hold; tab and newline stay as they are. Reading
  // does not undo this, so the value that comes back differs from the one set.
  root->set_attribute_w("v", u"a\"b<c&d\u0007e\tf\ng\u00e9");
  EXPECT_EQ(attr(root, "v"), "a&quot;b&lt;c&amp;de\tf\ng\xc3\xa9");
  // Serialised, libxml2 escapes the stored form once more; records rely on it.
  EXPECT_EQ(canonical(doc.get()), "<r v=\"a&amp;quot;b&amp;lt;c&amp;amp;de&#x9;f&#xA;g\xc3\xa9\"></r>");
  vl_widestring wide;
  ASSERT_TRUE(root->get_attribute_w("v", wide));
  EXPECT_TRUE(wide.equal(u"a&quot;b&lt;c&amp;de\tf\ng\u00e9"));
}

// add_attribute_w does not look for an attribute of the same name, so k is there twice.
// get_attribute_at takes the name from the index but the value by that name, which is why index 1
// still yields "first".
TEST_F(xml2_test, add_and_insert_attributes) {
  node_ptr node(vl_xml2_create_node("n"));
  node->add_attribute_w("k", u"first");
  node->add_attribute_w("k", u"second");
  ASSERT_EQ(node->get_attribute_count(), 2);
  vl_bytestring name;
  vl_widestring value;
  node->get_attribute_at(1, name, value);
  EXPECT_STREQ(name.c_str(), "k");
  EXPECT_TRUE(value.equal(u"first"));  // the value libxml2 finds for that name

  node_ptr other(vl_xml2_create_node("o"));
  other->insert_attribute_w(1, "ignored", u"x");  // no attributes: only index 0 adds
  EXPECT_EQ(other->get_attribute_count(), 0);
  // The order grows step by step: b, then a before it, then d at the end because 9 is past the
  // last index, then c before index 2, which is d. That gives a, b, c, d. An empty or null name
  // adds nothing.
  other->insert_attribute_w(0, "b", u"2");
  other->insert_attribute_w(0, "a", u"1");
  other->insert_attribute_w(9, "d", u"4");
  other->insert_attribute_w(2, "c", u"3");
  other->insert_attribute_w(0, "", u"x");
  other->insert_attribute_w(0, nullptr, u"x");
  std::string order;
  for (int32_t i = 0; i < other->get_attribute_count(); ++i) {
    other->get_attribute_at(i, name, value);
    order += std::string(name.c_str()) + "=" + vl_bytestring::from_widestring(value).c_str() + " ";
  }
  EXPECT_EQ(order, "a=1 b=2 c=3 d=4 ");
  other->remove_attribute("b");
  other->remove_attribute("absent");
  EXPECT_EQ(other->get_attribute_count(), 3);
  EXPECT_FALSE(other->has_attribute("b"));
  // Out of range leaves the outputs alone.
  name = vl_bytestring_view("keep");
  other->get_attribute_at(7, name, value);
  EXPECT_STREQ(name.c_str(), "keep");
}

TEST_F(xml2_test, child_edits_and_modified_flag) {
  doc_ptr doc = parse("<r><x/><y/><x/></r>");
  ASSERT_TRUE(doc);
  vl_xml2_node* root = doc->get_root();
  EXPECT_EQ(root->count_children_named("x"), 2);
  // The index counts only children of that name: the second x is child 2 of the root, after y, and
  // there is no third.
  EXPECT_EQ(root->find_child("x", 1), root->get_child(2));
  EXPECT_EQ(root->find_child("x", 2), nullptr);

  EXPECT_EQ(root->detach_child_at(3), nullptr);
  EXPECT_EQ(root->detach_child_at(-1), nullptr);
  // Only a real change marks the document. The two detach calls outside the range and the removal
  // of a name that no child has must leave the flag alone; the removal of x sets it.
  EXPECT_FALSE(doc->is_modified());
  root->remove_children_named("absent");
  EXPECT_FALSE(doc->is_modified());

  root->remove_children_named("x");
  EXPECT_TRUE(doc->is_modified());
  ASSERT_EQ(root->get_child_count(), 1);
  EXPECT_EQ(name_of(root->get_child(0)), "y");
  EXPECT_EQ(canonical(doc.get()), "<r><y></y></r>");

  vl_xml2_node* appended = vl_xml2_create_node("z");
  // Minus one stands for the end, unlike in detach_child_at, where it is out of range and gives
  // null. Inserting hands the node over to the tree and sets its document pointer.
  root->insert_child(-1, appended);
  ASSERT_EQ(root->get_child_count(), 2);
  EXPECT_EQ(root->get_child(1), appended);
  EXPECT_EQ(appended->document, doc.get());
  root->insert_child(0, vl_xml2_create_node("w"));
  EXPECT_EQ(canonical(doc.get()), "<r><w></w><y></y><z></z></r>");

  // Detaching gives the node back to the caller, who has to free it, hence the node_ptr.
  // remove_child and remove_all_children return nothing to free, and pointers to the nodes they
  // take out must not be used again.
  node_ptr detached(root->detach_child(appended));
  EXPECT_EQ(detached.get(), appended);
  EXPECT_EQ(root->get_child_count(), 2);
  EXPECT_EQ(canonical(doc.get()), "<r><w></w><y></y></r>");
  root->remove_child(root->get_child(0));
  EXPECT_EQ(canonical(doc.get()), "<r><y></y></r>");
  root->remove_all_children();
  EXPECT_EQ(root->get_child_count(), 0);
  EXPECT_EQ(canonical(doc.get()), "<r></r>");
}

TEST_F(xml2_test, set_content_replaces_children_and_text_nodes_hold_escaped_text) {
  doc_ptr doc = parse("<r><a><b/></a></r>");
  ASSERT_TRUE(doc);
  vl_xml2_node* a = doc->get_root()->get_child(0);
  a->set_content("1 < 2 & \xc3\xa9");  // a child wrapper existed: it must go with its node
  EXPECT_EQ(a->get_child_count(), 0);
  // The content of an element is given and read as plain text: "<" and "&" come back as they went
  // in, with no escaping by the caller.
  EXPECT_STREQ(a->get_content().c_str(), "1 < 2 & \xc3\xa9");
  a->set_content_w(u"wide \u4e2d");
  EXPECT_TRUE(a->get_content_w().equal(u"wide \u4e2d"));

  vl_xml2_node* text = vl_xml2_create_node("t");
  // The node is made a text node before its content is set, and the content is then stored
  // escaped: "x&y" reads back as "x&amp;y". Serialising escapes it once more, to "x&amp;amp;y",
  // the same double form that wide attribute values have.
  text->set_is_text(1);
  EXPECT_TRUE(text->is_text());
  text->set_content("x&y");
  doc->get_root()->append_child(text);
  EXPECT_EQ(doc->get_root()->count_text_children(), 1);
  EXPECT_EQ(doc->get_root()->get_text_child(0), text);
  EXPECT_STREQ(text->get_content().c_str(), "x&amp;y");
  EXPECT_EQ(canonical(doc.get()), "<r><a>wide \xe4\xb8\xad</a>x&amp;amp;y</r>");
  text->set_is_text(0);
  EXPECT_FALSE(text->is_text());
}

TEST_F(xml2_test, namespaces_and_clone) {
  doc_ptr doc(vl_xml2_create_doc());
  vl_xml2_node* root = vl_xml2_create_node("root");
  doc->set_root(root);
  root->set_namespace("urn:a", "p");
  vl_xml2_node* child = vl_xml2_create_node("c");
  root->append_child(child);
  // The root of the same tree already declares the prefix, so c uses it without a declaration of
  // its own; the expected string has xmlns:p only once.
  child->copy_namespace(root);
  child->set_attribute("k", "v");
  EXPECT_EQ(canonical(doc.get()), "<p:root xmlns:p=\"urn:a\"><p:c k=\"v\"></p:c></p:root>");

  // Copied from a node of another document that goes first: the namespace
  // is declared on the node itself.
  node_ptr lone(vl_xml2_create_node("lone"));
  {
    doc_ptr other(vl_xml2_create_doc());
    vl_xml2_node* other_root = vl_xml2_create_node("o");
    other->set_root(other_root);
    other_root->set_namespace("urn:b", "q");
    // The namespace belongs to a node that is freed at the end of this block. Had lone kept a
    // reference to it instead of a declaration of its own, the serialising below would read freed
    // memory.
    lone->copy_namespace(other_root);
  }
  // release() passes ownership to the tree; with get() both the tree and the node_ptr would free
  // the node.
  root->append_child(lone.release());
  EXPECT_EQ(canonical(doc.get()),
            "<p:root xmlns:p=\"urn:a\"><p:c k=\"v\"></p:c><q:lone xmlns:q=\"urn:b\"></q:lone></p:root>");
  root->remove_children_named("lone");

  // The clone takes the children and attributes with it but belongs to no document and to no tree,
  // so the caller owns it. Changing an attribute in it must not show in the original.
  node_ptr copy(root->clone());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->document, nullptr);
  ASSERT_EQ(copy->get_child_count(), 1);
  EXPECT_EQ(attr(copy->get_child(0), "k"), "v");
  copy->get_child(0)->set_attribute("k", "changed");
  EXPECT_EQ(attr(child, "k"), "v");
}

// The child is appended while fresh has no document yet, so set_root has to set the document
// pointer through the whole subtree and not on the new root alone. The old root goes with its
// children, and pointers to them end there.
TEST_F(xml2_test, set_root_replaces_the_previous_root) {
  doc_ptr doc = parse("<old><kid/></old>");
  ASSERT_TRUE(doc);
  vl_xml2_node* fresh = vl_xml2_create_node("new");
  fresh->append_child(vl_xml2_create_node("k"));
  doc->set_root(fresh);
  EXPECT_TRUE(doc->is_modified());
  EXPECT_EQ(doc->get_root(), fresh);
  EXPECT_EQ(fresh->get_child(0)->document, doc.get());
  EXPECT_EQ(canonical(doc.get()), "<new><k></k></new>");
}

// Every libxml2 block lives in engine memory and is returned exactly once:
// the counting manager (with its size headers) would trip ASan on a block
// from another heap, and its live count must come back.
TEST_F(xml2_counted_test, every_block_goes_through_the_engine_and_is_freed) {
  // The engine sets libxml2 up at start; counted from before that set-up,
  // so its own blocks are among those that must come back.
  vl_xml2_cleanup_globals();
  const long baseline = memory->live_blocks;
  {
    doc_ptr doc = parse("<a x=\"1\"><b>text</b><c/></a>");
    ASSERT_TRUE(doc);
    // Shows that the parse really allocates through the counting manager. If libxml2 used another
    // heap, the final comparison would hold without proving anything.
    EXPECT_GT(memory->live_blocks, baseline + 5);
    vl_xml2_node* detached = doc->get_root()->detach_child_at(0);
    // A detached node is no longer freed with the document, so leaving this out would show as
    // blocks missing at the end.
    vl_delete(detached);
    doc->get_root()->append_child(vl_xml2_create_node("d"));
    vl_xml2_node* text = vl_xml2_create_node("t");
    text->set_is_text(1);
    text->set_content("x");
    doc->get_root()->append_child(text);
    node_ptr copy(doc->get_root()->clone());
  }
  {
    doc_ptr doc(vl_xml2_create_doc());
    vl_xml2_node* root = vl_xml2_create_node("r");
    doc->set_root(root);
    for (int i = 0; i < 10; ++i) {
      vl_xml2_node* n = vl_xml2_create_node("n");
      n->set_attribute_int("i", i);
      n->set_attribute_w("w", u"\"&");
      root->append_child(n);
    }
    // Replacing the root has to free the ten children with their attributes, and not only the node
    // at the top.
    doc->set_root(vl_xml2_create_node("r2"));
  }
  // The parse set up libxml2's shared state again. Its blocks are released before the comparison,
  // and only after both documents have gone, since destroying them still needs the library.
  vl_xml2_cleanup_globals();
  EXPECT_EQ(memory->live_blocks, baseline);
}

TEST_F(xml2_counted_test, parse_fails_cleanly_when_memory_runs_out) {
  const std::string text = "<a x=\"1\"><b>text</b><c><d/></c></a>";
  ASSERT_TRUE(parse(text));  // libxml2's own set-up is done before the limits start
  for (long limit = 0; limit < 400; limit += 3) {
    // The point of failure is an absolute number of allocations, so the current count is added.
    // The limit grows from 0 to 399 in steps of 3, and each of the 134 runs cuts the parse off a
    // little later, from its first allocation to well into the text.
    memory->fail_after = memory->allocations + limit;
    doc_ptr doc = parse(text);
    // Switched off before the result is examined or freed, so that only the parse itself runs
    // under the limit.
    memory->fail_after = -1;
    // A null document is a proper outcome, and so is a usable one once the limit exceeds what the
    // parse needs. What is not allowed is a crash or a document without its root.
    if (doc) {
      EXPECT_EQ(name_of(doc->get_root()), "a");
    }
  }
}

// Documents are destroyed on one thread while another parses: destruction
// must leave libxml2's process-wide state alone.
TEST_F(xml2_test, destroying_documents_while_another_thread_parses) {
  // The other thread only sets a flag, atomic because two threads touch it, and the expectation is
  // checked on the main thread after the join.
  std::atomic<bool> failed{false};
  std::thread parser([&] {
    for (int i = 0; i < 300; ++i) {
      doc_ptr doc = parse("<a><b x=\"1\">text</b><c/></a>");
      if (!doc || doc->get_root()->get_child_count() != 2) failed = true;
    }
  });
  for (int i = 0; i < 300; ++i) {
    // Each turn destroys two documents on this thread, one built by hand and one parsed, while the
    // other thread is likely to be in the middle of a parse. Releasing shared parser state along
    // with a document would break that parse.
    doc_ptr doc(vl_xml2_create_doc());
    vl_xml2_node* root = vl_xml2_create_node("r");
    doc->set_root(root);
    root->set_attribute("k", "v");
    doc_ptr parsed = parse("<z/>");
  }
  // Joined before the flag is read and before the fixture's teardown releases libxml2's shared
  // state, which must not happen while a parse is running.
  parser.join();
  EXPECT_FALSE(failed);
}

}  // namespace
