// The MD5 a document upload carries ("new_md5"): the digest of exactly the
// bytes the upload sends, read through the document's own file access.
#pragma once

#include <QString>

class vli_stream_reader;

// 32 lower-case hexadecimal digits; empty without a file, for a negative
// size or when a read fails. Content held in memory is digested in place;
// a file is read once, in large blocks.
QString VellumDocumentMd5(vli_stream_reader* file);
