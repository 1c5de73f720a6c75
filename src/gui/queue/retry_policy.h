#pragma once
// RetryPolicy: which failed downloads go back by themselves, when, and how
// often. Failures that may pass (a time-out, a reset connection, a 5xx answer)
// go back after 2, 4 and 8 seconds; refusals for want of a session go back
// after one sign-in for all of them; both within AUTO_RETRY_LIMIT tries per
// track. Window's thread only; it keeps counts, the dispatcher runs the timers.
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "downloader/downloader.h"

namespace veltrano {

class RetryPolicy {
public:
    static constexpr int AUTO_RETRY_LIMIT = 3;
    static constexpr int AUTO_RETRY_FIRST_DELAY_MS = 2000;

    enum class Failure { Transient, SignIn, Permanent };
    // The one reading of a failed status: the engine's typed failure when it
    // gave one, else the status text (a failure read back from the saved queue).
    static Failure classify(const DownloadStatus& status, const DownloadFailure* failure = nullptr);

    struct Failed {
        long long id = 0;
        DownloadStatus status;
        std::optional<DownloadFailure> failure;
    };

    struct Plan {
        std::vector<long long> sign_in;                 // after one sign-in
        std::vector<std::pair<long long, int>> later;   // id, delay in ms
    };
    // Of the failed entries, those that go back by themselves; each is
    // counted against its budget and marked pending until settled().
    // `can_sign_in`: a session recovery is there.
    Plan plan(const std::vector<Failed>& failed, bool can_sign_in);

    int tries(long long id) const {
        const auto found = tries_.find(id);
        return found == tries_.end() ? 0 : found->second;
    }
    bool pending(long long id) const { return pending_.count(id) > 0; }
    bool any_pending() const { return !pending_.empty(); }
    const std::unordered_set<long long>& pending_ids() const { return pending_; }
    void settled(long long id) { pending_.erase(id); }
    // A retry the user asks for, or a track queued again: a fresh budget.
    void reset(long long id) { tries_.erase(id); }
    // No more tries by itself (a sign-in that failed: the user was asked already).
    void exhaust(long long id) { tries_[id] = AUTO_RETRY_LIMIT; }

private:
    std::unordered_map<long long, int> tries_;
    std::unordered_set<long long> pending_;
};

}  // namespace veltrano
