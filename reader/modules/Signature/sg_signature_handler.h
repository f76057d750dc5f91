// Signature handlers by "SubFilter" and the verification of one signature
// value: byte range and contents checks, the detached PKCS#7 check over the
// ranges streamed from the file, and the signer's chain.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/vl_bytestring.h"

class CRF_Reader;
class CSG_Signature;
class CSG_SignatureDict;
class CSG_VerifyResult;
class vl_dib;
class vli_stream_reader;
struct pdf_object_dictionary;

// One signed piece of the file.
struct SG_ByteRange {
  int64_t offset = 0;
  int64_t length = 0;
};

class CSG_SignatureHandler {
 public:
  virtual ~CSG_SignatureHandler() = default;
  virtual bool AcceptsDictionary(const pdf_object_dictionary* dict) { return true; }
  virtual vl_bytestring GetName() { return vl_bytestring("Default"); }
  virtual bool SupportsSubFilter(const char* name) { return false; }
  // 0 valid, 1 invalid; creates the result in `result`.
  virtual int Verify(CSG_Signature* signature, CSG_SignatureDict* dict, const uint8_t* contents, int32_t length,
                     vli_stream_reader* file, const std::vector<SG_ByteRange>& pieces, bool onlineCheck,
                     std::unique_ptr<CSG_VerifyResult>& result) {
    return 0;
  }
};

class CSG_AdobePPKLiteHandler : public CSG_SignatureHandler {
 public:
  bool AcceptsDictionary(const pdf_object_dictionary* dict) override;
  vl_bytestring GetName() override { return vl_bytestring("adbe.pkcs7.detached"); }
  bool SupportsSubFilter(const char* name) override;
  int Verify(CSG_Signature* signature, CSG_SignatureDict* dict, const uint8_t* contents, int32_t length,
             vli_stream_reader* file, const std::vector<SG_ByteRange>& pieces, bool onlineCheck,
             std::unique_ptr<CSG_VerifyResult>& result) override;
};

// "adbe.pkcs7.sha1": a PKCS#7 message whose content is the SHA-1 of the ranges.
class CSG_SHA1Handler : public CSG_SignatureHandler {
 public:
  bool AcceptsDictionary(const pdf_object_dictionary* dict) override;
  vl_bytestring GetName() override { return vl_bytestring("adbe.pkcs7.sha1"); }
  bool SupportsSubFilter(const char* name) override;
  int Verify(CSG_Signature* signature, CSG_SignatureDict* dict, const uint8_t* contents, int32_t length,
             vli_stream_reader* file, const std::vector<SG_ByteRange>& pieces, bool onlineCheck,
             std::unique_ptr<CSG_VerifyResult>& result) override;
};

class CSG_SignatureHandlerRegistry {
 public:
  void RegisterHandlers();
  // Only named handlers are found: the default one verifies nothing.
  CSG_SignatureHandler* Find(const vl_bytestring& subFilter) const;

  std::unique_ptr<CSG_SignatureHandler> defaultHandler;
  std::vector<std::unique_ptr<CSG_SignatureHandler>> handlers;
  std::map<std::string, CSG_SignatureHandler*> byName;
};

// The byte range of a value checked against the file: exactly [0 a b c],
// 0 < a < b, b + c inside the file and ending at a revision's "%%EOF" (one
// end-of-line after it allowed), and the gap holding exactly "<", the hex
// of this dictionary's "Contents" and ">". False for anything else.
bool SG_CheckByteRange(const pdf_object_dictionary* value, vli_stream_reader* file,
                       std::vector<SG_ByteRange>& pieces);

// The field's flags hide it (0x23), or its "Rect" is missing or has no area.
bool SG_IsWidgetInvisible(CSG_Signature* signature);
// The seal picture of the widget's normal appearance against the
// certificate's 8-bit mask: 2 identical, 3 not verified (no single seal
// image besides the handwriting, undecodable, or different).
int RF_CompareSealMask(CSG_Signature* signature, CSG_SignatureDict* dict, vl_dib* mask);

// The verification of one signature value with the registry's handlers.
int SG_VerifySignature(CSG_SignatureDict* dict, const CSG_SignatureHandlerRegistry& registry, bool onlineCheck);
