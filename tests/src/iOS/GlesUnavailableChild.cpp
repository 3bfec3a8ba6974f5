// A process of its own for the GL context's tests, run by MiraGLES2ContextTest: an application whose
// bundle asks for GPU rendering, started where EGL cannot open a display. It prints what the
// application then answers: whether there is a GL context, whether GPU rendering (and with it
// texture tiles) is on, and whether texture-cache tiles are.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "talvoreader/iOS/MiraApp.h"
#include "talvoreader/iOS/MiraGLES2Context.h"

int main() {
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("gles-unavailable-" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(dir + "/Bundle");
  std::ofstream(dir + "/Bundle/Info.json") << R"({"CFBundleShortVersionString": "3.1", "QorSupportsGPU": true})";
  ::setenv("MIRA_RESOURCES_DIR", (dir + "/Bundle").c_str(), 1);
  ::setenv("MIRA_DEFAULTS_FILE", (dir + "/defaults.json").c_str(), 1);
  ::setenv("MIRA_DOCUMENTS_DIR", (dir + "/Documents").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  int status = 0;
  {
    // The application asks for the context when it is made.
    talvoreader::MiraApp app(nullptr);
    const bool shared = talvoreader::MiraGLES2Context::sharedInstance() != nullptr;
    const bool again = talvoreader::MiraGLES2Context::sharedInstance() != nullptr;
    std::printf("context %d %d gpu %d cv %d\n", shared, again, app.isGPURenderingSupported(),
                talvoreader::MiraApp::isCVTextureRenderingEnabled());
  }
  std::filesystem::remove_all(dir);
  return status;
}
