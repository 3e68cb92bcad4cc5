// Reading an icon's picture for the row.
#pragma once

class BBitmap;

// The picture at the path, as the translation kit reads it, or null. A picture that has no
// fully opaque pixel at all (an SVG whose strongest alpha is 253, a picture drawn with a
// soft edge everywhere) would be drawn and shaped as nothing: its pixels of alpha 128 and
// more are taken as opaque instead.
BBitmap* LoadIconPicture(const char* path);
