// cIndex::Delete and DeleteBox: the index's deletes, checked and serialised as its other changes are.
#include "api/cIndex.h"

// `removed` is zeroed before the lock and the checks, so a call refused inside a visitor, on a
// read-only index or for a bad point still reports zero.
cStatus cIndex::Delete(const cPointArray& point, int32_t value, uint64_t& removed) {
  removed = 0;
  return Serialised("delete", [&] {
    cStatus status = MayChange("delete");
    if (status.IsOk()) status = CheckPoints(1, point, [](size_t) {});
    if (!status.IsOk()) return status;
    cTuple tuple(mHeader.GetSpaceDescriptor());
    ToTuple(point, 0, tuple);
    return mTree->Delete(tuple, value, removed) ? cStatus() : FileFailure("delete", mTree->GetDamage());
  });
}

cStatus cIndex::DeleteBox(const cPointArray& low, const cPointArray& high, uint64_t& removed) {
  removed = 0;
  return Serialised("delete", [&] {
    cCornerList corners;
    cStatus status = MayChange("delete");
    // One box makes two corners, low at 0 and high at 1; they are used only after the status has
    // passed.
    if (status.IsOk()) status = ReadBoxes(1, low, high, corners);
    if (!status.IsOk()) return status;
    return mTree->DeleteBox(corners[0], corners[1], removed) ? cStatus() : FileFailure("delete", mTree->GetDamage());
  });
}
