#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>
#include <map>
#include <optional>

namespace tobrix::api {

// The stored access and refresh tokens as the client sees them. Values are read without waiting;
// setTokens and clearTokens change them in memory as soon as they start and complete after the
// durable write. The store tells its own listeners about every change.
class TokenStore {
  public:
    using Listener = std::function<void()>;

    virtual ~TokenStore() = default;
    virtual std::optional<QString> accessToken() const = 0;
    virtual std::optional<QString> refreshToken() const = 0;
    virtual QCoro::Task<> setTokens(QString access, QString refresh) = 0;
    virtual QCoro::Task<> clearTokens() = 0;

    // Returns an id for removeListener.
    virtual int addListener(Listener listener) = 0;
    virtual void removeListener(int id) = 0;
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
    int addListener(Listener listener) override;
    void removeListener(int id) override;

    int setCount() const { return setCount_; }
    int clearCount() const { return clearCount_; }

  private:
    void notify();

    std::optional<QString> access_;
    std::optional<QString> refresh_;
    std::map<int, Listener> listeners_;
    int nextId_ = 1;
    int setCount_ = 0;
    int clearCount_ = 0;
};

}  // namespace tobrix::api
