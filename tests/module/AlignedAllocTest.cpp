/*
 * Exercises a 64-byte aligned allocator from two sides: first its placement step inside a buffer
 * the test owns, then real blocks through allocation and free. The first side pins the layout
 * around the block for chosen heap offsets. The second checks what a caller sees, over sizes from
 * 0 up.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "module/AlignedAlloc.h"

namespace {

TEST(AlignedAlloc, PlacementRuleOverHeapOffsets) {
    const size_t sizes[] = {0, 1, 64, 1000};
    const size_t offsets[] = {0, 1, 63};
    for (size_t size : sizes) {
        for (size_t offset : offsets) {
            std::vector<BYTE> arena(size + 64 + 128, 0xCD);
            // The outer % 64 turns a step of 64 into 0: an address 16 past a boundary moves 48,
            // one on it stays.
            BYTE* aligned = arena.data() + (64 - reinterpret_cast<uintptr_t>(arena.data()) % 64) % 64;
            BYTE* heap = aligned + offset;
            BYTE* a = static_cast<BYTE*>(AlignedPlace64(heap, size));
            SCOPED_TRACE(testing::Message() << "size " << size << " offset " << offset);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 64, 0u);
            size_t distance = size_t(a - heap);
            EXPECT_GE(distance, 1u);
            EXPECT_LE(distance, 64u);
            // The byte before the block keeps the way back to the heap pointer, and 64 at most
            // fits in it.
            EXPECT_EQ(a[-1], distance);
            if (offset == 0) {
                EXPECT_EQ(distance, 64u);  // an aligned block still moves a whole step
            }
            for (size_t i = 0; i < size; ++i) ASSERT_EQ(a[i], 0) << i;
            EXPECT_EQ(a[size], 0xCD) << "zero fill must stop at the block's size";
        }
    }
}

TEST(AlignedAlloc, AllocatesZeroedAlignedBlocksAndFreesThem) {
    for (UINT size : {0u, 1u, 63u, 64u, 4096u, 1920u * 1080u * 3u / 2u}) {
        BYTE* block = static_cast<BYTE*>(AlignedAlloc64(size));
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
        for (UINT i = 0; i < size; i += 97) ASSERT_EQ(block[i], 0);
        AlignedFree64(block);
    }
    AlignedFree64(nullptr);
}

}  // namespace
