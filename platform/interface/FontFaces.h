// The faces that text is drawn and measured with. Each is chosen by fontconfig exactly as
// cairo's own font selection chooses it (the family and weight asked for, the pixel size and
// the surface's font options, through the user's configuration), but with a configuration
// loaded for that choice and let go at once, and the face kept. A configuration in force
// holds the configuration files' rules and the caches of every installed font (most of a
// megabyte of a small program's memory) for the whole run, while the program draws with two
// or three faces.
#pragma once

#include <cairo.h>

namespace FontFaces {

// Makes the family's face, bold or not, at the size (in the context's units) the context's
// font. The pixel size that fontconfig sees is the size through the context's matrix, as
// cairo's selection computes it.
void Select(cairo_t* cr, const char* family, bool bold, double size);

// How many times a configuration was loaded to choose a face: the tests' window on how
// seldom that happens.
int ConfigurationLoads();

} // namespace FontFaces
