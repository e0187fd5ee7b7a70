#pragma once
// The record files: read whole with jload, written whole with jsave through "<path>.tmp" and one rename.
// Nothing is kept in memory between uses.
#include <boost/json/value.hpp>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tavrino::records {

namespace bj = boost::json;

// Serialises every change of every record file; re-entrant because a change's write takes it again.
extern std::recursive_mutex _io;

// The file's one JSON value, or `default_value` when it is missing, not UTF-8 or not JSON. A file that
// exists but cannot be read (after the platform waited out another program's hold) throws FileError.
bj::value jload(const std::string& path, bj::value default_value);

// Makes `value` the whole content of the file, pretty-printed. Throws FileError or JSONError.
void jsave(const std::string& path, const bj::value& value);

// Read-modify-write of one record file under `_io`. A file that exists but cannot be read fails the
// change (FileError) and stays untouched, while "<path>.tmp" holds the change made to the default, as after a failed
// rename; a file that was read but is damaged is kept as "<path>.damaged" before it is replaced.
bj::value change_file(const std::string& path, const bj::value& default_value,
                      const std::function<void(bj::value&)>& change);

// The state file's object; a new empty object when there is none. Throws when it holds another type.
bj::object state();

// Sets members in the given order; a null value removes the member. Returns the state as written.
using StateChange = std::pair<std::string, bj::value>;
bj::object set_state(const std::vector<StateChange>& changes);

}  // namespace tavrino::records
