/*
 * Decides whether a stored expense title is a generated one, and picks the text to show or
 * pre-fill. title and real both trim the stored text, normalise the category and then ask isBaked,
 * so they agree on what counts as generated.
 */
#include "core/src/text/expense_titles.h"

#include "core/src/format/js_number.h"

namespace tobrix::core {

const QSet<QString>& ExpenseTitles::defaultBaked() {
    static const QSet<QString> baked{QStringLiteral("Allgemein"), QStringLiteral("General"),
                                     QString::fromUtf8("عام"), QString::fromUtf8("گشتی")};
    return baked;
}

// An absent or blank key becomes general, so the label lookup gets a key that is not empty.
QString ExpenseTitles::category(const std::optional<QString>& categoryKey) const {
    const QString key = jsTrim(categoryKey.value_or(QString()));
    return key.isEmpty() ? QStringLiteral("general") : key;
}

bool ExpenseTitles::isBaked(const QString& trimmedTitle, const QString& category) const {
    return trimmedTitle.isEmpty() || trimmedTitle == label_(category) || baked_.contains(trimmedTitle);
}

QString ExpenseTitles::title(const QString& storedTitle, const std::optional<QString>& categoryKey) const {
    const QString cat = category(categoryKey);
    const QString t = jsTrim(storedTitle);
    if (!isBaked(t, cat)) {
        return t;
    }
    // The general category shows the generic title instead of its own label.
    return cat == QLatin1String("general") ? generic_ : label_(cat);
}

QString ExpenseTitles::real(const std::optional<QString>& storedTitle,
                            const std::optional<QString>& categoryKey) const {
    const QString t = jsTrim(storedTitle.value_or(QString()));
    return isBaked(t, category(categoryKey)) ? QString() : t;
}

}  // namespace tobrix::core
