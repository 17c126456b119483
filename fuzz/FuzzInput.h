#pragma once

// Reads a fuzzer's input as a stream of choices: bytes, numbers in a range, floats (often
// from a table of edge values), short texts. Past the end every read gives zeros, so any
// input, the empty one included, is a complete run.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace zelquin::fuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return pos_ >= size_; }
    size_t left() const { return size_ - pos_; }

    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    bool bit() { return (byte() & 1) != 0; }

    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
        return v;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }

    // lo .. hi inclusive (lo <= hi).
    int32_t range(int32_t lo, int32_t hi) {
        const uint64_t span = uint64_t(int64_t(hi) - int64_t(lo)) + 1;
        const uint64_t pick = span <= 256 ? byte() : u32();
        return static_cast<int32_t>(int64_t(lo) + int64_t(pick % span));
    }

    // Half the time a value from the edges of what settings hold, else raw bits.
    float f32() {
        static const float kEdges[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 2.0f, 6.5f, 7.0f, 7.2451797f, 31.0f, 32.0f,
                                       33.0f, 46341.0f, 1290.1592f, 1e9f, -1e9f, 3.4e38f,
                                       std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity(),
                                       std::numeric_limits<float>::quiet_NaN(),
                                       std::numeric_limits<float>::denorm_min(), 0.3f, 1.5f, 100.0f};
        const uint8_t how = byte();
        if (how < 128) return kEdges[how % (sizeof kEdges / sizeof kEdges[0])];
        if (how < 192) return float(range(-64, 64)) / float(1 + (byte() & 7));
        const uint32_t bits = u32();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // Up to maxLength bytes, ended early by a zero byte (which is consumed).
    std::string text(size_t maxLength) {
        std::string out;
        while (!empty() && out.size() < maxLength) {
            const char c = static_cast<char>(byte());
            if (c == '\0') break;
            out.push_back(c);
        }
        return out;
    }

    // Copies up to count bytes into out and returns how many there were.
    size_t take(uint8_t* out, size_t count) {
        const size_t n = count < left() ? count : left();
        if (n > 0) std::memcpy(out, data_ + pos_, n);
        pos_ += n;
        return n;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace zelquin::fuzz
