#pragma once

#include <QCoroTask>
#include <functional>

class QObject;

namespace tobrix::ui {

// How a glass surface draws: refractive/blurred glass, or one of the solid replacements.
enum class GlassMaterial { shader, blur, tint, reduced, highContrast };
// Where the rim of a glass surface goes: all round, or a single top line (bars).
enum class GlassEdge { all, top };

// High contrast first, then reduced transparency, else glass.
GlassMaterial resolveGlassMaterial(const QObject* place);

// The glass renderer's own preparation. Replaceable so that start-up can be shown to call it and
// to survive its failure; an empty function restores the renderer's.
using GlassRendererInit = std::function<QCoro::Task<void>()>;
void setGlassRendererInit(GlassRendererInit init);

// Prepares the glass renderer once at start; a failing preparation is swallowed and never fails
// start-up (surfaces still draw as glass).
QCoro::Task<void> initializeTobrixGlass();

}  // namespace tobrix::ui
