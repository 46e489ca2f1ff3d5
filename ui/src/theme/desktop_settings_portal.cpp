/*
 * Feeds the Linux desktop's appearance settings to the caller over the D-Bus session bus.
 * watchDesktopSettings() creates one state object under the caller's context, subscribes it to
 * change signals and then asks for four settings without waiting. Replies and signals both end in
 * apply(), which updates one field of the shared values and reports the whole set. The caller
 * therefore hears once per setting that arrives, with defaults in the fields not yet answered.
 */
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <memory>

#include "ui/src/theme/desktop_settings.h"

// Linux: the XDG desktop portal's Settings interface carries the colour scheme and contrast
// (freedesktop namespace) and, on GNOME, the animation switch and the text-scaling factor.
namespace tobrix::ui {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kGnomeInterface = QStringLiteral("org.gnome.desktop.interface");

// Read answers a variant inside a variant; unwrap until a plain value remains.
QVariant unwrap(QVariant v) {
    // One pass removes one layer, and a plain value passes through untouched, so nested Read
    // answers and the signal's value, already unwrapped once, can share this path.
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>()) {
        v = qvariant_cast<QDBusVariant>(v).variant();
    }
    return v;
}

// Gathers the settings as they arrive one at a time. It is a QObject so that D-Bus can call its
// slot and its lifetime can follow the context.
class PortalState : public QObject {
    Q_OBJECT

  public:
    PlatformAppearance::Values values;
    std::function<void(const PlatformAppearance::Values&)> report;

    void apply(const QString& ns, const QString& key, const QVariant& raw) {
        const QVariant v = unwrap(raw);
        if (ns == kAppearance && key == QStringLiteral("color-scheme")) {
            // Only 1 means dark. Any other number gives false, and so does a value that is no
            // number, which toUInt() turns into 0.
            values.dark = v.toUInt() == 1;
        } else if (ns == kAppearance && key == QStringLiteral("contrast")) {
            values.highContrast = v.toUInt() == 1;
        } else if (ns == kGnomeInterface && key == QStringLiteral("enable-animations")) {
            // The desktop says whether animations are on, so the meaning is turned round: false
            // here means reduced motion.
            values.reducedMotion = !v.toBool();
        } else if (ns == kGnomeInterface && key == QStringLiteral("text-scaling-factor")) {
            const double factor = v.toDouble();
            values.textScale = factor > 0 ? factor : 1.0;
        } else {
            // The signal also carries settings not used here; leaving now keeps them from causing
            // a report.
            return;
        }
        report(values);
    }

    void read(const QString& ns, const QString& key) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
        call << ns << key;
        auto* watcher =
            new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 2000), this);
        // The lambda outlives read(), so it copies the names; they tell apply() which setting this
        // answer belongs to.
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                         [this, ns, key](QDBusPendingCallWatcher* w) {
                             QDBusPendingReply<QVariant> reply = *w;
                             // A failed or timed-out read, such as a GNOME key on another desktop,
                             // keeps the field's default and reports nothing.
                             if (!reply.isError()) {
                                 apply(ns, key, reply.value());
                             }
                             w->deleteLater();
                         });
    }

  public Q_SLOTS:
    void onSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value) {
        apply(ns, key, value.variant());
    }
};

}  // namespace

void watchDesktopSettings(QObject* context, std::function<void(const PlatformAppearance::Values&)> report) {
    // Offscreen runs (tests, screenshots) must not depend on the developer's desktop.
    if (QGuiApplication::platformName() == QStringLiteral("offscreen")) {
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    auto* state = new PortalState();
    // The context owns the state, so both the subscription and the pending reads end with it and
    // report is not called afterwards.
    state->setParent(context);
    state->report = std::move(report);
    // Subscribing before reading means a change made in between is not missed. The slot is matched
    // by its text, so this signature must stay in step with onSettingChanged().
    bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), state,
                SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    state->read(kAppearance, QStringLiteral("color-scheme"));
    state->read(kAppearance, QStringLiteral("contrast"));
    state->read(kGnomeInterface, QStringLiteral("enable-animations"));
    state->read(kGnomeInterface, QStringLiteral("text-scaling-factor"));
}

}  // namespace tobrix::ui

#include "desktop_settings_portal.moc"
