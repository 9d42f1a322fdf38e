#pragma once

#include <ostream>

#include "celldb/importer.h"

namespace cellspot::cli {

// The import's figures, a line each, with the first malformed rows.
void printImportReport(const celldb::ImportReport& report, std::ostream& out);

}  // namespace cellspot::cli
