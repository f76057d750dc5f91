// The reader window's script run with real V8: a script given by the host
// runs in the current document as an external call and answers its result
// as text; a failed run or scripting switched off answers nothing.
#include <gtest/gtest.h>

// Before Qt: the writer's tables use the word "slots".
#include "engine/pdf/pdf_creator.h"

#include <QApplication>
#include <QCoreApplication>
#include <memory>

#include "app/viewer/vellum_reader.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/tests/doc_test_support.h"

namespace {

class WindowScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.IsValid());
    RF_StartApp(QStringLiteral("MORROW"), QStringLiteral("VellumReader"), home.Root() + QStringLiteral("/program"));
  }
  void TearDown() override {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    while (RF_GetApp()) RF_ReleaseApp();
  }
  RF_TestHome home;
};

QString RunIn(VellumReader& window, const char16_t* script) {
  const vl_widestring result = window.RunScript(vl_widestring(script));
  return QString::fromUtf16(result.c_str(), result.get_length());
}

TEST_F(WindowScriptTest, ScriptAnswersItsResultAsAnExternalCall) {
  TestForm form;
  form.AddField(0, "log", "/FT /Tx /DA (/Helv 10 Tf 0 g) /V ()");
  const QString path = home.Path(QStringLiteral("script.pdf"));
  ASSERT_TRUE(WriteFile(path, form.Build()));
  VellumReader window;
  // Nothing to run in: no document yet.
  EXPECT_EQ(RunIn(window, u"6 * 7"), QString());
  ASSERT_EQ(window.OpenFile(path, 0), 1);
  struct Case {
    const char16_t* script;
    const char* result;
  };
  const Case cases[] = {
      {u"6 * 7", "42"},
      // The external-call event of the Acrobat object model.
      {u"event.name + '/' + event.type", "Exec/External"},
      {u"this.getField('log').value = 'set'; this.getField('log').value", "set"},
      {u"var nothing = 1;", ""},
      {u"throw new Error('refused')", ""},
      {u"({ toString() { return 'text'; } })", "text"},
      {u"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RunIn(window, c.script), QString::fromUtf8(c.result)) << QString::fromUtf16(c.script).toStdString();
  RF_GetApp()->scriptsEnabled = 0;
  EXPECT_EQ(RunIn(window, u"6 * 7"), QString());
  RF_GetApp()->scriptsEnabled = 1;
}

}  // namespace
