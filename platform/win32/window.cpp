#include "window.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "format.h"
#include "sync.h"

struct KvWindow {
    std::wstring title;  // empty: the desktop
};

namespace {

// One message: this header, then for WM_COPYDATA the block's bytes. The reply is one int64_t.
struct Packet {
    uint32_t message;
    uint32_t size;
    uint64_t wParam;
    int64_t lParam;  // WM_COPYDATA: the block's dwData
};

constexpr int kReceiveTimeoutMs = 2000;  // a sender that connects and goes silent

std::atomic<DWORD> g_sendTimeout{2000};

struct Server {
    int listenFd = -1;
    int wakeRead = -1, wakeWrite = -1;
    std::string path;
    KvWindowProc proc;
    std::thread thread;
};

struct WindowState {
    std::mutex lock;
    std::map<std::wstring, std::unique_ptr<KvWindow>> windows;  // one record per title, for the process
    std::map<HWND, std::unique_ptr<Server>> servers;
};

WindowState& State() {
    static auto* state = new WindowState;
    return *state;
}

HWND Intern(const std::wstring& title) {
    WindowState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    auto& record = state.windows[title];
    if (!record) record = std::make_unique<KvWindow>(KvWindow{title});
    return record.get();
}

bool Known(HWND window, std::wstring* title) {
    WindowState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    for (const auto& [name, record] : state.windows)
        if (record.get() == window) {
            *title = name;
            return true;
        }
    return false;
}

std::string EndpointName(const std::wstring& title) {
    static const char digits[] = "0123456789ABCDEF";
    std::string name;
    for (unsigned char c : KvNarrow(title)) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-' || (c == '.' && !name.empty());
        if (plain) {
            name.push_back(static_cast<char>(c));
        } else {
            name.push_back('%');
            name.push_back(digits[c >> 4]);
            name.push_back(digits[c & 15]);
        }
    }
    return name;
}

bool EndpointAddress(const std::wstring& title, sockaddr_un* address, std::string* path) {
    if (title.empty()) return false;
    const std::wstring folder = KvWindowFolder();
    if (folder.empty()) return false;
    *path = KvNarrow(folder) + EndpointName(title);
    if (path->size() >= sizeof(address->sun_path)) return false;
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, path->c_str(), path->size() + 1);
    return true;
}

void SetTimeouts(int fd, int milliseconds) {
    timeval tv{};
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// A connected socket to the window of that title, or -1.
int Connect(const std::wstring& title, int timeoutMs) {
    sockaddr_un address;
    std::string path;
    if (!EndpointAddress(title, &address, &path)) return -1;
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    SetTimeouts(fd, timeoutMs);  // connect honours the send time-out when the backlog is full
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void Answer(Server& server, int client) {
    SetTimeouts(client, kReceiveTimeoutMs);
    Packet header{};
    ssize_t length = recv(client, &header, sizeof header, MSG_PEEK | MSG_TRUNC);
    if (length < static_cast<ssize_t>(sizeof header) ||
        static_cast<size_t>(length) > sizeof header + size_t{KvMaxCopyDataSize})
        return;  // a liveness probe (no packet) or a malformed one
    std::vector<unsigned char> packet(static_cast<size_t>(length));
    if (recv(client, packet.data(), packet.size(), 0) != length) return;
    std::memcpy(&header, packet.data(), sizeof header);
    if (header.size != packet.size() - sizeof header) return;
    LRESULT result = 0;
    try {
        const void* data = header.size ? packet.data() + sizeof header : nullptr;
        result = server.proc(header.message, static_cast<WPARAM>(header.wParam), static_cast<LPARAM>(header.lParam),
                             data, header.size);
    } catch (...) {
        result = 0;
    }
    int64_t reply = result;
    send(client, &reply, sizeof reply, MSG_NOSIGNAL);  // the sender may have given up: no signal
}

void Serve(Server* server) {
    for (;;) {
        pollfd fds[2] = {{server->listenFd, POLLIN, 0}, {server->wakeRead, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        int client = accept4(server->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        Answer(*server, client);
        close(client);
    }
}

}  // namespace

std::wstring KvWindowFolder() {
    std::string folder;
    if (const char* dir = std::getenv("KV_WINDOW_DIR"); dir && *dir)
        folder = dir;
    else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        folder = std::string(runtime) + "/korvane-windows";
    else
        folder = "/tmp/korvane-windows-" + std::to_string(getuid());
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    mkdir(folder.c_str(), 0700);
    // Someone else's folder, or one others can enter, would let them read or fake the messages.
    struct stat st{};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0)
        return std::wstring();
    return KvWiden(folder + "/");
}

HWND FindWindowW(LPCWSTR, LPCWSTR windowName) {
    if (!windowName || !*windowName) return nullptr;
    int fd = Connect(windowName, static_cast<int>(std::min<DWORD>(g_sendTimeout, 60000)));
    if (fd < 0) return nullptr;
    close(fd);
    return Intern(windowName);
}

BOOL IsWindow(HWND window) {
    std::wstring title;
    if (!window || !Known(window, &title)) return FALSE;
    if (title.empty()) return TRUE;  // the desktop
    int fd = Connect(title, static_cast<int>(std::min<DWORD>(g_sendTimeout, 60000)));
    if (fd < 0) return FALSE;
    close(fd);
    return TRUE;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::wstring title;
    if (!window || !Known(window, &title) || title.empty()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    Packet header{message, 0, static_cast<uint64_t>(wParam), static_cast<int64_t>(lParam)};
    const unsigned char* data = nullptr;
    if (message == WM_COPYDATA) {
        const auto* block = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (!block || block->cbData > KvMaxCopyDataSize || (block->cbData && !block->lpData)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        header.size = block->cbData;
        header.lParam = static_cast<int64_t>(block->dwData);
        data = static_cast<const unsigned char*>(block->lpData);
    }
    std::vector<unsigned char> packet(sizeof header + header.size);
    std::memcpy(packet.data(), &header, sizeof header);
    if (header.size) std::memcpy(packet.data() + sizeof header, data, header.size);

    const int timeout = static_cast<int>(std::min<DWORD>(g_sendTimeout, 24u * 3600u * 1000u));
    int fd = Connect(title, timeout);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    int buffer = static_cast<int>(packet.size() + 4096);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    int64_t reply = 0;
    bool answered = send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(packet.size());
    if (answered) {
        pollfd wait{fd, POLLIN, 0};
        answered = poll(&wait, 1, timeout) == 1 && recv(fd, &reply, sizeof reply, 0) == sizeof reply;
    }
    close(fd);
    if (!answered) {
        SetLastError(ERROR_TIMEOUT);
        return 0;
    }
    return static_cast<LRESULT>(reply);
}

HWND GetDesktopWindow() { return Intern(L""); }

void KvSetSendMessageTimeout(DWORD milliseconds) { g_sendTimeout = milliseconds; }

HWND KvCreateMessageWindow(LPCWSTR title, KvWindowProc proc) {
    if (!title || !*title || !proc) return nullptr;
    sockaddr_un address;
    std::string path;
    if (!EndpointAddress(title, &address, &path)) return nullptr;
    if (int live = Connect(title, 500); live >= 0) {
        close(live);
        return nullptr;  // the title belongs to a window that answers
    }
    struct stat st{};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) return nullptr;
        unlink(path.c_str());  // left behind by a process that ended
    }
    auto server = std::make_unique<Server>();
    server->path = path;
    server->proc = std::move(proc);
    server->listenFd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    int wake[2] = {-1, -1};
    if (server->listenFd < 0 || pipe2(wake, O_CLOEXEC) != 0 ||
        bind(server->listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(server->listenFd, 16) != 0) {
        if (server->listenFd >= 0) close(server->listenFd);
        if (wake[0] >= 0) close(wake[0]), close(wake[1]);
        return nullptr;
    }
    server->wakeRead = wake[0];
    server->wakeWrite = wake[1];
    HWND window = Intern(title);
    Server* running = server.get();
    {
        WindowState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        if (state.servers.count(window)) {  // created twice in this process at once
            close(running->listenFd);
            close(wake[0]);
            close(wake[1]);
            return nullptr;
        }
        state.servers[window] = std::move(server);
    }
    running->thread = std::thread(Serve, running);
    return window;
}

void KvDestroyMessageWindow(HWND window) {
    std::unique_ptr<Server> server;
    {
        WindowState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        auto it = state.servers.find(window);
        if (it == state.servers.end()) return;
        server = std::move(it->second);
        state.servers.erase(it);
    }
    unlink(server->path.c_str());
    const char wake = 1;
    (void)!write(server->wakeWrite, &wake, 1);
    if (server->thread.get_id() == std::this_thread::get_id()) {
        // Destroyed from its own procedure: the thread ends once the procedure returns.
        server->thread.detach();
        (void)server.release();  // still read by that thread; kept, with its descriptors
        return;
    }
    server->thread.join();
    close(server->listenFd);
    close(server->wakeRead);
    close(server->wakeWrite);
}
