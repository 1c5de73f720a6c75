/*
 * Decides which failed downloads retry on their own. classify sorts a failure into Transient,
 * SignIn or Permanent. plan turns a batch of failures into sign-in retries and delayed retries,
 * counting tries per id and marking each one pending until settled.
 */
#include "gui/queue/retry_policy.h"

#include "gui/queue/queue_rows.h"

namespace veltrano {

// A typed failure from the engine is preferred; the status text is read only when there is none.
RetryPolicy::Failure RetryPolicy::classify(const DownloadStatus& status, const DownloadFailure* failure) {
    if (failure != nullptr) {
        if (failure->kind == FailureKind::NotSignedIn) return Failure::SignIn;
        return failure->transient ? Failure::Transient : Failure::Permanent;
    }
    if (_is_sign_in_refusal(status)) return Failure::SignIn;
    if (_is_transient_download_failure(status)) return Failure::Transient;
    return Failure::Permanent;
}

RetryPolicy::Plan RetryPolicy::plan(const std::vector<Failed>& failed, bool can_sign_in) {
    Plan out;
    for (const Failed& entry : failed) {
        const long long id = entry.id;
        // An id already pending is skipped, so it is neither scheduled twice nor counted twice.
        if (pending_.count(id)) continue;
        const Failure kind = classify(entry.status, entry.failure ? &*entry.failure : nullptr);
        if (kind == Failure::Permanent || (kind == Failure::SignIn && !can_sign_in)) continue;
        // operator[] starts a first failure at zero tries.
        int& tried = tries_[id];
        if (tried >= AUTO_RETRY_LIMIT) continue;
        // Delays double per try: tries 0, 1 and 2 give 2000, 4000 and 8000 ms; at 3 the limit
        // stops further retries.
        if (kind == Failure::SignIn)
            out.sign_in.push_back(id);
        else
            out.later.emplace_back(id, AUTO_RETRY_FIRST_DELAY_MS << tried);
        ++tried;
        pending_.insert(id);
    }
    return out;
}

}  // namespace veltrano
