// PDF forms written by the tests: numbered objects, pages with their
// annotation lists, and fields (terminal ones merged with their widget,
// parents with widget kids, branches of terminal kids).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>

class CJS_Field;
class CJS_Runtime;
class CRF_Document;
struct pdf_object_stream;

class PdfObjects {
 public:
  int Reserve();
  void Set(int number, const QByteArray& body);
  int Add(const QByteArray& body);
  // A stream object with the dictionary entries and unencoded data.
  int AddStream(const QByteArray& entries, const QByteArray& data);
  QByteArray Build(int root, int info = 0) const;

 private:
  QList<QByteArray> bodies_;
};

struct FixtureWidget {
  int page;
  QByteArray rect;
  QByteArray body;
};

class FormFixture {
 public:
  explicit FormFixture(int pages, const QByteArray& pageEntries = QByteArray());
  // A terminal field that is its own widget.
  int Terminal(int page, const QByteArray& rect, const QByteArray& body);
  // A field whose kids are its widgets.
  int Parent(const QByteArray& body, std::initializer_list<FixtureWidget> widgets);
  // A named branch whose kids are terminal fields with their own widget.
  int Branch(const QByteArray& name, std::initializer_list<FixtureWidget> fields);
  // A field without widget.
  int Field(const QByteArray& body);
  // "/AP" with an on state of that name and "Off".
  QByteArray CheckAppearance(const QByteArray& onState);
  // The page's content stream (replaces an empty one).
  void SetPageContent(int page, const QByteArray& content, const QByteArray& resources);
  QByteArray Build();

  PdfObjects objects;
  QByteArray catalogEntries;

 private:
  int Widget(int page, const QByteArray& rect, const QByteArray& body, int parent);
  // A field whose kids are the widgets (each with its own body).
  int WithKids(const QByteArray& body, std::initializer_list<FixtureWidget> widgets);

  int catalog_ = 0;
  int pagesNode_ = 0;
  QByteArray pageEntries_;
  QList<int> pages_;
  QList<QList<int>> annots_;
  QList<QByteArray> pageExtras_;
  QList<int> fields_;
};

// The stream's decoded data.
QByteArray FixtureStreamText(pdf_object_stream* stream);

// Writes the bytes to the path and loads them into the fresh document,
// marked ready; false when it does not load.
bool LoadFixture(CRF_Document* document, const QString& path, const QByteArray& bytes);

// A peer tool's standard output (the oracle checks are vl_test's).
QByteArray RunTool(const QString& program, const QStringList& arguments, int* exitCode = nullptr);

// Runs body(field) with a Field object bound to the name (the "name.N" form
// included) as an event's field objects are made, with a Document object of
// its own, inside a console event of the document's runtime (field null
// when none could be made).
void WithFieldObject(CRF_Document* document, CJS_Runtime* runtime, const char* name,
                     const std::function<void(CJS_Field*)>& body);
