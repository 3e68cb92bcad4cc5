// A fresh folder as the platform's /boot for each test, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "BootMapping.h"

class BootRootFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-boot-XXXXXX");
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        fRoot = pattern;
        SetBootRoot(fRoot.c_str());
    }

    void TearDown() override {
        SetBootRoot(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(fRoot, ignored);
    }

    // The host path of a path below the boot root, e.g. Host("home/x").
    std::string Host(const std::string& relative) const { return fRoot + "/" + relative; }

    void MakeHostFile(const std::string& relative, const std::string& content) const {
        std::filesystem::create_directories(std::filesystem::path(Host(relative)).parent_path());
        std::ofstream(Host(relative), std::ios::binary) << content;
    }

    std::string fRoot;
};
