#pragma once

#include <QString>
#include <QStringList>
#include <optional>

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

// The system's per-application language. Desktops have none: it is never known, and setting
// it does nothing.
class ChannelOsLocaleBridge {
  public:
    std::optional<QString> current() const { return std::nullopt; }
    void set(const QString& code) { (void)code; }
};

}  // namespace tobrix::app
