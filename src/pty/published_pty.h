// A raw pseudo-terminal whose slave side a master program opens through an entry in the
// virtual port directory. The entry goes when this object closes, and only while it is
// still ours.
#pragma once

#include <string>

#include "pty/unique_fd.h"

namespace pty {

// The virtual port directory (core::virtualPortDirectory) as a path of this system.
std::string portDirectory();

class PublishedPty {
  public:
    PublishedPty() = default;
    ~PublishedPty() { close(); }
    PublishedPty(const PublishedPty&) = delete;
    PublishedPty& operator=(const PublishedPty&) = delete;

    // Opens the terminal and publishes it as `name` in the port directory, which must be
    // ours and private. On failure returns false with a message a person can act on.
    bool open(const std::string& name, std::string* error);
    void unpublish();  // removes the entry, if it still points at our terminal
    void close();      // unpublishes and closes the terminal; safe to call twice

    int fd() const { return master_.get(); }  // non-blocking
    const std::string& tty() const { return tty_; }
    const std::string& link() const { return link_; }

    // Starts seeing masters open and close the slave side; false where this cannot be seen.
    bool watchMasters();
    // Readable when a master has opened or closed its side (-1 when not watched).
    int watchFd() const { return watch_.get(); }
    struct MasterChanges {
        int opens = 0;
        int closes = 0;
        int discarded = 0;  // bytes the last master to close left unread
    };
    // Reads what the watch saw. When the last master closes, whatever waits for it unread
    // is discarded, as a real port does at its last close: a late reply to a master that
    // has gone must not greet the next one.
    MasterChanges takeMasterChanges();
    // False while no master has its side open, so that nothing piles up for the next one;
    // true where opens cannot be seen.
    bool masterPresent() const { return !watch_ || masters_ > 0; }

  private:
    UniqueFd master_;
    UniqueFd slave_;  // held open so that a master closing its side never hangs the line up
    UniqueFd watch_;
    int masters_ = 0;
    std::string tty_;
    std::string link_;
};

}  // namespace pty
