// The filter's side of the frame road, for tests that drive an engine directly, as the filter's
// output-sample queue does: it lends a free output buffer with each frame while fewer than the
// pool less its reserve are out, and gives the frames beyond that bound none, so that an
// encoder that holds many frames reports their units from its own memory; such a unit stands
// for one of those frames and is copied when it fits a buffer of the pool (any other unit is a
// stray). A lent buffer comes back when a unit names it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include <KVEngineRecords.h>

namespace kvtest {

constexpr int kPoolBuffers = 15;  // what the filter's allocator holds

struct Unit {
    std::vector<uint8_t> data;
    int32_t type;
    int64_t start;
    int64_t stop;
};

class FrameRoad {
public:
    explicit FrameRoad(size_t bufferSize, int buffers = kPoolBuffers) {
        for (int i = 0; i < buffers; ++i) m_buffers.emplace_back(bufferSize + kGuard, kGuardByte);
        for (auto& b : m_buffers) m_free.push_back(b.data());
        m_capacity = static_cast<int32_t>(bufferSize);
        m_bound = static_cast<size_t>(std::max(1, buffers - kUnlentBuffers));
    }

    static int32_t OnUnit(void* context, ENCODED_FRAME_DESC* unit) {
        auto* self = static_cast<FrameRoad*>(context);
        std::lock_guard<std::mutex> hold(self->m_lock);
        auto lent = std::find(self->m_lent.begin(), self->m_lent.end(), unit->pbData);
        if (lent != self->m_lent.end()) {
            self->m_lent.erase(lent);
            self->m_free.push_back(unit->pbData);
        } else if (self->IsOurs(unit->pbData) || self->m_copied >= self->m_withoutBuffer ||
                   unit->cbData > self->m_capacity) {
            ++self->m_strays;  // a buffer that was not out, a frame that had one, or no sample holds it
            return 0;
        } else {
            ++self->m_copied;
        }
        if (unit->cbData > 0) {
            self->m_units.push_back(
                Unit{std::vector<uint8_t>(unit->pbData, unit->pbData + unit->cbData), unit->nFrameType, unit->rtStart, unit->rtStop});
        } else {
            ++self->m_empty;
        }
        return 0;
    }
    ENCODER_CALLBACK Callback() { return ENCODER_CALLBACK{0, 0, this, &FrameRoad::OnUnit}; }

    // A free buffer, lent from now on; null with the queue at its bound.
    uint8_t* Lend() {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_lent.size() >= m_bound || m_free.empty()) {
            ++m_withoutBuffer;
            return nullptr;
        }
        uint8_t* buffer = m_free.front();
        m_free.pop_front();
        m_lent.push_back(buffer);
        return buffer;
    }
    int32_t Capacity() const { return m_capacity; }

    std::vector<Unit> Units() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_units;
    }
    std::vector<uint8_t> Stream() {
        std::vector<uint8_t> all;
        for (const Unit& u : Units()) all.insert(all.end(), u.data.begin(), u.data.end());
        return all;
    }
    size_t StillLent() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_lent.size();
    }
    int Strays() const { return m_strays; }
    int Empty() const { return m_empty; }
    int Copied() const { return m_copied; }
    bool GuardsIntact() const {
        for (const auto& b : m_buffers)
            for (size_t i = static_cast<size_t>(m_capacity); i < b.size(); ++i)
                if (b[i] != kGuardByte) return false;
        return true;
    }

private:
    static constexpr size_t kGuard = 64;
    static constexpr uint8_t kGuardByte = 0xE5;
    static constexpr int kUnlentBuffers = 3;  // what the filter keeps back from its pool
    bool IsOurs(const uint8_t* data) const {
        for (const auto& b : m_buffers)
            if (b.data() == data) return true;
        return false;
    }
    std::mutex m_lock;
    std::vector<std::vector<uint8_t>> m_buffers;
    std::deque<uint8_t*> m_free;
    std::vector<uint8_t*> m_lent;
    std::vector<Unit> m_units;
    int32_t m_capacity = 0;
    size_t m_bound = 0;
    int m_strays = 0;
    int m_empty = 0;
    int m_copied = 0;
    int m_withoutBuffer = 0;  // frames sent without a buffer
};

}  // namespace kvtest
