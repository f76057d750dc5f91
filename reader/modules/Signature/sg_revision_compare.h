// What changed in a document after one of its signatures was applied, and
// whether the signature permits it. A comparer is made on the caller's
// stack for one comparison (the verification makes one per signature, the
// signature panel one per revision), asked once, read, and destroyed or
// Reset for the next.
//
// Every object written after the signed revision is classified. Dictionaries
// are judged by their role (page, catalog, AcroForm, signature value,
// annotation, widget or field). A stream, a freed number, and a dictionary
// of no named role are judged by what refers to them in the later side: the
// appearance of a widget counts as a change of that widget's field, the
// appearance of another annotation as a change of that annotation, and
// anything a page, the catalog or the form structure reaches otherwise
// (page content, resources, form XObjects, actions, name trees) as a
// structure change. Objects nothing reaches (audit records, the information
// dictionary) are no change. Whatever no rule names is refused.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_widestring.h"

class CRF_Document;
class CRF_ModifyRecordList;
class CSG_Signature;
class CSG_SignedRevision;
class pdf_document;
class pdf_formfield;
class pdf_interform;
struct pdf_object;
struct pdf_object_dictionary;

// Field full names in ordinal order (code units compared unsigned).
struct CSG_NameLess {
  bool operator()(const vl_widestring& a, const vl_widestring& b) const { return a.compare(b.view()) < 0; }
};

// One reported change; every text empty and the page index -1 when made.
struct CSG_ChangeRecord {
  vl_widestring name;         // the field's full name, or the annotation's "NM"
  int32_t pageIndex = -1;     // the page holding the widget or annotation
  vl_bytestring type;         // the field's "FT" or the annotation's "Subtype"
  vl_widestring oldValue;
  vl_widestring newValue;
  // The signature details of a signature field (empty for other fields).
  vl_widestring userID;
  vl_widestring userName;
  vl_widestring signerName;
  vl_bytestring signingTime;  // "2026-12-19 10:15:00+00:00"
  vl_widestring reason;
  vl_widestring lockedFields;  // joined with ","
};

class CSG_RevisionComparer {
 public:
  // Result codes of the compare entry points.
  enum : int {
    kNoChange = 0,       // nothing was written after the signed revision
    kCannotJudge = 1,    // the signature is not a revision of the list, or its range does not start at 0
    kNotPermitted = 2,   // at least one change the signature does not permit
    kPermitted = 3,      // changes, all of them permitted
  };

  // Everything empty, no sides, flags clear.
  CSG_RevisionComparer();
  ~CSG_RevisionComparer();
  CSG_RevisionComparer(const CSG_RevisionComparer&) = delete;
  CSG_RevisionComparer& operator=(const CSG_RevisionComparer&) = delete;

  // Empties every map, tree and list, clears both sides and both flags and
  // frees the records model.
  void Reset();

  // The signed revision against a later side: the next signed revision, or
  // a record standing for the current document (one without a signature
  // field). The sides stay owned by the caller.
  int Compare(CRF_Document* document, CSG_SignedRevision* signedSide, CSG_SignedRevision* laterSide);
  // Entry `index` of the document's signed-revision list against the next
  // one, or against the current document when it is the last; 0 without a
  // list, 1 for an index outside it.
  int CompareWithNext(CRF_Document* document, int index);
  // The revision a signature of the document's list added against the
  // current document, unsaved changes included; 1 when no revision of the
  // list carries this signature.
  int CompareSignatureWithCurrent(CRF_Document* document, CSG_Signature* signature);

  // The later side's modification records, read on first request and kept.
  CRF_ModifyRecordList* GetModRecords(CRF_Document* document);

  // The verification's modification flags (SG_MOD_*) of what was found.
  uint32_t GetModificationFlags() const;

  int GetResult() const { return result; }
  int GetPermissionLevel() const { return permissionLevel; }
  bool IsStructureChanged() const { return structureChanged; }
  bool IsSignatureAdded() const { return signatureAdded; }
  const std::set<vl_widestring, CSG_NameLess>& GetLockedFieldNames() const { return lockedFieldNames; }

  using ChangeTree = std::map<vl_widestring, CSG_ChangeRecord, CSG_NameLess>;
  const ChangeTree& GetFieldsFilledIn() const { return fieldsFilledIn; }
  const ChangeTree& GetFieldsCreated() const { return fieldsCreated; }
  const ChangeTree& GetFieldsRemoved() const { return fieldsRemoved; }
  const ChangeTree& GetFieldsWithPropertyChanges() const { return fieldsWithPropertyChanges; }
  const ChangeTree& GetSignatureFieldsCleared() const { return signatureFieldsCleared; }
  const std::vector<CSG_ChangeRecord>& GetAnnotsCreated() const { return annotsCreated; }
  const std::vector<CSG_ChangeRecord>& GetAnnotsRemoved() const { return annotsRemoved; }
  const std::vector<CSG_ChangeRecord>& GetAnnotsModified() const { return annotsModified; }
  const std::vector<vl_widestring>& GetAttachmentsAdded() const { return attachmentsAdded; }
  const std::vector<vl_widestring>& GetAttachmentsRemoved() const { return attachmentsRemoved; }
  const std::vector<vl_widestring>& GetAttachmentsModified() const { return attachmentsModified; }
  // The versions of the signed revision's audit trail that the later side
  // no longer holds as they were signed ("version 2 replaced").
  const std::vector<vl_widestring>& GetModRecordsChanged() const { return modRecordsChanged; }

 private:
  struct Reach;
  struct PartialForm;

  void CollectChangedObjects();
  void CollectLockedFields(pdf_object_dictionary* fieldDict, pdf_interform* form, int depth);
  void AddLocked(pdf_formfield* field, pdf_interform* form, int depth);
  bool CompareObjects();
  bool CompareCatalog(pdf_object_dictionary* oldCatalog, pdf_object_dictionary* newCatalog);
  bool CompareAcroForm(pdf_object_dictionary* oldForm, pdf_object_dictionary* newForm);
  bool ComparePage(pdf_object_dictionary* oldPage, pdf_object_dictionary* newPage);
  bool CompareAttachments(pdf_object_dictionary* oldCatalog, pdf_object_dictionary* newCatalog);
  bool CompareModRecords();
  bool CompareWidget(uint32_t number, pdf_object_dictionary* widget);
  bool ComparePair(pdf_formfield* oldField, pdf_formfield* newField, const pdf_object_dictionary* oldDict,
                   const pdf_object_dictionary* newDict);
  bool CompareByReferrers(uint32_t number);
  bool RecordAnnotChange(uint32_t number, pdf_object_dictionary* annot);
  void BuildReach();
  bool IsAddedSignatureResource(uint32_t number);

  bool IsLocked(const vl_widestring& name) const { return lockedFieldNames.count(name) != 0; }
  bool IsHandled(uint32_t number) const { return handled.count(number) != 0; }
  bool MarkHandled(uint32_t number) { return handled.insert(number).second; }
  bool IsChanged(uint32_t number) const { return number && changed.count(number) != 0; }
  // An unsaved change of the current document that only an opening
  // calculation made (the user has not confirmed it).
  bool IsUnconfirmed(uint32_t number) const;
  CSG_ChangeRecord ValueRecord(const vl_widestring& name, pdf_formfield* oldField, pdf_formfield* newField,
                               const pdf_object_dictionary* oldDict) const;
  void SignatureDetails(CSG_ChangeRecord& record, pdf_object_dictionary* fieldDict, pdf_interform* form) const;
  pdf_document* SignedDocument() const;
  pdf_document* LaterDocument() const;
  pdf_interform* SignedForm() const;
  // The signed side's field of a dictionary, as the signed revision's whole
  // form gives it; answered from a form of only the trees that can hold
  // that name unless the signed revision has its whole form already.
  pdf_formfield* SignedFieldByDict(const pdf_object_dictionary* dict);
  void BuildPartialSignedForm();
  pdf_interform* LaterForm() const;

  CSG_SignedRevision* signedSide = nullptr;
  CSG_SignedRevision* laterSide = nullptr;
  int permissionLevel = 3;
  std::set<vl_widestring, CSG_NameLess> lockedFieldNames;
  // Changed objects of the later side by number: null for a freed number.
  std::map<uint32_t, pdf_object*> changed;
  std::vector<pdf_object*> ownedChanged;  // parsed for the comparison only
  std::set<uint32_t> handled;
  bool structureChanged = false;
  bool signatureAdded = false;
  ChangeTree fieldsFilledIn, fieldsCreated, fieldsRemoved, fieldsWithPropertyChanges, signatureFieldsCleared;
  std::vector<CSG_ChangeRecord> annotsCreated, annotsRemoved, annotsModified;
  std::vector<vl_widestring> attachmentsAdded, attachmentsRemoved, attachmentsModified;
  std::vector<vl_widestring> modRecordsChanged;
  int result = kNoChange;
  std::unique_ptr<CRF_ModifyRecordList> modRecords;
  bool laterWasCurrent = false;
  // What refers to each number in the later side; built when a stream, a
  // freed number or a dictionary of no role has to be judged.
  std::unique_ptr<Reach> reach;
  // Shared resource dictionaries that a later signing only added entries
  // to for its new widget's appearance, and the new objects those entries
  // name; found on first request.
  std::set<uint32_t> addedSignatureResources;
  bool addedSignatureResourcesFound = false;
  // The signed side's form without the field trees that are unchanged and
  // that no changed object names (large forms need not be parsed whole);
  // tried once per comparison.
  std::unique_ptr<PartialForm> partialForm;
  bool partialTried = false;
  // Fields whose widget appearance changed: a fill with a new value, a
  // change of what the page shows without one.
  std::set<vl_widestring, CSG_NameLess> appearanceChanged;
  // Signature fields a later signed revision signed (cleared since when
  // the later side has no value for them).
  std::set<vl_widestring, CSG_NameLess> signedLater;
  uint32_t laterCatalog = 0, laterAcroForm = 0, laterSignatureField = 0;
  CRF_Document* openDocument = nullptr;
};
