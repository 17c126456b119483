// The generated clip through TarvikZelquin_64bit.vdf, loaded as the host loads it, against the
// same clip through the Linux build's reference engine (written by the native reference
// program), once for every engine level the module can be forced to: every case,
// every view, bottom-up padded and top-down frames, byte for byte, padding and fourth byte
// included. Also the settings texts of the same table.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Harness.h"
#include "ReferenceClip.h"
#include "TestModule.h"

namespace {

using namespace zelquin;
using zelquin::wintest::openTestModule;
using zelquin::wintest::testOptions;

std::vector<uint8_t> readReference(const std::string& name) {
    const std::string path = testOptions().referenceDir + "/" + name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing reference file " << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SameAsLinuxBuild : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(testOptions().referenceDir.empty()) << "needs --reference=<folder>";
        // The module runs at the level ZELQUIN_ENGINE forces; one this CPU lacks would
        // only repeat a lower one.
        if (testOptions().engineLevel == "avx2" && !__builtin_cpu_supports("avx2"))
            GTEST_SKIP() << "no AVX2 on this CPU";
        module = openTestModule();
    }
    std::unique_ptr<harness::Module> module;
};

TEST_F(SameAsLinuxBuild, EveryCaseAndLayoutGivesIdenticalBytes) {
    for (const clip::ClipLayout& layout : clip::kLayouts) {
        for (const clip::ClipCase& clipCase : clip::kCases) {
            const std::string name = clip::outputFileName(clipCase, layout);
            SCOPED_TRACE(name);
            const std::vector<uint8_t> expected = readReference(name);
            const std::vector<uint8_t> actual = clip::runCase(*module, clipCase, layout);
            ASSERT_EQ(actual.size(), expected.size());
            const auto mismatch = std::mismatch(actual.begin(), actual.end(), expected.begin());
            EXPECT_TRUE(mismatch.first == actual.end())
                << "first difference at byte " << (mismatch.first - actual.begin()) << ": "
                << int(*mismatch.first) << " here, " << int(*mismatch.second) << " on Linux";
        }
    }
}

TEST_F(SameAsLinuxBuild, SettingTextsAreIdentical) {
    const std::vector<uint8_t> expected = readReference(clip::kSettingTextFileName);
    EXPECT_EQ(clip::settingTexts(*module), std::string(expected.begin(), expected.end()));
}

// The comparison means something only if the filter changes the clip: the bird is repaired in
// the real output and painted red in the detected-pixels view.
TEST_F(SameAsLinuxBuild, TheClipIsActuallyRepaired) {
    const clip::ClipLayout& layout = clip::kLayouts[0];
    std::vector<uint8_t> input;
    for (const harness::FrameBuffer& frame : clip::makeClip(layout))
        input.insert(input.end(), frame.bytes().begin(), frame.bytes().end());
    const std::vector<uint8_t> repaired = clip::runCase(*module, clip::kCases[0], layout);
    ASSERT_EQ(repaired.size(), input.size());
    size_t changed = 0;
    for (size_t i = 0; i < input.size(); ++i) changed += input[i] != repaired[i];
    EXPECT_GT(changed, 100u);

    const std::vector<uint8_t> detected = clip::runCase(*module, clip::kCases[1], layout);
    size_t red = 0;
    for (size_t i = 0; i + 3 < detected.size(); i += 4)
        red += detected[i] == 0 && detected[i + 1] == 0 && detected[i + 2] == 255;
    EXPECT_GT(red, 10u);
}

}  // namespace
