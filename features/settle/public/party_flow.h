#pragma once

// Who pays whom: the direction line of the payment sheets, the text of a direction and the
// content of a direction segment; and the end of a sheet's form once the sheet has gone.

#include <QString>
#include <QWidget>
#include <optional>

#include "l10n/src/generated/strings.h"

namespace tobrix::ui {
class TextLabel;
}

namespace tobrix::settle {

// "From: <payer>, To: <payee>" in the language of `strings`.
QString flowLabel(const l10n::Strings& strings, const QString& from, const QString& to);

// Payer, arrow, payee, each with an avatar and a name cut with an ellipsis, on a raised box; in
// right-to-left languages the payer stands on the right and the arrow points left. One accessible
// node whose name is the flow label.
class PartyFlow final : public QWidget {
    Q_OBJECT

  public:
    PartyFlow(QString from, QString to, int avatarSize, QWidget* parent = nullptr);
    void setNames(const QString& from, const QString& to);
    const QString& from() const { return from_; }
    const QString& to() const { return to_; }
    ui::TextLabel* fromLabel() const { return fromName_; }
    ui::TextLabel* toLabel() const { return toName_; }
    QWidget* arrow() const { return arrow_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void apply();

    QString from_;
    QString to_;
    QWidget* fromAvatar_;
    QWidget* toAvatar_;
    ui::TextLabel* fromName_;
    ui::TextLabel* toName_;
    QWidget* arrow_;
    std::optional<l10n::Strings> strings_;
};

// The one-line content of a direction segment: payer, arrow, payee; primary text when selected,
// secondary otherwise.
QWidget* flowSegment(QWidget* parent, const QString& from, bool selected, const QString& to);

// Deletes a sheet's form once control is back in the event loop, never inside the handler that
// removes the sheet's body; until then the form stays usable. The form must have no parent.
void disposeAfterSheet(QObject* form);

}  // namespace tobrix::settle
