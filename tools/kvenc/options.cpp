/*
 * Turns kvenc's command line into a KvencOptions and prints the usage, both driven by the rows of
 * kKvencOptions. KvencParseOptions sets defaults, then walks the arguments: FindRow picks the row,
 * the parser fetches its value, and the row's take function checks the text and stores it. A take
 * function answers with an empty string on success or with the reason, which the parser prefixes
 * with the option's name before it stops. The Take and Parse helpers are shared by rows with the
 * same kind of value. The codec and format tables supply both the lookups and the lists of
 * accepted names, so a name added there is parsed and shown alike.
 */
#include "options.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "KVCodecTypes.h"

namespace {

// The names -c takes (and the usage lists), each a codec type id, and the stream it writes.
struct CodecName {
    const char* name;
    int id;
    const char* stream;
};
// Row order matters twice: the usage lists the names in this order, and KvencStreamName takes the
// first row whose format matches.
constexpr CodecName kCodecNames[] = {
    {"h264", ENCODE_ANY_ENGINE | ENCODE_H264, "H.264"}, {"avc", ENCODE_ANY_ENGINE | ENCODE_H264, "H.264"},
    {"mpeg1", ENCODE_MPEG1, "MPEG-1 video"},            {"vcd", ENCODE_VCD, "MPEG-1 video (VCD)"},
    {"mpeg2", ENCODE_MPEG2, "MPEG-2 video"},            {"svcd", ENCODE_SVCD, "MPEG-2 video (SVCD)"},
    {"dvd", ENCODE_DVD, "MPEG-2 video (DVD)"},          {"mpeg4", ENCODE_MPEG4, "MPEG-4 Part 2"},
    {"vc1", ENCODE_VC1, "VC-1"},                        {"mjpeg", ENCODE_MJPEG, "Motion JPEG"},
    {"h263", ENCODE_H263, "H.263"},
    {"mf-h264", ENCODE_MSH264, "H.264"},
    {"intel-h264", ENCODE_INTELH264, "H.264"},
    {"intel-mpeg2", ENCODE_INTELMPEG2, "MPEG-2 video"},
    {"intel-dvd", ENCODE_INTELDVD, "MPEG-2 video (DVD)"},
    {"intel-vc1", ENCODE_INTELVC1, "VC-1"},
    {"nvidia-h264", ENCODE_NVIDIAH264, "H.264"},
};

// Names for -f and --subpic-format. TakeFormat compares them with strcmp, so case counts and
// "NV12" is refused.
struct FormatName {
    const char* name;
    KvColorSpace space;
};
constexpr FormatName kFormatNames[] = {
    {"nv12", KvColorSpace::NV12},   {"i420", KvColorSpace::I420},   {"yv12", KvColorSpace::YV12},
    {"yuy2", KvColorSpace::YUY2},   {"yvyu", KvColorSpace::YVYU},   {"uyvy", KvColorSpace::UYVY},
    {"rgb32", KvColorSpace::RGB32}, {"rgb24", KvColorSpace::RGB24}, {"rgb565", KvColorSpace::RGB565},
    {"rgb555", KvColorSpace::RGB555},
};

// Joins the name member of the rows with single spaces. It is a template because the two tables
// have different row types.
template <class Table>
std::string NamesOf(const Table& table) {
    std::string names;
    for (const auto& row : table) names += (names.empty() ? "" : " ") + std::string(row.name);
    return names;
}
std::string CodecChoices() { return NamesOf(kCodecNames) + ", or a codec type id from 0 to 0xffff (0x25)"; }
std::string FormatChoices() { return NamesOf(kFormatNames); }

std::string Range(long long low, long long high) { return std::to_string(low) + " to " + std::to_string(high); }

// Decimal digits only, within [low, high].
bool ParseInt(const char* text, long long low, long long high, long long* value) {
    // Eighteen digits stay below 10^18, which fits a long long, so the sum below can't overflow
    // before the range check. Leading zeros count towards the eighteen.
    if (!*text || std::strlen(text) > 18) return false;
    long long v = 0;
    for (const char* p = text; *p; ++p) {
        // A sign is refused here too, so "-5" fails as a non-number and the caller's message still
        // names the range.
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
    }
    if (v < low || v > high) return false;
    *value = v;
    return true;
}

// An int option within [low, high]: "" or the reason, which names the range.
std::string TakeInt(const char* text, long long low, long long high, const char* what, int* out) {
    long long v = 0;
    // On failure the option keeps its earlier value. The cast below loses nothing as long as high
    // fits an int; the largest bound in the option table is INT32_MAX.
    if (!ParseInt(text, low, high, &v)) return what + std::string(" must be a whole number from ") + Range(low, high);
    *out = (int)v;
    return "";
}

// "WxH", each side 1 to the largest frame side.
std::string TakeSize(const char* text, const char* what, int* w, int* h) {
    const std::string s = text;
    // Splits at the first lowercase x. In "640x360x2" the second part is "360x2", which ParseInt
    // refuses because of its x. "640x" fails as well, since an empty part is no number.
    const size_t x = s.find('x');
    long long a = 0, b = 0;
    if (x == std::string::npos || !ParseInt(s.substr(0, x).c_str(), 1, kKvMaxFrameSide, &a) ||
        !ParseInt(s.substr(x + 1).c_str(), 1, kKvMaxFrameSide, &b))
        return what + std::string(" must be WxH, each side from ") + Range(1, kKvMaxFrameSide);
    *w = (int)a;
    *h = (int)b;
    return "";
}

std::string TakeFormat(const char* text, KvColorSpace* space) {
    // The comma expression stores the value and then yields the empty string that means success.
    // TakeCodec and TakeResizeMode use the same form.
    for (const FormatName& f : kFormatNames)
        if (std::strcmp(text, f.name) == 0) return (*space = f.space), "";
    return "unknown format (accepted: " + FormatChoices() + ")";
}

// A rate as a decimal ("29.97") or N/D ("30000/1001"), as an exact fraction.
bool ParseRate(const char* text, uint64_t* num, uint64_t* den) {
    // The pair isn't reduced, and its range isn't judged here: "0/5" and "5/0" both parse, and
    // TakeRate leaves the decision to KvFrameTimeOf.
    const std::string s = text;
    const size_t slash = s.find('/');
    long long a = 0, b = 1;
    if (slash != std::string::npos) {
        if (!ParseInt(s.substr(0, slash).c_str(), 0, INT64_MAX / 10, &a) ||
            !ParseInt(s.substr(slash + 1).c_str(), 0, INT64_MAX / 10, &b))
            return false;
    } else {
        const size_t dot = s.find('.');
        // Without a dot, substr(0, npos) is the entire text, so "25" becomes whole "25" with no
        // fraction and ends as 25/1.
        const std::string whole = s.substr(0, dot), fraction = dot == std::string::npos ? "" : s.substr(dot + 1);
        // At most nine fraction digits, with the whole part capped at 10^9 below, keeps w * b + f
        // near 10^18 and so within a long long. A lone "." has neither part and is refused.
        if (fraction.size() > 9 || (whole.empty() && fraction.empty())) return false;
        long long w = 0, f = 0;
        // ParseInt refuses an empty string, so a part that is absent is skipped and stays 0. That
        // is how ".5" gets through, as 5/10.
        if ((!whole.empty() && !ParseInt(whole.c_str(), 0, 1000000000, &w)) ||
            (!fraction.empty() && !ParseInt(fraction.c_str(), 0, 999999999, &f)))
            return false;
        if (dot != std::string::npos && fraction.empty()) return false;  // "25." is a typo
        // The power of ten comes from the number of digits, not from f, so leading zeros keep
        // their place: "29.97" gives 2997/100, and "29.05" has f = 5 but still b = 100, giving
        // 2905/100.
        for (size_t i = 0; i < fraction.size(); ++i) b *= 10;
        a = w * b + f;
    }
    *num = (uint64_t)a;
    *den = (uint64_t)b;
    return true;
}

std::string TakeRate(const char* text, KvencOptions* o) {
    uint64_t num = 0, den = 0;
    REFERENCE_TIME frameTime = 0;
    // Two refusals share one message: text that isn't a rate, and a rate for which KvFrameTimeOf
    // returns false. The format is untouched in both cases.
    if (!ParseRate(text, &num, &den) || !KvFrameTimeOf(num, den, &frameTime)) {
        char range[64];
        std::snprintf(range, sizeof(range), "%g to %g", kKvMinFrameRate, kKvMaxFrameRate);
        return "the frame rate must be a number or N/D from " + std::string(range) + " frames/s";
    }
    o->format.avgTimePerFrame = frameTime;
    // Records the short spelling even when --fps was typed, so a reader of rawOptions has one name
    // to look for. The rows for -f and -S do the same.
    o->rawOptions.push_back("-r");
    return "";
}

std::string TakeCodec(const char* text, KvencOptions* o) {
    // Names are tried before numbers, so the numeric reading applies just to text that matches no
    // row.
    for (const CodecName& c : kCodecNames)
        if (std::strcmp(text, c.name) == 0) return (o->codec = c.id), "";
    char* end = nullptr;
    // Base 0 lets the prefix choose the radix: "0x25" and "37" are the same id, while "010" is
    // octal and means 8.
    const long value = std::strtol(text, &end, 0);
    // end == text catches text without digits, and *end catches trailing characters as in "37x". A
    // number too large for a long comes back as LONG_MAX or LONG_MIN, which the range check
    // refuses. Whether the id names a known codec isn't checked.
    if (end == text || *end != '\0' || value < 0 || value > 0xFFFF)
        return "unknown codec (accepted: " + CodecChoices() + ")";
    o->codec = (int)value;
    return "";
}

std::string TakeResizeMode(const char* text, KvencOptions* o) {
    // The index is the stored value, so the order must stay as KvencOptions::resizeMode documents
    // it: "crop" stores 1. The loop bound below has to follow the number of entries.
    static const char* const kModes[] = {"letterbox", "crop", "stretch"};
    for (int i = 0; i < 3; ++i)
        if (std::strcmp(text, kModes[i]) == 0) return (o->resizeMode = i), "";
    return "unknown resize mode (accepted: letterbox crop stretch)";
}

}  // namespace

// Every option, in the order the usage lists them.
const std::vector<KvencOptionRow> kKvencOptions = {
    {'f', "input-format", "FORMAT", "raw input or pattern format", FormatChoices,
     [](const char* v, KvencOptions* o) {
         // Noted before the value is checked. A bad value ends the parse anyway, so the early
         // entry matters just to a caller that reads the options after a failure.
         o->rawOptions.push_back("-f");
         return TakeFormat(v, &o->format.space);
     }},
    {'S', "input-size", "WxH", "raw input or pattern size (default 1280x720)", nullptr,
     [](const char* v, KvencOptions* o) {
         o->rawOptions.push_back("-S");
         return TakeSize(v, "the input size", &o->format.width, &o->format.height);
     }},
    {'r', "fps", "FPS", "input frame rate of raw input and the pattern, decimal or N/D (default 25)", nullptr,
     TakeRate},
    {'c', "codec", "CODEC", "codec", CodecChoices, TakeCodec},
    {'s', "size", "WxH", "output size (default: the input's)", nullptr,
     [](const char* v, KvencOptions* o) { return TakeSize(v, "the output size", &o->width, &o->height); }},
    {'b', "bitrate", "KBPS", "bit rate in kbit/s", nullptr,
     [](const char* v, KvencOptions* o) { return TakeInt(v, 1, 1000000, "the bit rate (kbit/s)", &o->bitRate); }},
    {'n', "frames", "FRAMES", "number of frames to encode", nullptr,
     [](const char* v, KvencOptions* o) { return TakeInt(v, 1, INT32_MAX, "the number of frames", &o->frames); }},
    {'g', "keyint", "N", "key-frame interval", nullptr,
     [](const char* v, KvencOptions* o) { return TakeInt(v, 1, INT32_MAX, "the key-frame interval", &o->gop); }},
    {'B', "bframes", "N", "B-frames between reference frames (H.264: 0 to 16)", nullptr,
     [](const char* v, KvencOptions* o) { return TakeInt(v, 0, 16, "the number of B-frames", &o->bframes); }},
    {'p', "quality", "N", "H.264 quality level (0 fastest ... 7 best)", nullptr,
     [](const char* v, KvencOptions* o) { return TakeInt(v, 0, 7, "the quality level", &o->preset); }},
    {'t', "threads", "N", "encoder threads", nullptr,
     [](const char* v, KvencOptions* o) { return TakeInt(v, 1, 256, "the number of threads", &o->threads); }},
    {'m', "resize", "MODE", "resize mode: letterbox, crop or stretch", nullptr, TakeResizeMode},
    {'o', "output", "FILE", "output file, - for standard output (default kvenc-out.h264)", nullptr,
     [](const char* v, KvencOptions* o) {
         // An empty value can arrive as "--output=" or as an empty argument, because the parser
         // passes on whatever follows the option.
         if (!*v) return std::string("the output needs a file name, or - for standard output");
         o->output = v;
         return std::string();
     }},
    {'d', "surfaces", nullptr, "the source delivers DXVA2 surfaces, as a decoder does (NV12 raw input or pattern)",
     nullptr, [](const char*, KvencOptions* o) { return (o->surfaces = true), std::string(); }},
    {0, "subpic", "FILE", "a picture (Y4M or raw) blended over every frame through \"SubPic In\"", nullptr,
     [](const char* v, KvencOptions* o) {
         if (!*v) return std::string("the sub-picture needs a file name, or - for standard input");
         o->subpic = v;
         return std::string();
     }},
    {0, "subpic-format", "FORMAT", "raw sub-picture format (default i420)", FormatChoices,
     [](const char* v, KvencOptions* o) { return TakeFormat(v, &o->subpicFormat.space); }},
    {0, "subpic-size", "WxH", "raw sub-picture size (default 320x240)", nullptr,
     [](const char* v, KvencOptions* o) {
         return TakeSize(v, "the sub-picture size", &o->subpicFormat.width, &o->subpicFormat.height);
     }},
    {0, "settings", nullptr,
     "choose the codec and its settings on the filter's property page in the terminal before encoding (the "
     "options above are applied first; Cancel keeps them)",
     nullptr, [](const char*, KvencOptions* o) { return (o->settings = true), std::string(); }},
    {'q', "quiet", nullptr, "no progress lines", nullptr,
     [](const char*, KvencOptions* o) { return (o->quiet = true), std::string(); }},
    {'h', "help", nullptr, "this text", nullptr, [](const char*, KvencOptions* o) { return (o->help = true), std::string(); }},
};

namespace {

// "-f, --input-format FORMAT", as the usage and the messages name a row.
std::string RowName(const KvencOptionRow& row) {
    std::string name;
    // A row without a short name, such as subpic, comes out as "--subpic" with no leading comma.
    if (row.shortName) name = std::string("-") + row.shortName;
    if (row.longName) name += (name.empty() ? "--" : ", --") + std::string(row.longName);
    return name;
}

// Finds the row for one argument, or nullptr. A value joined with "=" goes to inlineValue and sets
// hasInline; otherwise inlineValue is left alone and the parser looks to the next argument.
const KvencOptionRow* FindRow(const std::string& arg, std::string* inlineValue, bool* hasInline) {
    *hasInline = false;
    // Short options are exactly two characters, so "-b500" and "-qh" match nothing. Rows whose
    // shortName is 0 can't match, since an argument holds no null character.
    if (arg.size() == 2 && arg[0] == '-' && arg[1] != '-') {
        for (const KvencOptionRow& row : kKvencOptions)
            if (row.shortName == arg[1]) return &row;
        return nullptr;
    }
    if (arg.rfind("--", 0) != 0) return nullptr;
    const size_t eq = arg.find('=');
    // For "--size=640x360" eq is 6, so four characters from position 2 give "size". The first "="
    // splits, so later ones stay in the value.
    const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    // hasInline tells "--output=" with its empty value from "--output", whose value is the next
    // argument.
    if (eq != std::string::npos) *inlineValue = arg.substr(eq + 1), *hasInline = true;
    for (const KvencOptionRow& row : kKvencOptions)
        if (row.longName && name == row.longName) return &row;
    return nullptr;
}

}  // namespace

// Options apply in the order given, so a later one overrides an earlier one. Parsing stops at the
// first error and leaves what was already stored in *o. Help is just a flag here: arguments after
// -h are still parsed and can still fail.
bool KvencParseOptions(int argc, char** argv, KvencOptions* o, std::string* why) {
    o->codec = ENCODE_ANY_ENGINE | ENCODE_H264;
    o->format.space = KvColorSpace::I420;
    o->format.width = 1280;
    o->format.height = 720;
    o->format.bottomUp = false;  // raw frames are written top row first
    o->subpicFormat.space = KvColorSpace::I420;
    o->subpicFormat.width = 320;
    o->subpicFormat.height = 240;
    o->subpicFormat.bottomUp = false;
    bool onlyInputs = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A lone "-" is an input, not an option, because it stands for standard input. After "--"
        // any argument is an input, which allows file names that begin with a dash.
        const bool option = !onlyInputs && arg.size() > 1 && arg[0] == '-';
        if (option && arg == "--") {
            onlyInputs = true;
            continue;
        }
        if (!option) {
            if (!o->input.empty()) {
                *why = "two inputs given: " + o->input + " and " + arg;
                return false;
            }
            o->input = arg;
            continue;
        }
        std::string value;
        bool hasInline = false;
        const KvencOptionRow* row = FindRow(arg, &value, &hasInline);
        if (!row) {
            *why = "unknown option " + arg + " (kvenc -h lists the options)";
            return false;
        }
        // Cuts the value off the name, so that a message built as name plus value doesn't show it
        // twice: "--fps=x" is reported as "--fps x: ...".
        const std::string name = hasInline ? arg.substr(0, arg.find('=')) : arg;
        if (!row->valueName && hasInline) {
            *why = name + " takes no value";
            return false;
        }
        if (row->valueName && !hasInline) {
            if (i + 1 >= argc) {
                *why = name + " needs a value (" + row->valueName + ")";
                return false;
            }
            // The next argument is taken whatever it looks like. This makes "-o -" work, and "-b
            // -5" gets a message about the bit rate instead of one about an unknown option.
            value = argv[++i];
        }
        const std::string wrong = row->take(row->valueName ? value.c_str() : nullptr, o);
        if (!wrong.empty()) {
            *why = name + (row->valueName ? " " + value : "") + ": " + wrong;
            return false;
        }
    }
    // frames is still negative only if -n wasn't given, since TakeInt accepts nothing below 1. The
    // pattern has no end of its own to stop at, while for a real input -1 stays and means all of
    // it.
    if (o->input.empty() && o->frames < 0) o->frames = 300;
    return true;
}

std::string KvencUsage() {
    std::string text =
        "usage: kvenc [options] [input]\n"
        "  input: a Y4M stream, or raw frames (-f, -S) with tightly packed rows; - reads standard input.\n"
        "  Without an input the built-in moving pattern is encoded (300 frames, 1280x720, I420).\n";
    // A first pass measures the widest left column, so the help texts of the second line up. "-f,
    // --input-format FORMAT" takes 18 characters for the names, one space and 6 for the value
    // name, 25 in all.
    size_t width = 0;
    for (const KvencOptionRow& row : kKvencOptions) {
        const size_t n = RowName(row).size() + (row.valueName ? std::strlen(row.valueName) + 1 : 0);
        if (n > width) width = n;
    }
    for (const KvencOptionRow& row : kKvencOptions) {
        std::string left = RowName(row) + (row.valueName ? " " + std::string(row.valueName) : "");
        left.resize(width, ' ');
        text += "  " + left + "  " + row.help;
        if (row.choices) text += ": " + row.choices();
        text += "\n";
    }
    return text;
}

// Compares formats rather than ids, so an id given as a number can find a name without a row of
// its own. The result is a string literal and needs no freeing.
const char* KvencStreamName(unsigned type) {
    for (const CodecName& c : kCodecNames)
        if (EncodeFormatOf(static_cast<uint32_t>(c.id)) == EncodeFormatOf(type)) return c.stream;
    return "an elementary stream";
}
