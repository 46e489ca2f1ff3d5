#pragma once

#include <QString>

namespace tobrix::l10n {

// Folds a name or query for comparison: drops Arabic marks and directional controls, maps
// Arabic-Indic digits to ASCII and Arabic letter variants to one form, lower-cases and trims.
// Folding a folded text changes nothing.
QString normalizeForSearch(const QString& text);

// Whether `text` contains `query` after folding; a query that differs only in heh letters still matches.
bool matchesSearch(const QString& text, const QString& query);

}  // namespace tobrix::l10n
