#pragma once

// Statements as the preview asks for them: the server's PDF when there is a connection, else (and
// when the sign-in is refused or the answer is no PDF) one rendered on the device from the detail
// the cache already holds, with the user's letterhead and margins.

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "api/src/api_config.h"
#include "features/statement/public/pdf_settings.h"
#include "features/statement/public/statement_builders.h"
#include "features/statement/public/statement_doc.h"
#include "platform/providers/provider.h"

namespace tobrix::api {
class SessionSource;
class StatementUrls;
class TobrixApi;
struct ApiFile;
}  // namespace tobrix::api
namespace tobrix::data {
class QueryClient;
}
namespace tobrix::l10n {
class Translator;
}
namespace tobrix::platform {
class ProviderContainer;
}

namespace tobrix::statement {

class PdfSettingsRepository;

struct FriendStatementRequest {
    QString friendId;
    QString title;  // the friend's name
    StatementFilter filter = StatementFilter::all;
};

struct GroupStatementRequest {
    QString groupId;
    QString title;
};

struct WalletStatementRequest {
    QString walletId;
    QString title;
    QString range;  // a range preset's name, passed to the server as it is
    std::optional<QString> from;
    std::optional<QString> to;
};

// The file-name stem of a title: runs outside [A-Za-z0-9_.-] become one "_", "_" trimmed at both
// ends, at most 80 characters, "export" when nothing is left.
QString safeFileName(const QString& title);

// One statement to make: where the server renders it, and how the device builds it.
struct StatementJob {
    using Url = std::function<QString(const api::StatementUrls& urls, const QString& localeCode)>;
    // None while the detail is not in the cache.
    using Offline =
        std::function<std::optional<StatementDoc>(const l10n::Translator& translator, const QDateTime& now)>;

    QString title;
    Url url;
    Offline offline;

    // "tobrix-" + safeFileName(title) + ".pdf".
    QString fileName() const {
        return QStringLiteral("tobrix-") + safeFileName(title) + QStringLiteral(".pdf");
    }
};

struct StatementResult {
    QByteArray bytes;
    QString fileName;
    bool offline = false;  // rendered on the device
};

// An offline statement whose detail is not cached.
class StatementUnavailable : public std::exception {
  public:
    const char* what() const noexcept override { return "StatementUnavailable"; }
    static QString toString() { return QStringLiteral("StatementUnavailable"); }
};

class StatementService {
  public:
    using Download = std::function<QCoro::Task<api::ApiFile>(QString url)>;
    using Render = std::function<QCoro::Task<QByteArray>(StatementDoc doc, PdfSettings settings)>;

    // `download` fetches an address with the signed-in user's token (ApiClient::download).
    StatementService(api::ApiConfig config, Download download,
                     std::shared_ptr<PdfSettingsRepository> settings, std::function<bool()> isOnline,
                     std::function<QDateTime()> clock, Render render = {});

    // The server's PDF when online and it answers with one; the device's rendering when offline,
    // when the sign-in is refused or when the answer is not a PDF. Other failures pass on.
    QCoro::Task<StatementResult> build(StatementJob job,
                                       std::shared_ptr<const l10n::Translator> translator) const;
    // Rendered on the device; throws StatementUnavailable without cached detail.
    QCoro::Task<StatementResult> offline(StatementJob job,
                                         std::shared_ptr<const l10n::Translator> translator) const;

  private:
    api::ApiConfig config_;
    Download download_;
    std::shared_ptr<PdfSettingsRepository> settings_;
    std::function<bool()> isOnline_;
    std::function<QDateTime()> clock_;
    Render render_;
};

// A body longer than four bytes that starts with "%PDF".
bool looksLikePdf(const QByteArray& body);

// The period text of a wallet statement: a custom range with both days as the two dates joined
// by " – ", otherwise the preset's label.
QString walletPeriodLabel(const l10n::Translator& translator, const QString& range,
                          const std::optional<QString>& from, const std::optional<QString>& to);

// What the offline builders read: the query cache, the facade its definitions name and the
// signed-in user.
struct StatementSources {
    std::shared_ptr<data::QueryClient> cache;
    std::shared_ptr<api::TobrixApi> api;
    std::shared_ptr<const api::SessionSource> session;

    static StatementSources from(platform::ProviderContainer& container);
};

// The jobs of the three kinds; their offline builders read what the query cache holds at that
// moment and never wait for a fetch.
StatementJob friendStatementJob(StatementSources sources, FriendStatementRequest request);
StatementJob groupStatementJob(StatementSources sources, GroupStatementRequest request);
StatementJob walletStatementJob(StatementSources sources, WalletStatementRequest request);
StatementJob friendStatementJob(platform::ProviderContainer& container, FriendStatementRequest request);
StatementJob groupStatementJob(platform::ProviderContainer& container, GroupStatementRequest request);
StatementJob walletStatementJob(platform::ProviderContainer& container, WalletStatementRequest request);

// Over the container's API client, clock, online monitor and statement settings.
extern const platform::Provider<StatementService> statementServiceProvider;

}  // namespace tobrix::statement
