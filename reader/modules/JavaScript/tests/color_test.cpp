// Colour arrays, conversions between colour kinds and the color object.
#include "reader/modules/JavaScript/tests/js_test_support.h"

namespace {

// Keeps one runtime for the length of a test, so what one expression assigns is still there for
// the next one.
class ColorTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    runtime = RuntimeOf(NewDocument());
  }
  QString Run(const QString& script) {
    // A normal result comes back as JSON, so arrays compare as text and strings carry quotes; a
    // thrown error skips JSON.stringify and comes back bare. The script is pasted in as an
    // argument, so a comma expression needs its own parentheses or its second part would be taken
    // as the replacer.
    return Eval(runtime, "try { JSON.stringify(" + script + ") } catch (e) { 'throw:' + e }");
  }
  CJS_Runtime* runtime = nullptr;
};

TEST_F(ColorTest, ConversionsAsTheTableGivesThem) {
  // Expected values worked out by hand in single precision; 0.3 and 0.59
  // style weights as Math.fround gives them in node.
  const struct {
    const char* call;
    const char* expected;
  } rows[] = {
      {"color.convert(['RGB', 1, 0.5, 0], 'CMYK')", "[\"CMYK\",0,0.5,1,0]"},
      {"color.convert(['RGB', 0.5, 0.5, 0.75], 'CMYK')", "[\"CMYK\",0.5,0.5,0.25,0.25]"},
      {"color.convert(['CMYK', 0.5, 0, 0, 0.5], 'RGB')", "[\"RGB\",0,0.5,0.5]"},
      {"color.convert(['CMYK', 0, 0, 0, 0.5], 'G')", "[\"G\",0.5]"},
      {"color.convert(['G', 0.25], 'CMYK')", "[\"CMYK\",0,0,0,0.75]"},
      {"color.convert(['G', 0.25], 'RGB')", "[\"RGB\",0.25,0.25,0.25]"},
      {"color.convert(['RGB', 1, 0, 0], 'G')", "[\"G\",0.30000001192092896]"},
      {"color.convert(['G', 1.5], 'RGB')", "[\"RGB\",0,0,0]"},
      {"color.convert(['G', 1.5], 'G')", "[\"G\",1.5]"},
      {"color.convert(['G', 1.5], 'CMYK')", "[\"CMYK\",0,0,0,0]"},
      {"color.convert(['T'], 'RGB')", "[\"T\"]"},
      {"color.convert(['RGB', 0, 0, 0], 'rgb')", "[\"T\"]"},
      {"color.convert(['RGB', 0.2, 0.4, 0.6], 'T')", "[\"T\"]"},
      {"color.convert(['RGB', 1], 'RGB')", "[\"RGB\",1,0,0]"},
      {"color.convert(['CMYK'], 'CMYK')", "[\"CMYK\",0,0,0,0]"},
      {"color.convert(['X', 1], 'G')", "[\"T\"]"},
      {"color.convert([], 'G')", "[\"T\"]"},
      {"color.convert(['RGB', NaN, 0, 0], 'G')", "[\"G\",0]"},
      {"color.convert(['CMYK', 0.8, 0.8, 0.8, 0.5], 'RGB')", "[\"RGB\",0,0,0]"},
      {"color.equal(['G', 0], ['RGB', 0, 0, 0])", "true"},
      {"color.equal(['T'], ['G', 0])", "false"},
      {"color.equal(['RGB', 1, 0, 0], ['CMYK', 0, 1, 1, 0])", "true"},
      {"color.equal(['G', 0.5], ['G', 0.50005])", "true"},
      {"color.equal(['G', 0.5], ['G', 0.5002])", "false"},
      {"color.convert(['RGB', 0])", "\"throw:color.convert: Incorrect number of parameters passed to function.\""},
      {"color.convert('RGB', 'G')", "\"throw:color.convert: Incorrect parameter type.\""},
      {"color.equal(['G', 0], 'x')", "\"throw:color.equal: Incorrect parameter type.\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.call);
    QString result = Run(row.call);
    // The table writes thrown texts as quoted JSON strings, while Run returns them without quotes,
    // so the quotes are added before comparing.
    if (result.startsWith("throw:")) result = "\"" + result + "\"";
    EXPECT_EQ(result, row.expected);
  }
}

TEST_F(ColorTest, NamedColoursPerRuntime) {
  EXPECT_EQ(Run("[color.transparent, color.black, color.white, color.red, color.green, color.blue, color.cyan, "
                "color.magenta, color.yellow, color.dkGray, color.gray, color.ltGray]"),
            "[[\"T\"],[\"G\",0],[\"G\",1],[\"RGB\",1,0,0],[\"RGB\",0,1,0],[\"RGB\",0,0,1],[\"CMYK\",1,0,0,0],"
            "[\"CMYK\",0,1,0,0],[\"CMYK\",0,0,1,0],[\"G\",0.25],[\"G\",0.5],[\"G\",0.75]]");
  EXPECT_EQ(Run("(color.red = ['G', 0.5], color.red)"), "[\"G\",0.5]");
  // The refused assignment must leave the grey set just before in place, which the next read
  // confirms.
  EXPECT_EQ(Eval(runtime, "try { color.red = 'red'; 'set' } catch (e) { e }"), "color.red: Incorrect parameter type.");
  EXPECT_EQ(Run("color.red"), "[\"G\",0.5]");
  // The changed red belongs to the first runtime; a runtime of a second document must still start
  // with the default.
  CJS_Runtime* fresh = RuntimeOf(NewDocument());
  EXPECT_EQ(Eval(fresh, "JSON.stringify(color.red)"), "[\"RGB\",1,0,0]");
}

}  // namespace
