// Helpers that the filter's frame road, IEncodeFilter and engine members share: the filter's
// reference on its engine, and its stored encoder record.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "filter/EncodeFilter.h"
#include "module/AlignedAlloc.h"

// The stored record always has room for the largest record, whatever its size word says, so
// that a copy bounded by either record's size word never runs past it.
constexpr size_t kStoredRecordCapacity = sizeof(ENCODER_PARAM);

// The flags the streaming, delivery and application threads share are read and written whole.
inline INT LoadFlag(INT& flag) { return std::atomic_ref<INT>(flag).load(); }
inline void StoreFlag(INT& flag, INT value) { std::atomic_ref<INT>(flag).store(value); }

// Times come from upstream and from the engines as they are: sums and differences of them are
// taken in wider arithmetic and held to the range of a time, never left to overflow.
inline REFERENCE_TIME TimeSum(REFERENCE_TIME a, __int128 b) {
    const __int128 sum = static_cast<__int128>(a) + b;
    if (sum > INT64_MAX) return INT64_MAX;
    if (sum < INT64_MIN) return INT64_MIN;
    return static_cast<REFERENCE_TIME>(sum);
}
inline REFERENCE_TIME TimeDifference(REFERENCE_TIME a, REFERENCE_TIME b) {
    return TimeSum(a, -static_cast<__int128>(b));
}

// Gives up the filter's reference on its engine. The pointer is cleared whatever count the
// engine reports: the reference it stood for is gone.
inline void ReleaseEngine(CEncodeFilter& filter) {
    IKVTransformObject* engine = filter.m_pEncoder;
    if (engine == nullptr) return;
    std::atomic_ref<IKVTransformObject*>(filter.m_pEncoder).store(nullptr);
    engine->Release();
}

// The engine as the output callback sees it from another thread.
inline IKVTransformObject* EngineOf(CEncodeFilter& filter) {
    return std::atomic_ref<IKVTransformObject*>(filter.m_pEncoder).load();
}

// The end of an encoding run, however it came (end of stream, stop, a new frame size, the
// private graph taken down): the next frame starts a new run, counted from the first.
void MarkRunEnded(CEncodeFilter& filter);

inline UINT ClampedRecordSize(UINT size) {
    return size < kStoredRecordCapacity ? size : static_cast<UINT>(kStoredRecordCapacity);
}

// Replaces the stored record by a zeroed one {id, size, codec type}; false without memory.
inline bool ReplaceStoredRecord(CEncodeFilter& filter, UINT size, UINT codecType) {
    AlignedFree64(filter.m_pEncoderParam);
    filter.m_pEncoderParam = static_cast<ENCODER_PARAM*>(AlignedAlloc64(static_cast<UINT>(kStoredRecordCapacity)));
    if (filter.m_pEncoderParam == nullptr) return false;
    filter.m_pEncoderParam->id = PARAM_ID_ENCODER;
    filter.m_pEncoderParam->size = ClampedRecordSize(size);
    filter.m_pEncoderParam->video_format_type = codecType;
    return true;
}

// Copies a caller's record into the stored one: the smaller of the two sizes moves.
inline void CopyIntoStored(ENCODER_PARAM* stored, const ENCODER_PARAM* record) {
    if (stored == nullptr || record == nullptr || stored == record) return;
    const size_t length = ClampedRecordSize(record->size);
    std::memmove(stored, record, length);
    stored->size = static_cast<UINT>(length);
}

// Copies the stored record out to a caller's record of record->size bytes, whose size word stays.
inline void CopyOutOfStored(ENCODER_PARAM* record, const ENCODER_PARAM* stored) {
    if (stored == nullptr || record == nullptr || stored == record) return;
    const UINT callerSize = record->size;
    const size_t length = callerSize < stored->size ? callerSize : stored->size;
    std::memmove(record, stored, length);
    if (length >= offsetof(ENCODER_PARAM, size) + sizeof(UINT)) record->size = callerSize;
}

// A DWORD value of the registry file. When it is absent or not a number, the default is written
// there and taken: S_FALSE, or E_FAIL when it could not be written. S_OK: the stored value.
HRESULT RegReadOrCreateDword(const std::wstring& key, const std::wstring& name, DWORD defaultValue, DWORD* value);
// Where an installation may pin the codec type of the filter's stored record.
constexpr const wchar_t* kCodecTypeOverrideKey = L"Software\\Korvane\\Video Encoder";
constexpr const wchar_t* kCodecTypeOverrideValue = L"Wexmarks";
