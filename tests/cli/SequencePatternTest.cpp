// Numbered names' patterns: the grammar (one integer conversion, %% for a percent sign),
// the names they give against printf's own formatting of the same conversion, and the
// names they match.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "input/SequencePattern.h"

namespace zelquin::cli {
namespace {

TEST(SequencePattern, GrammarOfTheOneConversion) {
    struct Case {
        const char* text;
        const char* prefix;
        int width;
        bool zeroPad, isUnsigned;
        const char* suffix;
    };
    const Case accepted[] = {
        {"IMG_%04d.JPG", "IMG_", 4, true, false, ".JPG"},
        {"%d", "", 0, false, false, ""},
        {"f%4d.png", "f", 4, false, false, ".png"},
        {"a%%b%03i%%.png", "a%b", 3, true, false, "%.png"},
        {"out/%u.tif", "out/", 0, false, true, ".tif"},
        {"%00d", "", 0, true, false, ""},
        {"%0012d", "", 12, true, false, ""},
        {"x%999999999999d", "x", 99999, false, false, ""},  // a width past any name, capped
    };
    for (const Case& c : accepted) {
        SCOPED_TRACE(c.text);
        const std::optional<SequencePattern> p = parseSequencePattern(c.text);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->prefix, c.prefix);
        EXPECT_EQ(p->width, c.width);
        EXPECT_EQ(p->zeroPad, c.zeroPad);
        EXPECT_EQ(p->isUnsigned, c.isUnsigned);
        EXPECT_EQ(p->suffix, c.suffix);
    }
    for (const char* text : {"", "abc.png", "%", "100%.png", "%x", "%s.png", "%d%d", "%d_%04d", "%-4d", "%+d", "% d",
                             "%4", "%ld", "%lld", "%4.2d", "%n", "%%", "a%%d"})
        EXPECT_FALSE(parseSequencePattern(text)) << "[" << text << "]";
}

TEST(SequencePattern, NamesAreWhatPrintfWrites) {
    const char* patterns[] = {"IMG_%04d.JPG", "%d", "f%4d.png", "%00d", "%07i", "%3u", "a%%b%03d%%"};
    const int64_t numbers[] = {0, 7, 42, 9999, 12345, 1234567890123LL, -1, -42, INT64_MAX, INT64_MIN};
    for (const char* text : patterns) {
        const SequencePattern p = *parseSequencePattern(text);
        // printf of the same conversion, widened to long long (the test's own format).
        std::string format = text;
        size_t at = 0;
        while (format[at] != '%' || format[at + 1] == '%') at += format[at] == '%' ? 2 : 1;
        format.insert(format.find_first_of("diu", at), "ll");
        for (const int64_t n : numbers) {
            char expected[128];
            std::snprintf(expected, sizeof expected, format.c_str(), (long long)n);
            EXPECT_EQ(formatSequenceName(p, n), expected) << text << " of " << n;
        }
    }
    // A width of many digits pads without a buffer to overflow.
    EXPECT_EQ(formatSequenceName(*parseSequencePattern("%0300d"), 5), std::string(299, '0') + "5");
}

TEST(SequencePattern, NamesItMatches) {
    const SequencePattern p = *parseSequencePattern("IMG_%04d.JPG");
    struct Case {
        const char* name;
        bool matches;
        int64_t number;
    };
    const Case cases[] = {
        {"IMG_0007.JPG", true, 7},     {"IMG_7.JPG", true, 7},     {"IMG_123456.JPG", true, 123456},
        {"IMG_.JPG", false, 0},        {"IMG_0007.jpg", false, 0}, {"IMG_00a7.JPG", false, 0},
        {"XIMG_0007.JPG", false, 0},   {"IMG_-7.JPG", false, 0},   {"IMG_ 7.JPG", false, 0},
        {"IMG_1234567890123456789.JPG", false, 0},  // 19 digits: no frame number
        {"IMG_123456789012345678.JPG", true, 123456789012345678},
    };
    for (const Case& c : cases) {
        int64_t number = -1;
        EXPECT_EQ(matchesSequenceName(p, c.name, &number), c.matches) << c.name;
        if (c.matches) {
            EXPECT_EQ(number, c.number) << c.name;
        }
    }
    EXPECT_TRUE(matchesSequenceName(*parseSequencePattern("a%%b%d%%"), "a%b12%"));
}

}  // namespace
}  // namespace zelquin::cli
