// Reads the desktop's font configuration on a thread of its own while the application
// object starts. Parsing fontconfig's files is a fifth of the work before the window
// first shows, and none of it needs the display connection that the main thread opens
// meanwhile; nor do the window's first controls, which are made meanwhile too.
#pragma once

#include <thread>

class FontWarmUp {
  public:
    // Made before the QApplication, one at a time.
    FontWarmUp();
    ~FontWarmUp();
    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;

    // Returns once the configuration has been read, at once when no warm-up runs.
    // fontconfig makes its configuration once per process, but a second caller that comes
    // while the first still reads it reads it all over again rather than wait; so every
    // font the program makes (fonts::make) waits here instead.
    static void awaitConfiguration();

  private:
    std::thread thread_;
};
