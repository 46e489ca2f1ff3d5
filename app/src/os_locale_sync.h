#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace tobrix::l10n {
class L10nController;
class LocalePrefs;
}  // namespace tobrix::l10n
namespace tobrix::platform {
class PreferencesStore;
}

namespace tobrix::app {

inline const QString kOsLocaleWrittenKey = QStringLiteral("tobrix.osLocaleWritten");

// The languages offered while the localisation has no catalog list yet.
inline const QStringList kBuiltInLanguages = {QStringLiteral("en"), QStringLiteral("de"),
                                              QStringLiteral("ar"), QStringLiteral("ckb")};

// The language code of a tag: its first part in lower case, and "ckb" for Kurdish in Arabic
// script ("ku-Arab-IQ"). None for a blank tag.
std::optional<QString> languageCodeOf(const std::optional<QString>& tag);

// The operating system's language to adopt, if any: taken when the user never chose one in the
// application, or when it differs from what the application last wrote to or took from the
// system (the user changed it in the system settings). supported: the offered codes; written:
// "tobrix.osLocaleWritten"; os: the system's tag for the application; saved: the user's choice.
std::optional<QString> osLocaleToAdopt(const QStringList& supported, const std::optional<QString>& written,
                                       const std::optional<QString>& os, const std::optional<QString>& saved);

// The operating system's language for this application.
class OsLocaleBridge {
  public:
    virtual ~OsLocaleBridge() = default;
    virtual std::optional<QString> current() const = 0;
    virtual void set(const QString& code) = 0;
};

// Desktops have no per-application language: it is never known, and setting it does nothing.
class ChannelOsLocaleBridge final : public OsLocaleBridge {
  public:
    std::optional<QString> current() const override { return std::nullopt; }
    void set(const QString& code) override { (void)code; }
};

// Keeps the application's language and the system's per-application language in step: the
// system's is adopted at start and on resume when the user changed it there (or never chose one
// in the application), and every change in the application is handed to the system.
class OsLocaleSync : public QObject {
  public:
    OsLocaleSync(std::shared_ptr<OsLocaleBridge> bridge, l10n::L10nController& controller,
                 l10n::LocalePrefs& localePrefs, platform::PreferencesStore& preferences,
                 QObject* parent = nullptr);
    ~OsLocaleSync() override;

    // Adopts the system's language if it should, then follows the controller (once).
    QCoro::Task<> start();
    // The system's language when osLocaleToAdopt() says so; storage failures count as nothing
    // stored.
    QCoro::Task<> adoptFromOs();

  private:
    void followController();
    QStringList supportedCodes() const;

    std::shared_ptr<OsLocaleBridge> bridge_;
    l10n::L10nController& controller_;
    l10n::LocalePrefs& localePrefs_;
    platform::PreferencesStore& preferences_;
    QString lastSeen_;  // the code last written to or taken from the system
    bool started_ = false;
};

}  // namespace tobrix::app
