/*
 * Turns a track's JSON into a map of text fields and uses it for two jobs: naming the downloaded
 * file and building the metadata tags written into it. For naming, _build_output_path renders the
 * file-name template through render_strict, cleans and cuts the result to character and byte
 * limits while keeping its "[id]", and builds the subfolder from slash-separated template pieces.
 * It checks that folder stays inside the download folder, creates it, and then counts up until a
 * file name is free. For tags, the mapping text is parsed into per-format lists of source key and
 * tag name, and _metadata_from_mapping turns them into ordered name/value pairs. The only shared
 * state is two function-local statics: the source-key table and the default mapping text.
 */
#include "text.h"
#include "downloader/output_naming.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <optional>

#include "api/track_record.h"
#include "errors.h"
#include "platform/paths.h"

namespace veltrano {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string rstrip_space(std::string s) {
    while (!s.empty() && is_space(s.back())) s.pop_back();
    return s;
}

// A UTF-8 continuation byte has the bit pattern 10xxxxxx; every other byte starts a character,
// which is what the length and prefix helpers rely on.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Counts code points by counting only the bytes that start a character, so "é" (two bytes) counts
// as 1; padding widths and the character limits are measured this way.
std::size_t utf8_length(const std::string& s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return !is_continuation(static_cast<unsigned char>(c)); }));
}

// A name missing from the context renders as empty text rather than failing, unless render_strict
// is asked for known fields only.
std::string field(const TemplateContext& context, const std::string& name) {
    const auto it = context.find(name);
    return it == context.end() ? std::string() : it->second;
}

// Applies a format pattern to a text value; nullopt when it does not apply.
std::optional<std::string> apply_field_format(const std::string& value, const std::string& pattern) {
    if (pattern.empty()) return value;
    std::size_t i = 0;
    char fill = ' ';
    char align = 0;
    auto is_align = [](char c) { return c == '<' || c == '>' || c == '^'; };
    // A fill is recognised only when it is a single ASCII byte followed by an alignment sign;
    // "*^10" gives fill '*' and centre alignment. A multi-byte fill is not recognised, so such a
    // pattern ends up rejected.
    if (pattern.size() >= 2 && is_align(pattern[1]) && !is_continuation(static_cast<unsigned char>(pattern[0])) &&
        static_cast<unsigned char>(pattern[0]) < 0x80) {
        fill = pattern[0];
        align = pattern[1];
        i = 2;
    } else if (is_align(pattern[0])) {
        align = pattern[0];
        i = 1;
    }
    bool zero = false;
    // The '0' flag comes before the width; for numbers it selects sign-aware zero padding further
    // down.
    if (i < pattern.size() && pattern[i] == '0') {
        zero = true;
        ++i;
    }
    std::size_t width = 0;
    while (i < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[i]))) {
        width = width * 10 + static_cast<std::size_t>(pattern[i] - '0');
        // Widths and precisions above 1000 make the pattern inapplicable, so one field cannot blow
        // up the rendered name with padding.
        if (width > 1000) return std::nullopt;
        ++i;
    }
    std::optional<std::size_t> precision;
    if (i < pattern.size() && pattern[i] == '.') {
        ++i;
        std::size_t p = 0;
        const std::size_t start = i;
        while (i < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[i]))) {
            p = p * 10 + static_cast<std::size_t>(pattern[i] - '0');
            if (p > 1000) return std::nullopt;
            ++i;
        }
        // A '.' with no digits after it is rejected rather than read as precision 0.
        if (i == start) return std::nullopt;
        precision = p;
    }
    char type = 's';
    if (i < pattern.size()) {
        type = pattern[i++];
        if (type != 's' && type != 'd') return std::nullopt;
    }
    // Any character left after the type makes the pattern inapplicable, and the caller then uses
    // the plain value.
    if (i != pattern.size()) return std::nullopt;

    std::string body = value;
    std::string sign;
    if (type == 'd') {
        // Precision has no meaning for integers here, so "{bpm:.2d}" leaves the value unformatted.
        if (precision) return std::nullopt;
        long long number = 0;
        const auto* first = value.data();
        const auto* last = value.data() + value.size();
        const auto [ptr, ec] = std::from_chars(first, last, number);
        // The whole value must parse as an integer; from_chars accepts no leading '+' or blank, so
        // " 7" or "7a" leave the plain value.
        if (ec != std::errc() || ptr != last || value.empty()) return std::nullopt;
        // Magnitude in unsigned arithmetic: the smallest integer has no positive twin.
        const unsigned long long magnitude =
            number < 0 ? 0ULL - static_cast<unsigned long long>(number) : static_cast<unsigned long long>(number);
        body = std::to_string(magnitude);
        if (number < 0) sign = "-";
        // Numbers align right by default, or sign-aware with the '0' flag. With value "-7" and
        // pattern "04d", the width is 4 and the length is 2, so the pad is 2 and the result is "-"
        // + "00" + "7" = "-007".
        if (!align) align = zero ? '=' : '>';
        if (zero && fill == ' ' && align == '=') fill = '0';
    } else {
        if (precision) body = _utf8_prefix(body, *precision);
        if (!align) align = '<';
        // For text, the '0' flag pads on the alignment side with '0', so "{number:03}" of "7"
        // gives "700" while "{number:03d}" gives "007".
        if (zero && fill == ' ') fill = '0';
    }
    const std::size_t len = utf8_length(body) + sign.size();
    // The width only pads and never truncates; only the precision shortens text.
    if (len >= width) return sign + body;
    const std::size_t pad = width - len;
    switch (align) {
        case '=': return sign + std::string(pad, fill) + body;
        case '>': return std::string(pad, fill) + sign + body;
        // Centring puts the odd extra fill on the right: with pad 3, one fill goes left and two go
        // right.
        case '^': return std::string(pad / 2, fill) + sign + body + std::string(pad - pad / 2, fill);
        default: return sign + body + std::string(pad, fill);
    }
}

// Renders `tmpl`; nullopt when it is malformed, with the reason in `fault`
// when asked. With `known_only`, a field outside the context is a fault too.
std::optional<std::string> render_strict(const std::string& tmpl, const TemplateContext& context,
                                         std::string* fault = nullptr, bool known_only = false) {
    // Every failure goes through this lambda, so `fault` is written only when the caller passed a
    // buffer for it.
    const auto fail = [fault](std::string reason) -> std::optional<std::string> {
        if (fault) *fault = std::move(reason);
        return std::nullopt;
    };
    std::string out;
    out.reserve(tmpl.size() + 32);
    for (std::size_t i = 0; i < tmpl.size(); ++i) {
        const char c = tmpl[i];
        // A '}' must be doubled to be literal; a lone one makes the whole template malformed.
        if (c == '}') {
            if (i + 1 < tmpl.size() && tmpl[i + 1] == '}') {
                out += '}';
                ++i;
                continue;
            }
            return fail("single '}' without an opening '{'");
        }
        if (c != '{') {
            out += c;
            continue;
        }
        if (i + 1 < tmpl.size() && tmpl[i + 1] == '{') {
            out += '{';
            ++i;
            continue;
        }
        // A field ends at the first '}', so a format pattern can never contain '}' itself.
        const auto close = tmpl.find('}', i + 1);
        if (close == std::string::npos) return fail("single '{' without a closing '}'");
        const std::string inner = tmpl.substr(i + 1, close - i - 1);
        if (inner.find('{') != std::string::npos) return fail("'{' inside a field");
        i = close;

        const auto name_end = inner.find_first_of("!:");
        const std::string name = inner.substr(0, name_end);
        if (name.empty()) return fail("a field without a name");
        // All-digit names such as "{0}" are rejected because the context has no positional fields.
        if (std::all_of(name.begin(), name.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); }))
            return fail("numbered field {" + name + "}");
        std::string pattern;
        if (name_end != std::string::npos) {
            std::size_t rest = name_end;
            // The conversion letter is only checked and then ignored. It must be followed by ':'
            // or by the end of the field, so "{name!sx}" is a fault.
            if (inner[rest] == '!') {
                if (rest + 1 >= inner.size()) return fail("conversion without a letter in {" + inner + "}");
                const char conversion = inner[rest + 1];
                if (conversion != 's' && conversion != 'r' && conversion != 'a')
                    return fail("unknown conversion in {" + inner + "}");
                rest += 2;
                if (rest < inner.size() && inner[rest] != ':')
                    return fail("unknown conversion in {" + inner + "}");
            }
            // `rest` points at ':' here (directly, or just after the conversion), so the pattern
            // is everything after it.
            if (rest < inner.size()) pattern = inner.substr(rest + 1);
        }
        if (known_only && context.find(name) == context.end()) return fail("'" + name + "'");
        const std::string value = field(context, name);
        // A pattern that cannot be applied is not a fault; the value is inserted as it is, so
        // _check_template does not report bad patterns.
        out += apply_field_format(value, pattern).value_or(value);
    }
    return out;
}

// Keys are tried in the given order, and the first one with non-empty text wins.
std::string first_non_empty(const json& object, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        std::string value = track::text(object, key);
        if (!value.empty()) return value;
    }
    return {};
}

}  // namespace

// Stops at the first byte of the (max_chars+1)-th character, which keeps the continuation bytes of
// the last kept one. "aéb" with 2 gives "aé" (3 bytes); 0 gives "".
std::string _utf8_prefix(const std::string& text, std::size_t max_chars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_continuation(static_cast<unsigned char>(text[i]))) continue;
        if (chars == max_chars) return text.substr(0, i);
        ++chars;
    }
    return text;
}

// Only reached when the text is longer than max_bytes, so text[cut] is in range. Stepping back off
// continuation bytes drops a character split by the cut: "aé" (3 bytes) with 2 gives "a".
std::string _utf8_prefix_bytes(const std::string& text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    std::size_t cut = max_bytes;
    while (cut > 0 && is_continuation(static_cast<unsigned char>(text[cut]))) --cut;
    return text.substr(0, cut);
}

// Produces exactly the 21 fields the naming templates may use; a field missing from the track
// becomes empty text, so every name is always present.
TemplateContext _template_context(const json& track) {
    const json& release = track::release(track);
    TemplateContext c;
    c["id"] = track::text(track, "id");
    c["name"] = track::text(track, "name");
    c["mix_name"] = track::mix_name(track);
    c["slug"] = track::text(track, "slug");
    c["artists"] = track::artists_text(track);
    c["remixers"] = track::remixers_text(track);
    c["number"] = track::text(track, "number");
    c["length"] = track::text(track, "length");
    c["key"] = track::key_name(track);
    c["bpm"] = track::text(track, "bpm");
    const std::string genre = trim(track::genre_name(track));
    const std::string subgenre = trim(track::subgenre_name(track));
    c["genre"] = genre;
    c["subgenre"] = subgenre;
    // "House" and "Deep" give "House/Deep"; when one side is empty, the other is used alone. This
    // '/' later splits a subfolder template into two levels.
    c["genre_with_subgenre"] = (!genre.empty() && !subgenre.empty()) ? genre + "/" + subgenre
                               : !genre.empty()                      ? genre
                                                                     : subgenre;
    c["subgenre_or_genre"] = !subgenre.empty() ? subgenre : genre;
    c["isrc"] = track::text(track, "isrc");
    c["label"] = trim(track::label_text(track));
    c["release_name"] = track::text(release, "name");
    // The new release date wins over the plain one when both are present.
    const std::string release_date = first_non_empty(release, {"new_release_date", "release_date"});
    c["release_date"] = release_date;
    // The year is the first four characters of the date and is left empty for shorter values, so a
    // partial date never yields a partial year.
    c["year"] = utf8_length(release_date) >= 4 ? _utf8_prefix(release_date, 4) : std::string();
    c["catalog_number"] = track::text(release, "catalog_number");
    c["upc"] = track::text(release, "upc");
    return c;
}

std::string _render_template(const std::string& template_text, const TemplateContext& context) {
    // An empty setting means the default template. A malformed one is also replaced by the default
    // on the next line, so a bad setting still names files.
    const std::string& tmpl = template_text.empty() ? std::string(DEFAULT_FILENAME_TEMPLATE) : template_text;
    auto rendered = render_strict(tmpl, context);
    if (!rendered) rendered = render_strict(DEFAULT_FILENAME_TEMPLATE, context);
    std::string result = trim(rendered.value_or(std::string()));
    // If everything renders to blanks, the bare id stays as the name, and _output_base_name
    // supplies its own fallback when even that is empty.
    if (result.empty()) return field(context, "id");
    return result;
}

TemplateCheck _check_template(const std::string& template_text, const TemplateContext& context) {
    TemplateCheck check;
    // Strict mode checks against known fields only and has no fallback; on a fault `text` stays
    // empty and `fault` holds the reason.
    if (auto rendered = render_strict(template_text, context, &check.fault, true)) check.text = std::move(*rendered);
    return check;
}

namespace {

// Names Windows keeps for devices, with or without an extension.
bool is_device_stem(std::string stem) {
    while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.pop_back();
    // Trailing blanks and points are removed first, because Windows ignores them, so "con. " is
    // still a device name.
    stem = to_upper_ascii(stem);
    for (const char* name : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (stem == name) return true;
    // The size of at least 4 covers "COM1" (one digit byte) as well as the two-byte superscripts;
    // "COM0" and "COM10" are not devices.
    if (stem.size() >= 4 && (stem.starts_with("COM") || stem.starts_with("LPT"))) {
        const std::string digit = stem.substr(3);
        if (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') return true;
        // Superscript one, two and three count as digits there too.
        if (digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3") return true;
    }
    return false;
}

// One pass of the component rules; the caller repeats it until nothing changes.
std::string sanitize_once(const std::string& value) {
    // These are the characters Windows forbids in names, plus both separators, so one piece can
    // never add a path level.
    static constexpr std::string_view kForbidden = "\\/*?:\"<>|";
    std::string out;
    for (char c : trim(value)) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) continue;
        if (kForbidden.find(c) != std::string_view::npos) continue;
        out += c;
    }
    // Dropping characters can expose blanks again, as in " :x" becoming " x", so the text is
    // trimmed a second time.
    out = trim(out);
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
    // "CON" or "nul.txt" cannot be made on Windows: "CON_", "nul_.txt".
    const auto dot = out.find('.');
    if (!out.empty() && is_device_stem(out.substr(0, dot))) {
        std::size_t end = dot == std::string::npos ? out.size() : dot;
        while (end > 0 && out[end - 1] == ' ') --end;
        out.insert(end, "_");
    }
    return out;
}

std::string cut_to(const std::string& text, std::size_t max_chars, std::size_t max_bytes) {
    // The character cut comes first, then the byte cut. Blanks left at the end by either cut are
    // removed.
    return rstrip_space(_utf8_prefix_bytes(_utf8_prefix(text, max_chars), max_bytes));
}

bool fits(const std::string& text, std::size_t max_chars, std::size_t max_bytes) {
    return utf8_length(text) <= max_chars && text.size() <= max_bytes;
}

// Cuts `name` to the limits. When the cut would lose `keep` (the " [id]" the
// existing-file search looks for), the text before it is cut instead.
std::string cut_keeping(const std::string& name, std::size_t max_chars, std::size_t max_bytes,
                        const std::string& keep) {
    if (fits(name, max_chars, max_bytes)) return name;
    const std::string plain = cut_to(name, max_chars, max_bytes);
    // A plain cut is enough when `keep` is empty or survives the cut.
    if (keep.empty() || plain.find(keep) != std::string::npos) return plain;
    const auto at = name.rfind(keep);
    if (at == std::string::npos) return plain;
    std::string head = name.substr(0, at);
    // The blank before "[id]" travels with it, so the shortened head does not run into the id.
    const std::string suffix = (!head.empty() && head.back() == ' ' ? " " : "") + keep;
    // When even the suffix breaks the limits, the plain cut is used. When it fits, the
    // subtractions on the next line cannot underflow.
    if (!fits(suffix, max_chars, max_bytes)) return plain;
    // The head gets what is left of both budgets. With 190 characters and " [123]" (6), it is cut
    // to 184. Any text after the last "[id]" is dropped.
    return cut_to(rstrip_space(head), max_chars - utf8_length(suffix), max_bytes - suffix.size()) + suffix;
}

// The component rules and the cut, applied until the piece no longer
// changes: a cut can leave trailing points or blanks (".." + blanks + "x"
// cut to "..") that the rules must see again.
std::string clean_piece(const std::string& value, std::size_t max_chars, std::size_t max_bytes,
                        const std::string& keep = {}) {
    std::string piece = value;
    // A cut can expose trailing points that the rules must remove, which can change the cut again.
    // At most 16 rounds are run, and a piece still changing after that is returned as it is.
    for (int round = 0; round < 16; ++round) {
        const std::string next = cut_keeping(sanitize_once(piece), max_chars, max_bytes, keep);
        if (next == piece) break;
        piece = next;
    }
    return piece;
}

}  // namespace

std::string _sanitize_component(const std::string& value, const std::string& fallback) {
    std::string out = value;
    // The same repetition without any cut; the fallback applies only when nothing is left.
    for (int round = 0; round < 16; ++round) {
        std::string next = sanitize_once(out);
        if (next == out) break;
        out = std::move(next);
    }
    return out.empty() ? fallback : out;
}

std::string _output_base_name(const std::string& filename_template, const TemplateContext& context) {
    // The id is cleaned by the same rules as the name, so the kept "[id]" matches the text that
    // actually appears in the cleaned name.
    const std::string id = _sanitize_component(field(context, "id"), "");
    const std::string fallback = id.empty() ? "Track" : "Track [" + id + "]";
    // Most file systems allow 255 bytes per name; leave room for " (NNNN)" and the extension.
    std::string base = clean_piece(_render_template(filename_template, context), MAX_BASE_NAME_CHARS,
                                   MAX_BASE_NAME_BYTES, id.empty() ? "" : "[" + id + "]");
    // The fallback is used when the whole rendered name cleans away to nothing.
    return base.empty() ? fallback : base;
}

void _ensure_inside_folder(const std::string& folder, const std::string& path) {
    auto normal = [](const std::string& p) {
        // Both sides are made absolute and lexically normal, so ".." pieces are resolved in the
        // text before comparing; links are not followed.
        fs::path n = path_from_utf8(absolute_path(p)).lexically_normal();
        if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();  // "/dl/" is "/dl"
        return n;
    };
    const fs::path base = normal(folder);
    const fs::path target = normal(path);
    // `relative` is empty when the paths have different roots, and starts with ".." when the
    // target lies above `base`. The folder itself gives "." and is accepted.
    const fs::path relative = target.lexically_relative(base);
    // An empty download folder is refused outright instead of being compared against the current
    // folder.
    if (folder.empty() || relative.empty() || *relative.begin() == "..")
        throw VeltranoError("izhodna pot je zunaj mape za prenose (" + path_to_utf8(target) + ")");
}

std::string _output_folder(const std::string& dl_folder, const std::string& subfolder_template,
                           const TemplateContext& context) {
    fs::path folder = path_from_utf8(dl_folder);
    // A blank template returns the download folder unchanged, without making it absolute.
    if (trim(subfolder_template).empty()) return path_to_utf8(folder);
    const std::string rendered = _render_template(subfolder_template, context);
    std::string piece;
    auto descend = [&] {
        const std::string clean = clean_piece(piece, MAX_SUBFOLDER_CHARS, MAX_NAME_BYTES);
        // An empty piece, from "a//b" or one that cleans away to nothing, adds no level.
        if (!clean.empty()) folder /= path_from_utf8(clean);
        piece.clear();
    };
    for (char c : rendered) {
        // Both separators split on every platform, so a rendered value holding "a/b" makes two
        // folder levels.
        if (c == '/' || c == '\\') {
            descend();
        } else {
            // Subfolder pieces get a 90-character and 255-byte limit; unlike the base name, they
            // need no room for an extension or counter.
            piece += c;
        }
    }
    descend();
    const std::string result = path_to_utf8(folder);
    // Last guard: whatever the pieces were, nothing is made outside the folder.
    _ensure_inside_folder(dl_folder, result);
    return result;
}

std::string _free_path(const std::string& folder, const std::string& base, const std::string& extension) {
    // A name we cannot even look up counts as free: the write then fails
    // with a clear error instead of counting up for ever.
    auto taken = [](const fs::path& p) {
        std::error_code ec;
        // symlink_status is used so that a dangling link counts as taken rather than free.
        const auto type = fs::symlink_status(p, ec).type();
        return !ec && type != fs::file_type::not_found && type != fs::file_type::none;
    };
    const fs::path dir = path_from_utf8(folder);
    fs::path candidate = dir / path_from_utf8(base + extension);
    // The plain name is tried first, then the counter starts at 2: "x.flac", "x (2).flac", "x
    // (3).flac".
    for (int counter = 2; taken(candidate); ++counter)
        candidate = dir / path_from_utf8(base + " (" + std::to_string(counter) + ")" + extension);
    return path_to_utf8(candidate);
}

std::string _build_output_path(const json& track, const std::string& extension, const std::string& dl_folder,
                               const std::string& filename_template, const std::string& subfolder_template) {
    const TemplateContext context = _template_context(track);
    // The base name is computed before the folder, and the folder is created before free names are
    // probed, so _free_path looks in a folder that exists.
    const std::string base = _output_base_name(filename_template, context);
    const std::string folder = absolute_path(_output_folder(dl_folder, subfolder_template, context));
    fs::create_directories(path_from_utf8(folder));
    return _free_path(folder, base, extension);
}

TagMappings _parse_tag_mappings(const std::string& mapping_text) {
    TagMappings result;
    // A repeated source key replaces its tag but keeps the position where it first appeared, so
    // the later line wins without reordering the pairs.
    auto put = [](TagMap& map, const std::string& key, const std::string& tag) {
        for (auto& entry : map) {
            if (entry.first == key) {
                entry.second = tag;
                return;
            }
        }
        map.emplace_back(key, tag);
    };
    auto handle = [&](const std::string& raw) {
        const std::string line = trim(raw);
        // Blank lines and lines starting with '#' are skipped, as are lines without '='.
        if (line.empty() || line.front() == '#') return;
        const auto eq = line.find('=');
        if (eq == std::string::npos) return;
        const auto dot = line.find('.');
        // The format prefix must come before '=': "flac.track_bpm = BPM" is read, while "track_bpm
        // = a.b" is ignored.
        if (dot == std::string::npos || dot > eq) return;
        const std::string left = trim(line.substr(0, eq));
        std::string right = trim(line.substr(eq + 1));
        // Removes whole runs of one quote character from both ends. A value made only of quotes
        // becomes empty and the line is skipped.
        auto strip_all = [](std::string& s, char q) {
            const auto b = s.find_first_not_of(q);
            if (b == std::string::npos) {
                s.clear();
                return;
            }
            s = s.substr(b, s.find_last_not_of(q) - b + 1);
        };
        strip_all(right, '"');
        // Double quotes are stripped first, then single ones, so "'X'" wrapped in double quotes
        // also gives X.
        strip_all(right, '\'');
        // "TAG=x" would make ffmpeg read the tag name as "TAG" and the rest as value;
        // a control character would reach the file's tag names.
        if (right.find('=') != std::string::npos) return;
        if (std::any_of(right.begin(), right.end(),
                        [](char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == '\x7f'; }))
            return;
        const auto left_dot = left.find('.');
        // Only the format is lower-cased; the source key is matched exactly as written, so
        // "Track_BPM" is unknown.
        const std::string format = to_lower_ascii(trim(left.substr(0, left_dot)));
        const std::string key = trim(left.substr(left_dot + 1));
        if (key.empty() || right.empty()) return;
        // Lines for formats other than flac and m4a are dropped.
        if (format == "flac") put(result.flac, key, right);
        else if (format == "m4a") put(result.m4a, key, right);
    };
    std::string line;
    for (std::size_t i = 0; i < mapping_text.size(); ++i) {
        const char c = mapping_text[i];
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            handle(line);
            line.clear();
            // "\r\n" ends one line, not two; a lone \r, \v or \f also ends a line.
            if (c == '\r' && i + 1 < mapping_text.size() && mapping_text[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    // The last line is handled even without a line break after it.
    handle(line);
    return result;
}

std::string _mapping_source_field(const std::string& source_key) {
    // Maps mapping source keys to context field names; an unknown key gives "", and its entry is
    // skipped when pairs are built.
    static const std::map<std::string, std::string> kFields = {
        {"track_id", "id"},
        {"track_name", "name"},
        {"track_artists", "artists"},
        {"track_remixers", "remixers"},
        {"track_number", "number"},
        {"track_genre", "genre"},
        {"track_subgenre", "subgenre"},
        {"track_genre_with_subgenre", "genre_with_subgenre"},
        {"track_subgenre_or_genre", "subgenre_or_genre"},
        {"track_key", "key"},
        {"track_bpm", "bpm"},
        {"track_isrc", "isrc"},
        {"release_name", "release_name"},
        {"release_date", "release_date"},
        {"release_year", "year"},
        {"release_catalog_number", "catalog_number"},
        {"release_upc", "upc"},
        {"release_label", "label"},
        {"release_artists", "release_artists"},
        {"release_track_count", "release_track_count"},
    };
    const auto it = kFields.find(source_key);
    return it == kFields.end() ? std::string() : it->second;
}

namespace {

// The release's `track_count` (a whole number, or its text), else the length
// of its `tracks` list; "" when neither says.
std::string release_track_count(const json& release) {
    if (const json* count = track::member(release, "track_count")) {
        // Only a positive count is used; 0 or a negative number falls through to the length of the
        // `tracks` list.
        if (count->is_number_unsigned() && count->get<unsigned long long>() > 0)
            return std::to_string(count->get<unsigned long long>());
        if (count->is_number_integer() && count->get<long long>() > 0) return std::to_string(count->get<long long>());
        if (count->is_string()) {
            const std::string text = trim(count->get<std::string>());
            // Text counts must be digits only, under 10 characters and not all zeros. Leading
            // zeros are removed, so " 012 " gives "12", and "000" falls through.
            if (!text.empty() && text.size() < 10 && std::all_of(text.begin(), text.end(), [](unsigned char c) {
                    return std::isdigit(c) != 0;
                }) && text.find_first_not_of('0') != std::string::npos)
                return text.substr(text.find_first_not_of('0'));
        }
    }
    const json* tracks = track::member(release, "tracks");
    if (tracks && tracks->is_array() && !tracks->empty()) return std::to_string(tracks->size());
    return {};
}

}  // namespace

TagPairs _metadata_from_mapping(const json& track, const std::string& extension, const TagMappings& mappings) {
    // Only ".flac", in any case, selects the FLAC list; every other extension uses the M4A list.
    const bool flac = to_lower_ascii(extension) == ".flac";
    const TagMap& map = flac ? mappings.flac : mappings.m4a;
    TemplateContext context = _template_context(track);
    // Tag sources only, not template fields: the naming templates keep their 21.
    const json& release = track::release(track);
    context["release_artists"] = track::artists_text(release);
    context["release_track_count"] = release_track_count(release);
    TagPairs pairs;
    // Without a mapping for the format, the three basic tags are emitted even when their values
    // are empty.
    if (map.empty()) {
        pairs.emplace_back("title", field(context, "name"));
        pairs.emplace_back("artist", field(context, "artists"));
        pairs.emplace_back("album", field(context, "release_name"));
        return pairs;
    }
    for (const auto& [source_key, target] : map) {
        const std::string name = _mapping_source_field(source_key);
        // An unknown source key or an empty value emits no pair for that entry.
        const std::string value = name.empty() ? std::string() : trim(field(context, name));
        if (value.empty()) continue;
        std::string tag = trim(target);
        if (!flac) {
            // For M4A, a "_raw" suffix in any case is removed and the name is kept as written; any
            // other name is upper-cased. So "bpm" becomes "BPM" and "MyTag_RAW" becomes "MyTag".
            // FLAC names pass through only trimmed.
            if (tag.size() >= 4 && to_lower_ascii(tag.substr(tag.size() - 4)) == "_raw") tag.resize(tag.size() - 4);
            else tag = to_upper_ascii(tag);
        }
        // "_raw" alone names no tag.
        if (tag.empty()) continue;
        pairs.emplace_back(tag, value);
    }
    return pairs;
}

const std::string& _default_tag_mappings_text() {
    // Built once on first call and then shared.
    static const std::string text = [] {
        static constexpr const char* kLines[] = {
            "track_name = TITLE",
            "track_artists = ARTIST",
            "track_number = TRACKNUMBER",
            nullptr,  // GENRE differs per format
            "track_key = KEY",
            "track_bpm = BPM",
            "track_isrc = ISRC",
            "release_name = ALBUM",
            "release_artists = ALBUMARTIST",
            "release_date = DATE",
            "release_track_count = TOTALTRACKS",
            "release_catalog_number = CATALOGNUMBER",
            "release_label = LABEL",
        };
        std::string out;
        for (const std::string format : {"flac", "m4a"}) {
            // A blank line separates the FLAC block from the M4A block; the parser skips it.
            if (format == "m4a") out += "\n";
            for (const char* line : kLines) {
                // The empty slot becomes the format's GENRE line: FLAC reads subgenre_or_genre,
                // M4A reads plain genre. Every line is prefixed with its format and ends in "\n",
                // so the text parses back into both lists.
                if (!line)
                    out += format + (format == "flac" ? ".track_subgenre_or_genre = GENRE\n" : ".track_genre = GENRE\n");
                else
                    out += format + "." + line + "\n";
            }
        }
        return out;
    }();
    return text;
}

}  // namespace veltrano
