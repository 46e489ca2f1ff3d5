#include "ui/src/theme/platform_appearance.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "ui/src/theme/desktop_settings.h"
#include "ui/src/typography/text_style.h"

namespace tobrix::ui {

namespace {

std::optional<bool> envFlag(const char* name) {
    const QByteArray v = qgetenv(name).trimmed().toLower();
    if (v == "1" || v == "true" || v == "on" || v == "yes") {
        return true;
    }
    if (v == "0" || v == "false" || v == "off" || v == "no") {
        return false;
    }
    return std::nullopt;
}

}  // namespace

PlatformAppearance& PlatformAppearance::instance() {
    static PlatformAppearance* appearance = new PlatformAppearance();
    return *appearance;
}

PlatformAppearance::PlatformAppearance() {
    startDesktopWatch();
    applyTextScale();
}

void PlatformAppearance::applyTextScale() {
    if (!setTextScaleFactor(effective().textScale)) {
        return;
    }
    // Texts measure and draw themselves with the factor: every widget lays its texts out again.
    for (QWidget* widget : QApplication::allWidgets()) {
        QEvent change(QEvent::FontChange);
        QCoreApplication::sendEvent(widget, &change);
    }
}

PlatformAppearance::Values PlatformAppearance::effective() const {
    if (override_) {
        return *override_;
    }
    Values v = reported_;
    const QByteArray scheme = qgetenv("TOBRIX_COLOR_SCHEME").trimmed().toLower();
    if (scheme == "dark") {
        v.dark = true;
    } else if (scheme == "light") {
        v.dark = false;
    }
    if (auto hc = envFlag("TOBRIX_HIGH_CONTRAST")) {
        v.highContrast = *hc;
    }
    if (auto rm = envFlag("TOBRIX_REDUCED_MOTION")) {
        v.reducedMotion = *rm;
    }
    v.accessibleNavigation = v.accessibleNavigation || QAccessible::isActive();
    // A desktop that scales text by its font DPI: Qt turns a whole-screen DPI into device pixels
    // and then reports 96 here, so only a DPI meant for fonts counts (never twice with the portal,
    // which usually reports the same setting).
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        v.textScale = std::max(v.textScale, screen->logicalDotsPerInchY() / 96.0);
    }
    return v;
}

void PlatformAppearance::setOverride(std::optional<Values> values) {
    const Values before = effective();
    override_ = values;
    if (effective() != before) {
        applyTextScale();
        Q_EMIT changed();
    }
}

void PlatformAppearance::setReported(const Values& values) {
    const Values before = effective();
    reported_ = values;
    if (effective() != before) {
        applyTextScale();
        Q_EMIT changed();
    }
}

void PlatformAppearance::startDesktopWatch() {
    watchDesktopSettings(this, [this](const Values& v) { setReported(v); });
}

ScopedAppearance::ScopedAppearance(const PlatformAppearance::Values& values) {
    auto& appearance = PlatformAppearance::instance();
    previous_ = appearance.currentOverride();
    appearance.setOverride(values);
}

ScopedAppearance::~ScopedAppearance() {
    PlatformAppearance::instance().setOverride(previous_);
}

}  // namespace tobrix::ui
