// The engine's own XML reader, element tree and writer.
#include <string>
#include <vector>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/pdf/vl_xml_element.h"
#include "engine/pdf/vl_xml_parser.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

// Trees go back through vl_xml_element::release, which frees the root with all its children and
// attributes, so pointers got from get_element or get_child_element are borrowed and end with the
// root.
struct element_deleter {
  void operator()(vl_xml_element* e) const { vl_xml_element::release(e); }
};
using element_ptr = std::unique_ptr<vl_xml_element, element_deleter>;

// A null result means the parser found no element, so callers check the pointer before using it.
// An empty string arrives as a valid pointer with length 0, which is a different case from the
// null buffer tested further down.
element_ptr parse(const std::string& text) {
  return element_ptr(vl_xml_parse_buffer(reinterpret_cast<const uint8_t*>(text.data()),
                                         static_cast<int32_t>(text.size())));
}

// The text is copied with its length, not up to a terminator, so a U+0000 inside it survives and
// can be compared.
std::u16string content_of(const vl_xml_element* element) {
  vl_widestring text;
  element->get_content(text);
  return std::u16string(text.view().to_std());
}

// Serialises the tree and joins whatever went to the writer with whatever stayed in the buffer.
// Pass a fresh writer: its whole content is copied, including anything written earlier.
std::string written(const vl_xml_element* element, vli_stream_writer* writer = nullptr) {
  vl_binary_buf buffer;
  EXPECT_TRUE(vl_xml_element::write_to(buffer, element, writer));
  std::string out;
  // The writer's bytes come first because the buffer holds just the end of the output that was not
  // yet passed on.
  if (writer) out.assign(reinterpret_cast<const char*>(writer->get_buffer()), static_cast<size_t>(writer->get_size()));
  out.append(reinterpret_cast<const char*>(buffer.data), buffer.size);
  return out;
}

// A short notation of a tree: name[attr=value]{children}, content in quotes.
std::string shape(const vl_xml_element* element) {
  std::string out = element->prefix.is_empty() ? "" : std::string(element->prefix.c_str()) + ":";
  out += element->tag.c_str();
  // The attribute map pointer may be null, so it is tested before counting.
  if (element->attributes) {
    for (int32_t i = 0; i < element->attributes->get_count(); ++i) {
      const vl_xml_attr_entry* a = element->attributes->get_at(i);
      out += "[" + std::string(a->prefix.is_empty() ? "" : std::string(a->prefix.c_str()) + ":") + a->name.c_str() +
             "=" + vl_widestring(a->value).to_utf8().c_str() + "]";
    }
  }
  // An element without children prints no braces, so "<r/>" and "<r></r>" have the same shape.
  if (element->get_child_count() == 0) return out;
  out += "{";
  for (int32_t i = 0; i < element->get_child_count(); ++i) {
    if (i) out += ",";
    // A null content pointer is what tells an element child from a text child at the same index.
    if (const vl_xml_content* c = element->get_child_content(i))
      out += "'" + std::string(c->text.to_utf8().c_str()) + "'";
    else
      out += shape(element->get_child_element(i));
  }
  return out + "}";
}

using xml_test = vl_engine_test;
using xml_counted_test = vl_counted_engine_test;

struct shape_case {
  const char* input;
  const char* expected;
};

class xml_shape_test : public xml_test, public ::testing::WithParamInterface<shape_case> {};

TEST_P(xml_shape_test, parses_to) {
  element_ptr root = parse(GetParam().input);
  ASSERT_TRUE(root) << GetParam().input;
  EXPECT_EQ(shape(root.get()), GetParam().expected) << GetParam().input;
}

// Several rows differ by what happens to text already read. A comment or a CDATA section drops the
// text before it, so "a<!--c-->b" leaves 'b' and "a<![CDATA[<x>]]>" leaves nothing, while a
// processing instruction lets it go on, so "a<?pi x?>b" gives 'ab'.
INSTANTIATE_TEST_SUITE_P(
    cases, xml_shape_test,
    ::testing::Values(
        // leading blanks skipped, trailing ones trimmed, references decoded
        shape_case{"<r>  A &amp; B  </r>", "r{'A & B'}"},
        shape_case{"<r v=\"x&#x41;&#66;\"/>", "r[v=xAB]"},
        // '<' and '>' are plain bytes inside a value
        shape_case{"<r v=\"a<b>c\" w='\"'/>", "r[v=a<b>c][w=\"]"},
        // an upper-case X reads as decimal: 41 = U+0029
        shape_case{"<r v='&#X41;'/>", "r[v=)]"},
        // an unquoted value is empty and its text becomes the next name
        shape_case{"<r x=abc=\"2\"/>", "r[x=][abc=2]"},
        shape_case{"<r x=abc>t</r>", "r[x=]{'t'}"},
        shape_case{"<r><!-- c -->b</r>", "r{'b'}"},
        shape_case{"<r>a<!--c-->b</r>", "r{'b'}"},
        shape_case{"<r>a<?pi x?>b</r>", "r{'ab'}"},
        shape_case{"<r>a<![CDATA[<x>]]></r>", "r"},
        // "--->" does not close a comment: the third hyphen resets the match
        shape_case{"<r><!-- a ---> b --><c/></r>", "r{c}"},
        shape_case{"<?xml version=\"1.0\"?><!-- x --><a:b c:d=\"1\" e=\"2\"><x:y/>t<z/>u</a:b>",
                   "a:b[c:d=1][e=2]{x:y,'t',z,'u'}"},
        // a repeated attribute keeps its place and takes the last value
        shape_case{"<r a=\"1\" b=\"2\" a=\"3\"/>", "r[a=3][b=2]"},
        // a:b:c keeps the last prefix
        shape_case{"<a:b:c/>", "b:c"},
        // end tags are not matched; an unterminated element ends with the data
        shape_case{"<r><a>x</b>y</r>", "r{a{'x'},'y'}"},
        shape_case{"<r><a>text", "r{a{'text'}}"},
        shape_case{"<r>\xc3\xa9&lt;&gt;&apos;&quot;</r>", "r{'\xc3\xa9<>'\"'}"},
        shape_case{"<r a=\"1\" junk>t</r>", "r[a=1]{'t'}"}));

TEST_F(xml_test, unknown_entities_and_unterminated_references) {
  element_ptr root = parse("<r>a&foo;b</r>");
  ASSERT_TRUE(root);
  // An unknown entity turns into one U+0000 between the letters. The explicit length 3 is needed
  // because the literal would otherwise end at the zero.
  EXPECT_EQ(content_of(root.get()), std::u16string(u"a\0b", 3));
  // With no semicolon the reference takes in " b c" and the end tag too, so the root ends with the
  // data and its text is 'a' plus one U+0000.
  root = parse("<r>a&amp b c</r>");  // no ';' later: the rest is the name
  ASSERT_TRUE(root);
  EXPECT_EQ(content_of(root.get()), std::u16string(u"a\0", 2));
}

TEST_F(xml_test, no_result_for_inputs_without_a_start_tag) {
  for (const char* text : {"", "   ", "no markup", "</r>", "<r x=\"1\" ?>", "<!-- only -->", "<>"}) {
    EXPECT_FALSE(parse(text)) << text;
  }
  // A null buffer with a positive length must give null and not be read.
  EXPECT_EQ(vl_xml_parse_buffer(nullptr, 5), nullptr);
}

TEST_F(xml_test, hostile_nesting_and_references_are_bounded) {
  const int depth = 100000;
  std::string deep = "<r>";
  // The quoted "/>" must be read as part of the value. Taken as the end of an empty element, it
  // would upset the count of open levels.
  for (int i = 0; i < depth; ++i) deep += "<a k=\"/>\">";
  // The "</a>" in this comment must not count as an end tag, or the skipped levels would close one
  // too early and <z/> would land in the wrong place.
  deep += "<!-- </a> -->";
  for (int i = 0; i < depth; ++i) deep += "</a>";
  deep += "<z/></r>";
  element_ptr root = parse(deep);
  ASSERT_TRUE(root);
  int levels = 0;
  // Walks down through the first "a" of each level. The root is counted as well, hence the limit
  // of max_nesting_depth plus one.
  for (const vl_xml_element* e = root.get(); e; e = e->get_element("", "a", 0)) ++levels;
  EXPECT_LE(levels, vl_xml_parser::max_nesting_depth + 1);
  // Guards against passing trivially by dropping all nested elements.
  EXPECT_GT(levels, 10);
  // The skipped subtree is consumed exactly: the sibling after it is found.
  EXPECT_NE(root->get_element("", "z", 0), nullptr);

  // Both numbers are far too large for 32 or 64 bits, one in decimal and one in hexadecimal. Each
  // must become a single U+FFFD, not a wrapped value that happens to look like a character.
  root = parse("<r a=\"&#123456789012345678901234567890;\" b=\"&#x123456789abcdef0123456789abcdef;\"/>");
  ASSERT_TRUE(root);
  vl_widestring value;
  ASSERT_TRUE(root->get_attr_value("", "a", value));
  EXPECT_TRUE(value.equal(u"\uFFFD"));
  ASSERT_TRUE(root->get_attr_value("", "b", value));
  EXPECT_TRUE(value.equal(u"\uFFFD"));

  // Above U+FFFF: a surrogate pair, in text and in values.
  root = parse("<r v=\"&#x1F600;\">&#128512;!</r>");
  // 128512 is 0x1F600, so the value and the text name the same character in two notations, stored
  // as the two units D83D DE00.
  ASSERT_TRUE(root);
  ASSERT_TRUE(root->get_attr_value("", "v", value));
  EXPECT_TRUE(value.equal(u"\U0001F600"));
  EXPECT_EQ(content_of(root.get()), u"\U0001F600!");
}

TEST_F(xml_test, truncated_inputs_never_crash) {
  const std::string text =
      "<?xml version=\"1.0\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description rdf:about=\"\" "
      "a='&#x41;&lt;'><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">T &amp; U</rdf:li></rdf:Alt>"
      "</dc:title><!-- c --><![CDATA[d]]><?p q?></rdf:Description></rdf:RDF></x:xmpmeta>";
  element_ptr whole = parse(text);
  ASSERT_TRUE(whole);
  // The comment, the CDATA section and the processing instruction after dc:title leave no child
  // behind. The empty rdf:about stays as an attribute with an empty value, and "&#x41;&lt;" reads
  // as "A<".
  EXPECT_EQ(shape(whole.get()),
            "x:xmpmeta[xmlns:x=adobe:ns:meta/]{rdf:RDF{rdf:Description[rdf:about=][a=A<]{dc:title{rdf:Alt{"
            "rdf:li[xml:lang=x-default]{'T & U'}}}}}}");
  // Cuts the text at each length from 0 to one byte short, so that every construct in it ends
  // early somewhere.
  for (size_t n = 0; n < text.size(); ++n) {
    element_ptr root = parse(text.substr(0, n));
    // Null is a valid outcome for a cut before the first tag is usable; if there is a root, it
    // must at least have a name.
    if (root) {
      EXPECT_FALSE(root->tag.is_empty());
    }
  }
}

TEST_F(xml_test, lookups) {
  element_ptr root = parse(
      "<rdf:RDF><rdf:Description about=\"1\"/><x:Description/><Description/><dc:title xml:lang=\"en\"/></rdf:RDF>");
  ASSERT_TRUE(root);
  // Indexes outside the matches, here -1 and further down 3 of 3, give null.
  EXPECT_EQ(root->get_element("", "Description", -1), nullptr);
  vl_xml_element* first = root->get_element("", "Description", 0);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->prefix.equal("rdf"));
  EXPECT_EQ(first->parent, root.get());
  // An empty or null prefix matches any prefix, so the rdf, x and unprefixed elements all count. A
  // given prefix must match exactly, which leaves one for "x".
  EXPECT_EQ(root->count_elements("", "Description"), 3);
  EXPECT_EQ(root->count_elements(nullptr, "Description"), 3);
  EXPECT_EQ(root->count_elements("x", "Description"), 1);
  // The index counts matches in document order under the given prefix: the first "x" match is the
  // second one when any prefix will do.
  EXPECT_EQ(root->get_element("x", "Description", 0), root->get_element("", "Description", 1));
  EXPECT_EQ(root->get_element("", "Description", 3), nullptr);
  EXPECT_EQ(root->get_element_by_qname("dc:title"), root->get_element("dc", "title", 0));
  // A name without a colon searches under any prefix, so "title" finds dc:title.
  EXPECT_EQ(root->get_element_by_qname("title"), root->get_element("", "title", 0));
  vl_widestring value;
  EXPECT_TRUE(root->get_element_by_qname("dc:title")->get_attr_value("", "lang", value));
  EXPECT_TRUE(value.equal(u"en"));
  EXPECT_FALSE(root->get_element_by_qname("dc:title")->get_attr_value("dc", "lang", value));
  EXPECT_FALSE(root->get_attr_value("", "any", value));

  vl_xml_attr_map map;
  ASSERT_TRUE(map.set_at("xml", "lang", u"en"));
  ASSERT_TRUE(map.set_at("", "lang", u"de"));  // an empty prefix replaces under any prefix
  ASSERT_TRUE(map.set_at("other", "lang", u"fr"));
  ASSERT_EQ(map.get_count(), 2);
  EXPECT_TRUE(map.get_at(0)->value.equal(u"de"));
  EXPECT_TRUE(map.get_at(1)->prefix.equal("other"));

  // A name without a colon leaves the prefix argument as it was, so a caller that reuses the
  // variable must clear it first.
  vl_bytestring prefix("kept");
  vl_bytestring tag;
  vl_xml_split_qname("plain", prefix, tag);
  EXPECT_TRUE(prefix.equal("kept"));
  EXPECT_TRUE(tag.equal("plain"));
  // The split is at the first colon, giving "a" and "b:c". The parser treats the same name
  // differently: "<a:b:c/>" has prefix "b" and tag "c".
  vl_xml_split_qname("a:b:c", prefix, tag);
  EXPECT_TRUE(prefix.equal("a"));
  EXPECT_TRUE(tag.equal("b:c"));
}

TEST_F(xml_test, editing_children) {
  element_ptr root(vl_xml_element::create("x:root"));
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->prefix.equal("x"));
  ASSERT_TRUE(root->add_child_content(u"one"));
  ASSERT_TRUE(root->add_child_element(vl_xml_element::create("", "kid")));
  ASSERT_TRUE(root->add_child_content(u"two"));
  ASSERT_TRUE(root->set_attribute("a:k", u"v"));
  EXPECT_EQ(shape(root.get()), "x:root[a:k=v]{'one',kid,'two'}");
  // With three children the valid indexes are 0 to 2, so 3 and -1 must change nothing. Removing
  // index 1 then takes out "kid", and the two texts stay separate children.
  root->remove_child(3);
  root->remove_child(-1);
  root->remove_child(1);
  EXPECT_EQ(shape(root.get()), "x:root[a:k=v]{'one','two'}");
  root->remove_children();
  EXPECT_EQ(root->get_child_count(), 0);
  EXPECT_EQ(content_of(root.get()), u"");
}

TEST_F(xml_test, writer_format) {
  element_ptr root(vl_xml_element::create("", "r"));
  // In a value the double quote, '<' and '&' are escaped, while '>' and the apostrophe pass
  // unchanged and U+00E9 is written as its two UTF-8 bytes.
  root->set_attribute("p:a", u"\"<&>'\u00e9");
  vl_xml_element* text = vl_xml_element::create("", "t");
  // A blank at the start or straight after another blank is written as a reference, since the
  // parser would skip a plain leading one. Thus " a  b" becomes "&#x20;a &#x20;b", with the first
  // inner blank left plain.
  text->add_child_content(u" a  b");
  root->add_child_element(text);
  vl_xml_element* lines = vl_xml_element::create("", "l");
  lines->add_child_content(u"x\ny\u0001\U0001F600");
  root->add_child_element(lines);
  root->add_child_element(vl_xml_element::create("n", "e"));
  EXPECT_EQ(written(root.get()),
            "<r p:a=\"&quot;&lt;&amp;>'\xc3\xa9\">"
            "<t>&#x20;a &#x20;b</t>\r\n"
            "<l>x&#x0A;y&#x01;\xf0\x9f\x98\x80</l>\r\n"
            "<n:e/>\r\n"
            "</r>\r\n");
  // In content the double quote stays plain, unlike in a value. Both leading blanks are escaped.
  EXPECT_STREQ(vl_xml_escape_content(u"  <&>\"").c_str(), "&#x20;&#x20;&lt;&amp;>\"");

  // Through a writer: the same bytes, the buffer holding only the tail.
  vl_memory_streamwriter sink;
  EXPECT_EQ(written(root.get(), &sink), written(root.get()));
  // Without this the comparison would also hold if everything had stayed in the buffer and the
  // writer had received nothing.
  EXPECT_GT(sink.get_size(), 0);
}

TEST_F(xml_test, written_text_reads_back) {
  const std::string text =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description a=\"q&quot;&amp;&lt;\">"
      "<dc:title>&#x20;lead and\ttab  inner &#x0A;</dc:title><e/></rdf:Description></rdf:RDF></x:xmpmeta>";
  element_ptr first = parse(text);
  ASSERT_TRUE(first);
  const std::string once = written(first.get());
  element_ptr second = parse(once);
  ASSERT_TRUE(second);
  // The line breaks the writer adds after elements must not come back as text children, or the two
  // shapes would differ.
  EXPECT_EQ(shape(second.get()), shape(first.get()));
  // Writing the tree that was read back must give identical bytes, so repeated saving does not
  // make the text grow.
  EXPECT_EQ(written(second.get()), once);
}

TEST_F(xml_test, datastream_blocks_and_parsing_across_them) {
  std::string bytes(70000, ' ');
  pdf_simple_memory_reader stream(reinterpret_cast<const uint8_t*>(bytes.data()), 70000);
  vl_xml_datastream_acc acc(&stream);
  std::vector<int32_t> sizes;
  // The argument false moves on to the next block; true, used below, starts again at offset 0 even
  // after the end was reached.
  while (acc.read_next_block(false)) {
    sizes.push_back(acc.get_block_size());
    EXPECT_EQ(acc.get_position(), acc.get_block_offset() + acc.get_block_size());
  }
  // 70000 bytes are two full blocks of 32768 and a rest of 4464.
  EXPECT_EQ(sizes, (std::vector<int32_t>{32768, 32768, 4464}));
  EXPECT_TRUE(acc.is_eof());
  ASSERT_TRUE(acc.read_next_block(true));
  EXPECT_EQ(acc.get_block_offset(), 0);
  EXPECT_EQ(acc.read_block(nullptr, 4), 0);

  // A document whose names, references and comments straddle block edges
  // parses the same from blocks as from one buffer.
  std::string doc = "<root>";
  // More than 100000 bytes need four blocks. The items grow as the number gains digits, which
  // shifts where names and references fall against the block edges.
  for (int i = 0; doc.size() < 100000; ++i) {
    doc += "<item n=\"" + std::to_string(i) + "&amp;&#x41;\">t" + std::to_string(i) + " &lt;</item><!-- c -->";
  }
  doc += "</root>";
  element_ptr whole = parse(doc);
  ASSERT_TRUE(whole);
  // Declared before the parser, so the reader is destroyed after the parser that draws its blocks
  // from it.
  pdf_simple_memory_reader doc_stream(reinterpret_cast<const uint8_t*>(doc.data()),
                                      static_cast<int32_t>(doc.size()));
  vl_xml_parser parser;
  ASSERT_TRUE(parser.init(vl_new<vl_xml_datastream_acc>(&doc_stream)));
  element_ptr blocks(parser.parse_element(nullptr, false));
  ASSERT_TRUE(blocks);
  EXPECT_EQ(written(blocks.get()), written(whole.get()));
  // Makes sure that the equality above compared two full trees and not two that both stopped
  // early.
  EXPECT_GT(whole->get_child_count(), 1000);
}

TEST_F(xml_test, byte_classes) {
  EXPECT_EQ(vl_xml_byte_class(' '), vl_xml_class_space);
  EXPECT_EQ(vl_xml_byte_class(0xFF), vl_xml_class_space);
  EXPECT_EQ(vl_xml_byte_class(':'), vl_xml_class_name_start);
  EXPECT_EQ(vl_xml_byte_class('-'), vl_xml_class_name_char);
  // The hexadecimal class is spread over two bits: 0x20 for '7', 0x60 for 'F' and 0x40 for 'b'.
  // Test the masked value against zero, not against the whole mask.
  EXPECT_EQ(vl_xml_byte_class('7'), vl_xml_class_digit | vl_xml_class_name_char | 0x20);
  EXPECT_EQ(vl_xml_byte_class('F') & vl_xml_class_hex, 0x60);
  EXPECT_EQ(vl_xml_byte_class('b') & vl_xml_class_hex, 0x40);
  // High bytes are not all alike: 0x80 may start a name, while 0xFF counts as a space.
  EXPECT_EQ(vl_xml_byte_class(0x80), vl_xml_class_letter | vl_xml_class_name_start | vl_xml_class_name_char);
  EXPECT_EQ(vl_xml_byte_class('<'), 0);
}

TEST_F(xml_counted_test, release_frees_the_whole_tree) {
  const long baseline = memory->live_blocks;
  {
    // The inner scope ends before the second count, so the deleter has released the tree by then.
    element_ptr root = parse("<a x=\"1\" y=\"2\"><b>t<c/>u</b><d/>v</a>");
    ASSERT_TRUE(root);
    EXPECT_GT(memory->live_blocks, baseline);
    vl_xml_element* extra = vl_xml_element::create("p", "q");
    extra->set_attribute("k", u"v");
    extra->add_child_content(u"w");
    // The added element belongs to the tree from here on. The test does not release it itself, and
    // the final count shows that its attribute and text are freed with the root.
    root->add_child_element(extra);
  }
  EXPECT_EQ(memory->live_blocks, baseline);
}

TEST_F(xml_counted_test, memory_failures_give_partial_trees_or_null) {
  const std::string text = "<a x=\"1\" y=\"2\"><b>t<c/>u</b><d/>v</a>";
  for (long limit = 0; limit < 60; ++limit) {
    const long baseline = memory->live_blocks;
    // fail_after is measured against the running total of allocations, so the limit is added to
    // the count so far. Each round lets one more allocation succeed than the last.
    memory->fail_after = memory->allocations + limit;
    element_ptr root = parse(text);
    // Failing is switched off before the tree is released and the counts are compared.
    memory->fail_after = -1;
    // The reset must come before the comparison, because the pointer would otherwise keep the tree
    // until the end of the loop body.
    root.reset();
    EXPECT_EQ(memory->live_blocks, baseline) << limit;
  }
}

}  // namespace
