#pragma once

// The thin views of the settings screen: the category list and each category's blocks. They paint
// what the view state says and forward the user's taps to the screen's intents.

#include <functional>

#include "features/settings/public/settings_state.h"
#include "l10n/src/generated/strings.h"

class QVBoxLayout;
class QWidget;

namespace tobrix::settings {

class SettingsScreen;

class SettingsBlocks {
  public:
    // `rerender` shows the screen anew (after a change the blocks watch themselves).
    SettingsBlocks(SettingsScreen& screen, l10n::Strings strings, std::function<void()> rerender);

    // One row per category, the selected one highlighted.
    QWidget* categoryList(SettingsCategory selected, QWidget* parent) const;
    // The category's blocks, added to the column; in the pane beside the list its heading names them.
    void fill(QVBoxLayout* column, SettingsCategory category, bool inPane) const;

  private:
    QWidget* identityCard(QWidget* parent) const;
    QWidget* accountBlock(QWidget* parent) const;
    QWidget* themeBlock(const QString& title, QWidget* parent) const;
    QWidget* transparencyBlock(QWidget* parent) const;
    QWidget* languageBlock(const QString& title, QWidget* parent) const;
    QWidget* navBlock(const QString& title, QWidget* parent) const;
    QWidget* alertsBlock(QWidget* parent) const;
    QWidget* pdfBlock(const QString& title, QWidget* parent) const;
    QWidget* currenciesBlock(const QString& title, QWidget* parent) const;
    QWidget* moreBlocks(QWidget* parent) const;

    SettingsScreen& screen_;
    l10n::Strings strings_;
    std::function<void()> rerender_;
};

}  // namespace tobrix::settings
