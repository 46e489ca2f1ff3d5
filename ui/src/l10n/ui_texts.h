#pragma once

#include <QString>

#include "l10n/src/engine/icu_message.h"

class QObject;

namespace tobrix::ui {

// The text of a message key in the language of the strings scope above `place`; the key itself
// where no scope is reachable (a widget not yet in a window).
QString uiText(const QObject* place, const QString& key, const l10n::IcuArgs& args = {});
// The language code of the strings scope above `place`; "en" where none is reachable.
QString uiLanguage(const QObject* place);

}  // namespace tobrix::ui
