// Document metadata: Info and XMP kept in step, the completion keys, and
// the packet written back to the document.
#include <initializer_list>
#include <memory>
#include <string>

#include "engine/base/vl_memory.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_interform_status.h"
#include "engine/pdf/pdf_lexer.h"
#include "engine/pdf/pdf_metadata.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "engine/pdf/vl_xml_element.h"
#include "engine/pdf/vl_xml_parser.h"
#include "parser_test_support.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

using metadata_test = vl_engine_test;

// Documents come from vl_new, so the smart pointer must hand them to vl_delete; the default
// deleter would pair the allocation with the wrong release.
struct document_deleter {
  void operator()(pdf_document* d) const { vl_delete(d); }
};
using document_ptr = std::unique_ptr<pdf_document, document_deleter>;

// Owns a tree from vl_xml_parse_buffer. The root goes back through vl_xml_element::release, not
// through a delete expression.
struct element_deleter {
  void operator()(vl_xml_element* e) const { vl_xml_element::release(e); }
};
using element_ptr = std::unique_ptr<vl_xml_element, element_deleter>;

// Namespace-aware readers compare this URI and treat the rdf prefix as a mere alias, so the
// packets that declare the prefix must bind it to exactly this text.
const char* const rdf_ns = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

// Wraps the body in one rdf:Description with the dc and xmp prefixes declared. The body is
// inserted as it is, so it must already be escaped XML, and another prefix such as pdf needs its
// own declaration through description_attrs.
std::string packet(const std::string& description_body, const std::string& description_attrs = "") {
  return std::string("<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>") +
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" + rdf_ns +
         "\"><rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" " +
         "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" " + description_attrs + ">" + description_body +
         "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

// Uses EXPECT because a fatal gtest assertion returns void and would not compile in a function
// that returns a value; after a failure the test therefore carries on with whatever came back.
document_ptr new_document() {
  document_ptr doc(vl_new<pdf_document>());
  EXPECT_TRUE(doc && doc->is_valid() && doc->create_new_doc());
  return doc;
}

// Registers a packet stream and points the catalog at it; its number.
uint32_t add_packet(pdf_document* doc, const std::string& text) {
  pdf_object_stream* stream = pdf_new_stream(nullptr, 0, pdf_new_dictionary());
  EXPECT_TRUE(pdf_object_stream::set_data(stream, reinterpret_cast<const uint8_t*>(text.data()),
                                          static_cast<int32_t>(text.size()), false));
  // The stream has to be registered first, since the catalog entry is a reference and needs the
  // object number.
  const uint32_t number = doc->add_indirect_object(stream);
  EXPECT_TRUE(pdf_object_dictionary::set_at_reference(doc->get_root(), "Metadata", doc, number));
  return number;
}

// Writes straight into the Info dictionary and bypasses pdf_metadata, which lets a test seed or
// disturb the stored state. A failed ASSERT leaves this helper but not the test that called it.
void set_info(pdf_document* doc, const char* key, std::u16string_view text) {
  ASSERT_TRUE(pdf_object_dictionary::set_at(doc->get_info(), key, pdf_object_string::create_from_unicode(text)));
}

// Reads the packet through the catalog entry, so the result is what the document holds and not
// what a live metadata object has in its own tree. Changes that have not been stored yet do not
// show here.
std::string packet_text(pdf_document* doc) {
  pdf_object* stream = pdf_object_dictionary::get_element_value(doc->get_root(), "Metadata");
  pdf_stream_acc data;
  data.load_all_data(stream);
  return std::string(reinterpret_cast<const char*>(data.get_data()), data.get_size());
}

// The narrow temporary lives until the return value has been built, so the pointer from c_str is
// still valid when std::string copies it.
std::string utf8(const vl_widestring& text) { return text.to_utf8().c_str(); }

// Keeps the length beside the text because an empty value and a missing one differ in the length:
// 0 against -1.
struct read_result {
  int32_t length;
  std::string text;
};

read_result read(const pdf_metadata& metadata, const char* key) {
  // The marker text shows whether a failed read leaves its output alone; starting from an empty
  // string, a read that cleared the output would go unnoticed.
  vl_widestring text(vl_widestring_view(u"untouched"));
  const int32_t length = metadata.get_string(key, text);
  return {length, utf8(text)};
}

// A key, the length get_string answers and the text it leaves (a -1 read
// leaves the text untouched).
struct read_case {
  const char* key;
  int32_t length;
  const char* text;
};

// Runs through the rows with EXPECT, so one wrong key does not hide the rows after it; the key
// streamed into the message tells which row failed.
void expect_reads(const pdf_metadata& metadata, std::initializer_list<read_case> cases) {
  for (const read_case& c : cases) {
    const read_result r = read(metadata, c.key);
    EXPECT_EQ(r.length, c.length) << c.key;
    // For a row with a negative length the row's own text is ignored and the marker from read is
    // expected instead.
    EXPECT_EQ(r.text, c.length >= 0 ? c.text : "untouched") << c.key;
  }
}

// Without xmllint on the machine this answers true, so the tests that call it still run and merely
// lose the well-formedness check.
bool passes_xmllint(const std::string& text) {
  if (!pdftest::have_tool("xmllint")) return true;
  const std::string path = pdftest::temp_path("h11_packet.xml");
  pdftest::write_file(path, text);
  // xmllint exits 0 on namespace errors: any message counts as a failure.
  const std::optional<std::string> messages = pdftest::run("xmllint --noout '" + path + "' 2>&1");
  // With --noout a clean run prints nothing, and 2>&1 brings the error stream into the captured
  // text. A run that gives no result at all counts as a failure too.
  const bool ok = messages.has_value() && messages->empty();
  std::remove(path.c_str());
  return ok;
}

// The packet holds one property for each shape the reader meets: an Alt, a Seq, a Bag, plain text
// where an Alt is expected, and a simple property with an escaped character.
TEST_F(metadata_test, reads_prefer_info_and_fall_back_to_xmp) {
  document_ptr doc = new_document();
  add_packet(doc.get(), packet("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">XMP title</rdf:li></rdf:Alt></dc:title>"
                               "<dc:creator><rdf:Seq><rdf:li>XMP author</rdf:li></rdf:Seq></dc:creator>"
                               "<dc:subject><rdf:Bag><rdf:li>k1</rdf:li><rdf:li>k2</rdf:li></rdf:Bag></dc:subject>"
                               "<dc:description>plain, not in an Alt</dc:description>"
                               "<xmp:CreatorTool>tool &amp; co</xmp:CreatorTool>"));
  set_info(doc.get(), "Title", u"Info title");
  // Present but empty is still an answer: the read below expects length 0, where a key found in
  // neither store gives -1.
  set_info(doc.get(), "Subject", u"");
  // A value held by reference is followed.
  pdf_object_string* producer = pdf_object_string::create_from_unicode(u"referenced");
  // The string becomes an indirect object so that Info can hold a reference to it in place of the
  // value itself.
  const uint32_t producer_number = doc->add_indirect_object(producer);
  ASSERT_TRUE(
      pdf_object_dictionary::set_at_reference(doc->get_info(), "Producer", doc.get(), producer_number));

  pdf_metadata metadata;
  metadata.load_from_document(doc.get());
  // The lengths count decoded characters. The entity in the CreatorTool value is one character
  // once read, so "tool & co" answers 9.
  expect_reads(metadata, {
                             read_case{"Title", 10, "Info title"},     // Info wins over a differing XMP title
                             read_case{"Subject", 0, ""},              // an empty Info string
                             read_case{"Author", 10, "XMP author"},    // XMP: rdf:Seq / rdf:li
                             read_case{"Keywords", 0, ""},             // a bag: the first child is no content
                             read_case{"Creator", 9, "tool & co"},     // plain XMP property
                             read_case{"Producer", 10, "referenced"},  // Info reference followed
                             read_case{"ModDate", -1, "untouched"},    // in neither store
                             read_case{"Unmapped", -1, "untouched"},
                         });
  vl_widestring text;
  // get_xmp_value goes past Info: the same document answers "Info title" for Title, but here the 9
  // characters of the packet's own title come back.
  EXPECT_EQ(metadata.get_xmp_value("dc:title", text), 9);
  EXPECT_EQ(utf8(text), "XMP title");
  // Shapes that are not there give -1: dc:description without rdf:Alt.
  EXPECT_EQ(metadata.get_xmp_value("dc:description", text), -1);
  // Info does have a Producer, yet the packet has no such property, so the XMP read must not
  // borrow the Info value.
  EXPECT_EQ(metadata.get_xmp_value("pdf:Producer", text), -1);
}

// Keys without a fixed XMP counterpart are looked up by local name, whatever prefix the packet
// gave them and whether they are written as an element or as an attribute.
TEST_F(metadata_test, unmapped_keys_read_the_custom_xmp_property) {
  document_ptr doc = new_document();
  // Two Descriptions: custom keys as elements and as attribute shorthand,
  // in namespaces of the writer's choosing.
  const std::string text =
      std::string("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"") + rdf_ns +
      "\"><rdf:Description rdf:about=\"\" xmlns:pdfx=\"http://ns.adobe.com/pdfx/1.3/\" pdfx:sequence=\"4\">"
      "<pdfx:VISITNUM>7</pdfx:VISITNUM><pdfx:fill_rule></pdfx:fill_rule></rdf:Description>"
      "<rdf:Description rdf:about=\"\" xmlns:crf=\"urn:example:crf\" crf:form_type=\"AE\">"
      "<crf:VISITNUM>later</crf:VISITNUM></rdf:Description></rdf:RDF></x:xmpmeta>";
  add_packet(doc.get(), text);
  // The packet also has sequence, as an attribute with the value 4, so the key exists in both
  // stores with different texts.
  set_info(doc.get(), "sequence", u"from Info");
  pdf_metadata metadata;
  metadata.load_from_document(doc.get());
  // VISITNUM occurs in both Descriptions. Length 1 with "7" proves the first was taken, since the
  // second would give "later" with length 5.
  expect_reads(metadata, {
                             read_case{"VISITNUM", 1, "7"},          // element; the first Description wins
                             read_case{"form_type", 2, "AE"},        // attribute of a later Description
                             read_case{"fill_rule", 0, ""},          // present but empty
                             read_case{"sequence", 9, "from Info"},  // Info still wins
                             read_case{"about", -1, "untouched"},    // RDF's own attribute is no key
                             read_case{"pdfx", -1, "untouched"},     // nor a namespace declaration
                             read_case{"missing", -1, "untouched"},
                         });
}

// Runs through a document without a packet, text that is no XML, a packet without an RDF element,
// and one whose Description lacks the rdf prefix. All of them must read as missing and none may
// fail on load.
TEST_F(metadata_test, absent_or_unparsable_packets_read_as_nothing) {
  for (const char* text : {"", "not xml", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>",
                           "<rdf:RDF><Description><dc:title>t</dc:title></Description></rdf:RDF>"}) {
    document_ptr doc = new_document();
    // A text with no characters adds no stream, which leaves the catalog without a Metadata entry.
    if (*text) add_packet(doc.get(), text);
    pdf_metadata metadata;
    metadata.load_from_document(doc.get());
    vl_widestring value;
    EXPECT_EQ(metadata.get_string("Title", value), -1) << text;
    EXPECT_EQ(metadata.get_xmp_value("dc:title", value), -1) << text;
  }
}

TEST_F(metadata_test, first_write_builds_the_skeleton_and_destruction_stores_it) {
  document_ptr doc = new_document();
  // Taken before the first write, so that the number of the new packet stream can be predicted
  // further down.
  const uint32_t last_before = doc->get_last_objnum();
  {
    // The inner scope matters: the packet is written back by the destructor, so the checks on the
    // stored stream have to stand after the closing brace.
    pdf_metadata metadata;
    metadata.load_from_document(doc.get());
    // The two stores spell dates differently, so set_string takes the Info text and the XMP text
    // separately; the read that follows gets the Info form back.
    metadata.set_string("ModDate", u"D:20240102030405+01'00'", u"2024-01-02T03:04:05+01:00");
    EXPECT_EQ(read(metadata, "ModDate").text, "D:20240102030405+01'00'");
    ASSERT_NE(metadata.model->root, nullptr);
    const vl_xml_element* description = metadata.model->rdf->get_element("rdf", "Description", 0);
    ASSERT_NE(description, nullptr);
    // With these prefixes declared on the Description itself, properties placed inside it can use
    // them without declarations of their own.
    for (const char* prefix : {"dc", "xmp", "pdf", "xmpMM"}) {
      vl_widestring ns;
      EXPECT_TRUE(description->get_attr_value("xmlns", prefix, ns)) << prefix;
    }
    vl_widestring value;
    // The count is 10 for the date, 1 for the T, 8 for the time and 6 for the zone offset, which
    // makes 25.
    EXPECT_EQ(metadata.get_xmp_value("xmp:ModifyDate", value), 25);
    EXPECT_EQ(pdf_object_dictionary::get_element(doc->get_root(), "Metadata"), nullptr);  // not before destruction
  }
  // get_element hands out the raw entry, so the test can see that the catalog holds a reference
  // and not the stream directly.
  pdf_object* ref = pdf_object_dictionary::get_element(doc->get_root(), "Metadata");
  ASSERT_NE(pdf_as_reference(ref), nullptr);
  pdf_object_stream* stream = pdf_as_stream(pdf_object::get_direct(ref));
  ASSERT_NE(stream, nullptr);
  // The packet took the very next number, so storing it registered no other object before it.
  EXPECT_EQ(stream->objnum, last_before + 1);
  EXPECT_EQ(stream->modified, 1);
  // "Length" and the names of the catalog's packet.
  EXPECT_EQ(pdf_object_dictionary::get_count(stream->dict), 3);
  const pdf_object* type = pdf_object_dictionary::get_element(stream->dict, "Type");
  const pdf_object* subtype = pdf_object_dictionary::get_element(stream->dict, "Subtype");
  // The object type is checked as well as the text, because comparing the text alone would not
  // prove that these entries are PDF names.
  ASSERT_TRUE(type && type->type == pdf_type_name && subtype && subtype->type == pdf_type_name);
  EXPECT_EQ(pdf_object::get_string(type), "Metadata");
  EXPECT_EQ(pdf_object::get_string(subtype), "XML");
  const std::string text = packet_text(doc.get());
  // Searching backwards from position 0 can match only there, so this is a prefix test: the stored
  // text opens directly with the x:xmpmeta element.
  EXPECT_EQ(text.rfind("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">", 0), 0u) << text;
  EXPECT_NE(text.find("<xmp:ModifyDate>2024-01-02T03:04:05+01:00</xmp:ModifyDate>"), std::string::npos);
  // The test does not set this date; the metadata object adds it when storing. Its value depends
  // on the clock, so the tag is looked for here and the length is checked after reading back.
  EXPECT_NE(text.find("<xmp:MetadataDate>"), std::string::npos);
  EXPECT_TRUE(passes_xmllint(text)) << text;

  // Read back by a new metadata object.
  pdf_metadata again;
  again.load_from_document(doc.get());
  vl_widestring value;
  EXPECT_EQ(again.get_xmp_value("xmp:ModifyDate", value), 25);
  EXPECT_EQ(again.get_xmp_value("xmp:MetadataDate", value), 25);  // yyyy-mm-ddThh:mm:ss+hh:mm
}

// Writes the title twice by different routes. The second write has to replace the item left by the
// first, not add another li or another Alt beside it.
TEST_F(metadata_test, repeated_title_writes_leave_one_alt_with_one_item) {
  document_ptr doc = new_document();
  {
    pdf_metadata metadata;
    metadata.load_from_document(doc.get());
    metadata.set_xmp_value("dc:title", u"first");
    // The markup characters must be escaped in the stored packet and the accented letter encoded,
    // or the packet would not parse back to the same text.
    metadata.set_string("Title", u"info", u"last <&> \u00e9");
    metadata.set_string("Author", u"a", u"creator");
  }
  const std::string text = packet_text(doc.get());
  EXPECT_TRUE(passes_xmllint(text)) << text;
  // The stored text is parsed again so that the structure is checked on the tree, independent of
  // how the packet was spelled.
  element_ptr root(vl_xml_parse_buffer(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size())));
  ASSERT_TRUE(root);
  const vl_xml_element* title =
      root->get_element("rdf", "RDF", 0)->get_element("rdf", "Description", 0)->get_element("dc", "title", 0);
  ASSERT_NE(title, nullptr);
  ASSERT_EQ(title->count_elements("rdf", "Alt"), 1);
  const vl_xml_element* alt = title->get_element("rdf", "Alt", 0);
  ASSERT_EQ(alt->count_elements("rdf", "li"), 1);
  const vl_xml_element* li = alt->get_element("rdf", "li", 0);
  vl_widestring value;
  EXPECT_TRUE(li->get_attr_value("xml", "lang", value));
  EXPECT_EQ(utf8(value), "x-default");
  li->get_content(value);
  // The markup characters come back unescaped, and U+00E9 arrives as its two UTF-8 bytes, C3 A9.
  EXPECT_EQ(utf8(value), "last <&> \xc3\xa9");
  // An author is an ordered list, so its item sits in a Seq where the title has an Alt; the item
  // carries the x-default language as well.
  EXPECT_NE(text.find("<rdf:Seq><rdf:li xml:lang=\"x-default\">creator</rdf:li>"), std::string::npos) << text;
}

// Guards against needless saves: loading and reading a packet, or changing Info alone, must not
// mark the stream or take a new object number.
TEST_F(metadata_test, reading_alone_writes_nothing) {
  document_ptr doc = new_document();
  const std::string original = packet("<dc:title><rdf:Alt><rdf:li>t</rdf:li></rdf:Alt></dc:title>");
  const uint32_t number = add_packet(doc.get(), original);
  pdf_object* before = doc->get_registered_object(number);
  // Cleared by hand after the set-up, so a mark found at the end can only come from the metadata
  // object.
  before->modified = 0;
  const uint32_t last = doc->get_last_objnum();
  {
    pdf_metadata metadata;
    metadata.load_from_document(doc.get());
    EXPECT_EQ(read(metadata, "Title").text, "t");
    metadata.set_info_text("Title", u"Info only");  // no XMP change
  }
  // The same pointer under the same number shows that the stream was not swapped for a fresh one
  // with equal content.
  EXPECT_EQ(doc->get_registered_object(number), before);
  EXPECT_EQ(before->modified, 0);
  EXPECT_EQ(doc->get_last_objnum(), last);
  // The comparison is byte for byte, so even an equivalent packet written with another spelling
  // would fail.
  EXPECT_EQ(packet_text(doc.get()), original);
}

TEST_F(metadata_test, replaced_packet_keeps_its_number_and_is_marked) {
  document_ptr doc = new_document();
  const uint32_t number =
      add_packet(doc.get(), packet("<dc:format>application/pdf</dc:format><xmp:Rating>3</xmp:Rating>"));
  doc->get_registered_object(number)->modified = 0;  // as when read from a file
  const uint32_t last = doc->get_last_objnum();
  {
    pdf_metadata metadata;
    metadata.load_from_document(doc.get());
    metadata.set_xmp_value("xmp:Rating", u"5");
  }
  pdf_object_reference* ref = pdf_as_reference(pdf_object_dictionary::get_element(doc->get_root(), "Metadata"));
  ASSERT_NE(ref, nullptr);
  // By keeping the number, the catalog's existing reference stays right and the catalog itself
  // does not have to change.
  EXPECT_EQ(ref->ref_objnum, number);
  // The object is looked up again by number because the store may have put another object in its
  // place.
  pdf_object* stream = doc->get_registered_object(number);
  ASSERT_NE(pdf_as_stream(stream), nullptr);
  EXPECT_EQ(stream->modified, 1);
  EXPECT_EQ(doc->get_last_objnum(), last);
  const std::string text = packet_text(doc.get());
  EXPECT_NE(text.find("<xmp:Rating>5</xmp:Rating>"), std::string::npos) << text;
  // A property that was not touched has to survive the rewrite of the whole packet.
  EXPECT_NE(text.find("<dc:format>application/pdf</dc:format>"), std::string::npos) << text;
  EXPECT_TRUE(passes_xmllint(text)) << text;
}

// A loaded packet that lacks the RDF element, the Description, or the
// declaration of a prefix still takes the property, and stays well-formed.
TEST_F(metadata_test, missing_rdf_parts_are_built) {
  // The inputs lack, in turn, any content, an RDF element beside an unrelated child, a Description
  // inside the RDF element, and the dc and pdf declarations. The last one also has no x:xmpmeta
  // wrapper.
  for (const std::string& original : {
           std::string("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>"),
           std::string("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><other/></x:xmpmeta>"),
           std::string("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"") + rdf_ns +
               "\"></rdf:RDF></x:xmpmeta>",
           std::string("<rdf:RDF xmlns:rdf=\"") + rdf_ns + "\"><rdf:Description rdf:about=\"\"/></rdf:RDF>",
       }) {
    document_ptr doc = new_document();
    add_packet(doc.get(), original);
    {
      pdf_metadata metadata;
      metadata.load_from_document(doc.get());
      metadata.set_string("Title", u"Info", u"The title");
      metadata.set_string("Producer", u"Info", u"The producer");
      vl_widestring value;
      // The new property is readable at once from the tree, before anything is stored; "The title"
      // has 9 characters.
      EXPECT_EQ(metadata.get_xmp_value("dc:title", value), 9) << original;
    }
    const std::string text = packet_text(doc.get());
    EXPECT_NE(text.find("The title"), std::string::npos) << text;
    EXPECT_NE(text.find("<pdf:Producer>The producer</pdf:Producer>"), std::string::npos) << text;
    // This is the check that catches a property written under an undeclared prefix, which a plain
    // text search would not notice.
    EXPECT_TRUE(passes_xmllint(text)) << original << "\n" << text;
  }
}

// Writes over four starting states of an Info key: a direct string, a reference, a number, and no
// entry at all.
TEST_F(metadata_test, info_writes) {
  document_ptr doc = new_document();
  pdf_object_dictionary* info = doc->get_info();
  set_info(doc.get(), "Title", u"old");
  // The address is kept so that the test can tell a string changed in place from one replaced by a
  // new object.
  pdf_object* title = pdf_object_dictionary::get_element(info, "Title");
  pdf_object_string* target = pdf_object_string::create_from_unicode(u"shared");
  const uint32_t target_number = doc->add_indirect_object(target);
  ASSERT_TRUE(pdf_object_dictionary::set_at_reference(info, "Author", doc.get(), target_number));
  ASSERT_TRUE(pdf_object_dictionary::set_at_integer(info, "Subject", 5));
  // Resets the mark left by the set-up, so the 1 expected below is the work of set_info_text.
  info->modified = 0;

  pdf_metadata metadata;
  metadata.load_from_document(doc.get());
  metadata.set_info_text("Title", u"new \u4e2d");
  EXPECT_EQ(pdf_object_dictionary::get_element(info, "Title"), title);  // replaced in place
  EXPECT_EQ(info->modified, 1);
  EXPECT_EQ(read(metadata, "Title").text, "new \xe4\xb8\xad");
  metadata.set_info_text("Author", u"direct");  // a reference gives way to a direct string
  EXPECT_NE(pdf_as_string(pdf_object_dictionary::get_element(info, "Author")), nullptr);
  // The former target stays registered with its text unchanged, since other entries of a document
  // may refer to the same object.
  EXPECT_EQ(doc->get_registered_object(target_number), target);
  EXPECT_EQ(utf8(pdf_object::get_unicode_text(target)), "shared");
  // The entry was the integer 5; writing text must give a string, not fail on the other type.
  metadata.set_info_text("Subject", u"text");
  EXPECT_EQ(read(metadata, "Subject").text, "text");
  metadata.set_info_text("Fresh", u"added");
  EXPECT_EQ(read(metadata, "Fresh").text, "added");
}

TEST_F(metadata_test, without_info_reads_fall_through_and_writes_do_nothing) {
  pdf_document* bare = vl_new<pdf_document>();
  document_ptr doc(bare);
  ASSERT_TRUE(doc->create_new_doc());
  // Declared after the document and so destroyed before it. This order is needed because the
  // destructor stores the XMP title set below into that document.
  pdf_metadata metadata;
  metadata.load_from_document(doc.get());
  // The document itself still has its Info dictionary, which lets the next check prove that the
  // write did not reach it by another way.
  metadata.info = nullptr;  // as for a document without Info
  metadata.set_info_text("Title", u"x");
  EXPECT_EQ(pdf_object_dictionary::get_element(doc->get_info(), "Title"), nullptr);
  // Without Info, the XMP half of the write still takes place, and the read falls through to it.
  metadata.set_string("Title", u"x", u"xmp");
  EXPECT_EQ(read(metadata, "Title").text, "xmp");

  pdf_metadata unloaded;  // no document: XMP writes do nothing either
  unloaded.set_xmp_value("dc:title", u"x");
  // The model exists even when nothing was loaded, but the refused write must not have started a
  // tree in it.
  EXPECT_EQ(unloaded.model->root, nullptr);
}

// Stands in for a form with two settable answers, so each refusal of update_complete_status can be
// provoked separately.
class test_form final : public pdf_interform_status {
 public:
  bool complete = false;
  pdf_document* document = nullptr;
  bool are_fields_complete() override { return complete; }
  pdf_document* get_document() override { return document; }
};

TEST_F(metadata_test, completion_keys) {
  document_ptr doc = new_document();
  pdf_metadata metadata;
  metadata.load_from_document(doc.get());
  test_form form;
  EXPECT_EQ(metadata.update_complete_status(nullptr, u"D:1"), 0);
  form.complete = true;
  EXPECT_EQ(metadata.update_complete_status(&form, u"D:1"), 0);  // no document
  // Neither refused call may leave a status behind, so the key still reads as missing.
  EXPECT_EQ(read(metadata, "CompleteStatus").length, -1);
  form.document = doc.get();

  struct step {
    bool complete;
    const char16_t* date;
    const char* status;
    const char* stored_date;
  };
  // The steps build on each other. The second finds status 1 and keeps the date of the first; the
  // third writes 0 and empties the date; only then does the fourth store a new date.
  for (const step& s : {step{true, u"D:20240101", "1", "D:20240101"},
                        step{true, u"D:20250505", "1", "D:20240101"},  // the first date stays
                        step{false, u"D:20250506", "0", ""},
                        step{true, u"D:20250507", "1", "D:20250507"}}) {
    form.complete = s.complete;
    (void)metadata.update_complete_status(&form, s.date);
    EXPECT_EQ(read(metadata, "CompleteStatus").text, s.status);
    EXPECT_EQ(read(metadata, "CompleteDate").text, s.stored_date);
  }
  // "1" followed by anything is not 1.
  set_info(doc.get(), "CompleteStatus", u"1 ");
  form.complete = true;
  // The stored status has a trailing space and does not count as complete, so the form is
  // completed afresh: the status becomes a clean 1 and D:2026 replaces D:20250507.
  EXPECT_EQ(metadata.update_complete_status(&form, u"D:2026"), 1);
  EXPECT_EQ(read(metadata, "CompleteStatus").text, "1");
  EXPECT_EQ(read(metadata, "CompleteDate").text, "D:2026");
  EXPECT_EQ(metadata.model->modified, 0);  // Info only: no XMP counterpart
}

TEST_F(metadata_test, hostile_packets_load_without_crashing) {
  std::string deep = "<x:xmpmeta><rdf:RDF><rdf:Description>";
  // None of these 100000 elements is closed. A parser or a destructor that recursed once per level
  // could exhaust the stack here.
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  // The character number is far beyond what 64 bits hold, so converting it must cope with
  // overflow.
  deep += "&#99999999999999999999999999999;";
  document_ptr doc = new_document();
  add_packet(doc.get(), deep);
  pdf_metadata metadata;
  metadata.load_from_document(doc.get());
  vl_widestring value;
  EXPECT_EQ(metadata.get_xmp_value("dc:title", value), -1);
  // After such a packet the metadata object must still accept a write and read it back; "t"
  // answers length 1.
  metadata.set_xmp_value("dc:title", u"t");
  EXPECT_EQ(metadata.get_xmp_value("dc:title", value), 1);
}

// The save oracle: a file with a numbered packet, the packet replaced, and
// every object carrying a modified mark appended as an incremental update
// (what the writer's incremental save writes); pdfinfo must show the new
// packet.
TEST_F(metadata_test, incremental_update_carries_the_new_packet) {
  pdftest::builder b;
  // Object 4 is the packet; its number must survive the update, because the catalog is not written
  // again.
  b.object(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  b.stream_object(4, "/Type /Metadata /Subtype /XML",
                  packet("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Old packet</rdf:li></rdf:Alt></dc:title>"));
  b.object(5, "<< /Title (Info title) >>");
  b.xref_table("/Root 1 0 R /Info 5 0 R");

  pdftest::opened file = pdftest::open_bytes(b.file());
  ASSERT_EQ(file.code, 0);
  pdf_document* doc = file.doc();
  {
    pdf_metadata metadata;
    metadata.load_from_document(doc);
    vl_widestring value;
    ASSERT_EQ(metadata.get_xmp_value("dc:title", value), 10);
    metadata.set_xmp_value("dc:title", u"New packet");
  }
  int appended = 0;
  // Numbering starts at 1, as object 0 is the head of the free list in a PDF cross-reference
  // table. The upper bound is inclusive.
  for (uint32_t n = 1; n <= doc->get_last_objnum(); ++n) {
    pdf_object* object = doc->get_registered_object(n);
    if (!object || !object->modified) continue;
    pdf_object_stream* stream = pdf_as_stream(object);
    ASSERT_NE(stream, nullptr) << "only the packet changed, object " << n;
    // The bytes are copied straight from data_buffer further down, which requires the stream to
    // hold its data in memory.
    ASSERT_TRUE(stream->is_memory_based());
    // The packet's own dictionary entries go out as written (the length is the builder's).
    std::string entries;
    // The variable is both cursor and end mark: get_next moves it on, and 0 ends the walk, also at
    // once for an empty dictionary.
    for (int32_t at = pdf_object_dictionary::get_start_position(stream->dict); at;) {
      vl_bytestring_view key;
      pdf_object* value = nullptr;
      pdf_object_dictionary::get_next(stream->dict, at, key, value);
      const std::string name(key.data(), size_t(key.get_length()));
      if (name == "Length") continue;
      vl_binary_buf text;
      pdf_write_object_text(text, value);
      entries += "/" + name + " " + std::string(reinterpret_cast<const char*>(text.data), text.size) + " ";
    }
    // Written under its old number, the object becomes a second definition of object 4 in the same
    // file.
    b.stream_object(int(n), entries, std::string(reinterpret_cast<const char*>(stream->data_buffer),
                                                 size_t(stream->data_length)));
    ++appended;
  }
  EXPECT_EQ(appended, 1);
  // A second table follows the first, and PDF readers start from the latest one, so the new
  // definition of object 4 takes precedence.
  b.xref_table("/Root 1 0 R /Info 5 0 R");
  const std::string saved = b.file();
  // The text is found in the raw file bytes, so this check needs no external tool.
  EXPECT_NE(saved.find("New packet"), std::string::npos);

  VL_REQUIRE_TOOL("pdfinfo");
  const std::string path = pdftest::temp_path("h11_metadata.pdf");
  pdftest::write_file(path, saved);
  std::optional<std::string> shown = pdftest::run("pdfinfo -meta '" + path + "' 2>/dev/null");
  std::remove(path.c_str());
  ASSERT_TRUE(shown.has_value());
  EXPECT_NE(shown->find("New packet"), std::string::npos) << *shown;
  // The first definition of object 4 was written to the file as well, so this shows that the
  // reader follows the newer table.
  EXPECT_EQ(shown->find("Old packet"), std::string::npos) << *shown;

  // The rewritten packet is still named as the catalog's metadata.
  VL_REQUIRE_TOOL("qpdf");
  pdftest::write_file(path, saved);
  std::optional<std::string> json = pdftest::run("qpdf --json --json-key=qpdf '" + path + "' 2>/dev/null");
  std::remove(path.c_str());
  ASSERT_TRUE(json.has_value()) << path;
  const size_t packet = json->find("\"obj:4 0 R\"");
  ASSERT_NE(packet, std::string::npos) << *json;
  // Cuts out the part that belongs to object 4. If no further object follows, find answers npos
  // and the huge length is clamped by substr to the end of the text.
  const std::string packetJson = json->substr(packet, json->find("\"obj:", packet + 1) - packet);
  EXPECT_NE(packetJson.find("\"/Type\": \"/Metadata\""), std::string::npos) << packetJson;
  EXPECT_NE(packetJson.find("\"/Subtype\": \"/XML\""), std::string::npos) << packetJson;
}

}  // namespace
