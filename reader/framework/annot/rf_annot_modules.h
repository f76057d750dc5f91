// What the annotation modules' handlers share: the availability test the
// page canvas asks before it offers an annotation pointer and key events.
#pragma once

class CRF_Annot;

// False for no annotation; else true only when the reader lets annotations
// be edited, the document is loaded with file status 0 (its "FileStatus"),
// its permissions hold 0x20 (modify annotations) and the annotation is
// neither Invisible (1) nor Hidden (2).
bool RF_SharedCanAnswer(CRF_Annot* annot);
