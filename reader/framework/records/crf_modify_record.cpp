#include "reader/framework/records/crf_modify_record.h"

#include "reader/framework/records/irf_modify_record_app_provider.h"

void CRF_ModifyRecord::Assign(const CRF_ModifyRecordContext& context, vl_bytestring_view date,
                              vl_widestring_view serial, int32_t file_action_value, vl_widestring_view field_name,
                              int32_t signed_value, int32_t review_value, vl_widestring_view old_val,
                              int32_t old_na_value, int32_t old_void_value, int32_t old_hw_value,
                              vl_widestring_view new_val, int32_t new_na_value, int32_t new_void_value,
                              int32_t new_hw_value, vl_widestring_view sign_field_name, vl_widestring_view signer_name,
                              vl_bytestring_view sign_date_text, vl_widestring_view locked_fields,
                              vl_widestring_view version_text, vl_bytestring_view serial_number_text,
                              vl_bytestring_view signature_text) {
  id = serial;
  RF_CopyRecordIdentity(*this, context);
  create_date = date;
  modify_date = date;
  auto_fill = 0;
  file_action = file_action_value;
  name = field_name;
  signed_flag = signed_value;
  review = review_value;
  old_value = old_val;
  old_na = old_na_value;
  old_void = old_void_value;
  old_hw = old_hw_value;
  new_value = new_val;
  new_na = new_na_value;
  new_void = new_void_value;
  new_hw = new_hw_value;
  sign_field = sign_field_name;
  signer = signer_name;
  sign_date = sign_date_text;
  lock_fields = locked_fields;
  version = version_text;
  serial_number = serial_number_text;
  signature = signature_text;
}

vl_bytestring CRF_ModifyRecord::GetModifyType() const {
  const char* kind;
  if ((old_void != 0) != (new_void != 0))
    kind = new_void ? "6" : "7";
  else if ((old_na != 0) != (new_na != 0))
    kind = new_na ? "4" : "5";
  else if (old_value.is_empty())
    kind = "1";
  else if (!new_value.is_empty())
    kind = "2";
  else
    kind = "3";
  return vl_bytestring(vl_bytestring_view(kind));
}

bool CRF_ModifyRecord::RestoresOldState() const {
  return old_value.view() == new_value.view() && old_na == new_na && old_void == new_void && old_hw == new_hw;
}

void RF_CopyRecordIdentity(CRF_ModifyRecord& record, const CRF_ModifyRecordContext& context) {
  record.user_id = context.user_id;
  record.user_name = context.user_name;
  record.reason = context.reason;
  record.app_name = context.app_name;
  record.app_version = context.app_version;
  record.machine_name = context.machine_name;
  record.system_version = context.system_version;
}

void RF_InitRecordContext(IRF_ModifyRecordAppProvider* provider, const CRF_ModifyRecordContext* given,
                          CRF_ModifyRecordContext& out) {
  if (given) {
    if (given != &out) out = *given;
    return;
  }
  out = CRF_ModifyRecordContext();
  if (!provider) return;
  out.server = provider->GetServer();
  out.user_id = provider->GetUserID();
  out.user_name = provider->GetUserName();
  out.app_name = provider->GetAppName();
  out.app_version = provider->GetAppVersion();
  out.machine_name = provider->GetMachineName();
  out.system_version = provider->GetSystemVersion();
}

void RF_MakeVersionRecord(CRF_ModifyRecord& out, const CRF_ModifyRecordContext& context,
                          vl_bytestring_view save_date, vl_widestring_view serial) {
  out = CRF_ModifyRecord();
  out.id = serial;
  RF_CopyRecordIdentity(out, context);
  out.extras = context.extras;
  out.create_date = save_date;
  out.modify_date = save_date;
}
