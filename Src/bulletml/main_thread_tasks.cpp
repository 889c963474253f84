/*
 * Runs effects at once on the main thread and queues those from other threads under a mutex until
 * the main thread drains them.
 */
#include "Src/bulletml/main_thread_tasks.h"

#include <deque>
#include <mutex>

#include "Src/core/fatal.h"

namespace {

// Never destroyed: a loader thread abandoned at shutdown may still post.
struct TaskQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
};

TaskQueue& taskQueue() {
    static TaskQueue* queue = new TaskQueue;
    return *queue;
}

}  // namespace

void runOnMainThread(std::function<void()> effect) {
    if (!effect) {
        return;
    }
    if (isMainThread()) {
        // Runs immediately, ahead of effects still waiting in the queue.
        effect();
        return;
    }
    TaskQueue& queue = taskQueue();
    std::lock_guard lock(queue.mutex);
    queue.tasks.push_back(std::move(effect));
}

size_t drainMainThreadTasks() {
    TaskQueue& queue = taskQueue();
    size_t ran = 0;
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(queue.mutex);
            if (queue.tasks.empty()) {
                return ran;
            }
            task = std::move(queue.tasks.front());
            queue.tasks.pop_front();
        }
        // Runs after the lock is released, so a task may itself use the queue without deadlocking
        // and other threads can post meanwhile.
        task();
        ++ran;
    }
}

size_t pendingMainThreadTasks() {
    TaskQueue& queue = taskQueue();
    std::lock_guard lock(queue.mutex);
    return queue.tasks.size();
}
