// A fresh DOS machine on a temporary root for each test, with helpers to make host files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "dos/dos.h"
#include "kernel/desktop_config.h"
#include "kernel/task_hooks.h"

// Builds an emulated DOS machine for one test and takes it down afterwards. SetUp points the
// desktop at an empty folder of its own, lets a subclass adjust the configuration, resets the
// hooks and runs the first start, so test bodies begin as task HTASK{} with the default desktop
// laid out.
class DosTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static std::atomic<int> counter{0};
        // The process id separates test runs going on at once, and the counter separates tests
        // within one run.
        root_ = std::filesystem::temp_directory_path() /
                ("dos_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
        std::filesystem::remove_all(root_);
        Desktop() = DesktopConfig{};
        Desktop().root = root_;
        // Called before DosFirstStart, so that a subclass's changes already hold when the drives
        // are laid out.
        Configure(Desktop());
        DesktopRunResetHooks();
        TaskBindThread(HTASK{});
        DosFirstStart();
    }
    void TearDown() override
    {
        TaskBindThread(HTASK{});
        DesktopRunResetHooks();
        std::error_code ec;
        // Restores the owner's rights on the root folder, without which its contents could not be
        // deleted; errors go to ec so that clean-up does not throw.
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(root_, ec);
    }
    virtual void Configure(DesktopConfig&) {}

    const std::filesystem::path& Root() const { return root_; }
    std::filesystem::path Host(const std::string& rel) const { return root_ / rel; }

    // Writes a host file (creating its folders) behind the machine's back.
    void MakeHostFile(const std::string& rel, const std::string& bytes = "x") const
    {
        const auto p = root_ / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    std::string ReadHostFile(const std::string& rel) const
    {
        std::ifstream in(root_ / rel, std::ios::binary);
        // A missing file reads as an empty string, so a test that must tell the two apart also
        // checks that the file exists.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path root_;
};
