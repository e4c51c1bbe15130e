// The layer's constants and records are those of the Windows SDK.
#include <gtest/gtest.h>

#include <string>

#include "declarations.h"

namespace {

void expect_same(const std::vector<Declared>& layer, const std::vector<Declared>& platform) {
    ASSERT_EQ(layer.size(), platform.size());
    for (size_t i = 0; i < layer.size(); ++i) {
        EXPECT_EQ(layer[i].value, platform[i].value) << layer[i].name;
    }
}

}  // namespace

TEST(Declarations, ConstantsHaveTheSdksValues) { expect_same(layer_constants(), platform_constants()); }

TEST(Declarations, RecordsHaveTheSdksLayout) { expect_same(layer_records(), platform_records()); }
