// The tuning page's server (zelquin --tune) on any bytes sent to it: a real cpp-httplib
// server with the tool's request handling, on 127.0.0.1, behind a backend that checks what
// reaches it. In the input, @TOKEN@ stands for the token and @PORT@ for the port, so that
// requests get past the checks; without @TOKEN@ no request may succeed, and whatever
// reaches the backend must be in range. A breach aborts.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "program/ParseOptions.h"
#include "run/Requests.h"
#include "tune/TuneApi.h"
#include "tune/TuneCommand.h"

using namespace zelquin::cli;

namespace {

constexpr int64_t kFrames = 50;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "breach: %s\n", what);
    std::abort();
}

void checkSettings(const TuneSettings& s) {
    for (const float v : {s.filter.threshold, s.filter.searchRadius, s.filter.paddingRadius, s.filter.blendRadius})
        if (!std::isfinite(v)) fail("a setting that is not finite reached the backend");
    if (s.gap < 1 || s.gap > kMaxGap) fail("a gap out of range reached the backend");
}

// Answers at once, from nothing but the request.
class CheckingBackend final : public TuneBackend {
public:
    ClipFacts clip() override {
        ClipFacts facts;
        facts.input = "clip.mp4";
        facts.width = 16;
        facts.height = 16;
        facts.frames = kFrames;
        facts.framesExact = true;
        facts.fps = 25;
        return facts;
    }
    TuneSettings initialSettings() override { return {}; }
    RenderedFrame render(const FrameRequest& request) override {
        checkSettings(request.settings);
        if (request.frame < 0) fail("a negative frame reached the backend");
        if (request.frame >= kFrames) throw FrameOutOfRange("past the end");
        RenderedFrame frame;
        frame.frame = request.frame;
        frame.image.assign(64, uint8_t(request.frame));
        return frame;
    }
    CountSnapshot counts(const TuneSettings& settings) override {
        checkSettings(settings);
        return CountSnapshot{3, false, {0, 5, 0}};
    }
    std::optional<std::vector<uint8_t>> maskImage() override { return std::nullopt; }
    std::string command(const TuneSettings& settings) override {
        checkSettings(settings);
        const char* argv[] = {"zelquin", "--tune", "clip.mp4"};
        return tuneCommand(tuneRequestOf(parseOptions(3, argv)), settings, false);
    }
};

struct Server {
    CheckingBackend backend;
    std::string token = makeToken();
    httplib::Server http;
    int port = -1;
    std::unique_ptr<TuneApi> api;
    std::thread listener;

    Server() {
        http.set_payload_max_length(kMaxRequestBody);
        http.set_read_timeout(1, 0);
        http.set_keep_alive_max_count(4);
        port = http.bind_to_any_port("127.0.0.1");
        if (port <= 0) fail("cannot listen on 127.0.0.1");
        api = std::make_unique<TuneApi>(backend, token, port);
        auto handler = [this](const httplib::Request& request, httplib::Response& response) {
            api->handle(request, response);
        };
        http.Get(".*", handler);
        http.Post(".*", handler);
        listener = std::thread([this] { http.listen_after_bind(); });
        while (!http.is_running()) std::this_thread::yield();
    }
};

Server& server() {
    static Server* instance = new Server;  // lives as long as the process
    return *instance;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Sends the bytes and reads the whole answer (the server closes after the last request).
std::string sendRequest(int port, const std::string& bytes) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) fail("no socket");
    timeval timeout{5, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("cannot connect");
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(s, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
    }
    ::shutdown(s, SHUT_WR);
    std::string reply;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        reply.append(buffer, size_t(n));
    }
    ::close(s);
    return reply;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return -1;
    Server& s = server();
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string bytes = replaceAll(input, "@TOKEN@", s.token);
    bytes = replaceAll(bytes, "@PORT@", std::to_string(s.port));
    const std::string reply = sendRequest(s.port, bytes);
    const bool hasToken = input.find("@TOKEN@") != std::string::npos;
    // Every answer the handler gives with 200 needs the token.
    for (size_t at = reply.find("HTTP/1.1 200"); at != std::string::npos; at = reply.find("HTTP/1.1 200", at + 1))
        if (!hasToken) fail("a request without the token succeeded");
    if (reply.find("HTTP/1.1 500") != std::string::npos) {
        std::fprintf(stderr, "%s\n", reply.c_str());
        fail("the handler failed inside");
    }
    return 0;
}
