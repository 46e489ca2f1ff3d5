/*
 * Declares two builders of addresses, one for receipt files and one for PDF statements. Each keeps
 * its own configuration and returns a finished address from const methods, so one object can serve
 * many calls.
 */
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <optional>

#include "api/src/api_config.h"

namespace tobrix::api {

// The kinds of entry a receipt can be attached to.
enum class AttachmentOwner { expense, settlement, walletTx };
// The path word for the owner, which can differ from the enumerator: walletTx gives "wallet-tx".
QString segmentOf(AttachmentOwner owner);

enum class StatementKind { friend_, group, wallet };
// The plural path word for the kind, such as "friends" for friend_.
QString segmentOf(StatementKind kind);

// Addresses of stored receipt files and their thumbnails.
class FileUrls {
  public:
    explicit FileUrls(ApiConfig config) : config_(std::move(config)) {}

    QString receipt(const QString& id, bool thumb = false) const;
    // A given version is added to the query as "v"; nullopt leaves it out.
    QString attachment(AttachmentOwner owner, const QString& entryId, std::optional<qint64> version,
                       bool thumb = false) const;

  private:
    QString build(const QStringList& segments, bool thumb, std::optional<qint64> version) const;
    ApiConfig config_;
};

// Addresses of server-rendered PDF statements.
class StatementUrls {
  public:
    explicit StatementUrls(ApiConfig config) : config_(std::move(config)) {}

    QString friendStatement(const QString& friendId, bool allEntries, const QString& locale) const;
    QString group(const QString& groupId, const QString& locale) const;
    // The range is sent even when from and to are absent.
    QString wallet(const QString& walletId, const QString& locale, const QString& range,
                   const std::optional<QString>& from = std::nullopt,
                   const std::optional<QString>& to = std::nullopt) const;

  private:
    QString build(StatementKind kind, const QString& id, const QList<QPair<QString, QString>>& params) const;
    ApiConfig config_;
};

}  // namespace tobrix::api
