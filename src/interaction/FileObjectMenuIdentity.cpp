/*
 * Compares a later touch's identity with an earlier click's, checking in order the conflicting
 * anchor, the window, the root, the object and then the bounds around both points.
 */
#include "interaction/FileObjectMenuIdentity.h"

namespace orvelo {

bool FileObjectMenuIdentity::matchesClickTarget(const FileObjectMenuIdentity& earlier, Point anchor,
                                                Point contact) const {
  if (conflictingClickAnchor && *conflictingClickAnchor == anchor) return false;
  if (!(window == earlier.window)) return false;
  if (!(rootBounds == earlier.rootBounds) || !sameElement(root, earlier.root)) return false;
  // A verified anchor only excuses a differing object element; it never excuses a different window
  // or root.
  const bool anchorVerified = verifiedClickAnchor && *verifiedClickAnchor == anchor;
  if (!anchorVerified && !sameElement(object, earlier.object)) return false;
  return objectBounds.contains(anchor) && objectBounds.contains(contact);
}

}  // namespace orvelo
