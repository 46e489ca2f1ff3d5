#pragma once

#include <QCoroTask>
#include <QObject>
#include <optional>

namespace tobrix::ui {

class PreferenceStore;

// The user's theme choice; stored by its name under "@tobrix:theme".
enum class ThemePreference { light = 0, dark = 1, system = 2 };

inline const QString kThemePreferenceKey = QStringLiteral("@tobrix:theme");

QString themePreferenceName(ThemePreference p);
// The value whose name matches exactly; `system` for anything else or nothing.
ThemePreference parseThemePreference(const std::optional<QString>& stored);

class ThemePreferenceController : public QObject {
    Q_OBJECT

  public:
    // Reads the stored choice once.
    explicit ThemePreferenceController(PreferenceStore& store, QObject* parent = nullptr);

    ThemePreference preference() const { return preference_; }
    // Makes `p` current and notifies at once, then stores it; a failed write reaches the caller
    // with the new choice already active. Setting the current value does nothing.
    QCoro::Task<void> set(ThemePreference p);

  Q_SIGNALS:
    void changed();

  private:
    PreferenceStore& store_;
    ThemePreference preference_;
};

}  // namespace tobrix::ui
