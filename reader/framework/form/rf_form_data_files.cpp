// Form data in and out of a document: the FDF of the form's fields, its flat
// "T=V&..." text form, the submission that builds both in private temporary
// files and deletes them again, and the server's form-data XML that fills
// empty fields.
#include <libxml/tree.h>

#include <QFile>

#include <atomic>
#include <cstring>
#include <unordered_set>

#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/vl_xml2.h"
#include "engine/render/pdf_fdf_document.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"

namespace {

// The length is passed along, so the text does not depend on a terminating zero.
QString ToQString(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }

// The FDF serialised and written to the path; false when nothing was
// written. The FDF is destroyed in every case.
bool WriteFdf(pdf_fdf_document* fdf, const QString& path) {
  // The exporters' results are passed in unchecked, so a null from one of them ends here.
  if (!fdf) return false;
  vl_binary_buf buffer;
  const bool built = fdf->write_buf(buffer);
  // Only the buffer is used from here on, so the FDF goes before the checks that can return.
  pdf_fdf_document::destroy(fdf);
  if (!built || path.isEmpty()) return false;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const qint64 size = qint64(buffer.size);
  // An empty buffer counts as written and leaves an empty file; a short write counts as failed.
  const bool written = size == 0 || file.write(reinterpret_cast<const char*>(buffer.data), size) == size;
  file.close();
  // Closing flushes what QFile still buffers, so a full disk may show only in the error read after
  // it.
  return written && file.error() == QFileDevice::NoError;
}

// Files of one submission, deleted however it ends.
class TempFiles {
 public:
  // Runs when Submit returns, so whoever was handed a path must have finished with the file by
  // then.
  ~TempFiles() {
    for (const QString& path : paths)
      if (!path.isEmpty()) QFile::remove(path);
  }
  QString Make() {
    // The path is recorded before the caller gets it, so no later return can miss the file. An
    // empty path is recorded as well and skipped on removal.
    paths.append(RF_Md5OfDataViaTempFile(QString()));
    return paths.last();
  }

 private:
  QStringList paths;
};

// The element's own text and character data; entity references are not
// followed, so nothing a document type declares is ever expanded.
vl_widestring ElementText(xmlNode* element) {
  std::string text;
  // Only direct children count: "ab", a nested element holding "x", then "cd" give "abcd".
  for (xmlNode* child = element->children; child; child = child->next) {
    if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) && child->content)
      text += reinterpret_cast<const char*>(child->content);
  }
  return vl_widestring::from_utf8(text.data(), int32_t(text.size()));
}

vl_widestring Attribute(xmlNode* element, const char* name) {
  // libxml2 returns an allocated copy, which is converted first and then freed with xmlFree. A
  // missing attribute and an empty one both come out as empty text.
  xmlChar* value = xmlGetNoNsProp(element, reinterpret_cast<const xmlChar*>(name));
  if (!value) return {};
  const vl_widestring text = vl_widestring::from_utf8(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

}  // namespace

int CRF_InterForm::ExportToFdfFile(const vl_widestring& path) {
  pdf_interform* engineForm = GetPDFInterForm();
  if (path.is_empty() || !engineForm || !document) return 0;
  return WriteFdf(engineForm->export_to_fdf(document->path), ToQString(path)) ? 1 : 0;
}

int RF_ConvertFdfToText(const vl_widestring& fdfPath, const vl_widestring& textPath) {
  QFile text(ToQString(textPath));
  // The text file is created and truncated before the FDF is read. That is why the later failures
  // return 1 with an empty text file, while 0 means that it could not be opened.
  if (textPath.is_empty() || !text.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
  QFile source(ToQString(fdfPath));
  const QByteArray bytes = source.open(QIODevice::ReadOnly) ? source.readAll() : QByteArray();
  if (bytes.isEmpty()) return 1;
  // The reader is given memory from vl_alloc, not the QByteArray's own bytes. This function frees
  // the copy only when no reader could be made to take it.
  auto* copy = static_cast<uint8_t*>(vl_alloc(size_t(bytes.size())));
  if (!copy) return 1;
  std::memcpy(copy, bytes.constData(), size_t(bytes.size()));
  auto* reader = vl_new<vl_memory_streamreader>(copy, int32_t(bytes.size()), true);
  if (!reader) {
    vl_free(copy);
    return 1;
  }
  pdf_fdf_document* fdf = pdf_fdf_document::parse_file(reader);
  if (!fdf) return 1;
  pdf_object_dictionary* body = pdf_object_dictionary::get_dict(fdf->root, "FDF");
  pdf_object_array* fields = pdf_object_dictionary::get_array(body, "Fields");
  const int32_t count = pdf_object_array::get_count(fields);
  QByteArray out;
  // Reads the entries directly in "Fields", one pair for each; an element that is not a dictionary
  // adds no pair.
  for (int32_t i = 0; i < count; ++i) {
    pdf_object_dictionary* entry = pdf_as_dictionary(pdf_object_array::get_element_value(fields, i));
    if (!entry) continue;
    const vl_bytestring name = pdf_object_dictionary::get_unicode_text(entry, "T").to_local();
    const vl_bytestring value = pdf_object::get_unicode_text(pdf_object_dictionary::get_element_value(entry, "V")).to_local();
    out.append(name.c_str(), name.get_length());
    out.append('=');
    out.append(value.c_str(), value.get_length());
    // With two entries a=1 and b=2, count - 1 is 1: index 0 adds the separator and index 1 does
    // not, giving "a=1&b=2".
    if (i < count - 1) out.append('&');
  }
  pdf_fdf_document::destroy(fdf);
  text.write(out);
  return 1;
}

namespace {

// One switch for the whole process; atomic, so it can be set and read from different threads
// without a lock.
std::atomic<bool> projectSubmitFormats{false};

// One submission: the format's data in a private temporary file, with asText
// its text form in a second one, handed to the host; the files are removed
// however it ends. selection: the fields of a SubmitFields call, null for
// the whole form.
int Submit(CRF_InterForm* form, int format, const vl_widestring& destination, const pdf_field_list* selection,
           bool asText) {
  CRF_Document* document = form->GetDocument();
  pdf_interform* engineForm = form->GetPDFInterForm();
  // Everything refused here is refused before a temporary file exists.
  if (destination.is_empty() || !engineForm || !document || !RF_SubmitFormatOffered(format)) return 0;
  // The XFDF formats have no field selection; sending the whole form for a
  // selection would send more than was asked for.
  if (selection && (format == CRF_InterForm::kSubmitXfdf || format == CRF_InterForm::kSubmitXfdfTransition)) return 0;
  // Must stay in scope until the host call has returned: its destructor deletes the very file that
  // is being submitted.
  TempFiles files;
  const QString dataPath = files.Make();
  if (dataPath.isEmpty()) return 0;
  const vl_widestring dataWide = RF_QStringToWideString(dataPath);
  bool written = false;
  switch (format) {
    case CRF_InterForm::kSubmitFdf:
      // The FDF branch makes its own check of the document mode; the two XFDF branches leave
      // refusals to their export methods.
      if (document->documentMode == 1) return 0;
      // A selection names the document by its path relative to the temporary file's folder, the
      // whole form by its path as it stands.
      written = selection ? WriteFdf(engineForm->export_fields_to_fdf(RF_MakeRelativePath(document->path, dataWide),
                                                                      *selection),
                                     dataPath)
                          : WriteFdf(engineForm->export_to_fdf(document->path), dataPath);
      break;
    case CRF_InterForm::kSubmitXfdfTransition:
      written = form->ExportXFDFTransitionFields(dataWide) != 0;
      break;
    case CRF_InterForm::kSubmitXfdf:
      written = form->ExportToXFDF(dataWide) != 0;
      break;
    case CRF_InterForm::kSubmitPdf:
      written = document->SaveCopyAs(dataWide) != 0;
      break;
    // RF_SubmitFormatOffered lets only the four cases above through, so this catches a format
    // added there without a case here.
    default:
      return 0;
  }
  if (!written) return 0;
  vl_widestring submitted = dataWide;
  if (asText) {
    // The data file is still needed as the source of the conversion, so both files stay until the
    // end and only the path to submit changes.
    const QString textPath = files.Make();
    submitted = RF_QStringToWideString(textPath);
    if (textPath.isEmpty() || !RF_ConvertFdfToText(dataWide, submitted)) return 0;
  }
  CRF_Reader* reader = document->GetReader();
  if (!reader) return 0;
  // The host's reply ends here; callers get only the returned number.
  QByteArray reply;
  return reader->SubmitToHost(destination, submitted, reply);
}

}  // namespace

void RF_SetProjectSubmitFormats(bool on) { projectSubmitFormats = on; }

bool RF_SubmitFormatOffered(int format) {
  if (format == CRF_InterForm::kSubmitFdf) return true;
  // The switch opens just these three formats: 6 is refused while it is off, and 2 is refused even
  // while it is on.
  return projectSubmitFormats && (format == CRF_InterForm::kSubmitXfdfTransition ||
                                  format == CRF_InterForm::kSubmitXfdf || format == CRF_InterForm::kSubmitPdf);
}

int CRF_InterForm::SubmitForm(int format, const vl_widestring& destination, bool asText) {
  return Submit(this, format, destination, nullptr, asText);
}

int CRF_InterForm::SubmitFields(int format, const vl_widestring& destination, const std::vector<vl_widestring>& names,
                                bool include, bool asText) {
  pdf_interform* engineForm = GetPDFInterForm();
  if (!engineForm) return 0;
  // The FDF lists the selected fields in the form's order.
  std::unordered_set<const pdf_formfield*> named;
  pdf_field_list list;
  for (const vl_widestring& name : names) {
    // An empty name selects nothing, and a name without fields is passed over without failing the
    // call.
    if (name.is_empty()) continue;
    const int32_t count = engineForm->count_fields(name);
    for (int32_t i = 0; i < count; ++i) {
      pdf_formfield* field = engineForm->get_field(i, name);
      // A name can stand for several fields and two names can reach the same one; the set lets
      // each field through once.
      if (!field || !named.insert(field).second) continue;
      // A field that cannot be added ends the submission, so a shortened selection is never sent.
      // When excluding, the loop only gathers the set.
      if (include && !list.add(field)) return 0;
    }
  }
  // In a form with fields a, b and c, the name b leaves a and c in the list.
  if (!include) {
    const int32_t count = engineForm->count_fields();
    for (int32_t i = 0; i < count; ++i) {
      pdf_formfield* field = engineForm->get_field(i);
      if (field && !named.count(field) && !list.add(field)) return 0;
    }
  }
  // The list is passed even when it is empty: a non-null selection of no fields differs from null,
  // which means the whole form.
  return Submit(this, format, destination, &list, asText);
}

int CRF_InterForm::ImportFormDataXml(const char* text, int length) {
  CRF_Reader* reader = document ? document->GetReader() : nullptr;
  pdf_document* pdfDocument = document ? document->GetPDFDocument() : nullptr;
  if (!text || length <= 0 || !reader || !reader->editFormPermission || !pdfDocument) return 0;
  if (pdfDocument->get_file_status() != 0 || !document->IsLoaded()) return 0;
  // Either permission is enough.
  if (!(document->GetPermissions() & (RF_PERM_ANNOTATE | RF_PERM_FILL_FORM))) return 0;
  pdf_interform* engineForm = GetPDFInterForm();
  if (!engineForm) return 0;
  // The false marks the text as the caller's: it is read in place, so it must stay valid during
  // the parse.
  vl_memory_streamreader stream(reinterpret_cast<const uint8_t*>(text), length, false);
  // Outside input: parsed without entity substitution, DTD or network.
  vl_xml2_doc* xml = vl_xml2_parse_stream(&stream);
  if (!xml) return 0;
  xmlNode* root = xmlDocGetRootElement(xml->handle());
  // libxml2 keeps the prefix apart from the name, so a root "form" in any namespace is accepted.
  if (!root || !xmlStrEqual(root->name, reinterpret_cast<const xmlChar*>("form"))) {
    vl_delete(xml);
    return 0;
  }
  bool changed = false;
  for (xmlNode* element = root->children; element; element = element->next) {
    if (element->type != XML_ELEMENT_NODE || !xmlStrEqual(element->name, reinterpret_cast<const xmlChar*>("field")))
      continue;
    const vl_widestring name = Attribute(element, "name");
    // A name the form does not know skips its element only; the rest are still processed.
    if (name.is_empty() || engineForm->count_fields(name) <= 0) continue;
    pdf_formfield* field = engineForm->get_field(0, name);
    QList<CRF_Widget*> widgets;
    GetFieldWidgets(field, widgets);
    if (!field || widgets.isEmpty() || !CRF_Widget::IsFillable(widgets.first())) continue;
    vl_widestring before;
    field->get_value(before, false);
    // A value already present wins, also one set earlier in this loop: of two elements for the
    // same field holding 1 and 2, the 1 stays once it is committed.
    if (!before.is_empty()) continue;
    widgets.first()->CommitValue(ElementText(element));
    vl_widestring after;
    field->get_value(after, false);
    // The value is read back because a commit need not take effect; an empty element or a refused
    // value does not count as a change.
    if (after != before) changed = true;
  }
  vl_delete(xml);
  // Marked once after the loop, so an import that fills nothing leaves the document's changed
  // state alone.
  if (changed) document->SetChanged(1, 1);
  return 1;
}
