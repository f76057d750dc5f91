// The signature value dictionary of a signature field ("V"), with the
// private dictionary "Tabula", the modification-detection references and
// the catalog's "Perms".
#pragma once

#include <QImage>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/base/pdf_datetime.h"
#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_widestring.h"

class CRF_Document;
class CRF_Seal;
class CSG_Signature;
class CSG_VerifyResult;
class IRF_Module;
struct pdf_object;
struct pdf_object_array;
struct pdf_object_dictionary;

struct CSG_SigningParams {
  CRF_Seal* seal = nullptr;  // not owned
  int contentsSize = 0;
  int permission = -1;
  int certify = 0;
};

class CSG_SignatureDict {
 public:
  // Over the field's "V" (a dictionary, or a stream's), else a new
  // unattached dictionary; the field is left as it is.
  static CSG_SignatureDict* GetOrCreate(CSG_Signature* signature);
  ~CSG_SignatureDict();
  CSG_SignatureDict(const CSG_SignatureDict&) = delete;
  CSG_SignatureDict& operator=(const CSG_SignatureDict&) = delete;

  bool HasSignature() const { return IsSignedValue(value); }
  // A value dictionary with non-empty "Contents" and a "ByteRange" array.
  static bool IsSignedValue(const pdf_object_dictionary* value);
  bool IsCertification() const;

  int GetString(const char* key, vl_widestring& out) const;
  // Null removes the key.
  void SetString(const char* key, const vl_widestring* text);
  int GetName(vl_widestring& out) const { return GetString("Name", out); }
  int GetReason(vl_widestring& out) const { return GetString("Reason", out); }
  void GetSigningTime(pdf_datetime& out) const;
  // "D:YYYYMMDDHHmmSS+HH'mm'".
  static vl_bytestring FormatSigningTime(const pdf_datetime& time);
  void SetSigningTime(const pdf_datetime& time);
  void GetContentsHex(vl_bytestring& out) const;

  // Private entries; a null text removes the key (and "Tabula" once empty).
  void SetUserID(const vl_widestring* text) { SetPrivateText("UserID", text); }
  vl_widestring GetUserID() const { return GetPrivateText("UserID"); }
  void SetUserName(const vl_widestring* text) { SetPrivateText("UserName", text); }
  vl_widestring GetUserName() const { return GetPrivateText("UserName"); }
  void SetServer(const vl_widestring* text) { SetPrivateText("Server", text); }
  vl_widestring GetServer() const { return GetPrivateText("Server"); }
  void SetHost(const vl_widestring* text) { SetPrivateText("Host", text); }
  vl_widestring GetHost() const { return GetPrivateText("Host"); }
  void SetOS(const vl_widestring* text) { SetPrivateText("OS", text); }
  void SetApp(const vl_widestring* text) { SetPrivateText("App", text); }
  void SetAppVersion(const vl_widestring* text) { SetPrivateText("AppVer", text); }
  void SetSerialNumber(const vl_bytestring* bytes);
  vl_bytestring GetSerialNumber() const;
  // A null text stores an empty string.
  void SetOldValue(const vl_widestring* text) { SetPrivateTextKept("OldVal", text); }
  int GetOldValue(vl_widestring& out) const { return GetPrivateTextIfPresent("OldVal", out); }
  void SetReviewValue(const vl_widestring* text) { SetPrivateTextKept("ReviewVal", text); }
  int GetReviewValue(vl_widestring& out) const { return GetPrivateTextIfPresent("ReviewVal", out); }
  void SetReviewText(const vl_widestring* text) { SetPrivateTextKept("ReviewText", text); }
  void SetFileAction(int action);
  int GetFileAction() const;
  void SetOldHW(bool handwriting);
  bool GetOldHW() const;
  void SetHWReason(pdf_object* image);
  pdf_object* GetHWReason() const;
  // The handwriting picture decoded, its soft mask as alpha; null without
  // one or when it cannot be decoded.
  QImage GetHWReasonImage() const;
  void SetSealMask(pdf_object* image);
  void CopyRecordReferences();

  // References.
  void AddDocMDPReference(int permission);
  // The new reference's empty "Fields" array.
  pdf_object_array* AddFieldMDPReference();

  void Clear();
  bool CanClear() const;

  // ---- applying (sg_apply.cpp)
  // Locks, references, placeholders and signing records, then the save to
  // outputPath with the byte-range patch, the reopen in place of the
  // document, the upload and "signatureFinished". 0 when the save or patch
  // failed: the document is then as it was before the call.
  int Apply(const vl_widestring& outputPath, const vl_widestring* newFieldName, const pdf_datetime& time);
  // Patches the saved file in place (only the two placeholders are
  // written; the caller that puts the file in its place syncs it); false
  // when the file was left unusable.
  bool PatchSavedFile(const QString& path);
  // Patches the placeholders of the file bytes in memory: the offsets of
  // the Contents string and of the ByteRange text. False, nothing changed,
  // when the placeholders are not exactly where and what they must be.
  bool PatchByteRange(uint8_t* bytes, size_t length, size_t& contentsAt, size_t& rangeAt);
  // What the last patch found: a configured time stamp that could not be
  // had, and the reason of a failure ("" when none).
  bool timestampMissing = false;
  std::string signingError;

  // Verification (the handlers' registry does the work; without one the
  // signature is not verified: status 3, verified at "Never").
  int Verify(IRF_Module* module, int showProgress);

  CSG_Signature* owner = nullptr;
  pdf_object_dictionary* value = nullptr;
  int verified = 0;
  // The value was made here and is not yet part of the document.
  bool ownsValue = false;
  std::unique_ptr<CSG_SigningParams> params;
  std::unique_ptr<CSG_VerifyResult> result;

  CRF_Document* GetDocument() const;

 private:
  explicit CSG_SignatureDict(CSG_Signature* signature) : owner(signature) {}
  pdf_object_dictionary* PrivateDict(bool create);
  const pdf_object_dictionary* PrivateDict() const;
  void SetPrivateText(const char* key, const vl_widestring* text);
  void SetPrivateTextKept(const char* key, const vl_widestring* text);
  vl_widestring GetPrivateText(const char* key) const;
  int GetPrivateTextIfPresent(const char* key, vl_widestring& out) const;
  uint32_t MakeIndirect(pdf_object* object);
  pdf_object_array* ReferenceArray();
};

// Which verifier CSG_SignatureDict::Verify calls (the handlers' registry
// sets it; tests record with it). Null: no handler registered.
using SG_VerifyHook = int (*)(CSG_SignatureDict* dict, IRF_Module* module, int showProgress);
void SG_SetVerifyHook(SG_VerifyHook hook);

// The dictionary that holds a signature widget's value: the widget itself
// when it has "V", else the nearest ancestor field with "V" whose "Kids"
// hold this one widget alone; the widget when there is none. A value on a
// parent of several widgets names no one of them.
pdf_object_dictionary* SG_SignatureValueHolder(pdf_object_dictionary* widget);
