#include "input/InputNames.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "frames/Frame.h"
#include "input/ImageFormats.h"
#include "input/SequencePattern.h"

namespace fs = std::filesystem;

namespace zelquin::cli {

namespace {

// Name order in which embedded numbers compare by value: IMG_9 before IMG_10.
bool naturalLess(const std::string& a, const std::string& b) {
    // Up to i and j the names are equal, digit runs included, so the first difference decides.
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) &&
            std::isdigit(static_cast<unsigned char>(b[j]))) {
            size_t ie = i, je = j;
            while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
            while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
            // Leading zeros are skipped but the last digit stays, so "000" still compares as "0".
            // Runs are compared as text, so a number of any length cannot overflow.
            size_t is = i, js = j;
            while (is + 1 < ie && a[is] == '0') ++is;
            while (js + 1 < je && b[js] == '0') ++js;
            // Without leading zeros the longer run is the larger number: "10" beats "9" before any
            // digit is compared.
            if (ie - is != je - js) return ie - is < je - js;
            const int c = a.compare(is, ie - is, b, js, je - js);
            if (c != 0) return c < 0;
            // Equal values still need an order, or "a01" and "a1" would count as the same name;
            // "a01" comes first.
            if (ie - i != je - j) return ie - i > je - j;  // more leading zeros first
            i = ie;
            j = je;
        } else {
            // Compared as unsigned bytes, so UTF-8 bytes sort after ASCII whether or not char is
            // signed.
            if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    // A name that is the start of the other comes first. Identical names give false, which
    // std::sort requires.
    return a.size() - i < b.size() - j;
}

std::string lowerCase(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The files of a printf pattern: every file of its folder whose name matches, in number
// order, so that gaps left by deleted photos do not end the clip early.
std::vector<std::string> expandPattern(const std::string& pattern) {
    const fs::path path(pattern);
    const std::optional<SequencePattern> names = parseSequencePattern(path.filename().string());
    if (!names) throw Error("the number pattern must be in the file name: " + pattern);
    const std::optional<SequencePattern> namesInLowerCase = parseSequencePattern(lowerCase(path.filename().string()));
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    std::vector<std::pair<int64_t, std::string>> found;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) throw Error("no files match " + pattern + " (" + ec.message() + ")");
    std::string otherCase;  // a name that matches but for letter case, for the message
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        int64_t number = 0;
        std::error_code typeError;
        if (name[0] == '.' || !entry.is_regular_file(typeError)) continue;
        if (matchesSequenceName(*names, name, &number)) found.emplace_back(number, name);
        else if ((otherCase.empty() || name < otherCase) && matchesSequenceName(*namesInLowerCase, lowerCase(name)))
            otherCase = name;
    }
    if (found.empty() && !otherCase.empty())
        throw Error("no files match " + pattern + ", but " + otherCase +
                    " does in other letter case: the pattern's letters must match the names' case");
    if (found.empty()) throw Error("no files match " + pattern);
    std::sort(found.begin(), found.end());
    std::vector<std::string> files;
    files.reserve(found.size());
    for (const auto& [number, name] : found)
        files.push_back(path.parent_path().empty() ? name : (path.parent_path() / name).string());
    return files;
}

std::vector<std::string> listFolder(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) throw Error("cannot read folder " + folder + ": " + ec.message());
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code typeError;
        if (!entry.is_regular_file(typeError) || !isImageName(entry.path().filename().string())) continue;
        names.push_back(name);
    }
    if (names.empty()) throw Error("no JPEG, PNG or TIFF files in folder " + folder);
    // Sorted as bare names, before the folder is prepended, so digits in the folder's path play no
    // part.
    std::sort(names.begin(), names.end(), naturalLess);
    std::vector<std::string> files;
    files.reserve(names.size());
    for (const auto& name : names) files.push_back((fs::path(folder) / name).string());
    return files;
}

}  // namespace

bool isSequencePattern(const std::string& text) { return parseSequencePattern(text).has_value(); }

// What exists wins over pattern syntax, so a real file named "a%d.png" is opened as itself. The
// flag is true for a list gathered from a folder or pattern, false for a single path, whose
// extension is not checked here.
InputFiles findInputFiles(const std::string& path) {
    struct stat st{};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return {listFolder(path), true};
    if (!exists && isSequencePattern(path)) return {expandPattern(path), true};
    if (!exists) throw Error("cannot open " + path + ": " + std::strerror(errno));
    return {{path}, false};
}

}  // namespace zelquin::cli
