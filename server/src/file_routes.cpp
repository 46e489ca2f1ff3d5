#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "server/src/auth.h"
#include "server/src/envelope.h"
#include "server/src/route_groups.h"
#include "server/src/util.h"

namespace tobrix::server {
namespace {

constexpr std::size_t kMaxUploadBytes = 20 * 1024 * 1024;

// Stored content lives under "<data>/files/<key>"; keys are made here (hex), so neither a file
// name nor an id from a request ever becomes part of a path.
std::filesystem::path contentPath(const StandInServer& server, const std::string& key) {
    return std::filesystem::path(server.options().dataDir) / "files" / key;
}

bool validKey(const std::string& key) {
    static const std::regex pattern("^[0-9a-f]{32}$");
    return std::regex_match(key, pattern);
}

// Only the last component of what the client called the file is kept, as plain metadata.
std::string cleanFileName(const std::string& name) {
    std::string base =
        name.substr(name.find_last_of("/\\") == std::string::npos ? 0 : name.find_last_of("/\\") + 1);
    std::string out;
    for (char c : base) {
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) {
            out += c;
        }
    }
    return out.size() > 200 ? out.substr(0, 200) : out;
}

std::string cleanMime(const std::string& mime) {
    static const std::regex pattern("^[A-Za-z0-9!#$&^_.+-]+/[A-Za-z0-9!#$&^_.+-]+$");
    return std::regex_match(mime, pattern) ? lowerAscii(mime) : std::string();
}

struct StoredFile {
    std::string key;
    std::string ownerId;
    std::string mime;
    std::optional<std::string> thumbKey;
};

std::optional<StoredFile> findFile(Store& store, const std::string& key) {
    const auto rows = store.query("SELECT key, owner_id, mime, thumb_key FROM files WHERE key = ?", {key});
    if (rows.empty()) {
        return std::nullopt;
    }
    return StoredFile{text(rows[0][0]), text(rows[0][1]), text(rows[0][2]), optText(rows[0][3])};
}

// Answers with the file's bytes, or its thumbnail when one is stored and asked for.
void serveFile(StandInServer& server, const Caller& caller, const std::string& key, bool thumb,
               httplib::Response& res) {
    Store& store = server.store();
    auto file = validKey(key) ? findFile(store, key) : std::nullopt;
    if (!file) {
        sendError(res, 404, "notFound", "No such file");
        return;
    }
    if (file->ownerId != caller.userId && !server.hooks().mayReadFile(store, caller.userId, file->key)) {
        sendError(res, 403, "forbidden", "This file is not yours");
        return;
    }
    if (thumb && file->thumbKey && validKey(*file->thumbKey)) {
        // Without a stored thumbnail the full file stands in for it.
        if (auto thumbFile = findFile(store, *file->thumbKey);
            thumbFile && std::filesystem::exists(contentPath(server, thumbFile->key))) {
            file = thumbFile;
        }
    }
    std::ifstream in(contentPath(server, file->key), std::ios::binary);
    if (!in) {
        sendError(res, 404, "notFound", "No such file");
        return;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    res.status = 200;
    res.set_header("Cache-Control", "private, max-age=3600");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(buffer.str(), file->mime.empty() ? "application/octet-stream" : file->mime);
}

}  // namespace

void registerFileRoutes(StandInServer& server) {
    auto& http = server.http();
    StandInServer* self = &server;
    http.set_payload_max_length(kMaxUploadBytes + 64 * 1024);

    http.Post("/api/v1/receipts/upload", [self](const httplib::Request& req, httplib::Response& res) {
        Store& store = self->store();
        const std::int64_t now = self->clock().nowMs();
        const auto caller = requireCaller(store, req, res, now);
        if (!caller) {
            return;
        }
        if (!req.is_multipart_form_data() || !req.has_file("file")) {
            sendError(res, 400, "invalidBody", "A multipart body with a \"file\" part is required");
            return;
        }
        const auto part = req.get_file_value("file");
        if (part.content.size() > kMaxUploadBytes) {
            sendError(res, 413, "fileTooLarge", "Files may have at most 20 MB");
            return;
        }
        std::optional<std::string> purpose;
        if (req.has_file("purpose")) {
            purpose = req.get_file_value("purpose").content;
        }
        const std::string key = randomHex(16);
        const std::string mime = cleanMime(part.content_type);
        const std::string name = cleanFileName(part.filename);
        const auto path = contentPath(*self, key);
        std::filesystem::create_directories(path.parent_path());
        {
            std::ofstream out(path, std::ios::binary);
            out.write(part.content.data(), static_cast<std::streamsize>(part.content.size()));
            if (!out) {
                sendError(res, 500, "generic", "The file could not be stored");
                return;
            }
        }
        store.exec(
            "INSERT INTO files (key, owner_id, mime, name, size, purpose, created_at) VALUES (?, ?, ?, ?, ?, "
            "?, ?)",
            {key, caller->userId, mime, name, static_cast<std::int64_t>(part.content.size()),
             orNull(purpose == std::optional<std::string>("thumb") ? purpose : std::nullopt), now});
        Json data = Json::object();
        data["fileKey"] = key;
        data["fileMime"] = mime;
        data["fileName"] = name;
        sendData(res, data, 201);
    });

    http.Get(R"(/api/files/(expense|settlement|wallet-tx)/([^/]+))",
             [self](const httplib::Request& req, httplib::Response& res) {
                 Store& store = self->store();
                 const auto caller = requireCaller(store, req, res, self->clock().nowMs());
                 if (!caller) {
                     return;
                 }
                 Refusal refusal;
                 const auto key = self->hooks().attachmentFile(store, caller->userId, req.matches[1],
                                                               req.matches[2], refusal);
                 if (refusal) {
                     sendError(res, refusal.status, refusal.code, refusal.message);
                     return;
                 }
                 if (!key) {
                     sendError(res, 404, "notFound", "No attachment");
                     return;
                 }
                 // The attachment's owner check was the ledger's; the file itself is shared with the entry.
                 Caller owner = *caller;
                 if (const auto file = findFile(store, *key)) {
                     owner.userId = file->ownerId;
                 }
                 serveFile(*self, owner, *key, req.get_param_value("thumb") == "1", res);
             });

    http.Get(R"(/api/files/([^/]+))", [self](const httplib::Request& req, httplib::Response& res) {
        const auto caller = requireCaller(self->store(), req, res, self->clock().nowMs());
        if (!caller) {
            return;
        }
        serveFile(*self, *caller, req.matches[1], req.get_param_value("thumb") == "1", res);
    });
}

}  // namespace tobrix::server
