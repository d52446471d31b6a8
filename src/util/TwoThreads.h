// Work spread over two threads for the few batch jobs whose items are independent (merging the
// changed pages of a database upgrade, reading the heads of every agency record): the machines this
// program runs on have at least two cores, and the user waits for these jobs.
//
// OnTwoThreads(count, work) calls work(i) once for every i in [0, count), on the calling thread and
// one helper thread, and returns when all calls have returned (the helper has ended then). Which
// thread takes an item is left to chance, so work(i) must write only what belongs to item i and
// must not throw; callers keep results per item and take them in order afterwards, so that what
// they produce does not depend on the threads. When no thread can be started, the calling thread
// does it all.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <system_error>
#include <thread>

namespace hirelark::util {

template <class Work>
void OnTwoThreads(size_t count, Work&& work) {
    std::atomic<size_t> next{0};
    const auto take = [&] {
        for (size_t i = next++; i < count; i = next++) {
            work(i);
        }
    };
    std::optional<std::thread> helper;
    if (count > 1) {
        try {
            helper.emplace(take);
        } catch (const std::system_error&) {
        }
    }
    take();
    if (helper) {
        helper->join();
    }
}

}  // namespace hirelark::util
