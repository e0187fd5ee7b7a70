#pragma once
// The command line of tavrino-demo-service.

#include <optional>
#include <string>
#include <vector>

#include "service.hpp"

namespace demo {

struct ParsedOptions {
    Config config;
    bool help = false;
    std::string error;  // a readable complaint when the command line is unusable
};

ParsedOptions parse_options(const std::vector<std::string>& arguments);

extern const char* USAGE;

}  // namespace demo
