/*
 * Builds a libavfilter graph of buffer, tmedian and buffersink, pushes frames through it and
 * divides the outputs by the time taken. The sources become planar frames before the graph exists,
 * and are then pushed in rotation with the sink drained after every push. Two pushes come before
 * the clock starts, and outputs received by then are subtracted.
 */
#include "PeerFilter.h"

#include <chrono>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

namespace zelquin::bench {

namespace {

void check(int result, const char* what) {
    if (result < 0) throw std::runtime_error(std::string("libavfilter: ") + what);
}

AVFrame* planarCopy(const std::vector<uint8_t>& bgrx, int32_t width, int32_t height) {
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_GBRP;
    frame->width = width;
    frame->height = height;
    check(av_frame_get_buffer(frame, 0), "frame buffer");
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* src = bgrx.data() + size_t(y) * width * 4;
        // GBRP keeps its planes in the order green, blue, red, so data[0] takes the second byte of
        // each BGRX pixel. Rows step by linesize, which alignment can make larger than the width.
        uint8_t* g = frame->data[0] + y * frame->linesize[0];
        uint8_t* b = frame->data[1] + y * frame->linesize[1];
        uint8_t* r = frame->data[2] + y * frame->linesize[2];
        for (int32_t x = 0; x < width; ++x) {
            b[x] = src[4 * x];
            g[x] = src[4 * x + 1];
            r[x] = src[4 * x + 2];
        }
    }
    return frame;
}

}  // namespace

double tmedianFramesPerSecond(const std::vector<const std::vector<uint8_t>*>& bgrxFrames,
                              int32_t width, int32_t height, int threads, int frames) {
    std::vector<AVFrame*> sources;
    for (const std::vector<uint8_t>* f : bgrxFrames) sources.push_back(planarCopy(*f, width, height));

    AVFilterGraph* graph = avfilter_graph_alloc();
    // libavfilter wants the thread count set before any filter is added to the graph.
    graph->nb_threads = threads;
    AVFilterContext *source = nullptr, *median = nullptr, *sink = nullptr;
    const std::string args = "video_size=" + std::to_string(width) + "x" + std::to_string(height) +
                             ":pix_fmt=" + std::to_string(int(AV_PIX_FMT_GBRP)) + ":time_base=1/25";
    check(avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr, graph),
          "buffer");
    check(avfilter_graph_create_filter(&median, avfilter_get_by_name("tmedian"), "median", "radius=1", nullptr, graph),
          "tmedian");
    check(avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph),
          "buffersink");
    check(avfilter_link(source, 0, median, 0), "link");
    check(avfilter_link(median, 0, sink, 0), "link");
    check(avfilter_graph_config(graph, nullptr), "config");

    AVFrame* out = av_frame_alloc();
    int received = 0;
    auto push = [&](int n) {
        // The clone shares the source's buffer, so no pixels are copied and each push can carry
        // its own pts. The index wraps: with three sources, push(4) takes sources[1]. An empty
        // source list would make the remainder divide by zero.
        AVFrame* in = av_frame_clone(sources[size_t(n) % sources.size()]);
        in->pts = n;
        // KEEP_REF leaves this reference with the caller, which is why it is freed right after.
        check(av_buffersrc_add_frame_flags(source, in, AV_BUFFERSRC_FLAG_KEEP_REF), "push");
        av_frame_free(&in);
        while (av_buffersink_get_frame(sink, out) >= 0) {
            ++received;
            av_frame_unref(out);
        }
    };
    push(0);
    push(1);  // fills the filter's window; the first output comes with the next frame
    const int warm = received;
    const auto start = std::chrono::steady_clock::now();
    // Counting on from 2 keeps pts rising after the warm-up: frames = 10 pushes 2 to 11.
    for (int n = 2; n < frames + 2; ++n) push(n);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int produced = received - warm;

    av_frame_free(&out);
    avfilter_graph_free(&graph);
    for (AVFrame*& f : sources) av_frame_free(&f);
    return produced / seconds;
}

}  // namespace zelquin::bench
