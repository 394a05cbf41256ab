// A worker thread that runs jobs one after another in the order given, or,
// on a machine that gives the process one processor, the caller's thread
// at Submit (a thread per lane would only add switches there). The render
// reads, writes and measures on lanes of their own while its own thread
// drives the effect.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include <sched.h>

namespace limiter_tool {

// Processors this process may run on (what taskset or a container gives it).
inline int AvailableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return CPU_COUNT(&set);
}

class WorkLane {
public:
    explicit WorkLane(bool threaded = true) {
        if (threaded) thread_ = std::thread([this] { Run(); });
    }
    ~WorkLane() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    WorkLane(const WorkLane&) = delete;
    WorkLane& operator=(const WorkLane&) = delete;

    // Whether jobs run on a thread of their own.
    bool threaded() const { return thread_.joinable(); }

    // Queues a job; the ticket lets the caller wait for it.
    uint64_t Submit(std::function<void()> job) {
        if (!thread_.joinable()) return RunHere(job);
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
        wake_.notify_all();
        return ++submitted_;
    }

    // Waits until the job with this ticket (and every earlier one) is done;
    // rethrows the first failure of any job.
    void WaitFor(uint64_t ticket) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return finished_ >= ticket || failure_; });
        if (failure_) std::rethrow_exception(failure_);
    }
    void Drain() { WaitFor(submitted()); }
    // Whether the job with this ticket (and every earlier one) is done,
    // without waiting.
    bool Finished(uint64_t ticket) {
        std::lock_guard<std::mutex> lock(mutex_);
        return finished_ >= ticket;
    }

private:
    uint64_t RunHere(const std::function<void()>& job) {
        if (!failure_) {
            try {
                job();
            } catch (...) {
                failure_ = std::current_exception();
            }
        }
        finished_ = ++submitted_;
        return submitted_;
    }

    uint64_t submitted() {
        std::lock_guard<std::mutex> lock(mutex_);
        return submitted_;
    }

    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return; // stopping, nothing left
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            std::exception_ptr failure;
            try {
                job();
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            if (failure && !failure_) failure_ = failure;
            ++finished_;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<std::function<void()>> jobs_;
    uint64_t submitted_ = 0;
    uint64_t finished_ = 0;
    std::exception_ptr failure_;
    bool stopping_ = false;
    std::thread thread_; // last: starts after the fields it uses exist
};

} // namespace limiter_tool
