// Markup annotation properties, default-appearance strings and markup path
// geometry.
#include <gtest/gtest.h>

// Before Qt: the writer's tables use the word "slots".
#include "engine/pdf/pdf_creator.h"

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QProcess>

#include <clocale>
#include <cmath>

#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/annot/rf_default_appearance.h"
#include "reader/framework/annot/rf_markup_annot.h"
#include "reader/framework/annot/rf_markup_paths.h"
#include "reader/framework/tests/doc_test_support.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "tests/support/vl_oracle_tool.h"

namespace {

// The length is passed explicitly, so the copy covers the whole string and does not stop at a zero
// byte, which matters for binary text such as UTF-16.
QByteArray Q(const vl_bytestring& s) { return QByteArray(s.c_str(), s.get_length()); }
vl_bytestring B(const char* s) { return vl_bytestring::construct(s); }

// Open() registers this handler under "Square". Because NewAnnot builds a CRF_MarkupAnnot, the
// static_cast in Open() is valid; a handler that returned another class would break it.
struct MarkupHandler : IRF_AnnotHandler {
  void GetType(vl_bytestring& out) override { out = B("Square"); }
  CRF_Annot* NewAnnot(pdf_annot* annot, CRF_PageAnnotList* list) override { return new CRF_MarkupAnnot(annot, list); }
};

// Holds one reader per test. The document and list members are plain pointers to what the latest
// Open() call produced, so a test that calls Open() twice sees the second document through them.
class MarkupTest : public ReaderTestBase {
 protected:
  void SetUp() override {
    ReaderTestBase::SetUp();
    reader = std::make_unique<RecordingReader>();
  }
  void TearDown() override {
    // The reader and the documents it opened have to go before the base class takes down the
    // environment they live in.
    reader.reset();
    ReaderTestBase::TearDown();
  }
  // One square annotation per body, in page order.
  QList<CRF_MarkupAnnot*> Open(const std::vector<std::string>& bodies) {
    TestForm form;
    for (const std::string& body : bodies) form.AddAnnot(0, "/Subtype /Square /Rect [0 0 10 10] " + body, false);
    const QString path = Path(QStringLiteral("markup.pdf"));
    EXPECT_TRUE(WriteFile(path, form.Build()));
    document = reader->OpenDocument(Wide(path), 0);
    QList<CRF_MarkupAnnot*> out;
    // A document that fails to open gives an empty list, which is why several tests assert the
    // size before they index into the result.
    if (!document) return out;
    // The handler has to be in the map before LoadAnnots runs, since the annotations are cast to
    // CRF_MarkupAnnot below.
    document->annotHandlers.insert("Square", new MarkupHandler);
    list = document->GetPageAnnotList(0);
    list->LoadAnnots();
    for (CRF_Annot* annot : list->GetAnnots()) out.append(static_cast<CRF_MarkupAnnot*>(annot));
    return out;
  }
  // Turns a dictionary entry into text that a test can compare. A missing key gives "absent", and
  // an array gives its elements joined by single blanks inside brackets. Names keep their slash
  // only inside an array: /LE [/Circle /OpenArrow] reads "[/Circle /OpenArrow]", while /RT /Group
  // reads "Group".
  QByteArray Entry(CRF_Annot* annot, const char* key) {
    pdf_object* value = pdf_object_dictionary::get_element_value(annot->GetAnnotDict(), key);
    if (!value) return "absent";
    if (pdf_object_array* array = pdf_as_array(value)) {
      QByteArray out = "[";
      for (int i = 0; i < pdf_object_array::get_count(array); ++i) {
        if (i) out += ' ';
        pdf_object* e = pdf_object_array::get_element_value(array, i);
        // The null check covers the type test, so an element that does not resolve adds no slash.
        out += (e && e->type == pdf_type_name ? "/" : "") + Q(pdf_object::get_string(e));
      }
      return out + "]";
    }
    return Q(pdf_object::get_string(value));
  }
  std::unique_ptr<RecordingReader> reader;
  CRF_Document* document = nullptr;
  CRF_PageAnnotList* list = nullptr;
};

// The number of components picks the colour space: one is grey, three are RGB, four are CMYK. An
// empty array, two components or no /C at all make GetColor return false.
TEST_F(MarkupTest, ColourAndOpacity) {
  struct Case {
    const char* body;
    bool ok;
    uint32_t color;
  };
  // Red sits in the lowest byte, so [1 0 0] gives 0x000000FF. Components are cut, not rounded: 0.5
  // * 255 = 127.5 becomes 0x7F. In the last row magenta 1 removes all green and black 0.5 halves
  // red and blue, which gives 0x007F007F.
  const Case cases[] = {{"/C [0.5]", true, 0x007F7F7F}, {"/C [1 0 0]", true, 0x000000FF}, {"/C [0 0 0 1]", true, 0},
                        {"/C []", false, 0},           {"/C [1 0]", false, 0},          {"", false, 0},
                        {"/C [0 1 0 0.5]", true, 0x007F007F}};
  std::vector<std::string> bodies;
  for (const Case& c : cases) bodies.push_back(c.body);
  QList<CRF_MarkupAnnot*> annots = Open(bodies);
  ASSERT_EQ(annots.size(), static_cast<int>(std::size(cases)));
  for (size_t i = 0; i < std::size(cases); ++i) {
    uint32_t color = 0xDEAD;
    EXPECT_EQ(annots[i]->GetColor(color), cases[i].ok) << cases[i].body;
    // The colour is compared only after a successful read; what a failed read leaves in the
    // variable is not pinned down here.
    if (cases[i].ok) {
      EXPECT_EQ(color, cases[i].color) << cases[i].body;
    }
  }

  // Opacity is clamped to the range 0 to 1, so 1.5 reads as 1 and -0.2 as 0, while 0.25 passes
  // through.
  annots = Open({"/CA 1.5", "/CA -0.2", "/CA 0.25", ""});
  const float expected[] = {1, 0, 0.25f};
  for (int i = 0; i < 3; ++i) {
    float value = -7;
    EXPECT_TRUE(annots[i]->GetOpacity(value));
    EXPECT_FLOAT_EQ(value, expected[i]);
  }
  // Without /CA the call fails and must not write its output. The start value -7 lies outside the
  // valid range, so a stray write of a default would show.
  float untouched = -7;
  EXPECT_FALSE(annots[3]->GetOpacity(untouched));
  EXPECT_EQ(untouched, -7);
}

// The index in this table is the numeric code of the line ending, and both directions of the
// mapping must agree. Codes outside 0 to 9 map to "None". Names are matched with their case, so
// "closedarrow" falls back to code 0 just like an empty name.
TEST_F(MarkupTest, LineEndings) {
  const char* names[] = {"None", "Square", "Circle", "Diamond", "OpenArrow", "ClosedArrow",
                         "Butt", "ROpenArrow", "RClosedArrow", "Slash"};
  for (int code = 0; code < 10; ++code) {
    EXPECT_EQ(LineEndingFromName(B(names[code])), code);
    EXPECT_EQ(Q(LineEndingToName(code)), names[code]);
  }
  EXPECT_EQ(Q(LineEndingToName(10)), "None");
  EXPECT_EQ(Q(LineEndingToName(-1)), "None");
  EXPECT_EQ(LineEndingFromName(B("closedarrow")), 0);
  EXPECT_EQ(LineEndingFromName(B("")), 0);

  QList<CRF_MarkupAnnot*> annots =
      Open({"/LE [/Circle /OpenArrow]", "/LE /closedarrow", "/LE []", "", "/LE [/Square /Circle]", "/LE /Slash"});
  struct Case {
    bool ok;
    int code;
  };
  // An array is read through its first element, so [/Circle /OpenArrow] gives 2. An unknown name
  // and an empty array still count as present and give true with code 0. Only the missing entry,
  // in the fourth row, gives false.
  const Case reads[] = {{true, 2}, {true, 0}, {true, 0}, {false, 0}, {true, 1}, {true, 9}};
  for (int i = 0; i < 6; ++i) {
    // The start value 99 shows that the code is written on failure too: the annotation without /LE
    // returns false and sets 0.
    int code = 99;
    EXPECT_EQ(annots[i]->GetLineEnding(code), reads[i].ok) << i;
    EXPECT_EQ(code, reads[i].code) << i;
  }
  // Setting the start arrow keeps an existing second element, and an empty array is filled up with
  // /None for the end. Where /LE is missing, or is a single name such as /Slash, it becomes a new
  // array with one element.
  annots[4]->SetOpenArrowStart();
  EXPECT_EQ(Entry(annots[4], "LE"), "[/OpenArrow /Circle]");
  annots[2]->SetOpenArrowStart();
  EXPECT_EQ(Entry(annots[2], "LE"), "[/OpenArrow /None]");
  annots[3]->SetOpenArrowStart();
  EXPECT_EQ(Entry(annots[3], "LE"), "[/OpenArrow]");
  annots[5]->SetOpenArrowStart();
  EXPECT_EQ(Entry(annots[5], "LE"), "[/OpenArrow]");
}

TEST_F(MarkupTest, BordersAndEffects) {
  QList<CRF_MarkupAnnot*> annots = Open({
      "/BS << /S /D >> /Border [0 0 3]",  // 0: BS without W
      "/Border [0 0 1]",                  // 1
      "/Border [0 0 1 [3 2]]",            // 2
      "/BS << /W 4.7 /S /I >>",           // 3
      "/Border [0 0 1 []]",               // 4
      "/BS << /W 30 /S /X >> /Border [0 0 2 5]",  // 5: unknown style falls to Border
      "/BE << /S /C /I 2 >>",             // 6
      "/BE << /I 1.5 >>",                 // 7
      "",                                 // 8
  });
  ASSERT_EQ(annots.size(), 9);
  struct Width {
    bool ok;
    int width;
  };
  // A /BS dictionary wins over /Border even without /W: row 0 returns false with the default 1,
  // not the 3 from /Border. Fractions are cut, so 4.7 gives 4, and the width is capped at 12, so
  // 30 gives 12. A failed read still writes the default.
  const Width widths[] = {{false, 1}, {true, 1}, {true, 1}, {true, 4}, {true, 1}, {true, 12}, {false, 1}};
  for (int i = 0; i < 7; ++i) {
    int w = -5;
    EXPECT_EQ(annots[i]->GetBorderWidth(w), widths[i].ok) << i;
    EXPECT_EQ(w, widths[i].width) << i;
  }
  struct Style {
    bool ok;
    int style;
  };
  // Style codes seen here are 0 solid, 2 dashed and 4 inset, with 1 as the value written when the
  // read fails. A /Border array counts as dashed only if its fourth element is a non-empty array:
  // [3 2] gives 2, [] gives false. In row 5 the unknown /X passes the choice to /Border, whose
  // fourth element is the number 5, and the result is 0.
  const Style styles[] = {{true, 2}, {false, 1}, {true, 2}, {true, 4}, {false, 1}, {true, 0}, {false, 1}};
  for (int i = 0; i < 7; ++i) {
    int s = -5;
    EXPECT_EQ(annots[i]->GetBorderStyle(s), styles[i].ok) << i;
    EXPECT_EQ(s, styles[i].style) << i;
  }
  // A /BE dictionary without /S still counts as present and reads as not cloudy. The intensity is
  // cut to an integer, so 1.5 gives 1. Without /BE both reads return false.
  int cloudy = -1, intensity = -1;
  EXPECT_TRUE(annots[6]->GetBorderEffect(cloudy));
  EXPECT_EQ(cloudy, 1);
  EXPECT_TRUE(annots[6]->GetBorderEffectIntensity(intensity));
  EXPECT_EQ(intensity, 2);
  EXPECT_TRUE(annots[7]->GetBorderEffect(cloudy));
  EXPECT_EQ(cloudy, 0);
  EXPECT_TRUE(annots[7]->GetBorderEffectIntensity(intensity));
  EXPECT_EQ(intensity, 1);
  EXPECT_FALSE(annots[8]->GetBorderEffect(cloudy));
  EXPECT_EQ(cloudy, 0);
  EXPECT_FALSE(annots[8]->GetBorderEffectIntensity(intensity));

  // The setter applies the same cap of 12 as the getter. It updates the third number of an
  // existing /Border and also creates a /BS with /W, so that both descriptions of the width agree.
  annots[1]->SetBorderWidth(20);
  int w = 0;
  EXPECT_TRUE(annots[1]->GetBorderWidth(w));
  EXPECT_EQ(w, 12);
  EXPECT_EQ(Entry(annots[1], "Border"), "[0 0 12]");
  pdf_object_dictionary* bs = pdf_object_dictionary::get_dict(annots[1]->GetAnnotDict(), "BS");
  ASSERT_NE(bs, nullptr);
  EXPECT_EQ(pdf_object_dictionary::get_integer(bs, "W"), 12);
  // A negative width is stored as 0. An annotation that had no /Border does not get one, yet the
  // width can be read back afterwards and the call returns true.
  annots[8]->SetBorderWidth(-3);
  EXPECT_EQ(Entry(annots[8], "Border"), "absent");
  EXPECT_TRUE(annots[8]->GetBorderWidth(w));
  EXPECT_EQ(w, 0);
}

// The first annotation is object 5, so "/IRT 5 0 R" points at the head. /IRT together with /RT
// /Group makes a group member, while /IRT alone makes a plain reply that belongs to no group.
TEST_F(MarkupTest, ReplyGroups) {
  // Annotation objects are numbered from 5 in a one-page form (catalog,
  // pages, form, page first).
  QList<CRF_MarkupAnnot*> annots = Open({"/NM (head)", "/NM (a) /IRT 5 0 R /RT /Group", "/NM (reply) /IRT 5 0 R",
                                         "/NM (b) /IRT 5 0 R /RT /Group", "/NM (lost) /IRT 99 0 R",
                                         "/NM (direct) /IRT << /Type /Annot >>"});
  ASSERT_EQ(annots.size(), 6);
  CRF_MarkupAnnot* head = annots[0];
  // The head has no /IRT of its own; it counts as grouped because other annotations name it.
  EXPECT_TRUE(head->HasGroupMembers());
  EXPECT_TRUE(head->IsInGroup());
  EXPECT_TRUE(annots[1]->IsInGroup());
  EXPECT_FALSE(annots[2]->IsInGroup());
  QList<CRF_Annot*> members;
  // The member list leaves out the head and the plain reply and follows page order.
  head->GetGroupMembers(members);
  ASSERT_EQ(members.size(), 2);
  EXPECT_EQ(members[0], annots[1]);
  EXPECT_EQ(members[1], annots[3]);
  EXPECT_EQ(annots[1]->GetGroupHead(), head);
  EXPECT_EQ(head->GetGroupHead(), head);
  EXPECT_EQ(annots[4]->GetGroupHead(), annots[4]) << "an IRT that does not resolve is no dictionary";
  // A direct /IRT dictionary is present but matches no annotation of the page, so there is no head
  // to return. That differs from the unresolved reference above, where the annotation is its own
  // head.
  EXPECT_EQ(annots[5]->GetGroupHead(), nullptr);

  // The reply already points at the head, and joining adds the /RT /Group that turns it into a
  // member. It then shows up at index 1, between the two older members, since the order is that of
  // the page and not that of joining.
  annots[2]->JoinGroup(head);
  EXPECT_EQ(Entry(annots[2], "RT"), "Group");
  members.clear();
  head->GetGroupMembers(members);
  EXPECT_EQ(members.size(), 3);
  EXPECT_EQ(members[1], annots[2]);
  // A head that is a direct object changes nothing.
  CRF_MarkupAnnot* other = annots[4];
  // Object number 0 stands for a direct object, which no indirect reference can name. The real
  // number is put back right after the call, so the rest of the document sees the head unchanged.
  const uint32_t saved = head->GetAnnotDict()->objnum;
  head->GetAnnotDict()->objnum = 0;
  other->JoinGroup(head);
  head->GetAnnotDict()->objnum = saved;
  EXPECT_EQ(Entry(other, "RT"), "absent");
}

TEST_F(MarkupTest, SubjectAndCreationDate) {
  QList<CRF_MarkupAnnot*> annots = Open({""});
  CRF_MarkupAnnot* annot = annots[0];
  // Plain ASCII text is stored byte for byte. Other text becomes big-endian UTF-16 behind the mark
  // FE FF: U+5BA1 gives 5B A1 and U+6838 gives 68 38, six bytes in total.
  annot->SetSubject(vl_widestring::construct(u"Review"));
  EXPECT_EQ(Entry(annot, "Subj"), "Review");
  annot->SetSubject(vl_widestring::construct(u"\u5BA1\u6838"));
  EXPECT_EQ(Entry(annot, "Subj"), QByteArray("\xFE\xFF\x5B\xA1\x68\x38", 6));
  pdf_datetime date;
  date.year = 2026;
  date.month = 3;
  date.day = 7;
  date.hour = 9;
  date.minute = 5;
  date.second = 1;
  // The sign of the zone is carried by tz_hour alone, and tz_minute is a plain amount. Hour -5
  // with minute 30 is therefore written as -05'30'. All fields are padded with zeros, and a
  // positive zone gets an explicit plus sign.
  date.tz_hour = -5;
  date.tz_minute = 30;
  annot->SetCreationDate(date);
  EXPECT_EQ(Entry(annot, "CreationDate"), "D:20260307090501-05'30'");
  date.tz_hour = 1;
  date.tz_minute = 0;
  annot->SetCreationDate(date);
  EXPECT_EQ(Entry(annot, "CreationDate"), "D:20260307090501+01'00'");
}

// ---- default appearance

TEST_F(MarkupTest, DefaultAppearanceIsEditedInPlace) {
  // Each row runs one setter on a fresh string. The name and colour fields matter only for the
  // operations that use them.
  struct Case {
    const char* before;
    int op;  // 0 font, 1 colour, 2 stroke colour, 3 Tz, 4 Tc, 5 Tl
    const char* name;
    float value;
    uint32_t color;
    const char* after;
  };
  // An operator that exists is replaced where it stands, together with its operands; otherwise the
  // new one is appended. Setters other than SetFont put a blank in front, hence the double blanks
  // after a replacement. In font names a blank, a byte above ASCII and # are written as # and two
  // hex digits, a leading slash is not doubled, and an empty name changes nothing. Operator names
  // are matched with their case, so "3 TL" stays and "14 Tl" is added behind it.
  const Case cases[] = {
      {"0 g /Helv 12 Tf", 0, "Cour", 9, 0, "0 g /Cour 9 Tf"},
      {"0 g", 0, "Helv", 10, 0, "0 g/Helv 10 Tf"},
      {"", 0, "A b\xE4#", 8.5f, 0, "/A#20b#E4#23 8.5 Tf"},
      {"", 0, "/Helv", 8, 0, "/Helv 8 Tf"},
      {"0 g", 0, "", 8, 0, "0 g"},
      {"/Helv 12 Tf 0 g", 1, nullptr, 0, 0x0000FF, "/Helv 12 Tf  1 0 0 rg"},
      {"0 0 1 0 k /Helv 12 Tf", 1, nullptr, 0, 0xFF0000, " 0 0 1 rg /Helv 12 Tf"},
      {"0 G 0 g", 2, nullptr, 0, 0x00FF00, " 0 1 0 RG 0 g"},
      {"/Helv 12 Tf", 3, nullptr, 100, 0, "/Helv 12 Tf 100 Tz"},
      {"/Helv 12 Tf 90 Tz", 3, nullptr, 80, 0, "/Helv 12 Tf  80 Tz"},
      {"/Helv 12 Tf", 4, nullptr, 0.5f, 0, "/Helv 12 Tf 0.5 Tc"},
      {"/Helv 12 Tf 3 TL", 5, nullptr, 14, 0, "/Helv 12 Tf 3 TL 14 Tl"},
      {"/Helv 12 Tf 3 Tl", 5, nullptr, 14, 0, "/Helv 12 Tf  14 Tl"},
  };
  for (const Case& c : cases) {
    CRF_DefaultAppearance da(B(c.before));
    switch (c.op) {
      // The name is converted only in this branch, because the rows for the other operations carry
      // a null pointer there.
      case 0: da.SetFont(c.value, B(c.name)); break;
      case 1: da.SetColor(c.color, false); break;
      case 2: da.SetColor(c.color, true); break;
      case 3: da.SetHorizontalScaling(c.value); break;
      case 4: da.SetCharSpacing(c.value); break;
      default: da.SetTl(c.value); break;
    }
    EXPECT_EQ(Q(da.GetText()), QByteArray(c.after)) << c.before;
  }
}

TEST_F(MarkupTest, DefaultAppearanceIsRead) {
  vl_bytestring name;
  float size = -1;
  // The font name comes back without its slash but with its escapes untouched, so "#20" is not
  // turned into a blank.
  CRF_DefaultAppearance(B("/F#20a 10 Tf")).GetFont(name, size);
  EXPECT_EQ(Q(name), "F#20a");
  EXPECT_FLOAT_EQ(size, 10);
  // With no Tf the outputs are reset, not left alone: the name and size from the call before must
  // be gone.
  CRF_DefaultAppearance(B("0 g")).GetFont(name, size);
  EXPECT_TRUE(name.is_empty());
  EXPECT_EQ(size, 0);
  // The getters return operands and operator together. GetTl finds "3 Tl" and passes over "2 TL",
  // and an "rg" without operands in front counts as no colour at all.
  CRF_DefaultAppearance da(B("/Helv 9 Tf 1 0 0 rg 0 0 1 RG 3 Tl 2 TL 110 Tz 0.25 Tc"));
  EXPECT_EQ(Q(da.GetColorOperator(false)), "1 0 0 rg");
  EXPECT_EQ(Q(da.GetColorOperator(true)), "0 0 1 RG");
  EXPECT_EQ(Q(da.GetTl()), "3 Tl");
  EXPECT_EQ(Q(da.GetHorizontalScaling()), "110 Tz");
  EXPECT_EQ(Q(da.GetCharSpacing()), "0.25 Tc");
  EXPECT_TRUE(CRF_DefaultAppearance(B("2 TL")).GetTl().is_empty());
  EXPECT_TRUE(CRF_DefaultAppearance(B("rg")).GetColorOperator(false).is_empty());
}

// ---- paths

QStringList Lines(const vl_bytestring& path) {
  // Empty parts are dropped, so a newline at the end of the path does not add a line to the
  // counts.
  return QString::fromLatin1(Q(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The arms of the arrow have length 6 and stand 30 degrees off the line: 100 - 6 * cos 30 =
// 94.804, and 6 * sin 30 = 3 gives the heights 97 and 103. The point passed in is the tip.
TEST_F(MarkupTest, LineEndingPaths) {
  vl_bytestring path;
  vl_float_rect box;
  GetArrowHeadPath({100, 100}, {1, 0}, 6, path, box);
  EXPECT_EQ(Lines(path), QStringList({"94.804 97.000 m", "100.000 100.000 l", "94.804 103.000 l"}));
  EXPECT_NEAR(box.left, 94.804, 0.001);
  EXPECT_NEAR(box.top, 103, 0.001);
  // A zero direction cannot be normalised, so it is treated as (1, 0) and must give the very same
  // text.
  vl_bytestring zero;
  GetArrowHeadPath({100, 100}, {0, 0}, 6, zero, box);
  EXPECT_EQ(Q(zero), Q(path));
  GetClosedArrowPath({100, 100}, {0, 0}, 6, path, box);
  EXPECT_EQ(Lines(path).size(), 4);
  EXPECT_EQ(Lines(path).last(), "94.804 97.000 l");
  // The reverse arrow opens ahead of the point, at 100 + 5.196, and begins with the upper arm.
  GetReverseArrowPath({100, 100}, {1, 0}, 6, path, box);
  EXPECT_EQ(Lines(path), QStringList({"105.196 103.000 m", "100.000 100.000 l", "105.196 97.000 l"}));
  // The butt is a bar across the direction, half the size to either side: 10 - 3 = 7 and 10 + 3 =
  // 13.
  GetButtEndingPath({10, 10}, {0, 1}, 6, path, box);
  EXPECT_EQ(Lines(path), QStringList({"7.000 10.000 m", "13.000 10.000 l"}));
  // The slash runs at 60 degrees to the line, again half the size each way. With size 2 the ends
  // are (cos 60, sin 60) and its mirror point.
  GetSlashEndingPath({0, 0}, {1, 0}, 2, path, box);
  EXPECT_EQ(Lines(path), QStringList({"0.500 0.866 m", "-0.500 -0.866 l"}));
  vl_bytestring square, diamond;
  vl_float_rect b1, b2;
  GetSquareEndingPath({50, 50}, {1, -1}, 6, square, b1);
  GetDiamondEndingPath({50, 50}, {1, 0}, 6, diamond, b2);
  // The same corners, turned by a quarter turn against each other.
  QStringList s = Lines(square), d = Lines(diamond);
  ASSERT_EQ(s.size(), 5);
  ASSERT_EQ(d.size(), 5);
  QStringList sp, dp;
  // The operator at the end of each line is cut off and the closing point, which repeats the
  // first, is dropped. Sorting then makes the comparison independent of the corner each shape
  // starts from.
  for (const QString& l : s) sp << l.left(l.size() - 2);
  for (const QString& l : d) dp << l.left(l.size() - 2);
  sp.removeLast();
  dp.removeLast();
  std::sort(sp.begin(), sp.end());
  std::sort(dp.begin(), dp.end());
  EXPECT_EQ(sp.join(","), dp.join(",").replace("-0.000", "0.000"));
  // The corners lie half a diagonal from the centre, and for a side of 6 that is 3 * sqrt(2).
  EXPECT_NEAR(b1.left, 50 - 3 * std::sqrt(2.0), 0.001);
}

TEST_F(MarkupTest, EllipseArcAndCloudPaths) {
  vl_bytestring path;
  vl_float_rect box;
  // The rectangle takes left, right, bottom, top. A quarter of the unit circle is one curve whose
  // control points lie 0.552 along the tangents, the usual Bezier approximation.
  BuildEllipseArcPath(vl_float_rect(-1, 1, -1, 1), 0, 3.1415927f / 2, true, path, box);
  EXPECT_EQ(Lines(path), QStringList({"1.000 0.000 m", "1.000 0.552 0.552 1.000 -0.000 1.000 c"}));
  // The end point's x is cos(pi/2) in single precision: a tiny negative.
  BuildEllipseArcPath(vl_float_rect(-1, 1, -1, 1), 3.1415927f / 2, 0, false, path, box);
  EXPECT_EQ(Lines(path).size(), 1);
  EXPECT_FALSE(Q(path).contains("nan"));
  // A start on a quarter boundary drawn backwards has a zero-length first
  // segment, which is skipped.
  BuildEllipseArcPath(vl_float_rect(-1, 1, -1, 1), 3.1415927f, 0.5f, false, path, box);
  EXPECT_FALSE(Q(path).contains("nan"));
  EXPECT_EQ(Lines(path).size(), 2);
  // A sweep of 0.00005 is too small to draw. The path still holds the previous arc at this point,
  // so the check also shows that the output is cleared.
  BuildEllipseArcPath(vl_float_rect(0, 1, 0, 1), 1, 1.00005f, true, path, box);
  EXPECT_TRUE(path.is_empty());

  // The ellipse starts at the middle of its left side and takes one move and four curves. The
  // control points use the same factor: 5 + 5 * 0.5523 = 7.761 and 10 - 10 * 0.5523 = 4.477.
  BuildEllipsePath(vl_float_rect(0, 20, 0, 10), 0, path, box);
  QStringList lines = Lines(path);
  ASSERT_EQ(lines.size(), 5);
  EXPECT_EQ(lines[0], "0.000 5.000 m");
  EXPECT_EQ(lines[1], "0.000 7.761 4.477 10.000 10.000 10.000 c");
  EXPECT_FLOAT_EQ(box.right, 20);

  BuildRotatedRectPath(vl_float_rect(0, 4, 0, 2), 0, path, box);
  EXPECT_EQ(Lines(path), QStringList({"0.000 2.000 m", "0.000 0.000 l", "4.000 0.000 l", "4.000 2.000 l",
                                      "0.000 2.000 l"}));

  // The count is passed by reference and comes back as the number actually used, here 8 for 9.
  int count = 9;
  BuildCloudyBorderPath(vl_float_rect(0, 40, 0, 20), count, 0, path, box);
  EXPECT_EQ(count, 8);
  EXPECT_FALSE(path.is_empty());
  EXPECT_FALSE(Q(path).contains("nan"));
  EXPECT_EQ(Lines(path).first().right(1), "m");
  // The arcs bulge outwards, so the box reaches past the rectangle that was passed in.
  EXPECT_LT(box.left, 0);
  EXPECT_GT(box.top, 20);

  // Degenerate rectangles give empty paths everywhere.
  const vl_float_rect flat(5, 5, 0, 10);
  BuildEllipsePath(flat, 0, path, box);
  EXPECT_TRUE(path.is_empty());
  BuildRotatedRectPath(flat, 1, path, box);
  EXPECT_TRUE(path.is_empty());
  BuildEllipseArcPath(flat, 0, 1, true, path, box);
  EXPECT_TRUE(path.is_empty());
  // For a flat rectangle the function leaves before it adjusts the count, but the box is still set
  // to the rectangle. One arc is too few for a border, which is the last case below.
  count = 6;
  BuildCloudyBorderPath(flat, count, 0, path, box);
  EXPECT_TRUE(path.is_empty());
  EXPECT_EQ(count, 6);
  EXPECT_FLOAT_EQ(box.left, 5);
  count = 1;
  BuildCloudyBorderPath(vl_float_rect(0, 1, 0, 1), count, 0, path, box);
  EXPECT_TRUE(path.is_empty());
}

// A German locale writes a decimal comma, which is not valid in PDF content. Numbers in paths and
// appearance strings must keep the point whatever LC_NUMERIC says.
TEST_F(MarkupTest, NumbersIgnoreTheLocale) {
  int argc = 1;
  char name[] = "markup";
  char* argv[] = {name, nullptr};
  const char* before = std::setlocale(LC_NUMERIC, nullptr);
  // The name is copied because the buffer returned by setlocale may be overwritten by the next
  // call.
  const std::string saved = before ? before : "C";
  qputenv("LC_NUMERIC", "de_DE.UTF-8");
  {
    std::unique_ptr<QCoreApplication> app;
    // On Unix the QCoreApplication constructor adopts the locale from the environment, so the
    // variable is set before it. If an application already exists, the explicit setlocale call
    // below does the work. argc and argv are declared outside the block because the application
    // refers to them for its whole life.
    if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    vl_bytestring path;
    vl_float_rect box;
    GetButtEndingPath({10.5f, 10}, {0, 1}, 6, path, box);
    EXPECT_EQ(Lines(path).first(), "7.500 10.000 m");
    CRF_DefaultAppearance da(B("/Helv 12 Tf"));
    da.SetCharSpacing(0.5f);
    EXPECT_EQ(Q(da.GetText()), "/Helv 12 Tf 0.5 Tc");
  }
  // The locale belongs to the whole process, so it is put back for the tests that run later.
  std::setlocale(LC_NUMERIC, saved.c_str());
  qunsetenv("LC_NUMERIC");
}

TEST_F(MarkupTest, StrokedPathsRenderInPeerTools) {
  const bool poppler = vl_test::tool_installed("pdftoppm"), mupdf = vl_test::tool_installed("mutool");
  // The single bar is deliberate: it evaluates both sides, so oracle_present is called for both
  // tools even if the first one is missing.
  if (!vl_test::oracle_present(poppler, "pdftoppm") | !vl_test::oracle_present(mupdf, "mutool"))
    GTEST_SKIP() << "pdftoppm or mutool missing";
  std::string content = "1 0 0 RG 1 w ";
  vl_bytestring path;
  vl_float_rect box;
  // S strokes the current path and ends it, so each shape starts from an empty path.
  auto add = [&] { content += std::string(path.c_str(), path.get_length()) + "S\n"; };
  GetArrowHeadPath({100, 100}, {1, 1}, 6, path, box);
  add();
  GetClosedArrowPath({150, 100}, {0, 0}, 6, path, box);
  add();
  GetSlashEndingPath({60, 60}, {1, 0}, 6, path, box);
  add();
  BuildEllipsePath(vl_float_rect(20, 80, 120, 160), 0.3f, path, box);
  add();
  BuildEllipseArcPath(vl_float_rect(100, 180, 120, 180), 0.2f, 4.5f, true, path, box);
  add();
  int count = 13;
  BuildCloudyBorderPath(vl_float_rect(30, 170, 20, 50), count, 0.1f, path, box);
  add();
  // Objects are numbered in the order they are added: stream 1, annotation 2, page 3, catalog 4,
  // page tree 5. The page names its parent 5 before that object exists, and Build(4) names the
  // catalog, so adding an object in between means changing both numbers.
  TestPdf pdf;
  const int ap = pdf.Add("<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] /Length " +
                         std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  const int annot = pdf.Add("<< /Type /Annot /Subtype /Square /Rect [0 0 200 200] /AP << /N " +
                            std::to_string(ap) + " 0 R >> >>");
  const int page = pdf.Add("<< /Type /Page /Parent 5 0 R /MediaBox [0 0 200 200] /Annots [" +
                           std::to_string(annot) + " 0 R] >>");
  pdf.Add("<< /Type /Catalog /Pages 5 0 R >>");
  pdf.Add("<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  const std::string bytes = pdf.Build(4);
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("paths.pdf"));
  ASSERT_TRUE(WriteFile(file, bytes));
  QProcess pop;
  pop.start(QStringLiteral("pdftoppm"), {"-r", "72", file, dir.filePath("out")});
  ASSERT_TRUE(pop.waitForFinished(30000));
  EXPECT_EQ(pop.exitCode(), 0);
  EXPECT_TRUE(pop.readAllStandardError().isEmpty());
  QProcess mu;
  mu.start(QStringLiteral("mutool"), {"draw", "-o", dir.filePath("mu.png"), file});
  ASSERT_TRUE(mu.waitForFinished(30000));
  EXPECT_EQ(mu.exitCode(), 0);
  EXPECT_FALSE(mu.readAllStandardError().contains("error"));
  // The page is not blank: some red was drawn.
  QImage image(dir.filePath("mu.png"));
  ASSERT_FALSE(image.isNull());
  int red = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = image.pixel(x, y);
      // White paper has full green and fails the second test, as do pale pixels at the edge of a
      // stroke. Only clearly red pixels are counted.
      if (qRed(c) > 200 && qGreen(c) < 100) ++red;
    }
  EXPECT_GT(red, 200);
}

}  // namespace
