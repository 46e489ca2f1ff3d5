// Address lookup in the manner of the public geocoding service the app asks: anonymous, raw JSON,
// and strict about identifying and spacing its clients.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <regex>

#include "server/src/envelope.h"
#include "server/src/gazetteer.h"
#include "server/src/handlers.h"
#include "server/src/util.h"

namespace tobrix::server {
namespace {

constexpr std::int64_t kSpacingMs = 1000;
// Clients time their starts on their own millisecond clocks and requests take different paths
// through the network, so one that waited its second may arrive a little early.
constexpr std::int64_t kArrivalSlackMs = 50;

// When each client address last started a request. Not keyed by User-Agent: a client could name
// itself anew for every request.
class Spacing {
  public:
    // True when this client's previous request started at least a second ago; every request
    // counts as a start, so a client that does not wait stays refused.
    bool admit(const std::string& client, std::int64_t nowMs) {
        std::lock_guard lock(mutex_);
        if (starts_.size() > 10000) {
            std::erase_if(starts_, [&](const auto& entry) { return nowMs - entry.second >= kSpacingMs; });
        }
        const auto [it, fresh] = starts_.try_emplace(client, nowMs);
        const bool spaced = fresh || nowMs - it->second >= kSpacingMs - kArrivalSlackMs;
        it->second = nowMs;
        return spaced;
    }

  private:
    std::mutex mutex_;
    std::map<std::string, std::int64_t> starts_;
};

Spacing& spacing() {
    static Spacing instance;
    return instance;
}

void checkClient(const Call& c) {
    const std::string agent = c.req.get_header_value("User-Agent");
    if (agent.empty()) {
        refuse(403, "forbidden", "Requests must name their application in the User-Agent header");
    }
    if (!spacing().admit(c.req.remote_addr, c.now)) {
        c.res.set_header("Retry-After", "1");
        refuse(429, "tooManyRequests", "Wait at least one second between requests");
    }
    if (c.req.has_param("format") && c.req.get_param_value("format") != "jsonv2") {
        refuse(400, "invalid", "format must be jsonv2");
    }
}

double coordinate(const Call& c, const char* key, double limit) {
    static const std::regex number("^-?[0-9]{1,3}(\\.[0-9]{1,20})?([eE][-+]?[0-9]{1,3})?$");
    const std::string raw = c.req.get_param_value(key);
    if (!c.req.has_param(key) || !std::regex_match(raw, number)) {
        refuse(400, "invalid", std::string(key) + " must be a decimal number of degrees");
    }
    // strtod, not stod: a number beyond a double (1e999, 1e-999) is refused below, never thrown.
    const double value = std::strtod(raw.c_str(), nullptr);
    if (!std::isfinite(value) || std::fabs(value) > limit) {
        refuse(400, "invalid",
               std::string(key) + " must lie between -" + std::to_string(int(limit)) + " and " +
                   std::to_string(int(limit)));
    }
    return value;
}

std::string degrees(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.7f", value);
    return buffer;
}

Json placeJson(const Place& place) {
    Json out = Json::object();
    out["place_id"] = place.id;
    out["display_name"] = place.displayName;
    out["lat"] = degrees(place.lat);
    out["lon"] = degrees(place.lon);
    return out;
}

void sendRaw(Call& c, const Json& json) {
    c.res.status = 200;
    c.res.set_content(json.dump(), "application/json; charset=utf-8");
}

}  // namespace

void geoSearch(Call& c) {
    checkClient(c);
    std::size_t limit = 5;
    if (c.req.has_param("limit")) {
        static const std::regex digits("^[0-9]{1,2}$");
        const std::string raw = c.req.get_param_value("limit");
        limit = std::regex_match(raw, digits) ? std::stoul(raw) : 0;
        if (limit < 1 || limit > 10) {
            refuse(400, "invalid", "limit must be a number from 1 to 10");
        }
    }
    const std::string q = trimmed(c.req.get_param_value("q"));
    if (q.empty()) {
        refuse(400, "invalid", "q must name a place");
    }
    Json places = Json::array();
    for (const Place& place : Gazetteer::shared().search(q, limit)) {
        places.push_back(placeJson(place));
    }
    sendRaw(c, places);
}

void geoReverse(Call& c) {
    checkClient(c);
    const double lat = coordinate(c, "lat", 90);
    const double lon = coordinate(c, "lon", 180);
    if (const auto place = Gazetteer::shared().nearest(lat, lon)) {
        sendRaw(c, placeJson(*place));
        return;
    }
    // As the public service answers a position it cannot name.
    Json none = Json::object();
    none["error"] = "Unable to geocode";
    sendRaw(c, none);
}

}  // namespace tobrix::server
