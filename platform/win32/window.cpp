#include "window.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "format.h"
#include "sync.h"

namespace {

// A connected socket, closed when the last thread using it lets it go.
struct Socket {
    int fd;
    explicit Socket(int f) : fd(f) {}
    ~Socket() { close(fd); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
};

}  // namespace

struct KvWindow {
    enum class Kind { Desktop, Local, Remote };
    Kind kind;
    std::wstring title;
    std::string endpoint;  // local windows: the socket's path
    // Remote windows: one message and its reply at a time on the connection, whatever the thread.
    std::timed_mutex exchange;
    // Guards the pointer only; null once the window has gone.
    std::mutex socketLock;
    std::shared_ptr<Socket> socket;

    KvWindow(Kind k, std::wstring t) : kind(k), title(std::move(t)) {}
};

namespace {

// One message: this header, then for WM_COPYDATA the block's bytes. The reply is one int64_t.
struct Packet {
    uint32_t message;
    uint32_t size;
    uint64_t wParam;
    int64_t lParam;  // WM_COPYDATA: the block's dwData
};
static_assert(sizeof(Packet) == 24);

constexpr size_t kMaxSenders = 256;  // connections one window keeps at once

std::atomic<DWORD> g_sendTimeout{2000};
std::atomic<const KvDialogWindows*> g_dialogWindows{nullptr};

const KvDialogWindows* DialogOwner(HWND window) {
    const KvDialogWindows* dialogs = g_dialogWindows.load();
    return dialogs && window && dialogs->owns(window) ? dialogs : nullptr;
}

int SendTimeoutMs() { return static_cast<int>(std::min<DWORD>(g_sendTimeout, 24u * 3600u * 1000u)); }

struct Sender {
    int fd;
    KvSender id;
};

struct Server {
    int listenFd = -1;
    int wakeRead = -1, wakeWrite = -1;
    std::string path;
    KvWindowProc proc;
    KvSenderGoneProc gone;
    std::vector<Sender> senders;  // the window's thread only
    uint64_t nextConnection = 1;
    bool orphaned = false;  // destroyed from its own procedure: the thread cleans up
    std::thread thread;
};

struct WindowState {
    std::mutex lock;
    std::vector<std::unique_ptr<KvWindow>> records;  // never freed: a handle is never reused
    std::unordered_set<HWND> handles;
    std::map<std::string, HWND> current;  // the live connection of this process per window endpoint
    std::map<HWND, std::unique_ptr<Server>> servers;
    HWND desktop = nullptr;
};

WindowState& State() {
    static auto* state = new WindowState;
    return *state;
}

// Under the state lock.
HWND NewRecord(WindowState& state, KvWindow::Kind kind, const std::wstring& title) {
    state.records.push_back(std::make_unique<KvWindow>(kind, title));
    HWND window = state.records.back().get();
    state.handles.insert(window);
    return window;
}

bool Known(HWND window) {
    WindowState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return window && state.handles.count(window) != 0;
}

std::shared_ptr<Socket> SocketOf(HWND window) {
    std::lock_guard<std::mutex> guard(window->socketLock);
    return window->socket;
}

void Forget(HWND window) {
    std::lock_guard<std::mutex> guard(window->socketLock);
    window->socket.reset();
}

// A remote window lives while its connection does: a peer that closed or ended shows a hang-up.
bool Connected(HWND window) {
    std::shared_ptr<Socket> socket = SocketOf(window);
    if (!socket) return false;
    pollfd probe{socket->fd, POLLRDHUP, 0};
    if (poll(&probe, 1, 0) < 0 || (probe.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL))) {
        Forget(window);
        return false;
    }
    return true;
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

bool AddressOf(const std::string& path, sockaddr_un* address) {
    if (path.size() >= sizeof(address->sun_path)) return false;
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The endpoint of the window of that title in the window folder now in use.
bool EndpointAddress(const std::wstring& title, sockaddr_un* address, std::string* path) {
    if (title.empty()) return false;
    const std::wstring folder = KvWindowFolder();
    if (folder.empty()) return false;
    *path = KvNarrow(folder) + EndpointName(title);
    return AddressOf(*path, address);
}

void SetSendTimeout(int fd, int milliseconds) {
    timeval tv{};
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// A connected socket to the window at that address, or -1.
int ConnectTo(const sockaddr_un& address, int timeoutMs) {
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    SetSendTimeout(fd, timeoutMs);  // connect honours it when the window's backlog is full
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    // Room for the largest block, so that a send never waits on a window that reads slowly.
    int buffer = static_cast<int>(sizeof(Packet) + KvMaxCopyDataSize + 4096);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    return fd;
}

int Connect(const std::wstring& title, int timeoutMs) {
    sockaddr_un address;
    std::string path;
    return EndpointAddress(title, &address, &path) ? ConnectTo(address, timeoutMs) : -1;
}

void DropSender(Server& server, size_t index) {
    const KvSender id = server.senders[index].id;
    close(server.senders[index].fd);
    server.senders.erase(server.senders.begin() + static_cast<std::ptrdiff_t>(index));
    if (!server.gone) return;
    try {
        server.gone(id);
    } catch (...) {
    }
}

// One packet from a sender, answered; false when the sender is to be dropped.
bool Answer(Server& server, const Sender& sender) {
    const ssize_t length = recv(sender.fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (length < 0) return errno == EAGAIN || errno == EINTR;
    if (length < static_cast<ssize_t>(sizeof(Packet)) ||
        static_cast<size_t>(length) > sizeof(Packet) + size_t{KvMaxCopyDataSize})
        return false;  // the end of the connection, or not one of our packets
    std::vector<unsigned char> packet(static_cast<size_t>(length));
    if (recv(sender.fd, packet.data(), packet.size(), MSG_DONTWAIT) != length) return false;
    Packet header;
    std::memcpy(&header, packet.data(), sizeof header);
    if (header.size != packet.size() - sizeof header) return false;
    LRESULT result = 0;
    try {
        const void* data = header.size ? packet.data() + sizeof header : nullptr;
        result = server.proc(header.message, static_cast<WPARAM>(header.wParam), static_cast<LPARAM>(header.lParam),
                             data, header.size, sender.id);
    } catch (...) {
        result = 0;
    }
    // A window destroyed by its own procedure answers nothing: its senders see it gone at once.
    if (server.orphaned) return false;
    const int64_t reply = result;
    // A sender that has given up, or does not read its replies, is let go; it never blocks the window.
    return send(sender.fd, &reply, sizeof reply, MSG_NOSIGNAL | MSG_DONTWAIT) == sizeof reply;
}

void Accept(Server& server) {
    int fd = accept4(server.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    if (server.senders.size() >= kMaxSenders) {
        close(fd);
        return;
    }
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) peer.pid = 0;
    server.senders.push_back(Sender{fd, KvSender{server.nextConnection++, peer.pid}});
}

void Serve(Server* server) {
    std::vector<pollfd> fds;
    for (;;) {
        fds.assign({{server->listenFd, POLLIN, 0}, {server->wakeRead, POLLIN, 0}});
        for (const Sender& s : server->senders) fds.push_back({s.fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents) break;
        // Senders first, from the last, so that a drop leaves the indexes before it valid.
        for (size_t i = fds.size(); i-- > 2;) {
            const short events = fds[i].revents;
            if (!events) continue;
            const bool keep = (events & POLLIN) ? Answer(*server, server->senders[i - 2]) : false;
            if (server->orphaned) break;
            if (!keep) DropSender(*server, i - 2);
        }
        if (server->orphaned) break;
        if (fds[0].revents & POLLIN) Accept(*server);
    }
    for (const Sender& s : server->senders) close(s.fd);
    server->senders.clear();
    if (server->orphaned) {
        close(server->listenFd);
        close(server->wakeRead);
        close(server->wakeWrite);
        delete server;  // its thread was detached by the destroy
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

namespace {

// The process's connection to the window at that endpoint, made when there is none alive.
// Keyed by the endpoint, not the title alone: the window folder can change in a process.
HWND FindEndpoint(const std::wstring& title, const std::string& path) {
    sockaddr_un address;
    if (!AddressOf(path, &address)) return nullptr;
    WindowState& state = State();
    {
        std::lock_guard<std::mutex> guard(state.lock);
        auto it = state.current.find(path);
        if (it != state.current.end() && Connected(it->second)) return it->second;
    }
    // Connected outside the lock: a window with a full backlog can keep connect waiting.
    const int fd = ConnectTo(address, SendTimeoutMs());
    if (fd < 0) return nullptr;
    auto socket = std::make_shared<Socket>(fd);
    std::lock_guard<std::mutex> guard(state.lock);
    HWND& current = state.current[path];
    if (current && Connected(current)) return current;  // another thread connected first; ours closes
    current = NewRecord(state, KvWindow::Kind::Remote, title);
    current->socket = std::move(socket);
    return current;
}

}  // namespace

HWND FindWindowW(LPCWSTR, LPCWSTR windowName) {
    if (!windowName || !*windowName) return nullptr;
    sockaddr_un address;
    std::string path;
    return EndpointAddress(windowName, &address, &path) ? FindEndpoint(windowName, path) : nullptr;
}

BOOL IsWindow(HWND window) {
    if (const KvDialogWindows* dialogs = DialogOwner(window)) return dialogs->isWindow(window);
    if (!Known(window)) return FALSE;
    switch (window->kind) {
        case KvWindow::Kind::Desktop: return TRUE;
        case KvWindow::Kind::Local: {
            WindowState& state = State();
            std::lock_guard<std::mutex> guard(state.lock);
            return state.servers.count(window) ? TRUE : FALSE;
        }
        case KvWindow::Kind::Remote: return Connected(window) ? TRUE : FALSE;
    }
    return FALSE;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (const KvDialogWindows* dialogs = DialogOwner(window)) return dialogs->send(window, message, wParam, lParam);
    if (!Known(window) || window->kind == KvWindow::Kind::Desktop) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (window->kind == KvWindow::Kind::Local) {
        // A window of this process answers on its own thread, reached like any other.
        HWND remote = IsWindow(window) ? FindEndpoint(window->title, window->endpoint) : nullptr;
        if (!remote) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        return SendMessageW(remote, message, wParam, lParam);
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

    const int timeout = SendTimeoutMs();
    std::unique_lock<std::timed_mutex> turn(window->exchange, std::defer_lock);
    if (!turn.try_lock_for(std::chrono::milliseconds(timeout))) {
        SetLastError(ERROR_TIMEOUT);  // another thread's message has the window busy
        return 0;
    }
    std::shared_ptr<Socket> socket = SocketOf(window);
    if (!socket) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // A window whose process ended must not end this one: no SIGPIPE.
    if (send(socket->fd, packet.data(), packet.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(packet.size())) {
        Forget(window);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    int64_t reply = 0;
    pollfd wait{socket->fd, POLLIN, 0};
    int ready;
    do {
        ready = poll(&wait, 1, timeout);
    } while (ready < 0 && errno == EINTR);
    const bool answered = ready == 1 && recv(socket->fd, &reply, sizeof reply, MSG_DONTWAIT) == sizeof reply;
    if (!answered) {
        // A late reply would answer the next message: the window counts as gone from now on.
        Forget(window);
        SetLastError(ready == 0 ? ERROR_TIMEOUT : ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<LRESULT>(reply);
}

HWND GetDesktopWindow() {
    WindowState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.desktop) state.desktop = NewRecord(state, KvWindow::Kind::Desktop, L"");
    return state.desktop;
}

HMONITOR MonitorFromWindow(HWND window, DWORD flags) {
    static char primary;
    const auto monitor = reinterpret_cast<HMONITOR>(&primary);
    if (IsWindow(window)) return monitor;
    return flags == MONITOR_DEFAULTTOPRIMARY || flags == MONITOR_DEFAULTTONEAREST ? monitor : nullptr;
}

void KvSetSendMessageTimeout(DWORD milliseconds) { g_sendTimeout = milliseconds; }

void KvSetDialogWindows(const KvDialogWindows* handler) { g_dialogWindows = handler; }

HWND KvCreateMessageWindow(LPCWSTR title, KvWindowProc proc, KvSenderGoneProc gone) {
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
    server->gone = std::move(gone);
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
    Server* running = server.get();
    HWND window;
    {
        WindowState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        for (const auto& [handle, other] : state.servers)
            if (other->path == path) {  // created twice in this process at once
                close(running->listenFd);
                close(wake[0]);
                close(wake[1]);
                return nullptr;
            }
        window = NewRecord(state, KvWindow::Kind::Local, title);
        window->endpoint = path;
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
        // Destroyed from its own procedure: the thread ends, and cleans up, once the procedure returns.
        server->orphaned = true;
        server->thread.detach();
        (void)server.release();
        return;
    }
    server->thread.join();  // the thread closes every sender's connection as it ends
    close(server->listenFd);
    close(server->wakeRead);
    close(server->wakeWrite);
}
