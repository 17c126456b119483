#pragma once

// Outputs that appear under their name only when complete: everything is written to a
// temporary beside the target and renamed into place at the end. A failed or interrupted
// run removes its temporary and leaves the target (and every input) as it was. Missing
// folders on the way to the target are created, and removed again if the run fails.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "input/SequencePattern.h"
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

// Where the frames of a sequence output get their names. An image made from a photo keeps
// the photo's number (a numbered input into a pattern) or its name stem (into a folder:
// IMG_1234.JPG -> IMG_1234.png); other frames are numbered from startNumber in frame order
// (a folder gets frame_000000.png, frame_000001.png, ...).
struct SequenceSource {
    std::vector<std::string> photos;  // the input's photos in frame order; empty for a video
    std::string inputPattern;         // the input's number pattern, empty for a folder or video
    int64_t startNumber = 0;
    // A folder's image format ("png", "jpg" or "tif"); empty: photos keep their own format
    // and a video's frames become PNG.
    std::string imageFormat;
};

// The frames this run writes: all, or a range of a split run, which writes its own frames
// under the names a whole run gives them, into a folder the other ranges share.
struct SequenceRange {
    int64_t first = 0;
    int64_t last = -1;  // -1: to the end
    bool partial = false;
};

// An image sequence: a printf pattern (out/IMG_%04d.png) or a folder.
class OutputSequence {
public:
    OutputSequence(const std::string& target, bool overwrite, const std::vector<std::string>& inputs,
                   const SequenceSource& source = {}, const SequenceRange& range = {});
    ~OutputSequence();
    OutputSequence(const OutputSequence&) = delete;
    OutputSequence& operator=(const OutputSequence&) = delete;

    // The temporary path of frame `index` (counted as a whole run counts); also the name
    // that sets the image format.
    std::string framePath(int64_t index) const;
    // Where frame `index` ends up.
    std::string finalPath(int64_t index) const;
    const std::string& folder() const { return folder_; }
    // Moves the frames first .. first + count - 1 into place; a whole run with --overwrite
    // also removes older frames of the same pattern that it did not write.
    void commit(int64_t first, int64_t count);

private:
    std::string nameOf(int64_t index) const;
    bool matches(const std::string& name) const;
    void checkNames(const std::vector<std::string>& inputs) const;
    // Moves the written frames from the temporary into an existing folder, all or none.
    void moveFramesIn(const std::vector<std::string>& names);

    MadeFolders madeFolders_;  // folders made above folder_, removed after the lock is released
    std::unique_ptr<OutputLock> lock_;  // first made, last released
    std::string folder_;   // where the frames end up
    std::string pattern_;  // file name pattern inside the folder (numbered names)
    SequencePattern names_;  // pattern_, parsed
    std::vector<int64_t> numbers_;    // the photos' numbers, by frame
    std::vector<std::string> photoNames_;  // the photos' image names, by frame (then no pattern)
    int64_t startNumber_ = 0;
    SequenceRange range_;
    std::string temp_;     // temporary folder
    bool folderExisted_ = false;
    bool overwrite_;
    bool committed_ = false;
};

// Refuses another file of the run (`option` names it: "--report") that is the sequence's
// folder, or lies inside the folder while the run makes it: a new folder appears, renamed
// from its temporary, only once every image is written.
void checkBesideSequence(const OutputSequence& sequence, const std::string& path, const std::string& option);

// True when the output path names an image sequence: a printf pattern, a path ending in
// '/', an existing folder, or a name without an extension.
bool isSequenceOutput(const std::string& path);

}  // namespace zelquin::cli
