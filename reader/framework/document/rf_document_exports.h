// Document-wide edits and dumps of the reader's export commands, on the
// engine alone: the text dump of every object, the Info dictionary's
// private entries cleared, and an image as a new page.
#pragma once

#include <cstdint>

class pdf_document;
class vl_binary_buf;
class vl_dib;
struct pdf_object;

// One value in the dump's notation (leadingSpace: one space first). A
// stream is written decoded: plain when every byte is ASCII, else as
// ASCIIHex (64 digits a line, ending in ">") before the image filter the
// engine left in place, with its true "Length". False when nothing could
// be written (out of memory).
bool RF_WriteTextPdfValue(const pdf_object* value, bool leadingSpace, vl_binary_buf& out);
// "<n> 0 obj", the value, "endobj".
bool RF_WriteTextPdfObject(const pdf_object* object, uint32_t objnum, vl_binary_buf& out);
// The whole dump: header with the file's version, one block per existing
// object number, a cross-reference table with the true offsets and a
// trailer naming the catalog, so that other readers open it as it is.
bool RF_WriteTextPdf(pdf_document* document, vl_binary_buf& out);

// Removes every Info entry other than "Title", "Author", "Subject",
// "Keywords", "CreationDate" and "Creator"; true when one went.
bool RF_ClearCustomInfoEntries(pdf_document* document);

// The bitmap as a new page at the index (its pixel size in points): a
// one-bit bitmap as a JBIG2 generic region (an image mask without colour
// space when its alpha kind is 1), the 32-bit kinds through the engine's
// image writer, others as JPEG. False when nothing was added or the image
// could not be encoded (the page then stays empty).
bool RF_InsertImagePage(pdf_document* document, int32_t index, const vl_dib* image);

// The generic-region encoder of RF_InsertImagePage (the engine's by default,
// which returns no global data; tests put a double in). Null: the engine's.
using RF_Jbig2Encoder = bool (*)(const uint8_t* rows, int32_t width, int32_t height, int32_t pitch, uint8_t** data,
                                 uint32_t* size, uint8_t** globals, uint32_t* globalsSize);
void RF_SetJbig2Encoder(RF_Jbig2Encoder encoder);
