// The usage of mira app, shared by the application program and the mira driver that starts it.
#pragma once

namespace mira {

// `inline` lets both programs' sources include this header in several places and still share one
// definition.
inline constexpr const char kAppSummary[] = "run the reader application: the library and its documents (a window, or headless)";
// Adjacent literals join into one string, so each line carries its own `\n` except the last, which
// leaves the final newline to whoever prints it. The second form is indented by seven spaces and
// lines up with the first only when seven characters are printed before it. In the input table
// descriptions start after 26 characters; a name that reaches that column, such as "Ctrl+R,
// Ctrl+M, Ctrl+S" (4 + 22), stands alone with its description on the next line. Parentheses there
// give the matching script command. Promises here mirror `RunApp`: the "handed over" message, the
// failing script run and exit status 1 must change in both places.
inline constexpr const char kAppUsage[] =
    "mira app [--device tablet|phone|WxH@S] [--cpu|--gpu] [--script S --screenshot DIR] [FILE|URL...]\n"
    "       mira app --headless --script S --screenshot DIR [--device ...] [FILE|URL...]\n"
    "  Runs the reader as a person uses it: the library with its sources and the Documents folder, and\n"
    "  the documents opened from it, in a window (the tablet's screen unless --device says otherwise).\n"
    "  Each FILE is handed over as another application hands a file over: it is copied into\n"
    "  Documents/Inbox, moved into Documents under a free name and opened; the original is never\n"
    "  changed. An argument that names no file but is a URL is opened as another application opens\n"
    "  a URL of the reader: com.talvo.reader.request:/docOnClipboard?filenameKey=NAME&pasteboardTypeKey=\n"
    "  TYPE takes the document another program put on the pasteboard com.talvo.reader.pdf under TYPE,\n"
    "  saves it in Documents as NAME and opens it (the pasteboard is removed). One reader runs on a\n"
    "  library: a start while another runs on the same Documents hands its FILEs and URLs to that one,\n"
    "  which opens them in its window, prints 'handed over to the running reader: FILE' for each and\n"
    "  exits (a script's run fails instead). With --script, plays\n"
    "  the script (in the window, or with --headless without any display) and writes each\n"
    "  'screenshot NAME' as DIR/NAME.png, printing 'screenshot: PATH'. Script lines are those of\n"
    "  mira view. Exit status 0; 1 when a FILE cannot be handed over, the application stops or\n"
    "  a screenshot cannot be written; 2 for usage errors and bad script lines.\n"
    "  The window draws its pages on the GPU (OpenGL ES 2) when a context can be made and a small page\n"
    "  drawn both ways agrees, else on CPU tiles; headless runs draw on CPU tiles. --gpu and --cpu\n"
    "  force either (--gpu without a context says so in one line and keeps CPU tiles).\n"
    "\n"
    "  In the window the mouse and the keyboard stand for the touch screen:\n"
    "    click                 tap (script: tap X Y)\n"
    "    hold the button       long press: select a word, open a menu (long-press X Y)\n"
    "    double-click          double tap: zoom in a step, or back (double-tap X Y)\n"
    "    drag                  drag: scroll, move a selection (drag X1 Y1 X2 Y2)\n"
    "    Ctrl+drag             pinch about where the drag began, up zooms in (pinch X Y SCALE)\n"
    "    wheel                 scroll three lines a notch, no momentum (wheel X Y NOTCHES)\n"
    "    Shift+wheel           scroll sideways (shift+wheel X Y NOTCHES)\n"
    "    Ctrl+wheel            zoom about the pointer (ctrl+wheel X Y NOTCHES)\n"
    "    Return, Escape, Tab   end editing (run a search, go to the typed page, the dialog's default\n"
    "                          button); cancel (find bar, menus, alerts); next field (key NAME)\n"
    "    Tab, Shift+Tab, Return\n"
    "                          on a page: the next or previous link, and follow it\n"
    "    arrows, Page Up/Down, Space, Shift+Space\n"
    "                          scroll (turn pages in single-page mode)\n"
    "    Home, End             the first and the last page\n"
    "    Ctrl+F, Ctrl+C        find; copy the selection\n"
    "    Ctrl+plus, Ctrl+minus, Ctrl+0\n"
    "                          zoom in, out, back to the smallest zoom\n"
    "    Ctrl+R, Ctrl+M, Ctrl+S\n"
    "                          turn the device, send a memory warning, write a screenshot";

}  // namespace mira
