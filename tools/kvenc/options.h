// kvenc's command line: one table of options gives both the parser and the usage text, so an
// option is added with one row (its names, its value, its help and the function that takes it).
#pragma once

#include <string>
#include <vector>

#include <dshow/testfilters/video_formats.h>

struct KvencOptions {
    std::string input;             // a file, "-" for standard input; empty: the pattern
    KvVideoFormat format;          // of a raw input or the pattern
    std::vector<std::string> rawOptions;  // the options given that describe raw input (-f -S -r)
    int frames = -1;               // -1: the whole input (300 for the pattern)
    int codec = 0;                 // codec type id
    int width = 0, height = 0;     // output size; 0: the input's
    int bitRate = 0;               // kbit/s; 0: the codec's default
    int gop = 0;                   // key-frame interval; 0: the codec's default
    int bframes = -1;
    int preset = -1;               // H.264 video_quality_level; -1: default
    int threads = 0;
    int resizeMode = -1;           // 0 letterbox, 1 crop, 2 stretch
    std::string output = "kvenc-out.h264";  // "-": standard output
    bool quiet = false;
    bool surfaces = false;         // the source delivers DXVA2 surfaces (NV12 only)
    std::string subpic;            // a picture blended over every frame through "SubPic In"
    KvVideoFormat subpicFormat;    // of a raw sub-picture
    bool settings = false;         // the filter's property page in the terminal before encoding
    bool help = false;
};

struct KvencOptionRow {
    char shortName;         // 'f' for -f, or 0
    const char* longName;   // "input-format" for --input-format, or nullptr
    const char* valueName;  // the value in the usage ("FORMAT"); nullptr for a flag
    const char* help;
    std::string (*choices)();  // the values it takes, shown after the help; may be null
    // Takes the value (null for a flag) into the options: "" or what is wrong with it.
    std::string (*take)(const char* value, KvencOptions* o);
};

extern const std::vector<KvencOptionRow> kKvencOptions;

// The options of the command line; false with the reason ("-b -5: the bit rate must be ...").
bool KvencParseOptions(int argc, char** argv, KvencOptions* options, std::string* why);
std::string KvencUsage();

// What a codec type id writes, by its format ("MPEG-2 video (DVD)").
const char* KvencStreamName(unsigned type);
