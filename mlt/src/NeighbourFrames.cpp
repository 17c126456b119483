#include "NeighbourFrames.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "YuvPictures.h"

namespace zelquin::mlt {

namespace {

// Properties of the clip's producer that are MLT's own bookkeeping, not the clip's settings,
// and its in and out points: the copy spans the whole media, so that positions are the
// media's frame numbers and the neighbours of a cut's first and last frames lie beyond it.
bool isBookkeeping(const char* name) {
    for (const char* own : {"mlt_type", "mlt_service", "resource", "in", "out"})
        if (std::strcmp(name, own) == 0) return true;
    return name[0] == '_';
}

// The frame properties through which a consumer asks for its picture (scaling, deinterlacing,
// colour): a neighbour is asked for as the frame being rendered is.
bool isRenderRequest(const char* name) {
    return std::strncmp(name, "consumer.", 9) == 0 || std::strcmp(name, "consumer_deinterlace") == 0 ||
           std::strcmp(name, "deinterlace_method") == 0 || std::strcmp(name, "rescale.interp") == 0;
}

void copyStrings(mlt_properties from, mlt_properties to, bool (*wanted)(const char*)) {
    const int count = mlt_properties_count(from);
    for (int i = 0; i < count; ++i) {
        const char* name = mlt_properties_get_name(from, i);
        const char* value = mlt_properties_get_value(from, i);
        if (name != nullptr && value != nullptr && wanted(name)) mlt_properties_set(to, name, value);
    }
}

// Copies of the normalisers MLT's loader attached to `clip` onto `producer`, in their order.
void copyNormalisers(mlt_profile profile, mlt_producer clip, mlt_producer producer) {
    const int count = mlt_service_filter_count(MLT_PRODUCER_SERVICE(clip));
    for (int i = 0; i < count; ++i) {
        mlt_filter normaliser = mlt_service_filter(MLT_PRODUCER_SERVICE(clip), i);
        mlt_properties properties = normaliser != nullptr ? MLT_FILTER_PROPERTIES(normaliser) : nullptr;
        if (properties == nullptr || mlt_properties_get_int(properties, "_loader") == 0) continue;
        const char* service = mlt_properties_get(properties, "mlt_service");
        mlt_filter copy = service != nullptr ? mlt_factory_filter(profile, service, nullptr) : nullptr;
        if (copy == nullptr) continue;
        copyStrings(properties, MLT_FILTER_PROPERTIES(copy), [](const char* name) { return !isBookkeeping(name); });
        mlt_properties_set_int(MLT_FILTER_PROPERTIES(copy), "_loader", 1);
        mlt_producer_attach(producer, copy);
        mlt_filter_close(copy);  // the producer holds it
    }
}

// Whether the producer's video is YUV as FFmpeg decodes it (MLT's avformat names the decoded
// pixel format of each stream).
bool decodesYuv(mlt_producer producer) {
    mlt_properties properties = MLT_PRODUCER_PROPERTIES(producer);
    const int stream = mlt_properties_get_int(properties, "video_index");
    const std::string name = "meta.media." + std::to_string(stream) + ".codec.pix_fmt";
    const char* format = mlt_properties_get(properties, name.c_str());
    if (format == nullptr) return false;
    return std::strncmp(format, "yuv", 3) == 0 || std::strncmp(format, "nv12", 4) == 0;
}

}  // namespace

size_t Picture::imageBytes() const {
    return format == mlt_image_rgba ? size_t(width) * size_t(height) * 4 : yuvPictureBytes(format, width, height);
}

Picture::~Picture() {
    if (bgrx_ != nullptr) mlt_pool_release(bgrx_);
    mlt_frame_close(frame);
}

const uint8_t* Picture::pixels() const {
    if (format == mlt_image_rgba) return image;
    std::call_once(converted_, [this] {
        auto* pixels = static_cast<uint8_t*>(mlt_pool_alloc(width * height * 4));
        if (pixels == nullptr) throw std::bad_alloc();
        yuvToBgrx(image, format, width, height, yuvMatrixOf(frame), pixels);
        bgrx_ = pixels;
    });
    return bgrx_;
}

std::shared_ptr<NeighbourFrames> NeighbourFrames::open(mlt_profile profile, mlt_producer clip, std::string* why) {
    mlt_properties clipProperties = MLT_PRODUCER_PROPERTIES(clip);
    const char* service = mlt_properties_get(clipProperties, "mlt_service");
    const char* resource = mlt_properties_get(clipProperties, "resource");
    if (service == nullptr || resource == nullptr) {
        *why = "the clip's producer names no service and resource";
        return nullptr;
    }
    // A producer that opens its file lazily (Kdenlive's and Shotcut's avformat-novalidate)
    // knows no length of its own until then (MLT gives it INT_MAX): the copy is the
    // validating avformat, which decodes the same frames and reads the media's length.
    const bool lazy = std::strcmp(service, "avformat-novalidate") == 0;
    mlt_producer producer = mlt_factory_producer(profile, lazy ? "avformat" : service, resource);
    if (producer == nullptr) {
        *why = std::string("MLT cannot open '") + resource + "' with " + service + " a second time";
        return nullptr;
    }
    const int64_t ownLength = mlt_producer_get_length(producer);
    copyStrings(clipProperties, MLT_PRODUCER_PROPERTIES(producer), [](const char* name) { return !isBookkeeping(name); });
    copyNormalisers(profile, clip, producer);
    // The media's length as the clip knows it, else as the copy read it: the scene-aware
    // choice decides the clip's ends by it (past the end, a producer repeats its last frame).
    int64_t length = mlt_properties_get_int64(clipProperties, "length");
    if (length <= 0) length = mlt_producer_get_length(clip);
    if ((length <= 0 || length >= INT_MAX) && ownLength > 0 && ownLength < INT_MAX) length = ownLength;
    const int64_t last = length > 0 ? length - 1 : 0;
    mlt_producer_set_in_and_out(producer, 0, mlt_position(last));
    return std::shared_ptr<NeighbourFrames>(new NeighbourFrames(producer, clip, last, decodesYuv(producer)));
}

NeighbourFrames::NeighbourFrames(mlt_producer producer, mlt_producer clip, int64_t last, bool yuvSource)
    : producer_(producer), clip_(clip), last_(last), yuvSource_(yuvSource) {}

NeighbourFrames::~NeighbourFrames() {
    {
        const std::lock_guard<std::mutex> lock(aheadMutex_);
        quit_ = true;
    }
    aheadPosted_.notify_one();
    if (reader_.joinable()) reader_.join();
    cache_.clear();
    mlt_producer_close(producer_);
}

std::shared_ptr<const Picture> NeighbourFrames::cached(int64_t position, const Shape& shape) {
    std::lock_guard<std::mutex> lock(cacheMutex_);
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        const Picture& picture = **it;
        if (picture.position != position || picture.width != shape.width || picture.height != shape.height ||
            picture.format != shape.format)
            continue;
        cache_.splice(cache_.begin(), cache_, it);
        return cache_.front();
    }
    return nullptr;
}

void NeighbourFrames::keep(const std::shared_ptr<const Picture>& picture, size_t capacity) {
    std::lock_guard<std::mutex> lock(cacheMutex_);
    cache_.push_front(picture);
    while (cache_.size() > capacity) cache_.pop_back();
}

std::shared_ptr<const Picture> NeighbourFrames::fetch(int64_t position, int width, int height,
                                                      mlt_image_format format, mlt_frame like, size_t capacity,
                                                      std::string* why) {
    const Shape shape{width, height, format};
    RenderRequest request;
    const int count = mlt_properties_count(MLT_FRAME_PROPERTIES(like));
    for (int i = 0; i < count; ++i) {
        const char* name = mlt_properties_get_name(MLT_FRAME_PROPERTIES(like), i);
        const char* value = mlt_properties_get_value(MLT_FRAME_PROPERTIES(like), i);
        if (name != nullptr && value != nullptr && isRenderRequest(name)) request.emplace_back(name, value);
    }
    auto picture = cached(position, shape);
    if (!picture) {
        std::lock_guard<std::mutex> decoding(decodeMutex_);
        // Another render thread (or the reading one) may have decoded it while this one waited.
        picture = cached(position, shape);
        if (!picture) picture = decodeForwards(position, shape, request, capacity, why);
    }
    if (picture) readAheadOf(position, shape, std::move(request), capacity);
    return picture;
}

void NeighbourFrames::readAheadOf(int64_t position, const Shape& shape, RenderRequest request, size_t capacity) {
    {
        const std::lock_guard<std::mutex> lock(aheadMutex_);
        if (quit_) return;
        // Only as far as the cache keeps the frames of a render window beside them.
        const int64_t until = std::min(last_, position + kReadAhead);
        if (until <= position || size_t(kReadAhead) + 6 > capacity) return;
        if (ahead_.until >= 0 && ahead_.after <= position && ahead_.until >= until) return;  // posted already
        ahead_ = ReadAhead{position, until, shape, std::move(request), capacity};
        if (!reader_.joinable()) reader_ = std::thread([this] { readerLoop(); });
    }
    aheadPosted_.notify_one();
}

void NeighbourFrames::readerLoop() {
    for (;;) {
        ReadAhead job;
        {
            std::unique_lock<std::mutex> lock(aheadMutex_);
            aheadPosted_.wait(lock, [this] { return quit_ || ahead_.until >= 0; });
            if (quit_) return;
            job = std::move(ahead_);
            ahead_ = ReadAhead{};
        }
        try {
            readFrames(job);
        } catch (...) {
            // A frame the reading thread cannot read or convert is read by the render thread.
        }
    }
}

// The frames after job.after that are not in the cache, while the decoder is there (a
// seek elsewhere leaves them to the render threads).
void NeighbourFrames::readFrames(const ReadAhead& job) {
    for (int64_t position = job.after + 1; position <= job.until; ++position) {
        std::shared_ptr<const Picture> picture;
        {
            std::lock_guard<std::mutex> decoding(decodeMutex_);
            if (following_ != position && !cached(position, job.shape)) return;
            if (!cached(position, job.shape)) {
                std::string ignored;
                picture = decode(position, job.shape, job.request, &ignored);
                if (!picture) return;
                keep(picture, job.capacity);
            }
        }
        if (picture) picture->pixels();
        const std::lock_guard<std::mutex> lock(aheadMutex_);
        if (quit_) return;
    }
}

std::shared_ptr<const Picture> NeighbourFrames::decodeForwards(int64_t position, const Shape& shape,
                                                               const RenderRequest& request, size_t capacity,
                                                               std::string* why) {
    // The frames between the last one decoded and this one, when they fit in the cache
    // beside it: the decoder reads them on its way anyway.
    const int64_t ahead = position - following_;
    if (following_ >= 0 && ahead > 0 && size_t(ahead) + 2 <= capacity) {
        for (int64_t between = following_; between < position; ++between) {
            if (cached(between, shape)) continue;
            std::string ignored;
            if (auto picture = decode(between, shape, request, &ignored)) keep(picture, capacity);
        }
    }
    auto picture = decode(position, shape, request, why);
    if (picture) keep(picture, capacity);
    return picture;
}

std::shared_ptr<const Picture> NeighbourFrames::decode(int64_t position, const Shape& shape,
                                                       const RenderRequest& request, std::string* why) {
    const int width = shape.width, height = shape.height;
    mlt_log_debug(MLT_PRODUCER_SERVICE(producer_), "zelquin: decoding frame %lld\n",
                  static_cast<long long>(position));
    following_ = position + 1;
    mlt_producer_seek(producer_, mlt_position(position));
    mlt_frame frame = nullptr;
    if (mlt_service_get_frame(MLT_PRODUCER_SERVICE(producer_), &frame, 0) != 0 || frame == nullptr) {
        *why = "frame " + std::to_string(position) + " of the clip cannot be read";
        return nullptr;
    }
    const int steps = mlt_deque_count(frame->stack_image);
    for (const auto& [name, value] : request) mlt_properties_set(MLT_FRAME_PROPERTIES(frame), name.c_str(), value.c_str());
    mlt_image_format format = shape.format;
    int gotWidth = width, gotHeight = height;
    uint8_t* image = nullptr;
    const int error = mlt_frame_get_image(frame, &image, &format, &gotWidth, &gotHeight, 0);
    if (error != 0 || image == nullptr) {
        *why = "frame " + std::to_string(position) + " of the clip cannot be decoded";
    } else if (format != shape.format || gotWidth != width || gotHeight != height) {
        *why = "frame " + std::to_string(position) + " of the clip comes as " + std::to_string(gotWidth) + "x" +
               std::to_string(gotHeight) + " " + mlt_image_format_name(format) + ", not " + std::to_string(width) +
               "x" + std::to_string(height) + " " + mlt_image_format_name(shape.format);
    } else {
        return std::make_shared<const Picture>(frame, image, format, position, width, height, steps);
    }
    mlt_frame_close(frame);
    return nullptr;
}

}  // namespace zelquin::mlt
