// A rectangle whose edges are inclusive: (0, 0, 9, 9) covers 10 x 10 pixels.
#pragma once

#include <algorithm>
#include <cmath>

#include "Point.h"
#include "SupportDefs.h"

// Holds four inclusive float edges and does the geometry on them. A rectangle is valid while left
// <= right and top <= bottom; the default one, with right and bottom at -1, is not and so stands
// for empty. Offsets and insets change the rectangle in place and return it for chaining, and the
// Copy forms do the same to a temporary. Nothing repairs crossed edges, so results that may be
// empty need an IsValid check.
class BRect {
public:
    float left = 0;
    float top = 0;
    float right = -1;
    float bottom = -1;

    constexpr BRect() = default;
    constexpr BRect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
    constexpr BRect(BPoint leftTop, BPoint rightBottom)
        : left(leftTop.x), top(leftTop.y), right(rightBottom.x), bottom(rightBottom.y) {}

    void Set(float l, float t, float r, float b) {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }

    // The distance between the edges, one less than the pixels covered: 9 for (0, 0, 9, 9).
    constexpr float Width() const { return right - left; }
    constexpr float Height() const { return bottom - top; }
    // Rounds a fractional distance up: edges 0 and 9.5 give 10. It is still a distance, not a
    // pixel count.
    int32 IntegerWidth() const { return int32(std::ceil(right - left)); }
    int32 IntegerHeight() const { return int32(std::ceil(bottom - top)); }
    constexpr bool IsValid() const { return left <= right && top <= bottom; }

    constexpr BPoint LeftTop() const { return BPoint(left, top); }
    constexpr BPoint RightBottom() const { return BPoint(right, bottom); }
    constexpr BPoint LeftBottom() const { return BPoint(left, bottom); }
    constexpr BPoint RightTop() const { return BPoint(right, top); }

    // Edges are inside, as on screen.
    constexpr bool Contains(BPoint p) const {
        return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
    }
    constexpr bool Contains(const BRect& r) const {
        return r.left >= left && r.right <= right && r.top >= top && r.bottom <= bottom;
    }
    constexpr bool Intersects(const BRect& r) const {
        // Sharing an edge is enough: a rectangle ending at 9 intersects one starting at 9.
        return IsValid() && r.IsValid() && left <= r.right && r.left <= right && top <= r.bottom &&
               r.top <= bottom;
    }

    BRect& OffsetBy(float dx, float dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
        return *this;
    }
    BRect& OffsetBy(BPoint d) { return OffsetBy(d.x, d.y); }
    // Both distances are worked out before OffsetBy moves an edge, so the size is kept.
    BRect& OffsetTo(float x, float y) { return OffsetBy(x - left, y - top); }
    BRect& OffsetTo(BPoint p) { return OffsetTo(p.x, p.y); }
    // Negative amounts grow the rectangle. Too large an inset crosses the edges: (0, 0, 9, 9)
    // inset by 5 becomes (5, 5, 4, 4), which is invalid.
    BRect& InsetBy(float dx, float dy) {
        left += dx;
        right -= dx;
        top += dy;
        bottom -= dy;
        return *this;
    }
    BRect OffsetByCopy(float dx, float dy) const { return BRect(*this).OffsetBy(dx, dy); }
    BRect OffsetByCopy(BPoint d) const { return BRect(*this).OffsetBy(d); }
    BRect OffsetToCopy(float x, float y) const { return BRect(*this).OffsetTo(x, y); }
    BRect OffsetToCopy(BPoint p) const { return BRect(*this).OffsetTo(p); }
    BRect InsetByCopy(float dx, float dy) const { return BRect(*this).InsetBy(dx, dy); }

    // Intersection.
    BRect operator&(const BRect& r) const {
        // Rectangles that don't meet give an invalid result: edges 0 to 9 and 20 to 29 yield left
        // 20 and right 9.
        return BRect(std::max(left, r.left), std::max(top, r.top), std::min(right, r.right),
                     std::min(bottom, r.bottom));
    }
    // Union; an invalid side is ignored.
    BRect operator|(const BRect& r) const {
        if (!IsValid())
            return r;
        if (!r.IsValid())
            return *this;
        // The smallest rectangle around both, gaps included: 0 to 9 and 20 to 29 give 0 to 29.
        return BRect(std::min(left, r.left), std::min(top, r.top), std::max(right, r.right),
                     std::max(bottom, r.bottom));
    }
    // Compares edges exactly, so two empty rectangles with different edges are not equal.
    constexpr bool operator==(const BRect& r) const {
        return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
    }
    constexpr bool operator!=(const BRect& r) const { return !(*this == r); }
};
