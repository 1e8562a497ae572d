// SipHash-1-3 (one compression round, three finalisation rounds), fed in
// pieces: the hash of the index fingerprints and of the review content keys.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace git_core {

// The result depends on the bytes and their order, not on how they are divided among the writes.
// The same keys are needed to get the same hash again.
class SipHasher13 {
public:
    explicit SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0)
        : v0_(k0 ^ 0x736f6d6570736575ULL),
          v1_(k1 ^ 0x646f72616e646f6dULL),
          v2_(k0 ^ 0x6c7967656e657261ULL),
          v3_(k1 ^ 0x7465646279746573ULL) {}

    void write(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        length_ += size;
        while (size > 0) {
            std::size_t take = std::min<std::size_t>(8 - tail_size_, size);
            // The first byte goes into the lowest eight bits whatever the machine's byte order.
            // The OR relies on the unused bytes of tail_ being zero, hence the reset after each
            // full word.
            for (std::size_t i = 0; i < take; ++i) tail_ |= std::uint64_t(p[i]) << (8 * (tail_size_ + i));
            tail_size_ += take;
            p += take;
            size -= take;
            if (tail_size_ == 8) {
                compress(tail_);
                tail_ = 0;
                tail_size_ = 0;
            }
        }
    }
    // Feeds an integer as sizeof(T) bytes, lowest first. The width is part of the input: a 1 of
    // four bytes and a 1 of eight hash differently.
    template <class T>
    void write_le(T value) {
        unsigned char bytes[sizeof(T)];
        for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
        write(bytes, sizeof bytes);
    }

    // Works on a copy, so more can be written afterwards and finish called again.
    std::uint64_t finish() const {
        SipHasher13 s = *this;
        // At most seven bytes are pending, which leaves the top byte for the length modulo 256.
        // After ten bytes, two are in the tail and the top byte is 10.
        std::uint64_t b = (std::uint64_t(s.length_ & 0xff) << 56) | s.tail_;
        s.compress(b);
        s.v2_ ^= 0xff;
        s.round();
        s.round();
        s.round();
        return s.v0_ ^ s.v1_ ^ s.v2_ ^ s.v3_;
    }

private:
    // `b` must lie between 1 and 63, as a shift by 64 is undefined.
    static std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
    void round() {
        v0_ += v1_;
        v1_ = rotl(v1_, 13);
        v1_ ^= v0_;
        v0_ = rotl(v0_, 32);
        v2_ += v3_;
        v3_ = rotl(v3_, 16);
        v3_ ^= v2_;
        v0_ += v3_;
        v3_ = rotl(v3_, 21);
        v3_ ^= v0_;
        v2_ += v1_;
        v1_ = rotl(v1_, 17);
        v1_ ^= v2_;
        v2_ = rotl(v2_, 32);
    }
    void compress(std::uint64_t m) {
        v3_ ^= m;
        round();
        v0_ ^= m;
    }

    std::uint64_t v0_, v1_, v2_, v3_;
    std::uint64_t tail_ = 0;
    std::size_t tail_size_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace git_core
