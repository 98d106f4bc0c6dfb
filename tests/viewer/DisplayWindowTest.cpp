// The viewer's window on a module in memory: which presents reach the screen, and the two
// parameter readers with their defaults; and the window module's key states.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "kxworld/KxWParser.h"
#include "kxdisplay/KeyStates.h"
#include "kxtrace/viewer/DisplayWindow.h"
#include "viewer/FakeDisplay.h"

namespace {

using viewertest::FakeDisplay;
using viewertest::OpenFakeWindow;

TEST(DisplayWindow, UnforcedPresentsReachTheScreenEveryFifthCallAndForcedOnesAtOnce)
{
    DisplayState record;
    ASSERT_TRUE(OpenFakeWindow(record, 8, 4));
    FakeDisplay& d = FakeDisplay::Get();
    kx::viewer::Window().presentCounter = 0;
    std::vector<uint32_t> pixels(32, 0x00123456);

    // Calls 1 to 4 only count; the fifth shows the status strip alone, without the pixels.
    for (int call = 1; call <= 4; ++call) {
        EXPECT_EQ(PresentFrame(pixels.data(), 8, 4, "status", nullptr, false), 1);
        EXPECT_EQ(d.presents, 0) << "call " << call;
    }
    EXPECT_EQ(PresentFrame(pixels.data(), 8, 4, "status", nullptr, false), 1);
    EXPECT_EQ(d.presents, 1);
    EXPECT_EQ(d.wholePresents, 0);
    EXPECT_EQ(d.back[0], 0u);

    // After four more unforced calls a forced one shows the whole frame at once, and the
    // count starts again from it.
    for (int call = 1; call <= 4; ++call) PresentFrame(pixels.data(), 8, 4, "status", nullptr, false);
    EXPECT_EQ(PresentFrame(pixels.data(), 8, 4, "status", nullptr, true), 1);
    EXPECT_EQ(d.presents, 2);
    EXPECT_EQ(d.wholePresents, 1);
    EXPECT_EQ(d.back[31], 0x00123456u);
    for (int call = 1; call <= 4; ++call) PresentFrame(pixels.data(), 8, 4, "status", nullptr, false);
    EXPECT_EQ(d.presents, 2);
    EXPECT_EQ(PresentFrame(pixels.data(), 8, 4, "status", nullptr, false), 1);
    EXPECT_EQ(d.presents, 3);

    // Without a window a present that goes on shows nothing and says so.
    DestroyDisplay();
    EXPECT_FALSE(d.open);
    EXPECT_EQ(PresentFrame(pixels.data(), 8, 4, "status", nullptr, true), 0);
    FakeDisplay::Remove();
}

TEST(DisplayWindow, ClearingFillsARectangleAndRepaintingShowsTheBackSurface)
{
    DisplayState record;
    ASSERT_TRUE(OpenFakeWindow(record, 4, 3));
    FakeDisplay& d = FakeDisplay::Get();
    d.messages.push_back({kx::display::kKeyDown, 'A', 1});

    // The rectangle gets the byte in all four bytes of each pixel, and the whole back surface
    // is shown. Pending input is taken from the window but not handed to the record.
    EXPECT_EQ(ClearAndPresent(0x7F, 2, 1, 2, 2), 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(d.back[static_cast<size_t>(y * 4 + x)], x >= 2 && y >= 1 ? 0x7F7F7F7Fu : 0u) << x << ", " << y;
    EXPECT_EQ(d.wholePresents, 1);
    EXPECT_TRUE(d.messages.empty());
    EXPECT_NE(record.message, static_cast<uint32_t>(kx::display::kKeyDown));

    BlitToPrimary();
    EXPECT_EQ(d.repaints, 1);

    // Without a window neither reaches the module.
    DestroyDisplay();
    EXPECT_EQ(ClearAndPresent(0, 0, 0, 4, 3), 0);
    BlitToPrimary();
    EXPECT_EQ(d.repaints, 1);
    FakeDisplay::Remove();
}

TEST(DisplayWindow, AutoRepeatsOfAHeldKeyJoinItsRepeatCountSoTheyActAtOnce)
{
    using namespace kx::display;
    DisplayState record;
    ASSERT_TRUE(OpenFakeWindow(record, 8, 4));
    const auto key = [](uint32_t message, uint32_t k, uint32_t bits) {
        return WindowMessage{message, k, static_cast<int32_t>(1u | (0x4Du << 16) | kHeldKeysGiven | bits)};
    };
    // Right held while the frames come slower than its auto-repeat: the press and 20
    // repeats, a repeat made after Shift went down, and another key's repeat, between two frames.
    std::deque<WindowMessage>& q = FakeDisplay::Get().messages;
    q.push_back(key(kKeyDown, kVkRight, 0));
    for (int i = 0; i < 20; ++i) q.push_back(key(kKeyDown, kVkRight, kKeyWasDown));
    q.push_back(key(kKeyDown, kVkRight, kKeyWasDown | kHeldShift));
    q.push_back(key(kKeyDown, kVkLeft, kKeyWasDown | kHeldShift));
    q.push_back(key(kKeyUp, kVkRight, kKeyWasDown | kKeyReleased));
    // What a frame each takes: the key and the repeat count, at most 15 a message.
    const std::pair<uint32_t, int> expected[] = {{kVkRight, 15}, {kVkRight, 6}, {kVkRight, 1}, {kVkLeft, 1}, {kVkRight, 1}};
    for (const auto& [k, count] : expected) {
        record.message = 0;
        PumpMessages(true);
        EXPECT_EQ(record.wParam, k);
        EXPECT_EQ(record.lParam & kRepeatCount, count) << "key " << k;
    }
    EXPECT_EQ(record.message, kKeyUp);
    record.message = 0;
    PumpMessages(true);
    EXPECT_EQ(record.message, 0u);
    DestroyDisplay();
    FakeDisplay::Remove();
}

TEST(DisplayWindow, ParameterReadersKeepTheirDefaults)
{
    KxWParser parser;
    parser.AddSetting("frame=12");
    parser.AddSetting("scalefactor=2.5");
    parser.AddSetting("zero=0");
    EXPECT_EQ(GetIntegerOrDefault(parser, "frame", 1), 12);
    EXPECT_EQ(GetIntegerOrDefault(parser, "missing", 7), 7);
    EXPECT_EQ(GetFloatOrDefault(parser, "scalefactor"), 2.5f);
    EXPECT_EQ(GetFloatOrDefault(parser, "missing"), 1.0f);
    EXPECT_EQ(GetFloatOrDefault(parser, "zero"), 1.0f);  // a zero factor reads as 1
}

}  // namespace

namespace {

TEST(WindowKeyStates, TapsCountOnceModifiersReadAsTheyAreNowAndMessagesKeepThoseOfTheirMoment)
{
    using namespace kx::display;
    kxdisplay::KeyStates keys;
    // Typing "+": Shift goes down, "=" is tapped, Shift comes up, all between two frames.
    keys.Note(kVkShift, true);
    keys.Note(0xBB, true);
    keys.Note(0xBB, false);
    keys.Note(kVkShift, false);
    EXPECT_EQ(keys.Query(kVkShift), 0);  // released: the next arrow's step must not grow
    EXPECT_LT(keys.Query(0xBB), 0);      // the tap still counts, once
    EXPECT_EQ(keys.Query(0xBB), 0);

    // Held keys read as down at every query, modifiers included; a tap of Control is no hold.
    keys.Note(kVkControl, true);
    keys.Note(kVkSpace, true);
    for (int query = 0; query < 2; ++query) {
        EXPECT_LT(keys.Query(kVkControl), 0);
        EXPECT_LT(keys.Query(kVkSpace), 0);
    }
    keys.Note(kVkControl, false);
    keys.Note(kVkControl, true);
    keys.Note(kVkControl, false);
    EXPECT_EQ(keys.Query(kVkControl), 0);
    keys.Clear();
    EXPECT_EQ(keys.Query(kVkSpace), 0);

    // A message made while Shift is held says so, however late it is handled: the bits are
    // those of the events noted before it, in order.
    keys.Note(kVkShift, true);
    keys.Note(kVkLeft, true);
    const uint32_t left = keys.HeldBits();
    keys.Note(kVkLeft, false);
    keys.Note(kVkShift, false);
    keys.Note(kVkControl, true);
    keys.Note(kVkSpace, true);
    EXPECT_EQ(left, kHeldKeysGiven | kHeldShift);
    EXPECT_EQ(keys.HeldBits(), kHeldKeysGiven | kHeldControl | kHeldSpace);
    keys.Clear();
    EXPECT_EQ(keys.HeldBits(), kHeldKeysGiven);
    EXPECT_EQ(keys.Query(0), 0);
    EXPECT_EQ(keys.Query(999), 0);
}

}  // namespace
