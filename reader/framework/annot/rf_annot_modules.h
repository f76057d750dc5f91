// What the annotation modules' handlers share: the availability test the
// page canvas asks before it offers an annotation pointer and key events.
#pragma once

class CRF_Annot;
class CRF_PageAnnotList;
class vl_widestring;

// False for no annotation; else true only when the reader lets annotations
// be edited, the document is loaded with file status 0 (its "FileStatus"),
// its permissions hold 0x20 (modify annotations) and the annotation is
// neither Invisible (1) nor Hidden (2).
bool RF_SharedCanAnswer(CRF_Annot* annot);

// Adds a file-attachment annotation carrying the file at the page point
// (x, y) of the list's page and answers it; null when the file could not be
// embedded. The file-attachment module installs the operation at start-up,
// so that the attachments panel reaches it without linking the module.
using CFA_AddFileAttachmentFunction = CRF_Annot* (*)(CRF_PageAnnotList* list, const vl_widestring& path, float x,
                                                     float y);
void RF_SetAddFileAttachmentAnnot(CFA_AddFileAttachmentFunction function);
// Whether an operation is installed (the panel disables its button without).
bool RF_HasAddFileAttachmentAnnot();
// The installed operation; null when none is installed.
CRF_Annot* CFA_AddFileAttachmentAnnot(CRF_PageAnnotList* list, const vl_widestring& path, float x, float y);
