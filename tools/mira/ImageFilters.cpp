/*
 * Makes the three engine calls that register the DCT, JBIG2 and JPX decoders, and keeps no state
 * itself.
 */
#include "ImageFilters.h"

#include "velloria/dct/JPGStream.h"
#include "velloria/io/JPG2KStream.h"
#include "velloria/jbig2/JBIG2DataBlockStream.h"

namespace mira {

void InstallImageFilters() {
  velloria::pdf::render::InstallDCTDecodeFilter();
  velloria::data_io::InstallJBIG2DecodeFilter();
  velloria::pdf::render::InstallJPXDecodeFilter();
}

}  // namespace mira
