#pragma once

#include <QDateTime>
#include <QString>
#include <exception>
#include <optional>
#include <string>

namespace tobrix::api {

// The one failure type of service calls.
class ApiError : public std::exception {
  public:
    ApiError(QString code, qint64 status, std::optional<QString> message = std::nullopt);

    const QString& code() const { return code_; }
    qint64 status() const { return status_; }  // 0 when no answer arrived
    const QString& message() const { return message_; }

    // "ApiError(<status> <code>)"; OfflineError overrides it.
    virtual QString toString() const;
    const char* what() const noexcept override { return what_.c_str(); }

  protected:
    void setWhat(const QString& text) { what_ = text.toStdString(); }

  private:
    QString code_;
    qint64 status_;
    QString message_;
    std::string what_;
};

// An exchange that got no answer at all: code "offline", status 0.
class OfflineError : public ApiError {
  public:
    explicit OfflineError(const QString& transportMessage = QString());
    QString toString() const override;
};

// The diagnostic record of one failed exchange, handed to the failure hook.
struct ApiFailure {
    QString method;
    QString path;  // relative to the JSON root, with "?query"; an invitation token is redacted
    qint64 status = 0;
    QString code;
    std::optional<QString> message;
    QString at;  // isoMillis

    QString toString() const;
    bool operator==(const ApiFailure&) const = default;
};

// Failures nobody needs to be told about: 401, no answer, offline.
bool isExpectedFailure(qint64 status, const QString& code);

// UTC with milliseconds and a trailing "Z", e.g. 2024-03-05T09:07:03.045Z.
QString isoMillis(const QDateTime& time);

// The path with the segment after "/invites/" replaced, so diagnostics never show a token.
QString redactFailurePath(const QString& path);

}  // namespace tobrix::api
