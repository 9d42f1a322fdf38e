#pragma once

#include <nlohmann/json.hpp>

#include "cellsearch/cell_search.h"

// The search's answer as /api/search sends it:
// {"query", "readings": [{"summary", "radio", "mcc", "mnc", "area", "cell"}],
//  "cells": [{"reading", "radio", "mcc", "mnc", "area", "cell", "lat", "lon", "range"}],
//  "place": {"name", "south", "west", "north", "east", "lat", "lon"}, "problem"}
// with values a reading leaves open as null, and place and problem only when there are some.
namespace cellspot::cellsearch {

[[nodiscard]] nlohmann::json searchJson(std::string_view query, const SearchAnswer& answer);

}  // namespace cellspot::cellsearch
