// The object view tool and its dump on a small file written by the test: the
// dump's order and stop rules, the text forms of objects and streams,
// masked fields, and hostile input (a Flate bomb, deep nesting); the
// frame's source panel is a double recording what it is given.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QRegularExpression>
#include <QTimer>
#include <string>
#include <vector>
#include <zlib.h>

#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/framework/widgets/filler/cpff_formfiller.h"
#include "reader/framework/widgets/filler/tests/filler_test_support.h"
#include "reader/modules/JavaScript/js_runtime.h"
#include "reader/modules/ObjectView/ov_dump.h"
#include "reader/modules/ObjectView/ov_module.h"
#include "tests/support/vl_oracle_tool.h"

const RF_ModuleFactory RF_ModuleFactories[RF_MODULE_COUNT] = {CJS_Module::Create, nullptr, COV_Module::Create,
                                                              nullptr, CPFF_Module::Create};
IRF_AnnotHandler* RF_CreateLinkAnnotHandler(CRF_Document*) { return nullptr; }

namespace {

std::string Deflate(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), 9);
  out.resize(size);
  return out;
}

// zlib data of `total` zero bytes, deflated in chunks (never all in memory).
std::string DeflateZeros(uint64_t total) {
  z_stream z{};
  deflateInit(&z, 9);
  std::string out;
  std::vector<unsigned char> zeros(1 << 20, 0), buffer(1 << 16);
  uint64_t left = total;
  int flush = Z_NO_FLUSH;
  do {
    const uInt chunk = static_cast<uInt>(std::min<uint64_t>(left, zeros.size()));
    left -= chunk;
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = zeros.data();
    z.avail_in = chunk;
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      deflate(&z, flush);
      out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&z);
  return out;
}

std::string Stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

const char kContent[] = "BT /F1 20 Tf 100 700 Td (Hello world) Tj ET";

// The fixture's objects by number; every test reads the same file.
std::string BuildFile(std::string* bombData = nullptr) {
  TestPdf pdf;
  pdf.Add("<< /Type /Catalog /Pages 2 0 R /AcroForm 9 0 R >>");                  // 1
  pdf.Add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");                      // 2
  pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> "
          "/XObject << /Im1 7 0 R >> >> /Contents 6 0 R /Annots [10 0 R] >>");  // 3
  // The second page's annotation is written inline (its list is not loaded).
  pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /PieceInfo << /Owner 1 0 R >> "
          "/Annots [<< /Type /Annot /Subtype /Square /Rect [1 1 2 2] /AP << /N 13 0 R >> >>] >>");  // 4
  pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");               // 5
  pdf.Add(Stream("/Filter /FlateDecode", Deflate(kContent)));                      // 6
  std::string jpeg;
  for (int i = 0; i < 40; ++i) jpeg += static_cast<char>(0xC0 + i);
  pdf.Add(Stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                 "/Filter /DCTDecode",
                 jpeg));                                                            // 7
  pdf.Add("<< /Title (abc) /Author (caf\xE9) /Subject <616263> >>");               // 8
  pdf.Add("<< /Fields [11 0 R] /DA (/Helv 0 Tf 0 g) >>");                          // 9
  pdf.Add("<< /Type /Annot /Subtype /Widget /Parent 11 0 R /P 3 0 R /Rect [100 100 200 120] /AP << /N 12 0 R >> >>");  // 10
  pdf.Add("<< /FT /Tx /T (secret) /V (Top Secret Value) /Kids [10 0 R] >>");        // 11
  pdf.Add(Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 20]", "BT (Top Secret Value) Tj ET"));  // 12
  pdf.Add(Stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "0 0 m 1 1 l S"));  // 13
  pdf.Add("<< /Type /Annot /Rect [0 0 10 10] /P 4 0 R >>");                          // 14
  // 1 GiB of zeros, deflated twice: about a kilobyte in the file.
  const std::string bomb = bombData ? Deflate(DeflateZeros(uint64_t{1} << 30)) : std::string("x");
  if (bombData) *bombData = bomb;
  pdf.Add(Stream("/Filter [/FlateDecode /FlateDecode]", bomb));                      // 15
  pdf.Add(std::string(100000, '[') + std::string(100000, ']'));                      // 16
  return pdf.Build(1, "/Info 8 0 R");
}

class PanelDouble : public IOV_SourcePanel {
 public:
  void SetViewSourceText(const vl_widestring& text) override { texts << Q(text); }
  QStringList texts;
};

class ObjectViewTest : public FillerTest {
 protected:
  void Open(bool withBomb = false) {
    const std::string bytes = BuildFile(withBomb ? &bomb : nullptr);
    path = Path(QStringLiteral("objects.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    file.close();
    OpenFile(path);
    ASSERT_NE(document, nullptr);
    module = dynamic_cast<COV_Module*>(reader->modules.value(QByteArray(OV_MODULE_NAME), nullptr));
    ASSERT_NE(module, nullptr);
    module->SetPanelLookup([this](CRF_Document* d) { return d == document ? &panel : nullptr; });
  }
  std::u16string Dump(pdf_object* root) {
    COV_DumpOptions options;
    COV_CollectMasked(reader.get(), document, options);
    return COV_Dump(root, document->GetPDFDocument(), options);
  }
  QString DumpText(pdf_object* root) {
    const std::u16string text = Dump(root);
    return QString::fromUtf16(text.data(), static_cast<int>(text.size()));
  }
  pdf_object* Object(uint32_t n) { return document->GetPDFDocument()->get_indirect_object(n); }
  // The object numbers in the order the dump lists them.
  static std::vector<int> Listed(const QString& text) {
    std::vector<int> out;
    QRegularExpression header(QStringLiteral("(?:^|\\r\\n)(\\d+) 0 obj\\r\\n"));
    for (auto it = header.globalMatch(text); it.hasNext();) out.push_back(it.next().captured(1).toInt());
    return out;
  }
  // The text between "N 0 obj\r\n" and "\r\nendobj".
  static QString Body(const QString& text, int n) {
    const QString head = QString::number(n) + QStringLiteral(" 0 obj\r\n");
    int at = text.startsWith(head) ? 0 : text.indexOf(QStringLiteral("\r\n") + head);
    if (at < 0) return QString();
    if (at > 0) at += 2;
    at += head.size();
    return text.mid(at, text.indexOf(QStringLiteral("\r\nendobj"), at) - at);
  }

  QString path;
  std::string bomb;
  COV_Module* module = nullptr;
  PanelDouble panel;
};

TEST_F(ObjectViewTest, RootsListTheirObjectsOnceInPreOrderWithinTheStopRules) {
  Open();
  pdf_document* pdf = document->GetPDFDocument();
  EXPECT_EQ(Listed(DumpText(pdf->get_root())), (std::vector<int>{1, 2, 3, 5, 7, 6, 10, 11, 12, 4, 13, 9}));
  // A page follows "Parent" into the page tree but never into the catalog.
  EXPECT_EQ(Listed(DumpText(pdf->get_page(0))), (std::vector<int>{3, 2, 4, 13, 5, 7, 6, 10, 11, 12}));
  // A widget stops at its page but follows "Parent" into the field.
  EXPECT_EQ(Listed(DumpText(Object(10))), (std::vector<int>{10, 11, 12}));
  // An inline annotation in "Annots" is not printed itself.
  pdf_object_array* annots = pdf_object_dictionary::get_array(pdf->get_page(1), "Annots");
  pdf_object* inlineAnnot = pdf_object_array::get_element_value(annots, 0);
  ASSERT_NE(inlineAnnot, nullptr);
  EXPECT_EQ(inlineAnnot->objnum, 0u);
  EXPECT_EQ(Listed(DumpText(inlineAnnot)), (std::vector<int>{13}));
}

TEST_F(ObjectViewTest, ObjectTextForms) {
  Open();
  const QString all = DumpText(nullptr);
  EXPECT_EQ(Body(all, 14), QStringLiteral("<< /Type /Annot /Rect [0 0 10 10] /P 4 0 R >>"));
  EXPECT_EQ(Body(all, 8), QStringLiteral("<< /Title abc /Author <636166E9> /Subject <616263> >>"));
  EXPECT_EQ(Body(all, 2), QStringLiteral("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"));
  EXPECT_TRUE(Body(all, 3).endsWith(QStringLiteral("/Contents 6 0 R /Annots [10 0 R] >>"))) << Body(all, 3).toStdString();
  EXPECT_TRUE(Body(all, 4).endsWith(QStringLiteral(
      "/Annots [<< /Type /Annot /Subtype /Square /Rect [1 1 2 2] /AP << /N 13 0 R >> >>] >>")))
      << Body(all, 4).toStdString();
  // Plain text: decoded, no "Filter", "Length" 0.
  EXPECT_EQ(Body(all, 6),
            QStringLiteral("<< /Length 0 >>stream\r\n") + QString::fromLatin1(kContent) + QStringLiteral("\r\nendstream"));
  // The image's data in hex, 64 digits a line, the image filter kept.
  QString hex;
  for (int i = 0; i < 40; ++i) {
    if (i == 32) hex += QStringLiteral("\r\n");
    hex += QString::number(0xC0 + i, 16).toUpper();
  }
  EXPECT_EQ(Body(all, 7), QStringLiteral("<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace "
                                         "/DeviceGray /BitsPerComponent 8 /Filter [/ASCIIHexDecode /DCTDecode] "
                                         "/Length 0 >>stream\r\n") +
                              hex + QStringLiteral("\r\nendstream"));
  // Each object once, and the file's own numbers in order.
  const std::vector<int> listed = Listed(all);
  for (int n : {1, 6, 7, 8, 14}) EXPECT_EQ(std::count(listed.begin(), listed.end(), n), 1) << n;
}

TEST_F(ObjectViewTest, MaskedFieldValuesAndAppearancesAreHidden) {
  Open();
  EXPECT_TRUE(DumpText(nullptr).contains(QStringLiteral("Top Secret Value")));
  reader->maskedFields.insert(QStringLiteral("secret"));
  for (pdf_object* root : {static_cast<pdf_object*>(nullptr), Object(1), Object(10)}) {
    const QString text = DumpText(root);
    EXPECT_FALSE(text.contains(QStringLiteral("Top Secret"))) << text.toStdString();
    EXPECT_TRUE(Body(text, 11).contains(QStringLiteral("/V ******"))) << Body(text, 11).toStdString();
    EXPECT_EQ(Body(text, 12), QStringLiteral("******"));
  }
}

TEST_F(ObjectViewTest, DecodedContentEqualsQpdfFilteredData) {
  Open();
  VL_REQUIRE_TOOL("qpdf");
  int code = -1;
  const QByteArray filtered = RunTool(QStringLiteral("qpdf"),
                                      {QStringLiteral("--show-object=6"), QStringLiteral("--filtered-stream-data"), path},
                                      code);
  ASSERT_EQ(code, 0);
  const QString body = Body(DumpText(nullptr), 6);
  const int start = body.indexOf(QStringLiteral("stream\r\n")) + 8;
  EXPECT_EQ(body.mid(start, body.size() - start - QStringLiteral("\r\nendstream").size()),
            QString::fromLatin1(filtered));
}

TEST_F(ObjectViewTest, BombsAndDeepNestingStayBounded) {
  Open(true);
  EXPECT_LT(bomb.size(), 8000u);
  const std::u16string all = Dump(nullptr);
  const QString text = QString::fromUtf16(all.data(), static_cast<int>(all.size()));
  const QString body = Body(text, 15);
  ASSERT_FALSE(body.isEmpty());
  EXPECT_TRUE(body.contains(QString::fromUtf16(COV_STREAM_TRUNCATED)));
  // 1 MiB shown as hex: two digits a byte, a line break every 32 bytes.
  EXPECT_LT(body.size(), 2 * (1 << 20) + (1 << 20) / 16 + 200);
  EXPECT_GT(body.size(), 2 * (1 << 20));
  EXPECT_LT(all.size(), size_t{8} << 20);
  // The nested arrays end the dump without a crash; the objects after them
  // (none) and before them are there.
  EXPECT_FALSE(Body(text, 14).isEmpty());
  // A small text cap ends the dump with its marker.
  COV_DumpOptions options;
  options.textLimit = 2000;
  const std::u16string capped = COV_Dump(nullptr, document->GetPDFDocument(), options);
  EXPECT_LE(capped.size(), 2000u + 200u);
  EXPECT_NE(capped.find(COV_DUMP_TRUNCATED), std::u16string::npos);
}

TEST_F(ObjectViewTest, DeepNestingInMemoryPrintsWithoutRecursion) {
  Open();
  // 100,000 arrays, each the only element of the one around it (built
  // from the inside out).
  pdf_object_array* outer = pdf_new_array();
  for (int i = 0; i < 100000; ++i) {
    pdf_object_array* around = pdf_new_array();
    pdf_object_array::add_object(around, outer);
    outer = around;
  }
  pdf_object_dictionary* root = pdf_new_dictionary();
  pdf_object_dictionary::set_at(root, "Deep", outer);
  const uint32_t number = document->GetPDFDocument()->add_indirect_object(root);
  ASSERT_NE(number, 0u);
  const QString text = DumpText(root);
  const QString body = Body(text, static_cast<int>(number));
  EXPECT_EQ(body.size(), static_cast<int>(std::string("<< /Deep  >>").size()) + 2 * 100001);
  EXPECT_TRUE(body.startsWith(QStringLiteral("<< /Deep [[[")));
  // The engine frees nested arrays recursively: take the chain apart one
  // level at a time (the outermost stays, emptied, in the dictionary).
  pdf_object* child = outer->elements[0];
  outer->elements.remove_all();
  while (auto* array = pdf_as_array(child)) {
    child = pdf_object_array::get_count(array) > 0 ? array->elements[0] : nullptr;
    array->elements.remove_all();
    array->parent = nullptr;
    pdf_object::destroy(array);
  }
}

// Chooses the named action once the menu shows; records the visible texts.
void WhenMenuShows(QStringList* seen, const QString& choose) {
  auto* poll = new QTimer;
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, [poll, seen, choose] {
    QMenu* menu = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* candidate = qobject_cast<QMenu*>(widget); candidate && candidate->isVisible()) menu = candidate;
    if (!menu) return;
    poll->stop();
    poll->deleteLater();
    *seen << menu->objectName();
    QAction* target = nullptr;
    for (QAction* action : menu->actions()) {
      if (action->isSeparator() || !action->isVisible()) continue;
      *seen << action->text();
      if (action->text() == choose) target = action;
    }
    if (target) {
      menu->setActiveAction(target);
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QApplication::sendEvent(menu, &press);
    } else {
      menu->hide();
    }
  });
  poll->start();
}

TEST_F(ObjectViewTest, ToolMarksFieldsAndHandsTheDumpToThePanel) {
  Open();
  auto* tool = dynamic_cast<COV_ToolHandler*>(document->toolHandlers.value(QByteArray(OV_TOOL_NAME), nullptr));
  ASSERT_NE(tool, nullptr);
  document->SetCurrentToolHandler(tool);
  EXPECT_EQ(reader->fieldPicking, 1);
  // The widget at (100, 100)-(200, 120): device y 672..692.
  EXPECT_TRUE(tool->OnLButtonDown(pageView.get(), 0, 150, 680));
  EXPECT_TRUE(tool->OnLButtonDown(pageView.get(), 0, 150, 680));
  EXPECT_EQ(reader->selectedFields.size(), 2);
  EXPECT_EQ(Q(reader->selectedFields.value(0)), QStringLiteral("secret"));
  EXPECT_NE(tool->GetMarkedAnnot(), nullptr);
  EXPECT_TRUE(tool->OnLButtonUp(pageView.get(), 0, 150, 680));
  EXPECT_EQ(tool->GetMarkedAnnot(), nullptr);
  EXPECT_FALSE(tool->OnLButtonDown(pageView.get(), 0, 400, 300));

  QStringList seen;
  WhenMenuShows(&seen, QStringLiteral("Current annotation"));
  EXPECT_TRUE(tool->OnRButtonDown(pageView.get(), 0, 150, 680));
  EXPECT_TRUE(tool->IsMenuPending());
  EXPECT_TRUE(tool->OnRButtonUp(pageView.get(), 0, 150, 680));
  EXPECT_EQ(seen, (QStringList{QStringLiteral("FrameMenu"), QStringLiteral("Document level"),
                               QStringLiteral("Page level"), QStringLiteral("Current annotation"),
                               QStringLiteral("All objects")}));
  ASSERT_EQ(panel.texts.size(), 1);
  // Focus may give the widget appearances of its own; the page and the
  // catalog stay out.
  const std::vector<int> listed = Listed(panel.texts[0]);
  ASSERT_GE(listed.size(), 3u);
  EXPECT_EQ(std::vector<int>(listed.begin(), listed.begin() + 3), (std::vector<int>{10, 11, 12}));
  for (int n : {1, 2, 3}) EXPECT_EQ(std::count(listed.begin(), listed.end(), n), 0) << n;
  EXPECT_EQ(tool->GetMarkedAnnot(), nullptr);
  EXPECT_EQ(document->GetCurrentAnnot(), nullptr);

  // An empty spot: no "Current annotation"; "Page level" dumps the page.
  seen.clear();
  WhenMenuShows(&seen, QStringLiteral("Page level"));
  EXPECT_TRUE(tool->OnRButtonDown(pageView.get(), 0, 400, 300));
  EXPECT_TRUE(tool->OnRButtonUp(pageView.get(), 0, 400, 300));
  EXPECT_FALSE(seen.contains(QStringLiteral("Current annotation")));
  ASSERT_EQ(panel.texts.size(), 2);
  EXPECT_EQ(Listed(panel.texts[1]).front(), 3);

  // Without a frame panel no menu opens.
  module->SetPanelLookup(nullptr);
  EXPECT_TRUE(tool->OnRButtonDown(pageView.get(), 0, 400, 300));
  EXPECT_FALSE(tool->OnRButtonUp(pageView.get(), 0, 400, 300));
  document->SetCurrentToolHandler(nullptr);
  EXPECT_EQ(reader->fieldPicking, 0);
}

}  // namespace
