// libFuzzer entry for the group answer read straight from its text: whatever that reading accepts
// must be exactly the record the JSON tree reader makes of the same bytes, and it never throws.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "api/src/api_client.h"
#include "api/src/dto/groups_records.h"
#include "api/src/group_detail_answer.h"
#include "api/src/tobrix_api.h"
#include "core/src/util/json.h"

using namespace tobrix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<api::GroupDetail> direct = api::detail::readGroupDetailDirect(body);
    if (!direct) {
        return 0;
    }
    // Throws (and so fails the run) when the tree reader refuses what the direct one accepted.
    const api::GroupDetail tree = api::GroupDetail::fromJson(
        api::requireObject(api::answerData(core::parseJson(body).value_or(core::Json(nullptr)))));
    if (!(tree == *direct)) {
        __builtin_trap();
    }
    return 0;
}
