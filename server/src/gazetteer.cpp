/*
 * Loads the cities of the geonames library into memory once and answers two questions from that
 * copy: which places match a typed text, and which place lies nearest a position. Loading fills
 * places_, population_ and names_ in step, so one index serves all three, and a place's id is that
 * index plus one. Names become nodes of folded words that point to one another by index; search()
 * walks them through match(). nearest() instead scans byLatitude_, which index() can sort only
 * once every place is in.
 */
#include "server/src/gazetteer.h"

#include <geonames.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string_view>

namespace tobrix::server {
namespace {

constexpr double kEarthRadiusKm = 6371.0088;
constexpr double kPi = 3.14159265358979323846;

double radians(double degrees) {
    return degrees * kPi / 180.0;
}

// A null or empty state or country leaves no stray comma: "Paris", null, "France" gives "Paris,
// France".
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

// The library's words of a text: split, folded and normalised as it splits names and queries.
std::vector<std::string> foldedWords(const char* text) {
    gchar** words = g_str_tokenize_and_fold(text, nullptr, nullptr);
    std::vector<std::string> out;
    for (gchar** word = words; word != nullptr && *word != nullptr; ++word) {
        out.emplace_back(*word);
    }
    g_strfreev(words);
    return out;
}

bool beginsWith(std::string_view text, const std::string& prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The library ranks by weight and keeps places whose weights lie this close in the order it met
// them.
constexpr double kSameWeight = 1e-5;

}  // namespace

// The haversine formula. Squared sines make a longitude difference across the 180th meridian
// harmless: from 179 to -179 gives -358 degrees, which counts as 2.
double greatCircleKm(double lat1, double lon1, double lat2, double lon2) {
    const double dLat = radians(lat2 - lat1);
    const double dLon = radians(lon2 - lon1);
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) + std::cos(radians(lat1)) *
                                                                   std::cos(radians(lat2)) *
                                                                   std::sin(dLon / 2) * std::sin(dLon / 2);
    // Rounding can push the root just above 1 for opposite points, where asin would give NaN.
    return 2 * kEarthRadiusKm * std::asin(std::min(1.0, std::sqrt(a)));
}

const Gazetteer& Gazetteer::shared() {
    // A function's static is initialised once even when threads race here. The object is never
    // deleted, so references to it stay valid while the process exits.
    static const Gazetteer* gazetteer = [] {
        auto* g = new Gazetteer();
        const gint count = geonames_get_n_cities();
        const auto size = static_cast<std::size_t>(std::max(0, count));
        g->places_.reserve(size);
        g->population_.reserve(size);
        g->names_.reserve(size);
        for (gint i = 0; i < count; ++i) {
            GeonamesCity* city = geonames_get_city(i);
            const std::string name = geonames_city_get_name(city);
            g->places_.push_back(Place{
                i + 1, joinName(name.c_str(), geonames_city_get_state(city), geonames_city_get_country(city)),
                geonames_city_get_latitude(city), geonames_city_get_longitude(city)});
            g->population_.push_back(geonames_city_get_population(city));
            // The library matches the English name and, when the city has one, its translation;
            // the name above is the translation when there is one.
            const gchar* english = nullptr;
            if (g_variant_is_of_type(city, G_VARIANT_TYPE("(sssssssudd)"))) {
                // "&s" lends a pointer into the city's own data, so the name must be copied before
                // geonames_city_free below.
                g_variant_get_child(city, 1, "&s", &english);
            }
            // With a single name the second slot stays kNoNode, and search() skips it.
            if (english == nullptr || name == english) {
                g->names_.emplace_back(g->addName(name), kNoNode);
            } else {
                g->names_.emplace_back(g->addName(english), g->addName(name));
            }
            geonames_city_free(city);
        }
        g->index();
        return g;
    }();
    return *gazetteer;
}

// Gives an offset rather than a pointer, because text_ may move as it grows.
std::uint32_t Gazetteer::addWordText(const char* text, std::size_t length) {
    const auto at = static_cast<std::uint32_t>(text_.size());
    text_.append(text, length);
    return at;
}

// Builds the node for the whole name and, through each word's `next`, the nodes for its later
// parts. For "New York", "new" leads to offset 3 (" York") and "york" to offset 4 ("York").
// Offsets count from the node's start by the word's folded length, not from where the word stands,
// so a node may begin inside a word.
std::uint32_t Gazetteer::addName(const std::string& name) {
    // The nodes of this name by offset: a mismatch at different words may lead to the same one.
    std::map<std::size_t, std::uint32_t> made;
    const auto node = [&](const auto& self, std::size_t offset) -> std::uint32_t {
        // Folded words can reach past the end of the name; the clamp turns that into the empty
        // rest, a node without words, where the recursion ends.
        offset = std::min(offset, name.size());
        if (const auto it = made.find(offset); it != made.end()) {
            return it->second;
        }
        const auto at = static_cast<std::uint32_t>(nodes_.size());
        made.emplace(offset, at);
        const std::vector<std::string> words = foldedWords(name.c_str() + offset);
        nodes_.push_back(
            NameNode{static_cast<std::uint32_t>(words_.size()), static_cast<std::uint32_t>(words.size())});
        for (const std::string& text : words) {
            Word word;
            const std::size_t length = std::min<std::size_t>(text.size(), 0xFFFF);
            word.text = addWordText(text.data(), length);
            word.length = static_cast<std::uint16_t>(length);
            if (!g_str_is_ascii(text.c_str())) {
                gchar* ascii = g_str_to_ascii(text.c_str(), nullptr);
                const std::size_t asciiLength = std::min<std::size_t>(std::strlen(ascii), 0xFFFF);
                word.ascii = addWordText(ascii, asciiLength);
                word.asciiLength = static_cast<std::uint16_t>(asciiLength);
                g_free(ascii);
            }
            word.next = kNoNode;
            words_.push_back(word);
        }
        // A second loop, because the recursion appends words of its own: this node's words must
        // all be stored first to lie side by side from firstWord on.
        for (std::size_t i = 0; i < words.size(); ++i) {
            // A word of no length would lead back here; the library never makes one.
            const std::uint32_t next = words[i].empty() ? kNoNode : self(self, offset + words[i].size());
            // Looked up by index only after the recursion, which may have reallocated both
            // vectors.
            words_[nodes_[at].firstWord + i].next = next;
        }
        return at;
    };
    return node(node, 0);
}

// Sorts indexes, not the places, so that ids and the parallel vectors keep their order.
void Gazetteer::index() {
    byLatitude_.resize(places_.size());
    for (std::size_t i = 0; i < places_.size(); ++i) {
        byLatitude_[i] = i;
    }
    std::sort(byLatitude_.begin(), byLatitude_.end(),
              [this](std::size_t a, std::size_t b) { return places_[a].lat < places_[b].lat; });
}

// Averages, over the query's words, the part of each name word that was typed: "san fr" on "San
// Francisco" gives (3/3 + 2/9) / 2, about 0.61. The query must not be empty, or the average
// divides by zero. allPrefix stays true only when the words matched from this very node, without
// moving on.
double Gazetteer::match(std::uint32_t node, const std::vector<std::string>& query, bool& allPrefix) const {
    allPrefix = true;
    if (node == kNoNode) {
        allPrefix = false;
        return 0.0;
    }
    const NameNode& name = nodes_[node];
    double weight = 0.0;
    for (std::size_t i = 0; i < query.size(); ++i) {
        // A query with more words than are left in the name scores nothing, however well the
        // earlier ones matched.
        if (i >= name.wordCount) {
            allPrefix = false;
            return 0.0;
        }
        const Word& word = words_[name.firstWord + i];
        const std::string_view text(text_.data() + word.text, word.length);
        const std::string_view ascii(text_.data() + word.ascii, word.asciiLength);
        if (beginsWith(text, query[i]) || (word.asciiLength > 0 && beginsWith(ascii, query[i]))) {
            weight += static_cast<double>(query[i].size()) / static_cast<double>(word.length);
        } else {
            // The whole query again, on the name from this word's length further on.
            const double further = match(word.next, query, allPrefix);
            // Set after the recursion, which may have made it true for a later node. The weight
            // gathered so far is dropped too.
            allPrefix = false;
            return further;
        }
    }
    return weight / static_cast<double>(query.size());
}

std::vector<Place> Gazetteer::search(const std::string& text, std::size_t limit,
                                     const std::function<void()>& midway) const {
    const std::vector<std::string> query = foldedWords(text.c_str());
    if (midway) {
        midway();
    }
    if (query.empty() || limit == 0) {
        return {};
    }
    struct Found {
        std::size_t index;
        double weight;
    };
    // Only the best `limit` are kept: a place that ranks below them never climbs above them later.
    std::vector<Found> best;
    // One more than the limit, as a new place is inserted before the last is dropped.
    best.reserve(limit + 1);
    for (std::size_t i = 0; i < places_.size(); ++i) {
        // Population as a share of a million, at least one person, so a city with none recorded
        // can still be found.
        const double share =
            static_cast<double>(std::clamp<std::uint32_t>(population_[i], 1, 1000000)) / 1000000;
        double weight = 0;
        for (const std::uint32_t name : {names_[i].first, names_[i].second}) {
            if (name == kNoNode) {
                continue;
            }
            bool allPrefix = false;
            double w = match(name, query, allPrefix);
            w *= share;
            // Added after the scaling, so a small city keeps the whole bonus. With 500,000 people,
            // "york" scores 1.5 on a city named "York" but 0.5 on "New York".
            if (allPrefix) {
                w += 1;
            }
            weight = w > weight ? w : weight;
        }
        if (!(weight > 0.0)) {
            continue;
        }
        // After every place ranked the same or better, before the first one ranked clearly lower.
        const auto at = std::find_if(best.begin(), best.end(),
                                     [&](const Found& f) { return weight - f.weight > kSameWeight; });
        // The list is full and no entry is clearly lower, so a tie goes to the place met earlier.
        if (at == best.end() && best.size() >= limit) {
            continue;
        }
        best.insert(at, Found{i, weight});
        if (best.size() > limit) {
            best.pop_back();
        }
    }
    std::vector<Place> found;
    found.reserve(best.size());
    for (const Found& f : best) {
        found.push_back(places_[f.index]);
    }
    return found;
}

std::optional<Place> Gazetteer::nearest(double lat, double lon, double maxKm) const {
    // Only places within maxKm of latitude can be within maxKm: a band of the sorted list.
    const double band = maxKm / kEarthRadiusKm * 180.0 / kPi;
    // For 50 km the band is about 0.45 degrees: a lookup at latitude 48 scans from 47.55 to 48.45.
    // Longitude is left to the distance check.
    const auto first =
        std::lower_bound(byLatitude_.begin(), byLatitude_.end(), lat - band,
                         [this](std::size_t i, double value) { return places_[i].lat < value; });
    std::optional<Place> best;
    double bestKm = maxKm;
    for (auto it = first; it != byLatitude_.end() && places_[*it].lat <= lat + band; ++it) {
        const Place& place = places_[*it];
        const double km = greatCircleKm(lat, lon, place.lat, place.lon);
        // A place exactly maxKm away still counts, and of two equally near the later in the list
        // wins.
        if (km <= bestKm) {
            bestKm = km;
            best = place;
        }
    }
    return best;
}

}  // namespace tobrix::server
