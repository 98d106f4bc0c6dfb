// A tree built with rectangle occluders, which only the viewer's kinds can see: every kind
// that renders through the driver says so once and the host fails, whatever the kind's
// instance count or extra passes.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "kxrender/Host.h"
#include "kxrender/Engine.h"
#include "kxrender/TestFiles.h"

namespace kxrender {
namespace {

/// Lines of `text` that speak of rectangle occluders and, unless `who` is empty, begin with it.
int RefusalLines(const std::string& text, const std::string& who = "")
{
    std::istringstream lines(text);
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        if ((who.empty() || line.rfind(who + ": ", 0) == 0) && line.find("rectangle occluders") != std::string::npos)
            ++count;
    return count;
}

TEST(QuadRefusal, EveryHostedKindRefusesOnceAndTheHostFails)
{
    testing::ScratchFolder folder;
    for (int i = 0; i < KxTracer::GetTracerCount(); ++i) {
        const std::string kind = KxTracer::GetTracerName(i);
        if (!KxTracer::GetTracerFormat(i)) continue;  // the viewer's kinds draw quads themselves
        const std::unique_ptr<KxTracer> probe(KxTracer::CreateTracer(i));
        const std::string out = folder / "quads.png";
        const char* argv[] = {"kxrender", "--tracer", kind.c_str(), "--set", "quads", "--size", "32x16",
                              "--threads", "3", "--out", out.c_str()};
        std::ostringstream hostOut, hostErr;
        ::testing::internal::CaptureStdout();
        const int status = RunKxRender(static_cast<int>(std::size(argv)), argv, hostOut, hostErr);
        const std::string reports = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 1) << kind;
        EXPECT_EQ(RefusalLines(reports, probe->GetName()), 1) << kind << "\n" << reports;
        EXPECT_EQ(RefusalLines(reports), 1) << kind << ": the host adds no refusal of its own\n" << reports;
        EXPECT_EQ(reports.find("photon"), std::string::npos) << kind << ": no photon is shot for a refused frame";
        EXPECT_FALSE(std::filesystem::exists(out)) << kind;
    }
}

}  // namespace
}  // namespace kxrender
