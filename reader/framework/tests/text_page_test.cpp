// Page text model: numbering, plain text, boxes, selection, words and editing.
#include <string>

#include "reader/framework/tests/text_model_support.h"

namespace {

// Chars are 5 points wide at size 10: "Hello" at x 10 ends at 35.
class text_page_test : public textmodel::text_model_test {
 protected:
  std::unique_ptr<CRF_TextPage> build(std::initializer_list<pdf_pageobject*> objects) {
    // Falls back to a letter page. A test that wants another size, or a fresh page for a second
    // model, calls new_page first; otherwise the objects join those already there. Their order in
    // the list is the order in which the model walks them.
    if (!page) new_page();
    for (pdf_pageobject* o : objects) add(o);
    return std::make_unique<CRF_TextPage>(page.get(), 0);
  }
  pdf_pageobject_form* form_of(std::initializer_list<pdf_pageobject*> objects, const vl_matrix& m) {
    auto* form = vl_new<pdf_pageobject_form>();
    form->form = vl_new<pdf_form_xobject>(nullptr, nullptr, nullptr);
    // The objects go into the form's own list and not onto the page, so the model reaches them
    // only through the form object. Forms can be nested this way.
    for (pdf_pageobject* o : objects) form->form->objects.add_tail(o);
    form->matrix = m;
    return form;
  }
};

TEST_F(text_page_test, runs_on_one_line_with_and_without_gap) {
  struct {
    float second_x;
    int chars;
    const char* text;
  } cases[] = {{50, 11, "Hello World"}, {35, 10, "HelloWorld"}};
  for (const auto& c : cases) {
    new_page();
    auto model = build({text("Hello", 10, 700), text("World", c.second_x, 700)});
    EXPECT_EQ(model->CountChars(), c.chars);
    EXPECT_EQ(narrow(model->GetAllText()), c.text);
    EXPECT_EQ(model->GetTextLength(), c.chars);
    EXPECT_EQ(model->CountLines(), 1);
    model.reset();
  }
}

// Copied text puts a space where the next run starts a word's gap after the
// run before, judged in that run's own text space: runs drawn with a scaled
// text matrix (a size-1 font scaled by the matrix, as TeX writes) abut where
// their page positions meet.
TEST_F(text_page_test, copied_runs_get_a_space_only_for_a_gap_in_their_text_space) {
  struct {
    const char* what;
    float size, scale;  // font size and the text matrix's scale
    float second_x;     // page position of the second run
    const char* copied;
  } cases[] = {
      {"abutting, plain matrix", 10, 1, 35, "HelloWorld"},
      {"a word's gap, plain matrix", 10, 1, 50, "Hello World"},
      {"abutting, scaled matrix", 1, 10, 35, "HelloWorld"},
      {"a word's gap, scaled matrix", 1, 10, 50, "Hello World"},
      // A third of the space (250 units at size 10: 0.83) is the bound.
      {"just under the bound", 10, 1, 35.8f, "HelloWorld"},
      {"just over the bound", 10, 1, 35.9f, "Hello World"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    new_page();
    pdf_pageobject_text* first = make_text({"Hello"}, 10, 700, c.size);
    pdf_pageobject_text* second = make_text({"World"}, c.second_x, 700, c.size);
    for (pdf_pageobject_text* t : {first, second}) {
      pdf_textstate_data* ts = t->text_state.get_modify();
      ts->matrix[0] = ts->matrix[3] = c.scale;
      // make_text laid the chars out before the matrix was set, so they have to be placed again.
      t->calc_char_positions(1, nullptr, nullptr, 0);
    }
    auto model = build({first, second});
    EXPECT_EQ(narrow(model->GetCopyText(0, model->CountChars())), c.copied);
    model.reset();
  }
}

TEST_F(text_page_test, lines_breaks_and_hyphen_joins) {
  auto model = build({text("Hello", 10, 700), text("World", 10, 680)});
  EXPECT_EQ(model->CountChars(), 10);
  EXPECT_EQ(narrow(model->GetAllText()), "Hello\r\nWorld");
  // The line break adds two units to the text but has no char number, so the length is 12 for 10
  // chars.
  EXPECT_EQ(model->GetTextLength(), 12);
  EXPECT_EQ(model->CountLines(), 2);
  EXPECT_EQ(narrow(model->GetLineText(1)), "World");
  // A line index past the end gives empty text.
  EXPECT_TRUE(model->GetLineText(2).is_empty());
  // Start and count are in chars: the four chars 3 to 6 yield six units, because the break between
  // them comes along.
  EXPECT_EQ(narrow(model->GetText(3, 4)), "lo\r\nWo");
  EXPECT_EQ(model->GetLineOfChar(4), 0);
  EXPECT_EQ(model->GetLineOfChar(5), 1);
  // Chars run from 0 to 9, so 10 is already outside.
  EXPECT_EQ(model->GetLineOfChar(10), -1);
  // The model must go while its page still exists, and new_page destroys that page.
  model.reset();

  new_page();
  auto joined = build({text("Hel-", 10, 700), text("lo", 10, 680)});
  // A hyphen at the end of a line suppresses the break and stays in the text, so text units and
  // chars agree again, while the layout still counts two lines.
  EXPECT_EQ(narrow(joined->GetAllText()), "Hel-lo");
  EXPECT_EQ(joined->GetTextLength(), joined->CountChars());
  EXPECT_EQ(joined->CountLines(), 2);
}

TEST_F(text_page_test, text_from_the_generated_space_and_index_mapping) {
  // "Hello World" (space at char 5) then "Again" on the next line.
  auto model = build({text("Hello", 10, 700), text("World", 50, 700), text("Again", 10, 680)});
  EXPECT_EQ(narrow(model->GetAllText()), "Hello World\r\nAgain");
  EXPECT_EQ(narrow(model->GetText(5, 3)), " Wo");
  EXPECT_EQ(narrow(model->GetText(5, 1)), " ");
  // The count is cut at the end: only chars 14 and 15 are left. A start outside 0 to 15 gives
  // empty text.
  EXPECT_EQ(narrow(model->GetText(14, 100)), "in");
  EXPECT_TRUE(model->GetText(16, 1).is_empty());
  EXPECT_TRUE(model->GetText(-1, 1).is_empty());
  // "Again" starts at char 11 but at text unit 13, after the break. Units 11 and 12 are the break
  // itself and map forward to char 11. Unit 18 is past the end and gives 0, so a result of 0 alone
  // doesn't show that the index was valid.
  struct {
    int text_index, char_index;
  } to_char[] = {{0, 0}, {5, 5}, {6, 6}, {10, 10}, {11, 11}, {12, 11}, {13, 11}, {17, 15}, {18, 0}};
  for (const auto& c : to_char)
    EXPECT_EQ(model->GetCharIndexFromTextIndex(c.text_index), c.char_index) << c.text_index;
  // The way back: chars up to 10 keep their number, and later ones gain the two units of the
  // break, so 15 becomes 17. The end flag makes no difference for these one-unit chars. Char 16 is
  // past the end and gives 0.
  struct {
    int char_index, end, text_index;
  } to_text[] = {{0, 0, 0},   {4, 0, 4},   {5, 0, 5},   {6, 0, 6}, {11, 0, 13},
                 {11, 1, 13}, {12, 1, 13}, {15, 0, 17}, {16, 0, 0}};
  for (const auto& c : to_text)
    EXPECT_EQ(model->GetTextIndexFromCharIndex(c.char_index, c.end), c.text_index)
        << c.char_index << "/" << c.end;
}

TEST_F(text_page_test, ligature_entries_map_by_their_units) {
  // Code 1 becomes the fi ligature, one char that the model's text spells as two units.
  font->unicode[1] = 0xFB01;
  auto model = build({text("a", 10, 700), text(std::string("\x01x", 2), 10, 680)});
  EXPECT_EQ(narrow(model->GetAllText()), "a\r\nfix");
  // In "a\r\nfix" the chars start at units 0, 3 and 5. Both units of the ligature belong to char
  // 1, so unit 4 maps to 1 and "x", char 2, is at unit 5.
  EXPECT_EQ(model->GetTextIndexFromCharIndex(2, 0), 5);
  EXPECT_EQ(model->GetCharIndexFromTextIndex(4), 1);
  EXPECT_EQ(model->GetCharIndexFromTextIndex(5), 2);
}

TEST_F(text_page_test, duplicate_runs_drop_only_after_two_kept) {
  auto model = build({text("Hello", 10, 700), text("Hello", 10, 700)});
  // The second "Hello" lies exactly on the first but stays, as only one run had been kept when it
  // came.
  EXPECT_EQ(model->CountRuns(), 2);
  model.reset();
  new_page();
  auto three = build({text("Hello", 10, 700), text("World", 10, 680), text("World", 10, 680)});
  // Here two runs are already kept when the repeated "World" arrives, so it is dropped.
  EXPECT_EQ(three->CountRuns(), 2);
  EXPECT_EQ(narrow(three->GetAllText()), "Hello\r\nWorld");
}

TEST_F(text_page_test, objects_off_the_page_are_not_runs) {
  new_page(200, 200);
  auto model = build({text("Hello", 10, 100), text("Gone", 500, 100), text("World", 10, 80)});
  // "Gone" starts at x 500 on a page 200 wide and takes no char numbers either.
  EXPECT_EQ(model->CountRuns(), 2);
  EXPECT_EQ(narrow(model->GetAllText()), "Hello\r\nWorld");
}

TEST_F(text_page_test, selection_rectangle_across_two_lines) {
  auto model = build({text("Hello", 10, 700), text("World", 10, 680)});
  vl_array<CRF_TextRange> ranges;
  // From the middle of "Hello" down to the middle of "World" (rect given reversed).
  ASSERT_TRUE(model->GetRangesInRect(vl_float_rect(27, 17, 705, 682), ranges));
  ASSERT_EQ(ranges.get_size(), 2);
  // A char counts as soon as the rectangle touches it: x from 17 to 27 reaches "e" (15 to 20) and
  // both "l" (20 to 30), so chars 1 to 3. The second line starts at char 5, which makes the same
  // columns 6 to 8.
  EXPECT_EQ(ranges[0].first, 1);
  EXPECT_EQ(ranges[0].last, 3);
  EXPECT_EQ(ranges[1].first, 6);
  EXPECT_EQ(ranges[1].last, 8);
  EXPECT_EQ(narrow(model->GetTextInRect(17, 27, 682, 705)), "ell\r\norl");
  vl_array<vl_float_rect> boxes;
  EXPECT_EQ(model->GetRectsInRect(vl_float_rect(17, 27, 682, 705), boxes), 2);
  // Boxes cover whole chars and aren't clipped to the selection, so 17 to 27 grows to 15 to 30.
  EXPECT_EQ(boxes[0], vl_float_rect(15, 30, 698, 708));
  vl_array<CRF_TextQuad> quads;
  EXPECT_EQ(model->GetQuadsInRect(vl_float_rect(17, 27, 682, 705), quads), 2);
  vl_array<CRF_TextRange> none;
  EXPECT_FALSE(model->GetRangesInRect(vl_float_rect(300, 400, 0, 10), none));
  EXPECT_TRUE(model->GetTextInRect(300, 400, 0, 10).is_empty());
}

TEST_F(text_page_test, boxes_of_char_ranges_skip_generated_spaces) {
  auto model = build({text("Hello", 10, 700), text("World", 50, 700)});
  vl_array<vl_float_rect> boxes;
  EXPECT_EQ(model->GetCharRangeRects(3, 5, boxes), 2);  // "lo", space, "Wo"
  EXPECT_EQ(boxes[0], vl_float_rect(25, 35, 698, 708));
  EXPECT_EQ(boxes[1], vl_float_rect(50, 60, 698, 708));
  // Emptied so that boxes[0] below can only come from the next call.
  boxes.remove_all();
  // Chars 5 and 6 are the generated space and "W"; only "W" has a box.
  EXPECT_EQ(model->GetCharRangeRects(5, 2, boxes), 1);
  EXPECT_EQ(boxes[0], vl_float_rect(50, 55, 698, 708));
  EXPECT_EQ(model->GetCharRangeRects(11, 1, boxes), 0);
  vl_array<vl_float_rect> runs;
  EXPECT_EQ(model->GetRunRects(runs), 2);
  EXPECT_EQ(runs[1], vl_float_rect(50, 75, 698, 708));
  EXPECT_EQ(model->GetCharIndexAtPoint(52, 700), 6);
  // x 42 falls in the gap between the runs. The generated space has a number but no area, so
  // nothing is hit there.
  EXPECT_EQ(model->GetCharIndexAtPoint(42, 700), -1);
  EXPECT_EQ(model->IsCharInForm(6), 0);
}

TEST_F(text_page_test, word_ranges_and_words_at_points) {
  auto model = build({text("send e-mail now", 10, 700), text("data-", 10, 680), text("base x", 10, 660)});
  // The first line holds chars 0 to 14, "data-" 15 to 19 and "base x" 20 to 25. A hyphen inside a
  // line keeps "e-mail" whole, one at a line's end joins "data-" and "base" into 15 to 23, and a
  // space is a range of its own, as at 4.
  struct {
    int index, first, last;
  } cases[] = {{7, 5, 10},   {5, 5, 10},   {4, 4, 4},    {0, 0, 3},
               {14, 12, 14}, {19, 15, 23}, {21, 15, 23}, {25, 25, 25}};
  for (const auto& c : cases) {
    int32_t first = -1, last = -1;
    ASSERT_TRUE(model->GetWordRange(c.index, first, last)) << c.index;
    EXPECT_EQ(first, c.first) << c.index;
    EXPECT_EQ(last, c.last) << c.index;
  }
  int32_t first = 0, last = 0;
  EXPECT_FALSE(model->GetWordRange(model->CountChars(), first, last));
  // Starts at a value that neither call below returns, so the checks show that the offset was
  // written.
  int32_t offset = -2;
  // Char 7 ('m') of "e-mail" at x 45..50.
  EXPECT_EQ(narrow(model->GetWordAtPointWithOffset(46, 702, offset)), "e-mail");
  // The word starts at 32.5, after four chars of 5 and a space of 2.5. The point is 13.5 further
  // on, in the third char, so the offset is 2.
  EXPECT_EQ(offset, 2);
  EXPECT_EQ(narrow(model->GetWordAtPoint(11, 702)), "send");
  EXPECT_TRUE(model->GetWordAtPointWithOffset(400, 400, offset).is_empty());
  // A miss sets the offset to -1 and doesn't leave the old 2 standing.
  EXPECT_EQ(offset, -1);
  vl_array<vl_float_rect> boxes;
  EXPECT_EQ(model->GetWordRectsAtPoint(46, 702, boxes), 1);
  EXPECT_EQ(boxes[0], vl_float_rect(32.5f, 62.5f, 698, 708));  // spaces are 2.5 wide
}

TEST_F(text_page_test, editing_keeps_the_numbering) {
  pdf_pageobject_text* hello = text("Hello", 10, 700);
  pdf_pageobject_text* world = text("World", 10, 680);
  auto model = build({hello, world});
  pdf_pageobject_text* middle = text("Mid", 10, 690);
  add(middle);
  // The model doesn't follow changes to the page by itself, so the object is added to both. The
  // second argument names the object after which the new run goes; an object already in the model
  // is refused.
  EXPECT_TRUE(model->AddTextObject(middle, hello));
  EXPECT_FALSE(model->AddTextObject(middle, nullptr));
  EXPECT_EQ(narrow(model->GetAllText()), "Hello\r\nMid\r\nWorld");
  EXPECT_EQ(model->CountLines(), 3);
  // This takes the run out of the model only; the page keeps the object, and a second removal
  // finds nothing.
  EXPECT_TRUE(model->RemoveTextObject(hello));
  EXPECT_FALSE(model->RemoveTextObject(hello));
  ASSERT_EQ(model->CountRuns(), 2);
  EXPECT_EQ(model->GetRecord(0)->first_char, 0);
  EXPECT_EQ(model->GetRecord(0)->text_offset, 0);
  EXPECT_EQ(model->GetRecord(0)->line, 0);
  // The records behind an edit are renumbered: "Mid" takes chars 0 to 2, so "World" starts at char
  // 3 and, with the two units of the break, at text offset 5.
  EXPECT_EQ(model->GetRecord(1)->first_char, 3);
  EXPECT_EQ(model->GetRecord(1)->text_offset, 5);
  EXPECT_EQ(narrow(model->GetAllText()), "Mid\r\nWorld");
  // The walk follows the page's object order, where the new object is last.
  EXPECT_TRUE(model->Rebuild());
  // A rebuild reads the page afresh and forgets the edits: "Hello" is back, and "Mid" moves from
  // its inserted place to the end.
  EXPECT_EQ(narrow(model->GetAllText()), "Hello\r\nWorld\r\nMid");
}

TEST_F(text_page_test, form_text_is_placed_by_the_form_matrices) {
  pdf_pageobject_text* inner_text = text("In", 0, 0);
  pdf_pageobject_form* inner = form_of({inner_text}, vl_matrix(1, 0, 0, 1, 0, -20));
  pdf_pageobject_form* outer = form_of({text("Form", 0, 0), inner}, vl_matrix(1, 0, 0, 1, 100, 500));
  auto model = build({text("Page", 10, 700), outer});
  // Layout compares the runs' own text spaces, without the form matrices:
  // both form runs start at their origin, so they share a line.
  EXPECT_EQ(narrow(model->GetAllText()), "Page\r\nForm In");
  EXPECT_EQ(model->IsCharInForm(0), 0);
  EXPECT_EQ(model->IsCharInForm(4), 1);
  vl_array<vl_float_rect> boxes;
  // Chars 0 to 3 are "Page", 4 to 7 "Form" and 8 the generated space, so "In" is 9 and 10.
  ASSERT_EQ(model->GetCharRangeRects(9, 2, boxes), 1);
  // Unlike the layout, boxes go through both matrices: the baseline is at 500 - 20 = 480, giving
  // 478 to 488, and x starts at 100.
  EXPECT_EQ(boxes[0], vl_float_rect(100, 110, 478, 488));

  // An appearance form's objects into an empty model, as signature review does.
  CRF_TextPage review(page.get(), 1);
  EXPECT_EQ(review.CountChars(), 0);
  EXPECT_EQ(review.CountLines(), 0);
  // Returns the number of runs added, counting those of the nested form.
  EXPECT_EQ(review.AddFormObjects(outer->form, outer->matrix), 2);
  EXPECT_EQ(narrow(review.GetAllText()), "Form In");
  // Objects already in the model aren't added twice.
  EXPECT_EQ(review.AddFormObjects(outer->form, outer->matrix), 0);
  EXPECT_EQ(review.RemoveTextObject(inner_text), true);
  // Only the run removed just before is missing, so one is added, and the text is whole again.
  EXPECT_EQ(review.AddFormText(outer, nullptr), 1);
  EXPECT_EQ(narrow(review.GetAllText()), "Form In");
}

}  // namespace
