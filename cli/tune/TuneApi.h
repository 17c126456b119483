#pragma once

// The tuning page's request handling: the checks every request passes (the Host header,
// the token, sizes and counts), the page's assets and the JSON API. HTTP itself is
// cpp-httplib's; this class sees parsed requests only, so tests and the fuzzer call it
// directly.

#include <httplib.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tune/TuneBackend.h"

namespace zelquin::cli {

// Limits on what a request may carry (cpp-httplib bounds the request line and each header).
inline constexpr size_t kMaxRequestBody = 4096;
inline constexpr size_t kMaxHeaders = 64;
inline constexpr size_t kMaxParams = 32;

class TuneApi {
public:
    // token: 32 hex digits; port: the port the server listens on (the Host header names it).
    TuneApi(TuneBackend& backend, std::string token, int port);

    struct Route {
        std::string method;  // GET (HEAD too) or POST
        std::string path;
        void (TuneApi::*serve)(const httplib::Request&, httplib::Response&);
    };
    // One entry per route; the server registers each with cpp-httplib.
    static const std::vector<Route>& routes();

    // The checks every request passes (sizes, Host, Origin, the token), then its route:
    // what the server does in steps, in one call.
    void handle(const httplib::Request& request, httplib::Response& response);
    // The checks alone, before routing: false when they answered the request (its refusal).
    bool admit(const httplib::Request& request, httplib::Response& response);
    // Answers an admitted request by its route.
    void serve(const Route& route, const httplib::Request& request, httplib::Response& response);
    // An admitted request that no route takes: 405 for a known path, else 404.
    void unrouted(const httplib::Request& request, httplib::Response& response);

    const std::string& token() const { return token_; }
    // Called once when the page's "done" button was pressed.
    void onDone(std::function<void()> done) { done_ = std::move(done); }
    // The settings of the last request that gave valid ones (the command line's before).
    TuneSettings lastSettings();

private:
    bool hostAllowed(const httplib::Request& request) const;
    bool originAllowed(const httplib::Request& request) const;
    bool tokenGiven(const httplib::Request& request, bool& viaQuery) const;
    TuneSettings settingsOf(const httplib::Request& request);

    void page(const httplib::Request& request, httplib::Response& response);
    void asset(const httplib::Request& request, httplib::Response& response);
    void clipFacts(const httplib::Request& request, httplib::Response& response);
    void frame(const httplib::Request& request, httplib::Response& response);
    void counts(const httplib::Request& request, httplib::Response& response);
    void command(const httplib::Request& request, httplib::Response& response);
    void mask(const httplib::Request& request, httplib::Response& response);
    void done(const httplib::Request& request, httplib::Response& response);

    TuneBackend& backend_;
    std::string token_;
    int port_;
    std::function<void()> done_;
    std::mutex mutex_;
    TuneSettings last_;
};

// 128 random bits from the system's generator, as 32 hex digits.
std::string makeToken();

}  // namespace zelquin::cli
