// IEncodeFilter as a hostile application drives it: a fresh filter on a machine of the input's
// choice, then a run of SetParam, GetParam and GetDefaultEncoderParams with records of any id,
// size word and content, and the support queries with any codec type and mode. The filter has
// the real engines of the module folder.
//
// A record's block holds exactly the bytes its size word claims (at least its header, at most
// kLargestBlock): reading or writing past them is the filter's fault. Its pointer fields are
// the caller's promise and are never taken from the input.
#include <memory>

#include <d3d9/memory_device.h>

#include "FuzzTypes.h"

namespace {

constexpr size_t kLargestBlock = 4096;

const UINT kIds[] = {PARAM_ID_ENCODER, PARAM_ID_FOURCC, PARAM_ID_ENCODER_TYPE, PARAM_ID_DEVICE,
                     PARAM_ID_ENCODE_MODE, PARAM_ID_VPP, PARAM_ID_BITRATE_CHANGE, PARAM_ID_DISCONTINUITY,
                     PARAM_ID_DXVA_DEVICE};
const UINT kEncoderSizes[] = {ENCODER_PARAM_SIZE_MPEG1, ENCODER_PARAM_SIZE_MPEG2, ENCODER_PARAM_SIZE_H264,
                              ENCODER_PARAM_SIZE_VC1, ENCODER_PARAM_SIZE_MJPEG, ENCODER_PARAM_SIZE_H263};

// The size word of a record: the one its kind has, one of the encoder record sizes, or any.
UINT SizeWord(FuzzInput& in, UINT id) {
    switch (in.Choice(4)) {
        case 0:
            switch (id) {
                case PARAM_ID_ENCODER: return ENCODER_PARAM_SIZE_H264;
                case PARAM_ID_FOURCC: return sizeof(FOURCC_PARAM);
                case PARAM_ID_ENCODER_TYPE: return sizeof(ENCODER_TYPE_PARAM);
                case PARAM_ID_DEVICE: return sizeof(Device_Param);
                case PARAM_ID_ENCODE_MODE: return sizeof(ENCODE_MODE_PARAM);
                case PARAM_ID_VPP: return sizeof(VPP_PARAM);
                case PARAM_ID_BITRATE_CHANGE: return sizeof(BITRATE_CHANGE_PARAM);
                case PARAM_ID_DISCONTINUITY: return sizeof(DISCONTINUITY_PARAM);
                default: return sizeof(DXVA_DEVICE_PARAM);
            }
        case 1: return kEncoderSizes[in.Choice(6)];
        case 2: return kEncoderSizes[in.Choice(6)] + static_cast<int8_t>(in.Byte());
        default: return in.Take<UINT>();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    // The first records of the corpus are plain records: a whole H.264 record, set on a
    // fresh filter of a machine with an NVIDIA display, as the fault they found was met.
    const bool plain = size == ENCODER_PARAM_SIZE_H264;
    FuzzInput machineChoice(plain ? reinterpret_cast<const uint8_t*>("\x01") : data, 1);
    FuzzMachine machine(plain ? machineChoice : in);
    auto filter = NewEncodeFilter();
    IDirect3DDeviceManager9* manager = nullptr;
    UINT token = 0;
    KV_FUZZ_CHECK(KvCreateDeviceManager9(&manager, &token) == S_OK);

    for (int calls = 0; !in.Empty() && calls < 64; ++calls) {
        const uint8_t op = plain ? 0 : in.Byte();
        if ((op & 7) >= 3) {
            const INT type = in.Take<INT>();
            const DWORD mode = (op & 8) ? in.Take<DWORD>() : ((op & 16) ? 0x20000u : 0u);
            switch (op & 7) {
                case 3: filter->QuerySupportType(static_cast<DWORD>(type)); break;
                case 4: filter->QuerySupportType(type, mode); break;
                case 5: filter->QuerySupportTypeEx(type, mode, (op & 32) ? TRUE : FALSE); break;
                default: {
                    INT* list = nullptr;
                    const INT count = filter->GetSupportedEncoders(&list);
                    KV_FUZZ_CHECK(count >= 0 && count <= SUPPORTED_TYPES_MAX);
                    if (count > 0) KV_FUZZ_CHECK(list != nullptr);
                    break;
                }
            }
            continue;
        }
        UINT id, sizeWord;
        std::vector<uint8_t> body;
        if (plain) {
            body = in.Rest();
            std::memcpy(&id, body.data(), sizeof(id));
            std::memcpy(&sizeWord, body.data() + 4, sizeof(sizeWord));
        } else {
            id = (op & 0x80) ? in.Take<UINT>() : kIds[in.Choice(sizeof(kIds) / sizeof(kIds[0]))];
            sizeWord = SizeWord(in, id);
            body = in.Bytes(in.Take<uint16_t>() % (ENCODER_PARAM_SIZE_H264 + 1));
        }
        const size_t length = std::clamp<size_t>(sizeWord, sizeof(PARAM_HEADER), kLargestBlock);
        std::unique_ptr<uint8_t[]> block(new uint8_t[length]());
        if (!body.empty()) std::memcpy(block.get(), body.data(), std::min(length, body.size()));
        auto* header = reinterpret_cast<PARAM_HEADER*>(block.get());
        header->id = id;
        header->size = sizeWord;
        if (id == PARAM_ID_ENCODER) ClearRecordPointers(reinterpret_cast<ENCODER_PARAM*>(header), length);
        if (id == PARAM_ID_DEVICE && length >= sizeof(Device_Param))
            reinterpret_cast<Device_Param*>(header)->manager = (op & 0x40) ? manager : nullptr;

        switch (op & 7) {
            case 0: filter->SetParam(header); break;
            case 1: filter->GetParam(header); break;
            case 2: filter->GetDefaultEncoderParams(header); break;
        }
        // Whatever was asked, the filter keeps a record of its own whose sizes a picture can have.
        if (const ENCODER_PARAM* kept = filter->m_pEncoderParam) {
            KV_FUZZ_CHECK(kept->width >= 0 && kept->width <= KV_MAX_PICTURE_DIMENSION);
            KV_FUZZ_CHECK(kept->height >= 0 && kept->height <= KV_MAX_PICTURE_DIMENSION);
            KV_FUZZ_CHECK(kept->target_width >= 0 && kept->target_width <= KV_MAX_PICTURE_DIMENSION);
            KV_FUZZ_CHECK(kept->target_height >= 0 && kept->target_height <= KV_MAX_PICTURE_DIMENSION);
        }
        if (plain) break;
    }
    filter.reset();
    manager->Release();
    return 0;
}
