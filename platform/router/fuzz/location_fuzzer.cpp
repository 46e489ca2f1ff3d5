// libFuzzer entry for the locations the router is handed: typed, linked from outside (web links and
// links of the app's own scheme) or written by the app. Any bytes must be read without crashing or
// tripping the sanitizers; every location reads in one form, and a guard that closes a page is
// never passed by another spelling of its path: what the guard judges is what the table matches.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "core/src/text/deep_link.h"
#include "platform/router/location.h"
#include "platform/router/navigation.h"

using namespace tobrix::platform;

namespace {

const QString kClosed = QStringLiteral("/superadmin");

RouteTable& table() {
    static RouteTable routes(
        {
            {"/", "", PageKind::plain, {}, false, {}},
            {"/dashboard", "dashboard", PageKind::plain, 0, false, {}},
            {"/friends", "friends", PageKind::plain, 1, false, {}},
            {"/friends/:id", "friend-detail", PageKind::plain, 1, true, {}},
            {"/superadmin", "superadmin", PageKind::plain, {}, false, {}},
        },
        2, "/dashboard",
        [](const Location& target) -> std::optional<QString> {
            if (target.path == kClosed) {
                return QStringLiteral("/dashboard");
            }
            return std::nullopt;
        },
        {});
    return routes;
}

// One form: no empty, "." or ".." segment, no trailing "/", and reading it again changes nothing.
void checkOneForm(const Location& location) {
    const QString& path = location.path;
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QLatin1String("//")) ||
        (path.size() > 1 && path.endsWith(QLatin1Char('/')))) {
        std::abort();
    }
    for (const QString& segment : location.segments()) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..")) {
            std::abort();
        }
    }
    const std::optional<Location> again = Location::parse(location.toString());
    if (!again || again->path != path || again->segments() != location.segments()) {
        std::abort();
    }
}

void follow(const QString& text) {
    if (const std::optional<Location> location = Location::parse(text)) {
        checkOneForm(*location);
    }
    const std::optional<NavigationState> state = table().go(NavigationState{}, text);
    if (state && state->top() && state->top()->name == QLatin1String("superadmin")) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    follow(text);
    if (const std::optional<QString> web = tobrix::core::webLinkLocation(text)) {
        follow(*web);
    }
    if (const std::optional<QString> custom = tobrix::core::customSchemeLocation(text)) {
        follow(*custom);
    }
    return 0;
}
