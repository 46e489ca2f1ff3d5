/*
 * Puts together addresses for receipt files and PDF statements as text, without sending a request.
 * The public methods choose the path segments and query parameters, and a private build() in each
 * class encodes them and joins them to a root taken from the configuration. The two segmentOf()
 * overloads supply the fixed path words for the enum values.
 */
#include "api/src/files.h"

#include "core/src/util/encoding.h"

namespace tobrix::api {

QString segmentOf(AttachmentOwner owner) {
    switch (owner) {
        case AttachmentOwner::expense:
            return QStringLiteral("expense");
        case AttachmentOwner::settlement:
            return QStringLiteral("settlement");
        case AttachmentOwner::walletTx:
            return QStringLiteral("wallet-tx");
    }
    // Reached only by a value outside the enum, which gives an empty segment.
    return {};
}

QString segmentOf(StatementKind kind) {
    switch (kind) {
        case StatementKind::friend_:
            return QStringLiteral("friends");
        case StatementKind::group:
            return QStringLiteral("groups");
        case StatementKind::wallet:
            return QStringLiteral("wallets");
    }
    return {};
}

QString FileUrls::receipt(const QString& id, bool thumb) const {
    return build({id}, thumb, std::nullopt);
}

QString FileUrls::attachment(AttachmentOwner owner, const QString& entryId, std::optional<qint64> version,
                             bool thumb) const {
    return build({segmentOf(owner), entryId}, thumb, version);
}

QString FileUrls::build(const QStringList& segments, bool thumb, std::optional<qint64> version) const {
    QStringList encoded;
    for (const QString& segment : segments) {
        // Segments are encoded one at a time before the join, so the separating slashes are not
        // encoded with them.
        encoded.append(core::encodePathSegment(segment));
    }
    QStringList query;
    if (thumb) {
        query.append(QStringLiteral("thumb=1"));
    }
    // Presence decides, not the value, so version 0 still gives v=0. A walletTx entry a1 with a
    // thumbnail and version 3 ends in /wallet-tx/a1?thumb=1&v=3.
    if (version) {
        query.append(QStringLiteral("v=") + QString::number(*version));
    }
    QString url = config_.files() + QLatin1Char('/') + encoded.join(QLatin1Char('/'));
    if (!query.isEmpty()) {
        url += QLatin1Char('?') + query.join(QLatin1Char('&'));
    }
    return url;
}

QString StatementUrls::friendStatement(const QString& friendId, bool allEntries,
                                       const QString& locale) const {
    // The filter is sent in both cases, as "all" or as "since".
    return build(StatementKind::friend_, friendId,
                 {{QStringLiteral("locale"), locale},
                  {QStringLiteral("filter"), allEntries ? QStringLiteral("all") : QStringLiteral("since")}});
}

QString StatementUrls::group(const QString& groupId, const QString& locale) const {
    return build(StatementKind::group, groupId, {{QStringLiteral("locale"), locale}});
}

QString StatementUrls::wallet(const QString& walletId, const QString& locale, const QString& range,
                              const std::optional<QString>& from, const std::optional<QString>& to) const {
    QList<QPair<QString, QString>> params{{QStringLiteral("locale"), locale},
                                          {QStringLiteral("range"), range}};
    // An absent bound leaves its parameter out, while a present but empty one is sent as "from="
    // with no value.
    if (from) {
        params.append({QStringLiteral("from"), *from});
    }
    if (to) {
        params.append({QStringLiteral("to"), *to});
    }
    return build(StatementKind::wallet, walletId, params);
}

QString StatementUrls::build(StatementKind kind, const QString& id,
                             const QList<QPair<QString, QString>>& params) const {
    QStringList parts;
    for (const auto& [key, value] : params) {
        // Keys go in as they are, so they must be plain literals; values are encoded.
        parts.append(key + QLatin1Char('=') + core::encodeQueryComponent(value));
    }
    // The question mark is fixed because every caller passes at least the locale.
    return config_.apiRoot() + QLatin1Char('/') + segmentOf(kind) + QLatin1Char('/') +
           core::encodePathSegment(id) + QStringLiteral("/pdf?") + parts.join(QLatin1Char('&'));
}

}  // namespace tobrix::api
