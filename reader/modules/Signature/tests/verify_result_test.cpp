// Texts, icons and overlay levels of a verification result.
#include <gtest/gtest.h>

#include <QImage>

#include "reader/modules/Signature/sg_signature.h"
#include "reader/modules/Signature/sg_verify_result.h"
#include "sg_test_support.h"

using namespace sg_test;

namespace {

// The alias adds no members. It gives these tests their own suite name while they keep what the
// shared fixture sets up, such as the reader passed to GetIdentityDetail below.
class VerifyResultTest : public SignatureTest {};

// QPixmap has no equality operator, so pictures are compared as images. Images of different
// formats count as unequal even when they look alike, hence the common ARGB32 format. Two null
// pixmaps compare equal here, so a picture that must exist needs a size or null check of its own.
QImage Pixels(const QPixmap& pixmap) { return pixmap.toImage().convertToFormat(QImage::Format_ARGB32); }

// Rows fill this aggregate by position. A member inserted in the middle shifts the values after it
// in each row, and neighbouring ints or strings would still compile in the wrong place, so new
// members belong at the end with a default, as valueVerified does.
struct Case {
  const char* name;
  int status, chain, flags, permission;
  bool certified, weak;
  QString summary, integrity, identity, detail, modification;
  // The overlay follows the summary rather than the validity icon: UNKNOWN gives 1, VALID gives 3
  // and INVALID gives 6. Status 8 shows the difference, with validity icon 0 but overlay 6.
  int validityIcon, identityIcon, overlay;  // icons: 0 valid, 1 unknown, 2 invalid, -1 empty
  // This matters for status 1. With chain -2 and false, the identity detail stops at "unknown";
  // with true, the reason from the chain follows it. With chain 0, true turns the identity into
  // "verified".
  bool valueVerified = false;  // the value verified, the document changed afterwards
};

TEST_F(VerifyResultTest, TextsIconsAndLevelsFollowTheStatus) {
  // The identity detail is the identity line with the reason appended directly, with no space or
  // line break between them, so the expected strings are built by plain concatenation.
  const QString notTrusted = QStringLiteral(
      "The signer's identity is unknown because it has not been include in your list of trusted identities and none "
      "of its parent certificates is trust identities.");
  const QString revocationUnknown = QStringLiteral(
      "The revocation status of the certificate or one of the certificates in the certificate chain is unknown.");
  // Expected table for flags 0x41, which has two bits set: Form Data and Attachments Data are the
  // two entries that differ from the rest. Tabs and CR LF are part of the compared text, and the
  // last line has no line break.
  const QString summaryTable = QStringLiteral(
      "\tForm Attributes:\tUnmodified\tForm Data:\tModified\r\n"
      "\tAnnots Data:\tUnmodified\tApprove Sign:\tNo\r\n"
      "\tClear Sign:\tNo\tAttachments Data:\tYes\r\n"
      "\tOther Data:\tUnmodified");
  // Status 7 leaves the verdict to the chain: -2 and -4 give UNKNOWN with overlay 1, while -1
  // gives INVALID with overlay 6. The validity icon stays 0 in all three, because it reports on
  // the content and the identity icon reports on the signer.
  const std::vector<Case> cases = {
      {"untrusted signer", 7, -2, 0, 3, false, false, "Signature validity is UNKNOWN",
       "The document has not been modified since this signature was applied.", "The Signer's identity is unknown.",
       "The Signer's identity is unknown." + notTrusted, QString(), 0, 1, 1},
      {"revocation unknown", 7, -4, 0, 3, false, false, "Signature validity is UNKNOWN",
       "The document has not been modified since this signature was applied.", "The Signer's identity is unknown.",
       "The Signer's identity is unknown." + revocationUnknown, QString(), 0, 1, 1},
      {"certification P 2 unchanged", 0, 0, 0, 2, true, false, "Document certification is VALID, signed by ",
       "The document has not been modified since this signature was certified.", "The Signer is verified!",
       "The Signer is verified!",
       "The certifier has specified that only Form Fill-in and Signing are allowed for this document. No other "
       "changes are permitted.\r\n\r\nThe document has not been modified since this signature was certified.",
       0, 0, 3},
      {"permitted changes 0x41", 5, 0, 0x41, 3, false, false, "Signature is VALID, signed by ",
       "The document has some permitted changes.", "The Signer is verified!", "The Signer is verified!",
       "The document has some permitted changes:\r\n" + summaryTable, 0, 0, 3},
      {"altered", 1, -2, 0x41, 3, false, false, "Signature is INVALID",
       "The document has been altered or corrupted since the Signature was applied.",
       "The Signer's identity is unknown.", "The Signer's identity is unknown.",
       "The document has been altered or corrupted since the Signature was applied:\r\n" + summaryTable, 2, 1, 6},
      // The value verified and the document changed afterwards: the
      // identity line says what the certificate's check found.
      {"changed after signing, trusted signer", 1, 0, 0x41, 3, false, false, "Signature is INVALID",
       "The document has been altered or corrupted since the Signature was applied.", "The Signer is verified!",
       "The Signer is verified!", QString(), 2, 0, 6, true},
      {"changed after signing, untrusted signer", 1, -2, 0x41, 3, false, false, "Signature is INVALID",
       "The document has been altered or corrupted since the Signature was applied.",
       "The Signer's identity is unknown.", "The Signer's identity is unknown." + notTrusted, QString(), 2, 1, 6, true},
      {"changed after signing, invalid chain", 1, -1, 0x41, 3, false, false, "Signature is INVALID",
       "The document has been altered or corrupted since the Signature was applied.",
       "The Signer's identity is invalid.",
       "The Signer's identity is invalid.This certificate or one of the certificates in the certificate chain is "
       "invalid.",
       QString(), 2, 2, 6, true},
      {"SHA-1 named weak", 0, 0, 0, 3, false, true, "Signature is VALID, signed by ",
       "The document has not been modified since this signature was applied.", "The Signer is verified!",
       "The Signer is verified!",
       "The document has not been modified since this signature was applied.\r\n\r\nThe signature's digest "
       "algorithm SHA-1 is weak: the signed content could be forged.",
       0, 0, 3},
      {"invalid chain", 7, -1, 0, 3, false, false, "Signature is INVALID",
       "The document has not been modified since this signature was applied.", "The Signer's identity is invalid.",
       "The Signer's identity is invalid.This certificate or one of the certificates in the certificate chain is "
       "invalid.",
       QString(), 0, 2, 6},
      {"status outside 0-8", 9, 0, 0, 3, false, false, QString(), QString(), "The Signer's identity is unknown.",
       "The Signer's identity is unknown.", QString(), 1, 1, 1},
      // A malformed value and an unknown handler name nobody, whatever the chain.
      {"formatting error", 4, 0, 0, 3, false, false, "Signature is INVALID",
       "This signature is invalid because there are errors in the formatting or information contained in this "
       "signature.",
       "The Signer's identity is unknown.", "The Signer's identity is unknown.", QString(), 2, 1, 6},
      {"validity unknown", 3, 0, 0, 3, false, false, "Signature validity is UNKNOWN", QString(),
       "The Signer's identity is unknown.", "The Signer's identity is unknown.", QString(), 1, 1, 1},
      // The value verified, its seal mask did not: the signer is known.
      {"seal mask not verified", 8, 0, 0, 3, false, false, "Signature is INVALID",
       "The document has not been modified since this signature was applied.", "The Signer is verified!",
       "The Signer is verified!", QString(), 0, 0, 6},
  };
  // Each row gets a fresh result, so no field carries over from the row before. No signature is
  // verified here: the fields are set by hand and the getters derive their answers from them.
  for (const Case& c : cases) {
    // Adds the row's name to failure messages. The EXPECT checks don't stop the loop, so one run
    // reports all the failing rows.
    SCOPED_TRACE(c.name);
    CSG_VerifyResult result;
    result.status = c.status;
    result.chainStatus = c.chain;
    result.modificationFlags = static_cast<uint32_t>(c.flags);
    result.permission = c.permission;
    result.weakDigest = c.weak;
    result.valueVerified = c.valueVerified;
    // Certification is an argument, not a field of the result, so the same result can be worded
    // either way. A null expected string also matches an empty one.
    EXPECT_EQ(result.GetSummaryText(c.certified), c.summary);
    EXPECT_EQ(result.GetModificationText(c.certified), c.integrity);
    EXPECT_EQ(result.GetIdentityText(), c.identity);
    EXPECT_EQ(result.GetIdentityDetail(reader.get(), c.certified), c.detail);
    // A null string means the row makes no claim about this text. To require an empty text, a row
    // would need an empty string that is not null.
    if (!c.modification.isNull()) {
      EXPECT_EQ(result.GetModificationDetail(c.certified), c.modification);
    }
    // The expected picture comes from the same class, so this checks which icon is chosen, not how
    // it looks.
    EXPECT_EQ(Pixels(result.GetValidityIcon()), Pixels(CSG_VerifyResult::Icon(c.validityIcon)));
    EXPECT_EQ(Pixels(result.GetIdentityIcon()), Pixels(CSG_VerifyResult::Icon(c.identityIcon)));
    EXPECT_EQ(result.GetOverlayLevel(), c.overlay);
  }
  // The three pictures differ and are 32 by 32.
  const QImage valid = Pixels(CSG_VerifyResult::Icon(0)), unknown = Pixels(CSG_VerifyResult::Icon(1)),
               invalid = Pixels(CSG_VerifyResult::Icon(2));
  EXPECT_EQ(valid.size(), QSize(32, 32));
  // If Icon returned one picture for each index, the icon checks in the loop would pass whatever
  // was chosen. These inequalities give them meaning.
  EXPECT_NE(valid, unknown);
  EXPECT_NE(unknown, invalid);
  // The table row for status 9 skips the modification detail, so its emptiness is checked here,
  // along with the missing list icon.
  CSG_VerifyResult outside;
  outside.status = 9;
  EXPECT_TRUE(outside.GetListIcon(false).isNull());
  EXPECT_TRUE(outside.GetModificationDetail(false).isEmpty());
}

// One result is reused throughout, so the order of the steps matters: fields set earlier stay in
// force for later checks.
TEST_F(VerifyResultTest, SealMaskAndTimeTextsAndStatusPictures) {
  CSG_VerifyResult result;
  const std::vector<std::pair<int, QString>> masks = {{0, "The seal mask is not supported."},
                                                      {1, "The seal mask couldn't be extracted."},
                                                      {2, "The seal mask is verified."},
                                                      {3, "The seal mask is not verified."},
                                                      {4, QString()}};
  // Indexed by the mask status, so it needs an entry for each status in the list above.
  // Unsupported (0) shares the valid picture with verified (2), and 4 has the invalid picture
  // although it has no text.
  const int maskIcons[] = {0, 1, 0, 2, 2};
  for (const auto& [status, text] : masks) {
    result.sealMaskStatus = status;
    EXPECT_EQ(result.GetSealMaskText(), text) << status;
    EXPECT_EQ(Pixels(result.GetSealMaskIcon()), Pixels(CSG_VerifyResult::Icon(maskIcons[status]))) << status;
  }
  // Only the start of the detail is compared, because the formatted time follows it.
  result.timeStampStatus = 1;
  EXPECT_EQ(result.GetTimeText(), QStringLiteral("The timestamp is verified."));
  EXPECT_TRUE(result.GetTimeDetail().startsWith(QStringLiteral("The timestamp is verified.\r\nTimeStamp Time: ")));
  // The whole detail is compared here, which shows that no time line is added. The picture is the
  // unknown one, not the invalid one.
  result.timeStampStatus = 2;
  EXPECT_EQ(result.GetTimeDetail(), QStringLiteral("The timestamp can't be verified."));
  EXPECT_EQ(Pixels(result.GetTimeIcon()), Pixels(CSG_VerifyResult::Icon(1)));
  // With status 0 the text falls back to a clock reading. The host appears in brackets in the
  // short text and on a labelled line in the detail.
  result.timeStampStatus = 0;
  result.clientHost = Wide(QStringLiteral("pc-17"));
  EXPECT_TRUE(result.GetTimeText().startsWith(QStringLiteral("The signature time is on the clock of signer computer: ")));
  EXPECT_TRUE(result.GetTimeText().endsWith(QStringLiteral("(pc-17)")));
  EXPECT_TRUE(result.GetTimeDetail().endsWith(QStringLiteral("\r\nClient Host: pc-17")));
  // The client host is still set, so these checks also show that a server address takes precedence
  // over it.
  result.serverAddress = Wide(QStringLiteral("tsa.example"));
  EXPECT_TRUE(result.GetTimeText().startsWith(QStringLiteral("The signature time is on the clock of server: ")));
  EXPECT_TRUE(result.GetTimeDetail().endsWith(QStringLiteral("\r\nServer Address: tsa.example")));
  // A status with no wording gives an empty text even though both host and server are set.
  result.timeStampStatus = 5;
  EXPECT_TRUE(result.GetTimeText().isEmpty());

  // Status pictures: 3 and 4 share one, 9 has none, 0 is 32 by 15.
  EXPECT_EQ(Pixels(CSG_Signature::GetStatusIcon(3)), Pixels(CSG_Signature::GetStatusIcon(4)));
  // The list icon checks at the end rely on this difference to tell a valid signature from a
  // certification.
  EXPECT_NE(Pixels(CSG_Signature::GetStatusIcon(3)), Pixels(CSG_Signature::GetStatusIcon(7)));
  EXPECT_TRUE(CSG_Signature::GetStatusIcon(9).isNull());
  EXPECT_EQ(CSG_Signature::GetStatusIcon(0).size(), QSize(32, 15));
  for (int code = 1; code <= 8; ++code) EXPECT_EQ(CSG_Signature::GetStatusIcon(code).size(), QSize(32, 32)) << code;
  // A valid signature's list icon is the valid status picture; a certification's the certified one.
  result.status = 0;
  // Picture codes are not result statuses: status 0 maps to picture 3, or 7 when certified, while
  // picture 0 is the 32 by 15 one. The seal mask and time stamp statuses left over from above
  // don't affect the choice.
  EXPECT_EQ(Pixels(result.GetListIcon(false)), Pixels(CSG_Signature::GetStatusIcon(3)));
  EXPECT_EQ(Pixels(result.GetListIcon(true)), Pixels(CSG_Signature::GetStatusIcon(7)));
}

}  // namespace
