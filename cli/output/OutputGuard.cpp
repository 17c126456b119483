#include "output/OutputGuard.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

extern "C" {
#include <libavformat/avformat.h>
}

#include "frames/Frame.h"
#include "input/ImageFormats.h"

namespace fs = std::filesystem;

namespace zelquin::cli {

OutputLock::OutputLock(const std::string& lockPath, const std::string& outputName) : path_(lockPath) {
    // Lock, then make sure the name still is the file locked: a run that finished meanwhile
    // removes its lock file, and a lock on a removed file guards nothing.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            const fs::path folder = fs::path(path_).parent_path();
            throw Error("cannot write into the folder " + (folder.empty() ? std::string(".") : folder.string()) +
                        ": " + std::strerror(errno));
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                throw Error(outputName + " is being written by another zelquin run; nothing was written");
            throw Error("cannot lock " + path_ + ": " + std::strerror(error));
        }
        struct stat held{}, named{};
        if (::fstat(fd, &held) == 0 && ::lstat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            fd_ = fd;
            return;
        }
        ::close(fd);
    }
    throw Error("cannot lock " + path_ + ": it keeps being replaced");
}

OutputLock::~OutputLock() {
    // Removed while still held, so no other run can lock the file being removed and
    // believe itself alone.
    ::unlink(path_.c_str());
    ::close(fd_);
}

void requireCreatableName(const std::string& path) {
    if (path.size() >= PATH_MAX)
        throw Error("the output name is too long: " + std::to_string(path.size()) + " bytes, at most " +
                    std::to_string(PATH_MAX - 1));
    const fs::path folder = fs::path(path).parent_path();
    // The folder's own file system decides where it exists (FAT and others hold less).
    long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    if (limit <= 0) limit = NAME_MAX;
    for (const auto& part : fs::path(path)) {
        const std::string name = part.string();
        if (long(name.size()) > limit)
            throw Error("the output name " + name.substr(0, 40) + "... is too long: " +
                        std::to_string(name.size()) + " bytes, at most " + std::to_string(limit) + " in one name");
    }
}

bool hasVideoExtension(const std::string& path) {
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    if (fs::path(name).extension().empty() || isImageName(name)) return false;
    const AVOutputFormat* format = av_guess_format(nullptr, name.c_str(), nullptr);
    return format && std::strcmp(format->name, "image2") != 0;
}

}  // namespace zelquin::cli
