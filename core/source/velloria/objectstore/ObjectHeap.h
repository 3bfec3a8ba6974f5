// The heap that holds the records and containers of one object or parser target.
#pragma once

#include "velloria/runtime/TransientHeap.h"

namespace velloria::pdf::store {

using ObjectHeap = velloria::TransientHeap;

}  // namespace velloria::pdf::store
