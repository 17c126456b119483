#include <algorithm>

#include <nlohmann/json.hpp>

#include "filter/KeepParsers.h"
#include "frames/Frame.h"
#include "support/Signals.h"

namespace zelquin::cli {

namespace {

using nlohmann::json;

// A report nests five deep (the report, its frames, a frame, its objects, an object); a file
// nested deeper than this is refused while it is parsed, before anything recurses over it.
constexpr int kMaxDepth = 32;

// The members the boxes come from, by the depth of their key: the rest is dropped as it is
// parsed, so that a large report costs little more than its boxes.
bool wanted(int depth, const std::string& key) {
    switch (depth) {
        case 1: return key == "frames";
        case 3: return key == "frame" || key == "objects";
        case 5: return key == "keep" || key == "x" || key == "y" || key == "width" || key == "height";
        default: return true;
    }
}

// A value for an error message: lists and objects by their kind, text cut to its start.
std::string shown(const json& value) {
    if (value.is_array()) return "a list";
    if (value.is_object()) return "an object";
    if (value.is_string()) return json(excerpt(value.get<std::string>())).dump(-1, ' ', false, json::error_handler_t::replace);
    return excerpt(value.dump());
}

// A member of a kept object as the text makeKeepBox checks: numbers as written, else a message.
std::string field(const std::string& where, const json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end()) throw Error(where + ": \"" + name + "\" is missing");
    if (!it->is_number_integer()) throw Error(where + ": \"" + name + "\" must be a whole number, not " + shown(*it));
    return it->dump();
}

json parseBounded(const std::string& path, const std::string& text) {
    int64_t events = 0;
    const json::parser_callback_t bound = [&](int depth, json::parse_event_t event, json& parsed) {
        if ((++events & 0xffff) == 0) throwIfInterrupted();
        if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
            depth >= kMaxDepth)
            throw Error(path + ": nested more than " + std::to_string(kMaxDepth) +
                        " deep; a --keep report nests 5 deep");
        if (event == json::parse_event_t::key) return wanted(depth, parsed.get<std::string>());
        return true;
    };
    try {
        return json::parse(text, bound);
    } catch (const json::parse_error& e) {
        const size_t upTo = std::min<size_t>(e.byte, text.size());
        const int64_t line = 1 + std::count(text.begin(), text.begin() + ptrdiff_t(upTo > 0 ? upTo - 1 : 0), '\n');
        // The library's message quotes what it last read, which may be the whole file.
        std::string why = e.what();
        if (why.size() > 160) why = why.substr(0, 160) + "...";
        throw Error(path + ":" + std::to_string(line) + ": not valid JSON (" +
                    (text.find_first_not_of(" \t\r\n") == std::string::npos ? std::string("the file is empty") : why) +
                    ")");
    }
}

}  // namespace

KeepBoxes parseKeepJson(const std::string& path, const std::string& text) {
    const json report = parseBounded(path, text);
    if (!report.is_object() || !report.contains("frames") || !report["frames"].is_array())
        throw Error(path + ": a JSON --keep file is a report: an object with a \"frames\" list");
    KeepBoxes boxes;
    const json& frames = report["frames"];
    for (size_t i = 0; i < frames.size(); ++i) {
        const std::string at = path + ": frames[" + std::to_string(i) + "]";
        const json& frame = frames[i];
        if (!frame.is_object()) throw Error(at + " is not an object");
        const auto objects = frame.find("objects");
        if (objects == frame.end()) continue;
        if (!objects->is_array()) throw Error(at + ": \"objects\" is not a list");
        for (size_t j = 0; j < objects->size(); ++j) {
            const std::string where = at + ".objects[" + std::to_string(j) + "]";
            const json& object = (*objects)[j];
            if (!object.is_object()) throw Error(where + " is not an object");
            const auto keep = object.find("keep");
            if (keep == object.end()) continue;
            if (!keep->is_boolean()) throw Error(where + ": \"keep\" must be true or false, not " + shown(*keep));
            if (!keep->get<bool>()) continue;
            const std::string fields[5] = {field(at, frame, "frame"), field(where, object, "x"),
                                           field(where, object, "y"), field(where, object, "width"),
                                           field(where, object, "height")};
            boxes.add(makeKeepBox(where, fields));
        }
    }
    if (boxes.empty()) throw Error(path + ": no object is marked \"keep\": true");
    return boxes;
}

}  // namespace zelquin::cli
