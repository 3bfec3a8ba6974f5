/*
 * Keeps the non-template half of the block setters' support: a warning on stderr limited to one
 * per category, and the choice of how a popover takes its holder.
 */
#include "delegateblocks/DelegateBlocksSupport.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverController.h"

namespace mira::delegateblocks {

// The set lives as long as the process and is keyed by the category alone, so a second setter of
// the same category stays silent.
void ReportForeignDelegate(const char* category, const char* setter) {
  static std::mutex mutex;
  static std::set<std::string> reported;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!reported.insert(category).second) return;
  }
  std::fprintf(stderr, "mira: warning: %s %s: the delegate is not this category's holder; the block is dropped\n",
               category, setter);
}

}  // namespace mira::delegateblocks

void InstallPopoverControllerDelegate(mira::ui::PopoverController& popover,
                                      mira::ui::PopoverControllerDelegate* holder) {
  if (auto* base = dynamic_cast<MiraBaseUIPopoverController*>(&popover)) {
    base->setDelegate(holder);
    return;
  }
  popover.delegate = holder;
}
