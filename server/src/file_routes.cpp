/*
 * Takes in uploaded images and PDFs, serves them as attachments and removes those that nothing
 * refers to. An upload is checked by size and by its leading bytes, then stored as a file named by
 * a random key plus a row in the files table. Serving goes the other way: a hook turns the caller
 * and the request parameters into a key, the row gives the type and the disk gives the bytes.
 * Uploads also trigger the sweep, at intervals tracked in a process-wide timestamp.
 */
#include <atomic>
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

// Keys from randomHex(16) have to fit this pattern: a stored file with any other name would be
// neither served nor removed from disk. No dot or separator can pass, so a matching key stays a
// plain name inside the folder.
bool validKey(const std::string& key) {
    static const std::regex pattern("^[0-9a-f]{32}$");
    return std::regex_match(key, pattern);
}

// Only the last component of what the client called the file is kept, as plain metadata.
std::string cleanFileName(const std::string& name) {
    // For "C:\docs\a.png" this leaves "a.png"; a name ending in a separator leaves an empty
    // string.
    std::string base =
        name.substr(name.find_last_of("/\\") == std::string::npos ? 0 : name.find_last_of("/\\") + 1);
    std::string out;
    for (char c : base) {
        // The cast keeps bytes from 0x80 up, which would be negative where char is signed, so
        // UTF-8 names survive while control characters are dropped.
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) {
            out += c;
        }
    }
    return out.size() > 200 ? out.substr(0, 200) : out;
}

struct StoredFile {
    std::string key;
    std::string ownerId;
    std::string mime;
    std::optional<std::string> thumbKey;
};

std::optional<StoredFile> findFile(Store& store, const std::string& key) {
    // A missing owner becomes an empty string, whereas a missing thumbnail stays nullopt so that
    // callers can test for it.
    const auto rows =
        store.query("SELECT key, COALESCE(owner_id, ''), mime, thumb_key FROM files WHERE key = ?", {key});
    if (rows.empty()) {
        return std::nullopt;
    }
    return StoredFile{text(rows[0][0]), text(rows[0][1]), text(rows[0][2]), optText(rows[0][3])};
}

bool startsWith(std::string_view bytes, std::string_view prefix, std::size_t at = 0) {
    // The length is checked first because substr throws when the offset lies past the end; input
    // that is too short simply does not match.
    return bytes.size() >= at + prefix.size() && bytes.substr(at, prefix.size()) == prefix;
}

// The type the bytes show, whatever the client called them: images and PDF only.
std::optional<std::string> sniffedMime(std::string_view bytes) {
    if (startsWith(bytes, "\xFF\xD8\xFF")) {
        return "image/jpeg";
    }
    if (startsWith(bytes, "\x89PNG\r\n\x1A\n")) {
        return "image/png";
    }
    // Bytes 4 to 7 hold the RIFF size, which varies, so only the marks on either side of it are
    // compared.
    if (startsWith(bytes, "RIFF") && startsWith(bytes, "WEBP", 8)) {
        return "image/webp";
    }
    if (startsWith(bytes, "GIF87a") || startsWith(bytes, "GIF89a")) {
        return "image/gif";
    }
    if (startsWith(bytes, "BM") && bytes.size() >= 26) {
        return "image/bmp";
    }
    // Only the brand at offset 8 is examined; a file of this container family with another brand
    // there is not accepted as an image.
    if (startsWith(bytes, "ftyp", 4)) {
        for (const char* brand : {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"}) {
            if (startsWith(bytes, brand, 8)) {
                return "image/heic";
            }
        }
    }
    if (startsWith(bytes, "%PDF-")) {
        return "application/pdf";
    }
    return std::nullopt;
}

// The last sweep of unreferenced uploads; one runs at most every hour.
std::atomic<std::int64_t> lastSweepMs{0};

}  // namespace

// Returns false before touching the response when the key is malformed, has no row or its file
// cannot be opened. The caller can then fall back to another file or refuse.
bool sendStoredFile(Call& c, const std::string& key) {
    const auto file = validKey(key) ? findFile(c.store, key) : std::nullopt;
    if (!file) {
        return false;
    }
    std::ifstream in(contentPath(c.server, file->key), std::ios::binary);
    if (!in) {
        return false;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    // Access is decided per user, so shared caches must not keep the answer; the user's own
    // browser may reuse it for an hour.
    c.res.set_header("Cache-Control", "private, max-age=3600");
    // Makes browsers keep to the declared type instead of guessing one from the content.
    c.res.set_header("X-Content-Type-Options", "nosniff");
    c.sendFile(buffer.str(), file->mime.empty() ? "application/octet-stream" : file->mime);
    return true;
}

void sweepOrphanUploads(StandInServer& server, std::int64_t nowMs) {
    Store& store = server.store();
    // A new upload is not referenced until an entry is saved with its key, so only rows older than
    // the time limit qualify. A table that gains a file or thumbnail column must be added here, or
    // its files are deleted while in use.
    const auto due = store.query(
        "SELECT f.key FROM files f WHERE f.created_at <= ?1"
        " AND NOT EXISTS (SELECT 1 FROM receipts r WHERE r.file_key = f.key OR r.thumb_key = f.key)"
        " AND NOT EXISTS (SELECT 1 FROM expenses e WHERE e.file_key = f.key OR e.thumb_key = f.key)"
        " AND NOT EXISTS (SELECT 1 FROM settlements s WHERE s.file_key = f.key OR s.thumb_key = f.key)"
        " AND NOT EXISTS (SELECT 1 FROM wallet_transactions t WHERE t.file_key = f.key OR t.thumb_key = "
        "f.key)",
        {nowMs - kOrphanUploadTtlMs});
    for (const auto& row : due) {
        const std::string key = text(row[0]);
        // The row goes first: if removing the file then fails, the folder pass below can still
        // find the bytes on a later sweep.
        store.exec("DELETE FROM files WHERE key = ?", {key});
        if (validKey(key)) {
            std::error_code ignored;
            std::filesystem::remove(contentPath(server, key), ignored);
        }
    }
    // Bytes left without a row (by an older version, or a crash between the two writes).
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path folder = fs::path(server.options().dataDir) / "files";
    const auto cutoff = fs::file_time_type::clock::now() - std::chrono::milliseconds(kOrphanUploadTtlMs);
    // A folder that does not exist yet sets the error code, and the loop ends without doing
    // anything.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string key = it->path().filename().string();
        std::error_code ignored;
        // The age check matters because storeUpload writes the bytes before the row, so a file
        // being stored right now has no row either. The database is asked last, only for names
        // that passed the other tests.
        if (it->is_regular_file(ignored) && validKey(key) && it->last_write_time(ignored) < cutoff &&
            store.query("SELECT 1 FROM files WHERE key = ?", {key}).empty()) {
            fs::remove(it->path(), ignored);
        }
    }
    // Set only at the end, so a sweep cut short by an exception is tried again on the next upload.
    lastSweepMs = nowMs;
}

// Writes the bytes first and the row second, so a row is not created when the write is seen to
// fail. Size and type are not checked here; the caller has to do that beforehand.
std::string storeUpload(StandInServer& server, const std::string& ownerId, const std::string& bytes,
                        const std::string& mime, const std::string& name, bool thumb, std::int64_t now) {
    const std::string key = randomHex(16);
    const auto path = contentPath(server, key);
    std::filesystem::create_directories(path.parent_path());
    {
        // The inner scope closes the stream, and so flushes it, before the row is inserted.
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            refuse(500, "generic", "The file could not be stored");
        }
    }
    server.store().exec(
        "INSERT INTO files (key, owner_id, mime, name, size, purpose, created_at) VALUES (?, ?, ?, ?, ?, ?, "
        "?)",
        {key, ownerId, mime, name, static_cast<std::int64_t>(bytes.size()),
         thumb ? SqlValue(std::string("thumb")) : SqlValue(nullptr), now});
    return key;
}

void uploadReceipt(Call& c) {
    if (!c.req.is_multipart_form_data() || !c.req.has_file("file")) {
        refuse(400, "invalidBody", "A multipart body with a \"file\" part is required");
    }
    // The part as read, not a copy of 20 MB.
    const auto& part = c.req.files.find("file")->second;
    if (part.content.size() > kMaxUploadBytes) {
        refuse(413, "tooLarge", "Files may have at most 20 MB");
    }
    std::optional<std::string> purpose;
    if (c.req.has_file("purpose")) {
        purpose = c.req.get_file_value("purpose").content;
    }
    const auto sniffed = sniffedMime(part.content);
    // Any purpose other than "thumb" is treated like none at all and stored as NULL.
    const bool thumb = purpose == std::optional<std::string>("thumb");
    // The type sent by the client is not consulted; the one found in the bytes is stored and later
    // served.
    if (!sniffed || (thumb && *sniffed == "application/pdf")) {
        refuse(400, "unsupportedFile",
               thumb ? "A thumbnail must be an image" : "Only images and PDF files can be uploaded");
    }
    if (c.now - lastSweepMs.load() >= kSweepEveryMs) {
        sweepOrphanUploads(c.server, c.now);
    }
    const std::string name = cleanFileName(part.filename);
    const std::string key = storeUpload(c.server, c.me, part.content, *sniffed, name, thumb, c.now);
    const std::string& mime = *sniffed;
    Json data = Json::object();
    data["fileKey"] = key;
    data["fileMime"] = mime;
    data["fileName"] = name;
    c.reply(data, 201);
}

void serveAttachment(Call& c) {
    // The ledger checks that the caller sees the entry; the file is shared with it.
    const auto key = c.server.hooks().attachmentFile(c.store, c.me, c.param(1), c.param(2));
    if (!key) {
        refuse(404, "notFound", "No attachment");
    }
    if (c.req.get_param_value("thumb") == "1") {
        // Without a stored thumbnail the full file stands in for it.
        const auto file = validKey(*key) ? findFile(c.store, *key) : std::nullopt;
        // If the thumbnail's row or bytes are gone, sendStoredFile returns false with the response
        // untouched, and the full file is sent below.
        if (file && file->thumbKey && sendStoredFile(c, *file->thumbKey)) {
            return;
        }
    }
    if (!sendStoredFile(c, *key)) {
        refuse(404, "notFound", "No such file");
    }
}

}  // namespace tobrix::server
