// The document's form configuration through its interactive form: loaded
// once from the embedded file, an empty one for a designer's document.
#include <gtest/gtest.h>

#include "engine/pdf/vl_xml2.h"
#include "reader/framework/form/export/rf_form_config.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/tests/doc_test_support.h"

namespace {

// With empty XML the embedded file objects are still added, but the catalog gets no name entry
// that leads to them, so the document counts as having no configuration.
std::string WithConfig(const std::string& xml) {
  TestForm form;
  form.AddField(0, "age", "/FT /Tx");
  // The length covers the XML alone, without the line breaks around it.
  const int file = form.pdf.Add("<< /Type /EmbeddedFile /Length " + std::to_string(xml.size()) + " >>\nstream\n" +
                                xml + "\nendstream");
  const int spec =
      form.pdf.Add("<< /Type /Filespec /F (__tabula_config__.xml) /EF << /F " + std::to_string(file) + " 0 R >> >>");
  return form.Build(xml.empty() ? std::string()
                                : "/Names << /EmbeddedFiles << /Names [(c) " + std::to_string(spec) + " 0 R] >> >>");
}

class InterFormConfigTest : public ReaderTestBase {
 protected:
  void SetUp() override {
    ReaderTestBase::SetUp();
    reader = std::make_unique<RecordingReader>();
  }
  void TearDown() override {
    // The reader is released before the base class cleans up, as it was created after the base's
    // SetUp.
    reader.reset();
    ReaderTestBase::TearDown();
  }
  CRF_Document* Open(const std::string& bytes, const QString& name) {
    const QString path = Path(name);
    EXPECT_TRUE(WriteFile(path, bytes));
    return reader->OpenDocument(Wide(path), 0);
  }
  std::unique_ptr<RecordingReader> reader;
};

TEST_F(InterFormConfigTest, LoadedOnceOrEmptyForTheDesigner) {
  CRF_Document* document = Open(WithConfig("<config><dict name=\"sex\"/></config>"), "with.pdf");
  ASSERT_NE(document, nullptr);
  CRF_InterForm* form = document->GetInterForm(1);
  ASSERT_NE(form, nullptr);
  CRF_FormConfig* config = form->GetFormConfig();
  ASSERT_NE(config, nullptr);
  EXPECT_NE(config->FindDict(vl_widestring::from_utf8("sex")), nullptr);
  // Comparing pointers shows that the second call returns the very object of the first, not an
  // equal one loaded anew.
  EXPECT_EQ(form->GetFormConfig(), config);

  CRF_Document* plain = Open(WithConfig(""), "without.pdf");
  ASSERT_NE(plain, nullptr);
  // An ordinary document without the embedded file gets null, so callers must check the result.
  EXPECT_EQ(plain->GetInterForm(1)->GetFormConfig(), nullptr);

  CRF_Document* template_ = Open(WithConfig(""), "template.pdf");
  ASSERT_NE(template_, nullptr);
  // The flag has to be set before the configuration is first asked for, since it decides between
  // null and a new empty one. The file is otherwise built just like the plain document above.
  template_->designer = 1;
  CRF_FormConfig* created = template_->GetInterForm(1)->GetFormConfig();
  ASSERT_NE(created, nullptr);
  // The created configuration is not wholly blank: its XML already has a root element named
  // "config", the same name as in the embedded example.
  EXPECT_EQ(std::string(created->GetXmlDocument()->get_root()->get_name().c_str()), "config");
}

}  // namespace
