/*
 * Converts file names between the PDF path form and the Windows form, and picks the name out of a
 * file specification. pdf_filespec_get_path reads the raw text and passes it through
 * pdf_decode_file_path, except for URLs; pdf_encode_file_path goes the other way. Both rewrite the
 * leading drive or root themselves and leave the other separators to one shared replacement loop.
 */
#include "engine/pdf/pdf_filespec_path.h"

#include "engine/pdf/pdf_object.h"

namespace {

vl_widestring local_text(const pdf_object* object) {
  return vl_widestring::from_local_bytestring(pdf_object::get_string(object));
}

vl_widestring replaced(vl_widestring_view text, bool to_slash) {
  vl_widestring result(text);
  // A copy whose length differs from its source counts as failed and gives an empty result,
  // because the loop below indexes by the source length.
  if (result.get_length() != text.get_length()) return {};
  char16_t* units = result.get_buffer(result.get_length());
  if (!units) return {};
  for (int32_t i = 0; i < text.get_length(); ++i) {
    char16_t unit = units[i];
    // A colon turns into a slash only in this direction. Each replacement is one unit for one, so
    // the length stays the same.
    if (to_slash ? (unit == u'\\' || unit == u':') : unit == u'/') units[i] = to_slash ? u'/' : u'\\';
  }
  (void)result.release_buffer(text.get_length());
  return result;
}

vl_widestring_view from(const vl_widestring& text, int32_t index) {
  return vl_widestring_view(text.c_str() + index, text.get_length() - index);
}

}  // namespace

vl_widestring pdf_file_path_to_backslash(vl_widestring_view text) { return replaced(text, false); }

vl_widestring pdf_file_path_to_slash(vl_widestring_view text) { return replaced(text, true); }

vl_widestring pdf_decode_file_path(const vl_widestring& path) {
  int32_t length = path.get_length();
  if (length <= 1) return {};
  if (path.at(0) != u'/') return pdf_file_path_to_backslash(path.view());
  // "//dir/f" drops one slash and becomes "\dir\f", a path from the root without a drive.
  if (path.at(1) == u'/') return pdf_file_path_to_backslash(from(path, 1));
  // A first component of one character is taken as a drive: "/D/dir/f.pdf" gives "D:" plus
  // "\dir\f.pdf".
  if (path.at(2) == u'/') {
    char16_t drive[2] = {path.at(1), u':'};
    vl_widestring result(vl_widestring_view(drive, 2));
    result += pdf_file_path_to_backslash(from(path, 2)).view();
    return result;
  }
  // A longer first component is taken as a server, so "/srv/f" becomes "\\srv\f".
  vl_widestring result(vl_widestring_view(u"\\"));
  result += pdf_file_path_to_backslash(path.view()).view();
  return result;
}

vl_widestring pdf_encode_file_path(const vl_widestring& path) {
  int32_t length = path.get_length();
  if (length <= 1) return {};
  if (path.at(1) == u':') {
    char16_t drive[2] = {u'/', path.at(0)};
    vl_widestring result(vl_widestring_view(drive, 2));
    // "D:f.pdf" has no separator after the drive, so one is added: "/D/f.pdf".
    if (path.at(2) != u'\\') result += vl_widestring_view(u"/");
    result += pdf_file_path_to_slash(from(path, 2)).view();
    return result;
  }
  if (path.at(0) == u'\\' && path.at(1) == u'\\') return pdf_file_path_to_slash(from(path, 1));
  if (path.at(0) == u'\\') {
    vl_widestring result(vl_widestring_view(u"/"));
    result += pdf_file_path_to_slash(path.view()).view();
    return result;
  }
  return pdf_file_path_to_slash(path.view());
}

bool pdf_filespec_get_path(const pdf_object* filespec, vl_widestring& path) {
  path = vl_widestring();
  if (!filespec) return false;
  if (pdf_object_dictionary* dict = pdf_as_dictionary(pdf_object::get_direct(filespec))) {
    path = pdf_object::get_unicode_text(pdf_object_dictionary::get_element_value(dict, "UF"));
    if (path.is_empty()) path = local_text(pdf_object_dictionary::get_element_value(dict, "F"));
    // A URL is returned as written, even when empty, since decoding would turn its slashes into
    // backslashes.
    if (pdf_object_dictionary::get_string(dict, "FS").equal("URL")) return true;
    if (path.is_empty()) {
      static const char* const k_platforms[3] = {"DOS", "Mac", "Unix"};
      bool present = false;
      // The first key present decides, even if its value is empty.
      for (const char* key : k_platforms) {
        if (pdf_object_dictionary::key_exist(dict, key)) {
          path = local_text(pdf_object_dictionary::get_element_value(dict, key));
          present = true;
          break;
        }
      }
      if (!present) return false;
    }
  } else {
    path = local_text(filespec);
  }
  path = pdf_decode_file_path(path);
  return true;
}
