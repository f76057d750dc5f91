/*
 * Provides the signature toolbar and two helpers that produce and display a document's source
 * data. The toolbar handles no clicks itself: its three buttons are connected by name to slots of
 * the parent widget, and the Verify All connection is made and dropped as that button is enabled
 * or disabled. One helper returns the document's data records, or builds an XML summary of its
 * information strings and form data. The other writes bytes to a private temporary file and opens
 * it with the system viewer.
 */
#include "app/signature/vellum_signature_toolbar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QUrl>
#include <cmath>
#include <memory>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/form/pdf_sigfield.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_stream_acc.h"
#include "engine/pdf/vl_xml2.h"
#include "reader/framework/app/rf_app.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/document/rf_action_handler.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/export/rf_form_data_xml.h"
#include "reader/framework/rf_reader.h"

namespace {

// v * s rounded half away from zero.
int Scaled(double v, double s) {
  const double x = v * s;
  // The cast cuts towards zero, so half is added away from zero first: 22 * 1.25 = 27.5 becomes
  // 28, and -2.5 becomes -3.
  return static_cast<int>(x > 0 ? x + 0.5 : x - 0.5);
}

void ScaleFactors(double& sx, double& sy) {
  sx = sy = 1.0;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // 96 dots per inch counts as scale 1, and the application's own factor is multiplied in: a 144
    // dpi screen gives 1.5, and with scaleX 2 the result is 3.
    sx = screen->logicalDotsPerInchX() / 96.0;
    sy = screen->logicalDotsPerInchY() / 96.0;
  }
  if (CRF_App* app = RF_GetApp()) {
    sx *= app->scaleX;
    sy *= app->scaleY;
  }
}

QPushButton* MakeButton(QWidget* parent, const char* icon, const char* tip, int w, int h) {
  auto* button = new QPushButton(parent);
  button->setIcon(QIcon(QString::fromLatin1(icon)));
  button->setToolTip(VellumSignatureToolbar::tr(tip));
  button->setObjectName(QStringLiteral("blue"));
  button->setIconSize(QSize(w, h));
  button->setFixedSize(w, h);
  return button;
}

}  // namespace

VellumSignatureToolbar::VellumSignatureToolbar(CRF_Reader* owner, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint), reader(owner) {
  double sx = 1, sy = 1;
  ScaleFactors(sx, sy);
  setFixedHeight(Scaled(28, sy));
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor(230, 230, 230));
  setPalette(palette);

  const int w = Scaled(22, sx), h = Scaled(22, sy);
  verifyAllButton = MakeButton(this, ":/VellumReader/Resources/signature/verify_all.png", "Verify All", w, h);
  viewSourceDataButton =
      MakeButton(this, ":/VellumReader/Resources/signature/view_data.png", "View source data", w, h);
  modifyRecordsButton = MakeButton(this, ":/VellumReader/Resources/signature/modify_log.png", "Modify records", w, h);

  auto* layout = new QHBoxLayout(this);
  layout->setSpacing(Scaled(12, sx));
  layout->setContentsMargins(Scaled(4, sx), Scaled(4, sy), Scaled(4, sx), Scaled(4, sy));
  // The expanding spacer comes first and pushes the buttons to the right end.
  layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Fixed));
  layout->addWidget(verifyAllButton);
  layout->addWidget(viewSourceDataButton);
  layout->addWidget(modifyRecordsButton);

  if (parent) {
    // SIGNAL and SLOT connections are matched by text at run time. The parent must declare slots
    // with exactly these signatures; otherwise Qt logs a warning and the button does nothing.
    connect(viewSourceDataButton, SIGNAL(clicked(bool)), parent, SLOT(onViewSourceDataButtonClicked(bool)));
    connect(modifyRecordsButton, SIGNAL(clicked(bool)), parent, SLOT(onViewModifyRecordsButtonClicked(bool)));
  }
  // Decided once: a later change of the setting does not enable it.
  verificationAllowed = reader && reader->enableSignatureVerify;
  // SetVerifyAllEnabled reads verificationAllowed and uses the button, so both have to be set
  // before this call.
  if (verificationAllowed)
    SetVerifyAllEnabled(true);
  else
    verifyAllButton->setEnabled(false);
}

VellumSignatureToolbar::~VellumSignatureToolbar() = default;

void VellumSignatureToolbar::SetVerifyAllEnabled(bool enabled) {
  // The previous connection is dropped first, so enabling twice does not make one click run the
  // slot twice. Disconnecting an empty handle does nothing.
  QObject::disconnect(verifyAllConnection);
  verifyAllConnection = QMetaObject::Connection();
  if (!enabled || !verificationAllowed) {
    verifyAllButton->setEnabled(false);
    return;
  }
  // The parent is looked up at each call, so this button follows a later change of parent, while
  // the other two stay connected to the constructor's parent.
  if (QWidget* target = parentWidget())
    verifyAllConnection = connect(verifyAllButton, SIGNAL(clicked(bool)), target, SLOT(onVerifyAllSignatureClicked(bool)));
  verifyAllButton->setEnabled(true);
  if (CRF_Document* document = reader ? reader->GetCurrentDocument() : nullptr) document->UpdateDocumentTip();
}

namespace {

QByteArray Decoded(const pdf_object_stream* stream) {
  pdf_stream_acc acc;
  acc.load_all_data(stream);
  if (!acc.get_data() || acc.get_size() == 0) return {};
  // The accessor is local and its buffer ends with it, so the bytes are copied into the result.
  return QByteArray(reinterpret_cast<const char*>(acc.get_data()), static_cast<int>(acc.get_size()));
}

using XmlDoc = std::unique_ptr<vl_xml2_doc, void (*)(vl_xml2_doc*)>;
// The document is released with vl_delete, so unique_ptr needs this deleter in place of its
// default one.
void FreeDoc(vl_xml2_doc* doc) { vl_delete(doc); }

}  // namespace

QByteArray BuildSignatureSourceData(CRF_Document* document) {
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  if (!pdf) return {};
  pdf_object_dictionary* info = pdf->get_info();
  // A "DataRecords" stream in the information dictionary takes precedence and is returned as it
  // is; the XML is built when there is none.
  if (pdf_object* data = info ? pdf_object_dictionary::get_element_value(info, "DataRecords") : nullptr;
      data && data->type == pdf_type_stream)
    return Decoded(static_cast<pdf_object_stream*>(data));

  XmlDoc doc(vl_xml2_create_doc(), &FreeDoc);
  vl_xml2_node* root = doc ? vl_xml2_create_node("file") : nullptr;
  if (!root) return {};
  // Nodes are attached as soon as they are created, so the early returns below leave none of them
  // detached.
  doc->set_root(root);
  vl_xml2_node* metadata = vl_xml2_create_node("metadata");
  if (!metadata) return {};
  root->append_child(metadata);
  if (info) {
    // get_next_assoc moves the position forward, and zero marks the end, so an empty map skips the
    // loop.
    for (int32_t position = info->map.get_start_position(); position;) {
      vl_bytestring key;
      void* stored = nullptr;
      info->map.get_next_assoc(position, key, stored);
      // A value may be an indirect reference and is resolved before its type is tested. A title
      // string "Plan" becomes an item named "Title" with the content "Plan"; values that are not
      // strings are left out.
      pdf_object* direct = pdf_object::get_direct(static_cast<pdf_object*>(stored));
      if (key.is_empty() || !direct || direct->type != pdf_type_string) continue;
      vl_xml2_node* item = vl_xml2_create_node("item");
      if (!item) return {};
      metadata->append_child(item);
      item->set_attribute_w("name", vl_widestring::from_utf8(key.c_str()).view());
      item->set_content_w(pdf_object::get_unicode_text(direct).view());
    }
  }
  // The form-data export gives its own "form" document; it becomes the
  // second child of "file".
  const vl_bytestring form = BuildFormDataXml(pdf, vl_widestring());
  if (!form.is_empty()) {
    vl_memory_streamreader reader(reinterpret_cast<const uint8_t*>(form.c_str()), form.get_length(), false);
    XmlDoc parsed(vl_xml2_parse_stream(&reader), &FreeDoc);
    // The clone is needed because the parsed document is freed at the end of this block. Form data
    // that does not parse is left out.
    if (parsed && parsed->get_root()) root->append_child(parsed->get_root()->clone());
  }
  const vl_bytestring out = vl_xml2_c14n(doc.get());
  return QByteArray(out.c_str(), out.get_length());
}

QString SG_ShowBytesAsFile(const QByteArray& bytes) {
  // Made 0600 under its digest name, then linked to the ".xml" name the
  // viewer needs: the link fails rather than replace an existing file.
  const QString made = RF_Md5OfDataViaTempFile(QString());
  if (made.isEmpty()) return {};
  const QString path = made + QStringLiteral(".xml");
  const QByteArray from = QFile::encodeName(made), to = QFile::encodeName(path);
  // Both names refer to one file, so the mode carries over to the ".xml" name. Removing the first
  // name then leaves that one, or nothing if the link failed.
  const bool linked = ::link(from.constData(), to.constData()) == 0;
  ::unlink(from.constData());
  if (!linked) return {};
  QFile file(path);
  // A short write or failed flush counts as failure, and the partial file is removed. An empty
  // result tells the caller that nothing was shown.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
    file.close();
    QFile::remove(path);
    return {};
  }
  // Closed before the viewer starts, so that it finds the complete content. The file stays on disk
  // and its path is returned.
  file.close();
  RF_OpenWithSystem(QUrl::fromLocalFile(path));
  return path;
}
