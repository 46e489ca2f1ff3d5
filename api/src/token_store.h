#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

#include "platform/providers/subscription.h"

class QObject;

namespace tobrix::api {

// The stored access and refresh tokens as the client sees them. Values are read without waiting;
// setTokens and clearTokens change them in memory as soon as they start and complete after the
// durable write. The store tells its own listeners about every change.
class TokenStore {
  public:
    TokenStore() = default;
    // Assigning the values of another store keeps this store's own subscribers.
    TokenStore(const TokenStore&) {}
    TokenStore& operator=(const TokenStore&) { return *this; }
    virtual ~TokenStore() = default;
    virtual std::optional<QString> accessToken() const = 0;
    virtual std::optional<QString> refreshToken() const = 0;
    virtual QCoro::Task<> setTokens(QString access, QString refresh) = 0;
    virtual QCoro::Task<> clearTokens() = 0;

    // Every change of the tokens, on context's thread while it and the handle live.
    [[nodiscard]] platform::Subscription tokenChanges(QObject* context,
                                                      std::function<void()> onChange) const {
        return listeners_.subscribe(context, std::move(onChange));
    }

  protected:
    // Implementations call this after each change of the values in memory.
    void notifyTokensChanged() const { listeners_.notify(); }

  private:
    platform::Listeners<> listeners_;
};

// Tokens kept in memory only: for tests, and for machines without a credential store, where a
// session must not be written to disk in the clear.
class MemoryTokenStore : public TokenStore {
  public:
    MemoryTokenStore() = default;
    MemoryTokenStore(std::optional<QString> access, std::optional<QString> refresh)
        : access_(std::move(access)), refresh_(std::move(refresh)) {}

    std::optional<QString> accessToken() const override { return access_; }
    std::optional<QString> refreshToken() const override { return refresh_; }
    QCoro::Task<> setTokens(QString access, QString refresh) override;
    QCoro::Task<> clearTokens() override;

    int setCount() const { return setCount_; }
    int clearCount() const { return clearCount_; }

  private:
    std::optional<QString> access_;
    std::optional<QString> refresh_;
    int setCount_ = 0;
    int clearCount_ = 0;
};

}  // namespace tobrix::api
