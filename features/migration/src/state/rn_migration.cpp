/*
 * Carries the session, device settings, letterhead and unsent creations of the earlier app over
 * into this one, at most once. A run reads a snapshot within a time limit, imports settings, then
 * the letterhead, then the session, then removes the old tokens, and sets the done marker last.
 * Failures are counted in the preferences, and reaching the limit sets the marker too, so the
 * tries come to an end. Values this app already holds mostly win over imported ones, which lets a
 * broken-off run start again from the top. The functions at the end turn the old query cache into
 * outbox requests.
 */
#include "features/migration/src/state/rn_migration.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <cmath>
#include <exception>

#include "api/src/dto/account_records.h"
#include "core/src/util/async.h"
#include "core/src/util/clock.h"
#include "data/src/query/query_key.h"
#include "features/migration/src/state/legacy_rn_storage.h"
#include "features/statement/public/letterhead_store.h"
#include "features/statement/public/pdf_settings.h"
#include "features/statement/public/pdf_settings_repository.h"
#include "platform/preferences/preferences_store.h"
#include "platform/securestore/secure_storage.h"

namespace tobrix::migration {
namespace {

// The keys this application keeps its session under, the same in both generations.
const QString kAccessTokenKey = QStringLiteral("tobrix.access");
const QString kRefreshTokenKey = QStringLiteral("tobrix.refresh");
const QString kAdminAccessTokenKey = QStringLiteral("tobrix.admin.access");
const QString kAdminRefreshTokenKey = QStringLiteral("tobrix.admin.refresh");
const QString kCachedUserKey = QStringLiteral("tobrix.user");
// Holds a list of user ids. It is not asked of the earlier store; importSession() adds the
// imported user to it.
const QString kSetupDoneKey = QStringLiteral("tobrix.setupDone");
const QString kRqCacheKey = QStringLiteral("tobrix.rq-cache");
const QString kLocaleKey = QStringLiteral("@tobrix:locale");
const QString kThemeKey = QStringLiteral("@tobrix:theme");
const QString kNotificationsKey = QStringLiteral("@tobrix:notifications");
const QString kPushTokenKey = QStringLiteral("@tobrix:pushToken");
// Not asked of the earlier store either: importDeviceSettings() sets it after copying a push
// token.
const QString kPushAskedKey = QStringLiteral("@tobrix:pushAsked");
// The keys from here on belong to the earlier app alone. importLetterhead() writes their values
// under the statement feature's own keys.
const QString kOldPadTopKey = QStringLiteral("@tobrix:pdfPadTop");
const QString kOldPadBottomKey = QStringLiteral("@tobrix:pdfPadBottom");
const QString kOldBgKeyKey = QStringLiteral("@tobrix:pdfBgKey");
const QString kOldSyncedKey = QStringLiteral("@tobrix:pdfSynced");
const QString kOldBgKey = QStringLiteral("@tobrix:pdfBg");

// Two or three letters, then any number of parts joined by "-" or "_". "pt-BR" and "en_US" pass;
// "e", "english" and "pt-" do not.
bool isLanguageTag(const QString& value) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z]{2,3}([-_][A-Za-z0-9]+)*$"));
    return pattern.match(value).hasMatch();
}

// The comparison is exact, so "Dark" or an unknown name is not copied and the theme stays unset
// here.
bool isThemeName(const QString& value) {
    return value == QLatin1String("light") || value == QLatin1String("dark") ||
           value == QLatin1String("system");
}

bool isNotificationFlag(const QString& value) {
    return value == QLatin1String("0") || value == QLatin1String("1");
}

// Keeps an absent key apart from an empty text; callers for whom both mean nothing use nonEmpty().
std::optional<QString> valueOf(const QMap<QString, QString>& values, const QString& key) {
    const auto it = values.constFind(key);
    return it == values.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

// A margin as the earlier app stored it: an integer, else a decimal number, rounded half away
// from zero; none for anything else.
std::optional<qint64> padNumber(const std::optional<QString>& value) {
    // Absent becomes empty text, which fails both conversions and gives none. " 24 " gives 24,
    // "12.5" gives 13, "-12.5" gives -13, and "abc" gives none.
    const QString text = value.value_or(QString()).trimmed();
    bool ok = false;
    const qint64 whole = text.toLongLong(&ok);
    if (ok) {
        return whole;
    }
    const double number = text.toDouble(&ok);
    // Far beyond any margin, and beyond what a whole number holds: not a margin at all.
    if (!ok || !std::isfinite(number) || std::fabs(number) > 9.0e15) {
        return std::nullopt;
    }
    return static_cast<qint64>(std::round(number));
}

// The first of the candidates that is a letterhead data URI.
std::optional<QString> chosenLetterhead(const std::optional<QString>& file,
                                        const std::optional<QString>& stored) {
    // The letterhead file comes before the stored entry. A candidate that is absent or does not
    // parse is passed over, so a damaged file still lets the stored one through.
    for (const auto& candidate : {file, stored}) {
        if (statement::LetterheadImage::fromDataUri(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

// Each kind of damage ends as "no user", including an exception while the record is built. The
// session is then skipped, but the rest of the import goes on.
std::optional<api::AuthUser> userOf(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    try {
        const std::optional<core::Json> json = core::parseJson(text->toUtf8());
        if (!json || !json->is_object()) {
            return std::nullopt;
        }
        api::AuthUser user = api::AuthUser::fromJson(*json);
        // The id names the owner of the imported queue and goes into the setup list, so a user
        // without one is of no use.
        if (user.id().isEmpty()) {
            return std::nullopt;
        }
        return user;
    } catch (...) {
        return std::nullopt;
    }
}

bool nonEmpty(const std::optional<QString>& value) {
    return value && !value->isEmpty();
}

// Works on its own copy and adds an id once, so a repeated try does not grow the list.
QStringList withId(QStringList ids, const QString& id) {
    if (!ids.contains(id)) {
        ids.append(id);
    }
    return ids;
}

// Reads the snapshot into the shared slot; the slot outlives a read that overruns its limit.
QCoro::Task<> readInto(std::shared_ptr<LegacyRnStorage> storage,
                       std::shared_ptr<std::optional<LegacySnapshot>> slot) {
    // The shared pointers are taken by value and so live in the coroutine's frame; they stay valid
    // even after the waiting side has given up.
    auto reading = storage->read(rnSecureKeys(), rnStorageKeys());
    LegacySnapshot snapshot = co_await std::move(reading);
    *slot = std::move(snapshot);
}

// Wrong type, absent and empty all give none, so a required field holding "" is refused like a
// missing one.
std::optional<QString> textOf(const core::Json& variables, const char* key) {
    const auto it = variables.find(key);
    if (it == variables.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    return core::toQString(it->get<std::string>());
}

// A stable id for a queued friend that came without one: name-based, shaped as a UUID.
QString derivedId(const core::Json& source) {
    // Sixteen bytes give the 32 hex digits of a UUID. The same source gives the same digest, so a
    // later try arrives at the same id.
    QByteArray digest =
        QCryptographicHash::hash(core::writeJson(source), QCryptographicHash::Sha256).left(16);
    // Keeps the low half of the byte and sets the high half to 8: 0x3C becomes 0x8C. In the next
    // line two bits are replaced, so 0xF7 becomes 0xB7.
    digest[6] = static_cast<char>((digest[6] & 0x0F) | 0x80);  // version 8: custom
    digest[8] = static_cast<char>((digest[8] & 0x3F) | 0x80);  // the RFC 4122 variant
    const QString hex = QString::fromLatin1(digest.toHex());
    // Cuts the digits into groups of 8, 4, 4, 4 and 12.
    return hex.left(8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) +
           QLatin1Char('-') + hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20);
}

// The defaults suit the outcomes that import no session; migrated passes its own values.
RnMigrationReport reportOf(RnMigrationOutcome outcome, bool session = false, int queued = 0) {
    RnMigrationReport report;
    report.outcome = outcome;
    report.session = session;
    report.queued = queued;
    return report;
}

// The first value has three states: true when the session was imported, false when there was none
// to take, and none when the secure store failed and another try is needed.
std::pair<std::optional<bool>, int> sessionResult(std::optional<bool> session, int queued) {
    return std::pair<std::optional<bool>, int>(session, queued);
}

}  // namespace

QString toString(RnMigrationOutcome outcome) {
    // There is no default branch, so a compiler can warn when a new outcome is not handled.
    switch (outcome) {
        case RnMigrationOutcome::alreadyDone:
            return QStringLiteral("alreadyDone");
        case RnMigrationOutcome::retryLater:
            return QStringLiteral("retryLater");
        case RnMigrationOutcome::nothingFound:
            return QStringLiteral("nothingFound");
        case RnMigrationOutcome::migrated:
            break;
    }
    return QStringLiteral("migrated");
}

QString RnMigrationReport::toString() const {
    // The qualified name is needed because a plain toString inside the member function would find
    // the member itself.
    return QStringLiteral("RnMigrationReport(") + migration::toString(outcome) +
           QStringLiteral(", session: ") + (session ? QStringLiteral("true") : QStringLiteral("false")) +
           QStringLiteral(", queued: ") + QString::number(queued) + QLatin1Char(')');
}

// The same list serves the read, the removal from the old store and forgetPartialSession(). A key
// added here is also deleted by the last two.
QStringList rnSecureKeys() {
    return {kAccessTokenKey, kRefreshTokenKey, kAdminAccessTokenKey, kAdminRefreshTokenKey};
}

QStringList rnStorageKeys() {
    return {kCachedUserKey, kRqCacheKey,      kLocaleKey,   kThemeKey,     kNotificationsKey, kPushTokenKey,
            kOldPadTopKey,  kOldPadBottomKey, kOldBgKeyKey, kOldSyncedKey, kOldBgKey};
}

// ---- the run ----

QCoro::Task<RnMigrationReport> RnMigration::run() {
    std::optional<RnMigrationReport> report;
    try {
        auto trying = tryOnce();
        report = co_await std::move(trying);
    } catch (...) {
        // Counted below as a failed try.
    }
    // The report is missing only if tryOnce() threw. The follow-up stands outside the handler
    // because C++ does not allow co_await inside a catch block.
    if (report) {
        co_return *report;
    }
    auto later = tryAgainLater();
    co_return co_await std::move(later);
}

int RnMigration::attempts() const {
    return static_cast<int>(deps_.prefs.getInt(kMigrationAttemptsKey).value_or(0));
}

QCoro::Task<RnMigrationReport> RnMigration::tryAgainLater() {
    try {
        const int tried = attempts();
        // With a limit of 3, the first two failures store 1 and 2. The third finds 2, and since 3
        // < 3 is false it finishes for good.
        if (tried + 1 < kMaxAttempts) {
            auto counting = deps_.prefs.setInt(kMigrationAttemptsKey, tried + 1);
            co_await std::move(counting);
        } else {
            auto finishing = finish();
            co_await std::move(finishing);
        }
    } catch (...) {
        // The count stays in memory for this run; nothing else to do.
    }
    co_return reportOf(RnMigrationOutcome::retryLater);
}

QCoro::Task<> RnMigration::finish() {
    // The marker comes before the removal of the counter. If the removal fails, the marker already
    // ends later tries; in the other order, a failure in between would start the count anew. The
    // presence of the marker counts, not its value.
    auto marking = deps_.prefs.setInt(kMigratedKey, 1);
    co_await std::move(marking);
    auto forgetting = deps_.prefs.remove(kMigrationAttemptsKey);
    co_await std::move(forgetting);
}

QCoro::Task<std::optional<LegacySnapshot>> RnMigration::readSnapshot() {
    // Each try has its own slot, so a slow read left over from a timeout cannot write into a newer
    // one.
    auto slot = std::make_shared<std::optional<LegacySnapshot>>();
    try {
        auto waiting = core::withTimeout(readInto(deps_.storage, slot), deps_.timers, deps_.readLimitMs);
        const bool inTime = co_await std::move(waiting);
        // After a timeout the slot is not looked at, even if the read fills it a moment later.
        if (!inTime) {
            co_return std::nullopt;
        }
    } catch (...) {
        co_return std::nullopt;
    }
    // The slot is filled here: readInto() sets it as its last step, and an exception would have
    // left through the handler above.
    co_return std::optional<LegacySnapshot>(*slot);
}

QCoro::Task<RnMigrationReport> RnMigration::tryOnce() {
    if (deps_.prefs.containsKey(kMigratedKey)) {
        co_return reportOf(RnMigrationOutcome::alreadyDone);
    }
    auto reading = readSnapshot();
    std::optional<LegacySnapshot> snapshot = co_await std::move(reading);
    // Before the last try an incomplete snapshot is not imported at all. Importing and then
    // marking it done would lose the parts that could not be read this time.
    if (!snapshot || !snapshot->complete) {
        // Counted here rather than through tryAgainLater(), because the last try has to go on with
        // the import instead of finishing.
        const int tried = attempts();
        if (tried + 1 < kMaxAttempts) {
            auto counting = deps_.prefs.setInt(kMigrationAttemptsKey, tried + 1);
            co_await std::move(counting);
            co_return reportOf(RnMigrationOutcome::retryLater);
        }
        // The last try imports what it could read.
        if (!snapshot) {
            // An empty snapshot takes the nothing-found way out below, which also sets the marker.
            snapshot = LegacySnapshot{};
        }
    }
    if (snapshot->isEmpty()) {
        auto finishing = finish();
        co_await std::move(finishing);
        co_return reportOf(RnMigrationOutcome::nothingFound);
    }
    // Settings and letterhead do not depend on the session, so they are carried over even when no
    // session can be. If the session fails, a later try passes here again and leaves the settings
    // already copied alone.
    auto settings = importDeviceSettings(snapshot->storage);
    co_await std::move(settings);
    auto letterhead = importLetterhead(snapshot->storage, snapshot->letterhead);
    co_await std::move(letterhead);
    auto importing = importSession(*snapshot);
    const std::pair<std::optional<bool>, int> imported = co_await std::move(importing);
    // The secure store failed. The old tokens have not been removed yet, so the next try can still
    // read them.
    if (!imported.first) {
        auto later = tryAgainLater();
        co_return co_await std::move(later);
    }
    // The old tokens go only once importSession() has come to a result. If the removal throws,
    // run() counts a failed try; the next one finds the session already in place, skips it and
    // removes again.
    auto forgetting = deps_.storage->forgetSecure(rnSecureKeys());
    co_await std::move(forgetting);
    auto finishing = finish();
    co_await std::move(finishing);
    co_return reportOf(RnMigrationOutcome::migrated, *imported.first, imported.second);
}

QCoro::Task<bool> RnMigration::copy(QString key, std::optional<QString> value, bool passes) {
    // A value this app already holds wins over the earlier one. The result is true only after a
    // real write, which the push token step relies on.
    if (!value || !passes || deps_.prefs.containsKey(key)) {
        co_return false;
    }
    auto writing = deps_.prefs.setString(key, *value);
    co_await std::move(writing);
    co_return true;
}

QCoro::Task<> RnMigration::importDeviceSettings(QMap<QString, QString> values) {
    const auto locale = valueOf(values, kLocaleKey);
    // The test for presence comes first so that an absent value is not dereferenced; copy() then
    // receives false.
    auto localeCopy = copy(kLocaleKey, locale, locale && isLanguageTag(*locale));
    co_await std::move(localeCopy);
    const auto theme = valueOf(values, kThemeKey);
    auto themeCopy = copy(kThemeKey, theme, theme && isThemeName(*theme));
    co_await std::move(themeCopy);
    const auto notifications = valueOf(values, kNotificationsKey);
    auto notificationsCopy =
        copy(kNotificationsKey, notifications, notifications && isNotificationFlag(*notifications));
    co_await std::move(notificationsCopy);
    const auto pushToken = valueOf(values, kPushTokenKey);
    auto pushCopy = copy(kPushTokenKey, pushToken, nonEmpty(pushToken));
    const bool copied = co_await std::move(pushCopy);
    // The flag goes with a token copied just now. A token this app already had, or a flag already
    // set, changes nothing.
    if (copied && !deps_.prefs.containsKey(kPushAskedKey)) {
        auto asked = deps_.prefs.setBool(kPushAskedKey, true);
        co_await std::move(asked);
    }
}

QCoro::Task<> RnMigration::importLetterhead(QMap<QString, QString> values,
                                            std::optional<QString> letterhead) {
    const QString synced = QString::fromLatin1(statement::kSyncedKey);
    // With the flag present this app's letterhead settings are taken as settled, and neither image
    // nor margins are touched.
    if (deps_.prefs.containsKey(synced)) {
        co_return;
    }
    const std::optional<QString> chosen = chosenLetterhead(letterhead, valueOf(values, kOldBgKey));
    if (chosen) {
        auto reading = deps_.letterheads.read();
        const std::optional<QString> current = co_await std::move(reading);
        // Spares a second write of the same image when an earlier try got this far.
        if (current != chosen) {
            auto writing = deps_.letterheads.write(*chosen);
            co_await std::move(writing);
        }
    }
    const QString padTop = QString::fromLatin1(statement::kPadTopKey);
    const QString padBottom = QString::fromLatin1(statement::kPadBottomKey);
    const std::optional<qint64> top = padNumber(valueOf(values, kOldPadTopKey));
    // Each margin is judged by itself, so an unusable top margin does not hold back the bottom
    // one.
    if (top && !deps_.prefs.containsKey(padTop)) {
        auto writing = deps_.prefs.setInt(padTop, *top);
        co_await std::move(writing);
    }
    const std::optional<qint64> bottom = padNumber(valueOf(values, kOldPadBottomKey));
    if (bottom && !deps_.prefs.containsKey(padBottom)) {
        auto writing = deps_.prefs.setInt(padBottom, *bottom);
        co_await std::move(writing);
    }
    const std::optional<QString> bgKey = valueOf(values, kOldBgKeyKey);
    // The background key is carried over only together with an image; alone it would describe a
    // letterhead that was not imported.
    if (chosen && nonEmpty(bgKey)) {
        auto writing = deps_.prefs.setString(QString::fromLatin1(statement::kBgKeyKey), *bgKey);
        co_await std::move(writing);
    }
    // Only the presence of the old entry counts, whatever it holds. The flag is written last
    // because it closes this step: set earlier, a failure after it would leave the rest out for
    // good.
    if (values.contains(kOldSyncedKey)) {
        auto writing = deps_.prefs.setBool(synced, true);
        co_await std::move(writing);
    }
}

// Half a pair does not count as a session, so importSession() may write over it.
QCoro::Task<bool> RnMigration::hasOwnSession() {
    auto access = deps_.secureStore.read(kAccessTokenKey);
    const std::optional<QString> a = co_await std::move(access);
    auto refresh = deps_.secureStore.read(kRefreshTokenKey);
    const std::optional<QString> r = co_await std::move(refresh);
    co_return nonEmpty(a) && nonEmpty(r);
}

QCoro::Task<std::pair<std::optional<bool>, int>> RnMigration::importSession(LegacySnapshot snapshot) {
    const std::optional<QString> access = valueOf(snapshot.secure, kAccessTokenKey);
    const std::optional<QString> refresh = valueOf(snapshot.secure, kRefreshTokenKey);
    const std::optional<QString> userText = valueOf(snapshot.storage, kCachedUserKey);
    const std::optional<api::AuthUser> user = userOf(userText);
    // User, access token and refresh token belong together. If one is missing the result is false
    // and not none: trying again would not help, and the run can finish.
    if (!user || !nonEmpty(access) || !nonEmpty(refresh)) {
        co_return sessionResult(false, 0);
    }
    auto own = hasOwnSession();
    // Someone has already signed in here, so neither the old tokens nor the old queue are taken
    // over.
    if (co_await std::move(own)) {
        co_return sessionResult(false, 0);
    }
    // One instant is passed for the whole list; it stands in for creations without a usable
    // submission time.
    const ImportedCreates creates =
        rnPausedCreates(valueOf(snapshot.storage, kRqCacheKey).value_or(QString()), deps_.clock.now());
    // Queue, cached user and setup mark go in before the tokens. Once the tokens are there,
    // hasOwnSession() makes later tries skip this part, so whatever came after them could be lost.
    // After a failed token write the same creations are handed over again, with the same ids.
    if (!creates.empty()) {
        auto queueing = deps_.importQueue(user->id(), creates);
        co_await std::move(queueing);
    }
    // Stores the text as it was read rather than a rewritten record, so fields that AuthUser does
    // not know are kept.
    auto caching = deps_.prefs.setString(kCachedUserKey, *userText);
    co_await std::move(caching);
    const QStringList done = deps_.prefs.getStringList(kSetupDoneKey).value_or(QStringList());
    auto marking = deps_.prefs.setStringList(kSetupDoneKey, withId(done, user->id()));
    co_await std::move(marking);

    // Declared outside the try so that the removal below can be awaited after the handler has
    // ended.
    bool written = false;
    try {
        const std::optional<QString> adminAccess = valueOf(snapshot.secure, kAdminAccessTokenKey);
        const std::optional<QString> adminRefresh = valueOf(snapshot.secure, kAdminRefreshTokenKey);
        // The admin pair is taken only when complete and when its access token differs from the
        // ordinary one. It is written first, so that the ordinary pair, which decides whether a
        // session exists, comes last.
        if (nonEmpty(adminAccess) && nonEmpty(adminRefresh) && *adminAccess != *access) {
            auto a = deps_.secureStore.write(kAdminAccessTokenKey, *adminAccess);
            co_await std::move(a);
            auto r = deps_.secureStore.write(kAdminRefreshTokenKey, *adminRefresh);
            co_await std::move(r);
        }
        auto a = deps_.secureStore.write(kAccessTokenKey, *access);
        co_await std::move(a);
        auto r = deps_.secureStore.write(kRefreshTokenKey, *refresh);
        co_await std::move(r);
        // Reads both tokens back, which catches a store that accepts a write without keeping it.
        // An absent value compares unequal and counts as not written.
        auto readA = deps_.secureStore.read(kAccessTokenKey);
        const std::optional<QString> backA = co_await std::move(readA);
        auto readR = deps_.secureStore.read(kRefreshTokenKey);
        const std::optional<QString> backR = co_await std::move(readR);
        written = backA == access && backR == refresh;
    } catch (...) {
        written = false;
    }
    if (written) {
        co_return sessionResult(true, static_cast<int>(creates.size()));
    }
    // A full pair left behind would look like this app's own session at the next try, and the
    // import would be skipped.
    auto forgetting = forgetPartialSession();
    co_await std::move(forgetting);
    co_return sessionResult(std::nullopt, 0);
}

QCoro::Task<> RnMigration::forgetPartialSession() {
    // All four keys are tried, since a failed removal is ignored and does not keep the next key
    // from its turn.
    for (const QString& key : rnSecureKeys()) {
        auto removing = core::ignoringFailure(deps_.secureStore.remove(key), "the next start tries again");
        co_await std::move(removing);
    }
}

// ---- the earlier query client's paused creations ----

ImportedCreates rnPausedCreates(const QString& text, const QDateTime& now) {
    // Walks from clientState to its mutations list. Damage on the way there gives an empty result,
    // while a damaged entry in the list is skipped alone. The entries keep the order they had in
    // the cache.
    ImportedCreates creates;
    if (text.isEmpty()) {
        return creates;
    }
    const std::optional<core::Json> root = core::parseJson(text.toUtf8());
    if (!root || !root->is_object()) {
        return creates;
    }
    const auto clientState = root->find("clientState");
    if (clientState == root->end() || !clientState->is_object()) {
        return creates;
    }
    const auto mutations = clientState->find("mutations");
    if (mutations == clientState->end() || !mutations->is_array()) {
        return creates;
    }
    for (const core::Json& mutation : *mutations) {
        if (!mutation.is_object()) {
            continue;
        }
        const auto state = mutation.find("state");
        if (state == mutation.end() || !state->is_object()) {
            continue;
        }
        // Takes only creations that were still waiting; a missing or non-boolean flag counts as
        // not paused.
        const auto paused = state->find("isPaused");
        if (paused == state->end() || !paused->is_boolean() || !paused->get<bool>()) {
            continue;
        }
        const auto key = mutation.find("mutationKey");
        // The first part of the key names the operation and later parts are not looked at. The
        // checks run from left to right, so [0] is reached only on a list that has an element.
        if (key == mutation.end() || !key->is_array() || key->empty() || !(*key)[0].is_string()) {
            continue;
        }
        const std::optional<data::OutboxOp> op =
            data::outboxOpFromWire(core::toQString((*key)[0].get<std::string>()));
        const auto variables = state->find("variables");
        if (!op || variables == state->end() || !variables->is_object()) {
            continue;
        }
        // The whole entry goes along as well, because addFriend may need it to derive an id.
        std::optional<data::OutboxRequest> request = rnOutboxRequest(*op, *variables, mutation);
        if (!request) {
            continue;
        }
        // Stays at the passed instant when the submission time is absent, not a number, zero,
        // negative or too large. Otherwise the fraction is cut off: 1500.7 means 1500 ms after the
        // epoch.
        QDateTime createdAt = now;
        const auto submitted = state->find("submittedAt");
        if (submitted != state->end() && submitted->is_number()) {
            const double ms = submitted->get<double>();
            // Past the largest instant a date holds reads as no instant at all.
            if (ms > 0 && ms < 8.64e15) {
                createdAt = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC);
            }
        }
        creates.emplace_back(std::move(*request), createdAt);
    }
    return creates;
}

std::optional<data::OutboxRequest> rnOutboxRequest(data::OutboxOp op, const core::Json& variables,
                                                   const core::Json& mutation) {
    using data::OutboxOp;
    // Read once for all operations, but not required here, because addFriend can do without it.
    const std::optional<QString> id = textOf(variables, "id");
    data::OutboxParams params;
    switch (op) {
        case OutboxOp::createExpense:
            if (!id) {
                return std::nullopt;
            }
            // Group and friend are both optional for an expense; whichever is present is added,
            // group first.
            if (const auto group = textOf(variables, "groupId")) {
                params.append({QStringLiteral("groupId"), *group});
            }
            if (const auto friendId = textOf(variables, "friendId")) {
                params.append({QStringLiteral("friendId"), *friendId});
            }
            break;
        case OutboxOp::createSettlement: {
            const auto from = textOf(variables, "fromUserId");
            const auto to = textOf(variables, "toUserId");
            // A settlement without both sides cannot be sent and is dropped; its group may be
            // absent.
            if (!id || !from || !to) {
                return std::nullopt;
            }
            if (const auto group = textOf(variables, "groupId")) {
                params.append({QStringLiteral("groupId"), *group});
            }
            params.append({QStringLiteral("fromUserId"), *from});
            params.append({QStringLiteral("toUserId"), *to});
            break;
        }
        case OutboxOp::addWalletTx: {
            const auto wallet = textOf(variables, "walletId");
            if (!id || !wallet) {
                return std::nullopt;
            }
            params.append({QStringLiteral("walletId"), *wallet});
            break;
        }
        case OutboxOp::createWallet:
        case OutboxOp::createGroup:
        case OutboxOp::createReceipt:
            // These three need nothing but their id and leave the parameter list empty.
            if (!id) {
                return std::nullopt;
            }
            break;
        case OutboxOp::addFriend: {
            // Without a placeholder id, one is derived from the whole entry when there is one. Two
            // queued friends with equal variables but different submission times then still get
            // different ids. This case returns by itself because the common ending needs an id.
            const QString friendId = textOf(variables, "placeholderUserId")
                                         .value_or(derivedId(mutation.is_null() ? variables : mutation));
            return data::OutboxRequest::restore(op, friendId, variables, {});
        }
        case OutboxOp::addComment: {
            const auto entityName = textOf(variables, "entity");
            const auto entityId = textOf(variables, "entityId");
            const auto body = variables.find("body");
            // The body is checked directly and not through textOf(), so an empty comment text
            // passes here while an empty id or entity does not.
            if (!id || !entityName || !entityId || body == variables.end() || !body->is_string()) {
                return std::nullopt;
            }
            const std::optional<api::CommentEntity> entity = data::commentEntityFromKeyName(*entityName);
            if (!entity) {
                return std::nullopt;
            }
            return data::OutboxRequest::addComment(core::toQString(body->get<std::string>()), *entity,
                                                   *entityId, *id);
        }
    }
    // The cases that get here have all returned early on a missing id, so the dereference holds. A
    // new case that breaks out of the switch must check it too.
    return data::OutboxRequest::restore(op, *id, variables, std::move(params));
}

}  // namespace tobrix::migration
