#pragma once
// Shared by the writer's own files only.

#include <cstdint>

// One-call deflate at the default level with the engine's allocator; the
// output room is zlib's own bound. False (nothing returned) on failure; on
// success *out is the caller's to vl_free.
[[nodiscard]] bool pdf_deflate_all(const uint8_t* source, uint32_t size, uint8_t** out, uint32_t* out_size);
