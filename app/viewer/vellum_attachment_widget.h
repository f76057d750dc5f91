// The attachments panels (navigation kinds 3 and 4): the document's
// embedded files, or its file-attachment annotations, as a table with a
// tool bar to save, add and delete them.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "engine/base/vl_widestring.h"
#include "reader/framework/rf_handlers.h"
#include "reader/framework/rf_observable.h"

class CRF_Document;
class CRF_Reader;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class VellumAttachmentWidget;
class VellumNavigateBackWidget;
struct pdf_object_dictionary;

// The size text of an embedded file's Params: "unknown" without a size,
// else whole kilobytes rounded half up, at least 1 KB for a non-empty file.
QString VellumAttachmentSizeText(const pdf_object_dictionary* params);
// "ModDate", else "CreationDate", as a display date; "unknown" without.
QString VellumAttachmentModifiedText(const pdf_object_dictionary* params);
// A file name safe to write inside a folder: its last path component,
// never empty, ".", or "..".
QString VellumPlainFileName(const QString& name);

// Opens an extracted PDF attachment as a document of its own (the reader
// window's part): parent document, attachment name, extracted file, and the
// file specification as the new document's attachment key. Without one
// installed the panel asks the reader (CRF_Reader::OpenAttachment).
using VellumAttachmentDocumentOpener = bool (*)(CRF_Reader* reader, CRF_Document* parent, const QString& name,
                                                const QString& path, pdf_object_dictionary* filespec);
void VellumSetAttachmentDocumentOpener(VellumAttachmentDocumentOpener opener);

// Deletes every extracted copy still on disk; runs when the application
// object goes, so no copy outlives the program.
void VellumDeleteAttachmentCopies();

class VellumAttachmentToolbar : public QWidget {
  Q_OBJECT

 public:
  VellumAttachmentToolbar(CRF_Document* document, VellumAttachmentWidget* parent);
  void UpdateButtons(CRF_Document* document, bool annotated);

  QPushButton* open = nullptr;
  QPushButton* save = nullptr;
  QPushButton* add = nullptr;
  QPushButton* addAnnot = nullptr;
  QPushButton* remove = nullptr;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  VellumAttachmentWidget* panel = nullptr;
};

class VellumAttachmentWidget : public QWidget, public IRF_DocEventHandler {
  Q_OBJECT

 public:
  static constexpr qint64 kMaxFileSize = 67108864;  // 64 MiB
  // The sort role of the Size and Modified cells: bytes and seconds.
  static constexpr int kSortRole = Qt::UserRole + 1;

  VellumAttachmentWidget(bool annotated, QWidget* parent, CRF_Document* document);
  ~VellumAttachmentWidget() override;

  QTableWidget* GetTable() const { return table; }
  VellumAttachmentToolbar* GetToolbar() const { return toolbar; }
  bool IsAnnotated() const { return annotated; }
  // Whether the panel's kind of attachment may be changed.
  bool MayChange() const;
  // The annotation rule: the annotation-edit right, no file status, an
  // initialised document and the annotations bit.
  static bool CanEditAnnots(const CRF_Document* document);

  void OnDocPermissionsChanged(CRF_Document* document) override;
  // The copies go when their document closes: all of them with the panel's
  // document, a PDF copy also with the document opened from it.
  void OnDocWillClose(CRF_Document* document) override;
  void OnDocClosed(CRF_Document* document) override;
  // Offers to embed again the extracted files that changed since they were
  // opened (also run when the window is activated again).
  void CheckChangedAttachments();
  // The extracted copies still kept.
  QStringList GetExtractedFiles() const;

 public slots:
  void onItemSelectionChanged();
  void onDoubleClickItem(QTableWidgetItem* item);
  void onOpenButtonClicked(bool);
  void onSaveButtonClicked(bool);
  void onAddButtonClicked(bool);
  void onAddAnnotButtonClicked(bool);
  void onDeleteButtonClicked(bool);

 private:
  void LoadCommonAttachments();
  void LoadAnnotAttachments();
  void AppendRow(pdf_object_dictionary* filespec, pdf_object_dictionary* annot, int page, uint32_t objnum,
                 const QString& key);
  // The file specification of a row, looked up afresh from its record
  // (object number or name-tree key); null when it is gone, and the row
  // is then dropped.
  pdf_object_dictionary* Resolve(int row, pdf_object_dictionary** annot = nullptr, int* page = nullptr);
  bool IsOpenAsDocument(const pdf_object_dictionary* filespec) const;
  // A new file in the private temporary folder for the name.
  QString ExtractPath(const QString& name) const;
  // Deletes the extracted copies; a PDF copy still open as a document is
  // left to that document, which deletes it when it closes.
  void DeleteCopies();

  // One extracted copy shown by the desktop: where it came from and its
  // digest when it was written.
  struct Extracted {
    QString path;
    uint32_t objnum = 0;
    QString key;
    bool annot = false;
    int page = 0;
    bool pdf = false;
    // Watched for changes, with the digest when it was written.
    bool watched = false;
    QByteArray digest;
  };
  QList<Extracted> extracted;
  class QFileSystemWatcher* watcher = nullptr;
  bool checking = false;

  CRF_Reader* reader = nullptr;
  CRF_Document* document = nullptr;
  vlcore::ObservedPtr<CRF_Document> documentAlive;
  bool annotated = false;
  VellumNavigateBackWidget* caption = nullptr;
  VellumAttachmentToolbar* toolbar = nullptr;
  QTableWidget* table = nullptr;
};
