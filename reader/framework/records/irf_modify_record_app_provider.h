// Who and where of a modification record, as the reader knows it.
//
// The reader (CRF_Reader) derives from this interface; the record code asks
// it for the identity texts a record carries when the host gives none.
// Qt-free, so the form layer, the signature module and tests can implement
// or call it without the reader. Slot order is declaration order; the
// reader's own virtual operations follow these eight.
#pragma once

#include "engine/base/vl_widestring.h"

class IRF_ModifyRecordAppProvider {
 public:
  // Slot 0: a fresh record serial, 32 lower-case hexadecimal digits.
  virtual vl_widestring NewSerialNumber() = 0;
  // Slot 1: the server text of the reader.
  virtual vl_widestring GetServer() = 0;
  // Slot 2: the signed-in user's id.
  virtual vl_widestring GetUserID() = 0;
  // Slot 3: the signed-in user's name.
  virtual vl_widestring GetUserName() = 0;
  // Slot 4: the application name.
  virtual vl_widestring GetAppName() = 0;
  // Slot 5: the application version.
  virtual vl_widestring GetAppVersion() = 0;
  // Slot 6: the local host name.
  virtual vl_widestring GetMachineName() = 0;
  // Slot 7: the operating-system version text.
  virtual vl_widestring GetSystemVersion() = 0;

 protected:
  // Not deleted through this interface: the reader owns its own lifetime
  // and its destructor is a slot of its own.
  IRF_ModifyRecordAppProvider() = default;
  IRF_ModifyRecordAppProvider(const IRF_ModifyRecordAppProvider&) = default;
  IRF_ModifyRecordAppProvider& operator=(const IRF_ModifyRecordAppProvider&) = default;
  ~IRF_ModifyRecordAppProvider() = default;
};
