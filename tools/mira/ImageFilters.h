// Installs the image-codec decode filters (DCT, JBIG2, JPX) into the engine's filter table.
#pragma once

namespace mira {

void InstallImageFilters();

}  // namespace mira
