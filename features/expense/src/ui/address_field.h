#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include "features/expense/src/state/address_field_controller.h"
#include "platform/providers/subscription.h"

class QVBoxLayout;

namespace tobrix::l10n {
class Strings;
}  // namespace tobrix::l10n

namespace tobrix::platform {
template <typename T>
class Watched;
}  // namespace tobrix::platform

namespace tobrix::ui {
class AppSpinner;
class AppTextField;
class Clickable;
class IconGlyph;
class TapTarget;
class TextLabel;
}  // namespace tobrix::ui

namespace tobrix::expense {

// What the field shows under and beside its text, from its state and the lookup switch.
struct AddressFieldView {
    bool lookup = true;          // suggestions and the location button are offered
    bool showSearching = false;  // "…" while the first hits are on their way
    QList<platform::AddressSuggestion> rows;
    bool showAttribution = false;
    bool showLocationError = false;
    bool locateEnabled = true;
    bool locateSpinner = false;

    bool operator==(const AddressFieldView&) const = default;
};

AddressFieldView addressFieldView(const AddressFieldState& state, bool lookupEnabled);

// The label the expense edit sheet gives the field: "Address (optional)".
QString addressFieldLabel(const l10n::Strings& strings);

// The optional address of an expense: a one-line text field on the form's text, with the
// geocoder's hits under it and a button that writes the address of the device's position.
class AddressField : public QWidget {
    Q_OBJECT

  public:
    // `enabled` is the lookup switch (on when none). An empty label is "Address (optional)" in the
    // interface's language.
    AddressField(TextController& text, QString label, AddressFieldServices services,
                 const platform::Watched<bool>* enabled = nullptr, QWidget* parent = nullptr);
    ~AddressField() override;

    AddressFieldController& controller() const { return *controller_; }
    ui::AppTextField* textField() const { return field_; }
    // Null while the lookup is off.
    ui::TapTarget* locationButton() const;
    QList<ui::Clickable*> suggestionRows() const { return rows_; }
    ui::TextLabel* searchingText() const { return searching_; }
    ui::TextLabel* attributionText() const { return attribution_; }
    const AddressFieldView& view() const { return view_; }

  private:
    void apply();
    void retranslate(const l10n::Strings& strings);
    void rebuildRows();

    AddressFieldController* controller_;
    ui::AppTextField* field_;
    ui::TapTarget* locate_;
    ui::IconGlyph* locateIcon_;
    ui::AppSpinner* locateSpinner_;
    ui::TextLabel* searching_;
    QWidget* rowsBox_;
    QVBoxLayout* rowsLayout_;
    ui::TextLabel* attribution_;
    QList<ui::Clickable*> rows_;
    QString locationError_;
    bool customLabel_ = false;
    bool lookupEnabled_ = true;
    AddressFieldView view_;
    platform::Subscription enabledWatch_;
};

}  // namespace tobrix::expense
