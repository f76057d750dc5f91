/*
 * Shows a document's form widgets as a dock tree: pages at the top, controls below them, and radio
 * buttons under a group entry for their field. Entries store the widget's object number instead of
 * a pointer, and a click resolves that number to a live control again. A map from the same number
 * to the tree entry serves the opposite direction, so code that removes or rebuilds entries must
 * update tree and map together. Loading fills both, a rename moves entries in place, and a deleted
 * widget annotation triggers a full reload. A click on an entry or group reveals the widget and
 * emits a signal with its control.
 */
#include "app/designer/vellum_fields_widget.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QTreeWidget>
#include <QVariantMap>
#include <vector>

#include "app/designer/vellum_pdf_designer.h"
#include "engine/form/pdf_formcontrol.h"
#include "engine/form/pdf_formfield.h"
#include "engine/form/pdf_interform.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "reader/framework/document/rf_document.h"
#include "reader/framework/form/export/rf_form_data_xml.h"
#include "reader/framework/form/rf_interform.h"
#include "reader/framework/form/rf_widget.h"
#include "reader/framework/rf_handlers.h"
#include "reader/framework/rf_reader.h"
#include "reader/framework/view/rf_doc_view.h"
#include "reader/framework/view/rf_page_view.h"

namespace {

// Page entries carry an empty map, so their type reads as 0 and matches neither constant.
constexpr int kEntryType = 1;
constexpr int kGroupType = 2;

QString Text(const vl_widestring& text) { return QString::fromUtf16(text.c_str(), text.get_length()); }

vl_widestring Wide(const QString& text) {
  return vl_widestring::construct(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
}

// A null item and a page entry both give an empty map, while control and group entries hold three
// values; callers tell them apart by size.
QVariantMap Data(const QTreeWidgetItem* item) {
  return item ? item->data(0, Qt::UserRole).toMap() : QVariantMap();
}

// Made once: an icon per field kind (none for kinds without one).
const QIcon& KindIcon(int kind) {
  static const QIcon none;
  // The field kind is the index into this table, so its order must follow the kind values from
  // kind_push_button to kind_signature. Kinds outside that range get the empty icon.
  static const QIcon icons[] = {
      QIcon(),
      QIcon(QStringLiteral(":/Gridwright/Resources/button.png")),
      QIcon(QStringLiteral(":/Gridwright/Resources/Radio.png")),
      QIcon(QStringLiteral(":/Gridwright/Resources/CheckBox.png")),
      QIcon(QStringLiteral(":/Gridwright/Resources/Textfield.png")),
      QIcon(QStringLiteral(":/Gridwright/Resources/Textfield.png")),
      QIcon(QStringLiteral(":/Gridwright/Resources/Textfield.png")),
      QIcon(QStringLiteral(":/Gridwright/Resources/ListBox.png")),
      QIcon(QStringLiteral(":/Gridwright/Resources/DropDown.png")),
      QIcon(QStringLiteral(":/Gridwright/Resources/Signature.png")),
  };
  return kind >= pdf_formfield::kind_push_button && kind <= pdf_formfield::kind_signature ? icons[kind] : none;
}

const QIcon& GroupIcon() {
  static const QIcon icon(QStringLiteral(":/Gridwright/Resources/Group.png"));
  return icon;
}

// The control must have a field, which is used here unchecked. Radio buttons of one field share
// its full name, already shown on the group entry, so they are labelled by export value instead.
// The widget_index is the position in reading order that ChildInsertIndex compares later.
void SetWidgetEntry(QTreeWidgetItem* item, pdf_formcontrol* control, int widgetIndex) {
  pdf_formfield* field = control->get_field();
  const bool radio = field->get_kind() == pdf_formfield::kind_radio_button;
  item->setText(0, radio ? Text(control->get_export_value()) : Text(field->get_full_name()));
  item->setIcon(0, KindIcon(field->get_kind()));
  QVariantMap data;
  data.insert(QStringLiteral("type"), kEntryType);
  data.insert(QStringLiteral("value"), QVariant::fromValue(VellumFieldsWidget::KeyOf(control)));
  data.insert(QStringLiteral("widget_index"), widgetIndex);
  item->setData(0, Qt::UserRole, data);
}

}  // namespace

// Hears the reader's deleted annotations: a deleted widget reloads the list.
class VellumFieldsWidget::DeleteListener : public IRF_AnnotEventHandler {
 public:
  explicit DeleteListener(VellumFieldsWidget* owner) : owner(owner) {}
  void OnAnnotDeleted(CRF_PageView* pageView, const vl_bytestring& subtype, int) override {
    if (subtype != vl_bytestring(vl_bytestring_view("Widget"))) return;
    CRF_Document* document = owner->loaded;
    if (!document) return;
    // A view of another document is ignored, but when the view or its document view is null the
    // origin is unknown and the list reloads anyway.
    if (pageView && pageView->GetDocView() && pageView->GetDocView()->document != document) return;
    owner->Reload(document);
  }

 private:
  VellumFieldsWidget* owner;
};

VellumFieldsWidget::VellumFieldsWidget(CRF_Reader* owner, VellumPdfDesigner* pageFrame)
    : reader(owner), frame(pageFrame) {
  setAllowedAreas(Qt::AllDockWidgetAreas);
  setFeatures(QDockWidget::NoDockWidgetFeatures);
  setWindowTitle(tr("List of Field Name"));
  auto* holder = new QWidget(this);
  auto* layout = new QHBoxLayout(holder);
  tree = new QTreeWidget(holder);
  tree->setHeaderHidden(true);
  layout->addWidget(tree);
  setWidget(holder);
  connect(tree, &QTreeWidget::itemClicked, this, &VellumFieldsWidget::on_itemClicked);
  listener = std::make_unique<DeleteListener>(this);
  // The reader's list holds a raw pointer to an object this widget owns, so the destructor has to
  // take it out again.
  if (reader) reader->annotEventHandlers.append(listener.get());
}

VellumFieldsWidget::~VellumFieldsWidget() {
  // Runs before the members are destroyed, so the reader's list drops the pointer while the
  // listener still exists. The reader must therefore outlive this widget.
  if (reader) reader->annotEventHandlers.removeAll(listener.get());
}

// The number identifies the widget dictionary, not the control object, so it stays valid when a
// rename creates a new control. A result of 0 means there is no usable key, and loading skips such
// controls.
uint32_t VellumFieldsWidget::KeyOf(pdf_formcontrol* control) {
  pdf_object_dictionary* widget = control ? control->get_widget() : nullptr;
  return widget ? widget->objnum : 0;
}

// Prefers the document the tree was built from, because the stored object numbers belong to it;
// the reader's current one serves only while nothing is loaded.
CRF_Document* VellumFieldsWidget::Document() const {
  if (loaded) return loaded;
  return reader ? reader->GetCurrentDocument() : nullptr;
}

// Looks the control up afresh on each call, so no stale pointer is kept. Page and group entries, a
// removed object and a dictionary without a control all give null.
pdf_formcontrol* VellumFieldsWidget::ControlOf(QTreeWidgetItem* item) const {
  const QVariantMap data = Data(item);
  if (data.value(QStringLiteral("type")).toInt() != kEntryType) return nullptr;
  const uint32_t objnum = data.value(QStringLiteral("value")).toUInt();
  CRF_Document* document = Document();
  pdf_document* pdf = document ? document->GetPDFDocument() : nullptr;
  CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr;
  pdf_interform* engine = form ? form->GetPDFInterForm() : nullptr;
  if (!objnum || !pdf || !engine) return nullptr;
  pdf_object_dictionary* dict = pdf_object::get_dict(pdf_object::get_direct(pdf->get_indirect_object(objnum)));
  return dict ? engine->get_control(dict) : nullptr;
}

pdf_formfield* VellumFieldsWidget::FieldOf(const QString& fullName) const {
  CRF_Document* document = Document();
  CRF_InterForm* form = document ? document->GetInterForm(1) : nullptr;
  pdf_interform* engine = form ? form->GetPDFInterForm() : nullptr;
  if (!engine) return nullptr;
  const vl_widestring name = Wide(fullName);
  pdf_formfield* field = engine->get_field(0, name);
  // The hit counts only when its full name equals the requested one, so a lookup that ends at
  // another field gives null.
  return field && field->get_full_name() == name ? field : nullptr;
}

// Adds to the tree without clearing it, so a refresh has to go through Reload. A null document
// changes nothing.
void VellumFieldsWidget::LoadDocument(CRF_Document* document) {
  if (!document) return;
  // Set ahead of the early return, so that a document without fields still counts as the loaded
  // one for Document() and the delete listener.
  loaded = document;
  CRF_InterForm* form = document->GetInterForm(1);
  pdf_interform* engine = form ? form->GetPDFInterForm() : nullptr;
  if (!engine || engine->count_fields() == 0) return;
  // The form layer's one reading order: its 10-unit tolerance is not
  // transitive, so it is sorted stably there and never through std::sort.
  std::vector<WidgetOrderEntry> placements;
  CollectWidgetOrder(document->GetPDFDocument(), engine, placements);
  // The tree is built detached and handed over at once: the view hears one
  // insertion instead of one per entry.
  QList<QTreeWidgetItem*> pages;
  int currentPage = -1;
  QTreeWidgetItem* pageEntry = nullptr;
  // Holds the radio groups of the page being filled. It is emptied at each page change, so a field
  // with buttons on two pages gets a group under both.
  std::map<pdf_formfield*, QTreeWidgetItem*> groups;
  for (size_t i = 0; i < placements.size(); ++i) {
    const WidgetOrderEntry& placement = placements[i];
    pdf_formcontrol* control = placement.control;
    if (!control || !control->get_field() || !KeyOf(control)) continue;
    if (placement.page != currentPage) groups.clear();
    // Makes the page entry on first need, so pages without listed widgets do not appear:
    // placements on pages 0, 0 and 2 give "Page 1" with two controls and "Page 3" with one. This
    // relies on placements arriving grouped by page.
    auto page = [&] {
      if (!pageEntry || placement.page != currentPage) {
        pageEntry = new QTreeWidgetItem();
        pages.append(pageEntry);
        pageEntry->setText(0, tr("Page %1").arg(placement.page + 1));
        pageEntry->setData(0, Qt::UserRole, QVariantMap());
      }
      return pageEntry;
    };
    pdf_formfield* field = control->get_field();
    QTreeWidgetItem* parent = nullptr;
    if (field->get_kind() == pdf_formfield::kind_radio_button) {
      auto group = groups.find(field);
      if (group == groups.end()) {
        QTreeWidgetItem* under = page();
        auto* entry = new QTreeWidgetItem(under);
        const QString name = Text(field->get_full_name());
        entry->setText(0, name);
        entry->setIcon(0, GroupIcon());
        QVariantMap data;
        data.insert(QStringLiteral("type"), kGroupType);
        data.insert(QStringLiteral("field"), name);
        data.insert(QStringLiteral("value"), name);
        entry->setData(0, Qt::UserRole, data);
        group = groups.emplace(field, entry).first;
      }
      parent = group->second;
    } else {
      parent = page();
    }
    auto* item = new QTreeWidgetItem(parent);
    // The index counts skipped placements too, so stored values may have gaps but still rise in
    // reading order.
    SetWidgetEntry(item, control, static_cast<int>(i));
    controlMap[KeyOf(control)] = item;
    // Must stay the last step: the group reset and the page lambda above both compare against the
    // previous placement's page. Set earlier, it would make new pages reuse the old page's entry.
    currentPage = placement.page;
  }
  tree->addTopLevelItems(pages);
}

// Clearing the tree deletes its items, so the map's pointers have to go with them. Resetting
// loaded makes a null document leave an empty list with nothing loaded.
void VellumFieldsWidget::Reload(CRF_Document* document) {
  tree->clear();
  controlMap.clear();
  loaded = nullptr;
  LoadDocument(document);
}

// Null when nothing or a page is selected. A group passes the size test but is turned down by
// ControlOf for its type.
pdf_formcontrol* VellumFieldsWidget::CurrentControl() const {
  QTreeWidgetItem* item = tree->currentItem();
  if (Data(item).size() < 2) return nullptr;
  return ControlOf(item);
}

QTreeWidgetItem* VellumFieldsWidget::ItemOf(pdf_formcontrol* control) const {
  auto it = controlMap.find(KeyOf(control));
  return it == controlMap.end() ? nullptr : it->second;
}

// Only group entries store a "field" value; control entries also hold three values but lack that
// key. The first match in tree order is returned.
QTreeWidgetItem* VellumFieldsWidget::FindFieldItem(const vl_widestring& fullName) const {
  const QString name = Text(fullName);
  for (QTreeWidgetItemIterator it(tree); *it; ++it) {
    const QVariantMap data = Data(*it);
    if (data.size() >= 3 && data.value(QStringLiteral("field")).toString() == name) return *it;
  }
  return nullptr;
}

// Finds the place that keeps children in reading order: among children with indexes 2, 5 and 9, an
// entry with 6 goes to position 2, and one with 12 goes to the end, position 3.
int VellumFieldsWidget::ChildInsertIndex(QTreeWidgetItem* parent, QTreeWidgetItem* entry) {
  if (!parent || parent->childCount() == 0) return 0;
  const int index = Data(entry).value(QStringLiteral("widget_index")).toInt();
  for (int i = 0; i < parent->childCount(); ++i)
    if (Data(parent->child(i)).value(QStringLiteral("widget_index")).toInt() > index) return i;
  return parent->childCount();
}

// Stores the same three values as the groups made while loading, so searching and clicking treat
// both alike. The item has no parent yet, and the caller must insert it.
QTreeWidgetItem* VellumFieldsWidget::NewGroupEntry(const QString& fullName) {
  auto* group = new QTreeWidgetItem();
  group->setText(0, fullName);
  group->setIcon(0, GroupIcon());
  QVariantMap data;
  data.insert(QStringLiteral("type"), kGroupType);
  data.insert(QStringLiteral("field"), fullName);
  data.insert(QStringLiteral("value"), fullName);
  group->setData(0, Qt::UserRole, data);
  return group;
}

// Pairs the lists by index and stops at the shorter one. For three radio buttons moved from group
// "a" to "b", the first creates "b" beside "a", the next two find it, and after the third the
// empty "a" is deleted.
void VellumFieldsWidget::ReplaceControls(const QList<pdf_formcontrol*>& oldControls,
                                         const QList<pdf_formcontrol*>& newControls) {
  const int count = std::min(oldControls.size(), newControls.size());
  for (int i = 0; i < count; ++i) {
    // A rename may have freed the old control: only the new one is read.
    // The widget dictionary, and so the entry's key, stays the same.
    pdf_formcontrol* after = newControls[i];
    // The old pointer is only tested for null, never followed.
    if (!oldControls[i] || !after || !after->get_field()) continue;
    auto found = controlMap.find(KeyOf(after));
    if (found == controlMap.end()) continue;
    QTreeWidgetItem* entry = found->second;
    pdf_formfield* field = after->get_field();
    const QString name = Text(field->get_full_name());
    // Entries of other kinds keep their place, since a rename changes just their label.
    if (field->get_kind() != pdf_formfield::kind_radio_button) {
      entry->setText(0, name);
      continue;
    }
    entry->setText(0, Text(after->get_export_value()));
    QTreeWidgetItem* parent = entry->parent();
    QTreeWidgetItem* group = FindFieldItem(field->get_full_name());
    if (!group) {
      group = NewGroupEntry(name);
      // Beside the old group under its page; a widget that sat directly under
      // a page gets its group there.
      const bool underGroup = parent && Data(parent).value(QStringLiteral("type")).toInt() == kGroupType;
      QTreeWidgetItem* page = underGroup ? parent->parent() : parent;
      if (page)
        page->insertChild(page->indexOfChild(underGroup ? parent : entry) + 1, group);
      else
        tree->addTopLevelItem(group);
    }
    if (parent == group) continue;
    // Taking an entry out of the tree moves the current item elsewhere, so the selection is
    // remembered here and restored after the insertion.
    const bool wasCurrent = tree->currentItem() == entry;
    if (parent) {
      parent->removeChild(entry);
      const bool emptiedGroup =
          parent->childCount() == 0 && Data(parent).value(QStringLiteral("type")).toInt() == kGroupType;
      // removeChild detaches without deleting, so the emptied group is taken off its page and then
      // freed here. The type test keeps a page entry from being deleted by this step.
      if (emptiedGroup) {
        if (QTreeWidgetItem* page = parent->parent()) page->removeChild(parent);
        delete parent;
      }
    }
    group->insertChild(ChildInsertIndex(group, entry), entry);
    if (wasCurrent) tree->setCurrentItem(entry);
  }
}

// The entry is searched for by pointer in the map and erased before the item is freed, so the map
// never keeps a dangling pointer. Ancestors left empty go as well: dropping the only radio button
// on a page removes its group and then the page entry.
void VellumFieldsWidget::DropEntry(QTreeWidgetItem* item) {
  for (auto it = controlMap.begin(); it != controlMap.end(); ++it) {
    if (it->second != item) continue;
    controlMap.erase(it);
    break;
  }
  // Read before the delete, because the item cannot be asked for its parent afterwards.
  QTreeWidgetItem* parent = item->parent();
  delete item;
  while (parent && parent->childCount() == 0) {
    QTreeWidgetItem* up = parent->parent();
    delete parent;
    parent = up;
  }
}

void VellumFieldsWidget::on_itemClicked(QTreeWidgetItem* item, int) {
  const QVariantMap data = Data(item);
  if (data.size() < 2) return;
  pdf_formcontrol* control = nullptr;
  const int type = data.value(QStringLiteral("type")).toInt();
  if (type == kEntryType) {
    control = ControlOf(item);
    if (!control) {
      // The field went on the page after loading: its entry goes too.
      tree->setCurrentItem(nullptr);
      DropEntry(item);
      return;
    }
  } else if (type == kGroupType) {
    // A group stands for its whole field, so a click on it acts on the field's first control. The
    // field is found by the name stored in the entry.
    pdf_formfield* field = FieldOf(data.value(QStringLiteral("field")).toString());
    control = field && field->count_controls() > 0 ? field->get_control(0) : nullptr;
    if (!control) return;
  } else {
    tree->setCurrentItem(nullptr);
    return;
  }
  // After a click on a group this moves the selection down to the control's own entry; after a
  // click on a control it is usually current already.
  if (QTreeWidgetItem* entry = ItemOf(control); entry && tree->currentItem() != entry) tree->setCurrentItem(entry);
  CRF_Document* document = reader ? reader->GetCurrentDocument() : nullptr;
  if (!document) return;
  CRF_InterForm* form = document->GetInterForm(1);
  CRF_Widget* widget = form ? form->GetWidget(control) : nullptr;
  // The selection may have moved by now, but without a widget for the control nothing is revealed
  // and no signal is sent.
  if (!widget) return;
  GW_RevealWidget(document, widget);
  emit widgetClicked(control);
}
