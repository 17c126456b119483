#include "tune/TuneApi.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <utility>

#include "filter/FilterRequest.h"
#include "support/NumberParsing.h"
#include "tune/FittedImage.h"
#include "tune/TuneAssets.h"
#include "tune/TuneCommand.h"

namespace zelquin::cli {

namespace {

using nlohmann::json;

constexpr const char* kCookieName = "zelquin_token";

// Compares in time independent of where the texts first differ.
bool sameSecret(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // Differing bits pile up in diff and the loop runs to the end whatever it finds: "ab" against
    // "ac" leaves 0x62 ^ 0x63 = 1.
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// The casts matter: std::tolower is undefined for negative values, which a plain char above 0x7f
// can give.
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The value of cookie `name` in a Cookie header ("a=1; b=2"), or empty.
std::string cookieValue(const std::string& header, const std::string& name) {
    // For "a=1; b=2" and name "b", the first round sees "a=1" and moves start to 4; the second
    // skips the space, sees "b=2" and returns "2".
    size_t start = 0;
    while (start < header.size()) {
        size_t end = header.find(';', start);
        if (end == std::string::npos) end = header.size();
        size_t first = start;
        while (first < end && header[first] == ' ') ++first;
        const std::string pair = header.substr(first, end - first);
        // The size test comes first so that pair[name.size()] is in range. Requiring '=' there
        // keeps a longer cookie name with the same beginning from matching.
        if (pair.size() > name.size() && pair.compare(0, name.size(), name) == 0 && pair[name.size()] == '=')
            return pair.substr(name.size() + 1);
        start = end + 1;
    }
    return {};
}

void sendJson(httplib::Response& response, int status, const json& body) {
    response.status = status;
    // Error messages quote what the request gave, which need not be UTF-8.
    response.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void sendError(httplib::Response& response, int status, const std::string& message) {
    sendJson(response, status, json{{"error", message}});
}

// parseView compares against these names, so they are also what the view parameter accepts.
const char* viewName(TuneView view) {
    switch (view) {
        case TuneView::Detected: return "detected";
        case TuneView::Alpha: return "alpha";
        case TuneView::Outline: return "outline";
        case TuneView::Input: return "input";
        default: return "repaired";
    }
}

TuneView parseView(const std::string& text) {
    // A new view has to be added to this list as well as to viewName, or requests for it are
    // refused.
    for (const TuneView view : {TuneView::Repaired, TuneView::Detected, TuneView::Alpha, TuneView::Outline, TuneView::Input})
        if (text == viewName(view)) return view;
    throw UsageError("view must be repaired, detected, alpha, outline or input, not '" + text + "'");
}

json settingsJson(const TuneSettings& settings) {
    auto number = [](float value) {
        return json{{"value", double(value)}, {"exact", exactNumberText(value)}, {"dialog", dialogNumberText(value)}};
    };
    return json{{"threshold", number(settings.filter.threshold)},
                {"search-radius", number(settings.filter.searchRadius)},
                {"padding-radius", number(settings.filter.paddingRadius)},
                {"blend-radius", number(settings.filter.blendRadius)},
                {"gap", settings.gap},
                {"max-marked", settings.maxMarked ? number(*settings.maxMarked) : json(nullptr)},
                {"match-exposure", settings.matchExposure},
                {"whole", settings.whole},
                {"align", settings.align}};
}

}  // namespace

bool TuneSettings::operator==(const TuneSettings& other) const {
    // Bitwise, as the filter sees them: NaN never gets here (the numbers are finite).
    return filter.threshold == other.filter.threshold && filter.searchRadius == other.filter.searchRadius &&
           filter.paddingRadius == other.filter.paddingRadius && filter.blendRadius == other.filter.blendRadius &&
           std::signbit(filter.threshold) == std::signbit(other.filter.threshold) &&
           std::signbit(filter.searchRadius) == std::signbit(other.filter.searchRadius) &&
           std::signbit(filter.paddingRadius) == std::signbit(other.filter.paddingRadius) &&
           std::signbit(filter.blendRadius) == std::signbit(other.filter.blendRadius) && gap == other.gap &&
           maxMarked == other.maxMarked && matchExposure == other.matchExposure && whole == other.whole &&
           align == other.align;
}

// Sixteen bytes give 32 digits because %02x keeps the leading zero: 7 becomes "07". A short read
// throws, so no token is built from bytes that were not filled.
std::string makeToken() {
    unsigned char bytes[16];
    std::ifstream random("/dev/urandom", std::ios::binary);
    if (!random.read(reinterpret_cast<char*>(bytes), sizeof bytes)) throw Error("cannot read /dev/urandom for the page's token");
    std::string token;
    char hex[3];
    for (const unsigned char byte : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", byte);
        token += hex;
    }
    return token;
}

// last_ starts as the command line's settings, so lastSettings has an answer before the first
// request.
TuneApi::TuneApi(TuneBackend& backend, std::string token, int port)
    : backend_(backend), token_(std::move(token)), port_(port), last_(backend.initialSettings()) {}

// Returns a copy made under the lock, as another request may be storing new settings meanwhile.
TuneSettings TuneApi::lastSettings() {
    std::lock_guard lock(mutex_);
    return last_;
}

bool TuneApi::hostAllowed(const httplib::Request& request) const {
    if (request.get_header_value_count("Host") != 1) return false;
    const std::string host = request.get_header_value("Host");
    // Clients leave out the scheme's default port: "127.0.0.1" means port 80.
    std::string port;
    if (port_ != 80) port = ':' + std::to_string(port_);
    for (const std::string name : {"127.0.0.1", "localhost"}) {
        if (equalsIgnoringCase(host, name + port)) return true;
        if (port.empty() && equalsIgnoringCase(host, name + ":80")) return true;
    }
    return false;
}

// The first place that carries a token decides: the query, then the X-Zelquin-Token header, then
// the cookie. A wrong token in the query is not rescued by a good cookie. viaQuery turns true just
// for a right token in the query, which tells route to set the cookie.
bool TuneApi::tokenGiven(const httplib::Request& request, bool& viaQuery) const {
    viaQuery = false;
    if (request.has_param("token")) {
        viaQuery = sameSecret(request.get_param_value("token"), token_);
        return viaQuery;
    }
    if (request.has_header("X-Zelquin-Token")) return sameSecret(request.get_header_value("X-Zelquin-Token"), token_);
    // Looks through each Cookie header, passing over those without a value for our cookie; the
    // first value found decides.
    for (size_t i = 0; i < request.get_header_value_count("Cookie"); ++i) {
        const std::string value = cookieValue(request.get_header_value("Cookie", i), kCookieName);
        if (!value.empty()) return sameSecret(value, token_);
    }
    return false;
}

TuneSettings TuneApi::settingsOf(const httplib::Request& request) {
    TuneSettings settings = backend_.initialSettings();
    auto number = [&](const char* name, float& target) {
        if (request.has_param(name)) target = parseFloatOption(name, request.get_param_value(name));
    };
    number("threshold", settings.filter.threshold);
    number("search-radius", settings.filter.searchRadius);
    number("padding-radius", settings.filter.paddingRadius);
    number("blend-radius", settings.filter.blendRadius);
    if (request.has_param("gap")) settings.gap = parseIntOption("gap", request.get_param_value("gap"), 1, kMaxGap);
    // Beyond the plug-in: an empty --max-marked is off.
    if (request.has_param("max-marked")) {
        const std::string text = request.get_param_value("max-marked");
        settings.maxMarked.reset();
        if (!text.empty()) {
            const float percent = parseFloatOption("max-marked", text);
            if (!(percent >= 0.0f && percent <= 100.0f))
                throw UsageError("max-marked must be from 0 to 100 (percent), not '" + text + "'");
            settings.maxMarked = percent;
        }
    }
    auto flag = [&](const char* name, bool& target) {
        if (!request.has_param(name)) return;
        const std::string text = request.get_param_value(name);
        if (text != "0" && text != "1") throw UsageError(std::string(name) + " must be 0 or 1, not '" + text + "'");
        target = text == "1";
    };
    flag("match-exposure", settings.matchExposure);
    flag("whole", settings.whole);
    flag("align", settings.align);
    std::lock_guard lock(mutex_);
    last_ = settings;
    return settings;
}

bool TuneApi::originAllowed(const httplib::Request& request) const {
    // Browsers name the page's origin on POST and on cross-site requests; absent is fine.
    const size_t count = request.get_header_value_count("Origin");
    if (count == 0) return true;
    if (count > 1) return false;
    const std::string origin = request.get_header_value("Origin");
    const std::string scheme = "http://";
    if (origin.compare(0, scheme.size(), scheme) != 0) return false;
    httplib::Request asHost;
    asHost.headers.emplace("Host", origin.substr(scheme.size()));
    return hostAllowed(asHost);
}

bool TuneApi::admit(const httplib::Request& request, httplib::Response& response) {
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Referrer-Policy", "no-referrer");
    response.set_header("X-Frame-Options", "DENY");
    auto refuse = [&](int status, const std::string& message) {
        sendError(response, status, message);
        return false;
    };
    if (request.headers.size() > kMaxHeaders) return refuse(431, "too many headers");
    if (request.body.size() > kMaxRequestBody) return refuse(413, "request too large");
    if (request.params.size() > kMaxParams) return refuse(400, "too many parameters");
    // Against DNS rebinding: a page of another site that resolves its name to 127.0.0.1
    // sends its own name as the host.
    if (!hostAllowed(request)) return refuse(403, "the host must be 127.0.0.1 or localhost at this port");
    if (!originAllowed(request)) return refuse(403, "requests come from the page itself");
    bool viaQuery = false;
    const bool hasToken = request.has_param("token") || request.has_header("X-Zelquin-Token") || request.has_header("Cookie");
    if (!tokenGiven(request, viaQuery))
        return refuse(hasToken ? 403 : 401, "open the address zelquin printed, with its token");
    return true;
}

// One line per route; GET answers HEAD too.
const std::vector<TuneApi::Route>& TuneApi::routes() {
    static const std::vector<Route> table = {
        {"GET", "/", &TuneApi::page},
        {"GET", "/page.js", &TuneApi::asset},
        {"GET", "/page.css", &TuneApi::asset},
        {"GET", "/api/clip", &TuneApi::clipFacts},
        {"GET", "/api/frame", &TuneApi::frame},
        {"GET", "/api/counts", &TuneApi::counts},
        {"GET", "/api/command", &TuneApi::command},
        {"GET", "/api/mask", &TuneApi::mask},
        {"POST", "/api/done", &TuneApi::done},
    };
    return table;
}

void TuneApi::handle(const httplib::Request& request, httplib::Response& response) {
    if (!admit(request, response)) return;
    const std::string method = request.method == "HEAD" ? "GET" : request.method;
    for (const Route& route : routes())
        if (request.path == route.path && method == route.method) return serve(route, request, response);
    unrouted(request, response);
}

void TuneApi::unrouted(const httplib::Request& request, httplib::Response& response) {
    for (const Route& route : routes())
        if (request.path == route.path) return sendError(response, 405, "method not allowed");
    sendError(response, 404, "not found");
}

void TuneApi::serve(const Route& route, const httplib::Request& request, httplib::Response& response) {
    try {
        (this->*route.serve)(request, response);
    } catch (const FrameOutOfRange& e) {
        sendError(response, 404, e.what());
    } catch (const Superseded& e) {
        sendError(response, 409, e.what());
    } catch (const UsageError& e) {
        sendError(response, 400, e.what());
    } catch (const std::bad_alloc&) {
        sendError(response, 503, "out of memory");
    } catch (const std::exception& e) {
        sendError(response, 500, e.what());
    }
}

void TuneApi::page(const httplib::Request& request, httplib::Response& response) {
    asset(request, response);
    response.set_header("Content-Security-Policy",
                        "default-src 'self'; img-src 'self' blob:; connect-src 'self'; frame-ancestors 'none'; "
                        "base-uri 'none'; form-action 'none'");
    // Later requests of the page (its script, images, API calls) carry the cookie.
    bool viaQuery = false;
    if (tokenGiven(request, viaQuery) && viaQuery)
        response.set_header("Set-Cookie", std::string(kCookieName) + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
}

void TuneApi::asset(const httplib::Request& request, httplib::Response& response) {
    const TuneAsset* asset = findTuneAsset(request.path == "/" ? "/page.html" : request.path);
    if (!asset) return sendError(response, 404, "not found");
    response.status = 200;
    response.set_content(std::string(asset->data), std::string(asset->contentType).c_str());
}

void TuneApi::clipFacts(const httplib::Request&, httplib::Response& response) {
    const ClipFacts clip = backend_.clip();
    const TuneSettings initial = backend_.initialSettings();
    sendJson(response, 200,
             json{{"input", clip.input},
                  {"width", clip.width},
                  {"height", clip.height},
                  {"frames", clip.frames},
                  {"framesExact", clip.framesExact},
                  {"fps", clip.fps},
                  {"mask", clip.hasMask ? json(clip.maskMode) : json(nullptr)},
                  {"initial", settingsJson(initial)},
                  {"defaults", settingsJson(TuneSettings{})},
                  {"maxGap", kMaxGap}});
}

void TuneApi::frame(const httplib::Request& request, httplib::Response& response) {
    FrameRequest frame;
    if (!request.has_param("n")) throw UsageError("n (the frame number) is missing");
    frame.frame = parseIntOption("n", request.get_param_value("n"), 0, INT32_MAX);
    if (request.has_param("view")) frame.view = parseView(request.get_param_value("view"));
    if (request.has_param("format")) {
        const std::string format = request.get_param_value("format");
        if (format != "png" && format != "jpeg") throw UsageError("format must be png or jpeg, not '" + format + "'");
        frame.jpeg = format == "jpeg";
    }
    if (request.has_param("slot")) {
        const std::string slot = request.get_param_value("slot");
        if (slot == "main") frame.slot = ImageSlot::Main;
        else if (slot == "prev") frame.slot = ImageSlot::Previous;
        else if (slot == "next") frame.slot = ImageSlot::Next;
        else throw UsageError("slot must be main, prev or next, not '" + slot + "'");
    }
    // The panel's size: both or neither, each bounded, so no request makes a huge image.
    if (request.has_param("width") != request.has_param("height"))
        throw UsageError("width and height (the panel's size) go together");
    if (request.has_param("width")) {
        frame.fitWidth = int32_t(parseIntOption("width", request.get_param_value("width"), 1, kMaxFittedSide));
        frame.fitHeight = int32_t(parseIntOption("height", request.get_param_value("height"), 1, kMaxFittedSide));
    }
    frame.settings = settingsOf(request);
    RenderedFrame rendered = backend_.render(frame);
    char number[32];
    response.status = 200;
    response.set_header("X-Zelquin-Frame", std::to_string(rendered.frame));
    response.set_header("X-Zelquin-Detected", std::to_string(rendered.detected));
    response.set_header("X-Zelquin-Repaired", std::to_string(rendered.repaired));
    std::snprintf(number, sizeof number, "%.1f", rendered.renderMs);
    response.set_header("X-Zelquin-Render-Ms", number);
    std::snprintf(number, sizeof number, "%.1f", rendered.encodeMs);
    response.set_header("X-Zelquin-Encode-Ms", number);
    response.set_content(std::string(rendered.image.begin(), rendered.image.end()), frame.jpeg ? "image/jpeg" : "image/png");
}

void TuneApi::counts(const httplib::Request& request, httplib::Response& response) {
    const TuneSettings settings = settingsOf(request);
    const CountSnapshot snapshot = backend_.counts(settings);
    const ClipFacts clip = backend_.clip();
    sendJson(response, 200,
             json{{"done", snapshot.done},
                  {"complete", snapshot.complete},
                  {"frames", clip.frames},
                  {"framesExact", clip.framesExact},
                  {"counts", snapshot.counts}});
}

void TuneApi::command(const httplib::Request& request, httplib::Response& response) {
    const TuneSettings settings = settingsOf(request);
    sendJson(response, 200, json{{"command", backend_.command(settings)}, {"settings", settingsJson(settings)}});
}

void TuneApi::mask(const httplib::Request&, httplib::Response& response) {
    std::optional<std::vector<uint8_t>> mask = backend_.maskImage();
    if (!mask) return sendError(response, 404, "no mask was given");
    response.status = 200;
    response.set_content(std::string(mask->begin(), mask->end()), "image/png");
}

void TuneApi::done(const httplib::Request& request, httplib::Response& response) {
    const TuneSettings settings = settingsOf(request);
    sendJson(response, 200, json{{"command", backend_.command(settings)}});
    if (done_) done_();
}

}  // namespace zelquin::cli
