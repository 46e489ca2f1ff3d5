// libFuzzer entry for the service records: any bytes read as JSON and decoded as each record a
// screen receives must either decode or fail with a DecodingError, and a decoded record must write
// itself without failing.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "api/src/dto/account_records.h"
#include "api/src/dto/admin_records.h"
#include "api/src/dto/assistant_records.h"
#include "api/src/dto/dashboard_records.h"
#include "api/src/dto/decoding_error.h"
#include "api/src/dto/details_records.h"
#include "api/src/dto/friends_records.h"
#include "api/src/dto/groups_records.h"
#include "api/src/dto/invites_records.h"
#include "api/src/dto/receipts_records.h"
#include "api/src/dto/settings_records.h"
#include "api/src/dto/wallets_records.h"
#include "core/src/util/json.h"

using namespace tobrix;
using namespace tobrix::api;

namespace {

template <typename Record>
void decode(const core::Json& json) {
    try {
        const Record record = Record::fromJson(json);
        core::writeJson(record.toJson());
        record.toString();
    } catch (const DecodingError&) {
    }
}

template <typename... Records>
void decodeAll(const core::Json& json) {
    (decode<Records>(json), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto json =
        core::parseJson(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (!json) {
        return 0;
    }
    decodeAll<AuthResponse, AuthUser, AdminUsersPage, AssistantResult, DashboardData, ExpenseDetail,
              FriendDetail, FriendsResponse, GroupDetail, GroupSummary, InvitePreview, KnownPerson>(*json);
    return 0;
}
