#pragma once

// The bodies the app sends to the service. Each is built whole, written once with toJson() and
// dropped. Key order is the wire order. Nullable fields follow one of three rules:
//   always    - the key is written, JSON null when the value is absent;
//   when set  - the key is left out when the value is absent;
//   Patch     - left out when absent, written (null included) when set.

#include <QList>
#include <QString>
#include <optional>
#include <string_view>
#include <utility>

#include "core/src/util/json.h"

namespace tobrix::api {

namespace detail {

inline core::Json jsonValue(const QString& value) {
    return value.toStdString();
}
inline core::Json jsonValue(qint64 value) {
    return value;
}
inline core::Json jsonValue(bool value) {
    return value;
}
template <class T>
core::Json jsonValue(const std::optional<T>& value) {
    return value ? jsonValue(*value) : core::Json(nullptr);
}

}  // namespace detail

// An update field that can be left unchanged (absent) or set, where a set null clears the value
// on the service.
template <class T>
struct Patch {
    bool present = false;
    std::optional<T> value;

    static Patch absent() { return {}; }
    static Patch set(std::optional<T> given) { return {true, std::move(given)}; }

    void writeTo(core::Json& map, std::string_view key) const {
        if (present) {
            map[std::string(key)] = detail::jsonValue(value);
        }
    }
};

// ---- creations ----

// One person's share of an expense: a user, or someone invited by e-mail who is not a user yet.
struct SplitInput {
    std::optional<QString> userId;
    std::optional<QString> inviteEmail;
    qint64 amountCents = 0;

    core::Json toJson() const;
};

struct ExpenseCreate {
    QString id;  // client id, the same on every retry
    std::optional<QString> groupId;
    std::optional<QString> friendId;
    QString description;
    qint64 amountCents = 0;
    QString currency;
    QString category;
    QString paidById;
    QString splitMode = QStringLiteral("exact");  // the wire always says "exact"
    QString occurredAt;
    std::optional<QString> note;
    QList<SplitInput> splits;

    core::Json toJson() const;
};

struct SettlementCreate {
    QString id;
    std::optional<QString> groupId;
    QString fromUserId;
    QString toUserId;
    qint64 amountCents = 0;
    QString currency;
    std::optional<QString> note;
    QString occurredAt;

    core::Json toJson() const;
};

struct WalletTxCreate {
    QString id;
    QString walletId;
    QString direction;  // "income" or "expense"
    qint64 amountCents = 0;
    QString currency;
    QString category;
    std::optional<QString> note;
    QString occurredAt;

    core::Json toJson() const;
};

struct WalletCreate {
    QString id;
    QString name;
    QString kind;  // "personal" or "savings_group"
    QString currency;
    std::optional<qint64> targetAmountCents;
    std::optional<qint64> startingAmountCents;

    core::Json toJson() const;
};

struct GroupCreate {
    QString id;
    QString name;
    QString type;  // "trip", "flatshare", "restaurant" or "other"
    QString currency;

    core::Json toJson() const;
};

struct AddFriendInput {
    QString name;
    std::optional<QString> email;

    core::Json toJson() const;
};

struct ReceiptCreate {
    QString id;
    QString merchant;
    std::optional<qint64> amountCents;
    QString currency;
    QString receiptDate;
    QString note;
    // From the uploads of the file and of its thumbnail; all null for a receipt without a file.
    std::optional<QString> fileKey;
    std::optional<QString> fileMime;
    std::optional<QString> fileName;
    std::optional<QString> thumbKey;

    core::Json toJson() const;
};

// ---- updates ----

// The five money fields are all set when the edit reprices or resplits, all absent otherwise.
struct ExpenseUpdate {
    QString description;
    QString category;
    Patch<QString> note;  // a note the user emptied is a set null, so it is cleared
    Patch<QString> address;
    QString occurredAt;
    std::optional<qint64> amountCents;
    std::optional<QString> currency;
    std::optional<QString> paidById;
    std::optional<QString> splitMode;
    std::optional<QList<SplitInput>> splits;

    core::Json toJson() const;
};

struct SettlementUpdate {
    qint64 amountCents = 0;
    QString currency;
    Patch<QString> note;
    QString occurredAt;
    QString fromUserId;
    QString toUserId;

    core::Json toJson() const;
};

struct WalletTxUpdate {
    QString direction;
    qint64 amountCents = 0;
    QString currency;
    QString category;
    Patch<QString> note;  // as for expenses: a set null clears the note
    QString occurredAt;

    core::Json toJson() const;
};

// One concern at a time: a name, the archived flag, the view scope or the savings target.
struct WalletUpdate {
    std::optional<QString> name;
    std::optional<bool> archived;
    std::optional<QString> viewScope;  // "mine" or "all"
    Patch<qint64> targetAmountCents;   // a set null removes the target

    core::Json toJson() const;
};

// ---- members and invitations ----

// A known person by user id, or a new person by name with an optional e-mail.
struct AddGroupMemberInput {
    std::optional<QString> memberUserId;
    std::optional<QString> name;
    std::optional<QString> email;

    core::Json toJson() const;
};

struct AddWalletMemberInput {
    QString memberUserId;
    QString viewScope;
    std::optional<QString> displayName;

    core::Json toJson() const;
};

struct InviteCreate {
    std::optional<QString> groupId;
    std::optional<QString> walletId;
    std::optional<QString> placeholderUserId;
    std::optional<QString> email;
    QString locale;  // of the invitation e-mail
    std::optional<QString> viewScope;
    std::optional<QString> inviteeName;

    core::Json toJson() const;
};

// ---- account and settings ----

struct RegisterInput {
    QString name;
    QString email;
    QString password;
    QString locale;
    std::optional<QString> region;

    core::Json toJson() const;
};

// Usually one field at a time.
struct PreferencesUpdate {
    std::optional<QString> locale;
    std::optional<QString> theme;           // "system", "light" or "dark"
    std::optional<QString> hiddenNavItems;  // item names joined by commas
    std::optional<QString> country;
    std::optional<bool> onboarded;

    // What the first-run setup sends when it is done: only "onboarded": true.
    static PreferencesUpdate onboardedOnly() { return {.onboarded = true}; }

    core::Json toJson() const;
};

struct PdfSettingsUpdate {
    std::optional<qint64> padTop;
    std::optional<qint64> padBottom;

    core::Json toJson() const;
};

// ---- assistant ----

// The entry a conversation is about.
struct AssistantRequestScope {
    QString kind;
    QString id;

    core::Json toJson() const;
};

struct AssistantTextInput {
    QString requestId;
    QString text;
    std::optional<QString> tz;
    std::optional<AssistantRequestScope> scope;

    core::Json toJson() const;
};

// Travels as the JSON text of the "meta" field of a voice upload.
struct AssistantVoiceMeta {
    QString requestId;
    QString tz;
    qint64 durationMs = 0;
    QString mimeType;
    std::optional<AssistantRequestScope> scope;

    core::Json toJson() const;
};

// One saved entry to undo, named as the service reported it.
struct AssistantUndoOp {
    QString kind;
    QString id;

    core::Json toJson() const;
};

}  // namespace tobrix::api
