// The scriptable designer control, driven as the bridges drive it: slots by
// name, properties by name, signals caught by spies.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaClassInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QAction>
#include <QApplication>
#include <QTest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>
#include <QWebChannel>
#include <QWebChannelAbstractTransport>
#include <QWebSocket>
#include <QWebSocketServer>
#include <functional>

#include "app/designer/gridwright.h"
#include "app/designer/gridwright_activex.h"
#include "app/designer/field_editors.h"
#include "app/designer/tests/designer_test_support.h"
#include "app/designer/vellum_pdf_designer.h"
#include "app/designer/vellum_side_panels.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_environment.h"
#include "reader/framework/app/rf_log.h"
#include "reader/framework/app/rf_preferences.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/network/tests/test_http_server.h"
#include "tests/support/vl_oracle_tool.h"
#include "tests/support/vl_planted_link.h"

namespace {

// Gives each test its own control and helpers that call its slots through the meta-object system.
// A renamed slot or a changed parameter type therefore fails at run time in the test, as it would
// for a host, and not at compile time.
class ActiveXTest : public DesignerTest {
 protected:
  void SetUp() override {
    DesignerTest::SetUp();
    control = std::make_unique<GridwrightActiveX>();
  }
  void TearDown() override {
    // The control goes before the base class tears down, the reverse of SetUp, so it never
    // outlives the environment it was built in.
    control.reset();
    DesignerTest::TearDown();
  }
  // An unreadable log gives an empty string. A test that expects some text to be absent therefore
  // also needs one that expects some text to be present.
  QString LogText() {
    QFile file(RF_GetLogDir() + QLatin1Char('/') + RF_GetApp()->logFileName);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
  // Writes a one-page template with the given fields and opens it through the OpenFile slot. Null
  // means that the slot refused the file or that no frame became current, so callers check the
  // result before using it.
  CRF_Document* OpenInControl(const std::vector<TemplateField>& fields) {
    const QString path = WriteFile(QStringLiteral("control.pdf"), BuildTemplate(1, fields));
    bool ok = false;
    QMetaObject::invokeMethod(control.get(), "OpenFile", Q_RETURN_ARG(bool, ok), Q_ARG(QString, path));
    Gridwright* designer = control->GetGridwright();
    return ok && designer->CurrentFrame() ? designer->CurrentFrame()->GetDocument() : nullptr;
  }
  // Calls by name, as the bridges do.
  QString Text(const char* method) {
    QString result;
    // invokeMethod returns false when no slot matches the name and argument types; the method name
    // is printed because a call by string gives no other hint.
    EXPECT_TRUE(QMetaObject::invokeMethod(control.get(), method, Q_RETURN_ARG(QString, result))) << method;
    return result;
  }
  QString Text(const char* method, const QString& argument) {
    QString result;
    EXPECT_TRUE(QMetaObject::invokeMethod(control.get(), method, Q_RETURN_ARG(QString, result), Q_ARG(QString, argument)))
        << method;
    return result;
  }
  // The result starts as false, so a call that never reached the slot looks like a refusal; the
  // expectation on invokeMethod tells the two apart.
  bool Flag(const char* method, const QString& argument) {
    bool result = false;
    EXPECT_TRUE(QMetaObject::invokeMethod(control.get(), method, Q_RETURN_ARG(bool, result), Q_ARG(QString, argument)))
        << method;
    return result;
  }
  std::unique_ptr<GridwrightActiveX> control;
};

TEST_F(ActiveXTest, ClassInformationNamesTheControl) {
  const QMetaObject* meta = control->metaObject();
  // A missing entry has index -1 and is turned into an empty string, which then fails the
  // comparisons below without reading out of range.
  auto info = [meta](const char* name) {
    const int index = meta->indexOfClassInfo(name);
    return index < 0 ? QString() : QString::fromLatin1(meta->classInfo(index).value());
  };
  EXPECT_EQ(info("MIME"), QStringLiteral("application/npGridwright"));
  EXPECT_EQ(info("ToSuperClass"), QStringLiteral("GridwrightActiveX"));
  EXPECT_EQ(info("DefaultProperty"), QStringLiteral("text"));
  // Accepts braces and upper-case hex digits in groups of 8, 4, 4, 4 and 12. An empty string from
  // a missing entry does not match.
  const QRegularExpression guid(QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
  QStringList ids;
  for (const char* name : {"ClassID", "InterfaceID", "EventsID"}) {
    EXPECT_TRUE(guid.match(info(name)).hasMatch()) << name;
    ids.append(info(name));
  }
  // Two equal identifiers would shrink the list to 2 and fail the count.
  ids.removeDuplicates();
  EXPECT_EQ(ids.size(), 3);
  // The host interface in its order: first slots and signals.
  EXPECT_GE(meta->indexOfSlot("SetVisible(bool)"), 0);
  // A missing slot has index -1 and would pass this comparison, which is why its presence is
  // checked first. Method indexes follow the order of declaration, so moving a slot in the class
  // can break this.
  EXPECT_LT(meta->indexOfSlot("SetVisible(bool)"), meta->indexOfSlot("SetGeometry(int,int,int,int)"));
  EXPECT_LT(meta->indexOfSignal("documentReady()"), meta->indexOfSignal("isModifiedChanged(bool)"));
}

TEST_F(ActiveXTest, SettersStoreLogAndSignal) {
  // Empty URLs of the downloading setters are stored without a signal.
  for (const char* name : {"dcURL", "gvURL", "dictURL"}) {
    control->setProperty(name, QStringLiteral("x"));  // no server: a failed download still stores
    // The leading "2" is what Qt's SIGNAL macro puts before a signature, needed here because the
    // name is built at run time: "dcURL" gives "2dcURLChanged(QString)". The spy is made after the
    // first assignment, so only the empty one is counted.
    QSignalSpy spy(control.get(), QByteArray("2") + name + "Changed(QString)");
    control->setProperty(name, QString());
    EXPECT_EQ(spy.count(), 0) << name;
    EXPECT_EQ(control->property(name).toString(), QString()) << name;
  }
  QSignalSpy ejs(control.get(), &GridwrightActiveX::ejsURLChanged);
  control->setProperty("ejsURL", QString());
  // Unlike the three downloading setters above, this one signals even for an empty URL.
  EXPECT_EQ(ejs.count(), 1);
  EXPECT_TRUE(control->ExternalScript().isEmpty());

  control->setProperty("dataSpecHighlightColor", QColor(1, 2, 3));
  // A QColor made from three parts is opaque, so the alpha read back is 255, while the log line
  // shows the colour without it.
  EXPECT_EQ(control->property("dataSpecHighlightColor").value<QColor>(), QColor(1, 2, 3, 255));
  EXPECT_TRUE(LogText().contains(QStringLiteral("put_DataSpecHighlightColor(#010203)")));

  control->setProperty("defaultFontSize", 12);
  EXPECT_EQ(control->property("defaultFontSize").toInt(), 12);
  // Written straight to the preferences, past the property, to show that the getter reads the
  // current preference and not a copy kept by the setter. As an integer, 10.5 comes back as 10.
  RF_GetApp()->GetPreferences()->SetFloat("app.form.common.fontsize", 10.5f);
  EXPECT_EQ(control->property("defaultFontSize").toInt(), 10);

  control->setProperty("userID", QStringLiteral("u7"));
  EXPECT_EQ(control->property("userID").toString(), QStringLiteral("u7"));
  EXPECT_TRUE(LogText().contains(QStringLiteral("put_UserID(u7)")));

  // With encryptLog on, URL arguments are scrambled in the log.
  control->setProperty("encryptLog", true);
  control->setProperty("sURL", QStringLiteral("http://secret.example/save"));
  control->setProperty("encryptLog", false);
  // The setter's name stays readable in the log. Finding it proves that the log was read and the
  // call recorded, which gives the missing host name in the next check its meaning.
  EXPECT_TRUE(LogText().contains(QStringLiteral("put_SURL(")));
  EXPECT_FALSE(LogText().contains(QStringLiteral("secret.example")));
}

TEST_F(ActiveXTest, DocumentMethodsWithAndWithoutDocument) {
  // Without a document the answer is an empty string, which a page can tell from the "[]" of a
  // document that has no fields.
  EXPECT_EQ(Text("GetAllFieldNames"), QString());
  EXPECT_EQ(Text("GetFieldJson", QString()), QString());
  CRF_Document* document = OpenInControl({});
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(Text("GetAllFieldNames"), QStringLiteral("[]\n"));
  // The save URL of the document; not the last text given.
  control->setProperty("sURL", QStringLiteral("http://127.0.0.1:1/given"));
  // Set on the document itself, behind the control's back, so the property has to ask the document
  // to return it.
  document->uploadURL = vl_widestring(u"http://127.0.0.1:1/own");
  EXPECT_EQ(control->property("sURL").toString(), QStringLiteral("http://127.0.0.1:1/own"));

  // Unmodified and not marked: nothing is sent.
  TestHttpServer server;
  // The route answers 500, so both SaveURL calls below return false. The empty request list is
  // what shows that the first one stopped before the network.
  server.SetRoute("/save", TestRoute{500, "Internal Server Error", {}, "no"});
  EXPECT_FALSE(Flag("SaveURL", server.Url(QStringLiteral("/save")).toString()));
  EXPECT_TRUE(server.Requests().isEmpty());
  // A failed upload leaves the document to be saved.
  document->SetChanged(1, 1);
  EXPECT_FALSE(Flag("SaveURL", server.Url(QStringLiteral("/save")).toString()));
  // A save that cleared the mark before the server had accepted the file would lose the user's
  // changes without a warning.
  EXPECT_TRUE(control->property("isModified").toBool());

  // The host may save PDF files and open existing regular files only.
  EXPECT_FALSE(Flag("SaveAs", home.Path(QStringLiteral("note.txt"))));
  // The refusal has to come before the file is created; a false result alone would not show that.
  EXPECT_FALSE(QFileInfo::exists(home.Path(QStringLiteral("note.txt"))));
  EXPECT_TRUE(LogText().contains(QStringLiteral("SaveAs refused")));
  // The upper-case extension shows that the check for PDF names ignores case.
  EXPECT_TRUE(Flag("SaveAs", home.Path(QStringLiteral("copy.PDF"))));
  EXPECT_FALSE(Flag("OpenFile", home.Path(QStringLiteral("missing.pdf"))));
  // The home folder exists but is a directory, so a test for existence alone would let it through.
  EXPECT_FALSE(Flag("OpenFile", home.Root()));
}

// While the preview shows, the template takes no edit from any door: the
// property panel (typed into, or its handler called), the page's
// ConfuseFields and SetCurrentField; every document says it cannot be
// changed, the template's designer flag notwithstanding. Out of the
// preview the same edits go through.
TEST_F(ActiveXTest, ThePreviewTakesNoEditFromThePanelOrThePage) {
  // Two text fields, so that there is another one to select during the preview. The first has an
  // alternate name, the value that the edits try to change.
  CRF_Document* document = OpenInControl(
      {{0, "/FT /Tx /T (name) /TU (Name) /DA (/Helv 10 Tf 0 g) /Rect [100 700 300 720]", {}, {}},
       {0, "/FT /Tx /T (other) /DA (/Helv 10 Tf 0 g) /Rect [100 600 300 620]", {}, {}}});
  ASSERT_NE(document, nullptr);
  Gridwright* designer = control->GetGridwright();
  VellumFieldPropertyWidget* panel = designer->CurrentFrame()->PropertyWidget();
  pdf_interform* engine = document->GetInterForm(1)->GetPDFInterForm();
  // Looks the field up in the engine on each call instead of reading the panel, so it reports what
  // the template holds even if the panel shows something else. A field that is not found gives an
  // empty string.
  auto alternate = [&] {
    pdf_formfield* field = engine->get_field(0, vl_widestring(u"name"));
    const vl_widestring text = field ? field->get_alternate_name() : vl_widestring();
    return QString::fromUtf16(text.c_str(), text.get_length());
  };
  // Collects the names from the form in its own order, which the comparison after ConfuseFields
  // depends on.
  auto names = [&] {
    QList<vl_widestring> list;
    document->GetInterForm(1)->GetAllFieldNames(list);
    QStringList out;
    for (const vl_widestring& name : list) out << QString::fromUtf16(name.c_str(), name.get_length());
    return out;
  };
  // Selects the old text first, so typing replaces it, and ends with Return to commit. In a
  // read-only line edit the keys change nothing.
  auto typeInto = [](QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
  };
  // Keys reach the panel as a user's do: its window shown and active.
  control->resize(1200, 900);
  control->show();
  QApplication::setActiveWindow(control.get());
  // Key events need an active window. Stopping here keeps a focus problem from looking like an
  // edit that was refused.
  ASSERT_TRUE(QTest::qWaitForWindowActive(control.get()));
  ASSERT_TRUE(Flag("SetCurrentField", QStringLiteral("name")));
  // The designer flag is already set and CanModify is true, so the later refusal can come only
  // from the preview.
  ASSERT_EQ(document->designer, 1);
  EXPECT_TRUE(document->CanModify());
  FieldLineEdit* edit = panel->GetEditors().alternateName;
  ASSERT_NE(edit, nullptr);
  EXPECT_FALSE(edit->isReadOnly());

  control->setProperty("previewMode", true);
  ASSERT_TRUE(control->property("previewMode").toBool());
  EXPECT_FALSE(document->CanModify());
  // The preview has a document of its own beside the template, and both must refuse changes.
  ASSERT_NE(designer->CurrentFrame()->previewDocument, nullptr);
  EXPECT_FALSE(designer->CurrentFrame()->previewDocument->CanModify());
  EXPECT_TRUE(edit->isReadOnly());
  EXPECT_EQ(edit->text(), QStringLiteral("Name"));
  typeInto(edit, QStringLiteral("Renamed"));
  // Calls the handler directly, since a read-only edit stops just the typed keys. The handler has
  // to refuse by itself, or the name would change here.
  panel->on_altName_TextChanged(edit, QStringLiteral("Renamed"));
  EXPECT_EQ(alternate(), QStringLiteral("Name"));
  QMetaObject::invokeMethod(control.get(), "ConfuseFields");
  EXPECT_EQ(names(), QStringList({"name", "other"}));
  EXPECT_FALSE(Flag("SetCurrentField", QStringLiteral("other")));
  // The refused edits must not mark the template as changed either, or closing it could ask to
  // save nothing.
  EXPECT_EQ(document->modified, 0);
  const QString during = home.Path(QStringLiteral("during.pdf"));
  // Saves while the preview still shows and then inspects the file, to see that none of the
  // refused edits reached the disk.
  ASSERT_EQ(designer->SaveAs(during), 1);
  VL_REQUIRE_TOOL("qpdf");
  QByteArray json;
  ASSERT_EQ(RunQpdf({QStringLiteral("--json"), during}, &json), 0);
  EXPECT_FALSE(json.contains("Renamed"));
  // Checks for the original name as well, because the absence of "Renamed" would also hold for an
  // empty result. Two spellings of the string are accepted, and the start of the JSON is printed
  // on failure.
  EXPECT_TRUE(json.contains("(name)") || json.contains("u:name")) << json.left(2000).toStdString();

  control->setProperty("previewMode", false);
  EXPECT_TRUE(document->CanModify());
  // The save dropped the selection: picked again.
  EXPECT_TRUE(Flag("SetCurrentField", QStringLiteral("name")));
  EXPECT_FALSE(edit->isReadOnly());
  // The same steps as in the preview now take effect, which shows that they were refused earlier
  // and not simply ineffective.
  typeInto(edit, QStringLiteral("Renamed"));
  EXPECT_EQ(alternate(), QStringLiteral("Renamed"));
  QMetaObject::invokeMethod(control.get(), "ConfuseFields");
  // Fields are renamed by a running number from 0, in the order of the form.
  EXPECT_EQ(names(), QStringList({"Text0", "Text1"}));
}

TEST_F(ActiveXTest, FileCacheTakesPlainNamesOnly) {
  // Covers the empty name, the two dot names, a step to the parent folder, both kinds of slash and
  // a colon as in a drive or stream name.
  for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "c:x"}) {
    QMetaObject::invokeMethod(control.get(), "SetFileCache", Q_ARG(QString, QString::fromLatin1(bad)),
                              Q_ARG(QString, QStringLiteral("data")));
    // Reading has to refuse the name too; an empty answer is also what a name without a file
    // gives.
    EXPECT_EQ(Text("GetFileCache", QString::fromLatin1(bad)), QString()) << bad;
  }
  // From the cache folder, "../x" would land here, one level up in the data folder.
  EXPECT_FALSE(QFileInfo::exists(RF_GetAppDataDir() + QStringLiteral("/x")));
  QMetaObject::invokeMethod(control.get(), "SetFileCache", Q_ARG(QString, QStringLiteral("plain.json")),
                            Q_ARG(QString, QStringLiteral("{\"a\":1}")));
  EXPECT_EQ(Text("GetFileCache", QStringLiteral("plain.json")), QStringLiteral("{\"a\":1}"));
  const QString path = RF_GetAppDataDir() + QStringLiteral("/cache/plain.json");
  // 0600: nothing for group or others.
  const QFile::Permissions permissions = QFileInfo(path).permissions();
  EXPECT_TRUE(permissions & QFile::ReadOwner);
  // Masks the six group and other bits and expects none of them, so one extra permission is enough
  // to fail.
  EXPECT_EQ(permissions & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                           QFile::WriteOther | QFile::ExeOther),
            QFile::Permissions());
  // Storing empty text deletes the cache file instead of leaving one of zero length.
  QMetaObject::invokeMethod(control.get(), "SetFileCache", Q_ARG(QString, QStringLiteral("plain.json")),
                            Q_ARG(QString, QString()));
  EXPECT_FALSE(QFileInfo::exists(path));
}

// The cache folder is in the data folder: a link planted at a cache name is
// replaced by the page's content, its target keeps its bytes.
class ActiveXCacheLinkTest : public ActiveXTest, public testing::WithParamInterface<VL_LinkKind> {};

// Runs once for each kind of link. The victim lies outside the cache folder but inside the data
// folder, and both names are removed first so that a leftover cannot get in the way of planting
// the link.
TEST_P(ActiveXCacheLinkTest, AWriteReplacesALinkAtTheName) {
  const QString folder = RF_GetAppDataDir() + QStringLiteral("/cache");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString victim = RF_GetAppDataDir() + QStringLiteral("/victim.json");
  const QString path = folder + QStringLiteral("/linked.json");
  QFile::remove(path);
  QFile::remove(victim);
  // The assertion stops the test if the link could not be made, since a write to an ordinary file
  // would then pass without testing anything.
  ASSERT_TRUE(VL_PlantLink(GetParam(), victim, path, "the victim's own bytes"));
  QMetaObject::invokeMethod(control.get(), "SetFileCache", Q_ARG(QString, QStringLiteral("linked.json")),
                            Q_ARG(QString, QStringLiteral("{\"a\":2}")));
  // Opening the existing name and writing into it would change these bytes through either kind of
  // link. For a hard link this is the check that counts, as isSymLink is false for it from the
  // start.
  EXPECT_EQ(VL_FileBytes(victim), "the victim's own bytes");
  EXPECT_FALSE(QFileInfo(path).isSymLink());
  // The new content must be found under the name, so refusing the write altogether would not pass.
  EXPECT_EQ(Text("GetFileCache", QStringLiteral("linked.json")), QStringLiteral("{\"a\":2}"));
  QFile::remove(path);
  QFile::remove(victim);
}

INSTANTIATE_TEST_SUITE_P(Links, ActiveXCacheLinkTest, testing::Values(VL_LinkKind::symbolic, VL_LinkKind::hard));

TEST_F(ActiveXTest, HostEventsBecomeSignalsInOrder) {
  // One list shared by three connections records the order between different signals, which a
  // separate spy for each could not show.
  QStringList order;
  QObject::connect(control.get(), &GridwrightActiveX::isModifiedChanged, [&] { order << "isModifiedChanged"; });
  QObject::connect(control.get(), &GridwrightActiveX::isAnnotModifiedChanged, [&] { order << "isAnnotModifiedChanged"; });
  QObject::connect(control.get(), &GridwrightActiveX::documentReady, [&] { order << "documentReady"; });
  control->FireEvent(QStringLiteral("documentReady"), {});
  // One host event gives three signals: both modified states come first, so a page that hears
  // documentReady already has them.
  EXPECT_EQ(order, (QStringList{"isModifiedChanged", "isAnnotModifiedChanged", "documentReady"}));
  order.clear();
  control->FireEvent(QStringLiteral("fieldSetFocus"), {});
  // This event raises none of the three watched signals, yet it is logged like the other one.
  EXPECT_TRUE(order.isEmpty());
  EXPECT_TRUE(LogText().contains(QStringLiteral("FireEvent(documentReady)")));
  EXPECT_TRUE(LogText().contains(QStringLiteral("FireEvent(fieldSetFocus)")));
}

TEST_F(ActiveXTest, ResetDropsOnlyTheNativeHostConnections) {
  int native = 0, other = 0;
  // The connection is handed to the control, which is what lets Reset find and drop it later. The
  // next one is made without telling the control.
  control->AddHostConnection(QObject::connect(control.get(), &GridwrightActiveX::documentReady, [&] { ++native; }));
  QObject::connect(control.get(), &GridwrightActiveX::documentReady, [&] { ++other; });
  QSignalSpy preview(control.get(), &GridwrightActiveX::previewModeChanged);
  QMetaObject::invokeMethod(control.get(), "Reset");
  // Reset reports the preview as off even though none was running, so a host can rely on hearing
  // the state.
  ASSERT_EQ(preview.count(), 1);
  EXPECT_FALSE(preview.at(0).at(0).toBool());
  EXPECT_EQ(control->GetGridwright()->restricted, 1);
  control->FireEvent(QStringLiteral("documentReady"), {});
  // The registered connection is gone while the plain one still counts, so Reset cannot simply
  // disconnect all listeners of the signal.
  EXPECT_EQ(native, 0);
  EXPECT_EQ(other, 1);
}

TEST_F(ActiveXTest, CloseFileDuringPreviewReturnsToDesign) {
  const std::vector<TemplateField> fields = {{0, "/FT /Tx /T (name) /Rect [100 700 300 720]", {}, {}}};
  Gridwright* designer = control->GetGridwright();
  // Both sides: closed while designing, then while previewing.
  for (const bool previewing : {false, true}) {
    SCOPED_TRACE(previewing ? "previewing" : "designing");
    ASSERT_NE(OpenInControl(fields), nullptr);
    if (previewing) {
      control->setProperty("previewMode", true);
      ASSERT_TRUE(control->property("previewMode").toBool());
    }
    // Made after the preview was switched on, so the signal for entering it is not counted.
    QSignalSpy preview(control.get(), &GridwrightActiveX::previewModeChanged);
    bool closed = false;
    ASSERT_TRUE(QMetaObject::invokeMethod(control.get(), "CloseFile", Q_RETURN_ARG(bool, closed)));
    EXPECT_TRUE(closed);
    EXPECT_EQ(designer->CurrentFrame(), nullptr);
    EXPECT_FALSE(control->property("previewMode").toBool());
    EXPECT_EQ(designer->restricted, 1);
    if (previewing) {
      // Closing out of a preview tells false once; closing while designing changes no preview
      // state and has to stay silent.
      ASSERT_EQ(preview.count(), 1);
      EXPECT_FALSE(preview[0][0].toBool());
    } else {
      EXPECT_EQ(preview.count(), 0);
    }
    // The next template is editable.
    CRF_Document* next = OpenInControl(fields);
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(GW_CanModify(next));
    EXPECT_TRUE(designer->Action(QStringLiteral("actionImport"))->isEnabled());
    // Closes the second template as well, so the next round does not begin with a window left
    // open.
    ASSERT_TRUE(QMetaObject::invokeMethod(control.get(), "CloseFile", Q_RETURN_ARG(bool, closed)));
  }
}

// Every way out of the preview, through the control's methods and property
// and through the window's own controls: the preview ends with one signal,
// the previewed frame shows its template again and the template (or the
// one opened) is editable.
TEST_F(ActiveXTest, EveryWayOutOfPreviewTellsItOnceAndLeavesTheTemplateEditable) {
  // The same field list serves all the templates, so they differ just in file and window and no
  // way can pass because of its content.
  const std::vector<TemplateField> fields = {{0, "/FT /Tx /T (name) /Rect [100 700 300 720]", {}, {}}};
  const QString other = WriteFile(QStringLiteral("other.pdf"), BuildTemplate(1, fields));
  Gridwright* designer = control->GetGridwright();
  auto invoke = [this](const char* method) {
    bool result = false;
    EXPECT_TRUE(QMetaObject::invokeMethod(control.get(), method, Q_RETURN_ARG(bool, result))) << method;
    return result;
  };
  auto subWindowOf = [designer](CRF_Document* document) { return designer->SubWindowOfDocument(document); };
  // Each entry pairs an action that ends the preview with what should become of the previewed
  // template. The loop below runs all of them against the same starting point and the same checks.
  const struct Way {
    const char* name;
    bool templateStays;  // false: the previewed template is closed
    std::function<void(CRF_Document* previewed)> leave;
  } ways[] = {
      {"previewMode false", true, [this](CRF_Document*) { control->setProperty("previewMode", false); }},
      {"put_PreviewMode(false)", true,
       [this](CRF_Document*) { QMetaObject::invokeMethod(control.get(), "put_PreviewMode", Q_ARG(bool, false)); }},
      {"Save", true, [&](CRF_Document*) { invoke("Save"); }},
      {"CloseFile", false, [&](CRF_Document*) { EXPECT_TRUE(invoke("CloseFile")); }},
      {"OpenFile of another template", true,
       [&](CRF_Document*) {
         bool ok = false;
         QMetaObject::invokeMethod(control.get(), "OpenFile", Q_RETURN_ARG(bool, ok), Q_ARG(QString, other));
         EXPECT_TRUE(ok);
       }},
      {"the window's Open button", true,
       [&](CRF_Document*) {
         // The answer has to be in place before the action is triggered, because the file name is
         // asked for while the action runs.
         fileAnswers = QStringList{other};
         designer->Action(QStringLiteral("actionOpen"))->trigger();
       }},
      {"the window's Close", false, [&](CRF_Document* previewed) { subWindowOf(previewed)->close(); }},
      {"the window's Close key", false,
       [&](CRF_Document* previewed) {
         // Acts on the current window, which is the previewed one at this point, so the document
         // passed in is not needed.
         designer->Action(QStringLiteral("actionClose"))->trigger();
         (void)previewed;
       }},
      {"another template made current", true,
       [&](CRF_Document*) { designer->MdiArea()->activatePreviousSubWindow(); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    // A second template is open behind the previewed one (for the switch).
    CRF_Document* behind = OpenInControl(fields);
    ASSERT_NE(behind, nullptr);
    const QString path = WriteFile(QStringLiteral("six.pdf"), BuildTemplate(1, fields));
    bool ok = false;
    QMetaObject::invokeMethod(control.get(), "OpenFile", Q_RETURN_ARG(bool, ok), Q_ARG(QString, path));
    ASSERT_TRUE(ok);
    CRF_Document* previewed = designer->CurrentFrame()->GetDocument();
    // Two separate documents are needed; if the second OpenFile had reused the first window,
    // switching and closing would test nothing.
    ASSERT_NE(previewed, behind);
    control->setProperty("previewMode", true);
    ASSERT_TRUE(control->property("previewMode").toBool());
    // Kept for a comparison afterwards, to show that leaving the preview returns the same frame
    // and not a rebuilt one.
    VellumPdfDesigner* frame = Frame(previewed);
    ASSERT_TRUE(frame->IsPreviewViewShown());
    // Import is disabled during the preview, so finding it enabled after leaving really shows a
    // change.
    ASSERT_FALSE(designer->Action(QStringLiteral("actionImport"))->isEnabled());

    // Starts counting after the preview was entered, so exactly one signal is due for leaving it.
    QSignalSpy preview(control.get(), &GridwrightActiveX::previewModeChanged);
    way.leave(previewed);
    EXPECT_FALSE(control->property("previewMode").toBool());
    ASSERT_EQ(preview.count(), 1);
    EXPECT_FALSE(preview[0][0].toBool());
    EXPECT_EQ(designer->restricted, 1);
    EXPECT_EQ(designer->PreviewFrame(), nullptr);
    if (way.templateStays) {
      // A template that stays must still be shown by the frame it had, switched back to its design
      // view.
      ASSERT_EQ(Frame(previewed), frame);
      EXPECT_FALSE(frame->IsPreviewViewShown());
    } else {
      // A closed template has no window left, so there is no frame whose view could be checked.
      EXPECT_EQ(subWindowOf(previewed), nullptr);
    }
    // Whatever is current now is a template to design.
    ASSERT_NE(designer->CurrentFrame(), nullptr);
    // Depending on the way taken, this is the previewed template, the one behind it or the newly
    // opened one; all must be editable.
    CRF_Document* current = designer->CurrentFrame()->GetDocument();
    EXPECT_FALSE(designer->CurrentFrame()->IsPreviewViewShown());
    EXPECT_TRUE(current->CanModify());
    EXPECT_TRUE(designer->Action(QStringLiteral("actionImport"))->isEnabled());
    // Save may be disabled, but only when the current document has no changes.
    EXPECT_TRUE(designer->Action(QStringLiteral("actionSave"))->isEnabled() || !current->IsModified());
    // Nothing more is told afterwards, and the next preview works.
    QCoreApplication::processEvents();
    // Pending events were delivered just before, so a second signal that was merely queued would
    // be counted here.
    EXPECT_EQ(preview.count(), 1);
    control->setProperty("previewMode", true);
    EXPECT_TRUE(designer->CurrentFrame()->IsPreviewViewShown());
    control->setProperty("previewMode", false);
    // One signal for leaving, one for entering again and one for the last switch off make 3.
    EXPECT_EQ(preview.count(), 3);
    // Clean slate for the next way.
    for (QMdiSubWindow* window : designer->MdiArea()->subWindowList()) window->close();
    // A window that refused to close would change which template lies behind the next one, so the
    // test stops here.
    ASSERT_TRUE(designer->MdiArea()->subWindowList().isEmpty());
  }
}

// An unchanged state is still told once, and Reset tells false once in
// either state.
TEST_F(ActiveXTest, PreviewRequestsAndResetTellTheResultingStateOnce) {
  ASSERT_NE(OpenInControl({{0, "/FT /Tx /T (name) /Rect [100 700 300 720]", {}, {}}}), nullptr);
  QSignalSpy preview(control.get(), &GridwrightActiveX::previewModeChanged);
  // The steps depend on each other. They ask for off while off, on, on again, and then Reset
  // twice: the first Reset ends the preview and the second finds it ended already.
  const struct {
    const char* call;
    bool on;
    bool expected;
  } steps[] = {{"put_PreviewMode", false, false}, {"put_PreviewMode", true, true}, {"put_PreviewMode", true, true},
               {"Reset", false, false},          {"Reset", false, false}};
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.call) + (step.on ? " on" : " off"));
    // Cleared for each step, so the count below belongs to a single call.
    preview.clear();
    // Reset takes no argument and needs its own call; the "on" value of its rows is used just for
    // the trace text.
    if (QByteArray(step.call) == "Reset")
      QMetaObject::invokeMethod(control.get(), "Reset");
    else
      QMetaObject::invokeMethod(control.get(), step.call, Q_ARG(bool, step.on));
    ASSERT_EQ(preview.count(), 1);
    EXPECT_EQ(preview[0][0].toBool(), step.expected);
    EXPECT_EQ(control->property("previewMode").toBool(), step.expected);
  }
}

TEST_F(ActiveXTest, FailedDictionaryImportsKeepTheOldDictionaries) {
  CRF_DataSpec* spec = control->GetGridwright()->dataSpec;
  // Loads one valid dictionary first, so there is something that a failed import could destroy.
  ASSERT_TRUE(Flag("ImportDictData", QStringLiteral("[{\"name\":\"sex\",\"item\":\"M\"}]")));
  ASSERT_EQ(spec->optionLists.size(), 1u);
  // The JSON breaks off in the middle. Clearing the old lists before parsing would leave 0 here
  // instead of 1.
  EXPECT_FALSE(Flag("ImportDictData", QStringLiteral("[{\"name\":")));
  EXPECT_EQ(spec->optionLists.size(), 1u);
  TestHttpServer server;
  server.SetRoute("/dict", TestRoute{404, "Not Found", {}, ""});
  QSignalSpy changed(control.get(), &GridwrightActiveX::dictURLChanged);
  control->setProperty("dictURL", server.Url(QStringLiteral("/dict")).toString());
  // The signal reports the new URL, not the outcome of the download, so it comes even though the
  // server answers 404.
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(spec->optionLists.size(), 1u);
  // The count alone would also fit a different list, so the original one is looked up by name.
  EXPECT_EQ(spec->optionLists.count(u"sex"), 1u);
}

// A page's call that arrives while a URL setter waits for its download runs
// after the setter returned.
TEST_F(ActiveXTest, HostCallsDuringADownloadWaitRunAfterIt) {
  CRF_Document* document = OpenInControl({});
  ASSERT_NE(document, nullptr);
  TestHttpServer server;
  TestRoute slow{200, "OK", {}, "{\"data_spec_table_list\":[]}"};
  // Slows the answer down, so the 5 ms timer below fires while the setter is still waiting for it.
  slow.trickleMs = 20;
  server.SetRoute("/spec", slow);
  bool closedInside = false, calledInside = false;
  // Plays the page: the timer fires from the event loop that runs inside the waiting setter.
  QTimer::singleShot(5, control.get(), [&] {
    calledInside = true;
    bool result = true;
    // A direct connection calls the slot at once, inside the timer's callback, so a delay can come
    // only from the control itself.
    QMetaObject::invokeMethod(control.get(), "CloseFile", Qt::DirectConnection, Q_RETURN_ARG(bool, result));
    // Taken right after the call; true would mean that the document was closed underneath the
    // waiting setter.
    closedInside = control->GetGridwright()->CurrentFrame() == nullptr;
  });
  control->setProperty("dcURL", server.Url(QStringLiteral("/spec")).toString());
  // Without this, closedInside would also be false if the timer had not fired at all during the
  // wait.
  EXPECT_TRUE(calledInside);
  EXPECT_FALSE(closedInside);
  EXPECT_NE(control->GetGridwright()->CurrentFrame(), nullptr);
  // The postponed call must not be lost: it closes the file once the event loop runs again.
  EXPECT_TRUE(Wait([&] { return control->GetGridwright()->CurrentFrame() == nullptr; }));
}


// The channel's server side over one loopback WebSocket.
class SocketTransport : public QWebChannelAbstractTransport {
 public:
  // Turns each text frame from the page into a JSON object and passes it on with this transport as
  // the sender, so the channel knows where to reply. Text that is not valid JSON becomes an empty
  // object.
  explicit SocketTransport(QWebSocket* socket) : socket(socket) {
    QObject::connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
      emit messageReceived(QJsonDocument::fromJson(text.toUtf8()).object(), this);
    });
  }
  void sendMessage(const QJsonObject& message) override {
    // One message goes out as one text frame, matching the receiving side, which parses each frame
    // by itself.
    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
  }

 private:
  // Borrowed: the test keeps the sockets in a vector declared before the transports, so the
  // transports are destroyed first.
  QWebSocket* socket;
};

// A page that asked for documentReady once (as qwebchannel.js does) still
// hears it after Reset.
TEST_F(ActiveXTest, WebChannelPageKeepsDocumentReadyAfterReset) {
  QWebSocketServer server(QStringLiteral("test"), QWebSocketServer::NonSecureMode);
  // Port 0 lets the system pick a free one, so parallel test runs do not collide; the page reads
  // it back from the server.
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  QWebChannel channel;
  channel.registerObject(QStringLiteral("config"), control.get());
  std::vector<std::unique_ptr<QWebSocket>> sockets;
  std::vector<std::unique_ptr<SocketTransport>> transports;
  QObject::connect(&server, &QWebSocketServer::newConnection, [&] {
    // The server hands the socket over to the caller.
    sockets.emplace_back(server.nextPendingConnection());
    QWebSocket* socket = sockets.back().get();
    transports.push_back(std::make_unique<SocketTransport>(socket));
    // From here on the channel handles what this socket receives, so the transport has to exist
    // and be stored first.
    channel.connectTo(transports.back().get());
  });
  QWebSocket page;
  QList<QJsonObject> received;
  QObject::connect(&page, &QWebSocket::textMessageReceived,
                   [&](const QString& text) { received.append(QJsonDocument::fromJson(text.toUtf8()).object()); });
  page.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(server.serverPort())));
  // Waits for both ends, because the page can be connected before the server's handler has
  // attached its transport to the channel.
  ASSERT_TRUE(Wait([&] { return page.state() == QAbstractSocket::ConnectedState && !transports.empty(); }));
  auto send = [&](const QJsonObject& message) {
    page.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
  };
  // Type 3 is the channel protocol's request for the list of published objects; the reply
  // describes "config" with its signals.
  send({{"type", 3}, {"id", 1}});
  ASSERT_TRUE(Wait([&] { return !received.isEmpty(); }));
  const QJsonArray signalList =
      received.first().value("data").toObject().value("config").toObject().value("signals").toArray();
  int signalIndex = -1;
  // Each entry is a pair of name and index. The protocol addresses signals by index, and -1 stays
  // if the name is not published.
  for (const QJsonValue& entry : signalList)
    if (entry.toArray().at(0).toString() == QStringLiteral("documentReady")) signalIndex = entry.toArray().at(1).toInt();
  ASSERT_GE(signalIndex, 0);
  // Type 4 tells the channel that the page is ready for further messages, and type 7 then
  // subscribes to the signal.
  send({{"type", 4}});
  send({{"type", 7}, {"object", "config"}, {"signal", signalIndex}});
  // Looks for a signal message (type 1) with the right index in all that has arrived so far, so
  // other traffic does not disturb it.
  auto heard = [&] {
    for (const QJsonObject& message : received)
      if (message.value("type").toInt() == 1 && message.value("signal").toInt() == signalIndex) return true;
    return false;
  };
  // The connection request is handled before the event is fired.
  ASSERT_TRUE(Wait([&] {
    // Fired again on each poll, since an event sent before the subscription was handled reaches
    // nobody. Several copies may therefore be on their way when the wait ends.
    control->FireEvent(QStringLiteral("documentReady"), {});
    QCoreApplication::processEvents();
    return heard();
  }));
  // Every event fired while waiting has arrived before the list is emptied.
  for (int quiet = 0; quiet < 20; ++quiet) {
    const int count = received.size();
    QTest::qWait(20);
    // Stops once 20 ms pass without a new message, but not before the fifth round; 20 rounds are
    // the limit.
    if (received.size() == count && quiet > 3) break;
  }
  // Emptied so that heard can succeed only with a message sent after Reset.
  received.clear();
  QMetaObject::invokeMethod(control.get(), "Reset");
  control->FireEvent(QStringLiteral("documentReady"), {});
  // The channel's own connection to the signal was never registered through AddHostConnection, so
  // Reset has to leave it in place.
  EXPECT_TRUE(Wait(heard));
  page.close();
  // Detaches the transports while the channel and the transports still exist, before the locals
  // are destroyed at the end of the test.
  for (auto& transport : transports) channel.disconnectFrom(transport.get());
}

}  // namespace
