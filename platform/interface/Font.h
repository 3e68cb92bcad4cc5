// A font: a family, a style and a size, measured and drawn through cairo with the system's
// fonts (fontconfig picks the face).
//
// The windows' frames were laid out for the platform's 10-point plain and bold fonts, whose
// faces had Helvetica's metrics, so the plain and bold fonts are Liberation Sans (metric
// compatible with Helvetica, from fonts-liberation) at 10 points: a wider face cuts labels
// and pushes box titles into their frames. fontconfig puts its nearest face in its place on
// a machine without it.
#pragma once

#include "../support/Errors.h"
#include "../support/String.h"
#include "../support/SupportDefs.h"

struct font_height {
    float ascent;
    float descent;
    float leading;
};

enum : uint32 {
    B_FONT_FAMILY_AND_STYLE = 0x0001,
    B_FONT_SIZE = 0x0002,
    B_FONT_SHEAR = 0x0004,
    B_FONT_ROTATION = 0x0008,
    B_FONT_SPACING = 0x0010,
    B_FONT_ENCODING = 0x0020,
    B_FONT_FACE = 0x0040,
    B_FONT_FLAGS = 0x0080,
    B_FONT_ALL = 0x00ff,
};

enum : uint32 {
    B_TRUNCATE_END = 0,
    B_TRUNCATE_BEGINNING = 1,
    B_TRUNCATE_MIDDLE = 2,
    B_TRUNCATE_SMART = 3,
};

enum : uint16 { B_REGULAR_FACE = 0x0040, B_BOLD_FACE = 0x0020 };

inline constexpr const char* kPlainFontFamily = "Liberation Sans";
inline constexpr float kPlainFontSize = 10;

class BFont {
public:
    BFont() = default;

    void SetSize(float size) { fSize = size > 0 ? size : fSize; }
    float Size() const { return fSize; }
    status_t SetFamilyAndStyle(const char* family, const char* style);
    const char* Family() const { return fFamily.String(); }
    void SetFace(uint16 face) { fFace = face; }
    uint16 Face() const { return fFace; }
    void SetFlags(uint32 flags) { fFlags = flags; }
    uint32 Flags() const { return fFlags; }

    float StringWidth(const char* text) const;
    float StringWidth(const char* text, int32 length) const;
    void GetHeight(font_height* height) const;
    // Shortens the text to fit the width, putting an ellipsis where the mode says.
    void TruncateString(BString* text, uint32 mode, float width) const;

private:
    BString fFamily = kPlainFontFamily;
    uint16 fFace = B_REGULAR_FACE;
    float fSize = kPlainFontSize;
    uint32 fFlags = 0;
};

extern const BFont* be_plain_font;
extern const BFont* be_bold_font;
extern const BFont* be_fixed_font;
