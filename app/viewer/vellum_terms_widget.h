// The terms panel: a glossary (option lists of "word" entries) as a
// wrapping grid of buttons, narrowed by the initial letters of the terms'
// pinyin; a clicked term's value is reported for the frame to enter.
#pragma once

#include <QLayout>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QStyle>
#include <QWidget>

class QLabel;
class QLineEdit;
class QScrollArea;
class vl_xml2_node;

// One search letter per UTF-16 unit of a term's name: the pinyin initial
// of an ideograph, a Latin letter lower-cased, "#" for anything else.
QString VellumTermInitials(const QString& name);

// Places its items left to right and wraps them into rows.
class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(QWidget* parent, int margin = -1, int hSpacing = -1, int vSpacing = -1);
  explicit FlowLayout(int margin = -1, int hSpacing = -1, int vSpacing = -1);
  ~FlowLayout() override;
  FlowLayout(const FlowLayout&) = delete;
  FlowLayout& operator=(const FlowLayout&) = delete;

  QSize sizeHint() const override;
  QSize minimumSize() const override;
  Qt::Orientations expandingDirections() const override { return {}; }
  void setGeometry(const QRect& rect) override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  void addItem(QLayoutItem* item) override { items.append(item); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override { return items.size(); }
  // Puts an item (one of the layout's, taken before) back at an index.
  void InsertItem(int index, QLayoutItem* item);

  int horizontalSpacing() const;
  int verticalSpacing() const;

 private:
  int ArrangeItems(const QRect& rect, bool testOnly) const;
  int SmartSpacing(QStyle::PixelMetric metric, Qt::Orientation orientation, const QWidget* item) const;

  QList<QLayoutItem*> items;
  int hSpace = -1;
  int vSpace = -1;
};

// One term: shows its name (elided in the middle when narrow), reports its
// value.
class DictTextButton : public QPushButton {
  Q_OBJECT

 public:
  DictTextButton(const QString& text, QWidget* parent);

  QString initials;
  QString value;
  QString name;

 signals:
  void ButtonClicked(QString value);

 public slots:
  void thisclicked() { emit ButtonClicked(value); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class vellumTermsWidget : public QWidget {
  Q_OBJECT

 public:
  explicit vellumTermsWidget(QWidget* parent = nullptr);

  // Sets the caption and appends one button per "word" child of each list,
  // in order; earlier buttons stay (RemoveTerms first).
  void LoadTerms(const QString& caption, const QList<vl_xml2_node*>& lists);
  // Appends the "word" children of one list, in document order.
  void AppendList(vl_xml2_node* list);
  // Appends one term (a shared list's plain word has no description).
  void AddTerm(const QString& name, const QString& desc);
  // Deletes every term button and its layout item.
  void RemoveTerms();

  FlowLayout* GetFlowLayout() const { return flow; }
  QLabel* GetCaption() const { return caption; }
  QLineEdit* GetSearchEdit() const { return searchEdit; }
  QScrollArea* GetScrollArea() const { return scrollArea; }

 signals:
  void textChange(QString text);

 public slots:
  void ItembuttonClicked(QString text) { emit textChange(text); }
  void FilterItem(QString text);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* caption = nullptr;
  QLineEdit* searchEdit = nullptr;
  QScrollArea* scrollArea = nullptr;
  QWidget* inner = nullptr;
  FlowLayout* flow = nullptr;
};
