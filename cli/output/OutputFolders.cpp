#include "output/OutputFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "frames/Frame.h"

namespace fs = std::filesystem;

namespace zelquin::cli {

MadeFolders::~MadeFolders() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) ::rmdir(it->c_str());
}

void MadeFolders::ensure(const fs::path& folder) {
    // The missing folders, innermost first, up to the first part of the path that exists.
    std::vector<fs::path> missing;
    fs::path part = folder;
    struct stat st{};
    while (!part.empty() && ::stat(part.c_str(), &st) != 0) {
        if (errno != ENOENT) throw Error("cannot reach the folder " + part.string() + ": " + std::strerror(errno));
        missing.push_back(part);
        part = part.parent_path();
    }
    if (!part.empty() && !S_ISDIR(st.st_mode)) throw Error(part.string() + " is not a folder");
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) == 0) {
            made_.push_back(it->string());
        } else if (errno != EEXIST) {  // "a/.." of a just-made "a" exists already
            throw Error("cannot create the folder " + it->string() + ": " + std::strerror(errno));
        }
    }
}

}  // namespace zelquin::cli
