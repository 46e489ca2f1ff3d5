/*
 * Builds the key and text pairs that pictures of the widgets need, in one of two languages. Each
 * call makes a new list, so a caller may keep or change its copy.
 */
#pragma once

#include <QString>
#include <utility>
#include <vector>

namespace tobrix::ui::samples {

// The texts of the keys the design system's own widgets show, in English and Arabic, for pictures.
inline std::vector<std::pair<QString, QString>> sampleMessages(const QString& language) {
    // An exact match: "ar-EG", "AR" and an empty string all give English.
    const bool ar = language == QStringLiteral("ar");
    // Decoding as UTF-8 keeps the Arabic and the curly apostrophe whole, so this file has to stay
    // saved as UTF-8.
    const auto t = [ar](const char* en, const char* arabic) { return QString::fromUtf8(ar ? arabic : en); };
    // {amount} is left in the text as it stands, in both languages; t fills nothing in. A new key
    // needs its two texts in the order English, Arabic.
    return {
        {QStringLiteral("common.close"), t("Close", "إغلاق")},
        {QStringLiteral("common.cancel"), t("Cancel", "إلغاء")},
        {QStringLiteral("common.save"), t("Save", "حفظ")},
        {QStringLiteral("common.required"), t("Required", "مطلوب")},
        {QStringLiteral("common.discardTitle"), t("Discard changes?", "تجاهل التغييرات؟")},
        {QStringLiteral("common.discardBody"), t("Your changes haven’t been saved.", "لم تُحفظ تغييراتك.")},
        {QStringLiteral("common.discard"), t("Discard", "تجاهل")},
        {QStringLiteral("common.keepEditing"), t("Keep editing", "متابعة التعديل")},
        {QStringLiteral("common.copied"), t("Copied", "تم النسخ")},
        {QStringLiteral("desktop.copyAmount"), t("Copy amount", "نسخ المبلغ")},
        {QStringLiteral("auth.showPassword"), t("Show password", "إظهار كلمة المرور")},
        {QStringLiteral("auth.hidePassword"), t("Hide password", "إخفاء كلمة المرور")},
        {QStringLiteral("common.search"), t("Search", "بحث")},
        {QStringLiteral("common.clearSearch"), t("Clear search", "مسح البحث")},
        {QStringLiteral("expenses.amountSeparatorHint"), t("Read as {amount}", "يُقرأ على أنه {amount}")},
        {QStringLiteral("expenses.amountSeparatorFix"),
         t("Use {amount} instead", "استخدم {amount} بدلًا من ذلك")},
    };
}

}  // namespace tobrix::ui::samples
