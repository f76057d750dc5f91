// Three small widgets of the document frame: the navigation bar at its left
// edge (one button per navigation panel and an invisible Hide button; the
// bar paints the tab that joins the checked button to the panel beside it),
// the caption strip at the top of every navigation panel, and the document
// tip bar across the top of the frame, which the document core fills
// through IRF_DocumentTip.
#pragma once

#include <QButtonGroup>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "reader/framework/view/rf_doc_view.h"

class QHBoxLayout;
class QSpacerItem;

// A length of n pixels at 96 DPI on this screen and scale (halves away
// from zero): horizontally and vertically.
int VellumScaleX(int n);
int VellumScaleY(int n);

class VellumNavigateBar : public QWidget {
  Q_OBJECT

 public:
  explicit VellumNavigateBar(QWidget* parent = nullptr);

  QPushButton* Bookmark() const { return bookmark; }
  QPushButton* Thumbnail() const { return thumbnail; }
  QPushButton* Attachment() const { return attachment; }
  QPushButton* AnnotAttachment() const { return annotAttachment; }
  QPushButton* Signature() const { return signature; }
  QPushButton* Hide() const { return hide; }
  QButtonGroup* Group() const { return group; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPushButton* bookmark = nullptr;
  QPushButton* thumbnail = nullptr;
  QPushButton* attachment = nullptr;
  QPushButton* annotAttachment = nullptr;
  QPushButton* signature = nullptr;
  QPushButton* hide = nullptr;
  QButtonGroup* group = nullptr;
};

// The caption strip of a navigation panel: a title and a close button that
// hides the frame's navigation panel.
class VellumNavigateBackWidget : public QFrame {
  Q_OBJECT

 public:
  explicit VellumNavigateBackWidget(QWidget* parent = nullptr);

  QLabel* Title() const { return title; }
  QPushButton* CloseButton() const { return closeButton; }

 public slots:
  void on_Navigate_Back_clicked();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLabel* title = nullptr;
  QPushButton* closeButton = nullptr;
};

class vellumDocumentTip : public QWidget, public IRF_DocumentTip {
  Q_OBJECT

 public:
  vellumDocumentTip(QWidget* parent, const QString& iconPath, const QString& text);

  // IRF_DocumentTip
  void SetSignaturesPresent(bool present) override;
  void SetFieldsToFill(bool toFill) override;
  void SetAnnotsHideable(bool hideable) override;
  void SetSourceDocument(bool source) override;
  void SetIcon(const vl_widestring& path) override;
  void SetText(const vl_widestring& text) override;

  QLabel* IconLabel() const { return iconLabel; }
  QLabel* TextLabel() const { return textLabel; }
  QPushButton* SignaturePanelButton() const { return signatureButton; }
  QPushButton* HighlightFieldsButton() const { return highlightButton; }
  QPushButton* BackMainFileButton() const { return backButton; }
  QPushButton* HideAnnotsButton() const { return hideAnnotsButton; }

 signals:
  void signatureClicked();
  void HighlightFieldClicked();
  void BackMainFileClicked();
  void HideAnnotsClicked();

 public slots:
  void signatureClick() { emit signatureClicked(); }
  void HighlightFieldClick() { emit HighlightFieldClicked(); }
  void BackMainFileClick() { emit BackMainFileClicked(); }
  void HideAnnotsClick() { emit HideAnnotsClicked(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QHBoxLayout* layout = nullptr;
  QLabel* iconLabel = nullptr;
  QLabel* textLabel = nullptr;
  QSpacerItem* spacer = nullptr;
  QPushButton* signatureButton = nullptr;
  QPushButton* highlightButton = nullptr;
  QPushButton* backButton = nullptr;
  QPushButton* hideAnnotsButton = nullptr;
};
