#pragma once

namespace tobrix::ui {

// Registers the bundled families ("Vazirmatn" and "NotoSansArabic") with Qt once per process, so
// every style's fallbacks resolve to the same files on every machine. Safe to call again.
void registerTobrixFonts();

}  // namespace tobrix::ui
