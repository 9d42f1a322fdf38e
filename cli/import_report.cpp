/*
 * Prints the counters of a finished import as aligned lines of text, followed by the malformed
 * rows the report kept as examples. Both printers wrap the stream for as long as they run and
 * change nothing in the report, so its figures must be final before the call.
 */
#include "import_report.h"

#include "cli/line_wrap.h"
#include "core/printable.h"

namespace cellspot::cli {

void printImportReport(const celldb::ImportReport& report, std::ostream& out) {
    const ScopedLineWrap wrapped(out);
    out << "rows read:    " << report.rowsRead << '\n'
        << "kept (new):   " << report.kept << '\n'
        << "replaced:     " << report.replaced << '\n'
        << "unchanged:    " << report.unchanged << '\n'
        << "filtered out: " << report.filtered << '\n'
        << "malformed:    " << report.malformed << '\n';
    // Left out at zero, so an import without damaged files shows just the standing figures above.
    if (report.discarded > 0) {
        out << "discarded:    " << report.discarded << " (rows of damaged files)\n";
    }
    for (const celldb::MalformedRow& row : report.firstMalformed) {
        out << "  " << escapeControls(row.file) << " line " << row.line << ": "
            << escapeControls(row.reason) << '\n';
    }
    // The kept rows may be fewer than the count: 25 malformed with 10 kept prints "... and 15
    // more". Testing first means the difference is never zero or below.
    if (report.malformed > report.firstMalformed.size()) {
        out << "  ... and " << report.malformed - report.firstMalformed.size() << " more\n";
    }
}

void printLogImportReport(const learning::LogImportReport& report, std::ostream& out) {
    const ScopedLineWrap wrapped(out);
    out << "log rows read:        " << report.rowsRead << '\n'
        << "observations added:   " << report.added << '\n'
        << "already stored:       " << report.alreadyStored << '\n'
        << "malformed:            " << report.malformed << '\n'
        << "cells learnt:         " << report.cellsLearnt << '\n';
    for (const celldb::MalformedRow& row : report.firstMalformed) {
        out << "  " << escapeControls(row.file);
        // A line of 0 names no place in the file, so just the file and the reason are printed.
        if (row.line > 0) {
            out << " line " << row.line;
        }
        out << ": " << escapeControls(row.reason) << '\n';
    }
    if (report.malformed > report.firstMalformed.size()) {
        out << "  ... and " << report.malformed - report.firstMalformed.size() << " more\n";
    }
}

}  // namespace cellspot::cli
