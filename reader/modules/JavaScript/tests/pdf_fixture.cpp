/*
 * Writes small PDF files in memory, loads them into documents and gives tests access to their
 * streams and field objects. Objects get their numbers first and their bodies later, so a page and
 * its widget can refer to each other. The form fixture reserves the catalog, page tree and pages
 * up front, gathers widgets and fields as they are added, and fills in the reserved objects only
 * when it builds. The object list then joins the bodies and derives the cross-reference table from
 * their byte offsets.
 */
#include "reader/modules/JavaScript/tests/pdf_fixture.h"

#include <QFile>
#include <QMutexLocker>
#include <QProcess>

#include "engine/base/vl_widestring.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "reader/framework/document/rf_document.h"
#include "reader/modules/JavaScript/js_event_context.h"
#include "reader/modules/JavaScript/js_field.h"
#include "reader/modules/JavaScript/js_object.h"
#include "reader/modules/JavaScript/js_runtime.h"

// The size after appending is the 1-based object number: the first call returns 1 for index 0.
// Number 0 is never handed out, so other methods can use it for "none".
int PdfObjects::Reserve() {
  bodies_.append(QByteArray());
  return bodies_.size();
}

// The number must come from Reserve or Add. Setting it again replaces the body.
void PdfObjects::Set(int number, const QByteArray& body) { bodies_[number - 1] = body; }

int PdfObjects::Add(const QByteArray& body) {
  const int number = Reserve();
  Set(number, body);
  return number;
}

int PdfObjects::AddStream(const QByteArray& entries, const QByteArray& data) {
  // The length covers the data alone, not the line break before endstream: "abc" gives /Length 3.
  return Add("<< " + entries + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data +
             "\nendstream");
}

QByteArray PdfObjects::Build(int root, int info) const {
  QByteArray out = "%PDF-1.7\n";
  QList<int> offsets;
  for (int i = 0; i < bodies_.size(); ++i) {
    // Taken before the object header is appended, since the table must point at the header. The
    // first object starts at 9, right after the version line.
    offsets.append(out.size());
    out += QByteArray::number(i + 1) + " 0 obj\n" + bodies_[i] + "\nendobj\n";
  }
  const int xref = out.size();
  // The table also counts entry 0, the head of the free list, so three objects give "0 4" here and
  // /Size 4 in the trailer.
  out += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
  // A table entry must be exactly 20 bytes, which is why the offset is padded to ten digits and a
  // space precedes the line break.
  for (int offset : offsets) out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
  out += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root " + QByteArray::number(root) + " 0 R";
  if (info) out += " /Info " + QByteArray::number(info) + " 0 R";
  out += " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
  return out;
}

namespace {
QByteArray Ref(int number) { return QByteArray::number(number) + " 0 R"; }
}  // namespace

// On the empty object list the catalog becomes 1, the page tree 2 and the pages 3 onwards. The
// three page lists share the zero-based page index.
FormFixture::FormFixture(int pages, const QByteArray& pageEntries) : pageEntries_(pageEntries) {
  catalog_ = objects.Reserve();
  pagesNode_ = objects.Reserve();
  for (int i = 0; i < pages; ++i) {
    pages_.append(objects.Reserve());
    annots_.append(QList<int>());
    pageExtras_.append(QByteArray());
  }
}

// Adds the widget to its page's annotations only; entering a field in the form is left to the
// callers. A parent of 0 leaves /Parent out.
int FormFixture::Widget(int page, const QByteArray& rect, const QByteArray& body, int parent) {
  const int number = objects.Add("<< /Type /Annot /Subtype /Widget /Rect " + rect + " /P " + Ref(pages_[page]) +
                                 (parent ? " /Parent " + Ref(parent) : QByteArray()) + " " + body + " >>");
  annots_[page].append(number);
  return number;
}

// Field and widget are one dictionary here, so the same number appears in the page's /Annots and
// in the form's /Fields.
int FormFixture::Terminal(int page, const QByteArray& rect, const QByteArray& body) {
  const int number = Widget(page, rect, body, 0);
  fields_.append(number);
  return number;
}

int FormFixture::WithKids(const QByteArray& body, std::initializer_list<FixtureWidget> widgets) {
  // The parent's number is needed by the widgets and theirs by its /Kids, so it is reserved first
  // and filled in last. If it gets 5, two widgets become 6 and 7 and /Kids reads "6 0 R 7 0 R".
  // Only the parent enters the form's field list.
  const int parent = objects.Reserve();
  QByteArray kids;
  for (const FixtureWidget& widget : widgets) kids += Ref(Widget(widget.page, widget.rect, widget.body, parent)) + " ";
  objects.Set(parent, "<< " + body + " /Kids [" + kids + "] >>");
  fields_.append(parent);
  return parent;
}

int FormFixture::Parent(const QByteArray& body, std::initializer_list<FixtureWidget> widgets) {
  return WithKids(body, widgets);
}

int FormFixture::Branch(const QByteArray& name, std::initializer_list<FixtureWidget> fields) {
  // The name goes into a PDF string as it is, so a backslash or unbalanced parenthesis must arrive
  // escaped. Children with their own /T get dotted full names such as "a.b".
  return WithKids("/T (" + name + ")", fields);
}

// The field is listed in the form but on no page, so it has no widget.
int FormFixture::Field(const QByteArray& body) {
  const int number = objects.Add("<< " + body + " >>");
  fields_.append(number);
  return number;
}

// Returns text to put into a widget's body; onState is given without its slash. The off stream is
// empty, so that state draws nothing.
QByteArray FormFixture::CheckAppearance(const QByteArray& onState) {
  const int on = objects.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 0 1 rg 2 2 16 16 re f");
  const int off = objects.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "");
  return "/AP << /N << /" + onState + " " + Ref(on) + " /Off " + Ref(off) + " >> >>";
}

void FormFixture::SetPageContent(int page, const QByteArray& content, const QByteArray& resources) {
  const int stream = objects.AddStream(QByteArray(), content);
  // Kept as text until Build writes the page; a second call for the same page replaces the first.
  // The resources must be a complete PDF value.
  pageExtras_[page] = " /Contents " + Ref(stream) + " /Resources " + resources;
}

// Call it after all widgets, fields and page content are added, since the page and catalog bodies
// are fixed here.
QByteArray FormFixture::Build() {
  const int helv = objects.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  const int zapf = objects.Add("<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>");
  QByteArray kids;
  for (int i = 0; i < pages_.size(); ++i) {
    QByteArray annots;
    for (int a : annots_[i]) annots += Ref(a) + " ";
    objects.Set(pages_[i], "<< /Type /Page /Parent " + Ref(pagesNode_) + " /MediaBox [0 0 200 200]" +
                               (annots.isEmpty() ? QByteArray() : " /Annots [" + annots + "]") + pageExtras_[i] + " " +
                               pageEntries_ + " >>");
    kids += Ref(pages_[i]) + " ";
  }
  objects.Set(pagesNode_, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages_.size()) + " >>");
  QByteArray fields;
  for (int f : fields_) fields += Ref(f) + " ";
  // /DA names /Helv, so /DR has to define it under the same name. Its size 0 asks for automatic
  // font sizing.
  objects.Set(catalog_, "<< /Type /Catalog /Pages " + Ref(pagesNode_) + " /AcroForm << /Fields [" + fields +
                            "] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv " + Ref(helv) + " /ZaDb " + Ref(zapf) +
                            " >> >> >> " + catalogEntries + " >>");
  return objects.Build(catalog_);
}

QByteArray FixtureStreamText(pdf_object_stream* stream) {
  pdf_stream_acc access;
  access.load_all_data(stream);
  // The accessor is local, so the bytes are copied out before it is destroyed.
  return QByteArray(reinterpret_cast<const char*>(access.get_data()), static_cast<int>(access.get_size()));
}

bool LoadFixture(CRF_Document* document, const QString& path, const QByteArray& bytes) {
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) return false;
  // Closing flushes the buffered bytes, so the loader finds the whole file on disk.
  out.close();
  if (document->LoadFromFile(CJS_ToWide(path), 0) != 0) return false;
  document->ready = 1;
  return true;
}

QByteArray RunTool(const QString& program, const QStringList& arguments, int* exitCode) {
  QProcess process;
  process.start(program, arguments);
  // A tool that does not start or runs past 30 seconds gives empty output and leaves exitCode
  // untouched, so callers should initialize it.
  if (!process.waitForFinished(30000)) return QByteArray();
  if (exitCode) *exitCode = process.exitCode();
  return process.readAllStandardOutput();
}

// The body runs with the document locked, the runtime entered and a console event set. The inner
// block leaves the runtime scope before the event context is released.
void WithFieldObject(CRF_Document* document, CJS_Runtime* runtime, const char* name,
                     const std::function<void(CJS_Field*)>& body) {
  QMutexLocker locker(&document->lock);
  auto* context = static_cast<CJS_EventContext*>(runtime->NewEventContext());
  context->SetConsoleExecEvent();
  {
    CJS_RuntimeScope scope(runtime);
    body(context->MakeFieldObject(CJS_ToWide(name)));
  }
  runtime->ReleaseEventContext(context);
}
