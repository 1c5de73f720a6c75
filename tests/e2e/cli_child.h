#pragma once
// The veltrano-cli program as a child: its standard input and output are
// pipes, its environment is the test's plus the given overrides.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace veltrano::cli_e2e {

class CliChild {
public:
    // An override whose value is nullopt removes the variable.
    explicit CliChild(const std::map<std::string, std::optional<std::string>>& env);
    ~CliChild();
    CliChild(const CliChild&) = delete;
    CliChild& operator=(const CliChild&) = delete;

    void send(const std::string& text);
    void close_input();
    // Reads until `marker` appears after position `from` of the output; false
    // when the program ends first or the safety limit passes.
    bool wait_for(const std::string& marker, std::size_t from = 0);
    void interrupt();
    // Closes the input, reads everything and returns the exit status (-1 when
    // it did not end normally).
    int finish();
    const std::string& output() const { return output_; }

private:
    bool _read_some(std::chrono::milliseconds wait);

    pid_t pid_ = -1;
    int in_fd_ = -1;
    int out_fd_ = -1;
    std::string output_;
    bool ended_ = false;
};

}  // namespace veltrano::cli_e2e
