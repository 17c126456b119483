/*
 * Turns a JPEG photo into repeatable three-frame test footage for the benchmarks. The decoded RGB
 * photo is sampled at slightly different offsets for the previous, current and next frame, then
 * noise and one shared flock of birds are added. The two worst-case makers take a finished triple
 * by value, overwrite pixel bytes and keep its size and pitch. Random generators start from fixed
 * seeds, so a given photo and size give the same frames from run to run of one build.
 */
#include "BenchFrames.h"

#include <jpeglib.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>

namespace zelquin::bench {

namespace {

// mgr has to stay the first member: libjpeg hands back a pointer to it, and onJpegError casts that
// pointer to the whole struct to find jump.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// libjpeg expects error_exit not to return, and its default one ends the process. The jump goes
// back to the setjmp in loadJpeg, which turns the failure into an exception outside the C
// library's frames.
void onJpegError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

struct Bird {
    float x, y;    // position in the current frame
    float vx, vy;  // movement per frame, far beyond the search window
    float radius;
};

}  // namespace

Photo loadJpeg(const std::string& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) throw std::runtime_error("cannot open " + path);

    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = onJpegError;
    Photo photo;
    // Has to be set before the first libjpeg call that can fail. It yields 0 on the way in and 1
    // after a jump from onJpegError.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        throw std::runtime_error("cannot decode " + path);
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file.get());
    jpeg_read_header(&info, TRUE);
    // Goes between reading the header, which picks a default, and starting the decompression,
    // which uses it. The three bytes per pixel below depend on it.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    photo.width = static_cast<int32_t>(info.output_width);
    photo.height = static_cast<int32_t>(info.output_height);
    photo.rgb.resize(size_t(photo.width) * photo.height * 3);
    // The library advances output_scanline itself, so the row address is worked out anew from it
    // for each call.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = photo.rgb.data() + size_t(info.output_scanline) * photo.width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return photo;
}

FrameTriple makeFrameTriple(const Photo& sky, int32_t width, int32_t height) {
    FrameTriple t;
    t.width = width;
    t.height = height;
    t.pitch = ptrdiff_t(width) * 4;
    const size_t bytes = size_t(t.pitch) * height;

    // Scale so the photo covers the frame, leaving a margin for the drift.
    const float scale = std::max(float(width + 8) / sky.width, float(height) / sky.height);

    // One generator serves the flock and then the noise of the three frames, so an added or moved
    // draw changes everything after it.
    std::mt19937 random(20261222);
    std::vector<Bird> flock;
    std::uniform_real_distribution<float> across(0.1f, 0.9f), speed(25.0f, 45.0f),
        size(1.5f, 3.5f), sign(-1.0f, 1.0f);
    for (int i = 0; i < 24; ++i) {
        const float s = speed(random);
        const float angle = sign(random) * 0.6f;
        // Angles stay within 0.6 radians of horizontal, so birds fly rightwards by at least about
        // 20 pixels per frame (25 * cos 0.6).
        flock.push_back({across(random) * width, across(random) * height * 0.8f,
                         s * std::cos(angle), s * std::sin(angle), size(random)});
    }

    std::normal_distribution<float> noise(0.0f, 1.2f);
    auto render = [&](std::vector<uint8_t>& frame, int frameOffset) {
        frame.assign(bytes, 0);
        // The drift: the scene pans by a third of a pixel and brightens by half a level
        // per frame.
        const float panX = 4.0f + 0.33f * frameOffset;
        const float brighten = 0.5f * frameOffset;
        for (int32_t y = 0; y < height; ++y) {
            const float sy = std::min(y / scale, float(sky.height - 1));
            const int32_t y0 = int32_t(sy);
            const int32_t y1 = std::min(y0 + 1, sky.height - 1);
            const float fy = sy - y0;
            uint8_t* row = frame.data() + size_t(y) * t.pitch;
            for (int32_t x = 0; x < width; ++x) {
                // With a 1920-wide frame and a scale of 0.5, x = 10 samples the photo at 28 in the
                // current frame and at 28.66 in the next. The clamps here and on x1 keep both
                // neighbours inside the photo.
                const float sx = std::min((x + panX) / scale, float(sky.width - 1));
                const int32_t x0 = int32_t(sx);
                const int32_t x1 = std::min(x0 + 1, sky.width - 1);
                const float fx = sx - x0;
                for (int c = 0; c < 3; ++c) {
                    auto at = [&](int32_t px, int32_t py) {
                        return float(sky.rgb[(size_t(py) * sky.width + px) * 3 + c]);
                    };
                    const float top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * fx;
                    const float bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * fx;
                    const float v = top + (bottom - top) * fy + brighten + noise(random);
                    // Memory order is blue, green, red: RGB channel c goes to byte 2 - c.
                    row[4 * x + 2 - c] = uint8_t(std::clamp(v, 0.0f, 255.0f));
                }
                row[4 * x + 3] = 255;
            }
        }
        for (const Bird& b : flock) {
            const float cx = b.x + b.vx * frameOffset;
            const float cy = b.y + b.vy * frameOffset;
            // Rounding up makes the square of candidate pixels enclose the disc; the distance test
            // below uses the exact centre.
            const int32_t r = int32_t(std::ceil(b.radius));
            for (int32_t y = int32_t(cy) - r; y <= int32_t(cy) + r; ++y) {
                for (int32_t x = int32_t(cx) - r; x <= int32_t(cx) + r; ++x) {
                    // Fast birds may lie partly or wholly outside a frame, so clipping is done per
                    // pixel.
                    if (x < 0 || y < 0 || x >= width || y >= height) continue;
                    const float dx = x - cx, dy = y - cy;
                    if (dx * dx + dy * dy > b.radius * b.radius) continue;
                    uint8_t* p = frame.data() + size_t(y) * t.pitch + 4 * size_t(x);
                    p[0] = 38;
                    p[1] = 30;
                    p[2] = 26;
                }
            }
        }
    };
    render(t.previous, -1);
    render(t.current, 0);
    render(t.next, 1);
    return t;
}

FrameTriple cutOf(FrameTriple f) {
    for (int32_t y = 0; y < f.height; ++y)
        std::memcpy(f.current.data() + size_t(y) * f.pitch,
                    f.previous.data() + size_t(f.height - 1 - y) * f.pitch, size_t(f.pitch));
    return f;
}

// One generator runs on through the three frames, so their contents differ. The fourth byte of a
// pixel becomes random too.
FrameTriple noiseOf(FrameTriple f) {
    std::mt19937 random(7);
    for (std::vector<uint8_t>* frame : {&f.previous, &f.current, &f.next})
        for (uint8_t& b : *frame) b = uint8_t(random());
    return f;
}

}  // namespace zelquin::bench
