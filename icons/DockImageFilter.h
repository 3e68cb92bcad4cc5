// The picture panels' filter: folders, volumes and pictures only.
#pragma once

#include "FilePanel.h"

class DockImageFilter : public BRefFilter {
public:
    DockImageFilter() = default;
    bool Filter(const entry_ref* ref, BNode* node, struct stat* st, const char* filetype) override;
};
