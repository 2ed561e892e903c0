// The fast-copy library: its copy kernels and its exports, against a direct copy.
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <com/com_ptr.h>
#include <d3d9/memory_device.h>

#include "FastCopy.h"
#include "filter/DxvaCheckLibrary.h"

namespace {

// Fills the outputs before a copy. The expected buffers start with it too, so a byte that should
// stay untouched compares as equal and a stray write shows as a difference.
constexpr BYTE kGuard = 0xCD;

// The generator is seeded by the caller, so a failing case has the same bytes on every run.
std::vector<BYTE> RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<BYTE> bytes(n);
    for (BYTE& b : bytes) b = static_cast<BYTE>(rng());
    return bytes;
}

// I420 from an NV12 picture, one sample at a time; the bytes the copy must not touch keep kGuard.
std::vector<BYTE> DirectI420(const BYTE* y, const BYTE* uv, size_t pitch, int w, int h) {
    // The planes start at 0, luma and luma + luma / 4, whatever the parity of the size. For 3x3
    // that is Y at 0 to 8, U at 9 and V at 11; each chroma plane has one sample, so bytes 10 and
    // 12 keep the guard value.
    const size_t luma = static_cast<size_t>(w) * h;
    std::vector<BYTE> out(luma * 3 / 2, kGuard);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) out[r * static_cast<size_t>(w) + c] = y[r * pitch + c];
    // Rounded down like the row count below, so an odd last column or row contributes luma but no
    // chroma.
    const int cw = w / 2;
    for (int r = 0; r < h / 2; ++r)
        for (int c = 0; c < cw; ++c) {
            // NV12 stores each chroma pair as U then V, so U comes from the even bytes and V from
            // the odd ones.
            out[luma + r * static_cast<size_t>(cw) + c] = uv[r * pitch + 2 * c];
            out[luma + luma / 4 + r * static_cast<size_t>(cw) + c] = uv[r * pitch + 2 * c + 1];
        }
    return out;
}

struct Size {
    int w, h;
};
// Even and odd sizes on both sides of 16, 32 and 64, so that whole vector steps, leftover columns
// and pictures too small for a vector step all occur. 1x1 has no chroma at all.
const Size kSizes[] = {{1, 1}, {2, 2}, {3, 3}, {16, 2}, {17, 5}, {31, 9}, {32, 4}, {33, 7},
                       {64, 64}, {65, 17}, {100, 37}, {352, 288}};

TEST(FastCopyKernels, SplitRowsMatchThePortableRowAtAnyOffset) {
    const std::vector<BYTE> uv = RandomBytes(200, 1);
    // Covers zero pairs and every remainder after 16-byte steps. At most 2 + 2 * 70 = 142 of the
    // 200 source bytes are read.
    for (int pairs = 0; pairs <= 70; ++pairs)
        for (int offset = 0; offset < 3; ++offset) {
            // One element more than the row needs, holding the guard value that is checked after
            // the split.
            std::vector<BYTE> u0(pairs + 1, kGuard), v0(pairs + 1, kGuard), u1(u0), v1(v0);
            SplitUVRow(uv.data() + offset, u0.data(), v0.data(), pairs);
            SplitUVRow_SSE2(uv.data() + offset, u1.data(), v1.data(), pairs);
            ASSERT_EQ(u0, u1) << pairs;
            ASSERT_EQ(v0, v1) << pairs;
            // The equality above would also hold if both versions wrote one byte too many, so the
            // byte past the row is checked on its own.
            EXPECT_EQ(u1[pairs], kGuard);
            EXPECT_EQ(v1[pairs], kGuard);
        }
}

TEST(FastCopyKernels, NV12ToI420MatchesADirectCopyWithinTheBuffer) {
    // One pointer type lets the portable and the SSE2 version run through the same loop and the
    // same expected bytes.
    typedef void (*CopyFn)(const uint8_t*, const uint8_t*, ptrdiff_t, uint8_t*, int, int);
    const CopyFn variants[] = {NV12ToI420, NV12ToI420_SSE2};
    for (const Size& s : kSizes) {
        const size_t pitch = static_cast<size_t>(s.w) + 13;  // above the width and unaligned
        // The chroma row count is rounded up here: 5 luma rows are followed by 3 chroma rows,
        // though the copy takes only 2 of them.
        const size_t rows = static_cast<size_t>(s.h) + (s.h + 1) / 2;
        const std::vector<BYTE> src = RandomBytes(pitch * rows, s.w * 1000 + s.h);
        const BYTE* uv = src.data() + pitch * s.h;
        const std::vector<BYTE> expected = DirectI420(src.data(), uv, pitch, s.w, s.h);
        for (CopyFn copy : variants) {
            // Exactly w * h * 3 / 2 bytes: the sanitizer build sees any write past them.
            std::vector<BYTE> out(expected.size(), kGuard);
            copy(src.data(), uv, static_cast<ptrdiff_t>(pitch), out.data(), s.w, s.h);
            EXPECT_EQ(out, expected) << s.w << "x" << s.h;
        }
    }
}

// The real library, loaded from the module folder as the filter loads it.
class DxvaCheckExports : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lib.LoadDXVACheckLibrary());
        engine = lib.m_pDxvaEngine;
        manager = lib.GetDeviceManager();
        ASSERT_NE(manager, nullptr);
        // Made through the export itself rather than lib.FastCopy, so the tests can pass it to
        // fastcopy_blt directly, and TearDown has to free it.
        context = lib.fastcopy_init(manager);
        ASSERT_NE(context, nullptr);
    }
    void TearDown() override {
        // Must precede Unload, which clears the export pointers and closes the library that this
        // call runs in.
        lib.fastcopy_uninit(context);
        lib.Unload();
    }
    // A surface filled with random bytes, with the picture size it was made for.
    KvComPtr<IDirect3DSurface9> MakeSurface(UINT w, UINT h, D3DFORMAT format, bool align16, unsigned seed) {
        KvComPtr<IDirect3DSurface9> surface;
        if (align16) {
            KvSurfaceOptions options;
            options.alignHeight16 = true;
            EXPECT_EQ(KvCreateSurface9(nullptr, w, h, format, &options, &surface), S_OK);
        } else {
            EXPECT_EQ(lib.create_surface(engine, w, h, format, &surface), S_OK);
        }
        if (!surface) return nullptr;
        D3DSURFACE_DESC desc{};
        surface->GetDesc(&desc);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
        // Uses the height from the description, which can exceed h after alignment. The padding
        // rows are then random too, and a copy that takes chroma from there gives wrong bytes.
        const size_t size = KvSurfaceSize(format, desc.Width, desc.Height, locked.Pitch);
        const std::vector<BYTE> bytes = RandomBytes(size, seed);
        std::memcpy(locked.pBits, bytes.data(), size);
        surface->UnlockRect();
        return surface;
    }

    DxvaCheckLibrary lib;
    void* engine = nullptr;
    IDirect3DDeviceManager9* manager = nullptr;
    void* context = nullptr;
};

TEST_F(DxvaCheckExports, FastCopyWritesTheSurfaceAsI420) {
    // The aligned cases have more stored rows than picture rows: 30 becomes 32 and 1080 becomes
    // 1088. Chroma follows the stored rows, so a copy that locates it by the picture height fails
    // here.
    struct Case {
        UINT w, h;
        bool align16;
    } cases[] = {{35, 17, false}, {64, 48, false}, {40, 30, true}, {1920, 1080, true}};
    for (const Case& c : cases) {
        KvComPtr<IDirect3DSurface9> surface = MakeSurface(c.w, c.h, D3DFMT_NV12, c.align16, c.w + c.h);
        ASSERT_NE(surface, nullptr);
        D3DSURFACE_DESC desc{};
        surface->GetDesc(&desc);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        const BYTE* bits = static_cast<const BYTE*>(locked.pBits);
        const std::vector<BYTE> expected =
            DirectI420(bits, bits + static_cast<size_t>(locked.Pitch) * desc.Height, locked.Pitch, c.w, c.h);
        // A surface accepts one lock at a time, so it has to be released before the blit reads it.
        surface->UnlockRect();

        std::vector<BYTE> out(expected.size(), kGuard);
        EXPECT_EQ(lib.fastcopy_blt(surface, out.data(), c.w, c.h, context), S_OK);
        EXPECT_EQ(out, expected) << c.w << "x" << c.h;
        // The surface is left unlocked.
        ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
        surface->UnlockRect();
    }
}

TEST_F(DxvaCheckExports, FastCopyRefusesWhatItCannotCopyWithoutWriting) {
    KvComPtr<IDirect3DSurface9> nv12 = MakeSurface(32, 16, D3DFMT_NV12, false, 7);
    KvComPtr<IDirect3DSurface9> yuy2 = MakeSurface(32, 16, D3DFMT_YUY2, false, 8);
    ASSERT_TRUE(nv12 && yuy2);
    // Larger than a 32x16 picture needs. fastcopy_blt is not told the buffer size, so none of the
    // refusals below can come from it.
    std::vector<BYTE> out(64 * 32 * 3 / 2, kGuard);
    // Its address is a valid, non-null pointer that fastcopy_init did not return, so the library
    // must recognise its own contexts and not merely test for null.
    int bogus = 0;
    // One column more than the surface has; the next call asks for one row more.
    EXPECT_EQ(lib.fastcopy_blt(nv12, out.data(), 33, 16, context), E_INVALIDARG);
    EXPECT_EQ(lib.fastcopy_blt(nv12, out.data(), 32, 17, context), E_INVALIDARG);
    EXPECT_EQ(lib.fastcopy_blt(nv12, out.data(), 0, 16, context), E_INVALIDARG);
    EXPECT_EQ(lib.fastcopy_blt(yuy2, out.data(), 32, 16, context), D3DERR_INVALIDCALL);
    EXPECT_EQ(lib.fastcopy_blt(nv12, out.data(), 32, 16, &bogus), E_INVALIDARG);
    EXPECT_EQ(lib.fastcopy_blt(nv12, out.data(), 32, 16, nullptr), E_INVALIDARG);
    EXPECT_EQ(lib.fastcopy_blt(nv12, nullptr, 32, 16, context), E_POINTER);
    EXPECT_EQ(out, std::vector<BYTE>(out.size(), kGuard));
    EXPECT_TRUE(lib.fastcopy_support(D3DFMT_NV12));
    EXPECT_FALSE(lib.fastcopy_support(D3DFMT_YUY2));
}

TEST_F(DxvaCheckExports, CopySurfaceCopiesEveryPlaneOfEqualSurfaces) {
    // The formats cover two planes, three planes and one packed plane; the odd size makes the
    // chroma dimensions round.
    for (D3DFORMAT format : {D3DFMT_NV12, D3DFMT_YV12, D3DFMT_YUY2}) {
        // The seeds differ, so the two surfaces do not start out equal and a copy that does
        // nothing is caught.
        KvComPtr<IDirect3DSurface9> src = MakeSurface(37, 21, format, false, 11);
        KvComPtr<IDirect3DSurface9> dst = MakeSurface(37, 21, format, false, 12);
        ASSERT_TRUE(src && dst);
        // The destination comes before the source.
        EXPECT_EQ(lib.copy_surface(engine, dst, src), S_OK);
        D3DLOCKED_RECT a{}, b{};
        src->LockRect(&a, nullptr, D3DLOCK_READONLY);
        dst->LockRect(&b, nullptr, D3DLOCK_READONLY);
        KvSurfacePlane planes[3];
        // Only rowBytes of each row are compared, so the padding up to the pitch may differ. The
        // pitch of the source serves for both, since their format and size are equal.
        const UINT count = KvSurfacePlanes(format, 37, 21, a.Pitch, planes);
        for (UINT p = 0; p < count; ++p)
            for (UINT r = 0; r < planes[p].rows; ++r) {
                const size_t at = planes[p].offset + static_cast<size_t>(r) * planes[p].pitch;
                ASSERT_EQ(std::memcmp(static_cast<BYTE*>(a.pBits) + at, static_cast<BYTE*>(b.pBits) + at,
                                      planes[p].rowBytes),
                          0)
                    << format << " plane " << p << " row " << r;
            }
        src->UnlockRect();
        dst->UnlockRect();
    }
    KvComPtr<IDirect3DSurface9> small = MakeSurface(16, 16, D3DFMT_NV12, false, 1);
    KvComPtr<IDirect3DSurface9> large = MakeSurface(32, 16, D3DFMT_NV12, false, 2);
    // Surfaces of different sizes are refused even when the source would fit into the destination.
    EXPECT_EQ(lib.copy_surface(engine, large, small), E_INVALIDARG);
    EXPECT_EQ(lib.copy_surface(nullptr, large, small), E_INVALIDARG);
}

TEST_F(DxvaCheckExports, ContextsHoldTheManagerUntilFreed) {
    // AddRef followed by Release reads the current count without changing it. The later checks are
    // relative to this value, because the engine and the fixture's context may hold references of
    // their own.
    manager->AddRef();
    const ULONG before = manager->Release();
    void* second = lib.fastcopy_init(manager);
    ASSERT_NE(second, nullptr);
    manager->AddRef();
    EXPECT_EQ(manager->Release(), before + 1);
    lib.fastcopy_uninit(second);
    lib.fastcopy_uninit(second);  // a second free is refused, not repeated
    manager->AddRef();
    EXPECT_EQ(manager->Release(), before);
    // Without a manager there is nothing to hold, and the result is null rather than an empty
    // context.
    EXPECT_EQ(lib.fastcopy_init(nullptr), nullptr);
    // The engine's own contexts go with the engine (the sanitizer build sees a leak otherwise).
    EXPECT_NE(lib.get_context(engine), nullptr);
}

}  // namespace
