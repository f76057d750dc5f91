// The record context as JSON: read from the host's record-context text and
// written as the value parameters of a field state.
#pragma once

#include "engine/base/vl_widestring.h"
#include "reader/framework/records/crf_modify_record.h"

class IRF_ModifyRecordAppProvider;

// Largest host text and deepest nesting the reader accepts; beyond them the
// text counts as unparsable.
inline constexpr size_t kRecordContextJsonMaxBytes = 1024 * 1024;
inline constexpr int kRecordContextJsonMaxDepth = 64;

// Fills out from a UTF-8 JSON object: "server", "user_id", "user_name",
// "machine_name", "system_version", "app_name", "app_version", "reason",
// "modified_time", "na_time", "void_time", "hw_time" and "checked_time";
// absent members keep the provider's values (as RF_InitRecordContext with
// null), other scalar members go to the extra map as text.
// A null or empty text behaves as RF_InitRecordContext with null. Host JSON
// is outside input: a text that does not parse, is not an object, holds an
// object or array as a member, exceeds kRecordContextJsonMaxBytes or nests
// deeper than kRecordContextJsonMaxDepth adds nothing of its own (the
// provider's values only) and is logged once.
void RF_ParseRecordContextJson(IRF_ModifyRecordAppProvider* provider, const char* json_utf8,
                               CRF_ModifyRecordContext& out);

// The value-parameter JSON of a change, compact, members in ascending name
// order: the context's server, user, application, machine and system,
// "modify_date" (the record's date, else the current local time as
// "2021-05-17 08:30:00+08:00"), "reason" (the record's when it has one, else
// the context's), the non-empty time members and the extra pairs; an extra
// pair never replaces one of these keys.
void RF_RecordContextToJson(vl_widestring& out, const CRF_ModifyRecordContext& context,
                            const CRF_ModifyRecord* record);
