/*
 * Computes the keyed hash of member names, with one mixing round per eight-byte word and three to
 * finish. The key is drawn on the first call and kept until the process ends, so hashes can be
 * compared within one run but must not be stored for another.
 */
#include "core/src/util/json_object.h"

#include <chrono>
#include <random>

namespace tobrix::core {
namespace {

struct NameHashKey {
    std::uint64_t k0;
    std::uint64_t k1;
};

NameHashKey drawNameHashKey() {
    try {
        std::random_device device;
        const auto word = [&device] { return (std::uint64_t(device()) << 32) | device(); };
        return NameHashKey{word(), word()};
    } catch (...) {
        // No entropy source: the clock and where this process placed its stack still differ from
        // run to run, which is all that is asked of the key.
        const auto now = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        int local = 0;
        return NameHashKey{now * 0x9E3779B97F4A7C15ULL, reinterpret_cast<std::uintptr_t>(&local) ^ now};
    }
}

const NameHashKey& nameHashKey() {
    static const NameHashKey key = drawNameHashKey();
    return key;
}

// bits must lie between 1 and 63, as shifting by 64 is undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int bits) {
    return (x << bits) | (x >> (64 - bits));
}

// Building the word byte by byte needs no alignment and gives the same result on any byte order.
// count may be at most 8; 0 yields 0.
std::uint64_t littleEndianWord(const unsigned char* p, std::size_t count) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < count; ++i) {
        word |= std::uint64_t(p[i]) << (8 * i);
    }
    return word;
}

}  // namespace

std::uint64_t keyedNameHash(std::string_view name) {
    const NameHashKey& key = nameHashKey();
    std::uint64_t v0 = 0x736f6d6570736575ULL ^ key.k0;
    std::uint64_t v1 = 0x646f72616e646f6dULL ^ key.k1;
    std::uint64_t v2 = 0x6c7967656e657261ULL ^ key.k0;
    std::uint64_t v3 = 0x7465646279746573ULL ^ key.k1;
    const auto round = [&] {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    };
    const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
    const std::size_t size = name.size();
    const std::size_t whole = size - size % 8;
    for (std::size_t i = 0; i < whole; i += 8) {
        const std::uint64_t m = littleEndianWord(bytes + i, 8);
        v3 ^= m;
        round();
        v0 ^= m;
    }
    // The tail has at most 7 bytes, leaving the top byte free for the length modulo 256. A 10-byte
    // name has whole = 8, so its last two bytes join 10 << 56; an empty name gives 0.
    const std::uint64_t last = (std::uint64_t(size) << 56) | littleEndianWord(bytes + whole, size % 8);
    v3 ^= last;
    round();
    v0 ^= last;
    v2 ^= 0xff;
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace tobrix::core
