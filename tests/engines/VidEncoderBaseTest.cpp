// What every codec object shares: the record copy rules, the library whose export pointers
// die with it, the guarded library call and the stored output callback.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include <engines/VidEncoder.h>

#include "TestH264Encoder.h"

namespace {

constexpr uint8_t kGuard = 0xCC;
constexpr size_t kGuardBytes = 64;

// The two patterns agree only at offset 42 and every 128 bytes after it (at 42 both give 39), so
// nearly every byte shows which record it came from and a copy that stops too early or too late is
// noticed.
uint8_t OwnByte(size_t i) { return static_cast<uint8_t>(i * 7 + 1); }
uint8_t CallerByte(size_t i) { return static_cast<uint8_t>(i * 13 + 5); }

// A caller's record of exactly `bytes` bytes (plus guard bytes that must stay untouched),
// holding its own byte pattern and the given size word and codec type.
struct CallerRecord {
    std::vector<uint8_t> storage;
    size_t bytes;
    // The pattern goes in first and the three header fields overwrite its start. `bytes` must
    // therefore reach past the codec type even when `sizeWord` claims less: the header-only case
    // allocates 12 bytes but states a size of 8.
    CallerRecord(size_t bytes, uint32_t sizeWord, uint32_t type) : storage(bytes + kGuardBytes, kGuard), bytes(bytes) {
        for (size_t i = 0; i < bytes; ++i) storage[i] = CallerByte(i);
        Param()->id = PARAM_ID_ENCODER;
        Param()->size = sizeWord;
        Param()->video_format_type = type;
    }
    ENCODER_PARAM* Param() { return reinterpret_cast<ENCODER_PARAM*>(storage.data()); }
    bool GuardIntact() const {
        for (size_t i = bytes; i < storage.size(); ++i)
            if (storage[i] != kGuard) return false;
        return true;
    }
};

// Fills just the Size() bytes that count for this record, then puts back the header that the
// pattern has overwritten, because the copy functions read those fields.
void FillOwn(CEncoderRecord& own) {
    auto* bytes = reinterpret_cast<uint8_t*>(&own.Param());
    for (size_t i = 0; i < own.Size(); ++i) bytes[i] = OwnByte(i);
    own.Param().id = PARAM_ID_ENCODER;
    own.Param().size = own.Size();
    own.Param().video_format_type = ENCODE_H264;
}

// Bytes [offsetof(video_format_type) + 4, n) of the caller came from the own record, and the
// rest of the caller's record is its own.
void ExpectCopied(const CallerRecord& caller, size_t copied) {
    // The header fields follow rules of their own and are checked by the tests, so the comparison
    // starts at `width`. With 8 bytes copied no own byte is expected here at all, and the whole
    // rest must still be the caller's.
    const size_t skip = offsetof(ENCODER_PARAM, width);
    for (size_t i = skip; i < caller.bytes; ++i) {
        uint8_t want = i < copied ? OwnByte(i) : CallerByte(i);
        ASSERT_EQ(caller.storage[i], want) << "byte " << i << " of " << caller.bytes << ", copied " << copied;
    }
}

struct CopyCase {
    const char* name;
    UINT ownSize;
    // The memory the caller really has, whereas `callerSizeWord` is what its record claims; the
    // two differ in the cases with size 0 and with the header only.
    size_t callerBytes;
    uint32_t callerSizeWord;
    uint32_t callerType;
    HRESULT result;
    size_t copied;
    uint32_t sizeWordAfter;  // of the caller's record after CopyOut
};

// `copied` is the smaller of the own size and the caller's size. A size word of 0 lets the codec
// type decide the caller's size: 1504 for H.264, 312 for MJPEG, and a refusal for type 12, which
// has none. After a copy the size word holds the number of bytes copied, except for the shorter
// format, where it stays 0. The same table serves both directions, but `sizeWordAfter` matters to
// CopyOut alone.
const CopyCase kCopyCases[] = {
    {"size 0 of the same format", ENCODER_PARAM_SIZE_H264, 1504, 0, ENCODE_H264, S_OK, 1504, 1504},
    {"size 0 of a shorter format", ENCODER_PARAM_SIZE_H264, 312, 0, ENCODE_MJPEG, S_OK, 312, 0},
    {"size 0 of no known format", ENCODER_PARAM_SIZE_H264, 64, 0, 12, E_INVALIDARG, 0, 0},
    {"header only", ENCODER_PARAM_SIZE_H264, 12, 8, ENCODE_H264, S_OK, 8, 8},
    {"smaller", ENCODER_PARAM_SIZE_H264, 400, 400, ENCODE_H264, S_OK, 400, 400},
    {"equal", ENCODER_PARAM_SIZE_H264, 1504, 1504, ENCODE_H264, S_OK, 1504, 1504},
    {"larger", ENCODER_PARAM_SIZE_H264, 4000, 4000, ENCODE_H264, S_OK, 1504, 1504},
    {"larger than a short own record", ENCODER_PARAM_SIZE_MJPEG, 1504, 1504, ENCODE_H264, S_OK, 312, 312},
};

}  // namespace

TEST(EncoderRecord, StartsZeroedWithItsIdAndSize) {
    CEncoderRecord record(ENCODER_PARAM_SIZE_MPEG2);
    EXPECT_EQ(record.Param().id, PARAM_ID_ENCODER);
    EXPECT_EQ(record.Param().size, ENCODER_PARAM_SIZE_MPEG2);
    EXPECT_EQ(record.Size(), ENCODER_PARAM_SIZE_MPEG2);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record.Param());
    // The loop runs to the end of the whole structure and not to Size(), so storage that a shorter
    // format does not use must be zero as well.
    for (size_t i = offsetof(ENCODER_PARAM, video_format_type); i < sizeof(ENCODER_PARAM); ++i)
        ASSERT_EQ(bytes[i], 0) << i;
}

TEST(EncoderRecord, CopyOutIsBoundedByBothRecords) {
    for (const CopyCase& c : kCopyCases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh record, since CopyOut changes the own record's codec type too.
        // In the refused case that type becomes 12 although no byte was copied.
        CEncoderRecord own(c.ownSize);
        FillOwn(own);
        CallerRecord caller(c.callerBytes, c.callerSizeWord, c.callerType);
        EXPECT_EQ(own.CopyOut(caller.Param()), c.result);
        EXPECT_TRUE(caller.GuardIntact());
        ExpectCopied(caller, c.copied);
        EXPECT_EQ(caller.Param()->size, c.sizeWordAfter);
        // The read adopts the caller's codec type, whatever was copied.
        EXPECT_EQ(own.Param().video_format_type, c.callerType);
        EXPECT_EQ(caller.Param()->video_format_type, c.callerType);
    }
}

TEST(EncoderRecord, CopyInIsBoundedByBothRecordsAndKeepsItsOwnSize) {
    for (const CopyCase& c : kCopyCases) {
        SCOPED_TRACE(c.name);
        CEncoderRecord own(c.ownSize);
        FillOwn(own);
        CallerRecord caller(c.callerBytes, c.callerSizeWord, c.callerType);
        EXPECT_EQ(own.CopyIn(caller.Param()), c.result);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&own.Param());
        // Past `copied` the own pattern must survive: a 400-byte caller replaces bytes up to 399
        // of a 1504-byte record and leaves the other 1104 alone.
        for (size_t i = offsetof(ENCODER_PARAM, width); i < c.ownSize; ++i) {
            uint8_t want = i < c.copied ? CallerByte(i) : OwnByte(i);
            ASSERT_EQ(bytes[i], want) << "byte " << i;
        }
        // The id and size lie inside the copied range, yet the size must stay that of the own
        // record: a caller stating 4000 still leaves 1504 here.
        EXPECT_EQ(own.Param().id, PARAM_ID_ENCODER);
        EXPECT_EQ(own.Param().size, c.ownSize);
        // The codec type arrives only as part of the copied bytes. A refused caller of type 12
        // copies nothing, so the record stays H.264, unlike in CopyOut, which adopts the type even
        // then.
        EXPECT_EQ(own.Param().video_format_type,
                  c.copied > offsetof(ENCODER_PARAM, video_format_type) ? c.callerType : uint32_t{ENCODE_H264});
    }
}

TEST(EncoderRecord, NullRecordIsRefused) {
    CEncoderRecord own(ENCODER_PARAM_SIZE_H264);
    EXPECT_EQ(own.CopyOut(nullptr), E_POINTER);
    EXPECT_EQ(own.CopyIn(nullptr), E_POINTER);
}

namespace {

int32_t FakeOne() { return 1; }
int32_t FakeTwo(int32_t x) { return x * 2; }
int32_t Throws() { throw std::runtime_error("library fault"); }

class CodecLibraryTest : public ::testing::Test {
protected:
    // The module is registered anew for each test and removed afterwards, so the open counts that
    // the tests compare with 0 and 1 are not mixed with another test's.
    void SetUp() override {
        KvRegisterFakeModule(kName, {{"One", reinterpret_cast<void*>(&FakeOne)},
                                     {"Two", reinterpret_cast<void*>(&FakeTwo)}});
    }
    void TearDown() override { KvUnregisterFakeModule(kName); }
    static constexpr const wchar_t* kName = L"KVFakeBind.dll";
};

}  // namespace

TEST_F(CodecLibraryTest, BoundPointersAreClearedWhenTheLibraryGoes) {
    // The library clears these variables when it is freed, which means it remembers where they
    // are. They are declared outside the block because they must outlive the library object.
    int32_t (*one)() = nullptr;
    int32_t (*two)(int32_t) = nullptr;
    // Starts out non-null so that the failed Bind below can be seen to reset it; a stale pointer
    // left in place would otherwise go unnoticed.
    int32_t (*missing)() = reinterpret_cast<int32_t (*)()>(&FakeOne);
    {
        CCodecLibrary library;
        ASSERT_TRUE(library.Load(kName));
        EXPECT_EQ(KvModuleOpenCount(kName), 1);
        EXPECT_TRUE(library.Bind(one, "One"));
        EXPECT_TRUE(library.Bind(two, "Two"));
        EXPECT_FALSE(library.Bind(missing, "Three"));
        EXPECT_EQ(missing, nullptr);
        EXPECT_EQ(GuardedLibraryCall(two, 21), 42);
        library.Free();
        EXPECT_EQ(one, nullptr);
        EXPECT_EQ(two, nullptr);
        EXPECT_EQ(KvModuleOpenCount(kName), 0);
        // The same call gave 42 a few lines above. With the pointer cleared it reports E_FAIL
        // instead of jumping into a library that has gone.
        EXPECT_EQ(GuardedLibraryCall(two, 21), E_FAIL);

        // A freed object can be loaded again. This second load is left open on purpose, so that
        // the end of the block tests the destructor and not Free().
        ASSERT_TRUE(library.Load(kName));
        EXPECT_TRUE(library.Bind(one, "One"));
    }
    // The destructor frees the library and clears what was bound.
    EXPECT_EQ(one, nullptr);
    EXPECT_EQ(KvModuleOpenCount(kName), 0);
}

TEST_F(CodecLibraryTest, ReloadingFreesTheFirstLoad) {
    CCodecLibrary library;
    int32_t (*one)() = nullptr;
    ASSERT_TRUE(library.Load(kName));
    library.Bind(one, "One");
    // The earlier library is given up even though the new one cannot be loaded, so a failed Load
    // leaves the object empty and does not fall back to what it held.
    EXPECT_FALSE(library.Load(L"KVNoSuchCodec.dll"));
    EXPECT_EQ(one, nullptr);
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_EQ(KvModuleOpenCount(kName), 0);
}

TEST(CodecLibrary, LoadsFromTheModuleFolderOnly) {
    HMODULE module = LoadCodecLibrary(kFakeH264Library);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, "KV264_Create"), nullptr);
    FreeLibrary(module);
    EXPECT_EQ(LoadCodecLibrary(L"KVNoSuchCodec.dll"), nullptr);
    // A name that carries a path is refused, as are an empty and a null name; each gives a null
    // module, just like a library that does not exist.
    EXPECT_EQ(LoadCodecLibrary(L"/tmp/KVTestH264Enc.dll"), nullptr);
    EXPECT_EQ(LoadCodecLibrary(L""), nullptr);
    EXPECT_EQ(LoadCodecLibrary(nullptr), nullptr);
}

// Covers the three outcomes: a null pointer and a C++ exception both turn into E_FAIL, and
// otherwise the function's own return value comes through unchanged.
TEST(GuardedLibraryCall, UnboundOrThrowingCallsFail) {
    int32_t (*unbound)() = nullptr;
    EXPECT_EQ(GuardedLibraryCall(unbound), E_FAIL);
    EXPECT_EQ(GuardedLibraryCall(&Throws), E_FAIL);
    EXPECT_EQ(GuardedLibraryCall(&FakeOne), 1);
}

namespace {
// The initial values cannot be mistaken for a delivery: the test sends a length of 99 and a
// non-null context.
struct Received {
    void* context = nullptr;
    int32_t length = -1;
};
// Gets the Received back from the context alone, so it works only if the registered context is
// passed on unaltered. The 7 differs from the 0 that Deliver gives without a callback, which
// proves that the return value is handed back.
int32_t Record(void* context, ENCODED_FRAME_DESC* unit) {
    auto* received = static_cast<Received*>(context);
    received->context = context;
    received->length = unit->cbData;
    return 7;
}
}  // namespace

TEST(EncoderOutput, StoresTheCallbackAndItsContext) {
    CEncoderOutput output;
    ENCODED_FRAME_DESC unit{};
    unit.cbData = 99;
    EXPECT_EQ(output.Deliver(&unit), 0);  // nothing registered
    EXPECT_EQ(output.Set(nullptr), E_POINTER);

    Received received;
    ENCODER_CALLBACK callback{0, 0, &received, &Record};
    EXPECT_EQ(output.Set(&callback), S_OK);
    EXPECT_TRUE(output.IsSet());
    EXPECT_EQ(output.Deliver(&unit), 7);
    EXPECT_EQ(received.context, &received);
    EXPECT_EQ(received.length, 99);

    // A null function is stored too, and reported.
    ENCODER_CALLBACK none{0, 0, &received, nullptr};
    EXPECT_EQ(output.Set(&none), E_FAIL);
    // The failed Set has still replaced the earlier callback; the one that worked before is no
    // longer registered.
    EXPECT_FALSE(output.IsSet());
}
