// A recording script world for the form tests and benchmarks (no test
// framework needed): every script run is logged ("<event> <target>
// <runner>"), and a script is a small list of commands the fake obeys:
//   "value=X"   the event's value becomes X
//   "append=X"  X is appended to the event's value
//   "rc=0"      the event's verdict becomes false
//   "fail"      the run reports failure
//   "#tag"      the tag is added to the run's log entry
// separated by ";".
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <string>
#include <vector>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_widestring.h"
#include "engine/form/pdf_formfield.h"
#include "reader/framework/app/rf_js_runtime.h"

// Passing the length means the text is not scanned for a terminator, so an embedded NUL reaches
// the QString too.
inline QString Q(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }
inline vl_widestring W(const char* text) { return vl_widestring::from_utf8(text); }
// The UTF-8 bytes are held in a local so that their buffer is still alive while the std::string
// copies from it.
inline std::string U8(const vl_widestring& text) {
  const vl_bytestring bytes = text.to_utf8();
  return std::string(bytes.c_str(), size_t(bytes.get_length()));
}
// Copies the bytes by length with no change of encoding, so a test can compare raw, non-UTF-8
// content.
inline std::string B(const vl_bytestring& text) { return std::string(text.c_str(), size_t(text.get_length())); }

// State shared by the factory, its runtimes and their contexts. They hold plain pointers to it, so
// it must outlive them. A test sets the switches before an action and reads the log and counters
// afterwards.
struct FakeScriptWorld {
  // One entry per run, in the order of the runs. A keystroke script "rc=0;#x" on field "a" leaves
  // "Keystroke a RunEventScript #x": the tag shows, while the verdict command does not.
  QStringList log;
  // Falls only in ReleaseEventContext. Destroying a runtime that still holds contexts leaves it
  // raised, so a missed release stays visible.
  int contexts = 0;  // alive now
  int runtimes = 0;  // created
  // Both refusals are checked at the moment of the call and leave the counters alone, so a test
  // can switch them on and off while it runs.
  bool refuseRuntime = false;
  bool refuseContext = false;
  // Runs are only counted: no log, no commands (the benchmarks' world).
  bool countOnly = false;
  // Raised before the countOnly check, so it counts in both modes.
  int runs = 0;
};

// Works in two steps: a Set...Event call records the event's label and where its value and verdict
// live, then a Run... call obeys the script through those pointers. The caller's variables must
// therefore live until the run is over. Events with an empty body leave the previous label
// standing, which is "none" on a new context.
class FakeScriptContext : public IRF_JSContext {
 public:
  explicit FakeScriptContext(FakeScriptWorld* world) : world(world) {}
  // Command lists such as "#tag" are not JavaScript, so every text is accepted here.
  bool CheckScriptSyntax(const vl_widestring&, vl_widestring&) override { return true; }
  bool RunEventScript(const vl_widestring& script, vl_widestring&) override { return Run("RunEventScript", script); }
  // The flag argument is left untouched, so the caller's initial value stands after the run.
  bool RunLogicForFlag(const vl_widestring& script, vl_widestring&, bool&) override {
    return Run("RunLogicForFlag", script);
  }
  bool RunLogicForText(const vl_widestring& script, vl_widestring&, vl_widestring& text) override {
    // The result text is the same whatever the script says; "value=X" changes the event's value,
    // not this text.
    text = W("undefined");
    return Run("RunLogicForText", script);
  }
  bool RunLogic(const vl_widestring& script, vl_widestring&) override { return Run("RunLogic", script); }
  bool RunLogicForQueries(const vl_widestring& script, vl_widestring&) override {
    return Run("RunLogicForQueries", script);
  }
  // The whole list is one run with one log entry. Commands split only at ";", so the scripts "#a"
  // and "#b" become "#a|#b" and are logged as a single tag.
  bool RunLogicListForQueries(const std::vector<QVariantMap>& scripts, vl_widestring&) override {
    QStringList parts;
    for (const QVariantMap& entry : scripts) parts << entry.value(QStringLiteral("script")).toString();
    return Run("RunLogicListForQueries", W(parts.join(QLatin1Char('|')).toUtf8().constData()));
  }
  bool GetSASValue(const vl_widestring&, vl_widestring&) override { return false; }
  void SetAppInitEvent() override {}
  void SetDocOpenEvent(CRF_Document*, const vl_widestring&) override {}
  void SetDocWillPrintEvent(CRF_Document*) override {}
  void SetDocDidPrintEvent(CRF_Document*) override {}
  void SetDocWillSaveEvent(CRF_Document*) override {}
  void SetDocDidSaveEvent(CRF_Document*) override {}
  void SetDocWillCloseEvent(CRF_Document*) override {}
  // Without a value or verdict, "value=", "append=" and "rc=0" have no effect in the run that
  // follows.
  void SetFieldLogicalControlEvent(CRF_Document*, pdf_formfield* field) override { Set("LogicalControl", field); }
  void SetFieldLogicalVerifyEvent(CRF_Document*, pdf_formfield* field) override { Set("LogicalVerify", field); }
  void SetPageOpenEvent(CRF_Document*) override {}
  void SetPageCloseEvent(CRF_Document*) override {}
  void SetPageInViewEvent(CRF_Document*) override {}
  void SetPageOutViewEvent(CRF_Document*) override {}
  void SetFieldMouseDownEvent(bool, bool, pdf_formfield* field) override { Set("MouseDown", field); }
  void SetFieldMouseEnterEvent(bool, bool, pdf_formfield* field) override { Set("MouseEnter", field); }
  void SetFieldMouseExitEvent(bool, bool, pdf_formfield* field) override { Set("MouseExit", field); }
  void SetFieldMouseUpEvent(bool, bool, pdf_formfield* field, vl_widestring& v) override {
    Set("MouseUp", field, &v);
  }
  void SetFieldFocusEvent(bool, bool, pdf_formfield* field, vl_widestring& v) override { Set("Focus", field, &v); }
  void SetFieldBlurEvent(bool, bool, pdf_formfield* field, vl_widestring& v) override { Set("Blur", field, &v); }
  void SetFieldChangeEvent(pdf_formfield* field, vl_widestring& v) override { Set("Change", field, &v); }
  // The log names the target, the field being calculated; the first field argument is dropped.
  void SetFieldCalculateEvent(pdf_formfield*, pdf_formfield* target, vl_widestring& v, bool& rc) override {
    Set("Calculate", target, &v, &rc);
  }
  void SetFieldFormatEvent(pdf_formfield* field, vl_widestring& v) override { Set("Format", field, &v); }
  void SetFieldKeystrokeEvent(vl_widestring&, const vl_widestring&, bool, bool, int&, int&, bool,
                              pdf_formfield* field, vl_widestring& v, bool, bool, bool& rc) override {
    Set("Keystroke", field, &v, &rc);
  }
  void SetFieldValidateEvent(vl_widestring&, const vl_widestring&, bool, bool, bool, pdf_formfield* field,
                             vl_widestring& v, bool& rc) override {
    Set("Validate", field, &v, &rc);
  }
  void SetScreenFocusEvent(bool, bool, CRF_Annot*) override {}
  void SetScreenBlurEvent(bool, bool, CRF_Annot*) override {}
  void SetScreenOpenEvent(bool, bool, CRF_Annot*) override {}
  void SetScreenCloseEvent(bool, bool, CRF_Annot*) override {}
  void SetScreenMouseDownEvent(bool, bool, CRF_Annot*) override {}
  void SetScreenMouseUpEvent(bool, bool, CRF_Annot*) override {}
  void SetScreenMouseEnterEvent(bool, bool, CRF_Annot*) override {}
  void SetScreenMouseExitEvent(bool, bool, CRF_Annot*) override {}
  void SetScreenInViewEvent(bool, bool, CRF_Annot*) override {}
  void SetScreenOutViewEvent(bool, bool, CRF_Annot*) override {}
  void SetBookmarkMouseUpEvent(pdf_bookmark*) override {}
  void SetLinkMouseUpEvent(CRF_Document*) override {}
  void SetMenuExecEvent(CRF_Document*, const vl_widestring&) override {}
  void SetBatchExecEvent(CRF_Document*) override {}
  void SetConsoleExecEvent() override {}
  void SetExternalExecEvent() override {}

 private:
  // Overwrites all three members at each call. The null defaults matter: they drop the pointers of
  // the previous event, so a later run cannot write into variables that may be gone. A null field
  // is logged as "-".
  void Set(const char* name, pdf_formfield* field, vl_widestring* v = nullptr, bool* rc = nullptr) {
    if (world->countOnly) return;
    event = QString::fromLatin1(name) + QLatin1Char(' ') + (field ? Q(field->get_full_name()) : QStringLiteral("-"));
    value = v;
    verdict = rc;
  }
  // Obeys the commands from left to right, so "value=a;append=b" leaves "ab". A command that is
  // unknown, or that needs a value or verdict the event lacks, is ignored, and "fail" does not
  // stop the ones after it.
  bool Run(const char* runner, const vl_widestring& script) {
    ++world->runs;
    if (world->countOnly) return true;
    QString entry = event + QLatin1Char(' ') + QLatin1String(runner);
    bool ok = true;
    // Skipping empty parts makes an empty script or a trailing ";" harmless; the run is still
    // logged. Nothing is trimmed, so " rc=0" with a leading space does not match.
    for (const QString& command : Q(script).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      if (command.startsWith(QLatin1Char('#'))) entry += QLatin1Char(' ') + command;
      else if (command == QLatin1String("fail")) ok = false;
      else if (command == QLatin1String("rc=0") && verdict) *verdict = false;
      else if (command.startsWith(QLatin1String("value=")) && value) *value = W(command.mid(6).toUtf8().constData());
      else if (command.startsWith(QLatin1String("append=")) && value)
        *value += W(command.mid(7).toUtf8().constData()).view();
    }
    // Logged after the loop so that the entry carries its tags, and for failed runs too.
    world->log << entry;
    return ok;
  }
  FakeScriptWorld* world;
  QString event = QStringLiteral("none");
  // Borrowed from the caller of the event setter, as is the verdict; null when the event has none.
  vl_widestring* value = nullptr;
  bool* verdict = nullptr;
};

// Owns its contexts as a stack, so an event raised while another is running gets its own context
// and the outer one becomes current again on release.
class FakeScriptRuntime : public IRF_JSRuntime {
 public:
  FakeScriptRuntime(FakeScriptWorld* world, CRF_Document* document) : world(world), document(document) {}
  ~FakeScriptRuntime() override = default;
  IRF_JSContext* NewEventContext() override {
    if (world->refuseContext) return nullptr;
    // The stack holds pointers rather than contexts, so a context already handed out keeps its
    // address when the vector grows.
    stack.push_back(std::make_unique<FakeScriptContext>(world));
    ++world->contexts;
    return stack.back().get();
  }
  // The argument is ignored and the newest context goes, so releases must come in the reverse
  // order of creation. With an empty stack neither the stack nor the count changes.
  void ReleaseEventContext(IRF_JSContext*) override {
    if (stack.empty()) return;
    stack.pop_back();
    --world->contexts;
  }
  IRF_JSContext* GetCurrentEventContext() override { return stack.empty() ? nullptr : stack.back().get(); }
  CRF_Document* GetDocument() override { return document; }

 private:
  FakeScriptWorld* world;
  CRF_Document* document;
  std::vector<std::unique_ptr<FakeScriptContext>> stack;
};

// Release() deletes the object itself, so a factory must be made with new. Its runtimes are made
// with new as well and end in DestroyRuntime; the factory keeps no list of them and frees none on
// its own.
class FakeScriptFactory : public IRF_JSRuntimeFactory {
 public:
  explicit FakeScriptFactory(FakeScriptWorld* world) : world(world) {}
  IRF_JSRuntime* CreateRuntime(CRF_Document* document) override {
    if (world->refuseRuntime) return nullptr;
    ++world->runtimes;
    return new FakeScriptRuntime(world, document);
  }
  void DestroyRuntime(IRF_JSRuntime* runtime) override { delete runtime; }
  void Release() override { delete this; }

 private:
  FakeScriptWorld* world;
};

