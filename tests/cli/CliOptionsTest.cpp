// The command line: the filter's option names and defaults, and values that are refused.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <sstream>
#include <tuple>

#include <fstream>

#include "CliTestSupport.h"
#include "program/OptionTable.h"
#include "program/PartMetadata.h"
#include "program/RunSettings.h"
#include "program/VersionText.h"

#include "program/Options.h"

namespace zelquin::cli {
namespace {

// Runs the parser as main would. The program name takes slot 0 and is counted in argc. The
// pointers in argv borrow from args, which lives until the call returns. There is no closing null
// entry as in a real argv, so the count alone bounds the array.
Options parse(std::vector<std::string> args) {
    std::vector<const char*> argv = {"zelquin"};
    for (const auto& a : args) argv.push_back(a.c_str());
    return parseOptions(int(argv.size()), argv.data());
}

// Exact float comparison works here because 6.5, 7, 1 and 2 have exact binary forms.
TEST(CliOptions, DefaultsAreTheFilterDefaults) {
    const Options o = parse({"in.mp4", "out.mp4"});
    EXPECT_EQ(o.settings.threshold, 6.5f);
    EXPECT_EQ(o.settings.searchRadius, 7.0f);
    EXPECT_EQ(o.settings.paddingRadius, 1.0f);
    EXPECT_EQ(o.settings.blendRadius, 2.0f);
    EXPECT_EQ(o.settings.debugMode, 0);
    EXPECT_FALSE(o.overwrite);
}

TEST(CliOptions, SettingsAndViews) {
    // Mixes the two ways to give a value, as the next argument and after an equals sign. The -1
    // must be taken as the value of --padding-radius although it starts with a dash.
    const Options o = parse({"--threshold", "7.2", "--search-radius=3.5", "--padding-radius", "-1",
                             "--blend-radius", "0", "--view", "outline", "in", "out.mkv"});
    // 7.2 has no exact binary form, so equality holds only if the parsed text ends up as the same
    // float as the literal.
    EXPECT_EQ(o.settings.threshold, 7.2f);
    EXPECT_EQ(o.settings.searchRadius, 3.5f);
    EXPECT_EQ(o.settings.paddingRadius, -1.0f);  // passed on as given: the filter defines every value
    EXPECT_EQ(o.settings.blendRadius, 0.0f);
    const std::pair<const char*, int> views[] = {{"none", 0}, {"detected", 1}, {"alpha", 2}, {"outline", 3}};
    for (const auto& [name, value] : views) EXPECT_EQ(parse({"--view", name, "a", "b.mkv"}).settings.debugMode, value);
    // "all" has no debugMode number of its own and sets allViews instead. It goes with --preview
    // here; the same view with a clip as output is among the refused command lines.
    const Options preview = parse({"in", "--preview", "p.png", "--frame", "12", "--view", "all"});
    EXPECT_TRUE(preview.allViews);
    EXPECT_EQ(preview.frame->frame, 12);
}

TEST(CliOptions, FrameRangesAndTimes) {
    // -1 can mark an open end because a frame number is never negative: --frame -1 is refused.
    struct Case {
        const char* text;
        int64_t first, last;  // -1: open
    };
    // "-11" is a range with an open start, not an option, and "7-7" is a valid range of one frame.
    // A range that runs backwards, such as 11-5, is refused.
    for (const Case& c : {Case{"5-11", 5, 11}, Case{"5-", 5, -1}, Case{"-11", -1, 11}, Case{"7-7", 7, 7}}) {
        const Options o = parse({"--frames", c.text, "in", "out/"});
        // This has to be an ASSERT: the next lines dereference the range, so the test must stop
        // here if there is none.
        ASSERT_TRUE(o.frames) << c.text;
        EXPECT_EQ(o.frames->first ? o.frames->first->frame : -1, c.first) << c.text;
        EXPECT_EQ(o.frames->last ? o.frames->last->frame : -1, c.last) << c.text;
    }
    // Times in seconds, exactly as written: hours, minutes and seconds, or seconds with s.
    struct Time {
        const char* text;
        // The expected time is the fraction num/den in seconds. For example, 1:12.5 is 60 + 12.5 =
        // 72.5 seconds, written 725/10.
        int64_t num, den;
    };
    for (const Time& t : {Time{"00:01:12.5", 725, 10}, Time{"1:12.5", 725, 10}, Time{"12.5s", 125, 10},
                          Time{"90s", 90, 1}, Time{"2:00:00", 7200, 1}, Time{"0.04s", 4, 100}}) {
        const Options o = parse({"in", "--preview", "p.png", "--frame", t.text});
        ASSERT_TRUE(o.frame->isTime) << t.text;
        // Cross-multiplying compares the two fractions exactly without asking for lowest terms.
        // For 0.04s, both 4/100 and 1/25 pass, since 1 * 100 equals 4 * 25. No floating point is
        // involved, so a rounded time would fail.
        EXPECT_EQ(o.frame->timeNum * t.den, t.num * o.frame->timeDen) << t.text;
    }
    // The hyphen still splits the range when the ends are times with colons and decimals, and both
    // ends must be marked as times.
    const Options timed = parse({"--frames", "1:00-1:30.25", "in", "out.mkv"});
    EXPECT_TRUE(timed.frames->first->isTime && timed.frames->last->isTime);
    EXPECT_EQ(parse({"--start-number", "1", "in", "out/"}).startNumber, 1);
    const Options join = parse({"--join", "a.mkv", "b.mkv", "all.mkv"});
    // With --join the last name is the output and the names before it are the parts, in the order
    // given.
    EXPECT_EQ(join.joinParts, (std::vector<std::string>{"a.mkv", "b.mkv"}));
    EXPECT_EQ(join.output, "all.mkv");
}


TEST(CliOptions, Threads) {
    EXPECT_FALSE(parse({"in", "out.mkv"}).threads);  // the processors the process may use
    // 1 and 1024 are the two ends of the accepted range; 0 and 1025 are among the refused command
    // lines.
    EXPECT_EQ(parse({"--threads", "1", "in", "out.mkv"}).threads, 1);
    EXPECT_EQ(parse({"--threads=1024", "in", "--preview", "p.png"}).threads, 1024);
}

TEST(CliOptions, OptionsBeyondThePlugin) {
    const Options plain = parse({"in", "out.mkv"});
    EXPECT_EQ(plain.gap, 1);
    EXPECT_EQ(plain.regionMode, RegionMode::Everywhere);
    EXPECT_FALSE(plain.sequenceFpsGiven);
    const Options o = parse({"--protect", "m.png", "--gap=3", "--fps", "25", "in", "out.mkv"});
    EXPECT_EQ(o.regionMode, RegionMode::Protect);
    EXPECT_EQ(o.regionMask, "m.png");
    EXPECT_EQ(o.gap, 3);
    EXPECT_TRUE(o.sequenceFpsGiven);  // even at the default rate: the input decides whether it acts
    // Repeating the same option is allowed, but giving --protect together with --only is refused,
    // as is a second -i.
    const Options only = parse({"--only", "a.png", "--only", "b.png", "in", "out.mkv"});  // the last one counts
    EXPECT_EQ(only.regionMode, RegionMode::Only);
    EXPECT_EQ(only.regionMask, "b.png");
    EXPECT_FALSE(plain.maxMarked);
    EXPECT_FALSE(plain.matchExposure);
    // Zero is a valid limit, and 100 below is the other end; -0.5 and 100.01 are refused.
    const Options scene = parse({"--max-marked", "0", "--match-exposure", "in", "out.mkv"});
    EXPECT_EQ(scene.maxMarked, 0.0);
    EXPECT_TRUE(scene.matchExposure);
    EXPECT_EQ(parse({"--max-marked=100", "in", "out.mkv"}).maxMarked, 100.0);
    EXPECT_EQ(parse({"--max-marked", "12.5", "in", "out.mkv"}).maxMarked, 12.5);
}

TEST(CliOptions, RefusedCommandLines) {
    const std::vector<std::vector<std::string>> bad = {
        {"--threshold", "abc", "a", "b"},
        {"--threshold", "", "a", "b"},
        {"--threshold", "6.5x", "a", "b"},
        {"--threshold", " 6.5", "a", "b"},
        {"--threshold", "nan", "a", "b"},
        {"--search-radius", "inf", "a", "b"},
        {"--blend-radius", "-infinity", "a", "b"},
        {"--padding-radius", "1e39", "a", "b"},  // beyond single precision
        {"--threshold"},                         // no value
        {"--view", "sideways", "a", "b"},
        {"--view", "all", "a", "b"},              // one view per clip
        {"--frame", "-1", "a", "--preview", "p.png"},
        {"--frame", "2", "a", "b"},               // --frame without --preview
        {"--frames", "11-5", "a", "b"},
        {"--frames", "5", "a", "b"},
        {"--frames", "-", "a", "b"},
        {"--frames", "1-2-3", "a", "b"},
        {"--frames", "a-b", "a", "b"},
        {"--frames", "1-2", "a", "--preview", "p.png"},
        {"--frame", "1.5", "a", "--preview", "p.png"},   // a number of frames is whole; a time says s
        {"--frame", "1:60", "a", "--preview", "p.png"},  // seconds below 60
        {"--frame", "1:2:3:4", "a", "--preview", "p.png"},
        {"--start-number", "-1", "a", "b/"},
        {"--join", "a.mkv"},
        {"--join", "--frames", "1-2", "a.mkv", "b.mkv"},
        {"--join", "--view", "all", "a.mkv", "b.mkv"},  // joining filters nothing
        {"--join", "--report", "r.json", "a.mkv", "b.mkv"},
        {"--join", "--tune", "a.mkv", "b.mkv"},
        {"--count-frames", "a", "b"},
        {"--crf", "52", "a", "b"},
        {"--threads", "0", "a", "b"},
        {"--threads", "-4", "a", "b"},
        {"--threads", "1025", "a", "b"},
        {"--threads", "four", "a", "b"},
        {"--threads=", "a", "b"},
        {"--fps", "0", "a", "b"},
        {"--fps", "1e-30", "a", "b"},             // a rate no container can hold
        {"--colour", "a", "b"},
        {"--gap", "0", "a", "b"},
        {"--gap", "101", "a", "b"},               // 203 frames held at once
        {"--gap", "1.5", "a", "b"},
        {"--gap", "1,,3", "a", "b"},
        {"--gap", "1,3,", "a", "b"},
        {"--gap", "3,3", "a", "b"},               // a pair named twice
        {"--gap", "1,101", "a", "b"},
        {"--protect", "m.png", "--only", "n.png", "a", "b"},
        {"--protect", "", "a", "b"},
        {"--max-marked", "-0.5", "a", "b"},
        {"--max-marked", "100.01", "a", "b"},
        {"--max-marked", "nan", "a", "b"},
        {"--max-marked", "30%", "a", "b"},
        {"--max-marked"},
        {"--match-exposure=yes", "a", "b"},
        {"a"},
        {"a", "b", "c"},
        {"a", "b", "--preview", "p.png"},
        {},
    };
    for (const auto& args : bad) {
        std::string line;
        for (const auto& a : args) line += "[" + a + "] ";
        EXPECT_THROW(parse(args), UsageError) << line;
    }
}

// A name too many is named; a whole number with a blank before or after it is refused by
// every option that takes one, as the blank would otherwise be read past.
TEST(CliOptions, ExtraArgumentsAndBlanksAroundWholeNumbers) {
    const std::vector<std::vector<std::string>> extra = {
        {"a", "b", "c"}, {"-i", "a", "b", "c"}, {"a", "b", "--gap", "2", "c"}, {"--tune", "a", "b", "c"}};
    for (const auto& args : extra) {
        try {
            parse(args);
            ADD_FAILURE() << "accepted " << args.size() << " names";
        } catch (const UsageError& e) {
            EXPECT_STREQ(e.what(), "unexpected argument 'c'");
        }
    }
    int wholeNumberOptions = 0;
    for (const OptionSpec& option : optionTable()) {
        if (option.kind != ValueKind::WholeNumber) continue;
        ++wholeNumberOptions;
        for (const char* value : {" 2", "2 ", "\t2", "2\n", " 2 "}) {
            try {
                parse({std::string(option.name), value, "in", "out.mkv"});
                ADD_FAILURE() << option.name << " took [" << value << "]";
            } catch (const UsageError& e) {
                EXPECT_NE(std::string(e.what()).find(std::string(option.name) + " needs a whole number"),
                          std::string::npos)
                    << e.what();
            }
        }
    }
    EXPECT_GE(wholeNumberOptions, 5);
}

TEST(CliOptions, FrameRates) {
    // A decimal becomes an NTSC-style rate when that rate rounds to the digits given. 30000/1001
    // is 29.97002997..., which gives 29.97 and 29.970, but 29.970030 at six decimals, so 29.970000
    // stays 2997/100. Likewise 24000/1001 is 23.976023..., which matches both 23.976 and 23.98.
    const std::tuple<const char*, int, int> accepted[] = {
        {"25", 25, 1},          {"30000/1001", 30000, 1001}, {"60/2", 30, 1},     // ratios reduced
        {"29.97", 30000, 1001}, {"23.976", 24000, 1001},     {"59.94", 60000, 1001},
        {"23.98", 24000, 1001}, {"29.970", 30000, 1001},                          // k * 1000/1001 to the digits given
        {"29.970000", 2997, 100},                                                 // ... and no further
        {"12.5", 25, 2},        {".5", 1, 2},                {"0.001", 1, 1000},  {"1000", 1000, 1},
        {"1000/1000000", 1, 1000},
    };
    for (const auto& [text, num, den] : accepted) {
        const Rational rate = parseFrameRate("--fps", text);
        // Numerator and denominator are compared separately, so the rate must come back in lowest
        // terms: 60/2 has to give 30 and 1, not merely an equal ratio.
        EXPECT_EQ(rate.num, num) << text;
        EXPECT_EQ(rate.den, den) << text;
    }
    // Some of these are malformed and others only out of range: rates run from 0.001 to 1000, so
    // 0.0009, 1001 and 1/1001 are well formed but refused. A leading point is accepted (.5), a
    // trailing one is not (25.).
    for (const char* text : {"0", "0.0009", "1001", "1/1001", "0/1", "25/0", "25/", "/1001", "25.", "2.5e1", "-25",
                             "+25", " 25", "0x19", "nan", "29.9712345", "99999999999/1", "25/1.5", ""})
        EXPECT_THROW(parseFrameRate("--fps", text), UsageError) << "[" << text << "]";
}

TEST(CliOptions, ShortOptionsAndFfmpegHabits) {
    const Options o = parse({"-y", "-q", "-i", "in.mp4", "out.mkv"});
    EXPECT_TRUE(o.overwrite);
    EXPECT_TRUE(o.quiet);
    EXPECT_EQ(o.input, "in.mp4");  // -i gives the input; the one name left is the output
    EXPECT_EQ(o.output, "out.mkv");
    EXPECT_TRUE(parse({"-n", "a", "b.mkv"}).neverOverwrite);
    EXPECT_TRUE(parse({"-h"}).help);
    // With the input named by option, no plain name is needed at all, because --preview supplies
    // the output.
    EXPECT_EQ(parse({"--input=a", "--preview", "p.png"}).input, "a");
    const std::vector<std::vector<std::string>> bad = {
        {"-y", "-n", "a", "b.mkv"},        // both: refused, as ffmpeg refuses them
        {"-i", "a", "b", "c.mkv"},         // an input too many
        {"-i", "a", "-i", "b", "c.mkv"},
        {"-i", "", "b.mkv"},
        {"-i"},
    };
    for (const auto& args : bad) EXPECT_THROW(parse(args), UsageError) << args[0] << " " << args.size();
    // ffmpeg's -v takes a level: no -v here, with a pointer to what there is.
    try {
        parse({"-v", "error", "a", "b.mkv"});
        // Reached only if parse returns normally, which would otherwise let the test pass without
        // checking anything.
        ADD_FAILURE() << "-v was accepted";
    } catch (const UsageError& e) {
        EXPECT_NE(std::string(e.what()).find("--verbose"), std::string::npos) << e.what();
    }
}

TEST(CliOptions, FfmpegOptionsNameTheOptionThatTakesTheirPlace) {
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"-c:v", "libx265", "a", "b.mkv"}, "--codec"},
        {{"-vcodec", "libx265", "a", "b.mkv"}, "--codec"},
        {{"-vf", "hqdn3d", "a", "b.mkv"}, "--threshold"},
        {{"-crf", "20", "a", "b.mkv"}, "--crf"},
        {{"-r", "30", "a", "b.mkv"}, "--fps"},
        {{"-ss", "10", "a", "b.mkv"}, "--frames"},
    };
    for (const auto& [args, meant] : cases) {
        try {
            parse(args);
            ADD_FAILURE() << args[0] << " was accepted";
        } catch (const UsageError& e) {
            const std::string why = e.what();
            EXPECT_NE(why.find("unknown option " + args[0] + ": "), std::string::npos) << why;
            EXPECT_NE(why.find(meant), std::string::npos) << why;
        }
    }
}

TEST(CliOptions, VersionNamesTheEngineLevelsAndTheLibraries) {
    const std::string text = versionText("9.8.7");
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(text.rfind("zelquin 9.8.7\n", 0), 0u) << text;
    // Only the labels are checked, since the numbers and levels after them depend on the libraries
    // and the processor.
    for (const char* field : {"engine levels this processor runs: reference", "runs use ", "libavformat ",
                              "libavcodec ", "libswscale ", "libavutil ", "libexiv2 ", "(built with "})
        EXPECT_NE(text.find(field), std::string::npos) << field << " in\n" << text;
}

// A value each kind of option takes.
std::string sampleValue(const OptionSpec& option) {
    // Each sample must be valid for every option of its kind. A new option that refuses 2 would
    // need a kind, and a case, of its own. The empty string for None is never passed on.
    switch (option.kind) {
        case ValueKind::None: return "";
        case ValueKind::Choice: return std::string(option.choices.front());
        case ValueKind::Size: return "1G";
        case ValueKind::InputFile: return "m.png";
        case ValueKind::OutputFile: return "o.png";
        case ValueKind::Name: return "x";
        case ValueKind::FrameRange: return "2-3";
        default: return "2";
    }
}

// Every entry is found by its long and short names and takes the value its kind says.
TEST(CliOptions, EveryTableEntryParses) {
    for (const OptionSpec& option : optionTable()) {
        const std::string value = sampleValue(option);
        std::vector<std::string> names = {std::string(option.name)};
        if (option.shortName) names.push_back(std::string("-") + option.shortName);
        for (const std::string& name : names) {
            std::vector<std::string> args = {name};
            if (option.kind != ValueKind::None) args.push_back(value);
            // These supply an input and an output, so that a missing file name is not what gets
            // refused.
            args.insert(args.end(), {"in", "--preview", "p.png"});
            try {
                parse(args);
            } catch (const UsageError& e) {
                // Refused only by a rule between options, never as unknown or for its value.
                const std::string why = e.what();
                // These are fragments of the parser's messages. If a message is reworded, change
                // them here too, or the check no longer notices that refusal.
                for (const char* valueError : {"unknown option", "needs a", "must be", "takes no value", "range"})
                    EXPECT_EQ(why.find(valueError), std::string::npos) << name << ": " << why;
            }
        }
        // The reverse check: a flag must refuse an attached value, and an option that needs a
        // value must refuse to stand last with nothing after it.
        if (option.kind == ValueKind::None)
            EXPECT_THROW(parse({std::string(option.name) + "=1", "in", "out.mkv"}), UsageError) << option.name;
        else
            EXPECT_THROW(parse({"in", "out.mkv", std::string(option.name)}), UsageError) << option.name;
    }
}

TEST(CliOptions, HelpListsEveryOptionWithin80Columns) {
    const std::string help = usageText();
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
    for (const OptionSpec& option : optionTable()) {
        std::string label(option.name);
        // The value's placeholder must directly follow the long name in the help, after one space;
        // flags have none.
        if (!option.metavar.empty()) label += " " + std::string(option.metavar);
        EXPECT_NE(help.find(label), std::string::npos) << label;
        if (option.shortName) {
            EXPECT_NE(help.find(std::string("-") + option.shortName + ", " + std::string(option.name)), std::string::npos)
                << option.name;
        }
    }
}

TEST(CliOptions, UnknownOptionsSuggestTheClosest) {
    // An empty second string means no suggestion. "--pad" lacks eleven characters of its match,
    // while "--gap" is only two letters away, so a typed beginning has to count for more than the
    // number of differing letters.
    const std::pair<const char*, const char*> cases[] = {
        {"--treshold", "--threshold"},     // a letter missing
        {"-threshold", "--threshold"},     // one dash
        {"--search-raduis", "--search-radius"},
        {"--pad", "--padding-radius"},     // cut short
        {"--colour", ""},                  // nothing close
        {"-x", ""},
    };
    for (const auto& [typed, meant] : cases) {
        EXPECT_EQ(closestOption(typed), meant) << typed;
        try {
            parse({typed, "1", "a", "b.mkv"});
            ADD_FAILURE() << typed << " was accepted";
        } catch (const UsageError& e) {
            const std::string why = e.what();
            // The hint must appear exactly when a suggestion is expected. Which option is
            // suggested is checked by the direct call above, not in the message.
            EXPECT_EQ(why.find("did you mean") != std::string::npos, *meant != 0) << why;
        }
    }
}

}  // namespace
}  // namespace zelquin::cli

namespace zelquin::cli {
namespace {

// A value other than the default, for each kind of option: `file` for a file it reads.
std::string otherValue(const OptionSpec& option, const std::string& file) {
    if (option.kind == ValueKind::Choice) return std::string(option.choices[1]);
    if (option.kind == ValueKind::InputFile) return file;
    if (option.kind == ValueKind::Number) return "3.5";
    if (option.kind == ValueKind::WholeNumber) return "3";
    return sampleValue(option);
}

// Every option the table says can change a byte goes into a part's settings (so --join
// refuses parts made without it), and, where it is the filter's or beyond the plug-in, into
// the report's settings; the others change neither. A new option is covered by its entry.
TEST(CliOptions, EveryOptionThatShapesTheOutputIsInThePartSettingsAndTheReport) {
    clitest::ScratchDir dir;
    const std::string mask = dir / "m.png";
    std::ofstream(mask) << "a mask";
    const Options plain = parse({"in", "out.mkv"});
    const std::string plainTag = partSettings(plain);
    const nlohmann::ordered_json plainReport = runSettings(plain);
    for (const OptionSpec& option : optionTable()) {
        // Into a video, or else into images (an option of images alone).
        std::optional<Options> given;
        std::string refused;
        for (const char* output : {"out.mkv", "out/"}) {
            std::vector<std::string> args = {std::string(option.name)};
            if (option.kind != ValueKind::None) args.push_back(otherValue(option, mask));
            args.insert(args.end(), {"in", output});
            try {
                given = parse(args);
                break;
            } catch (const UsageError& e) {
                refused = e.what();
            }
        }
        if (!given) {
            EXPECT_EQ(option.effect, OutputEffect::Neutral) << option.name << " makes no clip: " << refused;
            continue;
        }
        const std::string tag = partSettings(*given);
        if (option.effect == OutputEffect::Neutral) {
            EXPECT_EQ(tag, plainTag) << option.name;
            continue;
        }
        EXPECT_NE(tag.find("; " + std::string(option.name)), std::string::npos) << tag;
        if (option.section != OptionSection::Filter && option.section != OptionSection::BeyondPlugin) continue;
        const std::string key = settingKey(option.name);
        const nlohmann::ordered_json report = runSettings(*given);
        ASSERT_TRUE(report.contains(key) && plainReport.contains(key)) << key;
        EXPECT_NE(report[key], plainReport[key]) << key;
    }
    for (const char* name : {"--threshold", "--search-radius", "--padding-radius", "--blend-radius", "--view",
                             "--protect", "--only", "--keep", "--gap", "--max-marked", "--match-exposure", "--codec",
                             "--crf", "--fps", "--depth"})
        EXPECT_EQ(findOption(name)->effect, OutputEffect::Shapes) << name;
    // Values are compared as they act, and the order they are given in does not count.
    EXPECT_EQ(partSettings(parse({"--threshold", "6.50", "--fps", "50/2", "--gap", "03,1", "in", "out.mkv"})),
              partSettings(parse({"--gap", "1,3", "--fps", "25", "--threshold=6.5", "in", "out.mkv"})));
    EXPECT_NE(partSettings(parse({"--gap", "1,3", "in", "out.mkv"})), partSettings(parse({"--gap", "3", "in", "out.mkv"})));
    std::ofstream(mask) << "another mask";
    EXPECT_NE(partSettings(parse({"--protect", mask, "in", "out.mkv"})),
              partSettings(parse({"--protect", mask + "x", "in", "out.mkv"})));
}

}  // namespace
}  // namespace zelquin::cli
