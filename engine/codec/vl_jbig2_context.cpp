/*
 * Drives the decoding of a JBIG2 stream: it reads a segment header, hands the data to the handler
 * for that type and moves the stream on to the next segment. The sequential loop handles a segment
 * straight after its header, while the random-access path collects the headers first and works
 * through the data afterwards. Results that later segments need stay on their segment and are
 * looked up by number, in the globals context first; immediate regions are drawn into page_image.
 * A page information segment has to precede any region, because it opens the page.
 */
#include "engine/codec/vl_jbig2_context.h"

#include <cstring>

#include "engine/base/vl_memory.h"

namespace {

// Makes room for one more pointer. *items and *capacity change only after the reallocation has
// succeeded, so on false the list is still described correctly. With a step of 8, a full list of 8
// grows to 16.
template <typename T>
bool grow_list(T*** items, int32_t* capacity, int32_t count, int32_t step) {
  if (count < *capacity) return true;
  auto* grown = static_cast<T**>(vl_realloc(*items, static_cast<size_t>(*capacity + step) * sizeof(T*)));
  if (!grown) return false;
  *items = grown;
  *capacity += step;
  return true;
}

}  // namespace

// Deletes exactly exported_count entries, so that count must match the filled part of symbols at
// any time the dictionary may be destroyed.
vl_jbig2_symbol_dict::~vl_jbig2_symbol_dict() {
  for (uint32_t i = 0; i < exported_count; ++i) vl_delete(symbols[i]);
  vl_free(symbols);
  vl_jbig2_free_contexts(generic_contexts);
  vl_jbig2_free_contexts(refinement_contexts);
}

vl_jbig2_pattern_dict::~vl_jbig2_pattern_dict() {
  for (uint32_t i = 0; i < count; ++i) vl_delete(patterns[i]);
  vl_free(patterns);
}

// result is a void pointer, so result_kind has to name its real type for the right destructor to
// run. Resetting both fields makes a second call fall through to default and free nothing.
void vl_jbig2_segment::clear_result() {
  switch (result_kind) {
    case VL_JBIG2_RESULT_BITMAP: vl_delete(static_cast<vl_jbig2_image*>(result)); break;
    case VL_JBIG2_RESULT_SYMBOL_DICT: vl_delete(static_cast<vl_jbig2_symbol_dict*>(result)); break;
    case VL_JBIG2_RESULT_PATTERN_DICT: vl_delete(static_cast<vl_jbig2_pattern_dict*>(result)); break;
    case VL_JBIG2_RESULT_HUFFMAN_TABLE: vl_delete(static_cast<vl_jbig2_huffman_table*>(result)); break;
    default: break;
  }
  result = nullptr;
  result_kind = VL_JBIG2_RESULT_NONE;
}

vl_jbig2_segment::~vl_jbig2_segment() {
  vl_free(referred);
  clear_result();
}

// Builds the context without parsing anything. A failed allocation does not stop construction but
// clears ok_, so test ok() before parsing.
vl_jbig2_context::vl_jbig2_context(const uint8_t* global_data, uint32_t global_size, const uint8_t* data,
                                   uint32_t size) {
  if (global_data && global_size) {
    // The globals get a context of their own, made with null globals, so the nesting ends after
    // one level.
    globals = vl_new<vl_jbig2_context>(nullptr, 0u, global_data, global_size);
    if (!globals || !globals->ok()) ok_ = false;
  }
  stream = vl_new<vl_jbig2_stream>(data, size);
  segments = static_cast<vl_jbig2_segment**>(vl_alloc(8 * sizeof(vl_jbig2_segment*)));
  pages = static_cast<vl_jbig2_page_info**>(vl_alloc(sizeof(vl_jbig2_page_info*)));
  // A capacity of 0 goes with a null array, which keeps the bookkeeping true when an allocation
  // failed.
  segment_capacity = segments ? 8 : 0;
  page_capacity = pages ? 1 : 0;
  if (!stream || !segments || !pages) ok_ = false;
}

vl_jbig2_context::~vl_jbig2_context() {
  vl_delete(globals);
  for (int32_t i = 0; i < page_count; ++i) vl_delete(pages[i]);
  vl_free(pages);
  vl_delete(page_image);
  vl_delete(stream);
  for (int32_t i = 0; i < segment_count; ++i) vl_delete(segments[i]);
  vl_free(segments);
}

// Takes ownership only when it returns true; on false the caller still has to delete the segment.
bool vl_jbig2_context::append_segment(vl_jbig2_segment* segment) {
  if (!grow_list(&segments, &segment_capacity, segment_count, 8)) return false;
  segments[segment_count++] = segment;
  return true;
}

bool vl_jbig2_context::append_page(vl_jbig2_page_info* page) {
  if (!grow_list(&pages, &page_capacity, page_count, 8)) return false;
  pages[page_count++] = page;
  return true;
}

// The new image is made before the old one is deleted, so a failure keeps the current page.
// Setting external_page stops decode_page_info from replacing the bitmap and place_region from
// growing it.
bool vl_jbig2_context::set_external_page(int32_t width, int32_t height, int32_t stride, uint8_t* buffer) {
  vl_jbig2_image* image = vl_jbig2_image::create_external(width, height, stride, buffer);
  if (!image) return false;
  vl_delete(page_image);
  page_image = image;
  external_page = 1;
  return true;
}

// Reads one header and leaves the stream at the first byte after it. On an error the segment may
// be half filled; the callers then delete it.
int32_t vl_jbig2_context::parse_segment_header(vl_jbig2_segment* segment) {
  vl_jbig2_stream* s = stream;
  uint8_t byte = 0;
  if (!s->read_u32(&segment->number) || !s->read_u8(&segment->flags)) return VL_JBIG2_ERR_TRUNCATED;
  if (s->bytes_left() < 1) return VL_JBIG2_ERR_TRUNCATED;
  byte = s->data[s->byte_pos];
  uint32_t count = 0;
  // The top three bits hold a short count: 0x40 gives 2 referred segments. The value 7 marks the
  // long form, where the count is the low 29 bits of a four-byte field that starts at this same
  // byte, which is why the byte was only peeked at.
  if ((byte >> 5) != 7) {
    count = byte >> 5;
    ++s->byte_pos;
  } else {
    uint32_t field = 0;
    if (!s->read_u32(&field)) return VL_JBIG2_ERR_TRUNCATED;
    count = field & 0x1FFFFFFF;
    if (count > 64) return VL_JBIG2_ERR_LIMIT;
    // One retention bit for each referred segment plus one for this segment, rounded up to bytes:
    // a count of 7 takes 1 byte, a count of 8 takes 2.
    const uint32_t retention_bytes = (count + 1 + 7) / 8;
    if (s->bytes_left() < retention_bytes) return VL_JBIG2_ERR_TRUNCATED;
    s->byte_pos += retention_bytes;
  }
  segment->referred_count = static_cast<int32_t>(count);
  if (count) {
    segment->referred = static_cast<uint32_t*>(vl_alloc_array(count, sizeof(uint32_t)));
    if (!segment->referred) return VL_JBIG2_ERR_FAILED;
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t number = 0;
    // The width of a reference depends on this segment's own number: segment 256 uses one byte for
    // each, segment 257 two, segment 65537 four.
    if (segment->number <= 256) {
      uint8_t v = 0;
      if (!s->read_u8(&v)) return VL_JBIG2_ERR_TRUNCATED;
      number = v;
    } else if (segment->number <= 65536) {
      uint16_t v = 0;
      if (!s->read_u16(&v)) return VL_JBIG2_ERR_TRUNCATED;
      number = v;
    } else if (!s->read_u32(&number)) {
      return VL_JBIG2_ERR_TRUNCATED;
    }
    // References must point to lower numbers, so a segment can refer neither to itself nor in a
    // circle.
    if (number >= segment->number) return VL_JBIG2_ERR_TRUNCATED;
    segment->referred[i] = number;
  }
  if (segment->flags & 0x40) {
    if (!s->read_u32(&segment->page_association)) return VL_JBIG2_ERR_TRUNCATED;
  } else {
    uint8_t v = 0;
    if (!s->read_u8(&v)) return VL_JBIG2_ERR_TRUNCATED;
    segment->page_association = v;
  }
  uint32_t length = 0;
  if (!s->read_u32(&length)) return VL_JBIG2_ERR_TRUNCATED;
  // A length of 0xFFFFFFFF becomes -1 here, the value the parse loops test for an unknown length.
  segment->data_length = static_cast<int32_t>(length);
  segment->data_start = s->byte_pos;
  segment->state = 1;
  return VL_JBIG2_OK;
}

// Handles segments whose data follow their header directly. Returns END_OF_FILE only when the
// stream is already used up on entry; an end-of-page or end-of-file segment met in the loop stops
// it with OK.
int32_t vl_jbig2_context::parse_sequential() {
  if (stream->byte_pos == stream->size) return VL_JBIG2_END_OF_FILE;
  // The shortest header takes 11 bytes: number 4, flags 1, count 1, page 1 and length 4. A shorter
  // remainder is ignored and not treated as an error.
  if (stream->bytes_left() < 11) return VL_JBIG2_OK;
  do {
    auto* segment = vl_new<vl_jbig2_segment>();
    if (!segment) return VL_JBIG2_ERR_FAILED;
    int32_t rc = parse_segment_header(segment);
    if (rc != VL_JBIG2_OK) {
      vl_delete(segment);
      return rc;
    }
    const uint32_t after_header = stream->byte_pos;
    // The segment is processed before it joins the list, so a failed one can be deleted here and
    // is not found by later lookups.
    rc = process_segment(segment);
    if (rc == VL_JBIG2_END_OF_PAGE || rc == VL_JBIG2_END_OF_FILE) {
      vl_delete(segment);
      return VL_JBIG2_OK;
    }
    if (rc != VL_JBIG2_OK) {
      vl_delete(segment);
      return rc;
    }
    const int32_t length = segment->data_length;
    if (!append_segment(segment)) {
      vl_delete(segment);
      return VL_JBIG2_ERR_FAILED;
    }
    if (length == -1) {
      stream->skip(4);  // the row count closing a region of unknown length
    } else {
      // The length is taken as unsigned: the parse only ever moves forward.
      stream->byte_pos = after_header;
      // A handler may stop in the middle of a byte or short of its data's end; seeking from
      // after_header makes the next header independent of how much it read.
      stream->bit_pos = 0;
      stream->skip(static_cast<uint32_t>(length));
    }
  } while (stream->bytes_left() > 10);
  return VL_JBIG2_OK;
}

int32_t vl_jbig2_context::parse_file_header() {
  static const uint8_t kId[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
  if (stream->bytes_left() < 8) return VL_JBIG2_ERR_TRUNCATED;
  if (std::memcmp(stream->data + stream->byte_pos, kId, 8) != 0) return VL_JBIG2_ERR_HEADER;
  stream->byte_pos += 8;
  uint8_t flags = 0;
  if (!stream->read_u8(&flags)) return VL_JBIG2_ERR_TRUNCATED;
  // When bit 1 is clear, a four-byte page count follows the flags.
  if (!(flags & 2)) {
    uint32_t page_total = 0;
    if (!stream->read_u32(&page_total)) return VL_JBIG2_ERR_TRUNCATED;
    // Sizes the page list in advance. This is limited to an empty list because the old array is
    // freed without copying its entries, and to counts below 65536 to bound the allocation. If the
    // allocation fails, the old array stays in use.
    if (page_total && page_count == 0 && page_total < 0x10000) {
      auto* fresh = static_cast<vl_jbig2_page_info**>(vl_alloc_array(page_total, sizeof(vl_jbig2_page_info*)));
      if (fresh) {
        vl_free(pages);
        pages = fresh;
        page_capacity = static_cast<int32_t>(page_total);
      }
    }
  }
  if (flags & 1) {
    organisation = 1;
    return parse_sequential();
  }
  organisation = 2;
  return parse_random_access();
}

// Collects the headers up to an end-of-file segment, which is not stored, and then processes the
// data blocks, which lie in the same order as the headers.
int32_t vl_jbig2_context::parse_random_access() {
  while (stream->bytes_left() > 11) {
    auto* segment = vl_new<vl_jbig2_segment>();
    if (!segment) return VL_JBIG2_ERR_FAILED;
    const int32_t rc = parse_segment_header(segment);
    if (rc != VL_JBIG2_OK) {
      vl_delete(segment);
      return rc;
    }
    if (segment->type() == 51) {
      vl_delete(segment);
      break;
    }
    if (!append_segment(segment)) {
      vl_delete(segment);
      return VL_JBIG2_ERR_FAILED;
    }
  }
  next_index = 0;
  return process_pending();
}

// The segments already belong to the list here, so an error returns without deleting the current
// one.
int32_t vl_jbig2_context::process_pending() {
  for (; next_index < segment_count; ++next_index) {
    vl_jbig2_segment* segment = segments[next_index];
    const uint32_t start = stream->byte_pos;
    segment->data_start = start;  // the data follow every header here
    const int32_t rc = process_segment(segment);
    if (rc == VL_JBIG2_END_OF_PAGE || rc == VL_JBIG2_END_OF_FILE) return VL_JBIG2_OK;
    if (rc != VL_JBIG2_OK) return rc;
    if (segment->data_length != -1) {
      // The next block is found from this block's start: start 100 and length 40 put it at 140,
      // wherever the handler stopped.
      stream->byte_pos = start;
      stream->bit_pos = 0;
      stream->skip(static_cast<uint32_t>(segment->data_length));
    }
  }
  return VL_JBIG2_OK;
}

int32_t vl_jbig2_context::process_segment(vl_jbig2_segment* segment) {
  const uint8_t type = segment->type();
  const bool region = type == 4 || type == 6 || type == 7 || type == 20 || type == 22 || type == 23 ||
                      type == 36 || type == 38 || type == 39 || type == 40 || type == 42 || type == 43;
  // Intermediate regions are refused without an open page as well, although they are not drawn.
  if (region && !page_open) return VL_JBIG2_ERR_FAILED;
  switch (type) {
    case 0: return decode_symbol_dict(segment);
    case 4: case 6: case 7: return decode_text_region(segment);
    case 16: return decode_pattern_dict(segment);
    case 20: case 22: case 23: return decode_halftone_region(segment);
    case 36: case 38: case 39: return decode_generic_region(segment);
    case 40: case 42: case 43: return decode_refinement_region(segment);
    case 48: return decode_page_info(segment);
    case 49: page_open = 0; return VL_JBIG2_END_OF_PAGE;
    case 50: case 52: case 62:
      if (segment->data_length != -1) stream->skip(static_cast<uint32_t>(segment->data_length));
      return VL_JBIG2_OK;
    case 51: return VL_JBIG2_END_OF_FILE;
    case 53: return decode_tables(segment);
    // Unknown types count as success, and the parse loop steps over their data by the header's
    // length.
    default: return VL_JBIG2_OK;
  }
}

// Reads the page's properties, prepares the bitmap unless the caller supplied one, and opens the
// page as the last step, after everything that can fail.
int32_t vl_jbig2_context::decode_page_info(vl_jbig2_segment* segment) {
  auto* page = vl_new<vl_jbig2_page_info>();
  if (!page) return VL_JBIG2_ERR_FAILED;
  uint16_t striping = 0;
  vl_jbig2_stream* s = stream;
  if (!s->read_u32(&page->width) || !s->read_u32(&page->height) || !s->read_u32(&page->x_resolution) ||
      !s->read_u32(&page->y_resolution) || !s->read_u8(&page->flags) || !s->read_u16(&striping)) {
    vl_delete(page);
    return VL_JBIG2_ERR_TRUNCATED;
  }
  // The top bit is the striped flag and the other 15 the largest stripe: 0x8010 means striped with
  // at most 16 rows.
  page->striped = (striping >> 15) & 1;
  page->max_stripe_size = striping & 0x7FFF;
  // An unknown height needs a page that can grow, so it is treated as striped and starts one
  // stripe high.
  if (page->height == 0xFFFFFFFFu) page->striped = 1;
  if (!external_page) {
    vl_delete(page_image);
    page_image = nullptr;
    const int64_t height = page->height == 0xFFFFFFFFu ? int64_t{page->max_stripe_size} : int64_t{page->height};
    // Refused before any allocation when the page would pass the image limit.
    if (!vl_jbig2_image::size_allowed(page->width, height)) {
      vl_delete(page);
      return VL_JBIG2_ERR_FAILED;
    }
    page_image = vl_jbig2_image::create(static_cast<int32_t>(page->width), static_cast<int32_t>(height), false);
    if (!page_image) {
      vl_delete(page);
      return VL_JBIG2_ERR_FAILED;
    }
  }
  // This also fills a bitmap supplied by the caller, with the page's default pixel.
  if (page_image && page_image->buffer) page_image->fill(page->default_pixel());
  if (!append_page(page)) {
    vl_delete(page);
    return VL_JBIG2_ERR_FAILED;
  }
  page_open = 1;
  return VL_JBIG2_OK;
}

int32_t vl_jbig2_context::decode_tables(vl_jbig2_segment* segment) {
  auto* table = vl_new<vl_jbig2_huffman_table>();
  if (!table) return VL_JBIG2_ERR_FAILED;
  if (!table->parse_table_segment(stream)) {
    vl_delete(table);
    return VL_JBIG2_ERR_FAILED;
  }
  segment->result_kind = VL_JBIG2_RESULT_HUFFMAN_TABLE;
  segment->result = table;
  stream->align();
  return VL_JBIG2_OK;
}

// The globals are searched first, so a global segment hides a local one with the same number;
// within a list the earliest match wins.
vl_jbig2_segment* vl_jbig2_context::find_segment(uint32_t number) const {
  if (globals) {
    if (vl_jbig2_segment* found = globals->find_segment(number)) return found;
  }
  for (int32_t i = 0; i < segment_count; ++i)
    if (segments[i]->number == number) return segments[i];
  return nullptr;
}

// Finds the n-th table, counted from 0, in the order of the references. Other types and numbers
// not found take no place: for dictionary 3, table 5 and table 6, n = 1 gives segment 6.
vl_jbig2_segment* vl_jbig2_context::find_referred_table(const vl_jbig2_segment* segment, int32_t n) const {
  int32_t seen = 0;
  for (int32_t i = 0; i < segment->referred_count; ++i) {
    vl_jbig2_segment* found = find_segment(segment->referred[i]);
    if (found && found->type() == 53) {
      if (seen == n) return found;
      ++seen;
    }
  }
  return nullptr;
}

// Reads 17 bytes. The unsigned fields are stored as signed, so an x of 0xFFFFFFF8 becomes -8 and a
// width above 0x7FFFFFFF turns negative.
int32_t vl_jbig2_context::parse_region_info(vl_jbig2_region_info* info) {
  uint32_t w = 0, h = 0, x = 0, y = 0;
  if (!stream->read_u32(&w) || !stream->read_u32(&h) || !stream->read_u32(&x) || !stream->read_u32(&y) ||
      !stream->read_u8(&info->flags))
    return VL_JBIG2_ERR_TRUNCATED;
  info->width = static_cast<int32_t>(w);
  info->height = static_cast<int32_t>(h);
  info->x = static_cast<int32_t>(x);
  info->y = static_cast<int32_t>(y);
  return VL_JBIG2_OK;
}

// Takes over region on every path: it is either kept by the segment or deleted here, so callers
// must not use it afterwards unless they fetch it from the segment.
int32_t vl_jbig2_context::place_region(vl_jbig2_segment* segment, const vl_jbig2_region_info& info,
                                       vl_jbig2_image* region) {
  if (vl_jbig2_is_intermediate_region(segment->type())) {
    segment->result_kind = VL_JBIG2_RESULT_BITMAP;
    segment->result = region;
    return VL_JBIG2_OK;
  }
  if (info.op() > 4) {  // reserved operators: nothing defined to do
    vl_delete(region);
    return VL_JBIG2_ERR_FAILED;
  }
  if (!external_page && page_count > 0 && pages[page_count - 1]->striped && page_image) {
    // Computed in 64 bits so that y plus height cannot overflow. A region at y = 100 with 64 rows
    // needs 164 rows, so a page of 128 is grown to 164, with the page's default pixel passed for
    // the new rows.
    const int64_t bottom = int64_t{info.y} + (region ? region->height : 0);
    if (bottom > page_image->height) {
      if (!page_image->grow_height(bottom, pages[page_count - 1]->default_pixel())) {
        vl_delete(region);
        return VL_JBIG2_ERR_FAILED;
      }
    }
  }
  // A missing region or buffer draws nothing and still counts as success.
  if (page_image && page_image->buffer && region && region->buffer)
    region->compose_to(page_image, info.x, info.y, info.op());
  vl_delete(region);
  segment->result_kind = VL_JBIG2_RESULT_NONE;
  segment->result = nullptr;
  return VL_JBIG2_OK;
}
