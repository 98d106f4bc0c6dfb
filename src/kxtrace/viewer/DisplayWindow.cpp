#include "kxtrace/viewer/DisplayWindow.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "kxworld/KxWParser.h"
#include "kxtrace/platform/DisplayModule.h"
#include "kxtrace/scene/KxMetaOccluders.h"

using namespace kx;
using namespace kx::viewer;

namespace kx::viewer {

DisplayWindowState& Window()
{
    static DisplayWindowState state;
    return state;
}

}  // namespace kx::viewer

namespace {

// Non-null markers of the two surfaces, which live in the module.
int primaryMarker, backMarker;

/// True when `repeat`, an auto-repeat of a held key, can join the key-down message `m` as
/// more repeats of it: the same key with the same held keys, and room in the repeat count.
bool JoinsAsRepeats(const display::WindowMessage& m, const display::WindowMessage& repeat)
{
    using namespace kx::display;
    if (m.message != kKeyDown || repeat.message != kKeyDown || m.wParam != repeat.wParam) return false;
    const auto lm = static_cast<uint32_t>(m.lParam), lr = static_cast<uint32_t>(repeat.lParam);
    constexpr uint32_t kRest = ~(kRepeatCount | kKeyWasDown);
    return (lr & kKeyWasDown) && (lm & kRest) == (lr & kRest) &&
           (lm & kRepeatCount) + (lr & kRepeatCount) <= kMaxRepeatCount;
}

void Enqueue(std::deque<display::WindowMessage>& queue, const display::WindowMessage& m)
{
    // Only the latest position of a run of pointer moves matters to the steering.
    if (m.message == display::kMouseMove && !queue.empty() && queue.back().message == display::kMouseMove) {
        queue.back() = m;
    } else if (!queue.empty() && JoinsAsRepeats(queue.back(), m)) {
        // The viewer takes one message a frame: a key held while frames come slower than its
        // auto-repeat would queue repeats that act for seconds after its release. They join
        // the repeat count of the message before them, which moves that many steps at once.
        queue.back().lParam += static_cast<int32_t>(m.lParam & display::kRepeatCount);
    } else {
        queue.push_back(m);
    }
}

}  // namespace

int CreateDisplay(const char* name, DisplayState* record)
{
    DisplayWindowState& w = Window();
    const display::Api* api = platform::DisplayApi();
    if (!api) return 0;
    char why[256] = {};
    if (!api->openWindow(name, record->width, record->height, why, sizeof why)) {
        platform::SetDisplayFailure(why);
        return 0;
    }
    w.api = api;
    w.record = record;
    w.input.clear();
    record->primary = &primaryMarker;
    record->back = &backMarker;
    return 1;
}

void DestroyDisplay()
{
    DisplayWindowState& w = Window();
    WaitDisplayThread();
    if (!w.api) return;
    w.api->closeWindow();
    if (w.record) w.record->primary = w.record->back = nullptr;
    w.api = nullptr;
    w.record = nullptr;
    w.input.clear();
}

void PumpMessages(bool deliver)
{
    DisplayWindowState& w = Window();
    if (!w.api) return;
    display::WindowMessage m;
    while (w.api->nextMessage(&m)) {
        if (m.message == display::kClose) {
            // The display thread may still be presenting: let it finish before the window goes.
            DestroyDisplay();
            if (const display::Api* api = platform::DisplayApi()) api->shutdown();
            std::exit(0);
        }
        Enqueue(w.input, m);
    }
    if (!deliver || w.input.empty() || !w.record) return;
    const display::WindowMessage next = w.input.front();
    w.input.pop_front();
    w.record->message = next.message;
    w.record->wParam = next.wParam;
    w.record->lParam = next.lParam;
}

void BlitToPrimary()
{
    if (const display::Api* api = Window().api) api->repaint();
}

int PresentFrame(const uint32_t* pixels, int width, int height, const char* status, void* font, bool forced)
{
    DisplayWindowState& w = Window();
    // Counting: an unforced call goes on only at every fifth call; a forced one always.
    const int k = w.presentCounter + 1;
    if (!forced && k < kPresentEvery) {
        w.presentCounter = k;
        return 1;
    }
    w.presentCounter = 0;
    if (!w.api) return 0;
    const int shown = w.api->present(forced ? pixels : nullptr, width, height, width * 4, status, font, forced ? 1 : 0,
                                     kStatusStripWidth, kStatusStripHeight);
    std::this_thread::yield();
    return shown;
}

int ReadBackSurfaceRows(uint32_t* pixels, int stride, int rows, int width)
{
    const display::Api* api = Window().api;
    return api ? api->readBack(pixels, stride, rows, width) : 0;
}

int ClearAndPresent(char value, int x, int y, int width, int height)
{
    PumpMessages(false);
    const display::Api* api = Window().api;
    if (!api) return 0;
    const int shown = api->fill(static_cast<unsigned char>(value), x, y, width, height);
    std::this_thread::yield();
    return shown;
}

void DisplayThreadProc(const PresentRequest& request)
{
    PresentFrame(request.pixels, request.width, request.height, request.status, request.font, request.forced);
}

void StartDisplayThread(const PresentRequest& request)
{
    WaitDisplayThread();
    try {
        Window().presenter = std::thread(DisplayThreadProc, request);
    } catch (const std::system_error&) {
        DisplayThreadProc(request);  // no thread to spare: present on this one
    }
}

void WaitDisplayThread()
{
    std::thread& presenter = Window().presenter;
    if (presenter.joinable()) presenter.join();
}

int GetKeyState(int virtualKey)
{
    const display::Api* api = Window().api;
    return api ? api->keyState(virtualKey) : 0;
}

void GetCursorPos(int& x, int& y)
{
    x = y = 0;
    if (const display::Api* api = Window().api) api->getPointer(&x, &y);
}

void SetCursorPos(int x, int y)
{
    if (const display::Api* api = Window().api) api->setPointer(x, y);
}

void GetWindowOrigin(int& x, int& y)
{
    x = y = 0;
    if (const display::Api* api = Window().api) api->windowOrigin(&x, &y);
}

void GetScreenSize(int& width, int& height)
{
    width = height = 0;
    if (const display::Api* api = Window().api) api->screenSize(&width, &height);
}

float GetFloatOrDefault(const KxWParser& parser, const char* name)
{
    const float value = GetFloatOrDefault(parser, name, 0.0f);
    return value != 0 ? value : 1.0f;
}
