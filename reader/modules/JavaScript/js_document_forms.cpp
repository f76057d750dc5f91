// The Document object's form and field methods: Field objects by name and
// position, calculation, reset, widget removal, submission and mail.
#include <QDir>
#include <QFile>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_field_tree.h"
#include "reader/framework/app/rf_utils.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_page_annot_list.h"
#include "reader/modules/JavaScript/js_app.h"
#include "reader/modules/JavaScript/js_document.h"
#include "reader/modules/JavaScript/js_event_context.h"
#include "reader/modules/JavaScript/js_field.h"
#include "reader/modules/JavaScript/js_field_internal.h"

namespace {

// Callers test this mask with a plain bitwise AND, so holding any one of the three permissions is
// enough to calculate or reset. removeField tests a narrower pair that leaves out
// RF_PERM_FILL_FORM.
constexpr uint32_t kFillBits = RF_PERM_MODIFY | RF_PERM_ANNOTATE | RF_PERM_FILL_FORM;
constexpr uint32_t kExtractBit = 0x200;

// An empty name stands for the root of the field tree, which is how both callers here use it to
// number the fields of the whole form. A null form gives a null node, so callers can pass on the
// result of CJS_FieldPdfForm unchecked but must test the node.
const pdf_field_tree_node* NodeOf(pdf_interform* form, const vl_widestring& name) {
  if (!form) return nullptr;
  return name.is_empty() ? form->get_field_tree().get_root() : form->get_field_tree().find_node(name);
}

// The texts of a name or an array of names; nothing for other values.
std::vector<vl_widestring> NameList(CJS_Runtime* runtime, v8::Local<v8::Value> value) {
  std::vector<vl_widestring> names;
  // An empty handle must be caught first, because the IsString call below would dereference it.
  if (value.IsEmpty()) return names;
  if (value->IsString()) {
    names.push_back(runtime->ToWideString(value));
    return names;
  }
  v8::Local<v8::Array> array = runtime->ToArray(value);
  if (array.IsEmpty()) return names;
  v8::Local<v8::Context> context = runtime->GetContext();
  for (uint32_t i = 0; i < array->Length(); ++i) {
    v8::Local<v8::Value> element;
    // An element whose read fails becomes an empty name instead of ending the walk, so the result
    // has one entry for each array position.
    names.push_back(array->Get(context, i).ToLocal(&element) ? runtime->ToWideString(element) : vl_widestring());
  }
  return names;
}

// A new file in the private per-user temporary folder with the ".FDF"
// suffix, created exclusively (mode 0600); empty when none could be made.
QString NewPrivateFdfPath() {
  const QString folder = RF_GetPrivateTempDir();
  if (folder.isEmpty()) return QString();
  QByteArray pattern = QFile::encodeName(QDir(folder).filePath(QStringLiteral("mailXXXXXX.FDF")));
  // mkstemps overwrites the six X characters inside the buffer, and the 4 is the length of the
  // ".FDF" suffix it must leave alone. Changing the suffix means changing that number too. The
  // descriptor is closed at once because the file only reserves the name; the export later writes
  // to it by path.
  const int fd = mkstemps(pattern.data(), 4);
  if (fd < 0) return QString();
  ::close(fd);
  // The pattern now holds the name really created, for instance mailAb3dE9.FDF, so it is decoded
  // back with the counterpart of the encodeName call above.
  return QFile::decodeName(pattern);
}

}  // namespace

CJS_CallResult CJS_Document::getField(CJS_Runtime* runtime, const CJS_Args& args) {
  if (args.empty()) return CJS_CallResult::Fail(2);
  CRF_Document* document = GetDocument();
  if (!document) return CJS_CallResult::Fail(19);
  // The same object for the same field on every call, and "name.N" for
  // widget N of a field.
  v8::Local<v8::Object> object = runtime->GetFieldObjects().Get(runtime, this, runtime->ToWideString(args[0]));
  // When no Field object comes back the call still succeeds, just without a value, so a script can
  // test for a field without raising an error.
  return object.IsEmpty() ? CJS_CallResult::Ok() : CJS_CallResult::Ok(object);
}

CJS_CallResult CJS_Document::getNthFieldName(CJS_Runtime* runtime, const CJS_Args& args) {
  if (args.size() != 1) return CJS_CallResult::Fail(2);
  CRF_Document* document = GetDocument();
  if (!document) return CJS_CallResult::Fail(19);
  // A value that cannot be converted to a number counts as 0 and so asks for the first field. A
  // negative index ends in a success without a value, as does a position where the tree has no
  // field.
  int32_t index = args[0]->Int32Value(runtime->GetContext()).FromMaybe(0);
  if (index < 0) return CJS_CallResult::Ok();
  const pdf_field_tree_node* node = NodeOf(CJS_FieldPdfForm(document), vl_widestring());
  pdf_formfield* field = node ? pdf_field_tree_node::get_field_at(node, index) : nullptr;
  if (!field) return CJS_CallResult::Ok();
  return CJS_CallResult::Ok(runtime->NewString(field->get_full_name()));
}

// Permission is checked before the form is looked up, so a caller lacking it gets error 18 even on
// a document without a form. With the permission but no form, the call does nothing and succeeds.
CJS_CallResult CJS_Document::calculateNow(CJS_Runtime*, const CJS_Args&) {
  CRF_Document* document = GetDocument();
  if (!document) return CJS_CallResult::Fail(19);
  if (!(document->GetPermissions() & kFillBits)) return CJS_CallResult::Fail(18);
  if (CRF_InterForm* form = CJS_FieldForm(document)) form->OnCalculate(nullptr);
  return CJS_CallResult::Ok();
}

// Resets the whole form when called without arguments, otherwise the fields named by a string or
// an array of strings. The notify object is asked before the first field changes and told after
// the last one.
CJS_CallResult CJS_Document::resetForm(CJS_Runtime* runtime, const CJS_Args& args) {
  CRF_Document* document = GetDocument();
  if (!document) return CJS_CallResult::Fail(19);
  if (!(document->GetPermissions() & kFillBits)) return CJS_CallResult::Fail(18);
  pdf_interform* form = CJS_FieldPdfForm(document);
  if (!form) return CJS_CallResult::Ok();
  pdf_form_notify* notify = form->get_notify();
  const pdf_field_tree_node* root = NodeOf(form, vl_widestring());
  const int32_t total = pdf_field_tree_node::count_fields(root, 0);
  auto fieldAt = [&](int32_t position) { return pdf_field_tree_node::get_field_at(root, position); };

  // The set only answers whether a field was named. Its order is that of pointers, so the reset
  // loop walks form positions instead: with fields a, b, c in the form and the names b, a, b
  // given, a is reset first, then b, each once.
  std::set<pdf_formfield*> chosen;
  const bool whole = args.empty();
  if (!whole) {
    for (const vl_widestring& name : NameList(runtime, args[0])) {
      std::vector<pdf_formfield*> fields;
      CJS_Field::CollectFieldsByName(document, name, fields);
      chosen.insert(fields.begin(), fields.end());
    }
    // Nothing named: nothing reset and the modified mark left alone.
    if (chosen.empty()) return CJS_CallResult::Ok();
  }
  // A negative verdict refuses the reset, and then after_form_reset is not called either. Without
  // a notify object the verdict is 0 and the reset goes ahead.
  const int32_t verdict = notify ? notify->before_form_reset(form) : 0;
  bool reset = false;
  if (verdict >= 0) {
    // Form order, each field once however often it was named.
    for (int32_t i = 0; i < total; ++i) {
      pdf_formfield* field = fieldAt(i);
      if (!field || (!whole && !chosen.count(field))) continue;
      // With notification: the form regenerates the field's widgets.
      field->reset_field();
      reset = true;
    }
    if (notify) notify->after_form_reset(form);
  }
  // Marked only when fields were reset: a refused reset changed nothing.
  if (reset) document->SetChanged(1, 1);
  return CJS_CallResult::Ok();
}

CJS_CallResult CJS_Document::removeField(CJS_Runtime* runtime, const CJS_Args& args) {
  if (args.size() != 1) return CJS_CallResult::Fail(2);
  CRF_Document* document = GetDocument();
  if (!document) return CJS_CallResult::Fail(19);
  if (!(document->GetPermissions() & (RF_PERM_MODIFY | RF_PERM_ANNOTATE))) return CJS_CallResult::Fail(18);
  CRF_InterForm* form = CJS_FieldForm(document);
  if (!form) return CJS_CallResult::Ok();
  std::vector<pdf_formfield*> fields;
  CJS_Field::CollectFieldsByName(document, runtime->ToWideString(args[0]), fields);
  // All widgets of all matching fields are gathered before the first is removed, so the removal
  // never alters a list that is still being collected.
  QList<CRF_Widget*> widgets;
  for (pdf_formfield* field : fields) form->GetFieldWidgets(field, widgets);
  bool removed = false;
  for (CRF_Widget* widget : widgets) {
    CRF_PageAnnotList* list = widget->GetPageAnnotList();
    // A widget without a page annotation list is passed over and does not count as removed. If
    // every widget is like that, the document is not marked as changed.
    if (!list) continue;
    list->RemoveAnnot(widget);
    document->UpdateAllPageViews();
    removed = true;
  }
  if (removed) document->SetChanged(1, 1);
  return CJS_CallResult::Ok();
}

CJS_CallResult CJS_Document::submitForm(CJS_Runtime* runtime, const CJS_Args& args) {
  if (args.empty()) return CJS_CallResult::Fail(2);
  CRF_Document* document = GetDocument();
  if (!document) return CJS_CallResult::Fail(19);
  // Only a user's gesture submits; without any current event nothing does.
  CJS_EventContext* context = runtime->GetCurrentContext();
  // A missing context is mapped to JS_EVENT_NONE, which falls into the default branch below, so
  // both cases are refused with error 23 before any argument is read.
  const int kind = context ? context->GetRecord().kind : JS_EVENT_NONE;
  switch (kind) {
    case JS_EVENT_FIELD_MOUSE_DOWN:
    case JS_EVENT_FIELD_MOUSE_UP:
    case JS_EVENT_FIELD_KEYSTROKE:
    case JS_EVENT_SCREEN_MOUSE_DOWN:
    case JS_EVENT_SCREEN_MOUSE_UP:
    case JS_EVENT_BOOKMARK_MOUSE_UP:
    case JS_EVENT_LINK_MOUSE_UP:
      break;
    default:
      return CJS_CallResult::Fail(23);
  }
  vl_widestring address;
  bool fdf = true;
  bool empty = false;
  v8::Local<v8::Array> list;
  v8::Isolate* isolate = runtime->GetIsolate();
  // The arguments come either by position (address, FDF flag, empty flag, field names) or as one
  // object with the members cURL, bFDF, bEmpty and aFields. Both forms fill the same four
  // variables, and the code below does not care which was used.
  if (args[0]->IsString()) {
    address = runtime->ToWideString(args[0]);
    if (args.size() > 1) fdf = args[1]->BooleanValue(isolate);
    if (args.size() > 2) empty = args[2]->BooleanValue(isolate);
    if (args.size() > 3) list = runtime->ToArray(args[3]);
  } else if (args[0]->IsObject()) {
    v8::Local<v8::Object> options = args[0].As<v8::Object>();
    auto member = [&](const char* name) { return runtime->GetObjectProperty(options, name); };
    address = runtime->ToWideString(member("cURL"));
    v8::Local<v8::Value> value = member("bFDF");
    fdf = !value.IsEmpty() && value->BooleanValue(isolate);
    value = member("bEmpty");
    empty = !value.IsEmpty() && value->BooleanValue(isolate);
    value = member("aFields");
    if (!value.IsEmpty() && value->IsArray()) list = runtime->ToArray(value);
  }
  CRF_InterForm* form = CJS_FieldForm(document);
  pdf_interform* pdfForm = form ? form->GetPDFInterForm() : nullptr;
  if (!pdfForm) return CJS_CallResult::Ok();
  const bool noList = list.IsEmpty() || list->Length() == 0;
  if (noList && empty) {
    // A true answer from the required-field check stops the submission, yet the script still sees
    // a plain success. The null argument stands in for a field list, since no fields were named on
    // this path.
    if (pdfForm->check_required_fields(nullptr)) return CJS_CallResult::Ok();
    CJS_BlockingScope blocking(runtime);
    form->SubmitForm(CRF_InterForm::kSubmitFdf, address, false);
    return CJS_CallResult::Ok();
  }
  std::vector<pdf_formfield*> set;
  if (!list.IsEmpty()) {
    for (const vl_widestring& name : NameList(runtime, list)) {
      std::vector<pdf_formfield*> fields;
      CJS_Field::CollectFieldsByName(document, name, fields);
      for (pdf_formfield* field : fields) {
        vl_widestring value;
        field->get_value(value, false);
        // Fields without a value are left out unless the caller asked for empty ones. With A
        // holding "x" and B blank, naming both submits only A; with the empty flag set it submits
        // both.
        if (!empty && value.is_empty()) continue;
        set.push_back(field);
      }
    }
  }
  // The required check is limited to the fields that will be sent, so a required field the script
  // did not name cannot block the submission.
  pdf_field_list required;
  for (pdf_formfield* field : set) (void)required.add(field);
  if (!set.empty() && pdfForm->check_required_fields(&required)) return CJS_CallResult::Ok();
  CJS_BlockingScope blocking(runtime);
  std::vector<vl_widestring> names;
  for (pdf_formfield* field : set) names.push_back(field->get_full_name());
  // Fields are handed over by full name, not by pointer. The last argument is the inverse of the
  // script's flag: fdf true passes false.
  form->SubmitFields(CRF_InterForm::kSubmitFdf, address, names, true, !fdf);
  return CJS_CallResult::Ok();
}

namespace {

struct MailArguments {
  QString to, cc, bcc, subject, message;
};

// Accepts the arguments by position or as named members and brings both into the order of the name
// list, where index 0 is bUI and the texts are 1 to 5. The braces fill MailArguments in
// declaration order; since all members are QString, a swapped pair would still compile. A missing
// argument gives an empty text.
MailArguments ReadMailArguments(CJS_Runtime* runtime, const CJS_Args& args) {
  auto positions = VLJS_ExpandNamedArguments(runtime, args, {"bUI", "cTo", "cCc", "cBcc", "cSubject", "cMsg"});
  auto text = [&](size_t i) {
    return i < positions.size() && VLJS_IsKnownArgumentKind(positions[i])
               ? CJS_ToQString(runtime->ToWideString(positions[i]))
               : QString();
  };
  // bUI is read but never hides the window: a form script does not send
  // mail unseen (the reader's mail slot always shows it).
  return {text(1), text(2), text(3), text(4), text(5)};
}

}  // namespace

CJS_CallResult CJS_Document::mailDoc(CJS_Runtime* runtime, const CJS_Args& args) {
  CRF_Document* document = GetDocument();
  if (!document) return CJS_CallResult::Fail(19);
  const MailArguments mail = ReadMailArguments(runtime, args);
  CRF_Reader* reader = document->GetReader();
  CJS_BlockingScope blocking(runtime);
  // The empty path is the difference from mailForm, which passes its exported file here. Without a
  // reader nothing is sent and the call still succeeds.
  if (reader) reader->SendMail(QString(), mail.to, mail.cc, mail.bcc, mail.subject, mail.message);
  return CJS_CallResult::Ok();
}

CJS_CallResult CJS_Document::mailForm(CJS_Runtime* runtime, const CJS_Args& args) {
  CRF_Document* document = GetDocument();
  if (!document) return CJS_CallResult::Fail(19);
  if (!(document->GetPermissions() & kExtractBit)) return CJS_CallResult::Fail(18);
  CRF_InterForm* form = CJS_FieldForm(document);
  // The clinical data goes only into the user's private folder, and the
  // file goes with the Document object.
  const QString path = form ? NewPrivateFdfPath() : QString();
  // The path stays empty when there is no form, so the short-circuit also protects the form
  // pointer from being dereferenced as null.
  if (path.isEmpty() || !form->ExportToFdfFile(CJS_ToWide(path))) {
    // NewPrivateFdfPath has already created the file, so a failed export must delete it here; it
    // is not yet recorded in mailedFiles_.
    if (!path.isEmpty()) QFile::remove(path);
    return CJS_CallResult::Fail(vl_widestring(vl_widestring_view(u"Bad FDF format.")));
  }
  // Recorded before the mail call, so the file has an owner whatever happens there. It is not
  // deleted after SendMail, as the mail client may still need to read it.
  mailedFiles_.push_back(path);
  const MailArguments mail = ReadMailArguments(runtime, args);
  CRF_Reader* reader = document->GetReader();
  CJS_BlockingScope blocking(runtime);
  if (reader) reader->SendMail(path, mail.to, mail.cc, mail.bcc, mail.subject, mail.message);
  return CJS_CallResult::Ok();
}
