#include "tune/TuneServer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <string_view>
#include <thread>

#include "support/Signals.h"
#include "tune/GatedStream.h"
#include "tune/TuneApi.h"
#include "tune/TuneSession.h"

extern char** environ;

namespace zelquin::cli {

namespace {

// Requests handled at once; a browser opens about six connections to one server.
constexpr size_t kWorkers = 8;
// Connections accepted but not yet handled; the listener waits beyond that, so a flood of
// connections does not grow memory.
constexpr size_t kMaxPending = 32;

// cpp-httplib's thread pool with a bounded queue. When no worker is free for a new
// connection, the one whose head has been arriving longest is cut, so that slow clients
// cannot hold every worker.
class BoundedTaskQueue final : public httplib::TaskQueue {
public:
    explicit BoundedTaskQueue(ConnectionRegistry& connections) : connections_(connections) {
        for (size_t i = 0; i < kWorkers; ++i) workers_.emplace_back([this] { work(); });
    }
    ~BoundedTaskQueue() override { shutdown(); }

    void enqueue(std::function<void()> fn) override {
        std::unique_lock lock(mutex_);
        if (busy_ + jobs_.size() >= kWorkers) connections_.cutOldestSlowHead();
        changed_.wait(lock, [this] { return jobs_.size() < kMaxPending || stopping_; });
        // A job still runs after shutdown began: it closes its connection.
        jobs_.push_back(std::move(fn));
        changed_.notify_all();
    }

    void shutdown() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            changed_.notify_all();
        }
        for (auto& worker : workers_)
            if (worker.joinable()) worker.join();
    }

private:
    void work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
                ++busy_;
                changed_.notify_all();
            }
            job();
            std::lock_guard lock(mutex_);
            --busy_;
        }
    }

    ConnectionRegistry& connections_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    size_t busy_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

// cpp-httplib's server reading each connection through a GatedStream: one request a
// connection, its head bounded as it arrives.
class GatedServer final : public httplib::Server {
public:
    ConnectionRegistry& connections() { return connections_; }

private:
    bool process_and_close_socket(socket_t sock) override {
        if (!connections_.stopping()) {
            GatedStream stream(sock, connections_, kMaxRequestBody);
            bool closed = false;
            process_request(stream, true, closed, nullptr);
            if (stream.refused()) stream.drain();
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return true;
    }

    ConnectionRegistry connections_;
};

// The path as a regular expression that matches it alone (cpp-httplib routes by pattern).
std::string exactPattern(const std::string& path) {
    std::string pattern;
    for (const char c : path) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) pattern += '\\';
        pattern += c;
    }
    return pattern;
}

// Starts xdg-open on the address when it is installed, its output away from ours.
void openBrowser(const std::string& url) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = "xdg-open";
    char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ) != 0)
        std::fprintf(stderr, "zelquin: --open: xdg-open is not installed; open the address above\n");
    posix_spawn_file_actions_destroy(&actions);
}

}  // namespace

int runTuneServer(const Options& options) {
    TuneSession session(options);
    GatedServer server;
    server.new_task_queue = [&server] { return new BoundedTaskQueue(server.connections()); };
    server.set_payload_max_length(kMaxRequestBody);
    // cpp-httplib's default also sets SO_REUSEPORT, with which a second process could
    // listen on the page's port beside this one and take some of its connections.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    int port = options.tunePort;
    if (port == 0) {
        port = server.bind_to_any_port("127.0.0.1");
        if (port < 0) throw Error("cannot listen on 127.0.0.1");
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        throw Error("cannot listen on 127.0.0.1:" + std::to_string(port) + " (in use?)");
    }
    TuneApi api(session, makeToken(), port);
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;
    api.onDone([&] {
        std::lock_guard lock(doneMutex);
        done = true;
        doneChanged.notify_all();
    });
    // The handler catches what it throws; anything else is answered without its text.
    server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        response.status = 500;
        response.set_content("internal error", "text/plain");
    });
    // The checks, before routing; then the route table; what no route takes is 404 or 405.
    // No folder is mounted, so nothing is listed.
    server.set_pre_routing_handler([&api](const httplib::Request& request, httplib::Response& response) {
        return api.admit(request, response) ? httplib::Server::HandlerResponse::Unhandled
                                            : httplib::Server::HandlerResponse::Handled;
    });
    for (const TuneApi::Route& route : TuneApi::routes()) {
        auto serve = [&api, &route](const httplib::Request& request, httplib::Response& response) {
            api.serve(route, request, response);
        };
        if (route.method == "POST") server.Post(exactPattern(route.path), serve);
        else server.Get(exactPattern(route.path), serve);
    }
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [&api](const httplib::Request& request, httplib::Response& response) {
            // cpp-httplib's own 404 is a request no route took; its other refusals stand.
            if (response.status != 404 || !response.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            api.unrouted(request, response);
            return httplib::Server::HandlerResponse::Handled;
        }));

    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/?token=" + api.token();
    std::printf("%s\n", url.c_str());
    std::fflush(stdout);
    if (!options.quiet)
        std::fprintf(stderr, "zelquin: tuning %s on the page above; press Ctrl-C or \"done\" there to end\n",
                     options.input.c_str());
    if (options.tuneOpen) openBrowser(url);

    std::thread listener([&server] { server.listen_after_bind(); });
    {
        std::unique_lock lock(doneMutex);
        while (!done && !interruptRequested()) doneChanged.wait_for(lock, std::chrono::milliseconds(100));
    }
    // Every connection and render gives way within a fraction of a second, whatever the
    // clients do.
    session.stopRenders();
    server.connections().stop();
    server.stop();
    listener.join();
    // Reap xdg-open if it was started and has ended.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    std::printf("%s\n", session.command(api.lastSettings()).c_str());
    std::fflush(stdout);
    // Ctrl-C is the usual way to end the page: not a failure.
    return 0;
}

}  // namespace zelquin::cli
