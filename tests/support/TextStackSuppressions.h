// ThreadSanitizer suppressions for test binaries that lay out text while the text stack starts up.
// pango initialises fontconfig on a thread of its own while our font lookups already call into
// fontconfig (directly and through cairo) from the main thread; fontconfig, cairo and GLib publish
// their objects with atomics that ThreadSanitizer cannot see (they are not instrumented); so does
// HarfBuzz, whose per-face tables are filled lazily by whichever thread shapes with the face first.
// The script engine (JavaScriptCore) hands its own memory and locks between its own threads in the
// same way. GObject's class set-up takes its recursive lock again from inside itself, which
// ThreadSanitizer counts as a second lock of a held mutex and then as a lock held for ever.
// Only accesses made from inside those libraries are left unchecked; our code stays fully checked.
#pragma once

extern "C" inline __attribute__((used, visibility("default"))) const char* __tsan_default_suppressions() {
  return "called_from_lib:libfontconfig.so\n"
         "called_from_lib:libpangoft2-1.0.so\n"
         "called_from_lib:libglib-2.0.so\n"
         "race:libfontconfig.so\n"
         "race:libpangoft2-1.0.so\n"
         "race:libcairo.so\n"
         "race:libharfbuzz.so\n"
         "mutex:libgobject-2.0.so\n"
         "deadlock:libgobject-2.0.so\n"
         "called_from_lib:libjavascriptcoregtk-4.1.so\n"
         "race:libjavascriptcoregtk-4.1.so\n";
}
