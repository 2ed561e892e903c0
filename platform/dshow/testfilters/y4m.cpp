/*
 * Turns the text header of a Y4M stream into a video format, per-frame flags and the byte size of
 * a frame in the stream. KvParseY4mHeader walks the space-separated fields, checks each value
 * through the small parsers above it, and derives aspect, interlacing and frame size once all
 * fields are known, since they depend on one another. The helpers that build text serve only the
 * refusal messages. KvIsY4mFrameHeader is the separate check for the line in front of each frame.
 */
#include "y4m.h"

#include <cstdio>
#include <numeric>

namespace {

constexpr const char* kAcceptedChroma = "C420jpeg, C420paldv, C420mpeg2, C420 or C422; no C field is 4:2:0";

// Decimal digits only, without overflow.
bool ParseUnsigned(std::string_view text, uint64_t* value) {
    // 19 digits at most: 9999999999999999999 still fits in 64 bits, while 20 digits may not. Signs
    // and spaces fail the digit test, and *value is left alone on failure.
    if (text.empty() || text.size() > 19) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (uint64_t)(c - '0');
    }
    *value = v;
    return true;
}

// "N:D" with two decimal parts.
bool ParseRatio(std::string_view text, uint64_t* num, uint64_t* den) {
    // Splits at the first colon, so "30000:1001" gives 30000 and 1001, while "30:" and "1:2:3"
    // fail in the second part. *num may already be written when the denominator fails.
    const size_t colon = text.find(':');
    return colon != std::string_view::npos && ParseUnsigned(text.substr(0, colon), num) &&
           ParseUnsigned(text.substr(colon + 1), den);
}

std::string Field(std::string_view field) { return "header field " + std::string(field) + ": "; }

// What a refused chroma tag is, for the message ("4:4:4 chroma is").
std::string ChromaName(std::string_view tag) {
    // Bit depth is looked for first, so "422p10" is reported as "10-bit samples are" and not as
    // 4:2:2. The digit test keeps the p in "444alpha" from counting as a depth.
    const size_t p = tag.find('p');
    if (p != std::string_view::npos && p + 1 < tag.size() && tag[p + 1] >= '0' && tag[p + 1] <= '9')
        return std::string(tag.substr(p + 1)) + "-bit samples are";
    if (tag.rfind("mono", 0) == 0) return "monochrome is";
    for (const char* layout : {"444", "422", "420", "411", "410", "440"})
        if (tag.rfind(layout, 0) == 0)
            return std::string{layout[0], ':', layout[1], ':', layout[2]} + " chroma" +
                   (tag.size() > 3 ? " (" + std::string(tag) + ")" : "") + " is";
    return "this chroma layout is";
}

}  // namespace

bool KvParseY4mHeader(std::string_view line, KvY4mHeader* header, std::string* why) {
    // Returns false so that a refusal is a single return statement; why may be null here.
    auto refuse = [why](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    if (line.substr(0, kKvY4mSignature.size()) != kKvY4mSignature)
        return refuse("not a Y4M stream: it does not begin with \"YUV4MPEG2 \"");
    // Built in a local and copied out at the very end, so a refused line leaves *header untouched.
    KvY4mHeader h;
    h.format.space = KvColorSpace::I420;
    h.format.bottomUp = false;
    h.format.vih2 = false;
    h.format.interlaceFlags = 0;
    uint64_t width = 0, height = 0, rateNum = 25, rateDen = 1, parNum = 0, parDen = 0;
    bool haveWidth = false, haveHeight = false;
    char interlace = 'p';
    std::string_view rest = line.substr(kKvY4mSignature.size());
    // Fields may come in any order, and a repeated one overrides the earlier value.
    while (!rest.empty()) {
        const size_t space = rest.find(' ');
        const std::string_view field = rest.substr(0, space);
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        // Doubled or trailing spaces give empty fields, which have no letter for field[0] to read.
        if (field.empty()) continue;
        const std::string_view value = field.substr(1);
        switch (field[0]) {
            case 'W':
            case 'H': {
                uint64_t v = 0;
                if (!ParseUnsigned(value, &v) || v < 1 || v > (uint64_t)kKvMaxFrameSide)
                    return refuse(Field(field) + (field[0] == 'W' ? "the width" : "the height") + " must be 1 to " +
                                  std::to_string(kKvMaxFrameSide));
                (field[0] == 'W' ? width : height) = v;
                (field[0] == 'W' ? haveWidth : haveHeight) = true;
                break;
            }
            case 'F': {
                REFERENCE_TIME frameTime = 0;
                if (!ParseRatio(value, &rateNum, &rateDen))
                    return refuse(Field(field) + "the frame rate must be two whole numbers N:D");
                // Refuses rates outside the accepted range. Without an F field the format keeps
                // its default frame time.
                if (!KvFrameTimeOf(rateNum, rateDen, &frameTime)) {
                    char range[96];
                    std::snprintf(range, sizeof(range), "the frame rate must be %g to %g frames/s, neither part 0",
                                  kKvMinFrameRate, kKvMaxFrameRate);
                    return refuse(Field(field) + range);
                }
                h.format.avgTimePerFrame = frameTime;
                break;
            }
            case 'A':
                // 0:0 is an unknown aspect; anything else needs both parts.
                if (!ParseRatio(value, &parNum, &parDen) || parNum > 65535 || parDen > 65535 ||
                    ((parNum == 0) != (parDen == 0)))
                    return refuse(Field(field) + "the pixel aspect must be N:D, each 1 to 65535, or 0:0 (unknown)");
                break;
            case 'I':
                if (value != "p" && value != "t" && value != "b") {
                    const char* what = value == "m" ? "frames of mixed interlacing are" : "this interlacing is";
                    return refuse(Field(field) + what + " not taken (accepted: Ip, It, Ib)");
                }
                interlace = value[0];
                break;
            case 'C':
                if (value == "420jpeg" || value == "420paldv" || value == "420mpeg2" || value == "420") {
                    h.format.space = KvColorSpace::I420;
                    h.planar422 = false;
                } else if (value == "422") {
                    h.format.space = KvColorSpace::YUY2;
                    h.planar422 = true;
                } else {
                    return refuse(Field(field) + ChromaName(value) + " not taken (accepted: " + kAcceptedChroma + ")");
                }
                break;
            default:
                break;  // X (extensions) and fields of later versions carry nothing the filters need
        }
    }
    if (!haveWidth) return refuse("the header has no W field (the width)");
    if (!haveHeight) return refuse("the header has no H field (the height)");
    h.format.width = (int)width;
    h.format.height = (int)height;
    // 0:0 and equal parts such as 1:1 both take the square-pixel branch.
    if (parNum != 0 && parNum != parDen) {
        // The picture's aspect: the pixel aspect times the frame's.
        const uint64_t x = width * parNum, y = height * parDen, g = std::gcd(x, y);
        h.format.vih2 = true;
        h.format.pictAspectX = (DWORD)(x / g);
        h.format.pictAspectY = (DWORD)(y / g);
    } else {
        // Square pixels leave the frame's own ratio: 1920x1080 divided by 120 is 16:9.
        const uint64_t g = std::gcd(width, height);
        h.format.pictAspectX = (DWORD)(width / g);
        h.format.pictAspectY = (DWORD)(height / g);
    }
    if (interlace != 'p') {
        h.format.vih2 = true;
        // Top field first is recorded twice, in the format and in the flags of each sample. Bottom
        // field first is marked by the absence of both.
        h.format.interlaceFlags = AMINTERLACE_IsInterlaced | (interlace == 't' ? AMINTERLACE_Field1First : 0);
        h.sampleFlags = interlace == 't' ? AM_VIDEO_FLAG_FIELD1FIRST : 0;
    }
    const size_t w = width, cw = (w + 1) / 2;
    // The size in the stream, not in memory: a 5x2 frame of 4:2:2 has 10 luma and 2 * 3 * 2 chroma
    // bytes, 22 in all.
    h.frameBytes = h.planar422 ? w * height + 2 * cw * height : KvFrameBytes(h.format);
    *header = h;
    return true;
}

bool KvIsY4mFrameHeader(std::string_view line) {
    // The tag must end the line or be followed by a space, so "FRAME Ip" passes and "FRAMES" does
    // not. The length is tested before the character after the tag is read.
    return line.substr(0, kKvY4mFrameTag.size()) == kKvY4mFrameTag &&
           (line.size() == kKvY4mFrameTag.size() || line[kKvY4mFrameTag.size()] == ' ');
}
