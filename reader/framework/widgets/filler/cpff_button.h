// The button fillers: the shared base (hover and pressed flags, push
// highlighting), the check box, the radio button and the push button. A
// completed click or keyboard activation reports "fieldClicked" with the
// field's full name.
#pragma once

#include "reader/framework/widgets/filler/cpff_formfield.h"

class CPDW_CheckedButton;

class CPFF_Button : public CPFF_FormField {
 public:
  using CPFF_FormField::CPFF_FormField;
  bool OnLeftButtonDown(CRF_PageView* pageView, CRF_Widget* widget, uint32_t modifiers, int x, int y) override;
  bool OnMouseMove(CRF_PageView* pageView, CRF_Widget* widget, uint32_t modifiers, int x, int y) override;
  void OnMouseEnter(CRF_PageView* pageView, CRF_Widget* widget, uint32_t modifiers) override;
  void OnMouseExit(CRF_PageView* pageView, CRF_Widget* widget, uint32_t modifiers) override;
  void Draw(CRF_PageView* pageView, CRF_Widget* widget, vl_render_device* device, const vl_matrix* matrix) override;
  void DrawInactive(CRF_PageView* pageView, CRF_Widget* widget, vl_render_device* device,
                    const vl_matrix* matrix) override;
  bool IsHovered() const { return hover != 0; }
  bool IsPressed() const { return pressed != 0; }

 protected:
  // The appearance mode push highlighting shows: 0 normal, 1 rollover, 2 down.
  int AppearanceMode();
  // A key that does not activate the button: the window's character
  // handler while editing.
  bool PassChar(uint32_t ch, uint32_t modifiers);
  // The mouse-up script of a key activation (posted); false when it reset
  // the window or the widget went away.
  bool RunActivation(CRF_PageView* pageView, uint32_t modifiers);
  int hover = 0;
  int pressed = 0;
};

class CPFF_CheckBox : public CPFF_Button {
 public:
  using CPFF_Button::CPFF_Button;
  bool OnLeftButtonUp(CRF_PageView* pageView, CRF_Widget* widget, uint32_t modifiers, int x, int y) override;
  bool OnKeyDown(CRF_Widget* widget, uint32_t key, uint32_t modifiers) override;
  bool OnChar(CRF_Widget* widget, uint32_t ch, uint32_t modifiers) override;
  bool IsValueChanged(CRF_PageView* pageView) override;
  void SaveValue(CRF_PageView* pageView) override;
  CPDW_Wnd* CreateWindow(const PDW_CreateParam& param, CRF_PageView* pageView) override;

 protected:
  CPDW_CheckedButton* CheckedWindow(CRF_PageView* pageView, bool create);
  // Commits the window's state; a refused commit puts the window's flag
  // back to the control's state.
  bool CommitChecked(CRF_PageView* pageView, uint32_t modifiers);
};

class CPFF_RadioButton : public CPFF_CheckBox {
 public:
  using CPFF_CheckBox::CPFF_CheckBox;
  bool OnLeftButtonUp(CRF_PageView* pageView, CRF_Widget* widget, uint32_t modifiers, int x, int y) override;
  bool OnRightButtonUp(CRF_PageView* pageView, CRF_Widget* widget, uint32_t modifiers, int x, int y) override;
  bool OnChar(CRF_Widget* widget, uint32_t ch, uint32_t modifiers) override;
  CPDW_Wnd* CreateWindow(const PDW_CreateParam& param, CRF_PageView* pageView) override;
};

// The radio button's "Clear" menu command.
inline constexpr int32_t PFF_CMD_CLEAR_RADIO = 32760;

class CPFF_PushButton : public CPFF_Button {
 public:
  using CPFF_Button::CPFF_Button;
  bool OnLeftButtonDown(CRF_PageView* pageView, CRF_Widget* widget, uint32_t modifiers, int x, int y) override;
  bool OnLeftButtonUp(CRF_PageView* pageView, CRF_Widget* widget, uint32_t modifiers, int x, int y) override;
  bool OnChar(CRF_Widget* widget, uint32_t ch, uint32_t modifiers) override;
  CPDW_Wnd* CreateWindow(const PDW_CreateParam& param, CRF_PageView* pageView) override;
};
