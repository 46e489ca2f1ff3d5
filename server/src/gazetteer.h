#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tobrix::server {

// One city of the gazetteer; its index in the gazetteer is its place id.
struct Place {
    std::int64_t id = 0;
    std::string displayName;  // "City, State, Country" (the state left out when it has none)
    double lat = 0;
    double lon = 0;
};

// The cities of Debian's geonames library (about 24,000 with state, country, position and
// population), read once. Names are English whatever language is asked for.
class Gazetteer {
  public:
    // The whole library, loaded on first use; safe to call from any thread.
    static const Gazetteer& shared();

    // At most `limit` places matching the text, best first (the library's ranking).
    std::vector<Place> search(const std::string& text, std::size_t limit) const;
    // The nearest place within maxKm (great-circle distance), if any.
    std::optional<Place> nearest(double lat, double lon, double maxKm = 50) const;

    std::size_t size() const { return places_.size(); }

  private:
    Gazetteer() = default;
    void index();

    std::vector<Place> places_;
    std::vector<std::size_t> byLatitude_;  // indexes into places_, southmost first
};

// Great-circle distance in kilometres on a sphere of the Earth's mean radius.
double greatCircleKm(double lat1, double lon1, double lat2, double lon2);

}  // namespace tobrix::server
