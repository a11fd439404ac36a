// The in-memory settings store and the memory gate of the simulated platform.

#include <gtest/gtest.h>

#include <array>

#include "support/MemoryRegistry.h"

namespace pelk::sim {
namespace {

// One key is taken through its whole life: missing, created by put(), opened for reading, queried,
// refused a write, closed, and then used again while stale. The order matters because each
// expectation depends on the state the previous calls left.
TEST(MemoryRegistryTest, QueryKeepsTheRegistryRules) {
    MemoryRegistry registry;
    RegistryKey key = 0;
    EXPECT_EQ(registry.openKey("Software\\Pelk", key), ERROR_FILE_NOT_FOUND);
    registry.put("Software\\Pelk", "Four", REG_BINARY, {1, 2, 3, 4});
    ASSERT_EQ(registry.openKey("Software\\Pelk", key), ERROR_SUCCESS);

    std::array<std::uint8_t, 4> buffer{};
    // The size argument works both ways: it carries the buffer's capacity in and the value's
    // length out. A capacity of 2 against four stored bytes gives ERROR_MORE_DATA and a size of 4.
    std::uint32_t size = 2;
    EXPECT_EQ(registry.queryValue(key, "Four", nullptr, buffer.data(), size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(buffer[0], 0) << "nothing copied into a buffer that is too small";
    std::uint32_t type = 0;
    size = 4;
    ASSERT_EQ(registry.queryValue(key, "Four", &type, buffer.data(), size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(registry.queryValue(key, "Missing", nullptr, buffer.data(), size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(registry.setValue(key, "Four", REG_BINARY, buffer.data(), 4), ERROR_ACCESS_DENIED)
        << "a key opened for reading cannot be written";
    EXPECT_EQ(registry.closeKey(key), ERROR_SUCCESS);
    EXPECT_EQ(registry.closeKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(registry.queryValue(key, "Four", nullptr, buffer.data(), size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(registry.openKeys(), 0u);
}

TEST(MemoryRegistryTest, WritesAreLoggedAndFaultsRefuse) {
    MemoryRegistry registry;
    RegistryKey key = 0;
    ASSERT_EQ(registry.createKey("K", key), ERROR_SUCCESS);
    const std::array<std::uint8_t, 2> bytes = {7, 0};
    ASSERT_EQ(registry.setValue(key, "A", REG_BINARY, bytes.data(), 2), ERROR_SUCCESS);
    registry.failWrites(ERROR_WRITE_FAULT);
    // The refused write must leave no trace: only "A" is in the write log afterwards and "B" has
    // no value.
    EXPECT_EQ(registry.setValue(key, "B", REG_BINARY, bytes.data(), 2), ERROR_WRITE_FAULT);
    registry.closeKey(key);
    ASSERT_EQ(registry.writes().size(), 1u);
    EXPECT_EQ(registry.writes()[0].name, "A");
    EXPECT_EQ(registry.get("K", "A")->bytes, (std::vector<std::uint8_t>{7, 0}));
    EXPECT_FALSE(registry.get("K", "B").has_value());

    registry.failCreate(ERROR_ACCESS_DENIED);
    registry.failOpen(ERROR_ACCESS_DENIED);
    // "K" already exists here, so the refusals come from the injected faults and not from a
    // missing key.
    EXPECT_EQ(registry.createKey("K", key), ERROR_ACCESS_DENIED);
    EXPECT_EQ(registry.openKey("K", key), ERROR_ACCESS_DENIED);
}

TEST(SimMemoryGate, RefusesTheNthRequestOnForCount) {
    SimMemory memory;
    // Requests are numbered from 1. Starting at 2 with a count of 2 refuses requests 2 and 3, and
    // request 4 is admitted again.
    memory.failFrom(2, 2);
    std::vector<bool> admitted;
    for (int i = 0; i < 5; ++i) admitted.push_back(memory.admit(64));
    EXPECT_EQ(admitted, (std::vector<bool>{true, false, false, true, true}));
    // Numbering continues across failFrom(), so 6 is the next request after the five above. A
    // count of -1 sets no end to the refusals, and refused requests are counted too: 5 + 2 = 7.
    memory.failFrom(6, -1);
    EXPECT_FALSE(memory.admit(1));
    EXPECT_FALSE(memory.admit(1));
    EXPECT_EQ(memory.requests(), 7);
}

}  // namespace
}  // namespace pelk::sim
