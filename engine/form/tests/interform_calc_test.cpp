// Calculation order, required fields and the permissions a certification
// signature leaves, with their effect on completeness.
#include <gtest/gtest.h>

#include "engine/form/pdf_field_state.h"
#include "engine/form/tests/interform_test_support.h"
#include "tests/support/vl_engine_fixture.h"

using namespace formtest;

namespace {

class interform_calc_test : public vl_engine_test {};

vl_bytestring b(const char* text) { return vl_bytestring(vl_bytestring_view(text)); }

// A signature-reference dictionary; p < 0: no "TransformParams", p == 0:
// parameters without "P".
pdf_object_dictionary* reference(const char* method, int p) {
  pdf_object_dictionary* r = pdf_new_dictionary();
  if (method) (void)pdf_object_dictionary::set_at_name(r, "TransformMethod", b(method));
  if (p >= 0) {
    pdf_object_dictionary* params = pdf_new_dictionary();
    if (p > 0) (void)pdf_object_dictionary::set_at_integer(params, "P", p == 9 ? 0 : p);
    (void)pdf_object_dictionary::set_at(r, "TransformParams", params);
  }
  return r;
}

TEST_F(interform_calc_test, doc_mdp_permissions_by_level) {
  struct row {
    const char* what;
    void (*build)(pdf_document&, pdf_object_dictionary*);
    int32_t mask;
  };
  const row rows[] = {
      {"no Reference", [](pdf_document&, pdf_object_dictionary*) {}, -1033},
      {"empty Reference",
       [](pdf_document&, pdf_object_dictionary* s) { (void)pdf_object_dictionary::set_at(s, "Reference", pdf_new_array()); },
       -1033},
      {"DocMDP without parameters",
       [](pdf_document&, pdf_object_dictionary* s) {
         pdf_object_array* a = pdf_new_array();
         (void)pdf_object_array::add_object(a, reference("DocMDP", -1));
         (void)pdf_object_dictionary::set_at(s, "Reference", a);
       },
       -1065},
      {"DocMDP parameters without P",
       [](pdf_document&, pdf_object_dictionary* s) {
         pdf_object_array* a = pdf_new_array();
         (void)pdf_object_array::add_object(a, reference("DocMDP", 0));
         (void)pdf_object_dictionary::set_at(s, "Reference", a);
       },
       -1065},
      {"P 1",
       [](pdf_document&, pdf_object_dictionary* s) {
         pdf_object_array* a = pdf_new_array();
         (void)pdf_object_array::add_object(a, reference("DocMDP", 1));
         (void)pdf_object_dictionary::set_at(s, "Reference", a);
       },
       -1321},
      {"P 0 counts as below 2",
       [](pdf_document&, pdf_object_dictionary* s) {
         pdf_object_array* a = pdf_new_array();
         (void)pdf_object_array::add_object(a, reference("DocMDP", 9));
         (void)pdf_object_dictionary::set_at(s, "Reference", a);
       },
       -1321},
      {"P 3",
       [](pdf_document&, pdf_object_dictionary* s) {
         pdf_object_array* a = pdf_new_array();
         (void)pdf_object_array::add_object(a, reference("DocMDP", 3));
         (void)pdf_object_dictionary::set_at(s, "Reference", a);
       },
       -1033},
      {"the lowest level of several wins",
       [](pdf_document&, pdf_object_dictionary* s) {
         pdf_object_array* a = pdf_new_array();
         (void)pdf_object_array::add_object(a, reference("FieldMDP", 1));
         (void)pdf_object_array::add_object(a, reference("DocMDP", 2));
         (void)pdf_object_array::add_object(a, reference(nullptr, -1));
         (void)pdf_object_dictionary::set_at(s, "Reference", a);
       },
       -1065},
      {"an indirect DocMDP reference is not followed",
       [](pdf_document& doc, pdf_object_dictionary* s) {
         pdf_object_dictionary* r = reference("DocMDP", 1);
         (void)doc.add_indirect_object(r);
         pdf_object_array* a = pdf_new_array();
         (void)pdf_object_array::add_reference(a, &doc, r->objnum);
         (void)pdf_object_dictionary::set_at(s, "Reference", a);
       },
       -1033},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    pdf_document doc;
    ASSERT_TRUE(doc.create_new_doc());
    pdf_object_dictionary* sig = pdf_new_dictionary();
    (void)doc.add_indirect_object(sig);
    r.build(doc, sig);
    EXPECT_EQ(pdf_get_doc_mdp_permissions(sig), r.mask);
  }
}

// The form's only field is an empty text field: complete only when the
// certification forbids filling.
TEST_F(interform_calc_test, certification_narrows_completeness_and_reports_its_signer) {
  struct row {
    int p;  // -1: no certification
    bool complete;
  };
  for (const row r : {row{-1, false}, row{1, true}, row{2, false}, row{3, false}}) {
    SCOPED_TRACE(r.p);
    mem_form m;
    ASSERT_TRUE(m.ok);
    m.text_field(nullptr, "visit_date");
    if (r.p >= 0) {
      pdf_object_dictionary* sig = pdf_new_dictionary();
      (void)m.doc.add_indirect_object(sig);
      (void)pdf_object_dictionary::set_at(sig, "Name", pdf_object_string::create_from_unicode(u"Dr. Müller"));
      (void)pdf_object_dictionary::set_at_string(sig, "M", b("D:20240102030405+08'00'"));
      pdf_object_array* refs = pdf_new_array();
      (void)pdf_object_array::add_object(refs, reference("DocMDP", r.p));
      (void)pdf_object_dictionary::set_at(sig, "Reference", refs);
      pdf_object_dictionary* perms = pdf_new_dictionary();
      (void)pdf_object_dictionary::set_at_reference(perms, "DocMDP", &m.doc, sig->objnum);
      (void)pdf_object_dictionary::set_at(m.doc.get_root(), "Perms", perms);
      pdf_object_dictionary* info = pdf_field_states::get_info(&m.doc, true);
      ASSERT_NE(info, nullptr);
      (void)pdf_object_dictionary::set_at(info, "RZBH", pdf_object_string::create_from_unicode(u"ZB-0042"));
    }
    vl_widestring signer, rzbh;
    vl_bytestring when;
    int32_t mask = 0;
    ASSERT_EQ(pdf_get_doc_mdp_info(&m.doc, signer, rzbh, when, mask), r.p >= 0);
    if (r.p >= 0) {
      EXPECT_EQ(u8(signer), "Dr. Müller");
      EXPECT_EQ(u8(rzbh), "ZB-0042");
      EXPECT_EQ(bytes(when), "D:20240102030405+08'00'");
      EXPECT_EQ(mask, r.p == 1 ? -1321 : r.p == 2 ? -1065 : -1033);
    }
    pdf_interform form(&m.doc);
    EXPECT_EQ(form.are_fields_complete(), r.complete);
  }
}

TEST_F(interform_calc_test, calculation_order_appends_once) {
  mem_form m;
  ASSERT_TRUE(m.ok);
  pdf_object_dictionary* total = m.text_field(nullptr, "total");
  pdf_object_dictionary* bmi = m.text_field(nullptr, "bmi");
  pdf_interform form(&m.doc);
  pdf_formfield* t = form.get_field_by_dict(total);
  pdf_formfield* x = form.get_field_by_dict(bmi);
  ASSERT_TRUE(t && x);
  EXPECT_EQ(form.find_field_in_calc_order(t), -1);  // no "CO"
  EXPECT_EQ(form.find_field_in_calc_order(nullptr), -1);
  EXPECT_EQ(form.add_to_calc_order(nullptr), -1);
  EXPECT_FALSE(form.is_changed());

  // A "CO" that is no array is replaced.
  (void)pdf_object_dictionary::set_at_integer(m.acroform, "CO", 7);
  EXPECT_EQ(form.add_to_calc_order(t), 0);
  EXPECT_TRUE(form.is_changed());
  EXPECT_EQ(form.add_to_calc_order(x), 1);
  form.set_changed(false);
  EXPECT_EQ(form.add_to_calc_order(t), 0);
  EXPECT_FALSE(form.is_changed());
  EXPECT_EQ(form.find_field_in_calc_order(x), 1);
  pdf_object_array* order = pdf_object_dictionary::get_array(m.acroform, "CO");
  ASSERT_EQ(pdf_object_array::get_count(order), 2);
  EXPECT_EQ(pdf_object_array::get_dict(order, 0), total);
  EXPECT_EQ(pdf_object_array::get_element(order, 0)->type, pdf_type_reference);
}

TEST_F(interform_calc_test, calculation_order_creates_the_form_dictionary) {
  pdf_document doc;
  ASSERT_TRUE(doc.create_new_doc());
  pdf_object_dictionary* widget = pdf_new_dictionary();
  (void)doc.add_indirect_object(widget);
  (void)pdf_object_dictionary::set_at(widget, "T", pdf_object_string::create_from_unicode(u"calc"));
  mem_form::set_name(widget, "FT", "Tx");
  pdf_interform form(&doc);
  ASSERT_EQ(form.get_acroform(), nullptr);
  pdf_formfield field(&form, widget);
  EXPECT_EQ(form.add_to_calc_order(&field), 0);
  ASSERT_NE(form.get_acroform(), nullptr);
  EXPECT_EQ(pdf_object_dictionary::get_dict(doc.get_root(), "AcroForm"), form.get_acroform());
  EXPECT_EQ(form.find_field_in_calc_order(&field), 0);
}

TEST_F(interform_calc_test, required_fields_need_their_own_value) {
  struct row {
    const char* what;
    const char* ft;
    int ff;
    const char* own_v;     // null: none
    const char* parent_v;  // value on the parent only
    bool listed;
    bool returned;
  };
  const row rows[] = {
      {"required text with empty own value", "Tx", 2, "", nullptr, true, true},
      {"required text without value", "Tx", 2, nullptr, nullptr, true, true},
      {"inherited value does not count", "Tx", 2, nullptr, "from parent", true, true},
      {"required text with a value", "Tx", 2, "x", nullptr, true, false},
      {"not required", "Tx", 0, nullptr, nullptr, true, false},
      {"no export", "Tx", 2 | 4, nullptr, nullptr, true, false},
      {"required check box without value", "Btn", 2, nullptr, nullptr, true, false},
      {"required combo box", "Ch", 2 | 0x20000, "", nullptr, true, true},
      {"required list box", "Ch", 2, nullptr, nullptr, true, false},
      {"not listed", "Tx", 2, nullptr, nullptr, false, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    mem_form m;
    ASSERT_TRUE(m.ok);
    pdf_object_dictionary* group = m.node(nullptr, "g");
    pdf_object_dictionary* d = m.node(group, "f", true);
    mem_form::set_name(d, "FT", r.ft);
    (void)pdf_object_dictionary::set_at_integer(d, "Ff", r.ff);
    if (r.own_v) (void)pdf_object_dictionary::set_at_string(d, "V", b(r.own_v));
    if (r.parent_v) (void)pdf_object_dictionary::set_at_string(group, "V", b(r.parent_v));
    pdf_object_dictionary* other = m.text_field(nullptr, "other");  // filled, listed
    (void)pdf_object_dictionary::set_at_integer(other, "Ff", 2);
    (void)pdf_object_dictionary::set_at_string(other, "V", b("ok"));
    pdf_interform form(&m.doc);
    pdf_formfield* f = form.get_field_by_dict(d);
    ASSERT_NE(f, nullptr);
    pdf_field_list list;
    ASSERT_TRUE(list.add(form.get_field_by_dict(other)));
    if (r.listed) {
      ASSERT_TRUE(list.add(f));
    }
    EXPECT_EQ(form.check_required_fields(&list), r.returned ? f : nullptr);
    if (r.listed) {
      EXPECT_EQ(form.check_required_fields(), r.returned ? f : nullptr);
    }
  }
}

}  // namespace
