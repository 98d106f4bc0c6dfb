#pragma once
// The module's own thread: the only one that calls SDL. Other threads hand it work and wait
// for the answer; it polls the window's events between pieces of work.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kxdisplay {

class DisplayServer {
public:
    DisplayServer() = default;
    ~DisplayServer() { Stop(); }
    DisplayServer(const DisplayServer&) = delete;
    DisplayServer& operator=(const DisplayServer&) = delete;

    /// Runs `work` on the server thread (started on first use) and returns when it is done.
    /// Must not be called from the server thread itself.
    void Call(const std::function<void()>& work);
    /// Sets what the thread does between pieces of work: one round of event polling while a
    /// window is open (null: sleep until work comes).
    void SetIdle(std::function<void()> poll);
    /// Runs `finish` on the server thread, then ends the thread. Nothing when not running.
    void Stop(const std::function<void()>& finish = {});

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<std::function<void()>> work_;
    std::function<void()> idle_;
    unsigned long finished_ = 0, queued_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace kxdisplay
