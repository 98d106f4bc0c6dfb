/*
 * Runs argument lists through ParseCommandLine and checks the action it chooses: run with the
 * options read, print the help, or fail with one line of text. Accepted input is compared field by
 * field, and each refused command is a test case of its own.
 */
#include "kxrender/Options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace kxrender {
namespace {

// Puts the program name in front, as main receives it, so tests list only what the user types
// after it.
ParsedCommandLine Parse(std::vector<const char*> arguments)
{
    std::vector<const char*> argv{"kxrender"};
    for (const char* argument : arguments) argv.push_back(argument);
    return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(Options, DefaultsServeTheRoom)
{
    ParsedCommandLine parsed = Parse({});
    ASSERT_EQ(parsed.action, ParsedCommandLine::Action::kRun);
    const RenderOptions& o = parsed.options;
    EXPECT_EQ(o.scenePath, "");
    EXPECT_EQ(o.tracer, "ShadowMatSpecInst");
    EXPECT_EQ(o.width, 1024);
    EXPECT_EQ(o.height, 768);
    EXPECT_EQ(o.threads, 0);
    EXPECT_EQ(o.reflections, 2);
    EXPECT_EQ(o.frames, 1);
    EXPECT_EQ(o.outPath, "render.png");
    // The eye, the target and the angle are optional values; unset keeps "not given" apart from a
    // given value such as the origin.
    EXPECT_FALSE(o.eye || o.at || o.fovDegrees || o.list);
    EXPECT_TRUE(o.lights.empty() && o.settings.empty() && o.treePath.empty() && o.rawPath.empty());
}

// The command line that the cross-check gives, with negative coordinates in both spellings.
TEST(Options, ReadsEveryOptionInEitherSpelling)
{
    // Either "--name value" or "--name=value" is read. After --light, the separate argument
    // "-4,5,6" must be taken as its value although it begins with a dash.
    ParsedCommandLine parsed =
        Parse({"/data/bunny.obj", "--tree", "tree.kdf", "--out", "frame.bmp", "--fov", "45.000000", "--eye=-1.5,2,3e-1",
               "--at=0,0,-7", "--light=1,2,3", "--light", "-4,5,6", "--tracer", "Hit", "--threads", "3", "--frames", "0",
               "--size", "64x32", "--raw", "frame.raw", "--set", "quads", "--set", "nbins=64", "--reflections=4", "--list"});
    ASSERT_EQ(parsed.action, ParsedCommandLine::Action::kRun) << parsed.text;
    const RenderOptions& o = parsed.options;
    EXPECT_EQ(o.scenePath, "/data/bunny.obj");
    EXPECT_EQ(o.treePath, "tree.kdf");
    EXPECT_EQ(o.outPath, "frame.bmp");
    EXPECT_EQ(o.rawPath, "frame.raw");
    EXPECT_EQ(*o.fovDegrees, 45.0f);
    EXPECT_EQ(*o.eye, (Point{-1.5f, 2, 0.3f}));
    EXPECT_EQ(*o.at, (Point{0, 0, -7}));
    // A repeated --light or --set adds to its list in the order given.
    EXPECT_THAT(o.lights, ::testing::ElementsAre(Point{1, 2, 3}, Point{-4, 5, 6}));
    EXPECT_EQ(o.tracer, "Hit");
    EXPECT_EQ(o.threads, 3);
    // Zero frames is a valid request, while the table of refusals below holds -2.
    EXPECT_EQ(o.frames, 0);
    EXPECT_EQ(o.width, 64);
    EXPECT_EQ(o.height, 32);
    EXPECT_THAT(o.settings, ::testing::ElementsAre("quads", "nbins=64"));
    EXPECT_EQ(o.reflections, 4);
    EXPECT_TRUE(o.list);
}

TEST(Options, HelpIsNoFailure)
{
    ParsedCommandLine parsed = Parse({"--help"});
    EXPECT_EQ(parsed.action, ParsedCommandLine::Action::kPrintHelp);
    EXPECT_THAT(parsed.text, ::testing::HasSubstr("--tracer"));
}

struct BadCommand {
    std::vector<const char*> arguments;
    // For most cases this is the option; for others it is the reason or the stray argument.
    const char* named;  ///< what the one error line must mention
};

class RefusedOptions : public ::testing::TestWithParam<BadCommand> {};

TEST_P(RefusedOptions, GiveOneLineNamingTheOption)
{
    ParsedCommandLine parsed = Parse(GetParam().arguments);
    EXPECT_EQ(parsed.action, ParsedCommandLine::Action::kFail);
    EXPECT_THAT(parsed.text, ::testing::HasSubstr(GetParam().named));
    // Not even a trailing newline is allowed in the text.
    EXPECT_EQ(parsed.text.find('\n'), std::string::npos) << parsed.text;
}

// Both 0 and 180 are refused for --fov, so these ends are outside the range. "nan" needs its own
// case because every ordered comparison with it is false, and a plain test for values out of range
// would let it through. 1022 is 4 * 255 + 2, hence not a multiple of 4. An eye equal to the target
// leaves no direction to look in.
INSTANTIATE_TEST_SUITE_P(
    Options, RefusedOptions,
    ::testing::Values(BadCommand{{"--colour", "red"}, "--colour"}, BadCommand{{"--size", "1024"}, "--size"},
                      BadCommand{{"--size", "0x768"}, "--size"}, BadCommand{{"--size", "-8x8"}, "--size"},
                      BadCommand{{"--size", "1022x768"}, "multiples of 4"}, BadCommand{{"--size", "99999x4"}, "--size"},
                      BadCommand{{"--size", "16384x16384"}, "--size"}, BadCommand{{"--threads", "-1"}, "--threads"},
                      BadCommand{{"--threads", "133"}, "--threads"}, BadCommand{{"--threads", "two"}, "--threads"},
                      BadCommand{{"--fov", "0"}, "--fov"}, BadCommand{{"--fov", "180"}, "--fov"},
                      BadCommand{{"--fov", "nan"}, "--fov"}, BadCommand{{"--fov", "wide"}, "--fov"},
                      BadCommand{{"--eye=1,2"}, "--eye"}, BadCommand{{"--eye=1,2,3,4"}, "--eye"},
                      BadCommand{{"--at=1,inf,3"}, "--at"}, BadCommand{{"--eye=1,2,3", "--at=1,2,3"}, "same point"},
                      BadCommand{{"--light=a,b,c"}, "--light"}, BadCommand{{"--frames", "-2"}, "--frames"},
                      BadCommand{{"--reflections", "-1"}, "--reflections"}, BadCommand{{"--out", "picture.jpg"}, "--out"},
                      BadCommand{{"--tree", "tree.bin"}, "--tree"}, BadCommand{{"--set", "=5"}, "--set"},
                      BadCommand{{"--tracer", ""}, "--tracer"}, BadCommand{{"a.obj", "b.obj"}, "b.obj"}));

}  // namespace
}  // namespace kxrender
