/*
 * Renders a message in steps: find the text in the language's own catalog or the fallback, parse
 * it once, then format it with the arguments. The plain twin repeats the same steps without
 * direction marks and shares the parse cache, so a text used by both is parsed a single time.
 */
#include "l10n/src/catalog/translator.h"

#include <unordered_map>

#include "l10n/src/engine/bidi.h"

namespace tobrix::l10n {

// Keyed by message text, so equal texts under different keys share one parse.
struct Translator::Cache {
    std::unordered_map<QString, IcuMessage> messages;
};

Translator::Translator(MessageCatalog catalog, std::optional<MessageCatalog> fallback, bool rtl, QString code)
    : code_(std::move(code)),
      rtl_(rtl),
      catalog_(std::move(catalog)),
      fallback_(std::move(fallback)),
      cache_(std::make_shared<Cache>()) {}

// Leaves plain_ empty; plain() returns a plain translator itself, so twins do not chain.
Translator::Translator(const Translator& original, bool plain)
    : code_(original.code_),
      rtl_(original.rtl_),
      isPlain_(plain),
      catalog_(original.catalog_),
      fallback_(original.fallback_),
      cache_(original.cache_) {}

Translator::~Translator() = default;

const Translator& Translator::plain() const {
    if (isPlain_) {
        return *this;
    }
    // Created on first use and owned by this translator, so the returned reference must not
    // outlive it.
    if (!plain_) {
        plain_.reset(new Translator(*this, true));
    }
    return *plain_;
}

QString Translator::t(const QString& key, const IcuArgs& args) const {
    const QString* text = catalog_.find(key);
    const bool native = text != nullptr;
    // An empty text in the own catalog counts as found and does not lead to the fallback.
    if (!native && fallback_) {
        text = fallback_->find(key);
    }
    if (text == nullptr) {
        return isPlain_ ? stripBidiControls(key) : key;
    }
    auto it = cache_->messages.find(*text);
    if (it == cache_->messages.end()) {
        it = cache_->messages.emplace(*text, IcuMessage::parse(*text)).first;
    }
    // A fallback text is English, so it is formatted under "en" and, below, without the
    // right-to-left setting, even in an Arabic translator.
    const QString& locale = native ? code_ : QStringLiteral("en");
    if (isPlain_) {
        // Stripping the finished result also removes marks that came in with the message text or
        // the arguments.
        return stripBidiControls(it->second.format(args, false, false, locale));
    }
    return it->second.format(args, rtl_ && native, true, locale);
}

QString Translator::tPlain(const QString& key, const IcuArgs& args) const {
    return plain().t(key, args);
}

bool Translator::has(const QString& key) const {
    return catalog_.containsKey(key) || (fallback_ && fallback_->containsKey(key));
}

qsizetype Translator::parsedMessageCount() const {
    return static_cast<qsizetype>(cache_->messages.size());
}

}  // namespace tobrix::l10n
