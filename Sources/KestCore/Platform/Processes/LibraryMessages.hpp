#pragma once

namespace KestCore::LibraryMessages {

// Takes over what the libraries say on their own: GLib's log, through which
// vips, GIO and GObject (and ImageMagick and libheif behind vips) warn.
// Call once, early, before any library logs.
//
// quiet: nothing of theirs reaches standard error, also not what a library
// prints straight to it: descriptor 2 then leads to /dev/null, and the
// returned descriptor is the real standard error, for the program's own lines.
// Otherwise: warnings and errors go to standard error as "Kestrand: DOMAIN:
// TEXT", each distinct text once; debug and info messages are dropped. The
// returned descriptor is then 2.
int route(bool quiet);

// A module or library was just opened: GLib's log is taken over as soon as
// GLib is in the process, which at start it need not be.
void libraryOpened();

// From now on nothing of this log domain is shown, whatever route was asked
// for: for a library whose every warning is about the file, which its caller
// reports itself.
void silence(const char* domain);

} // namespace KestCore::LibraryMessages
