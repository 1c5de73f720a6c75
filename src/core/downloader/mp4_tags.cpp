/*
 * Adds the mapped tags that ffmpeg's MP4 muxer drops by reopening the finished file with TagLib.
 * All-upper-case names go through TagLib's property map. Other names, and those the map refuses,
 * become free-form "----:com.apple.iTunes:" items that keep the name's exact case. An invalid file
 * or a failed save throws.
 */
#include "text.h"
#include "downloader/mp4_tags.h"

#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/tpropertymap.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "downloader/cover_art.h"
#include "errors.h"
#include "platform/paths.h"

namespace veltrano {

namespace {

// Also true for names with no letters, such as "123".
bool all_upper(const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](unsigned char c) { return std::islower(c); });
}

TagLib::String utf8(const std::string& text) { return TagLib::String(text, TagLib::String::UTF8); }

}  // namespace

bool _mp4_muxer_keeps(const std::string& tag) {
    // The metadata keys the muxer turns into iTunes atoms.
    static constexpr std::array<std::string_view, 36> kKept = {
        "title",       "author",        "artist",           "album_artist", "album",       "composer",
        "date",        "encoder",       "encoding_tool",    "comment",      "genre",       "copyright",
        "grouping",    "lyrics",        "description",      "synopsis",     "show",        "episode_id",
        "network",     "keywords",      "track",            "disc",         "compilation", "gapless_playback",
        "podcast",     "category",      "hd_video",         "media_type",   "rating",      "tmpo",
        "sort_name",   "sort_artist",   "sort_album_artist", "sort_album",  "sort_composer", "sort_show"};
    // Case-insensitive: "Artist" counts as kept.
    return std::find(kKept.begin(), kKept.end(), to_lower_ascii(tag)) != kKept.end();
}

void _write_dropped_mp4_tags(const std::string& path, const TagPairs& tags) {
    TagPairs dropped;
    for (const auto& pair : tags)
        if (!pair.first.empty() && !_mp4_muxer_keeps(pair.first)) dropped.push_back(pair);
    // When nothing is dropped, TagLib never opens the file, so it stays untouched.
    if (dropped.empty()) return;

    const auto native = path_from_utf8(path);
    TagLib::MP4::File file(native.c_str());
    if (!file.isValid() || !file.tag()) throw VeltranoError("not a valid MP4 file: " + path);
    // Starts from the file's present properties, so the tags ffmpeg already wrote survive
    // setProperties.
    TagLib::PropertyMap properties = file.properties();
    TagPairs exact;
    for (const auto& [tag, value] : dropped) {
        // replace sets the whole value list, so with a duplicate name the later pair wins.
        if (all_upper(tag))
            properties.replace(utf8(tag), TagLib::StringList(utf8(value)));
        else
            exact.emplace_back(tag, value);
    }
    // Names TagLib has no atom for come back as unsupported and would be lost:
    // those go in as free-form items too.
    const TagLib::PropertyMap refused = file.setProperties(properties);
    // Only names TagLib has no atom for are refused.
    for (const auto& [tag, value] : dropped)
        if (all_upper(tag) && refused.contains(utf8(tag))) exact.emplace_back(tag, value);
    // setItem replaces an existing item of the same name, so a duplicate keeps the last value.
    for (const auto& [tag, value] : exact)
        file.tag()->setItem("----:com.apple.iTunes:" + utf8(tag), TagLib::MP4::Item(TagLib::StringList(utf8(value))));
    if (!file.save()) throw MetadataWriteError("cannot save MP4 file: " + path);
}

}  // namespace veltrano
