// What every fuzz target shares: a reader of typed values off the front of the input, and the
// check that ends the run when a target's own oracle finds the system out of its contract.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

// A broken promise of the code under test, which no sanitizer would see: the run ends as a
// crash does, so that libFuzzer keeps the input and the replay test fails on it.
#define KV_FUZZ_CHECK(condition)                                                                  \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                         \
        }                                                                                         \
    } while (0)

// Values are taken in the byte order of the machine; past the end of the input every read
// gives zero bytes, so that a target never tests for the end and the fuzzer grows an input to
// reach further.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    size_t Remaining() const { return m_size - m_pos; }
    bool Empty() const { return m_pos == m_size; }

    template <class T>
    T Take() {
        static_assert(std::is_trivially_copyable_v<T>);
        T value{};
        TakeInto(&value, sizeof(T));
        return value;
    }
    uint8_t Byte() { return Take<uint8_t>(); }
    bool Bit() { return (Byte() & 1) != 0; }
    // One of `count` choices (count at most 256).
    size_t Choice(size_t count) { return count == 0 ? 0 : Byte() % count; }
    // Up to n bytes (fewer at the end of the input).
    std::vector<uint8_t> Bytes(size_t n) {
        const size_t k = n < Remaining() ? n : Remaining();
        std::vector<uint8_t> out(m_data + m_pos, m_data + m_pos + k);
        m_pos += k;
        return out;
    }
    std::vector<uint8_t> Rest() { return Bytes(Remaining()); }
    // Copies up to n bytes into dst and zero-fills what the input lacks.
    void TakeInto(void* dst, size_t n) {
        const size_t k = n < Remaining() ? n : Remaining();
        if (k) std::memcpy(dst, m_data + m_pos, k);
        if (k < n) std::memset(static_cast<uint8_t*>(dst) + k, 0, n - k);
        m_pos += k;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// For a reader that takes a path: a file of this name in a folder of the run's own ("" when
// the folder cannot be made).
inline std::string FuzzScratchPath(const char* name) {
    char folder[] = "/tmp/kv-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr) return std::string();
    return std::string(folder) + "/" + name;
}

// Makes the file at path hold exactly bytes.
inline void FuzzWriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    KV_FUZZ_CHECK(file != nullptr);
    if (!bytes.empty()) KV_FUZZ_CHECK(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
    KV_FUZZ_CHECK(std::fclose(file) == 0);
}
