/*
 * Reads the size, orientation and ICC profile size of many photos in parallel and compares the
 * sizes with the clip's. readPhotoHeaders lets its threads draw file numbers from a shared
 * counter, each storing its result under that number, so the headers keep the order of the files.
 * checkPhotoSizes depends on that order to name the first photo that does not fit.
 */
#include "input/PhotoHeaders.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include <exiv2/exiv2.hpp>

#include "frames/Frame.h"
#include "support/Exiv2Setup.h"

namespace zelquin::cli {

namespace {

PhotoHeader readHeader(const std::string& path) {
    PhotoHeader header;
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
        image->readMetadata();
        header.width = int32_t(std::clamp<long>(image->pixelWidth(), 0, INT32_MAX));
        header.height = int32_t(std::clamp<long>(image->pixelHeight(), 0, INT32_MAX));
        header.known = header.width > 0 && header.height > 0;
        const auto tag = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (tag != image->exifData().end() && tag->count() > 0) {
            const long value = tag->toLong();
            if (value >= 1 && value <= 8) header.orientation = int(value);
        }
        if (image->iccProfileDefined()) header.iccBytes = size_t(std::max<long>(image->iccProfile()->size_, 0));
    } catch (const Exiv2::AnyError&) {
        // Returns a fresh header, so nothing half-read is kept and `known` is false.
        return {};
    }
    return header;
}

}  // namespace

std::vector<PhotoHeader> readPhotoHeaders(const std::vector<std::string>& files, int threads, bool (*stop)()) {
    // Comes before any worker starts, so no thread uses Exiv2 ahead of its set-up.
    initialiseExiv2();
    std::vector<PhotoHeader> headers(files.size());
    std::atomic<size_t> next{0};
    std::atomic<bool> stopped{false};
    auto work = [&] {
        // fetch_add gives each index to one thread only, so the elements are written without a
        // lock.
        for (size_t i; (i = next.fetch_add(1)) < files.size();) {
            if (stop && stop()) {
                stopped = true;
                return;
            }
            headers[i] = readHeader(files[i]);
        }
    };
    // The calling thread works too: 8 threads asked for 3 files start 2 extra ones.
    const int extra = std::clamp<int>(threads, 1, int(std::min<size_t>(files.size(), 64))) - 1;
    std::vector<std::thread> workers;
    for (int t = 0; t < extra; ++t) workers.emplace_back(work);
    work();
    for (auto& worker : workers) worker.join();
    // Tested after the joins, as the workers use this function's locals.
    if (stopped) throw Error("interrupted");
    return headers;
}

void checkPhotoSizes(const std::vector<std::string>& files, const std::vector<PhotoHeader>& headers, int32_t width,
                     int32_t height) {
    for (size_t i = 0; i < headers.size() && i < files.size(); ++i) {
        const PhotoHeader& h = headers[i];
        // Photos with unknown headers are passed over, leaving the verdict to their decoder.
        if (!h.known || (h.width == width && h.height == height)) continue;
        throw Error("frame " + std::to_string(i) + " (" + files[i] + ") is " + std::to_string(h.width) + "x" +
                    std::to_string(h.height) + ", but the clip is " + std::to_string(width) + "x" +
                    std::to_string(height));
    }
}

}  // namespace zelquin::cli
