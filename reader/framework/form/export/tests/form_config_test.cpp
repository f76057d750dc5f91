// The embedded form configuration: finding, indexing, merging, writing and
// saving back; the export names it gives the form XML; dictionary JSON.
#include <gtest/gtest.h>

#include "engine/pdf/pdf_creator.h"

#include <cstdio>
#include <memory>
#include <string>

#include "engine/base/vl_stream_memory.h"
#include "engine/pdf/pdf_embedded_files.h"
#include "engine/pdf/tests/parser_test_support.h"
#include "engine/pdf/vl_xml2.h"
#include "reader/framework/form/export/rf_form_config.h"
#include "reader/framework/form/export/rf_form_data_xml.h"

namespace {

std::string Str(const vl_bytestring& b) { return std::string(b.c_str(), size_t(b.get_length())); }
vl_widestring W(const std::string& s) { return vl_widestring::from_utf8(s.c_str(), int32_t(s.size())); }
std::string U8(const vl_widestring& w) { return Str(w.to_utf8()); }

// The sample holds a repeated dictionary name, where the later one has to win, a dictionary with
// an empty name, which must not be found, and one field entry with the attributes the form XML
// takes over.
const char* kConfig =
    "<?xml version=\"1.0\"?>\n<config><dict name=\"sex\"><word name=\"M\"/></dict>"
    "<dict name=\"sex\"><word name=\"F\"/></dict><dict name=\"\"/>"
    "<fields><field name=\"age\" exportName=\"AGE_YRS\" autoFill=\"7\" options=\"ages\"/></fields></config>";

// One page, a text field "age", and (when xml is given) an embedded file.
std::string Document(const std::string& fileName, const std::string& xml) {
  pdftest::builder b;
  const bool embed = !xml.empty();
  // The name tree is written only together with a file, so an empty xml gives a catalog without
  // any "Names" entry.
  b.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> " +
                  std::string(embed ? "/Names << /EmbeddedFiles << /Names [(cfg) 5 0 R] >> >>" : "") + " >>");
  b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>");
  b.object(3, "<< /Type /Page /Parent 2 0 R /Annots [4 0 R] >>");
  b.object(4, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (age) /Rect [0 0 50 20] /P 3 0 R >>");
  if (embed) {
    b.object(5, "<< /Type /Filespec /F (" + fileName + ") /UF (" + fileName + ") /EF << /F 6 0 R >> >>");
    b.stream_object(6, "/Type /EmbeddedFile", xml);
  }
  b.xref_table("/Root 1 0 R", 7);
  return b.file();
}

// The caller owns the result. The reader is gone when this returns, so the configuration has to
// hold everything it needs itself.
CRF_FormConfig* FromText(const std::string& xml) {
  vl_memory_streamreader reader(reinterpret_cast<const uint8_t*>(xml.data()), int32_t(xml.size()), false);
  return CRF_FormConfig::Parse(&reader);
}

// Gives the "name" attribute of the node's first child, not its text content. A null node, a node
// without children and a missing attribute all come out as an empty string.
std::string NodeText(vl_xml2_node* node) {
  vl_widestring value;
  if (node && node->get_child_count() > 0) node->get_child(0)->get_attribute_w("name", value);
  return U8(value);
}

// -1 marks a null node, which keeps it apart from a node with no such children.
int CountNamed(vl_xml2_node* node, const char* name) { return node ? node->count_children_named(name) : -1; }

class FormConfigTest : public vl_engine_test {
 protected:
  // Fixture members are destroyed only after TearDown has run, so the parser is released by hand
  // before the base class shuts down.
  void TearDown() override {
    opened.parser.reset();
    vl_engine_test::TearDown();
  }
  // The document belongs to the fixture's parser. The next Open replaces that parser, so a pointer
  // from an earlier call must not be used afterwards.
  pdf_document* Open(const std::string& bytes) {
    opened = pdftest::open_bytes(bytes);
    EXPECT_EQ(opened.code, 0);
    return opened.doc();
  }
  pdftest::opened opened;
};

TEST_F(FormConfigTest, LoadsOnlyTheExactFileName) {
  std::unique_ptr<CRF_FormConfig> config(CRF_FormConfig::Load(Open(Document("__tabula_config__.xml", kConfig))));
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(NodeText(config->FindDict(W("sex"))), "F");  // the later of two
  EXPECT_EQ(U8(config->GetFieldAttribute(W("age"), "exportName")), "AGE_YRS");
  EXPECT_EQ(config->FindDict(W("")), nullptr);
  // The file name differs in one capital letter. The argument is evaluated before reset deletes
  // the old configuration, which therefore outlives its document for a moment.
  config.reset(CRF_FormConfig::Load(Open(Document("__Tabula_config__.xml", kConfig))));
  EXPECT_EQ(config, nullptr);
  config.reset(CRF_FormConfig::Load(Open(Document("x", ""))));
  EXPECT_EQ(config, nullptr);
}

// The field is called "age" in the document; its exported name has to be the configured one, with
// autoFill and options carried along.
TEST_F(FormConfigTest, ExportUsesTheConfiguredNames) {
  const std::string xml = Str(BuildFormDataXml(Open(Document("__tabula_config__.xml", kConfig)), W("f.pdf")));
  EXPECT_NE(xml.find("autoFill=\"7\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("name=\"AGE_YRS\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("options=\"ages\""), std::string::npos) << xml;
}

// The target has two "sex" dictionaries and no "fields" element; the import brings both cases, a
// name that is already indexed and a container that must be created.
TEST_F(FormConfigTest, MergeReplacesIndexedNodesAndCreatesFields) {
  std::unique_ptr<CRF_FormConfig> mine(FromText("<config><dict name=\"sex\"><word name=\"M\"/></dict>"
                                                "<dict name=\"sex\"><word name=\"F\"/></dict></config>"));
  ASSERT_NE(mine, nullptr);
  std::unique_ptr<CRF_FormConfig> other(FromText(kConfig));
  ASSERT_NE(other, nullptr);
  vl_xml2_node* root = mine->GetXmlDocument()->get_root();
  EXPECT_EQ(root->find_first_child("fields"), nullptr);
  // The import also has an earlier "sex" and an unnamed dictionary. Neither is in its index, so
  // neither may be added: the count of 2 below checks that.
  ASSERT_TRUE(mine->Merge(*other));
  // The first "sex" stays, the indexed second is replaced by the import.
  EXPECT_EQ(CountNamed(root, "dict"), 2);
  EXPECT_EQ(NodeText(root->find_child("dict", 0)), "M");
  EXPECT_EQ(NodeText(root->find_child("dict", 1)), "F");
  // Compared by address: the index must lead to the node now in this tree, not to the one replaced
  // or to one in the other configuration.
  EXPECT_EQ(mine->FindDict(W("sex")), root->find_child("dict", 1));
  ASSERT_NE(root->find_first_child("fields"), nullptr);
  EXPECT_EQ(U8(mine->GetFieldAttribute(W("age"), "autoFill")), "7");
  EXPECT_TRUE(mine->IsModified());

  const std::string text = mine->Serialize();
  // Searching backwards from position 0 makes this a test for the start of the text; it fixes the
  // declaration, the line breaks and the indent of two spaces.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n  <dict", 0), 0u) << text;
}

TEST_F(FormConfigTest, SavingReplacesTheEmbeddedFile) {
  pdf_document* document = Open(Document("__tabula_config__.xml", kConfig));
  std::unique_ptr<CRF_FormConfig> config(CRF_FormConfig::Load(document));
  ASSERT_NE(config, nullptr);
  std::unique_ptr<CRF_FormConfig> other(FromText("<config><dict name=\"visit\"><word name=\"V1\"/></dict></config>"));
  ASSERT_TRUE(config->Merge(*other));
  ASSERT_TRUE(config->IsModified());
  ASSERT_TRUE(config->SaveToDocument(document));
  EXPECT_FALSE(config->IsModified());
  // One name after saving shows that the old entry was replaced and not joined by a second one.
  pdf_embedded_files files(document);
  pdf_name_list names;
  EXPECT_EQ(files.get_names(names), 1);

  const std::string path = pdftest::temp_path("config.pdf");
  {
    // The inner scope destroys the creator before the file is read back.
    pdf_creator creator(document);
    ASSERT_EQ(creator.create_to_file(path.c_str(), 0), 1);
  }
  // From here on the earlier document pointer is stale, while the merged configuration is still
  // serialized below and so must not depend on that document.
  std::unique_ptr<CRF_FormConfig> reloaded(CRF_FormConfig::Load(Open(pdftest::read_file(path))));
  ASSERT_NE(reloaded, nullptr);
  EXPECT_EQ(NodeText(reloaded->FindDict(W("visit"))), "V1");
  // The outside tools are optional; without them the reload above remains the check.
  if (pdftest::have_tool("qpdf")) {
    EXPECT_TRUE(pdftest::run("qpdf --check " + path + " >/dev/null").has_value());
  }
  if (pdftest::have_tool("pdfdetach")) {
    const auto list = pdftest::run("pdfdetach -list " + path);
    ASSERT_TRUE(list.has_value());
    EXPECT_NE(list->find("1 embedded files"), std::string::npos) << *list;
    const std::string out = pdftest::temp_path("detached.xml");
    ASSERT_TRUE(pdftest::run("pdfdetach -save 1 -o " + out + " " + path).has_value());
    // The extracted file must equal the serialized text byte for byte.
    EXPECT_EQ(pdftest::read_file(out), config->Serialize());
    std::remove(out.c_str());
  }
  std::remove(path.c_str());
}

// Nothing is merged or edited before the save, so saving has to write even a configuration nobody
// changed. The reload reads the same document in memory, without a trip through a file.
TEST_F(FormConfigTest, SavingIntoADocumentWithoutOneAddsIt) {
  pdf_document* document = Open(Document("", ""));
  std::unique_ptr<CRF_FormConfig> config(CRF_FormConfig::CreateEmpty());
  ASSERT_NE(config, nullptr);
  ASSERT_TRUE(config->SaveToDocument(document));
  std::unique_ptr<CRF_FormConfig> reloaded(CRF_FormConfig::Load(document));
  ASSERT_NE(reloaded, nullptr);
  EXPECT_EQ(Str(reloaded->GetXmlDocument()->get_root()->get_name()), "config");
}

TEST_F(FormConfigTest, HostileOrBrokenXml) {
  // An external entity is neither fetched nor expanded.
  const std::string hostile =
      "<?xml version=\"1.0\"?><!DOCTYPE config [<!ENTITY x SYSTEM \"http://127.0.0.1:9/x\">]>"
      "<config><dict name=\"a\"><word name=\"&amp;\">&x;</word></dict></config>";
  std::unique_ptr<CRF_FormConfig> config(FromText(hostile));
  ASSERT_NE(config, nullptr);
  // The reference is still a reference in the output, so it was neither dropped nor replaced by
  // content.
  EXPECT_NE(config->Serialize().find("&x;"), std::string::npos);

  // The external DTD does not exist, and parsing still succeeds: it is not needed to read the
  // configuration.
  std::unique_ptr<CRF_FormConfig> dtd(FromText("<?xml version=\"1.0\"?><!DOCTYPE config SYSTEM \"/nonexistent.dtd\"><config/>"));
  EXPECT_NE(dtd, nullptr);
  // Mismatched tags, empty input and a null reader each give null and no partly filled object.
  EXPECT_EQ(FromText("<config><dict></config>"), nullptr);
  EXPECT_EQ(FromText(""), nullptr);
  EXPECT_EQ(CRF_FormConfig::Parse(nullptr), nullptr);

  // A broken embedded configuration is no configuration, and the file stays.
  pdf_document* document = Open(Document("__tabula_config__.xml", "<config><oops></config>"));
  EXPECT_EQ(CRF_FormConfig::Load(document), nullptr);
  pdf_embedded_files files(document);
  pdf_name_list names;
  EXPECT_EQ(files.get_names(names), 1);
}

// The entry without a name and the bare 5 are skipped without failing the call, while the two
// "sex" entries gather under one key in input order.
TEST_F(FormConfigTest, DictionaryJson) {
  std::map<std::u16string, std::vector<std::u16string>> map;
  const char* text = "[{\"name\":\"sex\",\"item\":\"M\"},{\"name\":\"sex\",\"item\":\"F\"},{\"item\":\"only\"},5]";
  ASSERT_TRUE(ParseDictionaryJson(map, text, -1));
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map[u"sex"], (std::vector<std::u16string>{u"M", u"F"}));
  // The root must be an array. An object, a cut-off text, an empty text and a null pointer are
  // each refused.
  EXPECT_FALSE(ParseDictionaryJson(map, "{\"name\":\"x\",\"item\":\"y\"}", -1));
  EXPECT_FALSE(ParseDictionaryJson(map, "[{", -1));
  EXPECT_FALSE(ParseDictionaryJson(map, "", 0));
  EXPECT_FALSE(ParseDictionaryJson(map, nullptr, -1));
  EXPECT_TRUE(ParseDictionaryJson(map, "[]xyz", 2));  // the length bounds the text
  // Neither the refused calls nor the successful empty array cleared the map: results add up over
  // calls.
  EXPECT_EQ(map.size(), 1u);
}

}  // namespace
