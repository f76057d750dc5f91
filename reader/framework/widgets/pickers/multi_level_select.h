// The multi-level dictionary picker: one level of an XML dictionary
// ("dict", "word", "name") at a time, sliding between levels, filtered by
// the pinyin initials of its entries; the result is the picked entry's name.
#pragma once

#include <QObject>
#include <QString>
#include <QVector>
#include <QWidget>

#include "reader/framework/widgets/system/cmw_message_box.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QStackedWidget;
class vli_xml2_node;

// One initial per character of the label: the lower-case first letter of
// the Mandarin reading for U+4E00..U+9FA5, "#" for every other character.
QString MW_PinyinInitials(const QString& label);
// The table's letter for one code unit: the lower-case initial of
// U+4E00..U+9FA5, 0 for any other unit.
char MW_PinyinInitialOf(char16_t unit);

// The dictionary's entries below this depth are cut off, as the engine's
// XML parser cuts off deeper documents.
inline constexpr int kMW_DictMaxDepth = 256;

class vl_DictTree : public QObject {
  Q_OBJECT
 public:
  // Appends itself to the parent's children, which then own it.
  vl_DictTree(const QString& label, vl_DictTree* parent);
  ~vl_DictTree() override;
  vl_DictTree(const vl_DictTree&) = delete;
  vl_DictTree& operator=(const vl_DictTree&) = delete;

  QString name;
  QString initials;
  vl_DictTree* parentNode = nullptr;
  QVector<vl_DictTree*> children;
  bool hasChildren = false;
};

// The tree of a "dict" element (null for null or any other element); the
// caller owns the root.
vl_DictTree* MW_BuildDictTree(const vli_xml2_node* element);

class MultiListWidget : public QWidget {
  Q_OBJECT
 public:
  MultiListWidget(const QString& text, bool hasChildren, QWidget* parent);
  QPushButton* indicatorButton() const { return button; }

  QListWidgetItem* item = nullptr;

 private:
  QLabel* label = nullptr;
  QPushButton* button = nullptr;
};

class MultiLevelSelect : public CMW_Menu {
  Q_OBJECT
 public:
  // The element may be null (an empty pop-up); the last argument is unused.
  MultiLevelSelect(CRF_Reader* reader, QWidget* parent, const vli_xml2_node* dictionary, void* unused = nullptr);
  ~MultiLevelSelect() override;

  int accepted = 0;
  QString resultText() const { return result; }

  // For callers that show the state: the lists of the opened levels (the
  // last is shown), the root, the search box and the back button.
  const QVector<QListWidget*>& levelLists() const { return lists; }
  vl_DictTree* rootNode() const { return root; }
  QLineEdit* searchEdit() const { return search; }
  QPushButton* backButton() const { return back; }
  QLabel* titleLabel() const { return title; }
  int animationDuration() const { return duration; }

  // Without a parent: the whole tree of a "dict" element becomes the root;
  // with one: the element's "word" entries are built below it.
  void buildTree(const vli_xml2_node* element, vl_DictTree* parent);
  void selectNode(vl_DictTree* node, bool back, bool animate, bool open);

 public slots:
  void closeMenu();
  void DictRollBack();
  void FilterItem(const QString& text);
  void selectedDictItem(QListWidgetItem* item);
  void RollBackAnimaFinished();
  void on_indicatorbutton_pressed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void showLevel(bool back, bool animate);
  void pushLevelList(bool animate);
  void Pick(vl_DictTree* node);

  QVector<QListWidget*> lists;
  QVector<vl_DictTree*> levelNodes;  // the node each level list shows the children of
  QString result;
  vl_DictTree* root = nullptr;
  vl_DictTree* current = nullptr;
  QPushButton* back = nullptr;
  QLabel* title = nullptr;
  QWidget* header = nullptr;
  QLineEdit* search = nullptr;
  QStackedWidget* stack = nullptr;
  int duration = 200;
};
