/*
 * Plays through the nearest scope alone: an empty player there does not fall back to an outer
 * scope.
 */
#include "ui/src/theme/haptics.h"

#include "ui/src/theme/scope.h"

namespace tobrix::ui {

void HapticsScope::play(const QObject* place) {
    if (const HapticsScope* scope = findScope<HapticsScope>(place); scope != nullptr && scope->player_) {
        scope->player_();
    }
}

}  // namespace tobrix::ui
