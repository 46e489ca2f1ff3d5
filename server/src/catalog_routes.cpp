#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>

#include "server/src/envelope.h"
#include "server/src/handlers.h"
#include "server/src/util.h"

namespace tobrix::server {
namespace {

struct Catalogs {
    std::vector<std::pair<std::string, Json>> byCode;  // shipped order first
    std::string version;
};

// The raw "<code>.json" texts of a folder, by code.
std::map<std::string, std::string> readCatalogTexts(const std::string& folder) {
    std::map<std::string, std::string> texts;
    static const std::regex codePattern("^[a-z]{2,3}([-_][A-Za-z0-9]{2,8})?$");
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const auto path = entry.path();
        if (path.extension() != ".json" || !std::regex_match(path.stem().string(), codePattern)) {
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        texts[path.stem().string()] = buffer.str();
    }
    return texts;
}

// The version is a digest of names and contents, so it changes exactly when a text changes.
Catalogs parseCatalogs(std::map<std::string, std::string> texts) {
    Catalogs out;
    std::string digestInput;
    std::vector<std::string> order;
    for (const char* code : {"en", "de", "ar", "ckb"}) {
        if (texts.count(code)) {
            order.emplace_back(code);
        }
    }
    for (const auto& [code, text] : texts) {
        if (std::find(order.begin(), order.end(), code) == order.end()) {
            order.push_back(code);
        }
    }
    for (const auto& code : order) {
        const auto& text = texts[code];
        digestInput += code + '\n' + std::to_string(text.size()) + '\n' + text;
        auto json = core::parseJson(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
        // A malformed file is served as an empty catalog rather than failing every request.
        out.byCode.emplace_back(code, json && json->is_object() ? *json : Json::object());
    }
    out.version = secretHash(digestInput).substr(0, 16);
    return out;
}

// Parsing every catalog is most of a /messages answer's cost, so the parsed catalogs stay in memory
// for as long as the files read the same. The files are still read on each call (cheap next to
// parsing): a language added or a text changed at run time shows on the next request.
struct ParsedCatalogs {
    std::map<std::string, std::string> texts;
    Catalogs catalogs;
    std::string messagesBody;  // the whole /messages answer, written once
};

std::string messagesAnswer(const Catalogs& catalogs) {
    Json messages = Json::object();
    for (const auto& [code, catalog] : catalogs.byCode) {
        messages[code] = catalog;
    }
    Json data = Json::object();
    data["messages"] = std::move(messages);
    data["version"] = catalogs.version;
    Json body = Json::object();
    body["data"] = std::move(data);
    return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::shared_ptr<const ParsedCatalogs> loadCatalogs(const std::string& folder) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const ParsedCatalogs>> byFolder;
    auto texts = readCatalogTexts(folder);
    {
        std::lock_guard lock(mutex);
        const auto it = byFolder.find(folder);
        if (it != byFolder.end() && it->second->texts == texts) {
            return it->second;
        }
    }
    auto parsed = std::make_shared<ParsedCatalogs>();
    parsed->catalogs = parseCatalogs(texts);
    parsed->messagesBody = messagesAnswer(parsed->catalogs);
    parsed->texts = std::move(texts);
    std::lock_guard lock(mutex);
    byFolder[folder] = parsed;
    return parsed;
}

std::string catalogFolder(const StandInServer& server) {
    const auto override = std::filesystem::path(server.options().dataDir) / "catalogs";
    std::error_code error;
    if (std::filesystem::is_directory(override, error)) {
        return override.string();
    }
    return server.options().catalogDir;
}

// True when an If-None-Match header names this version ("*", a list, weak tags all count).
bool matches(const std::string& header, const std::string& version) {
    if (header.empty()) {
        return false;
    }
    std::stringstream list(header);
    std::string item;
    while (std::getline(list, item, ',')) {
        item = trimmed(item);
        if (item == "*") {
            return true;
        }
        if (item.rfind("W/", 0) == 0) {
            item = item.substr(2);
        }
        if (item == "\"" + version + "\"") {
            return true;
        }
    }
    return false;
}

Json localeEntry(const std::string& code) {
    static const std::map<std::string, std::pair<std::string, bool>> known = {
        {"en", {"English", false}},
        {"de", {"Deutsch", false}},
        {"ar", {"\u0627\u0644\u0639\u0631\u0628\u064a\u0629", true}},
        {"ckb", {"\u06a9\u0648\u0631\u062f\u06cc", true}},
    };
    Json entry = Json::object();
    const auto it = known.find(code);
    entry["label"] = it == known.end() ? code : it->second.first;
    entry["rtl"] = it != known.end() && it->second.second;
    return entry;
}

}  // namespace

Json catalogFor(const StandInServer& server, const std::string& code) {
    const auto parsed = loadCatalogs(catalogFolder(server));
    for (const auto& [known, catalog] : parsed->catalogs.byCode) {
        if (known == code) {
            return catalog;
        }
    }
    return Json::object();
}

void messagesManifest(Call& c) {
    const auto parsed = loadCatalogs(catalogFolder(c.server));
    const Catalogs& catalogs = parsed->catalogs;
    Json data = Json::object();
    data["version"] = catalogs.version;
    Json locales = Json::object();
    for (const auto& [code, catalog] : catalogs.byCode) {
        locales[code] = localeEntry(code);
    }
    data["locales"] = locales;
    c.reply(data);
}

void messages(Call& c) {
    const auto parsed = loadCatalogs(catalogFolder(c.server));
    const Catalogs& catalogs = parsed->catalogs;
    c.res.set_header("ETag", "\"" + catalogs.version + "\"");
    c.res.set_header("Cache-Control", "no-cache");
    if (matches(c.req.get_header_value("If-None-Match"), catalogs.version)) {
        c.res.status = 304;
        return;
    }
    sendBody(c.res, 200, parsed->messagesBody);
}

}  // namespace tobrix::server
