#pragma once
// The pill's ground (gradient body, top sheen, edge line): the same every frame for a given size and
// look, so it is drawn once into an image at the device's scale and blitted after that. Stroking and
// filling the rounded body each frame cost more than all the bars together.
#include <QImage>

#include <array>

class QPainter;

namespace murmelo {

class PillGround {
public:
    // Draws the ground of a W x H pill with corner radius `radius` in the painter's space (y down,
    // origin at the pill's top-left). Blits from the cache when the painter's device transform is a
    // plain scale with whole-pixel offsets; otherwise draws the paths directly.
    void draw(QPainter& p, double W, double H, double radius);
    // Paints the ground's paths: the one definition both the cache and the direct path use.
    static void paint(QPainter& p, double W, double H, double radius);
    uint64_t renders() const { return renders_; }

private:
    QImage cache_;
    std::array<double, 4> key_{};      // W, H, radius, scale
    std::array<unsigned, 4> inks_{};   // the ground's colours when the cache was drawn
    uint64_t renders_ = 0;
};

}  // namespace murmelo
