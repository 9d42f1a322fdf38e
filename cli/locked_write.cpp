/*
 * Runs one database write under the writer lock. The lock is taken before the session is opened,
 * so the session is destroyed first and the lock released last.
 */
#include "locked_write.h"

#include "celldb/import_session.h"
#include "celldb/writer_lock.h"

namespace cellspot::cli {

bool writeUnderLock(const std::string& path, std::ostream& err,
                    const std::function<bool(celldb::CellDatabase&, bool newFile)>& write) {
    const auto lock = celldb::WriterLock::tryTake(path);
    if (!lock) {
        err << "error: " << celldb::lockedMessage(path) << '\n';
        return false;
    }
    celldb::ImportSession session(path);
    if (write(session.database(), session.buildsNewFile())) {
        session.complete();
    }
    // Tells that the lock was held, not that write returned true.
    return true;
}

}  // namespace cellspot::cli
