// 64-byte-aligned, zero-filled blocks for frame buffers and records.
#pragma once

#include <win32/types.h>

// Null when the heap cannot supply the block. Release only with AlignedFree64.
void* AlignedAlloc64(UINT size);
void AlignedFree64(void* block);

// The placement rule on its own, for a heap block of at least size + 64 bytes: the
// returned address is 64-aligned, 1 to 64 bytes into the block, with the distance in the
// byte before it and size bytes zeroed.
void* AlignedPlace64(void* heapBlock, size_t size);
