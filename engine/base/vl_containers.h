// All engine containers in one include.
#pragma once

#include "engine/base/vl_basic_array.h"
#include "engine/base/vl_binary_buf.h"
#include "engine/base/vl_compact_string_map.h"
#include "engine/base/vl_map_ptr_to_ptr.h"
#include "engine/base/vl_ptr_list.h"
#include "engine/base/vl_segmented_array.h"
#include "engine/base/vl_sorted_u32_map.h"
#include "engine/base/vl_string_maps.h"
