// The module pattern of the reader (module table, registries, handler
// lifetime, preference notification, the shared "Delete" menu and the
// shared availability test) and the field-marking tool, on forms built here.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <set>
#include <thread>
#include <typeinfo>

#include "engine/form/pdf_formfield.h"
#include "engine/pdf/pdf_document.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/annot/rf_annot_modules.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_preferences.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/widgets/filler/cpff_formfiller.h"
#include "reader/framework/widgets/filler/tests/filler_test_support.h"
#include "reader/framework/widgets/system/cmw_annot_menu.h"
#include "reader/modules/JavaScript/js_runtime.h"
#include "reader/modules/Mark/mt_module.h"

namespace {

// ---- stand-ins for the modules of later work, named as the table names them

bool g_failMarkup = false;             // the text-markup factory returns none
// Holds addresses for lookup only and never dereferences them, so a test may ask about a handler
// that has already been deleted.
std::set<const void*> g_liveHandlers;  // fake tool and annotation handlers alive

// Enters itself in g_liveHandlers when built and leaves it when destroyed, which lets a test see
// who deleted what. The name is kept as a bare pointer, so the text must outlive the tool; string
// literals and the static table do.
class FakeTool : public IRF_ToolHandler {
 public:
  explicit FakeTool(const char* toolName) : name(toolName) { g_liveHandlers.insert(this); }
  ~FakeTool() override { g_liveHandlers.erase(this); }
  void GetName(vl_bytestring& out) override { out = vl_bytestring::construct(name); }
  const char* name;
};

// Adds nothing but a type of its own, so that typeid can tell an annotation made by a handler from
// a plain CRF_Annot.
class FakeMarkupAnnot : public CRF_Annot {
 public:
  using CRF_Annot::CRF_Annot;
};

class StandInHandler : public IRF_AnnotHandler {
 public:
  explicit StandInHandler(const char* subtype) : type(subtype) { g_liveHandlers.insert(this); }
  ~StandInHandler() override { g_liveHandlers.erase(this); }
  void GetType(vl_bytestring& out) override { out = vl_bytestring::construct(type); }
  // Returns a new object on each call and keeps no pointer to it.
  CRF_Annot* NewAnnot(pdf_annot* annot, CRF_PageAnnotList* list) override {
    return new FakeMarkupAnnot(annot, list);
  }
  bool CanAnswer(CRF_Annot* annot) override { return RF_SharedCanAnswer(annot); }
  const char* type;
};

// One row drives both what a FakeModule registers and what it removes again, so the two cannot
// drift apart. A null tool or subtype means that nothing is entered in that registry.
struct FakeSpec {
  const char* name;
  const char* tool;     // registered tool, or null
  const char* subtype;  // registered annotation handler, or null
  bool followsPreferences;
};

// The table's names, in the table's order.
constexpr FakeSpec kSpecs[RF_MODULE_COUNT] = {
    {"JavaScript", nullptr, nullptr, false},
    {"module_text_select", "tool_select", nullptr, false},
    {"module_object_view", "tool_object_view", nullptr, false},
    {"module_snapshot", "tool_snapshot", nullptr, false},
    {"module_form_filler", nullptr, nullptr, false},
    {"module_form_designer", nullptr, nullptr, false},
    {"module_signature", nullptr, nullptr, false},
    {"module_file_attachment", nullptr, "FileAttachment", false},
    {"module_path_annot", "tool_line", "Line", false},
    {"module_freetext", "tool_textbox", "FreeText", true},
    {"module_mark", "tool_mark", nullptr, false},
    {"module_comment_annot", "tool_underline", "Underline", false},
    {"module_ink", "tool_ink", "Ink", false},
    {"module_file_select", nullptr, nullptr, false},
    {"module_rich_text", nullptr, nullptr, false},
    {"module_field_multi_select", "tool_field_select", nullptr, false},
    {"module_field_check", "tool_field_check", nullptr, false},
};

template <int N>
IRF_ToolHandler* MakeTool(CRF_Document* document);
template <int N>
IRF_AnnotHandler* MakeHandler(CRF_Document* document);

// A module of the pattern: registers its names, its factories find it by
// name, it leaves exactly its names (and the event list) when deleted.
class FakeModule : public IRF_Module, public IRF_AppEventHandler {
 public:
  // The factories are passed in because each must know its row at compile time, while this class
  // is shared by all rows.
  FakeModule(CRF_Reader* owner, const FakeSpec& specification, RF_ToolFactory tool,
             RF_AnnotHandlerFactory handler)
      : reader(owner), spec(specification) {
    if (spec.tool) reader->toolFactories.insert(QByteArray(spec.tool), tool);
    if (spec.subtype) reader->annotHandlerFactories.insert(QByteArray(spec.subtype), handler);
    if (spec.followsPreferences) {
      // Read once now, since a notification comes only with a later change. Before there is an
      // application, the null preferences lead to the red default.
      ReadDefaults(RF_GetApp() ? RF_GetApp()->GetPreferences() : nullptr);
      reader->appEventHandlers.append(this);
    }
  }
  ~FakeModule() override {
    if (spec.tool) reader->toolFactories.remove(QByteArray(spec.tool));
    if (spec.subtype) reader->annotHandlerFactories.remove(QByteArray(spec.subtype));
    // The reader's list holds a bare pointer to this object, so it has to go before the object
    // does.
    if (spec.followsPreferences) reader->UnregisterAppEventHandler(this);
  }
  void GetName(vl_bytestring& out) override { out = vl_bytestring::construct(spec.name); }
  void OnActivate(bool) override {}
  void OnPreferencesChanged(CRF_Preferences* preferences) override { ReadDefaults(preferences); }
  void ReadDefaults(CRF_Preferences* preferences) {
    // Red is used both without preferences and as the default handed to GetColor, so the two paths
    // agree.
    color =
        preferences ? preferences->GetColor("app.annot.common.color", RF_RGB(255, 0, 0)) : RF_RGB(255, 0, 0);
  }

  CRF_Reader* reader;
  // A reference into kSpecs, which has static storage and so outlives every module.
  const FakeSpec& spec;
  uint32_t color = 0;
};

// Null when the name is missing from the reader, and also when a module of another type holds it:
// index 10 is the real mark module, so the cast fails there.
FakeModule* FindFake(CRF_Reader* reader, int index) {
  return dynamic_cast<FakeModule*>(reader->modules.value(QByteArray(kSpecs[index].name), nullptr));
}

// The row number is a template argument because the registry holds plain function pointers, which
// cannot carry captured data. Each N therefore gives a separate function. When the row's module is
// no longer in the reader, no tool is made.
template <int N>
IRF_ToolHandler* MakeTool(CRF_Document* document) {
  return FindFake(document->GetReader(), N) ? new FakeTool(kSpecs[N].tool) : nullptr;
}
template <int N>
IRF_AnnotHandler* MakeHandler(CRF_Document* document) {
  return FindFake(document->GetReader(), N) ? new StandInHandler(kSpecs[N].subtype) : nullptr;
}

template <int N>
IRF_Module* CreateFake(CRF_Reader* reader) {
  // Row 11 is "module_comment_annot", which brings "tool_underline" and the "Underline" handler.
  // Returning null here takes all three away at once.
  if (N == 11 && g_failMarkup) return nullptr;
  return new FakeModule(reader, kSpecs[N], &MakeTool<N>, &MakeHandler<N>);
}

}  // namespace

// Scripts and the form filler are real (the fillers' set-up needs them),
// the mark module is the one under test; the rest stand in.
const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {
    CJS_Module::Create, CreateFake<1>,  CreateFake<2>,  CreateFake<3>,  CPFF_Module::Create, CreateFake<5>,
    CreateFake<6>,      CreateFake<7>,  CreateFake<8>,  CreateFake<9>,  CMT_Module::Create,  CreateFake<11>,
    CreateFake<12>,     CreateFake<13>, CreateFake<14>, CreateFake<15>, CreateFake<16>};

// The "Link" handler comes from this function and not from a module of the table. It stands
// outside the unnamed namespace to have external linkage.
IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return new StandInHandler("Link"); }

namespace {

// Builds one page with a field for each case the tests need, plus three underline annotations. The
// rectangles do not overlap, so the centre of a widget hits that widget alone.
class ModuleTest : public FillerTest {
 protected:
  void SetUp() override {
    FillerTest::SetUp();
    // A fatal assertion in the base set-up returns only from that function, so the failure has to
    // be checked before going on.
    if (HasFatalFailure()) return;
    form.Field("/FT /Tx /T (name) /Rect [100 600 200 620]");
    // The child's name is joined to its parent's, so this field's full name is "visit.date".
    form.Group("/FT /Tx /T (visit)", {"/T (date) /Rect [100 500 200 520]"});
    // 65536 is 1 << 16, the field flag that makes a button a push button.
    form.Field("/FT /Btn /Ff 65536 /T (pb) /Rect [100 400 200 420]");
    // The two children have no name of their own, so both are widgets of the one field "pair".
    form.Group("/FT /Tx /T (pair)", {"/Rect [100 300 200 320]", "/Rect [100 250 200 270]"});
    // The next three fields carry the flags 2, 1 and 32, one bit each of the 0x23 that
    // MT_PickWidget refuses. Each bit is thus tested by itself.
    form.Field("/FT /Tx /T (hidden) /F 2 /Rect [300 600 400 620]");
    form.Field("/FT /Tx /T (invisible) /F 1 /Rect [300 550 400 570]");
    form.Field("/FT /Tx /T (noview) /F 32 /Rect [300 500 400 520]");
    // The last three fields are ordinary in the file; MarkToolTest gives them their state in the
    // reader, by these names.
    form.Field("/FT /Tx /T (masked) /Rect [300 450 400 470]");
    form.Field("/FT /Tx /T (frozen) /Rect [300 400 400 420]");
    form.Field("/FT /Tx /T (locked) /Rect [300 350 400 370]");
    // Added in the order visible, hidden, invisible, which AnnotOfSubtype("Underline", 0), 1 and 2
    // rely on.
    underline = form.pdf.Add("<< /Type /Annot /Subtype /Underline /Rect [100 200 200 220] >>");
    form.widgets.push_back(underline);
    hiddenUnderline = form.pdf.Add("<< /Type /Annot /Subtype /Underline /F 2 /Rect [100 150 200 170] >>");
    form.widgets.push_back(hiddenUnderline);
    invisibleUnderline = form.pdf.Add("<< /Type /Annot /Subtype /Underline /F 1 /Rect [100 100 200 120] >>");
    form.widgets.push_back(invisibleUnderline);
    Open(form);
  }
  CRF_Annot* AnnotOfSubtype(const char* subtype, int skip = 0) {
    for (CRF_Annot* annot : document->GetPageAnnotList(0)->GetAnnots()) {
      vl_bytestring type;
      annot->GetSubtype(type);
      // The counter falls only on a matching subtype, because && stops before it otherwise. With
      // skip 1 the first underline compares 1 with 0 and is passed over, and the second compares 0
      // with 0 and is returned. Too few matches give null.
      if (type.view() == vl_bytestring_view(subtype) && skip-- == 0) return annot;
    }
    return nullptr;
  }
  FillerForm form;
  int underline = 0, hiddenUnderline = 0, invisibleUnderline = 0;
};

// ---------------------------------------------------------------- module table

TEST_F(ModuleTest, AllFactoriesGiveTheSeventeenModulesByName) {
  // The list is an ASSERT because a wrong count would make the checks by name below hard to read.
  ASSERT_EQ(reader->modules.size(), RF_MODULE_COUNT);
  for (const FakeSpec& spec : kSpecs) {
    EXPECT_NE(reader->modules.value(QByteArray(spec.name), nullptr), nullptr) << spec.name;
    // Compares two truth values: "JavaScript" must lack the prefix and the other names must have
    // it.
    EXPECT_EQ(QByteArray(spec.name).startsWith("module_"), QByteArray(spec.name) != "JavaScript")
        << spec.name;
  }
  // Every document gets the table's tools and handlers, and "Link".
  EXPECT_TRUE(document->toolHandlers.contains("tool_mark"));
  EXPECT_TRUE(document->toolHandlers.contains("tool_underline"));
  EXPECT_TRUE(document->annotHandlers.contains("Link"));
  // typeid on the dereferenced pointer gives the dynamic type, which proves that the "Underline"
  // handler made the annotation.
  EXPECT_EQ(typeid(*AnnotOfSubtype("Underline")), typeid(FakeMarkupAnnot));
}

class MissingModuleTest : public ModuleTest {
 protected:
  void SetUp() override {
    // Has to be set before the base set-up, which creates the reader's modules and loads the
    // document.
    g_failMarkup = true;
    ModuleTest::SetUp();
  }
  void TearDown() override {
    ModuleTest::TearDown();
    // The flag is global, so leaving it set would remove the module from tests that run later in
    // the same process.
    g_failMarkup = false;
  }
};

TEST_F(MissingModuleTest, AFactoryThatGivesNoneLeavesNoEntryAndPlainAnnotations) {
  EXPECT_FALSE(reader->modules.contains("module_comment_annot"));
  // 17 - 1 = 16: a factory that returns null must not leave a null entry under some name.
  EXPECT_EQ(reader->modules.size(), RF_MODULE_COUNT - 1);
  EXPECT_FALSE(reader->toolFactories.contains("tool_underline"));
  EXPECT_FALSE(document->toolHandlers.contains("tool_underline"));
  // A tool from the row after the missing one, showing that the table is still worked through to
  // its end.
  EXPECT_TRUE(document->toolHandlers.contains("tool_ink"));
  CRF_Annot* annot = AnnotOfSubtype("Underline");
  ASSERT_NE(annot, nullptr);
  // With no handler for the subtype the annotation is still loaded, as the base class itself.
  EXPECT_EQ(typeid(*annot), typeid(CRF_Annot));
}

// ---------------------------------------------------------------- registries and lifetime

TEST_F(ModuleTest, RegistriesReplaceByNameAndModulesLeaveOnlyTheirOwnNames) {
  // A second factory under a taken name wins for the documents added later.
  reader->toolFactories.insert("tool_select",
                               [](CRF_Document*) -> IRF_ToolHandler* { return new FakeTool("tool_select"); });
  reader->toolFactories.insert("tool_select",
                               [](CRF_Document*) -> IRF_ToolHandler* { return new FakeTool("tool_second"); });
  // Built after both inserts, because a document takes its tools from the factories registered at
  // that moment.
  CRF_Document second(reader.get());
  reader->AddDocHandlers(&second);
  // The document files a tool under the name the tool itself gives, not under the registry key.
  // The factory stored as "tool_select" makes a tool called "tool_second", so only the latter name
  // appears.
  EXPECT_TRUE(second.toolHandlers.contains("tool_second"));
  EXPECT_FALSE(second.toolHandlers.contains("tool_select"));
  // AddDocHandlers was called by hand on this local document, so its handlers are released by hand
  // as well.
  second.ReleaseHandlers();
  // Removing a name nobody registered changes nothing.
  const auto tools = reader->toolFactories;
  reader->toolFactories.remove("tool_none");
  EXPECT_EQ(reader->toolFactories, tools);

  // The mark module leaves its tool only.
  IRF_Module* mark = reader->modules.take(MT_MODULE_NAME);
  ASSERT_NE(mark, nullptr);
  // take() removed the entry without deleting the module, so the test owns it here. The destructor
  // is what removes the tool factory.
  delete mark;
  EXPECT_FALSE(reader->toolFactories.contains("tool_mark"));
  EXPECT_TRUE(reader->toolFactories.contains("tool_ink"));
  EXPECT_TRUE(reader->toolFactories.contains("tool_field_select"));
  // A module in the event list leaves it, and only itself.
  IRF_Module* freeText = reader->modules.take("module_freetext");
  ASSERT_NE(freeText, nullptr);
  // The event list holds pointers to the other base class, whose address may differ from that of
  // the IRF_Module part. The pointer is fetched before the delete and serves only for comparison
  // afterwards.
  auto* freeTextHandler = dynamic_cast<IRF_AppEventHandler*>(freeText);
  ASSERT_TRUE(reader->appEventHandlers.contains(freeTextHandler));
  const int listed = reader->appEventHandlers.size();
  delete freeText;
  EXPECT_FALSE(reader->appEventHandlers.contains(freeTextHandler));
  // Exactly one fewer, so the other listeners kept their places.
  EXPECT_EQ(reader->appEventHandlers.size(), listed - 1);
  EXPECT_FALSE(reader->annotHandlerFactories.contains("FreeText"));
  EXPECT_TRUE(reader->annotHandlerFactories.contains("Ink"));
  // A document added now has no tool of the gone modules.
  CRF_Document third(reader.get());
  reader->AddDocHandlers(&third);
  EXPECT_FALSE(third.toolHandlers.contains("tool_mark"));
  EXPECT_FALSE(third.toolHandlers.contains("tool_textbox"));
  third.ReleaseHandlers();
}

TEST_F(ModuleTest, TwoDocumentsHaveTheirOwnHandlersAndClosingOneDeletesOnlyItsOwn) {
  // The same form is written out again, so the two documents differ only in being separate
  // objects.
  const QString path = WriteForm(form, "second.pdf");
  CRF_Document* second = reader->OpenDocument(
      vl_widestring::construct(reinterpret_cast<const char16_t*>(path.utf16()), path.size()), 0);
  ASSERT_NE(second, nullptr);
  IRF_ToolHandler* firstInk = document->toolHandlers.value("tool_ink");
  IRF_ToolHandler* secondInk = second->toolHandlers.value("tool_ink");
  IRF_AnnotHandler* firstLink = document->annotHandlers.value("Link");
  IRF_AnnotHandler* secondLink = second->annotHandlers.value("Link");
  // The addresses are compared and looked up below, where a null would make the checks
  // meaningless.
  ASSERT_TRUE(firstInk && secondInk && firstLink && secondLink);
  EXPECT_NE(firstInk, secondInk);
  EXPECT_NE(firstLink, secondLink);
  EXPECT_NE(document->toolHandlers.value("tool_mark"), second->toolHandlers.value("tool_mark"));
  reader->CloseDocument(second);
  // The set is asked for the old addresses only; the deleted handlers are not touched.
  EXPECT_EQ(g_liveHandlers.count(secondInk), 0u);
  EXPECT_EQ(g_liveHandlers.count(secondLink), 0u);
  EXPECT_EQ(g_liveHandlers.count(firstInk), 1u);
  EXPECT_EQ(g_liveHandlers.count(firstLink), 1u);
  // The first document's handlers still work (under asan: not freed).
  vl_bytestring name;
  firstInk->GetName(name);
  EXPECT_TRUE(name.view() == vl_bytestring_view("tool_ink"));
}

TEST_F(ModuleTest, OnlyANotifyingSaveMakesHandlersReReadTheirDefaults) {
  CRF_App* app = RF_GetApp();
  ASSERT_NE(app, nullptr);
  QDir().mkpath(RF_GetAppDataDir());  // where "config.xml" is written
  app->ActivateReader(reader.get());
  CRF_Preferences* preferences = app->GetPreferences();
  ASSERT_NE(preferences, nullptr);
  // Row 9, "module_freetext", is the one row whose followsPreferences is true, so it is the one
  // fake module that hears of a change.
  FakeModule* freeText = FindFake(reader.get(), 9);
  ASSERT_NE(freeText, nullptr);
  const uint32_t before = freeText->color;
  preferences->SetColor("app.annot.common.color", RF_RGB(0x12, 0x34, 0x56));
  // The save itself must succeed, so that an unchanged color below means a silent save and not a
  // failed one.
  ASSERT_TRUE(preferences->Save(false));
  EXPECT_EQ(freeText->color, before);
  ASSERT_TRUE(preferences->Save(true));
  // Save(true) reaches OnPreferencesChanged, which reads the new value through ReadDefaults.
  EXPECT_EQ(freeText->color, RF_RGB(0x12, 0x34, 0x56));
}

// ---------------------------------------------------------------- shared availability

TEST_F(ModuleTest, SharedCanAnswerRefusesReadOnlyStatusPermissionAndHiddenKinds) {
  CRF_Annot* annot = AnnotOfSubtype("Underline");
  ASSERT_NE(annot, nullptr);
  // The accepted case comes first. Each condition below is then set, checked and undone before the
  // next, so that a refusal has just one cause.
  EXPECT_TRUE(RF_SharedCanAnswer(annot));
  EXPECT_FALSE(RF_SharedCanAnswer(nullptr));
  EXPECT_FALSE(RF_SharedCanAnswer(AnnotOfSubtype("Underline", 1)));  // Hidden
  EXPECT_FALSE(RF_SharedCanAnswer(AnnotOfSubtype("Underline", 2)));  // Invisible

  // Clears the single bit 0x20 and leaves the rest set, giving 0xFFFFFFDF. In PDF permissions this
  // bit governs adding and changing annotations.
  document->SetPermissionsQuietly(0xFFFFFFFFu & ~0x20u);
  EXPECT_FALSE(RF_SharedCanAnswer(annot));
  document->SetPermissionsQuietly(0xFFFFFFFFu);
  EXPECT_TRUE(RF_SharedCanAnswer(annot));

  reader->SetReadOnly(true);
  EXPECT_FALSE(RF_SharedCanAnswer(annot));
  reader->SetReadOnly(false);
  EXPECT_TRUE(RF_SharedCanAnswer(annot));

  // Stands last because the status is not set back afterwards.
  document->GetPDFDocument()->set_file_status(1, vl_widestring());
  EXPECT_FALSE(RF_SharedCanAnswer(annot));
}

// ---------------------------------------------------------------- the "Delete" menu

// Listens to the annotation events: what the document looked like at each.
class DeleteRecorder : public IRF_AnnotEventHandler {
 public:
  DeleteRecorder(CRF_Document* document, CRF_Annot* annot) : document(document), annot(annot) {}
  // Tells whether the document's lock is held, by trying it from a second thread. On the holding
  // thread a recursive mutex would grant the try and hide the answer. If the try succeeds, the
  // lock is released at once, and join() makes the result ready to read.
  static bool LockedElsewhere(CRF_Document* document) {
    bool free = false;
    std::thread other([&] {
      free = document->lock.tryLock();
      if (free) document->lock.unlock();
    });
    other.join();
    return !free;
  }
  void OnAnnotWillDelete(CRF_PageView*, CRF_Annot* told, int) override {
    const bool listed = document->GetPageAnnotList(0)->GetAnnots().contains(told);
    // The three digits are: the annotation is the expected one, it is still on its page, the
    // document is modified. "will:1:1:0" therefore means told before anything changed.
    steps << QStringLiteral("will:%1:%2:%3").arg(told == annot).arg(listed).arg(document->IsModified());
    // Starts true and is only ever narrowed, so one event without the lock makes it false for
    // good. With no event at all it stays true, which is why the steps are checked as well.
    locked = locked && LockedElsewhere(document);
  }
  // Receives the subtype and not the annotation, which is off its page by now.
  void OnAnnotDeleted(CRF_PageView*, const vl_bytestring& subtype, int) override {
    steps << QStringLiteral("deleted:%1:%2")
                 .arg(QString::fromLatin1(subtype.c_str()))
                 .arg(document->IsModified());
    // contains() compares pointers, so the removed annotation is not dereferenced.
    removedBefore = !document->GetPageAnnotList(0)->GetAnnots().contains(annot);
    locked = locked && LockedElsewhere(document);
  }
  CRF_Document* document;
  CRF_Annot* annot;
  QStringList steps;
  bool locked = true;
  bool removedBefore = false;
};

// Chooses as a user would (Return on the active action), so exec returns it.
void ChooseFirst(QMenu* menu) {
  // Return triggers the active action, so one has to be made active first.
  menu->setActiveAction(menu->actions().first());
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // sendEvent delivers before it returns, so the event can live on the stack.
  QApplication::sendEvent(menu, &press);
}

// Runs once the menu is up: what it shows, then the chosen action.
void WhenMenuShows(std::function<void(QMenu*)> act, QString* seen) {
  // Polled: the menu shows once its exec has started.
  auto* poll = new QTimer;
  poll->setInterval(5);
  // The menu's exec blocks its caller but runs an event loop, and that loop fires this timer.
  // WhenMenuShows must therefore be called before the menu is opened, and seen must live until the
  // menu has closed.
  QObject::connect(poll, &QTimer::timeout, [poll, act, seen] {
    QMenu* menu = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* candidate = qobject_cast<QMenu*>(widget); candidate && candidate->isVisible())
        menu = candidate;
    if (!menu) return;
    // Stopped before act runs, so that the choice is made once. deleteLater is used because the
    // timer is still emitting the signal that called this lambda.
    poll->stop();
    poll->deleteLater();
    QStringList texts;
    for (QAction* action : menu->actions()) texts << action->text();
    *seen = menu->objectName() + QLatin1Char('|') + QString::fromLatin1(menu->metaObject()->className()) +
            QLatin1Char('|') + texts.join(QLatin1Char(','));
    // Comes last, since act may close the menu whose texts were just read.
    act(menu);
  });
  poll->start();
}

TEST_F(ModuleTest, DeleteMenuRemovesUnderTheLockInOrderOnTheAnnotationsOwnDocument) {
  // Another document is current: the removal still goes to the annotation's.
  const QString path = WriteForm(form, "other.pdf");
  CRF_Document* other = reader->OpenDocument(
      vl_widestring::construct(reinterpret_cast<const char16_t*>(path.utf16()), path.size()), 0);
  ASSERT_NE(other, nullptr);
  reader->currentDocument = reader->IndexOfDocument(other);
  // The change marks are cleared together, because the recorder must see an unmodified document at
  // its first event.
  document->SetChanged(0, 0);
  document->SetNeedSave(0);
  document->modified = 0;
  ASSERT_FALSE(document->IsModified());

  CRF_Annot* annot = AnnotOfSubtype("Underline");
  ASSERT_NE(annot, nullptr);
  auto* recorder = new DeleteRecorder(document, annot);  // the reader deletes it
  reader->annotEventHandlers.append(recorder);
  QString seen;
  WhenMenuShows([](QMenu* menu) { ChooseFirst(menu); }, &seen);
  // Returns only when the menu has closed; the timer started above makes the choice meanwhile.
  EXPECT_TRUE(CMW_RunAnnotDeleteMenu(pageView.get(), annot));
  EXPECT_EQ(seen, QStringLiteral("FrameMenu|CMW_Menu|Delete"));
  // The order and the last digits matter: the warning comes while the document is unmodified, the
  // second event once it is modified.
  EXPECT_EQ(recorder->steps, (QStringList{"will:1:1:0", "deleted:Underline:1"}));
  EXPECT_TRUE(recorder->locked);
  EXPECT_TRUE(recorder->removedBefore);
  EXPECT_EQ(AnnotOfSubtype("Underline", 2), nullptr);  // two of three left
  EXPECT_FALSE(other->IsModified());
  // The first document is made current again before the other is closed, so that the index does
  // not point at the closed one.
  reader->currentDocument = reader->IndexOfDocument(document);
  reader->CloseDocument(other);
}

TEST_F(ModuleTest, DeleteMenuChoosingNothingLeavesTheDocumentWithTheAnnotationSelected) {
  document->modified = 0;
  document->SetNeedSave(0);
  CRF_Annot* annot = AnnotOfSubtype("Underline");
  ASSERT_NE(annot, nullptr);
  const int before = document->GetPageAnnotList(0)->CountAnnots();
  QString seen;
  // Closing the menu leaves exec without a chosen action, the same as pressing Escape.
  WhenMenuShows([](QMenu* menu) { menu->close(); }, &seen);
  // True here too, so the result does not tell whether something was deleted.
  EXPECT_TRUE(CMW_RunAnnotDeleteMenu(pageView.get(), annot));
  EXPECT_EQ(seen, QStringLiteral("FrameMenu|CMW_Menu|Delete"));
  EXPECT_EQ(document->GetPageAnnotList(0)->CountAnnots(), before);
  // The menu selects its annotation even when nothing is chosen, and that alone must not count as
  // a change.
  EXPECT_TRUE(annot->selected);
  EXPECT_EQ(document->GetCurrentAnnot(), annot);
  EXPECT_FALSE(document->IsModified());
}

TEST_F(ModuleTest, DeleteMenuLeavesAnAnnotationRemovedWhileItRuns) {
  CRF_Annot* annot = AnnotOfSubtype("Underline");
  ASSERT_NE(annot, nullptr);
  auto* recorder = new DeleteRecorder(document, annot);
  reader->annotEventHandlers.append(recorder);
  CRF_PageAnnotList* list = document->GetPageAnnotList(0);
  const int before = list->CountAnnots();
  QString seen;
  WhenMenuShows(
      [list, annot](QMenu* menu) {
        // The removal happens inside the menu's own event loop, before "Delete" is chosen. The
        // menu code then has a choice to act on but no annotation left.
        list->RemoveAnnot(annot);  // freed here
        ChooseFirst(menu);
      },
      &seen);
  EXPECT_TRUE(CMW_RunAnnotDeleteMenu(pageView.get(), annot));
  // Neither event may be sent for an annotation that is already gone.
  EXPECT_TRUE(recorder->steps.isEmpty());
  // The count falls by the one the lambda removed and by no second one.
  EXPECT_EQ(list->CountAnnots(), before - 1);
}

// ---------------------------------------------------------------- the mark tool

class MarkToolTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    if (HasFatalFailure()) return;
    // From here on the three fields differ from ordinary ones only through the reader's state,
    // each in a different set.
    reader->maskedFields.insert(QStringLiteral("masked"));
    reader->SetFrozenFields(QStringLiteral("[\"frozen\", \"\"]"));
    reader->SetExternalLockedFields(QStringLiteral("[\"locked\"]"));
    tool = document->toolHandlers.value(MT_TOOL_NAME);
    ASSERT_NE(tool, nullptr);
    // Making the tool current activates it, which turns field picking on and clears the mark.
    document->SetCurrentToolHandler(tool);
    // Drops the events raised during set-up, so the tests see only their own.
    host.clear();
  }
  // Keeps the tool's events alone, since selecting an annotation tells the host as well.
  QStringList MarkEvents() const {
    QStringList found;
    for (const QString& event : host)
      if (event.startsWith(QLatin1String("markField"))) found << event;
    return found;
  }
  // Press and release at the centre of a field's widget.
  void ClickField(const char* field, bool release = true) {
    int x = 0, y = 0;
    Centre(Widget(field), x, y);
    tool->OnLButtonDown(pageView.get(), 0, x, y);
    if (release) tool->OnLButtonUp(pageView.get(), 0, x, y);
  }
  // Asks the form in the same way as the tool does, so the expected text follows the real
  // description and is not written out by hand.
  QString Json(const char* field) {
    return document->GetInterForm()->GetFieldJson(Widget(field)->GetFormField());
  }
  IRF_ToolHandler* tool = nullptr;
  // The static cast holds because CMT_Module's factory makes the tool registered under this name.
  CMT_ToolHandler* Mark() { return static_cast<CMT_ToolHandler*>(tool); }
};

TEST_F(MarkToolTest, ActivationTurnsFieldPickingOnAndOff) {
  EXPECT_TRUE(reader->fieldPicking);
  // Setting no tool deactivates the one before.
  document->SetCurrentToolHandler(nullptr);
  EXPECT_FALSE(reader->fieldPicking);
  // Without a current document, activating changes nothing.
  reader->currentDocument = -1;
  tool->OnActivate();
  EXPECT_FALSE(reader->fieldPicking);
  // Put back so that the remaining steps and the tear-down find a valid current document.
  reader->currentDocument = reader->IndexOfDocument(document);
}

TEST_F(MarkToolTest, FieldsThatMayNotBeMarkedMarkNothingAndSendNoEvent) {
  // The first four are refused by MT_PickWidget, for the button type or a flag; the last three
  // pass it and are refused by MT_IsMarkable.
  for (const char* field : {"pb", "hidden", "invisible", "noview", "masked", "frozen", "locked"}) {
    SCOPED_TRACE(field);
    int x = 0, y = 0;
    Centre(Widget(field), x, y);
    EXPECT_FALSE(tool->OnLButtonDown(pageView.get(), 0, x, y));
    // False because the refused press left no mark for the release to act on.
    EXPECT_FALSE(tool->OnLButtonUp(pageView.get(), 0, x, y));
    EXPECT_FALSE(tool->OnLButtonDblClk(pageView.get(), 0, x, y));
    EXPECT_EQ(Mark()->GetMarkedAnnot(), nullptr);
  }
  EXPECT_TRUE(MarkEvents().isEmpty());
}

TEST_F(MarkToolTest, DoubleClickReportsClickDoubleClickClickWithTheFieldJson) {
  int x = 0, y = 0;
  Centre(Widget("visit.date"), x, y);
  // The calls follow the order in which Qt delivers a double click: press, release, double click,
  // release. The second release reports a click of its own, hence three events.
  EXPECT_TRUE(tool->OnLButtonDown(pageView.get(), 0, x, y));
  EXPECT_TRUE(tool->OnLButtonUp(pageView.get(), 0, x, y));
  EXPECT_TRUE(tool->OnLButtonDblClk(pageView.get(), 0, x, y));
  EXPECT_TRUE(tool->OnLButtonUp(pageView.get(), 0, x, y));
  const QString json = Json("visit.date");
  // An empty description would still match below if the tool also sent an empty one, so it is
  // ruled out first.
  ASSERT_FALSE(json.isEmpty());
  EXPECT_TRUE(json.contains(QLatin1String("visit.date")));
  EXPECT_EQ(MarkEvents(), (QStringList{"markFieldClicked " + json, "markFieldDoubleClicked " + json,
                                       "markFieldClicked " + json}));
  EXPECT_EQ(document->GetCurrentAnnot(), Widget("visit.date"));
  EXPECT_EQ(Mark()->GetMarkedAnnot(), Widget("visit.date"));
}

TEST_F(MarkToolTest, TwoWidgetsOfOneFieldReportTheSameDescription) {
  ASSERT_NE(Widget("pair", 1), nullptr);
  for (int index : {0, 1}) {
    int x = 0, y = 0;
    Centre(Widget("pair", index), x, y);
    EXPECT_TRUE(tool->OnLButtonDown(pageView.get(), 0, x, y));
    EXPECT_TRUE(tool->OnLButtonUp(pageView.get(), 0, x, y));
    // The mark follows the widget that was clicked, while the description belongs to the field the
    // two widgets share.
    EXPECT_EQ(Mark()->GetMarkedAnnot(), Widget("pair", index));
  }
  const QString json = Json("pair");
  EXPECT_EQ(MarkEvents(), (QStringList{"markFieldClicked " + json, "markFieldClicked " + json}));
}

TEST_F(MarkToolTest, PressOnOneFieldReleaseOnAnotherSendsNothingAndClearsTheMark) {
  int x = 0, y = 0, x2 = 0, y2 = 0;
  Centre(Widget("name"), x, y);
  Centre(Widget("visit.date"), x2, y2);
  EXPECT_TRUE(tool->OnLButtonDown(pageView.get(), 0, x, y));
  EXPECT_EQ(Mark()->GetMarkedAnnot(), Widget("name"));
  // The hit test finds a widget, but not the pressed one, so the release is refused and the mark
  // dropped.
  EXPECT_FALSE(tool->OnLButtonUp(pageView.get(), 0, x2, y2));
  EXPECT_EQ(Mark()->GetMarkedAnnot(), nullptr);
  EXPECT_TRUE(MarkEvents().isEmpty());
}

TEST_F(MarkToolTest, SelectionModeTogglesTheFullName) {
  reader->fieldMultiSelect = 1;
  ClickField("visit.date");
  EXPECT_TRUE(reader->IsSelectedField(W("visit.date")));
  ClickField("name");
  // White space is stripped so that only content and order count. New names go to the end, so
  // "visit.date" stands before "name".
  EXPECT_EQ(reader->GetSelectedFields().remove(QRegExp("\\s")), QStringLiteral("[\"visit.date\",\"name\"]"));
  // A second click on a listed name takes it out and leaves the other name in place.
  ClickField("visit.date");
  EXPECT_FALSE(reader->IsSelectedField(W("visit.date")));
  EXPECT_TRUE(reader->IsSelectedField(W("name")));
  // Masked fields are not excluded here; push buttons are.
  ClickField("masked");
  EXPECT_TRUE(reader->IsSelectedField(W("masked")));
  ClickField("pb");
  EXPECT_FALSE(reader->IsSelectedField(W("pb")));
  // No press in this mode set a mark, so the releases had nothing to report.
  EXPECT_TRUE(MarkEvents().isEmpty());
}

// The frame of the marked widget in a white page image of the view.
QImage Paint(IRF_ToolHandler* tool, CRF_PageView* pageView) {
  // The size is a 612 by 792 point page at one pixel per point, so device x equals page x and
  // device y is 792 minus page y.
  QImage image(612, 792, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  tool->OnDraw(pageView, &painter, nullptr);
  // Painting must be finished before the image is handed back.
  painter.end();
  return image;
}

TEST_F(MarkToolTest, RedFrameLiesOnePixelOutsideTheWidgetOnItsOwnPageOnly) {
  ClickField("name");
  ASSERT_EQ(Mark()->GetMarkedAnnot(), Widget("name"));
  // "name" is [100 600 200 620]: device left 100, top 792 - 620 = 172,
  // right 200, bottom 192. The 2-pixel pen on the rectangle (99, 171) to
  // (201, 193) covers the columns 98..99 and 200..201 and the rows 170..171
  // and 192..193 (the bevelled outer corners aside).
  const QImage image = Paint(tool, pageView.get());
  const QRgb red = qRgb(255, 0, 0);
  // The columns lie within the widget's width, away from the bevelled corners, where pixels may
  // stay white.
  for (int x : {100, 150, 199})
    for (int y : {170, 171, 192, 193}) EXPECT_EQ(image.pixel(x, y), red) << x << "," << y;
  for (int y : {172, 182, 191})
    for (int x : {98, 99, 200, 201}) EXPECT_EQ(image.pixel(x, y), red) << x << "," << y;
  // Inside the widget and beyond the frame stay white.
  for (auto [x, y] :
       {std::pair{100, 172}, {150, 182}, {199, 191}, {97, 180}, {202, 180}, {150, 169}, {150, 194}})
    EXPECT_EQ(image.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;

  // Another page's view shows no frame.
  CRF_PageView otherPage(view.get(), nullptr, 1);
  // This view has another page's annotation list, or none, so OnDraw returns before it paints.
  const QImage other = Paint(tool, &otherPage);
  EXPECT_EQ(other.pixel(99, 171), qRgb(255, 255, 255));
  EXPECT_EQ(other.pixel(150, 170), qRgb(255, 255, 255));
}

TEST_F(MarkToolTest, DeletingTheMarkedWidgetThenPaintingUsesNoFreedObject) {
  ClickField("name");
  CRF_Widget* widget = Widget("name");
  ASSERT_EQ(Mark()->GetMarkedAnnot(), widget);
  QString seen;
  WhenMenuShows([](QMenu* menu) { ChooseFirst(menu); }, &seen);
  EXPECT_TRUE(CMW_RunAnnotDeleteMenu(pageView.get(), widget));
  // The weak pointer was cleared by the removal itself; no call to the tool came in between.
  EXPECT_EQ(Mark()->GetMarkedAnnot(), nullptr);
  const QImage image = Paint(tool, pageView.get());
  // (99, 171) lies on the frame's corner while "name" is marked, so white shows that no frame was
  // drawn.
  EXPECT_EQ(image.pixel(99, 171), qRgb(255, 255, 255));
  int x = 0, y = 0;
  // The centre of [100 600 200 620] is (150, 610). It is written out because the widget no longer
  // exists to be asked.
  pageView->PageToDevicePoint(150, 610, x, y);
  EXPECT_FALSE(tool->OnLButtonUp(pageView.get(), 0, x, y));
}

}  // namespace
