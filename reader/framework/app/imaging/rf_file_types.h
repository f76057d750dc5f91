// File-dialog filters for MIME types and file extensions, as the browser
// page's file chooser asks for them.
#pragma once

#include <QString>

// The filter text ("description|pattern;pattern") of a MIME type or of a file
// extension with its leading dot; keys compare exactly (case-sensitive).
// Empty for an unknown key.
QString RF_LookupMimeType(const QString& key);

// The table the lookup is built from, in its order: 137 keys leading to 76
// filter texts.
struct RF_MimeTypeEntry {
  const char* key;
  const char* filter;
};
extern const RF_MimeTypeEntry kRF_MimeTypeTable[];
extern const int kRF_MimeTypeTableSize;
