#pragma once

// The assistant's reading of a message: deterministic rules over the caller's own names. Nothing
// here touches the store; the routes hand in what the caller may see and act on the reading.

#include <QDate>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/src/util/json.h"

namespace tobrix::server::assistant {

using core::Json;

// Something of the caller's that a message may name.
struct Named {
    std::string id;
    std::string name;
    std::string currency;        // groups and wallets
    std::vector<Named> members;  // groups: the other members (id, name)
};

// What the caller may see: friends, groups, wallets and their currencies, first one first.
struct Directory {
    std::vector<Named> friends;
    std::vector<Named> groups;
    std::vector<Named> wallets;
    std::vector<std::string> currencies;
};

// The screen the message came from: "friend", "group" or "wallet" and its id.
struct RequestScope {
    std::string kind;
    std::string id;
};

// A question the ledger answers: metric "balance" (subject a friend, or the caller when
// subjectKind is "me"), "groupSpending" or "walletBalance".
struct Question {
    std::string metric;
    std::string subjectKind;
    std::string subjectId;
    std::string subjectName;
    std::string sourceText;
};

struct Reading {
    std::vector<Json> drafts;  // AssistantDraft objects, keys "d1", "d2", …
    std::vector<Question> questions;
    bool saveAtOnce = false;  // the message began with "save"
    bool partial = false;     // some words led nowhere
    std::string language = "en";
};

Reading interpret(const std::string& text, const Directory& directory,
                  const std::optional<RequestScope>& scope, QDate today);

// A speech grammar (JSGF) of the English messages the rules read: amounts in words with a
// currency, what it was for, "with"/"in"/"wallet" and the names in the directory, a day, paying
// back, and the questions. `known` says which words the recogniser can hear; names with other
// words are left out.
std::string spokenGrammar(const Directory& directory, const std::function<bool(const std::string&)>& known);

// Lower case without accents ("Zoë" and "ZOE" read alike); "ß" reads as "ss".
std::string fold(const std::string& text);

// The date of "today" in a zone name as the client sends it ("UTC", "Etc/GMT-1", or any IANA
// name); UTC for an empty or unknown name.
QDate todayIn(const std::string& zone, std::int64_t nowMs);

}  // namespace tobrix::server::assistant
