// Shared set-up of the designer tests: one offscreen application per
// program, a temporary home and the application object per test, the
// designer window, templates written by the test, and recorded answers for
// the designer's message boxes and file dialogs.
#pragma once

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/designer/gridwright.h"
#include "reader/framework/tests/reader_test_home.h"

class CRF_Document;
class VellumPdfDesigner;

// One widget field of a template: its entries besides /Type /Annot
// /Subtype /Widget /P, on a page (zero-based).
struct TemplateField {
  int page = 0;
  std::string entries;
  // Radio groups: the kids' entries (each a widget under the field).
  std::vector<std::string> kids;
  std::vector<int> kidPages;
};

// A template with pages of 612 x 792 and its fields; Info entries optional.
std::string BuildTemplate(int pages, const std::vector<TemplateField>& fields, const std::string& info = std::string());

struct RecordedBox {
  int kind = 0;  // 0 warning, 1 information, 2 question
  QString title;
  QString text;
};

class DesignerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A new designer window (the previous one is deleted first).
  Gridwright* MakeWindow();
  // Writes bytes to a file of the home folder; its path.
  QString WriteFile(const QString& name, const std::string& bytes);
  // Opens a template written under the name; the document (null on failure).
  CRF_Document* OpenTemplate(const QString& name, const std::string& bytes);
  VellumPdfDesigner* Frame(CRF_Document* document);
  QString SubWindowTitle(CRF_Document* document);
  static QByteArray ReadAll(const QString& path);
  // Runs the event loop until the condition holds or 10 s passed.
  static bool Wait(const std::function<bool()>& condition);

  RF_TestHome home;
  std::unique_ptr<Gridwright> window;
  // Answers, in order; when they run out, boxes answer Cancel and dialogs
  // answer an empty name.
  static inline std::vector<int> boxAnswers;
  static inline QStringList fileAnswers;
  static inline std::vector<RecordedBox> boxes;
  static inline QStringList fileCaptions;
  // The folder (and proposed name) each file dialog, the designer's or the
  // core's after a refused save, opened with.
  static inline QStringList fileStarts;
  QStringList hostEvents;
  QList<QStringList> hostArguments;
};

// Runs qpdf with the arguments; its standard output, and the exit code.
int RunQpdf(const QStringList& arguments, QByteArray* output = nullptr);

// The window's document saved to the path (Save As), read back without its
// file identifier and with the times every save stamps blanked, so two saves
// of unchanged content compare equal however far apart they ran.
QByteArray SavedForComparison(Gridwright* window, const QString& path);
