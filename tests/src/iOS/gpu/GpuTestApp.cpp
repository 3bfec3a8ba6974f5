// The application object of the GPU path's test programs: GPU rendering is on from the start, so
// that the shared GL context is made (once per process) and the texture tile caches are used; a
// test switches to the CPU path by turning the flag off for its session.
#include "../../ReaderTestSupport.h"
#include "GpuTestSupport.h"
#include "talvoreader/iOS/MiraApp.h"
#include "talvoreader/iOS/MiraGLES2Context.h"
#include "testkit/MesaSuppressions.h"

namespace talvoreader::testing {
namespace {

class GpuTestApp : public TestApp {
 public:
  GpuTestApp() {
    gpuSupported = true;
    // The device answers fixed at first use are the plain texture path's: no memory-mapped tiles.
    // Each test says whether texture-cache tiles are on.
    MiraApp::setCVTextureRenderingForTesting(false);
    (void)MiraApp::useMemoryMappedTileBuffers();
  }
};

}  // namespace

MIRA_DEFINE_SHARED_TEST_APP(GpuTestApp)

MiraGLES2Context* SharedGLContext() {
  // Made on the test thread (the UI thread), which then keeps the UI context current.
  return MiraGLES2Context::sharedInstance();
}

}  // namespace talvoreader::testing
