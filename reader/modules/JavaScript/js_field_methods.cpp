// The Field object's methods, its clinical additions and the class
// definition with the member tables in their fixed order.
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <algorithm>

#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_embedded_files.h"
#include "engine/pdf/pdf_filespec.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/app/imaging/rf_image_convert.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/modules/JavaScript/js_field.h"
#include "reader/modules/JavaScript/js_field_internal.h"
#include "reader/modules/JavaScript/js_glue.h"
#include "reader/modules/JavaScript/js_icon.h"

namespace {

using Type = pdf_formfield;

CJS_CallResult None() { return CJS_CallResult::Ok(); }
CJS_CallResult Bool(CJS_Runtime* runtime, bool value) {
  return CJS_CallResult::Ok(v8::Boolean::New(runtime->GetIsolate(), value));
}
int32_t IntArg(CJS_Runtime* runtime, const CJS_Args& args, size_t index, int32_t fallback) {
  if (args.size() <= index) return fallback;
  return args[index]->Int32Value(runtime->GetContext()).FromMaybe(0);
}
bool BoolArg(CJS_Runtime* runtime, const CJS_Args& args, size_t index, bool fallback) {
  return args.size() <= index ? fallback : args[index]->BooleanValue(runtime->GetIsolate());
}

const char* FaceCaptionKey(int32_t face) {
  switch (face) {
    case 0: return "CA";
    case 1: return "AC";
    case 2: return "RC";
    default: return nullptr;
  }
}

// The runtime's Field object of the name (a new one when it keeps none);
// empty when none could be made.
v8::Local<v8::Object> NewFieldObject(CJS_Runtime* runtime, CJS_Document* document, const vl_widestring& name) {
  v8::Local<v8::Object> object = runtime->GetFieldObjects().Get(runtime, document, name);
  return object.IsEmpty() ? CJS_FieldObjects::New(runtime, document, name) : object;
}

// The bitmap of an image file (orientation from its metadata applied) as
// an image stream of the document; null when the file does not decode.
pdf_object_stream* ImportImageStream(pdf_document* document, const QString& path, int32_t& width, int32_t& height) {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  QImage image = reader.read();
  if (image.isNull() || image.width() < 1 || image.height() < 1) return nullptr;
  pdf_object_stream* stream = RF_NewImageStream(document, image);
  if (!stream) return nullptr;
  width = image.width();
  height = image.height();
  return stream;
}

// The form XObject that shows the image at its pixel size, centred on the
// origin; registered in the document.
pdf_object_stream* BuildIconForm(pdf_document* document, pdf_object_stream* image, int32_t w, int32_t h) {
  pdf_object_dictionary* dict = pdf_new_dictionary();
  if (!dict) return nullptr;
  pdf_object_dictionary::set_at_name(dict, "Type", vl_bytestring("XObject"));
  pdf_object_dictionary::set_at_name(dict, "Subtype", vl_bytestring("Form"));
  pdf_object_dictionary::set_at_name(dict, "Name", vl_bytestring("IMG"));
  pdf_object_dictionary::set_at_integer(dict, "FormType", 1);
  auto integers = [](std::initializer_list<int32_t> values) {
    pdf_object_array* array = pdf_new_array();
    if (array)
      for (int32_t value : values) pdf_object_array::add_integer(array, value);
    return array;
  };
  pdf_object_dictionary::set_at(dict, "BBox", integers({0, 0, w, h}));
  // Halved with truncation toward zero, then negated.
  pdf_object_dictionary::set_at(dict, "Matrix", integers({1, 0, 0, 1, -(w / 2), -(h / 2)}));
  pdf_object_dictionary* resources = pdf_new_dictionary();
  pdf_object_dictionary* xobjects = pdf_new_dictionary();
  pdf_object_array* procSet = pdf_new_array();
  if (resources && xobjects && procSet) {
    pdf_object_dictionary::set_at_reference(xobjects, "Img", document, image->objnum);
    pdf_object_array::add_name(procSet, vl_bytestring("PDF"));
    pdf_object_array::add_name(procSet, vl_bytestring("ImageC"));
    pdf_object_dictionary::set_at(resources, "XObject", xobjects);
    pdf_object_dictionary::set_at(resources, "ProcSet", procSet);
    pdf_object_dictionary::set_at(dict, "Resources", resources);
  } else {
    pdf_object::destroy(resources);
    pdf_object::destroy(xobjects);
    pdf_object::destroy(procSet);
    pdf_object::destroy(dict);
    return nullptr;
  }
  pdf_object_stream* stream = pdf_new_stream(nullptr, 0, dict);
  if (!stream) {
    pdf_object::destroy(dict);
    return nullptr;
  }
  const QByteArray content = QStringLiteral("q\n%1 0 0 %2 0 0 cm\n/Img Do\nQ").arg(w).arg(h).toLatin1();
  if (!pdf_object_stream::set_data(stream, reinterpret_cast<const uint8_t*>(content.constData()),
                                   static_cast<int32_t>(content.size()), false) ||
      document->add_indirect_object(stream) == 0) {
    pdf_object::destroy(stream);
    return nullptr;
  }
  return stream;
}

constexpr char kPictureFilter[] =
    "All Picture Files(*.bmp *.gif *.jpg *.jpeg *.png *.pbm *.pgm *.ppm *.xbm *.xpm *.svg);;BMP Files(*.bmp);;GIF "
    "Files(*.gif);;JPG Files(*.jpg *.jpeg);;PNG Files(*.png);;PBM Files(*.pbm);;PGM Files(*.pgm);;PPM "
    "Files(*.ppm);;XBM Files(*.xbm);;XPM Files(*.xpm);;SVG Files(*.svg);;All Files(*.*)";

}  // namespace

CJS_CallResult CJS_Field::buttonGetCaption(CJS_Runtime* runtime, const CJS_Args& args) {
  pdf_formfield* field = FirstField();
  if (!field || field->get_field_type() != Type::type_push_button) return None();
  pdf_formcontrol* control = SelectedControl(field);
  const char* key = FaceCaptionKey(IntArg(runtime, args, 0, 0));
  if (!control || !key) return None();
  return CJS_CallResult::Ok(runtime->NewString(control->get_mk_caption(key)));
}

CJS_CallResult CJS_Field::buttonGetIcon(CJS_Runtime* runtime, const CJS_Args& args) {
  if (!args.empty()) {
    const int32_t face = IntArg(runtime, args, 0, 0);
    if (face < 0 || face > 2) return CJS_CallResult::Fail(17);
  }
  pdf_formfield* field = FirstField();
  if (!field || field->get_field_type() != Type::type_push_button || !SelectedControl(field)) return None();
  v8::Local<v8::Object> icon = CJS_NewIcon(runtime, vl_widestring());
  return icon.IsEmpty() ? None() : CJS_CallResult::Ok(icon);
}

CJS_CallResult CJS_Field::buttonImportIcon(CJS_Runtime*, const CJS_Args&) {
  CRF_Document* document = GetDocument();
  pdf_formfield* field = FirstField();
  pdf_formcontrol* control = SelectedControl(field);
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  if (!control || !pdf) return None();
  const QString path =
      CJS_ChooseFile(document->GetReader(), QObject::tr("File Select"), QString::fromLatin1(kPictureFilter));
  if (path.isEmpty()) return None();
  int32_t width = 0;
  int32_t height = 0;
  // An unreadable or undecodable file leaves the button as it was.
  pdf_object_stream* image = ImportImageStream(pdf, path, width, height);
  if (!image) return CJS_CallResult::Ok(v8::Boolean::New(GetIsolate(), false));
  pdf_object_stream* icon = BuildIconForm(pdf, image, width, height);
  if (!icon) {
    (void)pdf->delete_indirect_object(image->objnum);
    return CJS_CallResult::Ok(v8::Boolean::New(GetIsolate(), false));
  }
  control->set_mk_icon(icon, "I");
  RefreshOneWidget(document, control, true);
  return None();
}

CJS_CallResult CJS_Field::checkThisBox(CJS_Runtime* runtime, const CJS_Args& args) {
  if (args.empty()) return CJS_CallResult::Fail(2);
  const int32_t index = IntArg(runtime, args, 0, 0);
  const bool state = BoolArg(runtime, args, 1, true);
  pdf_formfield* field = FirstField();
  if (!CanWrite() || !field || !(field->get_field_type() == Type::type_check_box ||
                              field->get_field_type() == Type::type_radio_button))
    return None();
  if (index < 0 || index >= field->count_controls()) return None();
  field->check_control(index, state, true);
  RefreshFieldWidgets(GetDocument(), field, true);
  return None();
}

CJS_CallResult CJS_Field::defaultIsChecked(CJS_Runtime* runtime, const CJS_Args& args) {
  if (!CanWrite()) return None();
  if (args.empty()) return CJS_CallResult::Fail(2);
  const int32_t index = IntArg(runtime, args, 0, 0);
  pdf_formfield* field = FirstField();
  if (index < 0 || !field || index >= field->count_controls()) return None();
  return Bool(runtime, field->get_field_type() == Type::type_check_box ||
                           field->get_field_type() == Type::type_radio_button);
}

namespace {
CJS_CallResult CheckedState(CJS_Runtime* runtime, pdf_formfield* field, int32_t index, bool byDefault) {
  if (!field || index < 0 || index >= field->count_controls()) return None();
  const int32_t type = field->get_field_type();
  if (type != Type::type_check_box && type != Type::type_radio_button) return Bool(runtime, false);
  pdf_formcontrol* control = field->get_control(index);
  return Bool(runtime, control && (byDefault ? control->is_default_checked() : control->is_checked()));
}
}  // namespace

CJS_CallResult CJS_Field::isBoxChecked(CJS_Runtime* runtime, const CJS_Args& args) {
  return CheckedState(runtime, FirstField(), IntArg(runtime, args, 0, -1), false);
}

CJS_CallResult CJS_Field::isDefaultChecked(CJS_Runtime* runtime, const CJS_Args& args) {
  return CheckedState(runtime, FirstField(), IntArg(runtime, args, 0, -1), true);
}

CJS_CallResult CJS_Field::getArray(CJS_Runtime* runtime, const CJS_Args&) {
  std::vector<pdf_formfield*> fields;
  if (bound_) CollectFieldsByName(GetDocument(), name_, fields);
  if (fields.empty()) return None();
  std::vector<std::u16string> names;
  names.reserve(fields.size());
  for (pdf_formfield* field : fields) names.emplace_back(field->get_full_name().view().to_std());
  std::sort(names.begin(), names.end());
  v8::Local<v8::Array> array = v8::Array::New(runtime->GetIsolate(), static_cast<int>(names.size()));
  v8::Local<v8::Context> context = runtime->GetContext();
  for (size_t i = 0; i < names.size(); ++i) {
    v8::Local<v8::Object> object = NewFieldObject(
        runtime, GetDocumentObject(), vl_widestring::construct(names[i].data(), static_cast<int32_t>(names[i].size())));
    if (object.IsEmpty()) return None();
    array->Set(context, static_cast<uint32_t>(i), object).FromMaybe(false);
  }
  return CJS_CallResult::Ok(array);
}

CJS_CallResult CJS_Field::getItemAt(CJS_Runtime* runtime, const CJS_Args& args) {
  pdf_formfield* field = FirstField();
  if (!field || !(field->get_field_type() == Type::type_combo_box || field->get_field_type() == Type::type_list_box))
    return None();
  const int32_t count = field->count_options();
  // A field without options has no item to give (reading option -1 would).
  if (count <= 0) return None();
  int32_t index = IntArg(runtime, args, 0, -1);
  if (index == -1 || index >= count) index = count - 1;
  if (index < 0) return None();
  const bool wantExport = BoolArg(runtime, args, 1, true);
  if (!wantExport) return CJS_CallResult::Ok(runtime->NewString(field->get_option_text(index, 1)));
  CRF_InterForm* form = CJS_FieldForm(GetDocument());
  if (!form) return None();
  vl_widestring text = form->GetCodeListCode(field, index);
  if (text.is_empty()) text = form->GetCodeListItem(field, index);
  return CJS_CallResult::Ok(runtime->NewString(text));
}

CJS_CallResult CJS_Field::browseForFileToSubmit(CJS_Runtime*, const CJS_Args&) {
  CRF_Document* document = GetDocument();
  pdf_formfield* field = FirstField();
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  if (!pdf || !field || field->get_field_type() != Type::type_text || !(field->get_field_flags() & 1048576u))
    return None();
  QString path = CJS_ChooseFile(document->GetReader(), QObject::tr("File Select"), QStringLiteral("All Files(*.*)"));
  path = QDir::toNativeSeparators(path);
  if (path.isEmpty()) return None();
  const uint32_t objnum = pdf_filespec::create_embedded_file(pdf);
  auto* spec = pdf_as_dictionary(pdf->get_registered_object(objnum));
  if (!spec) return None();
  pdf_filespec filespec(spec, nullptr, pdf);
  if (!filespec.embed_file_from_disk(path.toUtf8().constData())) {
    // Nothing stays behind of an unreadable file.
    pdf_object_stream* stream = filespec.get_embedded_stream();
    const uint32_t streamNumber = stream ? stream->objnum : 0;
    (void)pdf->delete_indirect_object(objnum);
    if (streamNumber) (void)pdf->delete_indirect_object(streamNumber);
    return None();
  }
  if (pdf_interform* form = CJS_FieldPdfForm(document)) (void)form->add_user_chosen_file(CJS_ToWide(path));
  (void)pdf_embedded_files(pdf).add_file(spec);
  if (!field->set_file_value(spec)) return None();
  RefreshFieldWidgets(document, field, true);
  return None();
}

CJS_CallResult CJS_Field::setFocus(CJS_Runtime*, const CJS_Args&) {
  CRF_Document* document = GetDocument();
  CRF_DocView* view = document ? document->GetDocView() : nullptr;
  if (view && FirstField()) view->FocusFieldWidget(name_, 0);
  return None();
}

// ---- clinical additions

CJS_CallResult CJS_Field::setNA(CJS_Runtime* runtime, const CJS_Args& args) {
  pdf_formfield* field = FirstField();
  if (!field) return None();
  if (args.size() < 2) return CJS_CallResult::Fail(2);
  const bool state = BoolArg(runtime, args, 0, false);
  const vl_widestring reason = runtime->ToWideString(args[1]);
  // The fill permission and signature locks hold here as for every writer.
  if (!CanWrite() || IsSignatureLocked() || field->is_na() == state) return None();
  CJS_FieldSetNA(GetDocument(), field, state, reason);
  if (CRF_Document* document = GetDocument()) document->UpdateAllPageViews();
  return None();
}

CJS_CallResult CJS_Field::setTips(CJS_Runtime* runtime, const CJS_Args& args) {
  if (!FirstField()) return None();
  if (args.empty()) return CJS_CallResult::Fail(2);
  const vl_widestring tip = runtime->ToWideString(args[0]);
  CRF_Document* document = GetDocument();
  if (tip.is_empty() || !document) return None();
  document->fieldQueries[CJS_ToQString(name_)] = QStringList{CJS_ToQString(tip)};
  return None();
}

CJS_CallResult CJS_Field::getDSName(CJS_Runtime* runtime, const CJS_Args&) {
  pdf_formfield* field = FirstField();
  if (!field) return None();
  vl_widestring name;
  field->get_ds_name(name);
  return CJS_CallResult::Ok(runtime->NewString(name));
}

// ---- definition

namespace {

#define FP(name) CJS_PROPERTY(CJS_Field, name)
const CJS_PropertyRow kFieldProperties[] = {
    FP(alignment),     FP(borderStyle),       FP(buttonAlignX),  FP(buttonAlignY),     FP(buttonFitBounds),
    FP(buttonPosition), FP(buttonScaleHow),   FP(buttonScaleWhen), FP(calcOrderIndex), FP(charLimit),
    FP(comb),          FP(commitOnSelChange), FP(currentValueIndices), FP(defaultStyle), FP(defaultValue),
    FP(doNotScroll),   FP(doNotSpellCheck),   FP(delay),         FP(display),          FP(doc),
    FP(editable),      FP(exportValues),      FP(hidden),        FP(fileSelect),       FP(fillColor),
    FP(lineWidth),     FP(highlight),         FP(multiline),     FP(multipleSelection), FP(name),
    FP(numItems),      FP(page),              FP(password),      FP(print),            FP(radiosInUnison),
    FP(readonly),      FP(NA),                FP(allowEmpty),    FP(locked),           FP(rect),
    FP(required),      FP(richText),          FP(richValue),     FP(rotation),         FP(source),
    FP(strokeColor),   FP(style),             FP(submitName),    FP(textColor),        FP(textFont),
    FP(textSize),      FP(type),              FP(userName),      FP(value),            FP(valueAsString),
};
#undef FP

#define FM(name) CJS_METHOD(CJS_Field, name)
#define NOTHING(name) CJS_MethodRow{#name, CJS_MethodCall<CJS_Field, #name, &CJS_Field::Nothing>}
#define REFUSED(name) CJS_MethodRow{#name, CJS_MethodCall<CJS_Field, #name, &CJS_Field::NotSupported>}
const CJS_MethodRow kFieldMethods[] = {
    FM(browseForFileToSubmit),    FM(buttonGetCaption),       FM(buttonGetIcon),         FM(buttonImportIcon),
    REFUSED(buttonSetCaption),    REFUSED(buttonSetIcon),     FM(checkThisBox),          NOTHING(clearItems),
    FM(defaultIsChecked),         NOTHING(deleteItemAt),      FM(getArray),              FM(getItemAt),
    REFUSED(getLock),             NOTHING(insertItemAt),      FM(isBoxChecked),          FM(isDefaultChecked),
    NOTHING(setAction),           FM(setFocus),               NOTHING(setItems),         REFUSED(setLock),
    REFUSED(signatureGetModifications), REFUSED(signatureGetSeedValue), REFUSED(signatureInfo),
    REFUSED(signatureSetSeedValue), REFUSED(signatureSign),   REFUSED(signatureValidate), FM(setNA),
    FM(setTips),                  FM(getDSName),
};
#undef FM
#undef NOTHING
#undef REFUSED

}  // namespace

void CJS_Field::DefineClass(CJS_Runtime* runtime) {
  CJS_ClassTables tables;
  tables.properties = kFieldProperties;
  tables.propertyCount = std::size(kFieldProperties);
  tables.methods = kFieldMethods;
  tables.methodCount = std::size(kFieldMethods);
  CJS_DefineNativeClass<CJS_Field>(runtime, VLJS_DYNAMIC, tables);
}
