#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui/src/input/clickable.h"
#include "ui/src/theme/animation.h"
#include "ui/src/theme/tokens.h"

class QVBoxLayout;

namespace tobrix::l10n {
class Strings;
class Translator;
}  // namespace tobrix::l10n

namespace tobrix::ui {

class AppButton;
class Money;
class NeedsInternet;
class TapTarget;
class TextLabel;

// An amount in cents with its currency.
struct PendingAmount {
    qint64 cents = 0;
    QString currency;
    bool operator==(const PendingAmount&) const = default;
};

// One creation waiting in the outbox, as the outbox views show it.
struct PendingEntryView {
    QString id;         // the creation's client id
    QString title;      // its own words; may be empty
    QString kindLabel;  // the localised kind
    std::optional<PendingAmount> amount;
    bool attention = false;  // refused: the user must act
    std::optional<QString> reason;
    bool canEdit = false;

    bool operator==(const PendingEntryView&) const = default;

    // The title, or the kind when the title is empty.
    QString shownTitle() const { return title.isEmpty() ? kindLabel : title; }
    QString statusText(const l10n::Strings& strings) const;
    QColor TokenColors::*statusRole() const {
        return attention ? &TokenColors::warning : &TokenColors::textSecondary;
    }
    QString statusIcon() const;
};

// "pwa.waitingCount" (when waiting > 0) and "pwa.notSentCount" (when refused > 0), joined by " · ";
// none when both are zero.
std::optional<QString> outboxCountsText(const l10n::Strings& strings, int waiting, int refused);

// The capsule floating at the top centre of the window while offline or while creations wait or
// were refused. With a tap it opens the outbox; a change of its text switches capsules with a
// short transition.
class OfflineBanner : public QWidget {
    Q_OBJECT

  public:
    struct State {
        bool offline = false;
        QString offlineLabel;
        std::optional<QString> countsText;
        bool attention = false;
        std::function<void()> onTap;
        QString tapHint;
    };

    static constexpr int kSwitchMs = 220;
    static constexpr int kTopGap = 6;
    static constexpr int kSideGap = 16;

    // Put it over `overlayParent`'s content; it places itself at the top centre.
    explicit OfflineBanner(QWidget* overlayParent);
    void setState(State state);

    bool isShown() const;
    // The text of the capsule that is (or comes) in, empty when hidden.
    QString text() const;
    // The capsule coming in, or nullptr when hidden; one that is leaving, while it leaves.
    QWidget* pill() const { return pill_; }
    QWidget* leavingPill() const { return leaving_; }
    TapTarget* tapTarget() const;

    // Top inset of the window's safe area (none on the desktop).
    void setTopInset(int inset);
    void place();

    static QString joinedText(const State& state);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void switchTo(const QString& text);

    State state_;
    QString shownText_;
    int topInset_ = 0;
    QPointer<QWidget> pill_;
    QPointer<QWidget> leaving_;
};

// The content of the outbox sheet: a summary, one tile per creation with edit and discard, and a
// send-now button that needs the connection.
class OutboxPanel : public QWidget {
    Q_OBJECT

  public:
    struct State {
        std::vector<PendingEntryView> entries;
        bool online = true;
        bool sending = false;
        std::function<void()> onSendNow;
        std::function<void(const PendingEntryView&)> onDiscard;
        std::function<void(const PendingEntryView&)> onEdit;
    };

    explicit OutboxPanel(State state, QWidget* parent = nullptr);
    void setState(State state);
    const State& state() const { return state_; }

    TextLabel* summary() const { return summary_; }
    AppButton* sendNowButton() const { return sendNow_; }
    NeedsInternet* sendNowWrapper() const { return sendWrapper_; }

  private:
    void rebuild();

    State state_;
    std::shared_ptr<const l10n::Translator> translator_;  // from the scope above, once reachable
    QVBoxLayout* layout_;
    TextLabel* summary_ = nullptr;
    AppButton* sendNow_ = nullptr;
    NeedsInternet* sendWrapper_ = nullptr;
};

// One queued creation in a list: dimmed in place of the entry it will become, with its status.
class PendingRow : public Clickable {
    Q_OBJECT

  public:
    static constexpr int kMinHeight = 56;
    static constexpr qreal kMainOpacity = 0.55;

    // `leading` is the list's usual 40 px tile or avatar.
    PendingRow(PendingEntryView view, std::function<void()> onTap, QWidget* leading = nullptr,
               QWidget* parent = nullptr);

    const PendingEntryView& view() const { return view_; }
    Money* amount() const { return amount_; }
    // The widest the amount may be for a main part of `width`.
    static int amountMaxWidth(int width, bool hasLeading);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    PendingEntryView view_;
    QWidget* main_;
    bool hasLeading_;
    Money* amount_ = nullptr;
    TextLabel* status_ = nullptr;
};

}  // namespace tobrix::ui
