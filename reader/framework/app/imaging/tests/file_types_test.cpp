// MIME types and extensions into file-dialog filters.
#include <gtest/gtest.h>

#include <QSet>

#include "reader/framework/app/imaging/rf_file_types.h"

namespace {

TEST(file_types, lookups) {
  struct Case {
    const char* key;
    const char* filter;
  };
  // A MIME type lists all its extensions in the filter, while an extension key lists just itself.
  // Keys match by exact case, and an unknown or partial key gives an empty text.
  const Case cases[] = {
      {"image/jpeg", "JPEG images|*.jpeg;*.jpg"},
      {".jpg", "JPEG images|*.jpg"},
      {".jpeg", "JPEG images|*.jpeg"},
      {".JPG", ""},
      {"IMAGE/JPEG", ""},
      {"text/javascript", "JavaScript module|*.mjs"},
      {".mjs", "JavaScript module|*.mjs"},
      {".js", "JavaScript|*.js"},
      {"text/html", "HTML|*.htm;*.html"},
      {".html", "HTML|*.html"},
      {"audio/midi", "MIDI|*.mid;*.midi"},
      {"audio/x-midi", "MIDI|*.mid;*.midi"},
      {"text/xml", "XML|*.xml"},
      {"application/xml", "XML|*.xml"},
      {"audio/video", "3GPP audio container|*.3gp"},  // kept as the table has it
      {"audio/3gpp", ""},
      {"video/3gpp", "3GPP video container|*.3gp"},
      {".3gp", "3GPP audio/video container|*.3gp"},
      {"audio/3gpp2", "3GPP audio container|*.3g2"},
      {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "Microsoft Word(OpenXML)|*.docx"},
      {".7z", "7-zip archive|*.7z"},
      {"", ""},
      {"image/", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RF_LookupMimeType(QString::fromUtf8(c.key)).toStdString(), c.filter) << c.key;
  // Asking for unknown keys leaves the answers for known ones alone.
  EXPECT_EQ(RF_LookupMimeType(".png").toStdString(), "Portable Network Graphics|*.png");
}

// The sets drop duplicates, so 137 distinct keys in a table of 137 rows prove that no key occurs
// twice. The smaller number of texts is expected, because several keys share one filter, as
// "text/xml" and "application/xml" do. Adding or removing a row means updating these counts.
TEST(file_types, table_holds_137_keys_leading_to_76_texts) {
  QSet<QString> keys, texts;
  for (int i = 0; i < kRF_MimeTypeTableSize; ++i) {
    keys.insert(kRF_MimeTypeTable[i].key);
    texts.insert(kRF_MimeTypeTable[i].filter);
    // A filter is a description, a bar and then the patterns; a row without the bar would fail
    // here under its key.
    EXPECT_TRUE(QString(kRF_MimeTypeTable[i].filter).contains("|*.")) << kRF_MimeTypeTable[i].key;
  }
  EXPECT_EQ(kRF_MimeTypeTableSize, 137);
  EXPECT_EQ(keys.size(), 137);
  EXPECT_EQ(texts.size(), 76);
  // The first and last rows are pinned as well, so a row added at either end shows up here.
  EXPECT_STREQ(kRF_MimeTypeTable[0].key, "audio/aac");
  EXPECT_STREQ(kRF_MimeTypeTable[kRF_MimeTypeTableSize - 1].key, ".7z");
}

}  // namespace
