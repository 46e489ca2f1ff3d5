#include "ui/src/theme/desktop_settings.h"

namespace tobrix::ui {

// No desktop source on this platform yet: the defaults and the environment overrides apply.
void watchDesktopSettings(QObject* context, std::function<void(const PlatformAppearance::Values&)> report) {
    (void)context;
    (void)report;
}

}  // namespace tobrix::ui
