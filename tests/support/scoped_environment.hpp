#pragma once
// Environment variables set (or removed) for one test; the old values come back, in reverse order, when
// the object goes.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "test_system.hpp"

namespace tavrino::testing {

class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const std::string& name, const std::optional<std::string>& value) { set(name, value); }
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) test_system::set_environment(it->first, it->second);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    // Sets the variable, or removes it for nullopt.
    void set(const std::string& name, const std::optional<std::string>& value) {
        saved_.emplace_back(name, test_system::environment(name));
        test_system::set_environment(name, value);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace tavrino::testing
