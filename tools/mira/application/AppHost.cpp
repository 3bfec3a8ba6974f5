#include "application/AppHost.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "BuildingBlocks/iOS/UIKit/PVModalViewController.h"
#include "Command.h"
#include "app/MiraStandardSecurityViewController.h"
#include "hosting/FirstScreen.h"
#include "hosting/ScriptedScreens.h"
#include "app/MiraAppBundle.h"
#include "app/MiraAppDelegate_SplitView.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/InstanceChannel.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/URL.h"
#include "platform/graphics/Image.h"
#include "platform/net/Session.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "platform/window/SdlWindow.h"
#include "reader_ios_src/MiraDocLoaderControllerBase.h"
#include "reader_ios_src/MiraDocumentViewControllerBase.h"
#include "reader_ios_src/QorRecentFilesManager.h"
#include "talvoreader/iOS/MiraApp.h"

namespace mira::app_host {
namespace {

using platform::Application;
using platform::Ref;

// The application that hands URLs over from the command line.
constexpr const char kAppSourceApplication[] = "mira";
constexpr const char kWindowTitle[] = "Mira";

// Runs the main loop's due work and the clock's pending animations and threads.
void Settle() {
  for (int i = 0; i < 10 && platform::RunLoop::main().runMode(platform::RunLoopMode::Default, 0); ++i) {
  }
  platform::Clock::shared().settle();
}

// On the virtual clock, lets a second pass in frames, so that a script starts from screens at rest.
void SettleScreens(bool scripted) {
  Settle();
  if (!scripted) return;
  for (int frame = 0; frame < 60; ++frame) {
    platform::Clock::shared().advance(1000.0 / 60);
    Settle();
  }
}

// A password prompt on screen anywhere under `c`: presented, curtained or on a stack.
MiraStandardSecurityViewController* FindPrompt(ui::ViewController* c, int depth = 0) {
  if (!c || depth > 12) return nullptr;
  if (auto* prompt = dynamic_cast<MiraStandardSecurityViewController*>(c)) return prompt;
  if (auto* curtain = dynamic_cast<PVModalViewController*>(c))
    if (auto* prompt = FindPrompt(curtain->childController(), depth + 1)) return prompt;
  if (auto* prompt = FindPrompt(c->presentedViewController(), depth + 1)) return prompt;
  for (ui::ViewController* child : c->childViewControllers())
    if (auto* prompt = FindPrompt(child, depth + 1)) return prompt;
  return nullptr;
}

// What a start hands to the reader that runs on its library, one line per argument: "file PATH"
// (absolute: the running reader has another working folder) or "url URL".
constexpr const char kFileLine[] = "file ";
constexpr const char kUrlLine[] = "url ";

std::string HandOverLine(const std::string& argument) {
  std::error_code ec;
  const std::optional<platform::URL> url =
      std::filesystem::exists(argument, ec) ? std::nullopt : platform::URL::URLWithString(argument);
  if (url && url->scheme() != "file") return kUrlLine + argument;
  return kFileLine + std::filesystem::absolute(url ? url->path() : argument, ec).string();
}

// The running reader's side: hands each line's file or URL over as the start's own arguments are,
// and brings the window forward. One answer per line: "ok", or "no REASON".
std::vector<std::string> ReceiveHandOver(const std::vector<std::string>& lines, window::SdlWindow* sdl) {
  std::vector<std::string> answers;
  for (const std::string& line : lines) {
    if (line.rfind(kFileLine, 0) == 0) {
      std::string why;
      const bool ok = Application::shared().handOverFile(line.substr(sizeof kFileLine - 1), {}, &why).has_value();
      answers.push_back(ok ? "ok" : "no " + (why.empty() ? std::string("cannot hand over the file") : why));
    } else if (line.rfind(kUrlLine, 0) == 0) {
      const std::optional<platform::URL> url = platform::URL::URLWithString(line.substr(sizeof kUrlLine - 1));
      answers.push_back(url && Application::shared().receiveURL(*url, kAppSourceApplication) ? "ok" : "no not a URL");
    } else {
      answers.push_back("no not a request");
    }
  }
  if (sdl) sdl->raise();
  return answers;
}

// A start while another reader runs on the library: its arguments go to that reader, which opens
// them in its window, and this start ends.
// Nothing when that reader ended meanwhile and this start holds the library now (`channel` set).
std::optional<int> HandToRunningReader(const AppOptions& options, const std::string& folder,
                                       const std::string& library, std::unique_ptr<platform::InstanceChannel>& channel) {
  std::vector<std::string> lines;
  for (const std::string& file : options.files) lines.push_back(HandOverLine(file));
  std::string error;
  const auto answers = platform::InstanceChannel::send(folder, library, lines, error);
  if (!answers) {
    std::string claimError;
    if (platform::InstanceChannel::claim(folder, library, channel, claimError) == platform::InstanceChannel::Claim::kHeld)
      return std::nullopt;
    return Fail("app", kExitFailed, "another reader runs on this library and " + error);
  }
  for (size_t i = 0; i < options.files.size(); ++i) {
    const std::string answer = i < answers->size() ? (*answers)[i] : "no no answer";
    if (answer != "ok")
      return Fail("app", kExitFailed, "cannot hand over " + options.files[i] + ": " + answer.substr(answer.find(' ') + 1));
    std::printf("handed over to the running reader: %s\n", options.files[i].c_str());
  }
  return kExitOk;
}

}  // namespace

int RunApp(const AppOptions& options, const std::vector<platform::ScriptCommand>& commands) {
  // One reader per library: the library's files and state have one writer. A start that finds a
  // reader running on it hands its arguments to that one; a reader that died holds nothing (the
  // lock goes with its process).
  const bool scripted = options.headless || !commands.empty();
  // The transfer library (and its TLS library) is opened on this thread: a person's start opens it
  // once its first frame is shown (nothing on the first screen fetches, and opening it with its
  // two dozen libraries took several milliseconds before that frame), a script's run here, first.
  // Its initialisation is safe beside other threads; any caller that needs it sooner opens it.
  if (scripted) mira::net::Session::prepare();
  const std::string runtimeFolder = platform::InstanceChannel::runtimeFolder("mira");
  std::string library = platform::FileManager::documentsDirectory();
  {
    std::error_code ec;
    platform::FileManager::createDirectory(library, true);
    if (const auto canonical = std::filesystem::weakly_canonical(library, ec); !ec) library = canonical.string();
  }
  std::unique_ptr<platform::InstanceChannel> channel;
  std::string claimError;
  switch (platform::InstanceChannel::claim(runtimeFolder, library, channel, claimError)) {
    case platform::InstanceChannel::Claim::kHeld: break;
    case platform::InstanceChannel::Claim::kRunsElsewhere:
      // A script's screens are its own: it does not play in another reader's window.
      if (scripted) return Fail("app", kExitFailed, "another reader runs on this library");
      if (const auto handed = HandToRunningReader(options, runtimeFolder, library, channel)) return *handed;
      break;
    case platform::InstanceChannel::Claim::kFailed:
      std::fprintf(stderr, "mira app: %s; later starts cannot find this reader\n", claimError.c_str());
      break;
  }

  ::setenv("MIRA_DEVICE", options.device.c_str(), 1);
  ui::Screen::mainScreen().setProfile(*platform::DeviceProfile::fromDescription(options.device));
  // A scripted run is on the virtual clock: the same script gives the same screens every time.
  if (scripted) platform::Clock::shared().useVirtualTime();
  app::UseBuiltBundleUnlessSet();
  hosting::ChooseRenderPath(options.renderPath, !options.headless);
  // The display connection starts while the application launches and takes the files, and the
  // first frame's memory is brought in meanwhile. Both start after the GPU check, whose drawing
  // they would only slow down.
  std::optional<hosting::FirstFrameMemory> firstFrame;
  if (!options.headless) {
    hosting::ConnectWindowAhead(kWindowTitle);
    firstFrame.emplace(hosting::ScreenBytes(), hosting::ScreenBytes());
    hosting::WarmFirstPaintMemory();
  }

  // A start to open a file finds its Inbox already made, as when the system starts the reader for a
  // document it hands over (it puts the document there first). Without it a first start would list
  // an empty Documents folder, and a listing of an empty folder waits for it to fill.
  // The folder goes again once the files have passed through it, as the reader's own moves leave it.
  const std::string inbox = platform::FileManager::inboxDirectory();
  bool madeInbox = false;
  for (const std::string& file : options.files) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) {
      madeInbox = !std::filesystem::exists(inbox, ec) && platform::FileManager::createDirectory(inbox, true);
      break;
    }
  }

  // The process entry: the application loop with the split-view delegate.
  auto delegate = std::make_unique<MiraAppDelegate_SplitView>();
  // A start that hands files over shows the document before the library: the library's panes, the
  // first start's services sign-out and the services' housekeeping come once its first frame is
  // shown (a script's run: once the files are handed over, before the script plays).
  if (!options.files.empty()) delegate->deferLibrary();
  Application& application = Application::shared();
  application.setDelegate(delegate.get());
  application.launch();
  SettleScreens(scripted);

  // A person's start writes the records its hand-over makes (the library copy's, the recent file's)
  // once the document's first frame is shown, in one transaction: the two saves, with their syncs,
  // took a few milliseconds before it. Lookups find them meanwhile, and every way out of the start
  // writes them too.
  bool recentsHeld = !scripted && !options.files.empty();
  if (recentsHeld) QorRecentFilesManager::shared().holdSaves();
  const auto writeRecents = [&recentsHeld] {
    if (std::exchange(recentsHeld, false)) QorRecentFilesManager::shared().releaseSaves();
  };

  int status = kExitOk;
  for (const std::string& file : options.files) {
    std::error_code ec;
    // An argument that names no file but reads as a URL is opened as another application opens a
    // URL of this one (the reader's hand-over scheme takes a document from a named pasteboard); a
    // file URL is handed over as its file is.
    const std::optional<platform::URL> url =
        std::filesystem::exists(file, ec) ? std::nullopt : platform::URL::URLWithString(file);
    if (url && url->scheme() != "file") {
      application.receiveURL(*url, kAppSourceApplication);
      SettleScreens(scripted);
      continue;
    }
    const std::string path = std::filesystem::absolute(url ? url->path() : file, ec).string();
    std::string why;
    if (!application.handOverFile(path, {}, &why)) {
      status = Fail("app", kExitFailed, "cannot hand over " + file + (why.empty() ? "" : ": " + why));
      break;
    }
    SettleScreens(scripted);
  }
  // Where no document opened (the first start's question holds it back until answered, or the
  // URL brought none) the first frame shows the library itself. A script has it here, its clock
  // standing still: its screens and timers stay where the hand-over left them.
  if (scripted || !delegate->isDocumentViewOpen()) {
    delegate->showLibrary();
    Settle();
  }
  if (madeInbox) {
    std::error_code ec;
    if (std::filesystem::is_empty(inbox, ec) && !ec) std::filesystem::remove(inbox, ec);
  }

  ui::Window* window = delegate->window();
  std::unique_ptr<window::SdlWindow> sdl;
  if (status == kExitOk && !options.headless) {
    // The screen the hand-over left is laid out and its document's visible tiles asked for before
    // the window is made: they are painted while the window is being made.
    if (!scripted) hosting::PrepareFirstScreen([] { return true; }, 0);
    std::string error;
    sdl = window::SdlWindow::open(*window, kWindowTitle, error);
    firstFrame.reset();
    if (!sdl) status = Fail("app", kExitFailed, "no window: " + error + " (use --headless)");
    else {
      // The first frame shows the handed-over document's page sharp where its tiles are painted in
      // time, rather than a stand-in first.
      if (!scripted) {
        hosting::HoldFirstFrameForTheScreen(*sdl, *window);
      }
      hosting::TraceFramesIfAsked(*sdl, *window);
      hosting::ReleaseMemoryAtRest(*sdl);
      sdl->afterFirstFrame([&delegate, &writeRecents] {
        writeRecents();
        hosting::GiveBackFreedHeap();
        delegate->showLibrary();
        mira::net::Session::prepare();
      });
    }
  }
  // Later starts hand their files over from now on.
  // A script's run takes none: its screens are the script's.
  if (channel && status == kExitOk)
    channel->listen([sdl = sdl.get(), scripted](const std::vector<std::string>& lines) {
      if (!scripted) return ReceiveHandOver(lines, sdl);
      return std::vector<std::string>(lines.size(), "no the reader on this library is playing a script");
    });
  if (status == kExitOk && scripted) {
    if (const auto failed = hosting::PlayScript(*window, sdl.get(), options.screenshotDir, commands, Settle))
      status = Fail("app", kExitFailed, options.scriptPath + ": " + *failed);
  } else if (status == kExitOk) {
    sdl->run(options.screenshotDir.empty() ? "." : options.screenshotDir);
  }

  // The end of the process: later starts find no reader from here on, the open document closes
  // (storing where it was left), then the application terminates.
  writeRecents();
  channel.reset();
  for (ui::AlertView* alert : ui::AlertView::visibleAlerts()) alert->forceDismiss();
  // A document still asking for its password is given up, so that its opening ends and it closes.
  for (int prompts = 0; prompts < 4; ++prompts) {
    MiraStandardSecurityViewController* prompt = FindPrompt(delegate->rootViewController());
    if (!prompt || prompt->answered()) break;
    prompt->doCancel(nullptr);
    // On the real clock the prompt is still sliding away: its request is refused now, so that the
    // opening ends here and its document closes below.
    prompt->cancelNow();
    if (scripted) platform::Clock::shared().advance(1000);
    Settle();
  }
  // A start that ended before its first frame still has its library made before the end.
  delegate->showLibrary();
  delegate->goFileBrowserAnimated(false);
  Settle();
  application.terminate();
  Settle();
  // The preferences are kept for the next launch, as the platform keeps them when a process ends.
  platform::UserDefaults::standardUserDefaults().synchronize();
  sdl.reset();
  delegate->waitForDocumentsPasses();
  setCreateDocLoaderManager(nullptr);
  setCreateDocViewManager(nullptr);
  // The application object goes last: the main loop's last turns below may still deliver an answer
  // (a cloud folder's listing) or a timer to a screen that asks it something.
  const std::unique_ptr<talvoreader::MiraApp> applicationObject = delegate->releaseApplicationObject();
  delegate.reset();
  application.setDelegate(nullptr);
  Settle();
  if (scripted) platform::Clock::shared().useRealTime();
  return status;
}

}  // namespace mira::app_host
