/*
 * Builds JSON responses, percent-encodes and decodes text, parses form bodies and query strings,
 * and pages list answers. Handlers read numbers through parse_int and param_int, so a missing or
 * malformed value falls back to a default instead of throwing. read_paging clamps page and
 * per_page before list_page uses them. list_page slices the whole list by index through a
 * caller-supplied item callback. Its next and previous links come from page_link, which rebuilds
 * the query from query_params with only page replaced.
 */
#include "demo-store/http_helpers.h"

#include <algorithm>
#include <charconv>

namespace veltrano::demo {

using nlohmann::json;

void send_json(httplib::Response& res, int status, const json& body) {
    res.status = status;
    // error_handler_t::replace swaps invalid UTF-8 in strings for the replacement character
    // instead of throwing, so a bad byte in stored text still yields a response.
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void send_detail(httplib::Response& res, int status, const std::string& detail) {
    send_json(res, status, json{{"detail", detail}});
}

void send_not_found(httplib::Response& res) { send_detail(res, 404, "Not found."); }

std::string url_encode(const std::string& text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // The c < 0x80 test leaves only ASCII letters and digits unescaped. Every other byte,
        // including each byte of a multi-byte UTF-8 character, becomes %XX: for example a space
        // becomes %20 and '/' becomes %2F.
        if (std::isalnum(c) != 0 && c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

std::string url_decode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // '+' becomes a space, as in form encoding. A '%' not followed by two hex digits, such as
        // a trailing "%4", is copied as is rather than rejected.
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) != 0 &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2])) != 0) {
            // For example "%2F" becomes '/'. The loop's own ++i plus this += 2 skip past both
            // digits.
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::map<std::string, std::string> parse_form(const std::string& body) {
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    // The <= lets an empty final segment after a trailing '&' be visited. Empty segments, as in
    // "a=1&&b=2", are skipped. A pair without '=' maps its name to an empty value, and a repeated
    // name keeps its last value: "x=1&x=2" gives x=2.
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        const std::string pair = body.substr(start, end - start);
        if (!pair.empty()) {
            const auto eq = pair.find('=');
            fields[url_decode(pair.substr(0, eq))] = eq == std::string::npos ? "" : url_decode(pair.substr(eq + 1));
        }
        start = end + 1;
    }
    return fields;
}

std::map<std::string, std::string> query_params(const httplib::Request& req) {
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : req.params) out[key] = value;  // multimap order: the last one wins
    return out;
}

bool parse_int(const std::string& text, int& out) {
    if (text.empty()) return false;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars accepts a leading '-' but no '+', spaces or base prefix, and fails on values
    // outside int. Requiring ptr == last rejects trailing text such as "12abc".
    auto [ptr, ec] = std::from_chars(first, last, out);
    return ec == std::errc() && ptr == last;
}

int param_int(const httplib::Request& req, const std::string& name, int fallback) {
    const auto params = query_params(req);
    auto it = params.find(name);
    int value = 0;
    if (it == params.end() || !parse_int(it->second, value)) return fallback;
    return value;
}

Paging read_paging(const httplib::Request& req, int default_per_page, int max_per_page) {
    Paging p;
    // With the defaults, page=0 or page=-3 becomes 1, per_page=500 becomes 150, and per_page=abc
    // becomes 25.
    p.page = std::max(1, param_int(req, "page", 1));
    p.per_page = std::clamp(param_int(req, "per_page", default_per_page), 1, max_per_page);
    return p;
}

std::string page_link(const httplib::Request& req, const std::string& base, int page) {
    auto params = query_params(req);
    params["page"] = std::to_string(page);
    std::string query;
    for (const auto& [key, value] : params) {
        // params is a std::map, so keys come out sorted and the same request always yields the
        // same link; page overrides any incoming page value.
        query += (query.empty() ? "" : "&") + url_encode(key) + "=" + url_encode(value);
    }
    const std::string path_and_query = req.path + "?" + query;
    std::size_t h = std::hash<std::string>{}(req.path + "|" + (params.count("q") ? params["q"] : ""));
    switch (h % 3) {
        case 0: return base + path_and_query;
        case 1: return path_and_query;
        default: {
            const std::string host = base.substr(base.find("//") + 2);
            return "//" + host + path_and_query;
        }
    }
}

json list_page(const httplib::Request& req, const std::string& base, std::size_t total,
               const std::function<json(std::size_t)>& item, bool count_as_text) {
    const Paging p = read_paging(req, 25, 150);
    // begin is the zero-based index of the page's first item; page 3 with per_page 25 gives 50. A
    // page past the end gives an empty results array, not an error.
    const std::size_t begin = static_cast<std::size_t>(p.page - 1) * static_cast<std::size_t>(p.per_page);
    json results = json::array();
    for (std::size_t i = begin; i < total && i < begin + static_cast<std::size_t>(p.per_page); ++i) {
        results.push_back(item(i));
    }
    // This is ceiling division with a floor of 1, so an empty list still reports "1/1"; total 51
    // with per_page 25 gives 3 pages.
    const std::size_t pages = std::max<std::size_t>(1, (total + static_cast<std::size_t>(p.per_page) - 1) /
                                                            static_cast<std::size_t>(p.per_page));
    // next appears only while items remain after this page, while previous appears whenever page >
    // 1.
    const bool more = begin + static_cast<std::size_t>(p.per_page) < total;
    return json{
        {"results", results},
        {"count", count_as_text ? json(std::to_string(total)) : json(total)},
        {"next", more ? json(page_link(req, base, p.page + 1)) : json(nullptr)},
        {"previous", p.page > 1 ? json(page_link(req, base, p.page - 1)) : json(nullptr)},
        {"page", std::to_string(p.page) + "/" + std::to_string(pages)},
        {"per_page", p.per_page},
    };
}

}  // namespace veltrano::demo
