// An edit the user has under way outside the form's own windows (the
// document frame's rich-text overlay) reaches its field before anything
// reads, prints or saves the document. The frame fills the hook at
// start-up; without it there is never such an edit.
#pragma once

class CRF_Document;
class pdf_formfield;

using RF_PendingEditHook = void (*)(CRF_Document* document, pdf_formfield* field);
void RF_SetPendingEditHook(RF_PendingEditHook hook);
// Commits the edit under way in the document: the one of the field, or of
// any field when null. GUI thread.
void RF_CommitPendingEdit(CRF_Document* document, pdf_formfield* field = nullptr);
