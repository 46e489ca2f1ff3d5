/*
 * Keeps the margins and the letterhead of statement PDFs in step between memory, the device and
 * the service. load() brings in what the device holds, the setters carry a user's change to the
 * service and the device, and syncFromServer lets the service's values win after a sign-in.
 * current_ is what watchers see, and publish() tells them of changes. Work that waits takes a
 * token from guard_ first and checks it afterwards; clear() advances the guard at sign-out, so
 * older work stops before it touches the next user's state.
 */
#include "features/statement/public/pdf_settings_repository.h"

#include <exception>

#include "api/src/tobrix_api.h"
#include "data/src/providers.h"
#include "features/statement/public/letterhead_store.h"
#include "platform/preferences/preferences_store.h"

namespace tobrix::statement {

using Token = core::LifetimeGuard::Token;

// --- service calls -----------------------------------------------------------------------

QCoro::Task<> TobrixPdfSettingsApi::updateMargins(int padTop, int padBottom) {
    return api_->updatePdfSettings(api::PdfSettingsUpdate({.padTop = padTop, .padBottom = padBottom}));
}

QCoro::Task<std::optional<QString>> TobrixPdfSettingsApi::background() {
    auto fetching = api_->pdfBackground();
    const api::PdfBackground answer = co_await std::move(fetching);
    // Builds a value of its own, because answer is gone once the coroutine ends.
    co_return std::optional<QString>(answer.background());
}

QCoro::Task<QString> TobrixPdfSettingsApi::setBackground(QString dataUri) {
    auto storing = api_->setPdfBackground(dataUri);
    const api::SavedPdfBackground answer = co_await std::move(storing);
    co_return QString(answer.key());
}

QCoro::Task<> TobrixPdfSettingsApi::removeBackground() {
    return api_->removePdfBackground();
}

// --- repository --------------------------------------------------------------------------

namespace {

const QString kPadTop = QString::fromLatin1(kPadTopKey);
const QString kPadBottom = QString::fromLatin1(kPadBottomKey);
const QString kBgKey = QString::fromLatin1(kBgKeyKey);
const QString kSynced = QString::fromLatin1(kSyncedKey);

PdfSettings withPads(const PdfSettings& settings, int top, int bottom) {
    return settings.copyWith({.padTop = top, .padBottom = bottom});
}

PdfSettings withBackground(const PdfSettings& settings, const LetterheadImage& image) {
    return settings.copyWith({.background = image});
}

PdfSettings withoutBackground(const PdfSettings& settings) {
    return settings.copyWith({.clearBackground = true});
}

// The task's failure, none when it succeeded (a task cannot carry an exception_ptr as its value).
struct Failure {
    std::exception_ptr error;
};

// Turns an exception into a value, so that clear() can wait for several tasks and look at all the
// outcomes before it throws.
QCoro::Task<Failure> failureOf(QCoro::Task<> task) {
    Failure failure;
    try {
        co_await std::move(task);
    } catch (...) {
        failure.error = std::current_exception();
    }
    co_return failure;
}

}  // namespace

PdfSettingsRepository::PdfSettingsRepository(std::shared_ptr<PdfSettingsApi> api,
                                             std::shared_ptr<LetterheadFileStore> store,
                                             std::shared_ptr<platform::PreferencesStore> prefs)
    : api_(std::move(api)), store_(std::move(store)), prefs_(std::move(prefs)) {}

PdfSettingsRepository::~PdfSettingsRepository() = default;

// Listeners hear nothing when the settings are equal. current_ is replaced before they are told,
// so one that asks the repository sees the new value.
void PdfSettingsRepository::publish(PdfSettings next) {
    if (next == current_) {
        return;
    }
    current_ = std::move(next);
    listeners_.notify(current_);
}

int PdfSettingsRepository::storedPad(const char* key) const {
    // A whole number reads as a decimal too; the import of the earlier app may have stored either.
    const std::optional<double> stored = prefs_->getDouble(QString::fromLatin1(key));
    // Stored values pass the same clamp as new input, so one outside the limits does not reach the
    // settings.
    return clampPdfPad(stored.value_or(kDefaultPdfPad));
}

QCoro::Task<> PdfSettingsRepository::writePads(int top, int bottom) {
    // Both values are in memory as soon as the calls start, top first; then both become durable.
    auto topWrite = prefs_->setInt(kPadTop, top);
    auto bottomWrite = prefs_->setInt(kPadBottom, bottom);
    co_await std::move(topWrite);
    co_await std::move(bottomWrite);
}

// The first call starts read(), and later or simultaneous calls wait for that same run. clear()
// puts a finished task in its place, so the device is not read again after a sign-out.
QCoro::Task<> PdfSettingsRepository::load() {
    if (!loading_.isValid()) {
        loading_ = core::SharedTask<void>(read());
    }
    return core::awaited(loading_);
}

QCoro::Task<> PdfSettingsRepository::read() {
    const Token token = guard_.token();
    std::optional<QString> text;
    try {
        auto reading = store_->read();
        text = co_await std::move(reading);
    } catch (...) {
        // An unreadable letterhead counts as none.
    }
    // clear() has published the defaults in the meantime, and the values read for the earlier user
    // must not replace them.
    if (!token.isCurrent()) {
        co_return;
    }
    PdfSettings next;
    next.background = LetterheadImage::fromDataUri(text);
    next.padTop = storedPad(kPadTopKey);
    next.padBottom = storedPad(kPadBottomKey);
    // Set before the listeners are told, so that one asking loaded() gets true.
    loaded_ = true;
    current_ = std::move(next);
    // Also when nothing changed: watchers learn that the settings are loaded.
    listeners_.notify(current_);
}

// Shows the new margins at once, then waits for both the service and the device. While one pair is
// being sent, only the latest of the following ones is kept: with A on its way, B and then C, the
// service gets A and C. Callers that share a running loop also share its outcome.
QCoro::Task<> PdfSettingsRepository::setPadding(double topMm, double bottomMm) {
    const int top = clampPdfPad(topMm);
    const int bottom = clampPdfPad(bottomMm);
    // Remembers the margins from before the first change as the pair to return to if the service
    // refuses. It has to be taken before publish() overwrites current_.
    if (!confirmed_) {
        confirmed_ = Pair(current_.padTop, current_.padBottom);
    }
    publish(withPads(current_, top, bottom));
    pending_ = Pair(top, bottom);
    // pending_ must be filled before this point, because sendLoop ends as soon as it finds nothing
    // to send. A loop that is still running picks the new pair up by itself, so two loops do not
    // send at the same time.
    if (!sending_.isValid() || sending_.isDone()) {
        sending_ = core::SharedTask<void>(sendLoop());
    }
    // A copy is awaited because clear() or a later call can replace sending_ while this one waits.
    const core::SharedTask<void> loop = sending_;
    auto writing = writePads(top, bottom);
    std::exception_ptr failure;
    try {
        co_await loop;
    } catch (...) {
        // The failure is held back until the device write has finished as well, and is thrown only
        // then.
        failure = std::current_exception();
    }
    co_await std::move(writing);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Sends pairs until none is waiting. A failure ends the loop and reaches every setPadding call
// waiting on it; the next change then starts a new loop.
QCoro::Task<> PdfSettingsRepository::sendLoop() {
    const Token token = guard_.token();
    while (pending_) {
        const Pair pair = *pending_;
        // Emptied before the call goes out, so a pair that arrives during the wait is recognised
        // as new and sent in the next round.
        pending_.reset();
        std::exception_ptr failure;
        try {
            auto sending = api_->updateMargins(pair.first, pair.second);
            co_await std::move(sending);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!token.isCurrent()) {
            // Signed out meanwhile: the margins belong to nobody now.
            if (failure) {
                std::rethrow_exception(failure);
            }
            co_return;
        }
        if (!failure) {
            // This is now the pair to fall back to if a later one fails.
            confirmed_ = pair;
            continue;
        }
        // A pair queued meanwhile is dropped too; the device returns to what the service has.
        pending_.reset();
        if (confirmed_) {
            const Pair back = *confirmed_;
            auto writing = writePads(back.first, back.second);
            // The write is started first, so the preferences already hold the old margins in
            // memory when the listeners are told.
            publish(withPads(current_, back.first, back.second));
            co_await core::ignoringFailure(std::move(writing),
                                           "the margins are shown; the next change stores them");
        }
        std::rethrow_exception(failure);
    }
}

// Writes the file first and its key second. A key on the device tells syncFromServer that the
// matching letterhead is already here, so it must not be stored for a file that was not written.
QCoro::Task<PdfSettingsRepository::Kept> PdfSettingsRepository::keepLetterhead(QString dataUri, QString key,
                                                                               Token token) {
    try {
        auto writing = store_->write(dataUri);
        co_await std::move(writing);
    } catch (...) {
        co_return Kept::notStored;
    }
    if (!token.isCurrent()) {
        // Signed out while the file was written: it is not this device's letterhead any more.
        auto removing = store_->remove();
        co_await std::move(removing);
        co_return Kept::cancelled;
    }
    co_await core::ignoringFailure(prefs_->setString(kBgKey, key),
                                   "the key is in memory; the next sync fixes it");
    co_return Kept::stored;
}

// The order is check, upload, forget the old key, store, show. If the upload fails, the exception
// leaves from there and the device keeps its earlier letterhead.
QCoro::Task<> PdfSettingsRepository::setBackground(QString dataUri) {
    const std::optional<LetterheadImage> image = LetterheadImage::fromDataUri(dataUri);
    if (!image) {
        throw DataUriFormatError();
    }
    const Token token = guard_.token();
    auto storing = api_->setBackground(dataUri);
    const QString key = co_await std::move(storing);
    if (!token.isCurrent()) {
        co_return;
    }
    // The old key goes before the file is replaced. If the write then fails or is cut off, no key
    // vouches for the file and the next sync downloads the letterhead again.
    co_await core::ignoringFailure(prefs_->remove(kBgKey), "removed in memory");
    auto keeping = keepLetterhead(dataUri, key, token);
    const Kept kept = co_await std::move(keeping);
    if (kept == Kept::cancelled || !token.isCurrent()) {
        co_return;
    }
    // Shown also when the device copy failed; without its key the next sync fetches it again.
    publish(withBackground(current_, *image));
}

// The service comes first: if it fails, the exception leaves here and the letterhead stays on the
// device and on the screen.
QCoro::Task<> PdfSettingsRepository::removeBackground() {
    const Token token = guard_.token();
    auto removing = api_->removeBackground();
    co_await std::move(removing);
    if (!token.isCurrent()) {
        co_return;
    }
    auto forgetting = forgetBackground();
    co_await std::move(forgetting);
}

// A failure to remove the file leaves before the key and the shown letterhead are touched, so the
// next sync still finds something to clear up. A failure on the key is ignored.
QCoro::Task<> PdfSettingsRepository::forgetBackground() {
    auto removingFile = store_->remove();
    co_await std::move(removingFile);
    co_await core::ignoringFailure(prefs_->remove(kBgKey), "removed in memory");
    publish(withoutBackground(current_));
}

QCoro::Task<> PdfSettingsRepository::clear() {
    // Work still running for the signed-out user stops touching the device from here on.
    guard_.advance();
    // A loop still running for the old user finds nothing more to send, and with sending_ empty
    // the next setPadding starts its own loop instead of joining that one.
    pending_.reset();
    confirmed_.reset();
    sending_ = core::SharedTask<void>();
    // After a sign-out the settings count as loaded with their defaults. load() therefore returns
    // at once and does not pick up a file that is just being removed.
    loaded_ = true;
    loading_ = core::SharedTask<void>(core::ready());
    // The file goes before the keys: a leftover letterhead with no "pdf.synced" would be uploaded
    // to whoever signs in next.
    auto removingFile = store_->remove();
    // If this throws, the keys have not been touched yet, so kSynced stays in place for as long as
    // the file does.
    co_await std::move(removingFile);
    // All four removals are started before the first is awaited, so a failure of one does not keep
    // the others from running.
    auto top = prefs_->remove(kPadTop);
    auto bottom = prefs_->remove(kPadBottom);
    auto key = prefs_->remove(kBgKey);
    auto synced = prefs_->remove(kSynced);
    publish(PdfSettings::defaults());
    // Each removal is in memory already; the first that did not become durable is reported.
    std::exception_ptr failure = (co_await failureOf(std::move(top))).error;
    const Failure bottomFailure = co_await failureOf(std::move(bottom));
    failure = failure ? failure : bottomFailure.error;
    const Failure keyFailure = co_await failureOf(std::move(key));
    failure = failure ? failure : keyFailure.error;
    const Failure syncedFailure = co_await failureOf(std::move(synced));
    failure = failure ? failure : syncedFailure.error;
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Offers what the device holds to an account that lacks it. key, top and bottom are the service's
// values on entry and are updated to what it has afterwards; they live in syncFromServer, which
// waits for this task. The result is false when the user signed out meanwhile, and a failed call
// is thrown.
QCoro::Task<bool> PdfSettingsRepository::reconcile(Token token, std::optional<QString>& key, int& top,
                                                   int& bottom) {
    auto reading = store_->read();
    const std::optional<QString> text = co_await std::move(reading);
    if (!token.isCurrent()) {
        co_return false;
    }
    // A letterhead kept on this device goes to the first account that signs in here without one,
    // also one the import brought from the earlier app.
    if (!key && LetterheadImage::fromDataUri(text)) {
        auto uploading = api_->setBackground(*text);
        const QString uploaded = co_await std::move(uploading);
        if (!token.isCurrent()) {
            co_return false;
        }
        key = uploaded;
        // With the same key on both sides and the letterhead loaded, syncFromServer does not
        // download what was uploaded a moment ago.
        auto remembering = prefs_->setString(kBgKey, uploaded);
        co_await std::move(remembering);
    }
    const bool local = prefs_->containsKey(kPadTop) || prefs_->containsKey(kPadBottom);
    const int localTop = storedPad(kPadTopKey);
    const int localBottom = storedPad(kPadBottomKey);
    // Both margins at the default count as no choice made at the service. Only then are the
    // device's margins sent, and only if at least one of them differs from the default. A single
    // changed margin at the service is enough for its pair to win.
    if (top == kDefaultPdfPad && bottom == kDefaultPdfPad && local &&
        !(localTop == kDefaultPdfPad && localBottom == kDefaultPdfPad)) {
        auto sending = api_->updateMargins(localTop, localBottom);
        co_await std::move(sending);
        if (!token.isCurrent()) {
            co_return false;
        }
        top = localTop;
        bottom = localBottom;
    }
    // Marked last, so a failure in any step above leaves the mark unset and the next sync goes
    // through it again.
    auto marking = prefs_->setBool(kSynced, true);
    co_await std::move(marking);
    co_return true;
}

// Downloads the letterhead that belongs to key. A failed download throws before anything on the
// device has changed.
QCoro::Task<> PdfSettingsRepository::adoptBackground(QString key, Token token) {
    auto fetching = api_->background();
    const std::optional<QString> text = co_await std::move(fetching);
    if (!token.isCurrent()) {
        co_return;
    }
    const std::optional<LetterheadImage> image = LetterheadImage::fromDataUri(text);
    // The service has a key but no picture that can be used, so the device drops its letterhead
    // too.
    if (!image) {
        auto forgetting = forgetBackground();
        co_await std::move(forgetting);
        co_return;
    }
    auto keeping = keepLetterhead(*text, key, token);
    const Kept kept = co_await std::move(keeping);
    // Shown only once it is stored, unlike in setBackground. When storing fails the key is not
    // updated, so the next sync tries again.
    if (kept == Kept::stored && token.isCurrent()) {
        publish(withBackground(current_, *image));
    }
}

// Waits for load() first, because the steps below compare the account with what the device holds.
// After that come the one-time reconciliation, the margins and finally the letterhead, with the
// token checked after each wait.
QCoro::Task<> PdfSettingsRepository::syncFromServer(api::AuthUser user) {
    const Token token = guard_.token();
    auto loading = load();
    co_await std::move(loading);
    if (!token.isCurrent()) {
        co_return;
    }
    std::optional<QString> key = user.pdfBgKey();
    int top = clampPdfPad(static_cast<double>(user.pdfPadTop()));
    int bottom = clampPdfPad(static_cast<double>(user.pdfPadBottom()));

    // A mark that was never written counts as not synced, just like false.
    if (prefs_->getBool(kSynced) != true) {
        // Once per device and sign-in; a failure leaves everything as it was, to be tried again
        // at the next sync.
        bool reconciled = false;
        try {
            auto reconciling = reconcile(token, key, top, bottom);
            reconciled = co_await std::move(reconciling);
        } catch (...) {
        }
        if (!reconciled || !token.isCurrent()) {
            co_return;
        }
    }

    // From here on the service's margins win.
    confirmed_ = Pair(top, bottom);
    auto writing = writePads(top, bottom);
    publish(withPads(current_, top, bottom));
    co_await core::ignoringFailure(std::move(writing), "the margins are in memory");
    // The margins may have been written for a user who has left by now; the letterhead must not
    // follow them.
    if (!token.isCurrent()) {
        co_return;
    }

    if (key) {
        // An equal key together with a loaded letterhead means that the device is up to date, and
        // nothing is downloaded. An equal key without a letterhead, as after a lost file, still
        // leads to a download.
        if (prefs_->getString(kBgKey) != key || !current_.background) {
            // A failed download leaves the device as it was.
            co_await core::ignoringFailure(adoptBackground(*key, token), "tried again at the next sync");
        }
    } else if (current_.background || prefs_->containsKey(kBgKey)) {
        // The account has no letterhead, so a picture or a lone key left on the device is removed.
        co_await core::ignoringFailure(forgetBackground(), "tried again at the next sync");
    }
}

// --- watchers and providers ---------------------------------------------------------------

PdfSettingsNotifier::PdfSettingsNotifier(std::shared_ptr<PdfSettingsRepository> repository)
    : repository_(std::move(repository)), settings_(repository_->current()) {
    // The subscription is made before the load is started, so the notification at its end cannot
    // be missed. Until then settings_ holds what the repository had at construction.
    subscription_ = repository_->changes(&context_, [this](const PdfSettings& next) { settings_.set(next); });
    if (!repository_->loaded()) {
        // A constructor cannot wait, so the load runs on its own and its result arrives through
        // the subscription.
        core::spawn(repository_->load(), QStringLiteral("statement settings load"));
    }
}

const platform::Provider<LetterheadFileStore> letterheadFileStoreProvider(
    QStringLiteral("letterheadFileStoreProvider"), [](platform::ProviderContainer&) {
        // The function is passed without being called; the store calls it each time it needs the
        // folder.
        return std::make_shared<DirectoryLetterheadStore>(&applicationDocumentsDirectory);
    });

const platform::Provider<PdfSettingsRepository> pdfSettingsRepositoryProvider(
    QStringLiteral("pdfSettingsRepositoryProvider"), [](platform::ProviderContainer& container) {
        return std::make_shared<PdfSettingsRepository>(
            std::make_shared<TobrixPdfSettingsApi>(container.read(data::apiProvider)),
            container.read(letterheadFileStoreProvider), container.read(platform::sharedPreferencesProvider));
    });

const platform::Provider<PdfSettingsNotifier> pdfSettingsProvider(
    QStringLiteral("pdfSettingsProvider"), [](platform::ProviderContainer& container) {
        return std::make_shared<PdfSettingsNotifier>(container.read(pdfSettingsRepositoryProvider));
    });

}  // namespace tobrix::statement
