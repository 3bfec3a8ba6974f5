// The usage of mira app, shared by the application program and the mira driver that starts it.
#pragma once

namespace mira {

inline constexpr const char kAppSummary[] = "run the reader application: the library and its documents (a window, or headless)";
inline constexpr const char kAppUsage[] =
    "mira app [--device tablet|phone|WxH@S] [--script S --screenshot DIR] [FILE...]\n"
    "       mira app --headless --script S --screenshot DIR [--device ...] [FILE...]\n"
    "  Runs the reader as a person uses it: the library with its sources and the Documents folder, and\n"
    "  the documents opened from it, in a window (the tablet's screen unless --device says otherwise).\n"
    "  Each FILE is handed over as another application hands a file over: it is copied into\n"
    "  Documents/Inbox, moved into Documents under a free name and opened; the original is never\n"
    "  changed. With --script, plays the script (in the window, or with --headless without any display)\n"
    "  and writes each 'screenshot NAME' as DIR/NAME.png, printing 'screenshot: PATH'. Script lines are\n"
    "  those of mira view. Exit status 0; 1 when a FILE cannot be handed over, the application stops or\n"
    "  a screenshot cannot be written; 2 for usage errors and bad script lines.";

}  // namespace mira
