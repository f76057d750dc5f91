// Applying a prepared signature value: locks, references, placeholders and
// signing records; the save whose written file gets its "ByteRange" and
// "Contents" patched in place; the reopen of the signed file, the upload
// and "signatureFinished". A failed save or patch puts the document back as
// it was before the call.
#include <fcntl.h>
#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QFileInfo>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/base/vl_memory.h"
#include "engine/base/vl_stream_memory.h"
#include "engine/form/pdf_field_state.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/form/pdf_private_dict.h"
#include "engine/form/pdf_sigfield.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_parser.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/network/crf_network.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/records/crf_modify_record.h"
#include "reader/framework/records/crf_modify_record_list.h"
#include "reader/framework/records/rf_record_context_json.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/document/rf_document_save.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/security/rf_seal.h"
#include "reader/framework/widgets/system/rf_dialogs.h"
#include "reader/modules/Signature/sg_apply.h"
#include "reader/modules/Signature/sg_module.h"
#include "reader/modules/Signature/sg_signature.h"
#include "reader/modules/Signature/sg_signature_dict.h"
#include "reader/modules/Signature/sg_signing.h"
#include "reader/modules/Signature/sg_verify_result.h"

namespace {

// Shared by the whole process. A null member means that the built-in function of this file is used
// instead.
SG_ReaderWindowHooks g_windowHooks;

QString ToQt(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }
std::string Utf8(const vl_widestring& text) { return ToQt(text).toUtf8().toStdString(); }


// Returns `length` when the text is not found. Searches can then be chained, each starting at the
// last result: in a 500-byte object without the first text every later search also gives 500, and
// only the last result needs testing.
size_t Find(const uint8_t* bytes, size_t length, size_t from, const char* text) {
  const size_t n = std::strlen(text);
  for (size_t i = from; i + n <= length; ++i)
    if (std::memcmp(bytes + i, text, n) == 0) return i;
  return length;
}

// Puts a dictionary's keys back as `copy` holds them, in place: a direct
// dictionary or array that is still there is refilled rather than replaced,
// so pointers into it (the form's AcroForm, field-state entries) stay valid.
void RestoreInPlace(pdf_object* current, const pdf_object* copy, int depth) {
  if (pdf_object_dictionary* dict = pdf_as_dictionary(current)) {
    // Both objects must be of the same type: the first call passes a dictionary and its clone, and
    // the recursion below compares types first.
    auto* saved = static_cast<const pdf_object_dictionary*>(copy);
    // Keys are gathered first and removed afterwards, since removing during the walk would upset
    // its position. They are copied because a view into the dictionary would not outlive the
    // removal.
    std::vector<vl_bytestring> gone;
    for (int32_t pos = pdf_object_dictionary::get_start_position(dict); pos;) {
      vl_bytestring_view key;
      pdf_object* value = nullptr;
      pdf_object_dictionary::get_next(dict, pos, key, value);
      if (!pdf_object_dictionary::key_exist(saved, key)) gone.emplace_back(key);
    }
    for (const vl_bytestring& key : gone) (void)pdf_object_dictionary::remove_at(dict, key.view());
    for (int32_t pos = pdf_object_dictionary::get_start_position(saved); pos;) {
      vl_bytestring_view key;
      pdf_object* value = nullptr;
      pdf_object_dictionary::get_next(saved, pos, key, value);
      pdf_object* now = pdf_object_dictionary::get_element(dict, key);
      // Containers of equal type are refilled where they are. Anything else, or whatever lies
      // below the depth limit, is replaced by a fresh clone, so pointers to such a value do not
      // survive. Cloning leaves the saved copy whole.
      if (depth > 0 && now && value && now->type == value->type &&
          (now->type == pdf_type_dictionary || now->type == pdf_type_array)) {
        RestoreInPlace(now, value, depth - 1);
      } else {
        (void)pdf_object_dictionary::set_at(dict, key, pdf_object::clone(value, false));
      }
    }
    pdf_object::set_modified(dict);
  } else if (pdf_object_array* array = pdf_as_array(current)) {
    // Only the array object itself keeps its address: its elements are dropped and cloned anew.
    auto* saved = static_cast<const pdf_object_array*>(copy);
    while (pdf_object_array::get_count(array) > 0) pdf_object_array::remove_at(array, pdf_object_array::get_count(array) - 1);
    for (int32_t i = 0; i < pdf_object_array::get_count(saved); ++i)
      (void)pdf_object_array::add_object(array, pdf_object::clone(pdf_object_array::get_element(saved, i), false));
  }
}

// A dictionary's keys as they were, put back in place.
class DictSnapshot {
 public:
  // A null dictionary gives an empty snapshot whose Restore does nothing.
  explicit DictSnapshot(pdf_object_dictionary* d)
      : dict(d), copy(d ? pdf_as_dictionary(pdf_object::clone(d, false)) : nullptr) {}
  // The copy belongs to the snapshot, the dictionary does not and must still exist when Restore is
  // called.
  ~DictSnapshot() {
    if (copy) pdf_object::destroy(copy);
  }
  DictSnapshot(const DictSnapshot&) = delete;
  DictSnapshot& operator=(const DictSnapshot&) = delete;
  void Restore() {
    if (dict && copy) RestoreInPlace(dict, copy, kMaxRestoreDepth);
  }

 private:
  // Bounds the recursion, whatever the nesting of the dictionary.
  static constexpr int kMaxRestoreDepth = 32;
  pdf_object_dictionary* dict;
  pdf_object_dictionary* copy;
};

// Everything Apply changes in memory, to be put back when the signing fails.
class ApplyRestore {
 public:
  ApplyRestore(CRF_Document* document, pdf_interform* form, pdf_object_dictionary* widget,
               pdf_object_dictionary* value)
      : doc(document), records(0) {
    pdf_document* pdf = document->GetPDFDocument();
    Keep(widget);
    Keep(value);
    Keep(form ? form->get_acroform() : nullptr);
    Keep(pdf ? pdf->get_root() : nullptr);
    pdf_object_dictionary* info = pdf ? pdf->get_info() : nullptr;
    Keep(info);
    // An entry can be a reference to an object of its own, which a copy of the outer dictionary
    // would not cover, so each entry is resolved and kept separately.
    if (pdf_object_dictionary* states = pdf_object_dictionary::get_dict(info, "FieldStates")) {
      Keep(states);
      for (int32_t pos = pdf_object_dictionary::get_start_position(states); pos;) {
        vl_bytestring_view key;
        pdf_object* entry = nullptr;
        pdf_object_dictionary::get_next(states, pos, key, entry);
        Keep(pdf_as_dictionary(pdf_object::get_direct(entry)));
      }
    }
    // Locking can reach any field of the form, so the dictionaries of all fields are kept, not
    // only that of the signed one.
    for (int32_t i = 0; form && i < form->count_fields(); ++i)
      if (pdf_formfield* field = form->get_field(i)) Keep(field->get_field_dict());
    // Copied because signing adds records to the document's own list.
    for (int32_t i = 0; i < document->modifyRecords.GetCount(); ++i)
      if (const CRF_ModifyRecord* record = document->modifyRecords.GetAt(i)) records.AddCopy(*record);
    changed = document->changed;
    modified = document->modified;
    isSigned = document->isSigned;
  }
  // Puts the contents back but takes no object out of the document: a value that was given an
  // object number keeps it. Must run while the document is still open.
  void Restore() {
    for (auto& snapshot : snapshots) snapshot->Restore();
    doc->modifyRecords.Clear();
    for (int32_t i = 0; i < records.GetCount(); ++i)
      if (const CRF_ModifyRecord* record = records.GetAt(i)) doc->modifyRecords.AddCopy(*record);
    doc->changed = changed;
    doc->modified = modified;
    doc->isSigned = isSigned;
  }

 private:
  void Keep(pdf_object_dictionary* dict) {
    // A direct dictionary can be replaced inside its holder while signing, so
    // the holder is kept (and refilled in place) instead.
    pdf_object* holder = dict;
    // Climbs from a direct dictionary to the first holder with an object number. For a direct
    // dictionary inside object 12, object 12 is what gets kept.
    for (int depth = 0; holder && holder->objnum == 0 && holder->parent && depth < 32; ++depth)
      holder = holder->parent;
    dict = pdf_as_dictionary(holder);
    if (!dict) return;
    // One dictionary can arrive more than once, for example as the widget and again as its field;
    // a single snapshot is enough, as all are taken before the first change.
    for (pdf_object_dictionary* kept : kept_)
      if (kept == dict) return;
    kept_.push_back(dict);
    snapshots.push_back(std::make_unique<DictSnapshot>(dict));
  }
  CRF_Document* doc;
  std::vector<pdf_object_dictionary*> kept_;
  std::vector<std::unique_ptr<DictSnapshot>> snapshots;
  CRF_ModifyRecordList records;
  int changed = 0, modified = 0, isSigned = 0;
};

// Links the save to the patch: the save calls back with the path of the file it wrote, and the
// signature dictionary patches that file. Both pointers are borrowed, and the job lives only as
// long as the save in Apply.
class SigningJob : public CSG_SigningJob {
 public:
  SigningJob(CRF_Document* document, CSG_SignatureDict* dict) : doc(document), signature(dict) {}
  CRF_Document* GetDocument() const override { return doc; }
  bool SignWrittenFile(const QString& path) override { return signature->PatchSavedFile(path); }

 private:
  CRF_Document* doc;
  CSG_SignatureDict* signature;
};

// Held by value, because the event is sent after the document and its signature dictionary have
// been freed.
struct EventFields {
  vl_widestring userId, userName, fieldName, reason;
  bool review;
  vl_widestring signer, reviewedName, reviewNames;
  vl_bytestring date;
  vl_widestring lockedNames;
  vl_bytestring serial;
};

std::string Bytes(const vl_bytestring& text) { return std::string(text.c_str(), static_cast<size_t>(text.get_length())); }

// Serves both outcomes: a failure passes an empty `hex` and adds its own members afterwards.
SG_EventMembers FinishedEvent(const EventFields& f, const vl_bytestring& hex) {
  return {{"user_id", Utf8(f.userId)},
          {"user_name", Utf8(f.userName)},
          {"name", Utf8(f.fieldName)},
          {"reason", Utf8(f.reason)},
          {"review", f.review ? 1 : 0},
          {"signer", Utf8(f.signer)},
          {"review_field", Utf8(f.reviewedName)},
          {"review_fields", Utf8(f.reviewNames)},
          {"sign_date", Bytes(f.date)},
          {"lock_fields", Utf8(f.lockedNames)},
          {"serial_number", Bytes(f.serial)},
          {"signature", Bytes(hex)}};
}

}  // namespace

void SG_SetReaderWindowHooks(const SG_ReaderWindowHooks& hooks) { g_windowHooks = hooks; }
const SG_ReaderWindowHooks& SG_GetReaderWindowHooks() { return g_windowHooks; }

bool SG_SaveToURL(CRF_Reader* reader, const QString& url, int, int) {
  CRF_Document* document = reader ? reader->GetCurrentDocument() : nullptr;
  // A document without a path has no file that could be sent.
  if (!document || document->path.is_empty()) return false;
  // The file is what is sent: a change made in the open document (a
  // cleared signature) is written first.
  if (document->modified && !document->Save()) return false;
  QNetworkAccessManager manager;
  CRF_Network network(nullptr);
  network.SetSignatureUpload(true);
  return network.StartFileUpload(&manager, url, ToQt(document->path));
}

bool SG_UploadCurrentDocument(CRF_Reader* reader, const QString& url) {
  // The last two arguments are there for an installed hook; SG_SaveToURL ignores them.
  return (g_windowHooks.saveToURL ? g_windowHooks.saveToURL : SG_SaveToURL)(reader, url, 1, 0);
}

void SG_CloseSignedDocument(CRF_Reader* reader, CRF_Document* document) {
  if (!reader || !document) return;
  // A window's close closes (and frees) its document: only a document still
  // listed afterwards is closed here. A close held back by a nested event
  // loop is queued once, whoever asks again.
  reader->CloseDocumentWindow(document);
  // Only the pointer's value is compared, so this is valid even when the window has already freed
  // the document.
  if (reader->documents.contains(document)) reader->CloseDocument(document);
}

void SG_AdoptSignedOrigin(CRF_Document* document, const SG_ReopenRequest& request) {
  if (!document) return;
  document->uploadURL = request.uploadURL;
  document->uploadOption = request.uploadOption;
  document->fileURL = request.fileURL;
  // The key stays as it was, even if empty, when there is one, when the old file was a temporary
  // copy or when the file was signed in place. Otherwise the old path becomes the key: a.pdf
  // signed into b.pdf leaves b.pdf with the key a.pdf.
  if (!request.serverKey.is_empty() || request.oldTemporary || request.path == request.oldPath)
    document->serverKey = request.serverKey;
  else
    document->serverKey = request.oldPath;
}

CRF_Document* SG_OpenSignedDocument(CRF_Reader* reader, const SG_ReopenRequest& request) {
  if (!reader) return nullptr;
  // Closing a temporary copy deletes its file: never the user's own.
  CRF_Document* document = reader->OpenDocument(request.path, request.path == request.oldPath ? 0 : 1);
  if (!document) return nullptr;
  SG_AdoptSignedOrigin(document, request);
  // The index is looked up from the document, so it does not matter where in the list the opening
  // put it.
  reader->currentDocument = reader->IndexOfDocument(document);
  return document;
}

// ---- the patch

bool CSG_SignatureDict::PatchByteRange(uint8_t* bytes, size_t length, size_t& contentsAt, size_t& rangeAt) {
  // Both positions stay 0 on every failure; they are set only at the very end.
  contentsAt = rangeAt = 0;
  // The object number is needed to find the value in the written file. The size limit keeps every
  // offset within the 32-bit integers used by the parser and in the printed ranges.
  if (!bytes || !value || !value->objnum || length > static_cast<size_t>(INT32_MAX)) return false;
  int32_t offset = -1;
  uint8_t* raw = nullptr;
  uint32_t rawSize = 0;
  {
    auto* reader = vl_new<pdf_simple_memory_reader>(bytes, static_cast<int32_t>(length));
    pdf_parser* parser = reader ? vl_new<pdf_parser>() : nullptr;
    // Without a parser nobody has taken over the memory reader, so it is freed here.
    if (!parser) {
      if (reader) reader->destroy(vl_destroy_free);
      return false;
    }
    // The parser owns the reader; an encrypted file still has its tables.
    (void)parser->start_parse(reader);
    // The offset comes from the written file's own tables. It confines the search to this one
    // object, so a "/Contents" of a page or annotation elsewhere cannot be hit.
    offset = parser->get_object_offset(value->objnum);
    if (offset >= 0) parser->get_indirect_binary(value->objnum, raw, rawSize);
    parser->close_parser(false);
    vl_delete(parser);
  }
  if (offset < 0 || !raw) {
    if (raw) vl_free(raw);
    return false;
  }
  // "/ByteRange" is looked for behind the contents, so the object must hold the two keys in that
  // order; otherwise the last search fails and nothing is patched.
  const size_t contentsKey = Find(raw, rawSize, 0, "/Contents");
  const size_t contentsOpen = Find(raw, rawSize, contentsKey, "(");
  const size_t rangeKey = Find(raw, rawSize, contentsOpen, "/ByteRange");
  const size_t rangeOpen = Find(raw, rawSize, rangeKey, "(");
  vl_free(raw);
  if (rangeOpen >= rawSize) return false;
  // Positions in the raw object plus its offset are positions in the file: an object at 5000 with
  // the bracket at 120 gives 5120.
  const size_t a = static_cast<size_t>(offset) + contentsOpen;
  const size_t r = static_cast<size_t>(offset) + rangeOpen;
  const size_t S = kSG_ContentsSize;
  // sizeof counts the closing NUL of the text, which is not in the file.
  const size_t rangeSize = sizeof kSG_ByteRangePlaceholder - 1;
  // Only the exact placeholders are written over.
  if (a + S + 2 > length || r + rangeSize + 2 > length) return false;
  // The brackets stand directly before and after the S digits, at a and a + S + 1.
  if (bytes[a] != '(' || bytes[a + S + 1] != ')') return false;
  for (size_t i = 1; i <= S; ++i)
    if (bytes[a + i] != '0') return false;
  if (bytes[r] != '(' || bytes[r + rangeSize + 1] != ')' ||
      std::memcmp(bytes + r + 1, kSG_ByteRangePlaceholder, rangeSize) != 0)
    return false;

  // The hole left unsigned is the contents with both brackets. With a = 1000, S = 100 and a file
  // of 3000 bytes, b is 1102 and c is 1898, giving "[0 1000 1102 1898]".
  const size_t b = a + S + 2;
  const size_t c = length - b;
  char text[64];
  const int n = std::snprintf(text, sizeof text, "[%d %d %d %d]", 0, static_cast<int>(a), static_cast<int>(b),
                              static_cast<int>(c));
  // The array has to fit into the placeholder and its two brackets: a longer text would move the
  // bytes behind it and make the offsets wrong.
  if (n <= 0 || static_cast<size_t>(n) > rangeSize + 2) return false;
  // Angle brackets turn the literal string into a hex string of the same length.
  bytes[a] = '<';
  bytes[a + S + 1] = '>';
  // Blanks fill whatever the array leaves over, which PDF allows between tokens.
  std::memset(bytes + r, ' ', rangeSize + 2);
  std::memcpy(bytes + r, text, static_cast<size_t>(n));

  // The array lies in the second range and so is signed itself. It must have its final form before
  // the signing call, and no byte outside the hole may change after it.
  const size_t lengths[2] = {a, c};
  const uint8_t* ranges[2] = {bytes, bytes + b};
  char* hex = nullptr;
  size_t hexLength = 0;
  SG_SignOutcome outcome;
  const bool signedOk = SG_SignByteRanges(lengths, ranges, 2, params ? params->seal : nullptr, hex, hexLength, &outcome);
  // Taken over on success and failure alike, since Apply reports both once the save returns.
  timestampMissing = outcome.timestampMissing;
  signingError = outcome.error;
  // A signature with more than S hex digits does not fit into the hole and counts as a failure.
  if (!signedOk || hexLength > S) {
    if (hex) vl_free(hex);
    if (signingError.empty()) signingError = "signing";
    // The buffer goes back to its placeholders: nothing half-signed remains.
    bytes[a] = '(';
    bytes[a + S + 1] = ')';
    bytes[r] = '(';
    std::memcpy(bytes + r + 1, kSG_ByteRangePlaceholder, rangeSize);
    bytes[r + rangeSize + 1] = ')';
    return false;
  }
  // A shorter signature leaves the remaining zeros of the placeholder behind it as padding.
  std::memcpy(bytes + a + 1, hex, hexLength);
  vl_free(hex);
  contentsAt = a;
  rangeAt = r;
  return true;
}

bool CSG_SignatureDict::PatchSavedFile(const QString& path) {
  // Results of an earlier attempt must not show up in this one's event.
  signingError.clear();
  timestampMissing = false;
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    signingError = "open";
    return false;
  }
  // Closes the file on every return below.
  struct fd_closer {
    int fd;
    ~fd_closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size <= 0 || st.st_size > INT32_MAX) {
    signingError = "read";
    return false;
  }
  const size_t length = static_cast<size_t>(st.st_size);
  std::unique_ptr<uint8_t, void (*)(void*)> buffer(static_cast<uint8_t*>(vl_alloc(length)), vl_free);
  if (!buffer) return false;
  // pread may deliver less than asked for, so it is repeated until the buffer is full. An
  // interrupted call is tried again; end of file before `length` bytes is an error.
  for (size_t done = 0; done < length;) {
    const ssize_t got = ::pread(fd, buffer.get() + done, length - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      signingError = "read";
      return false;
    }
    done += static_cast<size_t>(got);
  }
  size_t contentsAt = 0, rangeAt = 0;
  if (!PatchByteRange(buffer.get(), length, contentsAt, rangeAt)) {
    // No reason given means that signing was never reached: the object or its placeholders were
    // not as expected.
    if (signingError.empty()) signingError = "placeholder";
    return false;
  }
  // No sync here: the save patches its private temporary file, and the
  // replace that copies it to its place syncs the copy.
  const size_t rangeSize = sizeof kSG_ByteRangePlaceholder - 1 + 2;
  // Only the two patched regions are written, each with its brackets; all other bytes of the file
  // already match the buffer.
  if (!SG_WriteRegion(fd, buffer.get() + rangeAt, rangeSize, static_cast<int64_t>(rangeAt)) ||
      !SG_WriteRegion(fd, buffer.get() + contentsAt, kSG_ContentsSize + 2, static_cast<int64_t>(contentsAt))) {
    signingError = "write";
    return false;
  }
  // Empty parameters are the sign of success: Apply takes a save that leaves them set as one whose
  // patch did not happen.
  params.reset();
  if (owner && owner->list) owner->list->UpdateSigFlags(owner);
  return true;
}

// ---- applying

int CSG_SignatureDict::Apply(const vl_widestring& outputPath, const vl_widestring* newFieldName,
                             const pdf_datetime& time) {
  CRF_Document* document = GetDocument();
  CSG_Signature* entry = owner;
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  CSG_SignatureList* list = entry ? entry->list : nullptr;
  pdf_interform* form = list ? list->GetInterForm() : nullptr;
  // These early returns come before any change and send no event.
  if (!pdf || !form || !value || !params || outputPath.is_empty()) return 0;
  CRF_Reader* reader = document->GetReader();
  pdf_object_dictionary* field = entry->widgetDict;
  if (!field) return 0;

  // Has to stand before the first change, as it can only put back what it has seen.
  ApplyRestore restore(document, form, field, value);

  // The document in memory.
  const int32_t flags = pdf_object_dictionary::key_exist(field, "F") ? pdf_object_dictionary::get_integer(field, "F") : 0;
  (void)pdf_object_dictionary::set_at_integer(field, "F", flags | 128);
  // The value needs an object number both for the reference in the field and for PatchByteRange,
  // which finds it in the file by that number.
  if (!value->objnum) {
    std::lock_guard<vl_critical_section> lock(pdf->get_lock());
    pdf->add_indirect_object(value);
    pdf_object::set_modified(value);
  }
  // The PDF document holds the value from now on, also when the signing fails later.
  ownsValue = false;
  if (pdf_object::get_dict(pdf_object_dictionary::get_element_value(field, "V")) != value)
    (void)pdf_object_dictionary::set_at_reference(field, "V", pdf, value->objnum);
  // A certifying signature gets a DocMDP reference. Any other locks fields: all of them for a
  // permission above 0, else those the entry's own lock asks for.
  if (params->certify) {
    AddDocMDPReference(params->permission);
  } else {
    std::vector<vl_widestring> readOnly;
    if (params->permission > 0) entry->LockAllFields(readOnly);
    else entry->ApplyLock(readOnly);
    pdf_text_list names;
    for (const vl_widestring& name : readOnly) names.add(name);
    pdf_sigfield(field).set_prev_readonly(names);
  }
  SetSigningTime(time);
  // The two strings set below are placeholders, and the patch writes over nothing but exactly
  // these texts, so both places must use the same constants.
  params->contentsSize = kSG_ContentsSize;
  (void)pdf_object_dictionary::set_at_string(value, "Contents", vl_bytestring(std::string(kSG_ContentsSize, '0').c_str()));
  (void)pdf_object_dictionary::set_at_string(value, "ByteRange", vl_bytestring(kSG_ByteRangePlaceholder));
  // The two SigFlags bits of the PDF standard: signatures exist, and the file is to be changed by
  // appending only.
  if (pdf_object_dictionary* acroform = form->get_acroform())
    (void)pdf_object_dictionary::set_at_integer(acroform, "SigFlags", 3);
  document->MarkModified();

  // The signing records.
  auto* widget = dynamic_cast<CRF_Widget*>(entry->GetWidget());
  pdf_formcontrol* control = form->get_control(field);
  // Without a control for the widget the name is worked out from the field dictionary.
  const vl_widestring fieldName = control && control->get_field() ? control->get_field()->get_full_name()
                                                                  : pdf_formfield::get_full_name(field);
  // From here to the save everything the records and the final event need is copied out, since
  // this object does not survive the reopening.
  const vl_widestring userId = GetUserID(), userName = GetUserName();
  vl_widestring signer, reason;
  GetName(signer);
  GetReason(reason);
  const vl_bytestring serial = GetSerialNumber();
  const int fileAction = GetFileAction();
  pdf_datetime signingTime;
  GetSigningTime(signingTime);
  const vl_bytestring date = SG_FormatDateText(signingTime);
  const vl_widestring lockedNames = entry->GetLockedFieldNames();
  const bool single = widget && widget->IsSingleFieldReview();
  pdf_formfield* reviewed = single ? widget->GetReviewedField() : nullptr;
  const vl_widestring reviewedName = reviewed ? reviewed->get_full_name() : vl_widestring();
  const vl_widestring reviewNames = widget ? widget->GetReviewFieldNames() : vl_widestring();
  const bool review = widget && widget->IsReviewSignature();
  const bool fake = pdf_sigfield(field).is_fake_field();

  CRF_ModifyRecordContext context;
  RF_ParseRecordContextJson(reader, nullptr, context);
  // Set after the parsing, so the signature's own reason and user replace those of the context.
  context.reason = reason;
  context.user_id = userId;
  context.user_name = userName;

  CRF_ModifyRecordList records;
  // The last argument of Assign, the signature's hex text, is empty because the signature does not
  // exist yet; a clearing fills it in.
  auto add = [&](const vl_widestring& name, const vl_widestring& oldValue, int oldNA, int oldVoid, int oldHW,
                 const vl_widestring& newValue, int newNA, int newVoid, int newHW, int reviewFlag) {
    CRF_ModifyRecord record;
    const vl_widestring number = reader ? reader->NewSerialNumber() : vl_widestring();
    record.Assign(context, date.view(), number.view(), fileAction, name.view(), 1, reviewFlag, oldValue.view(), oldNA,
                  oldVoid, oldHW, newValue.view(), newNA, newVoid, newHW, fieldName.view(), signer.view(), date.view(),
                  lockedNames.view(), vl_widestring_view(), serial.view(), vl_bytestring_view());
    records.AddCopy(record);
  };
  CRF_InterForm* readerForm = document->GetInterForm();
  if (single && reviewed) {
    int handwriting = 0;
    // Gives the value before the review and, through `handwriting`, whether it was handwritten;
    // the reviewed value is recorded as not handwritten.
    const vl_widestring old = readerForm ? readerForm->GetFormattedValue(reviewed, handwriting) : vl_widestring();
    vl_widestring reviewValue;
    GetReviewValue(reviewValue);
    add(reviewedName, old, reviewed->is_na(), reviewed->is_void(), handwriting, reviewValue, reviewed->is_na(),
        reviewed->is_void(), 0, 1);
  } else if (pdf_object_array* items = widget && widget->IsMultiFieldReview() ? widget->GetReviewList() : nullptr) {
    // One record for each reviewed field, from the old value to the review value; a clearing
    // writes them the other way round.
    for (int32_t i = 0; i < pdf_object_array::get_count(items); ++i) {
      pdf_object_dictionary* item = pdf_object_array::get_dict(items, i);
      if (!item) continue;
      pdf_object* hw = pdf_object::get_direct(pdf_object_dictionary::get_element(item, "OldHW"));
      const int oldHW = hw && hw->type == pdf_type_boolean ? pdf_private_dict::get_flag(item, "OldHW") : 0;
      add(pdf_private_dict::get_text(item, "Name"), pdf_private_dict::get_text(item, "OldVal"), 0, 0, oldHW,
          pdf_private_dict::get_text(item, "ReviewVal"), 0, 0, 0, 1);
    }
  } else {
    pdf_formfield* own = control ? control->get_field() : nullptr;
    const int na = own && own->is_na(), isVoid = own && own->is_void(), hw = own && own->has_handwriting_value();
    // The plain case: from no value to the signer's name.
    add(fieldName, vl_widestring(), na, isVoid, hw, signer, na, isVoid, hw, 0);
  }
  // Added before the save, so they belong to the document being written; on failure Restore takes
  // them out again.
  if (!fake || review) document->AddModifyRecords(&context, time, records);
  const EventFields fields{userId, userName, fieldName, reason, review, signer, reviewedName,
                           reviewNames, date, lockedNames, serial};
  // Pointers into this document end with it, but the object number still finds the signature in
  // the reopened file.
  const uint32_t valueNumber = value->objnum;
  const vl_widestring tabTarget = widget ? widget->GetTabTarget() : vl_widestring();

  // The save with the patch; a failure puts everything back.
  SigningJob job(document, this);
  // A save that reports success is not enough: parameters still set show that the patch did not go
  // through.
  if (!document->SaveForSignature(nullptr, outputPath, &job) || params) {
    // A value made for this signing keeps its object number, with the
    // entries it had before (no placeholders).
    restore.Restore();
    if (list) list->UpdateSignedState(entry);
    // Failure is told by "success" set to false, with an error text if there is one; the event of
    // a finished signing carries no "success" member.
    SG_EventMembers event = FinishedEvent(fields, vl_bytestring());
    event.emplace_back("success", false);
    if (!signingError.empty()) event.emplace_back("error", signingError);
    SG_SendSignatureFinished(reader, event);
    return 0;
  }

  // Clean state, close and reopen the signed file.
  const bool missingStamp = timestampMissing;
  // The focus is taken away before the flags are zeroed, so that a change made by leaving a field
  // does not mark the signed document as modified again.
  document->SetFocusAnnot(nullptr);
  document->changed = 0;
  document->modified = 0;
  if (reader && document->ready) {
    if (document->docView) document->docView->Invalidate(nullptr);
    reader->OnDocModifiedStateChanged(document, false);
    document->UpdateDocumentTip();
  }
  if (reader) reader->RaiseHostEvent(QStringLiteral("isModifiedChanged"));
  document->SetNeedSave(0);

  // Copied now because closing frees the document these values come from.
  SG_ReopenRequest request;
  request.path = outputPath;
  request.oldPath = document->path;
  request.oldTemporary = document->temporaryCopy;
  request.uploadURL = document->uploadURL;
  request.serverKey = document->serverKey;
  request.fileURL = document->fileURL;
  request.uploadOption = document->uploadOption;
  // SG_OpenSignedDocument does not read the view's state; it is passed on for an installed opening
  // hook.
  if (CRF_DocView* view = document->GetDocView()) {
    request.view.known = true;
    request.view.zoomMode = view->GetZoomMode();
    request.view.zoom = view->GetZoom();
    view->GetScrollPosition(request.view.scrollX, request.view.scrollY);
  }
  const QList<vl_widestring> signedFields = document->newlySignedFields;
  // Without a reader there is nothing to close or reopen, but the signed file is written, hence 1.
  if (!reader) return 1;
  (g_windowHooks.closeDocumentView ? g_windowHooks.closeDocumentView : SG_CloseSignedDocument)(reader, document);
  // `this` is gone with the document from here on.
  CRF_Document* reopened = (g_windowHooks.openSignedFile ? g_windowHooks.openSignedFile : SG_OpenSignedDocument)(reader, request);
  if (reopened) {
    reopened->SetNeedSave(1);
    // Carried over so that a field signed before the reopening still counts as signed since
    // opening when it is cleared.
    reopened->newlySignedFields = signedFields;
    if (newFieldName) reopened->AddNewlySignedField(*newFieldName);
  }
  CRF_Document* current = reader->GetCurrentDocument();
  // The signing itself succeeded even if no document is open now; only the steps that need one are
  // left out.
  if (!current) return 1;

  // Auto-save, the signature read back, upload, the host event.
  if (reader->autoSave) current->AddAutoSaveRecord();
  // Read from the current document rather than kept from the patch, so the event shows what the
  // opened file holds.
  const vl_bytestring hex = current->GetSignatureContentsHex(valueNumber);
  if (!tabTarget.is_empty()) current->pendingGotoField = tabTarget;
  // Uses the request's copy of the address, as the old document is gone.
  if (reader->autoSaveWhenSign && !request.uploadURL.is_empty()) {
    const QString url = CRF_Network::UploadUrlWithSerialNumber(
        ToQt(request.uploadURL), QString::fromLatin1(serial.c_str(), serial.get_length()));
    SG_UploadCurrentDocument(reader, url);
  }
  SG_EventMembers event = FinishedEvent(fields, hex);
  // A configured time stamp that could not be had is said, not hidden.
  if (missingStamp) {
    event.emplace_back("timestamp_missing", true);
    const QString text = QCoreApplication::translate(
        "CSG_SignatureDict", "The document was signed without a time stamp: the time-stamp server gave none.");
    if (SG_GetDialogHooks().warning)
      SG_GetDialogHooks().warning(reader, QCoreApplication::translate("CSG_SignatureDict", "Prompt"), text);
    else
      RF_MessageBoxWarning(reader, QCoreApplication::translate("CSG_SignatureDict", "Prompt"), text);
  }
  SG_SendSignatureFinished(reader, event);
  return 1;
}

vl_bytestring SG_FormatDateText(const pdf_datetime& time) {
  const int32_t offset = time.offset_minutes();
  // The sign is printed separately and the parts are taken from the magnitude, since dividing a
  // negative offset would give negative parts: -330 minutes gives "-", 330 / 60 = 5 and 330 % 60 =
  // 30, so "-05:30".
  const int32_t magnitude = offset < 0 ? -offset : offset;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d%c%02d:%02d", time.year, time.month, time.day,
                time.hour, time.minute, time.second, offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return vl_bytestring(text);
}

// The object is put together by hand to keep the members in the order given; a Json::Value object
// would sort them by name.
std::string SG_WriteEventJson(const SG_EventMembers& members) {
  Json::StreamWriterBuilder builder;
  // An empty indentation keeps each value on one line.
  builder["indentation"] = "";
  std::string json = "{";
  for (const auto& [name, value] : members) {
    // Longer than the opening brace means that a member has already been written.
    if (json.size() > 1) json += ",";
    json += Json::valueToQuotedString(name.c_str()) + ":" + Json::writeString(builder, value);
  }
  return json + "}\n";
}

void SG_SendSignatureFinished(CRF_Reader* reader, const SG_EventMembers& event) {
  // Without a reader there is no host to tell, and the event is dropped.
  if (reader) reader->RaiseHostEvent(QStringLiteral("signatureFinished"), {QString::fromStdString(SG_WriteEventJson(event))});
}
