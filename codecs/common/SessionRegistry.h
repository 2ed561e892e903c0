// The live sessions of a codec library by handle. Handles are small numbers (they fit the
// 32-bit session words of the parameter blocks); a handle that is not here (never made, or
// deleted) is refused, and a session stays alive while a call that found it still runs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace kvcore {

template <typename Session>
class SessionRegistry {
public:
    // The new session's handle, never null.
    void* Add(std::shared_ptr<Session> session) {
        std::lock_guard<std::mutex> hold(m_lock);
        uint32_t id = m_next;
        while (id == 0 || m_sessions.count(id)) ++id;
        m_next = id + 1;
        m_sessions.emplace(id, std::move(session));
        return reinterpret_cast<void*>(static_cast<uintptr_t>(id));
    }
    std::shared_ptr<Session> Find(void* handle) const {
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_sessions.find(reinterpret_cast<uintptr_t>(handle));
        return it == m_sessions.end() ? nullptr : it->second;
    }
    // Takes the session out; null for a handle that is not live.
    std::shared_ptr<Session> Remove(void* handle) {
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_sessions.find(reinterpret_cast<uintptr_t>(handle));
        if (it == m_sessions.end()) return nullptr;
        std::shared_ptr<Session> session = std::move(it->second);
        m_sessions.erase(it);
        return session;
    }

private:
    mutable std::mutex m_lock;
    std::map<uintptr_t, std::shared_ptr<Session>> m_sessions;
    uint32_t m_next = 1;
};

}  // namespace kvcore
