// Value dictionaries, references, the signature list, field locks and the
// document-event handler.
// Before any Qt header: the writer has a member named like a Qt keyword.
#include "engine/pdf/pdf_creator.h"

#include <gtest/gtest.h>

#include <functional>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProgressBar>

#include "engine/base/vl_stream_memory.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_parser.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/document/rf_document.h"
#include "reader/modules/Signature/sg_event_handler.h"
#include "reader/modules/Signature/sg_signature.h"
#include "reader/modules/Signature/sg_signature_dict.h"
#include "reader/modules/Signature/sg_verify_result.h"
#include "reader/framework/annot/rf_annot.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/modules/Signature/sg_annot_handler.h"
#include "sg_test_support.h"
#include "tests/support/vl_oracle_tool.h"

using namespace sg_test;

namespace {

// Text fields a, b, c (6, 7, 8) and signature fields 9 (unsigned) and 10
// (signed, value 11) on page 3; `extra` goes into field 9's dictionary.
std::string Form(const std::string& value11 = "<< /Type /Sig /Contents <01> /ByteRange [0 1 2 3] >>",
                 const std::string& extra9 = std::string(), const std::string& catalogExtra = std::string()) {
  // BaseForm lists its objects in number order, so index 0 is object 1 (the catalog), index 2 is
  // object 3 (the page) and index 3 is object 4 (the form dictionary). The overrides below go by
  // index; a change to that order would silently replace the wrong object.
  PdfWriter::Section s = BaseForm("6 0 R 7 0 R 8 0 R 9 0 R 10 0 R");
  s.objects[0].second = "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R " + catalogExtra + " >>";
  // Field and widget are one merged dictionary here, so the same five numbers appear as form
  // fields and as page annotations. Tests that count annotations or look up a widget on page index
  // 0 rely on both lists agreeing.
  s.objects[2].second = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R 7 0 R 8 0 R 9 0 R 10 0 R] >>";
  const std::string widget = " /Type /Annot /Subtype /Widget /Rect [0 0 10 10] /P 3 0 R";
  // /Ff 1 sets the read-only bit, so a is read-only before any lock is applied, while b and c
  // start editable. The lock and unlock tables below expect a to be reported as already read-only
  // because of this.
  s.objects.push_back({6, "<< /FT /Tx /T (a) /Ff 1" + widget + " >>"});
  s.objects.push_back({7, "<< /FT /Tx /T (b)" + widget + " >>"});
  s.objects.push_back({8, "<< /FT /Tx /T (c)" + widget + " >>"});
  // The extra text is pasted unparsed into the dictionary, so a caller passes whole key and value
  // pairs such as "/Lock << /Action /All >>". Field 9 has no /V, which makes it the unsigned one.
  s.objects.push_back({9, "<< /FT /Sig /T (s1)" + widget + " " + extra9 + " >>"});
  s.objects.push_back({10, "<< /FT /Sig /T (s2) /V 11 0 R" + widget + " >>"});
  // The value is a numbered object of its own, so tests can check that clearing or removing the
  // signature also deletes object 11 or the field object from the document.
  s.objects.push_back({11, value11});
  return PdfWriter(s).bytes;
}

// Fixture that adds a signature event handler to the reader of the base fixture and offers lookups
// by object number or field name. Signature lists are reached through the handler, one per
// document.
class SignatureListTest : public SignatureTest {
 protected:
  void SetUp() override {
    SignatureTest::SetUp();
    // The handler is registered before a test opens its first document, so that it receives the
    // open event; the lists and the automatic verification both depend on it.
    handler = new CSG_EventHandler(reader.get(), module);
    reader->docEventHandlers.append(handler);
    module->handler = handler;
  }
  void TearDown() override {
    // The hook is set through a free function and not on the reader, so it would outlast this
    // test. Clearing it keeps a later test, such as the one that expects no verification at all,
    // from calling the recorder.
    SG_SetVerifyHook(nullptr);
    SignatureTest::TearDown();
  }
  CSG_SignatureList* ListOf(CRF_Document* document) { return handler->GetSignatureList(document); }
  // Searches all entries by the number of their widget dictionary, signed or not, whereas the
  // list's own FindByObjNum leaves unsigned ones out. The document must have a list; an unknown
  // number gives null.
  CSG_Signature* Entry(CRF_Document* document, uint32_t objnum) {
    CSG_SignatureList* list = ListOf(document);
    for (CSG_Signature* entry : list->entries)
      if (entry->widgetDict->objnum == objnum) return entry;
    return nullptr;
  }
  // Looks the field up in the parsed form by its full name, so the document must already have a
  // form. The lock tests read and set the read-only state through the field returned here.
  pdf_formfield* Field(CRF_Document* document, const char* name) {
    pdf_interform* form = document->GetInterForm()->GetPDFInterForm();
    return form->get_field(0, Wide(QString::fromLatin1(name)));
  }
  // Writes the document to memory and returns the bytes. Mode 0 rewrites the whole file, the
  // incremental mode appends to the original. A failed save gives an empty string, which callers
  // check before they use the bytes.
  std::string Save(CRF_Document* document, uint32_t mode = 0) {
    vl_memory_streamwriter* sink = vl_memory_streamwriter_create();
    std::string out;
    {
      // The inner block ends the creator's life before the sink it writes to is destroyed. The
      // bytes are copied into the string first, since the buffer goes with the sink.
      pdf_creator creator(document->GetPDFDocument());
      creator.set_sink(sink);
      if (creator.create(mode)) out.assign(reinterpret_cast<const char*>(sink->get_buffer()), sink->get_size());
    }
    sink->destroy(vl_destroy_free);
    return out;
  }
  CSG_EventHandler* handler = nullptr;  // deleted by the fixture before the reader
};

// Gives the keys in the order in which the dictionary walks them, not sorted, so a comparison with
// a vector checks that order as well.
std::vector<std::string> Keys(const pdf_object_dictionary* dict) {
  std::vector<std::string> keys;
  // Position 0 marks the end, and get_next moves the position forward through its reference
  // argument. That is why the loop has no step of its own and an empty dictionary runs it zero
  // times.
  for (int32_t at = pdf_object_dictionary::get_start_position(dict); at;) {
    vl_bytestring_view key;
    pdf_object* value = nullptr;
    pdf_object_dictionary::get_next(dict, at, key, value);
    // The key is only a view, so it is copied with its explicit length instead of being read as a
    // terminated string.
    keys.emplace_back(key.data(), static_cast<size_t>(key.get_length()));
  }
  return keys;
}

TEST_F(SignatureListTest, ValueDictionaryEntriesAndPrivateDictionary) {
  CRF_Document* document = Open(Form());
  ASSERT_NE(document, nullptr);
  CSG_Signature* empty = Entry(document, 9);
  ASSERT_NE(empty, nullptr);
  CSG_SignatureDict* dict = empty->GetSignatureDict();
  // An unsigned field still gets a value dictionary to fill in. It is held by the signature
  // dictionary alone: the widget has no "V" yet, and HasSignature stays false although "Contents"
  // and "ByteRange" keys exist.
  ASSERT_NE(dict->value, nullptr);
  EXPECT_EQ(Keys(dict->value), (std::vector<std::string>{"Contents", "ByteRange", "Filter", "SubFilter", "Type"}));
  EXPECT_FALSE(pdf_object_dictionary::key_exist(empty->widgetDict, "V"));
  EXPECT_FALSE(dict->HasSignature());

  pdf_datetime time;
  time.year = 2026, time.month = 12, time.day = 19, time.hour = 8, time.minute = 5, time.second = 9;
  // The offset is in minutes: -210 is minus 3 hours 30 minutes, which is written as -03'30'. The
  // sign stands once in front and must not turn up again in the minutes.
  time.set_offset_minutes(-210);
  EXPECT_EQ(std::string(CSG_SignatureDict::FormatSigningTime(time).c_str()), "D:20261219080509-03'30'");
  // A zero offset is written out as +00'00', with a plus sign, and is not shortened to "Z".
  time.set_offset_minutes(0);
  EXPECT_EQ(std::string(CSG_SignatureDict::FormatSigningTime(time).c_str()), "D:20261219080509+00'00'");

  const vl_widestring user = Wide("u1");
  dict->SetUserID(&user);
  EXPECT_TRUE(pdf_object_dictionary::key_exist(dict->value, "Tabula"));
  EXPECT_EQ(dict->GetUserID(), user);
  // Null removes the user ID, and here the whole "Tabula" dictionary goes with it, so no empty
  // private dictionary stays behind in the value.
  dict->SetUserID(nullptr);
  EXPECT_FALSE(pdf_object_dictionary::key_exist(dict->value, "Tabula"));
  dict->SetOldValue(nullptr);
  vl_widestring old;
  // GetOldValue returns 1 even after the old value was set to null. A caller has to look at the
  // string, not at the return value, to learn that there is none.
  EXPECT_EQ(dict->GetOldValue(old), 1);
  EXPECT_TRUE(old.is_empty());

  // The length of 3 is passed because the last byte is zero and would end a plain C string. The
  // expected "0AFF00" shows that the conversion goes by length, keeps the leading zero of 0A and
  // uses capital letters.
  pdf_object_dictionary::set_at_string(dict->value, "Contents", vl_bytestring::construct("\x0A\xFF\x00", 3), true);
  vl_bytestring hex;
  dict->GetContentsHex(hex);
  EXPECT_EQ(std::string(hex.c_str()), "0AFF00");

  EXPECT_FALSE(dict->IsCertification());
  dict->params = std::make_unique<CSG_SigningParams>();
  // No reference has been written to the value yet. A permission level in the pending signing
  // parameters is enough to make this a certification, so the answer is already right before the
  // signature is applied.
  dict->params->permission = 2;
  EXPECT_TRUE(dict->IsCertification());
}

TEST_F(SignatureListTest, ReferencesAreWrittenAsQpdfShowsThem) {
  // The result is judged by what qpdf reads from the saved bytes and not by this program's own
  // parser, so without the tool the test is skipped instead of passing unchecked.
  if (!vl_test::oracle_present("qpdf")) GTEST_SKIP();
  // The value's "Reference" starts as a dictionary: it becomes an array.
  CRF_Document* document = Open(Form());
  ASSERT_NE(document, nullptr);
  CSG_SignatureDict* dict = Entry(document, 9)->GetSignatureDict();
  pdf_object_dictionary::set_at(dict->value, "Reference", pdf_new_dictionary());
  // Attached as a direct "V", as applying a signature does.
  pdf_object_dictionary::set_at(Entry(document, 9)->widgetDict, "V", dict->value);
  // The widget dictionary holds the value from here on. The signature dictionary must give up its
  // claim, or both would free the same object.
  dict->ownsValue = false;
  dict->AddDocMDPReference(2);
  ASSERT_NE(dict->AddFieldMDPReference(), nullptr);
  ASSERT_NE(dict->AddFieldMDPReference(), nullptr);
  // A direct object has number 0. The nonzero number shows that adding the references turned the
  // value into an indirect object, which it must be for /Perms to point at it as "N 0 R".
  const uint32_t valueNumber = dict->value->objnum;
  ASSERT_NE(valueNumber, 0u);
  const std::string saved = Save(document);
  ASSERT_FALSE(saved.empty());
  ASSERT_TRUE(WriteFile(Path("refs.pdf"), saved));
  QByteArray json;
  // In this JSON form the keys of "objects" are strings such as "11 0 R", the same text in which
  // references appear as values. The lambda below can therefore follow a reference by using it as
  // a key.
  ASSERT_TRUE(sg_test::Run("qpdf", {"--json=1", "--json-key=objects", Path("refs.pdf")}, &json)) << json.constData();
  const QJsonObject objects = QJsonDocument::fromJson(json).object().value("objects").toObject();
  auto object = [&](const QString& ref) { return objects.value(ref).toObject(); };
  // Find the catalog through the trailer-free way: the object holding /Perms.
  QString perms;
  for (const QString& key : objects.keys())
    if (objects.value(key).toObject().contains("/Perms")) perms = key;
  ASSERT_FALSE(perms.isEmpty());
  const QString docmdp = objects.value(perms).toObject().value("/Perms").toObject().value("/DocMDP").toString();
  // The permissions entry must name the very value dictionary the references were added to, not a
  // copy of it under another number.
  EXPECT_EQ(docmdp, QString("%1 0 R").arg(valueNumber));
  const QJsonObject value = object(docmdp);
  const QJsonArray references = value.value("/Reference").toArray();
  // One DocMDP and two FieldMDP references make three. The empty dictionary that stood under
  // "Reference" at the start has not become an element of the array, as the first element is
  // already the DocMDP one.
  ASSERT_EQ(references.size(), 3);
  const QJsonObject doc = references[0].toObject();
  EXPECT_EQ(doc.value("/TransformMethod").toString(), "/DocMDP");
  const QJsonObject params = doc.value("/TransformParams").toObject();
  EXPECT_EQ(params.value("/P").toInt(), 2);
  EXPECT_EQ(params.value("/Type").toString(), "/TransformParams");
  // The version is written as a name, so qpdf shows it with a slash; a number or a string would
  // not match here.
  EXPECT_EQ(params.value("/V").toString(), "/1.2");
  const QString first = references[1].toObject().value("/TransformParams").toString();
  const QString second = references[2].toObject().value("/TransformParams").toString();
  // The DocMDP parameters above sit inline in their reference, but each FieldMDP reference points
  // to parameters stored as an object of their own. The two numbers must differ, or filling one
  // field list would change the other as well.
  EXPECT_TRUE(first.endsWith(" 0 R"));
  EXPECT_TRUE(second.endsWith(" 0 R"));
  EXPECT_NE(first, second);
  // A FieldMDP reference just added starts as "Include" with a field array, so it names no fields
  // until a lock adds some.
  EXPECT_EQ(object(first).value("/Action").toString(), "/Include");
  EXPECT_TRUE(object(first).value("/Fields").isArray());
}

TEST_F(SignatureListTest, ClearingACertificationTidiesPerms) {
  for (bool otherEntry : {false, true}) {
    SCOPED_TRACE(otherEntry);
    CRF_Document* document =
        Open(Form("<< /Type /Sig /Contents <01> /ByteRange [0 1 2 3] /Reference [<< /TransformMethod /DocMDP "
                  "/TransformParams << /P 2 >> >>] >>",
                  "", otherEntry ? "/Perms << /DocMDP 11 0 R /UR3 12 0 R >>" : "/Perms << /DocMDP 11 0 R >>"),
             QString("clear%1.pdf").arg(otherEntry));
    ASSERT_NE(document, nullptr);
    CSG_Signature* entry = Entry(document, 10);
    // Here the certification is recognised from the DocMDP reference in the file, not from signing
    // parameters as in the test above.
    ASSERT_TRUE(entry->GetSignatureDict()->IsCertification());
    entry->GetSignatureDict()->Clear();
    pdf_object_dictionary* catalog = document->GetPDFDocument()->get_root();
    // Clear takes out the "DocMDP" entry. "Perms" itself goes only when that leaves it empty: with
    // "UR3" beside it, the dictionary has to stay. The loop runs both cases.
    EXPECT_EQ(pdf_object_dictionary::key_exist(catalog, "Perms"), otherEntry);
    EXPECT_FALSE(pdf_object_dictionary::key_exist(entry->widgetDict, "V"));
    // Clearing deletes the value object from the document as well as the "V" that pointed to it,
    // and the entry's own pointer becomes null, so nothing is left that refers to the freed
    // dictionary.
    EXPECT_EQ(document->GetPDFDocument()->get_indirect_object(11), nullptr);
    EXPECT_EQ(entry->GetSignatureDict()->value, nullptr);
    reader->CloseDocument(document);
  }
}

TEST_F(SignatureListTest, ListBookkeepingNamesFlagsAndPermissions) {
  CRF_Document* document = Open(Form());
  ASSERT_NE(document, nullptr);
  CSG_SignatureList* list = ListOf(document);
  ASSERT_NE(list, nullptr);
  // The form has five fields, but only the two signature fields become entries; the text fields a,
  // b and c are left out.
  EXPECT_EQ(list->signedEntries.size(), 1);
  EXPECT_EQ(list->unsignedEntries.size(), 1);
  EXPECT_EQ(document->isSigned, 1);
  EXPECT_EQ(list->FindByObjNum(0), nullptr);
  EXPECT_EQ(list->FindByObjNum(9), nullptr);  // unsigned
  EXPECT_EQ(list->FindByObjNum(10), Entry(document, 10));
  // An empty request falls back to the base name "Signature" and gets the first free number,
  // counting from 0. The next check asks for "a", which a text field already uses, so the number
  // is appended to that: "a0".
  EXPECT_EQ(list->MakeUniqueName(vl_widestring()), Wide("Signature0"));
  EXPECT_EQ(list->MakeUniqueName(Wide("a")), Wide("a0"));
  // Clearing the last signed one with an unsigned one left: "SigFlags" 1.
  pdf_object_dictionary* acroform = list->GetInterForm()->get_acroform();
  Entry(document, 10)->GetSignatureDict()->Clear();
  list->UpdateSigFlags(Entry(document, 10));
  EXPECT_EQ(pdf_object_dictionary::get_integer(acroform, "SigFlags"), 1);
  // Clearing field 10 left no signed entry, and UpdateSigFlags brings the document's signed mark
  // down with the flags. The entry itself stays in the list, now as an unsigned one.
  EXPECT_EQ(document->isSigned, 0);
  // Removing every entry removes "SigFlags".
  delete list->RemoveEntry(Entry(document, 9));
  // Field 10 is cleared but still listed, so the key has to survive the removal of field 9.
  // RemoveEntry hands the entry back to the caller, which is why each result is deleted here.
  EXPECT_TRUE(pdf_object_dictionary::key_exist(acroform, "SigFlags"));
  delete list->RemoveEntry(Entry(document, 10));
  EXPECT_FALSE(pdf_object_dictionary::key_exist(acroform, "SigFlags"));
}

TEST_F(SignatureListTest, NewNamesSkipTakenOnesAndAFormIsMadeWhenMissing) {
  PdfWriter::Section s = BaseForm();
  // This catalog has no /AcroForm, so the document opens without any form.
  s.objects[0].second = "<< /Type /Catalog /Pages 2 0 R >>";
  CRF_Document* bare = Open(PdfWriter(s).bytes, "bare.pdf");
  ASSERT_NE(bare, nullptr);
  CSG_SignatureList* list = ListOf(bare);
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->entries.isEmpty());
  // Building and reading the list must not create a form as a side effect. This check has to come
  // before the list's GetInterForm call below, which does create one.
  EXPECT_EQ(bare->GetInterForm()->GetPDFInterForm(), nullptr);
  pdf_interform* form = list->GetInterForm();
  ASSERT_NE(form, nullptr);
  ASSERT_NE(form->get_acroform(), nullptr);
  EXPECT_EQ(pdf_object_array::get_count(pdf_object_dictionary::get_array(form->get_acroform(), "Fields")), 0);
  EXPECT_EQ(form->count_fields(), 0);
  // The new form is also installed in the document. Were it kept in the list alone, the form layer
  // and the list would work on two different forms.
  EXPECT_EQ(bare->GetInterForm()->GetPDFInterForm(), form);
  if (vl_test::oracle_present("qpdf")) {
    // The form made in memory must give a sound file both in a full rewrite and when it is
    // appended to the original bytes.
    for (uint32_t mode : {0u, static_cast<uint32_t>(pdf_creator_incremental)}) {
      const std::string saved = Save(bare, mode);  // an incremental save writes the original too
      ASSERT_TRUE(WriteFile(Path("made.pdf"), saved));
      QByteArray out;
      EXPECT_TRUE(sg_test::Run("qpdf", {"--check", Path("made.pdf")}, &out)) << out.constData();
    }
  }
  // Signature0 and Signature1 taken: Signature2.
  PdfWriter::Section named = BaseForm("6 0 R 7 0 R");
  named.objects.push_back({6, "<< /FT /Sig /T (Signature0) /Type /Annot /Subtype /Widget /Rect [0 0 1 1] /P 3 0 R >>"});
  named.objects.push_back({7, "<< /FT /Sig /T (Signature1) /Type /Annot /Subtype /Widget /Rect [0 0 1 1] /P 3 0 R >>"});
  CRF_Document* taken = Open(PdfWriter(named).bytes, "taken.pdf");
  ASSERT_NE(taken, nullptr);
  // Numbers 0 and 1 are in use, so the search goes on to 2. Counting the fields would give the
  // same result here, but the search goes by names.
  EXPECT_EQ(ListOf(taken)->MakeUniqueName(vl_widestring()), Wide("Signature2"));
}

TEST_F(SignatureListTest, PermissionsFollowTheLowestDocMDPLevel) {
  struct Case {
    std::string references;
    // The bits expected to be absent from an otherwise full mask, so a larger value means a
    // stricter document.
    uint32_t cleared;
  };
  // 0x408 is cleared as soon as a signature is present, whatever its level. Level 2 clears 0x20 on
  // top (0x428), and level 1 a further 0x100 (0x528). Levels outside 1 to 3 act like the nearest
  // valid one, and a "P" under FieldMDP does not count as a document level.
  const std::vector<Case> cases = {
      {"/Reference [<< /TransformMethod /DocMDP /TransformParams << /P 1 >> >>]", 0x528},
      {"/Reference [<< /TransformMethod /DocMDP /TransformParams << /P 2 >> >>]", 0x428},
      {"", 0x408},
      // Level 3 given, a level above 3, one below 1, and a DocMDP reference without "P" (level 2).
      {"/Reference [<< /TransformMethod /DocMDP /TransformParams << /P 3 >> >>]", 0x408},
      {"/Reference [<< /TransformMethod /DocMDP /TransformParams << /P 4 >> >>]", 0x408},
      {"/Reference [<< /TransformMethod /DocMDP /TransformParams << /P 0 >> >>]", 0x528},
      {"/Reference [<< /TransformMethod /DocMDP >>]", 0x428},
      {"/Reference [<< /TransformMethod /FieldMDP /TransformParams << /P 1 >> >>]", 0x408},
  };
  int n = 0;
  for (const Case& c : cases) {
    CRF_Document* document =
        Open(Form("<< /Type /Sig /Contents <01> /ByteRange [0 1 2 3] " + c.references + " >>"), QString("p%1.pdf").arg(n++));
    ASSERT_NE(document, nullptr);
    // For level 1 this gives 0xFFFFFFFF & ~0x528 = 0xFFFFFAD7. All bits other than the listed ones
    // must stay set.
    EXPECT_EQ(ListOf(document)->GetPermissions(), 0xFFFFFFFFu & ~c.cleared) << c.references;
  }
  // Levels 2 and 3 together: 2 wins.
  PdfWriter::Section s = BaseForm("9 0 R 10 0 R");
  s.objects.push_back({9, "<< /FT /Sig /T (x) /V 12 0 R /Type /Annot /Subtype /Widget /Rect [0 0 1 1] /P 3 0 R >>"});
  s.objects.push_back({10, "<< /FT /Sig /T (y) /V 11 0 R /Type /Annot /Subtype /Widget /Rect [0 0 1 1] /P 3 0 R >>"});
  s.objects.push_back({11, "<< /Contents <01> /ByteRange [0 1 2 3] /Reference [<< /TransformMethod /DocMDP "
                           "/TransformParams << /P 2 >> >>] >>"});
  // This value has no reference at all and so counts as level 3. Its field comes first in the
  // form, which shows that the lowest level wins and not the first one found.
  s.objects.push_back({12, "<< /Contents <01> /ByteRange [0 1 2 3] >>"});
  CRF_Document* both = Open(PdfWriter(s).bytes, "both.pdf");
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(ListOf(both)->GetPermissions(), ~0x428u);
  // The document must answer with the same mask as its list, because other code asks the document
  // and does not know about the list.
  EXPECT_EQ(both->GetPermissions(), ~0x428u);
}

// ---- VerifyAll

struct Recorder {
  // The state is static because the hook is a plain function and cannot carry an object. It
  // persists from one test to the next, so a test clears or resets what it uses.
  static inline std::vector<uint32_t> calls;
  static inline CSG_SignatureList* list = nullptr;
  static inline CRF_Reader* reader = nullptr;
  static inline CRF_Document* closeOnFirst = nullptr;
  static inline QProgressBar* bar = nullptr;
  static inline std::vector<int> barValues;
  // Takes the place of the real check: it notes which entry is being verified and, as each test
  // asks, reads the progress bar, calls back into the list or closes the document. It then reports
  // success.
  static int Verify(CSG_SignatureDict* dict, IRF_Module*, int) {
    calls.push_back(dict->owner->widgetDict->objnum);
    if (bar) barValues.push_back(bar->value());
    if (list) list->VerifyAll(nullptr);  // re-entry does nothing
    if (closeOnFirst) {
      // The pointer is copied and cleared before the close, so a further call of the hook cannot
      // close the same document twice.
      CRF_Document* document = closeOnFirst;
      closeOnFirst = nullptr;
      reader->CloseDocument(document);
    }
    // This still writes to the dictionary after the document may have been closed above. The list
    // and its entries must therefore live until VerifyAll has left its loop.
    dict->verified = 1;
    return 1;
  }
};

TEST_F(SignatureListTest, VerifyAllWalksEveryEntryOnceWithProgressAndNoReentry) {
  PdfWriter::Section s = BaseForm("9 0 R 10 0 R 12 0 R");
  for (int field : {9, 10, 12}) {
    s.objects.push_back({field, "<< /FT /Sig /T (f" + std::to_string(field) + ") /V " + std::to_string(field + 20) +
                                    " 0 R /Type /Annot /Subtype /Widget /Rect [0 0 1 1] /P 3 0 R >>"});
    // Each field's value is numbered 20 higher: fields 9, 10 and 12 have the values 29, 30 and 32.
    s.objects.push_back({field + 20, "<< /Contents <01> /ByteRange [0 1 2 3] >>"});
  }
  s.objects.push_back({13, "<< /FT /Sig /T (u) /Type /Annot /Subtype /Widget /Rect [0 0 1 1] /P 3 0 R >>"});
  // The unsigned field 13 is placed between 10 and 12, so that skipping it in the middle of the
  // walk can be seen in the progress values.
  s.objects[3].second = "<< /Fields [9 0 R 10 0 R 13 0 R 12 0 R] >>";
  CRF_Document* document = Open(PdfWriter(s).bytes);
  ASSERT_NE(document, nullptr);
  CSG_SignatureList* list = ListOf(document);
  Recorder::calls.clear();
  Recorder::barValues.clear();
  Recorder::list = list;
  // The bar is obtained before the run so that the hook can read it from inside. The checks below
  // rely on VerifyAll driving this same bar.
  Recorder::bar = reader->CreateProgressBar();
  SG_SetVerifyHook(&Recorder::Verify);
  EXPECT_EQ(list->VerifyAll(nullptr), 1);
  EXPECT_EQ(Recorder::calls, (std::vector<uint32_t>{9, 10, 12}));
  // Field 9 is verified at 0 and field 10 at 1. Field 13 needs no check but still counts a step,
  // so field 12 is reached at 3, not 2, and the maximum is 4 entries.
  EXPECT_EQ(Recorder::barValues, (std::vector<int>{0, 1, 3}));  // the unsigned entry advances too
  EXPECT_EQ(Recorder::bar->format(), QStringLiteral("Verifying all signatures...%p%"));
  EXPECT_EQ(Recorder::bar->maximum(), 4);
  // A modification drops the verified state.
  EXPECT_TRUE(Entry(document, 9)->IsVerified());
  // The file signature 9 was checked against is no longer what the document holds, so its earlier
  // result must not be shown as current.
  handler->OnDocModified(document);
  EXPECT_FALSE(Entry(document, 9)->IsVerified());
  // The list belongs to a document that goes away with this test. A pointer left in the static
  // recorder would be followed by the next test that installs the hook.
  Recorder::list = nullptr;
  Recorder::bar = nullptr;
}

TEST_F(SignatureListTest, ClosingTheDocumentDuringVerifyAllFreesTheListOnlyAfterTheLoop) {
  PdfWriter::Section s = BaseForm("9 0 R 10 0 R");
  for (int field : {9, 10}) {
    s.objects.push_back({field, "<< /FT /Sig /T (f" + std::to_string(field) + ") /V " + std::to_string(field + 20) +
                                    " 0 R /Type /Annot /Subtype /Widget /Rect [0 0 1 1] /P 3 0 R >>"});
    s.objects.push_back({field + 20, "<< /Contents <01> /ByteRange [0 1 2 3] >>"});
  }
  CRF_Document* document = Open(PdfWriter(s).bytes);
  ASSERT_NE(document, nullptr);
  CSG_SignatureList* list = ListOf(document);
  Recorder::calls.clear();
  Recorder::reader = reader.get();
  Recorder::closeOnFirst = document;
  SG_SetVerifyHook(&Recorder::Verify);
  list->VerifyAll(nullptr);  // the leak and use checks of the sanitizer build judge this
  // Field 10 is signed too, but the walk must stop once the document has been closed during the
  // first check.
  EXPECT_EQ(Recorder::calls, (std::vector<uint32_t>{9}));
  // The handler drops the closed document from its lookup at once, even though the list object
  // itself was kept until the loop ended.
  EXPECT_EQ(handler->GetSignatureList(document), nullptr);
}

TEST_F(SignatureListTest, WithoutAHandlerAVerificationIsNeverMade) {
  CRF_Document* document = Open(Form());
  ASSERT_NE(document, nullptr);
  CSG_SignatureDict* dict = Entry(document, 10)->GetSignatureDict();
  // No hook is set and no signature handler serves this dictionary. Verify still leaves a result
  // object for the display, with status 3 and "Never" as its time, while the verified mark stays 0
  // so that a later attempt is not taken as done.
  dict->Verify(nullptr, 1);
  ASSERT_NE(dict->result, nullptr);
  EXPECT_EQ(dict->result->status, 3);
  EXPECT_EQ(dict->result->verifiedAt, Wide("Never"));
  EXPECT_EQ(dict->verified, 0);
}

// ---- locks

TEST_F(SignatureListTest, LocksFromTheLockDictionary) {
  struct Case {
    std::string lock;
    // The first list names every text field that is read-only in the end, whatever the reason, so
    // a is in each row. The second holds the fields the lock covered but found read-only already,
    // which is what ApplyLock hands back.
    std::vector<std::string> readOnlyAfter, alreadyReadOnly;
    int references;                  // FieldMDP references written
    std::vector<std::string> listed; // names in the new reference
    std::string value11 = "<< /Type /Sig /Contents <01> /ByteRange [0 1 2 3] >>";
  };
  // In the first row a is reported as already read-only and is still listed in the reference,
  // since only a lock by another signature keeps a name out. "Include" or "Exclude" without a
  // "Fields" array writes no reference at all, whereas an empty array does: "Exclude" then locks
  // everything, signature fields included.
  const std::vector<Case> cases = {
      {"/Lock << /Action /Include /Fields [(a) (b)] >>", {"a", "b"}, {"a"}, 1, {"a", "b"}},
      // b is locked by the other signature already: not listed again.
      {"/Lock << /Action /Include /Fields [(a) (b)] >>", {"a", "b"}, {"a"}, 1, {"a"},
       "<< /Contents <01> /ByteRange [0 1 2 3] /Reference [<< /TransformMethod /FieldMDP /TransformParams << "
       "/Action /Include /Fields [(b)] >> >>] >>"},
      {"/Lock << /Action /Exclude >>", {"a"}, {}, 0, {}},
      {"/Lock << /Fields [(b)] >>", {"a"}, {}, 1, {}},
      {"/Lock << /Action /Exclude /Fields [(a) (s1) (s2)] >>", {"a", "b", "c"}, {}, 1, {"b", "c"}},
      // "All" locks every field, the signature fields too, and ignores "Fields".
      {"/Lock << /Action /All >>", {"a", "b", "c"}, {"a"}, 1, {"a", "b", "c", "s1", "s2"}},
      {"/Lock << /Action /All /Fields [(b)] >>", {"a", "b", "c"}, {"a"}, 1, {"a", "b", "c", "s1", "s2"}},
      // "Exclude" leaves only the listed names; the first field is locked like the others.
      {"/Lock << /Action /Exclude /Fields [(b)] >>", {"a", "c"}, {"a"}, 1, {"a", "c", "s1", "s2"}},
      {"/Lock << /Action /Exclude /Fields [] >>", {"a", "b", "c"}, {"a"}, 1, {"a", "b", "c", "s1", "s2"}},
      // "Include" in field-tree order, not in the order of "Fields"; the last field too.
      {"/Lock << /Action /Include /Fields [(c) (a)] >>", {"a", "c"}, {"a"}, 1, {"a", "c"}},
      {"/Lock << /Action /Include /Fields [(c)] >>", {"a", "c"}, {}, 1, {"c"}},
      {"/Lock << /Action /Include /Fields [(zz)] >>", {"a"}, {}, 1, {}},
      {"/Lock << /Action /Include >>", {"a"}, {}, 0, {}},
      {"/Lock << /Action /Include /Fields (b) >>", {"a"}, {}, 0, {}},
      // An unknown action locks nothing but still writes its reference.
      {"/Lock << /Action /Other /Fields [(b)] >>", {"a"}, {}, 1, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lock);
    CRF_Document* document = Open(Form(c.value11, c.lock),
                                  QString("lock%1.pdf").arg(n++));
    ASSERT_NE(document, nullptr);
    CSG_Signature* entry = Entry(document, 9);
    std::vector<vl_widestring> already;
    // The return value is 1 for every row, even where nothing gets locked, so it does not tell
    // whether any field changed. The names found read-only come back through the argument.
    EXPECT_EQ(entry->ApplyLock(already), 1);
    for (const char* name : {"a", "b", "c"}) {
      const bool expected = std::find(c.readOnlyAfter.begin(), c.readOnlyAfter.end(), name) != c.readOnlyAfter.end();
      EXPECT_EQ(Field(document, name)->is_read_only(), expected) << name;
    }
    std::vector<vl_widestring> expectedAlready;
    for (const std::string& name : c.alreadyReadOnly) expectedAlready.push_back(Wide(QString::fromStdString(name)));
    // The vectors are compared in order, so the names must come back in the order of the field
    // walk.
    EXPECT_EQ(already, expectedAlready);
    const pdf_object_array* references =
        pdf_object_dictionary::get_array(entry->GetSignatureDict()->value, "Reference");
    ASSERT_EQ(pdf_object_array::get_count(references), c.references);
    if (c.references) {
      const pdf_object_dictionary* params = pdf_object_dictionary::get_dict(
          pdf_object_array::get_dict(references, 0), "TransformParams");
      const pdf_object_array* names = pdf_object_dictionary::get_array(params, "Fields");
      std::vector<std::string> listed;
      for (int32_t i = 0; i < pdf_object_array::get_count(names); ++i)
        listed.emplace_back(pdf_object_array::get_string(names, i).c_str());
      // The names are checked in order as well. Where a row lists none, the loop above simply
      // never runs.
      EXPECT_EQ(listed, c.listed);
    }
    reader->CloseDocument(document);
  }
}

TEST_F(SignatureListTest, LockQueriesUnlockingAndLockedNames) {
  CRF_Document* p1 = Open(Form("<< /Contents <01> /ByteRange [0 1 2 3] /Reference [<< /TransformMethod /DocMDP "
                               "/TransformParams << /P 1 >> >>] >>"),
                          "p1.pdf");
  ASSERT_NE(p1, nullptr);
  // A certification at level 1 allows no changes, so even a name that no field has counts as
  // locked. The field's existence is not part of the question.
  EXPECT_EQ(Entry(p1, 10)->IsFieldLocked(Wide("anything")), 1);
  CRF_Document* p2 = Open(Form("<< /Contents <01> /ByteRange [0 1 2 3] /Reference [<< /TransformMethod /DocMDP "
                               "/TransformParams << /P 2 >> >>] >>"),
                          "p2.pdf");
  ASSERT_NE(p2, nullptr);
  EXPECT_EQ(Entry(p2, 10)->IsFieldLocked(Wide("a")), 0);
  // The list puts the same question to its signatures. Level 2 allows form filling and there is no
  // FieldMDP reference, so nothing locks the field.
  EXPECT_EQ(ListOf(p2)->GetReferenceLock(Wide("a")), 0);
  // The reader's signature slot answers as the form layer asks it.
  EXPECT_EQ(RF_GetSignatureStatus(reader.get())->IsFieldSignatureLocked(p2, Wide("a")), 0);
  EXPECT_EQ(RF_GetSignatureStatus(reader.get())->IsFieldSignatureLocked(p1, Wide("a")), 1);
  // Every lock action, and both answers of each, for the field a.
  const struct {
    const char* params;
    int locked;
  } queries[] = {
      {"/Action /All", 1},
      {"/Action /All /Fields [(b)]", 1},
      {"/Action /Include /Fields [(a)]", 1},
      {"/Action /Include /Fields [(b) (a)]", 1},
      {"/Action /Include /Fields [(b)]", 0},
      {"/Action /Include", 0},
      {"/Action /Exclude /Fields [(a)]", 0},
      {"/Action /Exclude /Fields [(b) (a)]", 0},
      {"/Action /Exclude /Fields [(b)]", 1},
      {"/Action /Exclude", 1},
      {"/Action /Other /Fields [(a)]", 0},
      {"/P 1 /Action /Include /Fields [(b)]", 1},
      {"/P 2 /Action /Include /Fields [(b)]", 0},
  };
  int q = 0;
  for (const auto& query : queries) {
    SCOPED_TRACE(query.params);
    CRF_Document* document =
        Open(Form(std::string("<< /Contents <01> /ByteRange [0 1 2 3] /Reference [<< /TransformMethod /FieldMDP "
                              "/TransformParams << ") +
                  query.params + " >> >>] >>"),
             QString("q%1.pdf").arg(q++));
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(Entry(document, 10)->IsFieldLocked(Wide("a")), query.locked);
    reader->CloseDocument(document);
  }

  // The first reference includes a, b and c; a stays read-only, being
  // named in "PrevReadonly"; the second reference is never read.
  CRF_Document* locked = Open(
      Form("<< /Contents <01> /ByteRange [0 1 2 3] /PrevReadonly [(a)] /Reference [<< /TransformMethod /FieldMDP "
           "/TransformParams << /Action /Include /Fields [(a) (b) (c)] >> >> << /TransformMethod /FieldMDP "
           "/TransformParams << /Action /All >> >>] >>",
           "", ""),
      "unlock.pdf");
  ASSERT_NE(locked, nullptr);
  PdfWriter::Section unused;
  (void)unused;
  CSG_Signature* entry = Entry(locked, 10);
  EXPECT_EQ(entry->IsFieldLocked(Wide("b")), 1);
  EXPECT_EQ(ListOf(locked)->GetReferenceLock(Wide("c")), 1);
  // Opening the file does not make b and c read-only, so the state a signing would have left is
  // set by hand. Without this the checks after UnlockFields would pass even if it did nothing.
  for (const char* name : {"b", "c"}) Field(locked, name)->set_read_only(true);
  EXPECT_EQ(entry->UnlockFields(), 1);
  EXPECT_TRUE(Field(locked, "a")->is_read_only());
  EXPECT_FALSE(Field(locked, "b")->is_read_only());
  EXPECT_FALSE(Field(locked, "c")->is_read_only());
  // Unlocking under every action: which of a, b and c are editable afterwards
  // (b and c locked before; a read-only from the start).
  const struct {
    const char* params;
    const char* prev;  // "PrevReadonly" entry, or none
    // The result is 1 as soon as the reference has "TransformParams", even when nothing is
    // unlocked, as with "Include" and no "Fields". Only the last row, without parameters, gives 0.
    int result;
    bool a, b, c;      // read-only afterwards
  } unlocks[] = {
      {"/TransformParams << /Action /All >>", "/PrevReadonly [(a)]", 1, true, false, false},
      {"/TransformParams << /Action /All >>", "", 1, false, false, false},
      {"/TransformParams << /Action /Include /Fields [(b)] >>", "/PrevReadonly [(a)]", 1, true, false, true},
      {"/TransformParams << /Action /Include /Fields [(c)] >>", "", 1, true, true, false},
      {"/TransformParams << /Action /Include >>", "", 1, true, true, true},
      {"/TransformParams << /Action /Exclude /Fields [(b)] >>", "/PrevReadonly [(a)]", 1, true, true, false},
      {"/TransformParams << /Action /Exclude /Fields [(a) (c)] >>", "", 1, true, false, true},
      {"/TransformParams << /Action /Exclude >>", "/PrevReadonly [(a)]", 1, true, false, false},
      {"/TransformParams << /Action /Other /Fields [(b)] >>", "", 1, true, true, true},
      {"", "", 0, true, true, true},
  };
  int u = 0;
  for (const auto& row : unlocks) {
    SCOPED_TRACE(std::string(row.params) + " " + row.prev);
    CRF_Document* document =
        Open(Form(std::string("<< /Contents <01> /ByteRange [0 1 2 3] ") + row.prev +
                  " /Reference [<< /TransformMethod /FieldMDP " + row.params + " >>] >>"),
             QString("unlock%1.pdf").arg(u++));
    ASSERT_NE(document, nullptr);
    // Field a is read-only from the file itself. It is therefore unlocked only when the action
    // covers it and "PrevReadonly" does not name it: compare the first two rows, where a stays
    // locked and is then released.
    for (const char* name : {"b", "c"}) Field(document, name)->set_read_only(true);
    EXPECT_EQ(Entry(document, 10)->UnlockFields(), row.result);
    EXPECT_EQ(Field(document, "a")->is_read_only(), row.a);
    EXPECT_EQ(Field(document, "b")->is_read_only(), row.b);
    EXPECT_EQ(Field(document, "c")->is_read_only(), row.c);
    reader->CloseDocument(document);
  }
  // Locked names of a "Lock" dictionary, joined with commas.
  CRF_Document* named = Open(Form("<< /Contents <01> /ByteRange [0 1 2 3] >>",
                                  "/Lock << /Action /Include /Fields [(a) (b) (c)] >>"),
                             "names.pdf");
  ASSERT_NE(named, nullptr);
  // The names are read from the "Lock" dictionary of a field that is still unsigned, so they show
  // what signing it would lock. Field 10 has no such dictionary and gives an empty string.
  EXPECT_EQ(Entry(named, 9)->GetLockedFieldNames(), Wide("a,b,c"));
  EXPECT_TRUE(Entry(named, 10)->GetLockedFieldNames().is_empty());
}

// ---- the event handler

TEST_F(SignatureListTest, TheHandlerBuildsListsOnlyWhereItShould) {
  // No fields: an empty list, permissions untouched.
  CRF_Document* bare = Open(PdfWriter(BaseForm()).bytes, "bare.pdf");
  ASSERT_NE(bare, nullptr);
  ASSERT_NE(ListOf(bare), nullptr);
  EXPECT_TRUE(ListOf(bare)->entries.isEmpty());
  // Without a signature field no permission bit is cleared, not even the 0x408 that a signature of
  // the mildest level costs.
  EXPECT_EQ(bare->GetPermissions(), 0xFFFFFFFFu);
  // A widget whose "P" is no page of the document is not collected.
  PdfWriter::Section s = BaseForm("9 0 R");
  s.objects.push_back({9, "<< /FT /Sig /T (x) /Type /Annot /Subtype /Widget /Rect [0 0 1 1] /P 5 0 R >>"});
  CRF_Document* stray = Open(PdfWriter(s).bytes, "stray.pdf");
  ASSERT_NE(stray, nullptr);
  EXPECT_TRUE(ListOf(stray)->entries.isEmpty());
  // A signed revision shown on its own gets none.
  CRF_Document* signedDoc = Open(Form("<< /Type /Sig /Contents <01> /ByteRange [0 10 20 100000] >>"), "signed.pdf");
  ASSERT_NE(signedDoc, nullptr);
  // The last range would end at 20 + 100000 = 100020, far past the end of this small file, yet the
  // revision still opens. The point here is only that the handler gives such a document no list.
  CRF_Document* revision = reader->OpenSignedVersion(signedDoc, Entry(signedDoc, 10));
  ASSERT_NE(revision, nullptr);
  EXPECT_EQ(ListOf(revision), nullptr);
  // After close (the document object still there), saving builds nothing.
  stray->Close();
  EXPECT_FALSE(handler->signatureLists.contains(stray));
  // The save event can arrive for a document that is closed but not yet destroyed. Building a list
  // now would leave an entry in the map that no later close event removes.
  handler->OnDocSaved(stray);
  EXPECT_FALSE(handler->signatureLists.contains(stray));
}

TEST_F(SignatureListTest, EntriesKeepFieldOrderFullNamesAndTheirValues) {
  // Fields z (signed, value 11), p.k (a kid field, signed, value 11) and y
  // (a value without contents): the list keeps that order, names each entry
  // by its field's full name and files only the values with contents and a
  // byte range as signed.
  PdfWriter::Section s = BaseForm("8 0 R 9 0 R 10 0 R");
  const std::string widget = " /Type /Annot /Subtype /Widget /Rect [0 0 1 1] /P 3 0 R";
  s.objects.push_back({8, "<< /FT /Sig /T (z) /V 11 0 R" + widget + " >>"});
  // This field has no type and no widget of its own; it only passes its name on to its kid 12,
  // whose full name becomes "p.k". No entry is made for the parent itself.
  s.objects.push_back({9, "<< /T (p) /Kids [12 0 R] >>"});
  s.objects.push_back({10, "<< /FT /Sig /T (y) /V 13 0 R" + widget + " >>"});
  s.objects.push_back({11, "<< /Type /Sig /Contents <01> /ByteRange [0 1 2 3] >>"});
  s.objects.push_back({12, "<< /FT /Sig /T (k) /Parent 9 0 R /V 11 0 R" + widget + " >>"});
  // A byte range and a "V" are present, but the contents are empty, so the field is filed as
  // unsigned.
  s.objects.push_back({13, "<< /Type /Sig /Contents <> /ByteRange [0 1 2 3] >>"});
  CRF_Document* document = Open(PdfWriter(s).bytes, "order.pdf");
  ASSERT_NE(document, nullptr);
  CSG_SignatureList* list = ListOf(document);
  ASSERT_NE(list, nullptr);
  std::vector<uint32_t> order;
  std::vector<std::string> names;
  // The order is kept as widget dictionaries, and Find leads from each to its entry. The walk goes
  // down into kids where their parent stands, so 12 comes before 10.
  for (pdf_object_dictionary* widgetDict : list->order) {
    order.push_back(widgetDict->objnum);
    names.emplace_back(list->Find(widgetDict)->fullName.to_utf8().c_str());
  }
  EXPECT_EQ(order, (std::vector<uint32_t>{8, 12, 10}));
  EXPECT_EQ(names, (std::vector<std::string>{"z", "p.k", "y"}));
  ASSERT_EQ(list->signedEntries.size(), 2);
  EXPECT_EQ(list->signedEntries[0], Entry(document, 8));
  EXPECT_EQ(list->signedEntries[1], Entry(document, 12));
  ASSERT_EQ(list->unsignedEntries.size(), 1);
  CSG_Signature* empty = list->unsignedEntries[0];
  EXPECT_EQ(empty, Entry(document, 10));
  EXPECT_FALSE(empty->HasSignature());
  EXPECT_FALSE(empty->IsVerified());
  // Status 3 is the same value that Verify leaves when no verification could be made, so both
  // cases look alike to a caller.
  EXPECT_EQ(empty->GetVerifyStatus(), 3);
  ASSERT_NE(empty->GetSignatureDict(), nullptr);
  // The dictionary already behind "V" is used as it is. A new one is made only when the field has
  // none, as for field 9 in the common form.
  EXPECT_EQ(empty->GetSignatureDict()->value->objnum, 13u);
  EXPECT_EQ(list->FindByObjNum(12), Entry(document, 12));
  EXPECT_EQ(list->FindByObjNum(10), nullptr);
  EXPECT_EQ(document->isSigned, 1);
}

TEST_F(SignatureListTest, AWidgetAnnotationFindsItsEntry) {
  CRF_Document* document = Open(Form(), "find.pdf");
  ASSERT_NE(document, nullptr);
  CRF_PageAnnotList* page = document->GetPageAnnotList(0);
  ASSERT_NE(page, nullptr);
  // The page list is filled only on request, so the count and the search below depend on this
  // call.
  page->LoadAnnots();
  CRF_Annot* signedWidget = nullptr;
  CRF_Annot* textWidget = nullptr;
  for (int i = 0; i < page->CountAnnots(); ++i) {
    CRF_Annot* annot = page->GetAnnot(i);
    if (annot->GetAnnotDict()->objnum == 10) signedWidget = annot;
    if (annot->GetAnnotDict()->objnum == 6) textWidget = annot;
  }
  ASSERT_NE(signedWidget, nullptr);
  ASSERT_NE(textWidget, nullptr);
  EXPECT_EQ(CSG_AnnotHandler::FindSignature(signedWidget, module), Entry(document, 10));
  // The text field's widget sits on the same page but has no entry. A null annotation or a null
  // module is also answered with null, so callers may pass what they have without a check.
  EXPECT_EQ(CSG_AnnotHandler::FindSignature(textWidget, module), nullptr);
  EXPECT_EQ(CSG_AnnotHandler::FindSignature(nullptr, module), nullptr);
  EXPECT_EQ(CSG_AnnotHandler::FindSignature(signedWidget, nullptr), nullptr);
  // A list dropped meanwhile is built again on demand.
  delete handler->signatureLists.take(document);
  CSG_Signature* again = CSG_AnnotHandler::FindSignature(signedWidget, module);
  ASSERT_NE(again, nullptr);
  // The entry is compared by object number and not by pointer, because the earlier entries were
  // freed together with the dropped list.
  EXPECT_EQ(again->widgetDict->objnum, 10u);
  // Not for the document being closed.
  delete handler->signatureLists.take(document);
  handler->closingDocument = document;
  // A lookup normally rebuilds a dropped list. During a close that would bring back a list for a
  // document about to go away, so the handler's closing mark must stop it.
  EXPECT_EQ(CSG_AnnotHandler::FindSignature(signedWidget, module), nullptr);
  handler->closingDocument = nullptr;
}

// Records where the document view is asked to go.
class RecordingDocView : public CRF_DocView {
 public:
  void GoToPagePosition(int page, float x, float y) override {
    pageIndex = page;
    left = x;
    top = y;
  }
  // Starts at -1 so that a call for page 0 can be told from no call at all.
  int pageIndex = -1;
  float left = 0, top = 0;
};

TEST_F(SignatureListTest, NewFieldsGoOnTheirPageAndRemovedOnesLeaveNothing) {
  CRF_Document* document = Open(Form(), "fields.pdf");
  ASSERT_NE(document, nullptr);
  CSG_SignatureList* list = ListOf(document);
  ASSERT_NE(list, nullptr);
  pdf_document* pdf = document->GetPDFDocument();
  CRF_PageAnnotList* page = document->GetPageAnnotList(0);
  ASSERT_NE(page, nullptr);
  page->LoadAnnots();
  const int annotsBefore = page->CountAnnots();
  // A new field without a name, and one whose name is taken.
  auto* fresh = new CSG_Signature(document);
  ASSERT_NE(fresh->widgetDict, nullptr);
  // A new widget has neither a name nor a rectangle nor a page. The caller supplies the rectangle;
  // the name and the page are settled by AddNewSignature.
  EXPECT_EQ(Keys(fresh->widgetDict), (std::vector<std::string>{"Type", "Subtype", "FT", "MK", "F"}));
  pdf_object_dictionary::set_at(fresh->widgetDict, "Rect", pdf_new_array());
  ASSERT_NE(list->AddNewSignature(fresh, page), nullptr);
  EXPECT_EQ(pdf_object_dictionary::get_unicode_text(fresh->widgetDict, "T"), Wide("Signature0"));
  auto* named = new CSG_Signature(document);
  pdf_object_dictionary::set_at_string(named->widgetDict, "T", vl_bytestring("s1"));
  pdf_object_dictionary::set_at_reference(named->widgetDict, "P", pdf, 3);  // its page through "P"
  // The page argument may be null when the widget's "P" names the page, here object 3. The
  // requested name "s1" belongs to field 9, so the number 0 is appended, which gives "s10".
  ASSERT_NE(list->AddNewSignature(named, nullptr), nullptr);
  EXPECT_EQ(pdf_object_dictionary::get_unicode_text(named->widgetDict, "T"), Wide("s10"));
  EXPECT_EQ(page->CountAnnots(), annotsBefore + 2);
  EXPECT_EQ(list->Find(fresh->widgetDict), fresh);
  EXPECT_TRUE(list->unsignedEntries.contains(named));
  pdf_object_array* fields = pdf_object_dictionary::get_array(list->GetInterForm()->get_acroform(), "Fields");
  // The five fields of the file plus the two new ones. The array pointer is kept and checked again
  // after the removals, as the array is changed in place.
  EXPECT_EQ(pdf_object_array::get_count(fields), 7);
  EXPECT_NE(list->GetInterForm()->get_control(named->widgetDict), nullptr);
  EXPECT_TRUE(document->IsModified());
  // Going to a widget selects it and shows its page position.
  RecordingDocView view;
  document->docView = &view;
  Entry(document, 10)->GoToWidget();
  EXPECT_EQ(view.pageIndex, 0);
  // The widget's rectangle is [0 0 10 10], and the view is sent to its upper edge, y = 10, in page
  // coordinates.
  EXPECT_EQ(view.top, 10.0f);
  EXPECT_EQ(document->GetCurrentAnnot(), Entry(document, 10)->GetWidget());
  // The view is a local object, so the document must let go of it before the test ends and the
  // fixture closes the document.
  document->docView = nullptr;
  // Removing the signed field 10 and the new one: widgets, fields and
  // objects go; a save is sound and lists neither.
  const uint32_t freshNumber = fresh->widgetDict->objnum;
  // RemoveSignature takes the field out of the page, the form and the document and then returns
  // the entry, which the caller has to delete. Null is accepted and gives null back.
  delete list->RemoveSignature(Entry(document, 10));
  delete list->RemoveSignature(fresh);
  EXPECT_EQ(list->RemoveSignature(nullptr), nullptr);
  EXPECT_EQ(page->CountAnnots(), annotsBefore);
  EXPECT_EQ(pdf_object_array::get_count(fields), 5);
  EXPECT_EQ(pdf->get_indirect_object(10), nullptr);
  EXPECT_EQ(pdf->get_indirect_object(freshNumber), nullptr);
  EXPECT_EQ(list->entries.size(), 2);
  for (uint32_t mode : {0u, static_cast<uint32_t>(pdf_creator_incremental)}) {
    const std::string saved = Save(document, mode);
    ASSERT_FALSE(saved.empty());
    // An incremental save keeps the original bytes, in which object 10 still stands, so only the
    // full rewrite can be searched for its absence. The leading line break keeps "10 0 obj" from
    // matching the end of a larger number such as 110.
    if (mode == 0) {
      EXPECT_EQ(saved.find("\n10 0 obj"), std::string::npos);
      EXPECT_EQ(saved.find("\n" + std::to_string(freshNumber) + " 0 obj"), std::string::npos);
    }
    const QString name = QString("removed%1.pdf").arg(mode);
    ASSERT_TRUE(WriteFile(Path(name), saved));
    if (vl_test::oracle_present("qpdf")) {
      QByteArray out;
      EXPECT_TRUE(sg_test::Run("qpdf", {"--check", Path(name)}, &out)) << out.constData();
    }
  }
  // The last signature gone: no "SigFlags".
  delete list->RemoveSignature(Entry(document, 9));
  delete list->RemoveSignature(named);
  EXPECT_TRUE(list->entries.isEmpty());
  EXPECT_FALSE(pdf_object_dictionary::key_exist(list->GetInterForm()->get_acroform(), "SigFlags"));
}

TEST_F(SignatureListTest, TheHandwritingPictureKeepsItsSoftMaskAsAlpha) {
  // 2 by 1 pixels, red and blue; the soft mask makes the blue one 0x40 opaque.
  const std::string hw = "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB "
                         "/BitsPerComponent 8 /SMask 21 0 R /Length 6 >>\nstream\n" +
                         std::string("\xFF\x00\x00\x00\x00\xFF", 6) + "\nendstream";
  // Both pixel strings are built with an explicit length, since the colour data contains zero
  // bytes at which a C string would end. The mask has one byte per pixel: 0xFF for the red one and
  // 0x40 for the blue one.
  const std::string mask = "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray "
                           "/BitsPerComponent 8 /Length 2 >>\nstream\n" + std::string("\xFF\x40", 2) + "\nendstream";
  PdfWriter::Section s = BaseForm("10 0 R");
  s.objects.push_back({20, hw});
  s.objects.push_back({21, mask});
  s.objects.push_back({11, "<< /Type /Sig /Tabula << /HWReason 20 0 R >> >>"});
  s.objects.push_back({22, "<< /Type /Sig /Tabula << /HWReason (not a stream) >> >>"});
  s.objects.push_back({10, "<< /FT /Sig /T (s) /V 11 0 R /Type /Annot /Subtype /Widget /Rect [0 0 9 9] /P 3 0 R >>"});
  CRF_Document* document = Open(PdfWriter(s).bytes, "hw.pdf");
  ASSERT_NE(document, nullptr);
  CSG_SignatureDict* dict = Entry(document, 10)->GetSignatureDict();
  const QImage image = dict->GetHWReasonImage();
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(2, 1));
  EXPECT_EQ(image.pixel(0, 0), 0xFFFF0000u);
  // The mask byte 0x40 becomes the alpha in the top byte and the blue stays at full strength:
  // 0x40, 0x00, 0x00, 0xFF.
  EXPECT_EQ(image.pixel(1, 0), 0x400000FFu);
  // Object 22 holds a string where the picture stream should be. Nothing in the file refers to it,
  // so it is fetched by number and swapped in; the answer must be a null image, not a failed
  // decode.
  dict->value = pdf_object::get_dict(document->GetPDFDocument()->get_indirect_object(22));
  EXPECT_TRUE(dict->GetHWReasonImage().isNull());
}

TEST_F(SignatureListTest, OpeningVerifiesOnlyWithBothSettingsOn) {
  SG_SetVerifyHook(&Recorder::Verify);
  // The recorder should only count here, so the actions other tests ask of it are switched off
  // first.
  Recorder::list = nullptr;
  Recorder::closeOnFirst = nullptr;
  struct Case {
    int verify, autoVerify;
    size_t calls;
  };
  int n = 0;
  for (const Case& c : {Case{1, 1, 1}, Case{1, 0, 0}, Case{0, 1, 0}}) {
    // Both settings have to be in place before the document is opened, because the verification
    // runs as part of opening.
    reader->enableSignatureVerify = c.verify;
    reader->enableAutoVerifySignatures = c.autoVerify;
    Recorder::calls.clear();
    ASSERT_NE(Open(Form(), QString("auto%1.pdf").arg(n++)), nullptr);
    // The form has one signed field, so a run gives exactly one call; the unsigned field 9 adds
    // none. With either setting off the count is 0.
    EXPECT_EQ(Recorder::calls.size(), c.calls) << c.verify << c.autoVerify;
  }
}

TEST_F(SignatureListTest, SavingReloadsTheRevisionsOfAnUnsignedDocumentOnly) {
  // Unsigned: the revision list is loaded again from the file.
  PdfWriter::Section s = BaseForm("9 0 R");
  s.objects.push_back({9, "<< /FT /Sig /T (x) /Type /Annot /Subtype /Widget /Rect [0 0 1 1] /P 3 0 R >>"});
  CRF_Document* unsignedDoc = Open(PdfWriter(s).bytes, "unsigned.pdf");
  ASSERT_NE(unsignedDoc, nullptr);
  CSG_SignedRevisionList* revisions = CSG_SignedRevisionList::Get(unsignedDoc);
  ASSERT_NE(revisions, nullptr);
  // This entry stands for no revision in the file. It can disappear only through a reload, which
  // makes it a sign that one took place. The list owns it once it has been added.
  auto* marker = new CSG_SignedRevision(nullptr, nullptr, false);
  revisions->entries.push_back(marker);
  handler->OnDocSaved(unsignedDoc);
  EXPECT_EQ(revisions->GetCount(), 0);  // the marker went with the reload
  // Signed: kept as it was.
  PdfWriter pdf(BaseForm());
  pdf.Append(SignatureSection(10, 11, "10 0 R"));
  std::string bytes = pdf.bytes;
  // The search text is 11 characters long, so adding 11 lands on the first digit of the contents.
  // One digit replaces another, which leaves every byte offset in the file valid; rfind picks the
  // signature in the appended section.
  const size_t contents = bytes.rfind("/Contents <");
  bytes[contents + 11] = '1';
  CRF_Document* signedDoc = Open(bytes, "signed.pdf");
  ASSERT_NE(signedDoc, nullptr);
  ASSERT_EQ(ListOf(signedDoc)->signedEntries.size(), 1);
  CSG_SignedRevisionList* kept = CSG_SignedRevisionList::Get(signedDoc);
  ASSERT_NE(kept, nullptr);
  ASSERT_EQ(kept->GetCount(), 1);
  CSG_SignedRevision* first = kept->GetAt(0);
  handler->OnDocSaved(signedDoc);
  // The same pointer shows that the list was not loaded again: a reload would have replaced the
  // entry with a new object.
  EXPECT_EQ(kept->GetAt(0), first);
}

// The revisions of an unsigned document come from its own file: a save
// that writes over that file (or re-reads it) loads them again, a copy to
// another file leaves the list as it is.
TEST_F(SignatureListTest, ASaveReloadsTheRevisionsOnlyWhenTheDocumentsFileChanged) {
  PdfWriter::Section s = BaseForm("9 0 R");
  s.objects.push_back({9, "<< /FT /Sig /T (x) /Type /Annot /Subtype /Widget /Rect [0 0 1 1] /P 3 0 R >>"});
  const std::string bytes = PdfWriter(s).bytes;
  struct Case {
    const char* name;
    // Each callback saves in its own way and turns the result into true for success. The second
    // argument is a path other than the document's own; the last two rows ignore it.
    std::function<bool(CRF_Document*, const QString& other)> save;
    bool reloads;
  };
  const Case cases[] = {
      {"copy", [](CRF_Document* d, const QString& other) { return d->SaveCopyAs(Wide(other)) == 1; }, false},
      {"signing copy",
       [](CRF_Document* d, const QString& other) { return d->SaveForSignature(nullptr, Wide(other), nullptr) == 1; },
       false},
      {"save", [](CRF_Document* d, const QString&) { return d->Save(); }, true},
      {"copy over its own file", [](CRF_Document* d, const QString&) { return d->SaveCopyAs(d->path) == 1; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRF_Document* document = Open(bytes, QStringLiteral("%1.pdf").arg(QString::fromLatin1(c.name).replace(' ', '_')));
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(ListOf(document)->signedEntries.isEmpty());
    CSG_SignedRevisionList* revisions = CSG_SignedRevisionList::Get(document);
    ASSERT_NE(revisions, nullptr);
    const QString other = Path(QStringLiteral("other.pdf"));
    // A first save loads the list from the file (nothing tells yet what it was read from).
    ASSERT_TRUE(c.save(document, other));
    // The list object stays the same through a save, and a reload only refills it. The pointer
    // taken before the save therefore remains usable in the steps below.
    ASSERT_EQ(CSG_SignedRevisionList::Get(document), revisions);
    auto* marker = new CSG_SignedRevision(nullptr, nullptr, false);
    revisions->entries.push_back(marker);
    ASSERT_TRUE(c.save(document, other));
    ASSERT_EQ(CSG_SignedRevisionList::Get(document), revisions);
    // After a reload the marker has been freed, so only its address is compared and it is never
    // followed. The count is checked first, because the file has no signed revision and a reloaded
    // list is empty.
    const bool markerKept = revisions->GetCount() == 1 && revisions->GetAt(0) == marker;
    EXPECT_EQ(markerKept, !c.reloads);
    reader->CloseDocument(document);
  }
}

}  // namespace
