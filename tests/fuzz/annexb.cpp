// The H.264 Annex B header reader over any bytes, in two calls on one state as the codec object
// makes them (the first byte says where the input is cut). What the reader keeps must stay
// inside the ranges that size the later reads of a slice header.
#include "FuzzInput.h"
#include "engines/h264/H264Parser.h"

namespace {

void Parse(H264_HEADER_STATE* state, const std::vector<uint8_t>& bytes) {
    // Its own block of exactly the bytes handed over, so that a read past them is seen.
    std::vector<uint8_t> exact(bytes);
    const uint32_t length = static_cast<uint32_t>(exact.size());
    const int result = ParseH264Headers(state, exact.empty() ? nullptr : exact.data(), &length);
    KV_FUZZ_CHECK(result == -1 || (result >= 0 && result <= 31));
    KV_FUZZ_CHECK(state->bitPosition < 32);
    if (state->have_sps) {
        KV_FUZZ_CHECK(state->log2_max_frame_num_minus4 <= 12);
        KV_FUZZ_CHECK(state->log2_max_pic_order_cnt_lsb_minus4 <= 12);
        KV_FUZZ_CHECK(state->pic_order_cnt_type <= 2);
        KV_FUZZ_CHECK(state->num_ref_frames <= 16);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const size_t cut = in.Byte();
    std::vector<uint8_t> rest = in.Rest();
    const size_t first = cut < rest.size() ? cut : rest.size();
    H264_HEADER_STATE state = {};
    Parse(&state, std::vector<uint8_t>(rest.begin(), rest.begin() + first));
    Parse(&state, std::vector<uint8_t>(rest.begin() + first, rest.end()));
    return 0;
}
