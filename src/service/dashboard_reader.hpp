#pragma once
// Reads the service's dashboard answer as its text arrives and writes the rows of `upcoming` and `results`
// straight into the screen cache's written form (see records/screen_cache.hpp). No document of the whole
// answer is ever built: a row exists only as its compact text, and only the few other members are held
// as values.
//
// What it keeps is exactly what parsing the answer into a document and taking that apart would keep:
// members in the service's order, a name given twice keeps its last value in the place of its first (at
// every level, rows included), numbers as the document parser reads them. A list that holds anything but
// objects is kept as a value, as sent.
#include <memory>
#include <string_view>

#include "records/screen_cache.hpp"
#include "service/transport.hpp"

namespace tavrino::service {

class DashboardReader final : public AnswerReader {
public:
    DashboardReader();
    ~DashboardReader() override;
    DashboardReader(const DashboardReader&) = delete;
    DashboardReader& operator=(const DashboardReader&) = delete;

    bool write(std::string_view piece) override;
    bool finish() override;
    // Why the text is not JSON, once write() or finish() said so.
    std::string fault() const;

    // The answer as the cache keeps it, once finish() succeeded. Throws what the answer cannot be kept as:
    // an answer that is not an object (std::invalid_argument, "not an object"), and a row holding a number
    // that JSON cannot write (JSONError), since rows are kept written.
    std::shared_ptr<const DashboardDocument> document();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The whole text at once, for callers that hold it. Throws JSONError when it is not one JSON value, and
// what document() throws.
std::shared_ptr<const DashboardDocument> read_dashboard(std::string_view text);

}  // namespace tavrino::service
