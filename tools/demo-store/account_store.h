#pragma once
// The demo account's own playlists. Thread-safe (one mutex); every accessor
// returns copies.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace veltrano::demo {

struct PlaylistItem {
    int item_id = 0;  // the entry's id, distinct from the track id
    int track_id = 0;
};

struct MyPlaylist {
    int id = 0;
    std::string name;
    std::vector<PlaylistItem> items;
};

class AccountStore {
public:
    explicit AccountStore(std::vector<MyPlaylist> initial);

    std::vector<MyPlaylist> list() const;
    std::optional<MyPlaylist> get(int id) const;
    MyPlaylist create(const std::string& name);
    bool rename(int id, const std::string& name);
    bool remove(int id);
    // Nothing when the playlist is unknown.
    std::optional<std::vector<PlaylistItem>> add(int id, const std::vector<int>& track_ids);
    bool remove_item(int id, int item_id);

private:
    MyPlaylist* _find(int id);

    mutable std::mutex mutex_;
    std::vector<MyPlaylist> playlists_;
    int next_playlist_id_ = 5001;
    int next_item_id_ = 800001;
};

}  // namespace veltrano::demo
