// The installation's settings file KVCodec.ini beside the module: it may change the codec
// type id and, for an H.264 type, the fields of the H.264 part of the encoder record.
#pragma once

#include <string>

#include <KVEncoderParam.h>
#include <win32/types.h>

// Applies the file beside the module to the record in place; always 0. With enable 0, or
// without the file, the record stays as it is.
HRESULT LoadIniSettings(INT enable, ENCODER_PARAM* param);

// The same for a file named by its full path.
HRESULT LoadIniSettingsFromFile(const std::wstring& path, INT enable, ENCODER_PARAM* param);

// The module folder of the engines followed by "KVCodec.ini".
std::wstring CodecIniPath();
