// The "Delete" context menu that the annotation handlers open on a right
// press (text markup, free text, ink, line and arrow).
#pragma once

class CRF_Annot;
class CRF_PageView;

// Selects the annotation unless it is selected, runs a CMW_Menu
// ("FrameMenu") with the one action "Delete" at the cursor and, when that
// is chosen, removes the annotation from its page under its document's
// lock: listeners told before (NotifyAnnotWillDelete), the removal, the
// document marked modified, listeners told after with the subtype
// (NotifyAnnotDeleted), the view repainted. The annotation's own document is
// used, not the reader's current one, and an annotation (or document) that
// went away while the menu ran is left alone. Always true (handled).
bool CMW_RunAnnotDeleteMenu(CRF_PageView* pageView, CRF_Annot* annot);
