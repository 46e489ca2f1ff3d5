#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "core/src/util/clock.h"

namespace tobrix::server {

// Mail the service would send is written as one text file per message into `<data>/mail/`, so a
// person or a test can read it. File names are made here, never from what a client sent.
class Mailer {
  public:
    Mailer(std::string dataDir, const core::Clock& clock);

    // kind names the template ("reset", "deletion", "invite"); returns the written file's path.
    std::string send(const std::string& kind, const std::string& to, const std::string& subject,
                     const std::string& body);

    std::string folder() const { return folder_; }

  private:
    std::string folder_;
    const core::Clock& clock_;
    std::mutex mutex_;
    std::uint64_t sequence_ = 0;
};

}  // namespace tobrix::server
