// The filter's side of the frame road, for tests that drive an engine directly: it lends a
// free output buffer with each frame and takes it back when a unit names it, as the filter's
// output-sample queue does. A frame that finds no free buffer in time means the engine starved.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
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
    }

    static int32_t OnUnit(void* context, ENCODED_FRAME_DESC* unit) {
        auto* self = static_cast<FrameRoad*>(context);
        std::lock_guard<std::mutex> hold(self->m_lock);
        auto lent = std::find(self->m_lent.begin(), self->m_lent.end(), unit->pbData);
        if (lent == self->m_lent.end()) {
            ++self->m_strays;
            return 0;
        }
        self->m_lent.erase(lent);
        self->m_free.push_back(unit->pbData);
        if (unit->cbData > 0) {
            self->m_units.push_back(
                Unit{std::vector<uint8_t>(unit->pbData, unit->pbData + unit->cbData), unit->nFrameType, unit->rtStart, unit->rtStop});
        } else {
            ++self->m_empty;
        }
        self->m_changed.notify_all();
        return 0;
    }
    ENCODER_CALLBACK Callback() { return ENCODER_CALLBACK{0, 0, this, &FrameRoad::OnUnit}; }

    // A free buffer, lent from now on; null when none came back in time.
    uint8_t* Lend() {
        std::unique_lock<std::mutex> hold(m_lock);
        if (!m_changed.wait_for(hold, std::chrono::seconds(20), [&] { return !m_free.empty(); })) return nullptr;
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
    bool GuardsIntact() const {
        for (const auto& b : m_buffers)
            for (size_t i = static_cast<size_t>(m_capacity); i < b.size(); ++i)
                if (b[i] != kGuardByte) return false;
        return true;
    }

private:
    static constexpr size_t kGuard = 64;
    static constexpr uint8_t kGuardByte = 0xE5;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::vector<uint8_t>> m_buffers;
    std::deque<uint8_t*> m_free;
    std::vector<uint8_t*> m_lent;
    std::vector<Unit> m_units;
    int32_t m_capacity = 0;
    int m_strays = 0;
    int m_empty = 0;
};

}  // namespace kvtest
