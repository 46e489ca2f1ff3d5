#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "server/src/handlers.h"

namespace tobrix::server {
namespace {

// Releases are published by the release tool into "<data>/releases"; the server holds no key and
// serves what it finds there unchanged.
std::filesystem::path releasesDir(const StandInServer& server) {
    return std::filesystem::path(server.options().dataDir) / "releases";
}

std::optional<std::string> readWhole(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

}  // namespace

void releaseManifest(Call& c) {
    const auto body = readWhole(releasesDir(c.server) / "version.json");
    if (!body) {
        refuse(404, "notFound", "No release is published");
    }
    c.res.status = 200;
    c.res.set_header("Cache-Control", "no-store");
    c.res.set_content(*body, "application/json");
}

void releaseFile(Call& c) {
    const std::string name = c.param(1);
    static const std::regex pattern("^[A-Za-z0-9._-]+$");
    // Only plain names inside the folder: no separators, no "." or "..".
    if (!std::regex_match(name, pattern) || name == "." || name == "..") {
        refuse(404, "notFound", "No such release file");
    }
    const auto body = readWhole(releasesDir(c.server) / name);
    if (!body) {
        refuse(404, "notFound", "No such release file");
    }
    // The HTTP layer answers "range" requests from the whole body: 206 for a part, 416 past the end.
    c.res.status = 200;
    c.res.set_content(*body, "application/octet-stream");
}

}  // namespace tobrix::server
