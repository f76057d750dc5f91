// ICC transforms to sRGB, the codec module manager's lifetime and the
// BITMAPINFO builder.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/base/vl_global_context.h"
#include "engine/base/vl_memory.h"
#include "engine/codec/vl_bitmapinfo.h"
#include "engine/codec/vl_codec_module_mgr.h"
#include "engine/codec/vl_icc.h"
#include "engine/codec/vl_png_module.h"
#include "engine/graphics/vl_dib.h"
#include "tests/support/vl_engine_fixture.h"

namespace {

using bytes = std::vector<uint8_t>;

// Takes over the profile and closes it, so callers can pass a freshly created handle and keep only
// the bytes.
bytes save_profile(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  // With a null buffer lcms only reports the size needed; the second call writes the data.
  EXPECT_TRUE(cmsSaveProfileToMem(profile, nullptr, &size));
  bytes data(size);
  EXPECT_TRUE(cmsSaveProfileToMem(profile, data.data(), &size));
  cmsCloseProfile(profile);
  return data;
}

struct transform_deleter {
  void operator()(vl_icc_transform* t) const { vl_icc_destroy_transform(t); }
};
using transform_ptr = std::unique_ptr<vl_icc_transform, transform_deleter>;

// A refused profile gives an empty pointer, which the tests check directly. n is the component
// count the caller expects the profile to have.
transform_ptr make(const bytes& profile, int32_t n) {
  return transform_ptr(vl_icc_create_transform(profile.data(), static_cast<uint32_t>(profile.size()), n));
}

class icc_test : public vl_engine_test {};

TEST_F(icc_test, srgb_profile_maps_colours_to_themselves_and_clamps) {
  const bytes srgb = save_profile(cmsCreate_sRGBProfile());
  auto t = make(srgb, 3);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->output_components, 3);
  EXPECT_EQ(t->lab_input, 0);
  const float colours[][3] = {{0, 0, 0}, {1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.2f, 0.5f, 0.8f}, {0.6f, 0.3f, 0.1f}};
  for (const auto& c : colours) {
    // Starting at -1 makes an output that was not written fail the comparison.
    float out[3] = {-1, -1, -1};
    vl_icc_transform_color(t.get(), c, out);
    for (int i = 0; i < 3; ++i) {
      // Input bytes are truncated (value * 255), outputs are bytes / 255.
      const float want = static_cast<float>(static_cast<int>(c[i] * 255.0f)) / 255.0f;
      // An input of 0.5 becomes byte 127, so 127 / 255 = 0.498 is wanted. One byte step either way
      // is allowed for rounding inside the transform.
      EXPECT_NEAR(out[i], want, 1.0f / 255.0f + 1e-6f) << c[0] << " " << c[1] << " " << c[2];
    }
  }
  // Without clamping, 1.7 would scale to 433, which wraps to 177 as a byte instead of staying at
  // full intensity.
  const float outside[3] = {1.7f, -0.4f, 2.0f};
  float out[3];
  vl_icc_transform_color(t.get(), outside, out);
  EXPECT_NEAR(out[0], 1.0f, 1e-6f);
  EXPECT_NEAR(out[1], 0.0f, 1e-6f);
  EXPECT_NEAR(out[2], 1.0f, 1e-6f);
}

TEST_F(icc_test, colour_space_and_component_rules) {
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  const bytes gray = save_profile(cmsCreateGrayProfile(cmsD50_xyY(), gamma));
  // The curve is still the caller's after the profile is built, so it is freed separately, once
  // the bytes are saved.
  cmsFreeToneCurve(gamma);
  // A gray profile has one channel, so a request for three components is refused and one for a
  // single component works.
  EXPECT_FALSE(make(gray, 3));
  auto g = make(gray, 1);
  ASSERT_TRUE(g);
  const float mid[1] = {0.5f};
  float out[3];
  vl_icc_transform_color(g.get(), mid, out);
  // Gray must come out neutral, meaning three nearly equal channels; the brightness itself is not
  // checked.
  EXPECT_NEAR(out[0], out[1], 2.0f / 255);
  EXPECT_NEAR(out[1], out[2], 2.0f / 255);

  const bytes lab = save_profile(cmsCreateLab4Profile(nullptr));
  EXPECT_FALSE(make(lab, 2));
  auto l = make(lab, 3);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->lab_input, 1);
  const float white[3] = {100.0f, 0.0f, 0.0f};  // doubles, not 0..1
  vl_icc_transform_color(l.get(), white, out);
  for (float v : out) EXPECT_GT(v, 0.97f);
  // These Lab values lie close to the sRGB red primary, so red must be high and green low.
  const float red[3] = {54.0f, 80.0f, 67.0f};
  vl_icc_transform_color(l.get(), red, out);
  EXPECT_GT(out[0], 0.9f);
  EXPECT_LT(out[1], 0.2f);

  const bytes srgb = save_profile(cmsCreate_sRGBProfile());
  EXPECT_FALSE(make(srgb, 0));
  EXPECT_FALSE(make(srgb, -3));
  // The block is longer than the 128-byte ICC header, so it is refused for its content and not for
  // its length.
  const bytes junk(300, 0x42);
  EXPECT_FALSE(make(junk, 3));
  EXPECT_FALSE(vl_icc_create_transform(nullptr, 10, 3));
}

// Uses the plain gtest base because these tests start and shut down the engine context themselves.
class module_test : public ::testing::Test {};

TEST_F(module_test, codec_modules_live_with_the_context) {
  // The hooks come first, so that they are in place when the context starts and the codec modules
  // can be created with it.
  vl_codec_register_hooks();
  ASSERT_TRUE(vl_global_context_init());
  vl_codec_module_mgr* m = vl_codec_modules();
  ASSERT_TRUE(m);
  for (uint8_t* record : m->modules) EXPECT_TRUE(record);
  ASSERT_TRUE(m->icc_cache);
  EXPECT_TRUE(m->png_module);
  // Cached entries are released at teardown (the sanitizer build sees leaks).
  auto* profile = static_cast<vl_icc_cached_profile*>(vl_alloc(sizeof(vl_icc_cached_profile)));
  profile->profile = cmsCreate_sRGBProfile();
  // get_or_insert returns the address of the entry's value, which is then filled in with the
  // record.
  void** slot = m->icc_cache->profiles.get_or_insert("srgb");
  ASSERT_TRUE(slot);
  *slot = profile;
  auto* cached = static_cast<vl_icc_cached_transform*>(vl_alloc(sizeof(vl_icc_cached_transform)));
  cmsHPROFILE in = cmsCreate_sRGBProfile();
  cmsHPROFILE out = cmsCreate_sRGBProfile();
  cached->transform = cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
  // An lcms transform does not need its profiles after creation, so both handles can be closed
  // here.
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  // The transform entry now owns three things: the record, the lcms handle and this buffer.
  // Teardown has to release them all, as nothing below frees them.
  cached->buffer = static_cast<uint8_t*>(vl_alloc(16));
  slot = m->icc_cache->transforms.get_or_insert("srgb->srgb");
  ASSERT_TRUE(slot);
  *slot = cached;
  vl_global_context_shutdown();
  EXPECT_EQ(g_vl_context, nullptr);
  // The hooks are global, so they are reset to keep this test from affecting others.
  vl_get_engine_hooks() = vl_engine_hooks{};
}

TEST_F(module_test, failed_creation_leaks_nothing) {
  vl_codec_register_hooks();
  void* block = std::malloc(sizeof(vl_counting_memory_mgr));
  // The engine allocates through this object, so it cannot come from the engine's own allocator;
  // it is built in malloc memory.
  auto* memory = ::new (block) vl_counting_memory_mgr();
  ASSERT_TRUE(vl_global_context_init_with(memory));
  const long baseline = memory->live_blocks;
  for (long fail = 0; fail < 10; ++fail) {
    memory->fail_after = memory->allocations + fail;
    vl_codec_module_mgr* m = vl_codec_module_mgr_create();
    memory->fail_after = -1;
    // m is not checked first, so destroy must accept whatever a failed creation returns.
    vl_codec_module_mgr_destroy(m);
    EXPECT_EQ(memory->live_blocks, baseline) << fail;
  }
  vl_global_context_shutdown();
  vl_get_engine_hooks() = vl_engine_hooks{};
}

// The top byte is cast before the shift, because shifting a value of 128 or more by 24 would
// overflow int. The bytes F9 FF FF FF read as 0xFFFFFFF9, which is -7 once signed.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

struct dib_deleter {
  void operator()(vl_dib* d) const { vl_delete(d); }
};

TEST_F(icc_test, bitmapinfo_header_and_palettes) {
  struct row {
    int32_t format;
    size_t entries;
  };
  // entries is the palette length: two to the power of the bit depth for palette formats, zero for
  // direct colour.
  for (row r : {row{VL_DIB_ARGB, 0}, row{VL_DIB_RGB, 0}, row{VL_DIB_8BPP_RGB, 256}, row{VL_DIB_1BPP_RGB, 2}}) {
    std::unique_ptr<vl_dib, dib_deleter> dib(vl_new<vl_dib>());
    ASSERT_TRUE(dib->create(13, 7, r.format));
    size_t size = 0;
    uint8_t* info = vl_dib_make_bitmapinfo(dib.get(), &size);
    ASSERT_TRUE(info);
    // The header takes 40 bytes and each palette entry 4, so the sizes are 40, 48 and 1064.
    ASSERT_EQ(size, 40 + r.entries * 4);
    EXPECT_EQ(le32(info), 40u);
    EXPECT_EQ(static_cast<int32_t>(le32(info + 4)), 13);
    // A negative height marks rows stored from top to bottom.
    EXPECT_EQ(static_cast<int32_t>(le32(info + 8)), -7);
    EXPECT_EQ(info[12] | info[13] << 8, 1);
    EXPECT_EQ(info[14] | info[15] << 8, dib->bpp);
    // Zero compression means plain RGB, and a zero colour count means the full palette for the bit
    // depth.
    for (size_t i = 16; i < 40; ++i) EXPECT_EQ(info[i], 0) << i;
    if (r.entries == 2) {
      EXPECT_EQ(le32(info + 40), 0u);
      EXPECT_EQ(le32(info + 44), 0xFFFFFFu);
    }
    if (r.entries == 256) {
      // Without a palette of its own the bitmap gets a gray ramp, so entry 100 is 0x646464.
      EXPECT_EQ(le32(info + 40 + 4 * 100), 100u * 0x010101u);
      // With a palette its entries are copied.
      dib->build_palette();
      dib->palette[100] = 0x11223344;
      vl_free(info);
      info = vl_dib_make_bitmapinfo(dib.get(), &size);
      ASSERT_TRUE(info);
      EXPECT_EQ(le32(info + 40 + 4 * 100), 0x11223344u);
    }
    vl_free(info);
  }
  int deleted = 0;
  {
    // The inner block ends the guard's life, and its callback must then run exactly once.
    vl_gdiplus_graphics_guard guard(&deleted, [](void* g) { ++*static_cast<int*>(g); });
    EXPECT_EQ(guard.get(), &deleted);
  }
  EXPECT_EQ(deleted, 1);
}

}  // namespace

#include "engine/graphics/vl_color_transform.h"

// The bitmap layer reaches ICC transforms only through the hooks this layer
// registers; without them every transform would be silently ignored.
TEST_F(module_test, bitmap_layer_transforms_run_through_registered_hooks) {
  vl_codec_register_hooks();
  ASSERT_TRUE(vl_global_context_init());
  {
    const bytes srgb = save_profile(cmsCreate_sRGBProfile());
    transform_ptr t = make(srgb, 3);
    ASSERT_TRUE(t);
    const vl_icc_transform* effective = vl_effective_transform(t.get());
    ASSERT_EQ(effective, t.get());
    const uint8_t src[6] = {10, 20, 30, 200, 100, 50};
    uint8_t dst[6] = {};
    // The channel order is swapped on the way: 10, 20, 30 comes out as about 30, 20, 10.
    vl_translate_pixels(effective, src, dst, 2);
    // Input in the profile's channel order (R, G, B), output B, G, R.
    for (int p = 0; p < 2; ++p)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(dst[p * 3 + c], src[p * 3 + 2 - c], 1) << p << c;
  }
  vl_global_context_shutdown();
  // After shutdown the answer is null even for a non-null argument. The pointer passed is no
  // transform, so it must not be read through.
  EXPECT_EQ(vl_effective_transform(reinterpret_cast<const vl_icc_transform*>(this)), nullptr);
}
