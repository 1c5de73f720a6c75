#pragma once
// Small request/response helpers shared by the demo store's route groups.
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <map>
#include <string>

namespace veltrano::demo {

void send_json(httplib::Response& res, int status, const nlohmann::json& body);
void send_detail(httplib::Response& res, int status, const std::string& detail);
void send_not_found(httplib::Response& res);

std::string url_encode(const std::string& text);
std::string url_decode(const std::string& text);
// application/x-www-form-urlencoded body → fields (last value wins).
std::map<std::string, std::string> parse_form(const std::string& body);
// Last value of each query parameter.
std::map<std::string, std::string> query_params(const httplib::Request& req);

// Integer query parameter; the default when absent or not a whole number.
int param_int(const httplib::Request& req, const std::string& name, int fallback);
// Whole decimal number in text, or nothing.
bool parse_int(const std::string& text, int& out);

struct Paging {
    int page = 1;
    int per_page = 25;
};
Paging read_paging(const httplib::Request& req, int default_per_page = 25, int max_per_page = 150);

// The link to another page of this request. Its form (absolute, path-only,
// or scheme-relative "//host/...") is picked from the path and query so one
// listing always uses the same form.
std::string page_link(const httplib::Request& req, const std::string& base, int page);

// A list answer: {"results", "count", "next", "previous", "page": "p/pages", "per_page"}.
// item(i) renders the i-th element of the whole list.
nlohmann::json list_page(const httplib::Request& req, const std::string& base, std::size_t total,
                         const std::function<nlohmann::json(std::size_t)>& item, bool count_as_text);

}  // namespace veltrano::demo
