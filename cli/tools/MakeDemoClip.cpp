// Makes the bundled demo clip from samples/storm-sky.jpg: a slow pan over the sky with a
// little sensor noise and a few small dark birds darting across, as a time-lapse shows them
// (far apart from one frame to the next). Deterministic: the same clip every run.
//
//   zelquin_make_demo_clip samples/storm-sky.jpg samples/storm-birds.mp4
//   zelquin_make_demo_clip SKY.jpg OUT.mp4 1920x1080 600    (other sizes and lengths, for
//                                                          measuring; the birds come back
//                                                          every 75 frames)

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

#include "input/MediaReader.h"
#include "support/FfmpegSupport.h"
#include "output/VideoWriter.h"

using namespace zelquin::cli;

namespace {

constexpr int kWidth = 960;  // the demo clip; birds are placed in its coordinates
constexpr int kHeight = 640;
constexpr int kFrames = 75;  // 3 seconds at 25 frames per second
constexpr int kFps = 25;

struct Bird {
    int firstFrame, lastFrame;
    float x, y;    // position at firstFrame
    float dx, dy;  // pixels per frame
    float rx, ry;  // half-sizes of the body
};

// Birds high in the sky, moving 14 to 30 pixels a frame.
const Bird kBirds[] = {
    {4, 40, -10, 120, 28, 1.5f, 5.0f, 2.0f},   {10, 48, 970, 60, -24, 2.0f, 4.0f, 1.8f},
    {22, 60, 100, -8, 16, 8.0f, 4.0f, 2.0f},   {30, 70, 980, 250, -30, -1.0f, 6.0f, 2.4f},
    {45, 74, 300, 330, 18, -6.0f, 4.0f, 1.8f}, {50, 74, -5, 200, 22, 0.5f, 3.0f, 1.6f},
};

uint64_t g_random = 0x9E3779B97F4A7C15ull;
int noise() {  // -2 .. 2
    g_random ^= g_random << 13;
    g_random ^= g_random >> 7;
    g_random ^= g_random << 17;
    return int(g_random % 5) - 2;
}

uint8_t clampByte(float v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

int main(int argc, char** argv) {
    int width = kWidth, height = kHeight, frames = kFrames;
    if ((argc != 3 && argc != 5) ||
        (argc == 5 && (std::sscanf(argv[3], "%dx%d", &width, &height) != 2 || std::sscanf(argv[4], "%d", &frames) != 1 ||
                       width < 64 || height < 64 || width > 8192 || height > 8192 || frames < 1))) {
        std::fprintf(stderr, "usage: zelquin_make_demo_clip SKY.jpg OUT.mp4 [WIDTHxHEIGHT FRAMES]\n");
        return 2;
    }
    try {
        setMediaLogVerbose(false);
        MediaReader reader(argv[1], {25, 1});
        Frame sky;
        if (!reader.read(sky)) throw Error("no picture in " + std::string(argv[1]));

        ClipInfo info;
        info.width = width;
        info.height = height;
        info.frameRate = {kFps, 1};
        info.timeBase = {1, kFps};
        EncoderOptions options;
        options.crf = 20;
        auto writer = openVideoWriter(argv[2], argv[2], info, options);

        // The view: 88 % of the photo's width, panning right and slightly down over the clip.
        const float scale = 0.88f * float(sky.width) / float(width);
        if (float(height) * scale + 0.04f * float(sky.height) + 2 >= float(sky.height))
            throw Error("the photo is too low for frames of this shape");
        const float birdScale = float(width) / float(kWidth);  // birds keep their place and size
        Frame frame;
        frame.resize(width, height);
        for (int n = 0; n < frames; ++n) {
            const float t = float(n % kFrames) / float(kFrames - 1);
            const float ox = t * 0.10f * float(sky.width);
            const float oy = 0.02f * float(sky.height) + t * 0.015f * float(sky.height);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const float sx = ox + float(x) * scale, sy = oy + float(y) * scale;
                    const int ix = int(sx), iy = int(sy);
                    const float fx = sx - float(ix), fy = sy - float(iy);
                    const uint8_t* p00 = sky.pixels.data() + iy * sky.pitch() + 4 * ix;
                    const uint8_t* p01 = p00 + 4;
                    const uint8_t* p10 = p00 + sky.pitch();
                    const uint8_t* p11 = p10 + 4;
                    uint8_t* out = frame.pixels.data() + y * frame.pitch() + 4 * x;
                    for (int c = 0; c < 3; ++c) {
                        const float top = float(p00[c]) + (float(p01[c]) - float(p00[c])) * fx;
                        const float bottom = float(p10[c]) + (float(p11[c]) - float(p10[c])) * fx;
                        out[c] = clampByte(top + (bottom - top) * fy + float(noise()));
                    }
                    out[3] = 0;
                }
            }
            for (const Bird& b : kBirds) {
                const int k = n % kFrames;
                if (k < b.firstFrame || k > b.lastFrame) continue;
                const float cx = (b.x + b.dx * float(k - b.firstFrame)) * birdScale;
                const float cy = (b.y + b.dy * float(k - b.firstFrame)) * birdScale;
                const float rx = b.rx * birdScale, ry = b.ry * birdScale;
                for (int y = int(cy - ry - 2); y <= int(cy + ry + 2); ++y) {
                    for (int x = int(cx - rx - 2); x <= int(cx + rx + 2); ++x) {
                        if (x < 0 || y < 0 || x >= width || y >= height) continue;
                        const float ex = (float(x) - cx) / rx, ey = (float(y) - cy) / ry;
                        // Coverage falls off over about one pixel at the edge of the body.
                        const float edge = (1.0f - std::sqrt(ex * ex + ey * ey)) * std::min(rx, ry) + 0.5f;
                        const float cover = edge <= 0 ? 0 : (edge >= 1 ? 1 : edge);
                        uint8_t* out = frame.pixels.data() + y * frame.pitch() + 4 * x;
                        const float ink[3] = {22, 18, 16};
                        for (int c = 0; c < 3; ++c) out[c] = clampByte(float(out[c]) + (ink[c] - float(out[c])) * cover);
                    }
                }
            }
            frame.pts = n;
            writer->write(frame);
        }
        writer->finish();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelquin_make_demo_clip: %s\n", e.what());
        return 1;
    }
}
