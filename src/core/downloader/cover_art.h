#pragma once
// Cover art of the download engine: the cover address of a track record, the
// fetch into a temporary file, embedding in the container's own form with
// TagLib, and the check that reads the embedded pictures back.
//
// Free functions without shared state; safe on any thread as long as two
// calls do not work on the same file.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "errors.h"

namespace veltrano {

// The audio file could not be written while its metadata was rewritten: the
// file can no longer be trusted (unlike a cover that is merely unusable).
class MetadataWriteError : public VeltranoError {
public:
    using VeltranoError::VeltranoError;
};

// MP4 metadata data types of a cover (values of the `covr` item).
enum class Mp4CoverFormat { JPEG = 13, PNG = 14 };

struct ImageType {
    std::string mime;                       // "image/jpeg", "image/png", "application/octet-stream"
    std::optional<Mp4CoverFormat> mp4;      // absent: MP4 files cannot hold it
    std::string extension;                  // ".jpg", ".png", ".img"
};

ImageType _image_type(std::string_view bytes);

// Address of one image node (text, or object with url/uri/dynamic_uri/dynamic); "" when none.
std::string _image_url_from_node(const nlohmann::json& node);
// The largest cover address the track offers; "" when none.
std::string _cover_url(const nlohmann::json& track);
// Every "/image_size/{W}x{H}/" segment asks for 1400x1400.
std::string _cover_url_1400(const std::string& url);

// The store's public web pages, where a record without a cover may still
// name one (the page's og:image): the address that a path-only link gets in
// front, and the domain whose hosts (the domain and its subdomains) count.
struct StorePages {
    std::string web_base_url;  // scheme://host[:port]
    std::string web_domain;    // host[:port], lower-case; "" reads no page
};
// The page address of a link when it is a track page of the store ("/track/"
// in its path), else "". Links with user information are refused.
std::string _public_track_page_url(const std::string& link, const StorePages& pages);
// The og:image (else twitter:image) address of a page's meta tags, or "".
std::string _art_url_from_page(const std::string& html);
// The image named by the first public track page of the record's
// `source_url`, `track_url`, `url` or `href` that names one; "" when none.
std::string _public_track_page_art_url(const nlohmann::json& track, const StorePages& pages);

// Fetches the cover into ".veltrano-cover-{id}-{pid}{ext}" inside `dl_folder` (created
// when missing): the record's own cover, else the one its public track page
// names (the window's fallback). Returns its path, or "" when there is no
// cover (also when the answer is no JPEG or PNG). Never throws.
std::string _download_cover(const nlohmann::json& track, const std::string& dl_folder, const StorePages& pages = {});

// Writes the cover into the audio file, chosen by the file's extension; a
// cover that is no JPEG or PNG is skipped.
// Throws on metadata errors; MetadataWriteError when the file could not be
// written. FLAC files keep every block but their pictures byte for byte, so
// Vorbis comment names keep their case ("bpm", "initialKey").
void _embed_cover_art(const std::string& file_path, const std::string& cover_path);
// Same, for a file whose name does not carry its real extension (a transfer
// still under its temporary name); `extension` like ".flac".
void _embed_cover_art_as(const std::string& file_path, const std::string& cover_path,
                         const std::string& extension);

// (ok, detail): counts the embedded pictures of a file whose bytes are a JPEG or PNG.
std::pair<bool, std::string> _verify_artwork_in_file(const std::string& file_path);

}  // namespace veltrano
