// Engine choice: the row of a codec type id in the filter's encoding-mode table, the rule that
// turns a request (a format on one engine, or on any engine) into a concrete codec type id, the
// one-time probe of the engines the machine can run, and the machine facts both depend on
// (graphics vendor of the primary display, Windows version).
//
// The filter's members own the table and the engine object; these functions take the table and
// the engine operations explicitly, so the members reduce to one call.
#pragma once

#include <cstdint>
#include <functional>

#include <win32/types.h>

#include "engines/EngineHost.h"  // GetVGAType

// One row of m_EncodingMode.
struct ENCODING_MODE {
    int32_t mode;       // ENCODING_MODE_*: the application's preference
    uint32_t codecMode; // CODEC_MODE_* bits: what the probe found
};

constexpr int ENCODING_MODE_ROWS = 60;  // 0-9 own, 10-19 MS, 20-29 Intel, 30-39 ATI, 40-49 NVIDIA, 50-59 any
constexpr int ENCODING_MODE_ANY_ROW = 50;
constexpr int SUPPORTED_TYPES_MAX = 18;  // capacity of the supported-type list

// mode values.
constexpr int32_t ENCODING_MODE_AUTO = 0;   // GPU first, then processor
constexpr int32_t ENCODING_MODE_CPU = 1;
constexpr int32_t ENCODING_MODE_GPU = 2;
constexpr int32_t ENCODING_MODE_EXACT = 3;  // exactly the asked engine, untested

// codecMode bits (values, not positions).
constexpr uint32_t CODEC_MODE_CPU = 1;   // runs on the processor
constexpr uint32_t CODEC_MODE_GPU = 2;   // runs on the GPU (engine capability 0x20000)
constexpr uint32_t CODEC_MODE_GPU2 = 4;  // engine capability 0x40000

// GetVGAType results.
constexpr int VGA_AMD = 1;
constexpr int VGA_NVIDIA = 2;
constexpr int VGA_INTEL = 3;
constexpr int VGA_S3 = 4;
constexpr int VGA_OTHER = 5;

// GetWindowsVersion results.
constexpr int WINDOWS_VERSION_6_1 = 0x601;
constexpr int WINDOWS_VERSION_5_1 = 0x501;

// The row of a codec type id: 50 + format for an any-engine id (0x8000), else format plus the
// engine group's base. Returns -1 for an id that names no row: negative, a format nibble above
// 9, or (without 0x8000) an engine nibble above 8. Every caller checks for -1 before indexing.
int CODEC_TYPE(int32_t id);

// codecMode of the row of id; 0 (nothing found) for an id without a row.
uint32_t CodecModeOf(const ENCODING_MODE (&modes)[ENCODING_MODE_ROWS], int32_t id);

// ENCODE_MODE_PARAM: the mode of the row of type (and, for type 2 exactly, of row 4 too).
// FALSE, with nothing set, for a type without a row.
BOOL SetEncodingMode(ENCODING_MODE (&modes)[ENCODING_MODE_ROWS], int32_t type, int32_t mode);

// The initial table: mode 3 (exact) for the engine rows, 0 (automatic) for the any-engine rows,
// no codecMode bits.
void InitEncodingModes(ENCODING_MODE (&modes)[ENCODING_MODE_ROWS]);

// The concrete codec type id for a request, or -1 when the preference cannot be met. typeId is
// the request itself (the member resolves "-1 = the record's type" and runs the probe when the
// supported list is still empty). vgaType is m_VGAType. The filter member of the same name
// calls this one as ::ResolveEncoderType.
int32_t ResolveEncoderType(const ENCODING_MODE (&modes)[ENCODING_MODE_ROWS], int vgaType, int32_t typeId);

// The capability answers that creating an engine stored (m_hrGpuCaps, m_hrCpuCaps, m_hrGpuCaps2).
struct ENGINE_CAPS {
    HRESULT gpu;   // QueryCaps(0x20000)
    HRESULT cpu;   // QueryCaps(0)
    HRESULT gpu2;  // QueryCaps(0x40000)
};

// What the probe asks of the filter.
struct ENCODER_PROBE_HOST {
    // Creates a fresh engine of typeId (an engine left from earlier must not be reused: release
    // it first), fills *caps with the answers that creation stored, and releases the engine again.
    // Returns the creation's result; caps is only read after S_OK.
    std::function<HRESULT(int32_t typeId, ENGINE_CAPS* caps)> createAndRelease;
    // The vendor encoder-filter probe of typeId, after which an engine that exists is released.
    std::function<HRESULT(int32_t typeId)> probeHardwareEncoder;
};

// The one-time probe: fills the codecMode column, writes the supported codec type ids into
// list (room for SUPPORTED_TYPES_MAX) and returns their count; sets *nvidiaCudaOnly when the
// NVIDIA engine is reachable only through the vendor's filter. vgaType is m_VGAType (logged).
// The filter member calls it as
//   m_nSupportedTypes = ::DetectSupportedEncoders(host, m_VGAType, m_EncodingMode, m_pSupportedTypes, &m_bNvidiaCudaOnly);
int DetectSupportedEncoders(const ENCODER_PROBE_HOST& host, int vgaType, ENCODING_MODE (&modes)[ENCODING_MODE_ROWS],
                            int32_t* list, BOOL* nvidiaCudaOnly);

// AMD switchable graphics: true with *vendor = VGA_AMD when the driver reports an active AMD GPU.
BOOL QueryAmdPowerXpress(int32_t* vendor);

// The entry point that QueryAmdPowerXpress looks up in "aticfx32.dll": (monitor, 0, 0, a
// zeroed 128-byte answer whose first 32-bit word is the PCI vendor id, the second the device id
// and the third the subsystem id).
typedef HRESULT (*PFN_AmdQueryPowerXpressDeviceInfoEx)(void* monitor, int32_t reserved1, int32_t reserved2,
                                                        void* answer);
constexpr size_t AMD_POWERXPRESS_ANSWER_SIZE = 128;

// 0x601 for NT 6.1 (also any major >= 6 with minor 1), 0x501 for NT 5.1, else 0.
int GetWindowsVersion();
