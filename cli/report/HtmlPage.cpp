// The HTML report: one page with everything inline (an SVG plot, PNG crops as data), so it
// opens anywhere, offline, and loads nothing from the network.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "report/InlineImage.h"
#include "report/Report.h"

namespace zelquin::cli {

namespace {

// The most points the plot draws: a 100,000-frame clip's page stays small and quick.
constexpr size_t kPlotPoints = 4000;

// Works character by character, so the ampersand of an entity just added is not escaped again.
// Both kinds of quote are replaced too, which lets the result stand inside an attribute value, as
// the alt text in image() does.
std::string escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// The format must take exactly one double. Text longer than 63 characters is cut to fit the
// buffer.
std::string number(double value, const char* format = "%.2f") {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string count(int64_t value) { return std::to_string(value); }

// The command line as a shell would take it back: words with spaces or quotes in quotes.
std::string shellWords(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        if (!line.empty()) line += ' ';
        // An empty word is not plain: without quotes it would vanish from the line and shift the
        // arguments after it.
        const bool plain = !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                                   "0123456789-_.,/=:%+@") == std::string::npos;
        if (plain) {
            line += word;
            continue;
        }
        line += '\'';
        // A single quote cannot stand inside single quotes, so each one closes the string, adds an
        // escaped quote and opens it again: it's becomes 'it'\''s'.
        for (const char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

std::string settingText(const nlohmann::ordered_json& value) {
    if (value.is_null()) return "(none)";
    return value.is_string() ? value.get<std::string>() : jsonText(value);
}

// "frame 19 (IMG_0121.JPG)", escaped: the frame's number, and its photo where it has one.
std::string frameName(const FrameTotals& f) {
    return "frame " + count(f.frame) + (f.photo.empty() ? "" : " (" + escaped(f.photo) + ")");
}

std::string plot(const std::vector<FrameTotals>& frames, const std::vector<ShownFrame>& shown) {
    constexpr int kLeft = 70, kTop = 14, kWidth = 900, kHeight = 220;
    std::string svg = "<svg viewBox=\"0 0 " + count(kLeft + kWidth + 20) + " " + count(kTop + kHeight + 40) +
                      "\" role=\"img\" aria-label=\"detected and repaired pixels per frame\">\n";
    int64_t top = 1;
    for (const FrameTotals& f : frames) top = std::max({top, f.detected, f.repaired});
    const int64_t first = frames.empty() ? 0 : frames.front().frame;
    const int64_t last = frames.empty() ? 0 : frames.back().frame;
    const double span = double(std::max<int64_t>(last - first, 1));
    auto px = [&](int64_t frame) { return kLeft + double(frame - first) / span * kWidth; };
    auto py = [&](int64_t value) { return kTop + kHeight - double(value) / double(top) * kHeight; };
    svg += "<rect x=\"" + count(kLeft) + "\" y=\"" + count(kTop) + "\" width=\"" + count(kWidth) + "\" height=\"" +
           count(kHeight) + "\" fill=\"#fafafa\" stroke=\"#999\"/>\n";
    for (int i = 0; i <= 4; ++i) {
        const int64_t value = top * i / 4;
        const std::string y = number(py(value), "%.1f");
        svg += "<line x1=\"" + count(kLeft) + "\" x2=\"" + count(kLeft + kWidth) + "\" y1=\"" + y + "\" y2=\"" + y +
               "\" stroke=\"#ddd\"/><text x=\"" + count(kLeft - 6) + "\" y=\"" + y +
               "\" text-anchor=\"end\" dominant-baseline=\"middle\">" + count(value) + "</text>\n";
    }
    svg += "<text x=\"" + count(kLeft) + "\" y=\"" + count(kTop + kHeight + 18) + "\">frame " + count(first) +
           "</text><text x=\"" + count(kLeft + kWidth) + "\" y=\"" + count(kTop + kHeight + 18) +
           "\" text-anchor=\"end\">frame " + count(last) + "</text>\n";
    const std::vector<size_t> points = plotPoints(frames, kPlotPoints);
    auto series = [&](auto value, const char* colour, const char* name) {
        std::string line = "<polyline class=\"" + std::string(name) + "\" fill=\"none\" stroke=\"" + colour +
                           "\" stroke-width=\"1.5\" points=\"";
        for (const size_t i : points)
            line += number(px(frames[i].frame), "%.1f") + "," + number(py(value(frames[i])), "%.1f") + " ";
        return line + "\"/>\n";
    };
    svg += series([](const FrameTotals& f) { return f.detected; }, "#d62728", "detected");
    svg += series([](const FrameTotals& f) { return f.repaired; }, "#1f77b4", "repaired");
    // The scene decisions: a dashed line where a new scene starts, a triangle over a flagged
    // frame; at most one of each a horizontal pixel, so that a long clip's page stays small.
    bool scene = false;
    int64_t lastCut = -1, lastFlag = -1;
    for (const FrameTotals& f : frames) {
        scene = scene || f.scene.decided;
        const int64_t column = int64_t(px(f.frame));
        const std::string x = number(px(f.frame), "%.1f");
        if (f.scene.cut && column != lastCut) {
            lastCut = column;
            svg += "<line class=\"cut\" x1=\"" + x + "\" x2=\"" + x + "\" y1=\"" + count(kTop) + "\" y2=\"" +
                   count(kTop + kHeight) + "\" stroke=\"#9467bd\" stroke-width=\"1.5\" stroke-dasharray=\"4 3\"><title>" +
                   frameName(f) + ": a new scene starts (cut)</title></line>\n";
        }
        if (f.scene.flagged && column != lastFlag) {
            lastFlag = column;
            svg += "<path class=\"flagged\" d=\"M" + number(px(f.frame) - 5, "%.1f") + "," + count(kTop) + "h10l-5,8z\" "
                   "fill=\"#ff7f0e\"><title>" + frameName(f) + ": flagged, written unchanged</title></path>\n";
        }
    }
    for (const ShownFrame& s : shown)
        svg += "<circle cx=\"" + number(px(s.totals.frame), "%.1f") + "\" cy=\"" + number(py(s.totals.repaired), "%.1f") +
               "\" r=\"4\" fill=\"none\" stroke=\"#000\"><title>" + frameName(s.totals) + ": " +
               count(s.totals.repaired) + " repaired</title></circle>\n";
    svg += "<g class=\"legend\" transform=\"translate(" + count(kLeft + 10) + "," + count(kTop + kHeight + 34) +
           ")\"><rect width=\"14\" height=\"4\" y=\"-6\" fill=\"#d62728\"/><text x=\"20\">detected</text>"
           "<rect x=\"110\" width=\"14\" height=\"4\" y=\"-6\" fill=\"#1f77b4\"/><text x=\"130\">repaired</text>"
           "<circle cx=\"237\" cy=\"-4\" r=\"4\" fill=\"none\" stroke=\"#000\"/><text x=\"247\">shown below</text>";
    if (scene)
        svg += "<path d=\"M355,-9h10l-5,8z\" fill=\"#ff7f0e\"/><text x=\"371\">flagged (written unchanged)</text>"
               "<line x1=\"560\" x2=\"560\" y1=\"-11\" y2=\"1\" stroke=\"#9467bd\" stroke-width=\"1.5\" "
               "stroke-dasharray=\"4 3\"/><text x=\"568\">cut (a new scene)</text>";
    return svg + "</g>\n</svg>\n";
}

// The gains that matched each frame's neighbours (--match-exposure), the mean of the three
// channels; empty where no frame has gains.
std::string gainPlot(const std::vector<FrameTotals>& frames) {
    constexpr int kLeft = 70, kTop = 14, kWidth = 900, kHeight = 120;
    double low = 1.0, high = 1.0;
    bool any = false;
    auto mean = [](const std::array<double, 3>& g) { return (g[0] + g[1] + g[2]) / 3.0; };
    for (const FrameTotals& f : frames) {
        if (!f.scene.hasGains) continue;
        any = true;
        low = std::min({low, mean(f.scene.previousGains), mean(f.scene.nextGains)});
        high = std::max({high, mean(f.scene.previousGains), mean(f.scene.nextGains)});
    }
    if (!any) return "";
    const double pad = std::max((high - low) * 0.1, 0.01);
    low -= pad;
    high += pad;
    const int64_t first = frames.front().frame, last = frames.back().frame;
    const double span = double(std::max<int64_t>(last - first, 1));
    auto px = [&](int64_t frame) { return kLeft + double(frame - first) / span * kWidth; };
    auto py = [&](double gain) { return kTop + kHeight - (gain - low) / (high - low) * kHeight; };
    std::string svg = "<h2>Exposure gains per frame</h2>\n<svg viewBox=\"0 0 " + count(kLeft + kWidth + 20) + " " +
                      count(kTop + kHeight + 40) + "\" role=\"img\" aria-label=\"exposure gains per frame\">\n";
    svg += "<rect x=\"" + count(kLeft) + "\" y=\"" + count(kTop) + "\" width=\"" + count(kWidth) + "\" height=\"" +
           count(kHeight) + "\" fill=\"#fafafa\" stroke=\"#999\"/>\n";
    // The lowest and highest gains, and 1 between them where it is neither.
    std::vector<double> ticks = {low + pad, high - pad};
    if (std::abs(1.0 - ticks[0]) >= pad / 2 && std::abs(1.0 - ticks[1]) >= pad / 2) ticks.push_back(1.0);
    for (const double value : ticks) {
        const std::string y = number(py(value), "%.1f");
        svg += "<line x1=\"" + count(kLeft) + "\" x2=\"" + count(kLeft + kWidth) + "\" y1=\"" + y + "\" y2=\"" + y +
               "\" stroke=\"#ddd\"/><text x=\"" + count(kLeft - 6) + "\" y=\"" + y +
               "\" text-anchor=\"end\" dominant-baseline=\"middle\">" + number(value, "%.3f") + "</text>\n";
    }
    const std::vector<size_t> points = plotPoints(frames, kPlotPoints);
    auto series = [&](bool previous, const char* colour, const char* name) {
        std::string line = "<polyline class=\"" + std::string(name) + "\" fill=\"none\" stroke=\"" + colour +
                           "\" stroke-width=\"1.5\" points=\"";
        for (const size_t i : points) {
            const SceneMarks& m = frames[i].scene;
            if (!m.hasGains) continue;
            line += number(px(frames[i].frame), "%.1f") + "," +
                    number(py(mean(previous ? m.previousGains : m.nextGains)), "%.1f") + " ";
        }
        return line + "\"/>\n";
    };
    svg += series(true, "#2ca02c", "gain-previous");
    svg += series(false, "#8c564b", "gain-next");
    svg += "<g class=\"legend\" transform=\"translate(" + count(kLeft + 10) + "," + count(kTop + kHeight + 24) +
           ")\"><rect width=\"14\" height=\"4\" y=\"-6\" fill=\"#2ca02c\"/><text x=\"20\">gain of the previous "
           "neighbour</text><rect x=\"220\" width=\"14\" height=\"4\" y=\"-6\" fill=\"#8c564b\"/><text x=\"240\">gain "
           "of the next neighbour</text><text x=\"440\">(the mean of red, green and blue; 1 leaves a neighbour as it "
           "is)</text></g>\n";
    return svg + "</svg>\n";
}

// The size attributes are three times the pixel size, so a crop 40 pixels wide shows at 120; the
// encoded PNG keeps the original size.
std::string image(const std::vector<uint8_t>& rgb, int32_t width, int32_t height, const std::string& alt) {
    return "<img alt=\"" + escaped(alt) + "\" width=\"" + count(width * 3) + "\" height=\"" + count(height * 3) +
           "\" src=\"data:image/png;base64," + base64(encodePng(rgb, width, height)) + "\"/>";
}

std::string shownFrame(const ShownFrame& s) {
    const FrameTotals& t = s.totals;
    std::string html = "<section class=\"frame\"><h3>Frame " + count(t.frame) +
                       (t.photo.empty() ? "" : " &#8212; " + escaped(t.photo)) + " <small>(" + number(t.time, "%.3f") +
                       " s): " + count(t.repaired) + " repaired, " + count(t.detected) + " detected, " +
                       count(t.objects) + " object" + (t.objects == 1 ? "" : "s") + "</small></h3>\n<div class=\"crops\">";
    for (const ObjectCrop& c : s.crops) {
        const ObjectBox& o = c.object;
        const std::string box = count(t.frame) + "," + count(o.x) + "," + count(o.y) + "," + count(o.width) + "," +
                                count(o.height);
        html += "<figure>" + image(c.before, c.width, c.height, "before") + image(c.after, c.width, c.height, "after") +
                "<figcaption>" + count(o.pixels) + " px at " + count(o.x) + "," + count(o.y) + " (" + count(o.width) +
                "&#215;" + count(o.height) + ") &#8212; to keep it: <code>" + box + "</code></figcaption></figure>";
    }
    return html + "</div></section>\n";
}

}  // namespace

// Thins a long clip without losing its peaks: the frames are cut into stretches, and each gives
// the index of its highest detected and its highest repaired count. Indices come back in ascending
// order. A clip that already fits is returned whole, and an empty one gives an empty list.
std::vector<size_t> plotPoints(const std::vector<FrameTotals>& frames, size_t points) {
    std::vector<size_t> chosen;
    if (frames.size() <= points) {
        for (size_t i = 0; i < frames.size(); ++i) chosen.push_back(i);
        return chosen;
    }
    // Half as many stretches as points, since each may give two: 4000 points make 2000 stretches.
    // The minimum of 1 keeps the divisions below from dividing by zero.
    const size_t stretches = std::max<size_t>(points / 2, 1);
    for (size_t s = 0; s < stretches; ++s) {
        // Multiplying before dividing spreads the remainder and leaves no gaps: 10001 frames in
        // 2000 stretches begin with 0 to 5 and end with 9995 to 10001. There are more frames than
        // stretches here, so no stretch is empty and begin is a valid index.
        const size_t begin = frames.size() * s / stretches, end = frames.size() * (s + 1) / stretches;
        size_t detected = begin, repaired = begin;
        for (size_t i = begin; i < end; ++i) {
            // The strict comparison keeps the earliest of equal peaks, so a stretch of zeros gives
            // just its first frame.
            if (frames[i].detected > frames[detected].detected) detected = i;
            if (frames[i].repaired > frames[repaired].repaired) repaired = i;
        }
        // The smaller index goes first so that the curve does not run backwards: peaks at 7 and 3
        // are added as 3, 7. A shared peak is added once.
        chosen.push_back(std::min(detected, repaired));
        if (detected != repaired) chosen.push_back(std::max(detected, repaired));
    }
    return chosen;
}

std::string htmlReport(const ReportInput& input, const nlohmann::ordered_json& settings,
                       const std::vector<std::string>& commandLine, const std::vector<FrameTotals>& frames,
                       const std::vector<ShownFrame>& shown, double seconds) {
    int64_t detected = 0, repaired = 0, marked = 0;
    for (const FrameTotals& f : frames) {
        detected += f.detected;
        repaired += f.repaired;
        marked += f.repaired > 0 ? 1 : 0;
    }
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n<title>Zelquin report: " +
        escaped(input.name) +
        "</title>\n<style>\n"
        "body{font:14px/1.4 system-ui,sans-serif;margin:1.5em;color:#222;max-width:1100px}\n"
        "h1{font-size:1.4em}h2{font-size:1.15em;margin-top:1.6em}h3{font-size:1em;margin:.2em 0}\n"
        "svg{width:100%;height:auto;font-size:11px}table{border-collapse:collapse}\n"
        "td,th{padding:2px 10px 2px 0;text-align:left;vertical-align:top}pre{white-space:pre-wrap;background:#f4f4f4;padding:.5em}\n"
        ".crops{display:flex;flex-wrap:wrap;gap:12px}figure{margin:0}figcaption{font-size:12px}\n"
        "img{image-rendering:pixelated;margin-right:4px;border:1px solid #ccc}.frame{margin:1em 0}\n"
        "</style>\n</head>\n<body>\n<h1>Zelquin report: " +
        escaped(input.name) + "</h1>\n<p>" + count(input.width) + "&#215;" + count(input.height) + ", " +
        count(int64_t(frames.size())) + " frames at " + number(input.fps, "%.3g") + " fps; " + count(marked) +
        " frames repaired, " + count(repaired) + " pixels repaired, " + count(detected) + " detected (" +
        number(seconds, "%.1f") + " s).</p>\n<h2>Pixels per frame</h2>\n" + plot(frames, shown) + gainPlot(frames) +
        "<h2>Settings</h2>\n<table>\n";
    for (const auto& [key, value] : settings.items())
        html += "<tr><th>" + escaped(key) + "</th><td>" + escaped(settingText(value)) + "</td></tr>\n";
    html += "</table>\n<h2>Command line</h2>\n<pre>" + escaped(shellWords(commandLine)) + "</pre>\n";
    html += "<h2>The " + count(int64_t(shown.size())) +
            " frames with the most repaired pixels</h2>\n<p>Each object: before and after, three times the size. A box "
            "line goes into a <code>--keep</code> file (header <code>frame,x,y,width,height</code>) to leave that "
            "object as it was.</p>\n";
    if (shown.empty()) html += "<p>No frame was changed.</p>\n";
    for (const ShownFrame& s : shown) html += shownFrame(s);
    return html + "</body>\n</html>\n";
}

}  // namespace zelquin::cli
