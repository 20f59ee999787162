#include "platform/data/commit_group.hpp"

#include <algorithm>
#include <thread>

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
    thread_local std::vector<Member*> group;
    thread_local std::vector<std::shared_ptr<Waker>> to_wake;
    group.reserve(most_members);
    to_wake.reserve(most_members);
    std::unique_lock lock(lock_);
    if (leading_) {
        me.waker = this_threads_waker();
        queued_.push_back(&me);
        lock.unlock();
        // Released once, when the member's state changed: done, or leading the next group.
        me.waker->ready.acquire();
        if (me.state == Member::State::done) {
            if (me.failure) std::rethrow_exception(me.failure);
            return;
        }
        lock.lock();
    } else {
        leading_ = true;
    }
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
        // Woken outside the lock: a woken thread does not wait for it at once.
        for (Member* m : group) {
            if (m == &me) continue;
            to_wake.push_back(m->waker);
            m->state = Member::State::done;  // once woken, the member may leave: not touched again
        }
        for (auto& waker : to_wake) waker->ready.release();
        to_wake.clear();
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
