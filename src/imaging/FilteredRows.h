// Two rows of horizontally filtered source kept between destination rows, so that a source
// row shared by neighbouring destination rows is filtered once. The buffers belong to the
// caller's plan; Reset() before each picture.
#pragma once

#include <cstddef>

#include <win32/types.h>

struct ImgFilteredRows {
    BYTE* buffer[2];
    ptrdiff_t row[2];
    bool valid[2];
    UINT use[2];
    UINT clock;

    void Reset() { valid[0] = valid[1] = false; }

    // The slot holding row `at`, or null.
    BYTE* Find(ptrdiff_t at) {
        for (int s = 0; s < 2; ++s)
            if (valid[s] && row[s] == at) {
                use[s] = ++clock;
                return buffer[s];
            }
        return nullptr;
    }

    // A slot for row `at`, taken from the least recently used one unless that holds `keep`
    // (when keepValid); the caller fills it.
    BYTE* Claim(ptrdiff_t at, ptrdiff_t keep, bool keepValid) {
        int victim = use[0] <= use[1] ? 0 : 1;
        if (keepValid && valid[victim] && row[victim] == keep) victim ^= 1;
        row[victim] = at;
        valid[victim] = true;
        use[victim] = ++clock;
        return buffer[victim];
    }

    // The filtered form of the source row at byte offset `at`, filtered by fill(buffer, at)
    // into a claimed slot unless a slot holds it; the slot of `keep` is not reused.
    template <class Fill>
    const BYTE* Get(ptrdiff_t at, ptrdiff_t keep, bool keepValid, Fill fill) {
        if (const BYTE* have = Find(at)) return have;
        BYTE* out = Claim(at, keep, keepValid);
        fill(out, at);
        return out;
    }
};
