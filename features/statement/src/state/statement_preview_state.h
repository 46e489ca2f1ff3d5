#pragma once

// The rules of the statement preview, free of widgets: which load's outcome counts, what the body
// shows and when Print and Save may run.

#include <exception>
#include <optional>

#include "features/statement/public/statement_service.h"

namespace tobrix::statement {

enum class PreviewBody { preparing, error, viewer, reloading };

struct StatementPreviewState {
    std::optional<StatementResult> result;
    std::exception_ptr error;
    bool loading = true;
    bool panelOpen = false;
    bool busy = false;
    bool started = false;
    int generation = 0;

    // Starts a load: the number its outcome must carry to count. A shown result stays.
    int beginLoad();
    // The outcome of load `generation`: true when it was taken, false when a newer load started
    // meanwhile (then nothing changes).
    bool finishLoad(int loadGeneration, std::optional<StatementResult> loaded, std::exception_ptr failure);

    PreviewBody body() const;
    // Print and Save.
    bool actionsEnabled() const { return result.has_value() && !loading && !busy; }
    bool showsOfflineChip() const { return result.has_value() && result->offline; }
    // Starts a print or save when one may run.
    bool beginAction();
};

}  // namespace tobrix::statement
