/*
 * Gives tests a session they can switch by hand, user records built from a few overriding fields,
 * and translators made from the bundled texts. A built user can go into setUser(), which wraps a
 * copy and passes it to set(), and set() tells the subscribers.
 */
#pragma once

// A session the tests set, users to put in it, and the English texts.

#include <memory>

#include "api/src/dto/account_records.h"
#include "api/src/session_source.h"
#include "core/src/util/json.h"
#include "l10n/src/catalog/bundled_catalogs.h"
#include "l10n/src/catalog/translator.h"

namespace tobrix::data::testsupport {

class SettableSession final : public api::SessionSource {
  public:
    api::SessionState current() const override { return state_; }
    // state_ changes before the notification, so a subscriber that calls current() from its
    // callback already reads the new state.
    void set(api::SessionState state) {
        state_ = std::move(state);
        notifySession(state_);
    }
    void setUser(const api::AuthUser& user, bool impersonating = false) {
        set(api::SessionState{api::SessionStatus::authed, std::make_shared<const api::AuthUser>(user),
                              impersonating});
    }

  private:
    api::SessionState state_;
};

// A user with the given fields over plain defaults.
inline api::AuthUser userWith(const core::Json& fields) {
    core::Json json{{"id", "u1"},         {"name", "Ana Lima"},   {"email", "ana@example.org"},
                    {"role", "user"},     {"locale", "en"},       {"currencies", "EUR,USD"},
                    {"theme", "system"},  {"hiddenNavItems", ""}, {"pdfPadTop", 22},
                    {"pdfPadBottom", 22}, {"hasPassword", true},  {"googleLinked", false}};
    // Given keys replace the defaults and others are added: {"id": "u2"} changes the id and leaves
    // the name Ana Lima.
    for (const auto& [key, value] : fields.items()) {
        json[key] = value;
    }
    return api::AuthUser::fromJson(json);
}

inline std::shared_ptr<const l10n::Translator> translatorFor(const QString& code) {
    return std::make_shared<const l10n::Translator>(l10n::BundledCatalogs::load().value(code), std::nullopt,
                                                    code == QLatin1String("ar"), code);
}

inline std::shared_ptr<const l10n::Translator> english() {
    // Built on the first call and shared by later ones, so the catalogs are loaded once for it.
    static const auto translator = translatorFor(QStringLiteral("en"));
    return translator;
}

}  // namespace tobrix::data::testsupport
