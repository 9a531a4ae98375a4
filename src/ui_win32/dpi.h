// The main window on screens of any pixel density: its placements are designed in pixels at
// 96 dpi (100 %) and scaled by the window's DPI; its artwork is made at build time in three sizes
// (100 %, 150 %, 200 %) and the set drawn is the smallest at or above the window's scale, so
// artwork is only ever scaled down. Pure arithmetic, without the Windows headers, so that the
// rules are tested on any system.
#pragma once

#include <algorithm>
#include <iterator>
#include <vector>

namespace corva::win {

inline constexpr int kDesignDpi = 96;

// `value` design pixels at `dpi`, rounded to the nearest pixel (halves away from zero), as
// MulDiv(value, dpi, 96) does. A DPI below 1 counts as the design DPI.
inline int ScaleToDpi(int value, int dpi) {
  if (dpi < 1) dpi = kDesignDpi;
  const long long product = static_cast<long long>(value) * dpi;
  const long long half = kDesignDpi / 2;
  return static_cast<int>(product >= 0 ? (product + half) / kDesignDpi : -((-product + half) / kDesignDpi));
}

struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  int right() const { return x + width; }
  int bottom() const { return y + height; }
  bool operator==(const PixelRect&) const = default;
};

struct PixelSize {
  int width = 0, height = 0;
  bool operator==(const PixelSize&) const = default;
};

// A design rectangle at `dpi`: each edge is scaled, so neighbouring controls stay neighbours.
inline PixelRect ScaleRect(const PixelRect& design, int dpi) {
  const int left = ScaleToDpi(design.x, dpi);
  const int top = ScaleToDpi(design.y, dpi);
  return {left, top, ScaleToDpi(design.right(), dpi) - left, ScaleToDpi(design.bottom(), dpi) - top};
}

// The artwork sets the build makes, in percent of the design size.
inline constexpr int kArtScales[] = {100, 150, 200};

// The artwork set for a window at `dpi`: the smallest whose scale is at least the window's, so
// that it is drawn at its own size or reduced, never enlarged; above 200 % the 200 % set.
inline int ArtScaleFor(int dpi) {
  if (dpi < 1) dpi = kDesignDpi;
  for (int scale : kArtScales)
    if (scale * kDesignDpi >= dpi * 100) return scale;
  return kArtScales[std::size(kArtScales) - 1];
}

// The resource id of a bitmap of the set `scale`: the 100 % set has the base ids, the 150 % set
// the base + 1000, the 200 % set the base + 2000 (resource_ids.h, resources.rc).
inline int ArtResourceId(int baseId, int scale) {
  switch (scale) {
    case 150: return baseId + 1000;
    case 200: return baseId + 2000;
    default: return baseId;
  }
}

// The client area the window needs at `dpi` to hold every placed control whole: the controls'
// right and bottom edges plus the design margins, scaled.
struct ClientNeeds {
  int rightMargin = 0;
  int bottomMargin = 0;
};
inline PixelSize RequiredClient(const std::vector<PixelRect>& design, const ClientNeeds& margins, int dpi) {
  int right = 0, bottom = 0;
  for (const PixelRect& rect : design) {
    right = std::max(right, rect.right());
    bottom = std::max(bottom, rect.bottom());
  }
  return {ScaleToDpi(right + margins.rightMargin, dpi), ScaleToDpi(bottom + margins.bottomMargin, dpi)};
}

// The window's outer size at `dpi`: the design outer size scaled, made larger where the frame
// (caption and borders at that DPI, `frame` = outer minus client) would leave less client area
// than `client` needs. At 96 dpi on a usual frame this is the design size itself.
inline PixelSize WindowSizeFor(const PixelSize& designOuter, const PixelSize& client, const PixelSize& frame,
                               int dpi) {
  return {std::max(ScaleToDpi(designOuter.width, dpi), client.width + frame.width),
          std::max(ScaleToDpi(designOuter.height, dpi), client.height + frame.height)};
}

}  // namespace corva::win
