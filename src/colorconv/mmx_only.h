// Included last by the files of the MMX column. Their kernels must run on a processor that has
// MMX and nothing newer, so from here on the later instructions on the MMX registers, the
// 16-byte registers and the policies built on them are errors to name.
#pragma once

#pragma GCC poison _mm_avg_pu8 _mm_avg_pu16 _mm_shuffle_pi16 _mm_max_pi16 _mm_max_pu8 _mm_min_pi16 _mm_min_pu8
#pragma GCC poison _mm_mulhi_pu16 _mm_sad_pu8 _mm_movemask_pi8 _mm_maskmove_si64 _mm_extract_pi16 _mm_insert_pi16
#pragma GCC poison _mm_stream_pi _mm_prefetch _mm_sfence PrefetchNta
#pragma GCC poison __m128i V128 IsaSse IsaSse2
