#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "l10n/src/catalog/message_catalog.h"
#include "l10n/src/engine/icu_message.h"

namespace tobrix::l10n {

// Renders message keys for one language: its own catalog first, then English, then the key itself.
// Immutable apart from its parse cache and its plain twin; used on the UI thread only.
class Translator {
  public:
    // `fallback` is the English catalog, or nothing when the language is English.
    Translator(MessageCatalog catalog, std::optional<MessageCatalog> fallback, bool rtl, QString code);
    ~Translator();
    Translator(const Translator&) = delete;
    Translator& operator=(const Translator&) = delete;

    const QString& code() const { return code_; }
    bool rtl() const { return rtl_; }
    bool isPlain() const { return isPlain_; }
    const MessageCatalog& catalog() const { return catalog_; }
    const std::optional<MessageCatalog>& fallback() const { return fallback_; }

    QString t(const QString& key, const IcuArgs& args = {}) const;
    // For texts that leave the application (window title, notifications, shared texts): no
    // isolation and no directional controls.
    QString tPlain(const QString& key, const IcuArgs& args = {}) const;
    bool has(const QString& key) const;

    // The twin that renders plain texts; a plain translator is its own twin.
    const Translator& plain() const;
    // How many distinct message texts have been parsed (shared with the twin).
    qsizetype parsedMessageCount() const;

  private:
    struct Cache;
    Translator(const Translator& original, bool plain);

    QString code_;
    bool rtl_ = false;
    bool isPlain_ = false;
    MessageCatalog catalog_;
    std::optional<MessageCatalog> fallback_;
    std::shared_ptr<Cache> cache_;
    mutable std::unique_ptr<Translator> plain_;
};

}  // namespace tobrix::l10n
