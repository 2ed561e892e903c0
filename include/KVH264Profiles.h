/* The H.264 profiles by their profile_idc, the number a record's profile field, the dialog and
 * the stream's sequence header all carry. Plain C. */
#ifndef KV_H264_PROFILES_H
#define KV_H264_PROFILES_H

#define H264_PROFILE_BASELINE 66
#define H264_PROFILE_MAIN 77
#define H264_PROFILE_SCALABLE_BASELINE 83
#define H264_PROFILE_HIGH 100
#define H264_PROFILE_MULTIVIEW 118
#define H264_PROFILE_STEREO_HIGH 128

#endif
