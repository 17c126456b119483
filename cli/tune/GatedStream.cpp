#include "tune/GatedStream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace zelquin::cli {

namespace {

// The longest a wait sleeps before it looks at the stop flag again.
constexpr std::chrono::milliseconds kSlice{100};

void addressOf(int (*get)(int, sockaddr*, socklen_t*), socket_t sock, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    ip.clear();
    port = 0;
    if (get(sock, reinterpret_cast<sockaddr*>(&address), &size) != 0 || address.ss_family != AF_INET) return;
    const auto& in = reinterpret_cast<const sockaddr_in&>(address);
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &in.sin_addr, text, sizeof text)) ip = text;
    port = ntohs(in.sin_port);
}

}  // namespace

ConnectionRegistry::Handle ConnectionRegistry::add(socket_t sock) {
    std::lock_guard lock(mutex_);
    return entries_.insert(entries_.end(), Entry{sock, Clock::now()});
}

void ConnectionRegistry::remove(Handle handle) {
    std::lock_guard lock(mutex_);
    entries_.erase(handle);
}

void ConnectionRegistry::headDone(Handle handle) {
    std::lock_guard lock(mutex_);
    handle->inHead = false;
}

bool ConnectionRegistry::wasCut(Handle handle) {
    std::lock_guard lock(mutex_);
    return handle->cut;
}

void ConnectionRegistry::cutOldestSlowHead() {
    std::lock_guard lock(mutex_);
    // Entries are in the order they came; the socket stays open until its entry is removed.
    for (Entry& entry : entries_) {
        if (!entry.inHead || entry.cut) continue;
        if (Clock::now() - entry.since < std::chrono::seconds(1)) return;
        entry.cut = true;
        ::shutdown(entry.sock, SHUT_RDWR);
        return;
    }
}

GatedStream::GatedStream(socket_t sock, ConnectionRegistry& registry, size_t maxBody)
    : sock_(sock), registry_(registry), entry_(registry.add(sock)), maxBody_(maxBody) {}

GatedStream::~GatedStream() { registry_.remove(entry_); }

bool GatedStream::wait(short events, Clock::time_point deadline) const {
    for (;;) {
        if (registry_.stopping() || registry_.wasCut(entry_)) return false;
        const auto now = Clock::now();
        if (now >= deadline) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        pollfd fd{sock_, events, 0};
        const int rc = ::poll(&fd, 1, int(std::min(left, kSlice).count()) + 1);
        if (rc > 0) return true;  // ready, or an error the next call reports
        if (rc < 0 && errno != EINTR) return false;
    }
}

Clock::time_point GatedStream::readDeadline() const {
    return head_.state() == HeadState::Complete ? headEnded_ + kBodyTime : started_ + kHeadTime;
}

bool GatedStream::is_readable() const { return !refused_ && wait(POLLIN, readDeadline()); }

bool GatedStream::is_writable() const {
    return !refused_ && wait(POLLOUT, writing_ ? writeDeadline_ : Clock::now() + kWriteTime);
}

ssize_t GatedStream::read(char* ptr, size_t size) {
    if (refused_) return -1;
    if (head_.state() == HeadState::Complete) {
        if (bodyRead_ >= maxBody_) return -1;
        size = std::min(size, maxBody_ - bodyRead_);
    }
    if (!wait(POLLIN, readDeadline())) {
        if (head_.state() == HeadState::Incomplete && !registry_.stopping())
            refuse(408, "Request Timeout", "the request's head took too long");
        return -1;
    }
    ssize_t got;
    do got = ::recv(sock_, ptr, size, 0);
    while (got < 0 && errno == EINTR);
    if (got <= 0) return got;
    if (head_.state() == HeadState::Complete) {
        bodyRead_ += size_t(got);
        return got;
    }
    const size_t used = head_.feed(std::string_view(ptr, size_t(got)));
    switch (head_.state()) {
        case HeadState::Incomplete: return got;
        case HeadState::Complete:
            headEnded_ = Clock::now();
            registry_.headDone(entry_);
            bodyRead_ = size_t(got) - used;
            return got;
        case HeadState::UriTooLong:
            refuse(414, "URI Too Long", "the request line is longer than 8 KiB");
            break;
        case HeadState::HeaderTooLarge:
            refuse(431, "Request Header Fields Too Large", "a header is longer than 8 KiB, or there are more than 64");
            break;
    }
    return -1;
}

ssize_t GatedStream::write(const char* ptr, size_t size) {
    if (refused_) return ssize_t(size);  // cpp-httplib's answer to a head it did not get whole
    if (!writing_) {
        writing_ = true;
        writeDeadline_ = Clock::now() + kWriteTime;
    }
    size_t sent = 0;
    while (sent < size) {
        if (!wait(POLLOUT, writeDeadline_)) return -1;
        const ssize_t rc = ::send(sock_, ptr + sent, size - sent, MSG_NOSIGNAL);
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) return -1;
        sent += size_t(rc);
    }
    return ssize_t(size);
}

void GatedStream::get_remote_ip_and_port(std::string& ip, int& port) const { addressOf(::getpeername, sock_, ip, port); }

void GatedStream::get_local_ip_and_port(std::string& ip, int& port) const { addressOf(::getsockname, sock_, ip, port); }

void GatedStream::refuse(int status, const char* reason, const char* message) {
    const std::string body = std::string("{\"error\":\"") + message + "\"}";
    const std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                             "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nConnection: close\r\n\r\n" + body;
    write(text.data(), text.size());
    refused_ = true;
}

void GatedStream::drain() {
    ::shutdown(sock_, SHUT_WR);
    const auto deadline = Clock::now() + std::chrono::milliseconds(200);
    char sink[16384];
    for (size_t total = 0; total < (size_t(256) << 10);) {
        if (!wait(POLLIN, deadline)) return;
        const ssize_t got = ::recv(sock_, sink, sizeof sink, MSG_DONTWAIT);
        if (got <= 0) {
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            return;
        }
        total += size_t(got);
    }
}

}  // namespace zelquin::cli
