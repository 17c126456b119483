// The tuning page's request handling (zelquin --tune) on a real clip: the checks every
// request passes, bad requests, frames out of range, bad numbers; the frames and counts it
// serves against --preview; the command line it builds.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>
#include <tuple>

#include "CliTestSupport.h"
#include "program/ParseOptions.h"
#include "run/Requests.h"
#include "tune/HeadScan.h"
#include "tune/TuneApi.h"
#include "tune/FrameStore.h"
#include "tune/TuneCommand.h"
#include "tune/TuneSession.h"

namespace zelquin::clitest {
namespace {

using cli::Options;
using cli::TuneApi;
using cli::TuneSession;
using cli::TuneSettings;

// Exercises the tuning page's server logic inside the test process: hand-built requests go
// straight to TuneApi::handle(), and status, headers and body are checked on the Response it
// fills. The fixture writes a six-frame clip, opens a TuneSession on it and puts a TuneApi on top,
// so a request runs through the API into the session. What the page serves is compared with what
// the command-line tool writes for the same settings. The remaining tests use the frame store, the
// session's mask image and the command builder directly, and check them by reading their results
// back.
constexpr int32_t W = 64;
constexpr int32_t H = 48;
constexpr int64_t kFrames = 6;
// Requests never travel over a socket here, so this is only the number the Host header has to
// name.
constexpr int kPort = 41234;
// 32 digits long. The wrong-cookie case below uses a value of the same length, so keep the two in
// step.
const std::string kToken = "0123456789abcdef0123456789abcdef";

// argv only borrows the characters of input, which is enough because parsing finishes before this
// function returns.
Options tuneOptions(const std::string& input) {
    const char* argv[] = {"zelquin", "--tune", input.c_str()};
    return cli::parseOptions(3, argv);
}

class TuneApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        clip_ = scratch_ / "clip.mkv";
        writeLosslessVideo(clip_, sceneClip(kFrames, W, H));
        session_ = std::make_unique<TuneSession>(cli::tuneRequestOf(tuneOptions(clip_)));
        api_ = std::make_unique<TuneApi>(*session_, kToken, kPort);
    }

    // A request as cpp-httplib hands it over: Host and token right unless changed.
    static httplib::Request request(const std::string& path, httplib::Params params = {}) {
        httplib::Request r;
        r.method = "GET";
        r.path = path;
        r.headers.emplace("Host", "127.0.0.1:" + std::to_string(kPort));
        // Params is a multimap: this adds a token and replaces nothing. Cases that need another
        // token edit or erase this entry afterwards.
        params.emplace("token", kToken);
        r.params = std::move(params);
        return r;
    }

    // A new Response starts without a valid status, so a 200 seen by a test was set by handle().
    httplib::Response send(const httplib::Request& r) {
        httplib::Response response;
        api_->handle(r, response);
        return response;
    }

    // Members are destroyed in reverse order: the API goes before the session it was given, and
    // the scratch folder with the clip goes last.
    ScratchDir scratch_;
    std::string clip_;
    std::unique_ptr<TuneSession> session_;
    std::unique_ptr<TuneApi> api_;
};

TEST_F(TuneApiTest, HostAndTokenAreCheckedOnEveryRequest) {
    struct Case {
        const char* what;
        std::function<void(httplib::Request&)> change;
        int status;
    };
    const std::string port = std::to_string(kPort);
    auto host = [](const std::string& value) {
        return [value](httplib::Request& r) {
            r.headers.erase("Host");
            if (!value.empty()) r.headers.emplace("Host", value);
        };
    };
    auto withoutToken = [](httplib::Request& r) { r.params.erase("token"); };
    auto origin = [](const std::string& value) {
        return [value](httplib::Request& r) { r.headers.emplace("Origin", value); };
    };
    const Case cases[] = {
        {"as printed", [](httplib::Request&) {}, 200},
        {"localhost", host("localhost:" + port), 200},
        {"LOCALHOST", host("LocalHost:" + port), 200},
        {"foreign host (DNS rebinding)", host("attacker.example:" + port), 403},
        {"loopback at another port", host("127.0.0.1:" + std::to_string(kPort + 1)), 403},
        {"no port", host("127.0.0.1"), 403},
        {"no Host", host(""), 403},
        {"two Host headers", [&](httplib::Request& r) { r.headers.emplace("Host", "evil.example:" + port); }, 403},
        {"foreign host with the token", host("evil.example"), 403},
        {"no token", withoutToken, 401},
        {"wrong token", [](httplib::Request& r) { r.params.find("token")->second[0] ^= 1; }, 403},
        {"token one digit short", [](httplib::Request& r) { r.params.find("token")->second.pop_back(); }, 403},
        {"empty token", [](httplib::Request& r) { r.params.find("token")->second.clear(); }, 403},
        {"token in the cookie",
         [&](httplib::Request& r) {
             withoutToken(r);
             r.headers.emplace("Cookie", "other=1; zelquin_token=" + kToken);
         },
         200},
        {"wrong cookie",
         [&](httplib::Request& r) {
             withoutToken(r);
             r.headers.emplace("Cookie", "zelquin_token=" + std::string(32, '0'));
         },
         403},
        {"token header",
         [&](httplib::Request& r) {
             withoutToken(r);
             r.headers.emplace("X-Zelquin-Token", kToken);
         },
         200},
        {"the page's own origin", origin("http://127.0.0.1:" + port), 200},
        {"localhost's origin", origin("http://localhost:" + port), 200},
        {"a foreign origin with the token", origin("http://evil.example"), 403},
        {"an opaque origin", origin("null"), 403},
        {"another scheme", origin("https://127.0.0.1:" + port), 403},
        {"another port's origin", origin("http://127.0.0.1:" + std::to_string(kPort + 1)), 403},
    };
    for (const Case& c : cases) {
        for (const char* path : {"/", "/api/clip", "/page.js"}) {
            httplib::Request r = request(path);
            c.change(r);
            EXPECT_EQ(send(r).status, c.status) << c.what << " " << path;
        }
    }
}

TEST_F(TuneApiTest, ThePageSetsItsCookieAndListsNothing) {
    const httplib::Response page = send(request("/"));
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<!DOCTYPE html>"), std::string::npos);
    // Searching for the bare "http" catches both http and https addresses anywhere in the page, so
    // even a harmless link or a comment containing one fails here.
    EXPECT_EQ(page.body.find("http"), std::string::npos) << "the page loads nothing from elsewhere";
    // Compared whole, so an attribute added, dropped or reordered fails. HttpOnly hides the cookie
    // from scripts, and SameSite=Strict keeps browsers from sending it with requests that other
    // sites start.
    EXPECT_EQ(page.get_header_value("Set-Cookie"), "zelquin_token=" + kToken + "; Path=/; HttpOnly; SameSite=Strict");
    EXPECT_NE(page.get_header_value("Content-Security-Policy").find("default-src 'self'"), std::string::npos);
    // These requests carry a good Host and token, so the 404 comes from the routing. Paths must
    // match exactly: a trailing slash is not dropped, and "/api/frame/../clip" is not folded into
    // "/api/clip".
    for (const char* path : {"/page.html", "/api", "/api/", "/tune/", "/../page.js", "/etc/passwd", "//page.js",
                             "/page.js/", "/api/frame/../clip"}) {
        EXPECT_EQ(send(request(path)).status, 404) << path;
    }
    // A known path with the wrong method gives 405, not 404. /api/done is the reverse of
    // /api/clip: there it is GET that is refused.
    httplib::Request post = request("/api/clip");
    post.method = "POST";
    EXPECT_EQ(send(post).status, 405);
    httplib::Request getDone = request("/api/done");
    EXPECT_EQ(send(getDone).status, 405);
    httplib::Request put = request("/");
    put.method = "PUT";
    EXPECT_EQ(send(put).status, 405);
}

TEST_F(TuneApiTest, HugeAndMalformedRequestsAreRefused) {
    httplib::Request headers = request("/api/clip");
    for (size_t i = 0; i < cli::kMaxHeaders + 1; ++i) headers.headers.emplace(std::to_string(i) + "-Filler", "x");
    EXPECT_EQ(send(headers).status, 431);
    httplib::Request body = request("/api/clip");
    body.body.assign(cli::kMaxRequestBody + 1, 'x');
    EXPECT_EQ(send(body).status, 413);
    httplib::Request params = request("/api/clip");
    for (size_t i = 0; i < cli::kMaxParams + 1; ++i) params.params.emplace(std::to_string(i) + "p", "1");
    EXPECT_EQ(send(params).status, 400);

    struct Case {
        httplib::Params params;
        int status;
    };
    const Case cases[] = {
        {{{"n", "0"}}, 200},
        {{{"n", std::to_string(kFrames - 1)}}, 200},
        {{{"n", std::to_string(kFrames)}}, 404},
        {{{"n", "2147483647"}}, 404},
        {{{"n", "2147483648"}}, 400},
        {{{"n", "-1"}}, 400},
        {{{"n", ""}}, 400},
        {{{"n", "1.5"}}, 400},
        {{{"n", " 1"}}, 400},
        {{{"n", "0x1"}}, 400},
        {{}, 400},
        {{{"n", "1"}, {"threshold", "abc"}}, 400},
        {{{"n", "1"}, {"threshold", "nan"}}, 400},
        {{{"n", "1"}, {"threshold", "inf"}}, 400},
        {{{"n", "1"}, {"threshold", "1e39"}}, 400},
        {{{"n", "1"}, {"threshold", "5 "}}, 400},
        {{{"n", "1"}, {"threshold", "-3.5"}}, 200},
        {{{"n", "1"}, {"search-radius", "1e38"}, {"view", "alpha"}}, 200},
        {{{"n", "1"}, {"padding-radius", ""}}, 400},
        {{{"n", "1"}, {"gap", "0"}}, 400},
        {{{"n", "1"}, {"gap", "101"}}, 400},
        {{{"n", "1"}, {"gap", "2.0"}}, 400},
        {{{"n", "1"}, {"gap", "100"}}, 200},
        {{{"n", "1"}, {"view", "all"}}, 400},
        {{{"n", "1"}, {"view", "dete\xd6ted"}}, 400},  // quoted in the message: not UTF-8
        {{{"n", "\xff"}}, 400},
        {{{"n", "1"}, {"format", "gif"}}, 400},
        {{{"n", "1"}, {"slot", "prev"}, {"view", "input"}}, 200},
        {{{"n", "1"}, {"slot", "side"}}, 400},
        {{{"n", "1"}, {"max-marked", "101"}}, 400},
        {{{"n", "1"}, {"max-marked", "-1"}}, 400},
        {{{"n", "1"}, {"max-marked", ""}}, 200},
        {{{"n", "1"}, {"match-exposure", "yes"}}, 400},
        {{{"n", "1"}, {"align", "on"}}, 400},
        {{{"n", "1"}, {"whole", "2"}}, 400},
        {{{"n", "1"}, {"format", "jpeg"}, {"view", "outline"}}, 200},
    };
    for (const Case& c : cases) {
        const httplib::Response response = send(request("/api/frame", c.params));
        std::string what;
        for (const auto& [key, value] : c.params) what += key + "=" + value + " ";
        EXPECT_EQ(response.status, c.status) << what << response.body;
        if (c.status != 200) {
            EXPECT_NE(response.body.find("\"error\""), std::string::npos) << what;
        }
    }
    // Bad settings are refused on every path that takes them.
    for (const char* path : {"/api/counts", "/api/command"})
        EXPECT_EQ(send(request(path, {{"blend-radius", "x"}})).status, 400) << path;
}

// The page's frames are --preview's frames, and its counts the preview's counts.
TEST_F(TuneApiTest, FramesAndCountsAreThePreviewsOwn) {
    const int64_t n = 3;
    for (const char* view : {"repaired", "detected", "outline"}) {
        const httplib::Response response =
            send(request("/api/frame", {{"n", std::to_string(n)}, {"view", view}, {"threshold", "5"}}));
        ASSERT_EQ(response.status, 200) << response.body;
        EXPECT_EQ(response.get_header_value("Content-Type"), "image/png");
        const std::string served = scratch_ / (std::string(view) + "-served.png");
        std::ofstream(served, std::ios::binary) << response.body;
        const std::string preview = scratch_ / (std::string(view) + "-preview.png");
        const std::string viewName = std::string(view) == "repaired" ? "none" : view;
        const ToolRun run = runTool({clip_, "--preview", preview, "--frame", std::to_string(n), "--view", viewName,
                                     "--threshold", "5"},
                                    scratch_.path());
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
        EXPECT_TRUE(samePicture(readClip(served).at(0), readClip(preview).at(0))) << view;
        // "... preview of frame 3 written to ...: D pixels detected, R repaired"
        const std::string counts = response.get_header_value("X-Zelquin-Detected") + " pixels detected, " +
                                   response.get_header_value("X-Zelquin-Repaired") + " repaired";
        EXPECT_NE(run.errorText.find(counts), std::string::npos) << run.errorText << " vs " << counts;
    }
    EXPECT_EQ(send(request("/api/frame", {{"n", "2"}})).get_header_value("X-Zelquin-Detected"), "9")
        << "the 3 x 3 bird";

    // The options beyond the plug-in, from the page, as on the command line; the last frame
    // (its own next neighbour) too.
    struct Beyond {
        httplib::Params params;
        std::vector<std::string> args;
    };
    const Beyond beyond[] = {
        {{{"gap", "2"}}, {"--gap", "2"}},
        {{{"max-marked", "30"}}, {"--max-marked", "30"}},
        {{{"max-marked", "0"}, {"gap", "2"}}, {"--max-marked", "0", "--gap", "2"}},
        {{{"match-exposure", "1"}, {"threshold", "4"}}, {"--match-exposure", "--threshold", "4"}},
        {{{"align", "1"}, {"match-exposure", "1"}}, {"--align", "--match-exposure"}},
        {{{"whole", "1"}, {"gap", "2"}}, {"--whole", "--gap", "2"}},
    };
    for (const Beyond& b : beyond) {
        for (const int64_t k : {int64_t(1), kFrames - 1}) {
            httplib::Params params = b.params;
            params.emplace("n", std::to_string(k));
            const httplib::Response response = send(request("/api/frame", params));
            ASSERT_EQ(response.status, 200) << response.body;
            const std::string served = scratch_ / "beyond-served.png";
            std::ofstream(served, std::ios::binary) << response.body;
            const std::string preview = scratch_ / "beyond-preview.png";
            std::vector<std::string> args{clip_, "--preview", preview, "--frame", std::to_string(k), "--overwrite"};
            args.insert(args.end(), b.args.begin(), b.args.end());
            const ToolRun run = runTool(args, scratch_.path());
            ASSERT_EQ(run.exitCode, 0) << run.errorText;
            EXPECT_TRUE(samePicture(readClip(served).at(0), readClip(preview).at(0))) << b.args[0] << " frame " << k;
            const std::string counts = response.get_header_value("X-Zelquin-Detected") + " pixels detected, " +
                                       response.get_header_value("X-Zelquin-Repaired") + " repaired";
            EXPECT_NE(run.errorText.find(counts), std::string::npos) << run.errorText << " vs " << counts;
        }
    }

    // The background pass counts every frame as a render of it does.
    nlohmann::json counts;
    for (int tries = 0; tries < 600; ++tries) {
        counts = nlohmann::json::parse(send(request("/api/counts", {{"threshold", "5"}})).body);
        if (counts["complete"].get<bool>()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(counts["complete"].get<bool>());
    ASSERT_EQ(counts["counts"].size(), size_t(kFrames));
    EXPECT_EQ(counts["frames"], kFrames);
    for (int64_t k = 0; k < kFrames; ++k) {
        const httplib::Response frame = send(request("/api/frame", {{"n", std::to_string(k)}, {"threshold", "5"}}));
        EXPECT_EQ(std::to_string(counts["counts"][k].get<int64_t>()), frame.get_header_value("X-Zelquin-Detected"))
            << "frame " << k;
    }
    // New settings start the pass over.
    const auto other = nlohmann::json::parse(send(request("/api/counts", {{"threshold", "7.3"}})).body);
    EXPECT_LT(other["done"].get<int64_t>(), kFrames);
}

// A frame fitted to a smaller panel comes as a JPEG of at most the panel's size with the
// frame's aspect, the full-size frame averaged; the panel's size is bounded; a panel the
// frame fits in gives the full-size exact PNG.
TEST_F(TuneApiTest, FittedFramesComeAtThePanelsSize) {
    const httplib::Params frame3{{"n", "3"}, {"view", "detected"}};
    const auto fetch = [&](httplib::Params extra) {
        httplib::Params params = frame3;
        params.insert(extra.begin(), extra.end());
        return send(request("/api/frame", params));
    };
    const httplib::Response exact = fetch({});
    ASSERT_EQ(exact.status, 200) << exact.body;
    std::ofstream(scratch_ / "exact.png", std::ios::binary) << exact.body;
    const Frame full = readClip(scratch_ / "exact.png").at(0);

    struct Case {
        std::string width, height;
        int32_t expectWidth, expectHeight;
    };
    const Case cases[] = {
        {"32", "32", 32, 24},     // half: the width bounds it
        {"640", "24", 32, 24},    // the height bounds it
        {"64", "10", 13, 10},     // 64 x 48 at 10 / 48, rounded
        {"1", "1", 1, 1},
        {"64", "48", W, H},       // fits: never enlarged
        {"16384", "16384", W, H},
    };
    for (const Case& c : cases) {
        const httplib::Response response = fetch({{"width", c.width}, {"height", c.height}, {"format", "jpeg"}});
        ASSERT_EQ(response.status, 200) << c.width << "x" << c.height << " " << response.body;
        EXPECT_EQ(response.get_header_value("Content-Type"), "image/jpeg");
        const std::string name = scratch_ / ("fitted-" + c.width + "x" + c.height + ".jpg");
        std::ofstream(name, std::ios::binary) << response.body;
        const Frame fitted = readClip(name).at(0);
        EXPECT_EQ(fitted.width, c.expectWidth) << c.width << "x" << c.height;
        EXPECT_EQ(fitted.height, c.expectHeight) << c.width << "x" << c.height;
        if (fitted.width * 2 != W || fitted.height * 2 != H) continue;
        // Each pixel is its 2 x 2 block's average, to the JPEG's error.
        int worst = 0;
        for (int32_t y = 0; y < fitted.height; ++y)
            for (int32_t x = 0; x < fitted.width; ++x)
                for (int c3 = 0; c3 < 3; ++c3) {
                    int sum = 0;
                    for (int dy = 0; dy < 2; ++dy)
                        for (int dx = 0; dx < 2; ++dx)
                            sum += full.pixels[(size_t(2 * y + dy) * W + size_t(2 * x + dx)) * 4 + c3];
                    const int got = fitted.pixels[(size_t(y) * fitted.width + size_t(x)) * 4 + c3];
                    worst = std::max(worst, std::abs(got - (sum + 2) / 4));
                }
        EXPECT_LE(worst, 24) << "the reduced picture is not the frame's average";
    }
    // A panel the frame fits in: the same exact PNG as a request without one.
    const httplib::Response roomy = fetch({{"width", "64"}, {"height", "48"}});
    EXPECT_EQ(roomy.get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(roomy.body, exact.body);

    for (const httplib::Params& bad : std::vector<httplib::Params>{
             {{"width", "0"}, {"height", "10"}},
             {{"width", "10"}, {"height", "16385"}},
             {{"width", "2147483648"}, {"height", "10"}},
             {{"width", "-5"}, {"height", "10"}},
             {{"width", "10"}},
             {{"height", "10"}},
             {{"width", "10 "}, {"height", "10"}},
         })
        EXPECT_EQ(fetch(bad).status, 400) << bad.begin()->first << "=" << bad.begin()->second;
}

// Every option of the page on a flickering clip, so that the exposure match makes copies of
// the neighbours: each frame and its counts are --preview's (the counts were once taken from
// copies already freed).
TEST(TuneFlicker, EveryOptionOfThePageIsThePreviewsOwn) {
    ScratchDir scratch;
    std::vector<Frame> clip = sceneClip(8, W, H);
    for (size_t n = 0; n < clip.size(); n += 2)
        for (size_t i = 0; i < clip[n].pixels.size(); ++i)
            if (i % 4 != 3) clip[n].pixels[i] = uint8_t(clip[n].pixels[i] * 0.85f);
    const std::string input = scratch / "flicker.mkv";
    writeLosslessVideo(input, clip);
    TuneSession session(cli::tuneRequestOf(tuneOptions(input)));
    TuneApi api(session, kToken, kPort);
    struct Case {
        httplib::Params params;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {{{"match-exposure", "1"}}, {"--match-exposure"}},
        {{{"match-exposure", "1"}, {"view", "detected"}}, {"--match-exposure", "--view", "detected"}},
        {{{"match-exposure", "1"}, {"view", "alpha"}, {"gap", "2"}}, {"--match-exposure", "--view", "alpha", "--gap", "2"}},
        {{{"match-exposure", "1"}, {"view", "outline"}, {"max-marked", "30"}},
         {"--match-exposure", "--view", "outline", "--max-marked", "30"}},
        {{{"match-exposure", "1"}, {"max-marked", "0"}, {"threshold", "4"}}, {"--match-exposure", "--max-marked", "0", "--threshold", "4"}},
        {{{"gap", "3"}, {"view", "detected"}}, {"--gap", "3", "--view", "detected"}},
    };
    for (const Case& c : cases) {
        httplib::Request r;
        r.method = "GET";
        r.path = "/api/frame";
        r.headers.emplace("Host", "127.0.0.1:" + std::to_string(kPort));
        r.params = c.params;
        r.params.emplace("token", kToken);
        r.params.emplace("n", "5");
        httplib::Response response;
        api.handle(r, response);
        ASSERT_EQ(response.status, 200) << c.args[0] << " " << response.body;
        const std::string served = scratch / "served.png";
        std::ofstream(served, std::ios::binary) << response.body;
        const std::string preview = scratch / "preview.png";
        std::vector<std::string> args{input, "--preview", preview, "--frame", "5", "--overwrite"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun run = runTool(args, scratch.path());
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
        std::string what;
        for (const std::string& a : c.args) what += a + " ";
        EXPECT_TRUE(samePicture(readClip(served).at(0), readClip(preview).at(0))) << what;
        const std::string counts = response.get_header_value("X-Zelquin-Detected") + " pixels detected, " +
                                   response.get_header_value("X-Zelquin-Repaired") + " repaired";
        EXPECT_NE(run.errorText.find(counts), std::string::npos) << what << run.errorText << " vs " << counts;
    }
}

// A request's head is bounded as it arrives, whether it comes at once or a byte at a time.
TEST(TuneHead, BoundedAsItArrives) {
    using cli::HeadState;
    const std::string line = "GET / HTTP/1.1\r\n";
    auto headers = [](size_t n) {
        std::string text;
        for (size_t i = 0; i < n; ++i) text += "X-" + std::to_string(i) + ": 1\r\n";
        return text;
    };
    auto padded = [](const std::string& start, size_t length) {  // a line of `length` bytes with its CRLF
        return start + std::string(length - start.size() - 2, 'a') + "\r\n";
    };
    struct Case {
        const char* what;
        std::string bytes;
        HeadState state;
        size_t used;  // bytes of the head (all of them unless complete)
    };
    const std::string simple = line + "Host: a\r\n\r\n";
    const Case cases[] = {
        {"a head", simple, HeadState::Complete, simple.size()},
        {"a head, then its body", simple + "body", HeadState::Complete, simple.size()},
        {"lines ending in LF", "GET / HTTP/1.1\nHost: a\n\nbody", HeadState::Complete, 24},
        {"not ended", line + "Host: a\r\n", HeadState::Incomplete, line.size() + 9},
        {"an empty first line", "\r\nGET", HeadState::Complete, 2},
        {"request line of 8 KiB", padded("GET /", 8192) + "\r\n", HeadState::Complete, 8194},
        {"request line past 8 KiB", padded("GET /", 8193), HeadState::UriTooLong, 8193},
        {"header of 8 KiB", line + padded("X: ", 8192) + "\r\n", HeadState::Complete, line.size() + 8194},
        {"header past 8 KiB", line + padded("X: ", 8193), HeadState::HeaderTooLarge, line.size() + 8193},
        {"64 headers", line + headers(64) + "\r\n", HeadState::Complete, line.size() + headers(64).size() + 2},
        {"65 headers, not ended", line + headers(65) + headers(100), HeadState::HeaderTooLarge,
         line.size() + headers(65).size()},
    };
    for (const Case& c : cases) {
        cli::HeadScanner whole;
        EXPECT_EQ(whole.feed(c.bytes), c.used) << c.what;
        EXPECT_EQ(whole.state(), c.state) << c.what;
        cli::HeadScanner bytewise;
        size_t used = 0;
        for (size_t i = 0; i < c.bytes.size() && bytewise.state() == HeadState::Incomplete; ++i)
            used += bytewise.feed(std::string_view(c.bytes).substr(i, 1));
        EXPECT_EQ(used, c.used) << c.what;
        EXPECT_EQ(bytewise.state(), c.state) << c.what;
    }
}

// Port 80 is the scheme's default: clients name the host without it.
TEST(TuneHost, TheDefaultPortMayBeLeftOut) {
    struct Backend final : cli::TuneBackend {
        cli::ClipFacts clip() override { return {}; }
        TuneSettings initialSettings() override { return {}; }
        cli::RenderedFrame render(const cli::FrameRequest&) override { return {}; }
        cli::CountSnapshot counts(const TuneSettings&) override { return {}; }
        std::optional<std::vector<uint8_t>> maskImage() override { return std::nullopt; }
        std::string command(const TuneSettings&) override { return "zelquin"; }
    } backend;
    struct Case {
        int port;
        const char* host;
        int status;
    };
    for (const Case& c : {Case{80, "127.0.0.1", 200}, Case{80, "localhost", 200}, Case{80, "127.0.0.1:80", 200},
                          Case{80, "LocalHost:80", 200}, Case{80, "127.0.0.1:8080", 403}, Case{80, "evil.example", 403},
                          Case{8080, "127.0.0.1", 403}, Case{8080, "127.0.0.1:8080", 200}, Case{8080, "localhost:80", 403}}) {
        TuneApi api(backend, kToken, c.port);
        httplib::Request r;
        r.method = "GET";
        r.path = "/api/command";
        r.headers.emplace("Host", c.host);
        r.params.emplace("token", kToken);
        httplib::Response response;
        api.handle(r, response);
        EXPECT_EQ(response.status, c.status) << "port " << c.port << ", Host: " << c.host;
    }
}

// Frames asked for in any order are the frames a whole read gives, for a video with
// keyframes far apart and B-frames and for photos; past the end there is none.
TEST(TuneFrameStore, AnyOrderGivesTheFramesInOrder) {
    ScratchDir scratch;
    const std::vector<Frame> scene = sceneClip(40, W, H);
    // A keyframe every 16 frames and no others puts them at 0, 16 and 32, so frame 39 can only be
    // decoded by starting at 32 and going through the seven frames before it.
    writeCodedVideo(scratch / "gop.mp4", scene, "libx264", "keyint=16:min-keyint=16:scenecut=0:bframes=3");
    writePngs(scratch / "p_%03d.png", std::vector<Frame>(scene.begin(), scene.begin() + 12));
    struct Case {
        std::string clip;
        std::vector<int64_t> order;
    };
    // The orders mix jumps to the end and back, single steps backwards (21 then 19), runs of
    // neighbours (33, 34, 35) and a frame asked for again after others have displaced it (39, 11).
    const Case cases[] = {
        {scratch / "gop.mp4", {39, 0, 20, 21, 19, 37, 5, 33, 34, 35, 2, 39, 1}},
        {scratch / "p_%03d.png", {11, 0, 5, 4, 6, 11}},
    };
    for (const Case& c : cases) {
        // The reference is the decoded clip, not the scene it was made from: libx264 is lossy, so
        // the scene's own pixels would not match.
        const std::vector<Frame> whole = readClip(c.clip);
        // Room for two frames: most requests decode.
        cli::DecodingFrameStore store(c.clip, cli::Rational{25, 1}, size_t(W) * H * 4 * 2);
        // The count must be known before the first frame is asked for.
        EXPECT_EQ(store.knownCount(), int64_t(whole.size())) << c.clip;
        for (const int64_t n : c.order) {
            const auto frame = store.get(n);
            ASSERT_TRUE(frame) << c.clip << " frame " << n;
            EXPECT_TRUE(samePicture(*frame, whole.at(size_t(n)))) << c.clip << " frame " << n;
        }
        // Out of range gives an empty result. It is not clamped to the nearest frame, as a
        // neighbour beyond the clip's end is.
        EXPECT_FALSE(store.get(int64_t(whole.size()))) << c.clip;
        EXPECT_FALSE(store.get(-1)) << c.clip;
    }
}

// The mask of --protect comes back as the region it makes (white where it holds), scaled to
// the frame; without a mask there is none.
TEST(TuneMask, TheRegionAsTheFilterReadsIt) {
    ScratchDir scratch;
    const std::string clip = scratch / "clip.mkv";
    writeLosslessVideo(clip, sceneClip(3, W, H));
    Frame mask;
    mask.resize(W / 2, H / 2);  // half the frame's size: scaled up
    for (int32_t y = 0; y < mask.height; ++y)
        for (int32_t x = 0; x < mask.width; ++x)
            for (int c = 0; c < 3; ++c) mask.pixels[size_t(y * mask.width + x) * 4 + c] = x < mask.width / 2 ? 255 : 0;
    writePngs(scratch / "mask_%d.png", {mask});
    const char* argv[] = {"zelquin", "--tune", clip.c_str(), "--protect", nullptr};
    const std::string maskName = scratch / "mask_0.png";
    argv[4] = maskName.c_str();
    TuneSession session(cli::tuneRequestOf(cli::parseOptions(5, argv)));
    const std::optional<std::vector<uint8_t>> image = session.maskImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(session.clip().maskMode, "protect");
    std::ofstream(scratch / "served.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(image->data()), std::streamsize(image->size()));
    const Frame served = readClip(scratch / "served.png").at(0);
    ASSERT_EQ(served.width, W);
    ASSERT_EQ(served.height, H);
    for (const auto& [x, y, white] : {std::tuple{0, 0, true}, {W / 2 - 1, H - 1, true}, {W / 2, 0, false}, {W - 1, H - 1, false}})
        EXPECT_EQ(pixelAt(served, x, y)[1], white ? 255 : 0) << x << "," << y;
    TuneSession plain(cli::tuneRequestOf(tuneOptions(clip)));
    EXPECT_FALSE(plain.maskImage());
}

TEST(TuneCommand, ReadsBackAsTheSettingsChosen) {
    struct Case {
        std::vector<std::string> given;  // after "zelquin --tune"
        TuneSettings settings;
        bool sequence;
        std::string command;
    };
    TuneSettings third;
    third.filter.threshold = 1.0f / 3.0f;
    third.filter.blendRadius = -0.5f;
    third.gap = 3;
    TuneSettings small;
    small.filter.searchRadius = 1e-7f;
    small.maxMarked = 30.0f;
    small.matchExposure = true;
    const Case cases[] = {
        {{"clip.mp4"}, {}, false, "zelquin clip.mp4 clip-clean.mp4"},
        {{"dir/clip.v2.mov", "out.mkv"}, third, false,
         "zelquin --threshold 0.33333334 --blend-radius -0.5 --gap 3 dir/clip.v2.mov out.mkv"},
        {{"my clip's.mp4", "--protect", "water mask.png", "--crf", "20"}, small, false,
         "zelquin --search-radius 1e-07 --max-marked 30 --match-exposure --protect 'water mask.png' --crf 20 "
         "'my clip'\\''s.mp4' 'my clip'\\''s-clean.mp4'"},
        {{"DCIM/", "--fps", "30"}, {}, true, "zelquin --fps 30 DCIM/ clean/"},
        {{"./-odd.mp4"}, {}, false, "zelquin ./-odd.mp4 ./-odd-clean.mp4"},
        {{"clip.mp4", "part.mkv", "--frames", "10-20", "--start-number", "5"}, {}, false,
         "zelquin --frames 10-20 --start-number 5 clip.mp4 part.mkv"},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"zelquin", "--tune"};
        for (const std::string& word : c.given) argv.push_back(word.c_str());
        const Options options = cli::parseOptions(int(argv.size()), argv.data());
        EXPECT_EQ(cli::tuneCommand(cli::tuneRequestOf(options), c.settings, c.sequence), c.command);
        // The words, run as a command line, give back the very settings.
        const std::vector<std::string> words = cli::tuneCommandWords(cli::tuneRequestOf(options), c.settings, c.sequence);
        std::vector<const char*> back;
        for (const std::string& word : words) back.push_back(word.c_str());
        const Options read = cli::parseOptions(int(back.size()), back.data());
        TuneSettings readSettings;
        readSettings.filter = read.settings;
        readSettings.gap = read.gap;
        if (read.maxMarked) readSettings.maxMarked = float(*read.maxMarked);
        readSettings.matchExposure = read.matchExposure;
        EXPECT_TRUE(readSettings == c.settings) << c.command;
        EXPECT_EQ(read.regionMask, options.regionMask);
    }
    // --tune renders nothing: what only goes with a clip or a preview is refused.
    for (const std::vector<const char*>& argv :
         {std::vector<const char*>{"zelquin", "--tune", "c.mp4", "--preview", "p.png"},
          {"zelquin", "--tune", "c.mp4", "--frame", "3"},
          {"zelquin", "--tune", "c.mp4", "--view", "all"},
          {"zelquin", "--tune", "c.mp4", "--report", "r.json"},
          {"zelquin", "--tune", "c.mp4", "--port", "65536"},
          {"zelquin", "c.mp4", "out.mp4", "--port", "8000"},
          {"zelquin", "c.mp4", "out.mp4", "--open"}})
        EXPECT_THROW(cli::parseOptions(int(argv.size()), argv.data()), cli::UsageError) << argv.back();
    EXPECT_EQ(cli::dialogNumberText(6.3f), "6.300000");
    EXPECT_EQ(cli::exactNumberText(6.3f), "6.3");
    EXPECT_EQ(cli::exactNumberText(16777217.0f), "16777216");
}

}  // namespace
}  // namespace zelquin::clitest
