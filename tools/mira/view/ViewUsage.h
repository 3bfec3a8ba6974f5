// The usage of mira view, shared by the viewer program and the mira driver that starts it.
#pragma once

namespace mira {

// The header defines data only. Being inline, each of these strings is one object shared by all
// the sources that include it, so no separate source file has to define them.
inline constexpr const char kViewSummary[] = "show a document as the reader does (a window, or headless with a script)";
// The compiler joins the pieces into one string, so each line but the last carries its own
// newline. The second form starts seven columns in and the first at none, so the two line up when
// a seven-column lead-in is printed before the text. Nothing is parsed from this text: a changed
// option or script command has to be edited here by hand.
inline constexpr const char kViewUsage[] =
    "mira view [--password PW|--password-file F] [--page N] [--mode continuous|single|reflow] [--night] [--device tablet|phone|WxH@S]\n"
    "                 [--cpu|--gpu] [--script S --screenshot DIR] [--save OUT] FILE\n"
    "       mira view --headless --script S --screenshot DIR [--save OUT] [OPTIONS] FILE\n"
    "  Shows FILE as the reader does, in a window. With --script, plays the script's touches (in the window,\n"
    "  or with --headless without any display) and writes each 'screenshot NAME' as DIR/NAME.png, printing\n"
    "  'screenshot: PATH'. Script lines: tap X Y | double-tap X Y | long-press X Y [MS] | drag X1 Y1 X2 Y2 [MS]\n"
    "  | flick X1 Y1 X2 Y2 | path X1 Y1 X2 Y2 ... [MS] | pinch X Y SCALE [MS] | type TEXT\n"
    "  | key [ctrl+][shift+]NAME (Return, Escape, Tab, Left, Right, Up, Down, PageUp, PageDown, Home, End,\n"
    "  Space, Delete, Backspace, plus, minus, a letter or digit) | wheel X Y NOTCHES (positive: down)\n"
    "  | ctrl+wheel X Y NOTCHES (negative: zoom in) | shift+wheel X Y NOTCHES\n"
    "  | rotate portrait|landscape | memory-warning\n"
    "  | background | foreground | wait MS | settle | screenshot NAME\n"
    "  | tap-label TEXT (a tap on the first visible view labelled TEXT)  (points; '#' starts a comment).\n"
    "  With --save, when the script ends or the window closes with the document modified, writes it to OUT\n"
    "  as an incremental update and prints 'save: OUT' ('save: not modified' when nothing changed; OUT\n"
    "  must not be FILE). The pages are drawn on the GPU or on CPU tiles as in mira app: --gpu and --cpu\n"
    "  force either.";

}  // namespace mira
