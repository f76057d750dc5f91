// The signature list of a document and its entries: signed and unsigned
// signature widgets, the has-signatures flag with "SigFlags", the DocMDP
// limits of the permissions, verifying all signatures, and the field locks
// each signature writes and answers.
#pragma once

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <memory>
#include <vector>

#include "engine/base/vl_widestring.h"
#include "reader/framework/rf_signature_status.h"

class CRF_Annot;
class CRF_Document;
class CRF_PageAnnotList;
class CRF_PageView;
class CRF_SignaturePreview;
class CRF_SignatureSettings;
class CSG_SignatureDict;
class CSG_SignatureList;
class IRF_Module;
class pdf_document;
class pdf_formcontrol;
class pdf_formfield;
class pdf_interform;
struct pdf_object_dictionary;
struct pdf_object_stream;

class CSG_Signature : public IRF_SignatureEntry {
 public:
  // An entry for an existing widget dictionary.
  CSG_Signature(pdf_object_dictionary* widget, CSG_SignatureList* owner);
  // The same with the field's full name already known.
  CSG_Signature(pdf_object_dictionary* widget, CSG_SignatureList* owner, vl_widestring name);
  // An entry for a new signature field: a fresh indirect widget dictionary
  // (Annot, Widget, FT Sig, an empty MK, F 4) in the document, not yet in a list.
  explicit CSG_Signature(CRF_Document* document);
  ~CSG_Signature() override;
  CSG_Signature(const CSG_Signature&) = delete;
  CSG_Signature& operator=(const CSG_Signature&) = delete;

  // IRF_SignatureEntry
  pdf_object_dictionary* GetFieldDict() override { return widgetDict; }
  bool IsVerified() override;
  int GetVerifyStatus() override;

  // The value dictionary wrapper, made on first use.
  CSG_SignatureDict* GetSignatureDict();
  bool HasSignature();
  CRF_Document* GetDocument() const;
  pdf_interform* GetPDFInterForm() const;

  // The status picture of a code (0 unsigned field to 8 removed); codes 3
  // and 4 share the valid picture, any other code gives an empty picture.
  static QPixmap GetStatusIcon(int code);
  QPixmap GetStatusPixmap();

  // ---- the widget (sg_signature_widget.cpp)
  // Index of the page "P" refers to; -1 otherwise.
  int GetPageIndex();
  // That page's annotation list (loaded), null outside the document.
  CRF_PageAnnotList* GetPage();
  // The annotation of the entry's widget dictionary on its page.
  CRF_Annot* GetWidget();
  // Selects the widget and asks the document's view to show it.
  void GoToWidget();
  // The page view showing the widget's page, null when none.
  CRF_PageView* GetPageView();
  // The settings the signing step keeps for this signature (made on use).
  CRF_SignatureSettings& GetAppearanceSettings();
  // A fresh normal appearance drawn by the signature appearance window
  // (non-zero on success; without a preview the old "AP" stays). The
  // out-values get the seal and handwriting image objects.
  int BuildAppearance(IRF_Module* module, pdf_object_stream** sealMask, pdf_object_stream** hwReason);
  // The preview for the widget, null on failure.
  CRF_SignaturePreview* CreatePreview(CRF_PageView* pageView, pdf_document* document, IRF_Module* module);

  // ---- field locks
  // 1 when the field has "Lock" or "AA" "F", 0 otherwise.
  int ApplyLock(std::vector<vl_widestring>& alreadyReadOnly);
  void ApplyLockDictionary(pdf_object_dictionary* lock, std::vector<vl_widestring>& alreadyReadOnly);
  int LockAllFields(std::vector<vl_widestring>& alreadyReadOnly);
  void RunLockScript(const vl_widestring& script);
  int IsFieldLocked(const vl_widestring& fullName);
  vl_widestring GetLockedFieldNames();
  int UnlockFields();
  // Clears the signature in place: permissions widened again, locked fields
  // unlocked, the value and the appearance gone, read-only and Locked
  // cleared, the entry filed unsigned and a fresh empty appearance.
  void Clear();

  pdf_object_dictionary* widgetDict = nullptr;
  std::unique_ptr<CSG_SignatureDict> signatureDict;
  std::unique_ptr<CRF_SignatureSettings> appearanceSettings;
  CSG_SignatureList* list = nullptr;
  vl_widestring fullName;

 private:
  void LockFieldList(const std::vector<pdf_formfield*>& fields, std::vector<vl_widestring>& alreadyReadOnly);
};

class CSG_SignatureList {
 public:
  explicit CSG_SignatureList(CRF_Document* document);
  ~CSG_SignatureList();
  CSG_SignatureList(const CSG_SignatureList&) = delete;
  CSG_SignatureList& operator=(const CSG_SignatureList&) = delete;

  // The document's form; an AcroForm with an empty "Fields" is made when
  // the document has none.
  pdf_interform* GetInterForm();
  CSG_Signature* AddField(pdf_formcontrol* control);
  // Files every signature widget of the form that sits on a page of the
  // document, in field order, with one walk of the field tree.
  void AddFormFields(pdf_interform* form);
  static bool IsSignatureControlOnPage(pdf_formcontrol* control, pdf_document* document);
  // Files every signature widget of the pages' "Annots" that no form field
  // lists (inherited "FT" "Sig"), after the form's own.
  void AddPageWidgets();
  // Takes the entry out of the list (the caller deletes it); removes
  // "SigFlags" when no entry is left.
  CSG_Signature* RemoveEntry(CSG_Signature* entry);
  // Puts a new field on the page (or the page its "P" names) and files its
  // entry; null, with nothing filed, when the form refuses the field.
  CRF_Annot* AddNewSignature(CSG_Signature* entry, CRF_PageAnnotList* page);
  CRF_Annot* CreateWidget(pdf_object_dictionary* field, CRF_PageAnnotList* page);
  // Takes the entry out of the list and deletes its widget, the field when it
  // was its only control, and their objects (the caller deletes the entry).
  CSG_Signature* RemoveSignature(CSG_Signature* entry);
  // Removes the annotation from its page and its control from the form.
  static void DeleteWidget(CRF_Annot* annot);
  void UpdateSignedState(CSG_Signature* entry);
  void UpdateSigFlags(CSG_Signature* entry);
  void DropVerifiedState();
  uint32_t GetPermissions();
  int VerifyAll(IRF_Module* module);
  bool IsVerifying() const { return verifying; }
  CSG_Signature* FindByObjNum(uint32_t objnum) const;
  CSG_Signature* Find(pdf_object_dictionary* widget) const { return entries.value(widget, nullptr); }
  // base (or "Signature") followed by the smallest free number.
  vl_widestring MakeUniqueName(const vl_widestring& base);
  // Whether any signature of the document locks the field.
  int GetReferenceLock(const vl_widestring& fullName);

  CRF_Document* document = nullptr;
  QHash<pdf_object_dictionary*, CSG_Signature*> entries;  // owned
  QList<pdf_object_dictionary*> order;                    // insertion order of the map
  int active = 1;
  QList<CSG_Signature*> signedEntries;
  QList<CSG_Signature*> unsignedEntries;
  // Set while VerifyAll runs; a close then waits for the loop.
  bool verifying = false;
  bool closePending = false;

 private:
  // Puts a new entry into the map and the signed or unsigned array.
  void File(CSG_Signature* entry);
};
