// Shape masks for tests, drawn as rows of text: '#' is in the shape, anything else is not.
#pragma once

#include <string>
#include <vector>

#include "DisplayBackend.h"

inline ShapeMask MaskOf(const std::vector<std::string>& rows) {
    ShapeMask mask;
    mask.height = int32(rows.size());
    mask.width = rows.empty() ? 0 : int32(rows[0].size());
    for (const std::string& row : rows)
        for (char c : row)
            mask.bits.push_back(c == '#' ? 1 : 0);
    return mask;
}
