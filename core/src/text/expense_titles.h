#pragma once

#include <QSet>
#include <QString>
#include <functional>
#include <optional>

namespace tobrix::core {

// How an expense's title is shown and pre-filled when the stored one is only a generated title.
class ExpenseTitles {
  public:
    using Label = std::function<QString(const QString& categoryKey)>;

    // The generic titles that clients store for an expense without a title of its own.
    static const QSet<QString>& defaultBaked();

    ExpenseTitles(Label label, QString generic, QSet<QString> baked = defaultBaked())
        : label_(std::move(label)), generic_(std::move(generic)), baked_(std::move(baked)) {}

    QString title(const QString& storedTitle, const std::optional<QString>& categoryKey) const;
    // "" when the stored title is a generated one.
    QString real(const std::optional<QString>& storedTitle, const std::optional<QString>& categoryKey) const;

  private:
    QString category(const std::optional<QString>& categoryKey) const;
    bool isBaked(const QString& trimmedTitle, const QString& category) const;

    Label label_;
    QString generic_;
    QSet<QString> baked_;
};

}  // namespace tobrix::core
