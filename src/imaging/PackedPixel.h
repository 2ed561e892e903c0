// Four-channel pixels of the packed resampler and the affine engine: a 24-bit pixel loads
// exactly its three bytes (the fourth channel reads 0xFF) and stores exactly three bytes, so
// no kernel touches a byte past a row's last pixel.
#pragma once

#include <cstring>

#include <win32/types.h>

namespace imgpx {

struct Px {
    unsigned c[4];
};

template <int Bpp>
inline Px Load(const BYTE* p) {
    return {{p[0], p[1], p[2], Bpp == 4 ? (unsigned)p[3] : 0xFFu}};
}

template <int Bpp>
inline void Store(BYTE* p, const Px& v) {
    p[0] = (BYTE)v.c[0];
    p[1] = (BYTE)v.c[1];
    p[2] = (BYTE)v.c[2];
    if (Bpp == 4) p[3] = (BYTE)v.c[3];
}

// The pixel as a little-endian word (24-bit: fourth byte 0xFF).
template <int Bpp>
inline DWORD LoadWord(const BYTE* p) {
    if (Bpp == 4) {
        DWORD v;
        memcpy(&v, p, 4);
        return v;
    }
    return (DWORD)p[0] | (DWORD)p[1] << 8 | (DWORD)p[2] << 16 | 0xFF000000u;
}

inline Px FromWord(DWORD w) { return {{w & 0xFF, (w >> 8) & 0xFF, (w >> 16) & 0xFF, w >> 24}}; }

// a + floor((b - a) * w / 256) for bytes a, b and a weight 0..255.
inline unsigned L(unsigned a, unsigned b, unsigned w) { return (a * (256 - w) + b * w) >> 8; }

inline unsigned WeightByte(DWORD w, int c) { return (w >> (8 * c)) & 0xFF; }

inline Px Lerp(const Px& a, const Px& b, DWORD w) {
    Px r;
    for (int c = 0; c < 4; ++c) r.c[c] = L(a.c[c], b.c[c], WeightByte(w, c));
    return r;
}

}  // namespace imgpx
