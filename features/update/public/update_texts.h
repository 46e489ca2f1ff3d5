#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>

#include "platform/updater/update_state.h"

namespace tobrix::l10n {
class Strings;
}

namespace tobrix::update {

// What the user reads about the updater, from its state.
std::optional<QString> updateIssueText(const l10n::Strings& strings,
                                       std::optional<updater::UpdateIssue> issue);
std::optional<QString> updateProgressText(const l10n::Strings& strings, const updater::UpdateState& state);
std::optional<QString> updateSettingsSubtitle(const l10n::Strings& strings,
                                              const updater::UpdateState& state);

// What the update layer shows over the app.
enum class UpdateLayerShows { nothing, requiredPage, banner };
struct UpdateLayerModel {
    UpdateLayerShows shows = UpdateLayerShows::nothing;
    bool dismissible = false;  // the banner offers "later"
    bool operator==(const UpdateLayerModel&) const = default;
};
// `state` is none where there is no updater.
UpdateLayerModel updateLayerModel(const std::optional<updater::UpdateState>& state,
                                  const std::optional<QString>& dismissedVersion);

// Where the banner's card goes in a host of that size: across the width on narrow windows, in the
// bottom corner on the end side from 600 on. `heightFor` gives the card's height for a width.
QRect updateBannerRect(QSize host, int bottomInset, Qt::LayoutDirection direction,
                       const std::function<int(int width)>& heightFor);

}  // namespace tobrix::update
