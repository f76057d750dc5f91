// Copying objects between documents with their references retargeted.
#include <gtest/gtest.h>

#include "engine/base/vl_map_ptr_to_ptr.h"
#include "engine/pdf/pdf_document.h"
#include "engine/pdf/pdf_object.h"
#include "engine/pdf/pdf_page_import.h"
#include "engine/pdf/tests/writer_test_support.h"
#include "tests/support/vl_engine_fixture.h"

using namespace writertest;

namespace {

// Copies a resource dictionary from a parsed document into a new one and checks what its
// references then point to. The caller clones the dictionary, adds it to the target and passes it
// to update_reference, which follows the references and copies the objects they name. A map kept
// by the caller and handed to each call records what has been copied. New numbers are consecutive,
// so the target's last object number also tells how many copies were made.
class page_import_test : public vl_engine_test {};

// Source: catalog 1, pages 2, page 3 with resources 4; font 5 named twice;
// 6 and 7 refer to each other; resources also point at the page and the
// page-tree node.
std::string source_file() {
  pdftest::builder b;
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources 4 0 R >>");
  b.object(4,
           "<< /Font << /F1 5 0 R /F2 5 0 R >> /Properties << /A 6 0 R >> /Back [3 0 R 2 0 R] /Node 2 0 R "
           "/Missing 99 0 R >>");
  b.object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  b.object(6, "<< /Name (six) /Next 7 0 R >>");
  b.object(7, "<< /Name (seven) /Back 6 0 R >>");
  b.xref_table("/Root 1 0 R");
  return b.file();
}

TEST_F(page_import_test, references_are_retargeted_and_each_object_copied_once) {
  auto src = open_bytes(source_file());
  ASSERT_EQ(src.code, 0);
  pdf_document target;
  ASSERT_TRUE(target.create_new_doc());
  ASSERT_NE(target.create_new_page(0), nullptr);
  const uint32_t before = target.get_last_objnum();

  // The clone still holds the source's references, so its numbers mean nothing in the target until
  // update_reference has run. It is added first, which puts the copies at the numbers right after
  // resources_num.
  auto* resources = pdf_as_dictionary(pdf_object::clone(src.doc()->get_indirect_object(4), false));
  ASSERT_NE(resources, nullptr);
  const uint32_t resources_num = target.add_indirect_object(resources);
  ASSERT_NE(resources_num, 0u);
  vl_map_ptr_to_ptr map;
  EXPECT_TRUE(pdf_page_importer::update_reference(resources, &target, map));

  auto* fonts = pdf_object_dictionary::get_dict(resources, "Font");
  auto* f1 = pdf_as_reference(pdf_object_dictionary::get_element(fonts, "F1"));
  auto* f2 = pdf_as_reference(pdf_object_dictionary::get_element(fonts, "F2"));
  ASSERT_TRUE(f1 && f2);
  EXPECT_EQ(f1->holder, &target);
  EXPECT_EQ(f1->ref_objnum, f2->ref_objnum);
  EXPECT_GT(f1->ref_objnum, before);
  EXPECT_EQ(pdftest::str(pdf_object_dictionary::get_string(
                pdf_as_dictionary(target.get_indirect_object(f1->ref_objnum)), "BaseFont")),
            "Helvetica");

  auto* six = pdf_object_dictionary::get_dict(pdf_object_dictionary::get_dict(resources, "Properties"), "A");
  ASSERT_NE(six, nullptr);
  auto* seven = pdf_object_dictionary::get_dict(six, "Next");
  ASSERT_NE(seven, nullptr);
  // The loop 6 to 7 to 6 must close on the same copy. That needs six in the map before its own
  // references are followed; otherwise the walk would copy the pair again and again.
  EXPECT_EQ(pdf_object_dictionary::get_dict(seven, "Back"), six);
  EXPECT_EQ(pdftest::str(pdf_object_dictionary::get_string(seven, "Name")), "seven");
  // Font, six and seven: three copies.
  EXPECT_EQ(map.get_count(), 3);
  EXPECT_EQ(target.get_last_objnum(), resources_num + 3);

  // Page, page-tree node and a missing object name nothing in the target.
  auto* back = pdf_object_dictionary::get_array(resources, "Back");
  // The array keeps its length: an entry that cannot be carried over becomes a null object in
  // place, so later entries do not shift.
  ASSERT_EQ(pdf_object_array::get_count(back), 2);
  EXPECT_EQ(pdf_object_array::get_element(back, 0)->type, pdf_type_null);
  EXPECT_EQ(pdf_object_array::get_element(back, 1)->type, pdf_type_null);
  EXPECT_EQ(pdf_object_dictionary::get_element(resources, "Node")->type, pdf_type_null);
  EXPECT_EQ(pdf_object_dictionary::get_element(resources, "Missing")->type, pdf_type_null);

  // A second pass over the same map copies nothing more.
  auto* again = pdf_object::clone(src.doc()->get_indirect_object(4), false);
  // This clone has the source's numbers again, but the map already knows font, six and seven, so
  // its references go to the existing copies.
  ASSERT_TRUE(target.add_indirect_object(again));
  pdf_page_importer::update_reference(again, &target, map);
  EXPECT_EQ(map.get_count(), 3);

  // Makes the copied resources reachable from the target's page, so that the saved file is checked
  // with them in use.
  ASSERT_TRUE(
      pdf_object_dictionary::set_at_reference(target.get_page(0), "Resources", &target, resources_num));
  auto out = save(&target, 0);
  ASSERT_TRUE(out);
  EXPECT_QPDF_CLEAN(*out);
}

TEST_F(page_import_test, nothing_to_copy_gives_zero) {
  pdf_document target;
  ASSERT_TRUE(target.create_new_doc());
  vl_map_ptr_to_ptr map;
  // Zero stands for no object: a null reference and one without a holder both give it. A null
  // object to update is no failure and returns true.
  EXPECT_EQ(pdf_page_importer::get_new_objnum(&target, nullptr, map), 0u);
  pdf_object_reference orphan(nullptr, 5);
  EXPECT_EQ(pdf_page_importer::get_new_objnum(&target, &orphan, map), 0u);
  EXPECT_TRUE(pdf_page_importer::update_reference(nullptr, &target, map));
}

}  // namespace
