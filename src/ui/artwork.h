// Where the background artwork (resources/art/background.svg) draws texts of its own on the panel,
// in client pixels. A control that stands over one of them covers it whole or leaves it alone:
// half a row of the artwork's text beside a control's own text reads as one jumble.
#pragma once

#include <QRect>

namespace corva::ui {

// The panel behind the controls: no control's text leaves it.
inline constexpr QRect kArtworkPanel{206, 237, 431, 206};
// The three steps: "1 Connect dock", "2 Choose file", "3 Press START".
inline constexpr QRect kArtworkSteps{220, 366, 299, 22};
// "Keep the cable connected until the dock has restarted."
inline constexpr QRect kArtworkHint{221, 394, 278, 15};

}  // namespace corva::ui
