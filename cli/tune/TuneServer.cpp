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
#include <thread>

#include "support/Signals.h"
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

// cpp-httplib's thread pool with a bounded queue.
class BoundedTaskQueue final : public httplib::TaskQueue {
public:
    BoundedTaskQueue() {
        for (size_t i = 0; i < kWorkers; ++i) workers_.emplace_back([this] { work(); });
    }
    ~BoundedTaskQueue() override { shutdown(); }

    void enqueue(std::function<void()> fn) override {
        std::unique_lock lock(mutex_);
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
                changed_.notify_all();
            }
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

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

int runTuneServer(const TuneRequest& request) {
    TuneSession session(request);
    httplib::Server server;
    server.new_task_queue = [] { return new BoundedTaskQueue; };
    server.set_payload_max_length(kMaxRequestBody);
    server.set_read_timeout(5, 0);
    server.set_write_timeout(10, 0);
    server.set_keep_alive_max_count(1000);
    server.set_keep_alive_timeout(2);
    // cpp-httplib's default also sets SO_REUSEPORT, with which a second process could
    // listen on the page's port beside this one and take some of its connections.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    int port = request.port;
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
    auto handler = [&api](const httplib::Request& request, httplib::Response& response) { api.handle(request, response); };
    // The handler catches what it throws; anything else is answered without its text.
    server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        response.status = 500;
        response.set_content("internal error", "text/plain");
    });
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Delete(".*", handler);
    server.Patch(".*", handler);
    server.Options(".*", handler);
    // Only the routes above answer; no folder is mounted, so nothing is listed.

    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/?token=" + api.token();
    std::printf("%s\n", url.c_str());
    std::fflush(stdout);
    if (!request.quiet)
        std::fprintf(stderr, "zelquin: tuning %s on the page above; press Ctrl-C or \"done\" there to end\n",
                     request.input.c_str());
    if (request.openBrowser) openBrowser(url);

    std::thread listener([&server] { server.listen_after_bind(); });
    {
        std::unique_lock lock(doneMutex);
        while (!done && !interruptRequested()) doneChanged.wait_for(lock, std::chrono::milliseconds(100));
    }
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
