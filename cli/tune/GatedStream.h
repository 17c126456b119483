#pragma once

// The tuning server's connections as cpp-httplib reads them: a stream over the socket that
// bounds the request's head as it arrives (its size by HeadScanner, its whole time, not each
// read's), the body's and the response's time, and gives way at once when the server stops.
// The registry knows every connection, so that the server can stop them all and cut the
// oldest slow head when no worker is free.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <list>
#include <mutex>

#include "tune/HeadScan.h"

namespace zelquin::cli {

using Clock = std::chrono::steady_clock;

// A request's head arrives whole within this; a client on this machine sends it at once.
inline constexpr std::chrono::seconds kHeadTime{10};
// The body after the head, and the whole response.
inline constexpr std::chrono::seconds kBodyTime{10};
inline constexpr std::chrono::seconds kWriteTime{10};

class ConnectionRegistry {
public:
    struct Entry {
        socket_t sock;
        Clock::time_point since;
        bool inHead = true;
        bool cut = false;
    };
    using Handle = std::list<Entry>::iterator;

    Handle add(socket_t sock);
    void remove(Handle handle);
    void headDone(Handle handle);
    bool wasCut(Handle handle);
    // Shuts the socket of the connection whose head has been arriving longest, if that is
    // longer than a second (a client that sends its head at once is never cut).
    void cutOldestSlowHead();
    // Every connection ends: reads and writes give up within a fraction of a second.
    void stop() { stopping_ = true; }
    bool stopping() const { return stopping_; }

private:
    std::mutex mutex_;
    std::list<Entry> entries_;
    std::atomic<bool> stopping_ = false;
};

class GatedStream final : public httplib::Stream {
public:
    // maxBody: the most the request may send after its head; a read past it fails at once (a
    // larger body is refused without being read).
    GatedStream(socket_t sock, ConnectionRegistry& registry, size_t maxBody);
    ~GatedStream() override;

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return sock_; }

    // Whether the stream answered the request itself (its head was refused).
    bool refused() const { return refused_; }
    // After a refusal: reads what the client still sends for a moment, so that closing the
    // socket does not reset the connection before the client read a refusal.
    void drain();

private:
    // Waits until the socket is ready for `events` (POLLIN or POLLOUT) before `deadline`;
    // false when the time is up, the server stops or the connection was cut.
    bool wait(short events, Clock::time_point deadline) const;
    Clock::time_point readDeadline() const;
    // Answers a refused head itself (cpp-httplib's own answer is then dropped).
    void refuse(int status, const char* reason, const char* message);

    socket_t sock_;
    ConnectionRegistry& registry_;
    ConnectionRegistry::Handle entry_;
    HeadScanner head_;
    size_t maxBody_;
    size_t bodyRead_ = 0;
    Clock::time_point started_ = Clock::now();
    Clock::time_point headEnded_{};
    Clock::time_point writeDeadline_{};
    bool writing_ = false;
    bool refused_ = false;
};

}  // namespace zelquin::cli
