#pragma once
// Output naming and tag mapping of the download engine: the template context
// of a track, the template language, path sanitising, the collision counter,
// and the tag mapping text turned into ffmpeg metadata pairs.
//
// Pure functions of their arguments (the engine reads the settings and hands
// them in), except _build_output_path, which creates the target folder.
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace veltrano {

using TemplateContext = std::map<std::string, std::string>;
// Source key -> target tag, in the order of first appearance.
using TagMap = std::vector<std::pair<std::string, std::string>>;
using TagPairs = std::vector<std::pair<std::string, std::string>>;

struct TagMappings {
    TagMap flac;
    TagMap m4a;
};

inline constexpr const char* DEFAULT_FILENAME_TEMPLATE = "{artists} - {name} ({mix_name}) [{id}]";
inline constexpr std::size_t MAX_BASE_NAME_CHARS = 190;
inline constexpr std::size_t MAX_SUBFOLDER_CHARS = 90;
// Byte limits on top of the character limits, so that names of multi-byte
// characters still fit a 255-byte file system name.
inline constexpr std::size_t MAX_NAME_BYTES = 255;
inline constexpr std::size_t MAX_BASE_NAME_BYTES = 230;

// The 21 text fields of a track.
TemplateContext _template_context(const nlohmann::json& track);

// Fields in braces replaced by context values; "{{" and "}}" are literal
// braces; a malformed template renders the default file-name template.
// A field may carry a conversion ("!s", "!r", "!a": ignored) and a format
// pattern [[fill]align][0][width][.precision][s|d]; a pattern we
// cannot apply leaves the plain value.
std::string _render_template(const std::string& template_text, const TemplateContext& context);

// A template checked against exactly the fields of `context`: its rendering,
// or a short description of its first fault. A field outside the context is
// a fault, named in single quotes ("'nope'"). Nothing is trimmed.
struct TemplateCheck {
    std::string text;
    std::string fault;
    bool ok() const { return fault.empty(); }
};
TemplateCheck _check_template(const std::string& template_text, const TemplateContext& context);

// One path component: trimmed, without \ / * ? : " < > | and control
// characters, without trailing points and blanks, and a Windows device name
// (CON, nul.txt, COM1, ...) gets "_" after its stem; the rules are applied
// until nothing changes. Empty gives `fallback`.
std::string _sanitize_component(const std::string& value, const std::string& fallback);

// First `max_chars` characters (code points) of UTF-8 text.
std::string _utf8_prefix(const std::string& text, std::size_t max_chars);
// The longest prefix of whole characters within `max_bytes` bytes.
std::string _utf8_prefix_bytes(const std::string& text, std::size_t max_bytes);

// Throws VeltranoError (Slovenian text) unless `path` lies inside `folder`
// (compared as absolute paths with "." and ".." resolved in the text).
void _ensure_inside_folder(const std::string& folder, const std::string& path);

// The folder under `dl_folder` that the subfolder template names for
// `context`. Each piece is cut to 90 characters and cleaned until stable;
// a result outside `dl_folder` is refused (VeltranoError).
std::string _output_folder(const std::string& dl_folder, const std::string& subfolder_template,
                           const TemplateContext& context);
// The file base name (without extension) that the file-name template gives;
// a long name is cut before its " [id]", so the existing-file search still finds it.
std::string _output_base_name(const std::string& filename_template, const TemplateContext& context);
// base + ext, else "base (2)ext", "base (3)ext", ...: the first name free in `folder`.
std::string _free_path(const std::string& folder, const std::string& base, const std::string& extension);

// Absolute path of a file that does not exist yet; creates its folder.
// Throws std::filesystem::filesystem_error when the folder cannot be made.
std::string _build_output_path(const nlohmann::json& track, const std::string& extension,
                               const std::string& dl_folder, const std::string& filename_template,
                               const std::string& subfolder_template);

TagMappings _parse_tag_mappings(const std::string& mapping_text);

// Pairs for ffmpeg "-metadata tag=value", in mapping order.
TagPairs _metadata_from_mapping(const nlohmann::json& track, const std::string& extension,
                                const TagMappings& mappings);

// The mapping text the Settings page offers when the setting is absent.
const std::string& _default_tag_mappings_text();

// The first file below `folder` (any depth) with this extension (any case)
// whose name holds "[" + id + "]"; "" when none or on any error.
std::string _existing_download_path(const nlohmann::json& track, const std::string& extension,
                                    const std::string& folder);

// Context field read by a mapping source key ("" for an unknown key). Two
// fields exist for the mapping only: "release_artists" (the release's artists,
// joined like the track's) and "release_track_count".
std::string _mapping_source_field(const std::string& source_key);

}  // namespace veltrano
