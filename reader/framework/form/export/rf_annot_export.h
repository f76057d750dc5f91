// The document's annotations other than widgets as two JSON texts: the
// ordinary annotations and the "QueryReply" data queries with their replies.
#pragma once

#include <string>

#include "engine/base/vl_bytestring.h"

class pdf_document;

// A PDF date over the current local time (missing parts keep it) as
// "2024-01-02 03:04:05+08:00"; empty for an empty date.
std::string RF_FormatExportDate(const vl_bytestring& pdfDate);

int CompareObjectNumbers(uint32_t a, uint32_t b);

// True when the document has an annotation other than a widget; false
// leaves both texts unchanged.
bool BuildAnnotationJson(pdf_document* document, std::string& annotations, std::string& queryReplies);
