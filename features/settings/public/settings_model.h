#pragma once

// The rules of the settings screen and its sheets, free of widgets: tab visibility and order,
// the user's currency list, the searches of the sheets and the currency sheet's form.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/src/format/currency.h"
#include "l10n/src/catalog/locale_meta.h"

namespace tobrix::settings {

// The outcome of one settings write.
enum class WriteResult { ok, offline, failed };

// The outcome of switching notifications on or off.
enum class PushOutcome { ok, denied, failed };

// The tab ids in their natural order; only the last three may be hidden.
const QStringList& navIds();
bool isHideableNav(const QString& id);

// The hidden ids among the hideable tabs, in natural order, joined by ","; empty when none.
QString hiddenNavCsv(const QSet<QString>& hidden);

// A copy of the set with a hideable tab shown (on) or hidden (off); other ids change nothing.
QSet<QString> withNavItem(const QSet<QString>& hidden, const QString& id, bool on);

// The saved order after moving one visible tab by `delta` places; none when the tab is hidden,
// unknown, or would leave the visible tabs.
std::optional<QStringList> movedNavOrder(const QStringList& order, const QSet<QString>& hidden,
                                         const QString& id, int delta);

// The code first, then every other code of the list in its order.
QStringList withDefaultCurrency(const QStringList& list, const QString& code);
// The list without the code; ["EUR"] when nothing is left.
QStringList withoutCurrency(const QStringList& list, const QString& code);

// The rows of the currency table whose code, name or symbol matches the query, in table order;
// the whole table for a blank query.
QList<core::Currency> filterCurrencies(const QString& query);
// The locales whose label or code matches the query, in list order; all for a blank query.
QList<l10n::LocaleMeta> filterLocales(const QList<l10n::LocaleMeta>& locales, const QString& query);
// The list with the code appended when absent, else without any occurrence of it.
QStringList toggledCode(const QStringList& list, const QString& code);

// The working selection of one open currency sheet.
class CurrencyForm {
  public:
    explicit CurrencyForm(QStringList start) : start_(start), selection_(std::move(start)) {}

    const QStringList& selection() const { return selection_; }
    void toggle(const QString& code) { selection_ = toggledCode(selection_, code); }
    // A mere change of order counts as a change.
    bool dirty() const { return selection_.join(QLatin1Char(',')) != start_.join(QLatin1Char(',')); }
    bool canSave() const { return !selection_.isEmpty(); }
    bool saving() const { return saving_; }
    void setSaving(bool saving) { saving_ = saving; }

  private:
    QStringList start_;
    QStringList selection_;
    bool saving_ = false;
};

}  // namespace tobrix::settings
