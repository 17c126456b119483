#pragma once

// Checks made on an output before any frame is filtered: one writer per output at a time,
// names the folder can hold, and a folder that is not mistaken for a video.

#include <string>

namespace zelquin::cli {

// An exclusive advisory lock held while a run writes one output: a second run (or a second
// writer in this process) that would write the same output is refused at once, instead of
// both writing and one failing or mixing frames at the final move. The lock is a hidden
// file at `lockPath`, removed again when the lock is released; a lock file left by a killed
// run holds no lock.
class OutputLock {
public:
    OutputLock(const std::string& lockPath, const std::string& outputName);
    ~OutputLock();
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;

private:
    std::string path_;
    int fd_ = -1;
};

// Throws Error unless every name along `path` fits its folder (NAME_MAX bytes) and the
// whole path fits PATH_MAX: otherwise the run would fail only at the final move.
void requireCreatableName(const std::string& path);

// True when the name's extension is that of a video container FFmpeg writes (.mp4, .mkv,
// .mov ...), still images excluded.
bool hasVideoExtension(const std::string& path);

}  // namespace zelquin::cli
