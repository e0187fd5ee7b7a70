#include "records/file_store.hpp"

#include <optional>

#include "errors/errors.hpp"
#include "json/json.hpp"
#include "platform/platform.hpp"
#include "platform/text.hpp"
#include "settings/settings.hpp"

namespace tavrino::records {

std::recursive_mutex _io;

namespace {

// The value a record file holds, or nothing when its bytes are not UTF-8 JSON. A byte-order mark is skipped.
std::optional<bj::value> decode_record(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (!text::valid_utf8(bytes)) return std::nullopt;
    try {
        return json::parse(bytes);
    } catch (const JSONError&) {
        return std::nullopt;
    }
}

}  // namespace

bj::value jload(const std::string& path, bj::value default_value) {
    platform::FileContent read = platform::read_file(path);
    if (read.outcome == platform::FileContent::Outcome::Missing) return default_value;
    // Taken for empty, a state file that another program held a moment too long would send the service
    // call without its token; the request fails instead.
    if (read.outcome == platform::FileContent::Outcome::Unreadable) throw FileError("cannot read " + read.reason);
    auto value = decode_record(read.bytes);
    return value ? std::move(*value) : std::move(default_value);
}

void jsave(const std::string& path, const bj::value& value) {
    std::lock_guard guard(_io);
    std::string bytes = json::pretty(value, platform::line_break());
    platform::write_and_replace(path + ".tmp", path, bytes);
}

bj::value change_file(const std::string& path, const bj::value& default_value,
                      const std::function<void(bj::value&)>& change) {
    std::lock_guard guard(_io);
    bj::value current = default_value;
    platform::FileContent read = platform::read_file(path);
    if (read.outcome == platform::FileContent::Outcome::Unreadable) {
        // A file that could not be read is never taken for an empty one and replaced: the change goes to
        // the temporary file, as a failed replace would leave it, and the target stays as it is.
        change(current);
        platform::write_file(path + ".tmp", json::pretty(current, platform::line_break()));
        throw FileError("cannot read " + read.reason);
    }
    if (read.outcome == platform::FileContent::Outcome::Read) {
        if (auto value = decode_record(read.bytes)) {
            current = std::move(*value);
        } else {
            // Keep what could not be read, so that the change below does not destroy it.
            platform::write_and_replace(path + ".damaged.tmp", path + ".damaged", read.bytes);
        }
    }
    change(current);
    jsave(path, current);
    return current;
}

bj::object state() {
    bj::value value = jload(STATE_PATH, bj::object());
    return std::move(value.as_object());
}

bj::object set_state(const std::vector<StateChange>& changes) {
    bj::value written = change_file(STATE_PATH, bj::object(), [&](bj::value& current) {
        auto& object = current.as_object();
        for (const auto& [name, value] : changes) {
            if (value.is_null())
                object.stable_erase(name);
            else
                object[name] = value;
        }
    });
    return std::move(written.as_object());
}

}  // namespace tavrino::records
