// cIndex::Rollback: a close that undoes the changes since the last commit instead of committing them.
#include "api/cIndex.h"
#include "journal/cJournalRecovery.h"
#include "platform/cPlatformFile.h"

namespace {

// Cuts the tree file to its committed length, which takes away the slots appended since the commit.
bool CutToCommitted(const std::string& path, int64_t length) {
  cPlatformFile file;
  return file.Open(path.c_str(), true, cPlatformFile::OPEN_EXISTING) && file.Truncate(length) && file.Sync();
}

}  // namespace

cStatus cIndex::Rollback() {
  return Serialised("roll back", [&] {
    if (mReadOnly) return Close();
    const int64_t committed = mTree->CloseUncommitted();
    // The file is let go first: the journal's recovery holds it alone while it copies the committed slots back.
    if (cJournalRecovery::Rollback(mPath.c_str()) && CutToCommitted(mPath, committed)) return cStatus();
    const int code = cSystemError::Last();
    if (cSystemError::IsHeldElsewhere(code)) {
      return cStatus(KV_BUSY, mPath + ": roll back: taken by another process; its next open rolls it back");
    }
    const std::string reason = code != 0 ? cSystemError::Text(code) : "the journal does not fit the file";
    return cStatus(KV_IO_ERROR, mPath + ": roll back: " + reason + "; the next open still finds the last commit");
  });
}
