#pragma once
// The dashboard answer as the screen cache keeps it: the notice rows written once in compact form
// when the answer arrives, everything else as the service sent it (see records/screen_cache.hpp).
#include <boost/json/object.hpp>
#include <memory>
#include <string>

#include "records/screen_cache.hpp"

namespace tavrino::service {

// Takes the answer apart. `upcoming` and `results` become written rows when they are lists of objects;
// any other value stays a member as sent, and the views then treat it exactly as before. Each row's
// document is freed as soon as it is written, so the answer is never held twice over.
std::shared_ptr<const DashboardDocument> document_of(bj::object answer);

// Writes one stored row with its `marked` member set: replaced in its place when the row has one,
// appended last otherwise.
void write_row(std::string& out, const WrittenRows& rows, const WrittenRow& row, bool marked);

}  // namespace tavrino::service
