#pragma once

#include <ostream>

#include "celldb/importer.h"
#include "learning/log_importer.h"

namespace cellspot::cli {

// The import's figures, a line each, with the first malformed rows.
void printImportReport(const celldb::ImportReport& report, std::ostream& out);

// A measurement log import's figures, the same way.
void printLogImportReport(const learning::LogImportReport& report, std::ostream& out);

}  // namespace cellspot::cli
