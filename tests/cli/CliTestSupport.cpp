#include "CliTestSupport.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "input/MediaReader.h"
#include "output/ImageWriter.h"
#include "output/VideoWriter.h"

namespace fs = std::filesystem;

namespace zelquin::clitest {

ScratchDir::ScratchDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Names of parameterised tests contain slashes, which would nest folders: "Clips/SeekTest"
    // becomes "Clips_SeekTest".
    std::replace(name.begin(), name.end(), '/', '_');
    path_ = std::string(ZELQUIN_TEST_WORK) + "/" + name;
    // A failed test leaves its folder behind, so the next run of the same test has to clear it
    // first.
    fs::remove_all(path_);
    fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    if (!::testing::Test::HasFailure()) {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
}

std::vector<std::string> ScratchDir::entries(const std::string& sub) const {
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that cannot be opened yields an empty list here, not an exception.
    for (const auto& e : fs::directory_iterator(sub.empty() ? path_ : path_ + "/" + sub, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// Replaces the calling process with the tool and returns to no one: if execv fails, the child ends
// with 127.
[[noreturn]] void execArgs(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string exe = ZELQUIN_EXE;
    argv.push_back(exe.data());
    // execv wants writable char pointers, hence the copy. argv points into these strings, so they
    // must stay unchanged until the call.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
}

// The child's half of a run. A failed setup step ends it with 126, which a test can tell from 127,
// the tool not starting. The error file is opened before the user changes, so the unprivileged
// user needs no right to create it.
[[noreturn]] void execTool(const std::vector<std::string>& args, const std::string& workDir,
                           const std::string& errorFile, RunLimits limits) {
    if (::chdir(workDir.c_str()) != 0) ::_exit(126);
    const int err = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = ::open("/dev/null", O_RDWR);
    if (err < 0 || null < 0) ::_exit(126);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(err, 2);
    if (limits.asUnprivileged && ::geteuid() == 0) {
        // File permissions do not stop root.
        if (::setgid(unprivilegedUser()) != 0 || ::setuid(unprivilegedUser()) != 0) ::_exit(126);
    }
    // The tool keeps signals ignored that it starts with: whatever the test runner was started
    // with (a background job ignores SIGINT), the tool gets the default ones.
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, sig == limits.ignoredSignal ? SIG_IGN : SIG_DFL);
    for (const std::string& entry : limits.environment) {
        // Only the first equals sign separates, so "A=b=c" sets A to "b=c".
        const size_t eq = entry.find('=');
        if (eq == std::string::npos) ::unsetenv(entry.c_str());
        else ::setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
    }
    // Zero is a real limit; only negative values mean none. It is set after the error file is
    // opened but also applies to what the tool writes there.
    if (limits.fileSizeLimit >= 0) {
        rlimit limit{rlim_t(limits.fileSizeLimit), rlim_t(limits.fileSizeLimit)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    execArgs(args);
}

// The file sits beside the work folder, not in it, so that ScratchDir::entries lists only what the
// tool made: "/w/T" gives "/w/T/../T.stderr".
std::string errorFileFor(const std::string& workDir) { return workDir + "/../" + fs::path(workDir).filename().string() + ".stderr"; }

}  // namespace

// Callers use the number as group id as well as user id.
uid_t unprivilegedUser() { return ::geteuid() == 0 ? 65534 : ::geteuid(); }

bool unprivilegedUserCanRunTool() {
    if (::geteuid() != 0) return true;
    // The build may sit below a folder that only root may enter. The scratch folders' parent
    // is made first: on a fresh build no test has made it yet.
    std::error_code ec;
    fs::create_directories(ZELQUIN_TEST_WORK, ec);
    // Dropping root cannot be undone, so a child does it and reports through its exit status.
    // setuid called by root changes the real user id too, and that is the one access() checks.
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(unprivilegedUser()) != 0 || ::setuid(unprivilegedUser()) != 0) ::_exit(1);
        const bool ok = ::access(ZELQUIN_EXE, X_OK) == 0 && ::access(ZELQUIN_TEST_WORK, X_OK) == 0;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    // A failed fork or wait counts as "cannot run".
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Returns the child's id at once, or -1 if the fork failed. The caller has to wait for the child,
// with waitTool or waitpid.
pid_t startTool(const std::vector<std::string>& args, const std::string& workDir, const std::string& errorFile,
                RunLimits limits) {
    const pid_t pid = ::fork();
    if (pid == 0) execTool(args, workDir, errorFile, limits);
    return pid;
}

// Retries when a signal interrupts the wait. Death by a signal maps to 128 plus its number, as
// shells do: SIGINT (2) gives 130.
int waitTool(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

ToolRun runToolOnTerminal(const std::vector<std::string>& args, const std::string& workDir) {
    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (::chdir(workDir.c_str()) != 0) ::_exit(126);
        execArgs(args);
    }
    ToolRun run;
    if (pid < 0) return run;
    char buffer[4096];
    // Read to the end before waiting: a terminal holds little unread output, and a tool blocked on
    // writing would never exit.
    for (;;) {
        const ssize_t n = ::read(terminal, buffer, sizeof buffer);
        if (n > 0) run.errorText.append(buffer, size_t(n));
        else if (n == 0 || errno != EINTR) break;  // EIO once the program has closed it
    }
    ::close(terminal);
    run.exitCode = waitTool(pid);
    return run;
}

// Standard error goes through a file, so the parent can simply wait and read it afterwards,
// however much the tool prints.
ToolRun runTool(const std::vector<std::string>& args, const std::string& workDir, RunLimits limits) {
    const std::string errorFile = errorFileFor(workDir);
    const pid_t pid = ::fork();
    if (pid == 0) execTool(args, workDir, errorFile, limits);
    ToolRun run;
    run.exitCode = waitTool(pid);
    run.errorText = readFile(errorFile);
    fs::remove(errorFile);
    return run;
}

// At the default 64 x 48, blue runs from 150 to 213, green from 110 to 204 and red from 90 to 145,
// all well above the bird's 20.
Frame background(int32_t width, int32_t height) {
    Frame f;
    f.resize(width, height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = f.pixels.data() + y * f.pitch() + 4 * x;
            p[0] = uint8_t(150 + x);            // blue
            p[1] = uint8_t(110 + 2 * y);        // green
            p[2] = uint8_t(90 + (x + y) / 2);   // red
            p[3] = 0;
        }
    }
    return f;
}

// The modulus keeps the whole bird at least two pixels from each edge. Width and height must
// exceed 6. At 64 x 48, frame 5 gives x = 2 + 65 % 58 = 9 and y = 2 + 85 % 42 = 3.
Point birdAt(int64_t n, int32_t width, int32_t height) {
    // Steps of 13 and 17 pixels (wrapping) keep successive positions more than the search
    // radius plus the bird's size apart.
    return {int32_t(2 + (13 * n) % (width - 6)), int32_t(2 + (17 * n) % (height - 6))};
}

bool isBirdPixel(int64_t n, int32_t x, int32_t y, int32_t width, int32_t height) {
    const Point b = birdAt(n, width, height);
    return x >= b.x && x < b.x + 3 && y >= b.y && y < b.y + 3;
}

Frame sceneFrame(int64_t n, int32_t width, int32_t height) {
    Frame f = background(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (isBirdPixel(n, x, y, width, height)) {
                uint8_t* p = f.pixels.data() + y * f.pitch() + 4 * x;
                p[0] = p[1] = p[2] = 20;
            }
    // The frame number doubles as the stamp, so tests can check order and timing after a round
    // trip.
    f.pts = n;
    return f;
}

std::vector<Frame> sceneClip(int64_t frames, int32_t width, int32_t height) {
    std::vector<Frame> clip;
    for (int64_t n = 0; n < frames; ++n) clip.push_back(sceneFrame(n, width, height));
    return clip;
}

void writeLosslessVideo(const std::string& path, const std::vector<Frame>& frames, int fps) {
    cli::ClipInfo info;
    info.width = frames.empty() ? 64 : frames[0].width;
    info.height = frames.empty() ? 48 : frames[0].height;
    info.frameRate = {fps, 1};
    // One tick lasts one frame, which makes the frame numbers in pts valid stamps.
    info.timeBase = {1, fps};
    cli::EncoderOptions options;
    options.codec = "ffv1";
    auto writer = cli::openVideoWriter(path, path, info, options);
    for (Frame f : frames) writer->write(f);  // the writer may take the copy's pixels
    writer->finish();
}

// A failed ASSERT leaves only this function; the calling test carries on, with the failure
// recorded.
void writeCodedVideo(const std::string& path, const std::vector<Frame>& frames, const std::string& codecName,
                     const std::string& params, const std::vector<int64_t>& stamps, int fps, bool durations) {
    ASSERT_FALSE(frames.empty());
    AVFormatContext* format = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&format, nullptr, nullptr, path.c_str()), 0);
    const AVCodec* encoder = avcodec_find_encoder_by_name(codecName.c_str());
    ASSERT_NE(encoder, nullptr) << codecName;
    AVStream* stream = avformat_new_stream(format, nullptr);
    AVCodecContext* codec = avcodec_alloc_context3(encoder);
    codec->width = frames[0].width;
    codec->height = frames[0].height;
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    codec->time_base = AVRational{1, fps};
    codec->framerate = AVRational{fps, 1};
    // Containers with this flag store the codec headers once, up front, so the encoder must be
    // told before it is opened.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    const std::string paramsKey = codecName == "libx265" ? "x265-params" : "x264-params";
    if (!params.empty()) av_dict_set(&options, paramsKey.c_str(), params.c_str(), 0);
    // Replaces the entry set above, since av_dict_set overwrites an equal key: "keyint=8" becomes
    // "log-level=error:keyint=8".
    if (codecName == "libx265") av_dict_set(&options, "x265-params", ("log-level=error:" + params).c_str(), 0);
    ASSERT_GE(avcodec_open2(codec, encoder, &options), 0);
    av_dict_free(&options);
    // Has to follow avcodec_open2, which produces the codec headers copied here.
    avcodec_parameters_from_context(stream->codecpar, codec);
    // Only a request: avformat_write_header may choose another time base, so drain converts each
    // packet. In Matroska's milliseconds, one tick of 1/25 s becomes 40.
    stream->time_base = codec->time_base;
    ASSERT_GE(avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
    ASSERT_GE(avformat_write_header(format, nullptr), 0);
    SwsContext* sws = sws_getContext(codec->width, codec->height, AV_PIX_FMT_BGR0, codec->width, codec->height,
                                     AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    AVPacket* packet = av_packet_alloc();
    // One frame sent may yield no packet or several, because B-frames make the encoder hold
    // pictures back and reorder them.
    auto drain = [&] {
        while (avcodec_receive_packet(codec, packet) == 0) {
            packet->duration = durations ? 1 : 0;
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Takes over the packet's data and leaves it blank, ready for the next receive.
            av_interleaved_write_frame(format, packet);
        }
    };
    for (size_t i = 0; i < frames.size(); ++i) {
        AVFrame* picture = av_frame_alloc();
        picture->format = codec->pix_fmt;
        picture->width = codec->width;
        picture->height = codec->height;
        av_frame_get_buffer(picture, 0);
        const uint8_t* source[1] = {frames[i].pixels.data()};
        const int pitch[1] = {int(frames[i].pitch())};
        sws_scale(sws, source, pitch, 0, codec->height, picture->data, picture->linesize);
        // Stamps, when given, need one entry per frame.
        picture->pts = stamps.empty() ? int64_t(i) : stamps[i];
        avcodec_send_frame(codec, picture);
        av_frame_free(&picture);
        drain();
    }
    // A null frame marks the end and releases the pictures still held back; without it the clip
    // would lose its last frames.
    avcodec_send_frame(codec, nullptr);
    drain();
    av_write_trailer(format);
    av_packet_free(&packet);
    sws_freeContext(sws);
    avcodec_free_context(&codec);
    avio_closep(&format->pb);
    avformat_free_context(format);
}

// The pattern is a printf format with one int conversion: "IMG_%03d.png" with firstNumber 1 starts
// at IMG_001.png.
void writePngs(const std::string& pattern, const std::vector<Frame>& frames, int64_t firstNumber) {
    for (size_t i = 0; i < frames.size(); ++i) {
        char name[4096];
        std::snprintf(name, sizeof name, pattern.c_str(), int(firstNumber + int64_t(i)));
        cli::writeImage(frames[i], name, name);
    }
}

std::vector<Frame> readClip(const std::string& path) {
    cli::MediaReader reader(path, {25, 1});
    std::vector<Frame> frames;
    Frame f;
    while (reader.read(f)) frames.push_back(f);
    return frames;
}

void writeClipWithTone(const std::string& dir, const std::string& silent, const std::string& name,
                       const std::string& encoder, double seconds) {
    const std::string command = "cd '" + dir + "' && ffmpeg -v error -y -i '" + silent + "' -f lavfi -i "
                                "sine=frequency=440:sample_rate=8000:duration=" + std::to_string(seconds) +
                                " -map 0:v -map 1:a -c:v copy -c:a " + encoder + " '" + name + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::vector<uint8_t> decodedAudio(const std::string& path) {
    std::vector<uint8_t> samples;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return samples;
    avformat_find_stream_info(format, nullptr);
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    AVCodecContext* codec = stream >= 0 ? avcodec_alloc_context3(decoder) : nullptr;
    if (codec && avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) >= 0 &&
        avcodec_open2(codec, decoder, nullptr) >= 0) {
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        auto drain = [&] {
            while (avcodec_receive_frame(codec, frame) >= 0) {
                const int bytes = av_get_bytes_per_sample(AVSampleFormat(frame->format));
                const int channels = frame->ch_layout.nb_channels;
                const bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame->format));
                for (int p = 0; p < (planar ? channels : 1); ++p) {
                    const size_t size = size_t(frame->nb_samples) * size_t(bytes) * size_t(planar ? 1 : channels);
                    samples.insert(samples.end(), frame->extended_data[p], frame->extended_data[p] + size);
                }
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream && avcodec_send_packet(codec, packet) >= 0) drain();
            av_packet_unref(packet);
        }
        avcodec_send_packet(codec, nullptr);
        drain();
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return samples;
}

bool samePicture(const Frame& a, const Frame& b) {
    // Sizes are compared first, so pixels are only counted between frames of equal size.
    return a.width == b.width && a.height == b.height && cli::countChangedPixels(a, b) == 0;
}

const uint8_t* pixelAt(const Frame& f, int32_t x, int32_t y) { return f.pixels.data() + y * f.pitch() + 4 * x; }

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool wellFormed(const std::string& text) {
    xmlDocPtr doc = xmlReadMemory(text.data(), int(text.size()), "report.html", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    const bool ok = doc != nullptr;
    xmlFreeDoc(doc);
    return ok;
}

bool exists(const std::string& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still exists.
    return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace zelquin::clitest
