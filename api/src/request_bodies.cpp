/*
 * Builds the JSON objects for the request bodies, each from the fields of one struct. The helper
 * chosen for a field decides what an absent value becomes: jsonValue() gives null, putWhenSet()
 * omits the key, and Patch::writeTo() can tell a field left alone from one being cleared. Nested
 * shares and scopes are rendered by their own toJson(), reached through splitList() and
 * scopeOrNull(). Values are not checked or adjusted on the way, so a struct has to be complete
 * before toJson() is called.
 */
#include "api/src/request_bodies.h"

namespace tobrix::api {

namespace {

using detail::jsonValue;
using Json = core::Json;

// Keys that are left out when their value is absent.
template <class T>
void putWhenSet(Json& map, const char* key, const std::optional<T>& value) {
    // Tests whether a value is present, not what it is: an empty text, 0 or false is still
    // written, so archived = false gives "archived": false.
    if (value) {
        map[key] = jsonValue(*value);
    }
}

Json splitList(const QList<SplitInput>& splits) {
    // Starts as an array, so an empty list becomes [] and not null. The shares keep their order,
    // duplicates included.
    Json list = Json::array();
    for (const SplitInput& split : splits) {
        list.push_back(split.toJson());
    }
    return list;
}

// Does for a nested scope what jsonValue() does for optional plain values; jsonValue() has no
// overload for this struct.
Json scopeOrNull(const std::optional<AssistantRequestScope>& scope) {
    return scope ? scope->toJson() : Json(nullptr);
}

}  // namespace

// Both ways of naming the person are written, so a share for an invited person carries "userId":
// null beside the filled "inviteEmail". Nothing here requires exactly one of them.
Json SplitInput::toJson() const {
    Json map = Json::object();
    map["userId"] = jsonValue(userId);
    map["inviteEmail"] = jsonValue(inviteEmail);
    map["amountCents"] = amountCents;
    return map;
}

// The total is not compared with the shares: amountCents 1000 with shares of 400 and 600 is copied
// as three separate numbers, and making them agree is up to the caller.
Json ExpenseCreate::toJson() const {
    Json map = Json::object();
    map["id"] = jsonValue(id);
    map["groupId"] = jsonValue(groupId);
    map["friendId"] = jsonValue(friendId);
    map["description"] = jsonValue(description);
    map["amountCents"] = amountCents;
    map["currency"] = jsonValue(currency);
    map["category"] = jsonValue(category);
    map["paidById"] = jsonValue(paidById);
    map["splitMode"] = "exact";  // creations are always exact shares, whatever the field holds
    putWhenSet(map, "note", note);
    map["occurredAt"] = jsonValue(occurredAt);
    map["splits"] = splitList(splits);
    return map;
}

Json SettlementCreate::toJson() const {
    Json map = Json::object();
    map["id"] = jsonValue(id);
    map["groupId"] = jsonValue(groupId);
    map["fromUserId"] = jsonValue(fromUserId);
    map["toUserId"] = jsonValue(toUserId);
    map["amountCents"] = amountCents;
    map["currency"] = jsonValue(currency);
    // Written as null when absent, unlike the note of a new expense or wallet entry, whose key is
    // left out.
    map["note"] = jsonValue(note);
    map["occurredAt"] = jsonValue(occurredAt);
    return map;
}

Json WalletTxCreate::toJson() const {
    Json map = Json::object();
    map["id"] = jsonValue(id);
    map["walletId"] = jsonValue(walletId);
    map["direction"] = jsonValue(direction);
    map["amountCents"] = amountCents;
    map["currency"] = jsonValue(currency);
    map["category"] = jsonValue(category);
    putWhenSet(map, "note", note);
    map["occurredAt"] = jsonValue(occurredAt);
    return map;
}

Json WalletCreate::toJson() const {
    Json map = Json::object();
    map["id"] = jsonValue(id);
    map["name"] = jsonValue(name);
    map["kind"] = jsonValue(kind);
    map["currency"] = jsonValue(currency);
    // An absent target goes out as null and a target of 0 as 0, so the two stay distinct; the same
    // holds for the starting amount.
    map["targetAmountCents"] = jsonValue(targetAmountCents);
    map["startingAmountCents"] = jsonValue(startingAmountCents);
    return map;
}

// These fields are plain strings, so the four keys are there in each body, and an unset one is ""
// rather than null.
Json GroupCreate::toJson() const {
    Json map = Json::object();
    map["id"] = jsonValue(id);
    map["name"] = jsonValue(name);
    map["type"] = jsonValue(type);
    map["currency"] = jsonValue(currency);
    return map;
}

Json AddFriendInput::toJson() const {
    Json map = Json::object();
    map["name"] = jsonValue(name);
    putWhenSet(map, "email", email);
    return map;
}

Json ReceiptCreate::toJson() const {
    Json map = Json::object();
    map["id"] = jsonValue(id);
    map["merchant"] = jsonValue(merchant);
    map["amountCents"] = jsonValue(amountCents);
    map["currency"] = jsonValue(currency);
    map["receiptDate"] = jsonValue(receiptDate);
    // The note is not optional here, so an empty one is sent as "", while the file fields below
    // can be null.
    map["note"] = jsonValue(note);
    map["fileKey"] = jsonValue(fileKey);
    map["fileMime"] = jsonValue(fileMime);
    map["fileName"] = jsonValue(fileName);
    map["thumbKey"] = jsonValue(thumbKey);
    return map;
}

Json ExpenseUpdate::toJson() const {
    Json map = Json::object();
    map["description"] = jsonValue(description);
    map["category"] = jsonValue(category);
    // An untouched note leaves the key out, Patch::set(std::nullopt) writes "note": null, and a
    // set "Taxi" writes "note": "Taxi".
    note.writeTo(map, "note");
    address.writeTo(map, "address");
    map["occurredAt"] = jsonValue(occurredAt);
    // Each money field is tested on its own, so the rule that they are set together has to be kept
    // by whoever fills the struct.
    putWhenSet(map, "amountCents", amountCents);
    putWhenSet(map, "currency", currency);
    putWhenSet(map, "paidById", paidById);
    putWhenSet(map, "splitMode", splitMode);
    // Written out by hand because jsonValue() takes no list. A list that is set but empty still
    // sends "splits": [].
    if (splits) {
        map["splits"] = splitList(*splits);
    }
    return map;
}

// Only the note can be left alone. The other fields are sent every time, so the caller must fill
// in unchanged values too; a default amount would go out as 0.
Json SettlementUpdate::toJson() const {
    Json map = Json::object();
    map["amountCents"] = amountCents;
    map["currency"] = jsonValue(currency);
    map["occurredAt"] = jsonValue(occurredAt);
    note.writeTo(map, "note");
    map["fromUserId"] = jsonValue(fromUserId);
    map["toUserId"] = jsonValue(toUserId);
    return map;
}

// As for settlements, everything but the note is sent each time and needs its current value.
Json WalletTxUpdate::toJson() const {
    Json map = Json::object();
    map["direction"] = jsonValue(direction);
    map["amountCents"] = amountCents;
    map["currency"] = jsonValue(currency);
    map["category"] = jsonValue(category);
    note.writeTo(map, "note");
    map["occurredAt"] = jsonValue(occurredAt);
    return map;
}

// With nothing set the result is an empty object, {}.
Json WalletUpdate::toJson() const {
    Json map = Json::object();
    putWhenSet(map, "name", name);
    putWhenSet(map, "archived", archived);
    putWhenSet(map, "viewScope", viewScope);
    targetAmountCents.writeTo(map, "targetAmountCents");
    return map;
}

Json AddGroupMemberInput::toJson() const {
    Json map = Json::object();
    putWhenSet(map, "memberUserId", memberUserId);
    putWhenSet(map, "name", name);
    putWhenSet(map, "email", email);
    return map;
}

Json AddWalletMemberInput::toJson() const {
    Json map = Json::object();
    map["memberUserId"] = jsonValue(memberUserId);
    map["viewScope"] = jsonValue(viewScope);
    putWhenSet(map, "displayName", displayName);
    return map;
}

// The first four keys are written even when absent, the last two are not: an invitation to a group
// alone has "walletId": null but no "viewScope" key.
Json InviteCreate::toJson() const {
    Json map = Json::object();
    map["groupId"] = jsonValue(groupId);
    map["walletId"] = jsonValue(walletId);
    map["placeholderUserId"] = jsonValue(placeholderUserId);
    map["email"] = jsonValue(email);
    map["locale"] = jsonValue(locale);
    putWhenSet(map, "viewScope", viewScope);
    putWhenSet(map, "inviteeName", inviteeName);
    return map;
}

Json RegisterInput::toJson() const {
    Json map = Json::object();
    map["name"] = jsonValue(name);
    map["email"] = jsonValue(email);
    map["password"] = jsonValue(password);
    map["locale"] = jsonValue(locale);
    putWhenSet(map, "region", region);
    return map;
}

Json PreferencesUpdate::toJson() const {
    Json map = Json::object();
    putWhenSet(map, "locale", locale);
    putWhenSet(map, "theme", theme);
    // A set but empty text is sent as "", which differs from leaving the key out.
    putWhenSet(map, "hiddenNavItems", hiddenNavItems);
    putWhenSet(map, "country", country);
    putWhenSet(map, "onboarded", onboarded);
    return map;
}

Json PdfSettingsUpdate::toJson() const {
    Json map = Json::object();
    putWhenSet(map, "padTop", padTop);
    putWhenSet(map, "padBottom", padBottom);
    return map;
}

Json AssistantRequestScope::toJson() const {
    Json map = Json::object();
    map["kind"] = jsonValue(kind);
    map["id"] = jsonValue(id);
    return map;
}

Json AssistantTextInput::toJson() const {
    Json map = Json::object();
    map["requestId"] = jsonValue(requestId);
    map["text"] = jsonValue(text);
    // Left out when unknown, whereas the voice form below has a plain string and sends its key
    // each time.
    putWhenSet(map, "tz", tz);
    map["scope"] = scopeOrNull(scope);
    return map;
}

Json AssistantVoiceMeta::toJson() const {
    Json map = Json::object();
    map["requestId"] = jsonValue(requestId);
    map["tz"] = jsonValue(tz);
    map["durationMs"] = durationMs;
    map["mimeType"] = jsonValue(mimeType);
    map["scope"] = scopeOrNull(scope);
    return map;
}

Json AssistantUndoOp::toJson() const {
    Json map = Json::object();
    map["kind"] = jsonValue(kind);
    map["id"] = jsonValue(id);
    return map;
}

}  // namespace tobrix::api
