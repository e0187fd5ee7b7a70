#pragma once
// The route tables of the local API. Each returns its answer or raises; the runner maps what it raised.
#include <boost/json/value.hpp>
#include <string_view>

#include "server/query.hpp"
#include "server/request.hpp"

namespace tavrino::server {

Reply route_get(std::string_view path, const QueryMap& query);
Reply route_post(std::string_view path, const boost::json::value& body);

// The page with the product's brand written into it.
Reply serve_page();
std::string brand_page(std::string page);

// "/api/recommend"'s `k`: a whole number, clamped to 1..2. Raises InputError when it is not one.
int recommendation_parameter(std::string_view text);

}  // namespace tavrino::server
