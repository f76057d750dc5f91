// The Annot object over a reader annotation.
#include "engine/base/vl_memory.h"
#include "engine/form/pdf_annot_list.h"
#include "engine/pdf/pdf_object.h"
#include "reader/modules/JavaScript/js_annot.h"
#include "reader/modules/JavaScript/js_object.h"
#include "reader/modules/JavaScript/tests/js_test_support.h"

namespace {

// Checks the script object for an annotation against the dictionary it stands on. SetUp stacks a
// Widget dictionary, an engine annotation and a reader annotation, then binds the last to a script
// object stored as the global a. Tests change a from script and read the dictionary directly, or
// the other way round.
class AnnotTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    runtime = RuntimeOf(NewDocument());
    dict = vl_new<pdf_object_dictionary>();
    pdf_object_dictionary::set_at_name(dict, "Subtype", vl_bytestring::construct("Widget"));
    engineAnnot = std::make_unique<pdf_annot>(dict, nullptr);
    annot = std::make_unique<CRF_Annot>(engineAnnot.get(), nullptr);
    CJS_RuntimeScope scope(runtime);
    v8::Local<v8::Object> object = runtime->NewBoundObject(CJS_Annot::classId, false);
    static_cast<CJS_Annot*>(runtime->GetBoundObject(object))->SetAnnot(annot.get());
    runtime->PutObjectProperty(runtime->GetThisObject(), "a", object);
  }
  // Tears down in reverse order of construction, since each wrapper was built on a pointer to the
  // one below; the dictionary is destroyed by hand.
  void TearDown() override {
    annot.reset();
    engineAnnot.reset();
    pdf_object::destroy(dict);
    ScriptTest::TearDown();
  }
  // The script lands inside String(...), so it must be an expression, and a comma sequence needs
  // its own parentheses or String would convert just its first part.
  QString Run(const QString& script) { return Eval(runtime, "try { String(" + script + ") } catch (e) { 'throw:' + e }"); }
  int Flags() { return pdf_object_dictionary::get_integer(dict, "F"); }

  CJS_Runtime* runtime = nullptr;
  pdf_object_dictionary* dict = nullptr;
  std::unique_ptr<pdf_annot> engineAnnot;
  std::unique_ptr<CRF_Annot> annot;
};

TEST_F(AnnotTest, HiddenRewritesTheFlags) {
  EXPECT_EQ(Run("a.hidden"), "false");
  Run("a.hidden = true");
  EXPECT_EQ(Flags(), 35);
  Run("a.hidden = false");
  EXPECT_EQ(Flags(), 4);
  const struct {
    int before;
    const char* assign;
    const char* read;
    // Hiding turns 4 into 35 (1 + 2 + 32) and drops the print bit 4; showing does the reverse. The
    // unrelated bit 128 survives: 130 is 128 + 2 and becomes 128 + 4 = 132.
    int after;
  } rows[] = {{4, "true", "false", 35}, {39, "false", "true", 4}, {130, "false", "true", 132}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.before);
    pdf_object_dictionary::set_at_integer(dict, "F", row.before);
    EXPECT_EQ(Run("a.hidden"), row.read);
    Run(QStringLiteral("a.hidden = %1").arg(row.assign));
    EXPECT_EQ(Flags(), row.after);
  }
}

TEST_F(AnnotTest, NameTypeAndALostAnnotation) {
  EXPECT_EQ(Run("a.name"), "");
  EXPECT_EQ(Run("(a.name = 'Field note', a.name)"), "Field note");
  EXPECT_EQ(Run("(a.name = 'Visite \\u4e2d', a.name)"), "Visite \u4e2d");
  vl_bytestring stored = pdf_object_dictionary::get_string(dict, "NM");
  ASSERT_GE(stored.get_length(), 2);
  // 0xFE 0xFF is the byte order mark of big-endian UTF-16, needed because the name holds a
  // character outside Latin text.
  EXPECT_EQ(static_cast<unsigned char>(stored.c_str()[0]), 0xFE);
  EXPECT_EQ(static_cast<unsigned char>(stored.c_str()[1]), 0xFF);
  Run("a.name = ''");
  EXPECT_FALSE(pdf_object_dictionary::key_exist(dict, "NM"));
  EXPECT_EQ(Run("a.name"), "");
  EXPECT_EQ(Run("a.type"), "Widget");
  EXPECT_EQ(Run("(a.type = 'Link', 1)"), "throw:Annot.type: Cannot assign to readonly property.");
  // The script object outlives its annotation here: reads give undefined and writes are ignored,
  // yet assigning type still throws.
  annot.reset();
  EXPECT_EQ(Run("[a.hidden, a.name, a.type].map(String).join()"), "undefined,undefined,undefined");
  EXPECT_EQ(Run("(a.hidden = true, a.name = 'x', 'ok')"), "ok");
  EXPECT_EQ(Run("(a.type = 'Link', 1)"), "throw:Annot.type: Cannot assign to readonly property.");
}

}  // namespace
