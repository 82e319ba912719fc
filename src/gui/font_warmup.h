// Reads the desktop's font configuration on a thread of its own while the application
// object starts. Parsing fontconfig's files is a fifth of the work before the window
// first shows, and none of it needs the display connection that the main thread opens
// meanwhile.
#pragma once

#include <thread>

class FontWarmUp {
  public:
    // Made before the QApplication.
    FontWarmUp();
    ~FontWarmUp();
    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;

    // Called before the first text is laid out. fontconfig makes its configuration
    // once per process, but a second caller that comes while the first still reads it
    // reads it all over again rather than wait; so the window waits here instead.
    void wait();

  private:
    std::thread thread_;
};
