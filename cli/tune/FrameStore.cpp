#include "tune/FrameStore.h"

#include <algorithm>

#include "frames/ColourConversion.h"
#include "support/Signals.h"

namespace zelquin::cli {

namespace {

// Frames passed over without converting them when a video frame lies this far or more
// ahead of the reader: converting costs as much as decoding.
constexpr int64_t kConvertedLead = 4;
// Frames ahead of the reader from which a seek beats decoding forward (about a short GOP).
constexpr int64_t kSeekDistance = 24;

}  // namespace

DecodingFrameStore::DecodingFrameStore(const std::string& input, Rational sequenceFps, size_t cacheBytes,
                                       int decoderThreads, int conversionThreads)
    : reader_(std::make_unique<MediaReader>(input, sequenceFps)), conversionThreads_(conversionThreads),
      info_(reader_->info()) {
    reader_->setInterruptCheck(interruptRequested);
    reader_->setThreads(decoderThreads, conversionThreads);
    const size_t frameBytes = std::max<size_t>(size_t(info_.width) * size_t(info_.height) * 4, 1);
    maxFrames_ = std::max<size_t>(cacheBytes / frameBytes, 2);
    // The video's index says how many frames it holds, where its stamps can tell.
    knownCount_ = info_.isSequence ? int64_t(reader_->files().size()) : reader_->exactFrameCount();
}

std::shared_ptr<const Frame> DecodingFrameStore::cached(int64_t n) {
    std::lock_guard lock(cacheMutex_);
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        if (it->first != n) continue;
        cache_.splice(cache_.begin(), cache_, it);
        return it->second;
    }
    return nullptr;
}

void DecodingFrameStore::keep(int64_t n, std::shared_ptr<const Frame> frame) {
    std::lock_guard lock(cacheMutex_);
    cache_.emplace_front(n, std::move(frame));
    while (cache_.size() > maxFrames_) cache_.pop_back();
}

std::shared_ptr<const Frame> DecodingFrameStore::get(int64_t n, const std::atomic<bool>* cancel) {
    if (n < 0) return nullptr;
    const int64_t count = knownCount_.load();
    if (count >= 0 && n >= count) return nullptr;
    if (auto frame = cached(n)) return frame;
    std::lock_guard lock(decodeMutex_);
    if (auto frame = cached(n)) return frame;  // decoded by the request before this one
    if (!info_.isSequence) return decodeVideoFrame(n, cancel);
    // A photo is its own file: decoded alone, in any order.
    std::vector<Frame> pictures;
    ToBgrx converter;
    converter.setThreads(conversionThreads_);
    reader_->decodePhoto(size_t(n), pictures, converter);
    Frame& picture = pictures.front();
    reader_->checkFrameSize(picture.width, picture.height, n, reader_->files()[size_t(n)]);
    picture.pts = n;
    auto frame = std::make_shared<const Frame>(std::move(picture));
    keep(n, frame);
    return frame;
}

std::shared_ptr<const Frame> DecodingFrameStore::decodeVideoFrame(int64_t n, const std::atomic<bool>* cancel) {
    auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
    // Behind the reader, or far ahead of it: seek (a keyframe before, then decoding forward).
    // Near ahead, decoding on is cheaper than going back to a keyframe. The frames passed
    // on the way are kept when they are close: the neighbours of the frame come next.
    const int64_t start = std::max<int64_t>(n - kConvertedLead, 0);
    if (n < next_ || n - next_ > kSeekDistance) {
        if (cancelled()) throw Cancelled();
        reader_->seekToFrame(start);
        next_ = start;
    }
    while (next_ < start) {
        if (cancelled()) throw Cancelled();
        const int64_t step = std::min<int64_t>(start - next_, 8);
        const int64_t passed = reader_->skip(step);
        next_ += passed;
        if (passed < step) {
            knownCount_ = next_;
            return nullptr;
        }
    }
    std::shared_ptr<const Frame> found;
    while (next_ <= n) {
        if (cancelled()) throw Cancelled();
        auto frame = std::make_shared<Frame>();
        if (!reader_->read(*frame)) {
            knownCount_ = next_;
            return nullptr;
        }
        keep(next_, frame);
        if (next_ == n) found = frame;
        ++next_;
    }
    return found;
}

}  // namespace zelquin::cli
