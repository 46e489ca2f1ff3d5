#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "server/src/handlers.h"
#include "server/src/util.h"

namespace tobrix::server {
namespace {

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
void serveFile(Call& c, const std::string& readerId, const std::string& key) {
    const bool thumb = c.req.get_param_value("thumb") == "1";
    auto file = validKey(key) ? findFile(c.store, key) : std::nullopt;
    if (!file) {
        refuse(404, "notFound", "No such file");
    }
    if (file->ownerId != readerId && !c.server.hooks().mayReadFile(c.store, readerId, file->key)) {
        refuse(403, "forbidden", "This file is not yours");
    }
    if (thumb && file->thumbKey && validKey(*file->thumbKey)) {
        // Without a stored thumbnail the full file stands in for it.
        if (auto thumbFile = findFile(c.store, *file->thumbKey);
            thumbFile && std::filesystem::exists(contentPath(c.server, thumbFile->key))) {
            file = thumbFile;
        }
    }
    std::ifstream in(contentPath(c.server, file->key), std::ios::binary);
    if (!in) {
        refuse(404, "notFound", "No such file");
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    c.res.status = 200;
    c.res.set_header("Cache-Control", "private, max-age=3600");
    c.res.set_header("X-Content-Type-Options", "nosniff");
    c.res.set_content(buffer.str(), file->mime.empty() ? "application/octet-stream" : file->mime);
}

}  // namespace

void uploadReceipt(Call& c) {
    if (!c.req.is_multipart_form_data() || !c.req.has_file("file")) {
        refuse(400, "invalidBody", "A multipart body with a \"file\" part is required");
    }
    const auto part = c.req.get_file_value("file");
    if (part.content.size() > kMaxUploadBytes) {
        refuse(413, "fileTooLarge", "Files may have at most 20 MB");
    }
    std::optional<std::string> purpose;
    if (c.req.has_file("purpose")) {
        purpose = c.req.get_file_value("purpose").content;
    }
    const std::string key = randomHex(16);
    const std::string mime = cleanMime(part.content_type);
    const std::string name = cleanFileName(part.filename);
    const auto path = contentPath(c.server, key);
    std::filesystem::create_directories(path.parent_path());
    {
        std::ofstream out(path, std::ios::binary);
        out.write(part.content.data(), static_cast<std::streamsize>(part.content.size()));
        if (!out) {
            refuse(500, "generic", "The file could not be stored");
        }
    }
    c.store.exec(
        "INSERT INTO files (key, owner_id, mime, name, size, purpose, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
        {key, c.me, mime, name, static_cast<std::int64_t>(part.content.size()),
         orNull(purpose == std::optional<std::string>("thumb") ? purpose : std::nullopt), c.now});
    Json data = Json::object();
    data["fileKey"] = key;
    data["fileMime"] = mime;
    data["fileName"] = name;
    c.reply(data, 201);
}

void serveAttachment(Call& c) {
    const auto key = c.server.hooks().attachmentFile(c.store, c.me, c.param(1), c.param(2));
    if (!key) {
        refuse(404, "notFound", "No attachment");
    }
    // The attachment's owner check was the ledger's; the file itself is shared with the entry.
    const auto file = findFile(c.store, *key);
    serveFile(c, file ? file->ownerId : c.me, *key);
}

void serveStoredFile(Call& c) {
    serveFile(c, c.me, c.param(1));
}

}  // namespace tobrix::server
