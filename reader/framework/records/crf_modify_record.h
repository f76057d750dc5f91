// The who-and-when of a field change (CRF_ModifyRecordContext) and one
// recorded change (CRF_ModifyRecord), the audit trail's unit.
//
// Both are plain values: copying one copies every text (the engine strings
// share their buffers and copy on write, so a copy never sees later changes
// of its source). Null and empty texts are both "empty" to every reader of
// a record; a default-constructed object holds only null texts.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine/base/vl_bytestring.h"
#include "engine/base/vl_widestring.h"

class IRF_ModifyRecordAppProvider;

// Extra name-value pairs of a host's record context, kept and written back
// as they came. Names are UTF-8.
using CRF_RecordExtraMap = std::map<std::string, vl_widestring>;

class CRF_ModifyRecordContext {
 public:
  CRF_ModifyRecordContext() = default;

  // The 13 texts, in the order the audit format lists them.
  vl_widestring server;
  vl_widestring user_id;
  vl_widestring user_name;
  vl_widestring app_name;
  vl_widestring app_version;
  vl_widestring machine_name;
  vl_widestring system_version;
  vl_widestring reason;
  vl_widestring modified_time;
  vl_widestring na_time;
  vl_widestring void_time;
  vl_widestring hw_time;
  vl_widestring checked_time;
  CRF_RecordExtraMap extras;
};

class CRF_ModifyRecord {
 public:
  CRF_ModifyRecord() = default;

  vl_widestring id;
  vl_widestring user_id;
  vl_widestring user_name;
  int32_t auto_fill = 0;
  vl_widestring name;  // full field name
  vl_widestring old_value;
  int32_t old_na = 0;
  int32_t old_void = 0;
  int32_t old_hw = 0;
  vl_widestring new_value;
  int32_t new_na = 0;
  int32_t new_void = 0;
  int32_t new_hw = 0;
  vl_widestring reason;
  int32_t review = 0;
  int32_t signed_flag = 0;
  vl_widestring sign_field;
  vl_widestring signer;
  vl_bytestring sign_date;
  vl_widestring lock_fields;
  vl_bytestring serial_number;  // of the signing certificate
  vl_bytestring signature;
  vl_bytestring create_date;  // "2021-05-17 08:30:00+08:00"
  vl_bytestring modify_date;
  vl_widestring app_name;
  vl_widestring app_version;
  vl_widestring machine_name;
  vl_widestring system_version;
  // Signing records: the signature's file action and the version text.
  int32_t file_action = 0;
  vl_widestring version;
  // A save's version record carries the context's extra pairs.
  CRF_RecordExtraMap extras;

  // Copies every member of the other record.
  void CopyFrom(const CRF_ModifyRecord& other) { *this = other; }

  // Fills a signing, review or clearing record. User id, user name, reason
  // and the application data come from the context; the date text becomes
  // both the creation and the modification date; auto fill stays 0. Members
  // not named here are left as they were.
  void Assign(const CRF_ModifyRecordContext& context, vl_bytestring_view date, vl_widestring_view serial,
              int32_t file_action_value, vl_widestring_view field_name, int32_t signed_value, int32_t review_value,
              vl_widestring_view old_val, int32_t old_na_value, int32_t old_void_value, int32_t old_hw_value,
              vl_widestring_view new_val, int32_t new_na_value, int32_t new_void_value, int32_t new_hw_value,
              vl_widestring_view sign_field_name, vl_widestring_view signer_name, vl_bytestring_view sign_date_text,
              vl_widestring_view locked_fields, vl_widestring_view version_text, vl_bytestring_view serial_number_text,
              vl_bytestring_view signature_text);

  // The change kind as decimal text: "6"/"7" when the void flags differ
  // (new flag set / cleared); else "4"/"5" when the N/A flags differ; else
  // "1" when the old value is empty, "2" when both values are non-empty,
  // "3" when only the new value is empty.
  vl_bytestring GetModifyType() const;

  // Value and all three states equal on both sides.
  bool RestoresOldState() const;
};

// Copies the given context completely (extras included) into out; with
// null, takes server, user id, user name, application name and version,
// machine name and system version from the provider and leaves the reason
// and the five times empty. A null provider gives an empty context.
void RF_InitRecordContext(IRF_ModifyRecordAppProvider* provider, const CRF_ModifyRecordContext* given,
                          CRF_ModifyRecordContext& out);

// The who-and-where a new record takes from its context: user id and name,
// reason, application name and version, machine and system.
void RF_CopyRecordIdentity(CRF_ModifyRecord& record, const CRF_ModifyRecordContext& context);

// A save's version record: the serial as its id, the context's user,
// reason, application, machine, system and extra pairs, and the save date
// as creation and modification date.
void RF_MakeVersionRecord(CRF_ModifyRecord& out, const CRF_ModifyRecordContext& context,
                          vl_bytestring_view save_date, vl_widestring_view serial);
