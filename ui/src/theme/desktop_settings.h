#pragma once

#include <QObject>
#include <functional>

#include "ui/src/theme/platform_appearance.h"

namespace tobrix::ui {

// Reads the desktop's appearance settings and reports them now and after every change, while
// `context` lives. Platforms without a source report nothing.
void watchDesktopSettings(QObject* context, std::function<void(const PlatformAppearance::Values&)> report);

}  // namespace tobrix::ui
