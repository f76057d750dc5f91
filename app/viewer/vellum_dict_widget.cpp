/*
 * Shows word lists in trees and puts a clicked word into the form text field that is current in
 * the document. LoadDictionaries fills one tree from the reader's shared option lists and the
 * other, which stays hidden, from the document's form configuration. Both trees use the same two
 * slots. A click passes a chain of checks on the row, the reader, the document and the current
 * annotation before the word reaches the field's filler; a failed check ends it silently. Loading
 * only appends, so a refresh needs both trees cleared first.
 */
#include "app/viewer/vellum_dict_widget.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QScroller>
#include <QSplitter>
#include <mutex>
#include <string_view>

#include "app/viewer/vellum_navigate_bar.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/vl_xml2.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/export/rf_form_config.h"
#include "reader/framework/form/rf_data_spec.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/widgets/dialogs/cmw_dialog.h"
#include "reader/framework/widgets/filler/cpff_formfield.h"

// The resources live in this static library: registered on first use.
// Outside any namespace, as Qt's resource initialiser is declared there.
static void InitViewerResources() { Q_INIT_RESOURCE(viewer_resources); }

namespace {

QString Text(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }
QString Text(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<int>(text.size()));
}

// A missing "name" attribute gives an empty string, so a configured list without one still gets a
// row, with a blank caption.
QString NameOf(vl_xml2_node* element) {
  vl_widestring name;
  return element->get_attribute_w("name", name) ? Text(name) : QString();
}

// The configuration's entries nest; deeper than the XML parser keeps they
// cannot come from a file.
constexpr int kMaxConfigDepth = 256;

}  // namespace

// Only the height is replaced; the width still comes from the base delegate's measurement of the
// text.
QSize VellumDictItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  size.setHeight(VellumScaleY(44));
  return size;
}

VellumDictWidget::VellumDictWidget(CRF_Reader* owner, QWidget* parent) : QWidget(parent), reader(owner) {
  InitViewerResources();
  setMinimumWidth(VellumScaleX(150));
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor(245, 245, 245, 255));
  setPalette(palette);

  // The loop runs over the addresses of the two members, so both trees get identical settings and
  // each pointer is stored at the end of its pass.
  for (CMW_TreeWidget** slot : {&dictTreeWidget, &configTreeWidget}) {
    auto* tree = new CMW_TreeWidget(this);
    // Without a focus policy, clicking a word does not move the keyboard focus to the tree and
    // away from the field being edited.
    tree->setFocusPolicy(Qt::NoFocus);
    tree->header()->hide();
    tree->setStyleSheet(QStringLiteral("font-size:11pt;"));
    tree->setItemDelegate(new VellumDictItemDelegate(tree));
    tree->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Both scroll bars are switched off below, so dragging with the left button is offered for
    // scrolling; the destructor releases the gesture again.
    QScroller::grabGesture(tree, QScroller::LeftMouseButtonGesture);
    tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(tree, &QTreeWidget::itemClicked, this, &VellumDictWidget::on_dictTreeWidget_itemClicked);
    connect(tree, &QTreeWidget::itemDoubleClicked, this, &VellumDictWidget::on_dictTreeWidget_itemDoubleClicked);
    *slot = tree;
  }

  splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(configTreeWidget);
  splitter->addWidget(dictTreeWidget);
  // The 3 to 2 split matters only while both trees are visible; with configTreeWidget hidden, the
  // dictionary tree gets the whole height.
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 2);
  splitter->setStyleSheet(
      QStringLiteral("QSplitter::handle{border-image: url(:/Gridwright/Resources/SplitterV.png);}"
                     "QSplitter::handle:vertical {height: 5px;}"));
  auto* box = new QHBoxLayout(this);
  box->setSpacing(0);
  box->setContentsMargins(0, 0, 4, 0);
  box->addWidget(splitter);
  configTreeWidget->hide();
}

VellumDictWidget::~VellumDictWidget() {
  // The kinetic-scrolling recognisers are registered with the application;
  // they go with the trees.
  QScroller::ungrabGesture(dictTreeWidget);
  QScroller::ungrabGesture(configTreeWidget);
}

void VellumDictWidget::LoadDictionaries(CRF_Document* document) {
  if (!document) return;
  if (reader && reader->dataSpec) {
    CRF_DataSpec* spec = reader->dataSpec;
    // Held for the whole loop, since name and words are references into the shared map and a
    // change by another thread could invalidate them.
    std::lock_guard<std::recursive_mutex> lock(spec->mutex);
    // A map by name: the same order on every refresh.
    for (const auto& [name, words] : spec->optionLists) {
      auto* top = new QTreeWidgetItem(dictTreeWidget, QStringList(Text(name)));
      for (const auto& word : words) new QTreeWidgetItem(top, QStringList(Text(word)));
    }
  }
  // This part does not depend on the reader's lists: it also runs when there is no reader or no
  // data spec.
  CRF_InterForm* form = document->GetInterForm(1);
  CRF_FormConfig* config = form ? form->GetFormConfig() : nullptr;
  if (!config) return;
  for (const vl_widestring& name : config->GetDictNames()) {
    vl_xml2_node* element = config->FindDict(name);
    if (!element) continue;
    auto* top = new QTreeWidgetItem(configTreeWidget, QStringList(NameOf(element)));
    AddConfigChildren(top, element, 1);
  }
}

// Adds the named children of element below item, depth first. A child without a "name" attribute
// is skipped together with everything beneath it. The caller starts at depth 1, and elements
// deeper than kMaxConfigDepth are not expanded.
void VellumDictWidget::AddConfigChildren(QTreeWidgetItem* item, vl_xml2_node* element, int depth) {
  if (depth > kMaxConfigDepth) return;
  const int32_t count = element->get_child_count();
  for (int32_t i = 0; i < count; ++i) {
    vl_xml2_node* child = element->get_child(i);
    if (!child || !child->has_attribute("name")) continue;
    auto* node = new QTreeWidgetItem(item, QStringList(NameOf(child)));
    AddConfigChildren(node, child, depth + 1);
  }
}

void VellumDictWidget::on_dictTreeWidget_itemClicked(QTreeWidgetItem* item, int) {
  // Only a word: a dictionary without words is a leaf as well, but no word.
  if (!item || item->childCount() > 0 || !item->parent() || item->text(0).isEmpty()) return;
  if (!reader || !reader->formFiller) return;
  CRF_Document* document = reader->GetCurrentDocument();
  if (!document || !reader->editFormPermission) return;
  pdf_document* pdf = document->GetPDFDocument();
  if (pdf && pdf->get_file_status() != 0) return;
  if (!document->ready) return;
  // Either bit is enough: permissions of 256 alone or 32 alone pass, and only when both are clear
  // does the click end here.
  if ((document->GetPermissions() & (256u | 32u)) == 0) return;
  CRF_Annot* annot = document->GetCurrentAnnot();
  if (!annot) return;
  vl_bytestring subtype;
  annot->GetSubtype(subtype);
  // The subtype is compared by length as well as content, and only a widget annotation goes on to
  // the cast below.
  if (std::string_view(subtype.c_str(), subtype.get_length()) != "Widget") return;
  auto* widget = dynamic_cast<CRF_Widget*>(annot);
  pdf_formcontrol* control = widget ? widget->GetFormControl() : nullptr;
  pdf_formfield* field = control ? control->get_field() : nullptr;
  if (!field || field->get_field_type() != pdf_formfield::type_text) return;
  // Being a text field is not sufficient: the widget must also be fillable, and a field with a
  // value picker does not take free words from here.
  if (!CRF_Widget::IsFillable(widget) || CRF_Widget::HasValuePicker(widget)) return;
  auto* filler = dynamic_cast<CPFF_FormField*>(reader->formFiller->FindFieldFiller(widget));
  if (!filler) return;
  // Kept in a named variable because the call below reads its buffer through a pointer and a
  // length.
  const std::u16string word = item->text(0).toStdU16String();
  filler->ReplaceSelection(vl_widestring::construct(word.data(), static_cast<int32_t>(word.size())));
}

void VellumDictWidget::on_dictTreeWidget_itemDoubleClicked(QTreeWidgetItem* item, int) {
  if (!item || item->childCount() == 0) return;
  item->setExpanded(!item->isExpanded());
}
