/*
 * Turns each message into one text file in a mail folder under the data directory and hands back
 * its path; nothing is sent over a network. send does the whole job under one lock, from picking
 * the name to writing the body.
 */
#include "server/src/mailer.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "server/src/util.h"

namespace tobrix::server {

Mailer::Mailer(std::string dataDir, const core::Clock& clock)
    : folder_((std::filesystem::path(dataDir) / "mail").string()), clock_(clock) {}

std::string Mailer::send(const std::string& kind, const std::string& to, const std::string& subject,
                         const std::string& body) {
    std::lock_guard lock(mutex_);
    std::filesystem::create_directories(folder_);
    const std::int64_t now = clock_.nowMs();
    char name[96];
    // Zero padding makes the names sort by time and then by counter. The counter keeps two
    // messages of the same millisecond apart, as 000001 and 000002.
    std::snprintf(name, sizeof name, "%013lld-%06llu-%s.txt", static_cast<long long>(now),
                  static_cast<unsigned long long>(++sequence_), kind.c_str());
    const auto path = std::filesystem::path(folder_) / name;
    std::ofstream out(path, std::ios::binary);
    if (!out) {
        throw std::runtime_error("cannot write mail file");
    }
    // Header lines cannot be split by a value that carries a line break.
    const auto oneLine = [](std::string value) {
        for (char& c : value) {
            if (c == '\r' || c == '\n') {
                c = ' ';
            }
        }
        return value;
    };
    out << "Date: " << isoMillis(now) << "\n"
        << "To: " << oneLine(to) << "\n"
        << "Subject: " << oneLine(subject) << "\n\n"
        << body << "\n";
    return path.string();
}

}  // namespace tobrix::server
