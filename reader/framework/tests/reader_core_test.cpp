/*
 * Exercises a reader together with its documents, mostly by comparing a shared text log with the
 * exact sequence of calls expected. The fakes write to that log when they are made, called and
 * destroyed, which makes ownership and order visible. Tests therefore clear the log after their
 * setup, so that only the step under test is recorded. The first part covers modules, handlers and
 * record identity, the middle part scripts, host events and activation, and the last part the undo
 * and redo stacks of a document.
 */
#include <gtest/gtest.h>

#include <QHostInfo>
#include <QRegularExpression>
#include <QSet>

#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_js_runtime.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_system_handler.h"
#include "reader_fakes.h"

namespace {

using ReaderCoreTest = ReaderTestBase;

// The std::string is built before the temporary UTF-8 buffer dies, so the result does not depend
// on it.
std::string Utf8(const vl_widestring& text) { return text.to_utf8().c_str(); }

// The names stand in factory order, so the position in the list is also the factory's index. The
// log must show the factories called from 0 upwards, and each module must be stored under the name
// it reports itself.
TEST_F(ReaderCoreTest, ModuleTableIsWalkedInOrderAndNullLeavesNoEntry) {
  const QStringList names = {"JavaScript",          "module_text_select",     "module_object_view",
                             "module_snapshot",     "module_form_filler",     "module_form_designer",
                             "module_signature",    "module_file_attachment", "module_path_annot",
                             "module_freetext",     "module_mark",            "module_comment_annot",
                             "module_ink",          "module_file_select",     "module_rich_text",
                             "module_field_multi_select", "module_field_check"};
  {
    // The inner block destroys this reader before the table is changed for the second one.
    TestReader reader;
    QStringList order;
    for (int i = 0; i < RF_MODULE_COUNT; ++i) order << QStringLiteral("factory %1").arg(i);
    EXPECT_EQ(FakeLog(), order);
    ASSERT_EQ(reader.modules.size(), 17);
    for (const QString& name : names) {
      ASSERT_TRUE(reader.modules.contains(name.toLatin1())) << name.toStdString();
      vl_bytestring got;
      reader.modules.value(name.toLatin1())->GetName(got);
      EXPECT_EQ(QString::fromLatin1(got.c_str()), name);
    }
  }
  // Index 6 is "module_signature". Its factory now returns null, and the map must end up with 16
  // entries and no key holding a null pointer.
  FakeTable().nullModule = 6;
  TestReader reader;
  EXPECT_EQ(reader.modules.size(), 16);
  EXPECT_FALSE(reader.modules.contains("module_signature"));
}

TEST_F(ReaderCoreTest, EveryDocumentGetsOneHandlerPerFactoryPlusLink) {
  // Two factories whose handlers share a name: the later one (in the map's
  // order) replaces the earlier, which is deleted, not leaked.
  FakeTable().extraTools.insert("a_first", [](CRF_Document*) -> IRF_ToolHandler* {
    return new FakeToolHandler("tool_shared");
  });
  FakeTable().extraTools.insert("b_second", [](CRF_Document*) -> IRF_ToolHandler* {
    auto* handler = new FakeToolHandler("tool_shared");
    // This entry in the log shows that the second handler is already made when the first one with
    // the same name is deleted.
    FakeLog() << "second made";
    return handler;
  });
  // A factory may return null, which is skipped. A handler with an empty name cannot be stored
  // under a key and is deleted instead, for tools and annotations alike.
  FakeTable().extraTools.insert("c_null", [](CRF_Document*) -> IRF_ToolHandler* { return nullptr; });
  FakeTable().extraTools.insert("d_unnamed", [](CRF_Document*) -> IRF_ToolHandler* { return new FakeToolHandler(""); });
  FakeTable().extraAnnots.insert("Empty", [](CRF_Document*) -> IRF_AnnotHandler* { return new FakeAnnotHandler(""); });
  TestReader reader;
  auto* document = new CRF_Document(&reader);
  // The reader owns the documents in this list and deletes them when it goes.
  reader.documents.append(document);
  // Modules and the document log their own creation, so the log is emptied to leave just the work
  // of AddDocHandlers.
  FakeLog().clear();
  reader.AddDocHandlers(document);
  EXPECT_EQ(document->toolHandlers.keys(), QList<QByteArray>({"tool_select", "tool_shared"}));
  // "Widget" is the document's own handler, made with the document.
  EXPECT_EQ(document->annotHandlers.keys(), QList<QByteArray>({"Link", "Signature", "Widget"}));
  // The replaced handler and the unnamed ones were deleted at once.
  EXPECT_EQ(FakeLog(), QStringList({"second made", "~tool tool_shared", "~tool ", "~annot "}));
  // Reading the name goes through the stored pointer, so the entry has to be the handler that is
  // still alive and not the one that was replaced.
  EXPECT_EQ(static_cast<FakeToolHandler*>(document->toolHandlers.value("tool_shared"))->name, "tool_shared");
}

// These handlers log their own destruction, which is how the tests see who deletes them and in
// which order.
struct LoggingAppHandler : IRF_AppEventHandler {
  explicit LoggingAppHandler(QString name) : name(std::move(name)) {}
  ~LoggingAppHandler() override { FakeLog() << "~app " + name; }
  // A bool passed to arg() is printed as a number, so the log reads "active 1" or "active 0".
  void OnActivate(bool active) override { FakeLog() << QStringLiteral("%1 active %2").arg(name).arg(active); }
  void OnPreferencesChanged(CRF_Preferences*) override {}
  QString name;
};

struct LoggingDocHandler : IRF_DocEventHandler {
  explicit LoggingDocHandler(QString name) : name(std::move(name)) {}
  ~LoggingDocHandler() override { FakeLog() << "~doc " + name; }
  void OnDocSaved(CRF_Document*) override { FakeLog() << name + " saved"; }
  QString name;
};

// Logs both sides of an undo, a redo and an add, so that a test can see what happens between the
// two notifications.
struct LoggingUndoHandler : IRF_UndoEventHandler {
  explicit LoggingUndoHandler(QString name) : name(std::move(name)) {}
  ~LoggingUndoHandler() override { FakeLog() << "~undo " + name; }
  void OnBeforeUndo(IRF_UndoItem*) override { FakeLog() << name + " before undo"; }
  void OnAfterUndo(IRF_UndoItem*) override { FakeLog() << name + " after undo"; }
  void OnBeforeRedo(IRF_UndoItem*) override { FakeLog() << name + " before redo"; }
  void OnAfterRedo(IRF_UndoItem*) override { FakeLog() << name + " after redo"; }
  void OnBeforeAddUndo(IRF_UndoItem*) override { FakeLog() << name + " before add"; }
  void OnAfterAddUndo(IRF_UndoItem*) override { FakeLog() << name + " after add"; }
  QString name;
};

// Adds nothing but a log entry on destruction, to place the document in the teardown sequence.
struct LoggingDocument : CRF_Document {
  using CRF_Document::CRF_Document;
  ~LoggingDocument() override { FakeLog() << "~document"; }
};

TEST_F(ReaderCoreTest, UnregisterRemovesTheFirstEntryAndDestructionFollowsItsOrder) {
  auto* reader = new TestReader;
  auto* twice = new LoggingDocHandler("twice");
  auto* other = new LoggingDocHandler("other");
  // The same handler is listed twice, at both ends. One call to unregister must take out the first
  // occurrence only, which leaves {other, twice}.
  reader->docEventHandlers = {twice, other, twice};
  reader->UnregisterDocEventHandler(twice);
  EXPECT_EQ(reader->docEventHandlers, QList<IRF_DocEventHandler*>({other, twice}));
  // Null matches no entry and must leave the list as it is.
  reader->UnregisterDocEventHandler(nullptr);
  reader->UnregisterDocEventHandler(twice);
  EXPECT_EQ(reader->docEventHandlers, QList<IRF_DocEventHandler*>({other}));
  delete twice;  // its owner removed it first: the reader must not delete it again

  auto* removed = new LoggingAppHandler("removed");
  reader->appEventHandlers = {new LoggingAppHandler("a1"), removed, new LoggingAppHandler("a2")};
  // Unregistering hands ownership back to the caller, who deletes the handler. Its entry falls
  // before the log is cleared, so it does not appear in the expected list.
  reader->UnregisterAppEventHandler(removed);
  delete removed;
  reader->undoEventHandlers = {new LoggingUndoHandler("u1"), new LoggingUndoHandler("u2")};
  reader->documents.append(new LoggingDocument(reader));
  FakeLog().clear();
  // Deleting the reader takes its document first, then the modules, then the application, document
  // and undo handlers. Within a handler list the last one added goes first, so a2 precedes a1 and
  // u2 precedes u1.
  delete reader;
  QStringList expected = {"~document"};
  // Modules die in the order of the map's sorted keys, not in the order of their factories. The
  // upper-case J of "JavaScript" sorts before the lower-case names.
  for (const char* module : {"JavaScript", "module_comment_annot", "module_field_check", "module_field_multi_select",
                             "module_file_attachment", "module_file_select", "module_form_designer",
                             "module_form_filler", "module_freetext", "module_ink", "module_mark",
                             "module_object_view", "module_path_annot", "module_rich_text", "module_signature",
                             "module_snapshot", "module_text_select"})
    expected << QStringLiteral("~module %1").arg(module);
  expected << "~app a2" << "~app a1" << "~doc other" << "~undo u2" << "~undo u1";
  EXPECT_EQ(FakeLog(), expected);
}

// The reader answers the questions of a modification record: serial number, server, user,
// application and machine. The calls go through the provider interface, as a caller that knows
// nothing of the reader class would make them.
TEST_F(ReaderCoreTest, RecordIdentitySlots) {
  CRF_App* app = StartApp();
  app->applicationName = "ORB Client Application";
  app->applicationVersion = "2.3.4.5";
  TestReader reader;
  reader.server = vl_widestring(u"https://srv.example");
  reader.userId = vl_widestring(u"u-17");
  reader.userName = vl_widestring(u"\u738b\u4e94");
  IRF_ModifyRecordAppProvider& provider = reader;
  QSet<QString> serials;
  // A serial number is 32 lower-case hex digits, which is 128 bits, with no dashes or braces.
  const QRegularExpression hex("^[0-9a-f]{32}$");
  // Enough serials to draw on fresh random bytes more than once.
  constexpr int kSerials = 150;
  for (int i = 0; i < kSerials; ++i) {
    const QString serial = QString::fromStdString(Utf8(provider.NewSerialNumber()));
    EXPECT_TRUE(hex.match(serial).hasMatch()) << serial.toStdString();
    serials.insert(serial);
  }
  // The set drops repeated values, so a size equal to the number of calls proves that no two
  // serials were the same.
  EXPECT_EQ(serials.size(), kSerials);
  EXPECT_EQ(Utf8(provider.GetServer()), "https://srv.example");
  EXPECT_EQ(Utf8(provider.GetUserID()), "u-17");
  // The user name comes out as UTF-8: U+738B is E7 8E 8B and U+4E94 is E4 BA 94.
  EXPECT_EQ(Utf8(provider.GetUserName()), "\xe7\x8e\x8b\xe4\xba\x94");
  EXPECT_EQ(Utf8(provider.GetAppName()), "ORB Client Application");
  EXPECT_EQ(Utf8(provider.GetAppVersion()), "2.3.4.5");
  // These two values depend on the machine that runs the test, so they are compared with a fresh
  // query and not with fixed text.
  EXPECT_EQ(QString::fromStdString(Utf8(provider.GetMachineName())), QHostInfo::localHostName());
  EXPECT_EQ(QString::fromStdString(Utf8(provider.GetSystemVersion())), RF_GetSystemVersion());
}

// Pins down what the reader answers by default. Calls that return something give 0 or an empty
// string, and the two setters store their value in the reader.
TEST_F(ReaderCoreTest, BaseSlots) {
  TestReader reader;
  vl_widestring name(u"attachment.pdf");
  vl_widestring description(u"desc");
  // The strings go in filled, so the checks below show that a failed open clears them and does not
  // leave old text behind. The document is null and is not needed for this answer.
  EXPECT_EQ(reader.OpenAttachment(nullptr, &name, &description, 0), 0);
  EXPECT_TRUE(name.is_empty());
  EXPECT_TRUE(description.is_empty());
  // The start value 7 makes it visible that QueryValue writes a zero.
  int value = 7;
  reader.QueryValue(&value);
  EXPECT_EQ(value, 0);
  reader.SetMarkType(3);
  EXPECT_EQ(reader.markMode, 3);
  reader.SetTURL(vl_widestring(u"t"));
  EXPECT_EQ(Utf8(reader.tURL), "t");
  EXPECT_EQ(reader.QueryWindowState(), 0);
  EXPECT_EQ(reader.SaveURL("u", "v", 0), 0);
  EXPECT_TRUE(reader.GetInitializeScript().is_empty());
  EXPECT_TRUE(reader.GetLogicalScript(vl_widestring(u"f")).is_empty());
}

// ---- scripts -------------------------------------------------------------

struct FakeContext : IRF_JSContext {
  // Calls that running a script should not need end in Unexpected(), which logs an entry and
  // returns false. The test compares the whole log, so one such call is enough to make it fail.
  bool CheckScriptSyntax(const vl_widestring&, vl_widestring&) override { return Unexpected(); }
  bool RunEventScript(const vl_widestring&, vl_widestring&) override { return Unexpected(); }
  // The run gives its result and, for the second script, an error too.
  bool RunEventScriptWithResult(const vl_widestring& script, vl_widestring& error, vl_widestring& result) override {
    FakeLog() << "run " + QString::fromStdString(Utf8(script));
    // Script "2" reports an error and an empty result but still returns true, so a caller that
    // showed the error text as its answer would be noticed.
    if (script == vl_widestring(u"2")) {
      error = vl_widestring(u"[ Line: 00001 { x } ] : boom");
      result = vl_widestring();
    } else {
      result = vl_widestring(u"done");
    }
    return true;
  }
  bool RunLogicForFlag(const vl_widestring&, vl_widestring&, bool&) override { return Unexpected(); }
  bool RunLogicForText(const vl_widestring&, vl_widestring&, vl_widestring&) override { return Unexpected(); }
  bool RunLogic(const vl_widestring&, vl_widestring&) override { return Unexpected(); }
  bool RunLogicForQueries(const vl_widestring&, vl_widestring&) override { return Unexpected(); }
  bool RunLogicListForQueries(const std::vector<QVariantMap>&, vl_widestring&) override { return Unexpected(); }
  bool GetSASValue(const vl_widestring&, vl_widestring&) override { return Unexpected(); }
  void SetAppInitEvent() override { Unexpected(); }
  void SetDocOpenEvent(CRF_Document*, const vl_widestring&) override { Unexpected(); }
  void SetDocWillPrintEvent(CRF_Document*) override { Unexpected(); }
  void SetDocDidPrintEvent(CRF_Document*) override { Unexpected(); }
  void SetDocWillSaveEvent(CRF_Document*) override { Unexpected(); }
  void SetDocDidSaveEvent(CRF_Document*) override { Unexpected(); }
  void SetDocWillCloseEvent(CRF_Document*) override { Unexpected(); }
  void SetFieldLogicalControlEvent(CRF_Document*, pdf_formfield*) override { Unexpected(); }
  void SetFieldLogicalVerifyEvent(CRF_Document*, pdf_formfield*) override { Unexpected(); }
  void SetPageOpenEvent(CRF_Document*) override { Unexpected(); }
  void SetPageCloseEvent(CRF_Document*) override { Unexpected(); }
  void SetPageInViewEvent(CRF_Document*) override { Unexpected(); }
  void SetPageOutViewEvent(CRF_Document*) override { Unexpected(); }
  void SetFieldMouseDownEvent(bool, bool, pdf_formfield*) override { Unexpected(); }
  void SetFieldMouseEnterEvent(bool, bool, pdf_formfield*) override { Unexpected(); }
  void SetFieldMouseExitEvent(bool, bool, pdf_formfield*) override { Unexpected(); }
  void SetFieldMouseUpEvent(bool, bool, pdf_formfield*, vl_widestring&) override { Unexpected(); }
  void SetFieldFocusEvent(bool, bool, pdf_formfield*, vl_widestring&) override { Unexpected(); }
  void SetFieldBlurEvent(bool, bool, pdf_formfield*, vl_widestring&) override { Unexpected(); }
  void SetFieldChangeEvent(pdf_formfield*, vl_widestring&) override { Unexpected(); }
  void SetFieldCalculateEvent(pdf_formfield*, pdf_formfield*, vl_widestring&, bool&) override { Unexpected(); }
  void SetFieldFormatEvent(pdf_formfield*, vl_widestring&) override { Unexpected(); }
  void SetFieldKeystrokeEvent(vl_widestring&, const vl_widestring&, bool, bool, int&, int&, bool, pdf_formfield*,
                              vl_widestring&, bool, bool, bool&) override {
    Unexpected();
  }
  void SetFieldValidateEvent(vl_widestring&, const vl_widestring&, bool, bool, bool, pdf_formfield*, vl_widestring&,
                             bool&) override {
    Unexpected();
  }
  void SetScreenFocusEvent(bool, bool, CRF_Annot*) override { Unexpected(); }
  void SetScreenBlurEvent(bool, bool, CRF_Annot*) override { Unexpected(); }
  void SetScreenOpenEvent(bool, bool, CRF_Annot*) override { Unexpected(); }
  void SetScreenCloseEvent(bool, bool, CRF_Annot*) override { Unexpected(); }
  void SetScreenMouseDownEvent(bool, bool, CRF_Annot*) override { Unexpected(); }
  void SetScreenMouseUpEvent(bool, bool, CRF_Annot*) override { Unexpected(); }
  void SetScreenMouseEnterEvent(bool, bool, CRF_Annot*) override { Unexpected(); }
  void SetScreenMouseExitEvent(bool, bool, CRF_Annot*) override { Unexpected(); }
  void SetScreenInViewEvent(bool, bool, CRF_Annot*) override { Unexpected(); }
  void SetScreenOutViewEvent(bool, bool, CRF_Annot*) override { Unexpected(); }
  void SetBookmarkMouseUpEvent(pdf_bookmark*) override { Unexpected(); }
  void SetLinkMouseUpEvent(CRF_Document*) override { Unexpected(); }
  void SetMenuExecEvent(CRF_Document*, const vl_widestring&) override { Unexpected(); }
  void SetBatchExecEvent(CRF_Document*) override { Unexpected(); }
  void SetConsoleExecEvent() override { Unexpected(); }
  // The one event a script run from outside is expected to set. It has to come after the context
  // is taken and before the script runs.
  void SetExternalExecEvent() override { FakeLog() << "external event"; }
  // The return value serves the overrides that return bool; the void ones drop it.
  bool Unexpected() {
    FakeLog() << "unexpected call";
    return false;
  }
  CRF_Document* lockedDocument = nullptr;
};

struct FakeRuntime : IRF_JSRuntime {
  explicit FakeRuntime(CRF_Document* document) : document(document) {}
  ~FakeRuntime() override { FakeLog() << "~runtime"; }
  IRF_JSContext* NewEventContext() override {
    // The caller holds the document's lock while it has the context.
    const bool locked = !document->lock.tryLock();
    if (!locked) document->lock.unlock();
    FakeLog() << QStringLiteral("new context, locked %1").arg(locked ? "elsewhere" : "by caller");
    // The context is a member of the runtime and not a new object. Releasing it therefore only
    // logs, and the pointer stays valid as long as the runtime does.
    return &context;
  }
  void ReleaseEventContext(IRF_JSContext*) override { FakeLog() << "release context"; }
  IRF_JSContext* GetCurrentEventContext() override { return &context; }
  CRF_Document* GetDocument() override { return document; }
  CRF_Document* document;
  FakeContext context;
};

// Creates and destroys runtimes in pairs. Release does nothing because the factory is a local
// variable of the test.
struct FakeFactory : IRF_JSRuntimeFactory {
  IRF_JSRuntime* CreateRuntime(CRF_Document* document) override {
    FakeLog() << "create runtime";
    return new FakeRuntime(document);
  }
  void DestroyRuntime(IRF_JSRuntime* runtime) override { delete runtime; }
  void Release() override {}
};

TEST_F(ReaderCoreTest, RunScriptTakesAContextOfTheDocumentsRuntimeOnce) {
  CRF_App* app = StartApp();
  // The factory is declared before the reader, so it is destroyed after it and is still there for
  // whatever the reader gives back.
  FakeFactory factory;
  TestReader reader;
  FakeLog().clear();
  const vl_widestring script(u"app.alert(1)");
  // No factory, no document, disabled, empty: nothing runs.
  EXPECT_TRUE(reader.RunScript(script).is_empty());
  // The conditions are met one at a time: first the factory, then a current document, then a
  // script that is not empty, with scripts switched off last. As long as one is missing the answer
  // is empty.
  app->scriptRuntimeFactory = &factory;
  EXPECT_TRUE(reader.RunScript(script).is_empty());
  auto* document = new CRF_Document(&reader);
  reader.documents.append(document);
  reader.currentDocument = 0;
  EXPECT_TRUE(reader.RunScript(vl_widestring()).is_empty());
  app->scriptsEnabled = 0;
  EXPECT_TRUE(reader.RunScript(script).is_empty());
  app->scriptsEnabled = 1;
  // The log is empty, so none of the refused calls created a runtime or took a context.
  EXPECT_TRUE(FakeLog().isEmpty());

  // The script's result is the answer, never the error text.
  EXPECT_EQ(Utf8(reader.RunScript(script)), "done");
  EXPECT_EQ(Utf8(reader.RunScript(vl_widestring(u"2"))), "");
  // The runtime is created for the first script and kept for the second, while each run takes a
  // context and releases it again.
  EXPECT_EQ(FakeLog(), QStringList({"create runtime", "new context, locked by caller", "external event",
                                    "run app.alert(1)", "release context", "new context, locked by caller",
                                    "external event", "run 2", "release context"}));
  FakeLog().clear();
  // Taking the document out of the list first keeps the reader from deleting it a second time. The
  // factory must still be set here, as the document returns its runtime to it.
  delete reader.documents.takeFirst();  // hands its runtime back to the factory
  reader.currentDocument = -1;
  EXPECT_EQ(FakeLog(), QStringList({"~runtime"}));
  // The application outlives this local factory, so its pointer is cleared before the factory goes
  // out of scope.
  app->scriptRuntimeFactory = nullptr;
}

// The callback receives the user data pointer, the event name and the arguments just as they were
// raised. An event raised before a callback is set is lost and not kept for later, so the list
// holds one entry at the end.
TEST_F(ReaderCoreTest, HostEventsReachTheCallbackOrAreDropped) {
  TestReader reader;
  reader.RaiseHostEvent("documentReady");  // no callback: dropped
  struct Received {
    void* data;
    QString event;
    QStringList arguments;
  };
  // The lambda captures nothing and so can reach only a static variable. A static keeps its
  // content when the test is repeated in the same process, hence the clear() below.
  static QList<Received> received;
  received.clear();
  // Its value does not matter; its address is the user data that must come back unchanged.
  int userData = 0;
  reader.SetHostCallback(
      [](void* data, const QString& event, const QStringList& arguments) { received.append({data, event, arguments}); },
      &userData);
  reader.RaiseHostEvent("urlSaveFailed", {"1", "404", "Not found"});
  ASSERT_EQ(received.size(), 1);
  EXPECT_EQ(received[0].data, &userData);
  EXPECT_EQ(received[0].event, "urlSaveFailed");
  EXPECT_EQ(received[0].arguments, QStringList({"1", "404", "Not found"}));
}

TEST_F(ReaderCoreTest, ActivationAndDocumentNotificationsGoToEveryHandlerInOrder) {
  TestReader reader;
  reader.appEventHandlers = {new LoggingAppHandler("a"), new LoggingAppHandler("b")};
  reader.docEventHandlers = {new LoggingDocHandler("d")};
  FakeLog().clear();
  // Handlers are called in list order, a before b. The document pointer below may be null because
  // the logging handler does not look at it.
  reader.OnActivate(true);
  reader.NotifyDocSaved(nullptr);
  reader.NotifyDocWillSave(nullptr);  // the base does nothing
  EXPECT_EQ(FakeLog(), QStringList({"a active 1", "b active 1", "d saved"}));
}

TEST_F(ReaderCoreTest, ShowingAReaderMakesItTheActiveOne) {
  CRF_App* app = RF_GetApp();
  // This reader is on the heap because it is deleted in the middle of the test, while the second
  // lives to the end.
  auto* first = new TestReader;
  TestReader second;
  first->appEventHandlers = {new LoggingAppHandler("first")};
  second.appEventHandlers = {new LoggingAppHandler("second")};
  FakeLog().clear();
  // On a switch the old reader is told that it is inactive before the new one is told that it is
  // active. Activating the reader that is already active sends nothing, so the second call leaves
  // no entry.
  app->ActivateReader(first);
  app->ActivateReader(first);  // already active: nothing
  app->ActivateReader(&second);
  app->ActivateReader(first);
  EXPECT_EQ(FakeLog(), QStringList({"first active 1", "first active 0", "second active 1", "second active 0",
                                    "first active 1"}));
  // Activation does not reorder the list: the second reader keeps index 1 whichever of the two is
  // active.
  EXPECT_EQ(app->readerList, QList<CRF_Reader*>({first, &second}));
  EXPECT_EQ(app->IndexOfReader(&second), 1);
  delete first;  // a reader that dies leaves the application's lists
  EXPECT_EQ(app->readerList, QList<CRF_Reader*>({&second}));
  // When the active reader dies, no other reader takes its place by itself; the pointer becomes
  // null.
  EXPECT_EQ(app->activeReader, nullptr);
}

// ---- undo ----------------------------------------------------------------

struct FakeItem : IRF_UndoItem {
  explicit FakeItem(QString name) : name(std::move(name)) {}
  void Undo() override { FakeLog() << "undo " + name; }
  void Redo() override { FakeLog() << "redo " + name; }
  vl_widestring GetDescription() override { return vl_widestring(u"item"); }
  // An item deletes itself here, so items must come from new and must not be touched after
  // Release(). The name is logged first because it dies with the item.
  void Release() override {
    FakeLog() << "release " + name;
    delete this;
  }
  QString name;
};

// Gives each test a reader with one logging undo handler and one document. The reader owns both,
// so the document pointer is valid only until the reader, or the test itself, deletes it.
class UndoTest : public ReaderTestBase {
 protected:
  void SetUp() override {
    ReaderTestBase::SetUp();
    reader = std::make_unique<TestReader>();
    reader->undoEventHandlers = {new LoggingUndoHandler("h")};
    document = new CRF_Document(reader.get());
    reader->documents.append(document);
    // Creating the reader and the document has already filled the log; the tests count from here.
    FakeLog().clear();
  }
  // Documents live in engine memory: the reader goes before the application.
  void TearDown() override {
    reader.reset();
    ReaderTestBase::TearDown();
  }
  std::unique_ptr<TestReader> reader;
  CRF_Document* document = nullptr;
};

// With nothing to undo, redo or add, the handlers must not hear even the notification that comes
// before the action.
TEST_F(UndoTest, EmptyStacksAndNullItemsCallNoHandler) {
  document->Undo();
  document->Redo();
  document->AddUndoItem(nullptr);
  EXPECT_TRUE(FakeLog().isEmpty());
}

// Items 1 and 2 are added and both undone, last one first, which leaves both on the redo stack.
// The redo then takes back item 1, so the undo stack holds 1 and the redo stack 2. Items only move
// between the stacks: the log has no release.
TEST_F(UndoTest, AddAddUndoUndoRedo) {
  auto* first = new FakeItem("1");
  auto* second = new FakeItem("2");
  document->AddUndoItem(first);
  document->AddUndoItem(second);
  document->Undo();
  document->Undo();
  document->Redo();
  EXPECT_EQ(document->GetUndoStack(), QList<IRF_UndoItem*>({first}));
  EXPECT_EQ(document->GetRedoStack(), QList<IRF_UndoItem*>({second}));
  EXPECT_EQ(FakeLog(), QStringList({"h before add", "h after add", "h before add", "h after add", "h before undo",
                                    "undo 2", "h after undo", "h before undo", "undo 1", "h after undo",
                                    "h before redo", "redo 1", "h after redo"}));
}

TEST_F(UndoTest, AddingAfterAnUndoReleasesTheUndoneItem) {
  document->AddUndoItem(new FakeItem("1"));
  document->Undo();
  FakeLog().clear();
  // A new item makes the undone one unreachable, so the redo stack is released. This happens
  // between the two notifications, when the handlers have already heard that an add is coming.
  document->AddUndoItem(new FakeItem("2"));
  EXPECT_EQ(FakeLog(), QStringList({"h before add", "release 1", "h after add"}));
  FakeLog().clear();
  // Nothing is left to redo, so this call must do nothing at all.
  document->Redo();
  EXPECT_TRUE(FakeLog().isEmpty());
}

// A handler that commits an edit before a redo (as the form filler does).
struct CommittingHandler : IRF_UndoEventHandler {
  // Adding an item clears the redo stack, and here that happens while a redo is under way. The
  // item about to be redone is released before its Redo() could run.
  explicit CommittingHandler(CRF_Document* document) : document(document) {}
  void OnBeforeUndo(IRF_UndoItem*) override {}
  void OnAfterUndo(IRF_UndoItem*) override {}
  void OnBeforeRedo(IRF_UndoItem*) override { document->AddUndoItem(new FakeItem("commit")); }
  // This entry would appear only if the redo went on after its item was gone.
  void OnAfterRedo(IRF_UndoItem*) override { FakeLog() << "after redo"; }
  CRF_Document* document;
};

TEST_F(UndoTest, ACommitBeforeRedoReleasesTheItemAndTheRedoStops) {
  // The list holds plain pointers that the reader owns, so the handler from SetUp is deleted
  // before the list is overwritten.
  qDeleteAll(reader->undoEventHandlers);
  reader->undoEventHandlers = {new CommittingHandler(document)};
  document->AddUndoItem(new FakeItem("1"));
  document->Undo();
  FakeLog().clear();
  document->Redo();
  // The log holds the release and neither "redo 1" nor "after redo", so the document noticed that
  // its item had gone and stopped. The committed item is the one left on the undo stack.
  EXPECT_EQ(FakeLog(), QStringList({"release 1"}));
  ASSERT_EQ(document->GetUndoStack().size(), 1);
  EXPECT_TRUE(document->GetRedoStack().isEmpty());
}

TEST_F(UndoTest, DestroyingTheDocumentReleasesEveryItemOnce) {
  document->AddUndoItem(new FakeItem("1"));
  document->AddUndoItem(new FakeItem("2"));
  document->AddUndoItem(new FakeItem("3"));
  // Undoing moves item 3 to the redo stack, so both stacks hold something when the document dies.
  document->Undo();
  FakeLog().clear();
  // The document is taken out of the list so that the reader does not delete it again. The undo
  // stack is released from the oldest item up, followed by the redo stack, and each item appears
  // once.
  delete reader->documents.takeFirst();
  EXPECT_EQ(FakeLog(), QStringList({"release 1", "release 2", "release 3"}));
}

}  // namespace
