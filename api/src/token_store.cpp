#include "api/src/token_store.h"

#include <vector>

namespace tobrix::api {

QCoro::Task<> MemoryTokenStore::setTokens(QString access, QString refresh) {
    access_ = std::move(access);
    refresh_ = std::move(refresh);
    ++setCount_;
    notify();
    co_return;
}

QCoro::Task<> MemoryTokenStore::clearTokens() {
    access_.reset();
    refresh_.reset();
    ++clearCount_;
    notify();
    co_return;
}

int MemoryTokenStore::addListener(Listener listener) {
    const int id = nextId_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void MemoryTokenStore::removeListener(int id) {
    listeners_.erase(id);
}

void MemoryTokenStore::notify() {
    // A listener may remove itself or others: call over a copy.
    std::vector<Listener> copy;
    for (const auto& [id, listener] : listeners_) {
        copy.push_back(listener);
    }
    for (const auto& listener : copy) {
        listener();
    }
}

}  // namespace tobrix::api
