// File specifications and their paths. Paths keep the Windows form that
// the file format and the form export store ("D:\dir\f.pdf"); the PDF form
// is "/D/dir/f.pdf".
#pragma once

#include "engine/base/vl_widestring.h"

struct pdf_object;

// The file name of a file specification (string or dictionary), converted
// to the Windows path form; false when the dictionary names no file.
bool pdf_filespec_get_path(const pdf_object* filespec, vl_widestring& path);
// PDF path form to Windows path form and back.
vl_widestring pdf_decode_file_path(const vl_widestring& path);
vl_widestring pdf_encode_file_path(const vl_widestring& path);
vl_widestring pdf_file_path_to_backslash(vl_widestring_view text);
vl_widestring pdf_file_path_to_slash(vl_widestring_view text);
