#pragma once

#include <QCoroTask>

class QObject;

namespace tobrix::ui {

// How a glass surface draws: refractive/blurred glass, or one of the solid replacements.
enum class GlassMaterial { shader, blur, tint, reduced, highContrast };
// Where the rim of a glass surface goes: all round, or a single top line (bars).
enum class GlassEdge { all, top };

// High contrast first, then reduced transparency, else glass.
GlassMaterial resolveGlassMaterial(const QObject* place);

// Prepares the glass renderer once at start; never fails start-up.
QCoro::Task<void> initializeTobrixGlass();

}  // namespace tobrix::ui
