/*
 * Decodes videos, photo folders and numbered photo sequences into 4-byte BGRX frames with FFmpeg,
 * and encodes such frames into video files or single images. The reader turns its input into a
 * list of files, keeps one decoder open at a time and scales each decoded picture into the
 * caller's frame; a plain video is a list of one. In the other direction a frame passes through a
 * converter, the encoder and the muxer, and finish must follow the last write. Stamps travel in
 * the clip's time base until the writer moves them onto its own frame-rate grid. Errors that stop
 * the work are thrown, and destructors release the FFmpeg objects.
 */
#include "Media.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace fs = std::filesystem;

namespace zelquin::cli {

namespace {

// The result of av_strerror can be ignored: for a code it does not know it still fills the buffer
// with a generic text.
std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The result keeps its dot, so Photo.JPG gives .jpg and a name without an extension gives an empty
// string. The cast matters because tolower is undefined for negative values, which bytes above 127
// become where char is signed.
std::string lowerExtension(const std::string& name) {
    std::string ext = fs::path(name).extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool isSequenceImage(const fs::path& file) {
    const std::string ext = lowerExtension(file.filename().string());
    return ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".tif" || ext == ".tiff";
}

// Name order in which embedded numbers compare by value: IMG_9 before IMG_10.
bool naturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) &&
            std::isdigit(static_cast<unsigned char>(b[j]))) {
            // Both sides are at a digit, so the whole runs are compared as numbers. They stay text
            // throughout, so a run too long for an integer type still compares correctly.
            size_t ie = i, je = j;
            while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
            while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
            // Leading zeros are skipped but the last digit is kept, so 000 counts as 0 rather than
            // as an empty number.
            size_t is = i, js = j;
            while (is + 1 < ie && a[is] == '0') ++is;
            while (js + 1 < je && b[js] == '0') ++js;
            // Without leading zeros the longer run is the larger number: 9 against 10 compares
            // lengths 1 and 2, so IMG_9 comes first. Equal lengths can then be compared as text.
            if (ie - is != je - js) return ie - is < je - js;
            const int c = a.compare(is, ie - is, b, js, je - js);
            if (c != 0) return c < 0;
            // Equal values with different padding must still be ordered, or 007 and 7 would count
            // as the same name: 3 digits against 1 puts 007 first.
            if (ie - i != je - j) return ie - i > je - j;  // more leading zeros first
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    // One name has run out, and the one with less left comes first. Identical names give false
    // both ways, which std::sort requires of its comparison.
    return a.size() - i < b.size() - j;
}

// The files of a printf pattern: every file of its folder whose name matches, in number
// order, so that gaps left by deleted photos do not end the clip early.
std::vector<std::string> expandPattern(const std::string& pattern) {
    const fs::path path(pattern);
    const std::string namePattern = path.filename().string();
    // The whole path may be a valid pattern while its last part is not, as in shots_%d/a.jpg; only
    // one folder is searched, so that is refused.
    if (!isSequencePattern(namePattern)) throw Error("the number pattern must be in the file name: " + pattern);
    // A pattern without a folder searches the current one, but the returned names stay bare,
    // without a leading dot folder.
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    std::vector<std::pair<int64_t, std::string>> found;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) throw Error("no files match " + pattern + " (" + ec.message() + ")");
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        int64_t number = 0;
        // With an error code, is_regular_file returns false instead of throwing, so an entry that
        // cannot be examined is passed over.
        std::error_code typeError;
        if (name[0] != '.' && matchesSequenceName(namePattern, name, &number) && entry.is_regular_file(typeError))
            found.emplace_back(number, name);
    }
    if (found.empty()) throw Error("no files match " + pattern);
    // Pairs sort by number first, so 2 precedes 10 whatever the padding. Names break ties:
    // img_01.png and img_1.png both match img_%d.png as 1, and both stay in the list, img_01.png
    // first.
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
        // Hidden files are left out even when they have an image extension.
        if (name.empty() || name[0] == '.') continue;
        std::error_code typeError;
        if (!entry.is_regular_file(typeError) || !isSequenceImage(entry.path())) continue;
        names.push_back(name);
    }
    if (names.empty()) throw Error("no JPEG, PNG or TIFF files in folder " + folder);
    // Directory iteration has no guaranteed order, so the order of the clip's frames comes from
    // this sort alone.
    std::sort(names.begin(), names.end(), naturalLess);
    std::vector<std::string> files;
    files.reserve(names.size());
    for (const auto& name : names) files.push_back((fs::path(folder) / name).string());
    return files;
}

// FFmpeg polls this during blocking input and gives up when it returns 1. The opaque pointer is
// the check function itself, not a pointer to data; null means there is nothing to check, and the
// work goes on.
int interruptCallback(void* opaque) {
    auto check = reinterpret_cast<bool (*)()>(opaque);
    return check && check() ? 1 : 0;
}

}  // namespace

// Tells whether name could come from pattern, and stores its number if asked. IMG_%04d.jpg splits
// into IMG_ and .jpg, so IMG_0012.jpg leaves 0012 and yields 12. The width is not enforced, so
// IMG_12.jpg matches too. On a mismatch number is left untouched. The pattern should already have
// passed isSequencePattern, since its form is not checked again here.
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
            // The inner loop stopped on the conversion letter, which the outer loop's increment
            // steps over; literal text from here on belongs to the suffix.
            inSuffix = true;
            continue;
        }
        (inSuffix ? suffix : prefix) += pattern[i];
    }
    // At least one character must remain between prefix and suffix. This also keeps the two from
    // overlapping: for a%da, the name a has length 1, not more than 2, and fails.
    if (name.size() <= prefix.size() + suffix.size()) return false;
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    const size_t end = name.size() - suffix.size();
    // At most 18 digits gives a value below 10^18, which fits in int64_t, so the loop below cannot
    // overflow.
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

// ---------------------------------------------------------------------------------------
// Decoding

struct MediaReader::Decoder {
    // These four pointers are owned here and stay null until open fills them, so the destructor
    // also works for a decoder whose open threw half-way.
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    // Set once the file is exhausted and the decoder has been told so; from then on it only hands
    // out pictures it still holds.
    bool flushing = false;
    bool done = false;
    int64_t pictures = 0;  // delivered so far

    ~Decoder() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    // stills: a photo of a sequence, one picture, for which decoder threads only cost time.
    void open(const std::string& path, bool stills, bool (*interrupt)()) {
        // The file is tested with plain system calls first, so that a missing file, a folder or a
        // lack of permission gets the system's own message rather than a vaguer FFmpeg one.
        struct stat st{};
        if (::stat(path.c_str(), &st) != 0)
            throw Error("cannot open " + path + ": " + std::strerror(errno));
        if (S_ISDIR(st.st_mode)) throw Error(path + " is a folder, not a video file");
        if (FILE* probe = std::fopen(path.c_str(), "rb")) {
            std::fclose(probe);
        } else {
            throw Error("cannot read " + path + ": " + std::strerror(errno));
        }
        // The context is allocated by hand because the interrupt callback must be in place before
        // avformat_open_input, which may itself block.
        format = avformat_alloc_context();
        if (!format) throw std::bad_alloc();
        format->interrupt_callback.callback = interruptCallback;
        format->interrupt_callback.opaque = reinterpret_cast<void*>(interrupt);
        int rc = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
        if (rc < 0) {
            format = nullptr;  // freed by avformat_open_input
            throw Error(path + " is not a video or image file FFmpeg can read (" + avError(rc) + ")");
        }
        // A clip without frames may fail the probe; the header can still describe its video.
        const int probed = avformat_find_stream_info(format, nullptr);
        const AVCodec* decoderCodec = nullptr;
        stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoderCodec, 0);
        if (stream < 0 || !decoderCodec) {
            if (stream == AVERROR_DECODER_NOT_FOUND) throw Error(path + ": no decoder for its video");
            // A failed probe is not fatal in itself. It is reported only when something essential
            // is missing: the video stream here, the picture size further down.
            if (probed < 0)
                throw Error(path + " is not a video or image file FFmpeg can read (" + avError(probed) + ")");
            throw Error(path + " holds no video");
        }
        // Packets of audio and other streams are of no use here, so the demuxer is asked to drop
        // them. The loop in next still checks the stream index of what it receives.
        for (unsigned i = 0; i < format->nb_streams; ++i)
            if (int(i) != stream) format->streams[i]->discard = AVDISCARD_ALL;
        codec = avcodec_alloc_context3(decoderCodec);
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (!codec || !packet || !frame) throw std::bad_alloc();
        avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
        // Zero lets FFmpeg choose the number of threads.
        codec->thread_count = stills ? 1 : 0;
        rc = avcodec_open2(codec, decoderCodec, nullptr);
        if (rc < 0) throw Error(path + ": cannot open its video decoder (" + avError(rc) + ")");
        if (codec->width <= 0 || codec->height <= 0) {
            if (probed < 0)
                throw Error(path + " is not a video or image file FFmpeg can read (" + avError(probed) + ")");
            throw Error("cannot decode " + path + " (no picture size)");
        }
    }

    // Leaves the next picture in `frame`; false at the end of the stream.
    bool next(const std::string& path) {
        while (!done) {
            // Pictures are taken out before more data goes in, because one packet can complete
            // several. Only when the decoder answers EAGAIN, meaning it needs input, is another
            // packet read.
            int rc = avcodec_receive_frame(codec, frame);
            if (rc == 0) return true;
            if (rc == AVERROR_EOF) {
                done = true;
                break;
            }
            if (rc != AVERROR(EAGAIN)) throw Error("cannot decode " + path + " (" + avError(rc) + ")");
            // The decoder asks for input after the end was signalled, and there is none left;
            // ending here keeps the loop from reading past the end again.
            if (flushing) {
                done = true;
                break;
            }
            rc = av_read_frame(format, packet);
            if (rc == AVERROR_EOF) {
                flushing = true;
                // A null packet starts the drain. Decoders hold pictures back to put them in
                // display order, and without this the last ones of a clip would be lost.
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            // This is how an interrupt raised through interruptCallback during a blocking read
            // comes back.
            if (rc == AVERROR_EXIT) throw Error("interrupted");
            if (rc < 0) throw Error(path + ": cannot read the file (" + avError(rc) + ")");
            if (packet->stream_index == stream) {
                rc = avcodec_send_packet(codec, packet);
                if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) {
                    av_packet_unref(packet);
                    throw Error("cannot decode " + path + " (" + avError(rc) + ")");
                }
            }
            // The packet is reused for each read, so its payload must be released first, including
            // that of packets from other streams.
            av_packet_unref(packet);
        }
        return false;
    }
};

MediaReader::MediaReader(const std::string& path, double sequenceFps) : path_(path) {
    struct stat st{};
    // An existing path wins over the pattern reading, so a real file whose name happens to contain
    // %d is opened as itself. The pattern is only tried when nothing of that name exists.
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        files_ = listFolder(path);
        info_.isSequence = true;
    } else if (!exists && isSequencePattern(path)) {
        files_ = expandPattern(path);
        info_.isSequence = true;
    } else {
        if (!exists) throw Error("cannot open " + path + ": " + std::strerror(errno));
        files_ = {path};
    }
    // The first file is opened at once because size and frame rate come from it. The first read
    // continues with this same decoder.
    openFile(0);
    AVStream* stream = decoder_->format->streams[decoder_->stream];
    // This size holds for the whole clip: convert rejects later pictures that differ from it.
    info_.width = decoder_->codec->width;
    info_.height = decoder_->codec->height;
    // A frame stays below 2^31 bytes (4 a pixel), well inside the engine's limit of 2^31
    // pixels; FFmpeg's own limit is lower still.
    if (int64_t(info_.width) * info_.height >= (int64_t(1) << 31) / 4)
        throw Error(path + ": frames of " + std::to_string(info_.width) + "x" + std::to_string(info_.height) +
                    " are too large");
    if (info_.isSequence) {
        // The rate becomes a fraction with terms up to 100000, so 29.97 turns into 2997/100. The
        // time base is its inverse, 100/2997 s, which lets read use the plain picture index as the
        // time stamp.
        const AVRational rate = av_d2q(sequenceFps, 100000);
        info_.frameRate = {rate.num, rate.den};
        info_.timeBase = {rate.den, rate.num};
        info_.frameCount = int64_t(files_.size());
    } else {
        // The average rate is preferred and reduced on a local copy, so 30000/1000 becomes 30/1.
        // If it is unknown, the stream's base rate is tried, then 25, so the rate is positive
        // before it is inverted below.
        AVRational rate = stream->avg_frame_rate;
        av_reduce(&rate.num, &rate.den, rate.num, rate.den, INT32_MAX);
        if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
        if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};
        info_.frameRate = {rate.num, rate.den};
        info_.timeBase = {stream->time_base.num, stream->time_base.den};
        size_t size = 0;
        if (const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size))
            info_.displayMatrix.assign(matrix, matrix + size);
        // The count comes from the container if it states one, otherwise from a duration: 10 s at
        // 25 frames a second is 10000000 microseconds, rescaled to units of 1/25 s, or 250. That
        // is an estimate, and with no duration either the field is left as it was.
        if (stream->nb_frames > 0) {
            info_.frameCount = stream->nb_frames;
        } else if (stream->duration > 0) {
            info_.frameCount = av_rescale_q(stream->duration, stream->time_base, av_inv_q(rate));
        } else if (decoder_->format->duration > 0) {
            info_.frameCount = av_rescale_q(decoder_->format->duration, AV_TIME_BASE_Q, av_inv_q(rate));
        }
    }
}

MediaReader::~MediaReader() { sws_freeContext(sws_); }

// The old decoder goes first, so two files are never open together. The new one is stored only
// after open succeeds; if it throws, decoder_ stays null and nextFile_ unchanged. Afterwards
// nextFile_ - 1 is the index of the open file, which error messages rely on.
void MediaReader::openFile(size_t index) {
    decoder_.reset();
    auto decoder = std::make_unique<Decoder>();
    decoder->open(files_[index], info_.isSequence, interrupt_);
    decoder_ = std::move(decoder);
    nextFile_ = index + 1;
}

// Leaves the next picture in decoder_->frame, moving on to the following file when the current one
// is used up. Past the last file it returns false, and does so again on further calls.
bool MediaReader::nextDecoded() {
    for (;;) {
        // Checked once per round, because the callback given to FFmpeg covers input and not time
        // spent decoding.
        if (interrupt_ && interrupt_()) throw Error("interrupted");
        if (decoder_ && decoder_->next(files_[nextFile_ - 1])) {
            ++decoder_->pictures;
            return true;
        }
        // A photo of a sequence that yields no picture is damaged: stop rather than
        // silently drop a frame (its neighbours would be wrong).
        if (info_.isSequence && decoder_ && decoder_->pictures == 0)
            throw Error("cannot decode " + files_[nextFile_ - 1] + " (no picture in it)");
        if (nextFile_ >= files_.size()) return false;
        openFile(nextFile_);
    }
}

// Returns how many pictures were passed over, which may be fewer than asked for.
int64_t MediaReader::skip(int64_t count) {
    int64_t skipped = 0;
    if (info_.isSequence) {
        const int64_t left = int64_t(files_.size()) - index_;
        // In a sequence at least the last photo is kept for read. With 10 files, index_ at 4 and a
        // count of 20, 6 are left, so 5 are skipped and file 9 is opened. Negative counts become
        // 0.
        skipped = std::clamp<int64_t>(count, 0, std::max<int64_t>(left - 1, 0));
        if (skipped > 0) {
            index_ += skipped;
            openFile(size_t(index_));  // one image per file
        }
        return skipped;
    }
    // Video pictures generally depend on earlier ones, so they are decoded and dropped rather than
    // jumped over. This can run to the end of the clip.
    while (skipped < count && nextDecoded()) {
        av_frame_unref(decoder_->frame);
        ++skipped;
        ++index_;
    }
    return skipped;
}

bool MediaReader::read(Frame& frame) {
    if (!nextDecoded()) return false;
    convert(frame);
    if (info_.isSequence) {
        // The stamp's unit must match info_.timeBase: one picture for a sequence here, the
        // stream's own time base for a video below.
        frame.pts = index_;
    } else {
        const int64_t ts = decoder_->frame->best_effort_timestamp;
        frame.pts = ts;  // AV_NOPTS_VALUE is repaired by the writer
    }
    // The pixels have been copied into the caller's frame by now, so the decoder can have its
    // buffer back.
    av_frame_unref(decoder_->frame);
    ++index_;
    return true;
}

void MediaReader::convert(Frame& out) {
    AVFrame* in = decoder_->frame;
    const std::string& file = files_[nextFile_ - 1];
    if (in->width != info_.width || in->height != info_.height) {
        throw Error("frame " + std::to_string(index_) + " (" + file + ") is " + std::to_string(in->width) +
                    "x" + std::to_string(in->height) + ", but the clip is " + std::to_string(info_.width) +
                    "x" + std::to_string(info_.height));
    }
    const auto format = AVPixelFormat(in->format);
    // The context is rebuilt only if size or pixel format differs from the last call, so a uniform
    // clip pays for its setup once.
    sws_ = sws_getCachedContext(sws_, in->width, in->height, format, in->width, in->height, AV_PIX_FMT_BGR0,
                                SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (!sws_) throw Error(file + ": cannot convert its pixel format to RGB");
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    // Only formats with separate colour components need a YUV matrix and range; RGB and grey
    // formats keep the scaler's defaults.
    if (desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB) && desc->nb_components >= 3) {
        const bool fullRange = in->color_range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P ||
                               format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P;
        int space = SWS_CS_ITU601;
        if (in->colorspace == AVCOL_SPC_BT709) space = SWS_CS_ITU709;
        else if (in->colorspace == AVCOL_SPC_BT2020_NCL || in->colorspace == AVCOL_SPC_BT2020_CL) space = SWS_CS_BT2020;
        // Untagged: JPEG pictures (full range) are BT.601; HD video is BT.709.
        else if (in->colorspace == AVCOL_SPC_UNSPECIFIED && !fullRange && in->height >= 720) space = SWS_CS_ITU709;
        // The result is full-range RGB whatever the source range. The last three values are
        // neutral: brightness 0, then contrast and saturation of 1.0 in 16.16 fixed point.
        sws_setColorspaceDetails(sws_, sws_getCoefficients(space), fullRange ? 1 : 0, sws_getCoefficients(space), 1, 0,
                                 1 << 16, 1 << 16);
    }
    out.resize(in->width, in->height);
    // BGR0 is a packed format, so only the first plane has a pointer and a stride.
    uint8_t* dst[4] = {out.pixels.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {int(out.pitch()), 0, 0, 0};
    sws_scale(sws_, in->data, in->linesize, 0, in->height, dst, dstStride);
}

// Counts pixels whose blue, green or red byte differs; the fourth byte is ignored. The comparisons
// are joined with a bitwise or, so a pixel that differs in two channels gives 1 | 0 | 1 and counts
// once. If the sizes differ, only the common leading part is compared.
int64_t countChangedPixels(const Frame& a, const Frame& b) {
    int64_t changed = 0;
    const size_t n = std::min(a.pixels.size(), b.pixels.size());
    const uint8_t* p = a.pixels.data();
    const uint8_t* q = b.pixels.data();
    for (size_t i = 0; i + 4 <= n; i += 4)
        changed += (p[i] != q[i]) | (p[i + 1] != q[i + 1]) | (p[i + 2] != q[i + 2]);
    return changed;
}

// ---------------------------------------------------------------------------------------
// Encoding

namespace {

// Converts BGRX frames into an encoder's pixel format.
class Converter {
public:
    ~Converter() {
        sws_freeContext(sws_);
        av_frame_free(&frame_);
    }

    // The returned picture belongs to the converter and is filled anew by the next call, so the
    // caller must neither free it nor expect its contents to last.
    AVFrame* convert(const Frame& in, AVPixelFormat format, bool fullRange, int space) {
        if (!frame_) {
            frame_ = av_frame_alloc();
            if (!frame_) throw std::bad_alloc();
        }
        // The unref also clears the frame's fields, so size and format are set again before the
        // new buffer is requested.
        if (frame_->width != in.width || frame_->height != in.height || frame_->format != format) {
            av_frame_unref(frame_);
            frame_->width = in.width;
            frame_->height = in.height;
            frame_->format = format;
            if (av_frame_get_buffer(frame_, 0) < 0) throw std::bad_alloc();
        }
        // The encoder may still hold a reference to the previous picture's buffer. In that case
        // this call gives the frame a buffer of its own; otherwise scaling would overwrite a
        // picture still waiting to be encoded.
        if (av_frame_make_writable(frame_) < 0) throw std::bad_alloc();
        sws_ = sws_getCachedContext(sws_, in.width, in.height, AV_PIX_FMT_BGR0, in.width, in.height, format,
                                    SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
        if (!sws_) throw Error("cannot convert frames to the encoder's pixel format");
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
        if (desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB) && desc->nb_components >= 3) {
            // Mirror of the reader's setup: the source is full-range RGB, and the matrix and range
            // asked for apply to the target.
            sws_setColorspaceDetails(sws_, sws_getCoefficients(space), 1, sws_getCoefficients(space),
                                     fullRange ? 1 : 0, 0, 1 << 16, 1 << 16);
        }
        const uint8_t* src[4] = {in.pixels.data(), nullptr, nullptr, nullptr};
        int srcStride[4] = {int(in.pitch()), 0, 0, 0};
        sws_scale(sws_, src, srcStride, 0, in.height, frame_->data, frame_->linesize);
        return frame_;
    }

private:
    SwsContext* sws_ = nullptr;
    AVFrame* frame_ = nullptr;
};

// In the YUVJ formats the full range is part of the format itself.
bool isFullRangeFormat(AVPixelFormat format) {
    return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P;
}

// Call open once, write for each frame in display order, then finish. If it is destroyed without
// finish, the file is closed but held-back frames and the trailer are not written.
class VideoWriter final : public FrameSink {
public:
    // Opening is separate from construction so that a failure half-way is cleaned up by
    // the destructor.
    void open(const std::string& path, const std::string& formatName, const ClipInfo& clip,
              const EncoderOptions& options) {
        // The two names may differ: path is the file written, while formatName selects the
        // container and is the name shown in messages.
        path_ = formatName;
        const AVOutputFormat* container = av_guess_format(nullptr, formatName.c_str(), nullptr);
        if (!container) throw Error("cannot tell a video format from the name " + formatName);
        int rc = avformat_alloc_output_context2(&format_, container, nullptr, path.c_str());
        if (rc < 0 || !format_) throw Error("cannot write " + formatName + " (" + avError(rc) + ")");

        const AVCodec* encoder = nullptr;
        // An encoder named in the options comes first, then H.264 if the container takes it, with
        // libx264 preferred, and last the container's own default.
        if (!options.codec.empty()) {
            encoder = avcodec_find_encoder_by_name(options.codec.c_str());
            if (!encoder || encoder->type != AVMEDIA_TYPE_VIDEO)
                throw Error("unknown video encoder " + options.codec);
        } else if (avformat_query_codec(container, AV_CODEC_ID_H264, FF_COMPLIANCE_NORMAL) == 1) {
            encoder = avcodec_find_encoder_by_name("libx264");
            if (!encoder) encoder = avcodec_find_encoder(AV_CODEC_ID_H264);
        } else if (container->video_codec != AV_CODEC_ID_NONE) {
            encoder = avcodec_find_encoder(container->video_codec);
        }
        if (!encoder) throw Error("no video encoder for " + formatName);
        // The query can also return a negative value for not known. Only a definite no is refused
        // here; otherwise the decision is left to the muxer.
        if (avformat_query_codec(container, encoder->id, FF_COMPLIANCE_NORMAL) == 0)
            throw Error("the " + std::string(container->name) + " container cannot hold " + encoder->name + " video");

        stream_ = avformat_new_stream(format_, nullptr);
        codec_ = avcodec_alloc_context3(encoder);
        packet_ = av_packet_alloc();
        if (!stream_ || !codec_ || !packet_) throw std::bad_alloc();

        const bool x26x = std::strcmp(encoder->name, "libx264") == 0 || std::strcmp(encoder->name, "libx265") == 0;
        // 4:2:0 halves the colour planes in both directions, so a single odd side, as in
        // 1921x1080, already rules it out.
        const bool evenSize = clip.width % 2 == 0 && clip.height % 2 == 0;
        if (x26x) {
            // 4:2:0 plays everywhere; sizes it cannot subsample keep full chroma.
            pixelFormat_ = evenSize ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV444P;
        } else if (encoder->pix_fmts) {
            // Picks the format from the encoder's list that loses least when converted from BGR0.
            pixelFormat_ = avcodec_find_best_pix_fmt_of_list(encoder->pix_fmts, AV_PIX_FMT_BGR0, 0, nullptr);
        } else {
            pixelFormat_ = AV_PIX_FMT_BGR0;
        }
        codec_->width = clip.width;
        codec_->height = clip.height;
        codec_->pix_fmt = pixelFormat_;
        // Frames are stamped on the clip's frame-rate grid: containers with millisecond
        // stamps (Matroska) then still give an exact constant rate in MP4 or MOV.
        inputTimeBase_ = AVRational{clip.timeBase.num, clip.timeBase.den};
        AVRational rate{clip.frameRate.num, clip.frameRate.den};
        if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};
        // One unit of encoder time is one frame: 30000/1001 frames a second gives a time base of
        // 1001/30000.
        codec_->time_base = av_inv_q(rate);
        codec_->framerate = rate;
        codec_->sample_aspect_ratio = AVRational{1, 1};
        codec_->thread_count = 0;
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(pixelFormat_);
        yuv_ = desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB) && desc->nb_components >= 3;
        if (yuv_) {
            // These tags must agree with the BT.709 matrix that write passes to the converter;
            // changing one without the other would make players show wrong colours.
            codec_->colorspace = AVCOL_SPC_BT709;
            codec_->color_primaries = AVCOL_PRI_BT709;
            codec_->color_trc = AVCOL_TRC_BT709;
            codec_->color_range = isFullRangeFormat(pixelFormat_) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
        }
        // Such containers keep the codec's setup data in the file header instead of in the stream.
        // The encoder has to know this before it is opened.
        if (format_->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* settings = nullptr;
        if (x26x) {
            av_dict_set_int(&settings, "crf", options.crf.value_or(18), 0);
            // x265 prints to stderr itself unless told otherwise.
            if (std::strcmp(encoder->name, "libx265") == 0 && av_log_get_level() < AV_LOG_INFO)
                av_dict_set(&settings, "x265-params", "log-level=error", 0);
        } else if (options.crf) {
            throw Error("--crf applies to the H.264 and H.265 encoders only, not " + std::string(encoder->name));
        }
        rc = avcodec_open2(codec_, encoder, &settings);
        // The encoder leaves entries it did not use in the dictionary, so it is freed before the
        // result is checked, on success and failure alike.
        av_dict_free(&settings);
        if (rc < 0) throw Error(std::string("cannot open the ") + encoder->name + " encoder (" + avError(rc) + ")");
        // Copied only after opening, because the encoder produces its setup data then and the
        // header needs it.
        rc = avcodec_parameters_from_context(stream_->codecpar, codec_);
        if (rc < 0) throw std::bad_alloc();
        // This is only a request: writing the header may replace the stream's time base, which is
        // why send rescales each packet.
        stream_->time_base = codec_->time_base;
        stream_->avg_frame_rate = codec_->framerate;
        if (!clip.displayMatrix.empty()) {
            // Phone clips shot upright keep their rotation.
            uint8_t* matrix = av_stream_new_side_data(stream_, AV_PKT_DATA_DISPLAYMATRIX, clip.displayMatrix.size());
            if (!matrix) throw std::bad_alloc();
            std::memcpy(matrix, clip.displayMatrix.data(), clip.displayMatrix.size());
        }

        rc = avio_open(&format_->pb, path.c_str(), AVIO_FLAG_WRITE);
        if (rc < 0) throw Error("cannot write " + path_ + ": " + avError(rc));
        rc = avformat_write_header(format_, nullptr);
        if (rc < 0) throw Error("cannot write " + path_ + ": " + avError(rc));
    }

    // Freeing the format context does not close its output, so that comes first. After a completed
    // finish the output pointer is already null and is not closed twice.
    ~VideoWriter() override {
        if (format_ && format_->pb) avio_closep(&format_->pb);
        av_packet_free(&packet_);
        avcodec_free_context(&codec_);
        avformat_free_context(format_);
    }

    void write(const Frame& frame) override {
        AVFrame* out = converter_.convert(frame, pixelFormat_, isFullRangeFormat(pixelFormat_), SWS_CS_ITU709);
        int64_t pts = AV_NOPTS_VALUE;
        // The stamp moves to the nearest frame slot. At 30 frames a second, millisecond stamps 33,
        // 67 and 100 are 0.99, 2.01 and 3, so they land on 1, 2 and 3.
        if (frame.pts != AV_NOPTS_VALUE && inputTimeBase_.num > 0 && inputTimeBase_.den > 0)
            pts = av_rescale_q_rnd(frame.pts, inputTimeBase_, codec_->time_base,
                                   AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
        // Encoders need rising stamps. At 25 frames a second, stamps of 40 and 45 ms both round to
        // slot 1, so the second frame is moved to slot 2.
        if (pts == AV_NOPTS_VALUE || (havePts_ && pts <= lastPts_)) {
            // Missing or colliding stamps: the next slot after the previous frame.
            pts = havePts_ ? lastPts_ + 1 : 0;
        }
        lastPts_ = pts;
        havePts_ = true;
        out->pts = pts;
        if (yuv_) {
            out->colorspace = codec_->colorspace;
            out->color_range = codec_->color_range;
        }
        send(out);
    }

    void finish() override {
        // A null frame tells the encoder that no more will come, so it gives up the packets it has
        // held back. They have to be in the file before the trailer.
        send(nullptr);
        int rc = av_write_trailer(format_);
        if (rc < 0) throw Error("cannot write " + path_ + ": " + avError(rc));
        // Closing writes out the last buffered bytes and can fail. Done here rather than in the
        // destructor, that failure reaches the caller.
        rc = avio_closep(&format_->pb);
        if (rc < 0) throw Error("cannot write " + path_ + ": " + avError(rc));
    }

private:
    // One frame may yield no packet or several, since encoders look ahead. Taking packets until
    // the encoder wants input or is finished leaves it ready for the next frame.
    void send(AVFrame* frame) {
        int rc = avcodec_send_frame(codec_, frame);
        if (rc < 0) throw Error(std::string("the encoder failed (") + avError(rc) + ")");
        for (;;) {
            rc = avcodec_receive_packet(codec_, packet_);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            if (rc < 0) throw Error(std::string("the encoder failed (") + avError(rc) + ")");
            // For example, stamp 3 in units of 1/25 s becomes 120 if the muxer chose milliseconds.
            av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            // This call takes over the packet's data and leaves it blank, so it needs no unref
            // before the next round.
            rc = av_interleaved_write_frame(format_, packet_);
            // Output is buffered, so the muxer can report success although an earlier write
            // failed; the I/O context remembers that error.
            if (rc == 0 && format_->pb && format_->pb->error < 0) rc = format_->pb->error;
            if (rc < 0) throw Error("cannot write " + path_ + ": " + avError(rc));
        }
    }

    std::string path_;
    AVFormatContext* format_ = nullptr;
    // Belongs to format_ and is freed with it.
    AVStream* stream_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVPixelFormat pixelFormat_ = AV_PIX_FMT_NONE;
    // If either part is not positive, write ignores the frames' stamps and numbers them
    // consecutively.
    AVRational inputTimeBase_{0, 1};
    bool yuv_ = false;
    Converter converter_;
    // Counted in units of the encoder's time base. Since 0 is a valid stamp, havePts_ tells
    // whether this holds one yet.
    int64_t lastPts_ = 0;
    bool havePts_ = false;
};

}  // namespace

// On return the header is already written. If open throws, the unique_ptr destroys the half-opened
// writer.
std::unique_ptr<FrameSink> openVideoWriter(const std::string& path, const std::string& formatName,
                                           const ClipInfo& clip, const EncoderOptions& options) {
    auto writer = std::make_unique<VideoWriter>();
    writer->open(path, formatName, clip, options);
    return writer;
}

// writeImage accepts the same extensions, so the two lists have to change together.
bool isImageName(const std::string& name) {
    const std::string ext = lowerExtension(name);
    return ext == ".png" || ext == ".tif" || ext == ".tiff" || ext == ".jpg" || ext == ".jpeg";
}

// Wider than isImageName: it also covers names FFmpeg assigns to its image muxer, such as .bmp.
// writeImage refuses those with an error.
bool isSingleImageName(const std::string& name) {
    if (isImageName(name)) return true;
    const AVOutputFormat* format = av_guess_format(nullptr, name.c_str(), nullptr);
    return format && std::strcmp(format->name, "image2") == 0;
}

// The range is checked before the casts because FFmpeg takes unsigned sizes: a width of 2^32 + 1
// would otherwise shrink to 1 and pass.
bool isImageSizeWritable(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= INT32_MAX && height <= INT32_MAX &&
           av_image_check_size(unsigned(width), unsigned(height), 0, nullptr) >= 0;
}

// The extension of formatName decides the encoding, while the bytes go to path, whose own name is
// not examined.
void writeImage(const Frame& frame, const std::string& path, const std::string& formatName) {
    const std::string ext = lowerExtension(formatName);
    AVCodecID id = AV_CODEC_ID_NONE;
    AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
    if (ext == ".png") {
        id = AV_CODEC_ID_PNG;
        pixelFormat = AV_PIX_FMT_RGB24;
    } else if (ext == ".tif" || ext == ".tiff") {
        id = AV_CODEC_ID_TIFF;
        pixelFormat = AV_PIX_FMT_RGB24;
    } else if (ext == ".jpg" || ext == ".jpeg") {
        id = AV_CODEC_ID_MJPEG;
        pixelFormat = AV_PIX_FMT_YUVJ444P;
    } else {
        throw Error("cannot write images named " + formatName + " (use .png, .tif or .jpg)");
    }
    const AVCodec* encoder = avcodec_find_encoder(id);
    if (!encoder) throw Error("no image encoder for " + formatName);
    AVCodecContext* codec = avcodec_alloc_context3(encoder);
    AVPacket* packet = av_packet_alloc();
    // It holds references to the two pointers and is in place before they are checked, so if one
    // allocation fails the other is still freed.
    struct Cleanup {
        AVCodecContext*& codec;
        AVPacket*& packet;
        ~Cleanup() {
            av_packet_free(&packet);
            avcodec_free_context(&codec);
        }
    } cleanup{codec, packet};
    if (!codec || !packet) throw std::bad_alloc();
    codec->width = frame.width;
    codec->height = frame.height;
    codec->pix_fmt = pixelFormat;
    // FFmpeg expects a time base from a video encoder even for a single still; it has no effect on
    // the pixels.
    codec->time_base = AVRational{1, 25};
    if (id == AV_CODEC_ID_MJPEG) {
        // Fixed quality instead of a bit rate: quantiser 2, near the fine end of the scale, in
        // FFmpeg's lambda units. The picture is given the same value below.
        codec->flags |= AV_CODEC_FLAG_QSCALE;
        codec->global_quality = FF_QP2LAMBDA * 2;
        codec->color_range = AVCOL_RANGE_JPEG;
    }
    if (id == AV_CODEC_ID_PNG) {
        // Paeth prediction with light deflate: faster than the defaults and no larger.
        codec->compression_level = 3;
        av_opt_set(codec->priv_data, "pred", "paeth", 0);
    }
    int rc = avcodec_open2(codec, encoder, nullptr);
    if (rc < 0) throw Error("cannot open the image encoder (" + avError(rc) + ")");
    Converter converter;
    // Full range and BT.601 match how the reader treats untagged full-range pictures, so colours
    // survive a round trip through JPEG. For PNG and TIFF both arguments are ignored, because the
    // target is RGB.
    AVFrame* picture = converter.convert(frame, pixelFormat, true, SWS_CS_ITU601);
    picture->pts = 0;
    if (id == AV_CODEC_ID_MJPEG) picture->quality = codec->global_quality;
    rc = avcodec_send_frame(codec, picture);
    // These encoders work on single pictures without look-ahead, so the packet is ready right
    // after the frame is sent and no drain is needed.
    if (rc >= 0) rc = avcodec_receive_packet(codec, packet);
    if (rc < 0) throw Error("cannot encode " + formatName + " (" + avError(rc) + ")");

    // The file is opened only once the image is fully encoded in memory, so a failed encode does
    // not truncate an existing file.
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw Error("cannot write " + formatName + ": " + std::strerror(errno));
    const size_t written = std::fwrite(packet->data, 1, size_t(packet->size), file);
    int error = written == size_t(packet->size) ? 0 : errno;
    // A full disk may show only when buffers are flushed or the file is closed, so both are
    // checked. The first error is the one kept, and the file is closed even after a failure. A
    // short write that left errno at 0 is reported as an I/O error.
    if (std::fflush(file) != 0 && !error) error = errno;
    if (std::fclose(file) != 0 && !error) error = errno;
    if (error || written != size_t(packet->size))
        throw Error("cannot write " + formatName + ": " + std::strerror(error ? error : EIO));
}

// The level is global to FFmpeg. The writer reads it when it opens libx265 to decide whether to
// quieten that too, so set it before opening a writer.
void setMediaLogVerbose(bool verbose) { av_log_set_level(verbose ? AV_LOG_INFO : AV_LOG_QUIET); }

}  // namespace zelquin::cli
