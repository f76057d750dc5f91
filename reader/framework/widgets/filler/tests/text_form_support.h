// Shared by the text, choice and drawing tests of the fillers: a form of
// text and choice fields with appearance streams and an embedded form
// configuration, a fixture over the filler fixture with the reader's input
// method on the view and a clipboard, and a watcher that answers (or just
// closes) the pop-ups the fillers open.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QFile>
#include <QPushButton>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "reader/framework/rf_input_method.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/widgets/filler/cpff_formfiller.h"
#include "reader/framework/widgets/filler/cpff_textfield.h"
#include "reader/framework/widgets/filler/tests/filler_test_support.h"
#include "reader/framework/widgets/pickers/date_dialog.h"
#include "reader/framework/widgets/wnd/pdw_wnd.h"

// A one-page form of fields with "/DA (/Helv 12 Tf 0 g)", Helvetica as
// "Helv" in the AcroForm's resources, and an optional configuration file.
class TextForm : public FillerForm {
 public:
  TextForm() {
    font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    acroformEntries = "/DR << /Font << /Helv " + std::to_string(font) + " 0 R >> >> /DA (/Helv 12 Tf 0 g)";
  }
  int Field(const std::string& name, const std::string& rect, const std::string& entries) {
    return FillerForm::Field("/T (" + name + ") /Rect [" + rect + "] /F 4 /DA (/Helv 12 Tf 0 g) " + entries);
  }
  int Text(const std::string& name, const std::string& rect, const std::string& entries) {
    return Field(name, rect, "/FT /Tx " + entries);
  }
  void Config(const std::string& xml) {
    const int data = Stream("/Type /EmbeddedFile", xml);
    const int spec = pdf.Add("<< /Type /Filespec /F (__tabula_config__.xml) /UF (__tabula_config__.xml) /EF << /F " +
                             std::to_string(data) + " 0 R >> >>");
    catalogEntries = "/Names << /EmbeddedFiles << /Names [(__tabula_config__.xml) " + std::to_string(spec) +
                     " 0 R] >> >>";
  }

  int font;
};

// The menu handler with a clipboard.
class ClipboardSystemHandler : public MenuSystemHandler {
 public:
  using MenuSystemHandler::MenuSystemHandler;
  vl_widestring GetClipboardText(QWidget*) override { return clipboard; }
  int SetClipboardText(QWidget*, const vl_widestring& text) override {
    clipboard = text;
    return 1;
  }
  vl_widestring clipboard;
};

// A provider answering a fixed window matrix.
class ShiftedProvider : public IPDW_Provider {
 public:
  explicit ShiftedProvider(const vl_matrix& m) : matrix(m) {}
  vl_matrix GetWindowMatrix(void*) override { return matrix; }
  vl_widestring GetPopupMenuText(int32_t) override { return vl_widestring(); }
  bool CanUndo(CPDW_Wnd*) override { return false; }
  bool CanRedo(CPDW_Wnd*) override { return false; }
  void Undo(CPDW_Wnd*) override {}
  void Redo(CPDW_Wnd*) override {}
  vl_matrix matrix;
};

// Polls for the pop-up a filler runs modally: records it, then runs the
// action on it (default: closes it unanswered).
class PopupWatcher {
 public:
  using Action = std::function<void(QWidget*)>;
  explicit PopupWatcher(Action act = Action()) : action(std::move(act)) {
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      QWidget* popup = QApplication::activePopupWidget();
      if (!popup) popup = QApplication::activeModalWidget();
      if (!popup || handled.contains(popup)) return;
      handled << popup;
      seen << QString::fromLatin1(popup->metaObject()->className());
      geometry = popup->geometry();
      if (auto* date = qobject_cast<DateDialog*>(popup)) withTime = date->withTime;
      if (action)
        action(popup);
      else
        popup->close();
    });
    timer.start();
  }
  QString Seen() const { return seen.join(QLatin1Char(',')); }
  // Picks the date in the date picker and confirms it.
  static Action PickDate(const QDate& date) {
    return [date](QWidget* popup) {
      auto* dialog = qobject_cast<DateDialog*>(popup);
      if (!dialog) return popup->close(), void();
      dialog->calendar()->setSelectedDate(date);
      for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == QLatin1String("OK")) return button->click();
      dialog->close();
    };
  }

  QTimer timer;
  Action action;
  QList<QWidget*> handled;
  QStringList seen;
  QRect geometry;
  bool withTime = false;
};

class TextFormTest : public FillerTest {
 protected:
  void SetUp() override {
    FillerTest::SetUp();
    clipboard = new ClipboardSystemHandler(reader.get());
    reader->SetSystemHandler(clipboard);
    system = clipboard;
  }
  void TearDown() override {
    if (view) view->inputMethod = nullptr;
    FillerTest::TearDown();
    inputMethod.reset();
  }
  void OpenText(TextForm& form, const char* name = "form.pdf") {
    const QString path = WriteForm(form, name);
    ASSERT_FALSE(path.isEmpty());
    OpenPath(path);
  }
  // The filler fixture's view, with the reader's input method on it.
  void OpenPath(const QString& path) {
    OpenFile(path);
    ASSERT_NE(view, nullptr);
    inputMethod = std::make_unique<CRF_InputMethod>(&view->host, view.get(), reader.get());
    view->inputMethod = inputMethod.get();
  }
  CRF_PageView* PageView() { return pageView.get(); }
  CPFF_Module* Module() {
    return dynamic_cast<CPFF_Module*>(reader->modules.value(QByteArray(PFF_MODULE_NAME), nullptr));
  }
  CPFF_TextField* TextFiller(CRF_Widget* widget) {
    return dynamic_cast<CPFF_TextField*>(Filler()->GetFieldFiller(widget, false));
  }
  CPDW_Edit* EditOf(CRF_Widget* widget) {
    CPFF_TextField* filler = TextFiller(widget);
    return filler ? filler->GetEdit(PageView(), false) : nullptr;
  }
  // A left press at the widget's centre (the edit window made).
  CPDW_Edit* Press(CRF_Widget* widget) {
    int x = 0, y = 0;
    Centre(widget, x, y);
    Filler()->OnLeftButtonDown(PageView(), widget, 0, x, y);
    return EditOf(widget);
  }
  void ClickAt(CRF_Widget* widget) {
    int x = 0, y = 0;
    Centre(widget, x, y);
    ClickAtPoint(widget, x, y);
  }
  void ClickAtPoint(CRF_Widget* widget, int x, int y) {
    Filler()->OnLeftButtonDown(PageView(), widget, 0, x, y);
    Filler()->OnLeftButtonUp(PageView(), widget, 0, x, y);
  }
  void TypeText(CRF_Widget* widget, const char16_t* text) {
    for (const char16_t* c = text; *c; ++c) Filler()->OnChar(widget, *c, 0);
  }

  ClipboardSystemHandler* clipboard = nullptr;  // owned by the reader
  std::unique_ptr<CRF_InputMethod> inputMethod;
};
