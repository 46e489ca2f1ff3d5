/*
 * Numbers each load so that a late outcome of an older one changes nothing, and derives what the
 * body shows from the result, error and loading fields together.
 */
#include "features/statement/src/state/statement_preview_state.h"

namespace tobrix::statement {

int StatementPreviewState::beginLoad() {
    ++generation;
    loading = true;
    error = nullptr;
    return generation;
}

bool StatementPreviewState::finishLoad(int loadGeneration, std::optional<StatementResult> loaded,
                                       std::exception_ptr failure) {
    // After two calls of beginLoad() that gave 1 and 2, an outcome carrying 1 stops here and
    // loading stays true for load 2.
    if (loadGeneration != generation) {
        return false;
    }
    if (failure) {
        // A failed reload keeps the shown statement; the error is only recorded.
        error = failure;
    } else if (loaded) {
        result = std::move(loaded);
    }
    loading = false;
    return true;
}

PreviewBody StatementPreviewState::body() const {
    if (!result) {
        return error ? PreviewBody::error : PreviewBody::preparing;
    }
    return loading ? PreviewBody::reloading : PreviewBody::viewer;
}

bool StatementPreviewState::beginAction() {
    if (!result || busy) {
        return false;
    }
    busy = true;
    return true;
}

}  // namespace tobrix::statement
