// Where the revisions of a PDF file end, found in its bytes.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// The lengths of the file prefixes that are whole revisions, in increasing
// order: each runs up to and including a "%%EOF" marker whose "startxref"
// names a cross-reference section (a table or a stream) inside the prefix,
// and whose section's "Prev" and "XRefStm" lie inside it too. That leaves
// out a linearized file's first-page "%%EOF" (its section goes on to the
// main table at the end), and it does not rely on the "Prev" chain, whose
// hybrid sections may point back into an earlier revision's bytes.
std::vector<size_t> VellumRevisionEnds(std::string_view file);
