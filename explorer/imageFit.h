#pragma once
// How a picture is fitted into the preview area: the full width when the height allows it, else
// the full height; smaller pictures are enlarged as well. Drawn at the area's top left corner.
namespace velmora {

struct FitSize {
    int width = 0;
    int height = 0;
};

// Sizes are in pixels; a picture or area without extent gives 0 x 0.
constexpr FitSize fitPicture(int pictureWidth, int pictureHeight, int areaWidth, int areaHeight) {
    if (pictureWidth <= 0 || pictureHeight <= 0 || areaWidth <= 0 || areaHeight <= 0) return {};
    const long long pw = pictureWidth, ph = pictureHeight, w = areaWidth, h = areaHeight;
    const long long fullWidthHeight = (w * ph + pw / 2) / pw;
    if (fullWidthHeight > h) return {static_cast<int>((h * pw + ph / 2) / ph), areaHeight};
    return {areaWidth, static_cast<int>(fullWidthHeight)};
}

}  // namespace velmora
