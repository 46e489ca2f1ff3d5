#include "server/src/gazetteer.h"

#include <geonames.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace tobrix::server {
namespace {

constexpr double kEarthRadiusKm = 6371.0088;
constexpr double kPi = 3.14159265358979323846;

double radians(double degrees) {
    return degrees * kPi / 180.0;
}

std::string joinName(const char* city, const char* state, const char* country) {
    std::string out = city ? city : "";
    for (const char* part : {state, country}) {
        if (part && *part) {
            out += ", ";
            out += part;
        }
    }
    return out;
}

// The library answers queries under one lock: it keeps shared state of its own.
std::mutex& libraryMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

double greatCircleKm(double lat1, double lon1, double lat2, double lon2) {
    const double dLat = radians(lat2 - lat1);
    const double dLon = radians(lon2 - lon1);
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) + std::cos(radians(lat1)) *
                                                                   std::cos(radians(lat2)) *
                                                                   std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2 * kEarthRadiusKm * std::asin(std::min(1.0, std::sqrt(a)));
}

const Gazetteer& Gazetteer::shared() {
    static const Gazetteer* gazetteer = [] {
        auto* g = new Gazetteer();
        std::lock_guard lock(libraryMutex());
        const gint count = geonames_get_n_cities();
        g->places_.reserve(static_cast<std::size_t>(std::max(0, count)));
        for (gint i = 0; i < count; ++i) {
            GeonamesCity* city = geonames_get_city(i);
            g->places_.push_back(Place{i + 1,
                                       joinName(geonames_city_get_name(city), geonames_city_get_state(city),
                                                geonames_city_get_country(city)),
                                       geonames_city_get_latitude(city), geonames_city_get_longitude(city)});
            geonames_city_free(city);
        }
        g->index();
        return g;
    }();
    return *gazetteer;
}

void Gazetteer::index() {
    byLatitude_.resize(places_.size());
    for (std::size_t i = 0; i < places_.size(); ++i) {
        byLatitude_[i] = i;
    }
    std::sort(byLatitude_.begin(), byLatitude_.end(),
              [this](std::size_t a, std::size_t b) { return places_[a].lat < places_[b].lat; });
}

std::vector<Place> Gazetteer::search(const std::string& text, std::size_t limit) const {
    std::vector<Place> found;
    guint length = 0;
    gint* indexes = nullptr;
    {
        std::lock_guard lock(libraryMutex());
        indexes = geonames_query_cities_sync(text.c_str(), GEONAMES_QUERY_DEFAULT, &length, nullptr, nullptr);
    }
    for (guint i = 0; i < length && found.size() < limit; ++i) {
        const auto at = static_cast<std::size_t>(indexes[i]);
        if (at < places_.size()) {
            found.push_back(places_[at]);
        }
    }
    g_free(indexes);
    return found;
}

std::optional<Place> Gazetteer::nearest(double lat, double lon, double maxKm) const {
    // Only places within maxKm of latitude can be within maxKm: a band of the sorted list.
    const double band = maxKm / kEarthRadiusKm * 180.0 / kPi;
    const auto first =
        std::lower_bound(byLatitude_.begin(), byLatitude_.end(), lat - band,
                         [this](std::size_t i, double value) { return places_[i].lat < value; });
    std::optional<Place> best;
    double bestKm = maxKm;
    for (auto it = first; it != byLatitude_.end() && places_[*it].lat <= lat + band; ++it) {
        const Place& place = places_[*it];
        const double km = greatCircleKm(lat, lon, place.lat, place.lon);
        if (km <= bestKm) {
            bestKm = km;
            best = place;
        }
    }
    return best;
}

}  // namespace tobrix::server
