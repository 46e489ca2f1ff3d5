/*
 * Produces a statement PDF by downloading it or, when that is not possible, by rendering it on the
 * device from data the query cache already holds. A job carries the title and two functions, one
 * giving the download address and one giving the document to render, so build() works the same for
 * friends, groups and wallets. build() tries the download first when online and otherwise goes on
 * to offline(), which needs the detail in the cache and throws StatementUnavailable without it.
 * The provider at the end wires the service to the shared client, clock and online monitor.
 */
#include "features/statement/public/statement_service.h"

#include <QRegularExpression>

#include "api/src/api_client.h"
#include "api/src/errors.h"
#include "api/src/files.h"
#include "api/src/session_source.h"
#include "core/src/format/currency.h"
#include "core/src/time/dates.h"
#include "data/src/providers.h"
#include "features/auth/public/session_source.h"
#include "features/people/public/group_view.h"
#include "features/statement/public/pdf_settings_repository.h"
#include "features/statement/public/statement_painter.h"
#include "features/wallet/public/wallet_model.h"
#include "features/wallet/public/wallet_queries.h"
#include "features/wallet/public/wallet_range.h"
#include "l10n/src/catalog/translator.h"
#include "platform/desktop/clock_provider.h"

namespace tobrix::statement {

namespace {

// Counted in UTF-16 units, which are plain ASCII characters by the time safeFileName cuts the
// stem.
constexpr qsizetype kMaxFileNameStem = 80;

// What the query cache holds for a detail now; none without data. Never fetches.
template <typename T>
std::optional<T> cachedNow(data::QueryClient& cache, const data::QueryDef<T>& def) {
    data::QueryState<T> state = cache.peek(def);
    if (!state.hasData || !state.data) {
        return std::nullopt;
    }
    return std::move(*state.data);
}

// The pointer borrows from the session passed in, so callers keep the SessionState in a local for
// as long as they use the user. Null for every status but authed.
const api::AuthUser* signedInUser(const api::SessionState& session) {
    return session.status == api::SessionStatus::authed ? session.user.get() : nullptr;
}

// A day text as the local calendar day it names (so the date shown is that day in every zone);
// other texts as they are.
QString dayText(const QString& day, const QString& localeTag) {
    if (const auto midnight = wallet::_day(day)) {
        return core::formatDate(core::DateValue(*midnight), localeTag);
    }
    return core::formatDate(core::DateValue(day), localeTag);
}

std::optional<StatementDoc> friendDoc(const StatementSources& sources, const FriendStatementRequest& request,
                                      const l10n::Translator& translator, const QDateTime& now) {
    // Without a cached detail there is nothing to draw; the empty result turns into
    // StatementUnavailable in StatementService::offline().
    auto detail = cachedNow(*sources.cache, people::friendQuery(*sources.api, request.friendId));
    if (!detail) {
        return std::nullopt;
    }
    const api::SessionState session = sources.session->current();
    const api::AuthUser* user = signedInUser(session);
    // The first of the user's currencies is handed to the view. value(0) gives an empty default
    // instead of reading past the end when the list is empty, as it can be with nobody signed in.
    const QString currency = core::parseCurrencies(user != nullptr ? user->currencies() : QString()).value(0);
    return buildFriendStatement(request.filter, now, translator,
                                people::FriendView(std::move(*detail), currency));
}

std::optional<StatementDoc> groupDoc(const StatementSources& sources, const GroupStatementRequest& request,
                                     const l10n::Translator& translator, const QDateTime& now) {
    auto detail = cachedNow(*sources.cache, people::groupQuery(*sources.api, request.groupId));
    if (!detail) {
        return std::nullopt;
    }
    return buildGroupStatement(now, translator, people::GroupView(std::move(*detail)));
}

std::optional<StatementDoc> walletDoc(const StatementSources& sources, const WalletStatementRequest& request,
                                      const l10n::Translator& translator, const QDateTime& now) {
    auto detail = cachedNow(*sources.cache, wallet::walletQuery(*sources.api, request.walletId));
    if (!detail) {
        return std::nullopt;
    }
    const api::SessionState session = sources.session->current();
    const api::AuthUser* user = signedInUser(session);
    const wallet::WalletRangeChoice choice{wallet::parseWalletRange(request.range), request.from, request.to};
    // The view gets an empty user id when nobody is signed in, so a cached wallet can still be
    // rendered then.
    const wallet::WalletView view(std::move(*detail), choice, user != nullptr ? user->id() : QString(), now);
    // The label is made from the same range, from and to as the view above, so the printed period
    // and the chosen entries start from one request.
    return buildWalletStatement(now, walletPeriodLabel(translator, request.range, request.from, request.to),
                                translator, view);
}

}  // namespace

// Each run of characters outside the allowed set becomes one underscore, then underscores at both
// ends are trimmed: "Trip: Rome (2024)" turns into "Trip_Rome_2024_" and then "Trip_Rome_2024". A
// title with no allowed character shrinks to nothing and gives "export".
QString safeFileName(const QString& title) {
    static const QRegularExpression outside(QStringLiteral("[^A-Za-z0-9_.\\-]+"));
    QString stem = title;
    stem.replace(outside, QStringLiteral("_"));
    qsizetype start = 0;
    qsizetype end = stem.size();
    while (start < end && stem[start] == QLatin1Char('_')) {
        ++start;
    }
    while (end > start && stem[end - 1] == QLatin1Char('_')) {
        --end;
    }
    // The trim comes before the cut, so leading underscores do not use up any of the 80
    // characters.
    stem = stem.mid(start, end - start).left(kMaxFileNameStem);
    return stem.isEmpty() ? QStringLiteral("export") : stem;
}

bool looksLikePdf(const QByteArray& body) {
    // Looks at the opening bytes, not at the whole document. The size test asks for at least one
    // byte after the marker, so a body of just "%PDF" is refused.
    return body.size() > 4 && body.startsWith("%PDF");
}

QString walletPeriodLabel(const l10n::Translator& translator, const QString& range,
                          const std::optional<QString>& from, const std::optional<QString>& to) {
    const wallet::WalletRange preset = wallet::parseWalletRange(range);
    const QString locale = translator.code();
    // A custom range needs both ends to be written out as two dates; with one missing, the general
    // label of the custom preset is used instead.
    if (preset == wallet::WalletRange::custom && from && to) {
        return dayText(*from, locale) + QStringLiteral(" \u2013 ") + dayText(*to, locale);
    }
    return translator.tPlain(wallet::walletRangeLabelKey(preset));
}

// An empty render function selects renderOfflineStatementPdf, so callers pass one just to replace
// the drawing step.
StatementService::StatementService(api::ApiConfig config, Download download,
                                   std::shared_ptr<PdfSettingsRepository> settings,
                                   std::function<bool()> isOnline, std::function<QDateTime()> clock,
                                   Render render)
    : config_(std::move(config)),
      download_(std::move(download)),
      settings_(std::move(settings)),
      isOnline_(std::move(isOnline)),
      clock_(std::move(clock)),
      render_(render ? std::move(render) : Render(&renderOfflineStatementPdf)) {}

// The coroutine reads members again after the download has suspended it, so the service must stay
// alive until the returned task is done. The job and the translator are taken by value and live in
// the coroutine frame.
QCoro::Task<StatementResult> StatementService::build(
    StatementJob job, std::shared_ptr<const l10n::Translator> translator) const {
    if (isOnline_()) {
        const QString url = job.url(api::StatementUrls(config_), translator->code());
        try {
            auto downloading = download_(url);
            api::ApiFile file = co_await std::move(downloading);
            if (looksLikePdf(file.bytes)) {
                // The last field is the offline flag: false for a downloaded file, true for one
                // rendered in offline().
                co_return StatementResult{std::move(file.bytes), job.fileName(), false};
            }
            // Any other 2xx body (a sign-in page, an error page) is not a statement.
        } catch (const api::OfflineError&) {
        } catch (const api::ApiError& error) {
            // Being offline or unauthorized still leaves the cached data to render from; any other
            // API error goes to the caller rather than being hidden behind an older local copy.
            if (error.code() != QLatin1String("unauthorized")) {
                throw;
            }
        }
    }
    // Stands after the try block because C++ does not allow co_await inside a catch handler. Every
    // path without a usable download meets here, including the one that was offline from the
    // start.
    auto rendering = offline(std::move(job), std::move(translator));
    co_return co_await std::move(rendering);
}

QCoro::Task<StatementResult> StatementService::offline(
    StatementJob job, std::shared_ptr<const l10n::Translator> translator) const {
    // The document is built before the first suspension, so it reflects the cache and the clock as
    // they were when rendering was asked for, and missing data fails before settings are loaded.
    std::optional<StatementDoc> doc = job.offline(*translator, clock_());
    if (!doc) {
        throw StatementUnavailable();
    }
    auto loading = settings_->load();
    co_await std::move(loading);
    // The settings are read once load() has finished, and the renderer gets its own PdfSettings
    // value to work with.
    auto rendering = render_(std::move(*doc), PdfSettings(settings_->current()));
    QByteArray bytes = co_await std::move(rendering);
    co_return StatementResult{std::move(bytes), job.fileName(), true};
}

StatementJob friendStatementJob(platform::ProviderContainer& container, FriendStatementRequest request) {
    return friendStatementJob(StatementSources::from(container), std::move(request));
}

StatementJob friendStatementJob(StatementSources sources, FriendStatementRequest request) {
    StatementJob job;
    job.title = request.title;
    // The request is captured by copy because the job outlives this call. The address takes a yes
    // or no for the filter: true for StatementFilter::all, false for any other value.
    job.url = [request](const api::StatementUrls& urls, const QString& locale) {
        return urls.friendStatement(request.friendId, request.filter == StatementFilter::all, locale);
    };
    // The job keeps its own sources, since this runs later, when build() falls back to the cache.
    job.offline = [sources = std::move(sources), request](const l10n::Translator& translator,
                                                          const QDateTime& now) {
        return friendDoc(sources, request, translator, now);
    };
    return job;
}

StatementJob groupStatementJob(platform::ProviderContainer& container, GroupStatementRequest request) {
    return groupStatementJob(StatementSources::from(container), std::move(request));
}

StatementJob groupStatementJob(StatementSources sources, GroupStatementRequest request) {
    StatementJob job;
    job.title = request.title;
    job.url = [request](const api::StatementUrls& urls, const QString& locale) {
        return urls.group(request.groupId, locale);
    };
    job.offline = [sources = std::move(sources), request](const l10n::Translator& translator,
                                                          const QDateTime& now) {
        return groupDoc(sources, request, translator, now);
    };
    return job;
}

StatementJob walletStatementJob(platform::ProviderContainer& container, WalletStatementRequest request) {
    return walletStatementJob(StatementSources::from(container), std::move(request));
}

StatementJob walletStatementJob(StatementSources sources, WalletStatementRequest request) {
    StatementJob job;
    job.title = request.title;
    job.url = [request](const api::StatementUrls& urls, const QString& locale) {
        // The range goes out as the raw text of the request, while walletDoc parses that same text
        // into a range choice for the offline view.
        return urls.wallet(request.walletId, locale, request.range, request.from, request.to);
    };
    job.offline = [sources = std::move(sources), request](const l10n::Translator& translator,
                                                          const QDateTime& now) {
        return walletDoc(sources, request, translator, now);
    };
    return job;
}

// The container is read when the job is made, not when it is built, so a job needs no container
// afterwards.
StatementSources StatementSources::from(platform::ProviderContainer& container) {
    return StatementSources{container.read(data::queryClientProvider), container.read(data::apiProvider),
                            auth::sessionSourceOf(container)};
}

const platform::Provider<StatementService> statementServiceProvider(
    QStringLiteral("statementServiceProvider"), [](platform::ProviderContainer& container) {
        const std::shared_ptr<api::ApiClient> client = container.read(data::apiClientProvider);
        const std::shared_ptr<core::Clock> clock = container.read(platform::clockProvider);
        const std::shared_ptr<data::OnlineMonitor> monitor = container.read(data::onlineMonitorProvider);
        // The lambdas hold shared pointers, which keeps the client, monitor and clock alive as
        // long as the service. No render function is passed, so the constructor's default applies;
        // the clock's milliseconds become a local date and time.
        return std::make_shared<StatementService>(
            client->config, [client](QString url) { return client->download(std::move(url)); },
            container.read(pdfSettingsRepositoryProvider), [monitor] { return monitor->isOnline(); },
            [clock] { return QDateTime::fromMSecsSinceEpoch(clock->nowMs()); });
    });

}  // namespace tobrix::statement
