// The test-script hook: its parser and errors, and its commands run in a
// probe program (a window of recording widgets) as a process, checked by
// what the widgets received; and that a release build holds none of it.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

#include "app/offline/startup/tests/started_process.h"
#include "app/testhook/vl_test_script.h"

namespace {

// A ceiling for a probe's waits, not a pause: the failing scripts pass it to Finish too and still
// have to be over within 20 s.
constexpr int kProcessMs = 120000;

// ---- the parser

struct BadLine {
  // Becomes the last part of the test's name, so it must be unique among the rows and hold only
  // letters, digits and underscores.
  const char* name;
  const char* script;
  // The whole message, compared for equality. The program's name that precedes it on standard
  // error is checked by the failing scripts further down.
  const char* error;
};
// GoogleTest finds this overload through the argument's type; without it a failing row would be
// printed as the raw bytes of three pointers.
void PrintTo(const BadLine& c, std::ostream* os) { *os << c.name; }

class ParseErrorTest : public ::testing::TestWithParam<BadLine> {};

TEST_P(ParseErrorTest, NamesTheLineAndTheFault) {
  QList<VL_TestScript::Line> lines;
  QString error;
  // Only the result and the message are checked; what a failed parse leaves in `lines` is open.
  EXPECT_FALSE(VL_TestScript::Parse(QString::fromUtf8(GetParam().script), lines, error));
  EXPECT_EQ(error.toStdString(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Script, ParseErrorTest,
    ::testing::Values(
        BadLine{"unknown_command", "# c\n\nfrobnicate #x", "line 3: unknown command \"frobnicate\""},
        BadLine{"missing_argument", "wait", "line 1: \"wait\" takes 1 argument(s), 0 given"},
        BadLine{"extra_argument", "clipboard now", "line 1: \"clipboard\" takes 0 argument(s), 1 given"},
        BadLine{"range_of_arguments", "drag #p 1 2 3", "line 1: \"drag\" takes 5 to 7 arguments, 4 given"},
        BadLine{"bad_selector", "click okButton", "line 1: bad selector \"okButton\" (parts \"#name\", \"@Class\" or "
                                                  "\"=text\" joined by \">\")"},
        BadLine{"empty_selector_part", "wait #a>", "line 1: bad selector \"#a>\" (parts \"#name\", \"@Class\" or "
                                                   "\"=text\" joined by \">\")"},
        BadLine{"unclosed_quote", "print \"no end", "line 1: unclosed quote"},
        BadLine{"bad_escape", "print \"a\\n\"", "line 1: a backslash in quotes takes only \\\" or \\\\"},
        BadLine{"text_after_quote", "print \"a\"b", "line 1: text right after a closing quote"},
        BadLine{"quote_inside", "print a\"b", "line 1: a quote inside an unquoted argument"},
        BadLine{"unknown_key", "key #p Nokey", "line 1: unknown key \"Nokey\""},
        BadLine{"unknown_modifier", "key #p Hyper+A", "line 1: unknown key \"Hyper+A\""},
        BadLine{"modifier_alone", "key #p Ctrl", "line 1: unknown key \"Ctrl\""},
        BadLine{"two_keys", "key #p A,B", "line 1: unknown key \"A,B\""},
        BadLine{"bad_timeout", "timeout soon", "line 1: a time-out is 1 to 600000 ms"},
        BadLine{"zero_timeout", "timeout 0", "line 1: a time-out is 1 to 600000 ms"},
        BadLine{"timeout_too_long", "timeout 600001", "line 1: a time-out is 1 to 600000 ms"},
        BadLine{"click_one_coordinate", "click #p 10", "line 1: \"click\" takes SEL [X Y] [right]"},
        BadLine{"click_bad_button", "click #p 10 20 middle", "line 1: \"click\" takes SEL [X Y] [right]"},
        BadLine{"click_word_point", "click #p a b", "line 1: \"click\" takes SEL [X Y] [right]"},
        BadLine{"wheel_no_notch", "wheel #p 0", "line 1: a wheel turn of no notch"},
        BadLine{"wheel_no_notch_either_way", "wheel #p 0 0 5 5", "line 1: a wheel turn of no notch"},
        BadLine{"wheel_too_far", "wheel #p 101", "line 1: a wheel turn is at most 100 notches either way"},
        BadLine{"wheel_too_far_sideways", "wheel #p 1 -101", "line 1: a wheel turn is at most 100 notches either way"},
        BadLine{"wheel_word", "wheel #p up", "line 1: \"wheel\" takes SEL DY [DX] [X Y], whole numbers"},
        BadLine{"drag_word", "drag #p 1 2 x 4", "line 1: \"drag\" takes SEL X1 Y1 X2 Y2 [STEPS] [MS], whole numbers"},
        BadLine{"drag_no_steps", "drag #p 1 2 3 4 0", "line 1: a drag takes 1 to 1000 steps"},
        BadLine{"drag_too_many_steps", "drag #p 1 2 3 4 1001", "line 1: a drag takes 1 to 1000 steps"},
        BadLine{"drag_negative_pause", "drag #p 1 2 3 4 5 -1", "line 1: a pause is 0 to 600000 ms"},
        // Four steps: a press, four moves, a release, five pauses of 201 ms.
        BadLine{"drag_longer_than_timeout", "timeout 1000\ndrag #p 1 2 3 4 4 201",
                "line 2: a drag of 1005 ms is longer than the time-out (1000 ms)"},
        BadLine{"sleep_longer_than_timeout", "timeout 500\nsleep 501",
                "line 2: a sleep of 501 ms is longer than the time-out (500 ms)"},
        BadLine{"sleep_longer_than_default_timeout", "sleep 30001",
                "line 1: a sleep of 30001 ms is longer than the time-out (30000 ms)"},
        BadLine{"negative_sleep", "sleep -1", "line 1: a sleep is 0 to 600000 ms"},
        BadLine{"grab_without_file", "grab #p \"\"", "line 1: \"grab\" takes a file name"},
        BadLine{"waitfile_without_path", "waitfile \"\"", "line 1: \"waitfile\" takes a file name"}),
    [](const auto& info) { return std::string(info.param.name); });

// The bounds themselves parse: a sleep and a drag as long as the time-out,
// the key names scripts use, every argument form of click and wheel.
TEST(ParseTest, TakesEveryFormAtItsBounds) {
  // The first drag just fits: four steps make five pauses of 200 ms, 1000 ms in all, equal to the
  // time-out set on the first line. The drag from -5,2 parses because the parser does not know the
  // widget's size; a point outside it is refused only when the command runs. Keep sleeps and long
  // drags above "timeout 1", which would refuse them.
  const QString script = QStringLiteral(
      "timeout 1000\n"
      "sleep 1000\n"
      "sleep 0\n"
      "drag #p 1 2 3 4 4 200\n"
      "drag #p 1 2 3 4 1000\n"
      "drag #p 1 2 3 4 1\n"
      "drag #p -5 2 300 4\n"
      "timeout 600000\n"
      "timeout 1\n"
      "timeout 30000\n"
      "click #p\n"
      "click #p right\n"
      "click #p 0 0\n"
      "click #p 3 4 right\n"
      "wheel #p 1\n"
      "wheel #p -100\n"
      "wheel #p 0 100\n"
      "wheel #p 1 2 3\n"
      "wheel #p 1 -2 3 4\n"
      "key #p Ctrl+A\nkey #p Ctrl+Shift+Z\nkey #p Page_Down\nkey #p Page_Up\nkey #p End\nkey #p Home\n"
      "key #p Left\nkey #p Right\nkey #p Up\nkey #p Down\nkey #p Escape\nkey #p Return\nkey #p Tab\n"
      "key #p Shift+Tab\nkey #p Delete\nkey #p Ctrl++\nkey #p a\nkey #p F5\n"
      "grab =Probe>#pad \"/tmp/a b.png\"\n"
      "clipboard\n"
      "waitfile /tmp/x\n"
      "print \"say \\\"hi\\\" \\\\ there\"\n"
      "quit");
  QList<VL_TestScript::Line> lines;
  QString error;
  ASSERT_TRUE(VL_TestScript::Parse(script, lines, error)) << error.toStdString();
  // Holds because the script has no blank line and no comment: each line gives one entry, and the
  // last line, "quit", has no line break of its own, hence the 1.
  ASSERT_EQ(lines.size(), script.count(QLatin1Char('\n')) + 1);
  EXPECT_EQ(lines[3].number, 4);
  EXPECT_EQ(lines[3].command, QStringLiteral("drag"));
  // The arguments stay text in their written order, without the command itself.
  EXPECT_EQ(lines[3].arguments, (QStringList{"#p", "1", "2", "3", "4", "4", "200"}));
  // Counted from the end: quit, print, waitfile, clipboard, grab. A line added behind the grab
  // shifts this index.
  const VL_TestScript::Line& grab = lines[lines.size() - 5];
  EXPECT_EQ(grab.arguments, (QStringList{"=Probe>#pad", "/tmp/a b.png"}));
  // The enclosing quotes are gone, and each escaped quote or backslash has become the single
  // character.
  EXPECT_EQ(lines[lines.size() - 2].arguments, QStringList{"say \"hi\" \\ there"});
}

// ---- the commands, in the probe program

class ProbeTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test's body from running, so no probe starts without a
  // folder to work in.
  void SetUp() override { ASSERT_TRUE(home.isValid()); }
  QString Path(const QString& name) const { return home.filePath(name); }
  // Writes the script into the test's folder and starts the probe with an environment that points
  // there. With `withScript` false no file is written and the variable stays unset, whatever
  // `script` holds.
  std::unique_ptr<StartedProcess> Start(const QStringList& script, bool withScript = true) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the probe run on a machine without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Home, settings, data, cache, runtime and temporary folders all lie in the test's own folder,
    // so a probe neither reads the user's settings nor leaves files behind there.
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), Path(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), Path(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), Path(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    environment.insert(QStringLiteral("TMPDIR"), home.path());
    // The environment was copied from the test's own process; a script named there would otherwise
    // run in a probe that is meant to have none.
    environment.remove(QStringLiteral("VL_TEST_SCRIPT"));
    if (withScript) {
      // The counter gives each probe of a test its own file, so a second Start does not overwrite
      // a script that the first probe may still have to read.
      const QString path = Path(QStringLiteral("script%1.txt").arg(++scripts));
      QFile file(path);
      // EXPECT rather than ASSERT: a fatal assertion returns without a value, which this
      // function's return type does not allow.
      EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(script.join(QLatin1Char('\n')).toUtf8());
      // Closing writes out the buffered text before the probe starts and opens the file.
      file.close();
      environment.insert(QStringLiteral("VL_TEST_SCRIPT"), path);
    }
    return std::make_unique<StartedProcess>(QStringLiteral(VL_TEST_SCRIPT_PROBE), environment, QStringList());
  }
  // The text added to failed checks: all lines of the probe, but only the last 3000 characters of
  // its errors.
  static std::string Report(StartedProcess& process) {
    return (process.Lines().join(QLatin1Char('\n')) + QStringLiteral("\n--- stderr\n") + process.Errors().right(3000))
        .toStdString();
  }
  // The probe's lines that its widgets printed (not the script's own).
  static QStringList Events(StartedProcess& process) {
    // "clipboard" is the answer to a script command and not something the pad prints; it is listed
    // because two rows of CommandTest expect it among their events.
    static const QRegularExpression kind(QStringLiteral("^(press|release|move|wheel|key|context|menu-closed|"
                                                        "double-click|held-ms|clipboard) "));
    QStringList out;
    // The pattern wants a blank behind the word. "menu-closed" is printed alone, so it gets in
    // through the comparison.
    for (const QString& line : process.Lines())
      if (kind.match(line).hasMatch() || line == QLatin1String("menu-closed")) out << line;
    return out;
  }

  QTemporaryDir home;
  int scripts = 0;
};

// What the pad (200 x 120) and the edit received, computed by hand: wheel
// notches of 120, points in the pad's own coordinates although it sits
// away from its window's corner, drag moves in equal parts with the left
// button held, right clicks opening the context menu.
struct CommandRow {
  const char* name;
  // Only the middle of the script; the test puts the time-out and the wait for the pad before it,
  // and "settle" and "quit" behind it.
  QStringList script;
  // The complete list in order: an extra, missing or swapped event fails the row. Held times are
  // left out.
  QStringList events;
};
void PrintTo(const CommandRow& c, std::ostream* os) { *os << c.name; }

// Takes WithParamInterface and not TestWithParam, because ProbeTest already brings ::testing::Test
// as a base and a second one would make the class ambiguous.
class CommandTest : public ProbeTest, public ::testing::WithParamInterface<CommandRow> {};

TEST_P(CommandTest, DeliversWhatAUserWould) {
  const CommandRow& row = GetParam();
  // Waiting for the pad keeps the first command from running before the window is up. "settle"
  // stands before "quit" because it does not finish while a menu is open, so a row that leaves its
  // menu open fails instead of passing.
  auto probe = Start(QStringList{"timeout 20000", "wait =Probe>#pad"} + row.script + QStringList{"settle", "quit"});
  // A script error ends the probe with 3, so a command that fails shows up here, before the events
  // are compared.
  ASSERT_EQ(probe->Finish(kProcessMs), 0) << Report(*probe);
  QStringList events = Events(*probe);
  // The pad prints the held time at each release of the left button, and it differs from run to
  // run, so it cannot stand in a fixed list.
  events.erase(std::remove_if(events.begin(), events.end(),
                              [](const QString& line) { return line.startsWith(QLatin1String("held-ms")); }),
               events.end());
  EXPECT_EQ(events, row.events) << Report(*probe);
}

// The drag from 10,10 to 110,60 in 5 steps moves by 20,10 each time: 30,20, then 50,30, up to
// 110,60. Only its start must lie in the pad; the row that ends at 250,-10 still gets its move and
// release there. The wheel command takes the vertical turn first while the pad prints the
// horizontal one first, so "-1 3" arrives as 360,-120. Keys print under Qt's portable names, so
// Page_Down comes back as PgDown.
INSTANTIATE_TEST_SUITE_P(
    Probe, CommandTest,
    ::testing::Values(
        // The centre of 200 x 120 is the pixel 99,59 (the middle of 0..199, 0..119).
        CommandRow{"click_at_the_centre", {"click #pad"}, {"press left 99,59", "release left 99,59"}},
        CommandRow{"click_at_a_point", {"click #pad 10 20"}, {"press left 10,20", "release left 10,20"}},
        CommandRow{"click_at_the_first_pixel", {"click #pad 0 0"}, {"press left 0,0", "release left 0,0"}},
        CommandRow{"click_at_the_last_pixel", {"click #pad 199 119"}, {"press left 199,119", "release left 199,119"}},
        CommandRow{"two_clicks_are_no_double_click",
                   {"click #pad 5 5", "click #pad 5 5"},
                   {"press left 5,5", "release left 5,5", "press left 5,5", "release left 5,5"}},
        // The release goes to the menu the press opened, as a real one does.
        CommandRow{"right_click_opens_the_context_menu",
                   {"click #pad 30 40 right", "wait @QMenu", "key @QMenu Escape", "gone @QMenu"},
                   {"press right 30,40", "context 30,40", "menu-closed"}},
        CommandRow{"dismiss_closes_the_open_menu",
                   {"click #pad 30 40 right", "wait @QMenu", "dismiss @QMenu", "gone @QMenu"},
                   {"press right 30,40", "context 30,40", "menu-closed"}},
        CommandRow{"dismiss_without_a_menu_does_nothing", {"dismiss @QMenu", "click #pad 0 0"},
                   {"press left 0,0", "release left 0,0"}},
        CommandRow{"right_click_at_the_centre",
                   {"click #pad right", "wait @QMenu", "key @QMenu Escape", "gone @QMenu"},
                   {"press right 99,59", "context 99,59", "menu-closed"}},
        CommandRow{"drag_in_equal_steps",
                   {"drag #pad 10 10 110 60 5"},
                   {"press left 10,10", "move 30,20 left", "move 50,30 left", "move 70,40 left", "move 90,50 left",
                    "move 110,60 left", "release left 110,60"}},
        CommandRow{"drag_in_one_step_to_outside",
                   {"drag #pad 190 100 250 -10 1"},
                   {"press left 190,100", "move 250,-10 left", "release left 250,-10"}},
        CommandRow{"wheel_forward", {"wheel #pad 2"}, {"wheel 0,240 at 99,59"}},
        // A turn both ways comes as the window system gives it: the whole
        // turn, then its sideways part for the older readers, of no angle.
        CommandRow{"wheel_back_and_right", {"wheel #pad -1 3"}, {"wheel 360,-120 at 99,59", "wheel 0,0 at 99,59"}},
        CommandRow{"wheel_at_a_point", {"wheel #pad 1 20 30"}, {"wheel 0,120 at 20,30"}},
        CommandRow{"wheel_sideways_at_a_point", {"wheel #pad 0 -1 5 6"}, {"wheel -120,0 at 5,6"}},
        CommandRow{"key_chords",
                   {"key #pad Ctrl+A", "key #pad Ctrl+Shift+Z", "key #pad Page_Down", "key #pad Page_Up",
                    "key #pad End", "key #pad Left", "key #pad Right", "key #pad Up", "key #pad Down", "key #pad Escape",
                    "key #pad Alt+F4", "key #pad Delete"},
                   {"key Ctrl+A", "key Ctrl+Shift+Z", "key PgDown", "key PgUp", "key End", "key Left", "key Right",
                    "key Up", "key Down", "key Esc", "key Alt+F4", "key Del"}},
        CommandRow{"clipboard_of_a_copied_text",
                   {"set #edit \"Anna \\\"Zo\xc3\xab\\\" \\\\ 1\"", "settle", "key #edit Ctrl+A", "key #edit Ctrl+C",
                    "settle", "clipboard"},
                   {"clipboard \"Anna \\\"Zo\xc3\xab\\\" \\\\ 1\""}},
        CommandRow{"clipboard_empty", {"clipboard"}, {"clipboard \"\""}}),
    [](const auto& info) { return std::string(info.param.name); });

// The pad starts its clock at the press and prints the time at the release, so the pauses are
// measured inside the probe, free of process start-up. The two scripts differ only in the pause.
TEST_F(ProbeTest, ASlowDragPausesBetweenItsEvents) {
  // Two moves: a press, two moves and a release, three pauses of 200 ms.
  auto slow = Start({"wait #pad", "drag #pad 0 0 50 0 2 200", "settle", "quit"});
  ASSERT_EQ(slow->Finish(kProcessMs), 0) << Report(*slow);
  auto quick = Start({"wait #pad", "drag #pad 0 0 50 0 2", "settle", "quit"});
  ASSERT_EQ(quick->Finish(kProcessMs), 0) << Report(*quick);
  // Gives the first held time in ms, or -1 when no release of the left button was printed.
  const auto held = [](StartedProcess& process) {
    for (const QString& line : process.Lines())
      if (line.startsWith(QLatin1String("held-ms "))) return line.mid(8).toInt();
    return -1;
  };
  // Three pauses of 200 ms add up to 600 ms; a slow machine can only lengthen that.
  EXPECT_GE(held(*slow), 600) << Report(*slow);
  // Needed beside the next check, since the -1 of a missing release would pass as less than 600.
  EXPECT_GE(held(*quick), 0) << Report(*quick);
  EXPECT_LT(held(*quick), 600) << Report(*quick);
}

TEST_F(ProbeTest, GrabWritesThePixelsOfTheWidgetOrOfTheWindow) {
  const QString pad = Path(QStringLiteral("pad.png"));
  const QString window = Path(QStringLiteral("window.png"));
  // The window's size is asked from the same probe that takes the pictures, because the layout
  // decides it and the test cannot know it beforehand.
  auto probe = Start({"wait #pad", "grab #pad " + pad, "grab =Probe " + window, "show =Probe width",
                      "show =Probe height", "quit"});
  ASSERT_EQ(probe->Finish(kProcessMs), 0) << Report(*probe);
  const QImage padImage(pad);
  ASSERT_FALSE(padImage.isNull());
  ASSERT_EQ(padImage.size(), QSize(200, 120));
  // Two opposite corners and a point near the middle: a picture shifted by even one pixel would
  // lose the pad's colour at a corner.
  for (const QPoint p : {QPoint(0, 0), QPoint(199, 119), QPoint(100, 60)})
    EXPECT_EQ(padImage.pixelColor(p), QColor(10, 200, 30)) << p.x() << "," << p.y();
  const QImage windowImage(window);
  ASSERT_FALSE(windowImage.isNull());
  // If a size line is missing, its 0 stays and the comparison below fails, as a picture that
  // loaded is not empty.
  int width = 0;
  int height = 0;
  for (const QString& line : probe->Lines()) {
    if (line.startsWith(QLatin1String("width="))) width = line.mid(6).toInt();
    if (line.startsWith(QLatin1String("height="))) height = line.mid(7).toInt();
  }
  EXPECT_EQ(windowImage.size(), QSize(width, height));
  // The pad inside the window, at its place (the layout's margins), and
  // the window's own background around it.
  EXPECT_EQ(windowImage.pixelColor(windowImage.width() / 2, windowImage.height() / 2), QColor(10, 200, 30));
  // The layout keeps 17 pixels free on the left and 23 at the top, so 2,2 lies on the window
  // itself and not on a child.
  EXPECT_NE(windowImage.pixelColor(2, 2), QColor(10, 200, 30));
}

TEST_F(ProbeTest, WaitfileWaitsUntilTheFileStopsGrowing) {
  // The file does not exist when the script starts, so "waitfile" has to wait for it instead of
  // failing at once. No time-out is set, which leaves the default of 30 s.
  const QString path = Path(QStringLiteral("late.txt"));
  auto probe = Start({"waitfile " + path, "print seen", "quit"});
  // Read from the pipe while waiting: nothing seen without the file.
  EXPECT_FALSE(probe->WaitForLine(QStringLiteral("seen"), 400)) << Report(*probe);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("first half ");
  // QFile buffers what it writes; without the flush the file would stay empty until it is closed,
  // and the probe would not see it grow in two parts.
  file.flush();
  // Growing again well within the stable time (250 ms): not yet taken as
  // written, although the file exists.
  EXPECT_FALSE(probe->WaitForLine(QStringLiteral("seen"), 80)) << Report(*probe);
  file.write("second half");
  file.close();
  // This wait ends the test's claim: the line comes once the file is complete. How soon it comes
  // is not checked.
  EXPECT_TRUE(probe->WaitForLine(QStringLiteral("seen"), kProcessMs)) << Report(*probe);
  EXPECT_EQ(probe->Finish(kProcessMs), 0) << Report(*probe);
}

// A tree's rows: every item, collapsed or not, before its children, two
// blanks deeper a level; a top item without children at the left edge.
TEST_F(ProbeTest, RowsOfATreeListEveryItemByItsDepth) {
  // A tree widget's items start collapsed and the probe expands none, so the child and the
  // grandchild show that hidden rows are listed too.
  auto probe = Start({"rows #tree", "quit"});
  ASSERT_EQ(probe->Finish(kProcessMs), 0) << Report(*probe);
  QStringList rows;
  for (const QString& line : probe->Lines())
    if (line.startsWith(QLatin1String("row "))) rows << line;
  // Behind "row " come two blanks for each level: none for "top", two for "child", four for
  // "grandchild".
  EXPECT_EQ(rows, QStringList({"row top", "row   child", "row     grandchild", "row second"})) << Report(*probe);
}

TEST_F(ProbeTest, SleepWaitsItsTime) {
  QElapsedTimer timer;
  timer.start();
  auto probe = Start({"print start", "sleep 700", "print end", "quit"});
  ASSERT_TRUE(probe->WaitForLine(QStringLiteral("start"), kProcessMs)) << Report(*probe);
  // Taken when the first line arrives, so the start-up of the probe does not count towards the
  // sleep.
  const qint64 started = timer.elapsed();
  ASSERT_TRUE(probe->WaitForLine(QStringLiteral("end"), kProcessMs)) << Report(*probe);
  // The first line may reach the test some time after it was printed, which shortens the measured
  // span; 600 leaves 100 ms for that.
  EXPECT_GE(timer.elapsed() - started, 600);
  EXPECT_EQ(probe->Finish(kProcessMs), 0);
}

// A script that cannot run ends the program with exit code 3 and
// "probe test script: line N: ..." on the standard error; nothing hangs.
struct FailingScript {
  const char* name;
  QStringList script;
  // Only a part of the error output has to match, so a row can stop before text that varies, such
  // as the list of open windows or the seconds without an answer.
  const char* error;
};
void PrintTo(const FailingScript& c, std::ostream* os) { *os << c.name; }

class FailingScriptTest : public ProbeTest, public ::testing::WithParamInterface<FailingScript> {};

TEST_P(FailingScriptTest, EndsTheProgramWithTheReason) {
  const FailingScript& c = GetParam();
  // Started before the probe, so the limit at the end covers its start-up as well as the script.
  QElapsedTimer timer;
  timer.start();
  auto probe = Start(c.script);
  EXPECT_EQ(probe->Finish(kProcessMs), 3) << Report(*probe);
  EXPECT_TRUE(probe->Errors().contains(QString::fromUtf8(c.error))) << Report(*probe);
  // Looks for a whole line "after": nothing behind the failing command may have run.
  EXPECT_FALSE(probe->Lines().contains(QStringLiteral("after"))) << Report(*probe);
  // Well before the other time-outs of the program's loop.
  EXPECT_LT(timer.elapsed(), 20000);
}

// The message repeats the command with its arguments; "settle" has none, hence the blank before
// its colon. The pad's points run from 0,0 to 199,119, so 200,5 and 0,120 are each the first one
// outside. In the last row the watchdog's 5 s lie below both the button's 15 s and the 20 s the
// test allows.
INSTANTIATE_TEST_SUITE_P(
    Probe, FailingScriptTest,
    ::testing::Values(
        FailingScript{"bad_line_at_start", {"print before", "frobnicate"},
                      "probe test script: line 2: unknown command \"frobnicate\""},
        FailingScript{"wait_runs_out",
                      {"timeout 300", "wait #pad", "wait #noSuchWidget", "print after"},
                      // The probe's two windows are listed in the toolkit's order.
                      "probe test script: line 3: wait #noSuchWidget: not done within 300 ms (open windows: "},
        FailingScript{"gone_runs_out", {"timeout 300", "gone #pad", "print after"},
                      "probe test script: line 2: gone #pad: not done within 300 ms"},
        FailingScript{"expect_runs_out", {"timeout 300", "expect #edit text nothing-typed", "print after"},
                      "probe test script: line 2: expect #edit text nothing-typed: not done within 300 ms"},
        FailingScript{"waitfile_runs_out", {"timeout 300", "waitfile /nonexistent/file", "print after"},
                      "probe test script: line 2: waitfile /nonexistent/file: not done within 300 ms"},
        FailingScript{"settle_runs_out_while_a_menu_is_open",
                      {"timeout 500", "wait #pad", "click #pad right", "wait @QMenu", "settle", "print after"},
                      "probe test script: line 5: settle : not done within 500 ms (open windows: "},
        FailingScript{"point_right_of_the_widget", {"wait #pad", "click #pad 200 5", "print after"},
                      "probe test script: line 2: click #pad 200 5: the point 200,5 is outside the widget (200x120)"},
        FailingScript{"point_above_the_widget", {"wait #pad", "wheel #pad 1 5 -1", "print after"},
                      "probe test script: line 2: wheel #pad 1 5 -1: the point 5,-1 is outside the widget (200x120)"},
        FailingScript{"drag_starting_outside", {"wait #pad", "drag #pad 0 120 10 10", "print after"},
                      "probe test script: line 2: drag #pad 0 120 10 10: the point 0,120 is outside the widget"},
        FailingScript{"grab_into_no_folder", {"wait #pad", "grab #pad /nonexistent/folder/pad.png", "print after"},
                      "probe test script: line 2: grab #pad /nonexistent/folder/pad.png: cannot write "
                      "/nonexistent/folder/pad.png"},
        // The button blocks the loop for 15 s: the watchdog ends the
        // program after 5 s (its least limit) without an answer.
        FailingScript{"blocked_loop", {"timeout 800", "press =Block", "sleep 10", "print after"},
                      "probe test script: line 2: the program did not answer for"}),
    [](const auto& info) { return std::string(info.param.name); });

// Builds its environment by hand because Start would create the script file. The test's folder is
// new, so "missing.txt" cannot be there.
TEST_F(ProbeTest, AnUnreadableScriptEndsTheProgram) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.insert(QStringLiteral("VL_TEST_SCRIPT"), Path(QStringLiteral("missing.txt")));
  StartedProcess probe(QStringLiteral(VL_TEST_SCRIPT_PROBE), environment, {});
  EXPECT_EQ(probe.Finish(kProcessMs), 3);
  EXPECT_TRUE(probe.Errors().contains(QStringLiteral("probe test script: cannot read ") + Path("missing.txt")));
}

TEST_F(ProbeTest, WithoutTheVariableNoScriptRuns) {
  // The probe gets no VL_TEST_SCRIPT even if the test itself was started with one.
  auto probe = Start({}, false);
  // The window stays until the probe is ended: nothing quit it.
  EXPECT_EQ(probe->Finish(1500), -1000);
  // The hook's messages expected in this file all contain "test script", so its absence shows that
  // the hook stayed silent.
  EXPECT_FALSE(probe->Errors().contains(QStringLiteral("test script"))) << Report(*probe);
}

// ---- no hook in a release build

// The programs of the suite, each of which starts the script.
const QStringList kPrograms = {"Quillpad", "VellumReader", "Gridwright", "Corvid", "Pallas", "Castor"};

// The build statement of the program's link in build.ninja, one logical
// line (continued lines joined).
QString LinkStatement(const QString& ninja, const QString& program) {
  // The multiline option lets "^" and "$" match at every line of the file. The name must stand
  // between a slash and the colon, so "build app/Castor: CXX_EXECUTABLE_LINKER" fits "Castor", but
  // a longer name that ends in it does not, nor does a program at the top of the build folder. The
  // name goes into the pattern unescaped and so must hold no special characters.
  const QRegularExpression link(QStringLiteral("^build [^:\\n]*/%1: CXX_EXECUTABLE_LINKER[^\\n]*$").arg(program),
                                QRegularExpression::MultilineOption);
  const QRegularExpressionMatch match = link.match(ninja);
  // Only the build line itself, with its inputs and libraries, is returned, not the indented
  // settings beneath it. Empty means that the program has no link step.
  return match.hasMatch() ? match.captured(0) : QString();
}

QString ReadAll(const QString& path) {
  QFile file(path);
  // A file that cannot be opened gives the same empty text as an empty one, so callers check for
  // that before they search it.
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(TestHookBuildTest, EveryProgramOfThisTestBuildLinksTheHook) {
  const QString ninja = ReadAll(QStringLiteral(VL_TEST_BUILD_ROOT "/build.ninja"));
  ASSERT_FALSE(ninja.isEmpty());
  for (const QString& program : kPrograms) {
    const QString statement = LinkStatement(ninja, program);
    // Without this a renamed program would be reported as one that lacks the library.
    ASSERT_FALSE(statement.isEmpty()) << program.toStdString();
    EXPECT_TRUE(statement.contains(QStringLiteral("libapp_testhook.a"))) << program.toStdString();
  }
}

TEST(TestHookBuildTest, AReleaseBuildHoldsNoPartOfTheHook) {
  // The release preset's settings, configured (not built) in a folder of
  // the test's own.
  QTemporaryDir build;
  ASSERT_TRUE(build.isValid());
  // Declared after the folder and so destroyed before it: a cmake still running after a failed
  // wait is killed before its folder is removed.
  QProcess cmake;
  // Puts errors and normal output into one log, so that the text shown on failure holds cmake's
  // own reason.
  cmake.setProcessChannelMode(QProcess::MergedChannels);
  // The tests must be off here: with them on, this file's own name would appear in build.ninja and
  // trip the last check.
  cmake.start(QStringLiteral(VL_TEST_CMAKE),
              {QStringLiteral("-S"), QStringLiteral(VL_TEST_SOURCE_ROOT), QStringLiteral("-B"), build.path(),
               QStringLiteral("-G"), QStringLiteral("Ninja"), QStringLiteral("-DCMAKE_BUILD_TYPE=Release"),
               QStringLiteral("-DVL_BUILD_TESTS=OFF"), QStringLiteral("-DVL_BUILD_FUZZ=OFF"),
               QStringLiteral("-DVL_BUILD_BENCH=OFF")});
  // Four minutes, because configuring can take longer than the 30 s that QProcess waits by
  // default. It is also false when cmake could not be started.
  ASSERT_TRUE(cmake.waitForFinished(240000));
  const QString log = QString::fromUtf8(cmake.readAll());
  ASSERT_EQ(cmake.exitCode(), 0) << log.right(3000).toStdString();
  const QString ninja = ReadAll(build.filePath(QStringLiteral("build.ninja")));
  // The searches below ask for absence and would all pass on an empty text.
  ASSERT_FALSE(ninja.isEmpty());
  // Shows that the release build still links each program, so the hook is not missing merely
  // because the programs are.
  for (const QString& program : kPrograms) EXPECT_FALSE(LinkStatement(ninja, program).isEmpty()) << program.toStdString();
  // Searches the whole file and not just the link lines, since build.ninja also names the sources,
  // the compile definitions and the libraries' own targets.
  EXPECT_FALSE(ninja.contains(QStringLiteral("app_testhook")));
  EXPECT_FALSE(ninja.contains(QStringLiteral("VL_TEST_HOOKS")));
  EXPECT_FALSE(ninja.contains(QStringLiteral("vl_test_script")));
}

}  // namespace
