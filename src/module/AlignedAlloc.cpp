/*
 * Hands out zeroed 64-aligned blocks that remember, in the byte before them, how far to step back
 * to the address free needs.
 */
#include "module/AlignedAlloc.h"

#include <cstdlib>
#include <cstring>

void* AlignedPlace64(void* heapBlock, size_t size) {
    uintptr_t p = reinterpret_cast<uintptr_t>(heapBlock);
    // Adding 64, not 63, leaves room for that byte even when p is already aligned.
    uintptr_t a = (p + 64) & ~uintptr_t(63);
    BYTE* block = reinterpret_cast<BYTE*>(a);
    std::memset(block, 0, size);
    block[-1] = static_cast<BYTE>(a - p);
    return block;
}

void* AlignedAlloc64(UINT size) {
    // size_t arithmetic: a size near 4 GiB cannot wrap into a tiny block.
    void* heapBlock = std::malloc(size_t(size) + 64);
    if (!heapBlock) return nullptr;
    return AlignedPlace64(heapBlock, size);
}

void AlignedFree64(void* block) {
    if (!block) return;
    BYTE* a = static_cast<BYTE*>(block);
    std::free(a - a[-1]);
}
