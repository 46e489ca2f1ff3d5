#pragma once

#include <cstdint>
#include <functional>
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
// population), read once. Names are English whatever language is asked for. Searches rank as the
// library does, over the names' words folded once at load; they share nothing but that read-only
// index, so any number run side by side.
class Gazetteer {
  public:
    // The whole library, loaded on first use; safe to call from any thread.
    static const Gazetteer& shared();

    // At most `limit` places matching the text, best first (the library's ranking). `midway`, for
    // tests, runs while the search is under way.
    std::vector<Place> search(const std::string& text, std::size_t limit,
                              const std::function<void()>& midway = {}) const;
    // The nearest place within maxKm (great-circle distance), if any.
    std::optional<Place> nearest(double lat, double lon, double maxKm = 50) const;

    std::size_t size() const { return places_.size(); }

  private:
    // A folded word of a name (in text_), with its ASCII spelling when it has other letters. When
    // a query word does not begin this word, the library matches the whole query again on the
    // name from this word's length further on: `next` is that node, made at load.
    struct Word {
        std::uint32_t text = 0;
        std::uint32_t ascii = 0;
        std::uint16_t length = 0;
        std::uint16_t asciiLength = 0;
        std::uint32_t next = 0;
    };
    // A name from one byte offset on: its words.
    struct NameNode {
        std::uint32_t firstWord = 0;
        std::uint32_t wordCount = 0;
    };
    static constexpr std::uint32_t kNoNode = 0xFFFFFFFF;

    Gazetteer() = default;
    void index();
    std::uint32_t addName(const std::string& name);
    std::uint32_t addWordText(const char* text, std::size_t length);
    // How well the query's words begin the node's words, as the library weighs it.
    double match(std::uint32_t node, const std::vector<std::string>& query, bool& allPrefix) const;

    std::vector<Place> places_;
    std::vector<std::uint32_t> population_;
    // The first nodes of each place's names (English, and the library's translation if it has one).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> names_;
    std::vector<NameNode> nodes_;
    std::vector<Word> words_;
    std::string text_;
    std::vector<std::size_t> byLatitude_;  // indexes into places_, southmost first
};

// Great-circle distance in kilometres on a sphere of the Earth's mean radius.
double greatCircleKm(double lat1, double lon1, double lat2, double lon2);

}  // namespace tobrix::server
