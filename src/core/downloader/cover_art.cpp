/*
 * Finds, fetches, embeds and checks cover art for downloaded tracks. _download_cover takes an
 * image address from the track record, or failing that from the og:image or twitter:image meta tag
 * of the track's public store page. It asks for the 1400x1400 size and saves the answer beside the
 * downloads only when its bytes start as JPEG or PNG. _embed_cover_art_as then writes that file
 * into the audio file as its one front cover: FLAC through its own block rewriter, MP4 through the
 * covr item, and MP3, WAV and AIFF through an ID3v2 APIC frame. _verify_artwork_in_file reopens a
 * file and counts the pictures whose bytes are JPEG or PNG.
 */
#include "text.h"
#include "downloader/cover_art.h"

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/wavfile.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <vector>
#include <filesystem>
#include <fstream>
#include <cctype>

#include "api/http_session.h"
#include "api/track_record.h"
#include "config/constants.h"
#include "errors.h"
#include "platform/atomic_file.h"
#include "downloader/temporaries.h"
#include "platform/paths.h"

namespace veltrano {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// JSON truthiness as the store's records are read elsewhere: null, false, 0,
// "" and empty containers count as absent.
bool truthy(const json* value) {
    // A null pointer, meaning an absent member, is false too, so member()'s result can be passed
    // straight in.
    if (!value || value->is_null()) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->get<double>() != 0.0;
    if (value->is_string()) return !value->get_ref<const std::string&>().empty();
    if (value->is_array() || value->is_object()) return !value->empty();
    return true;
}

// A missing key, a null value and a parent that is not an object all give nullptr, so one check
// covers the three cases.
const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

TagLib::ByteVector bytes_of(const std::string& data) {
    return TagLib::ByteVector(data.data(), static_cast<unsigned int>(data.size()));
}

// Every existing APIC frame is removed first, whatever its picture type, so the tag ends with
// exactly one front cover. The tag takes ownership of the frame added with new, so it is not freed
// here.
void replace_id3_pictures(TagLib::ID3v2::Tag& tag, const std::string& data, const ImageType& type) {
    tag.removeFrames("APIC");
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame();
    frame->setTextEncoding(TagLib::String::UTF8);
    frame->setMimeType(type.mime);
    frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    frame->setDescription("Cover");
    frame->setPicture(bytes_of(data));
    tag.addFrame(frame);
}

// Replaces every PICTURE block of a FLAC file by one block holding `picture`
// (a rendered picture block body) and keeps all other blocks and the audio
// byte for byte. TagLib cannot do this: it re-renders the Vorbis comment
// with upper-cased names. Written to a sibling file that replaces the
// original only when whole.
void replace_flac_pictures(const fs::path& audio, const TagLib::ByteVector& picture) {
    // These are the FLAC block types PICTURE (6) and PADDING (1), and 127, which the format
    // forbids.
    constexpr unsigned char kPicture = 6, kPadding = 1, kInvalid = 127;
    // A FLAC block length field holds 24 bits, so a larger picture cannot be stored.
    if (picture.size() >= (1u << 24)) throw VeltranoError("slika je prevelika za FLAC");
    std::ifstream in(audio, std::ios::binary);
    char magic[4];
    if (!in.read(magic, 4) || std::string_view(magic, 4) != "fLaC")
        throw VeltranoError("not a valid FLAC file: " + path_to_utf8(audio));
    struct Block {
        unsigned char type;
        std::string data;
    };
    std::vector<Block> blocks;
    // Reads each metadata block up to the one flagged last. The header's top bit is that flag, its
    // low seven bits are the type, and the next three bytes are the big-endian length. Old
    // pictures are dropped here, so the output holds only the new one.
    for (bool last = false; !last;) {
        unsigned char header[4];
        if (!in.read(reinterpret_cast<char*>(header), 4)) throw VeltranoError("not a valid FLAC file");
        last = (header[0] & 0x80) != 0;
        const unsigned char type = header[0] & 0x7F;
        const std::size_t length = (std::size_t{header[1]} << 16) | (std::size_t{header[2]} << 8) | header[3];
        if (type == kInvalid) throw VeltranoError("not a valid FLAC file");
        std::string data(length, '\0');
        if (length > 0 && !in.read(data.data(), static_cast<std::streamsize>(length)))
            throw VeltranoError("not a valid FLAC file");
        if (type != kPicture) blocks.push_back({type, std::move(data)});
    }
    // The format requires STREAMINFO (type 0) as the first block.
    if (blocks.empty() || blocks.front().type != 0) throw VeltranoError("not a valid FLAC file");
    // The picture goes before any padding, where FLAC tools put it.
    auto at = std::find_if(blocks.begin(), blocks.end(), [](const Block& b) { return b.type == kPadding; });
    // With no padding block, `at` is end() and the picture goes last.
    blocks.insert(at, Block{kPicture, std::string(picture.data(), picture.size())});

    // The temporary file is placed in the same folder as the audio and carries its name plus
    // ".cover".
    fs::path temp = audio;
    temp += ".cover";
    try {
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            out.write("fLaC", 4);
            for (std::size_t i = 0; i < blocks.size(); ++i) {
                const std::size_t n = blocks[i].data.size();
                // The last-block flag is set only on the final block written, whichever block was
                // last in the source, because blocks were removed and one was inserted.
                const char header[4] = {static_cast<char>(blocks[i].type | (i + 1 == blocks.size() ? 0x80 : 0)),
                                        static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                                        static_cast<char>(n & 0xFF)};
                out.write(header, 4);
                out.write(blocks[i].data.data(), static_cast<std::streamsize>(n));
            }
            // `in` now stands at the first audio frame, and the rest of the file is copied in 1
            // MiB chunks. The final read fails with a partial count, and that partial chunk is
            // still written.
            std::vector<char> chunk(1 << 20);
            while (in) {
                in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                if (in.gcount() > 0) out.write(chunk.data(), in.gcount());
            }
            // Only bad() signals a read error; the eof and fail bits are the normal end of the
            // copy loop.
            if (in.bad()) throw VeltranoError("cannot read FLAC file: " + path_to_utf8(audio));
            in.close();
            out.close();
            // Closing flushes the stream first, so a failed write of the tail shows in `out`'s
            // state.
            if (!out) throw MetadataWriteError("cannot save FLAC file: " + path_to_utf8(audio));
        }
        std::error_code ec;
        // Gives the temporary the original's permission bits. A failure here is ignored and the
        // replace still happens.
        fs::permissions(temp, fs::status(audio).permissions(), ec);
        ec = move_file_replacing(path_to_utf8(temp), path_to_utf8(audio));
        if (ec) throw MetadataWriteError("cannot save FLAC file: " + path_to_utf8(audio) + ": " + ec.message());
    } catch (...) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw;
    }
}

// Whether picture bytes are an image a player can show (JPEG or PNG), whatever
// the container says about them.
bool is_image(const TagLib::ByteVector& data) {
    // Decided by the magic bytes alone: _image_type sets an mp4 format only for JPEG and PNG.
    return _image_type(std::string_view(data.data(), data.size())).mp4.has_value();
}

// Counts only the APIC frames whose picture bytes are JPEG or PNG; a null tag gives 0.
std::size_t apic_count(const TagLib::ID3v2::Tag* tag) {
    if (!tag) return 0;
    const auto& frames = tag->frameListMap();
    const auto it = frames.find("APIC");
    if (it == frames.end()) return 0;
    return static_cast<std::size_t>(std::count_if(it->second.begin(), it->second.end(), [](const TagLib::ID3v2::Frame* f) {
        const auto* apic = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(f);
        return apic && is_image(apic->picture());
    }));
}

}  // namespace

// Compares the leading signature bytes: three for JPEG and eight for PNG. Anything else gets no
// mp4 format and the ".img" extension, and callers treat that as not an image.
ImageType _image_type(std::string_view bytes) {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == std::string_view("\xFF\xD8\xFF", 3))
        return {"image/jpeg", Mp4CoverFormat::JPEG, ".jpg"};
    if (bytes.size() >= 8 && bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1A\n", 8))
        return {"image/png", Mp4CoverFormat::PNG, ".png"};
    return {"application/octet-stream", std::nullopt, ".img"};
}

// A node is either a plain address text or an object. For an object, "url" and then "uri" are
// taken when not blank. Otherwise a templated "dynamic_uri" is used, or "dynamic" when that one is
// falsy, with each "{w}x{h}" replaced by "1400x1400"; for example ".../{w}x{h}/a.jpg" becomes
// ".../1400x1400/a.jpg".
std::string _image_url_from_node(const json& node) {
    if (node.is_string()) return trim(node.get<std::string>());
    if (!node.is_object()) return {};
    for (const char* key : {"url", "uri"}) {
        const json* value = member(node, key);
        if (value && value->is_string() && !trim(value->get<std::string>()).empty())
            return trim(value->get<std::string>());
    }
    const json* dynamic = member(node, "dynamic_uri");
    if (!truthy(dynamic)) dynamic = member(node, "dynamic");
    if (dynamic && dynamic->is_string() && !trim(dynamic->get<std::string>()).empty()) {
        std::string url = dynamic->get<std::string>();
        static const std::string kSize = "{w}x{h}";
        // The next search starts at pos + 9, just past the nine-character replacement, so replaced
        // text is never scanned again.
        for (auto pos = url.find(kSize); pos != std::string::npos; pos = url.find(kSize, pos + 9))
            url.replace(pos, kSize.size(), "1400x1400");
        return trim(url);
    }
    return {};
}

// The order of preference is: the release's image, the track's image, then the images map by
// large, medium and small, and finally the map itself read as one node. The map is the release's,
// or the track's when the release's is falsy. An empty result means no address was found.
std::string _cover_url(const json& track) {
    const json& release = track::release(track);
    for (const json* node : {member(release, "image"), member(track, "image")}) {
        if (!node) continue;
        std::string url = _image_url_from_node(*node);
        if (!url.empty()) return url;
    }
    const json* images = member(release, "images");
    if (!truthy(images)) images = member(track, "images");
    if (images && images->is_object()) {
        for (const char* size : {"large", "medium", "small"}) {
            const json* node = member(*images, size);
            if (!node) continue;
            std::string url = _image_url_from_node(*node);
            if (!url.empty()) return url;
        }
        // An images object that is itself a node, such as one carrying "url", is tried last.
        return _image_url_from_node(*images);
    }
    return {};
}

// Rewrites every "/image_size/<w>x<h>/" segment to 1400x1400 and keeps everything else, so
// ".../image_size/250x250/a.jpg" becomes ".../image_size/1400x1400/a.jpg". A mark not followed by
// digits, "x", digits and a slash stays as it is.
std::string _cover_url_1400(const std::string& url) {
    static const std::string kMark = "/image_size/";
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = url.find(kMark); at != std::string::npos; at = url.find(kMark, at + 1)) {
        // Matches "/image_size/" digits "x" digits "/".
        auto digits = [&](std::size_t i) {
            std::size_t j = i;
            while (j < url.size() && std::isdigit(static_cast<unsigned char>(url[j]))) ++j;
            return j;
        };
        const std::size_t w_end = digits(at + kMark.size());
        // A failed match skips only this mark. `out` and `from` are untouched, so that text is
        // copied later unchanged.
        if (w_end == at + kMark.size() || w_end >= url.size() || url[w_end] != 'x') continue;
        const std::size_t h_end = digits(w_end + 1);
        if (h_end == w_end + 1 || h_end >= url.size() || url[h_end] != '/') continue;
        out.append(url, from, at - from);
        out += "/image_size/1400x1400/";
        // The search resumes after the matched segment, so the replaced part is not matched again.
        from = h_end + 1;
        at = h_end;
    }
    out.append(url, from, std::string::npos);
    return out;
}

namespace {

bool starts_with_ci(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && to_lower_ascii(std::string(text.substr(0, prefix.size()))) == prefix;
}

// Named entities of the five XML kinds and &nbsp;, decimal and hexadecimal references.
std::string decode_entities(const std::string& text) {
    static const std::pair<const char*, const char*> NAMED[] = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"}};
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t semi = text[i] == '&' ? text.find(';', i) : std::string::npos;
        if (semi == std::string::npos || semi - i > 10) {
            out += text[i++];
            continue;
        }
        const std::string name = text.substr(i + 1, semi - i - 1);
        std::string decoded;
        if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const std::string digits = name.substr(hex ? 2 : 1);
            unsigned long code = 0;
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
            if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size() && code > 0 &&
                code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF))
                append_utf8(decoded, static_cast<char32_t>(code));
        } else {
            for (const auto& [entity, value] : NAMED)
                if (name == entity) decoded = value;
        }
        if (decoded.empty()) {
            out += text[i++];
            continue;
        }
        out += decoded;
        i = semi + 1;
    }
    return out;
}

// Bytes a URL may not carry as they are.
std::string percent_encode_unsafe(const std::string& text) {
    // Control bytes, DEL, every non-ASCII byte and the listed characters become %XX in upper-case
    // hex, so a space becomes %20 and each byte of a UTF-8 sequence is encoded separately. '%'
    // itself is left alone, so existing escapes survive.
    static constexpr std::string_view UNSAFE = "\"<>\\^`{|} ";
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F || UNSAFE.find(c) != std::string_view::npos) {
            static constexpr char HEX[] = "0123456789ABCDEF";
            out += '%';
            out += HEX[u >> 4];
            out += HEX[u & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

struct MetaAttribute {
    std::string name;   // lower-case
    std::string value;  // as written
    bool quoted = false;
};

// The attributes of one tag's text (between "<meta" and ">").
std::vector<MetaAttribute> attributes_of(std::string_view tag) {
    std::vector<MetaAttribute> out;
    std::size_t i = 0;
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0 || c == '/'; };
    while (i < tag.size()) {
        while (i < tag.size() && blank(tag[i])) ++i;
        const std::size_t name_start = i;
        while (i < tag.size() && !blank(tag[i]) && tag[i] != '=') ++i;
        MetaAttribute attribute;
        attribute.name = to_lower_ascii(std::string(tag.substr(name_start, i - name_start)));
        while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
        if (i < tag.size() && tag[i] == '=') {
            ++i;
            while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
            if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
                const char quote = tag[i++];
                const std::size_t end = tag.find(quote, i);
                if (end == std::string_view::npos) break;  // an open quote runs to the tag's end: no value
                attribute.value = std::string(tag.substr(i, end - i));
                attribute.quoted = true;
                i = end + 1;
            } else {
                const std::size_t start = i;
                while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
                attribute.value = std::string(tag.substr(start, i - start));
            }
        }
        if (!attribute.name.empty()) out.push_back(std::move(attribute));
        // Makes each pass move forward at least one character, so the loop always ends.
        if (i == name_start) ++i;
    }
    return out;
}

}  // namespace

std::string _public_track_page_url(const std::string& link, const StorePages& pages) {
    if (pages.web_domain.empty()) return {};
    std::string text = trim(link);
    if (text.empty()) return {};
    if (text[0] == '/' && text.rfind("//", 0) != 0) text = pages.web_base_url + text;
    if (!starts_with_ci(text, "http://") && !starts_with_ci(text, "https://")) text = "https://" + text;
    const std::size_t scheme_end = text.find("://");
    const std::string scheme = to_lower_ascii(text.substr(0, scheme_end));
    const std::size_t authority_start = scheme_end + 3;
    const std::size_t authority_end = std::min(text.find_first_of("/?#", authority_start), text.size());
    const std::string authority = text.substr(authority_start, authority_end - authority_start);
    // "store.test@elsewhere" would be a page of elsewhere.
    if (authority.empty() || authority.find('@') != std::string::npos) return {};
    std::string host = to_lower_ascii(authority);
    std::string port;
    // rfind takes the last colon. A port equal to the scheme's default, or an empty one, is
    // dropped, so "host:443" and "host" both compare equal to the domain.
    if (const std::size_t colon = host.rfind(':'); colon != std::string::npos) {
        port = host.substr(colon + 1);
        host.resize(colon);
        if (!port.empty() && !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
            return {};
        if (port.empty() || (scheme == "http" && port == "80") || (scheme == "https" && port == "443")) port.clear();
    }
    // Only letters, digits, dots and dashes may form the host, which refuses bracketed addresses
    // and any other odd characters.
    if (host.empty() || !std::all_of(host.begin(), host.end(), [](unsigned char c) {
            return std::isalnum(c) || c == '.' || c == '-';
        }))
        return {};
    const std::string host_port = port.empty() ? host : host + ":" + port;
    const std::string& domain = pages.web_domain;
    // A subdomain match needs a dot right before the domain, so "otherstore.example" does not
    // match "store.example".
    const bool on_domain = host_port == domain ||
                           (host_port.size() > domain.size() && host_port.ends_with(domain) &&
                            host_port[host_port.size() - domain.size() - 1] == '.');
    if (!on_domain) return {};
    const std::string rest = text.substr(authority_end);
    const std::string path = rest.substr(0, std::min(rest.find_first_of("?#"), rest.size()));
    // The "/track/" test is made on the path alone and ignores case, so a query that holds
    // "/track/" does not qualify.
    if (to_lower_ascii(path).find("/track/") == std::string::npos) return {};
    // The fragment is never sent.
    const std::string request = rest.substr(0, std::min(rest.find('#'), rest.size()));
    // Only the path and query are percent-encoded; the scheme and host were already checked to be
    // plain.
    return scheme + "://" + host_port + percent_encode_unsafe(request);
}

// Scans at most the first 350000 characters of the page. Tags are found in a lower-cased copy, but
// their attributes are read from the original text at the same positions, so values keep their
// case.
std::string _art_url_from_page(const std::string& html) {
    const std::string_view page(html.data(), std::min<std::size_t>(html.size(), 350000));
    const std::string lowered = to_lower_ascii(std::string(page));
    std::vector<std::vector<MetaAttribute>> tags;
    for (std::size_t at = lowered.find("<meta"); at != std::string::npos; at = lowered.find("<meta", at + 5)) {
        const std::size_t start = at + 5;
        // Skips longer tag names that begin with "meta", such as "<metadata".
        if (start < lowered.size() && (std::isalnum(static_cast<unsigned char>(lowered[start])) || lowered[start] == '_' || lowered[start] == '-'))
            continue;
        const std::size_t end = page.find('>', start);
        // A tag with no closing '>' ends the scan.
        if (end == std::string_view::npos) break;
        tags.push_back(attributes_of(page.substr(start, end - start)));
    }
    // og:image before twitter:image, and for each the key before its content first.
    struct Pattern {
        const char* key;
        const char* value;
        bool key_first;
    };
    static constexpr Pattern PATTERNS[] = {{"property", "og:image", true},
                                           {"property", "og:image", false},
                                           {"name", "twitter:image", true},
                                           {"name", "twitter:image", false}};
    // Pattern order outranks tag order: every tag is tried for the key-first og:image form before
    // any tag is tried for the next form.
    for (const Pattern& pattern : PATTERNS) {
        for (const auto& attributes : tags) {
            std::vector<std::size_t> keys, contents;
            for (std::size_t i = 0; i < attributes.size(); ++i) {
                const MetaAttribute& a = attributes[i];
                if (!a.quoted) continue;
                if (a.name == pattern.key && to_lower_ascii(a.value) == pattern.value) keys.push_back(i);
                if (a.name == "content") contents.push_back(i);
            }
            // Only quoted attributes count, for both the key and the content.
            if (keys.empty() || contents.empty()) continue;
            // Key first: the first content after the first key; content first:
            // the first content, when a key follows it.
            std::optional<std::size_t> content;
            if (pattern.key_first) {
                for (std::size_t c : contents)
                    if (c > keys.front()) {
                        content = c;
                        break;
                    }
            } else if (contents.front() < keys.back()) {
                content = contents.front();
            }
            // A tag that has the key but no suitable content does not stop the search; the next
            // tag is tried.
            if (!content) continue;
            // Entities are decoded, then any "&amp;" still left (a doubly escaped ampersand) is
            // decoded once more. A protocol-relative value gets "https:" in front; any other value
            // must be a web address to be returned.
            std::string value = decode_entities(attributes[*content].value);
            for (std::size_t at = value.find("&amp;"); at != std::string::npos; at = value.find("&amp;", at + 1))
                value.replace(at, 5, "&");
            value = trim(value);
            if (value.rfind("//", 0) == 0) return "https:" + value;
            if (is_web_address(value)) return value;
            break;  // the first tag of a pattern decides it
        }
    }
    return {};
}

// Tries the record's link fields in order. Each one that maps to a store track page is fetched
// with a 10-second limit, and the first page that yields an image address wins. A non-2xx answer,
// an empty body or an exception from the request moves on to the next field.
std::string _public_track_page_art_url(const json& track, const StorePages& pages) {
    for (const char* field : {"source_url", "track_url", "url", "href"}) {
        const json* value = member(track, field);
        if (!value || !value->is_string()) continue;
        const std::string page = _public_track_page_url(value->get<std::string>(), pages);
        if (page.empty()) continue;
        try {
            HttpRequest request;
            request.url = page;
            request.timeout = std::chrono::seconds(10);
            request.headers = {{"User-Agent", USER_AGENT}, {"Accept", "text/html,application/xhtml+xml"}};
            const HttpResponse response = plain_http_request(request);
            if (response.status < 200 || response.status >= 300 || response.body.empty()) continue;
            if (std::string found = _art_url_from_page(response.body); !found.empty()) return found;
        } catch (...) {
            continue;
        }
    }
    return {};
}

// Returns the saved cover's path, or "" on every failure: no address, a non-web address, a non-200
// or empty answer, bytes that are neither JPEG nor PNG, or any exception, including failing to
// create the folder. The file name comes from _temporary_cover_name with the track's id and the
// detected extension, so the extension follows the bytes, not the address.
std::string _download_cover(const json& track, const std::string& dl_folder, const StorePages& pages) {
    try {
        std::string url = _cover_url(track);
        if (url.empty()) url = _public_track_page_art_url(track, pages);
        // Only web addresses: a store answer must not make us read local files.
        if (url.empty() || !is_web_address(url)) return {};
        HttpRequest request;
        // The request asks for the 1400x1400 rendition whenever the address carries an image_size
        // segment.
        request.url = _cover_url_1400(url);
        request.timeout = std::chrono::seconds(30);
        const HttpResponse response = plain_http_request(request);
        if (response.status != 200 || response.body.empty()) return {};
        const ImageType type = _image_type(response.body);
        // Only JPEG and PNG become a file's picture: a store's error page (or
        // any other format) answered with 200 is no cover.
        if (!type.mp4) return {};
        const fs::path folder = path_from_utf8(dl_folder);
        // create_directories throws on failure, and the outer catch turns that into "".
        fs::create_directories(folder);
        const fs::path path = folder / path_from_utf8(_temporary_cover_name(track::text(track, "id"), type.extension));
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(response.body.data(), static_cast<std::streamsize>(response.body.size()));
            out.close();
            // A failed write deletes the partial file, so no truncated image is left behind for
            // embedding.
            if (!out) {
                std::error_code ec;
                fs::remove(path, ec);
                return {};
            }
        }
        return path_to_utf8(path);
    } catch (...) {
        return {};
    }
}

void _embed_cover_art(const std::string& file_path, const std::string& cover_path) {
    // The container is chosen from the audio file's own extension, lower-cased.
    _embed_cover_art_as(file_path, cover_path, to_lower_ascii(path_to_utf8(path_from_utf8(file_path).extension())));
}

// Missing paths, missing files and an empty cover return silently. An unreadable cover, or an
// audio file that is invalid or cannot be saved, throws. An extension other than .flac, .aac,
// .m4a, .mp4, .mp3, .wav and .aiff does nothing.
void _embed_cover_art_as(const std::string& file_path, const std::string& cover_path, const std::string& extension) {
    if (file_path.empty() || cover_path.empty()) return;
    const fs::path audio = path_from_utf8(file_path);
    const fs::path cover = path_from_utf8(cover_path);
    std::error_code ec;
    if (!fs::exists(audio, ec) || !fs::exists(cover, ec)) return;
    // On error file_size returns uintmax_t(-1), not 0, so ec is checked as well.
    if (fs::file_size(cover, ec) == 0 || ec) return;

    std::string data;
    if (!read_file_text(cover_path, data)) throw VeltranoError("cannot read " + cover_path);
    const ImageType type = _image_type(data);
    // Bytes that are no JPEG or PNG are never written as a picture, in any container.
    if (!type.mp4) return;
    const std::string ext = to_lower_ascii(extension);

    if (ext == ".flac") {
        TagLib::FLAC::Picture picture;
        picture.setType(TagLib::FLAC::Picture::FrontCover);
        picture.setMimeType(type.mime);
        picture.setData(bytes_of(data));
        // The rendered block body goes to replace_flac_pictures, so FLAC files are never saved
        // through TagLib.
        replace_flac_pictures(audio, picture.render());
    } else if (ext == ".aac" || ext == ".m4a" || ext == ".mp4") {
        TagLib::MP4::File file(audio.c_str());
        if (!file.isValid() || !file.tag()) throw VeltranoError("not a valid MP4 file: " + file_path);
        const auto format = *type.mp4 == Mp4CoverFormat::PNG ? TagLib::MP4::CoverArt::PNG : TagLib::MP4::CoverArt::JPEG;
        TagLib::MP4::CoverArtList covers;
        covers.append(TagLib::MP4::CoverArt(format, bytes_of(data)));
        // Setting covr replaces the whole cover list, so the file keeps only this one picture.
        file.tag()->setItem("covr", TagLib::MP4::Item(covers));
        if (!file.save()) throw MetadataWriteError("cannot save MP4 file: " + file_path);
    } else if (ext == ".mp3") {
        TagLib::MPEG::File file(audio.c_str());
        if (!file.isValid()) throw VeltranoError("not a valid MP3 file: " + file_path);
        // ID3v2Tag(true) creates the tag when the file has none.
        replace_id3_pictures(*file.ID3v2Tag(true), data, type);
        // Saves only the ID3v2 tag, as version 2.3. StripNone keeps any other tags the file has.
        if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v3))
            throw MetadataWriteError("cannot save MP3 file: " + file_path);
    } else if (ext == ".wav") {
        TagLib::RIFF::WAV::File file(audio.c_str());
        if (!file.isValid()) throw VeltranoError("not a valid WAV file: " + file_path);
        replace_id3_pictures(*file.ID3v2Tag(), data, type);
        if (!file.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v3))
            throw MetadataWriteError("cannot save WAV file: " + file_path);
    } else if (ext == ".aiff") {
        TagLib::RIFF::AIFF::File file(audio.c_str());
        if (!file.isValid()) throw VeltranoError("not a valid AIFF file: " + file_path);
        replace_id3_pictures(*file.tag(), data, type);
        if (!file.save(TagLib::ID3v2::v3)) throw MetadataWriteError("cannot save AIFF file: " + file_path);
    }
}

// Reports whether the file holds at least one JPEG or PNG picture, with a message giving the
// count; pictures with other bytes are not counted. A missing file, an unsupported extension or
// any exception during the check gives false with a reason instead of throwing.
std::pair<bool, std::string> _verify_artwork_in_file(const std::string& file_path) {
    const std::string expanded = expand_user(file_path);
    const fs::path path = path_from_utf8(expanded);
    std::error_code ec;
    if (expanded.empty() || !fs::is_regular_file(path, ec)) return {false, "File not found on disk."};
    const std::string ext = to_lower_ascii(path_to_utf8(path.extension()));
    try {
        std::size_t n = 0;
        std::string what;
        if (ext == ".flac") {
            TagLib::FLAC::File file(path.c_str());
            if (!file.isValid()) throw VeltranoError("not a valid FLAC file");
            const auto pictures = file.pictureList();
            n = static_cast<std::size_t>(std::count_if(pictures.begin(), pictures.end(),
                                                       [](const TagLib::FLAC::Picture* p) { return is_image(p->data()); }));
            what = "FLAC pictures found: ";
        } else if (ext == ".aac" || ext == ".m4a" || ext == ".mp4") {
            TagLib::MP4::File file(path.c_str());
            if (!file.isValid()) throw VeltranoError("not a valid MP4 file");
            const TagLib::MP4::Tag* tag = file.tag();
            if (tag && tag->contains("covr")) {
                const auto covers = tag->item("covr").toCoverArtList();
                n = static_cast<std::size_t>(std::count_if(covers.begin(), covers.end(),
                                                           [](const TagLib::MP4::CoverArt& c) { return is_image(c.data()); }));
            }
            what = "MP4 covers found: ";
        } else if (ext == ".mp3" || ext == ".wav" || ext == ".aiff") {
            const TagLib::ID3v2::Tag* tag = nullptr;
            std::unique_ptr<TagLib::File> file;
            if (ext == ".mp3") {
                auto mp3 = std::make_unique<TagLib::MPEG::File>(path.c_str());
                // The tag pointer belongs to the file object, so that object is kept in a
                // unique_ptr until the counting is done.
                if (mp3->isValid() && mp3->hasID3v2Tag()) tag = mp3->ID3v2Tag();
                file = std::move(mp3);
            } else if (ext == ".wav") {
                auto wav = std::make_unique<TagLib::RIFF::WAV::File>(path.c_str());
                if (wav->isValid() && wav->hasID3v2Tag()) tag = wav->ID3v2Tag();
                file = std::move(wav);
            } else {
                auto aiff = std::make_unique<TagLib::RIFF::AIFF::File>(path.c_str());
                if (aiff->isValid() && aiff->hasID3v2Tag()) tag = aiff->tag();
                file = std::move(aiff);
            }
            // An invalid file and a file with no ID3v2 tag both throw here and come back through
            // the catch below as false with a reason.
            if (!file->isValid()) throw VeltranoError("not a valid audio file");
            if (!tag) throw VeltranoError("no ID3 tag found");
            n = apic_count(tag);
            what = "ID3 APIC frames found: ";
        } else {
            return {false, "Unsupported format for verification: " + (ext.empty() ? std::string("(no extension)") : ext)};
        }
        // Example: an MP3 with two APIC frames, only one of them a JPEG, gives {true, "ID3 APIC
        // frames found: 1"}.
        return {n > 0, what + std::to_string(n)};
    } catch (const std::exception& e) {
        return {false, std::string("Artwork check failed: ") + e.what()};
    }
}

}  // namespace veltrano
