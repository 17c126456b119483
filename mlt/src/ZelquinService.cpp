#include "ZelquinService.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "EnginePool.h"
#include "FilterSettings.h"
#include "FrameOptions.h"
#include "FrameRun.h"
#include "MatchedExposure.h"
#include "NeighbourFrames.h"
#include "Parameters.h"
#include "SceneChoice.h"
#include "SceneNeighbours.h"
#include "YuvPictures.h"

// The video filter: frame n of the clip repaired from frames n - gap and n + gap of the
// same clip, clamped to the clip's first and last frame as the host clamps its frame
// requests, or from the neighbours the scene-aware choice picks (max_marked), brought to the
// frame's exposure first with match_exposure, grown to whole objects with whole. MLT calls
// `process` on the thread that reads frames, in order, and `getImage` on its render threads,
// several at once with real_time = -N. The settings of a frame are read in `process`
// (animated ones at the frame's position) and travel with the frame.
namespace zelquin::mlt {

namespace {

// What a frame's render needs, decided when the frame was read.
struct FrameRequest {
    FilterSettings settings;
    int64_t position = 0;  // the frame's position in the clip
    int64_t gap = 1;
    std::optional<double> maxMarked;  // the scene-aware choice's percentage, when on
    bool matchExposure = false;
    bool whole = false;
    std::shared_ptr<NeighbourFrames> neighbours;  // null when the clip cannot be read again
    // How many steps the frame's picture had when it reached this filter (the clip's decode,
    // its normalisers, the filters before this one): the copy's frame of the same position
    // has as many when nothing but the clip and its normalisers comes before.
    int steps = 0;
};

// One filter instance.
struct Instance {
    EnginePool engines;
    SceneNeighbours scene;  // max_marked's facts
    std::mutex readMutex;  // `process` of two consumers on one instance (an editor's monitors)
    std::shared_ptr<NeighbourFrames> neighbours;
    std::string neighboursProblem;             // why there are none, logged once
    std::map<std::string, std::string> logged;  // the last problem line of each parameter
};

Instance* instanceOf(mlt_filter filter) { return static_cast<Instance*>(filter->child); }

std::string requestKey(mlt_filter filter) {
    const char* id = mlt_properties_get(MLT_FILTER_PROPERTIES(filter), "_unique_id");
    return std::string("zelquin.request.") + (id != nullptr ? id : "0");
}

// One log line per parameter whenever its problem changes (not once per frame).
void report(mlt_filter filter, Instance& instance, const char* name, const std::string& problem) {
    std::string& last = instance.logged[name];
    if (problem == last) return;
    last = problem;
    if (!problem.empty()) mlt_log_warning(MLT_FILTER_SERVICE(filter), "%s: %s\n", name, problem.c_str());
}

// Whether a property holds keyframes (Kdenlive writes "00:00:00.000=6.5", melt "0=6.5;50=7").
bool isAnimated(const char* text) { return std::string_view(text).find('=') != std::string_view::npos; }

// A setting at the frame's position: keyframes interpolated by MLT (in double precision,
// narrowed as the dialog narrows), a plain value read as the dialog reads its text.
float readSetting(mlt_filter filter, Instance& instance, mlt_frame frame, const char* name, float fallback) {
    mlt_properties properties = MLT_FILTER_PROPERTIES(filter);
    const char* text = mlt_properties_get(properties, name);
    if (text == nullptr) return fallback;
    if (isAnimated(text))
        return static_cast<float>(mlt_properties_anim_get_double(properties, name, mlt_filter_get_position(filter, frame),
                                                                 mlt_filter_get_length2(filter, frame)));
    const ReadNumber read = readNumber(text, fallback);
    report(filter, instance, name, read.problem);
    return read.value;
}

FrameRequest readRequest(mlt_filter filter, Instance& instance, mlt_frame frame) {
    mlt_properties properties = MLT_FILTER_PROPERTIES(filter);
    FrameRequest request;
    FilterSettings& s = request.settings;
    s.threshold = readSetting(filter, instance, frame, kThreshold, s.threshold);
    s.searchRadius = readSetting(filter, instance, frame, kSearchRadius, s.searchRadius);
    s.paddingRadius = readSetting(filter, instance, frame, kPaddingRadius, s.paddingRadius);
    s.blendRadius = readSetting(filter, instance, frame, kBlendRadius, s.blendRadius);
    const ReadView view = readView(mlt_properties_get(properties, kView));
    report(filter, instance, kView, view.problem);
    s.debugMode = view.debugMode;

    // Beyond the plug-in.
    const ReadWhole gap = readWhole(mlt_properties_get(properties, kGap), 1, 1, kMaxGap);
    report(filter, instance, kGap, gap.problem);
    request.gap = gap.value;
    const ReadPercent maxMarked = readMaxMarked(mlt_properties_get(properties, kMaxMarked));
    report(filter, instance, kMaxMarked, maxMarked.problem);
    if (maxMarked.on) request.maxMarked = maxMarked.percent;
    const ReadSwitch matchExposure = readSwitch(mlt_properties_get(properties, kMatchExposure));
    report(filter, instance, kMatchExposure, matchExposure.problem);
    request.matchExposure = matchExposure.on;
    const ReadSwitch whole = readSwitch(mlt_properties_get(properties, kWhole));
    report(filter, instance, kWhole, whole.problem);
    request.whole = whole.on;
    return request;
}

// The producer whose frames this filter sees: a cut's parent, the clip itself.
mlt_producer clipOf(mlt_frame frame) {
    mlt_producer producer = mlt_frame_get_original_producer(frame);
    return producer != nullptr ? mlt_producer_cut_parent(producer) : nullptr;
}

// The instance's private copy of the frame's clip, made when the filter first sees the clip.
std::shared_ptr<NeighbourFrames> neighboursOf(mlt_filter filter, Instance& instance, mlt_frame frame) {
    mlt_producer clip = clipOf(frame);
    if (clip == nullptr) return nullptr;
    if (instance.neighbours && instance.neighbours->madeFrom(clip)) return instance.neighbours;
    std::string why;
    instance.neighbours = NeighbourFrames::open(mlt_service_profile(MLT_FILTER_SERVICE(filter)), clip, &why);
    if (!instance.neighbours && why != instance.neighboursProblem) {
        mlt_log_error(MLT_FILTER_SERVICE(filter), "frames pass through unchanged: %s\n", why.c_str());
        instance.neighboursProblem = why;
    }
    return instance.neighbours;
}

void deleteRequest(void* request) { delete static_cast<FrameRequest*>(request); }

int getImage(mlt_frame frame, uint8_t** image, mlt_image_format* format, int* width, int* height, int writable);

mlt_frame process(mlt_filter filter, mlt_frame frame) {
    Instance& instance = *instanceOf(filter);
    auto request = std::make_unique<FrameRequest>();
    {
        std::lock_guard<std::mutex> lock(instance.readMutex);
        *request = readRequest(filter, instance, frame);
        request->neighbours = neighboursOf(filter, instance, frame);
    }
    request->steps = mlt_deque_count(frame->stack_image);
    request->position = mlt_frame_original_position(frame);
    mlt_properties_set_data(MLT_FRAME_PROPERTIES(frame), requestKey(filter).c_str(), request.release(), 0,
                            deleteRequest, nullptr);
    mlt_frame_push_service(frame, filter);
    mlt_frame_push_get_image(frame, getImage);
    return frame;
}

// The pictures the cache keeps: the neighbours of a few frames in flight at once (four
// render threads with the gap of 1: frames k to k + 3 need k - 1 to k + 4). A 4K picture is
// 33 MB, so the window stays this small; a frame outside it is decoded again. The
// scene-aware choice reads the frames its facts are decided from, up to choiceReach ahead:
// the window the tool holds (5 * gap + 17 frames) and the frames in flight.
size_t cacheCapacity(const FrameRequest& request) {
    const int64_t gap = request.gap;
    if (!request.maxMarked) return size_t(2 * gap + 6);
    return size_t(choiceSpan(gap).before + 1 + choiceReach(gap).after + 4);
}

// The positions of frame n's neighbours, or nothing where the scene-aware choice keeps the
// frame unchanged.
std::optional<Neighbours> neighbourPositions(Instance& instance, const FrameRequest& request, int width, int height,
                                             mlt_image_format format, mlt_frame frame) {
    const int64_t n = request.position;
    if (request.maxMarked) {
        const SceneRequest scene{request.settings, request.gap, *request.maxMarked, request.matchExposure};
        const Neighbours chosen = instance.scene.choose(scene, request.neighbours, n, width, height, format, frame,
                                                        cacheCapacity(request));
        if (chosen.keep) return std::nullopt;
        return chosen;
    }
    const int64_t last = request.neighbours->lastPosition();
    return Neighbours{std::clamp<int64_t>(n - request.gap, 0, last), std::clamp<int64_t>(n + request.gap, 0, last), false};
}

// The properties that the decode of a picture sets on its frame (the colour tags a consumer
// converts by, the scan): the frame whose picture is taken from the copy gets them as its
// own decode would have set them.
void copyDecodeTags(mlt_frame from, mlt_frame to) {
    mlt_properties source = MLT_FRAME_PROPERTIES(from);
    mlt_properties target = MLT_FRAME_PROPERTIES(to);
    for (const char* name : {"colorspace", "color_trc", "color_primaries", "full_range", "progressive",
                             "top_field_first", "aspect_ratio"}) {
        const char* value = mlt_properties_get(source, name);
        if (value != nullptr) mlt_properties_set(target, name, value);
    }
}

// The format the frame is repaired in: the YUV format the consumer asks for, where the clip
// decodes to YUV (its picture then reaches the consumer without a conversion to RGB and back,
// and the pixels the repair leaves keep the decoder's bytes); else rgba.
mlt_image_format workingFormat(const FrameRequest& request, mlt_image_format asked, int width, int height) {
    const bool yuv = isYuvFormat(asked) && request.neighbours->yuvSource() && width >= 2 && height >= 2;
    return yuv ? asked : mlt_image_rgba;
}

// The frame's picture, its pixels as the engine reads them before the repair, and the
// picture they came from when the copy's cache gave it.
struct Current {
    uint8_t* image = nullptr;
    mlt_image_format format = mlt_image_none;
    const uint8_t* original = nullptr;  // 32-bit pixels: `image` itself (rgba), or its conversion
    std::shared_ptr<const Picture> picture;
};

// The frame's own picture from the copy's cache, in a buffer of the frame's own that the
// repair writes, so that each frame of the clip is decoded once; false where the copy cannot
// give it at the size asked for, or where a filter before this one works on the frame (its
// picture has more steps than the copy's), and the frame's own decode gives it.
bool takeFromCopy(mlt_frame frame, const FrameRequest& request, mlt_image_format working, int width, int height,
                  Current& current) {
    if (width <= 0 || height <= 0) return false;
    std::string why;
    auto picture =
        request.neighbours->fetch(request.position, width, height, working, frame, cacheCapacity(request), &why);
    if (!picture || picture->steps != request.steps) return false;
    const int size = int(picture->imageBytes());
    auto* own = static_cast<uint8_t*>(mlt_pool_alloc(size));
    if (own == nullptr) return false;
    std::memcpy(own, picture->image, picture->imageBytes());
    mlt_frame_set_image(frame, own, size, mlt_pool_release);
    copyDecodeTags(picture->frame, frame);
    // The steps below this one on the frame's stack (the clip's decode and the normalisers)
    // are not run: a later request of the frame's picture gets this one.
    while (mlt_deque_count(frame->stack_image) > 0) mlt_frame_pop_service(frame);
    current.image = own;
    current.format = picture->format;
    current.picture = std::move(picture);
    return true;
}

// The frame's picture as the filters before this one give it, in the working format (or in
// rgba, where they give that for a YUV one); false (the frame passes as it comes) where it
// comes in another format.
bool takeOwn(mlt_frame frame, const FrameRequest& request, mlt_service service, mlt_image_format working,
             int* width, int* height, Current& current, int* error) {
    mlt_log_debug(service, "zelquin: the clip decodes frame %lld\n", static_cast<long long>(request.position));
    current.format = working;
    *error = mlt_frame_get_image(frame, &current.image, &current.format, width, height, 1);
    if (*error != 0 || current.image == nullptr) return false;
    if (current.format != working && current.format != mlt_image_rgba) {
        mlt_log_warning(service, "frame %lld passes through unchanged: it comes as %s, not %s\n",
                        static_cast<long long>(request.position), mlt_image_format_name(current.format),
                        mlt_image_format_name(working));
        return false;
    }
    return true;
}

// The 32-bit pixels of the frame's picture before the repair.
const uint8_t* originalPixels(mlt_frame frame, const Current& current, int width, int height, RenderState& state) {
    if (current.format == mlt_image_rgba) return current.image;
    if (current.picture) return current.picture->pixels();
    state.original.resize(size_t(width) * size_t(height) * 4);
    yuvToBgrx(current.image, current.format, width, height, yuvMatrixOf(frame), state.original.data());
    return state.original.data();
}

// Repairs the frame's picture from its neighbours' (same size and format): rgba in place; a
// YUV picture through its pixels, of which the changed ones are written back.
void repair(mlt_frame frame, const FrameRequest& request, RenderState& state, const Current& current,
            const Picture& previous, const Picture& next, int width, int height) {
    const uint8_t* original = originalPixels(frame, current, width, height, state);
    const bool yuv = current.format != mlt_image_rgba;
    uint8_t* pixels = current.image;
    if (yuv) {
        state.repaired.assign(original, original + size_t(width) * size_t(height) * 4);
        pixels = state.repaired.data();
    }
    const uint8_t* before = previous.pixels();
    const uint8_t* after = next.pixels();
    if (request.matchExposure) {
        before = matchedNeighbour(original, before, width, height, state.matchedPrevious);
        after = &next == &previous ? before : matchedNeighbour(original, after, width, height, state.matchedNext);
    }
    FrameOptions options;
    WholeObjects whole;
    if (request.whole) options.whole = &whole;
    runFrame(state, request.settings, pixels, before, after, width, height, yuv ? PixelOrder::Bgrx : PixelOrder::Rgba,
             options);
    if (yuv)
        writeChangedPixels(original, pixels, current.image, current.format, width, height, yuvMatrixOf(frame));
}

int getImage(mlt_frame frame, uint8_t** image, mlt_image_format* format, int* width, int* height, int writable) {
    (void)writable;
    mlt_filter filter = static_cast<mlt_filter>(mlt_frame_pop_service(frame));
    mlt_service service = MLT_FILTER_SERVICE(filter);
    auto* request = static_cast<FrameRequest*>(
        mlt_properties_get_data(MLT_FRAME_PROPERTIES(frame), requestKey(filter).c_str(), nullptr));
    if (request == nullptr || !request->neighbours) {
        *format = mlt_image_rgba;
        return mlt_frame_get_image(frame, image, format, width, height, 1);
    }
    const mlt_image_format working = workingFormat(*request, *format, *width, *height);
    Current current;
    if (!takeFromCopy(frame, *request, working, *width, *height, current)) {
        int error = 0;
        const bool taken = takeOwn(frame, *request, service, working, width, height, current, &error);
        *image = current.image;
        *format = current.format;
        if (!taken) return error;
    }
    *image = current.image;
    *format = current.format;
    const int64_t n = request->position;
    mlt_log_debug(service, "zelquin: frame %lld repaired in %s\n", static_cast<long long>(n),
                  mlt_image_format_name(current.format));
    try {
        const std::optional<Neighbours> positions =
            neighbourPositions(*instanceOf(filter), *request, *width, *height, current.format, frame);
        if (!positions) return 0;  // flagged, or no usable frame of its scene: written unchanged
        NeighbourFrames& neighbours = *request->neighbours;
        const size_t capacity = cacheCapacity(*request);
        std::string why;
        auto previous = neighbours.fetch(positions->previous, *width, *height, current.format, frame, capacity, &why);
        auto next =
            previous ? neighbours.fetch(positions->next, *width, *height, current.format, frame, capacity, &why) : nullptr;
        if (!previous || !next) {
            mlt_log_warning(service, "frame %lld passes through unchanged: %s\n", static_cast<long long>(n), why.c_str());
            return 0;
        }
        auto state = instanceOf(filter)->engines.borrow();
        repair(frame, *request, *state, current, *previous, *next, *width, *height);
    } catch (const std::exception& failure) {
        mlt_log_error(service, "frame %lld passes through unchanged: %s\n", static_cast<long long>(n), failure.what());
    }
    return 0;
}

void close(mlt_filter filter) {
    delete instanceOf(filter);
    filter->child = nullptr;
    filter->close = nullptr;
    filter->parent.close = nullptr;
    mlt_service_close(&filter->parent);
}

}  // namespace

mlt_filter createZelquinFilter(mlt_profile, mlt_service_type, const char*, char*) {
    mlt_filter filter = mlt_filter_new();
    if (filter == nullptr) return nullptr;
    auto* instance = new (std::nothrow) Instance();
    if (instance == nullptr) {
        mlt_filter_close(filter);
        return nullptr;
    }
    filter->child = instance;
    filter->process = process;
    filter->close = close;
    mlt_properties properties = MLT_FILTER_PROPERTIES(filter);
    const FilterSettings defaults;
    mlt_properties_set_double(properties, kThreshold, defaults.threshold);
    mlt_properties_set_double(properties, kSearchRadius, defaults.searchRadius);
    mlt_properties_set_double(properties, kPaddingRadius, defaults.paddingRadius);
    mlt_properties_set_double(properties, kBlendRadius, defaults.blendRadius);
    mlt_properties_set(properties, kView, viewNames()[0].c_str());
    mlt_properties_set_int(properties, kGap, 1);
    mlt_properties_set_double(properties, kMaxMarked, kSceneChoiceOff);
    mlt_properties_set_int(properties, kMatchExposure, 0);
    mlt_properties_set_int(properties, kWhole, 0);
    return filter;
}

}  // namespace zelquin::mlt
