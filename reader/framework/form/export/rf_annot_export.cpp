/*
 * Collects the annotations of all pages except widgets, sorts them by object number and writes
 * them as two JSON texts. A first pass gathers (number, dictionary) pairs; a second pass sends
 * each one either to the query array, with its nested replies, or to the plain array. Texts pass
 * through UTF-8 conversion and dates through RF_FormatExportDate. The output strings are assigned
 * only at the end, after the one check that can still return false.
 */
#include "reader/framework/form/export/rf_annot_export.h"

#include <json/json.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "engine/base/pdf_datetime.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"

#include "reader/framework/form/export/rf_export_text.h"

namespace {

using rf_export::Utf8;
using rf_export::Bytes;

std::string Text(const pdf_object_dictionary* dict, const char* key) {
  return Utf8(pdf_object_dictionary::get_unicode_text(dict, key));
}

std::string Date(const pdf_object_dictionary* dict, const char* key) {
  return RF_FormatExportDate(pdf_object_dictionary::get_string(dict, key));
}

}  // namespace

std::string RF_FormatExportDate(const vl_bytestring& pdfDate) {
  if (pdfDate.get_length() == 0) return std::string();
  pdf_datetime time;
  // The current time goes in first because parse overwrites only the parts that the text supplies.
  time.set_now();
  time.parse(pdfDate.view());
  // The sign is asked for separately because an offset such as -00:30 has hour 0, which cannot
  // carry it. The hour is then printed as an absolute value, so the sign appears once.
  const bool negative = time.offset_is_negative();
  char out[64];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d%c%02d:%02d", int(time.year), int(time.month),
                int(time.day), int(time.hour), int(time.minute), int(time.second), negative ? '-' : '+',
                std::abs(int(time.tz_hour)), int(time.tz_minute));
  return out;
}

// Comparing instead of subtracting avoids unsigned wrap-around: 1 - 2 would come out as a huge
// positive number.
int CompareObjectNumbers(uint32_t a, uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

bool BuildAnnotationJson(pdf_document* document, std::string& annotations, std::string& queryReplies) {
  if (!document) return false;
  // Direct annotations all have number 0: keep (number, dictionary) pairs so
  // that none of them is lost to another.
  std::vector<std::pair<uint32_t, pdf_object_dictionary*>> found;
  const int32_t pageCount = document->get_page_count();
  for (int32_t i = 0; i < pageCount; ++i) {
    pdf_object_dictionary* page = document->get_page(i);
    pdf_object_array* annots = pdf_object_dictionary::get_array(page, "Annots");
    const int32_t count = pdf_object_array::get_count(annots);
    for (int32_t k = 0; k < count; ++k) {
      pdf_object_dictionary* dict = pdf_object_array::get_dict(annots, k);
      if (!dict) continue;
      if (pdf_object_dictionary::get_string(dict, "Subtype") == vl_bytestring(vl_bytestring_view("Widget"))) continue;
      found.emplace_back(dict->objnum, dict);
    }
  }
  // A document with widgets only ends here, before either output is touched.
  if (found.empty()) return false;
  // Stability matters for the direct annotations: they all compare equal at number 0, so they come
  // first and stay in page order.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return CompareObjectNumbers(a.first, b.first) < 0;
  });

  Json::Value plain(Json::arrayValue);
  Json::Value queries(Json::arrayValue);
  for (const auto& [number, dict] : found) {
    const vl_bytestring subtype = pdf_object_dictionary::get_string(dict, "Subtype");
    if (subtype == vl_bytestring(vl_bytestring_view("QueryReply"))) {
      pdf_object_dictionary* tabula = pdf_object_dictionary::get_dict(dict, "Tabula");
      // A query without its "Tabula" dictionary appears in neither array. The result is still
      // true, even if both arrays end up empty.
      if (!tabula) continue;
      Json::Value query(Json::objectValue);
      query["uuid"] = Bytes(pdf_object_dictionary::get_string(tabula, "UUID"));
      query["name"] = Text(tabula, "Name");
      query["alt_name"] = Text(tabula, "ALTName");
      query["value"] = Text(tabula, "Value");
      query["questioner"] = Text(tabula, "Questioner");
      query["query_text"] = Text(tabula, "QueryText");
      query["query_time"] = Date(tabula, "QueryTime");
      Json::Value replies(Json::arrayValue);
      pdf_object_array* list = pdf_object_dictionary::get_array(tabula, "Replies");
      for (int32_t k = 0; k < pdf_object_array::get_count(list); ++k) {
        pdf_object* entry = pdf_object_array::get_element_value(list, k);
        // Entries of another type are skipped, since the cast below is valid for dictionaries
        // only.
        if (!entry || entry->type != pdf_type_dictionary) continue;
        auto* reply = static_cast<pdf_object_dictionary*>(entry);
        Json::Value item(Json::objectValue);
        item["answerer"] = Text(reply, "Answerer");
        item["reply_text"] = Text(reply, "ReplyText");
        item["reply_time"] = Date(reply, "ReplyTime");
        replies.append(item);
      }
      // The member is set even when no reply was added, so readers find an empty array rather than
      // a missing key.
      query["replies"] = replies;
      queries.append(query);
      continue;
    }
    Json::Value item(Json::objectValue);
    item["author"] = Text(dict, "T");
    item["type"] = Bytes(subtype);
    item["contents"] = Text(dict, "Contents");
    item["create_time"] = Date(dict, "CreationDate");
    item["modify_time"] = Date(dict, "M");
    plain.append(item);
  }
  Json::StyledWriter writer;
  annotations = writer.write(plain);
  queryReplies = writer.write(queries);
  return true;
}
