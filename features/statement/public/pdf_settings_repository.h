#pragma once

// The one owner of the statement settings: the device copy (margins in the preferences store,
// the letterhead in the letterhead file) kept in line with the user's settings on the service.

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <utility>

#include "core/src/util/async.h"
#include "data/src/sync/session_hooks.h"
#include "features/statement/public/pdf_settings.h"
#include "platform/providers/provider.h"
#include "platform/providers/subscription.h"
#include "platform/providers/watched.h"

namespace tobrix::api {
class TobrixApi;
}
namespace tobrix::platform {
class PreferencesStore;
}

namespace tobrix::statement {

class LetterheadFileStore;

// Preference keys of the device copy.
inline constexpr const char* kPadTopKey = "pdf.padTop";
inline constexpr const char* kPadBottomKey = "pdf.padBottom";
inline constexpr const char* kBgKeyKey = "pdf.bgKey";    // the service's key of the file's letterhead
inline constexpr const char* kSyncedKey = "pdf.synced";  // set once the device was reconciled

// The service calls the repository makes.
class PdfSettingsApi {
  public:
    virtual ~PdfSettingsApi() = default;
    // PATCH "/settings/pdf".
    virtual QCoro::Task<> updateMargins(int padTop, int padBottom) = 0;
    // GET "/settings/pdf/background": the stored data URI, none when there is none.
    virtual QCoro::Task<std::optional<QString>> background() = 0;
    // PUT "/settings/pdf/background": the key the service stored it under.
    virtual QCoro::Task<QString> setBackground(QString dataUri) = 0;
    // DELETE "/settings/pdf/background".
    virtual QCoro::Task<> removeBackground() = 0;
};

// Over the API facade.
class TobrixPdfSettingsApi final : public PdfSettingsApi {
  public:
    explicit TobrixPdfSettingsApi(std::shared_ptr<api::TobrixApi> api) : api_(std::move(api)) {}
    QCoro::Task<> updateMargins(int padTop, int padBottom) override;
    QCoro::Task<std::optional<QString>> background() override;
    QCoro::Task<QString> setBackground(QString dataUri) override;
    QCoro::Task<> removeBackground() override;

  private:
    std::shared_ptr<api::TobrixApi> api_;
};

class PdfSettingsRepository {
  public:
    PdfSettingsRepository(std::shared_ptr<PdfSettingsApi> api, std::shared_ptr<LetterheadFileStore> store,
                          std::shared_ptr<platform::PreferencesStore> prefs);
    ~PdfSettingsRepository();
    PdfSettingsRepository(const PdfSettingsRepository&) = delete;
    PdfSettingsRepository& operator=(const PdfSettingsRepository&) = delete;

    const PdfSettings& current() const { return current_; }
    bool loaded() const { return loaded_; }

    // Every change of current(), and every load (also one that changed nothing).
    [[nodiscard]] platform::Subscription changes(QObject* context,
                                                 std::function<void(const PdfSettings&)> onChange) const {
        return listeners_.subscribe(context, std::move(onChange));
    }

    // Reads the device copy once; every call shares that read.
    QCoro::Task<> load();
    // Shows and stores the margins at once and sends them; one PATCH at a time, the newest pair
    // last. When the service refuses, the margins return to the pair it last accepted and every
    // waiting call fails.
    QCoro::Task<> setPadding(double top, double bottom);
    // Stores the letterhead on the service, then on the device. Throws DataUriFormatError.
    QCoro::Task<> setBackground(QString dataUri);
    QCoro::Task<> removeBackground();
    // Forgets the user's settings on the device (sign-out); work still running for that user
    // leaves the device alone.
    QCoro::Task<> clear();
    // Reconciles with the user's settings on the service after a sign-in; never fails.
    QCoro::Task<> syncFromServer(api::AuthUser user);

  private:
    using Pair = std::pair<int, int>;
    using Token = core::LifetimeGuard::Token;
    // How a letterhead reached the device copy.
    enum class Kept { stored, notStored, cancelled };

    QCoro::Task<> read();
    QCoro::Task<> sendLoop();
    // The first sync of this device; false when a sign-out overtook it.
    QCoro::Task<bool> reconcile(Token token, std::optional<QString>& key, int& top, int& bottom);
    QCoro::Task<> adoptBackground(QString key, Token token);
    QCoro::Task<Kept> keepLetterhead(QString dataUri, QString key, Token token);
    QCoro::Task<> forgetBackground();
    QCoro::Task<> writePads(int top, int bottom);
    int storedPad(const char* key) const;
    void publish(PdfSettings next);

    std::shared_ptr<PdfSettingsApi> api_;
    std::shared_ptr<LetterheadFileStore> store_;
    std::shared_ptr<platform::PreferencesStore> prefs_;
    PdfSettings current_;
    bool loaded_ = false;
    core::SharedTask<void> loading_;
    std::optional<Pair> confirmed_;
    std::optional<Pair> pending_;
    core::SharedTask<void> sending_;
    platform::Listeners<PdfSettings> listeners_;
    core::LifetimeGuard guard_;  // advanced by clear()
};

// The settings as screens watch them: the repository's current value, kept current; the first
// watcher starts the repository's load.
class PdfSettingsNotifier {
  public:
    explicit PdfSettingsNotifier(std::shared_ptr<PdfSettingsRepository> repository);
    const platform::Watched<PdfSettings>& settings() const { return settings_; }

  private:
    std::shared_ptr<PdfSettingsRepository> repository_;
    platform::Watched<PdfSettings> settings_;
    QObject context_;
    platform::Subscription subscription_;
};

// The letterhead store over the application's documents folder.
extern const platform::Provider<LetterheadFileStore> letterheadFileStoreProvider;
// The repository; start-up puts its own in place, made with the same store it hands the import.
extern const platform::Provider<PdfSettingsRepository> pdfSettingsRepositoryProvider;
extern const platform::Provider<PdfSettingsNotifier> pdfSettingsProvider;

// The statement settings' link of the session-hook chain: clears and syncs the settings, passes
// everything else on.
class PdfSessionHooks final : public data::SessionHooks {
  public:
    PdfSessionHooks(data::SessionHooks& inner, PdfSettingsRepository& repository)
        : inner_(inner), repository_(repository) {}

    QCoro::Task<> pauseSync() override { return inner_.pauseSync(); }
    QCoro::Task<> resumeSync() override { return inner_.resumeSync(); }
    QCoro::Task<> clearQueryCache() override { return inner_.clearQueryCache(); }
    QCoro::Task<> clearOutbox() override { return inner_.clearOutbox(); }
    QCoro::Task<> unregisterPush() override { return inner_.unregisterPush(); }
    QCoro::Task<> clearPdfCache() override { return repository_.clear(); }
    QCoro::Task<> syncPdfSettings(api::AuthUser user) override {
        return repository_.syncFromServer(std::move(user));
    }

  private:
    data::SessionHooks& inner_;
    PdfSettingsRepository& repository_;
};

}  // namespace tobrix::statement
