#pragma once
// Hand-entered notices: typed in by the user, kept only in the manual file (an array, in the order they
// were last saved), numbered MANUAL_PREFIX + a cleaned number, order always "000".
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

namespace tavrino::records {

// The stored notices as the file holds them now; none when there is no readable file.
// Throws when the file holds valid JSON that is not an array.
boost::json::array manuals();

// Validates the form, stores the notice (replacing one with the same number, which then moves to the end)
// and forgets the cached recommendations for that number. Answers {"bid_no": ..., "bid_ord": "000"}.
// Throws InputError with the first failing check's message; nothing is written then.
boost::json::object save_manual(const boost::json::value& body);

// Removes the stored notice with that number (rewriting the file also when none matched).
// Answers {"ok": true}. Throws InputError unless bid_no is a text starting with MANUAL_PREFIX.
boost::json::object delete_manual(const boost::json::value& bid_no);

// The notice record the page shows for a stored notice; `companies` are entries with `key` and `industry`,
// and `eligible` lists the keys of those whose industry is the notice's. Pure.
boost::json::object manual_record(const boost::json::object& notice, const boost::json::array& companies);

}  // namespace tavrino::records
