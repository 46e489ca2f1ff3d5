/*
 * Maps sections and categories to colours. A location is cut into path segments, and the first
 * segment found in a fixed table picks one of five shared accents, with teal as the fallback.
 * AccentScope holds a copy of an accent for the objects below its host and signals when it
 * changes. Category styles come from a fixed list, searched by id, whose first entry is the
 * fallback.
 */
#include "ui/src/theme/accents.h"

#include <QUrl>
#include <utility>

#include "ui/src/theme/scope.h"

namespace tobrix::ui {

const SectionAccent& SectionAccent::teal() {
    // Built on first use and kept until the program ends, so the returned reference and pointers
    // to it stay valid. The QColor constructor used here ignores the alpha byte, so six hex digits
    // give an opaque colour.
    static const SectionAccent a{QColor(0x0D9488), QColor(0x06B6D4), QColor(0x0D9488)};
    return a;
}
const SectionAccent& SectionAccent::orange() {
    static const SectionAccent a{QColor(0xEA580C), QColor(0xF59E0B), QColor(0xEA580C)};
    return a;
}
const SectionAccent& SectionAccent::emerald() {
    static const SectionAccent a{QColor(0x059669), QColor(0x10B981), QColor(0x059669)};
    return a;
}
const SectionAccent& SectionAccent::violet() {
    static const SectionAccent a{QColor(0x7C3AED), QColor(0xA855F7), QColor(0x7C3AED)};
    return a;
}
const SectionAccent& SectionAccent::indigo() {
    static const SectionAccent a{QColor(0x4F46E5), QColor(0x6366F1), QColor(0x4F46E5)};
    return a;
}

namespace {

// Compares whole segments, case included, so "wallet-tx" needs its own entry beside "wallet".
// Returns null for an unlisted segment, which lets forSegments go on to the next one.
const SectionAccent* accentOfSegment(const QString& segment) {
    static const std::pair<QString, const SectionAccent*> map[] = {
        {QStringLiteral("dashboard"), &SectionAccent::teal()},
        {QStringLiteral("friends"), &SectionAccent::indigo()},
        {QStringLiteral("groups"), &SectionAccent::violet()},
        {QStringLiteral("wallet"), &SectionAccent::emerald()},
        {QStringLiteral("receipts"), &SectionAccent::orange()},
        {QStringLiteral("expense"), &SectionAccent::indigo()},
        {QStringLiteral("wallet-tx"), &SectionAccent::emerald()},
    };
    for (const auto& [key, accent] : map) {
        if (key == segment) {
            return accent;
        }
    }
    return nullptr;
}

}  // namespace

const SectionAccent& SectionAccents::forSegments(const QStringList& segments) {
    // The order of the segments decides, not that of the table: "groups", "42", "expense" gives
    // violet for "groups", although "expense" is listed too.
    for (const QString& s : segments) {
        if (const SectionAccent* a = accentOfSegment(s)) {
            return *a;
        }
    }
    return SectionAccent::teal();
}

const SectionAccent& SectionAccents::forLocation(const QString& location) {
    const QUrl url(location, QUrl::StrictMode);
    if (!url.isValid()) {
        return SectionAccent::teal();
    }
    // Only the path counts, so a query or a host has no effect: "/groups/42?tab=1" becomes
    // "groups", "42" and gives violet. Skipping empty parts drops the one before the leading
    // slash.
    return forSegments(url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts));
}

AccentScope::AccentScope(const SectionAccent& accent, QObject* host) : QObject(host), accent_(accent) {}

void AccentScope::setAccent(const SectionAccent& accent) {
    if (accent == accent_) {
        return;
    }
    // Stored before the signal, so a slot that reads accent() gets the new value.
    accent_ = accent;
    Q_EMIT changed();
}

// Returns a copy, which does not follow later changes; a caller that keeps it has to listen to
// changed().
SectionAccent AccentScope::of(const QObject* place) {
    const AccentScope* scope = findScope<AccentScope>(place);
    return scope != nullptr ? scope->accent_ : SectionAccent::teal();
}

QColor CategoryStyle::tintFor(bool dark) const {
    QColor c = color;
    c.setAlphaF(dark ? 0.22f : 0.14f);
    return c;
}

const QList<CategoryStyle>& CategoryStyles::all() {
    // "general" must stay first, because of() falls back to the front entry.
    static const QList<CategoryStyle> styles{
        {QStringLiteral("general"), QColor(0x6366F1), QStringLiteral("receipt_long"),
         QStringLiteral("Receipt")},
        {QStringLiteral("food"), QColor(0xF59E0B), QStringLiteral("restaurant"),
         QStringLiteral("UtensilsCrossed")},
        {QStringLiteral("groceries"), QColor(0x10B981), QStringLiteral("shopping_cart"),
         QStringLiteral("ShoppingCart")},
        {QStringLiteral("transport"), QColor(0x3B82F6), QStringLiteral("directions_bus"),
         QStringLiteral("Bus")},
        {QStringLiteral("accommodation"), QColor(0x8B5CF6), QStringLiteral("home"), QStringLiteral("Home")},
        {QStringLiteral("entertainment"), QColor(0xEC4899), QStringLiteral("celebration"),
         QStringLiteral("PartyPopper")},
        {QStringLiteral("utilities"), QColor(0x14B8A6), QStringLiteral("bolt"), QStringLiteral("Zap")},
        {QStringLiteral("shopping"), QColor(0xF43F5E), QStringLiteral("shopping_bag"),
         QStringLiteral("ShoppingBag")},
        {QStringLiteral("health"), QColor(0x22C55E), QStringLiteral("monitor_heart"),
         QStringLiteral("HeartPulse")},
        {QStringLiteral("salary"), QColor(0x0EA5E9), QStringLiteral("payments"), QStringLiteral("Banknote")},
        {QStringLiteral("gift"), QColor(0xA855F7), QStringLiteral("card_giftcard"), QStringLiteral("Gift")},
    };
    return styles;
}

// The match is case-sensitive, so "Food" gets the "general" style.
const CategoryStyle& CategoryStyles::of(const QString& id) {
    for (const CategoryStyle& s : all()) {
        if (s.id == id) {
            return s;
        }
    }
    return all().front();
}

}  // namespace tobrix::ui
