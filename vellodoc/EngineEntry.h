// The engine lock taken by each public operation of the document layer: the host calls inside its
// own engine context, where taking it again changes nothing; tools and tests that call the layer
// directly get the lock here.
#pragma once

#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/ContextLock.h"

namespace vellodoc {

struct EngineEntry {
  EngineEntry() : lock(&velloria::SharedApplicationContext()) {}
  velloria::EngineLock lock;
};

}  // namespace vellodoc
