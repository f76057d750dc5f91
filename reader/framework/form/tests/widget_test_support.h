// A recording reader with one form document open, and its widgets by field
// name, for the widget tests.
#pragma once

#include <memory>
#include <string>

#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/tests/doc_test_support.h"

// Holds a recording reader and the document opened last, so that widget tests can write a form,
// open it and fetch widgets by field name. SetUp has to run before Open, which uses the reader; a
// second Open replaces the document pointer, which the fixture does not own.
class WidgetTestBase : public ReaderTestBase {
 protected:
  void SetUp() override {
    ReaderTestBase::SetUp();
    reader = std::make_unique<RecordingReader>();
  }
  void TearDown() override {
    // The reader goes first, while what the base class set up still exists.
    reader.reset();
    ReaderTestBase::TearDown();
  }
  // withInfo: the file has an (empty) information dictionary.
  void Open(TestForm& form, const char* name = "form.pdf", bool withInfo = false) {
    const QString path = Path(QString::fromLatin1(name));
    // The object must be added before Build writes the file; 0 means none was asked for.
    const int info = withInfo ? form.pdf.Add("<< >>") : 0;
    std::string bytes = form.Build();
    if (info) {
      const std::string root = "/Root " + std::to_string(form.catalog) + " 0 R ";
      // Extends the last "/Root" entry of the file, the one in the trailer.
      bytes.replace(bytes.rfind(root), root.size(), root + "/Info " + std::to_string(info) + " 0 R ");
    }
    ASSERT_TRUE(WriteFile(path, bytes));
    document = reader->OpenDocument(Wide(path), 0);
    ASSERT_NE(document, nullptr);
  }
  // Compares full names and returns the widget of the field's first control, or null if no field
  // matches.
  CRF_Widget* Widget(const char* name) {
    pdf_interform* form = document->GetInterForm()->GetPDFInterForm();
    for (int32_t i = 0; i < form->count_fields(); ++i)
      if (form->get_field(i)->get_full_name().equals_ascii(name))
        return document->GetInterForm()->GetWidget(form->get_field(i)->get_control(0));
    return nullptr;
  }
  std::unique_ptr<RecordingReader> reader;
  CRF_Document* document = nullptr;
};
