#pragma once

#include <fstream>
#include <string>

namespace tobrix::test {

// A field of /proc/<pid>/status in KiB ("VmRSS", "VmHWM"), or -1 when it cannot be read.
inline long processStatusKiB(long long pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::stol(line.substr(prefix.size()));
        }
    }
    return -1;
}

}  // namespace tobrix::test
