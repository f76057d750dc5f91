// The page frame's field-property and data-specification panels. Their
// editing is built on top of these classes; the frame already creates them,
// hands them its document and forwards selections, shortcuts and dictionary
// changes, so the frame's operations keep their order when the panels fill
// in. Until then each operation leaves the panel as it is.
#pragma once

#include <QWidget>

class CRF_Document;
class CRF_Reader;
class VellumPdfDesigner;
class pdf_formcontrol;

class VellumFieldPropertyWidget : public QWidget {
  Q_OBJECT

 public:
  explicit VellumFieldPropertyWidget(QWidget* parent = nullptr);

  void setDocument(CRF_Document* document);
  // Null clears the panel.
  void loadField(pdf_formcontrol* control);
  // The dictionaries of the form configuration changed.
  void refreshChoices();
  // True when the panel used the key (Ctrl+Q on a signature field).
  bool handleShortcut(int key, Qt::KeyboardModifiers modifiers);
  // What the signature-field command needs before it opens the lock editor.
  bool HasDocument() const { return document != nullptr; }
  bool HasFormConfig() const;
  bool HasShownWidget() const { return shownControl != nullptr; }

 public slots:
  void on_signatureLockPushButton_clicked();

 private:
  CRF_Document* document = nullptr;
  pdf_formcontrol* shownControl = nullptr;
};

class VellumSpecWidget : public QWidget {
  Q_OBJECT

 public:
  VellumSpecWidget(CRF_Reader* reader, VellumPdfDesigner* frame);

  // Builds the specification tree from the reader's data specification.
  void LoadSpecification();

 private:
  CRF_Reader* reader = nullptr;
  VellumPdfDesigner* frame = nullptr;
};
