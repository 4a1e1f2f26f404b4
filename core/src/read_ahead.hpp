// Reading ahead of a loop that streams through arrays larger than the caches.
// A loop that does much work per value (a chain of compares, blends and sums
// for every weight) leaves the processor's own prefetcher behind on some
// machines: a pass over 8 MB of weights that takes 0.8 ms from the caches
// took 3.5 ms with its data in memory, and 1.0 ms once each step asked for
// the line 2 KiB ahead. A prefetch is only a hint: one past the end of an
// array is harmless.
#ifndef TESSALINE_READ_AHEAD_HPP
#define TESSALINE_READ_AHEAD_HPP

#include <cstddef>

namespace tessaline {

// How far ahead a stream is asked for: far enough for memory's latency at
// the rate these loops read (some 10 GB/s), near enough to stay in the
// first-level cache until read.
constexpr std::size_t kReadAheadBytes = 2048;

// Asks for the line kReadAheadBytes past `at`: once per 64 bytes read.
inline void read_ahead(const void* at) {
#if defined(__GNUC__)
    __builtin_prefetch(static_cast<const char*>(at) + kReadAheadBytes);
#else
    (void)at;
#endif
}

// The same for a stream read downwards: the line kReadAheadBytes before `at`.
inline void read_behind(const void* at) {
#if defined(__GNUC__)
    __builtin_prefetch(static_cast<const char*>(at) - kReadAheadBytes);
#else
    (void)at;
#endif
}

}  // namespace tessaline

#endif
