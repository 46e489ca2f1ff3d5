/*
 * Replaces or drops the token pair in memory, counts the call, then notifies listeners, who
 * therefore already read the new values.
 */
#include "api/src/token_store.h"

namespace tobrix::api {

QCoro::Task<> MemoryTokenStore::setTokens(QString access, QString refresh) {
    access_ = std::move(access);
    refresh_ = std::move(refresh);
    ++setCount_;
    notifyTokensChanged();
    co_return;
}

QCoro::Task<> MemoryTokenStore::clearTokens() {
    access_.reset();
    refresh_.reset();
    ++clearCount_;
    notifyTokensChanged();
    co_return;
}

}  // namespace tobrix::api
