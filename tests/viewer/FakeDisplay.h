#pragma once
// A window module in memory, for running the viewer loop without a screen: it keeps the
// presents, hands out queued messages, reports Escape down from a chosen query on, and
// other keys as held while they are in a list.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "kxtrace/platform/DisplayInterface.h"
#include "kxtrace/platform/DisplayModule.h"
#include "kxtrace/viewer/DisplayWindow.h"

namespace viewertest {

struct FakeDisplay {
    bool refuseWindow = false;
    bool refuseFont = false;
    bool open = false;
    int width = 0, height = 0;
    std::vector<uint32_t> back;
    int presents = 0, wholePresents = 0, repaints = 0;
    std::deque<kx::display::WindowMessage> messages;
    int escapeAtQuery = -1;  ///< the query of Escape from which it reads as down; -1 never
    int escapeQueries = 0;
    std::vector<int> keysDown;  ///< other keys that read as held
    int pointerX = 400, pointerY = 300;
    /// The window's top-left corner at each query of it, the last one staying: a window that
    /// another program moves while the viewer runs.
    std::vector<std::pair<int, int>> origins{{100, 50}};
    size_t originQueries = 0;

    static FakeDisplay& Get()
    {
        static FakeDisplay d;
        return d;
    }
    static void Install()
    {
        Get() = FakeDisplay{};
        kx::platform::SetDisplayApi(&kApi);
    }
    static void Remove() { kx::platform::SetDisplayApi(nullptr); }

private:
    static void* OpenFont(int, char* why, int size)
    {
        if (!Get().refuseFont) return &Get();
        std::snprintf(why, static_cast<size_t>(size), "no font in this test");
        return nullptr;
    }
    static void CloseFont(void*) {}
    static int OpenWindow(const char*, int w, int h, char* why, int size)
    {
        FakeDisplay& d = Get();
        if (d.refuseWindow) {
            std::snprintf(why, static_cast<size_t>(size), "no screen in this test");
            return 0;
        }
        d.open = true, d.width = w, d.height = h;
        d.back.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
        return 1;
    }
    static void CloseWindow() { Get().open = false; }
    static void Shutdown() {}
    static int Present(const uint32_t* pixels, int w, int h, int stride, const char*, void*, int whole, int, int)
    {
        FakeDisplay& d = Get();
        if (!d.open) return 0;
        ++d.presents;
        d.wholePresents += whole;
        if (pixels)
            for (int y = 0; y < std::min(h, d.height); ++y)
                std::memcpy(&d.back[static_cast<size_t>(y * d.width)], reinterpret_cast<const char*>(pixels) + y * stride,
                            static_cast<size_t>(std::min(w, d.width)) * 4);
        return 1;
    }
    static int ReadBack(uint32_t* pixels, int stride, int rows, int w)
    {
        FakeDisplay& d = Get();
        for (int y = 0; y < std::min(rows, d.height); ++y)
            std::memcpy(pixels + y * stride, &d.back[static_cast<size_t>(y * d.width)], static_cast<size_t>(std::min(w, d.width)) * 4);
        return d.open ? 1 : 0;
    }
    static int Fill(unsigned char value, int x, int y, int w, int h)
    {
        FakeDisplay& d = Get();
        if (!d.open) return 0;
        for (int row = std::max(y, 0); row < std::min(y + h, d.height); ++row)
            for (int column = std::max(x, 0); column < std::min(x + w, d.width); ++column)
                std::memset(&d.back[static_cast<size_t>(row * d.width + column)], value, 4);
        ++d.presents, ++d.wholePresents;
        return 1;
    }
    static void Repaint() { ++Get().repaints; }
    static int NextMessage(kx::display::WindowMessage* out)
    {
        FakeDisplay& d = Get();
        if (d.messages.empty()) return 0;
        *out = d.messages.front();
        d.messages.pop_front();
        return 1;
    }
    static int KeyState(int key)
    {
        FakeDisplay& d = Get();
        if (key != kx::display::kVkEscape)
            return std::find(d.keysDown.begin(), d.keysDown.end(), key) != d.keysDown.end() ? -128 : 0;
        ++d.escapeQueries;
        return d.escapeAtQuery >= 0 && d.escapeQueries >= d.escapeAtQuery ? -128 : 0;
    }
    static void GetPointer(int* x, int* y) { *x = Get().pointerX, *y = Get().pointerY; }
    static void SetPointer(int x, int y) { Get().pointerX = x, Get().pointerY = y; }
    static void WindowOrigin(int* x, int* y)
    {
        FakeDisplay& d = Get();
        const std::pair<int, int> o = d.origins[std::min(d.originQueries++, d.origins.size() - 1)];
        *x = o.first, *y = o.second;
    }
    static void ScreenSize(int* w, int* h) { *w = 800, *h = 600; }

    static constexpr kx::display::Api kApi{kx::display::kInterfaceVersion, OpenFont, CloseFont, OpenWindow,
                                          CloseWindow, Shutdown, Present, ReadBack, Fill, Repaint, NextMessage,
                                          KeyState, GetPointer, SetPointer, WindowOrigin, ScreenSize};
};

/// Installs a fresh fake module and opens the viewer's window of width x height on it
/// through `record`, which must outlive the window. False when the window is refused.
inline bool OpenFakeWindow(DisplayState& record, int width, int height)
{
    FakeDisplay::Install();
    record.width = width, record.height = height;
    return CreateDisplay("test", &record) == 1;
}

}  // namespace viewertest
