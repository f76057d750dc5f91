// Shared set-up of the filler tests: one offscreen application, engine
// context and V8 per binary; per test a temporary home, the application
// object, a reader with the script and form-filler modules, a form built in
// the test and opened in a recording document view with one page view.
#pragma once

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/base/vl_geometry.h"
#include "engine/base/vl_widestring.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/rf_system_handler.h"
#include "reader/framework/tests/doc_test_support.h"
#include "reader/framework/tests/reader_test_home.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_view.h"
#include "reader/framework/widgets/filler/cpff_formfiller.h"

// Numbered objects with a classic cross-reference table; the trailer names
// the last object as the information dictionary.
class FillerPdf : public TestPdf {
 public:
  std::string Build(int root) const { return TestPdf::Build(root, "/Info " + std::to_string(objects.size()) + " 0 R"); }
};

// A one-page form (612 x 792): fields are added as dictionaries with their
// entries; Build writes the page, the AcroForm and an Info dictionary.
class FillerForm {
 public:
  FillerForm();
  // A field that is its own widget; returns its object number.
  int Field(const std::string& entries);
  // A field whose widgets are kids (radio groups); the kids' entries.
  int Group(const std::string& entries, const std::vector<std::string>& kids);
  // A stream object of the dictionary entries and content.
  int Stream(const std::string& dict, const std::string& content);
  // A form XObject filling its box with an RGB colour.
  int Fill(const char* rgb, int width = 20, int height = 20);
  std::string Build();

  FillerPdf pdf;
  int catalog, pages, page, acroform;
  std::string catalogEntries;                       // extra entries of the catalog
  std::string acroformEntries = "/DA (/Helv 0 Tf)";  // the AcroForm's entries after /Fields
  std::string info;                                  // extra entries of the Info dictionary
  std::vector<int> fields;
  std::vector<int> widgets;
};

std::string JS(const std::string& script);

struct PostedScript {
  CRF_Annot* widget = nullptr;
  int kind = 0;
  QString script;
};

// The document view: the page at device (0, 0)-(612, 792), a Qt host
// widget, recorded invalidations and posted scripts.
class RecordingDocView : public CRF_DocView {
 public:
  RecordingDocView();
  void Invalidate(const vl_rect* rect) override;
  QWidget* GetWidget() override { return &host; }
  void GetClientRect(vl_rect& rect) override { rect = client; }
  void GetPageDeviceRect(vl_rect& rect, int) override { rect = vl_rect(0, 0, 612, 792); }
  CRF_PageView* GetCurrentPageView() override { return current; }
  void PostRunFieldScript(CRF_Annot* widget, int kind, const vl_widestring& script) override;
  IRF_InputMethod* GetInputMethod() override { return inputMethod; }
  void SetInputMethodPosition(int x, int y) override {
    imePositions.push_back({x, y});
    CRF_DocView::SetInputMethodPosition(x, y);
  }

  QWidget host;
  vl_rect client{0, 0, 612, 792};
  CRF_PageView* current = nullptr;
  int invalidations = 0;
  int wholeInvalidations = 0;
  std::vector<PostedScript> posted;
  // The text-field tests give the view an input method (not owned) and
  // read the caret positions the fillers place.
  IRF_InputMethod* inputMethod = nullptr;
  std::vector<std::pair<int, int>> imePositions;
  // Runs in place of the later event (tests that need the script's effect now).
  std::function<void(const PostedScript&)> runPosted;
};

// Cursor requests recorded; the pop-up menu answers a chosen command.
class MenuSystemHandler : public IRF_SystemHandler {
 public:
  explicit MenuSystemHandler(CRF_Reader* reader) : reader_(reader) {}
  CRF_Reader* GetWidget() override { return reader_; }
  void Invalidate(QWidget*, int, int, int, int) override {}
  vl_widestring GetClipboardText(QWidget*) override { return {}; }
  int SetClipboardText(QWidget*, const vl_widestring&) override { return 0; }
  void ClientToScreen(QWidget*, int&, int&) override {}
  void ScreenToClient(QWidget*, int&, int&) override {}
  void SetCursor(int kind) override { cursors.append(kind); }
  int ShowCursor(bool) override { return 0; }
  int Beep(int) override { return 1; }
  RF_PopupMenu* CreatePopupMenu() override;
  bool AppendMenuItem(RF_PopupMenu*, int32_t id, const vl_widestring& text) override;
  bool EnableMenuItem(RF_PopupMenu*, int32_t, bool) override { return true; }
  int32_t TrackPopupMenu(RF_PopupMenu*, int, int, QWidget*) override {
    ++menusShown;
    return answer;
  }
  void DestroyMenu(RF_PopupMenu*) override { ++menusDestroyed; }
  int32_t SetTimer(int32_t, RF_TimerCallback) override { return ++lastTimer; }
  void KillTimer(int32_t) override {}
  RF_SystemTime GetLocalTime() override { return {}; }

  QList<int> cursors;
  QStringList items;
  int32_t answer = 0;
  int menusShown = 0;
  int menusDestroyed = 0;
  int32_t lastTimer = 0;

 private:
  CRF_Reader* reader_;
  int menuToken = 0;
};

class FillerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Opens the form's bytes from a file in the home folder.
  void Open(FillerForm& form, const char* name = "form.pdf");
  // Writes the form's bytes to a file in the home folder; its path (empty,
  // with a failure recorded, when it could not be written).
  QString WriteForm(FillerForm& form, const char* name);
  // Opens a file already written and shows it in the recording view.
  void OpenFile(const QString& path);
  CRF_Widget* Widget(const char* fullName, int index = 0);
  CPFF_FormFiller* Filler() const { return PFF_GetFormFiller(reader.get()); }
  QString Value(const char* fullName);
  QByteArray AppearanceState(CRF_Widget* widget);
  // Host events seen, as "name args".
  QStringList Events(const QString& name) const;
  void Focus(CRF_Widget* widget) { document->SetFocusAnnot(widget); }
  // The device point at the centre of the widget.
  void Centre(CRF_Widget* widget, int& x, int& y);
  void Click(CRF_Widget* widget, uint32_t modifiers = 0);
  QString Path(const QString& name) const { return home->Path(name); }

  std::unique_ptr<RF_TestHome> home;
  std::unique_ptr<RF_TestReader> reader;
  MenuSystemHandler* system = nullptr;
  CRF_Document* document = nullptr;
  std::unique_ptr<RecordingDocView> view;
  std::unique_ptr<CRF_PageView> pageView;
  QStringList host;  // every host event, in order
  // Called for every "javascriptLog" with its text (scripts steer the test).
  std::function<void(const QString&)> onLog;
};

// Appends the document's changes to a copy of its file at the path; the
// exit code of `qpdf --check` on it (-1 when it could not be written).
int SaveIncrementallyAndCheck(CRF_Document* document, const QString& path);
// Runs the tool; its standard output, and the exit code.
QByteArray RunTool(const QString& program, const QStringList& arguments, int& exitCode);

// `qpdf --json` (version 2) of a file, as its objects by "obj:N G R" key
// plus "trailer"; empty when qpdf failed.
QJsonObject QpdfObjects(const QString& path);
// A dictionary, or the one a reference ("N 0 R") names.
QJsonObject QpdfResolve(const QJsonObject& objects, const QJsonValue& value);
// The "FieldStates" entry of a full name, keyed by the MD5 that md5sum
// gives of the UTF-8 name.
QJsonObject QpdfFieldState(const QJsonObject& objects, const QString& fullName, const QString& scratch);

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

inline vl_widestring W(const char* text) { return vl_widestring::from_utf8(text); }
inline QString Q(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }
