#include "input/MediaReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "frames/DeepPixels.h"
#include "support/FfmpegSupport.h"
#include "input/InputNames.h"
#include "support/MediaLog.h"
#include "support/Signals.h"

namespace zelquin::cli {

namespace {

// The opaque pointer is the check function itself, cast, not a pointer to data. A result of 1
// makes FFmpeg give up a blocking call, which then reports AVERROR_EXIT.
int interruptCallback(void* opaque) {
    auto check = reinterpret_cast<bool (*)()>(opaque);
    return check && check() ? 1 : 0;
}

// What FFmpeg said was wrong, else the error code's text.
std::string openFailure(int code) {
    const std::string logged = lastMediaError();
    return logged.empty() ? avError(code) : logged;
}

// Open fails with EINTR when a stop signal came while it waited (a FIFO without a writer).
void throwIfOpenInterrupted(int code) {
    // The flag is tested besides the two codes because a stop signal can also surface as some
    // other error. Returns normally when nothing was interrupted, so the caller goes on to its own
    // message.
    if (code == AVERROR(EINTR) || code == AVERROR_EXIT || interruptRequested()) throw Error("interrupted");
}

}  // namespace

// One open file with its demuxer, codec and the packet and frame they reuse. The pointers start
// null and the destructor frees whatever was set, so open may throw at any step without leaking.
struct MediaReader::Decoder {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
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
    // threads: the video decoder's thread count, 0 for FFmpeg's choice.
    void open(const std::string& path, bool stills, int threads, bool (*interrupt)()) {
        // stat and the probe below run first so that a missing or unreadable file is reported with
        // the system's own reason, before FFmpeg is involved.
        struct stat st{};
        if (::stat(path.c_str(), &st) != 0)
            throw Error("cannot open " + path + ": " + std::strerror(errno));
        if (S_ISDIR(st.st_mode)) throw Error(path + " is a folder, not a video file");
        if (FILE* probe = std::fopen(path.c_str(), "rb")) {
            std::fclose(probe);
        } else {
            if (errno == EINTR) throwIfOpenInterrupted(AVERROR(EINTR));
            throw Error("cannot read " + path + ": " + std::strerror(errno));
        }
        // Reads before the caller set its check (the first file, opened while the reader is
        // built) still stop on a signal.
        if (!interrupt) interrupt = &interruptRequested;
        // The context is allocated here rather than by avformat_open_input so that the interrupt
        // callback is already in place while that call itself blocks.
        format = avformat_alloc_context();
        if (!format) throw std::bad_alloc();
        format->interrupt_callback.callback = interruptCallback;
        format->interrupt_callback.opaque = reinterpret_cast<void*>(interrupt);
        // The name is a file's, whatever characters it holds: through the file protocol
        // ("concat:x" or "pipe:0" name files too), and never expanded by the image demuxer
        // as a number pattern (an existing "p%d.png" is that one picture).
        AVDictionary* demuxerOptions = nullptr;
        av_dict_set(&demuxerOptions, "pattern_type", "none", 0);
        // openFailure quotes the last logged message, so one left from an earlier file must not
        // remain.
        clearMediaError();
        int rc = avformat_open_input(&format, ("file:" + path).c_str(), nullptr, &demuxerOptions);
        av_dict_free(&demuxerOptions);
        if (rc < 0) {
            format = nullptr;  // freed by avformat_open_input
            throwIfOpenInterrupted(rc);
            throw Error(path + " is not a video or image file FFmpeg can read (" + openFailure(rc) + ")");
        }
        // A clip without frames may fail the probe; the header can still describe its video.
        const int probed = avformat_find_stream_info(format, nullptr);
        // Only an interruption ends the opening here. Other probe failures stay in `probed` and
        // choose the message later, if no stream or picture size turns up.
        if (probed == AVERROR_EXIT) throwIfOpenInterrupted(probed);
        const AVCodec* decoderCodec = nullptr;
        stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoderCodec, 0);
        if (stream < 0 || !decoderCodec) {
            if (stream == AVERROR_DECODER_NOT_FOUND) throw Error(path + ": no decoder for its video");
            if (probed < 0)
                throw Error(path + " is not a video or image file FFmpeg can read (" + openFailure(probed) + ")");
            throw Error(path + " holds no video");
        }
        // The demuxer may then drop the packets of the other streams early; decode still compares
        // the stream index of those it gets.
        for (unsigned i = 0; i < format->nb_streams; ++i)
            if (int(i) != stream) format->streams[i]->discard = AVDISCARD_ALL;
        codec = avcodec_alloc_context3(decoderCodec);
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (!codec || !packet || !frame) throw std::bad_alloc();
        avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
        codec->thread_count = stills ? 1 : threads;
        rc = avcodec_open2(codec, decoderCodec, nullptr);
        if (rc < 0) throw Error(path + ": cannot open its video decoder (" + avError(rc) + ")");
        if (codec->width <= 0 || codec->height <= 0) {
            if (probed < 0)
                throw Error(path + " is not a video or image file FFmpeg can read (" + openFailure(probed) + ")");
            throw Error("cannot decode " + path + " (no picture size)");
        }
    }

    // Leaves the next picture in `frame`; false at the end of the stream. For a still,
    // `damage` receives the first warning or error its decoder reported.
    bool next(const std::string& path, std::string* damage = nullptr) {
        // Without `damage`, as for videos, nothing is captured.
        if (!damage) return decode(path);
        beginDamageCapture();
        bool got = false;
        try {
            got = decode(path);
        } catch (...) {
            // The capture has to be closed on this path too, or it would still be running after
            // the error has left this method.
            endDamageCapture();
            throw;
        }
        *damage = endDamageCapture();
        return got;
    }

    // Asks the codec for a picture first and feeds it a packet only when it wants more. With three
    // packets and a codec that holds one picture back, two pictures come out while packets are
    // read; the file's end then sends the null packet, the third picture follows, and the next
    // request returns AVERROR_EOF and sets `done`. Once `done` is set, later calls return false
    // without touching the codec.
    bool decode(const std::string& path) {
        while (!done) {
            int rc = avcodec_receive_frame(codec, frame);
            if (rc == 0) return true;
            if (rc == AVERROR_EOF) {
                done = true;
                break;
            }
            if (rc != AVERROR(EAGAIN)) throw Error("cannot decode " + path + " (" + avError(rc) + ")");
            // After the null packet there is no more input to give, so a codec still asking for
            // some counts as finished; otherwise the loop would not end.
            if (flushing) {
                done = true;
                break;
            }
            rc = av_read_frame(format, packet);
            if (rc == AVERROR_EOF) {
                flushing = true;
                // A null packet puts the codec into draining, which releases the pictures it held
                // back for reordering or threading.
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (rc == AVERROR_EXIT) throw Error("interrupted");
            if (rc < 0) throw Error(path + ": cannot read the file (" + avError(rc) + ")");
            if (packet->stream_index == stream) {
                rc = avcodec_send_packet(codec, packet);
                if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) {
                    av_packet_unref(packet);
                    throw Error("cannot decode " + path + " (" + avError(rc) + ")");
                }
            }
            av_packet_unref(packet);
        }
        return false;
    }
};

MediaReader::MediaReader(const std::string& path, Rational sequenceRate) : path_(path) {
    InputFiles input = findInputFiles(path);
    files_ = std::move(input.files);
    info_.isSequence = input.isSequence;
    openFile(0);
    AVStream* stream = decoder_->format->streams[decoder_->stream];
    info_.width = decoder_->codec->width;
    info_.height = decoder_->codec->height;
    info_.sourceDepth = sourceBitDepth(decoder_->codec->pix_fmt);
    info_.yuvSource = isYuv(decoder_->codec->pix_fmt);
    if (!info_.isSequence) info_.pixelFormat = decoder_->codec->pix_fmt;
    const AVCodecContext& codec = *decoder_->codec;
    const AVColorRange range = knownColourValue(codec.color_range, AVCOL_RANGE_NB, AVCOL_RANGE_UNSPECIFIED);
    info_.colour = {knownColourValue(codec.color_primaries, AVCOL_PRI_NB, AVCOL_PRI_UNSPECIFIED),
                    knownColourValue(codec.color_trc, AVCOL_TRC_NB, AVCOL_TRC_UNSPECIFIED),
                    knownColourValue(codec.colorspace, AVCOL_SPC_NB, AVCOL_SPC_UNSPECIFIED),
                    isFullRange(codec.pix_fmt, range) ? AVCOL_RANGE_JPEG : range};
    // A frame stays below 2^31 bytes (4 a pixel), well inside the engine's limit of 2^31
    // pixels; FFmpeg's own limit is lower still.
    if (int64_t(info_.width) * info_.height >= (int64_t(1) << 31) / 4)
        throw Error(path + ": frames of " + std::to_string(info_.width) + "x" + std::to_string(info_.height) +
                    " are too large");
    if (info_.isSequence) {
        info_.frameRate = sequenceRate;
        info_.timeBase = {sequenceRate.den, sequenceRate.num};
        info_.frameCount = int64_t(files_.size());
    } else {
        AVRational rate = stream->avg_frame_rate;
        av_reduce(&rate.num, &rate.den, rate.num, rate.den, INT32_MAX);
        if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
        if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};
        info_.frameRate = {rate.num, rate.den};
        info_.timeBase = {stream->time_base.num, stream->time_base.den};
        size_t size = 0;
        if (const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size))
            info_.displayMatrix.assign(matrix, matrix + size);
        for (unsigned i = 0; i < decoder_->format->nb_streams; ++i) {
            const AVStream* other = decoder_->format->streams[i];
            if (other->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && !(other->disposition & AV_DISPOSITION_ATTACHED_PIC))
                ++info_.audioStreams;
        }
        if (stream->nb_frames > 0) {
            info_.frameCount = stream->nb_frames;
        } else if (stream->duration > 0) {
            info_.frameCount = av_rescale_q(stream->duration, stream->time_base, av_inv_q(rate));
        } else if (decoder_->format->duration > 0) {
            info_.frameCount = av_rescale_q(decoder_->format->duration, AV_TIME_BASE_Q, av_inv_q(rate));
        }
    }
}

MediaReader::~MediaReader() = default;

void MediaReader::openFile(size_t index) {
    // The old file is closed before the new one is opened. If open throws, decoder_ stays null and
    // nextFile_ keeps its value, which is why nextDecoded tests decoder_ before using it.
    decoder_.reset();
    auto decoder = std::make_unique<Decoder>();
    decoder->open(files_[index], info_.isSequence, decoderThreads_, interrupt_);
    decoder_ = std::move(decoder);
    nextFile_ = index + 1;
}

bool MediaReader::nextDecoded() {
    // seekToFrame has already decoded this picture and matched its stamp, so it is handed over
    // without another decode or check.
    if (pendingPicture_) {
        pendingPicture_ = false;
        return true;
    }
    for (;;) {
        if (interrupt_ && interrupt_()) throw Error("interrupted");
        std::string damage;
        if (decoder_ && decoder_->next(files_[nextFile_ - 1], info_.isSequence ? &damage : nullptr)) {
            if (!damage.empty()) reportDamage(files_[nextFile_ - 1], damage);
            ++decoder_->pictures;
            // decodeFromStart clears checkStamps_ and brings the reader back to the same index, so
            // this fallback is taken at most once for each seek.
            if (checkStamps_ && !pictureExpected()) {
                av_frame_unref(decoder_->frame);
                decodeFromStart(index_, "after seeking, the decoder delivered other frames than the stamps promise");
                continue;
            }
            return true;
        }
        if (checkStamps_ && index_ < frameIndex_->frameCount()) {
            decodeFromStart(index_, "after seeking, the video ended before the frames its stamps promise");
            continue;
        }
        // A photo of a sequence that yields no picture is damaged: stop rather than
        // silently drop a frame (its neighbours would be wrong).
        if (info_.isSequence && decoder_ && decoder_->pictures == 0)
            throw Error("cannot decode " + files_[nextFile_ - 1] + " (no picture in it)");
        // The end of a video, whose single file is already open, and of a sequence after its last
        // photo. A seek past the end of a sequence also arrives here, with no decoder and
        // nextFile_ at the file count.
        if (nextFile_ >= files_.size()) return false;
        openFile(nextFile_);
    }
}

int64_t MediaReader::skip(int64_t count) {
    int64_t skipped = 0;
    if (info_.isSequence) {
        const int64_t left = int64_t(files_.size()) - index_;
        // Stops one short of the end so that openFile has a photo to open: with 10 photos, index_
        // at 7 and a count of 5, 2 are passed and photo 9 is next.
        skipped = std::clamp<int64_t>(count, 0, std::max<int64_t>(left - 1, 0));
        if (skipped > 0) {
            index_ += skipped;
            openFile(size_t(index_));  // one image per file
        }
        return skipped;
    }
    // A video's frames must be decoded even to be passed over, since later ones refer to them. The
    // picture is released unconverted.
    while (skipped < count && nextDecoded()) {
        av_frame_unref(decoder_->frame);
        ++skipped;
        ++index_;
    }
    return skipped;
}

// Needs frameIndex_ to be built, which holds because checkStamps_ is set only in seekToFrame,
// after frameIndex() has run. A picture beyond the indexed count is unexpected too.
bool MediaReader::pictureExpected() {
    return index_ < frameIndex_->frameCount() && decoder_->frame->pts == frameIndex_->ptsOf(index_);
}

const FrameIndex& MediaReader::frameIndex() {
    // Built once and kept. The seekToFrame call below comes back into this method, but by then the
    // index is set and is returned without a second scan.
    if (!frameIndex_) {
        // The scan reads the file to its end: the reader then starts again where it was.
        frameIndex_ = FrameIndex::scan(decoder_->format, decoder_->stream, interrupt_);
        const int64_t position = index_;
        index_ = 0;
        openFile(0);
        if (position > 0) seekToFrame(position);
    }
    return *frameIndex_;
}

// The first call for a video may scan the whole file; a sequence needs no index.
int64_t MediaReader::exactFrameCount() {
    if (info_.isSequence) return int64_t(files_.size());
    const FrameIndex& index = frameIndex();
    return index.exact() ? index.frameCount() : -1;
}

int64_t MediaReader::frameAtTime(int64_t num, int64_t den) {
    if (!info_.isSequence) {
        const FrameIndex& index = frameIndex();
        if (index.exact() && index.frameCount() > 0) {
            // In the stream's time base, rounded down: a frame is shown from its stamp on.
            const __int128 ticks = __int128(num) * info_.timeBase.den / (__int128(den) * info_.timeBase.num);
            // Stamps need not begin at 0, so the time is counted from the first frame's: half a
            // second at 1/90000 is 45000 ticks, and with a first stamp of 3600 the result is
            // 48600.
            const __int128 stamp = __int128(index.ptsOf(0)) + ticks;
            // The last frame is shown for one frame's duration at the nominal rate.
            const int64_t last = index.frameCount() - 1;
            const __int128 end = __int128(index.ptsOf(last)) +
                                 __int128(info_.timeBase.den) * info_.frameRate.den /
                                     (__int128(info_.timeBase.num) * info_.frameRate.num);
            // With a time base of 1/90000 and 25 frames a second, a last stamp of 86400 gives an
            // end of 90000; from there on the answer is the frame count, one past the last frame.
            if (stamp >= end) return index.frameCount();
            return std::max<int64_t>(index.frameShownAt(int64_t(stamp)), 0);
        }
    }
    // For sequences and for videos without exact stamps. The division rounds down: 3/2 s at
    // 30000/1001 gives 90000 / 2002, so frame 44. The 128-bit products keep large times from
    // overflowing, and the result is capped at INT64_MAX.
    const __int128 frames = __int128(num) * info_.frameRate.num / (__int128(den) * info_.frameRate.den);
    return frames >= __int128(INT64_MAX) ? INT64_MAX : int64_t(frames);
}

// For a video, the target is reached in one of four ways: reopening for frame 0, decoding from the
// start when stamps are not exact, marking the end, or a keyframe seek followed by decoding
// forward to the wanted stamp.
void MediaReader::seekToFrame(int64_t target) {
    target = std::max<int64_t>(target, 0);
    pendingPicture_ = false;
    lastSeekDirect_ = true;
    if (info_.isSequence) {
        // One picture a file: the frame's photo is opened at once.
        checkStamps_ = false;
        index_ = std::min<int64_t>(target, int64_t(files_.size()));
        decoder_.reset();
        if (index_ < int64_t(files_.size())) openFile(size_t(index_));
        else nextFile_ = files_.size();
        return;
    }
    const FrameIndex& index = frameIndex();
    if (target == 0) {
        decodeFromStart(0, "");
        return;
    }
    if (!index.exact()) return decodeFromStart(target, index.reason());
    if (target >= index.frameCount()) {
        // The end, as reading on would find it.
        decoder_->done = true;
        checkStamps_ = false;
        index_ = index.frameCount();
        return;
    }
    AVFormatContext* format = decoder_->format;
    if (av_seek_frame(format, decoder_->stream, index.seekStampFor(target), AVSEEK_FLAG_BACKWARD) < 0)
        return decodeFromStart(target, "the container does not seek to the keyframe");
    // The codec still holds pictures from the old position and may be draining; flushing drops
    // them and lets it take packets again. The two flags below must be reset with it, or next
    // would report the end at once.
    avcodec_flush_buffers(decoder_->codec);
    decoder_->flushing = false;
    decoder_->done = false;
    const int64_t wanted = index.ptsOf(target);
    checkStamps_ = false;
    // Calls the decoder directly, not nextDecoded, because index_ still names the old position
    // while the frames before the target go by.
    while (decoder_->next(files_[0])) {
        if (interrupt_ && interrupt_()) throw Error("interrupted");
        const int64_t pts = decoder_->frame->pts;
        if (pts != AV_NOPTS_VALUE && pts < wanted) {
            // Frames before the one wanted, and the leading frames of an open GOP, which
            // refer to pictures before the keyframe: decoded only to be dropped.
            av_frame_unref(decoder_->frame);
            continue;
        }
        // A picture without a stamp, or one past the target, means the wanted frame cannot be
        // picked out from here, so the clip is decoded from the start.
        if (pts != wanted) break;
        index_ = target;
        pendingPicture_ = true;
        checkStamps_ = true;
        return;
    }
    av_frame_unref(decoder_->frame);
    decodeFromStart(target, "the container's seek landed past the frame");
}

// The target is taken by value because nextDecoded passes index_, which is reset here before skip
// counts up to the target again. With checkStamps_ off, frames are then placed by counting alone.
// Frame 0 counts as a direct seek, as nothing has to be decoded to reach it.
void MediaReader::decodeFromStart(int64_t target, const std::string& why) {
    if (target > 0 && verbose_)
        std::fprintf(stderr, "zelquin: %s cannot be entered at a frame exactly (%s): decoding from the start\n",
                     path_.c_str(), why.c_str());
    lastSeekDirect_ = target == 0;
    pendingPicture_ = false;
    checkStamps_ = false;
    index_ = 0;
    openFile(0);
    skip(target);
}

// Videos go through the same two steps a read-ahead uses, so both ways give the same frames.
// Photos are converted straight from the decoder's frame, with index_ as their pts; `picture` and
// `changed` are reset because the caller may hand in a used Frame.
bool MediaReader::read(Frame& frame) {
    if (!info_.isSequence) {
        DecodedPicture picture;
        if (!readPicture(picture)) return false;
        toBgrx_.setFastYuv(true);
        convertPicture(picture, frame, toBgrx_);
        return true;
    }
    if (!nextDecoded()) return false;
    convert(frame);
    frame.pts = index_;
    frame.source = files_[nextFile_ - 1];
    frame.picture = nullptr;
    frame.changed = {};
    av_frame_unref(decoder_->frame);
    ++index_;
    return true;
}

bool MediaReader::readPicture(DecodedPicture& picture) {
    if (!nextDecoded()) return false;
    AVFrame* decoded = decoder_->frame;
    // The check comes before index_ moves, so the error names this frame.
    checkFrameSize(decoded->width, decoded->height, index_, files_[nextFile_ - 1]);
    picture.pts = decoded->best_effort_timestamp;  // AV_NOPTS_VALUE is repaired by the writer
    // The decoder's frame is released right after, so the shared picture has to keep the samples
    // alive by itself.
    picture.picture = sharePicture(*decoded);
    av_frame_unref(decoded);
    ++index_;
    return true;
}

// Touches no decoder state, so it can run beside readPicture on another thread. It does read deep_
// and keepPictures_ without a lock, so those are to be set before reading ahead.
void MediaReader::convertPicture(const DecodedPicture& picture, Frame& frame, ToBgrx& converter) const {
    converter.convert(*picture.picture, frame, files_.front(), deep_);
    frame.pts = picture.pts;
    frame.picture = keepPictures_ ? picture.picture : nullptr;
    frame.changed = {};
}

void MediaReader::setUpConverter(ToBgrx& converter) const {
    converter.setThreads(conversionThreads_);
    // Every frame of a video is converted: it takes the fast conversion of planar YUV.
    converter.setFastYuv(true);
}

void MediaReader::convert(Frame& out) {
    AVFrame* in = decoder_->frame;
    const std::string& file = files_[nextFile_ - 1];
    checkFrameSize(in->width, in->height, index_, file);
    // Photos take libswscale's accurate conversion (video frames go through convertPicture).
    toBgrx_.setFastYuv(false);
    toBgrx_.convert(*in, out, file, deep_);
}

void MediaReader::checkFrameSize(int32_t width, int32_t height, int64_t index, const std::string& file) const {
    if (width != info_.width || height != info_.height) {
        throw Error("frame " + std::to_string(index) + " (" + file + ") is " + std::to_string(width) + "x" +
                    std::to_string(height) + ", but the clip is " + std::to_string(info_.width) + "x" +
                    std::to_string(info_.height));
    }
}

void MediaReader::reportDamage(const std::string& file, const std::string& damage) const {
    // Callers report before the picture is handed on, so in strict mode a damaged photo never
    // reaches the output.
    if (strict_) throw Error(file + " is damaged (its decoder says: " + damage + "); --strict stops on it");
    std::fprintf(stderr, "zelquin: warning: %s looks damaged (its decoder says: %s): the part it lacks is made up; "
                 "--strict stops on such photos\n", file.c_str(), damage.c_str());
}

// The decoder count is read in openFile, so a decoder already open keeps its old count until the
// next file or reopening; the conversion count reaches toBgrx_ at once.
void MediaReader::setThreads(int decoderThreads, int conversionThreads) {
    decoderThreads_ = decoderThreads;
    conversionThreads_ = conversionThreads;
    toBgrx_.setThreads(conversionThreads);
}

// Uses a Decoder of its own and only reads the reader's members, leaving index_ and decoder_
// alone. Existing entries of `frames` are reused for their buffers, and the list is cut to the
// pictures really found.
void MediaReader::decodePhoto(size_t file, std::vector<Frame>& frames, ToBgrx& converter) const {
    const std::string& path = files_.at(file);
    Decoder decoder;
    decoder.open(path, true, 1, interrupt_);
    size_t count = 0;
    std::string damage;
    while (decoder.next(path, &damage)) {
        if (!damage.empty()) reportDamage(path, damage);
        if (interrupt_ && interrupt_()) throw Error("interrupted");
        if (frames.size() <= count) frames.emplace_back();
        Frame& frame = frames[count++];
        AVFrame* in = decoder.frame;
        if (in->width != info_.width || in->height != info_.height) {
            // Reported in order by the caller, which knows the frame's number.
            frame.width = in->width;
            frame.height = in->height;
            frame.pixels.clear();
            break;
        }
        converter.convert(*in, frame, path, deep_);
        frame.source = path;
        av_frame_unref(in);
    }
    frames.resize(count);
    if (count == 0) throw Error("cannot decode " + path + " (no picture in it)");
}

}  // namespace zelquin::cli
