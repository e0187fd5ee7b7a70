#pragma once
// The dashboard's written rows on their way out (see records/screen_cache.hpp; dashboard_reader.hpp
// writes them).
#include <boost/json/object.hpp>
#include <memory>
#include <string>

#include "records/screen_cache.hpp"

namespace tavrino::service {

// Writes one stored row with its `marked` member set: replaced in its place when the row has one,
// appended last otherwise.
void write_row(std::string& out, const WrittenRows& rows, const WrittenRow& row, bool marked);
// The number of bytes write_row writes for the row, without writing them.
std::size_t written_row_size(const WrittenRow& row, bool marked);

}  // namespace tavrino::service
