// Starts the backend named by KELVANE_BACKEND (ctest runs the same tests
// with headless and with Qt on the offscreen platform).
#include "platform.h"

#include <gtest/gtest.h>

namespace {
int g_argc = 1;
char g_name[] = "platform_tests";
char* g_argv[] = {g_name, nullptr};

class PlatformEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(kelvane_platform_init(&g_argc, g_argv)); }
  void TearDown() override { kelvane_platform_shutdown(); }
};
}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new PlatformEnvironment);
  return RUN_ALL_TESTS();
}
