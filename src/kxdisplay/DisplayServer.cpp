/*
 * Callers queue work under one mutex and sleep until a single thread, started by the first call,
 * has run it in order of arrival. Tickets link the two sides: a caller takes the count of work
 * queued so far as its number and returns once the finished count reaches it. Stopping drains the
 * queue before the thread ends, and a later call starts a new thread.
 */
#include "kxdisplay/DisplayServer.h"

#include <chrono>

namespace kxdisplay {

void DisplayServer::Call(const std::function<void()>& work)
{
    std::unique_lock lock(mutex_);
    if (!thread_.joinable()) {
        stopping_ = false;
        thread_ = std::thread([this] { Run(); });
    }
    work_.push_back(work);
    const unsigned long ticket = ++queued_;
    wake_.notify_one();
    done_.wait(lock, [&] { return finished_ >= ticket; });
}

void DisplayServer::SetIdle(std::function<void()> poll)
{
    // Only the server thread calls this, from inside a piece of work.
    idle_ = std::move(poll);
}

void DisplayServer::Stop(const std::function<void()>& finish)
{
    {
        std::unique_lock lock(mutex_);
        if (!thread_.joinable()) return;
    }
    if (finish) Call(finish);
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        wake_.notify_one();
    }
    thread_.join();
}

void DisplayServer::Run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        while (!work_.empty()) {
            std::function<void()> work = std::move(work_.front());
            work_.pop_front();
            // The lock is dropped while the work runs, so other threads can queue more meanwhile.
            lock.unlock();
            work();
            lock.lock();
            ++finished_;
            // Several callers may be waiting for different tickets, so all wake and each checks
            // its own.
            done_.notify_all();
        }
        if (stopping_) return;
        if (idle_) {
            // Events arrive without waking the condition; poll them every few milliseconds.
            lock.unlock();
            idle_();
            lock.lock();
            wake_.wait_for(lock, std::chrono::milliseconds(2), [&] { return !work_.empty() || stopping_; });
        } else {
            wake_.wait(lock, [&] { return !work_.empty() || stopping_; });
        }
    }
}

}  // namespace kxdisplay
