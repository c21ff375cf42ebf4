/* The C interface of the phone-number finder module. The phone-number library is C++ only and
 * brings protobuf, abseil and ICU with it; linked into the program, the loader would map all of
 * them before main(). It is linked into this small module instead, which DataDetector opens the
 * first time it looks for phone numbers, and reached only through these calls: plain C types,
 * no exceptions across the boundary, nothing of the program's own inside. */
#pragma once

#ifdef __cplusplus
extern "C" {
#else
#include <uchar.h>
#endif

/* Finds the phone numbers the library finds valid for `region` (an ISO 3166 code such as "US";
 * international numbers match everywhere) in the `length` UTF-16 code units of `text`, in text
 * order. Writes the first `capacity` of them to `spans` as (start, length) pairs in UTF-16 code
 * units (2 * capacity ints) and returns how many there are, which may exceed `capacity`; -1 for
 * bad arguments or a failure inside the library. */
int zandrel_find_phone_numbers(const char16_t* text, int length, const char* region, int* spans, int capacity);

/* 1 when the library has the numbering plan of `region`, else 0. */
int zandrel_phone_region_supported(const char* region);

#ifdef __cplusplus
}
#endif
