// cIndex::Rollback: a close that undoes the changes since the last commit instead of committing them.
#include "api/cIndex.h"
#include "api/cStoredHeader.h"
#include "journal/cJournalRecovery.h"
#include "platform/cPlatformFile.h"

namespace {

// Cuts the tree file, its last commit back in place, to the nodes its header counts: the slots appended
// since that commit needed no journal, and the commit's file ended where its last node does.
cStatus CutToTheLastNode(const std::string& path) {
  cRTreeHeader header;
  const cStatus stored = cStoredHeader::Read(path, header, cPlatformFile::BESIDE_WRITER);
  if (!stored.IsOk()) return stored;
  const int64_t length = static_cast<int64_t>(header.mHeaderSize) +
                         (static_cast<int64_t>(header.mInnerNodeCount) + header.mLeafNodeCount) * header.mNodeSize;
  // A writer beside readers appends nothing outside a commit, so the look, which readers admit, suffices.
  cPlatformFile look;
  int64_t size = 0;
  if (look.Open(path.c_str(), false, cPlatformFile::OPEN_EXISTING, cPlatformFile::LOCKS_ONLY) && look.GetSize(&size) &&
      size <= length) {
    return cStatus();
  }
  look.Close();
  cPlatformFile file;
  if (file.Open(path.c_str(), true, cPlatformFile::OPEN_EXISTING) && file.GetSize(&size) &&
      (size <= length || (file.Truncate(length) && file.Sync()))) {
    return cStatus();
  }
  return cStatus(KV_IO_ERROR, path + ": roll back: cannot cut the nodes added (" + cSystemError::Text(file.GetError()) +
                                  "); they lie behind the last commit's nodes, which it holds", file.GetError());
}

}  // namespace

cStatus cIndex::Rollback() {
  return Serialised("roll back", [&] {
    if (mReadOnly) return Close();
    const bool unknown = mTree->GetCommitOutcome() == cRTree::COMMIT_UNKNOWN;
    mTree->CloseUncommitted();
    // The file is let go first: the journal's recovery holds it alone while it copies the committed slots back.
    if (!cJournalRecovery::Rollback(mPath.c_str())) {
      const int code = cSystemError::Last();
      if (cSystemError::IsHeldElsewhere(code)) {
        return cStatus(KV_BUSY, mPath + ": roll back: taken by another process; its next open rolls it back", code);
      }
      const std::string reason = code != 0 ? cSystemError::Text(code) : "the journal does not fit the file";
      return cStatus(KV_IO_ERROR, mPath + ": roll back: " + reason + "; the next open still finds the last commit", code);
    }
    const cStatus cut = CutToTheLastNode(mPath);
    if (!cut.IsOk() || !unknown) return cut;
    return cStatus(KV_COMMIT_UNKNOWN, mPath + ": roll back: the commit that failed may have completed; the file "
                                              "holds the last commit or that one, and a reopen tells which");
  });
}
