/*
 * Runs an import either inside one transaction on the existing file or on a new file that target_
 * moves in.
 */
#include "import_session.h"

#include <utility>

namespace cellspot::celldb {

ImportSession::ImportSession(const std::string& path, FolderSync sync)
    : target_(path, std::move(sync)), database_(CellDatabase::openForImport(target_.writePath())) {
    if (!target_.buildsNewFile()) {
        whole_.emplace(database_.connection());
    }
}

void ImportSession::complete() {
    if (whole_) {
        whole_->commit();
        // With this gone, a second call reaches target_, which does nothing in place.
        whole_.reset();
        return;
    }
    target_.complete(database_);
}

}  // namespace cellspot::celldb
