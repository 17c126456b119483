// --report and --keep: the per-frame statistics against what the written frames show, the
// three report forms, keeping boxes out of the repair, and the keep file's validation.

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CliTestSupport.h"
#include "filter/KeepBoxes.h"
#include "report/ObjectLabels.h"

namespace zelquin::clitest {
namespace {

using nlohmann::json;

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
        }
    }

    // Accepted: spaces, CRLF, a byte order mark, boxes past the frame; a frame past the clip
    // is refused once the clip's length is known, naming its line.
    const std::string good = dir / "good.csv";
    std::ofstream(good, std::ios::binary) << "\xEF\xBB\xBF" "frame, x, y, width, height\r\n 3,-5,-5,10,10\r\n\r\n8,60,40,100,100\r\n";
    const cli::KeepBoxes boxes = cli::loadKeepBoxes(good);
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes.of(3).at(0).x, -5);
    EXPECT_NO_THROW(cli::checkKeepFrames(boxes, 9));
    try {
        cli::checkKeepFrames(boxes, 8);
        ADD_FAILURE() << "frame 8 of 8 frames accepted";
    } catch (const cli::Error& e) {
        EXPECT_NE(std::string(e.what()).find("good.csv:4: frame 8 is outside the clip (frames 0 to 7)"), std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace zelquin::clitest
