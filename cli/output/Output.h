#pragma once

// Outputs that appear under their name only when complete: everything is written to a
// temporary beside the target and renamed into place at the end. A failed or interrupted
// run removes its temporary and leaves the target (and every input) as it was. Missing
// folders on the way to the target are created, and removed again if the run fails.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "output/OutputFolders.h"
#include "output/OutputGuard.h"

namespace zelquin::cli {

// A single output file (a video or a still image).
class OutputFile {
public:
    // Checks the target against the inputs (files and folders, compared by identity) and
    // --overwrite, and creates the temporary.
    OutputFile(const std::string& target, bool overwrite, const std::vector<std::string>& inputs);
    ~OutputFile();  // removes the temporary unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& tempPath() const { return temp_; }
    const std::string& target() const { return target_; }
    void commit();  // renames the finished temporary to the target

private:
    // Folders made on the way are removed after the lock inside them is released: members
    // go in the reverse order of these lines.
    MadeFolders madeFolders_;
    std::unique_ptr<OutputLock> lock_;  // first made, last released
    std::string target_;
    std::string temp_;
    bool overwrite_;
    bool committed_ = false;
    int tempSlot_ = -1;  // where a second signal finds the temporary to remove
};

// A numbered image sequence: a printf pattern (out/IMG_%04d.png) or a folder, which gets
// frame_000000.png, frame_000001.png, ... Frames are numbered from 0, as --frame counts them.
class OutputSequence {
public:
    OutputSequence(const std::string& target, bool overwrite, const std::vector<std::string>& inputs);
    ~OutputSequence();
    OutputSequence(const OutputSequence&) = delete;
    OutputSequence& operator=(const OutputSequence&) = delete;

    // The temporary path of frame `index`; also the name that sets the image format.
    std::string framePath(int64_t index) const;
    // Where frame `index` ends up.
    std::string finalPath(int64_t index) const;
    const std::string& folder() const { return folder_; }
    // Moves the written frames into place; with --overwrite, removes older frames of the
    // same pattern that this run did not write.
    void commit(int64_t frameCount);

private:
    bool matches(const std::string& name) const;
    // Moves the written frames from the temporary into an existing folder, all or none.
    void moveFramesIn(const std::vector<std::string>& names);

    MadeFolders madeFolders_;  // folders made above folder_, removed after the lock is released
    std::unique_ptr<OutputLock> lock_;  // first made, last released
    std::string folder_;   // where the frames end up
    std::string pattern_;  // file name pattern inside the folder
    std::string temp_;     // temporary folder
    bool folderExisted_ = false;
    bool overwrite_;
    bool committed_ = false;
};

// True when the output path names an image sequence: a printf pattern, a path ending in
// '/', an existing folder, or a name without an extension.
bool isSequenceOutput(const std::string& path);

}  // namespace zelquin::cli
