// The libraries' one-time set-up, done ahead on a thread of its own at the reader's start.
#pragma once

#include <thread>

namespace mira::hosting {

// The usage meter is made on the main thread on the way to the first screen (when the document's
// screen comes, or as the application finishes launching), and most of its making is its
// libraries' own one-time set-up: OpenSSL's initialisation (its configuration read, its providers
// loaded) and the fetch of the digests the device identifier and the visitor id are made with, and
// ICU's locale, calendar, time zone and date-format data for the meter's date formatter. Each
// library does that set-up once per process behind its own locks and keeps the outcome in its
// caches, so that it can be done on another thread while the main thread builds the application
// and opens the document; the meter then finds it done. Nothing of the meter, the preferences or
// the main thread's state is touched here: only the libraries' shared caches are filled.
class LibraryWarmUp {
 public:
  // Starts the thread.
  LibraryWarmUp();
  // Waits for it.
  ~LibraryWarmUp();
  LibraryWarmUp(const LibraryWarmUp&) = delete;
  LibraryWarmUp& operator=(const LibraryWarmUp&) = delete;

 private:
  std::thread thread_;
};

}  // namespace mira::hosting
