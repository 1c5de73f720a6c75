/*
 * Keeps the demo account's playlists in one vector guarded by a mutex, numbering playlists and
 * their entries from two counters that only grow, so a removed id is never handed out again. Each
 * public method takes the lock first and then may use _find, which expects the lock already held.
 */
#include "demo-store/account_store.h"

#include <algorithm>

namespace veltrano::demo {

AccountStore::AccountStore(std::vector<MyPlaylist> initial) {
    // Ids in the initial playlists are replaced: with the starting counters the first playlist
    // becomes 5001 and its entries 800001, 800002, and so on.
    for (auto& p : initial) {
        p.id = next_playlist_id_++;
        for (auto& item : p.items) item.item_id = next_item_id_++;
        playlists_.push_back(std::move(p));
    }
}

// The pointer aims into playlists_ and stays valid only until the vector changes; callers must
// already hold mutex_.
MyPlaylist* AccountStore::_find(int id) {
    auto it = std::find_if(playlists_.begin(), playlists_.end(), [id](const MyPlaylist& p) { return p.id == id; });
    return it == playlists_.end() ? nullptr : &*it;
}

std::vector<MyPlaylist> AccountStore::list() const {
    std::lock_guard lock(mutex_);
    return playlists_;
}

std::optional<MyPlaylist> AccountStore::get(int id) const {
    std::lock_guard lock(mutex_);
    for (const auto& p : playlists_) {
        if (p.id == id) return p;
    }
    return std::nullopt;
}

MyPlaylist AccountStore::create(const std::string& name) {
    std::lock_guard lock(mutex_);
    playlists_.push_back({next_playlist_id_++, name, {}});
    return playlists_.back();
}

bool AccountStore::rename(int id, const std::string& name) {
    std::lock_guard lock(mutex_);
    MyPlaylist* p = _find(id);
    if (p == nullptr) return false;
    p->name = name;
    return true;
}

bool AccountStore::remove(int id) {
    std::lock_guard lock(mutex_);
    const auto before = playlists_.size();
    std::erase_if(playlists_, [id](const MyPlaylist& p) { return p.id == id; });
    return playlists_.size() != before;
}

std::optional<std::vector<PlaylistItem>> AccountStore::add(int id, const std::vector<int>& track_ids) {
    std::lock_guard lock(mutex_);
    MyPlaylist* p = _find(id);
    if (p == nullptr) return std::nullopt;
    std::vector<PlaylistItem> added;
    for (int track_id : track_ids) {
        // Duplicate track ids each get their own item id; an empty track list returns an empty
        // vector rather than nothing.
        added.push_back({next_item_id_++, track_id});
        p->items.push_back(added.back());
    }
    return added;
}

bool AccountStore::remove_item(int id, int item_id) {
    std::lock_guard lock(mutex_);
    MyPlaylist* p = _find(id);
    if (p == nullptr) return false;
    const auto before = p->items.size();
    std::erase_if(p->items, [item_id](const PlaylistItem& i) { return i.item_id == item_id; });
    return p->items.size() != before;
}

}  // namespace veltrano::demo
