// --report and --keep: the per-frame statistics against what the written frames show, the
// three report forms, keeping boxes out of the repair, and the keep file's validation.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CliTestSupport.h"
#include "filter/KeepBoxes.h"
#include "report/InlineImage.h"
#include "report/ObjectLabels.h"

namespace fs = std::filesystem;

namespace zelquin::clitest {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// --- Object labelling --------------------------------------------------------------------

TEST(ObjectLabels, EightConnectedGroupsLargestFirst) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;  // '#' set
        std::vector<cli::ObjectBox> expected;
        size_t limit = 1000;
        int64_t more = 0;
    };
    const std::vector<Case> cases = {
        {"empty", {"....", "...."}, {}},
        {"diagonal steps join", {"#...", ".#..", "..#."}, {{0, 0, 3, 3, 3}}},
        {"a gap of one column splits", {"#.#", "#.#"}, {{0, 0, 1, 2, 2}, {2, 0, 1, 2, 2}}},
        // Two arms that meet only at the bottom row: one group, its box the whole U.
        {"U joins late", {"#...#", "#...#", "#####"}, {{0, 0, 5, 3, 9}}},
        // A run touching two runs above, and the next run of the row touching the last one.
        {"runs sharing an upper run", {"##.##.#", "..#...#", ".#.#..."}, {{0, 0, 5, 3, 7}, {6, 0, 1, 2, 2}}},
        {"larger first, then top to bottom",
         {"#..###", "......", "##...."},
         {{3, 0, 3, 1, 3}, {0, 2, 2, 1, 2}, {0, 0, 1, 1, 1}}},
        {"limit counts the rest", {"#.#.#", ".....", "##..."}, {{0, 2, 2, 1, 2}}, 1, 3},
        // Long empty stretches are skipped eight bytes at a time; a pixel after them counts.
        {"wide rows", {"...................#", "#..................."}, {{19, 0, 1, 1, 1}, {0, 1, 1, 1, 1}}},
    };
    cli::ObjectLabeller labeller;  // one labeller for every case: its buffers are reused
    for (const Case& c : cases) {
        const int32_t width = int32_t(c.rows[0].size()), height = int32_t(c.rows.size());
        std::vector<uint8_t> mask;
        int64_t set = 0;
        for (const std::string& row : c.rows)
            for (const char ch : row) mask.push_back(ch == '#'), set += ch == '#';
        const cli::LabelledObjects got = labeller.label(mask.data(), width, height, c.limit);
        EXPECT_EQ(got.pixels, set) << c.name;
        EXPECT_EQ(got.moreObjects, c.more) << c.name;
        ASSERT_EQ(got.objects.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const cli::ObjectBox& g = got.objects[i];
            const cli::ObjectBox& e = c.expected[i];
            EXPECT_EQ(std::vector<int64_t>({g.x, g.y, g.width, g.height, g.pixels}),
                      std::vector<int64_t>({e.x, e.y, e.width, e.height, e.pixels}))
                << c.name << ", object " << i;
        }
    }
}

// --- The page's pictures -------------------------------------------------------------------

// A crop's PNG decodes to its very pixels; base64 gives RFC 4648's test vectors.
TEST(InlineImage, PngHoldsTheCropAndBase64IsTheStandardOne) {
    const std::pair<const char*, const char*> vectors[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                           {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                                                           {"foobar", "Zm9vYmFy"}};
    for (const auto& [text, encoded] : vectors)
        EXPECT_EQ(cli::base64(std::vector<uint8_t>(text, text + std::strlen(text))), encoded) << text;
    EXPECT_EQ(cli::base64({0xfb, 0xff, 0xbf}), "+/+/");
    ScratchDir dir;
    const int32_t width = 7, height = 5;  // rows of an odd byte count
    std::vector<uint8_t> rgb;
    for (int32_t i = 0; i < width * height * 3; ++i) rgb.push_back(uint8_t(i * 37 + 11));
    const std::vector<uint8_t> png = cli::encodePng(rgb, width, height);
    std::ofstream(dir / "crop.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    const std::vector<Frame> decoded = readClip(dir / "crop.png");
    ASSERT_EQ(decoded.size(), 1u);
    ASSERT_EQ(decoded[0].width, width);
    ASSERT_EQ(decoded[0].height, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(pixelAt(decoded[0], x, y)[2 - c], rgb[size_t((y * width + x) * 3 + c)]) << x << "," << y;
}

// --- Keep files ----------------------------------------------------------------------------

TEST(KeepFile, MalformedFilesAreRefusedWithTheirLine) {
    ScratchDir dir;
    struct Case {
        const char* name;
        const char* file;
        std::string text;
        std::string expected;  // part of the message
    };
    const std::vector<Case> cases = {
        {"empty file", "k.csv", "", "k.csv:1: the file is empty"},
        {"blank lines only", "k.csv", "\n \n", "the file is empty"},
        {"wrong header", "k.csv", "frame,x,y,w,h\n4,1,1,2,2\n", "k.csv:1: the first line must be the header"},
        {"header without rows", "k.csv", "frame,x,y,width,height\n", "no box follows the header"},
        {"semicolons", "k.csv", "frame;x;y;width;height\n4;1;1;2;2\n",
         "k.csv:1: the first line must be the header frame,x,y,width,height (its fields are separated by semicolons: use "
         "commas)"},
        {"tabs in a row", "k.csv", "frame,x,y,width,height\n4\t1\t1\t2\t2\n",
         "k.csv:2: 1 columns where frame,x,y,width,height needs 5 (its fields are separated by tabs: use commas)"},
        {"missing column", "k.csv", "frame,x,y,width,height\n4,1,1,2,2\n5,1,1,2\n", "k.csv:3: 4 columns"},
        {"extra column", "k.csv", "frame,x,y,width,height\n4,1,1,2,2,9\n", "k.csv:2: 6 columns"},
        {"empty field", "k.csv", "frame,x,y,width,height\n4,1,,2,2\n", "k.csv:2: y must be a whole number"},
        {"negative size", "k.csv", "frame,x,y,width,height\n4,1,1,-2,2\n", "k.csv:2: width must be from 1"},
        {"zero size", "k.csv", "frame,x,y,width,height\n4,1,1,2,0\n", "k.csv:2: height must be from 1"},
        {"negative frame", "k.csv", "frame,x,y,width,height\n-1,1,1,2,2\n", "k.csv:2: frame must be from 0"},
        {"non-number", "k.csv", "frame,x,y,width,height\n4,1,1,2,2\n4,ten,1,2,2\n", "k.csv:3: x must be a whole number"},
        {"fraction", "k.csv", "frame,x,y,width,height\n4,1.5,1,2,2\n", "k.csv:2: x must be a whole number"},
        {"huge number", "k.csv", "frame,x,y,width,height\n4,1,99999999999999999999,2,2\n", "k.csv:2: y must be from"},
        {"JSON syntax", "k.json", "{\"frames\": [\n  {\"frame\": 1,,}\n]}", "k.json:2: not valid JSON"},
        {"JSON empty", "k.json", "", "k.json:1: not valid JSON (the file is empty)"},
        {"JSON not a report", "k.json", "[1, 2]", "an object with a \"frames\" list"},
        {"JSON nothing kept", "k.json", R"({"frames": [{"frame": 1, "objects": [{"x": 1}]}]})", "no object is marked"},
        {"JSON keep not boolean", "k.json", R"({"frames": [{"frame": 1, "objects": [{"keep": 1}]}]})",
         "frames[0].objects[0]: \"keep\" must be true or false"},
        {"JSON kept object without size", "k.json",
         R"({"frames": [{"frame": 1, "objects": [{"keep": true, "x": 1, "y": 2, "width": 3}]}]})",
         "frames[0].objects[0]: \"height\" is missing"},
        {"JSON size as text", "k.json",
         R"({"frames": [{"frame": 1, "objects": [{"keep": true, "x": 1, "y": 2, "width": "3", "height": 3}]}]})",
         "\"width\" must be a whole number"},
        // Quoted fields as a spreadsheet writes them; a record's line is where it starts.
        {"quoted extra column over two lines", "k.csv",
         "frame,x,y,width,height\n4,1,1,2,\"2\"\n5,\"1\",1,2,2,\"a\r\nb\"\n6,1,1,2\n", "k.csv:3: 6 columns"},
        {"line after a quoted line break", "k.csv", "frame,x,y,width,height\n4,1,1,2,\"\n2\"\n5,1,1,2\n",
         "k.csv:4: 4 columns"},
        {"quoted non-number", "k.csv", "\"frame\",\"x\",\"y\",\"width\",\"height\"\r\n\"4\",\"1 \"\"\",1,2,2\r\n",
         "k.csv:2: x must be a whole number, not '1 \"'"},
        {"stray quote", "k.csv", "frame,x,y,width,height\n4,1\",1,2,2\n", "k.csv:2: not valid CSV"},
        {"quote left open", "k.csv", "frame,x,y,width,height\n4,1,1,2,2\n4,\"1,1,2,2\n", "k.csv:3: not valid CSV"},
        // Nesting is bounded while parsing (the message once recursed over it); long values are
        // quoted by their start.
        {"JSON keep nested deep", "k.json",
         R"({"frames": [{"frame": 1, "objects": [{"keep": )" + std::string(100000, '[') + std::string(100000, ']') + "}]}]}",
         "k.json: nested more than 32 deep"},
        {"JSON frame nested deep", "k.json",
         R"({"frames": [{"frame": )" + std::string(100000, '[') + std::string(100000, ']') + R"(, "objects": []}]})",
         "nested more than"},
        {"JSON x nested deep, unclosed", "k.json",
         R"({"frames": [{"frame": 1, "objects": [{"keep": true, "x": )" + std::string(100000, '['), "nested more than"},
        {"JSON long text", "k.json",
         R"({"frames": [{"frame": 1, "objects": [{"keep": true, "x": ")" + std::string(3 << 20, 'a') +
             R"(", "y": 2, "width": 3, "height": 3}]}]})",
         "\"x\" must be a whole number, not \"aaaaaaaaaa"},
        {"JSON keep a list", "k.json", R"({"frames": [{"frame": 1, "objects": [{"keep": [1, 2]}]}]})",
         "\"keep\" must be true or false, not a list"},
        {"JSON text left open", "k.json", "{\"frames\": \"" + std::string(3 << 20, 'x'), "k.json:1: not valid JSON"},
        {"CSV long field", "k.csv", "frame,x,y,width,height\n4," + std::string(1000, '7') + "x,1,2,2\n",
         "k.csv:2: x must be a whole number, not '7777777777"},
        {"CSV field past 64 KiB", "k.csv", "frame,x,y,width,height\n4,1,1,2,2\n4,\"" + std::string(3 << 20, '7'),
         "k.csv:3: a field is longer than 64 KiB"},
    };
    for (const Case& c : cases) {
        const std::string path = dir / c.file;
        std::ofstream(path, std::ios::binary) << c.text;
        try {
            cli::loadKeepBoxes(path);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const cli::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << c.name << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << c.name << ": " << e.what();
            EXPECT_LT(std::strlen(e.what()), path.size() + 300) << c.name << ": a line, not the file";
        }
    }

    // Accepted: spaces, CRLF, a byte order mark, boxes past the frame; a frame past the clip
    // is refused once the clip's length is known, naming its line.
    const std::string good = dir / "good.csv";
    std::ofstream(good, std::ios::binary) << "\xEF\xBB\xBF" "frame, x, y, width, height\r\n 3,-5,-5,10,10\r\n\r\n8,60,40,100,100\r\n";
    const cli::KeepBoxes boxes = cli::loadKeepBoxes(good);
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes.of(3).at(0).x, -5);
    // A spreadsheet's export: every field quoted; old Mac line ends; a report's other members.
    const std::pair<const char*, std::string> alike[] = {
        {"quoted.csv", "\xEF\xBB\xBF\"frame\",\"x\",\"y\",\"width\",\"height\"\r\n\"3\",\"-5\",\"-5\",\"10\",\"10\"\r\n"
                       "8,60,40,100,\"100\""},
        {"mac.csv", "frame,x,y,width,height\r3,-5,-5,10,10\r8,60,40,100,100\r"},
        {"report.json", R"({"input": {"name": "a"}, "frames": [{"frame": 3, "detected": 9, "objects": [{"keep": true,
           "x": -5, "y": -5, "width": 10, "height": 10, "pixels": 4, "line": "3,-5,-5,10,10"}]},
           {"frame": 8, "objects": [{"keep": false, "x": 0, "y": 0, "width": 1, "height": 1},
           {"keep": true, "x": 60, "y": 40, "width": 100, "height": 100}]}]})"},
    };
    for (const auto& [name, text] : alike) {
        std::ofstream(dir / name, std::ios::binary) << text;
        const cli::KeepBoxes same = cli::loadKeepBoxes(dir / name);
        ASSERT_EQ(same.size(), 2u) << name;
        for (const int64_t n : {3, 8}) {
            const cli::KeepBox& a = same.of(n).at(0);
            const cli::KeepBox& b = boxes.of(n).at(0);
            EXPECT_EQ(std::vector<int64_t>({a.x, a.y, a.width, a.height}), std::vector<int64_t>({b.x, b.y, b.width, b.height}))
                << name << " frame " << n;
        }
    }
    EXPECT_EQ(cli::loadKeepBoxes(dir / "mac.csv").of(8).at(0).where, dir / "mac.csv" + ":3");
    EXPECT_NO_THROW(cli::checkKeepFrames(boxes, 9));
    try {
        cli::checkKeepFrames(boxes, 8);
        ADD_FAILURE() << "frame 8 of 8 frames accepted";
    } catch (const cli::Error& e) {
        EXPECT_NE(std::string(e.what()).find("good.csv:4: frame 8 is outside the clip (frames 0 to 7)"), std::string::npos)
            << e.what();
    }
}

// What is not a bounded regular file is refused before it is read: a device that never ends,
// a pipe, a folder, a file past the bound.
TEST(KeepFile, OnlyABoundedRegularFileIsRead) {
    ScratchDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo.csv").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.csv");
    {
        std::ofstream(dir / "huge.csv") << "frame,x,y,width,height\n";
    }
    fs::resize_file(dir / "huge.csv", uintmax_t(300) << 20);  // sparse: costs no disk
    const std::pair<std::string, const char*> cases[] = {
        {"/dev/zero", "/dev/zero is not a regular file"},
        {dir / "fifo.csv", "fifo.csv is not a regular file"},
        {dir / "folder.csv", "folder.csv is a folder"},
        {dir / "huge.csv", "huge.csv is 300 MiB, larger than a --keep file may be (256 MiB)"},
        {dir / "missing.csv", "cannot read the --keep file"},
    };
    for (const auto& [path, expected] : cases) {
        try {
            cli::loadKeepBoxes(path);
            ADD_FAILURE() << path << ": accepted";
        } catch (const cli::Error& e) {
            EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
        }
    }
}

// --tune reads the keep file as a run does, before it listens.
TEST(KeepFile, TheTuningPageRefusesADeepFile) {
    ScratchDir dir;
    writeLosslessVideo(dir / "in.mkv", sceneClip(3));
    std::ofstream(dir / "deep.json") << R"({"frames": [{"frame": 1, "objects": [{"keep": )" << std::string(100000, '[')
                                     << std::string(100000, ']') << "}]}]}";
    const ToolRun run = runTool({"--tune", "in.mkv", "--keep", "deep.json", "--port", "0"}, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errorText.find("deep.json: nested more than"), std::string::npos) << run.errorText;
}

// --- End to end ------------------------------------------------------------------------------

constexpr int32_t kW = 160, kH = 120;

// The CSV's header: the first five columns as they always were, the scene decisions and the
// photo after them.
constexpr const char* kCsvHeader = "frame,time,detected,repaired,objects,flagged,cut,previous_gain_red,"
                                   "previous_gain_green,previous_gain_blue,next_gain_red,next_gain_green,"
                                   "next_gain_blue,photo";

struct Block {
    int32_t x, y, width, height;
};
constexpr Block kBird{100, 100, 12, 6};     // frame 4 alone
constexpr Block kSmallBird{20, 60, 3, 3};   // frame 4 alone, far from the keep box
constexpr Block kStayingBird{40, 20, 4, 4};  // frames 6 and 7, in the same place

void paint(Frame& f, Block b) {
    for (int32_t y = b.y; y < b.y + b.height; ++y)
        for (int32_t x = b.x; x < b.x + b.width; ++x) {
            uint8_t* p = f.pixels.data() + y * f.pitch() + 4 * x;
            p[0] = p[1] = p[2] = 20;
        }
}

// Nine frames of sky: a one-frame bird and a small one in frame 4, a bird that stays two
// frames (6 and 7), nothing anywhere else (frame 2 among them).
std::vector<Frame> nineFrames() {
    std::vector<Frame> frames;
    for (int64_t n = 0; n < 9; ++n) {
        Frame f = background(kW, kH);
        if (n == 4) paint(f, kBird), paint(f, kSmallBird);
        if (n == 6 || n == 7) paint(f, kStayingBird);
        f.pts = n;
        frames.push_back(std::move(f));
    }
    return frames;
}

json readJson(const std::string& path) { return json::parse(readFile(path)); }

int64_t redPixels(const Frame& f) {
    int64_t red = 0;
    for (int32_t y = 0; y < f.height; ++y)
        for (int32_t x = 0; x < f.width; ++x) {
            const uint8_t* p = pixelAt(f, x, y);
            red += p[0] == 0 && p[1] == 0 && p[2] == 255;
        }
    return red;
}

int64_t changedPixels(const Frame& a, const Frame& b) {
    int64_t changed = 0;
    for (int32_t y = 0; y < a.height; ++y)
        for (int32_t x = 0; x < a.width; ++x) changed += std::memcmp(pixelAt(a, x, y), pixelAt(b, x, y), 3) != 0;
    return changed;
}

TEST(CliReport, CountsAreWhatTheFramesShow) {
    ScratchDir dir;
    const std::vector<Frame> input = nineFrames();
    writeLosslessVideo(dir / "in.mkv", input);
    // Each view's run writes its own report: both list the same detection.
    for (const std::string view : {"none", "detected"}) {
        const ToolRun run = runTool({"in.mkv", view + ".mkv", "--codec", "ffv1", "--view", view, "--report", view + ".json"}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
    }
    const std::vector<Frame> repaired = readClip(dir / "none.mkv");
    const std::vector<Frame> detected = readClip(dir / "detected.mkv");
    const json report = readJson(dir / "none.json");
    ASSERT_EQ(repaired.size(), 9u);
    ASSERT_EQ(report["frames"].size(), 9u);
    EXPECT_EQ(report["input"]["frames"], 9);
    EXPECT_EQ(report["input"]["width"], kW);
    EXPECT_EQ(report["settings"]["view"], "none");
    int64_t detectedTotal = 0, repairedTotal = 0;
    for (size_t n = 0; n < 9; ++n) {
        const json& f = report["frames"][n];
        EXPECT_EQ(f["frame"], n);
        EXPECT_DOUBLE_EQ(f["time"].get<double>(), double(n) / 10);
        EXPECT_EQ(f["detected"], redPixels(detected[n])) << "frame " << n;
        EXPECT_EQ(f["repaired"], changedPixels(repaired[n], input[n])) << "frame " << n;
        EXPECT_EQ(readJson(dir / "detected.json")["frames"][n]["detected"], f["detected"]) << "frame " << n;
        detectedTotal += f["detected"].get<int64_t>();
        repairedTotal += f["repaired"].get<int64_t>();
        if (n != 4) {
            // Nothing else is detected: the staying bird is in a neighbour as well.
            EXPECT_EQ(f["detected"], 0) << "frame " << n;
            EXPECT_TRUE(f["objects"].empty()) << "frame " << n;
        }
    }
    // Frame 4: both birds, the large one first, with their boxes.
    const json& objects = report["frames"][4]["objects"];
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0], json({{"x", 100}, {"y", 100}, {"width", 12}, {"height", 6}, {"pixels", 72}}));
    EXPECT_EQ(objects[1], json({{"x", 20}, {"y", 60}, {"width", 3}, {"height", 3}, {"pixels", 9}}));
    EXPECT_EQ(report["frames"][4]["more_objects"], 0);
    EXPECT_EQ(report["frames"][4]["detected"], 81);
    // The margin is painted from a still sky: only the birds change colour.
    EXPECT_EQ(report["frames"][4]["repaired"], 81);
    EXPECT_EQ(report["summary"]["detected"], detectedTotal);
    EXPECT_EQ(report["summary"]["repaired"], repairedTotal);
    EXPECT_EQ(report["summary"]["objects"], 2);
    // The summary line counts what the report counts.
    const ToolRun again = runTool({"in.mkv", "again.mkv"}, dir.path());
    EXPECT_NE(again.errorText.find(std::to_string(repairedTotal) + " pixels repaired"), std::string::npos)
        << again.errorText;
}

TEST(CliReport, EveryFormAndEveryKindOfRun) {
    ScratchDir dir;
    writeLosslessVideo(dir / "in.mkv", nineFrames());
    writePngs(dir / "seq_%02d.png", nineFrames());

    ASSERT_EQ(runTool({"in.mkv", "out.mkv", "--report", "r.csv"}, dir.path()).exitCode, 0);
    const std::string csv = readFile(dir / "r.csv");
    EXPECT_EQ(csv.rfind(std::string(kCsvHeader) + "\n", 0), 0u) << csv;
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 10);
    EXPECT_NE(csv.find("\n4,0.400000,81,"), std::string::npos) << csv;

    ASSERT_EQ(runTool({"in.mkv", "out2.mkv", "--report", "r.html"}, dir.path()).exitCode, 0);
    const std::string html = readFile(dir / "r.html");
    EXPECT_TRUE(wellFormed(html));
    EXPECT_NE(html.find("<svg"), std::string::npos);
    EXPECT_NE(html.find("data:image/png;base64,"), std::string::npos);  // frame 4's crops
    EXPECT_NE(html.find("4,100,100,12,6"), std::string::npos);          // its keep line
    EXPECT_EQ(html.find("http"), std::string::npos);                     // nothing to load
    for (const char* setting : {"threshold", "view", "gap", "keep", "max_marked", "match_exposure"})
        EXPECT_NE(html.find("<th>" + std::string(setting) + "</th>"), std::string::npos) << setting;

    // A sequence into a sequence, and a preview: one entry, the frame shown.
    ASSERT_EQ(runTool({"seq_%02d.png", "outseq/", "--report", "seq.json"}, dir.path()).exitCode, 0);
    EXPECT_EQ(readJson(dir / "seq.json")["frames"][4]["detected"], 81);
    const ToolRun preview = runTool({"in.mkv", "--preview", "p.png", "--frame", "4", "--report", "p.json"}, dir.path());
    ASSERT_EQ(preview.exitCode, 0) << preview.errorText;
    const json one = readJson(dir / "p.json");
    ASSERT_EQ(one["frames"].size(), 1u);
    EXPECT_EQ(one["frames"][0]["frame"], 4);
    EXPECT_EQ(one["frames"][0]["objects"].size(), 2u);

    // A failed run leaves no report (and no temporary of one); an existing one needs --overwrite.
    struct Failure {
        const char* name;
        std::vector<std::string> args;
    };
    const std::vector<Failure> failures = {
        {"the output exists", {"in.mkv", "out.mkv", "--report", "f.json"}},
        {"a keep box past the clip", {"seq_%02d.png", "f.mkv", "--keep", "late.csv", "--report", "f.html"}},
        {"the report is the output", {"in.mkv", "f.json", "--report", "f.json"}},
        {"the report exists", {"in.mkv", "f2.mkv", "--report", "r.csv"}},
        {"an unknown report form", {"in.mkv", "f3.mkv", "--report", "f.txt"}},
    };
    std::ofstream(dir / "late.csv") << "frame,x,y,width,height\n9,0,0,5,5\n";
    const std::vector<std::string> before = dir.entries();
    for (const Failure& f : failures) {
        const ToolRun run = runTool(f.args, dir.path());
        EXPECT_NE(run.exitCode, 0) << f.name;
        EXPECT_EQ(dir.entries(), before) << f.name << ": " << run.errorText;
    }
    EXPECT_EQ(readFile(dir / "r.csv"), csv);
}

// Where a report goes is settled before the first frame, and once the frames are done the
// report is written: an input name that is not UTF-8 comes out with replacement characters;
// the JSON report's scratch file goes to TMPDIR (one that cannot hold it is refused first);
// a report cannot be the images' folder, nor lie inside the folder the run makes for them.
TEST(CliReport, APlaceAndANameForEveryReport) {
    ScratchDir dir;
    writeLosslessVideo(dir / "in.mkv", nineFrames());
    fs::copy_file(dir / "in.mkv", dir / "in-\xff\xfe.mkv");
    const ToolRun named = runTool({"in-\xff\xfe.mkv", "named.mkv", "--report", "named.json"}, dir.path());
    ASSERT_EQ(named.exitCode, 0) << named.errorText;
    const json report = readJson(dir / "named.json");
    EXPECT_EQ(report["input"]["name"], "in-\xef\xbf\xbd\xef\xbf\xbd.mkv");
    EXPECT_EQ(report["frames"].size(), 9u);

    fs::create_directory(dir / "tmp");
    const ToolRun spooled = runTool({"in.mkv", "spooled.mkv", "--report", "spooled.json"}, dir.path(),
                                    RunLimits{.environment = {"TMPDIR=" + dir / "tmp"}});
    EXPECT_EQ(spooled.exitCode, 0) << spooled.errorText;
    EXPECT_TRUE(dir.entries("tmp").empty());

    struct Refused {
        std::vector<std::string> args;
        RunLimits limits;
        const char* message;
    };
    fs::create_directory(dir / "made");
    fs::create_directory(dir / "made.json");
    const Refused cases[] = {
        {{"in.mkv", "f.mkv", "--report", "f.json"}, RunLimits{.environment = {"TMPDIR=" + dir / "missing"}},
         "cannot make a temporary file for the report in "},
        {{"in.mkv", "o/", "--report", "o/r.html"}, {}, "--report o/r.html is inside o"},
        {{"in.mkv", "o/", "--report", "o/deeper/r.csv"}, {}, "--report o/deeper/r.csv is inside o"},
        {{"in.mkv", "o.json/", "--report", "o.json"}, {}, "--report o.json is the folder the images go to"},
        {{"in.mkv", "made.json/", "--report", "made.json"}, {}, "--report made.json is the folder the images go to"},
    };
    const std::vector<std::string> before = dir.entries();
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.message);
        const ToolRun run = runTool(c.args, dir.path(), c.limits);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.errorText.find(c.message), std::string::npos) << run.errorText;
        EXPECT_EQ(dir.entries(), before);
    }
    // Inside a folder that exists, the report sits beside the images.
    const ToolRun beside = runTool({"in.mkv", "made/", "--report", "made/r.html"}, dir.path());
    EXPECT_EQ(beside.exitCode, 0) << beside.errorText;
    EXPECT_TRUE(exists(dir / "made/r.html"));
}

// The values each form writes, read back: a frame of more objects than its entry lists
// counts them all (JSON, CSV, summary); the CSV's rows hold the JSON's numbers; a run that
// repaired nothing says so on the page.
TEST(CliReport, ValuesOfEveryFormReadBack) {
    ScratchDir dir;
    constexpr int32_t kDotsX = 40, kDotsY = 30;  // 1,200 single dark pixels, 3 px apart
    std::vector<Frame> clip;
    for (int64_t n = 0; n < 3; ++n) {
        Frame f = background(3 * kDotsX, 3 * kDotsY);
        if (n == 1)
            for (int32_t j = 0; j < kDotsY; ++j)
                for (int32_t i = 0; i < kDotsX; ++i) paint(f, {3 * i + 1, 3 * j + 1, 1, 1});
        f.pts = n;
        clip.push_back(std::move(f));
    }
    writeLosslessVideo(dir / "dots.mkv", clip);
    ASSERT_EQ(runTool({"dots.mkv", "a.mkv", "--report", "r.json"}, dir.path()).exitCode, 0);
    ASSERT_EQ(runTool({"dots.mkv", "b.mkv", "--report", "r.csv"}, dir.path()).exitCode, 0);
    const json report = readJson(dir / "r.json");
    const json& dots = report["frames"][1];
    EXPECT_EQ(dots["detected"], kDotsX * kDotsY);
    EXPECT_EQ(dots["objects"].size(), 1000u);
    EXPECT_EQ(dots["more_objects"], kDotsX * kDotsY - 1000);
    EXPECT_EQ(report["summary"]["objects"], kDotsX * kDotsY);

    std::istringstream csv(readFile(dir / "r.csv"));
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line, kCsvHeader);
    size_t rows = 0;
    for (; std::getline(csv, line); ++rows) {
        ASSERT_LT(rows, report["frames"].size()) << line;
        const json& f = report["frames"][rows];
        int64_t frame = -1, detected = -1, repaired = -1, objects = -1;
        double time = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "%" SCNd64 ",%lf,%" SCNd64 ",%" SCNd64 ",%" SCNd64, &frame, &time,
                              &detected, &repaired, &objects), 5) << line;
        EXPECT_EQ(frame, f["frame"].get<int64_t>()) << line;
        EXPECT_NEAR(time, f["time"].get<double>(), 1e-6) << line;
        EXPECT_EQ(detected, f["detected"].get<int64_t>()) << line;
        EXPECT_EQ(repaired, f["repaired"].get<int64_t>()) << line;
        EXPECT_EQ(objects, int64_t(f["objects"].size()) + f["more_objects"].get<int64_t>()) << line;
    }
    EXPECT_EQ(rows, 3u);

    // Nothing to repair: the page says so rather than showing an empty list.
    writeLosslessVideo(dir / "still.mkv", std::vector<Frame>(3, background(64, 48)));
    ASSERT_EQ(runTool({"still.mkv", "c.mkv", "--report", "still.html"}, dir.path()).exitCode, 0);
    const std::string page = readFile(dir / "still.html");
    EXPECT_TRUE(wellFormed(page));
    EXPECT_NE(page.find("0 frames repaired, 0 pixels repaired"), std::string::npos);
    EXPECT_NE(page.find("No frame was changed."), std::string::npos);
}

TEST(CliKeep, KeptBoxStaysAndNothingElseChanges) {
    ScratchDir dir;
    const std::vector<Frame> input = nineFrames();
    writeLosslessVideo(dir / "in.mkv", input);
    ASSERT_EQ(runTool({"in.mkv", "plain.mkv", "--codec", "ffv1", "--report", "plain.json"}, dir.path()).exitCode, 0);
    std::ofstream(dir / "keep.csv") << "frame,x,y,width,height\n4,98,98,16,10\n";
    // The same box picked in the JSON report: its first object of frame 4 marked to keep.
    json report = readJson(dir / "plain.json");
    report["frames"][4]["objects"][0]["keep"] = true;
    report["frames"][4]["objects"][1]["keep"] = false;
    std::ofstream(dir / "keep.json") << report.dump(2);

    const std::vector<Frame> plain = readClip(dir / "plain.mkv");
    for (const std::string keep : {"keep.csv", "keep.json"}) {
        const ToolRun run = runTool({"in.mkv", keep + ".mkv", "--codec", "ffv1", "--keep", keep, "--report", keep + ".report.json"},
                                    dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
        const std::vector<Frame> kept = readClip(dir / (keep + ".mkv"));
        ASSERT_EQ(kept.size(), 9u);
        for (size_t n = 0; n < 9; ++n) {
            if (n != 4) {
                EXPECT_TRUE(samePicture(kept[n], plain[n])) << keep << ", frame " << n;
                continue;
            }
            // The bird and its margin (padding 1 and blend 2) as they came in; every other
            // pixel, the small bird's repair included, as the plain run gives it.
            for (int32_t y = 0; y < kH; ++y)
                for (int32_t x = 0; x < kW; ++x) {
                    const bool nearBird = x >= kBird.x - 3 && x < kBird.x + kBird.width + 3 && y >= kBird.y - 3 &&
                                          y < kBird.y + kBird.height + 3;
                    const Frame& expected = nearBird ? input[4] : plain[4];
                    ASSERT_EQ(std::memcmp(pixelAt(kept[4], x, y), pixelAt(expected, x, y), 3), 0)
                        << keep << ": " << x << "," << y;
                }
            EXPECT_NE(changedPixels(kept[4], input[4]), 0) << keep;  // the small bird is still repaired
        }
        // The report of the kept run counts what that run detected: the small bird alone.
        const json keptReport = readJson(dir / (keep + ".report.json"));
        EXPECT_EQ(keptReport["frames"][4]["detected"], 9) << keep;
        EXPECT_EQ(keptReport["settings"]["keep"], keep);
    }
    // Inside an all-white --only mask (repair everywhere) a box keeps its pixels as well.
    Frame white;
    white.resize(kW, kH);
    std::fill(white.pixels.begin(), white.pixels.end(), uint8_t(255));
    writePngs(dir / "white.png", {white});
    ASSERT_EQ(runTool({"in.mkv", "only.mkv", "--codec", "ffv1", "--only", "white.png", "--keep", "keep.csv"}, dir.path())
                  .exitCode,
              0);
    const std::vector<Frame> only = readClip(dir / "only.mkv"), kept = readClip(dir / "keep.csv.mkv");
    ASSERT_EQ(only.size(), kept.size());
    for (size_t n = 0; n < only.size(); ++n) EXPECT_TRUE(samePicture(only[n], kept[n])) << "--only, frame " << n;
    // A box may reach past the frame: clipped, it keeps the corner it covers.
    std::ofstream(dir / "edge.csv") << "frame,x,y,width,height\n4,90,90,500,500\n";
    ASSERT_EQ(runTool({"in.mkv", "edge.mkv", "--codec", "ffv1", "--keep", "edge.csv"}, dir.path()).exitCode, 0);
    EXPECT_TRUE(samePicture(readClip(dir / "edge.mkv")[4], readClip(dir / "keep.csv.mkv")[4]));

    // A malformed file is refused before anything is written, naming its line.
    std::ofstream(dir / "bad.csv") << "frame,x,y,width,height\n4,98,98,-16,10\n";
    const ToolRun bad = runTool({"in.mkv", "bad.mkv", "--keep", "bad.csv"}, dir.path());
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.errorText.find("bad.csv:2: width must be from 1"), std::string::npos) << bad.errorText;
    EXPECT_FALSE(exists(dir / "bad.mkv"));
}

}  // namespace
}  // namespace zelquin::clitest
