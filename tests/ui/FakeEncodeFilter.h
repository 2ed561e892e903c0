// An IEncodeFilter that records every call the property page makes and answers from a script:
// the supported codec types, the current type, a record per format, the results of SetParam.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <win32/format.h>

#include "IEncodeFilter.h"

// Stands in for the encoder filter: it logs calls as short texts and answers from public fields
// that a test sets beforehand. SetParam and GetParam read the id in the header first and cast the
// record to the structure that the id implies. Records sent under 0x100 are also kept whole, apart
// from the log, so they outlive Take. Fetching a record changes the current type, so later answers
// depend on earlier calls.
class FakeEncodeFilter final : public IEncodeFilter {
public:
    struct Call {
        std::string text;                // "GetParam 0x100 type 0x5 size 1504" and the like
        // Filled only for the 0x100 and 0x600 records; it stays empty for other calls.
        std::vector<unsigned char> bytes;  // a record passed to SetParam, as it was
    };

    std::vector<INT> supported = {ENCODE_H264, ENCODE_MPEG2};
    INT currentType = ENCODE_H264;
    std::map<uint32_t, std::vector<unsigned char>> records;  // by format: what GetParam fills in
    HRESULT setRecordResult = S_OK;
    // A mode missing from this map is answered with 0, because the lookup inserts a zero value.
    std::map<DWORD, HRESULT> support = {{ENC_MODE_GPU, 0}, {ENC_MODE_CPU, 0}};
    std::vector<Call> calls;
    std::vector<std::vector<unsigned char>> sentRecords;  // every ENCODER_PARAM set, kept by Take
    // Starts at 1 for the owner of the object, so a balanced user brings it back to 1.
    LONG refs = 1;

    FakeEncodeFilter() {
        for (uint32_t format = 0; format <= 9; ++format) {
            // Each buffer has the largest record size, so GetParam can copy from it for smaller
            // codec records too. The id, size and type are left at zero because GetParam does not
            // copy them.
            std::vector<unsigned char> bytes(ENCODER_PARAM_SIZE_MAX, 0);
            auto* r = reinterpret_cast<ENCODER_PARAM*>(bytes.data());
            r->width = 1280;
            r->height = 720;
            r->frame_rate = 30000.0 / 1001.0;
            r->target_width = 1280;
            r->target_height = 720;
            r->target_frame_rate = 30000.0 / 1001.0;
            r->target_bit_rate = 4000;
            r->aspect_ratio_x = 16;
            r->aspect_ratio_y = 9;
            r->target_aspect_x = 16;
            r->target_aspect_y = 9;
            records[format] = bytes;
        }
    }

    // The texts of the calls, and forgets them.
    std::vector<std::string> Take() {
        std::vector<std::string> texts;
        for (const Call& c : calls) texts.push_back(c.text);
        calls.clear();
        return texts;
    }
    // The record of the last SetParam with id 0x100, as it was sent.
    const ENCODER_PARAM& LastRecordSent() const {
        // At least one 0x100 record must have been sent, as back() needs an element. The reference
        // holds until the next one is stored, which may move the vector's elements.
        return *reinterpret_cast<const ENCODER_PARAM*>(sentRecords.back().data());
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IEncodeFilter) {
            *ppv = static_cast<IEncodeFilter*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ULONG(++refs); }
    // Only counts: the object is a plain member of the test fixture, so reaching zero must not
    // delete it.
    ULONG Release() override { return ULONG(--refs); }

    HRESULT SetParam(PARAM_HEADER* record) override {
        if (!record) return E_POINTER;
        Call call;
        switch (record->id) {
            case PARAM_ID_ENCODE_MODE: {
                const auto* mode = reinterpret_cast<ENCODE_MODE_PARAM*>(record);
                call.text = Text("SetParam 0x410 mode %d type 0x%x", mode->mode, mode->type);
                break;
            }
            case PARAM_ID_ENCODER:
            case PARAM_ID_BITRATE_CHANGE: {
                const auto* r = reinterpret_cast<ENCODER_PARAM*>(record);
                call.text = Text("SetParam 0x%x type 0x%x size %u", record->id, r->video_format_type, record->size);
                const auto* bytes = reinterpret_cast<const unsigned char*>(record);
                // The bytes are copied at once, so later changes to the caller's record do not
                // alter what was logged. The length comes from the record's own size field, which
                // must match its buffer.
                call.bytes.assign(bytes, bytes + record->size);
                // Stored before the result is chosen, so a record refused through setRecordResult
                // is kept as well.
                if (record->id == PARAM_ID_ENCODER) sentRecords.push_back(call.bytes);
                calls.push_back(call);
                // Returns here because the call is already logged; falling through to the end
                // would log it twice and lose the scripted result.
                return record->id == PARAM_ID_ENCODER ? setRecordResult : S_OK;
            }
            default: call.text = Text("SetParam 0x%x", record->id); break;
        }
        calls.push_back(call);
        return S_OK;
    }

    HRESULT GetParam(PARAM_HEADER* record) override {
        if (!record) return E_POINTER;
        switch (record->id) {
            case PARAM_ID_ENCODER_TYPE:
                reinterpret_cast<ENCODER_TYPE_PARAM*>(record)->video_format_type = currentType;
                calls.push_back({"GetParam 0x212", {}});
                return S_OK;
            case PARAM_ID_FOURCC:
                reinterpret_cast<FOURCC_PARAM*>(record)->fourcc = MAKEFOURCC('H', '2', '6', '4');
                calls.push_back({"GetParam 0x200", {}});
                return S_OK;
            case PARAM_ID_ENCODER: {
                auto* r = reinterpret_cast<ENCODER_PARAM*>(record);
                const uint32_t type = r->video_format_type, size = record->size;
                calls.push_back({Text("GetParam 0x100 type 0x%x size %u", type, size), {}});
                // Asking for a record makes its type current. After a fetch for type 0x2, the next
                // 0x212 query answers 0x2.
                currentType = static_cast<INT>(type);
                // A format with no entry gets an empty vector inserted by this lookup, which leads
                // to the zero fill below.
                const std::vector<unsigned char>& source = records[EncodeFormatOf(type)];
                const size_t head = sizeof(PARAM_HEADER) + sizeof(uint32_t);  // id, size and type stay
                auto* out = reinterpret_cast<unsigned char*>(record) + head;
                // The caller's size limits the copy: for 1432 bytes, everything after the head up
                // to byte 1432 is written. The size must be at least the head, since the
                // subtraction is unsigned.
                if (source.size() >= size) std::memcpy(out, source.data() + head, size - head);
                else std::memset(out, 0, size - head);
                return S_OK;
            }
            default: calls.push_back({Text("GetParam 0x%x", record->id), {}}); return E_FAIL;
        }
    }

    HRESULT GetDefaultEncoderParams(PARAM_HEADER*) override { return E_NOTIMPL; }
    HRESULT QuerySupportType(DWORD) override { return E_NOTIMPL; }
    HRESULT QuerySupportType(INT type, DWORD mode) override {
        calls.push_back({Text("QuerySupportType 0x%x 0x%x", type, mode), {}});
        return support[mode];
    }
    INT GetSupportedEncoders(INT** list) override {
        calls.push_back({"GetSupportedEncoders", {}});
        // With nothing supported the caller's pointer is left untouched, so only the returned
        // count may be relied on.
        if (supported.empty()) return 0;
        *list = supported.data();
        // The list handed out is the vector's own storage, not a copy; changing the vector's size
        // can leave that pointer stale.
        return static_cast<INT>(supported.size());
    }
    HRESULT QuerySupportTypeEx(INT, DWORD, BOOL) override { return E_NOTIMPL; }

private:
    template <typename... Args>
    static std::string Text(const char* format, Args... args) {
        char buffer[128];
        // Longer texts are cut to 127 characters plus the terminator. The arguments must match the
        // format's specifiers, as the template does not check them.
        std::snprintf(buffer, sizeof buffer, format, args...);
        return buffer;
    }
};
