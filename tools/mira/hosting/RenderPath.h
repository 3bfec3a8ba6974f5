// How the window's pages are drawn: on the GPU (OpenGL ES 2 texture tiles) or on CPU tiles.
#pragma once

#include <string>

namespace mira::hosting {

enum class RenderPath { kAuto, kCpu, kGpu };

// Reads --cpu and --gpu (at most one of them); false, with why in `error`, when both are given.
bool ParseRenderPath(bool cpu, bool gpu, RenderPath& path, std::string& error);

// Decides the path before the application starts and tells the application. Automatically, a
// window draws on the GPU when the machine has a GPU device (a DRM render node), an OpenGL ES 2
// context can be made on it, its renderer is not a software rasteriser (llvmpipe and the like draw
// on the processor) and a small page drawn on both paths agrees within the screenshot check; a
// headless run stays on CPU tiles. Without a device EGL is not opened at all. --gpu asks for the
// GPU whatever the check says, --cpu for CPU tiles. When the GPU is asked for, one line on stderr
// says why the pages are on CPU tiles when no context can be made, or that the check failed and the
// pages are drawn on the GPU all the same; automatically nothing is said. With MIRA_TRACE_FRAMES=1,
// "trace: render path gpu" or "trace: render path cpu (WHY)" says the choice.
// Answers whether the GPU path is taken.
bool ChooseRenderPath(RenderPath asked, bool window);

// The check alone: whether the small page drawn through OpenGL ES 2 agrees with the CPU drawing,
// and why not in `why`.
enum class GpuCheck { kPassed, kDiffers, kNoContext };
GpuCheck GpuSelfCheck(std::string& why);

}  // namespace mira::hosting
