// What the generated members of the DelegateBlocks family share: finding the holder that a block
// setter hands its block to, and installing a popover holder.
#pragma once

namespace mira::ui {
class PopoverController;
class PopoverControllerDelegate;
}  // namespace mira::ui

namespace mira::delegateblocks {

// Writes, once per category, that a setter found a delegate that is not its member's holder and
// dropped its block.
void ReportForeignDelegate(const char* category, const char* setter);

// The holder that `delegate` is, or nullptr: for no delegate (the block is dropped silently) and
// for a delegate of another class, which is never cast (the block is dropped and reported).
template <class Holder, class Delegate>
Holder* HolderOf(Delegate* delegate, const char* category, const char* setter) {
  if (!delegate) return nullptr;
  if (auto* holder = dynamic_cast<Holder*>(delegate)) return holder;
  ReportForeignDelegate(category, setter);
  return nullptr;
}

}  // namespace mira::delegateblocks

// Makes `holder` the popover's delegate. The toolkit's base popover keeps its proxy as the
// platform's delegate; there the holder becomes the proxied delegate, which the proxy passes the
// dismissal calls on to.
void InstallPopoverControllerDelegate(mira::ui::PopoverController& popover,
                                      mira::ui::PopoverControllerDelegate* holder);
