#pragma once
// Reading the files we own (config.json, the history, queue.json): a file
// that a crash, a full disk or another program left damaged must never stop
// a start, and is kept for the user rather than overwritten.
#include <string>
#include <string_view>

namespace veltrano {

// Our files nest a handful of levels. A deeper one is damaged (or made to
// hurt): copying, printing and comparing JSON recurse once per level, so a
// field nested 200,000 deep would overflow a thread's stack long after the
// parse itself succeeded.
inline constexpr int MAX_OWN_FILE_JSON_DEPTH = 128;

// Whether `text` nests arrays and objects at most `limit` deep (brackets
// inside strings do not count). One pass, no allocation; says nothing about
// whether the text is otherwise valid JSON.
bool json_depth_within(std::string_view text, int limit = MAX_OWN_FILE_JSON_DEPTH);

// The present UTC time in strftime's `format`.
std::string utc_stamp(const char* format);
// "<path><suffix>-<UTC time>", or that with "-2", "-3", ... when taken: a
// name no later save of `path` takes.
std::string free_sibling_name(const std::string& path, const std::string& suffix);
// Renames a damaged file to "<path>.damaged-<UTC time>" (a free name);
// returns the new path, or "" when it could not be moved.
std::string keep_damaged_aside(const std::string& path);

}  // namespace veltrano
