#include "input/InputNames.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "frames/Frame.h"
#include "input/ImageFormats.h"

namespace fs = std::filesystem;

namespace zelquin::cli {

namespace {

// Name order in which embedded numbers compare by value: IMG_9 before IMG_10.
bool naturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) &&
            std::isdigit(static_cast<unsigned char>(b[j]))) {
            size_t ie = i, je = j;
            while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
            while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
            size_t is = i, js = j;
            while (is + 1 < ie && a[is] == '0') ++is;
            while (js + 1 < je && b[js] == '0') ++js;
            if (ie - is != je - js) return ie - is < je - js;
            const int c = a.compare(is, ie - is, b, js, je - js);
            if (c != 0) return c < 0;
            if (ie - i != je - j) return ie - i > je - j;  // more leading zeros first
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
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
    const std::string namePattern = path.filename().string();
    if (!isSequencePattern(namePattern)) throw Error("the number pattern must be in the file name: " + pattern);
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
        if (matchesSequenceName(namePattern, name, &number)) found.emplace_back(number, name);
        else if ((otherCase.empty() || name < otherCase) &&
                 matchesSequenceName(lowerCase(namePattern), lowerCase(name), nullptr))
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
    std::sort(names.begin(), names.end(), naturalLess);
    std::vector<std::string> files;
    files.reserve(names.size());
    for (const auto& name : names) files.push_back((fs::path(folder) / name).string());
    return files;
}

}  // namespace

bool matchesSequenceName(const std::string& pattern, const std::string& name, int64_t* number) {
    // The pattern is a prefix, one conversion and a suffix, with %% for a literal percent.
    std::string prefix, suffix;
    bool inSuffix = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%') {
            if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
                (inSuffix ? suffix : prefix) += '%';
                ++i;
                continue;
            }
            while (i < pattern.size() && !(pattern[i] == 'd' || pattern[i] == 'i' || pattern[i] == 'u')) ++i;
            inSuffix = true;
            continue;
        }
        (inSuffix ? suffix : prefix) += pattern[i];
    }
    if (name.size() <= prefix.size() + suffix.size()) return false;
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    const size_t end = name.size() - suffix.size();
    if (end - prefix.size() > 18) return false;  // beyond any frame number
    int64_t value = 0;
    for (size_t i = prefix.size(); i < end; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
        value = value * 10 + (name[i] - '0');
    }
    if (number) *number = value;
    return true;
}

bool isSequencePattern(const std::string& text) {
    int conversions = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (i + 1 < text.size() && text[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
        if (j < text.size() && (text[j] == 'd' || text[j] == 'i' || text[j] == 'u')) {
            ++conversions;
            i = j;
        } else {
            return false;  // a conversion printf would misread
        }
    }
    return conversions == 1;
}

std::string formatSequenceName(const std::string& pattern, int64_t number) {
    // The one conversion, widened to long long.
    std::string format;
    for (size_t i = 0; i < pattern.size(); ++i) {
        format += pattern[i];
        if (pattern[i] != '%') continue;
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            format += pattern[++i];
            continue;
        }
        while (i + 1 < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[i + 1]))) format += pattern[++i];
        format += "ll";
    }
    char name[4096];
    const int n = std::snprintf(name, sizeof name, format.c_str(), (long long)number);
    if (n < 0 || size_t(n) >= sizeof name) throw Error("the output pattern " + pattern + " is too long");
    return name;
}

int sequenceFieldWidth(const std::string& pattern) {
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            ++i;
            continue;
        }
        int width = 0;
        for (size_t j = i + 1; j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])); ++j)
            width = std::min(width * 10 + (pattern[j] - '0'), 99999);
        return width;
    }
    return 0;
}

InputFiles findInputFiles(const std::string& path) {
    struct stat st{};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return {listFolder(path), true};
    if (!exists && isSequencePattern(path)) return {expandPattern(path), true};
    if (!exists) throw Error("cannot open " + path + ": " + std::strerror(errno));
    return {{path}, false};
}

}  // namespace zelquin::cli
