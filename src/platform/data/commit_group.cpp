#include "platform/data/commit_group.hpp"

#include <algorithm>
#include <cassert>
#include <thread>

#include "platform/base/flush_wait.hpp"

namespace tovrel::data {

namespace {

// Each thread's own. A woken member's thread may leave, and end, while the release that
// woke it is still under way: the releaser keeps a share of the waker until it is done.
std::shared_ptr<CommitGroup::Waker> this_threads_waker() {
    thread_local const auto waker = std::make_shared<CommitGroup::Waker>();
    return waker;
}

}  // namespace

void CommitGroup::run(Member& me, Leader& leader) {
    // Between taking the lead and passing it on nothing may throw, or the writers queued
    // would wait for good: the lists are made beforehand, once per thread.
    thread_local std::vector<Member*> group, waiting;
    group.reserve(most_members);
    waiting.reserve(most_members);
    std::unique_lock lock(lock_);
    if (leading_) {
        me.waker = this_threads_waker();
        me.parked = true;
        queued_.push_back(&me);
        lock.unlock();
        // Released once, when the member's state changed: done, or leading the next group.
        {
            const base::FlushWait flushing;
            me.waker->ready.acquire();
        }
        me.parked = false;
        for (auto& next : me.wakes) {
            if (next) next->ready.release();
        }
        if (me.state == Member::State::done) {
            if (me.failure) std::rethrow_exception(me.failure);
            return;
        }
        lock.lock();
    } else {
        leading_ = true;
    }
    assert(leading_ && !me.parked);
    // The leader goes on with those who came meanwhile, for a while: passing the lead on
    // leaves the lock idle until the next leader's thread is awake.
    const auto lead_until = Clock::now() + longest_lead;
    group.assign(1, &me);
    for (;;) {
        while (!queued_.empty() && group.size() < most_members) {
            group.push_back(queued_.front());
            queued_.pop_front();
        }
        lock.unlock();
        run_group(group, leader);
        // The members are woken as a tree, outside the lock: the leader wakes the first,
        // each woken member two more. A wake-up costs the waker about 13 µs here (an
        // interrupt to another core), and while the leader made them all the lock stood
        // idle: a third of the time between groups.
        waiting.clear();
        for (Member* m : group)
            if (m != &me) waiting.push_back(m);
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            waiting[i]->state = Member::State::done;
            for (std::size_t k = 0; k < 2; ++k) {
                const std::size_t child = 2 * i + 1 + k;
                if (child < waiting.size()) waiting[i]->wakes[k] = waiting[child]->waker;
            }
        }
        if (!waiting.empty()) {
            const std::shared_ptr<Waker> first = waiting.front()->waker;  // once woken, members are not touched again
            first->ready.release();
        }
        group.clear();
        lock.lock();
        if (queued_.empty() || Clock::now() >= lead_until) break;
    }
    if (queued_.empty()) {
        leading_ = false;
        lock.unlock();
    } else {
        // Those who came meanwhile form the next group, led by the first of them.
        Member* next = queued_.front();
        queued_.pop_front();
        lock.unlock();
        const std::shared_ptr<Waker> waker = next->waker;
        next->state = Member::State::leads;
        waker->ready.release();
    }
    if (me.failure) std::rethrow_exception(me.failure);
}

void CommitGroup::run_group(const std::vector<Member*>& group, Leader& leader) noexcept {
    try {
        run_group_steps(group, leader);
    } catch (...) {
        // Only a failure to allocate gets here: whoever has no answer yet fails with it.
        for (Member* m : group)
            if (!m->failure) m->failure = std::current_exception();
        leader.abandon_group();
    }
}

void CommitGroup::run_group_steps(const std::vector<Member*>& group, Leader& leader) {
    std::vector<Member*> members = group;
    for (;;) {
        // While the lock stays taken (by another process, or a transaction of this one)
        // each write waits for it as long as it would alone, its time in the queue
        // included, and no longer: the group gives up member by member.
        Clock::time_point give_up_at = Clock::time_point::max();
        for (const Member* m : members) give_up_at = std::min(give_up_at, m->wait_until);
        try {
            leader.begin_group(give_up_at);
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            const bool waited = leader.lock_stayed_taken(failure);
            const auto now = Clock::now();
            bool gave_up = false;
            for (Member* m : members) {
                if (waited && m->wait_until > now) continue;
                m->failure = leader.copy_for_member(failure);
                gave_up = true;
            }
            std::erase_if(members, [](const Member* m) { return m->failure != nullptr; });
            if (members.empty()) return;
            if (!gave_up) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // refused before its time
            continue;
        }
        bool transaction_lost = false;
        for (Member* m : members) {
            // The leader's own write, or one whose thread sleeps until the group is done.
            assert(m == group.front() || m->parked);
            try {
                leader.run_member(*m);
            } catch (...) {
                m->failure = std::current_exception();
                // A failure that ended the whole transaction took the writes before it
                // along: those run again, in a transaction of their own, without it.
                if (!leader.group_open()) {
                    transaction_lost = true;
                    break;
                }
            }
        }
        std::erase_if(members, [](const Member* m) { return m->failure != nullptr; });
        if (transaction_lost) {
            leader.abandon_group();
            if (members.empty()) return;
            continue;
        }
        try {
            const base::FlushWait flushing;
            leader.commit_group();
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            leader.abandon_group();
            for (Member* m : members) m->failure = leader.copy_for_member(failure);
        }
        return;
    }
}

}  // namespace tovrel::data
