/*
 * Holds the fixed entries of the shipped languages and settles label and direction for other
 * codes. resolveLocaleMeta() looks among the shipped entries first, and normalizeLocaleMeta() puts
 * an existing entry through the same rules. The JSON functions carry the fields unchanged, so a
 * stored entry needs normalizing after it is read.
 */
#include "l10n/src/catalog/locale_meta.h"

#include "core/src/text/locale_tag.h"

namespace tobrix::l10n {

QString LocaleMeta::toString() const {
    return QStringLiteral("LocaleMeta(") + code + QStringLiteral(", ") + label + QStringLiteral(", ") +
           (rtl ? QStringLiteral("rtl") : QStringLiteral("ltr")) + QLatin1Char(')');
}

core::Json LocaleMeta::toJson() const {
    core::Json json = core::Json::object();
    json["code"] = core::toStdString(code);
    json["label"] = core::toStdString(label);
    json["rtl"] = rtl;
    return json;
}

std::optional<LocaleMeta> LocaleMeta::fromJson(const core::Json& json) {
    if (!json.is_object()) {
        return std::nullopt;
    }
    const auto code = json.find("code");
    const auto label = json.find("label");
    const auto rtl = json.find("rtl");
    // Each lookup is compared with end() before it is dereferenced, so the order within these
    // pairs matters. One missing or mistyped field rejects the entry as a whole.
    if (code == json.end() || !code->is_string() || label == json.end() || !label->is_string() ||
        rtl == json.end() || !rtl->is_boolean()) {
        return std::nullopt;
    }
    return LocaleMeta{core::toQString(code->get<std::string>()), core::toQString(label->get<std::string>()),
                      rtl->get<bool>()};
}

const std::vector<LocaleMeta>& assetLocales() {
    // Built on the first call and kept until the program ends, so references to it stay valid. Its
    // order is the order in which merged snapshots begin their language list.
    static const std::vector<LocaleMeta> locales{
        {QStringLiteral("en"), QStringLiteral("English"), false},
        {QStringLiteral("de"), QStringLiteral("Deutsch"), false},
        {QStringLiteral("ar"), QStringLiteral("العربية"), true},
        {QStringLiteral("ckb"), QStringLiteral("کوردی (سۆرانی)"), true},
    };
    return locales;
}

std::optional<LocaleMeta> bundledLocaleMeta(const QString& code) {
    for (const LocaleMeta& meta : assetLocales()) {
        if (meta.code == code) {
            return meta;
        }
    }
    return std::nullopt;
}

LocaleMeta resolveLocaleMeta(const QString& code, const std::optional<QString>& label,
                             std::optional<bool> rtl) {
    if (auto bundled = bundledLocaleMeta(code)) {
        return *bundled;
    }
    LocaleMeta meta;
    meta.code = code;
    // An empty label counts as none: code "fr" with label "" is shown as "fr".
    meta.label = label && !label->isEmpty() ? *label : code;
    if (rtl) {
        meta.rtl = *rtl;
    } else {
        meta.rtl = core::hasLanguage(code, QLatin1StringView("ar")) ||
                   core::hasLanguage(code, QLatin1StringView("ckb"));
    }
    return meta;
}

// The direction is always passed on as given, so the guess from the language code never applies
// here; what can change is a shipped language's entry or an empty label.
LocaleMeta normalizeLocaleMeta(const LocaleMeta& meta) {
    return resolveLocaleMeta(meta.code, meta.label, meta.rtl);
}

}  // namespace tobrix::l10n
