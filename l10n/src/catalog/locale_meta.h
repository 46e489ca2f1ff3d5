#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "core/src/util/json.h"

namespace tobrix::l10n {

// A language the user can choose: its code, its name in that language, its direction.
struct LocaleMeta {
    QString code;
    QString label;
    bool rtl = false;

    bool operator==(const LocaleMeta&) const = default;
    // "LocaleMeta(ar, العربية, rtl)"
    QString toString() const;
    core::Json toJson() const;
    // Needs "code" and "label" as strings and "rtl" as a boolean.
    static std::optional<LocaleMeta> fromJson(const core::Json& json);
};

// The four languages delivered with the application, in their fixed order.
const std::vector<LocaleMeta>& assetLocales();
// The fixed entry of a delivered language, or nothing.
std::optional<LocaleMeta> bundledLocaleMeta(const QString& code);

// Delivered languages keep their fixed entry whatever was given; others take the given label
// (else the code) and direction (else right to left for ar and ckb).
LocaleMeta resolveLocaleMeta(const QString& code, const std::optional<QString>& label = std::nullopt,
                             std::optional<bool> rtl = std::nullopt);
LocaleMeta normalizeLocaleMeta(const LocaleMeta& meta);

}  // namespace tobrix::l10n
