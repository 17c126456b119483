// The MLT filter's parameter texts, read as the plug-in's dialog reads its fields, with the
// tool's ranges for the options beyond the plug-in; every departure named in a problem line.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Parameters.h"

using namespace zelquin::mlt;

namespace {

struct NumberCase {
    const char* text;
    float value;       // NaN: the value must be NaN
    bool problem;
};

TEST(MltParameters, NumbersReadAsTheDialogReadsThem) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const NumberCase cases[] = {
        {"6.5", 6.5f, false},
        {"  7", 7.0f, false},             // leading white space skipped
        {"2.5 ", 2.5f, false},            // trailing white space is no text
        {"-3", -3.0f, false},             // stored as typed: the engine ignores the sign
        {"0.1234567", 0.1234567f, false},
        {"1e-50", 0.0f, false},           // below single precision: 0, as narrowing gives
        {"3px", 3.0f, true},              // the longest number prefix
        {"4,5", 4.0f, true},              // a decimal comma is text after the number
        {"abc", 0.0f, true},              // no number: 0
        {"", 0.0f, true},
        {"1e40", inf, true},              // beyond single precision
        {"-1e40", -inf, true},
        {"inf", inf, true},
        {"nan", nan, true},
        {"99999999999999999999999999", 1e26f, false},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.text);
        const ReadNumber read = readNumber(c.text, 42.0f);
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(read.value));
        else
            EXPECT_EQ(read.value, c.value);
        EXPECT_EQ(!read.problem.empty(), c.problem) << read.problem;
        if (c.problem) EXPECT_NE(read.problem.find(std::string("'") + c.text + "'"), std::string::npos);
    }
    EXPECT_EQ(readNumber(nullptr, 42.0f).value, 42.0f);  // unset keeps the default
    EXPECT_TRUE(readNumber(nullptr, 42.0f).problem.empty());
}

TEST(MltParameters, Views) {
    const struct {
        const char* text;
        int32_t mode;
        bool problem;
    } cases[] = {
        {"none", 0, false}, {"detected", 1, false}, {"alpha", 2, false}, {"outline", 3, false},
        {"Outline", 3, false}, {"0", 0, false},     {"3", 3, false},     {"4", 0, true},
        {"-1", 0, true},    {"1.5", 0, true},       {"all", 0, true},    {"", 0, true},
        {"purple", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ReadView read = readView(c.text);
        EXPECT_EQ(read.debugMode, c.mode);
        EXPECT_EQ(!read.problem.empty(), c.problem) << read.problem;
    }
    EXPECT_EQ(readView(nullptr).debugMode, 0);
}

TEST(MltParameters, GapClampedToTheToolsRange) {
    const struct {
        const char* text;
        int64_t value;
        bool problem;
    } cases[] = {
        {"1", 1, false},     {"100", 100, false}, {"7", 7, false},      {"0", 1, true},
        {"-5", 1, true},     {"101", 100, true},  {"1e300", 100, true}, {"-inf", 1, true},
        {"2.5", 2, true},    {"3x", 3, true},     {"nan", 1, true},     {"abc", 1, true},
        {"", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ReadWhole read = readWhole(c.text, 1, 1, kMaxGap);
        EXPECT_EQ(read.value, c.value);
        EXPECT_EQ(!read.problem.empty(), c.problem) << read.problem;
    }
}

// max_marked: the tool's percentage, off below 0 or unset; clamped to 100, refused (off) as
// text or NaN.
TEST(MltParameters, MaxMarkedAsTheToolsPercentage) {
    const struct {
        const char* text;
        bool on;
        double percent;
        bool problem;
    } cases[] = {
        {"30", true, 30.0, false},     {"0", true, 0.0, false},         {"100", true, 100.0, false},
        {"12.3", true, double(12.3f), false},                           {"-1", false, 0.0, false},
        {"-0.5", false, 0.0, false},   {"-inf", false, 0.0, false},     {"", false, 0.0, false},
        {"101", true, 100.0, true},    {"1e300", true, 100.0, true},    {"inf", true, 100.0, true},
        {"30%", true, 30.0, true},     {"nan", false, 0.0, true},       {"abc", false, 0.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ReadPercent read = readMaxMarked(c.text);
        EXPECT_EQ(read.on, c.on);
        if (c.on) EXPECT_EQ(read.percent, c.percent);
        EXPECT_EQ(!read.problem.empty(), c.problem) << read.problem;
    }
    EXPECT_FALSE(readMaxMarked(nullptr).on);
}

TEST(MltParameters, Switches) {
    const struct {
        const char* text;
        bool on;
        bool problem;
    } cases[] = {
        {"1", true, false},  {"true", true, false}, {"Yes", true, false},  {"on", true, false},
        {"0", false, false}, {"false", false, false}, {"off", false, false}, {"", false, false},
        {"2", false, true},  {"maybe", false, true}, {"-1", false, true},  {"nan", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ReadSwitch read = readSwitch(c.text);
        EXPECT_EQ(read.on, c.on);
        EXPECT_EQ(!read.problem.empty(), c.problem) << read.problem;
    }
    EXPECT_FALSE(readSwitch(nullptr).on);
}

}  // namespace
