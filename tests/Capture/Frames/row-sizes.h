/* Sizes of the pixel rows and sums the scrolling capture stores, for each processor it is
 * built for. Every block holds the same definitions: only the processor's test differs. */

#ifndef BREVALTO_ROW_SIZES_H
#define BREVALTO_ROW_SIZES_H

#if defined(__x86_64__)

#define BV_LITTLE_ENDIAN 1
#undef  BV_BIG_ENDIAN

#define BV_BYTES_PER_SAMPLE   1
#define BV_BYTES_PER_PIXEL    4
#define BV_BYTES_PER_ROW_SUM  8
#define BV_BYTES_PER_OFFSET   8
#define BV_BYTES_PER_SCORE    4
#define BV_BYTES_PER_DOUBLE   8
#define BV_BYTES_PER_HASH     8
#define BV_BYTES_PER_WORD     4
#define BV_BYTES_PER_DWORD    8

#define BV_BITS_PER_SAMPLE   8
#define BV_BITS_PER_PIXEL    32
#define BV_BITS_PER_ROW_SUM  64
#define BV_BITS_PER_OFFSET   64
#define BV_BITS_PER_SCORE    32
#define BV_BITS_PER_DOUBLE   64
#define BV_BITS_PER_HASH     64
#define BV_BITS_PER_WORD     32

#define BV_BITS_PER_SAMPLE_LOG2   3
#define BV_BITS_PER_PIXEL_LOG2    5
#define BV_BITS_PER_ROW_SUM_LOG2  6
#define BV_BITS_PER_OFFSET_LOG2   6
#define BV_BITS_PER_SCORE_LOG2    5
#define BV_BITS_PER_DOUBLE_LOG2   6
#define BV_BITS_PER_HASH_LOG2     6
#define BV_BITS_PER_WORD_LOG2     5

#define BV_ALIGN_OF_SAMPLE  1
#define BV_ALIGN_OF_PIXEL   4
#define BV_ALIGN_OF_ROW_SUM 8
#define BV_ALIGN_OF_OFFSET  8
#define BV_ALIGN_OF_SCORE   4
#define BV_ALIGN_OF_DOUBLE  8
#define BV_ALIGN_OF_POINTER 8
#define BV_ALIGN_OF_WORD    4

#define BV_BYTES_PER_WORD_LOG2  2
#define BV_BYTES_PER_DWORD_LOG2 3

#elif defined(__aarch64__)

#define BV_LITTLE_ENDIAN 1
#undef  BV_BIG_ENDIAN

#define BV_BYTES_PER_SAMPLE   1
#define BV_BYTES_PER_PIXEL    4
#define BV_BYTES_PER_ROW_SUM  8
#define BV_BYTES_PER_OFFSET   8
#define BV_BYTES_PER_SCORE    4
#define BV_BYTES_PER_DOUBLE   8
#define BV_BYTES_PER_HASH     8
#define BV_BYTES_PER_WORD     4
#define BV_BYTES_PER_DWORD    8

#define BV_BITS_PER_SAMPLE   8
#define BV_BITS_PER_PIXEL    32
#define BV_BITS_PER_ROW_SUM  64
#define BV_BITS_PER_OFFSET   64
#define BV_BITS_PER_SCORE    32
#define BV_BITS_PER_DOUBLE   64
#define BV_BITS_PER_HASH     64
#define BV_BITS_PER_WORD     32

#define BV_BITS_PER_SAMPLE_LOG2   3
#define BV_BITS_PER_PIXEL_LOG2    5
#define BV_BITS_PER_ROW_SUM_LOG2  6
#define BV_BITS_PER_OFFSET_LOG2   6
#define BV_BITS_PER_SCORE_LOG2    5
#define BV_BITS_PER_DOUBLE_LOG2   6
#define BV_BITS_PER_HASH_LOG2     6
#define BV_BITS_PER_WORD_LOG2     5

#define BV_ALIGN_OF_SAMPLE  1
#define BV_ALIGN_OF_PIXEL   4
#define BV_ALIGN_OF_ROW_SUM 8
#define BV_ALIGN_OF_OFFSET  8
#define BV_ALIGN_OF_SCORE   4
#define BV_ALIGN_OF_DOUBLE  8
#define BV_ALIGN_OF_POINTER 8
#define BV_ALIGN_OF_WORD    4

#define BV_BYTES_PER_WORD_LOG2  2
#define BV_BYTES_PER_DWORD_LOG2 3

#elif defined(__riscv) && __riscv_xlen == 64

#define BV_LITTLE_ENDIAN 1
#undef  BV_BIG_ENDIAN

#define BV_BYTES_PER_SAMPLE   1
#define BV_BYTES_PER_PIXEL    4
#define BV_BYTES_PER_ROW_SUM  8
#define BV_BYTES_PER_OFFSET   8
#define BV_BYTES_PER_SCORE    4
#define BV_BYTES_PER_DOUBLE   8
#define BV_BYTES_PER_HASH     8
#define BV_BYTES_PER_WORD     4
#define BV_BYTES_PER_DWORD    8

#define BV_BITS_PER_SAMPLE   8
#define BV_BITS_PER_PIXEL    32
#define BV_BITS_PER_ROW_SUM  64
#define BV_BITS_PER_OFFSET   64
#define BV_BITS_PER_SCORE    32
#define BV_BITS_PER_DOUBLE   64
#define BV_BITS_PER_HASH     64
#define BV_BITS_PER_WORD     32

#define BV_BITS_PER_SAMPLE_LOG2   3
#define BV_BITS_PER_PIXEL_LOG2    5
#define BV_BITS_PER_ROW_SUM_LOG2  6
#define BV_BITS_PER_OFFSET_LOG2   6
#define BV_BITS_PER_SCORE_LOG2    5
#define BV_BITS_PER_DOUBLE_LOG2   6
#define BV_BITS_PER_HASH_LOG2     6
#define BV_BITS_PER_WORD_LOG2     5

#define BV_ALIGN_OF_SAMPLE  1
#define BV_ALIGN_OF_PIXEL   4
#define BV_ALIGN_OF_ROW_SUM 8
#define BV_ALIGN_OF_OFFSET  8
#define BV_ALIGN_OF_SCORE   4
#define BV_ALIGN_OF_DOUBLE  8
#define BV_ALIGN_OF_POINTER 8
#define BV_ALIGN_OF_WORD    4

#define BV_BYTES_PER_WORD_LOG2  2
#define BV_BYTES_PER_DWORD_LOG2 3

#elif defined(__loongarch64)

#define BV_LITTLE_ENDIAN 1
#undef  BV_BIG_ENDIAN

#define BV_BYTES_PER_SAMPLE   1
#define BV_BYTES_PER_PIXEL    4
#define BV_BYTES_PER_ROW_SUM  8
#define BV_BYTES_PER_OFFSET   8
#define BV_BYTES_PER_SCORE    4
#define BV_BYTES_PER_DOUBLE   8
#define BV_BYTES_PER_HASH     8
#define BV_BYTES_PER_WORD     4
#define BV_BYTES_PER_DWORD    8

#define BV_BITS_PER_SAMPLE   8
#define BV_BITS_PER_PIXEL    32
#define BV_BITS_PER_ROW_SUM  64
#define BV_BITS_PER_OFFSET   64
#define BV_BITS_PER_SCORE    32
#define BV_BITS_PER_DOUBLE   64
#define BV_BITS_PER_HASH     64
#define BV_BITS_PER_WORD     32

#define BV_BITS_PER_SAMPLE_LOG2   3
#define BV_BITS_PER_PIXEL_LOG2    5
#define BV_BITS_PER_ROW_SUM_LOG2  6
#define BV_BITS_PER_OFFSET_LOG2   6
#define BV_BITS_PER_SCORE_LOG2    5
#define BV_BITS_PER_DOUBLE_LOG2   6
#define BV_BITS_PER_HASH_LOG2     6
#define BV_BITS_PER_WORD_LOG2     5

#define BV_ALIGN_OF_SAMPLE  1
#define BV_ALIGN_OF_PIXEL   4
#define BV_ALIGN_OF_ROW_SUM 8
#define BV_ALIGN_OF_OFFSET  8
#define BV_ALIGN_OF_SCORE   4
#define BV_ALIGN_OF_DOUBLE  8
#define BV_ALIGN_OF_POINTER 8
#define BV_ALIGN_OF_WORD    4

#define BV_BYTES_PER_WORD_LOG2  2
#define BV_BYTES_PER_DWORD_LOG2 3

#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)

#define BV_LITTLE_ENDIAN 1
#undef  BV_BIG_ENDIAN

#define BV_BYTES_PER_SAMPLE   1
#define BV_BYTES_PER_PIXEL    4
#define BV_BYTES_PER_ROW_SUM  8
#define BV_BYTES_PER_OFFSET   8
#define BV_BYTES_PER_SCORE    4
#define BV_BYTES_PER_DOUBLE   8
#define BV_BYTES_PER_HASH     8
#define BV_BYTES_PER_WORD     4
#define BV_BYTES_PER_DWORD    8

#define BV_BITS_PER_SAMPLE   8
#define BV_BITS_PER_PIXEL    32
#define BV_BITS_PER_ROW_SUM  64
#define BV_BITS_PER_OFFSET   64
#define BV_BITS_PER_SCORE    32
#define BV_BITS_PER_DOUBLE   64
#define BV_BITS_PER_HASH     64
#define BV_BITS_PER_WORD     32

#define BV_BITS_PER_SAMPLE_LOG2   3
#define BV_BITS_PER_PIXEL_LOG2    5
#define BV_BITS_PER_ROW_SUM_LOG2  6
#define BV_BITS_PER_OFFSET_LOG2   6
#define BV_BITS_PER_SCORE_LOG2    5
#define BV_BITS_PER_DOUBLE_LOG2   6
#define BV_BITS_PER_HASH_LOG2     6
#define BV_BITS_PER_WORD_LOG2     5

#define BV_ALIGN_OF_SAMPLE  1
#define BV_ALIGN_OF_PIXEL   4
#define BV_ALIGN_OF_ROW_SUM 8
#define BV_ALIGN_OF_OFFSET  8
#define BV_ALIGN_OF_SCORE   4
#define BV_ALIGN_OF_DOUBLE  8
#define BV_ALIGN_OF_POINTER 8
#define BV_ALIGN_OF_WORD    4

#define BV_BYTES_PER_WORD_LOG2  2
#define BV_BYTES_PER_DWORD_LOG2 3

#elif defined(__mips64) && defined(__MIPSEL__)

#define BV_LITTLE_ENDIAN 1
#undef  BV_BIG_ENDIAN

#define BV_BYTES_PER_SAMPLE   1
#define BV_BYTES_PER_PIXEL    4
#define BV_BYTES_PER_ROW_SUM  8
#define BV_BYTES_PER_OFFSET   8
#define BV_BYTES_PER_SCORE    4
#define BV_BYTES_PER_DOUBLE   8
#define BV_BYTES_PER_HASH     8
#define BV_BYTES_PER_WORD     4
#define BV_BYTES_PER_DWORD    8

#define BV_BITS_PER_SAMPLE   8
#define BV_BITS_PER_PIXEL    32
#define BV_BITS_PER_ROW_SUM  64
#define BV_BITS_PER_OFFSET   64
#define BV_BITS_PER_SCORE    32
#define BV_BITS_PER_DOUBLE   64
#define BV_BITS_PER_HASH     64
#define BV_BITS_PER_WORD     32

#define BV_BITS_PER_SAMPLE_LOG2   3
#define BV_BITS_PER_PIXEL_LOG2    5
#define BV_BITS_PER_ROW_SUM_LOG2  6
#define BV_BITS_PER_OFFSET_LOG2   6
#define BV_BITS_PER_SCORE_LOG2    5
#define BV_BITS_PER_DOUBLE_LOG2   6
#define BV_BITS_PER_HASH_LOG2     6
#define BV_BITS_PER_WORD_LOG2     5

#define BV_ALIGN_OF_SAMPLE  1
#define BV_ALIGN_OF_PIXEL   4
#define BV_ALIGN_OF_ROW_SUM 8
#define BV_ALIGN_OF_OFFSET  8
#define BV_ALIGN_OF_SCORE   4
#define BV_ALIGN_OF_DOUBLE  8
#define BV_ALIGN_OF_POINTER 8
#define BV_ALIGN_OF_WORD    4

#define BV_BYTES_PER_WORD_LOG2  2
#define BV_BYTES_PER_DWORD_LOG2 3

#elif defined(__alpha__)

#define BV_LITTLE_ENDIAN 1
#undef  BV_BIG_ENDIAN

#define BV_BYTES_PER_SAMPLE   1
#define BV_BYTES_PER_PIXEL    4
#define BV_BYTES_PER_ROW_SUM  8
#define BV_BYTES_PER_OFFSET   8
#define BV_BYTES_PER_SCORE    4
#define BV_BYTES_PER_DOUBLE   8
#define BV_BYTES_PER_HASH     8
#define BV_BYTES_PER_WORD     4
#define BV_BYTES_PER_DWORD    8

#define BV_BITS_PER_SAMPLE   8
#define BV_BITS_PER_PIXEL    32
#define BV_BITS_PER_ROW_SUM  64
#define BV_BITS_PER_OFFSET   64
#define BV_BITS_PER_SCORE    32
#define BV_BITS_PER_DOUBLE   64
#define BV_BITS_PER_HASH     64
#define BV_BITS_PER_WORD     32

#define BV_BITS_PER_SAMPLE_LOG2   3
#define BV_BITS_PER_PIXEL_LOG2    5
#define BV_BITS_PER_ROW_SUM_LOG2  6
#define BV_BITS_PER_OFFSET_LOG2   6
#define BV_BITS_PER_SCORE_LOG2    5
#define BV_BITS_PER_DOUBLE_LOG2   6
#define BV_BITS_PER_HASH_LOG2     6
#define BV_BITS_PER_WORD_LOG2     5

#define BV_ALIGN_OF_SAMPLE  1
#define BV_ALIGN_OF_PIXEL   4
#define BV_ALIGN_OF_ROW_SUM 8
#define BV_ALIGN_OF_OFFSET  8
#define BV_ALIGN_OF_SCORE   4
#define BV_ALIGN_OF_DOUBLE  8
#define BV_ALIGN_OF_POINTER 8
#define BV_ALIGN_OF_WORD    4

#define BV_BYTES_PER_WORD_LOG2  2
#define BV_BYTES_PER_DWORD_LOG2 3

#elif defined(__ia64__)

#define BV_LITTLE_ENDIAN 1
#undef  BV_BIG_ENDIAN

#define BV_BYTES_PER_SAMPLE   1
#define BV_BYTES_PER_PIXEL    4
#define BV_BYTES_PER_ROW_SUM  8
#define BV_BYTES_PER_OFFSET   8
#define BV_BYTES_PER_SCORE    4
#define BV_BYTES_PER_DOUBLE   8
#define BV_BYTES_PER_HASH     8
#define BV_BYTES_PER_WORD     4
#define BV_BYTES_PER_DWORD    8

#define BV_BITS_PER_SAMPLE   8
#define BV_BITS_PER_PIXEL    32
#define BV_BITS_PER_ROW_SUM  64
#define BV_BITS_PER_OFFSET   64
#define BV_BITS_PER_SCORE    32
#define BV_BITS_PER_DOUBLE   64
#define BV_BITS_PER_HASH     64
#define BV_BITS_PER_WORD     32

#define BV_BITS_PER_SAMPLE_LOG2   3
#define BV_BITS_PER_PIXEL_LOG2    5
#define BV_BITS_PER_ROW_SUM_LOG2  6
#define BV_BITS_PER_OFFSET_LOG2   6
#define BV_BITS_PER_SCORE_LOG2    5
#define BV_BITS_PER_DOUBLE_LOG2   6
#define BV_BITS_PER_HASH_LOG2     6
#define BV_BITS_PER_WORD_LOG2     5

#define BV_ALIGN_OF_SAMPLE  1
#define BV_ALIGN_OF_PIXEL   4
#define BV_ALIGN_OF_ROW_SUM 8
#define BV_ALIGN_OF_OFFSET  8
#define BV_ALIGN_OF_SCORE   4
#define BV_ALIGN_OF_DOUBLE  8
#define BV_ALIGN_OF_POINTER 8
#define BV_ALIGN_OF_WORD    4

#define BV_BYTES_PER_WORD_LOG2  2
#define BV_BYTES_PER_DWORD_LOG2 3

#else

#error "No row sizes for this processor"

#endif

#endif /* BREVALTO_ROW_SIZES_H */
