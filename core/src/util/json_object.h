#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <nlohmann/ordered_map.hpp>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace tobrix::core {

// A hash of a member name keyed with a secret drawn once per process (SipHash-1-3): whoever writes
// the names cannot know which of them share a slot, so no choice of names makes look-ups slow.
std::uint64_t keyedNameHash(std::string_view name);

// The members of a JSON object in the order they were written or read, found through a hash
// index once there are more than a few: nlohmann's ordered_map searches linearly, so reading an
// object of n members costs n² comparisons. The index holds positions only, so copies and moves
// stay valid; it covers a prefix of the members and catches up on the next look-up, which keeps it
// right whatever appends members, and is dropped when members are removed.
template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
struct IndexedOrderedMap : nlohmann::ordered_map<Key, T, IgnoredLess, Allocator> {
    using Base = nlohmann::ordered_map<Key, T, IgnoredLess, Allocator>;
    using Container = typename Base::Container;
    using key_type = Key;
    using mapped_type = T;
    using iterator = typename Base::iterator;
    using const_iterator = typename Base::const_iterator;
    using size_type = typename Base::size_type;
    using value_type = typename Base::value_type;
    using key_compare = typename Base::key_compare;

    using Base::Base;

    template <class KeyType>
    std::pair<iterator, bool> emplace(KeyType&& key, T&& t) {
        const std::size_t at = position(key);
        if (at != kNone) {
            return {this->begin() + static_cast<std::ptrdiff_t>(at), false};
        }
        makeRoom();
        Container::emplace_back(std::forward<KeyType>(key), std::forward<T>(t));
        return {std::prev(this->end()), true};
    }

    template <class KeyType>
    T& operator[](KeyType&& key) {
        return emplace(std::forward<KeyType>(key), T{}).first->second;
    }
    template <class KeyType>
    const T& operator[](KeyType&& key) const {
        return at(std::forward<KeyType>(key));
    }

    template <class KeyType>
    T& at(const KeyType& key) {
        const auto it = find(key);
        if (it == this->end()) {
            throw std::out_of_range("key not found");
        }
        return it->second;
    }
    template <class KeyType>
    const T& at(const KeyType& key) const {
        const auto it = find(key);
        if (it == this->end()) {
            throw std::out_of_range("key not found");
        }
        return it->second;
    }

    template <class KeyType>
    iterator find(const KeyType& key) {
        const std::size_t at = position(key);
        return at == kNone ? this->end() : this->begin() + static_cast<std::ptrdiff_t>(at);
    }
    template <class KeyType>
    const_iterator find(const KeyType& key) const {
        const std::size_t at = position(key);
        return at == kNone ? this->end() : this->begin() + static_cast<std::ptrdiff_t>(at);
    }
    template <class KeyType>
    size_type count(const KeyType& key) const {
        return position(key) == kNone ? 0 : 1;
    }

    template <class KeyType>
    size_type erase(const KeyType& key) {
        const auto it = find(key);
        if (it == this->end()) {
            return 0;
        }
        erase(it);
        return 1;
    }
    // How many index slots the look-ups on this object have visited so far: lets a test see that
    // names piled onto one slot of a fixed hash do not pile up here.
    std::size_t probes() const { return probes_; }

    iterator erase(iterator pos) { return erase(pos, std::next(pos)); }
    iterator erase(iterator first, iterator last) {
        dropIndex();
        return Base::erase(first, last);
    }
    void clear() noexcept {
        dropIndex();
        Container::clear();
    }

    std::pair<iterator, bool> insert(value_type&& value) {
        return emplace(value.first, std::move(value.second));
    }
    std::pair<iterator, bool> insert(const value_type& value) {
        const std::size_t at = position(value.first);
        if (at != kNone) {
            return {this->begin() + static_cast<std::ptrdiff_t>(at), false};
        }
        makeRoom();
        Container::push_back(value);
        return {std::prev(this->end()), true};
    }
    template <typename InputIt, typename = typename Base::template require_input_iter<InputIt>>
    void insert(InputIt first, InputIt last) {
        for (auto it = first; it != last; ++it) {
            insert(*it);
        }
    }

  private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    static constexpr std::uint32_t kEmpty = 0;  // a slot holds position + 1, or kEmpty
    // Objects this small are searched directly: cheaper than an index for the usual object.
    static constexpr std::size_t kDirectSearch = 8;

    // A member's position and its name's hash, which places it again when the index grows and
    // spares most name comparisons.
    struct Slot {
        std::uint32_t at = kEmpty;
        std::uint32_t hash = 0;
    };

    static std::uint32_t hashOf(std::string_view key) {
        return static_cast<std::uint32_t>(keyedNameHash(key));
    }

    // Grows the storage by moving the values over. The vector would copy every member, values and
    // all, since a pair with a const key has no move that cannot throw: a parse then copied each
    // object's tree once per doubling.
    void makeRoom() {
        if (this->size() < this->capacity()) {
            return;
        }
        Container grown;
        grown.reserve(std::max<std::size_t>(4, 2 * this->size()));
        for (auto& member : static_cast<Container&>(*this)) {
            grown.emplace_back(member.first, std::move(member.second));
        }
        Container::swap(grown);
    }

    void dropIndex() const {
        slots_.clear();
        indexed_ = 0;
    }

    // Adds members [indexed_, size()) to the index, growing it to keep it at most half full; a
    // member whose key is already indexed stays out, as a linear search would never reach it.
    void catchUp() const {
        const std::size_t size = this->size();
        if (indexed_ > size) {
            dropIndex();
        }
        if (slots_.size() < 2 * size) {
            std::size_t capacity = 16;
            while (capacity < 2 * size) {
                capacity *= 2;
            }
            std::vector<Slot> grown(capacity);
            const std::size_t mask = capacity - 1;
            for (const Slot& old : slots_) {
                if (old.at != kEmpty) {
                    std::size_t slot = old.hash & mask;
                    for (++probes_; grown[slot].at != kEmpty; ++probes_) {
                        slot = (slot + 1) & mask;
                    }
                    grown[slot] = old;
                }
            }
            slots_ = std::move(grown);
        }
        const std::size_t mask = slots_.size() - 1;
        for (; indexed_ < size; ++indexed_) {
            const std::string_view key = member(indexed_).first;
            const std::uint32_t hash = hashOf(key);
            for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
                ++probes_;
                const Slot found = slots_[slot];
                if (found.at == kEmpty) {
                    slots_[slot] = Slot{static_cast<std::uint32_t>(indexed_ + 1), hash};
                    break;
                }
                if (found.hash == hash && std::string_view(member(found.at - 1).first) == key) {
                    break;
                }
            }
        }
    }

    template <class KeyType>
    std::size_t position(const KeyType& wanted) const {
        const std::string_view key(wanted);
        const std::size_t size = this->size();
        if (size <= kDirectSearch) {
            for (std::size_t i = 0; i < size; ++i) {
                if (std::string_view(member(i).first) == key) {
                    return i;
                }
            }
            return kNone;
        }
        catchUp();
        const std::size_t mask = slots_.size() - 1;
        const std::uint32_t hash = hashOf(key);
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            ++probes_;
            const Slot found = slots_[slot];
            if (found.at == kEmpty) {
                return kNone;
            }
            if (found.hash == hash && std::string_view(member(found.at - 1).first) == key) {
                return found.at - 1;
            }
        }
    }

    // Vector positions are what Container indexing uses; (*this)[i] would be the map's operator[].
    const value_type& member(std::size_t i) const { return Container::operator[](i); }

    mutable std::vector<Slot> slots_;
    mutable std::size_t indexed_ = 0;
    mutable std::size_t probes_ = 0;
};

}  // namespace tobrix::core
