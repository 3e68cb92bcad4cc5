/*
 * Draws a horizontal slider and turns pointer and arrow-key input into a value between two limits.
 * The layout is computed afresh from the font, the labels and the view's width: BarTop gives the
 * row, BarFrame the bar in it, and ThumbFrame places the thumb on the bar by the value.
 * ValueForPoint is the reverse mapping, used while dragging. Values set after construction pass
 * through SetValue, which clamps them, so the drawing code can rely on the value lying within the
 * limits.
 */
#include "Slider.h"

#include <algorithm>
#include <cmath>

#include "Window.h"

namespace {

// The thumb is as high as the bar's row; the bar runs through its middle. The bar's ends are
// half a thumb in from the slider's sides, so the thumb's centre can reach both limits.
constexpr float kThumbWidth = 16;
constexpr float kThumbHeight = 16;
constexpr float kBarHeight = 6;

} // namespace

// Limits may come in either order: 10 and 0 give the range 0 to 10.
BSlider::BSlider(BRect frame, const char* name, const char* label, BMessage* message,
                 int32 minValue, int32 maxValue, thumb_style thumbType, uint32 resizingMode,
                 uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags),
      fMin(std::min(minValue, maxValue)), fMax(std::max(minValue, maxValue)), fStyle(thumbType) {
    // A new slider stands at its minimum.
    BControl::SetValue(fMin);
}

BSlider::~BSlider() {
    delete fModificationMessage;
}

void BSlider::AttachedToWindow() {
    BControl::AttachedToWindow();
    if (BView* parent = Parent()) {
        SetViewColor(parent->ViewColor());
        SetLowColor(parent->ViewColor());
    }
    // As on the platform, a slider takes the height its parts need; its width is the maker's.
    float height = PreferredHeight();
    // The height depends on the font and labels, so it is settled here, once the view is in a
    // window; SetLabel and SetLimitLabels leave it alone before that.
    if (Bounds().Height() != height)
        ResizeTo(Bounds().Width(), height);
}

void BSlider::SetLabel(const char* label) {
    BControl::SetLabel(label);
    if (Window())
        ResizeTo(Bounds().Width(), PreferredHeight());
}

void BSlider::SetValue(int32 value) {
    BControl::SetValue(std::clamp(value, fMin, fMax));
}

// Setting the current value again pulls it inside the new limits: 80 becomes 50 when the range
// shrinks to 0 to 50. The redraw is needed even if the value stays, because its place along the
// bar changes.
void BSlider::SetLimits(int32 minValue, int32 maxValue) {
    fMin = std::min(minValue, maxValue);
    fMax = std::max(minValue, maxValue);
    SetValue(Value());
    Invalidate();
}

void BSlider::GetLimits(int32* minValue, int32* maxValue) const {
    if (minValue)
        *minValue = fMin;
    if (maxValue)
        *maxValue = fMax;
}

// Steps below 1 become 1, so an arrow key can neither stand still nor move backwards.
void BSlider::SetKeyIncrementValue(int32 increment) {
    fKeyIncrement = std::max(1, increment);
}

void BSlider::SetLimitLabels(const char* minLabel, const char* maxLabel) {
    fMinLabel = minLabel ? minLabel : "";
    fMaxLabel = maxLabel ? maxLabel : "";
    if (Window())
        ResizeTo(Bounds().Width(), PreferredHeight());
    Invalidate();
}

// A null colour keeps the one set before, so filling can be switched off and on without losing it.
void BSlider::UseFillColor(bool useFill, const rgb_color* color) {
    fUseFill = useFill;
    if (color)
        fFillColor = *color;
    Invalidate();
}

// Returns whether the bar is filled; the caller's colour is left untouched when it is not.
bool BSlider::FillColor(rgb_color* color) const {
    if (color && fUseFill)
        *color = fFillColor;
    return fUseFill;
}

void BSlider::SetBarColor(rgb_color color) {
    fBarColor = color;
    Invalidate();
}

void BSlider::SetModificationMessage(BMessage* message) {
    delete fModificationMessage;
    fModificationMessage = message;
}

float BSlider::TextLineHeight() const {
    font_height fh;
    const_cast<BSlider*>(this)->GetFontHeight(&fh);
    return std::ceil(fh.ascent + fh.descent);
}

// The top of the thumb's row: 0 without a label, otherwise one text line plus a gap of 2.
float BSlider::BarTop() const {
    const char* label = Label();
    return label && *label ? TextLineHeight() + 2 : 0;
}

// With a text line of 15, a label and limit labels, this is 17 + 16 + 17 = 50. DrawText places its
// baselines by the same sums, so change both together.
float BSlider::PreferredHeight() const {
    float height = BarTop() + kThumbHeight;
    if (!fMinLabel.IsEmpty() || !fMaxLabel.IsEmpty())
        height += TextLineHeight() + 2;
    return height;
}

BRect BSlider::BarFrame() const {
    float middle = BarTop() + kThumbHeight / 2;
    return BRect(kThumbWidth / 2, middle - kBarHeight / 2, Bounds().right - kThumbWidth / 2,
                 middle + kBarHeight / 2);
}

BRect BSlider::ThumbFrame() const {
    BRect bar = BarFrame();
    // Equal limits would divide by zero; the thumb then stays at the left end. Otherwise, with a
    // right bound of 200 the bar runs from 8 to 192, and value 25 of 0 to 100 puts the centre at 8
    // + 0.25 * 184 = 54.
    float share = fMax > fMin ? float(Value() - fMin) / float(fMax - fMin) : 0;
    float centre = std::round(bar.left + share * bar.Width());
    float top = BarTop();
    return BRect(centre - kThumbWidth / 2, top, centre + kThumbWidth / 2, top + kThumbHeight);
}

int32 BSlider::ValueForPoint(BPoint point) const {
    BRect bar = BarFrame();
    if (bar.Width() <= 0 || fMax == fMin)
        return fMin;
    // Points beyond the bar's ends give the nearest limit. On a bar from 8 to 192 with limits 0 to
    // 100, x = 100 gives a share of 0.5 and so the value 50.
    float share = std::clamp((point.x - bar.left) / bar.Width(), 0.0f, 1.0f);
    return fMin + int32(std::lround(share * float(fMax - fMin)));
}

// The thumb comes last so that it covers the bar, the end of the fill and the focus outline where
// they cross.
void BSlider::Draw(BRect) {
    DrawBar();
    DrawFocusMark();
    DrawText();
    DrawThumb();
}

void BSlider::DrawBar() {
    BView* view = OffscreenView();
    BRect bar = BarFrame();
    view->SetDrawingMode(B_OP_COPY);
    view->SetHighColor(IsEnabled() ? fBarColor : make_color(200, 200, 200));
    view->FillRect(bar);
    if (fUseFill) {
        // The fill ends under the thumb's centre, so the thumb hides its edge.
        BRect filled(bar.left, bar.top, ThumbFrame().left + kThumbWidth / 2, bar.bottom);
        view->SetHighColor(fFillColor);
        view->FillRect(filled);
    }
    // A bevel: dark above and to the left, light below and to the right.
    view->SetHighColor(make_color(110, 110, 116));
    view->StrokeLine(bar.LeftBottom(), bar.LeftTop());
    view->StrokeLine(bar.LeftTop(), bar.RightTop());
    view->SetHighColor(make_color(250, 250, 250));
    view->StrokeLine(bar.RightTop(), bar.RightBottom());
    view->StrokeLine(bar.RightBottom(), bar.LeftBottom());
}

void BSlider::DrawFocusMark() {
    if (!IsFocus())
        return;
    BView* view = OffscreenView();
    BRect bar = BarFrame().InsetByCopy(-2, -2);
    view->SetDrawingMode(B_OP_COPY);
    view->SetHighColor(make_color(50, 100, 200));
    view->StrokeRect(bar);
}

void BSlider::DrawText() {
    BView* view = OffscreenView();
    font_height fh;
    view->GetFontHeight(&fh);
    view->SetDrawingMode(B_OP_OVER);
    view->SetHighColor(IsEnabled() ? make_color(0, 0, 0) : make_color(140, 140, 140));
    const char* label = Label();
    if (label && *label)
        view->DrawString(label, BPoint(2, std::ceil(fh.ascent)));
    // The limit labels' row starts 2 below the thumb's row, in the space PreferredHeight adds for
    // it.
    float baseline = BarTop() + kThumbHeight + 2 + std::ceil(fh.ascent);
    if (!fMinLabel.IsEmpty())
        view->DrawString(fMinLabel.String(), BPoint(2, baseline));
    if (!fMaxLabel.IsEmpty()) {
        float width = view->StringWidth(fMaxLabel.String());
        view->DrawString(fMaxLabel.String(), BPoint(Bounds().right - 2 - width, baseline));
    }
}

void BSlider::DrawThumb() {
    BView* view = OffscreenView();
    BRect r = ThumbFrame();
    view->SetDrawingMode(B_OP_COPY);
    if (fStyle == B_TRIANGLE_THUMB) {
        // A triangle pointing up at the bar, its base on the thumb's bottom edge.
        view->SetHighColor(make_color(235, 235, 235));
        for (float y = r.top + kThumbHeight / 2; y <= r.bottom; y++) {
            // The half width grows from 0 at the middle of the row to 8 at the bottom, which makes
            // the base as wide as the thumb.
            float half = (y - r.top - kThumbHeight / 2) * (kThumbWidth / kThumbHeight);
            view->StrokeLine(BPoint(r.left + kThumbWidth / 2 - half, y),
                             BPoint(r.left + kThumbWidth / 2 + half, y));
        }
        view->SetHighColor(make_color(90, 90, 90));
        view->StrokeLine(BPoint(r.left, r.bottom), BPoint(r.right, r.bottom));
        return;
    }
    view->SetHighColor(make_color(235, 235, 235));
    view->FillRect(r);
    view->SetHighColor(make_color(90, 90, 90));
    view->StrokeRect(r);
    view->SetHighColor(make_color(150, 150, 150));
    float centre = r.left + kThumbWidth / 2;
    view->StrokeLine(BPoint(centre, r.top + 3), BPoint(centre, r.bottom - 3));
}

void BSlider::MouseDown(BPoint where) {
    if (!IsEnabled())
        return;
    // A press counts across the slider's full width but only at the height of the bar and thumb;
    // one on the labels neither moves the thumb nor takes the focus.
    BRect area = BarFrame() | ThumbFrame();
    area.left = 0;
    area.right = Bounds().right;
    if (!area.Contains(where))
        return;
    MakeFocus(true);
    // The thumb follows the pointer, polled like the platform's controls track a press,
    // until the button is let go; only then does the slider send its message.
    BPoint point = where;
    // Starting with the button held makes the first pass use the press point itself, so the thumb
    // jumps to a click on the bar before the pointer is polled.
    uint32 buttons = B_PRIMARY_MOUSE_BUTTON;
    for (;;) {
        int32 value = ValueForPoint(point);
        // Pointer movement within the same value sends no modification message and causes no
        // redraw.
        if (value != Value()) {
            SetValue(value);
            if (fModificationMessage)
                Invoke(fModificationMessage);
            // This loop keeps the window from handling its messages, so the moved thumb has to be
            // drawn here to be seen during the drag.
            Window()->UpdateIfNeeded();
        }
        // Tested after the value is set, so the position read together with the release still
        // counts.
        if (buttons == 0)
            break;
        // Waits 10 ms between polls so that a held button does not keep the processor busy.
        snooze(10000);
        GetMouse(&point, &buttons, true);
    }
    // Sent once per press, even when the value ended where it began.
    Invoke();
}

void BSlider::KeyDown(const char* bytes, int32 numBytes) {
    if (numBytes != 1 || !IsEnabled()) {
        BControl::KeyDown(bytes, numBytes);
        return;
    }
    switch (bytes[0]) {
    case B_LEFT_ARROW:
    case B_DOWN_ARROW:
        // SetValue stops the step at the limit: from 3 with a step of 5 and a minimum of 0 the
        // value becomes 0. The message goes out even if the value did not change.
        SetValue(Value() - fKeyIncrement);
        Invoke();
        break;
    case B_RIGHT_ARROW:
    case B_UP_ARROW:
        SetValue(Value() + fKeyIncrement);
        Invoke();
        break;
    default:
        // Other keys go to the base class, as does all input while the slider is disabled.
        BControl::KeyDown(bytes, numBytes);
        break;
    }
}
