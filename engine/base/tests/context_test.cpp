#include "engine/base/vl_global_context.h"

#include <gtest/gtest.h>

TEST(GlobalContext, InitPublishesAndShutdownClears) {
  ASSERT_TRUE(vl_global_context_init());
  ASSERT_NE(g_vl_context, nullptr);
  void* block = vl_alloc(16);
  ASSERT_NE(block, nullptr);
  vl_free(block);
  vl_global_context_shutdown();
  EXPECT_EQ(g_vl_context, nullptr);
}
