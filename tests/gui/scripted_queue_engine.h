#pragma once
// A queue engine for the Queue page's tests: it records what it is handed and
// reports whatever statuses the test sets.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "gui/queue/queue_engine.h"

namespace gui_test {

class ScriptedQueueEngine : public veltrano::QueueEngine {
public:
    void hand_over(const nlohmann::json& track, const std::string& quality) override {
        const long long id = track["id"].get<long long>();
        handed.emplace_back(id, quality);
        // A worker that picks the item up at once.
        if (report_on_hand_over) set(id, *report_on_hand_over);
    }
    std::map<long long, veltrano::DownloadStatus> active_downloads() const override {
        std::lock_guard lock(m);
        return active;
    }
    std::map<long long, std::string> completed_paths() const override {
        std::lock_guard lock(m);
        return completed;
    }
    std::optional<veltrano::DownloadStatus> status(long long id) const override {
        std::lock_guard lock(m);
        const auto found = active.find(id);
        return found == active.end() ? std::nullopt : std::optional<veltrano::DownloadStatus>(found->second);
    }
    // Through the two map reads, so a test that counts them sees one of each.
    veltrano::DownloadSnapshot snapshot() const override {
        veltrano::DownloadSnapshot snap{active_downloads(), completed_paths(), {}};
        std::lock_guard lock(m);
        snap.failures = failures;
        return snap;
    }
    std::optional<veltrano::DownloadFailure> failure(long long id) const override {
        std::lock_guard lock(m);
        const auto found = failures.find(id);
        return found == failures.end() ? std::nullopt : std::optional<veltrano::DownloadFailure>(found->second);
    }
    void forget(long long id) override {
        std::lock_guard lock(m);
        active.erase(id);
        completed.erase(id);
        failures.erase(id);
    }
    void set(long long id, veltrano::DownloadStatus value) {
        std::lock_guard lock(m);
        active[id] = std::move(value);
    }
    // A failure the engine typed, its message as the status.
    void fail(long long id, veltrano::DownloadFailure typed) {
        std::lock_guard lock(m);
        active[id] = typed.message;
        failures[id] = std::move(typed);
    }
    void finish(long long id, const std::string& path) {
        std::lock_guard lock(m);
        completed[id] = path;
        active[id] = std::string("Done");
    }
    void clear() {
        std::lock_guard lock(m);
        active.clear();
        completed.clear();
        failures.clear();
        handed.clear();
    }

    // Set: each handed-over track reports this status at once.
    std::optional<veltrano::DownloadStatus> report_on_hand_over;
    std::vector<std::pair<long long, std::string>> handed;
    mutable std::mutex m;
    std::map<long long, veltrano::DownloadStatus> active;
    std::map<long long, std::string> completed;
    std::map<long long, veltrano::DownloadFailure> failures;
};

// Counts what the queue asks of the engine.
class CountingEngine : public ScriptedQueueEngine {
public:
    std::map<long long, veltrano::DownloadStatus> active_downloads() const override {
        ++map_reads;
        return ScriptedQueueEngine::active_downloads();
    }
    std::map<long long, std::string> completed_paths() const override {
        ++map_reads;
        return ScriptedQueueEngine::completed_paths();
    }
    std::optional<veltrano::DownloadStatus> status(long long id) const override {
        ++status_reads;
        return ScriptedQueueEngine::status(id);
    }
    mutable int map_reads = 0;
    mutable int status_reads = 0;
};

}  // namespace gui_test
