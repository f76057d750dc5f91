// The signature panel of a document frame: every signed revision of the
// current document with its certification numbering, verification result,
// field and review lines, the changes found after it and the unsigned
// signature fields; clicks go to the fields, the context menu shows the
// properties, opens the signed version or clears the last signature.
//
// The tree keeps no pointers into the signature module: each item names its
// signature field by object number and its revision by index, resolved when
// the item is used, so items left from before a clear or a rebuild of the
// module's lists touch nothing freed. The panel also reloads whenever the
// module reports a change of the lists of the document it shows.
#pragma once

#include <QMultiMap>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include "app/viewer/vellum_pdf_viewer.h"

class CMW_Menu;
class CMW_TreeWidget;
class CRF_Document;
class CRF_Reader;
class CSG_Signature;
class CSG_SignedRevision;
class QAction;
class QLabel;
class QTreeWidgetItem;
class VellumSignatureToolbar;

class VellumSignatureWidget : public QWidget, public IVellumSignaturePanel {
  Q_OBJECT
 public:
  // Item payload keys (column 0, role Qt::UserRole).
  static constexpr const char* kVersion = "version";  // revision index, -1 for none
  static constexpr const char* kField = "field";      // signature field object number, 0 for none
  static constexpr const char* kWidget = "widget";    // full name of the field to go to
  static constexpr const char* kAction = "action";

  VellumSignatureWidget(CRF_Reader* reader, QWidget* parent);
  ~VellumSignatureWidget() override;

  // Fills the (cleared) tree for the document: see the file comment.
  void LoadSignatures(CRF_Document* document, bool compareRevisions, bool verify);
  // Empties the tree (callers do before each load).
  void ClearTree();
  // The document frame's calls: flag asks for the revision comparison.
  void ClearSignatureTree() override { ClearTree(); }
  void LoadSignatures(CRF_Document* document, int flag, int verify) override {
    LoadSignatures(document, flag != 0, verify != 0);
  }

  CMW_TreeWidget* GetTree() const { return tree; }
  VellumSignatureToolbar* GetToolbar() const { return toolbar; }
  CMW_Menu* GetMenu() const { return menu; }
  // The files this panel showed, by the document they came from.
  const QMultiMap<const CRF_Document*, QString>& GetShownFiles() const { return shownFiles; }

 public slots:
  void on_signatureTreeWidget_itemClicked(QTreeWidgetItem* item, int column);
  void onVerifyAllSignatureClicked(bool checked);
  void onViewSourceDataButtonClicked(bool checked);
  void onViewModifyRecordsButtonClicked(bool checked);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  struct Context;
  void AddSignedRevision(Context& context, int index, CSG_Signature* entry, int number);
  void AddRevision(Context& context, int index, CSG_Signature* entry, int number, bool verify);
  void AddChanges(Context& context, int index);
  void AddUnsignedFields(Context& context);
  void OnListsChanged(CRF_Document* document, bool closing);
  // The item's payload resolved against the document now shown; null
  // results for anything that no longer exists.
  CRF_Document* ShownDocument() const;
  CSG_Signature* ResolveField(const QVariantMap& payload) const;
  CSG_SignedRevision* ResolveRevision(const QVariantMap& payload) const;
  void ShowSignedVersion(const QVariantMap& payload, CSG_Signature* entry);
  void ShowFile(const QByteArray& bytes, const CRF_Document* document);
  void RemoveShownFiles(const CRF_Document* document);

  CRF_Reader* reader = nullptr;
  QLabel* caption = nullptr;
  VellumSignatureToolbar* toolbar = nullptr;
  CMW_TreeWidget* tree = nullptr;
  CMW_Menu* menu = nullptr;  // owned (no parent)
  QAction* propertiesAction = nullptr;
  QAction* signedVersionAction = nullptr;
  QAction* clearAction = nullptr;
  // What the tree shows, never dereferenced unless still in the reader's list.
  CRF_Document* loadedDocument = nullptr;
  bool loadedCompare = false;
  bool loading = false;
  int listenerId = 0;
  QMultiMap<const CRF_Document*, QString> shownFiles;
};

// Makes this panel the document frames' signature navigation panel (kind 5);
// the programs showing document frames call it at start-up.
void VellumRegisterSignaturePanel();
