// The diagnostic print: the same text reaches standard output and the end of the log in the
// working directory, a percent sign that arrives through an argument is not formatted again,
// and a text longer than the buffer is cut without overrunning it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "kxtrace/common/Report.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Runs the test in a folder of its own, so the log it reads holds only its lines.
class Report : public testing::Test {
protected:
    void SetUp() override
    {
        home_ = fs::current_path();
        folder_ = fs::temp_directory_path() / ("kx-report-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        fs::current_path(folder_);
    }
    void TearDown() override
    {
        fs::current_path(home_);
        fs::remove_all(folder_);
    }
    fs::path home_, folder_;
};

TEST_F(Report, WritesTheSameTextToStandardOutputAndAppendsItToTheLog)
{
    testing::internal::CaptureStdout();
    int first = report("tree %s has %d triangles\n", "100%d.kdf", 12);
    int second = report("%5.2f\n", 3.14159);
    std::string printed = testing::internal::GetCapturedStdout();

    const std::string expected = "tree 100%d.kdf has 12 triangles\n 3.14\n";
    EXPECT_EQ(printed, expected);
    EXPECT_EQ(ReadText("trace.log"), expected);
    EXPECT_EQ(first, 32);
    EXPECT_EQ(second, 6);
}

TEST_F(Report, ALongTextIsCutToTheBufferAndAMissingLogOnlyLosesTheLine)
{
    // A folder in place of the log file: it cannot be opened for appending.
    fs::create_directory("trace.log");
    const std::string longText(700, 'x');
    testing::internal::CaptureStdout();
    int length = report("%s", longText.c_str());
    std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(length, 700);  // the length formatted, as printf counts it
    EXPECT_EQ(printed, std::string(499, 'x'));
    EXPECT_TRUE(fs::is_directory("trace.log"));
}

}  // namespace
