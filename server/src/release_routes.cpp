/*
 * Serves published release files from disk and a built-in privacy page. releaseManifest and
 * releaseFile both load the whole file into memory through readWhole and turn a missing one into a
 * 404 with refuse, which throws and so ends the handler. privacyPage reads nothing from disk: it
 * picks a row of a constant table by language code and builds the HTML around it.
 */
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

// Gives nothing for a missing path, a folder or a file that cannot be opened. The error_code
// overload keeps a failed lookup from throwing. An empty file is still a result: an empty string,
// which the callers do not treat as missing.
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
    // Keeps caches from storing the manifest, so that a newly published version shows at the next
    // request.
    c.res.set_header("Cache-Control", "no-store");
    c.res.set_content(*body, "application/json");
}

void releaseFile(Call& c) {
    const std::string name = c.param(1);
    // Compiled once, at the first call. "app-1.2.zip" passes and "a/b" does not; ".." consists of
    // permitted characters, which is why it needs its own test below.
    static const std::regex pattern("^[A-Za-z0-9._-]+$");
    // Only plain names inside the folder: no separators, no "." or "..".
    if (!std::regex_match(name, pattern) || name == "." || name == "..") {
        refuse(404, "notFound", "No such release file");
    }
    const auto body = readWhole(releasesDir(c.server) / name);
    if (!body) {
        refuse(404, "notFound", "No such release file");
    }
    // A resumed download asks for the rest from a byte on.
    c.sendFile(*body, "application/octet-stream");
}

}  // namespace tobrix::server

namespace tobrix::server {

void privacyPage(Call& c) {
    struct Page {
        const char* code;
        const char* dir;
        const char* title;
        const char* body;
    };
    static const Page kPages[] = {
        {"en", "ltr", "Privacy",
         "The assistant reads the text or recording you send, the names of your friends, groups and wallets, "
         "and "
         "the entries it proposes. Recordings are turned into text on this server and not kept. You can "
         "withdraw "
         "your consent at any time."},
        {"de", "ltr", "Datenschutz",
         "Der Assistent liest den Text oder die Aufnahme, die du sendest, die Namen deiner Freunde, Gruppen "
         "und "
         "Wallets und die Einträge, die er vorschlägt. Aufnahmen werden auf diesem Server in Text "
         "umgewandelt und "
         "nicht aufbewahrt. Du kannst deine Einwilligung jederzeit widerrufen."},
        {"ar", "rtl", "الخصوصية",
         "يقرأ المساعد النص أو التسجيل الذي ترسله، وأسماء أصدقائك ومجموعاتك ومحافظك، والقيود التي يقترحها. "
         "تُحوَّل التسجيلات إلى نص على هذا الخادم ولا تُحفظ. يمكنك سحب موافقتك في أي وقت."},
        {"ckb", "rtl", "تایبەتمەندی",
         "یاریدەدەر ئەو دەق یان تۆمارە دەخوێنێتەوە کە دەینێریت، ناوی هاوڕێ و گرووپ و جزدانەکانت، و ئەو "
         "تۆمارانەی "
         "پێشنیاریان دەکات. تۆمارەکان لەسەر ئەم ڕاژەکارە دەکرێن بە دەق و هەڵناگیرێن. دەتوانیت هەر کاتێک "
         "ڕەزامەندییەکەت بکشێنیتەوە."},
    };
    const std::string code = c.param(1);
    // English is the fallback for an unknown code. A language added to kPages also has to be added
    // to the pattern of the privacy route, which lists the codes it lets through.
    const Page* page = &kPages[0];
    for (const Page& p : kPages) {
        if (code == p.code) {
            page = &p;
        }
    }
    // The table's texts go in unescaped, so they must stay valid HTML.
    const std::string html = std::string("<!doctype html>\n<html lang=\"") + page->code + "\" dir=\"" +
                             page->dir + "\"><head><meta charset=\"utf-8\"><title>" + page->title +
                             "</title></head><body><h1>" + page->title + "</h1><p>" + page->body +
                             "</p></body></html>\n";
    c.res.status = 200;
    c.res.set_content(html, "text/html; charset=utf-8");
}

}  // namespace tobrix::server
