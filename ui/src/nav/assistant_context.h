#pragma once

#include <QString>

namespace tobrix::ui {

// What a page is about, handed to the assistant: equal when kind and id are, whatever the name.
struct AssistantContext {
    QString kind;  // "wallet", "friend" or "group"
    QString id;
    QString name;
    bool operator==(const AssistantContext& o) const { return kind == o.kind && id == o.id; }
};

}  // namespace tobrix::ui
