#include "output/Output.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "frames/Frame.h"
#include "input/ImageFormats.h"
#include "input/InputNames.h"
#include "support/Signals.h"

namespace fs = std::filesystem;

namespace zelquin::cli {

namespace {

mode_t currentUmask() {
    static const mode_t mask = [] {
        const mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }();
    return mask;
}

std::string errnoText(int error) { return std::strerror(error); }

// The folder a path lives in, "." for a bare name.
fs::path parentOf(const fs::path& path) {
    fs::path parent = path.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// Renames without replacing an existing target unless asked to.
void renameInto(const std::string& from, const std::string& to, bool replace) {
    if (replace) {
        if (std::rename(from.c_str(), to.c_str()) != 0)
            throw Error("cannot move the output into place as " + to + ": " + errnoText(errno));
        return;
    }
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    const int error = errno;
    if (error == EEXIST) throw Error(to + " appeared while the clip was written; nothing was replaced");
    if (error == EINVAL || error == ENOSYS) {
        // File systems without the flag: a hard link fails on an existing name as well.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return;
        }
        if (errno == EEXIST) throw Error(to + " appeared while the clip was written; nothing was replaced");
        if (std::rename(from.c_str(), to.c_str()) == 0) return;
    }
    throw Error("cannot move the output into place as " + to + ": " + errnoText(error));
}

// ".<stem><tail>": the temporary's name, hidden from folder listings and sequence input.
// The stem is cut where the whole would be longer than a folder entry can be, so that an
// output whose own name is near that limit still gets its temporary.
std::string hiddenName(const std::string& stem, const std::string& tail) {
    const size_t room = NAME_MAX > tail.size() + 1 ? NAME_MAX - tail.size() - 1 : 0;
    std::string name;
    name.reserve(stem.size() + tail.size() + 1);
    name.push_back('.');
    name.append(stem, 0, std::min(stem.size(), room));
    name.append(tail);
    return name;
}

// The inputs by file identity, so that each output name costs one stat, however many
// photos the input has.
using Identity = std::pair<dev_t, ino_t>;
std::map<Identity, std::string> identities(const std::vector<std::string>& inputs) {
    std::map<Identity, std::string> ids;
    for (const auto& input : inputs) {
        struct stat st{};
        if (::stat(input.c_str(), &st) == 0) ids.emplace(Identity{st.st_dev, st.st_ino}, input);
    }
    return ids;
}

void checkNotInput(const std::string& path, const std::map<Identity, std::string>& inputs) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return;
    const auto found = inputs.find(Identity{st.st_dev, st.st_ino});
    if (found != inputs.end()) throw Error("the output " + path + " is the input " + found->second);
}

}  // namespace

void checkBesideSequence(const OutputSequence& sequence, const std::string& path, const std::string& option) {
    const auto normal = [](const std::string& name) {
        std::string text = fs::absolute(name).lexically_normal().string();
        while (text.size() > 1 && text.back() == '/') text.pop_back();
        return fs::path(text);
    };
    const fs::path folder = normal(sequence.folder()), file = normal(path);
    if (file == folder)
        throw Error(option + " " + path + " is the folder the images go to (" + sequence.folder() +
                    "): give it another name");
    std::error_code ec;
    if (fs::exists(folder, ec)) return;
    for (fs::path up = file.parent_path(); !up.empty() && up != up.parent_path(); up = up.parent_path())
        if (up == folder)
            throw Error(option + " " + path + " is inside " + sequence.folder() + ", the folder this run makes for "
                        "the images, which appears only once they are all written: put it beside the folder, or "
                        "make the folder first");
}

bool isSequenceOutput(const std::string& path) {
    if (isSequencePattern(path)) return true;
    if (!path.empty() && path.back() == '/') return true;
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    return fs::path(path).extension().empty();
}

// ---------------------------------------------------------------------------------------

OutputFile::OutputFile(const std::string& target, bool overwrite, const std::vector<std::string>& inputs)
    : target_(target), overwrite_(overwrite) {
    requireCreatableName(target);
    struct stat st{};
    if (::stat(target.c_str(), &st) == 0) {
        checkNotInput(target, identities(inputs));
        if (!S_ISREG(st.st_mode)) throw Error(target + " exists and is not a regular file");
        if (!overwrite) throw Error(target + " already exists (use --overwrite to replace it)");
        // Replace what a link points to, not the link itself.
        std::error_code ec;
        const fs::path real = fs::canonical(target, ec);
        if (!ec) target_ = real.string();
    } else if (::lstat(target.c_str(), &st) == 0 && !overwrite) {
        // A link to nothing still takes the name: the final rename would refuse it.
        throw Error(target + " already exists (use --overwrite to replace it)");
    }
    const fs::path path(target_);
    const fs::path folder = parentOf(path);
    madeFolders_.ensure(folder);
    lock_ = std::make_unique<OutputLock>((folder / hiddenName(path.filename().string(), ".zelquin-lock")).string(),
                                         target);
    const std::string ext = path.extension().string();
    std::string pattern = (folder / hiddenName(path.stem().string(), ".zelquin-XXXXXX" + ext)).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkstemps(buffer.data(), int(ext.size()));
    if (fd < 0) throw Error("cannot write into the folder " + folder.string() + ": " + errnoText(errno));
    ::fchmod(fd, 0666 & ~currentUmask());  // mkstemps makes it private; the result is an ordinary file
    ::close(fd);
    temp_ = buffer.data();
    tempSlot_ = registerTempFile(temp_);
}

OutputFile::~OutputFile() {
    if (!committed_ && !temp_.empty()) {
        ::unlink(temp_.c_str());
        unregisterTempFile(tempSlot_);
    }
}

void OutputFile::commit() {
    renameInto(temp_, target_, overwrite_);
    committed_ = true;
    madeFolders_.keep();
    unregisterTempFile(tempSlot_);
}

// ---------------------------------------------------------------------------------------

OutputSequence::OutputSequence(const std::string& target, bool overwrite, const std::vector<std::string>& inputs,
                               const SequenceSource& source, const SequenceRange& range)
    : startNumber_(source.startNumber), range_(range), overwrite_(overwrite) {
    fs::path folder;
    const bool toPattern = isSequencePattern(target);
    if (toPattern) {
        const fs::path path(target);
        folder = parentOf(path);
        pattern_ = path.filename().string();
        if (isSequencePattern(folder.string()))
            throw Error("the number pattern must be in the file name: " + target);
        if (!isSequencePattern(pattern_)) throw Error("the number pattern must be in the file name: " + target);
        // A width no file name can hold is refused before printf spends seconds padding it.
        if (const int width = parseSequencePattern(pattern_)->width; width > NAME_MAX)
            throw Error("the number pattern of " + target + " asks for " + (width > 9999 ? "more than 9999" : std::to_string(width)) +
                        " digits, more than a file name holds (" + std::to_string(NAME_MAX) + " bytes)");
    } else {
        std::string trimmed = target;
        while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
        folder = trimmed;
        pattern_ = "frame_%06d." + (source.imageFormat.empty() ? std::string("png") : source.imageFormat);
        // An existing folder named like a video is taken for a slip, not filled with images;
        // a final '/' says the folder is meant.
        if (target.back() != '/' && hasVideoExtension(target))
            throw Error(target + " is a folder, not a video file (write " + target +
                        "/ to put the frames into it as images)");
    }
    if (!isImageName(pattern_)) throw Error("cannot write images named " + pattern_ + " (use .png, .tif or .jpg)");
    names_ = *parseSequencePattern(pattern_);
    if (toPattern && !source.inputPattern.empty()) {
        const SequencePattern inputNames = *parseSequencePattern(fs::path(source.inputPattern).filename().string());
        for (const auto& photo : source.photos) {
            int64_t number = 0;
            matchesSequenceName(inputNames, fs::path(photo).filename().string(), &number);
            numbers_.push_back(number);
        }
    } else if (!toPattern && !source.photos.empty()) {
        // Each photo keeps its name stem, and its own format (PNG where the tool writes no
        // images of it) unless one is asked for.
        for (const auto& photo : source.photos) {
            const fs::path name = fs::path(photo).filename();
            const bool keep = source.imageFormat.empty() && isImageName(name.string());
            photoNames_.push_back(keep ? name.string()
                                       : name.stem().string() + "." +
                                             (source.imageFormat.empty() ? "png" : source.imageFormat));
        }
        pattern_.clear();
    }
    folder_ = folder.string();
    requireCreatableName(finalPath(range_.first));

    struct stat st{};
    if (range_.partial) {
        // The ranges of one run share the folder: it is made if missing and kept, and each
        // range moves in its own images alone.
        madeFolders_.ensure(folder);
        madeFolders_.keep();
        if (::stat(folder_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw Error(folder_ + " is not a folder");
        checkNotInput(folder_, identities(inputs));
        folderExisted_ = true;
    } else if (::stat(folder_.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) throw Error(folder_ + " exists and is not a folder");
        checkNotInput(folder_, identities(inputs));
        lock_ = std::make_unique<OutputLock>((folder / ".zelquin-lock").string(), target);
        folderExisted_ = true;
    } else {
        madeFolders_.ensure(parentOf(folder));
        lock_ = std::make_unique<OutputLock>(
            (parentOf(folder) / hiddenName(folder.filename().string(), ".zelquin-lock")).string(), target);
    }
    checkNames(inputs);

    // The temporary folder sits inside an existing target folder, else beside the new one,
    // so that the final renames stay on one file system.
    const fs::path base = folderExisted_ ? folder / ".zelquin-XXXXXX"
                                         : parentOf(folder) / hiddenName(folder.filename().string(), ".zelquin-XXXXXX");
    std::string pattern = base.string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data()))
        throw Error("cannot write into the folder " + (folderExisted_ ? folder : parentOf(folder)).string() + ": " +
                    errnoText(errno));
    temp_ = buffer.data();
    ::chmod(temp_.c_str(), 0777 & ~currentUmask());
}

// Names taken from photos must not meet (IMG_1.JPG and IMG_1.png into one folder with
// --image-format png), and
// without --overwrite no image this run writes may exist already.
void OutputSequence::checkNames(const std::vector<std::string>& inputs) const {
    const size_t photos = std::max(numbers_.size(), photoNames_.size());
    std::map<std::string, int64_t> taken;
    for (size_t i = 0; i < photos; ++i) {
        const auto [at, fresh] = taken.emplace(nameOf(int64_t(i)), int64_t(i));
        if (!fresh)
            throw Error("frames " + std::to_string(at->second) + " and " + std::to_string(i) +
                        " would both be written as " + finalPath(int64_t(i)));
    }
    if (!folderExisted_) return;
    const auto inputIds = identities(inputs);
    auto refuse = [&](const std::string& path) {
        checkNotInput(path, inputIds);
        if (!overwrite_) throw Error(path + " already exists (use --overwrite to replace the sequence)");
    };
    if (range_.partial || pattern_.empty()) {
        // This run's own names: a range's, or the photos'.
        const int64_t last = range_.last >= 0 ? range_.last : int64_t(photos) - 1;
        for (int64_t i = range_.first; i <= last && (photos == 0 || i < int64_t(photos)); ++i) {
            struct stat st{};
            if (::lstat(finalPath(i).c_str(), &st) == 0) refuse(finalPath(i));
        }
        if (range_.partial) return;
    }
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder_, ec))
        if (matches(entry.path().filename().string())) refuse(entry.path().string());
    if (ec) throw Error("cannot read folder " + folder_ + ": " + ec.message());
}

OutputSequence::~OutputSequence() {
    if (!committed_ && !temp_.empty()) {
        std::error_code ec;
        fs::remove_all(temp_, ec);
    }
}

bool OutputSequence::matches(const std::string& name) const {
    return !pattern_.empty() && matchesSequenceName(names_, name);
}

std::string OutputSequence::nameOf(int64_t index) const {
    if (!photoNames_.empty()) return photoNames_.at(size_t(index));
    const int64_t number = numbers_.empty() ? startNumber_ + index : numbers_.at(size_t(index));
    return formatSequenceName(names_, number);
}

std::string OutputSequence::framePath(int64_t index) const { return (fs::path(temp_) / nameOf(index)).string(); }

std::string OutputSequence::finalPath(int64_t index) const { return (fs::path(folder_) / nameOf(index)).string(); }

void OutputSequence::commit(int64_t first, int64_t count) {
    if (!folderExisted_) {
        // A new folder: one rename puts the whole sequence in place, unless a folder of that
        // name appeared meanwhile (which is never merged into or replaced).
        if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, folder_.c_str(), RENAME_NOREPLACE) != 0) {
            const int error = errno;
            if (error == EEXIST || error == ENOTEMPTY)
                throw Error(folder_ + " appeared while the sequence was written; nothing was replaced");
            if ((error != EINVAL && error != ENOSYS) || std::rename(temp_.c_str(), folder_.c_str()) != 0)
                throw Error("cannot move the output into place as " + folder_ + ": " + errnoText(errno));
        }
        committed_ = true;
        madeFolders_.keep();
        return;
    }
    std::vector<std::string> written;
    for (int64_t i = first; i < first + count; ++i) written.push_back(nameOf(i));
    moveFramesIn(written);
    if (overwrite_ && !range_.partial) {
        std::error_code ec;
        std::vector<fs::path> stale;
        for (const auto& entry : fs::directory_iterator(folder_, ec)) {
            const std::string name = entry.path().filename().string();
            if (matches(name) && std::find(written.begin(), written.end(), name) == written.end())
                stale.push_back(entry.path());
        }
        for (const auto& path : stale) fs::remove(path, ec);
    }
    std::error_code ec;
    fs::remove_all(temp_, ec);
    committed_ = true;
    madeFolders_.keep();
}

void OutputSequence::moveFramesIn(const std::vector<std::string>& names) {
    auto appeared = [](const std::string& path) {
        return Error(path + " appeared while the sequence was written; nothing was replaced");
    };
    // Without --overwrite, a frame's name that another program took meanwhile fails the
    // run before any frame is moved: the folder gets the whole sequence or none of it.
    if (!overwrite_) {
        struct stat st{};
        for (const auto& name : names) {
            const std::string to = (fs::path(folder_) / name).string();
            if (::lstat(to.c_str(), &st) == 0) throw appeared(to);
        }
    }
    std::vector<std::string> moved;
    try {
        for (const auto& name : names) {
            renameInto((fs::path(temp_) / name).string(), (fs::path(folder_) / name).string(), overwrite_);
            moved.push_back(name);
        }
    } catch (const Error&) {
        // A name taken between the check and its move: the frames moved so far go back.
        for (const auto& name : moved)
            ::renameat2(AT_FDCWD, (fs::path(folder_) / name).c_str(), AT_FDCWD, (fs::path(temp_) / name).c_str(),
                        RENAME_NOREPLACE);
        throw;
    }
}

}  // namespace zelquin::cli
